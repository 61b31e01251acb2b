// The program's entry: checks and parses the arguments, answers help and
// version, settles the configuration, layers defaults, configuration and
// command line into the run's options, hands them to the run and turns every
// outcome into the exit status. The run is passed in, so the entry can be run
// in-process with captured output; it prints each error once, "kelvarine: {}".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/draft.hpp"
#include "io/mod.hpp"

namespace kelvarine {

// What the entry prints, and what it asks of the process, kept apart from the
// process so that tests can see it.
struct EntryIo {
    std::string out;  // bytes for standard output (help and version)
    std::string err;  // bytes for standard error (every refusal and run error)
    std::optional<std::string> current_directory;  // absolute; replaces the process's current directory
};

// The run of one request: an exit status or an error.
using RunFn = std::function<Result<int, RunError>(RunOptions)>;

// True when the error carries an I/O error of kind broken pipe: an `Io` error,
// or a `Format` or `Located` error whose FormatError is a write error, with
// the code EPIPE.
bool is_broken_pipe(const RunError& error);

// Settings from the defaults, then the configuration layer in two passes
// (first-pass options, only "indent", then the others, each in list order),
// then the command line's options in argument order.
Settings layer_settings(const OptionLayer& configuration, const OptionLayer& command_line);

// The run's options completed with the configuration: switches and lists that
// both layers can give, merged as the command line over the configuration.
RunOptions complete_run_options(RunOptions options, Settings settings, const OptionLayer& configuration,
                                const OptionLayer& command_line);

// The whole start-up for `arguments` (program name first, raw bytes); returns
// the exit status: 0 success, 1 a change found by --check/--diff or an I/O or
// formatting error of the run, 2 a usage, configuration or selection error.
int run_entry(std::vector<std::string> arguments, EntryIo& io, const RunFn& run);

}  // namespace kelvarine

// The command-line parser: turns the program's arguments (UTF-8 text, program
// name first) into an error, a help or version request, or a run request. Relies
// on the option schema, the value parsers and the option draft; the first
// refusal ends parsing, and the whole command line is validated before help or
// version is answered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/format_error.hpp"
#include "cli/draft.hpp"

namespace kelvarine {

// The arguments still to be read, in order.
struct ArgumentCursor {
    std::vector<std::string> arguments;
    std::size_t next = 0;  // index of the next unread argument

    // The next argument, consumed; none at the end.
    std::optional<std::string> take();
};

// What the parser keeps while it walks the arguments.
struct CommandLineState {
    OptionDraft draft;
    bool help = false;
    bool version = false;
    bool after_separator = false;            // an argument "--" was seen: the rest are paths
    std::vector<std::string> config_values;  // "--config" values in argument order
    bool no_config = false;
};

struct HelpRequest {};
struct VersionRequest {};

// A run: the options that the draft gave, plus what only the entry needs.
struct RunRequest {
    RunOptions options;
    std::vector<std::string> config_values;  // "--config" values in argument order
    bool no_config = false;
    OptionLayer layer;  // a copy of the command line's layer
};

// The refusal of a rewrap request outside full mode.
inline constexpr std::string_view kRewrapNeedsFullModeText =
    "--rewrap requires full mode: --indent-only, --normalize-only, --canonicalize-only, and "
    "--canonicalize-and-indent do not run the wrapper";

using ParsedCommandLine = std::variant<FormatError, HelpRequest, VersionRequest, RunRequest>;

// Parses `arguments`; the first element is the program name and is skipped.
ParsedCommandLine parse_command_line(std::vector<std::string> arguments);

}  // namespace kelvarine

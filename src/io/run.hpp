// The run driver: takes the complete RunOptions of one invocation, chooses
// the road (query, plain standard input, main), resolves paths, selects and
// loads the sources. Everything the run prints goes through a RunStreams,
// which is either the process's standard streams or strings a test reads.
// Returns the exit status or the RunError that the entry prints.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "format/format_source.hpp"
#include "io/context.hpp"
#include "io/load.hpp"
#include "io/mod.hpp"
#include "io/run_options.hpp"
#include "io/write_back.hpp"

namespace kelvarine {

// The standard streams of one run.
struct RunStreams {
    bool captured = false;  // false: the process's own standard input, output and error
    std::string input;      // captured: what standard input holds
    std::string out;        // captured: what the run wrote to standard output
    std::string err;        // captured: what the run wrote to standard error
    // The process ends once the run returns: what the run built for its own
    // use (the texts, their facts, the context) may be left to the system.
    bool process_ends = false;
};

// Standard output: written whole and flushed; a failed write is an Io error.
Status<RunError> stream_write_out(RunStreams& streams, std::string_view bytes);
// Standard error: diagnostics, best effort.
void stream_write_err(RunStreams& streams, std::string_view bytes);
// All of standard input, as bytes; 4 GiB or more is refused as too large.
Result<std::string, RunError> stream_read_input(RunStreams& streams);

// Faults a test asks for, so that the failure paths of a whole run can be
// shown, and a look at what the run built; a real run passes the empty record.
struct RunFaults {
    std::vector<std::uint64_t> failing_jobs;                // 0-based job indices whose formatting fails
    std::vector<std::uint64_t> exhausted_jobs;              // 0-based job indices that run out of memory
    WriteBackStep write_back_failure = WriteBackStep::None;  // the step every write-back fails at
    // Called before each step of every write-back with the target's path.
    std::function<void(WriteBackStep, const std::string&)> before_write_back_step;
    // Called once the loaded set, the facts table and the context are built,
    // before anything is formatted.
    std::function<void(const LoadedSet&, const FactsTable&, const ProjectContext&)> context_built;
    // Called with the facts a standard-input text is formatted with.
    std::function<void(const SourceFacts&)> stdin_facts_used;
    // Bounds of the settling loops while the targets or standard input are formatted.
    FormatLimits limits;
};

// One invocation; the status is 0, or 1 when a check or diff found a change.
Result<int, RunError> run(RunOptions options, RunStreams& streams, const RunFaults& faults = {});
// The same on the process's own standard streams.
Result<int, RunError> run(RunOptions options);

}  // namespace kelvarine

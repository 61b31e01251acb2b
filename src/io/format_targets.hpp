// The road of every run that formats files: worker threads format the
// free-form targets, reading the run's records only; results come back through
// one channel into slots by job index. After every worker has joined, the
// first failure in target order ends the run before anything is written;
// otherwise each target is reported, written back, diffed or listed in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/project/context.hpp"
#include "base/result.hpp"
#include "base/threads.hpp"
#include "format/format_source.hpp"
#include "io/context.hpp"
#include "io/load.hpp"
#include "io/mod.hpp"
#include "io/run.hpp"
#include "io/run_options.hpp"
#include "io/write_back.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"

namespace kelvarine {

// What the main road hands the formatting roads; all read-only there.
struct RunInputs {
    const RunOptions& options;
    const RunSelection& selection;
    const SelectedPaths& paths;
    const LoadedSet& loaded;
    const FactsTable& facts;
    const ProjectContext& context;
    // Analyses kept beside the facts; the formatting takes each away.
    KeptAnalyses* analyses = nullptr;
    // Where the workers' lookup memos stay once the workers are done, so that
    // the caller decides when they are freed; without it they go when the
    // formatting ends.
    std::vector<LookupMemo>* worker_memos = nullptr;
};

// A job's output: the FormatOutput, its text dropped when it equals the
// source text byte for byte. Results wait for every worker before anything is
// handled, so under --check (without --diff) a worker keeps nothing of a new
// text but the mark. (A diff built in the worker would be kept instead of the
// new text, but a diff of a wholly changed file is about twice its size.)
struct FormattedJob {
    FormatOutput output;  // `output.text` is empty when `unchanged`, under --check, and under --diff
    bool unchanged = false;
    std::string diff_hunks{};  // under --diff, the hunks of a changed text's unified diff
};

// What a worker sends for one job.
struct WorkerResult {
    std::uint64_t job = 0;                         // 0-based position in the job list
    std::variant<FormattedJob, RunError> outcome;  // RunError: a Format error of the formatter
};

// An unbounded channel with many senders and one receiver; it closes when the
// last sender is done. Only the receiver files what it takes.
struct ResultChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<WorkerResult> queue;
    std::size_t senders = 0;  // sending ends still open
};

// Queues a result for the receiver.
void send_result(ResultChannel& channel, WorkerResult result);
// Closes one sending end.
void close_sender(ResultChannel& channel);
// The next result, or none once every sender is done and the queue is empty.
std::optional<WorkerResult> receive_result(ResultChannel& channel);

// What every worker shares: the counter is the only thing they write in
// common; everything else is read-only while they run.
struct JobState {
    std::atomic<std::uint64_t> next_job{0};
    const std::vector<std::size_t>& jobs;  // source id of each job, in target order
    const LoadedSet& loaded;
    const FactsTable& facts;
    const ProjectContext& context;
    const Settings& settings;
    const std::vector<std::uint64_t>& failing_jobs;    // test faults; empty in a real run
    const std::vector<std::uint64_t>& exhausted_jobs;  // test faults: memory runs out; empty in a real run
    bool keep_text = true;  // false under --check without --diff
    FormatLimits limits{};  // lowered only by a test
    bool diff = false;      // --diff: each worker computes the diff hunks of its changed texts
    // Per job, the analysis its facts were made from, when one was kept; the
    // worker that claims the job takes it, so no two touch the same slot.
    std::vector<std::unique_ptr<TextAnalysis>>* analyses = nullptr;
};

// One worker: claims job indices until they run out, formats each source and
// sends its result; closes its sending end when it stops. What its lookups in
// the shared context found serves every text it formats: in `memo`, or in a
// memo of its own.
void format_worker(JobState& state, ResultChannel& channel, LookupMemo& memo);
void format_worker(JobState& state, ResultChannel& channel);

// The declined-wrap diagnostics of one run: the first five are printed, the
// rest counted for one summary line.
struct DeclinedWrapReport {
    std::uint64_t printed = 0;
    std::uint64_t suppressed = 0;
    std::set<std::string> inputs;  // display names of the inputs with a suppressed diagnostic
    bool stdin_seen = false;       // a suppressed diagnostic came from standard input
};

// Prints "kelvarine: {name}:{line}: declined wrap: {reason}" for each declined
// wrap while the run has printed fewer than five, counts the rest.
void report_declined_wraps(DeclinedWrapReport& report, RunStreams& streams, const std::vector<DeclinedWrap>& declined,
                           std::optional<std::string_view> path, std::optional<std::string_view> base);

// "kelvarine: + {n} additional declined-wrap diagnostics in {k} {noun}" when
// anything was suppressed; nothing otherwise.
void report_declined_wrap_summary(const DeclinedWrapReport& report, RunStreams& streams);

// Formats the free-form targets (`target_ids`, the job list, in target order)
// and handles the results in target order. Returns 1 when --check or --diff
// found a change, else 0; or the first error: a located formatting error or
// memory running out (nothing written), a write-back or standard-output
// failure (targets before it are handled, those after it are not). A
// write-back failure names its target (a failed step, a target edited or
// replaced since it was read, one its user may not write) and, as its
// consequence, how many changed files after it were left unwritten.
Result<int, RunError> format_targets(const RunInputs& inputs, const std::vector<std::size_t>& target_ids,
                                     const RunClock& clock, RunStreams& streams, TemporaryFileCounter& counter,
                                     const RunFaults& faults = {});

}  // namespace kelvarine

#include "io/format_targets.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/memory.hpp"
#include "format/format_source.hpp"
#include "io/diff.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"

namespace kelvarine {
namespace {

// One result slot per job, in job order.
using Slots = std::vector<std::optional<std::variant<FormattedJob, RunError>>>;

// Frees a text's memory. Assigning an empty string would not: the empty text
// is copied into the buffer already held, which keeps its capacity.
void release_text(std::string& text) { std::string().swap(text); }

bool is_failing_job(const std::vector<std::uint64_t>& failing_jobs, std::uint64_t job) {
    return std::find(failing_jobs.begin(), failing_jobs.end(), job) != failing_jobs.end();
}

WorkerResult format_job(const JobState& state, std::uint64_t job, LookupMemo& memo) {
    const std::size_t id = state.jobs.at(static_cast<std::size_t>(job));
    const LoadedSource& source = state.loaded.sources.at(id);
    if (is_failing_job(state.failing_jobs, job)) {
        return WorkerResult{job, RunError::format_error(FormatError::unsupported("injected failure of job " +
                                                                                 std::to_string(job)))};
    }
    const SourceFacts* facts = state.facts.at(id).get();
    if (!facts && state.settings.mode != FormatMode::IndentOnly) {
        invariant_failed("every full-mode target must have precomputed facts");
    }
    std::optional<TextAnalysis> analysis;
    if (state.analyses != nullptr && (*state.analyses)[job]) {
        analysis = std::move(*(*state.analyses)[job]);
        (*state.analyses)[job].reset();
    }
    auto formatted = format_source(source.text, state.context, facts, state.settings, state.limits,
                                   &memo, std::move(analysis));
    if (!formatted) return WorkerResult{job, RunError::format_error(std::move(formatted).error())};
    FormattedJob result{std::move(formatted).value(), false};
    if (result.output.text == source.text) {
        result.unchanged = true;
        release_text(result.output.text);  // the main thread needs only new texts
    } else if (state.diff) {
        // The diff of a text costs about as much as formatting it: the
        // workers make it, the main thread only writes it.
        result.diff_hunks = unified_diff_hunks(source.text, result.output.text);
        release_text(result.output.text);
    } else if (!state.keep_text) {
        release_text(result.output.text);
    }
    return WorkerResult{job, std::move(result)};
}

// A worker thread must not end by an exception: memory running out while a
// text is formatted is that job's error, and the run ends with it before
// anything is written.
WorkerResult format_job_guarded(const JobState& state, std::uint64_t job, LookupMemo& memo) {
    try {
        if (is_failing_job(state.exhausted_jobs, job)) throw std::bad_alloc();
        return format_job(state, job, memo);
    } catch (const std::bad_alloc&) {
        // What the memo held may be half written; it starts afresh.
        const ProjectTables* shared = memo.shared;
        memo = LookupMemo{};
        memo.shared = shared;
        return WorkerResult{job, RunError::io_error(io_error_from_errno(ENOMEM))};
    }
}

// Starts `count` workers; when the system refuses a thread the ones started
// carry the work, and with none started the calling thread does it itself.
// Every result has been received and every worker joined on return.
// Each worker keeps its lookup memo in `memos`, which outlives the workers:
// a memo grows with the project, and freeing it would hold the worker's join.
Slots run_workers(JobState& state, std::size_t count, std::vector<LookupMemo>& memos) {
    ResultChannel channel;
    channel.senders = count;
    Slots slots(state.jobs.size());
    // Sized before any worker starts; each worker touches only its own.
    if (memos.size() < std::max<std::size_t>(count, 1)) memos.resize(std::max<std::size_t>(count, 1));
    // Several workers would each build the tables of the context their
    // lookups read; they are built once here instead and read const.
    std::optional<ProjectTables> tables;
    if (count > 1 && state.settings.mode != FormatMode::IndentOnly) {
        tables = project_tables(state.context);
        for (LookupMemo& memo : memos) memo.shared = &*tables;
    }
    {
        std::vector<std::jthread> workers;
        workers.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            try {
                workers.emplace_back([&state, &channel, &memo = memos[i]] {
                    prepare_thread_heap(worker_heap_room);
                    format_worker(state, channel, memo);
                });
            } catch (const std::system_error&) {
                for (std::size_t unstarted = i; unstarted < count; ++unstarted) close_sender(channel);
                break;
            }
        }
        if (workers.empty()) {
            channel.senders = 1;
            format_worker(state, channel, memos[0]);
        }
        while (std::optional<WorkerResult> result = receive_result(channel)) {
            if (result->job >= slots.size()) invariant_failed("a result for a job that does not exist");
            slots[static_cast<std::size_t>(result->job)] = std::move(result->outcome);
        }
    }  // every worker joins here
    for (LookupMemo& memo : memos) memo.shared = nullptr;
    return slots;
}

// The error that ends a run when a target was not written back: it names
// the target, with the system's text when a step failed (a full disk, the
// file-size limit); and, when files after it were left as they were, says
// how many.
RunError write_back_run_error(const WriteBackError& error, const std::string& name, std::size_t left_after) {
    RunError run_error = RunError::io_error(io_error_at(name + ": not written back", error.io));
    switch (error.kind) {
        case WriteBackErrorKind::Io:
        case WriteBackErrorKind::NotWritable:
            break;
        case WriteBackErrorKind::Changed:
            run_error =
                RunError::io_error(io_error_from_message(name + ": changed since it was read, not written back"));
            break;
    }
    if (left_after > 0) {
        run_error.consequence = "write-back stopped: " + std::to_string(left_after) + " more changed " +
                                (left_after == 1 ? "file" : "files") + " left unwritten";
    }
    return run_error;
}

// Writes the new text of every changed free-form target back, renaming in
// target order; a file reached by two targets is written once. On failure,
// the index of its target (in the target list) and the run's error.
Status<std::pair<std::size_t, RunError>> write_back_changed(const RunInputs& inputs, const Slots& slots,
                                                            TemporaryFileCounter& counter, const RunFaults& faults) {
    std::vector<WriteBackItem> items;
    std::vector<std::size_t> item_targets;  // the target index of each item
    std::unordered_set<std::string_view> written;
    std::size_t cursor = 0;
    const std::vector<std::string>& targets = inputs.paths.targets;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        const std::optional<std::size_t> id = find_source_id(inputs.loaded, targets[index]);
        if (!id) invariant_failed("a target missing from the loaded set");
        const LoadedSource& source = inputs.loaded.sources.at(*id);
        if (source.fixed) continue;
        if (cursor >= slots.size()) invariant_failed("one formatting result per free-form target");
        const FormattedJob& job = std::get<FormattedJob>(*slots[cursor++]);
        if (job.unchanged || !written.insert(source.path).second) continue;
        items.push_back(WriteBackItem{source.path, source.identity, job.output.text});
        item_targets.push_back(index);
    }
    const WriteBackFaults seams{faults.write_back_failure, faults.before_write_back_step};
    auto done = write_back_files(items, counter, seams);
    if (done) return Ok{};
    const std::size_t failed = done.error().index;
    const std::size_t target = item_targets.at(failed);
    const std::string name =
        input_display_name(std::string_view(targets[target]), optional_view(inputs.selection.checkout_root));
    return fail(std::pair<std::size_t, RunError>(
        target, write_back_run_error(done.error().error, name, items.size() - failed - 1)));
}

std::string changed_path_list(const std::vector<std::string>& changed, std::optional<std::string_view> root) {
    std::string list;
    for (const std::string& path : changed) {
        list += input_display_name(std::string_view(path), root);
        list += '\n';
    }
    return list;
}

}  // namespace

void send_result(ResultChannel& channel, WorkerResult result) {
    {
        std::lock_guard lock(channel.mutex);
        channel.queue.push_back(std::move(result));
    }
    channel.ready.notify_one();
}

void close_sender(ResultChannel& channel) {
    {
        std::lock_guard lock(channel.mutex);
        if (channel.senders == 0) invariant_failed("a sending end closed twice");
        --channel.senders;
    }
    channel.ready.notify_one();
}

std::optional<WorkerResult> receive_result(ResultChannel& channel) {
    std::unique_lock lock(channel.mutex);
    channel.ready.wait(lock, [&channel] { return !channel.queue.empty() || channel.senders == 0; });
    if (channel.queue.empty()) return std::nullopt;
    WorkerResult result = std::move(channel.queue.front());
    channel.queue.pop_front();
    return result;
}

void format_worker(JobState& state, ResultChannel& channel) {
    LookupMemo memo;
    format_worker(state, channel, memo);
}

void format_worker(JobState& state, ResultChannel& channel, LookupMemo& memo) {
    for (;;) {
        const std::uint64_t job = state.next_job.fetch_add(1);
        if (job >= state.jobs.size()) break;
        send_result(channel, format_job_guarded(state, job, memo));
    }
    close_sender(channel);
}

void report_declined_wraps(DeclinedWrapReport& report, RunStreams& streams, const std::vector<DeclinedWrap>& declined,
                           std::optional<std::string_view> path, std::optional<std::string_view> base) {
    if (declined.empty()) return;
    const std::string name = input_display_name(path, base);
    for (const DeclinedWrap& wrap : declined) {
        if (report.printed < 5) {
            stream_write_err(streams, "kelvarine: " + name + ":" + std::to_string(wrap.line + 1) +
                                          ": declined wrap: " + std::string(wrap_decision_name(wrap.reason)) + "\n");
            ++report.printed;
        } else {
            ++report.suppressed;
            if (!path) report.stdin_seen = true;
            report.inputs.insert(name);
        }
    }
}

void report_declined_wrap_summary(const DeclinedWrapReport& report, RunStreams& streams) {
    if (report.suppressed == 0) return;
    const bool one = report.inputs.size() == 1;
    const char* noun = report.stdin_seen ? (one ? "input" : "inputs") : (one ? "file" : "files");
    stream_write_err(streams, "kelvarine: + " + std::to_string(report.suppressed) +
                                  " additional declined-wrap diagnostics in " + std::to_string(report.inputs.size()) +
                                  " " + noun + "\n");
}

Result<int, RunError> format_targets(const RunInputs& inputs, const std::vector<std::size_t>& target_ids,
                                     const RunClock& clock, RunStreams& streams, TemporaryFileCounter& counter,
                                     const RunFaults& faults) {
    const auto formatting_start = std::chrono::steady_clock::now();
    const std::optional<std::string_view> root = optional_view(inputs.selection.checkout_root);

    JobState state{{},
                   target_ids,
                   inputs.loaded,
                   inputs.facts,
                   inputs.context,
                   inputs.options.settings,
                   faults.failing_jobs,
                   faults.exhausted_jobs,
                   !inputs.options.check || inputs.options.diff,
                   faults.limits,
                   inputs.options.diff};
    // Each kept analysis goes to the first job of its source.
    std::vector<std::unique_ptr<TextAnalysis>> analyses(target_ids.size());
    if (inputs.analyses != nullptr) {
        for (std::size_t job = 0; job < target_ids.size(); ++job) {
            if (target_ids[job] < inputs.analyses->size()) analyses[job] = std::move((*inputs.analyses)[target_ids[job]]);
        }
        state.analyses = &analyses;
    }
    std::vector<LookupMemo> own_memos;
    Slots slots = run_workers(state, worker_count(target_ids.size()),
                              inputs.worker_memos != nullptr ? *inputs.worker_memos : own_memos);

    // Judgement: the first failure in target order ends the run before
    // anything is printed or written.
    for (std::size_t job = 0; job < slots.size(); ++job) {
        if (!slots[job]) invariant_failed("format worker panicked");
        if (const RunError* error = std::get_if<RunError>(&*slots[job])) {
            if (error->kind != RunErrorKind::Format) return fail(*error);
            const std::string& path = inputs.loaded.sources.at(target_ids[job]).path;
            std::string name = input_display_name(std::string_view(path), root);
            return fail(RunError::located(error->format, std::move(name)));
        }
    }

    // Write-back, before anything is reported: the temporary files are
    // written on many threads, the renames made in target order. A failure
    // is reported below when the loop reaches its target, as if each file
    // had been written there.
    std::optional<std::size_t> failed_target;
    std::optional<RunError> write_back_error;
    if (!inputs.options.check && !inputs.options.diff) {
        if (auto written = write_back_changed(inputs, slots, counter, faults); !written) {
            failed_target = written.error().first;
            write_back_error = std::move(written.error().second);
        }
    }

    DeclinedWrapReport report;
    std::vector<std::string> changed;
    std::size_t cursor = 0;
    std::size_t target_index = 0;
    for (const std::string& target : inputs.paths.targets) {
        const std::size_t this_target = target_index++;
        const std::optional<std::size_t> id = find_source_id(inputs.loaded, target);
        if (!id) invariant_failed("a target missing from the loaded set");
        const LoadedSource& source = inputs.loaded.sources.at(*id);
        if (source.fixed) {
            stream_write_err(streams, fixed_form_notice(std::string_view(target), root));
            continue;
        }
        if (cursor >= slots.size()) invariant_failed("one formatting result per free-form target");
        FormattedJob& job = std::get<FormattedJob>(*slots[cursor]);
        ++cursor;
        report_declined_wraps(report, streams, job.output.declined, std::string_view(target), root);
        if (job.unchanged) continue;
        changed.push_back(target);

        if (inputs.options.diff) {
            std::string diff = unified_diff_header(input_display_name(std::string_view(target), root));
            diff += job.diff_hunks;
            release_text(job.diff_hunks);
            if (auto written = stream_write_out(streams, diff); !written) return fail(std::move(written).error());
        } else if (!inputs.options.check && failed_target == this_target) {
            return fail(std::move(*write_back_error));
        }
        release_text(job.output.text);  // handled; free the memory early
    }

    report_declined_wrap_summary(report, streams);
    if (!inputs.options.diff) {
        if (auto written = stream_write_out(streams, changed_path_list(changed, root)); !written) {
            return fail(std::move(written).error());
        }
    }
    if (clock.profiling) {
        const auto now = std::chrono::steady_clock::now();
        const auto formatting = std::max(now - formatting_start, std::chrono::steady_clock::duration::zero());
        stream_write_err(streams,
                         "kelvarine profile: formatting=" +
                             format_elapsed(std::chrono::duration_cast<std::chrono::nanoseconds>(formatting)) +
                             " total=" + format_elapsed(elapsed_since(clock)) + " changed=" +
                             std::to_string(changed.size()) + "\n");
    }
    return (inputs.options.check || inputs.options.diff) && !changed.empty() ? 1 : 0;
}

}  // namespace kelvarine

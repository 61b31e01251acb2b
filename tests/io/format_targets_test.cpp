/*
 * Tests format_targets by building, in a scratch directory, everything a run would hand it (loaded
 * sources, facts, context, job ids), then checking the returned status, the captured standard
 * output and error, and the files left on disk. The Targets fixture holds that state: add writes a
 * file and records it as a target, and run reloads every target from disk, computes facts and
 * calls format_targets with optional injected faults and a clock. The check, diff and write-back
 * modes are compared against each other, while injected faults show that errors stop the run
 * before anything is written. The worker, worker count, result channel and declined-wrap report
 * are also exercised on their own.
 */
#include "io/format_targets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/diff.hpp"
#include "io/scratch.hpp"
#include "support/fixtures.hpp"

namespace kelvarine {
namespace {

using test::read_file;
using test::read_fixture;
using test::ScratchDir;
using test::shell;
using test::shell_quote;
using test::write_text;

// Everything format_targets reads, for files in a scratch directory that
// stands in for the checkout root.
struct Targets {
    // Its path is the checkout root, so listed and reported names are relative to this directory.
    ScratchDir dir;
    RunOptions options;
    RunSelection selection;
    SelectedPaths paths;
    LoadedSet loaded;
    FactsTable facts;
    ProjectContext context;
    // Source ids of the targets in target order; format_targets receives them as its jobs.
    std::vector<std::size_t> ids;
    RunStreams streams;
    // Counts temporary files made by write-back; tests read next to learn how many files were
    // actually written.
    TemporaryFileCounter counter;

    // Indent-only mode keeps formatting to indentation, and captured streams collect output in out
    // and err instead of printing it.
    Targets() {
        options.settings.mode = FormatMode::IndentOnly;
        selection.checkout_root = dir.path();
        streams.captured = true;
    }

    // Writes a file and appends it to the targets.
    void add(const std::string& name, const std::string& text) {
        write_text(dir / name, text);
        // Targets keep the order of add calls, and every listing and diff below follows that order
        // rather than sorting by name.
        paths.targets.push_back(dir / name);
    }

    // Safe to call repeatedly: each call reloads the targets from disk, so a later run sees what
    // an earlier write-back left.
    Result<int, RunError> run(const RunFaults& faults = {}, RunClock clock = {}) {
        auto set = load_sources(paths, false, false);
        EXPECT_TRUE(set.ok());
        loaded = std::move(set).value();
        // As the run does: facts for every target outside indent-only mode.
        const bool analyse = options.settings.mode != FormatMode::IndentOnly;
        // Indent-only mode asks for facts of no source, so an empty id list is passed; the table
        // itself is still built.
        auto computed = compute_source_facts(loaded, analyse ? map_paths_to_source_ids(paths.targets, loaded) : std::vector<std::size_t>{});
        EXPECT_TRUE(computed.ok());
        facts = std::move(computed).value();
        // Job ids are mapped whatever the mode, since every target is formatted even when no facts
        // were computed for it.
        ids = map_paths_to_source_ids(paths.targets, loaded);
        context = define_only_context(options.settings);
        const RunInputs inputs{options, selection, paths, loaded, facts, context};
        return format_targets(inputs, ids, clock, streams, counter, faults);
    }

    std::string text_of(const std::string& name) const { return read_file(dir / name); }

    // Names in the directory that look like temporary files of a write-back.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".kelvarine-") != std::string::npos) names.push_back(name);
        }
        return names;
    }
};

using test::fixed_form;
using test::indented;
using test::unindented;

// Check mode: status 1 because something would change; stdout lists b and sub/c in target order,
// omits the already indented a, and the fixed-form file is only noted on stderr; nothing on disk
// changes.
TEST(FormatTargets, CheckListsTheChangedTargetsInOrderAndWritesNothing) {
    Targets t;
    t.options.check = true;
    t.add("b.f90", unindented());
    t.add("old.f90", fixed_form());
    t.add("a.f90", indented());
    t.add("sub/c.f90", unindented());
    auto status = t.run();
    ASSERT_TRUE(status.ok()) << run_error_display(status.error());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(t.streams.out, "b.f90\nsub/c.f90\n");
    EXPECT_EQ(t.streams.err, "kelvarine: old.f90: fixed-form source, skipped\n");
    EXPECT_EQ(t.text_of("b.f90"), unindented());
    EXPECT_EQ(t.text_of("sub/c.f90"), unindented());
}

// With both check and diff, a run with no changes gives status 0 and empty stdout, yet the
// fixed-form notice still reaches stderr.
TEST(FormatTargets, NothingToChangeIsStatusZeroWithoutOutput) {
    for (const bool check : {true, false}) {
        Targets t;
        t.options.check = check;
        t.options.diff = !check;
        t.add("a.f90", indented());
        t.add("old.f90", fixed_form());
        auto status = t.run();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(t.streams.out, "");
        EXPECT_EQ(t.streams.err, "kelvarine: old.f90: fixed-form source, skipped\n");
    }
}

// Diff mode prints the diffs of a and c one after another, each with a/ and b/ headers on the
// relative name, gives status 1, prints no path list and writes nothing.
TEST(FormatTargets, DiffPrintsOneDiffPerChangedTargetAndNoList) {
    Targets t;
    t.options.diff = true;
    t.add("a.f90", unindented());
    t.add("b.f90", indented());
    t.add("c.f90", unindented());
    auto status = t.run();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 1);
    const std::string expected = unified_diff(unindented(), indented(), "a.f90") + unified_diff(unindented(), indented(), "c.f90");
    EXPECT_EQ(t.streams.out, expected);
    EXPECT_EQ(t.streams.out.rfind("--- a/a.f90\n+++ b/a.f90\n", 0), 0u);
    EXPECT_EQ(t.text_of("a.f90"), unindented());
}

// Write-back gives status 0 even though a file changed, lists only a.f90, and the counter of 1
// shows the unchanged b.f90 was not rewritten.
TEST(FormatTargets, WriteBackReplacesChangedFilesAndListsThem) {
    Targets t;
    t.add("a.f90", unindented());
    t.add("b.f90", indented());
    auto status = t.run();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(t.streams.out, "a.f90\n");
    EXPECT_EQ(t.text_of("a.f90"), indented());
    EXPECT_EQ(t.text_of("b.f90"), indented());
    EXPECT_TRUE(t.leftovers().empty());
    EXPECT_EQ(t.counter.next.load(), 1u);  // only the changed file was written
}

// Jobs 5 and 2 both fail, and the reported error is job 2, the earliest in target order, not the
// first injected; empty streams and untouched files show every job settles before any output or
// write.
TEST(FormatTargets, TheFirstFailingJobInTargetOrderEndsTheRunBeforeAnythingIsWritten) {
    Targets t;
    for (int i = 0; i < 7; ++i) t.add("f" + std::to_string(i) + ".f90", unindented());
    RunFaults faults;
    faults.failing_jobs = {5, 2};
    auto status = t.run(faults);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, RunErrorKind::Located);
    EXPECT_EQ(run_error_display(status.error()), "f2.f90: unsupported: injected failure of job 2");
    EXPECT_EQ(t.streams.out, "");
    EXPECT_EQ(t.streams.err, "");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(t.text_of("f" + std::to_string(i) + ".f90"), unindented());
}

// Each write-back step in turn fails with EIO on a.f90, the first changed target; b.f90 is the one
// more file counted in the consequence, both files keep their old text, and no temporary remains.
TEST(FormatTargets, AFailedWriteBackKeepsTheTargetAndStopsBeforeTheRest) {
    for (const WriteBackStep step : {WriteBackStep::Create, WriteBackStep::Chmod, WriteBackStep::Write,
                                     WriteBackStep::Sync, WriteBackStep::Rename}) {
        Targets t;
        t.add("a.f90", unindented());
        t.add("b.f90", unindented());
        RunFaults faults;
        faults.write_back_failure = step;
        auto status = t.run(faults);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, RunErrorKind::Io);
        // The error names the file; its consequence counts what was left.
        EXPECT_EQ(run_error_display(status.error()), "a.f90: not written back: Input/output error (os error 5)");
        EXPECT_EQ(status.error().io.code, EIO);
        EXPECT_EQ(status.error().consequence, "write-back stopped: 1 more changed file left unwritten");
        EXPECT_EQ(t.text_of("a.f90"), unindented());
        EXPECT_EQ(t.text_of("b.f90"), unindented());
        EXPECT_TRUE(t.leftovers().empty());
        EXPECT_EQ(t.streams.out, "");  // no changed-path list after a failure
    }
}

// The target is a link into real/: write-back must update the file behind it, keep the link a
// link, keep mode 0640 and list the name as given.
TEST(FormatTargets, WriteBackKeepsModeAndSymbolicLinks) {
    Targets t;
    write_text(t.dir / "real/a.f90", unindented());
    ::chmod((t.dir / "real/a.f90").c_str(), 0640);
    shell("ln -s real/a.f90 " + shell_quote(t.dir / "link.f90"));
    t.paths.targets.push_back(t.dir / "link.f90");
    // With umask 077 a freshly created file would lose its group bits, so a final mode of 0640
    // shows the old mode was carried over; the mask is restored before the assertions.
    const mode_t old_mask = ::umask(077);
    auto status = t.run();
    ::umask(old_mask);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(t.streams.out, "link.f90\n");
    struct stat info {};
    ASSERT_EQ(::lstat((t.dir / "link.f90").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat((t.dir / "real/a.f90").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(t.text_of("real/a.f90"), indented());
}

// Two targets that are one file (a link beside it): the file is written
// once, and both are listed; the second is no "changed" file.
TEST(FormatTargets, AFileNamedTwiceIsWrittenOnce) {
    // A counter of 1 shows one write even though both names reach the same file.
    Targets t;
    t.add("a.f90", unindented());
    shell("ln -s a.f90 " + shell_quote(t.dir / "link.f90"));
    t.paths.targets.push_back(t.dir / "link.f90");
    auto status = t.run();
    ASSERT_TRUE(status.ok()) << run_error_display(status.error());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(t.streams.out, "a.f90\nlink.f90\n");
    EXPECT_EQ(t.text_of("a.f90"), indented());
    EXPECT_EQ(t.counter.next.load(), 1u);
}

// Fixed-form targets alone give status 0 even in check mode, with one notice per target in target
// order, z before a.
TEST(FormatTargets, AllFixedFormTargetsAreReportedInOrderWithStatusZero) {
    Targets t;
    t.options.check = true;
    t.add("z.f90", fixed_form());
    t.add("a.f90", fixed_form());
    auto status = t.run();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(t.streams.err,
              "kelvarine: z.f90: fixed-form source, skipped\nkelvarine: a.f90: fixed-form source, skipped\n");
    EXPECT_EQ(t.streams.out, "");
}

// A reflow cap of 0 makes wrapping fail on a.f90 in full mode; the error is located on that file,
// nothing is written, and stderr stays empty, so the notice for old.f90 is not printed on an
// error.
TEST(FormatTargets, AFormattingErrorEndsTheRunLocatedAndWritesNothing) {
    Targets t;
    t.options.settings.mode = FormatMode::Full;
    t.add("old.f90", fixed_form());
    t.add("a.f90", unindented());
    RunFaults faults;
    faults.limits.reflow_round_cap = 0;  // wrapping gives up at once, as one that never settles would
    auto status = t.run(faults);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(run_error_display(status.error()),
              "a.f90: unsupported: wrapping entered a cycle before reaching a fixed point");
    EXPECT_EQ(t.text_of("a.f90"), unindented());
    EXPECT_EQ(t.streams.err, "");
}

// The clock's second field turns profiling on; with no other notice, the profile is the only
// stderr line, starting with formatting=, holding total= and ending in changed=1.
TEST(FormatTargets, ProfileLineComesLastOnStandardError) {
    Targets t;
    t.options.check = true;
    t.add("a.f90", unindented());
    auto status = t.run({}, RunClock{std::chrono::steady_clock::now(), true});
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(t.streams.err.rfind("kelvarine profile: formatting=", 0), 0u) << t.streams.err;
    EXPECT_NE(t.streams.err.find(" total="), std::string::npos);
    EXPECT_EQ(t.streams.err.substr(t.streams.err.size() - 11), " changed=1\n");
}

// Two hundred diffed targets named m1000 to m1199, so name order and target order agree; four runs
// must give identical stdout whatever order the workers finish in.
TEST(FormatTargets, OutputDoesNotDependOnWhichWorkerFinishesFirst) {
    Targets t;
    t.options.diff = true;
    for (int i = 0; i < 200; ++i) {
        // Texts of different lengths, so that jobs finish out of order.
        std::string text = "module m" + std::to_string(i) + "\ncontains\nsubroutine s\n";
        // The block count (i * 37) % 50 varies sharply between neighbours, e.g. 0 for i=0, 37 for
        // i=1 and 24 for i=2, so job lengths differ.
        for (int j = 0; j < (i * 37) % 50; ++j) text += "if (x > " + std::to_string(j) + ") then\ny = 1\nend if\n";
        text += "end subroutine s\nend module m" + std::to_string(i) + "\n";
        t.add("gen/m" + std::to_string(1000 + i) + ".f90", text);
    }
    auto first = t.run();
    ASSERT_TRUE(first.ok());
    const std::string expected = t.streams.out;
    EXPECT_NE(expected.find("gen/m1199.f90"), std::string::npos);
    EXPECT_LT(expected.find("+++ b/gen/m1001.f90"), expected.find("+++ b/gen/m1002.f90"));
    for (int round = 0; round < 3; ++round) {
        t.streams.out.clear();
        auto again = t.run();
        ASSERT_TRUE(again.ok());
        ASSERT_EQ(t.streams.out, expected);
    }
}

// Each road runs on a fresh fixture with the same four targets; only the status differs, 1 for
// check and 0 for write-back.
TEST(FormatTargets, CheckRoadListsWhatTheWriteBackRoadWrites) {
    // --check drops new texts in the workers; its report must still be the
    // one the write-back road gives for the same targets.
    std::string out[2];
    std::string err[2];
    int codes[2] = {};
    for (const bool check : {true, false}) {
        Targets t;
        t.options.check = check;
        t.add("b.f90", unindented());
        t.add("old.f90", fixed_form());
        t.add("a.f90", indented());
        t.add("sub/c.f90", unindented());
        auto status = t.run();
        ASSERT_TRUE(status.ok());
        // Indexed by the bool, so slot 1 holds the check road and slot 0 the write-back road.
        out[check] = t.streams.out;
        err[check] = t.streams.err;
        codes[check] = *status;
        EXPECT_EQ(t.text_of("b.f90"), check ? unindented() : indented());
    }
    EXPECT_EQ(out[true], out[false]);
    EXPECT_EQ(err[true], err[false]);
    EXPECT_EQ(codes[true], 1);
    EXPECT_EQ(codes[false], 0);
}

// With both flags the diff is printed and the status is 1.
TEST(FormatTargets, CheckWithDiffStillPrintsTheDiff) {
    // The diff needs the new text, which --check alone lets the workers drop.
    Targets t;
    t.options.check = true;
    t.options.diff = true;
    t.add("a.f90", unindented());
    auto status = t.run();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(t.streams.out, unified_diff(unindented(), indented(), "a.f90"));
}

// Runs format_worker directly on two sources, changed a.f90 and unchanged b.f90, once with
// keep_text on and once off.
TEST(FormatWorker, KeepsOnlyWhatTheRoadUsesOfAChangedResult) {
    LoadedSet loaded;
    loaded.sources.push_back(LoadedSource{"/x/a.f90", unindented(), false, {}});
    loaded.sources.push_back(LoadedSource{"/x/b.f90", indented(), false, {}});
    const FactsTable facts(2);
    Settings settings;
    settings.mode = FormatMode::IndentOnly;
    const ProjectContext context = define_only_context(settings);
    const std::vector<std::size_t> jobs{0, 1};
    const std::vector<std::uint64_t> no_faults;
    for (const bool keep_text : {true, false}) {
        JobState state{{}, jobs, loaded, facts, context, settings, no_faults, no_faults, keep_text};
        ResultChannel channel;
        // receive_result yields nothing once the queue is empty and the one sender is closed,
        // which is what ends the drain loop below.
        channel.senders = 1;
        format_worker(state, channel);
        std::vector<FormattedJob> got(2);
        while (auto result = receive_result(channel)) got.at(result->job) = std::get<FormattedJob>(result->outcome);
        // A changed job keeps its new text only when keep_text is set; an unchanged job never
        // carries text.
        EXPECT_FALSE(got[0].unchanged);
        EXPECT_EQ(got[0].output.text, keep_text ? indented() : "");
        EXPECT_TRUE(got[1].unchanged);
        EXPECT_EQ(got[1].output.text, "");
    }
}

// Zero jobs still gives one worker, and three jobs never get more than three workers.
TEST(WorkerCount, OneWorkerEvenWithoutJobsAndNeverMoreThanJobs) {
    EXPECT_EQ(worker_count(0), 1u);
    EXPECT_EQ(worker_count(1), 1u);
    EXPECT_LE(worker_count(3), 3u);
    EXPECT_GE(worker_count(1000), 1u);
}

// Results sent before a sender closes stay queued and come out in send order; after both senders
// close and the queue drains, receive returns no value.
TEST(ResultChannel, ClosesWhenTheLastSenderIsDoneAndKeepsQueuedResults) {
    ResultChannel channel;
    channel.senders = 2;
    send_result(channel, WorkerResult{3, FormattedJob{}});
    close_sender(channel);
    send_result(channel, WorkerResult{1, RunError::format_error(FormatError::input_too_large())});
    close_sender(channel);
    auto first = receive_result(channel);
    auto second = receive_result(channel);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->job, 3u);
    EXPECT_EQ(second->job, 1u);
    EXPECT_FALSE(receive_result(channel).has_value());
}

// Declined wraps: the first five of a run are printed, the rest summed up.
std::string repeat(const std::string& line, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
}

// The five-line limit spans the whole report, not one file; line indices are zero-based and
// printed plus one (41 gives 42), and the summary counts the rest and the distinct inputs they
// came from.
TEST(DeclinedWraps, FiveLinesPerRunThenOneSummary) {
    const DeclinedWrap no_break{0, WrapDecision::NoSafeBreak};
    const DeclinedWrap literal{41, WrapDecision::ContinuedLiteral};
    const DeclinedWrap hollerith{9, WrapDecision::Hollerith};
    struct Case {
        const char* name;
        std::vector<std::pair<std::optional<std::string>, std::vector<DeclinedWrap>>> inputs;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"none", {{"/w/a.f90", {}}}, ""},
        {"line index 0 prints line 1, every reason by name",
         {{"/w/a.f90", {no_break, literal, hollerith}}},
         "kelvarine: a.f90:1: declined wrap: NoSafeBreak\n"
         "kelvarine: a.f90:42: declined wrap: ContinuedLiteral\n"
         "kelvarine: a.f90:10: declined wrap: Hollerith\n"},
        {"seven in one file and one in another",
         {{"/w/a.f90", std::vector<DeclinedWrap>(7, no_break)}, {"/w/sub/b.f90", {literal}}},
         repeat("kelvarine: a.f90:1: declined wrap: NoSafeBreak\n", 5) +
             "kelvarine: + 3 additional declined-wrap diagnostics in 2 files\n"},
        {"standard input is an input",
         {{std::nullopt, std::vector<DeclinedWrap>(6, no_break)}},
         repeat("kelvarine: <stdin>:1: declined wrap: NoSafeBreak\n", 5) +
             "kelvarine: + 1 additional declined-wrap diagnostics in 1 input\n"},
        {"a path outside the root is shown as it stands; a name counts once",
         {{"/elsewhere/x.f90", std::vector<DeclinedWrap>(5, hollerith)},
          {"/elsewhere/x.f90", {hollerith, hollerith}}},
         repeat("kelvarine: /elsewhere/x.f90:10: declined wrap: Hollerith\n", 5) +
             "kelvarine: + 2 additional declined-wrap diagnostics in 1 file\n"},
    };
    for (const Case& c : cases) {
        DeclinedWrapReport report;
        RunStreams streams;
        streams.captured = true;
        // Every input feeds the one shared report in turn, and the summary is written once after
        // all of them.
        for (const auto& [path, declined] : c.inputs) {
            std::optional<std::string_view> view;
            if (path) view = std::string_view(*path);
            report_declined_wraps(report, streams, declined, view, std::string_view("/w"));
        }
        report_declined_wrap_summary(report, streams);
        EXPECT_EQ(streams.err, c.expected) << c.name;
        EXPECT_EQ(streams.out, "") << c.name;
    }
}

// Six diagnostics from a file and six from standard input: five printed, 12 - 5 = 7 summed, and
// the mix of the two gives the plural noun inputs.
TEST(DeclinedWraps, StandardInputAmongFilesMakesTheNounInputs) {
    DeclinedWrapReport report;
    RunStreams streams;
    streams.captured = true;
    const std::vector<DeclinedWrap> six(6, DeclinedWrap{2, WrapDecision::NoSafeBreak});
    report_declined_wraps(report, streams, six, std::string_view("/w/a.f90"), std::string_view("/w"));
    report_declined_wraps(report, streams, six, std::nullopt, std::string_view("/w"));
    report_declined_wrap_summary(report, streams);
    EXPECT_NE(streams.err.find("kelvarine: + 7 additional declined-wrap diagnostics in 2 inputs\n"),
              std::string::npos)
        << streams.err;
}

}  // namespace
}  // namespace kelvarine

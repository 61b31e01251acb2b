/*
 * Tests the output side of runs: how a standard-input result is written, formatting of a single
 * target to standard output, and full formatting of standard input. StdoutTarget mirrors what a
 * run does for one --stdout target: it loads sources, computes facts, and then calls
 * format_stdout_target with a scratch directory as the checkout root. The cases compare captured
 * streams and error texts, and check that the file on disk is left untouched.
 */
#include "io/stdio.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/scratch.hpp"
#include "support/fixtures.hpp"

namespace kelvarine {
namespace {

using test::read_file;
using test::read_fixture;
using test::ScratchDir;
using test::write_text;

RunStreams captured() {
    RunStreams streams;
    streams.captured = true;
    return streams;
}

TEST(EmitStdinResult, TextOrOneNumberAfterTheDiagnostics) {
    FormatOutput output;
    output.text = "program p\nend program p\n";
    output.last_indent = 7;
    output.last_usable = 12;
    output.declined = {DeclinedWrap{3, WrapDecision::NoSafeBreak}};
    struct Case {
        std::optional<LastQuery> query;
        std::string out;
    };
    const std::vector<Case> cases = {
        {std::nullopt, output.text},
        {LastQuery::LastIndent, "7\n"},
        {LastQuery::LastUsable, "12\n"},
        {LastQuery::Both, "12\n"},
    };
    for (const Case& c : cases) {
        RunStreams streams = captured();
        auto status = emit_stdin_result(streams, c.query, output, std::nullopt, std::nullopt);
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(streams.out, c.out);
        EXPECT_EQ(streams.err, "kelvarine: <stdin>:4: declined wrap: NoSafeBreak\n");
    }
}

// The single --stdout target in a scratch directory standing in for the root.
struct StdoutTarget {
    ScratchDir dir;
    RunOptions options;
    RunSelection selection;
    SelectedPaths paths;
    LoadedSet loaded;
    FactsTable facts;
    ProjectContext context;
    RunStreams streams = captured();
    FormatLimits limits;

    // Sets indent-only mode and --stdout, then writes the source under the scratch root and makes
    // it the only target.
    StdoutTarget(const std::string& name, const std::string& text) {
        options.settings.mode = FormatMode::IndentOnly;
        options.stdout = true;
        selection.checkout_root = dir.path();
        write_text(dir / name, text);
        paths.targets.push_back(dir / name);
    }

    // The order is load, then facts, then format. In indent-only mode the facts come from an empty
    // list of source ids.
    Result<int, RunError> run() {
        auto set = load_sources(paths, false, false);
        EXPECT_TRUE(set.ok());
        loaded = std::move(set).value();
        // As the run does: facts for every target outside indent-only mode.
        const bool analyse = options.settings.mode != FormatMode::IndentOnly;
        auto computed = compute_source_facts(loaded, analyse ? map_paths_to_source_ids(paths.targets, loaded) : std::vector<std::size_t>{});
        EXPECT_TRUE(computed.ok());
        facts = std::move(computed).value();
        const RunInputs inputs{options, selection, paths, loaded, facts, context};
        return format_stdout_target(inputs, streams, limits);
    }
};

TEST(FormatStdoutTarget, WritesTheFormattedTextAndLeavesTheFileAlone) {
    const std::string unindented = read_fixture("run/unindented.f90");
    StdoutTarget t("src/a.f90", unindented);
    auto status = t.run();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(t.streams.out, read_fixture("run/indented.f90"));
    EXPECT_EQ(t.streams.err, "");
    EXPECT_EQ(read_file(t.dir / "src/a.f90"), unindented);
}

TEST(FormatStdoutTarget, AnUnchangedTextIsWrittenAllTheSame) {
    const std::string indented = read_fixture("run/indented.f90");
    StdoutTarget t("a.f90", indented);
    auto status = t.run();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(t.streams.out, indented);
}

// The suffix says free form, but the text is detected as fixed form, reported and copied
// unchanged.
TEST(FormatStdoutTarget, AFixedFormFileIsReportedAndPassedThrough) {
    const std::string fixed = read_fixture("run/fixed_form.f90");
    StdoutTarget t("old.f90", fixed);
    auto status = t.run();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(t.streams.out, fixed);
    EXPECT_EQ(t.streams.err, "kelvarine: old.f90: fixed-form source, skipped\n");
}

TEST(FormatStdoutTarget, AFormattingErrorIsLocatedAndPrintsNothing) {
    StdoutTarget t("a.f90", read_fixture("run/unindented.f90"));
    t.options.settings.mode = FormatMode::Full;
    // A cap of zero makes wrapping give up at once, so the run must fail before printing.
    t.limits.reflow_round_cap = 0;  // wrapping gives up at once, as one that never settles would
    auto status = t.run();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(run_error_display(status.error()),
              "a.f90: unsupported: wrapping entered a cycle before reaching a fixed point");
    EXPECT_EQ(t.streams.out, "");
}

TEST(FormatStdinFull, IndentOnlyNeedsNoFactsAndNamesItsInputInErrors) {
    RunOptions options;
    options.settings.mode = FormatMode::IndentOnly;
    RunSelection selection;
    selection.checkout_root = "/w";
    selection.stdin_path = "/w/sub/x.f90";
    const ProjectContext context = new_project_context();

    RunStreams streams = captured();
    // Indent-only formatting is given no facts and still succeeds.
    auto status = format_stdin_full(options, selection, read_fixture("run/unindented.f90"), context, std::nullopt,
                                    streams);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(streams.out, read_fixture("run/indented.f90"));

    options.settings.mode = FormatMode::Full;
    FormatLimits limits;
    limits.reflow_round_cap = 0;
    RunStreams refused = captured();
    auto error = format_stdin_full(options, selection, "x = 1\n", context, SourceFacts{}, refused, {}, limits);
    ASSERT_FALSE(error.ok());
    // The error names the stdin path relative to the root: /w/sub/x.f90 under /w becomes
    // sub/x.f90.
    EXPECT_EQ(run_error_display(error.error()),
              "sub/x.f90: unsupported: wrapping entered a cycle before reaching a fixed point");
    EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace kelvarine

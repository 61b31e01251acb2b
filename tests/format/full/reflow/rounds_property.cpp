// The wrapping stage handed the transform passes' last analysis gives what it
// gives when it parses its entry text itself, on every corpus file: when the
// analysis is of that very text, and when it is of another text (the file as
// read), whose segments a rebuild may take over. And a text the stage settles
// as it entered, without the rounds, is laid out as the rounds lay it out.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/project/includes.hpp"
#include "format/full/reflow/rounds.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

class ReflowEntryAnalysisProperty : public testing::TestWithParam<std::string> {};

// The stage's result and the settled lines it leaves in its document.
struct StageRun {
    Result<ReflowRoundsResult, FormatError> result;
    std::vector<DocumentLine> settled;
};

StageRun stage_of(Document document, const SourceFacts& facts, const Settings& settings,
                  AnalysisSnapshot* earlier) {
    Result<ReflowRoundsResult, FormatError> result =
        run_reflow_rounds(document, new_project_context(), facts, settings, {}, earlier);
    return StageRun{std::move(result), std::move(document.lines)};
}

void expect_same_stage(const StageRun& slow, const StageRun& quick, const std::string& what) {
    ASSERT_EQ(slow.result.ok(), quick.result.ok()) << what;
    if (!slow.result.ok()) {
        EXPECT_EQ(slow.result.error(), quick.result.error()) << what;
        return;
    }
    EXPECT_EQ(slow.settled, quick.settled) << what;
    EXPECT_EQ(slow.result->rounds, quick.result->rounds) << what;
    const LayoutPostResult& a = slow.result->laid_out;
    const LayoutPostResult& b = quick.result->laid_out;
    EXPECT_EQ(a.document.lines, b.document.lines) << what;
    EXPECT_EQ(a.document.ends_with_newline, b.document.ends_with_newline) << what;
    EXPECT_EQ(a.declined, b.declined) << what;
    EXPECT_EQ(a.last_indent, b.last_indent) << what;
    EXPECT_EQ(a.last_usable, b.last_usable) << what;
    EXPECT_EQ(a.line_map, b.line_map) << what;
}

TEST_P(ReflowEntryAnalysisProperty, AHandedAnalysisChangesNothing) {
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    ASSERT_TRUE(facts.ok());
    for (const std::uint64_t width : {std::uint64_t{132}, std::uint64_t{40}}) {
        Settings settings;
        settings.line_length = width;
        const std::string what = GetParam() + " at width " + std::to_string(width);
        Document document = document_from_text(text);
        AnalysisSnapshot last;
        ASSERT_TRUE(
            run_transform_passes(document, new_project_context(), *facts, settings, nullptr, nullptr, &last).ok());
        const StageRun slow = stage_of(document, *facts, settings, nullptr);
        // Whatever the passes left: of the current text, or of one before.
        expect_same_stage(slow, stage_of(document, *facts, settings, &last), what + ", the passes' analysis");
        // Of the text as read, which the passes changed (or not).
        AnalysisSnapshot as_read;
        ASSERT_TRUE(ensure_analysis(as_read, document_from_text(text)).ok());
        expect_same_stage(slow, stage_of(document, *facts, settings, &as_read), what + ", the text as read");
    }
}

// A stage handed an analysis of exactly its entry text, whose statements and
// classes the entry realignment and the plans take, lays out what a stage
// that collects them itself lays out, at every width the variants use.
TEST_P(ReflowEntryAnalysisProperty, AnAnalysisOfTheEntryTextChangesNothingAtEveryWidth) {
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    ASSERT_TRUE(facts.ok());
    for (const std::uint64_t width : {std::uint64_t{132}, std::uint64_t{80}, std::uint64_t{60}, std::uint64_t{20}}) {
        for (const bool align : {false, true}) {
            Settings settings;
            settings.line_length = width;
            settings.align_paren = align ? 1 : 0;
            const std::string what = GetParam() + " at width " + std::to_string(width) + (align ? " align-paren" : "");
            Document document = document_from_text(text);
            ASSERT_TRUE(run_transform_passes(document, new_project_context(), *facts, settings).ok());
            AnalysisSnapshot exact;
            ASSERT_TRUE(ensure_analysis(exact, document).ok());
            const StageRun slow = stage_of(document, *facts, settings, nullptr);
            expect_same_stage(slow, stage_of(document, *facts, settings, &exact), what);
            // A view of the text as read alone, as the passes leave it when
            // their last step built no analysis: an entry with no line past
            // the width takes its classes, one with such a line rebuilds
            // from it.
            AnalysisSnapshot dropped;
            ASSERT_TRUE(ensure_analysis(dropped, document_from_text(text)).ok());
            drop_analysis(dropped);
            expect_same_stage(slow, stage_of(document, *facts, settings, &dropped), what + ", a dropped view");
            EXPECT_TRUE(dropped.empty() && !dropped.earlier.has_value()) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReflowEntryAnalysisProperty, testing::ValuesIn(corpus_file_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return test_name_of(info.param); });

// The stage over `text` after the transform passes (under a guard that
// withholds nothing, when `guarded`), with and without settling a text whose
// first round would keep every line as it entered.
void expect_settling_as_entered_changes_nothing(const std::string& text, const std::string& name) {
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    ASSERT_TRUE(facts.ok()) << name;
    const struct {
        std::uint64_t width;
        bool align_paren;
    } variants[] = {{20, false}, {60, false}, {60, true}, {80, false}, {132, false}, {132, true}};
    for (const auto& variant : variants) {
        for (const bool guarded : {false, true}) {
            Settings settings;
            settings.line_length = variant.width;
            settings.align_paren = variant.align_paren ? 1 : 0;
            const std::string what = name + " at width " + std::to_string(variant.width) +
                                     (variant.align_paren ? ", align-paren" : "") + (guarded ? ", guarded" : "");
            Document document = document_from_text(text);
            LineStepGuard guard;
            guard.in_place = false;
            const Status<FormatError> passes = run_transform_passes(document, new_project_context(), *facts,
                                                                    settings, nullptr, guarded ? &guard : nullptr);
            if (!passes.ok()) continue;  // the pipeline stops before the stage
            ReflowLimits rounds_always;
            rounds_always.settle_short_texts = false;
            Document slow_document = document;
            Result<ReflowRoundsResult, FormatError> slow =
                run_reflow_rounds(slow_document, new_project_context(), *facts, settings, rounds_always);
            Document quick_document = document;
            Result<ReflowRoundsResult, FormatError> quick =
                run_reflow_rounds(quick_document, new_project_context(), *facts, settings);
            expect_same_stage(StageRun{std::move(slow), std::move(slow_document.lines)},
                              StageRun{std::move(quick), std::move(quick_document.lines)}, what);
            EXPECT_EQ(slow_document.source_lines, quick_document.source_lines) << what;
        }
    }
}

class SettleAsEnteredProperty : public testing::TestWithParam<std::string> {};

TEST_P(SettleAsEnteredProperty, LaysOutWhatTheRoundsLayOut) {
    const std::string name = GetParam();
    expect_settling_as_entered_changes_nothing(read_file(test_dir() + "/corpus/" + name), name);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SettleAsEnteredProperty, testing::ValuesIn(corpus_file_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return test_name_of(info.param); });

TEST(SettleAsEnteredFixtures, LaysOutWhatTheRoundsLayOut) {
    for (const char* name : {"openmp/clause_commas.f90", "wrap/reflow_60.f90", "wrap/continued_unit_end.f90",
                             "wrap/crlf_open_string_last_line.f90", "wrap/string_open_past_form_feed.bin",
                             "layout_post/module_layout.F90", "layout_post/generic_interface.f90",
                             "engine/indent_only.f90", "line_classes.f90", "syntax_view.f90"}) {
        expect_settling_as_entered_changes_nothing(read_fixture(name), name);
    }
}

// Directives in every place the stage judges them: at the indentation the
// plans give, past the width once placed, as written or not, continued, and
// at the start of a statement or inside one.
TEST(SettleAsEnteredFixtures, DirectivesLaidOutAsTheRoundsLayThemOut) {
    const std::string nested =
        "program p\ninteger :: i, j, k\nreal :: s\ndo j = 1, 2\ndo i = 1, 2\n"
        "!$omp parallel do private(k) reduction(+:s)\ndo k = 1, 2\ns = s + k\nend do\n"
        "   !$omp   end parallel do\nend do\nend do\nend program p\n";
    const std::string continued =
        "subroutine s(a)\nreal :: a(:)\n!$omp parallel do &\n!$omp& private(i)\ndo i = 1, 2\n"
        "a(i) = 0\nend do\n!$OMPX  barrier\nx = 1 + &\n!$omp flush\n  2\nend subroutine s\n";
    const std::string long_directive =
        "program p\n!$omp parallel do private(aaaaaaaaaaaa, bbbbbbbbbbbbb, cccccccccccc) "
        "shared(dddddddddddddd, eeeeeeeeeeee, fffffffffffff, gggggggggggggggg, hhhhhhhhhhhhh)\n"
        "do i = 1, 2\nend do\nend program p\n";
    // In column 1 it stays there when re-indented; the plans place it past 60.
    const std::string deep =
        "program p\ndo a = 1, 2\ndo b = 1, 2\ndo c = 1, 2\ndo d = 1, 2\n"
        "!$omp parallel do private(k, m) reduction(+:total)\ndo k = 1, 2\nend do\nend do\nend do\nend do\n"
        "end do\nend program p\n";
    const std::string conditional = "program p\n!$ use omp_lib\n!$ x = omp_get_thread_num()\nend program p\n";
    for (const std::string& text : {nested, continued, long_directive, deep, conditional}) {
        expect_settling_as_entered_changes_nothing(text, text.substr(0, 40));
    }
}

}  // namespace
}  // namespace kelvarine::test

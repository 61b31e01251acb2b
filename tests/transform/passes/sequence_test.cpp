#include "transform/passes/sequence.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "source/syntax.hpp"
#include "support/fixtures.hpp"
#include "support/pass_documents.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/line_rules/mod.hpp"
#include "transform/passes/openmp.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/semicolons.hpp"
#include "transform/passes/structure.hpp"

namespace kelvarine {
namespace {

Settings in_mode(FormatMode mode) {
    Settings settings;
    settings.mode = mode;
    return settings;
}

// Runs the sequence over `text` with its own facts and no project.
struct SequenceRun {
    Document document;
    TransformProbe probe;
    Status<FormatError> status = Ok{};

    SequenceRun(const std::string& text, const Settings& settings,
                std::function<Status<FormatError>(TransformStep)> before_step = {})
        : document(document_from_text(text)) {
        probe.before_step = std::move(before_step);
        const SourceFacts facts = facts_for_source(std::nullopt, text).value();
        status = run_transform_passes(document, new_project_context(), facts, settings, &probe);
    }
};

using S = TransformStep;
const std::vector<TransformStep> kOutsideCanonicalize = {
    S::ConditionalMarkers, S::ScopedCase,          S::RejoinSplitNames,  S::RedundantParens, S::NamedEnd,
    S::Semicolons,         S::LineRules,           S::OpenMpDirectives,  S::ContinuationMarkers,
    S::DirectiveSpacing,   S::TerminalReturn,      S::Trim,
};
const std::vector<TransformStep> kCanonicalize = {
    S::KeepLineEndings, S::ScopedCase,       S::RedundantParens, S::NamedEnd,
    S::Semicolons,      S::LineRules,        S::OpenMpDirectives, S::Trim,
};

TEST(TransformGates, TheModeAndOptionsChooseTheSteps) {
    const struct {
        FormatMode mode;
        std::vector<TransformStep> steps;
    } cases[] = {
        {FormatMode::NormalizeOnly, kOutsideCanonicalize},
        {FormatMode::CanonicalizeOnly, kCanonicalize},
        {FormatMode::CanonicalizeAndIndent, kCanonicalize},
        {FormatMode::Full, kOutsideCanonicalize},
    };
    for (const auto& c : cases) {
        const SequenceRun run("x = 1\n", in_mode(c.mode));
        ASSERT_TRUE(run.status.ok());
        EXPECT_EQ(run.probe.steps_run, c.steps) << format_mode_name(c.mode);
    }
}

TEST(TransformGates, TheOptionsOfTheStepsChooseThem) {
    const struct {
        FormatMode mode;
        std::function<void(Settings&)> set;
        std::vector<TransformStep> steps;
    } cases[] = {
        // Completing ENDs belongs to the canonicalize modes, removing RETURNs to the others.
        {FormatMode::CanonicalizeOnly,
         [](Settings& s) {
             s.refactor_end = true;
             s.remove_terminal_return = true;
         },
         {S::KeepLineEndings, S::ScopedCase, S::RedundantParens, S::NamedEnd, S::Semicolons, S::LineRules,
          S::OpenMpDirectives, S::CompleteEnd, S::Trim}},
        {FormatMode::NormalizeOnly, [](Settings& s) { s.refactor_end = true; }, kOutsideCanonicalize},
        // Without continuation markers the marker steps go, the directive case stays.
        {FormatMode::NormalizeOnly,
         [](Settings& s) {
             s.continuation_markers = false;
             s.remove_terminal_return = false;
             s.remove_redundant_parens = false;
             s.normalize_semicolons = false;
             s.modernize_decls = true;
         },
         {S::ScopedCase, S::RejoinSplitNames, S::NamedEnd, S::ModernizeDeclarations, S::LineRules, S::OpenMpDirectives,
          S::Trim}},
        {FormatMode::CanonicalizeAndIndent, [](Settings& s) { s.modernize_decls = true; },
         {S::KeepLineEndings, S::ScopedCase, S::RedundantParens, S::NamedEnd, S::Semicolons, S::ModernizeDeclarations,
          S::LineRules, S::OpenMpDirectives, S::Trim}},
    };
    for (const auto& c : cases) {
        Settings settings = in_mode(c.mode);
        c.set(settings);
        const SequenceRun run("x = 1\n", settings);
        ASSERT_TRUE(run.status.ok());
        EXPECT_EQ(run.probe.steps_run, c.steps) << format_mode_name(c.mode);
    }
}

TEST(TransformGates, TheMarkersFlagFollowsTheConditionalContinuationStep) {
    const struct {
        FormatMode mode;
        bool markers_option;
        bool flag;
    } cases[] = {
        {FormatMode::NormalizeOnly, true, true},    {FormatMode::NormalizeOnly, false, false},
        {FormatMode::Full, true, true},             {FormatMode::Full, false, false},
        {FormatMode::CanonicalizeOnly, true, false}, {FormatMode::CanonicalizeAndIndent, true, false},
    };
    for (const auto& c : cases) {
        Settings settings = in_mode(c.mode);
        settings.continuation_markers = c.markers_option;
        EXPECT_EQ(transform_markers_flag(settings), c.flag) << format_mode_name(c.mode) << c.markers_option;
    }
}

TEST(RunTransformPasses, ParsesATextThatNoStepChangesOnce) {
    const SequenceRun run("program p\n  x = 1\nend program p\n", in_mode(FormatMode::NormalizeOnly));
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.probe.snapshot_builds, 1u);
    EXPECT_EQ(render_document(run.document), "program p\n  x = 1\nend program p\n");
}

TEST(RunTransformPasses, TheTrimNeedsNoAnalysis) {
    const SequenceRun run("x = 1   \ny = 'a  &\n&b'  \n", in_mode(FormatMode::NormalizeOnly));
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.probe.snapshot_builds, 1u);
    EXPECT_EQ(render_document(run.document), "x = 1\ny = 'a  &\n&b'\n");
}

// Asked for it, the sequence leaves the analysis it ended with: of the text
// the last step that read one saw, which the trim may have changed since.
TEST(RunTransformPasses, LeavesItsLastAnalysisWhenAsked) {
    enum class Left { OfTheResult, OfAnotherText, EarlierViewAlone };
    const struct {
        std::string text;
        Left left;
    } cases[] = {
        {"program p\n  x = 1\nend program p\n", Left::OfTheResult},
        // The line rules change it, and no later step reads an analysis: no
        // line begins with RETURN, so the terminal RETURN step builds none.
        {"x=1\n", Left::EarlierViewAlone},
        // The terminal RETURN step reads the text the line rules left.
        {"subroutine s\n  x=1\n  return\n  y = 2\nend subroutine s\n", Left::OfTheResult},
        {"x = 1   \n", Left::OfAnotherText},
    };
    for (const auto& c : cases) {
        Document document = document_from_text(c.text);
        const SourceFacts facts = facts_for_source(std::nullopt, c.text).value();
        AnalysisSnapshot last;
        ASSERT_TRUE(run_transform_passes(document, new_project_context(), facts, in_mode(FormatMode::Full), nullptr,
                                         nullptr, &last)
                        .ok());
        if (c.left == Left::EarlierViewAlone) {
            ASSERT_TRUE(last.empty()) << c.text;
            ASSERT_TRUE(last.earlier.has_value()) << c.text;
            EXPECT_NE(last.earlier->text, document_lf_text(document)) << c.text;
            const Result<SyntaxView, FormatError> fresh = build_syntax_view(last.earlier->text);
            ASSERT_TRUE(fresh.ok());
            EXPECT_EQ(last.earlier->statements, fresh->statements) << c.text;
            EXPECT_EQ(last.earlier->classes, fresh->classes) << c.text;
            continue;
        }
        ASSERT_FALSE(last.empty()) << c.text;
        EXPECT_EQ(last.current->syntax.text == document_lf_text(document), c.left == Left::OfTheResult) << c.text;
        const Result<SyntaxView, FormatError> fresh = build_syntax_view(last.current->syntax.text);
        ASSERT_TRUE(fresh.ok());
        EXPECT_EQ(last.current->syntax.statements, fresh->statements) << c.text;
        EXPECT_EQ(last.current->syntax.classes, fresh->classes) << c.text;
        EXPECT_EQ(last.current->scope_tree, build_scope_tree(*fresh)) << c.text;
    }
}

// The analysis a text's facts were made from serves the sequence's first
// step when it is of the text the steps start from; an analysis of any other
// text is refused, and the steps parse as they would without one.
TEST(RunTransformPasses, TakesAnOfferedAnalysisOnlyOfItsOwnText) {
    const std::string text = "program p\n  integer :: Count\n  count = 1\nend program p\n";
    const struct {
        std::string offered_text;
        std::uint64_t taken;
    } cases[] = {
        {text, 1},
        {text + "\n", 0},
        {"program p\n  integer :: Count\n  count = 2\nend program p\n", 0},
        // Its LF text is the document's only after the markers' blank.
        {"!$&x = 1\n", 0},
    };
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    const Settings settings = in_mode(FormatMode::Full);
    Document rebuilt = document_from_text(text);
    TransformProbe plain;
    ASSERT_TRUE(run_transform_passes(rebuilt, new_project_context(), facts, settings, &plain).ok());
    for (const auto& c : cases) {
        Document document = document_from_text(text);
        AnalysisSnapshot last;
        last.offered = analyse_source_text(c.offered_text).value();
        TransformProbe probe;
        ASSERT_TRUE(run_transform_passes(document, new_project_context(), facts, settings, &probe, nullptr, &last).ok());
        EXPECT_EQ(probe.offers_taken, c.taken) << c.offered_text;
        EXPECT_EQ(probe.snapshot_builds + probe.offers_taken, plain.snapshot_builds) << c.offered_text;
        EXPECT_EQ(document.lines, rebuilt.lines) << c.offered_text;
        EXPECT_FALSE(last.offered.has_value());
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.current->syntax.text, document_lf_text(document));
    }
}

// The steps that read declarations between two edits share one index of
// the analysis, the one a fresh build gives.
TEST(RunTransformPasses, BuildsTheDeclarationIndexOncePerAnalysis) {
    const std::string text = "module m\n  integer :: Alpha\ncontains\n  subroutine s\n    alpha = 1\n  end subroutine s\nend module m\n";
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    const ProjectContext project = new_project_context();
    const Settings settings = in_mode(FormatMode::NormalizeOnly);
    const Document document = document_from_text(text);
    PassState state{AnalysisSnapshot{}, project, facts, settings};
    ASSERT_TRUE(ensure_analysis(state.analysis, document).ok());
    const CaseContext first = case_context_for(state, document);
    const CaseContext second = case_context_for(state, document);
    ASSERT_NE(first.declarations, nullptr);
    EXPECT_EQ(first.declarations, second.declarations);
    EXPECT_EQ(*first.declarations,
              build_declaration_index(state.analysis.current->syntax, state.analysis.current->scope_tree));
    // A context made without the snapshot's index builds its own, equal one.
    std::optional<DeclarationIndex> own;
    const CaseContext bare = case_context_of(*state.analysis.current, settings, project, facts);
    EXPECT_EQ(&declarations_of(bare, own), &*own);
    EXPECT_EQ(*own, *first.declarations);
}

// The snapshot is built after the conditional markers, again after the
// parentheses, the separators, the declarations and the line steps when they
// changed the text, and for the terminal RETURN when a line begins with the
// word.
TEST(RunTransformPasses, TheSnapshotIsBuiltAgainOnlyAfterAChange) {
    const struct {
        std::string text;
        std::uint64_t builds;
        std::string expected;
    } cases[] = {
        {"x = 1\n", 1, "x = 1\n"},
        {"x = ((a))\n", 2, "x = (a)\n"},
        {"x = a&\n&b\n", 2, "x = ab\n"},
        {"subroutine Ab\nend subroutine AB\n", 2, "subroutine Ab\nend subroutine Ab\n"},
        {"x = 1;;\n", 2, "x = 1\n"},
        {"x=1\n", 1, "x = 1\n"},
        {"x = ((a));;\ny=2\n", 3, "x = (a)\ny = 2\n"},
        {"subroutine s\n  x=1\n  return\n  y=2\nend subroutine s\n", 2,
         "subroutine s\n  x = 1\n  return\n  y = 2\nend subroutine s\n"},
        {"subroutine s\n  x=1\n  return\nend subroutine s\n", 2, "subroutine s\n  x = 1\nend subroutine s\n"},
    };
    for (const auto& c : cases) {
        const SequenceRun run(c.text, in_mode(FormatMode::NormalizeOnly));
        ASSERT_TRUE(run.status.ok()) << c.text;
        EXPECT_EQ(render_document(run.document), c.expected) << c.text;
        EXPECT_EQ(run.probe.snapshot_builds, c.builds) << c.text;
    }
}

TEST(RunTransformPasses, TheStepsRunInTheirOrderOverOneText) {
    const struct {
        FormatMode mode;
        std::string text;
        std::string expected;
    } cases[] = {
        {FormatMode::NormalizeOnly, "subroutine s\n  x = ((a+b))\n  return\nend subroutine s\n",
         "subroutine s\n  x = (a + b)\nend subroutine s\n"},
        {FormatMode::CanonicalizeOnly, "subroutine s\n  x = ((a+b))\n  return\nend subroutine s\n",
         "subroutine s\n  x = (a+b)\n  return\nend subroutine s\n"},  // spelling only
        {FormatMode::NormalizeOnly, "program p\n!$omp parallel do &\n!$omp& private(i)\nend program p\n",
         "program p\n!$OMP PARALLEL DO &\n!$OMP PRIVATE(i)\nend program p\n"},
        {FormatMode::NormalizeOnly, "program p\nx = a+&\n     &   b\n!$ y = 1 + &\n!$&  2\nend program p\n",
         "program p\nx = a + &\n     b\n!$ y = 1 + &\n!$ 2\nend program p\n"},
        {FormatMode::CanonicalizeOnly, "x = 1\r\ny = 2\n;", "x = 1\r\ny = 2\n"},
    };
    for (const auto& c : cases) {
        const SequenceRun run(c.text, in_mode(c.mode));
        ASSERT_TRUE(run.status.ok()) << c.text;
        EXPECT_EQ(render_document(run.document), c.expected) << c.text;
        EXPECT_EQ(run.document.endings.size(), run.document.lines.size()) << c.text;
    }
}

TEST(RunTransformPasses, CanonicalizeOnlyCompletesEndsAndRemovesNoReturn) {
    Settings settings = in_mode(FormatMode::CanonicalizeOnly);
    settings.refactor_end = true;
    settings.remove_terminal_return = true;
    const SequenceRun run("subroutine s(i)\n  if (i > 0) goto 100\n  return\n100 end\n", settings);
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(render_document(run.document),
              "subroutine s(i)\n  if (i > 0) goto 100\n  return\n100 end subroutine s\n");
}

TEST(RunTransformPasses, WithoutMarkersNoMarkerStepTouchesTheText) {
    Settings settings = in_mode(FormatMode::NormalizeOnly);
    settings.continuation_markers = false;
    const SequenceRun run("x = a+&\n     &   b\n!$ y = 1 + &\n!$&  2\n!$omp parallel\n", settings);
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(render_document(run.document), "x = a +&\n     &   b\n!$ y = 1 + &\n!$&  2\n!$OMP PARALLEL\n");
}

// Lines the rejoin removed would make a lookup by line read the facts of a
// module that declares `Size`, leaving the intrinsic as written.
TEST(RunTransformPasses, LinesRemovedEarlierLeaveNoStaleLookup) {
    const std::string text =
        "module m\n  integer :: Size(3)\ncontains\n  subroutine s\n    x = a&\n    &l&\n    &p&\n    &ha\n"
        "  end subroutine s\nend module m\nsubroutine t\n  real :: v(4)\n  n = SIZE(v)\nend subroutine t\n";
    const SequenceRun run(text, in_mode(FormatMode::NormalizeOnly));
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(render_document(run.document),
              "module m\n  integer :: Size(3)\ncontains\n  subroutine s\n    x = alpha\n"
              "  end subroutine s\nend module m\nsubroutine t\n  real :: v(4)\n  n = size(v)\nend subroutine t\n");
}

TEST(RunTransformPasses, AChangedTextIsParsedAgainOnlyForAStepThatReadsIt) {
    Settings settings = in_mode(FormatMode::NormalizeOnly);
    settings.remove_terminal_return = false;  // the one step after the line rules that reads an analysis
    const SequenceRun run("IF(a.EQ.b)x=1   \n", settings);
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(render_document(run.document), "if (a == b) x = 1\n");
    EXPECT_EQ(run.probe.snapshot_builds, 1u);  // the trim after the line rules reads no analysis
}

TEST(RunTransformPasses, TheCanonicalizeModesKeepEveryLinesEnding) {
    const std::string text = "x = 1  \r\ny = 2\nz = 3\n";
    const SequenceRun kept("x = 1  \r\ny = 2\nz = 3\n", in_mode(FormatMode::CanonicalizeOnly));
    ASSERT_TRUE(kept.status.ok());
    EXPECT_EQ(render_document(kept.document), "x = 1\r\ny = 2\nz = 3\n");
    const SequenceRun majority(text, in_mode(FormatMode::NormalizeOnly));
    ASSERT_TRUE(majority.status.ok());
    EXPECT_EQ(render_document(majority.document), "x = 1\ny = 2\nz = 3\n");
}

TEST(RunTransformPasses, AStepsErrorEndsTheSequence) {
    const auto refuse_trim = [](TransformStep step) -> Status<FormatError> {
        if (step == TransformStep::Trim) return fail(FormatError::unsupported("the trim refused"));
        return Ok{};
    };
    const SequenceRun run("x = 1   \n", in_mode(FormatMode::CanonicalizeOnly), refuse_trim);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(format_error_display(run.status.error()), "unsupported: the trim refused");
    EXPECT_EQ(run.document.lines.front(), "x = 1   ");  // nothing after the failing step ran
    EXPECT_TRUE(run.document.keep_line_endings);       // what ran before it stays
}

// A lookup by line after lines were removed asks the facts about the line
// the current line stands for, not about the line that now has its number.
TEST(RunTransformPasses, LookupsByLineFollowTheLinesThatWereRemoved) {
    std::string text = "subroutine first\ninteger :: Count\n";
    for (int i = 0; i < 8; ++i) text += "Count = " + std::to_string(i) + "\n";
    text += "end subroutine first\nsubroutine second\ninteger :: COUNT\ncount = 1\nend subroutine second\n";
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    const ProjectContext project = new_project_context();
    const Settings settings = in_mode(FormatMode::NormalizeOnly);

    Document document = document_from_text(text);
    const std::vector<std::uint64_t> removed = {2, 3, 4, 5, 6, 7, 8, 9};
    remove_document_lines(document, removed);
    ASSERT_EQ(document.lines[5], "count = 1");

    PassState state{AnalysisSnapshot{}, project, facts, settings};
    ASSERT_TRUE(ensure_analysis(state.analysis, document).ok());
    const CaseContext context = case_context_for(state, document);
    EXPECT_EQ(facts_line(context, 5), 13u);
    EXPECT_EQ(declared_spelling_at(context.project, context.facts, facts_line(context, 5), "count"), "COUNT");
    // Line 5 of the text as read lies in the first subroutine.
    EXPECT_EQ(declared_spelling_at(context.project, context.facts, 5, "count"), "Count");
}

// The same through the line rules: in the second subroutine COUNT is the
// intrinsic and takes the keyword case; in the first it is a declared array.
TEST(RunTransformPasses, TheLineRulesAskTheLinesTheFactsDescribe) {
    std::string text = "subroutine first\ninteger :: Count(3)\n";
    for (int i = 0; i < 8; ++i) text += "Count(1) = " + std::to_string(i) + "\n";
    text += "end subroutine first\nsubroutine second\nlogical :: m(3)\nn = COUNT(m)\nend subroutine second\n";
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    const ProjectContext project = new_project_context();
    const Settings settings = in_mode(FormatMode::NormalizeOnly);

    Document document = document_from_text(text);
    remove_document_lines(document, std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(document.lines[5], "n = COUNT(m)");
    PassState state{AnalysisSnapshot{}, project, facts, settings};
    ASSERT_TRUE(ensure_analysis(state.analysis, document).ok());
    ASSERT_TRUE(apply_line_rules_to_buffer(document.lines, case_context_for(state, document)).ok());
    EXPECT_EQ(document.lines[5], "n = count(m)");
}

// The rewrap step belongs to full mode with wrapping and rewrap on, after
// every other step that edits the text and before the trim.
TEST(TransformGates, TheRewrapStepRunsOnlyInFullModeWithWrapAndRewrap) {
    const struct {
        FormatMode mode;
        bool wrap;
        bool rewrap;
        bool runs;
    } cases[] = {
        {FormatMode::Full, true, true, true},           {FormatMode::Full, false, true, false},
        {FormatMode::Full, true, false, false},         {FormatMode::NormalizeOnly, true, true, false},
        {FormatMode::CanonicalizeOnly, true, true, false}, {FormatMode::CanonicalizeAndIndent, true, true, false},
    };
    for (const auto& c : cases) {
        Settings settings = in_mode(c.mode);
        settings.wrap = c.wrap;
        settings.rewrap = c.rewrap;
        EXPECT_EQ(transform_step_runs(TransformStep::Rewrap, settings), c.runs) << format_mode_name(c.mode);
        const SequenceRun run("x = 1\n", settings);
        ASSERT_TRUE(run.status.ok());
        const auto& steps = run.probe.steps_run;
        const auto found = std::find(steps.begin(), steps.end(), TransformStep::Rewrap);
        EXPECT_EQ(found != steps.end(), c.runs) << format_mode_name(c.mode);
        if (found != steps.end()) {
            ASSERT_NE(found + 1, steps.end());
            EXPECT_EQ(*(found + 1), TransformStep::Trim);
            EXPECT_EQ(*(found - 1), TransformStep::TerminalReturn);
        }
    }
}

// The joined line carries the author's text; the line rules that run after
// the join give it its spacing and case.
TEST(RunTransformPasses, TheLineRulesRunAgainAfterARewrapThatJoined) {
    Settings settings = in_mode(FormatMode::Full);
    settings.rewrap = true;
    const struct {
        std::string text;
        std::string expected;
        std::uint64_t builds;
    } cases[] = {
        {"program p\n  X=A+&\n    B\nend program p\n", "program p\n  X = A + B\nend program p\n", 3},
        {"program p\n  x = a + b\nend program p\n", "program p\n  x = a + b\nend program p\n", 1},
        {"program p\n  x = a + & ! b\n    b\nend program p\n", "program p\n  x = a + & ! b\n    b\nend program p\n",
         1},
    };
    for (const auto& c : cases) {
        const SequenceRun run(c.text, settings);
        ASSERT_TRUE(run.status.ok()) << c.text;
        EXPECT_EQ(render_document(run.document), c.expected) << c.text;
        EXPECT_EQ(run.probe.snapshot_builds, c.builds) << c.text;
    }
}

// What the case steps remembered of the text's lookups is gone once the last
// of them ran (the line rules, or the rules after a rewrap that joined), so
// it is not held beside the analyses built after them; the text comes out
// as a run without the memo writes it.
TEST(RunTransformPasses, TheTextsLookupsAreForgottenAfterTheLastCaseStep) {
    const std::string text =
        "module m\n  integer :: Alpha\ncontains\n  subroutine s\n    ALPHA = 1 +&\n      alpha\n"
        "  end subroutine s\nend module m\n";
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    const ProjectContext project = new_project_context();
    for (const bool rewrap : {false, true}) {
        for (const FormatMode mode : {FormatMode::Full, FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly}) {
            Settings settings = in_mode(mode);
            settings.rewrap = rewrap;
            Document plain = document_from_text(text);
            ASSERT_TRUE(run_transform_passes(plain, project, facts, settings).ok());
            LookupMemo memo;
            begin_text(memo, project, facts);
            std::size_t remembered = 0;
            TransformProbe probe;
            probe.before_step = [&](TransformStep step) -> Status<FormatError> {
                if (step == TransformStep::OpenMpDirectives) {
                    remembered = memo.spelling_chains.size() + memo.resolution_chains.size() + memo.type_chains.size();
                }
                return Ok{};
            };
            Document document = document_from_text(text);
            ASSERT_TRUE(run_transform_passes(document, project, facts, settings, &probe, nullptr, nullptr, &memo).ok());
            EXPECT_GT(remembered, 0U) << rewrap << static_cast<int>(mode);
            EXPECT_TRUE(memo.spelling_chains.empty() && memo.resolution_chains.empty() && memo.type_chains.empty())
                << rewrap << static_cast<int>(mode);
            EXPECT_EQ(document.lines, plain.lines) << rewrap << static_cast<int>(mode);
        }
    }
}

TEST(RestoreLinesPushedPast132, GivesBackLinesThatNoLongerFit) {
    const std::string fitted(130, 'x');
    const std::string long_code(140, 'y');
    const struct {
        std::string before;
        std::string after;
        std::string expected;
    } cases[] = {
        {fitted, fitted + "  +1", fitted},                          // fitted, pushed past: given back
        {fitted, fitted + "+1", fitted + "+1"},                     // 132 still fits
        {long_code, long_code + " ", long_code + " "},              // already longer: as the rules made it
        {"x = 1 ! " + fitted, "x = 1  ! " + fitted, "x = 1  ! " + fitted},  // only code counts
        {"! " + fitted, "!  " + fitted + " ", "! " + fitted},                // a comment line counts whole
        {"! " + fitted, "!  " + fitted.substr(1), "!  " + fitted.substr(1)},  // and 132 still fits
        {"!$ " + fitted.substr(3), "!$ " + fitted + " +1", "!$ " + fitted.substr(3)},  // a "!$" line is code
    };
    for (const auto& c : cases) {
        std::vector<DocumentLine> lines = {DocumentLine("a = 1"), DocumentLine(c.after), DocumentLine("b = 2")};
        restore_lines_pushed_past_132({"a = 1", c.before, "b = 2"}, lines);
        EXPECT_EQ(lines[1], c.expected) << c.before;
    }
}

// A compiler that reads OpenMP directives stops at column 132 there too:
// clauses the OpenMP step spread past it are given back where no wrapper
// breaks the directive afterwards.
TEST(RestoreLinesPushedPast132, GivesBackADirectiveWhenAsked) {
    const std::string clauses = "!$omp parallel do " + std::string(110, 'p');
    const std::string spread = "!$OMP PARALLEL DO " + std::string(110, 'p') + ", x(1)";
    const struct {
        std::string before;
        std::string after;
        bool directives;
        std::string expected;
    } cases[] = {
        {clauses, spread, true, clauses},
        {clauses, spread, false, spread},
        {"  " + clauses + " ! why", "  " + spread + " ! why", true, "  " + clauses + " ! why"},
        {clauses + " ! " + std::string(20, 'c'), "!$OMP PARALLEL DO " + std::string(110, 'p') + "  ! " + std::string(20, 'c'),
         true, "!$OMP PARALLEL DO " + std::string(110, 'p') + "  ! " + std::string(20, 'c')},  // only the comment grew
        {"!$acc kernels " + std::string(115, 'k'), "!$acc kernels " + std::string(125, 'k'), true,
         "!$acc kernels " + std::string(115, 'k')},  // no OpenMP directive: a comment line, whole
    };
    for (const auto& c : cases) {
        std::vector<DocumentLine> lines = {DocumentLine("a = 1"), DocumentLine(c.after), DocumentLine("b = 2")};
        restore_lines_pushed_past_132({"a = 1", c.before, "b = 2"}, lines, c.directives);
        EXPECT_EQ(lines[1], c.expected) << c.before;
    }
}

// The lines the guard judges on a finished output: code up to its comment,
// a comment line whole, literals carried from line to line.
TEST(LinesPast132, NamesTheLinesThatReachPastTheColumn) {
    const std::string fits(132, 'x');
    const std::string past(133, 'x');
    EXPECT_EQ(lines_past_132("a = 1\n" + fits + "\n" + past + "\n"), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(lines_past_132(fits + "  \r\n" + past + "\r\n"), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(lines_past_132("x = 1 ! " + past + "\n!" + past + "\n"), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(lines_past_132("s = 'a&\n&" + past + "'\n"), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(lines_past_132("s = 'a&\n&" + past + "' ! b\n"), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(lines_past_132("!$omp parallel " + past + " ! c\n" + past), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(lines_past_132("short\n" + fits).empty());
}

// What the guard measures on each line: code (a directive, a line inside a
// carried string) or a line of only a comment.
TEST(LinesHoldingCode, TellsCodeFromALineOfOnlyAComment) {
    EXPECT_EQ(lines_holding_code("x = 1 ! c\n   ! only\n\n!$omp parallel\ns = 'a&\n&!b'\n!c"),
              (std::vector<bool>{true, false, false, true, true, true, false}));
    EXPECT_EQ(lines_holding_code("a\r\n!b\r\n"), (std::vector<bool>{true, false, false}));
}

TEST(StepTriggers, EachScanSeesItsBytes) {
    const struct {
        const char* text;
        bool parens;
        bool semicolon;
        bool sentinel;
    } cases[] = {
        {"x = (a + b)*(c)\n", false, false, false},
        {"if ((a)) x = 1\n", true, false, false},
        {"x = ( \t(a))\n", true, false, false},
        {"x = (&\n  & (a))\n", true, false, false},
        {"x = ( ! why\n (a))\n", true, false, false},
        {"x = f('a(', 'b')\n", false, false, false},
        {"x = f('it''s', (b))\n", false, false, false},
        {"x = f('open &\n&(b)')\n", true, false, false},
        {"x = ( 2habc)\n", true, false, false},
        {"x = (12+b)\n", false, false, false},
        {"x = (12 + b)\n", true, false, false},  // digits before a blank might count a Hollerith constant
        {"x = (\n#if A\n(b))\n", true, false, false},
        {"x = 1; y = 2\n", false, true, false},
        {"x = 1 ! a; b\n", false, true, false},
        {"  !$ x = 1\n", false, false, true},
        {"\t!$omp parallel\n", false, false, true},
        {"x = 1 !$ not at the start\n", false, false, false},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = test::line_texts(document_from_text(c.text).lines);
        EXPECT_EQ(may_nest_parentheses(lines), c.parens) << c.text;
        EXPECT_EQ(any_semicolon(lines), c.semicolon) << c.text;
        EXPECT_EQ(any_sentinel_line(lines), c.sentinel) << c.text;
    }
}

// The Fortran texts of the tests: the corpus and the fixtures.
std::vector<std::string> test_texts() {
    std::vector<std::string> texts;
    for (const std::string folder : {"/corpus", "/fixtures"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(test::test_dir() + folder)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".f90" || extension == ".F90")) {
                texts.push_back(test::read_file(entry.path().string()));
            }
        }
    }
    return texts;
}

// `text` with every one of `bytes` written as a blank.
std::string without_bytes(std::string text, std::string_view bytes) {
    std::replace_if(text.begin(), text.end(), [&](char c) { return bytes.find(c) != std::string_view::npos; }, ' ');
    return text;
}

// `text` with the "!$" that begins a line written "! ".
std::string without_sentinels(const std::string& text) {
    std::vector<std::string> lines = test::line_texts(document_from_text(text).lines);
    for (std::string& line : lines) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 2, "!$") == 0) line[first + 1] = ' ';
    }
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n";
    return joined;
}

// Whenever a scan finds no trigger, the pass it gates leaves the text as it is.
TEST(StepTriggers, APassFindsNothingToDoWithoutItsTrigger) {
    const std::vector<std::string> texts = test_texts();
    ASSERT_GT(texts.size(), 40U);
    const ProjectContext project = new_project_context();
    std::size_t checked[3] = {0, 0, 0};
    for (const std::string& original : texts) {
        // The parentheses, over the whole text and over every run of three lines.
        const std::vector<std::string> all = test::line_texts(document_from_text(original).lines);
        std::vector<std::vector<std::string>> pieces{all};
        for (std::size_t first = 0; first < all.size(); ++first) {
            const auto from = all.begin() + static_cast<std::ptrdiff_t>(first);
            pieces.emplace_back(from, from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, all.size() - first)));
        }
        for (const std::vector<std::string>& piece : pieces) {
            if (may_nest_parentheses(piece)) continue;
            ++checked[0];
            Document document;
            for (const std::string& line : piece) document.lines.emplace_back(line);
            EXPECT_EQ(remove_redundant_parens(document), PassOutcome::Unchanged);
            EXPECT_EQ(test::line_texts(document.lines), piece);
        }
        // The separators, over the text as it is and without its ';'.
        for (const std::string& text : {original, without_bytes(original, ";")}) {
            Document document = document_from_text(text);
            if (any_semicolon(document.lines)) continue;
            Result<SyntaxView, FormatError> view = build_syntax_view(text);
            if (!view) continue;
            ++checked[1];
            const std::vector<std::string> before = test::line_texts(document.lines);
            EXPECT_EQ(normalize_semicolons(document, *view), PassOutcome::Unchanged);
            EXPECT_EQ(test::line_texts(document.lines), before);
        }
        // The directives, over the text as it is and without its sentinels.
        for (const std::string& text : {original, without_sentinels(original)}) {
            Document document = document_from_text(text);
            if (any_sentinel_line(document.lines)) continue;
            const Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
            if (!facts) continue;
            ++checked[2];
            const std::vector<std::string> before = test::line_texts(document.lines);
            for (const KeywordCase keyword_case : {KeywordCase::Lower, KeywordCase::Upper}) {
                Settings settings;
                settings.keyword_case = keyword_case;
                EXPECT_EQ(normalize_openmp_directives(document, settings, project, &*facts), PassOutcome::Unchanged);
                EXPECT_EQ(normalize_directive_spacing(document, settings), PassOutcome::Unchanged);
                EXPECT_EQ(test::line_texts(document.lines), before);
            }
        }
    }
    EXPECT_GT(checked[0], 1000U);
    EXPECT_GT(checked[1], 40U);
    EXPECT_GT(checked[2], 40U);
}

}  // namespace
}  // namespace kelvarine

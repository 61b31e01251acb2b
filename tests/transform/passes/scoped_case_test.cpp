/*
 * Tests the scoped-case step of the transform sequence: implicit letter ranges keep their
 * spelling, a text where only those letters would change reports Unchanged and costs one parse,
 * and a project macro name adds no step and no parse. The first test runs the case steps over a
 * fixture project. The others run the whole sequence and read a TransformProbe for the steps run
 * and the snapshot builds.
 */
#include "transform/passes/scoped_case.hpp"

#include <string>

#include <gtest/gtest.h>

#include <algorithm>

#include "transform/passes/case_pass/case_run.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

TEST(ScopedCase, KeepsImplicitLettersAsWritten) {
    // In the second case the I-N range split over a continuation keeps its capitals while A = N
    // takes the declared spelling a = n. In the third, TOTAL takes the declared Total.
    const struct {
        std::string text;
        std::string expected;
        PassOutcome outcome;
    } cases[] = {
        // Only the letters would change: the outcome says nothing changed.
        {"program p\n  implicit real (A-H, O-Z)\n  integer :: a, h\nend program p\n",
         "program p\n  implicit real (A-H, O-Z)\n  integer :: a, h\nend program p\n", PassOutcome::Unchanged},
        {"program p\n  implicit real (A-H), integer (I-&\n  &N)\n  integer :: a, n\n  A = N\nend program p\n",
         "program p\n  implicit real (A-H), integer (I-&\n  &N)\n  integer :: a, n\n  a = n\nend program p\n",
         PassOutcome::LinesEdited},
        {"program p\n  implicit none\n  integer :: Total\n  TOTAL = 1\nend program p\n",
         "program p\n  implicit none\n  integer :: Total\n  Total = 1\nend program p\n", PassOutcome::LinesEdited},
    };
    for (const auto& c : cases) {
        // The project holds the one file u.f90, so the facts describe that text alone.
        const FixtureProject project = case_run_project({{"u.f90", c.text}});
        const FixtureSource& source = project.source("u.f90");
        const CaseStepsResult result = run_case_steps(source.text, *source.facts, project.context);
        EXPECT_EQ(result.text, c.expected);
        // The outcome is checked apart from the text: in the first case the output equals the
        // input and the outcome must say Unchanged, not LinesEdited.
        EXPECT_EQ(result.case_outcome, c.outcome) << c.text;
    }
}

TEST(ScopedCase, OnlyRestoredLettersCostNoSecondParse) {
    Settings settings;
    settings.mode = FormatMode::CanonicalizeOnly;
    const std::string text = "program p\n  implicit real (A-H)\n  integer :: a\nend program p\n";
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    Document document = document_from_text(text);
    TransformProbe probe;
    ASSERT_TRUE(run_transform_passes(document, new_project_context(), facts, settings, &probe).ok());
    // A single build means no step reported an edit that would force a second parse.
    EXPECT_EQ(probe.snapshot_builds, 1u);  // the line rules read the first analysis
    EXPECT_EQ(render_document(document), text);
}

// A macro name of the project protects a word but respells none: the same
// steps run with and without one, the text is parsed as often, and the word
// keeps its spelling.
TEST(ScopedCase, AProjectMacroNameRunsNoStepOfItsOwn) {
    Settings settings;
    settings.mode = FormatMode::NormalizeOnly;
    const std::string text = "x = myflag\n";
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    ProjectContext project = new_project_context();
    Document plain = document_from_text(text);
    TransformProbe plain_probe;
    ASSERT_TRUE(run_transform_passes(plain, project, facts, settings, &plain_probe).ok());
    // This is the baseline: without a macro name, ScopedCase runs exactly once.
    EXPECT_EQ(std::count(plain_probe.steps_run.begin(), plain_probe.steps_run.end(), TransformStep::ScopedCase), 1);

    record_spelling(project.macro_names, "MyFlag");
    Document document = document_from_text(text);
    TransformProbe probe;
    ASSERT_TRUE(run_transform_passes(document, project, facts, settings, &probe).ok());
    // Equal step lists and build counts show the macro name brings no step or parse of its own,
    // and myflag keeps its spelling.
    EXPECT_EQ(probe.steps_run, plain_probe.steps_run);
    EXPECT_EQ(probe.snapshot_builds, plain_probe.snapshot_builds);
    EXPECT_EQ(render_document(document), text);
}

}  // namespace
}  // namespace kelvarine::test

// Every analysis the pass sequence builds after a pass changed the text (from
// the view it dropped) equals the view built afresh of that text, in each
// mode whose passes change structure, over the corpus and the case fixtures.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/project/includes.hpp"
#include "support/case_texts.hpp"
#include "support/format_properties.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

TEST(SequenceSnapshots, EachBuiltViewEqualsAFreshOne) {
    const ProjectContext project = new_project_context();
    std::uint64_t builds = 0;
    for_each_case_text([&](const std::string& label, const std::string& text) {
        const Result<TextAnalysis, FormatError> analysis = analyse_source_text(text);
        ASSERT_TRUE(analysis.ok()) << label;
        const SourceFacts facts = facts_of_analysis(std::nullopt, text, analysis->syntax, analysis->scope_tree);
        for (const ModeCase& row : formatting_modes) {
            if (row.mode == FormatMode::IndentOnly || (row.mode == FormatMode::Full && row.line_length != 120)) {
                continue;
            }
            TransformProbe probe;
            probe.snapshot_built = [&](const TextAnalysis& built) {
                ++builds;
                const Result<SyntaxView, FormatError> fresh = build_syntax_view(built.syntax.text);
                ASSERT_TRUE(fresh.ok()) << label;
                const SyntaxView& view = built.syntax;
                const std::string what = label + " in " + std::string(row.name) + ", build " +
                                         std::to_string(probe.snapshot_builds);
                EXPECT_EQ(view.lines, fresh->lines) << what;
                EXPECT_EQ(view.statements, fresh->statements) << what;
                EXPECT_EQ(view.classes, fresh->classes) << what;
                EXPECT_EQ(view.facts, fresh->facts) << what;
                EXPECT_EQ(view.statement_of_line, fresh->statement_of_line) << what;
                EXPECT_EQ(view.misreads_literal, fresh->misreads_literal) << what;
                EXPECT_EQ(built.scope_tree, build_scope_tree(*fresh)) << what;
            };
            Document document = document_from_text(text);
            ASSERT_TRUE(run_transform_passes(document, project, facts, mode_settings(row), &probe).ok())
                << label << " in " << row.name;
            if (::testing::Test::HasFailure()) return;
        }
    });
    EXPECT_GT(builds, 100u);
}

}  // namespace
}  // namespace kelvarine::test

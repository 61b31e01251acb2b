// Every analysis the pass sequence builds after a pass changed the text (from
// the view it dropped) equals the view built afresh of that text, in each
// mode whose passes change structure, over the corpus, the case fixtures and
// statement soup.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/project/includes.hpp"
#include "support/case_texts.hpp"
#include "support/format_properties.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

// Whole statements in random order, with continuations, ';', "!$" lines,
// literals crossing lines and ends the passes complete or take away.
const std::vector<std::string> kStatements = {
    "module M", "end module", "contains", "subroutine S(a, b)", "end subroutine", "end", "return",
    "integer :: i, j", "real x", "x = 1; y = 2", "call f(a = 1, &", "  & b = 2)", "print *, 'a&", "&b'",
    "if (x > 0) then", "end if", "endif", "do i = 1, 10", "enddo", "10 continue", "data a /1/", "format (a)",
    "#ifdef X", "#endif", "!$ x = 'a&", "!$& b'", "! comment", "", "common /c/ x", "s = 'it''s'; t = 1",
    "y = ((a + &", "    b))", "function F(x) result(r)", "end function", "program P", "end program",
};

// Calls `check(label, text)` for each case text and 60 texts of statement soup.
template <typename Check>
void for_each_text(Check&& check) {
    for_each_case_text(check);
    std::mt19937 random(38);
    for (int seed = 0; seed < 60; ++seed) {
        std::string text;
        const std::size_t count = 1 + random() % 40;
        for (std::size_t i = 0; i < count; ++i) text += kStatements[random() % kStatements.size()] + "\n";
        check("soup " + std::to_string(seed) + ":\n" + text, text);
    }
}

TEST(SequenceSnapshots, EachBuiltViewEqualsAFreshOne) {
    const ProjectContext project = new_project_context();
    std::uint64_t builds = 0;  // from the view a pass dropped
    for_each_text([&](const std::string& label, const std::string& text) {
        const Result<TextAnalysis, FormatError> analysis = analyse_source_text(text);
        ASSERT_TRUE(analysis.ok()) << label;
        const SourceFacts facts = facts_of_analysis(std::nullopt, text, analysis->syntax, analysis->scope_tree);
        for (const ModeCase& row : formatting_modes) {
            if (row.mode == FormatMode::IndentOnly || (row.mode == FormatMode::Full && row.line_length != 120)) {
                continue;
            }
            TransformProbe probe;
            probe.snapshot_built = [&](const TextAnalysis& built) {
                if (probe.snapshot_builds > 1) ++builds;  // the first is built afresh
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
                EXPECT_EQ(view.carried_literals, fresh->carried_literals) << what;
                EXPECT_EQ(built.scope_tree, build_scope_tree(*fresh)) << what;
            };
            Document document = document_from_text(text);
            ASSERT_TRUE(run_transform_passes(document, project, facts, mode_settings(row), &probe).ok())
                << label << " in " << row.name;
            if (::testing::Test::HasFailure()) return;
        }
    });
    EXPECT_GT(builds, 50u);
}

}  // namespace
}  // namespace kelvarine::test

// The planner given the classes a view of the text holds plans every
// statement as the planner classifying each segment itself does, over the
// corpus, every fixture and a text longer than the engine's window, at
// several line lengths, with align-paren and with END completion.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "format/engine.hpp"
#include "format/planner.hpp"
#include "source/syntax.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "transform/document.hpp"

namespace kelvarine::test {
namespace {

std::string describe(const StatementPlan& plan) {
    std::string out = plan.reduce_whitespace ? "reduce " : "keep ";
    if (const auto* code = std::get_if<CodePlan>(&plan.code)) {
        out += "code " + std::to_string(code->indent) + (code->align_paren ? " align" : " flat");
        if (code->end_text) out += " end[" + *code->end_text + "]";
        return out;
    }
    return out + "line " + std::to_string(std::get<NonCodePlan>(plan.code).line_indent);
}

std::vector<Settings> settings_rows() {
    std::vector<Settings> rows;
    for (const std::uint64_t width : {std::uint64_t{20}, std::uint64_t{60}, std::uint64_t{80}, std::uint64_t{132}}) {
        for (const bool align : {false, true}) {
            Settings settings;
            settings.line_length = width;
            settings.align_paren = align ? 1 : 0;
            rows.push_back(std::move(settings));
        }
    }
    Settings completing;
    completing.reduce_whitespace = 1;
    completing.refactor_end = true;
    completing.refactor_end_upcase = true;
    rows.push_back(std::move(completing));
    return rows;
}

// Checks one text (as the wrapping stage reads it: its LF text) in each row,
// adding to `compared` the statements compared.
void expect_known_classes_plan_as_planner(const std::string& label, const std::string& raw, std::size_t& compared,
                                          const std::vector<Settings>& rows = settings_rows()) {
    const std::string text = document_lf_text(document_from_text(raw));
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    if (!view.ok()) return;
    const SourceBuffer buffer{view->lines, view->text};
    const std::vector<LogicalStatement>& statements = view->statements;
    for (const Settings& settings : rows) {
        const std::string what = label + " at width " + std::to_string(settings.line_length) +
                                 (settings.align_paren != 0 ? " align-paren" : "") +
                                 (settings.refactor_end ? " refactor-end" : "");
        EngineState classifying = new_engine_state(settings);
        EngineState knowing = new_engine_state(settings);
        std::vector<const StatementClass*> known;
        for (std::size_t i = 0; i < statements.size(); ++i) {
            known.clear();
            for (const StatementClass& statement_class : view->classes[i]) known.push_back(&statement_class);
            const StatementPlan planned = plan_statement(classifying, buffer, statements[i], settings);
            const StatementPlan taken = plan_statement(knowing, buffer, statements[i], settings, known);
            EXPECT_EQ(describe(taken), describe(planned))
                << what << " statement " << i << " at line " << statements[i].first_line;
        }
        compared += statements.size();
    }
}

TEST(PlansFromKnownClasses, EqualThePlannersOverTheCorpusAndTheFixtures) {
    std::size_t compared = 0;
    for (const auto& [name, text] : corpus_and_fixture_texts()) {
        expect_known_classes_plan_as_planner(name, text, compared);
    }
    EXPECT_GT(compared, 10000U);
}

// A text longer than the engine's window, a statement continued across the
// window's edge included.
TEST(PlansFromKnownClasses, EqualThePlannersOverATextPastTheEnginesWindow) {
    std::string text = "module m\ncontains\nsubroutine s(x)\nreal :: x\n";
    std::uint64_t lines = 4;
    const std::uint64_t edge = kIndentOnlyWindowLines - 3;
    while (lines < edge) {
        text += "x = x + 1 ! step\n";
        ++lines;
    }
    text += "call t(x, &\n";
    for (int k = 0; k < 8; ++k) text += "x, &\n";
    text += "x)\n";
    for (int k = 0; k < 3 * static_cast<int>(kIndentOnlyWindowLines); ++k) {
        text += k % 7 == 0 ? "if (x > 0) then\nx = 0\nend if\n" : "\n! note\nx = x - 1\n";
    }
    text += "end subroutine\nend module\n";
    std::size_t compared = 0;
    std::vector<Settings> row(1);
    row.front().align_paren = 1;
    expect_known_classes_plan_as_planner("long text", text, compared, row);
    EXPECT_GT(compared, 3 * kIndentOnlyWindowLines);
}

}  // namespace
}  // namespace kelvarine::test

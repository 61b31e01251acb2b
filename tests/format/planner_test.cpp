/*
 * Tests the planner's per-statement plans: completing a bare END under refactor-end, the indent of
 * code, comment, blank and preprocessor lines, OpenMP conditional lines, Hollerith constants
 * switching off align-paren and whitespace reduction, and an automatic start indent. `plans_of`
 * runs every statement through one `EngineState` in text order, so each plan sees the levels the
 * earlier statements opened. `plan_at` and `end_text_at` then pick one statement, by its first
 * line, out of that full walk.
 */
#include "format/planner.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/syntax.hpp"

namespace kelvarine {
namespace {

// The plans of every statement of `text`, walked from a fresh state.
std::vector<StatementPlan> plans_of(const std::string& text, const Settings& settings) {
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    EXPECT_TRUE(view.ok());
    const SourceBuffer buffer{view->lines, view->text};
    EngineState state = new_engine_state(settings);
    // One plan is pushed per statement in view order, so `plans[i]` pairs with
    // `view->statements[i]` in `plan_at`.
    std::vector<StatementPlan> plans;
    for (const LogicalStatement& statement : view->statements) {
        // The state is shared across the loop; planning a statement from a fresh state would lose
        // its enclosing levels, so a DO body would plan at 0 instead of 3.
        plans.push_back(plan_statement(state, buffer, statement, settings));
    }
    return plans;
}

// The plan of the statement that starts on 0-based line `line`.
StatementPlan plan_at(const std::string& text, const Settings& settings, std::uint64_t line) {
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    EXPECT_TRUE(view.ok());
    // A second view is built only to read first lines; the walk itself happens inside `plans_of`
    // over the whole text.
    const std::vector<StatementPlan> plans = plans_of(text, settings);
    for (std::size_t i = 0; i < view->statements.size(); ++i) {
        if (view->statements[i].first_line == line) return plans[i];
    }
    // With no match, a failure is recorded and a default plan is returned so the calling test can
    // go on.
    ADD_FAILURE() << "no statement starts on line " << line;
    return {};
}

std::optional<std::string> end_text_at(const std::string& text, const Settings& settings, std::uint64_t line) {
    const StatementPlan plan = plan_at(text, settings, line);
    // A non-code plan carries no end text, so it reads the same as an END left as written.
    if (!plan.is_code()) return std::nullopt;
    return std::get<CodePlan>(plan.code).end_text;
}

Settings refactoring() {
    Settings settings;
    settings.refactor_end = true;
    return settings;
}

TEST(PlanStatement, CompletesABareEndOfAProgramUnit) {
    const struct {
        const char* text;
        std::uint64_t line;
        std::optional<std::string> end_text;
    } cases[] = {
        {"subroutine s\nend ! done\n", 1, "end subroutine s ! done"},
        {"subroutine s\nend(\n", 1, "end subroutine s("},
        {"subroutine s\nend\n", 1, "end subroutine s"},
        {"subroutine s\nen&\n&d\n", 1, std::nullopt},  // continued onto a second line
        {"subroutine s\nx = 1; end\n", 1, std::nullopt},  // not alone on its line
        {"abstract interface\nsubroutine f()\nend subroutine\nend\n", 3, std::nullopt},
        {"interface\nsubroutine f()\nend subroutine\nend\n", 3, "end interface"},
        {"interface operator(+)\nend\n", 1, "end interface"},  // an operator is no generic name
        {"module m\ncontains\nfunction f()\nend\nend\n", 3, "end function f"},
        {"module m\ncontains\nfunction f()\nend\nend\n", 4, "end module m"},
        {"program p\n10 end\n", 1, "10 end program p"},  // the label stays
        {"subroutine s\nend subroutine t\n", 1, std::nullopt},  // never made less complete
    };
    // Every case runs with refactor-end on; a `nullopt` case expects the END to stay as written.
    for (const auto& c : cases) EXPECT_EQ(end_text_at(c.text, refactoring(), c.line), c.end_text) << c.text;

    Settings upcase = refactoring();
    upcase.refactor_end_upcase = true;
    // Upcasing applies to the added keywords only; the unit name `s` keeps its spelling.
    EXPECT_EQ(end_text_at("subroutine s\nend\n", upcase, 1), "END SUBROUTINE s");
    EXPECT_EQ(end_text_at("subroutine s\nend\n", Settings{}, 1), std::nullopt);  // refactor-end off
}

TEST(PlanStatement, NonCodeLinesTakeTheirLevel) {
    const std::string text = "do i = 1, 2\n! inside\n\n#ifdef X\nx = 1\n#else\ny = 1\n#endif\nend do\n";
    const Settings settings;
    const struct {
        std::uint64_t line;
        bool code;
        std::uint64_t indent;
    } cases[] = {
        {0, true, 0},   // the DO itself
        {1, false, 3},  // a comment in the body
        {2, false, 0},  // a blank line
        {3, false, 3},  // the level before its own directive
        {4, true, 3},
        {5, false, 3},  // the #else: the level reached at the end of the #if branch
        {8, true, 0},
    };
    for (const auto& c : cases) {
        const StatementPlan plan = plan_at(text, settings, c.line);
        ASSERT_EQ(plan.is_code(), c.code) << c.line;
        const std::uint64_t indent =
            c.code ? std::get<CodePlan>(plan.code).indent : std::get<NonCodePlan>(plan.code).line_indent;
        EXPECT_EQ(indent, c.indent) << c.line;
    }
}

TEST(PlanStatement, ConditionalLinesWithOpenmpOffAreNotCode) {
    Settings settings;
    settings.openmp = false;
    // With openmp off, the `!$` line is planned as a comment, yet it still takes the DO body's
    // level of 3.
    const StatementPlan plan = plan_at("do i = 1, 2\n!$ x = 1\nend do\n", settings, 1);
    ASSERT_FALSE(plan.is_code());
    EXPECT_EQ(std::get<NonCodePlan>(plan.code).line_indent, 3u);
    settings.openmp = true;
    // The same line becomes code once openmp is on.
    EXPECT_TRUE(plan_at("do i = 1, 2\n!$ x = 1\nend do\n", settings, 1).is_code());
}

TEST(PlanStatement, HollerithConstantsTurnAlignmentAndReductionOff) {
    Settings settings;
    settings.align_paren = 1;
    settings.reduce_whitespace = 1;
    const struct {
        const char* text;
        bool spared;  // align-paren and reduce-whitespace stay on
    } cases[] = {
        {"data c /3Habc/\n", false},
        {"x = 2h..\n", false},
        {"x = y+2hab\n", false},
        {"x = x2h\n", true},
        {"x = 1\n", true},
    };
    for (const auto& c : cases) {
        const StatementPlan plan = plan_at(c.text, settings, 0);
        ASSERT_TRUE(plan.is_code()) << c.text;
        EXPECT_EQ(std::get<CodePlan>(plan.code).align_paren, c.spared) << c.text;
        EXPECT_EQ(plan.reduce_whitespace, c.spared) << c.text;
    }
    // A comment line follows the setting alone.
    EXPECT_TRUE(plan_at("! 3Habc\n", settings, 0).reduce_whitespace);
    // Default settings leave reduce-whitespace off, even for plain code.
    EXPECT_FALSE(plan_at("x = 1\n", Settings{}, 0).reduce_whitespace);
}

TEST(PlanStatement, AnAutomaticStartTakesTheFirstCodeStatementsBlanks) {
    Settings settings;
    settings.start_indent_auto = true;
    // Four statements: two comment lines, then two code lines; only the first code line's leading
    // blanks set the base.
    const std::string text = "! heading\n   ! indented comment\n \t x = 1\ny = 2\n";
    const std::vector<StatementPlan> plans = plans_of(text, settings);
    ASSERT_EQ(plans.size(), 4u);
    EXPECT_EQ(std::get<NonCodePlan>(plans[0].code).line_indent, 0u);  // the comment does not set the base
    EXPECT_EQ(std::get<CodePlan>(plans[2].code).indent, 9u);          // a blank, a tab and a blank
    // The second code line has no leading blanks, yet it keeps the base of 9 set by the line
    // before it.
    EXPECT_EQ(std::get<CodePlan>(plans[3].code).indent, 9u);
}

TEST(PlanStatement, IndentsAsTheEngineWrites) {
    const std::string text = "module m\ncontains\nsubroutine s\nif (a) then\nx = 1\nend if\nend subroutine\nend\n";
    const Settings settings;
    // CONTAINS stays at its module's level 0; each of the subroutine, the IF and the IF body goes
    // one level of 3 deeper, and each END steps back.
    const std::vector<std::uint64_t> indents = {0, 0, 3, 6, 9, 6, 3, 0};
    const std::vector<StatementPlan> plans = plans_of(text, settings);
    ASSERT_EQ(plans.size(), indents.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        ASSERT_TRUE(plans[i].is_code()) << i;
        EXPECT_EQ(std::get<CodePlan>(plans[i].code).indent, indents[i]) << i;
    }
}

}  // namespace
}  // namespace kelvarine

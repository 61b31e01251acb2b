#include "format/full/reflow/rounds.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "format/format_source.hpp"

namespace kelvarine {
namespace {

using Lines = std::vector<std::string>;

ReflowState state_of(Lines lines, std::vector<DeclinedWrap> declined = {}) {
    return ReflowState{std::move(lines), std::move(declined)};
}

TEST(JudgeRound, SettlesOnARepeatAndFailsOnAnOlderOne) {
    const ReflowState a = state_of({"a = 1", "b = 2"});
    const ReflowState b = state_of({"a = 1 +", "   2"});
    const ReflowState b_declined = state_of({"a = 1 +", "   2"}, {DeclinedWrap{0, WrapDecision::Hollerith}});
    const ReflowState c = state_of({"c"});
    const struct {
        const char* name;
        std::vector<ReflowState> history;
        ReflowState state;
        Lines started_from;
        RoundVerdict verdict;
    } cases[] = {
        {"the lines a round started from come back", {}, a, a.lines, RoundVerdict::FixedPoint},
        {"the last state comes back", {a, b}, b, c.lines, RoundVerdict::FixedPoint},
        {"an empty history settles nothing", {}, b, a.lines, RoundVerdict::Continue},
        {"an older state comes back", {b, a}, b, c.lines, RoundVerdict::Cycle},
        {"a new state", {a, b}, c, b.lines, RoundVerdict::Continue},
        // The declined list is part of the state.
        {"the same lines declined otherwise", {a, b}, b_declined, c.lines, RoundVerdict::Continue},
        {"a line more", {a}, state_of({"a = 1", "b = 2", ""}), c.lines, RoundVerdict::Continue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_round(c.history, c.state, c.started_from), c.verdict) << c.name;
    }
}

TEST(ReparseAndRealign, ReindentsThenAlignsAndKeepsTheLineCount) {
    Settings settings;
    auto document = reparse_and_realign("program p\ninteger      :: a\nreal(kind=8)   :: b\nend program p\n", settings);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document->lines, (Lines{"program p", "   integer      :: a", "   real(kind=8) :: b", "end program p"}));
}

Result<ReflowRoundsResult, FormatError> rounds_of(const std::string& text, const Settings& settings,
                                                  const ReflowLimits& limits = {}) {
    Document document = document_from_text(text);
    auto facts = facts_for_source(std::nullopt, text);
    if (!facts) return fail(std::move(facts).error());
    return run_reflow_rounds(document, new_project_context(), *facts, settings, limits);
}

TEST(RunReflowRounds, ATextWithoutLongLinesTakesOneRoundAndIsLaidOut) {
    Settings settings;
    const std::string text = "program p\nx = 1\n\n\n\ny = 2\nend program p\n";
    auto rounds = rounds_of(text, settings);
    ASSERT_TRUE(rounds.ok());
    EXPECT_EQ(rounds->rounds, 1u);
    EXPECT_TRUE(rounds->laid_out.declined.empty());
    Document entry = document_from_text(text);
    auto laid_out = run_layout_post(entry, settings);
    ASSERT_TRUE(laid_out.ok());
    EXPECT_EQ(rounds->laid_out.document.lines, laid_out->document.lines);
}

TEST(RunReflowRounds, AnAlignmentThatDoesNotSettleIsReturned) {
    Settings settings;
    ReflowLimits limits;
    limits.alignment_pass_cap = 1;
    auto rounds = rounds_of("integer      :: a\nreal(kind=8)   :: b\n", settings, limits);
    ASSERT_FALSE(rounds.ok());
    EXPECT_EQ(format_error_display(rounds.error()),
              "unsupported: declaration alignment entered a cycle before reaching a fixed point");
}

}  // namespace
}  // namespace kelvarine

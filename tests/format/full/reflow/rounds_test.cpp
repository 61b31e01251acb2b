#include "format/full/reflow/rounds.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "format/format_source.hpp"
#include "support/fixtures.hpp"
#include "support/pass_documents.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {
namespace {

using Lines = std::vector<std::string>;

ReflowState state_of(const Lines& lines, std::vector<DeclinedWrap> declined = {}) {
    std::vector<DocumentLine> kept;
    for (const std::string& line : lines) kept.emplace_back(line);
    return ReflowState{std::move(kept), std::move(declined)};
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
        std::vector<DocumentLine> started_from;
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
    EXPECT_EQ(test::line_texts(document->lines),
              (Lines{"program p", "   integer      :: a", "   real(kind=8) :: b", "end program p"}));
}

// Too long to be indented until the alignment shortens it, a declaration is
// indented once it is shorter, as the closing layout will indent it: the
// marks judge the line where the output puts it.
TEST(ReparseAndRealign, IndentsALineTheAlignmentShortenedAsTheLayoutDoes) {
    Settings settings;
    const std::string name(108, 'n');
    const std::string wide = "integer              :: " + name;
    ASSERT_EQ(wide.size(), 132u);
    auto document = reparse_and_realign("program p\n" + wide + "\nend program p\n", settings);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(test::line_texts(document->lines), (Lines{"program p", "   integer :: " + name, "end program p"}));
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

TEST(RunReflowRounds, TheStageRebuildsWhatTheIndentOrADirectiveMakesLong) {
    Settings settings;
    settings.line_length = 40;
    const std::string directive = "!$omp parallel do private(i, j, k) reduction(+:total)";
    const struct {
        const char* name;
        std::string text;
        std::uint64_t lines;  // of the laid-out text
    } cases[] = {
        {"nothing long", "program p\nx = 1\nend program p\n", 3},
        {"a long directive", "program p\n" + directive + "\ndo i = 1, 2\nend do\nend program p\n", 6},
        {"a short directive the indent makes long",
         "program p\ndo j = 1, 2\ndo i = 1, 2\n!$omp parallel do private(a, b, c, d)\ndo k = 1, 2\nend do\nend do\n"
         "end do\nend program p\n",
         10},
        {"a statement the indent makes long",
         "program p\ndo i = 1, 2\ndo j = 1, 2\nx = aaaa + bbbb + cccc + dddd + e\nend do\nend do\nend program p\n",
         8},
        // Too wide to be indented until the alignment shortens it to 40
        // columns, then indented past them.
        {"a declaration the indent makes long once aligned",
         "program p\ninteger" + std::string(92, ' ') + ":: aaaaa, bbbbb, ccccc, ddddd, e\nend program p\n", 4},
    };
    for (const auto& c : cases) {
        auto rounds = rounds_of(c.text, settings);
        ASSERT_TRUE(rounds.ok()) << c.name;
        EXPECT_EQ(rounds->laid_out.document.lines.size(), c.lines) << c.name;
        for (const DocumentLine& line : rounds->laid_out.document.lines) {
            EXPECT_LE(line.size(), settings.line_length) << c.name << ": " << line.view();
        }
    }
}

// A text the first round would keep line for line settles without the
// rounds, which would take the analysis it is handed: short directives kept
// where they stand do not stop it, a directive the plans would place past the
// width or a line past it does.
TEST(RunReflowRounds, ATextWhoseFirstRoundKeepsEveryLineSettlesWithoutTheRounds) {
    const std::string nested = "program p\ndo j = 1, 2\ndo i = 1, 2\n!$omp parallel do private(a, b, c, d)\n"
                               "do k = 1, 2\nend do\nend do\nend do\nend program p\n";
    const struct {
        const char* name;
        std::string text;
        std::uint64_t width;
        bool settles_as_entered;
    } cases[] = {
        {"nothing long, no directive", "program p\nx = 1\nend program p\n", 40, true},
        {"a short directive in column 1 the plans would indent within the width", nested, 60, true},
        {"a short directive the plans would indent past the width", nested, 40, false},
        {"a directive as written past the width", nested, 36, false},
        {"a statement past the width", "program p\nx = aaaa + bbbb + cccc + dddd + eeee\nend program p\n", 30, false},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.line_length = c.width;
        Document document = document_from_text(c.text);
        auto facts = facts_for_source(std::nullopt, c.text);
        ASSERT_TRUE(facts.ok()) << c.name;
        AnalysisSnapshot handed;
        ASSERT_TRUE(ensure_analysis(handed, document).ok()) << c.name;
        auto rounds = run_reflow_rounds(document, new_project_context(), *facts, settings, {}, &handed);
        ASSERT_TRUE(rounds.ok()) << c.name;
        EXPECT_EQ(rounds->settled_as_entered, c.settles_as_entered) << c.name;
        // Read no further than the entry realignment, or taken by the rounds:
        // either way not held through the layout.
        EXPECT_FALSE(handed.current.has_value()) << c.name;
        EXPECT_FALSE(handed.earlier.has_value()) << c.name;
        ReflowLimits rounds_always;
        rounds_always.settle_short_texts = false;
        auto slow = rounds_of(c.text, settings, rounds_always);
        ASSERT_TRUE(slow.ok()) << c.name;
        EXPECT_EQ(rounds->laid_out.document.lines, slow->laid_out.document.lines) << c.name;
        EXPECT_EQ(rounds->laid_out.declined, slow->laid_out.declined) << c.name;
        EXPECT_EQ(rounds->rounds, slow->rounds) << c.name;
    }
}

// The rounds after the first read the lines of the statements they keep from
// the round before; a stage that fails after its first round still hands
// every entry line back as it entered, kept, wrapped and directive alike.
TEST(RunReflowRounds, AStageThatFailsAfterItsFirstRoundLeavesTheDocumentAsItEntered) {
    const std::string text =
        "program p\n"
        "  ! a comment the rounds keep, longer than fifteen bytes\n"
        "  integer :: counter_of_things\r\n"
        "  x = first_value + second_value + third_value\n"
        "\n"
        "  y = short_one + &\n"
        "      short_two\n"
        "!$omp parallel do private(first_index, second_index)\n"
        "  do i = 1, 2\n"
        "  end do\n"
        "end program p";
    Settings settings;
    settings.line_length = 30;
    for (const std::uint64_t cap : {std::uint64_t{1}, std::uint64_t{2}}) {
        ReflowLimits limits;
        limits.round_cap = cap;
        Document document = document_from_text(text);
        const Document entered = document;
        auto facts = facts_for_source(std::nullopt, text);
        ASSERT_TRUE(facts.ok());
        auto rounds = run_reflow_rounds(document, new_project_context(), *facts, settings, limits);
        if (rounds.ok()) {
            EXPECT_GT(cap, 1u);
            continue;
        }
        EXPECT_EQ(format_error_display(rounds.error()),
                  "unsupported: wrapping entered a cycle before reaching a fixed point");
        EXPECT_EQ(document.lines, entered.lines) << cap;
        EXPECT_EQ(document.endings, entered.endings) << cap;
        EXPECT_EQ(document.source_lines, entered.source_lines) << cap;
    }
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

Result<FormatOutput, FormatError> formatted(const std::string& text, std::uint64_t line_length,
                                            const FormatLimits& limits = {}) {
    Settings settings;
    settings.line_length = line_length;
    auto facts = facts_for_source(std::nullopt, text);
    if (!facts) return fail(std::move(facts).error());
    return format_source(text, new_project_context(), &*facts, settings, limits);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (const DocumentLine& line : document_from_text(text).lines) lines.emplace_back(line.view());
    return lines;
}

TEST(RunReflowRounds, AWrappedStatementSettlesInTheRoundAfterAndTheCapEndsRoundsThatWouldNot) {
    const std::string text = "program p\nx = first_value + second_value + third_value\nend program p\n";
    FormatLimits limits;
    auto settled = formatted(text, 30, limits);
    ASSERT_TRUE(settled.ok()) << format_error_display(settled.error());
    EXPECT_EQ(settled->reflow_rounds, 2u);
    EXPECT_GT(lines_of(settled->text).size(), lines_of(text).size());

    limits.reflow_round_cap = 2;
    EXPECT_TRUE(formatted(text, 30, limits).ok());
    limits.reflow_round_cap = 1;
    auto capped = formatted(text, 30, limits);
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(format_error_display(capped.error()), "unsupported: wrapping entered a cycle before reaching a fixed point");

    // A text with nothing to wrap settles in the first round, within any cap.
    auto short_text = formatted("program p\nx = 1\nend program p\n", 30, limits);
    ASSERT_TRUE(short_text.ok());
    EXPECT_EQ(short_text->reflow_rounds, 1u);
}

TEST(RunReflowRounds, AHollerithDataLineTheRulesWouldPushPast132ColumnsKeepsItsText) {
    std::string data = "   data w/";
    for (int i = 0; data.size() + 7 < 130; ++i) data += "4habcd,";
    while (data.size() < 129) data += "1";
    data += "/";
    ASSERT_EQ(data.size(), 130u);
    const std::string text = "program p\n   character(len=4) :: w(20)\n   integer :: k\n" + data + "\nend program p\n";
    auto output = formatted(text, 120);
    ASSERT_TRUE(output.ok()) << format_error_display(output.error());
    const std::vector<std::string> lines = lines_of(output->text);
    ASSERT_EQ(lines.size(), 5u) << output->text;
    EXPECT_EQ(lines[3], data);
    ASSERT_EQ(output->declined.size(), 1u);
    EXPECT_EQ(output->declined[0], (DeclinedWrap{3, WrapDecision::Hollerith}));
}

TEST(RunReflowRounds, StatementsTheReflowWouldChangeKeepTheirLines) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        // Rebuilt, the payload would come out as code below the comment.
        {"a directive comment",
         "subroutine s(total)\n   integer :: total\n"
         "   ! quindlefix: call record_progress(total, 'a label long enough to need wrapping', 12345)\n"
         "end subroutine s\n"},
        {"a directive comment whose payload fits", "subroutine s\n   ! quindlefix: call record(total)\n"
                                                   "end subroutine s\n"},
        // Joined, the string would gain a blank where the lines meet.
        {"a string continued without '&'", "program p\n   print *, 'abc&\ndef ghi jkl mno pqr stu vwx yz and more text'\n"
                                           "end program p\n"},
        {"two statements on one line", "program p\n   x = first_value + second; y = second_value + third_value\n"
                                       "end program p\n"},
        // A form feed line ends a statement and leaves its string open; read
        // afresh, the next statement would take the rest of the string for
        // code and its code for a string to cut. (Not a ".f90": the sweeps
        // over the fixtures move lines that start inside a string.)
        {"statements starting inside a string", test::read_fixture("wrap/string_open_past_form_feed.bin")},
    };
    for (const auto& c : cases) {
        auto output = formatted(c.text, 30);
        ASSERT_TRUE(output.ok()) << c.name << ": " << format_error_display(output.error());
        EXPECT_EQ(lines_of(output->text), lines_of(c.text)) << c.name;
        EXPECT_TRUE(output->declined.empty()) << c.name;
    }
}

// The layout puts a blank line after a unit END, also after one that goes on
// with '&'; a run over the output finds that statement with a blank line
// among its lines and leaves it alone, so the first run does not report it
// either. The call above it, whose lines stand together, is reported by both.
TEST(RunReflowRounds, AStatementTheLayoutSplitsIsReportedNeitherTimeAndOneItKeepsTogetherBothTimes) {
    const std::string text = test::read_fixture("wrap/continued_unit_end.f90");
    auto once = formatted(text, 60);
    ASSERT_TRUE(once.ok()) << format_error_display(once.error());
    const std::vector<std::string> lines = lines_of(once->text);
    ASSERT_EQ(lines.size(), 11u) << once->text;
    EXPECT_EQ(lines[5].substr(0, 18), "      call average");
    EXPECT_EQ(lines[7].substr(0, 25), "   end subroutine average");
    EXPECT_GT(lines[7].size(), 60u);
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(once->declined, (std::vector<DeclinedWrap>{{5, WrapDecision::NoSafeBreak}}));

    auto twice = formatted(once->text, 60);
    ASSERT_TRUE(twice.ok()) << format_error_display(twice.error());
    EXPECT_EQ(twice->text, once->text);
    EXPECT_EQ(twice->declined, once->declined);
}

// A RETURN too long only for its trailing comment gets the comment on a line
// above it; bare then, it ends its procedure, and a second run would remove
// it: so it goes in the run that exposed it, with the RETURNs above it as
// the terminal RETURN step takes them. Kept when that step is off.
TEST(RunReflowRounds, AReturnWhoseCommentMovesAboveItGoesAsTheTerminalReturn) {
    const std::string comment = "! " + std::string(115, 'c');
    const std::string head = "subroutine s(x)\n  real :: x\n  x = 1.0\n";
    const std::string tail = "end subroutine s\n";
    const std::string laid_out_head = "subroutine s(x)\n   real :: x\n   x = 1.0\n";
    const struct {
        const char* name;
        std::string body;
        bool remove_terminal_return;
        std::string expected_body;
    } cases[] = {
        {"the RETURN alone", "  return " + comment + "\n", true, "   " + comment + "\n"},
        {"a RETURN above it too", "  return\n\n  return " + comment + "\n", true, "\n   " + comment + "\n"},
        {"the step off", "  return " + comment + "\n", false, "   " + comment + "\n   return\n"},
        {"a RETURN in the middle", "  return " + comment + "\n  x = 2.0\n", true,
         "   " + comment + "\n   return\n   x = 2.0\n"},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.remove_terminal_return = c.remove_terminal_return;
        const std::string text = head + c.body + tail;
        const SourceFacts facts = facts_for_source(std::nullopt, text).value();
        auto once = format_source(text, new_project_context(), &facts, settings);
        ASSERT_TRUE(once.ok()) << c.name;
        EXPECT_EQ(once->text, laid_out_head + c.expected_body + tail) << c.name;
        EXPECT_TRUE(once->declined.empty()) << c.name;
        const SourceFacts again_facts = facts_for_source(std::nullopt, once->text).value();
        auto again = format_source(once->text, new_project_context(), &again_facts, settings);
        ASSERT_TRUE(again.ok()) << c.name;
        EXPECT_EQ(again->text, once->text) << c.name;
    }
}

}  // namespace
}  // namespace kelvarine

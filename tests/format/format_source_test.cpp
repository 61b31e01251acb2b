#include "format/format_source.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "format/engine.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine {
namespace {

Settings in_mode(FormatMode mode) {
    Settings settings;
    settings.mode = mode;
    return settings;
}

TEST(FormatSource, IndentOnlyModeIsTheIndentOnlyFormatter) {
    const std::string text = "program p\nif (a) then\nx = 1\nend if\nend program p\n";
    const Settings settings = in_mode(FormatMode::IndentOnly);
    auto formatted = format_source(text, new_project_context(), nullptr, settings);
    auto direct = format_indent_only(text, settings);
    ASSERT_TRUE(formatted.ok());
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(formatted->text, direct->text);
    EXPECT_EQ(formatted->last_indent, direct->last_indent);
    EXPECT_EQ(formatted->last_usable, direct->last_usable);
    EXPECT_EQ(formatted->declined, direct->declined);
}

Settings with_rewrap(std::uint64_t line_length = 120) {
    Settings settings = in_mode(FormatMode::Full);
    settings.rewrap = true;
    settings.line_length = line_length;
    return settings;
}

TEST(FormatSource, RewrapJoinsTheLinesTheAuthorBroke) {
    const std::string text = "program p\n  x = a + &\n      b\nend program p\n";
    auto joined = format_source(text, new_project_context(), nullptr, with_rewrap());
    ASSERT_TRUE(joined.ok()) << format_error_display(joined.error());
    EXPECT_EQ(joined->text, "program p\n   x = a + b\nend program p\n");
    EXPECT_EQ(joined->settlement_rounds, 1u);  // the transform passes joined it already
    // Without wrapping there is nothing to rewrap: the lines stay.
    Settings no_wrap = with_rewrap();
    no_wrap.wrap = false;
    auto laid_out = format_source(text, new_project_context(), nullptr, no_wrap);
    ASSERT_TRUE(laid_out.ok());
    EXPECT_EQ(laid_out->text, "program p\n   x = a + &\n      b\nend program p\n");
    EXPECT_EQ(laid_out->settlement_rounds, 0u);
}

// A joined statement sends the line rules over the whole text once more;
// a line they would push past column 132 keeps its text then too. Two
// statements on one line are never wrapped: it stays as written.
TEST(FormatSource, RewrapKeepsALineTheRulesWouldPushPastColumn132) {
    std::string two = "x = 1; y = a";
    while (two.size() < 130) two += "+b";
    const std::string text =
        "program p\ninteger :: i, j, x, y, a, b, c\nj = 1 + &\n    2\n" + two + "\nend program\n";
    auto once = format_source(text, new_project_context(), nullptr, with_rewrap());
    ASSERT_TRUE(once.ok()) << format_error_display(once.error());
    EXPECT_EQ(once->text, "program p\n   integer :: i, j, x, y, a, b, c\n   j = 1 + 2\n" + two + "\nend program\n");
    auto again = format_source(once->text, new_project_context(), nullptr, with_rewrap());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->text, once->text);
}

// Broken after every operand by its author, the statement is broken again
// where the wrapper breaks it; anything the wrapper could not place again
// keeps the author's lines.
TEST(FormatSource, RewrapBreaksAStatementAgainWhereTheWrapperBreaksIt) {
    const std::string head = "program p\n";
    const std::string tail = "end program p\n";
    const std::string operands =
        "   total = first_operand + &\n      second_operand + &\n      third_operand + &\n      fourth_operand\n";
    const struct {
        std::string body;
        std::string expected;  // empty: the body as written
    } cases[] = {
        {operands, "   total = first_operand + second_operand + &\n      third_operand + fourth_operand\n"},
        {"   total = first_operand + &\n      second_operand + &\n      third_operand + 4Habcd\n", ""},
        {"   total = first_operand + & ! why\n      second_operand + &\n      third_operand\n", ""},
        {"!$ total = first_operand + &\n!$    second_operand + &\n!$    third_operand\n", ""},
        {"10 total = first_operand + &\n      second_operand + &\n      third_operand\n", ""},
        {"   a = 1; total = first_operand + &\n      second_operand + &\n      third_operand\n", ""},
        {"   total = 'first_operand &\n   second_operand' // &\n      third_operand\n", ""},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.body + tail;
        auto formatted = format_source(text, new_project_context(), nullptr, with_rewrap(60));
        ASSERT_TRUE(formatted.ok()) << text;
        EXPECT_EQ(formatted->text, head + (c.expected.empty() ? c.body : c.expected) + tail) << text;
    }
}

// The settlement over the real wrapping stage and rewrap, counting the calls.
struct CountedSettlement {
    std::uint64_t reflows = 0;
    std::uint64_t rewraps = 0;
    std::string before;  // the text after the transform passes
    Result<RewrapSettlement, FormatError> result = fail(FormatError::unsupported("not run"));
};

CountedSettlement settle_counted(const std::string& text, const Settings& settings) {
    CountedSettlement counted;
    const ProjectContext project = new_project_context();
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    Document document = document_from_text(text);
    EXPECT_TRUE(run_transform_passes(document, project, facts, settings).ok());
    counted.before = render_document(document);
    const RewrapSettlementSteps steps{
        [&](Document& stage) {
            ++counted.reflows;
            return run_reflow_rounds(stage, project, facts, settings);
        },
        [&](Document& laid_out) {
            ++counted.rewraps;
            return rewrap_in_settlement(laid_out, project, facts, settings);
        },
    };
    counted.result = run_rewrap_settlement(document, steps);
    return counted;
}

TEST(RunRewrapSettlement, ASettledTextTakesOneReflowAndOneRewrap) {
    const std::string text = "program p\n   x = a + b\nend program p\n";
    const CountedSettlement settled = settle_counted(text, with_rewrap());
    ASSERT_TRUE(settled.result.ok());
    EXPECT_EQ(settled.reflows, 1u);
    EXPECT_EQ(settled.rewraps, 1u);
    EXPECT_EQ(settled.result->reflows, 1u);
    EXPECT_EQ(settled.result->text, text);
}

// The reflow breaks the long line; the rewrap joins it back into the text
// from before the reflow. The reflowed text stands, with no error.
TEST(RunRewrapSettlement, ARewrapThatUndoesTheReflowEndsWithTheReflowedText) {
    const std::string text =
        "program p\n   total = first_operand + second_operand + third_operand + fourth_operand\nend program p\n";
    const CountedSettlement settled = settle_counted(text, with_rewrap(60));
    ASSERT_TRUE(settled.result.ok()) << format_error_display(settled.result.error());
    EXPECT_EQ(settled.before, text);
    EXPECT_EQ(settled.reflows, 1u);
    EXPECT_EQ(settled.rewraps, 1u);
    EXPECT_EQ(settled.result->text,
              "program p\n   total = first_operand + second_operand + &\n      third_operand + fourth_operand\n"
              "end program p\n");
}

// The first stage indents the joined statement it breaks, the rewrap joins
// it again at that indentation, and the second stage lays out what the first
// did from the same lines as read: the rewrap would give back its own last
// text, so it is not run again.
TEST(RunRewrapSettlement, AStageThatLaysOutTheLastStagesTextIsNotRewrappedAgain) {
    const std::string text =
        "program p\nreal :: x\nx = first_operand + second_operand + &\n"
        "third_operand + fourth_operand + fifth_operand\nend program p\n";
    const CountedSettlement settled = settle_counted(text, with_rewrap(60));
    ASSERT_TRUE(settled.result.ok()) << format_error_display(settled.result.error());
    EXPECT_EQ(settled.reflows, 2u);
    EXPECT_EQ(settled.rewraps, 1u);
    EXPECT_EQ(settled.result->reflows, 2u);
    EXPECT_EQ(settled.result->text,
              "program p\n   real :: x\n   x = first_operand + second_operand + third_operand + &\n"
              "      fourth_operand + fifth_operand\nend program p\n");
}

// The second stage's entry reads the laid-out text the rewrap joined it from
// wherever the rewrap kept a line, and so do the settled lines the stage
// leaves in the document for the statements it did not break: the result
// holds that text, and the lines read as the stage left them while it lives.
TEST(RunRewrapSettlement, TheSettledLinesOfALaterStageReadTheTextTheResultHolds) {
    const std::string text =
        "program p\nreal :: x\nx = first_operand + second_operand + &\n"
        "third_operand + fourth_operand + fifth_operand\nend program p\n";
    const Settings settings = with_rewrap(60);
    const ProjectContext project = new_project_context();
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    Document document = document_from_text(text);
    ASSERT_TRUE(run_transform_passes(document, project, facts, settings).ok());
    const RewrapSettlementSteps steps{
        [&](Document& stage) { return run_reflow_rounds(stage, project, facts, settings); },
        [&](Document& laid_out) { return rewrap_in_settlement(laid_out, project, facts, settings); },
    };
    const auto settled = run_rewrap_settlement(document, steps);
    ASSERT_TRUE(settled.ok()) << format_error_display(settled.error());
    ASSERT_EQ(settled->reflows, 2u);
    ASSERT_NE(settled->viewed, nullptr);
    const std::string_view held = *settled->viewed;
    const auto reads_held_text = [&](const DocumentLine& line) {
        return !line.is_owned() && line.data() >= held.data() && line.data() + line.size() <= held.data() + held.size();
    };
    EXPECT_TRUE(std::any_of(document.lines.begin(), document.lines.end(), reads_held_text));
    // The broken statement's pieces as the stage rebuilt them, before the
    // layout indents them; the rest as the rewrap kept them.
    EXPECT_EQ(render_document(document),
              "program p\n   real :: x\nx = first_operand + second_operand + third_operand + &\n"
              "fourth_operand + fifth_operand\nend program p\n");
}

// The rewrap of a laid-out text joins what a fresh analysis joins whatever
// the snapshot it is handed holds: nothing, the analysis of that very text,
// that of another text, or what a rebuild may reuse of one. Joining two of
// five statements, it leaves the snapshot empty: the next stage analyses the
// rewrap's text afresh.
TEST(RewrapInSettlement, JoinsAsAFreshAnalysisWhateverTheSnapshotHolds) {
    const std::string laid_out =
        "program p\n   real :: x\n   x = first_operand + second_operand + &\n      third_operand\n"
        "   call s(a, &\n      b)\nend program p\n";
    const std::string other = "program q\n   real :: x\n   x = first_operand\nend program q\n";
    const Settings settings = with_rewrap(60);
    const ProjectContext project = new_project_context();
    const SourceFacts facts = facts_for_source(std::nullopt, laid_out).value();
    Document fresh = document_from_text(laid_out);
    ASSERT_TRUE(rewrap_in_settlement(fresh, project, facts, settings).ok());
    ASSERT_NE(render_document(fresh), laid_out);

    const auto analysed = [](const std::string& text) {
        AnalysisSnapshot snapshot;
        EXPECT_TRUE(ensure_analysis(snapshot, document_from_text(text)).ok());
        return snapshot;
    };
    const auto dropped = [&](const std::string& text) {
        AnalysisSnapshot snapshot = analysed(text);
        drop_analysis(snapshot);
        return snapshot;
    };
    struct Case {
        const char* what;
        AnalysisSnapshot snapshot;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", AnalysisSnapshot{}});
    cases.push_back({"of the text", analysed(laid_out)});
    cases.push_back({"of another text", analysed(other)});
    cases.push_back({"dropped, of the text", dropped(laid_out)});
    cases.push_back({"dropped, of another text", dropped(other)});
    for (Case& c : cases) {
        Document document = document_from_text(laid_out);
        ASSERT_TRUE(rewrap_in_settlement(document, project, facts, settings, &c.snapshot).ok()) << c.what;
        EXPECT_EQ(document.lines, fresh.lines) << c.what;
        EXPECT_EQ(document.endings, fresh.endings) << c.what;
        EXPECT_EQ(document.source_lines, fresh.source_lines) << c.what;
        EXPECT_FALSE(c.snapshot.current.has_value()) << c.what;
        EXPECT_FALSE(c.snapshot.earlier.has_value()) << c.what;
    }
}

// A rewrap that joins few of the laid-out text's statements leaves the
// snapshot holding that text's view, dropped, for the next stage's view to
// take the statements it did not join; and joins as without a snapshot.
TEST(RewrapInSettlement, JoiningFewStatementsHandsTheViewOn) {
    std::string laid_out = "program p\n   real :: x\n   x = first_operand + second_operand + &\n      third_operand\n";
    for (int k = 0; k < 8; ++k) laid_out += "   x = " + std::to_string(k) + "\n";
    laid_out += "end program p\n";
    const Settings settings = with_rewrap(60);
    const ProjectContext project = new_project_context();
    const SourceFacts facts = facts_for_source(std::nullopt, laid_out).value();
    Document fresh = document_from_text(laid_out);
    ASSERT_TRUE(rewrap_in_settlement(fresh, project, facts, settings).ok());
    ASSERT_EQ(fresh.lines.size(), 12u);
    Document document = document_from_text(laid_out);
    AnalysisSnapshot snapshot;
    ASSERT_TRUE(rewrap_in_settlement(document, project, facts, settings, &snapshot).ok());
    EXPECT_EQ(document.lines, fresh.lines);
    EXPECT_FALSE(snapshot.current.has_value());
    ASSERT_TRUE(snapshot.earlier.has_value());
    EXPECT_EQ(snapshot.earlier->text, laid_out);
}

// Stand-ins for both steps: the stage appends "+" to the first line; the
// rewrap, like the real one, reads its document only: the stage's text made
// from the k-th text of the chain "a", `texts`... (the first found) becomes
// the k-th of `texts` (repeating the last). `start` stands for "a" when given.
struct ScriptedSettlement {
    std::vector<std::string> texts;
    std::string start = "a\n";
    std::uint64_t reflows = 0;
    std::uint64_t rewraps = 0;

    RewrapSettlementSteps steps() {
        return RewrapSettlementSteps{
            [this](Document& stage) -> Result<ReflowRoundsResult, FormatError> {
                ++reflows;
                stage.lines.front() = std::string(stage.lines.front().view()) + "+";
                ReflowRoundsResult result;
                result.laid_out.document = stage;
                result.rounds = 1;
                return result;
            },
            [this](Document& laid_out) -> Status<FormatError> {
                ++rewraps;
                std::string made_from(laid_out.lines.front().view());
                if (!made_from.empty() && made_from.back() == '+') made_from.pop_back();
                made_from += "\n";
                std::size_t k = 0;
                while (k < texts.size() && (k == 0 ? start : texts[k - 1]) != made_from) ++k;
                laid_out = document_from_text(texts[std::min<std::size_t>(k, texts.size() - 1)]);
                return Ok{};
            },
        };
    }
};

// A stage that does not settle needs the newest rewrap, left out while that
// stage ran: it is made again from the text before, as it was. Three stages
// ("a+" to "b", "b+" to "c", "c+" kept) with one rewrap made twice each time
// a later stage does not lay out what the stage before laid out.
TEST(RunRewrapSettlement, TheNewestRewrapIsMadeAgainOnlyWhenTheStageAfterItDoesNotSettle) {
    ScriptedSettlement script{{"b\n", "c\n", "c+\n"}};
    Document document = document_from_text("a\n");
    auto settled = run_rewrap_settlement(document, script.steps());
    ASSERT_TRUE(settled.ok()) << format_error_display(settled.error());
    EXPECT_EQ(settled->text, "c+\n");
    EXPECT_EQ(settled->reflows, 3u);
    EXPECT_EQ(script.reflows, 3u);
    EXPECT_EQ(script.rewraps, 5u);
}

constexpr const char* kSettlementCycle = "unsupported: rewrap settlement entered a cycle before reaching a fixed point";

TEST(RunRewrapSettlement, AReturnToAnOlderTextIsACycle) {
    // "a", then "b", "c", and back to "a": older than the last text, "c".
    ScriptedSettlement script{{"b\n", "c\n", "a\n"}};
    Document document = document_from_text("a\n");
    auto settled = run_rewrap_settlement(document, script.steps());
    ASSERT_FALSE(settled.ok());
    EXPECT_EQ(format_error_display(settled.error()), kSettlementCycle);
    EXPECT_EQ(script.reflows, 3u);

    // Back to the text before the last stage (that stage's text stands), or
    // the stage's own text back (settled): either way the stage's text.
    for (const char* second : {"b\n", "b+\n"}) {
        ScriptedSettlement ending{{"b\n", second}};
        Document again = document_from_text("a\n");
        auto ended = run_rewrap_settlement(again, ending.steps());
        ASSERT_TRUE(ended.ok()) << second;
        EXPECT_EQ(ended->text, "b+\n") << second;
        EXPECT_EQ(ended->reflows, 2u) << second;
    }
}

// The text the stages start from is compared as a copy of its lines when
// most of them view a text that outlives the settlement, else as a text: the
// same settlements and cycles either way, for lines viewed, owned or mixed.
// The chain of the scripted rewraps starts from the start's first line.
TEST(RunRewrapSettlement, TheStartTextComparesAlikeWhetherItsLinesViewOrOwnTheirBytes) {
    const std::string first(200, 'a');
    const std::string start = first + "\n" + std::string(70, 'z') + "\n";
    const auto documents = [&]() {
        std::vector<Document> made{document_viewing_text(start), document_from_text(start),
                                   document_viewing_text(start)};
        made.back().lines[1] = std::string(made.back().lines[1].view());
        return made;
    };
    for (Document& document : documents()) {
        // The rewrap undoes the first stage: that stage's text stands.
        ScriptedSettlement undone{{start}, start};
        auto settled = run_rewrap_settlement(document, undone.steps());
        ASSERT_TRUE(settled.ok()) << format_error_display(settled.error());
        EXPECT_EQ(settled->text, first + "+\n" + std::string(70, 'z') + "\n");
        EXPECT_EQ(settled->reflows, 1u);
    }
    for (Document& document : documents()) {
        // A later rewrap goes back to the start text: a cycle.
        ScriptedSettlement back{{"b\n", start}, first + "\n"};
        auto settled = run_rewrap_settlement(document, back.steps());
        ASSERT_FALSE(settled.ok());
        EXPECT_EQ(format_error_display(settled.error()), kSettlementCycle);
        EXPECT_EQ(back.reflows, 2u);
    }
    for (Document& document : documents()) {
        // A text of the start's size that differs from it is no return.
        std::string same_size = start;
        same_size[5] = 'b';
        ScriptedSettlement near{{"b\n", same_size, same_size}, first + "\n"};
        auto settled = run_rewrap_settlement(document, near.steps());
        ASSERT_TRUE(settled.ok()) << format_error_display(settled.error());
        EXPECT_EQ(settled->text, same_size.substr(0, 200) + "+\n" + std::string(70, 'z') + "\n");
        EXPECT_EQ(near.reflows, 3u);
    }
}

// A text that grows with every stage never repeats: the cap ends it.
TEST(RunRewrapSettlement, ATextThatNeverSettlesEndsAtTheCap) {
    std::vector<std::string> growing;
    for (std::size_t i = 1; i <= 40; ++i) growing.push_back(std::string(i, 'x') + "\n");
    for (const std::uint64_t cap : {std::uint64_t{1}, std::uint64_t{3}, kRewrapSettlementCap}) {
        ScriptedSettlement script{growing};
        Document document = document_from_text("a\n");
        auto settled = run_rewrap_settlement(document, script.steps(), cap);
        ASSERT_FALSE(settled.ok());
        EXPECT_EQ(format_error_display(settled.error()), kSettlementCycle);
        EXPECT_EQ(script.reflows, cap);
    }
    // The same bound through the limits of a run: no stage at all.
    FormatLimits limits;
    limits.rewrap_settlement_cap = 0;
    auto capped = format_source("program p\n  x = a + &\n      b\nend program p\n", new_project_context(), nullptr,
                                with_rewrap(), limits);
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(format_error_display(capped.error()), kSettlementCycle);
}

Settings full_without_wrapping() {
    Settings settings = in_mode(FormatMode::Full);
    settings.wrap = false;
    return settings;
}

TEST(FormatSource, FullModeWithoutWrappingLaysTheTextOut) {
    const struct {
        const char* name;
        const char* input;
        const char* expected;
        std::uint64_t last_indent;
        std::uint64_t last_usable;
    } cases[] = {
        {"blank lines after an END capped, the last usable line numbered in the output",
         "subroutine a\nend subroutine a\n\n\n\n\nsubroutine b\nx = 1\nend subroutine b\n",
         "subroutine a\nend subroutine a\n\n\nsubroutine b\n   x = 1\nend subroutine b\n", 0, 7},
        {"declarations aligned and re-indented, trailing blanks gone",
         "subroutine s\ninteger          :: a   \nreal(kind=8)   ::   b\nif (a > 0) then\nb = 1\n",
         "subroutine s\n   integer      :: a\n   real(kind=8) :: b\n   if (a > 0) then\n      b = 1\n", 6, 5},
        {"one unit END put after another with one blank line",
         "program p\nend program p\nsubroutine s\nend subroutine s\n\n\n",
         "program p\nend program p\n\nsubroutine s\nend subroutine s\n", 0, 5},
    };
    for (const auto& c : cases) {
        auto formatted = format_source(c.input, new_project_context(), nullptr, full_without_wrapping());
        ASSERT_TRUE(formatted.ok()) << c.name << ": " << format_error_display(formatted.error());
        EXPECT_EQ(formatted->text, c.expected) << c.name;
        EXPECT_EQ(formatted->last_indent, c.last_indent) << c.name;
        EXPECT_EQ(formatted->last_usable, c.last_usable) << c.name;
        EXPECT_TRUE(formatted->declined.empty()) << c.name;
        auto again = format_source(c.expected, new_project_context(), nullptr, full_without_wrapping());
        ASSERT_TRUE(again.ok()) << c.name;
        EXPECT_EQ(again->text, c.expected) << c.name;
    }
}

TEST(FormatSource, FullModeKeepsALineThatFittedIn132Columns) {
    // Aligned with its block, or given its " :: ", the declaration would
    // reach past column 132; it stays as written while the others align.
    const std::string name(119, 'n');
    const std::string tight = "   integer::" + name;
    ASSERT_EQ(tight.size(), 131U);
    const std::string input = "subroutine s\n   character(len=8) :: c\n" + tight + "\n   real       :: r\nend subroutine s\n";
    auto formatted = format_source(input, new_project_context(), nullptr, full_without_wrapping());
    ASSERT_TRUE(formatted.ok()) << format_error_display(formatted.error());
    const std::string& out = formatted->text;
    EXPECT_TRUE(out.starts_with("subroutine s\n   character(len=8) :: c\n   integer::")) << out;
    EXPECT_NE(out.find(name + "\n   real :: r\nend subroutine s\n"), std::string::npos) << out;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        EXPECT_LE(end - start, 132U) << out.substr(start, end - start);
        start = end + 1;
    }
    auto again = format_source(formatted->text, new_project_context(), nullptr, full_without_wrapping());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->text, formatted->text);
}

TEST(FormatSource, FullModeEndsWithTheAlignmentsCycleError) {
    const std::string text = "integer      :: a\nreal(kind=8)   :: b\n";
    auto bounded = format_source(text, new_project_context(), nullptr, full_without_wrapping(), FormatLimits{1});
    ASSERT_FALSE(bounded.ok());
    EXPECT_EQ(format_error_display(bounded.error()),
              "unsupported: declaration alignment entered a cycle before reaching a fixed point");
    // Text that is already aligned settles in one pass.
    auto settled = format_source("integer      :: a\nreal(kind=8) :: b\n", new_project_context(), nullptr,
                                 full_without_wrapping(), FormatLimits{1});
    ASSERT_TRUE(settled.ok()) << format_error_display(settled.error());
    auto unbounded = format_source(text, new_project_context(), nullptr, full_without_wrapping());
    ASSERT_TRUE(unbounded.ok());
    EXPECT_EQ(unbounded->text, "integer      :: a\nreal(kind=8) :: b\n");
}

// Formats `text` as the plain standard-input road does.
std::string formatted_text(const std::string& text, const Settings& settings) {
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    auto formatted = format_source(text, new_project_context(), &facts, settings);
    EXPECT_TRUE(formatted.ok()) << text;
    return formatted.ok() ? formatted->text : std::string();
}

TEST(FormatSource, EachModeRunsTheLineRulesItsWay) {
    const struct {
        FormatMode mode;
        const char* input;
        const char* expected;
    } cases[] = {
        {FormatMode::NormalizeOnly, "IF(a.EQ.b)THEN\n  x=1   \nENDIF\n", "if (a == b) then\n  x = 1\nend if\n"},
        {FormatMode::CanonicalizeOnly, "IF(a.EQ.b)THEN\n  x=1   \nENDIF\n", "if(a==b)then\n  x=1\nend if\n"},
        {FormatMode::CanonicalizeOnly, "PRINT *,x\r\ny=1\n", "print *,x\r\ny=1\n"},  // mixed endings kept
        {FormatMode::NormalizeOnly, "PRINT *,x\r\ny=1\n", "print *, x\ny = 1\n"},
        {FormatMode::CanonicalizeAndIndent, "subroutine s\nIF(a.EQ.b)THEN\nx=1\ncall t\n",
         "subroutine s\n   if(a==b)then\n      x=1\n      call t\n"},
        {FormatMode::NormalizeOnly, "x = (/ 1, 2 /)\n", "x = [1, 2]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatted_text(c.input, in_mode(c.mode)), c.expected) << c.input;
}

// A blank last line without terminator is trimmed, not dropped: the modes
// that keep every line write it empty, with the terminator before it.
TEST(FormatSource, ABlankLastLineWithoutTerminatorKeepsItsPlace) {
    const struct {
        FormatMode mode;
        const char* input;
        const char* expected;
    } cases[] = {
        {FormatMode::IndentOnly, "x = 1\n ", "x = 1\n\n"},
        {FormatMode::CanonicalizeOnly, "x = 1\n ", "x = 1\n\n"},
        {FormatMode::CanonicalizeOnly, "x = 1\r\n\t", "x = 1\r\n\r\n"},
        {FormatMode::CanonicalizeOnly, "x = 1\n y", "x = 1\n y"},
        {FormatMode::CanonicalizeOnly, " ", ""},
        {FormatMode::CanonicalizeAndIndent, "x = 1\n ", "x = 1\n\n"},
        {FormatMode::NormalizeOnly, "x=1\n\t ", "x = 1\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatted_text(c.input, in_mode(c.mode)), c.expected) << c.input;
}

TEST(FormatSource, Fortran95KeepsTheSlashConstructorInEveryMode) {
    for (const FormatMode mode :
         {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly, FormatMode::CanonicalizeAndIndent}) {
        Settings settings = in_mode(mode);
        settings.target_standard = TargetStandard::F95;
        EXPECT_EQ(formatted_text("x = (/ 1, 2 /)\n", settings), "x = (/ 1, 2 /)\n") << format_mode_name(mode);
        EXPECT_TRUE(settings.array_brackets);
    }
}

// Compilers refuse free-form code past column 132: the rules add blanks, and a
// line they would push past it keeps its text.
TEST(FormatSource, ALineTheRulesWouldPushPastColumn132StaysAsItWas) {
    std::string fits = "x=a";
    while (fits.size() < 130) fits += "+b";
    fits.resize(130);
    const std::string text = "program p\n" + fits + "\ny=1\nend program p\n";
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeAndIndent}) {
        const std::string out = formatted_text(text, in_mode(mode));
        EXPECT_NE(out.find("\n" + fits + "\n"), std::string::npos) << format_mode_name(mode);
    }
    EXPECT_EQ(formatted_text(text, in_mode(FormatMode::NormalizeOnly)),
              "program p\n" + fits + "\ny = 1\nend program p\n");
    // A line that was already longer is written as the rules make it.
    const std::string longer = fits + "+c+d";
    const std::string out = formatted_text(longer + "\n", in_mode(FormatMode::NormalizeOnly));
    EXPECT_GT(out.size(), longer.size() + 1);
    EXPECT_EQ(out.substr(0, 6), "x = a ");
}

Settings full_at(std::uint64_t line_length, bool wrap = true) {
    Settings settings = in_mode(FormatMode::Full);
    settings.line_length = line_length;
    settings.wrap = wrap;
    return settings;
}

// Whether a line the rules lengthen still fits in 132 columns shows only
// where the output puts it: at its final indentation and alignment, or in
// the wrapper's pieces. Judged there, one run settles what the next would
// (each row is formatted twice), and the ruled text reaches the wrapper.
TEST(FormatSource, TheColumn132GuardJudgesALineWhereTheOutputPutsIt) {
    std::string sum = "x=a";
    while (sum.size() < 62) sum += "+b";
    const std::string if_block = "program p\nif (a > 0) then\n" + std::string(20, ' ') + sum + "\nend if\nend program p\n";
    std::string spaced_sum = "x = a";
    while (spaced_sum.size() < 125) spaced_sum += " + b";
    const struct {
        const char* name;
        std::string input;
        Settings settings;
        std::string expected;  // found in the output
    } cases[] = {
        {"a logical IF read five columns in, wrapped at its final indentation",
         "program p\n     if(x+ulppls.eq.fp0.and.y.lt.fp0.and.z+ulppls.eq.fp0.and.t.lt.fp0.and.sticky+ulppls.eq.fp0"
         ".and.y1.lt.half)r1=fp0\nend program p\n",
         full_at(120), "   if (x + ulppls == fp0 .and. y < fp0 .and. z + ulppls == fp0 .and. t < fp0 .and. "},
        {"an assignment read deep in an IF block, ruled where it fits", if_block, full_at(132),
         "\n      " + spaced_sum + "\n"},
        {"the same without wrapping", if_block, full_at(120, false), "\n      " + spaced_sum + "\n"},
        {"the same wrapped", if_block, full_at(120), "\n      x = a + b + b"},
        {"a declaration the alignment shortens, wrapped",
         "program p\ncharacter(len=10)              :: menu_colors(7)=[character(len=10) ::'red','green','gray',"
         "'white','black','yellow','brown']\nend program p\n",
         full_at(120), "   character(len=10) :: menu_colors(7) = &\n"},
        {"a WRITE whose first line the rules push past, rebuilt ruled",
         "program p\nwrite(*,'(a)')'first value=',x1,' second value=',x2,' third value=',x3,' fourth value=',x4,"
         "' fifth value=',x5,' sixth=',&\n   x6\nend program\n",
         full_at(120), "   write(*, '(a)') 'first value=', x1,"},
    };
    for (const auto& c : cases) {
        const std::string once = formatted_text(c.input, c.settings);
        EXPECT_NE(once.find(c.expected), std::string::npos) << c.name << ":\n" << once;
        EXPECT_EQ(formatted_text(once, c.settings), once) << c.name;
        std::size_t start = 0;
        while (start < once.size()) {
            const std::size_t end = std::min(once.find('\n', start), once.size());
            EXPECT_LE(end - start, std::max<std::uint64_t>(c.settings.line_length, 132)) << c.name;
            start = end + 1;
        }
    }
}

// The comment-spacing rule puts a blank after the '!': a comment line that
// fitted in 132 columns keeps its text where that would push it past them.
TEST(FormatSource, ACommentLineThatFittedIn132ColumnsKeepsFitting) {
    std::string banner = "!";
    while (banner.size() < 132) banner += "()";
    ASSERT_EQ(banner.size(), 133u);
    banner.pop_back();
    const std::string text = "program p\n" + banner + "\nx=1\nend program p\n";
    for (const Settings& settings : {in_mode(FormatMode::NormalizeOnly), in_mode(FormatMode::CanonicalizeAndIndent),
                                     full_at(120), full_at(120, false), with_rewrap(80)}) {
        const std::string once = formatted_text(text, settings);
        EXPECT_NE(once.find("\n" + banner + "\n"), std::string::npos) << format_mode_name(settings.mode) << once;
        EXPECT_EQ(formatted_text(once, settings), once) << format_mode_name(settings.mode);
    }
    // A shorter one gets its blank.
    const std::string shorter = banner.substr(0, 120);
    EXPECT_NE(formatted_text("program p\n" + shorter + "\nend program p\n", full_at(120)).find("! " + shorter.substr(1)),
              std::string::npos);
}

// A trailing comment never counts against column 132 where it stands. The
// wrapping moves a long one above its statement, onto a line past column 132
// whatever the rules do: the rules of the line it came from still hold, for
// its code and for the comment, as the next run would make them.
TEST(FormatSource, ATrailingCommentMovedPastColumn132KeepsTheRulesOfItsLine) {
    const std::string comment = std::string(80, 'b') + " " + std::string(60, 'c');
    const struct {
        const char* name;
        std::string input;
        Settings settings;
        std::string expected;
    } cases[] = {
        {"a one-line statement", "program p\nprint *,a+b !" + comment + "\nend program p\n", full_at(132),
         "program p\n   ! " + comment + "\n   print *, a + b\nend program p\n"},
        {"a commented-out assignment", "program p\nx=a*b !y=" + comment + "\nend program p\n", full_at(80),
         "program p\n   ! y = " + comment + "\n   x = a*b\nend program p\n"},
        {"a continued statement joined", "program p\nx=a+ &\n b !" + comment + "\nend program p\n", full_at(80),
         "program p\n   ! " + comment + "\n   x = a + b\nend program p\n"},
    };
    for (const auto& c : cases) {
        const std::string once = formatted_text(c.input, c.settings);
        EXPECT_EQ(once, c.expected) << c.name;
        EXPECT_EQ(formatted_text(once, c.settings), once) << c.name;
    }
}

TEST(FormatSource, TheModesThatDoNotIndentReportNoIndentation) {
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly}) {
        auto formatted = format_source("subroutine s\nif (a) then\nx = 1   \n", new_project_context(), nullptr,
                                       in_mode(mode));
        ASSERT_TRUE(formatted.ok()) << format_mode_name(mode);
        EXPECT_EQ(formatted->text, "subroutine s\nif (a) then\nx = 1\n");  // the trim
        EXPECT_EQ(formatted->last_indent, 0u);
        EXPECT_EQ(formatted->last_usable, 0u);
        EXPECT_TRUE(formatted->declined.empty());
    }
}

TEST(FormatSource, CanonicalizeAndIndentReportsItsIndentStage) {
    const std::string text = "subroutine s\nIF(a.EQ.b)THEN\nx=1\ncall t\n";
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    auto formatted = format_source(text, new_project_context(), &facts, in_mode(FormatMode::CanonicalizeAndIndent));
    auto canonical = format_source(text, new_project_context(), &facts, in_mode(FormatMode::CanonicalizeOnly));
    ASSERT_TRUE(formatted.ok());
    ASSERT_TRUE(canonical.ok());
    auto indented = format_indent_only(canonical->text, in_mode(FormatMode::IndentOnly));
    ASSERT_TRUE(indented.ok());
    EXPECT_EQ(formatted->text, indented->text);
    EXPECT_EQ(formatted->last_indent, 6u);
    EXPECT_EQ(formatted->last_usable, indented->last_usable);
}

TEST(FormatSource, AnAutomaticStartIndentsByTheFirstStatementsBlanks) {
    Settings settings = in_mode(FormatMode::CanonicalizeAndIndent);
    settings.start_indent_auto = true;
    auto formatted = format_source(" \t x = 1\ny = 2\n", new_project_context(), nullptr, settings);
    ASSERT_TRUE(formatted.ok());
    EXPECT_EQ(formatted->text, "         x = 1\n         y = 2\n");
}

TEST(FormatSource, TheCallersSettingsNeverChange) {
    Settings settings = in_mode(FormatMode::NormalizeOnly);
    settings.target_standard = TargetStandard::F95;
    settings.start_indent_auto = true;
    const Settings before = settings;
    ASSERT_TRUE(format_source("x = (/ 1, 2 /)\n", new_project_context(), nullptr, settings).ok());
    EXPECT_TRUE(settings.array_brackets);
    EXPECT_TRUE(settings.start_indent_auto);
    EXPECT_EQ(settings.start_indent, before.start_indent);
}

TEST(MeasureStartIndent, TakesTheFirstSignificantStatementsWidth) {
    const struct {
        const char* text;
        std::uint64_t start_indent;  // the numeric setting
        std::uint64_t measured;
    } cases[] = {
        {" \t x = 1\n", 0, 9},                                        // a blank, a tab and a blank
        {"! heading\n      ! more\n    x = 1\n  y = 2\n", 0, 4},     // leading comments do not count
        {"  integer :: i\n\tx = 1\n  y = 2\n", 0, 8},                 // nor do declarations
        {"    integer :: i\n", 0, 4},                                 // the last statement measured
        {"! only comments\n\n   ! and blanks\n", 5, 5},                // nothing to measure
        {"", 2, 2},
        {"  10 continue\n", 0, 5},  // label-left: read where the code starts
    };
    for (const auto& c : cases) {
        Settings settings = in_mode(FormatMode::NormalizeOnly);
        settings.start_indent_auto = true;
        settings.start_indent = c.start_indent;
        auto measured = measure_start_indent(document_from_text(c.text), settings);
        ASSERT_TRUE(measured.ok()) << c.text;
        EXPECT_EQ(*measured, c.measured) << c.text;
    }
}

}  // namespace
}  // namespace kelvarine

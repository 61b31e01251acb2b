#include "format/format_source.hpp"
#include "format/wrapping.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvarine {
namespace {

TEST(WrapDecision, DisplayNamesAndCodes) {
    EXPECT_EQ(wrap_decision_name(WrapDecision::Fits), "Fits");
    EXPECT_EQ(wrap_decision_name(WrapDecision::NoSafeBreak), "NoSafeBreak");
    EXPECT_EQ(wrap_decision_name(WrapDecision::ContinuedLiteral), "ContinuedLiteral");
    EXPECT_EQ(wrap_decision_name(WrapDecision::Hollerith), "Hollerith");
    EXPECT_EQ(static_cast<int>(WrapDecision::Hollerith), 3);
    EXPECT_EQ((DeclinedWrap{4, WrapDecision::Hollerith}), (DeclinedWrap{4, WrapDecision::Hollerith}));
    EXPECT_NE((DeclinedWrap{4, WrapDecision::Hollerith}), (DeclinedWrap{4, WrapDecision::NoSafeBreak}));
}

std::string show(const WrapResult& result) {
    if (const auto* decision = std::get_if<WrapDecision>(&result)) return std::string(wrap_decision_name(*decision));
    std::string out;
    for (const std::string& piece : std::get<WrapPieces>(result)) out += "[" + piece + "]";
    return out;
}

// One row: the text, the first and continuation indentation, the width, the
// align flag, and the pieces expected (empty when `decision` is expected).
struct WrapCase {
    const char* text;
    std::uint64_t first;
    std::uint64_t continuation;
    std::uint64_t width;
    bool align;
    std::vector<std::string> pieces;
    WrapDecision decision = WrapDecision::Fits;
};

void expect_rows(const std::vector<WrapCase>& rows) {
    for (const WrapCase& row : rows) {
        const WrapResult result = wrap_line(row.text, row.first, row.continuation, row.width, row.align);
        const WrapResult expected = row.pieces.empty() ? WrapResult{row.decision} : WrapResult{row.pieces};
        EXPECT_EQ(result, expected) << row.text << " at " << row.first << "/" << row.continuation << "/" << row.width
                                    << (row.align ? " aligned" : "") << "\n  got      " << show(result)
                                    << "\n  expected " << show(expected);
    }
}

TEST(WrapLine, DeclinesInOrderContinuedLiteralHollerithFits) {
    expect_rows({
        {"x = 'abc", 0, 3, 12, false, {}, WrapDecision::ContinuedLiteral},
        {"x = 3Habc", 0, 3, 80, false, {}, WrapDecision::Hollerith},
        {"x = 1", 0, 3, 80, false, {}, WrapDecision::Fits},
        {"x = 1", 70, 3, 75, false, {}, WrapDecision::Fits},
        // A literal that cannot be cut does not matter while the text fits.
        {"x = 'nocut'", 0, 3, 11, false, {}, WrapDecision::Fits},
        {"x = 'nocut'", 1, 5, 11, false, {}, WrapDecision::NoSafeBreak},
    });
}

TEST(WrapLine, BudgetQuarterRuleAndLiteralLimit) {
    expect_rows({
        {"print *, 'aaa bbb ccc ddd eee'", 0, 0, 20, false, {"print *, &", "'aaa bbb ccc ' // &", "'ddd eee'"}},
        // After "x = &" the literal may keep min(11, 7 - 5) = 2 bytes: no blank there.
        {"x = 'aaa bbb ccc'", 0, 3, 12, false, {}, WrapDecision::NoSafeBreak},
        // An indentation past the width leaves a budget of 0, never less.
        {"call s(a, b)", 40, 3, 10, false, {}, WrapDecision::NoSafeBreak},
        // The ',' before the quarter of the budget (10) loses to the '*' after it.
        {"call s(a, bbbbbbbbbbbbbbbbbbbbbbbbbb * cccc)", 0, 3, 42, false,
         {"call s(a, bbbbbbbbbbbbbbbbbbbbbbbbbb * &", "cccc)"}},
        // A break before the quarter gives way to a literal cut.
        {"x = 'aaaa bbbb cccc dddd eeee'", 0, 3, 24, false, {"x = 'aaaa bbbb ' // &", "'cccc dddd eeee'"}},
    });
}

TEST(WrapLine, AssignmentSplit) {
    expect_rows({
        {"x(i) = yyyyyyyy + zzzzzzzz", 0, 3, 22, false, {"x(i) = &", "yyyyyyyy + zzzzzzzz"}},
        // The "=" of a keyword argument is passed over: the split would
        // otherwise be `call s(aaaa, b= &`.
        {"call s(aaaa, b=1, cccc)", 0, 3, 20, false, {"call s(aaaa, b=1, &", "cccc)"}},
        // The split stands only when the rest fits on the next line.
        {"x(i) = yyyyyyyy + zzzzzzzz", 0, 5, 22, false, {"x(i) = yyyyyyyy + &", "zzzzzzzz"}},
    });
}

TEST(WrapLine, PrioritiesAtOneDepth) {
    // A continuation indentation of 5 keeps the assignment split from standing.
    expect_rows({
        {"y = [integer :: aaaaa, bbbbb]", 0, 5, 28, false, {"y = [integer :: &", "aaaaa, bbbbb]"}},
        {"call s(aaaa, bbbb .neqv. cccc)", 0, 5, 29, false, {"call s(aaaa, &", "bbbb .neqv. cccc)"}},
        {"l = aaaa .EQV. bbbb .or. cccc", 0, 5, 28, false, {"l = aaaa .EQV. &", "bbbb .or. cccc"}},
        {"l = aaaa .or. bbbb .and. cccc", 0, 5, 28, false, {"l = aaaa .or. &", "bbbb .and. cccc"}},
        {"l = aaaa .and. bbbb == cccc", 0, 5, 26, false, {"l = aaaa .and. &", "bbbb == cccc"}},
        {"l = aaaa <= bbbb // cccc", 0, 5, 23, false, {"l = aaaa <= &", "bbbb // cccc"}},
        {"s = aaaa // bbbb + cccc", 0, 5, 22, false, {"s = aaaa // &", "bbbb + cccc"}},
        {"x = aaaa + bbbb * cccc", 0, 5, 21, false, {"x = aaaa + &", "bbbb * cccc"}},
        {"x = aaaa ** bbbb", 0, 5, 15, false, {"x = aaaa ** &", "bbbb"}},
        // A sign without gaps is no candidate; the '*' is.
        {"x = aaaa*(-bbbb) +cccc", 0, 5, 21, false, {"x = aaaa* &", "(-bbbb) +cccc"}},
        // The outer candidate beats a better one inside brackets.
        {"x = f(aaaa, bbbb) + cccc", 0, 5, 23, false, {"x = f(aaaa, bbbb) + &", "cccc"}},
    });
}

TEST(WrapLine, AtSignAngleAndSlashRules) {
    expect_rows({
        // A "::" after an '@' at its depth is no candidate; the ',' is.
        {"y = g(p @ q :: rrrr, ssss)", 0, 3, 24, false, {"y = g(p @ q :: rrrr, &", "ssss)"}},
        {"y = g(p @ q, r :: sss, tt)", 0, 3, 24, false, {"y = g(p @ q, r :: &", "sss, tt)"}},
        // No break before a '<' glued to what follows it.
        {"x = f(aaaa, <bb>)", 0, 3, 15, false, {"x = f(aaaa, < &", "bb>)"}},
        {"x = f(aaaa, < bb)", 0, 3, 15, false, {"x = f(aaaa, &", "< bb)"}},
        // A '/' right before ')' is no candidate.
        {"call s((/ aaaa * bbbb/), cccc)", 0, 3, 25, false, {"call s((/ aaaa * &", "bbbb/), cccc)"}},
        // Nor is an operator after an operand with no operand after it: alone
        // before the '&' it would read as a binary one.
        {"proceprint *, xxxx", 0, 3, 14, false, {"proceprint &", "*, xxxx"}},
        {"call s(aaaa /, bbbb)", 0, 3, 15, false, {"call s(aaaa &", "/, bbbb)"}},
    });
}

TEST(WrapLine, NextLineNeverStartsAsAnythingButCode) {
    expect_rows({
        {"call s(aaaa, bbbb, &cc)", 0, 3, 20, false, {"call s(aaaa, &", "bbbb, &cc)"}},
        {"call s(aaaa, bbbb, #cc)", 0, 3, 20, false, {"call s(aaaa, &", "bbbb, #cc)"}},
        {"call s(aaaa, bbbb, ??cc)", 0, 3, 20, false, {"call s(aaaa, &", "bbbb, ??cc)"}},
        {"print *, aaaa, !$ bbbb", 0, 3, 20, false, {"print *, &", "aaaa, !$ bbbb"}},
    });
}

TEST(WrapLine, PreferredSplitAndLastResorts) {
    expect_rows({
        // Commas after the "::" come first; the "::" itself when none fits.
        {"integer, intent(in) :: alpha, beta, gamma", 0, 3, 36, false,
         {"integer, intent(in) :: alpha, &", "beta, gamma"}},
        {"integer, intent(in) :: alpha, beta, gamma", 0, 3, 30, false,
         {"integer, intent(in) :: &", "alpha, beta, gamma"}},
        // After the last "=>" when no candidate is left.
        {"associate (aaaa => bbbbbbbbbbb)", 0, 3, 22, false, {"associate (aaaa => &", "bbbbbbbbbbb)"}},
        // Before the last token that a gap parts from the one before it.
        {"call very_long_name_here", 0, 3, 22, false, {"call &", "very_long_name_here"}},
        {"call very_long_name_here", 0, 3, 21, false, {}, WrapDecision::NoSafeBreak},
    });
}

TEST(WrapLine, AlignFlagPlacesPiecesAtTheOpenBracket) {
    expect_rows({
        {"call sub(aaaa, bbbbb, cccc)", 0, 3, 20, false, {"call sub(aaaa, &", "bbbbb, cccc)"}},
        {"call sub(aaaa, bbbbb, cccc)", 0, 3, 20, true, {"call sub(aaaa, &", "bbbbb, &", "cccc)"}},
    });
}

// Cuts that would change the program, checked with gfortran: each literal
// below stays whole, so the wrapper takes its other break or declines.
TEST(WrapLine, NeverCutsALiteralWhereTheCutChangesTheProgram) {
    expect_rows({
        // Control: an ordinary literal is cut.
        {"print *, 'hello wonderful world'", 0, 3, 24, false, {"print *, &", "'hello ' // &", "'wonderful world'"}},
        // In a FORMAT the "//" would be a record break.
        {"100 format('hello wonderful world')", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        {"data s /'x', 'hello wonderful world', 'y'/", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        {"character*21 s(3) /'x', 'hello wonderful world', 'y'/", 0, 3, 40, false,
         {"character*21 s(3) /'x', &", "'hello wonderful world', 'y'/"}},
        {"character*21 s(3) /'x', 'hello wonderful world', 'y'/", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        {"s = ucs4_'hello wonderful world'", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        {"s = 1_'hello wonderful world'", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        {"s = 'hello wonderful world'(1:5)", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        {"s = 'hello wonderful world' (1:5)", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        // An operator that binds more tightly than "//" would take one half.
        {"s = 'hello wonderful world' * 2", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        {"s = .up. 'hello wonderful world'", 0, 3, 24, false, {}, WrapDecision::NoSafeBreak},
        {"l = s .eq. 'hello wonderful world'", 0, 3, 24, false,
         {"l = s .eq. 'hello ' // &", "'wonderful world'"}},
        // Neither an empty nor a comment-only rest: the '&' would continue
        // into the next statement.
        {"print *, aaaaaaaaaaaa,   ", 0, 3, 24, false, {"print *, &", "aaaaaaaaaaaa,   "}},
        {"print *, aaaa, bbbb, ! note", 0, 3, 24, false, {"print *, aaaa, &", "bbbb, ! note"}},
    });
}

TEST(WrapLine, LeavesIncludeLinesAsWritten) {
    expect_rows({
        {"include 'a file name that is long.inc'", 0, 3, 20, false, {}, WrapDecision::NoSafeBreak},
        {"INCLUDE 'x.inc'", 0, 3, 20, false, {}, WrapDecision::Fits},
        // A variable named include is an ordinary statement.
        {"include = include_a + include_b", 0, 3, 24, false, {"include = &", "include_a + include_b"}},
    });
}

TEST(FindBreakPoint, TableOfBreaks) {
    struct Case {
        const char* text;
        std::uint64_t budget;
        std::optional<std::uint64_t> position;
    };
    const Case cases[] = {
        {"", 10, std::nullopt},
        {"a, b", 3, 2},
        {"a, b ! c, d", 20, 2},  // the comment lowers the limit
        {"a :: b, c", 8, 7},
        {"a :: b", 5, 4},
        {"call s(p => q)", 13, 11},
        {"abc", 2, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_break_point(c.text, c.budget), c.position) << c.text;
    }
}

TEST(SplitStringLiteral, CutsAtTheLastBlankThatFits) {
    EXPECT_EQ(split_string_literal("x = 'aaa bbb ccc'", 14), (LiteralSplit{"x = 'aaa ' //", "'bbb ccc'"}));
    EXPECT_EQ(split_string_literal("x = 'it''s a b c'", 16), (LiteralSplit{"x = 'it''s ' //", "'a b c'"}));
    EXPECT_EQ(split_string_literal("x = 'aaa bbb ccc'", 9), std::nullopt);    // limit 0
    EXPECT_EQ(split_string_literal("x = 'aaa', 'b c'", 4), std::nullopt);    // starts at the budget
    EXPECT_EQ(split_string_literal("data x /'aaa bbb'/", 14), std::nullopt);
}

// The directive loop as written: every piece found by a fresh
// `find_break_point` on a fresh copy of what is left.
std::optional<std::vector<std::string>> directive_pieces_one_by_one(std::string_view body, std::uint64_t prefix,
                                                                    std::uint64_t width) {
    std::string rest(body);
    std::vector<std::string> pieces;
    for (;;) {
        if (prefix + rest.size() <= width) {
            pieces.push_back(rest);
            return pieces;
        }
        const std::uint64_t budget = width > prefix + 2 ? width - (prefix + 2) : 0;
        const std::optional<std::uint64_t> at = find_break_point(rest, budget);
        if (!at) return std::nullopt;
        pieces.emplace_back(trim_line_whitespace(std::string_view(rest).substr(0, *at)));
        rest = std::string(trim_line_whitespace(std::string_view(rest).substr(*at)));
    }
}

TEST(BreakDirectiveBody, SameAsBreakingPieceByPiece) {
    const char* bodies[] = {
        "parallel do private(aaaa, bbbb, cccc) shared(dddd, eeee) reduction(+:ffff)  ",
        "target teams distribute parallel do simd collapse(2) map(to: a(1:n), b(1:n)) map(from: c)",
        "declare reduction(merge : integer : omp_out = omp_out + omp_in) initializer(omp_priv = 0)",
        "parallel if(n > 100 .and. m < 3 .or. flag) num_threads(nt * 2 + k / 4)",
        "critical (name_of_a_critical_section_that_is_long)",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
        "parallel default(none) shared(x) !$omp& private(y)   ",
    };
    for (const char* body : bodies) {
        for (std::uint64_t prefix : {0u, 6u, 12u}) {
            for (std::uint64_t width = 8; width <= 100; width += 3) {
                EXPECT_EQ(break_directive_body(body, prefix, width), directive_pieces_one_by_one(body, prefix, width))
                    << body << " prefix " << prefix << " width " << width;
            }
        }
    }
}

TEST(BreakDirectiveBody, AMegabyteClauseListBreaks) {
    std::string body = "parallel private(";
    for (std::uint64_t i = 0; body.size() < (1u << 20); ++i) {
        if (i > 0) body += ", ";
        body += "v" + std::to_string(i);
    }
    body += ")";
    const auto pieces = break_directive_body(body, 9, 120);
    ASSERT_TRUE(pieces.has_value());
    std::string joined;
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const std::string& piece = (*pieces)[i];
        EXPECT_LE(piece.size() + 9 + (i + 1 < pieces->size() ? 2 : 0), 120u);
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    EXPECT_EQ(joined, body);
}

// A statement of a megabyte is broken in time proportional to its length:
// each piece looks at the tokens up to its budget only.
TEST(WrapLine, AMegabyteArrayConstructorWraps) {
    std::string text = "values = [";
    for (std::uint64_t i = 0; text.size() < (1u << 20); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(i * 7919 % 100000);
    }
    text += "]";
    for (const bool align : {false, true}) {
        const WrapResult result = wrap_line(text, 6, 9, 120, align);
        ASSERT_TRUE(std::holds_alternative<WrapPieces>(result));
        const WrapPieces& pieces = std::get<WrapPieces>(result);
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::string_view piece = pieces[i];
            if (i + 1 < pieces.size()) {
                ASSERT_EQ(piece.substr(piece.size() - 2), " &");
                piece.remove_suffix(2);
            }
            if (!joined.empty()) joined += ' ';
            joined.append(piece);
        }
        EXPECT_EQ(joined, text);
    }
}

}  // namespace
}  // namespace kelvarine

/*
 * Tests three helpers of the reflow stage: the line classifier, the OpenMP sentinel parser and the
 * bracket alignment scanner. Table cases pin each line shape and the sentinel's offsets. Two
 * sweeps with fixed seeds check parse_openmp_sentinel against a plain walk over blanks and tabs.
 * The alignment tests feed scan_paren_alignment one line at a time, passing in that line's
 * starting column. One ParenAlignState is reused across those calls, so open brackets, their
 * columns and an open quote carry over to the next line.
 */
#include "format/full/reflow/sentinel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/corpus_files.hpp"
#include "support/random_picks.hpp"
#include "transform/passes/layout_post/lines.hpp"

namespace kelvarine {
namespace {

TEST(LineShape, ClassifiesEveryShape) {
    struct Case {
        std::string text;
        LineShape shape;
    };
    // Close neighbours fall on different sides: "!$ompfoo" is a directive comment, not OpenMP.
    // "!$" alone is a directive comment, while "!$ x" is a conditional line. A form feed or
    // carriage return before '#' leaves the line ordinary.
    const Case cases[] = {
        {"", LineShape::Blank},
        {"   ", LineShape::Blank},
        {" \t", LineShape::Blank},
        {"  & x", LineShape::LeadingAmpersand},
        {"#if", LineShape::Preprocessor},
        {"??x", LineShape::Preprocessor},
        {"!$ x", LineShape::ConditionalLine},
        {"!$\tx", LineShape::ConditionalLine},
        {"!$&", LineShape::ConditionalLine},
        {"!$OMP parallel", LineShape::OpenMpDirective},
        {"!$omp", LineShape::OpenMpDirective},
        {"  !$ompx&", LineShape::OpenMpDirective},
        {"!$ompfoo", LineShape::DirectiveComment},
        {"!$acc loop", LineShape::DirectiveComment},
        {"!DIR$ x", LineShape::DirectiveComment},
        {"!Dec$ x", LineShape::DirectiveComment},
        {"!gcc$", LineShape::DirectiveComment},
        {"!$", LineShape::DirectiveComment},
        {"! comment", LineShape::Ordinary},
        {"!", LineShape::Ordinary},
        {"x = 1", LineShape::Ordinary},
        {"\fx", LineShape::Ordinary},  // a form feed is not indentation
        {"\r#if", LineShape::Ordinary},
        {"?", LineShape::Ordinary},
        {"\xc3\xa9", LineShape::Ordinary},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_line_shape(c.text), c.shape) << '"' << c.text << '"';
    }
}

TEST(OpenMpSentinel, FindsOffsetsAndKind) {
    struct Case {
        std::string text;
        OpenMpSentinelKind kind;
        std::uint64_t end;
        std::uint64_t body;
    };
    // Offsets count bytes from the line's start. In "!$omp   do", the sentinel ends at 5 and the
    // body starts at 8, after three blanks. In "  !$ompx&", both offsets are 8 (2 blanks +
    // "!$ompx"), because '&' follows at once.
    const Case cases[] = {
        {"  !$ompx&", OpenMpSentinelKind::Ompx, 8, 8},
        {"!$omp   do", OpenMpSentinelKind::Omp, 5, 8},
        {"!$OMP", OpenMpSentinelKind::Omp, 5, 5},
        {"\t!$Omp\tparallel", OpenMpSentinelKind::Omp, 6, 7},
    };
    for (const Case& c : cases) {
        const OpenMpSentinel s = parse_openmp_sentinel(c.text);
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.sentinel_end, c.end) << c.text;
        EXPECT_EQ(s.body_start, c.body) << c.text;
    }
    // Rejected: a sentinel followed by a byte other than a blank or tab, a cut-short sentinel, a
    // blank between '!' and '$', and code before the sentinel.
    for (const std::string text : {"!$omp.", "!$om", "!$", "", "   ", "! $omp", "!$ompy", "x !$omp"}) {
        EXPECT_EQ(parse_openmp_sentinel(text).kind, OpenMpSentinelKind::None) << text;
    }
}

// A sentinel opens its line after blanks and tabs alone: a line whose bytes
// past those are not "!$" holds none, so the walk for directive lines reads
// the rest of a line only after those two bytes.
TEST(OpenMpSentinel, OpensItsLineAfterItsBlanksAndTabs) {
    // The seed is fixed, so the random lines are the same on every run.
    std::vector<std::string> lines = test::corpus_and_fixture_lines();
    test::Random random(23261216);
    static constexpr std::string_view pieces[] = {" ", "        ", "\t", "\f", "!", "$", "!$", "omp", "OMPX",
                                                  "&", "x", "\r", " do"};
    for (int i = 0; i < 20000; ++i) lines.push_back(test::joined_pieces(random, pieces, 6));
    std::size_t found = 0;
    for (const std::string& line : lines) {
        const std::string_view rest = std::string_view(line).substr(blanks_and_tabs_end(line));
        if (parse_openmp_sentinel(line).kind == OpenMpSentinelKind::None) continue;
        ++found;
        EXPECT_TRUE(rest.starts_with("!$")) << line;
    }
    // Requiring more than 100 hits keeps the check from passing when no line holds a sentinel.
    EXPECT_GT(found, 100U);
}

// The blanks and tabs before and after the sentinel, in runs of every length
// around eight and mixed with other bytes, are passed exactly as a walk of
// one byte at a time passes them.
TEST(OpenMpSentinel, PassesBlankRunsOfEveryLengthAsTheByteWalk) {
    // The reference walk skips only ' ' and '\t', so '\f' and '\xA0' count as content.
    const auto byte_walk = [](std::string_view text, std::size_t from) {
        while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
        return from;
    };
    test::Random random(2317);
    static constexpr std::string_view pieces[] = {" ", "   ", "        ", "         ", "\t", "\f", "y", "\xA0"};
    for (int i = 0; i < 20000; ++i) {
        const std::string before = test::joined_pieces(random, pieces, 5);
        const std::string after = test::joined_pieces(random, pieces, 5);
        const std::string line = before + "!$omp" + after;
        const OpenMpSentinel s = parse_openmp_sentinel(line);
        const std::size_t lead = byte_walk(line, 0);
        // If the walk stops short of "!$omp", the prefix held some other byte, and no sentinel may
        // be found.
        if (lead != before.size()) {
            EXPECT_EQ(s.kind, OpenMpSentinelKind::None) << line;
            continue;
        }
        const std::size_t body = byte_walk(line, lead + 5);
        // A sentinel directly followed by content, as in "!$ompy", is none. At the end of the
        // line, body_start equals sentinel_end.
        if (body == lead + 5 && body < line.size()) {
            EXPECT_EQ(s.kind, OpenMpSentinelKind::None) << line;
            continue;
        }
        EXPECT_EQ(s.kind, OpenMpSentinelKind::Omp) << line;
        EXPECT_EQ(s.sentinel_end, lead + 5) << line;
        EXPECT_EQ(s.body_start, body) << line;
    }
}

// Reads the last open bracket, so callers assert that one is open first.
std::uint64_t innermost(const ParenAlignState& s) { return s.brackets.back().column; }

TEST(ParenAlignment, AlignsAtFirstContentByte) {
    ParenAlignState s;
    // The '(' is at index 6 and 'a' at 7, so with base 6 the column is 6 + 7 = 13.
    scan_paren_alignment(s, "call f(a, b", 6);
    ASSERT_EQ(s.brackets.size(), 1u);
    EXPECT_TRUE(s.brackets.back().settled);
    EXPECT_EQ(innermost(s), 13u);
    EXPECT_TRUE(s.started);
    EXPECT_EQ(s.base, 6u);
}

TEST(ParenAlignment, SkipsArrayConstructorSlash) {
    ParenAlignState s;
    // The '/' after '(' is skipped, so the column is that of the '1' at index 7.
    scan_paren_alignment(s, "x = (/ 1, 2", 0);
    ASSERT_EQ(s.brackets.size(), 1u);
    EXPECT_EQ(innermost(s), 7u);  // the '1'
}

TEST(ParenAlignment, NestedBracketBeforeContentKeepsOuterColumn) {
    ParenAlignState s;
    // The outer bracket keeps 6, the column of its own '(', rather than that of the inner '(' at
    // 7.
    scan_paren_alignment(s, "call g((a), b", 0);
    ASSERT_EQ(s.brackets.size(), 1u);
    EXPECT_EQ(innermost(s), 6u);
}

TEST(ParenAlignment, CommentEndsScanAndLiteralsHideBrackets) {
    ParenAlignState s;
    // A '!' outside a literal ends the scan, so "(b" opens nothing, and 'a' gives column 6.
    scan_paren_alignment(s, "x = f(a ! (b", 0);
    ASSERT_EQ(s.brackets.size(), 1u);
    EXPECT_EQ(innermost(s), 6u);
    ParenAlignState t;
    scan_paren_alignment(t, "x = 'a(b'", 0);
    EXPECT_TRUE(t.brackets.empty());
    ParenAlignState u;
    // The doubled quote stays inside the string, so the quote is still open at the line's end. The
    // next line's first '(' is skipped, and only "f(" opens a bracket.
    scan_paren_alignment(u, "x = 'it''s (", 0);
    EXPECT_TRUE(u.brackets.empty());
    EXPECT_EQ(u.quote, '\'');
    scan_paren_alignment(u, "( done' // f(y", 20);
    ASSERT_EQ(u.brackets.size(), 1u);
}

TEST(ParenAlignment, CarriesColumnsAcrossLines) {
    ParenAlignState s;
    // With base 3, 'a' at index 7 gives 10 and 'b' at 12 gives 15.
    scan_paren_alignment(s, "call f(a, g(b, &", 3);
    ASSERT_EQ(s.brackets.size(), 2u);
    EXPECT_EQ(innermost(s), 15u);
    // the next line stands at column 15
    scan_paren_alignment(s, "c), h(", 15);
    ASSERT_EQ(s.brackets.size(), 2u);
    EXPECT_EQ(s.brackets[0].column, 10u);
    EXPECT_EQ(innermost(s), 20u);
    EXPECT_FALSE(s.brackets.back().settled);
}

// After a line that closed every bracket, the next line starts at its own
// indentation; the statement's base must not be added on top of it.
TEST(ParenAlignment, LineAfterClosedBracketsIsNotShiftedByTheBase) {
    ParenAlignState s;
    scan_paren_alignment(s, "y = f(a) + &", 2);
    EXPECT_TRUE(s.brackets.empty());
    scan_paren_alignment(s, "g(b, &", 5);
    ASSERT_EQ(s.brackets.size(), 1u);
    EXPECT_EQ(innermost(s), 7u);  // 'b' written at 5 + 2
}

TEST(ParenAlignment, StrayCloseReturnsToBase) {
    ParenAlignState s;
    // The stray ')' finds no open bracket. The '(' at index 3 then opens at 4 + 3 = 7.
    scan_paren_alignment(s, "a) (", 4);
    ASSERT_EQ(s.brackets.size(), 1u);
    EXPECT_EQ(innermost(s), 7u);
}

}  // namespace
}  // namespace kelvarine

#include "source/logical_statement.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.hpp"

namespace kelvarine {
namespace {

struct ExpectedPiece {
    std::uint64_t line;
    std::uint32_t column;  // byte column of the piece's first byte in its line
    std::uint64_t joined_start;
    std::uint64_t joined_end;
    std::string text;
};

struct ExpectedSegment {
    std::string text;
    std::uint32_t offset;
    bool directive;
};

struct ExpectedStatement {
    std::uint64_t first_line;
    std::uint64_t end_line;
    std::vector<ExpectedSegment> segments;
    std::vector<ExpectedPiece> pieces;
};

SourceBuffer buffer_of(const std::string& text) {
    auto buffer = source_buffer_new(text);
    EXPECT_TRUE(buffer.ok());
    return std::move(buffer).value();
}

// Compares the statements of `text` with the expectation, and checks that every piece's bytes
// in the joined text equal its source span.
void expect_statements(const std::string& text, const std::vector<ExpectedStatement>& expected) {
    const SourceBuffer buffer = buffer_of(text);
    std::vector<LogicalStatement> statements;
    std::vector<std::string> joined_texts;
    std::string joined;
    for (std::uint64_t line = 0; line < buffer.lines.size();) {
        StatementStep step = collect_next_statement(buffer, line, joined);
        line = step.next_line;
        statements.push_back(std::move(step.statement));
        joined_texts.push_back(joined);
    }
    EXPECT_EQ(statements, collect_statements(buffer));
    ASSERT_EQ(statements.size(), expected.size());
    for (std::size_t s = 0; s < expected.size(); ++s) {
        SCOPED_TRACE("statement " + std::to_string(s));
        const LogicalStatement& got = statements[s];
        const ExpectedStatement& want = expected[s];
        EXPECT_EQ(got.first_line, want.first_line);
        EXPECT_EQ(got.end_line, want.end_line);
        ASSERT_EQ(got.segments.size(), want.segments.size());
        for (std::size_t k = 0; k < want.segments.size(); ++k) {
            EXPECT_EQ(got.segments[k].text, want.segments[k].text);
            EXPECT_EQ(got.segments[k].offset, want.segments[k].offset);
            EXPECT_EQ(got.segments[k].directive, want.segments[k].directive);
        }
        ASSERT_EQ(got.pieces.size(), want.pieces.size());
        for (std::size_t p = 0; p < want.pieces.size(); ++p) {
            const StatementPiece& piece = got.pieces[p];
            const ExpectedPiece& w = want.pieces[p];
            EXPECT_EQ(piece.line_index, w.line);
            EXPECT_EQ(piece.joined_start, w.joined_start);
            EXPECT_EQ(piece.joined_end, w.joined_end);
            EXPECT_EQ(piece.source_start, buffer.lines[w.line].line_start + w.column);
            EXPECT_EQ(text.substr(piece.source_start, piece.source_end - piece.source_start), w.text);
            EXPECT_EQ(joined_texts[s].substr(piece.joined_start, piece.joined_end - piece.joined_start), w.text);
        }
    }
}

TEST(CollectStatements, FixtureGivesExactRangesSegmentsAndPieces) {
    const std::string text = test::read_fixture("statements/joins.f90");
    expect_statements(text, {
        {0, 1, {{"program joins", 0, false}}, {{0, 0, 0, 13, "program joins"}}},
        // Blanks before the final `&` stay, one blank joins a line without a leading `&`.
        {1, 3, {{"x = a +  b", 0, false}}, {{1, 2, 0, 8, "x = a + "}, {2, 6, 9, 10, "b"}}},
        // A string continued with `&` ... `&` joins with nothing between the pieces.
        {3, 5, {{"y = 'abcd'", 0, false}}, {{3, 2, 0, 7, "y = 'ab"}, {4, 7, 7, 10, "cd'"}}},
        // Comment and blank lines inside the continuation are in the range but give no piece.
        {5, 9, {{"call s(1,  2)", 0, false}}, {{5, 2, 0, 10, "call s(1, "}, {8, 8, 10, 13, " 2)"}}},
        // `;;` gives two segments: the empty middle range is dropped.
        {9, 10, {{"a = 1", 0, false}, {" b = 2", 7, false}}, {{9, 2, 0, 13, "a = 1;; b = 2"}}},
        // A backslash-continued #define takes its lines along.
        {10, 13, {}, {}},
        // "#:" continues with `&`; any other `#` line ending in `&` does not.
        {13, 15, {}, {}},
        {15, 16, {}, {}},
        // A directive comment: the whole line is the joined text, the payload its segment.
        {16, 17, {{"do i = 1, n", 15, true}}, {{16, 0, 0, 26, "  !quindlefix: do i = 1, n"}}},
        {17, 18, {}, {{17, 0, 0, 18, "  ! QuindleFix:   "}}},
        // A `;` inside a string or the trailing comment is no separator.
        {18, 19, {{"c = ';' // \"x\"", 0, false}}, {{18, 2, 0, 14, "c = ';' // \"x\""}}},
        // A directive comment line ends the continued statement and lies in its range.
        {19, 21, {{"z = 1 + ", 0, false}}, {{19, 2, 0, 8, "z = 1 + "}}},
        {21, 22, {{"end program joins", 0, false}}, {{21, 0, 0, 17, "end program joins"}}},
    });
}

TEST(CollectStatements, PreprocessorContinuations) {
    // "??" lines continue with `&`.
    expect_statements("?\?=define X &\n  y &\nz\nw\n", {{0, 3, {}, {}}, {3, 4, {{"w", 0, false}}, {{3, 0, 0, 1, "w"}}}});
    // A backslash takes the next line whatever its kind; an empty one ends the statement.
    expect_statements("#define A \\\n\nx = 1\n",
                      {{0, 2, {}, {}}, {2, 3, {{"x = 1", 0, false}}, {{2, 0, 0, 5, "x = 1"}}}});
    expect_statements("#define A \\\n! c \\\n  x\ny\n", {{0, 3, {}, {}}, {3, 4, {{"y", 0, false}}, {{3, 0, 0, 1, "y"}}}});
    // A backslash on the last line of the text simply ends there.
    expect_statements("#define A \\", {{0, 1, {}, {}}});
}

TEST(CollectStatements, CodeContinuationEdges) {
    // Conditional lines join like any code line; the `&` after the sentinel is skipped.
    expect_statements("!$ x = 1 + &\n!$& 2\n",
                      {{0, 2, {{"x = 1 +  2", 0, false}}, {{0, 3, 0, 8, "x = 1 + "}, {1, 3, 8, 10, " 2"}}}});
    // A continuation that runs into the end of the text ends the statement there.
    expect_statements("x = 1 + &\n! c\n", {{0, 2, {{"x = 1 + ", 0, false}}, {{0, 0, 0, 8, "x = 1 + "}}}});
    // Only the final `&` is stripped; a leading `&` of the first line stays.
    expect_statements("& y && &\n z\n", {{0, 2, {{"& y &&  z", 0, false}}, {{0, 0, 0, 7, "& y && "}, {1, 1, 8, 9, "z"}}}});
    // A statement of blanks only gives no segment; a blank line is a statement of its own.
    expect_statements(" ; \n\n", {{0, 1, {}, {{0, 1, 0, 1, ";"}}}, {1, 2, {}, {}}});
    // A form feed before the leading `&` is whitespace: a carried string goes on after the `&`.
    expect_statements("y = 'a&\n\f&b'\n",
                      {{0, 2, {{"y = 'ab'", 0, false}}, {{0, 0, 0, 6, "y = 'a"}, {1, 2, 6, 8, "b'"}}}});
    // CRLF endings are no part of the pieces.
    expect_statements("a = &\r\n  b\r\n", {{0, 2, {{"a =  b", 0, false}}, {{0, 0, 0, 4, "a = "}, {1, 2, 5, 6, "b"}}}});
}

TEST(CollectStatements, TheLastLineKeepsTheBlanksItsHollerithConstantCounts) {
    // `6Habc   ` is six bytes: the blanks after "abc" are the constant's, the
    // two after them layout.
    expect_statements("h = &\n   6Habc     \n",
                      {{0, 2, {{"h =  6Habc   ", 0, false}}, {{0, 0, 0, 4, "h = "}, {1, 3, 5, 13, "6Habc   "}}}});
    expect_statements("h = 6Habc    ! c\n", {{0, 1, {{"h = 6Habc   ", 0, false}}, {{0, 0, 0, 12, "h = 6Habc   "}}}});
    // Blanks before a continuation '&' always stay; after a constant cut at
    // the line end, all the line has stays.
    expect_statements("call f(8Habc     &\n , 1)\n",
                      {{0, 2, {{"call f(8Habc      , 1)", 0, false}}, {{0, 0, 0, 17, "call f(8Habc     "}, {1, 1, 18, 22, ", 1)"}}}});
    expect_statements("h = 9Habc   \n", {{0, 1, {{"h = 9Habc   ", 0, false}}, {{0, 0, 0, 12, "h = 9Habc   "}}}});
    // Other trailing blanks go, a string no quote closes included.
    expect_statements("h = 2Hab   \n", {{0, 1, {{"h = 2Hab", 0, false}}, {{0, 0, 0, 8, "h = 2Hab"}}}});
    expect_statements("s = 'ab   \n", {{0, 1, {{"s = 'ab", 0, false}}, {{0, 0, 0, 7, "s = 'ab"}}}});
}

TEST(SplitStatements, CutsAtSemicolonsInCodeOnly) {
    struct Case {
        std::string text;
        std::vector<JoinedRange> ranges;
    };
    const std::vector<Case> cases = {
        {"", {{0, 0}}},
        {"a = 1", {{0, 5}}},
        {"a;;b", {{0, 1}, {2, 2}, {3, 4}}},
        {";", {{0, 0}, {1, 1}}},
        {"s = ';'; t", {{0, 7}, {8, 10}}},
        {"s = 'it''s;' ; t", {{0, 13}, {14, 16}}},
        {"h = 2h;; ; x", {{0, 9}, {10, 12}}},
        {"x ! a; b", {{0, 8}}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_statements(c.text), c.ranges) << c.text;
}

TEST(QuindlefixPayload, FindsTheStatementAfterTheKeyword) {
    struct Case {
        std::string text;
        JoinedRange range;
    };
    const std::vector<Case> cases = {
        {"!quindlefix: x = 1", {13, 18}},
        {"  ! \tQUINDLEfix:\t end do  ", {18, 26}},
        {"!quindlefix:", {12, 12}},
        {"!quindlefix:   ", {15, 15}},
        {"!quindlefix x = 1", {0, 0}},
        {"!quindlefix;", {0, 0}},
        {"! quindle", {0, 0}},
        {"x = 1", {0, 0}},
        {"", {0, 0}},
        {"s = '!quindlefix: no' ! quindlefix: yes", {36, 39}},
    };
    for (const Case& c : cases) EXPECT_EQ(quindlefix_payload(c.text), c.range) << c.text;
}

}  // namespace
}  // namespace kelvarine

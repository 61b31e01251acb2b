/*
 * Maps a token's range in a statement's joined text back to ranges on the physical lines, then
 * spreads a new spelling over those ranges as edits queued per line. A range comes from tokenizing
 * a segment and adding the segment's offset. line_ranges_for cuts that range at the statement's
 * pieces. spread_spelling queues edits in line columns. EditList and apply_edits then rewrite each
 * line. A spelling whose length differs from the ranges queues nothing, and a range on a line the
 * view lacks ends the process.
 */
#include "transform/passes/provenance.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "support/pass_documents.hpp"
#include "transform/document.hpp"
#include "transform/edit.hpp"

namespace kelvarine {
namespace {

SyntaxView view_of(const std::string& text) {
    auto view = build_syntax_view(text);
    EXPECT_TRUE(view.ok());
    return std::move(view).value();
}

// The joined range of the first token of a segment's text equal to `word`.
JoinedRange joined_range_of(const StatementSegment& segment, std::string_view word) {
    // Token starts count from the segment's own text, so the segment's offset turns them into
    // joined positions; only the first matching token is used.
    TokenizerState state;
    for (const LineToken& token : tokenize_line(segment.text, state)) {
        if (token.text == word) return JoinedRange{segment.offset + token.start, segment.offset + token.end};
    }
    ADD_FAILURE() << "no token " << word;
    return {};
}

// The document lines after spreading `spelling` over the token `word` of the
// first statement.
std::vector<std::string> respelled(const std::string& text, std::string_view word, std::string_view spelling) {
    const SyntaxView view = view_of(text);
    const LogicalStatement& statement = view.statements.front();
    const JoinedRange range = joined_range_of(statement.segments.front(), word);
    const std::vector<LineRange> ranges = line_ranges_for(statement.pieces, range.start, range.end);
    Document document = document_from_text(text);
    // One list of edits per document line, indexed by the line a range names.
    std::vector<std::vector<PendingEdit>> pending(document.lines.size());
    EXPECT_TRUE(spread_spelling(spelling, ranges, view.lines, pending));
    for (std::size_t line = 0; line < document.lines.size(); ++line) {
        // All the edits queued for a line are applied together to the original line text.
        EditList list{document.lines[line]};
        for (const PendingEdit& edit : pending[line]) record_edit(list, edit.start, edit.end, edit.text);
        document.lines[line] = apply_edits(list);
    }
    return test::line_texts(document.lines);
}

TEST(Provenance, ANameOverAContinuationIsRespelledPieceByPiece) {
    const std::string text = "x = Acc&\n  &um + 1\n";
    const SyntaxView view = view_of(text);
    const LogicalStatement& statement = view.statements.front();
    const JoinedRange range = joined_range_of(statement.segments.front(), "Accum");
    const std::vector<LineRange> ranges = line_ranges_for(statement.pieces, range.start, range.end);
    // "Acc" at bytes 4-7 of line 0; "um" right after the "&" of line 1 (line start 9).
    EXPECT_EQ(ranges, (std::vector<LineRange>{{0, 4, 7}, {1, 12, 14}}));

    std::vector<std::vector<PendingEdit>> pending(2);
    ASSERT_TRUE(spread_spelling("ACCUM", ranges, view.lines, pending));
    // Spread in range order: the first 3 bytes, "ACC", then "UM". The ranges hold text offsets,
    // but the edits hold line columns: 12-9 = 3 and 14-9 = 5.
    EXPECT_EQ(pending[0], (std::vector<PendingEdit>{{4, 7, "ACC"}}));
    EXPECT_EQ(pending[1], (std::vector<PendingEdit>{{3, 5, "UM"}}));

    EXPECT_EQ(respelled(text, "Accum", "ACCUM"), (std::vector<std::string>{"x = ACC&", "  &UM + 1"}));
}

TEST(Provenance, ATokenInsideOnePieceGivesOneRange) {
    EXPECT_EQ(respelled("x = y + Foo\n", "Foo", "FOO"), (std::vector<std::string>{"x = y + FOO"}));
    // "Foo" lies wholly on the continued line, so only that line changes and the "&" line is left
    // alone.
    EXPECT_EQ(respelled("x = 1 + &\n  Foo\n", "Foo", "foo"), (std::vector<std::string>{"x = 1 + &", "  foo"}));
}

TEST(LineRangesFor, OverlapsOfZeroLengthAndRangesOutsideEveryPieceGiveNothing) {
    // Each piece is joined start, joined end, line, text start, text end. For example, the request
    // 3-8 overlaps joined 3-5 of the first piece, which is text 13-15, and joined 6-8 of the
    // second piece, which is text 30-32.
    const std::vector<StatementPiece> pieces = {{0, 5, 0, 10, 15}, {6, 9, 1, 30, 33}};
    struct Case {
        std::uint64_t start;
        std::uint64_t end;
        std::vector<LineRange> expected;
    };
    const std::vector<Case> cases = {
        {5, 6, {}},                          // the blank between the pieces belongs to none
        {5, 5, {}},                          // touches the first piece at its end
        {2, 2, {}},                          // empty request
        {9, 12, {}},                         // past the last piece
        {3, 8, {{0, 13, 15}, {1, 30, 32}}},  // one range per piece, in order
        {0, 9, {{0, 10, 15}, {1, 30, 33}}},
        {7, 4, {}},                          // end before start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_ranges_for(pieces, c.start, c.end), c.expected) << c.start << "-" << c.end;
    }
}

TEST(SpreadSpelling, QueuesNothingUnlessTheRangesHoldTheWholeSpelling) {
    const SyntaxView view = view_of("x = abcdefgh\n");
    struct Case {
        std::vector<LineRange> ranges;
        std::string spelling;
        bool queued;
    };
    const std::vector<Case> cases = {
        {{{0, 4, 6}, {0, 6, 8}}, "ABCDE", false},    // 4 bytes of ranges, 5 of spelling
        {{{0, 4, 7}, {0, 7, 10}}, "ABCDE", false},   // 6 bytes of ranges
        {{{0, 4, 7}, {0, 7, 9}}, "ABCDE", true},
        {{}, "", true},
        {{}, "A", false},
        {{{0, 9, 4}}, "", true},                     // a range whose end lies before its start is empty
    };
    for (const Case& c : cases) {
        std::vector<std::vector<PendingEdit>> pending(2);
        EXPECT_EQ(spread_spelling(c.spelling, c.ranges, view.lines, pending), c.queued) << c.spelling;
        // A refused spelling leaves both lines' queues empty, with no part of the word queued.
        if (!c.queued) {
            EXPECT_TRUE(pending[0].empty());
            EXPECT_TRUE(pending[1].empty());
        }
    }
}

TEST(SpreadSpellingDeathTest, ARangeOnALineTheDocumentLacksStops) {
    const SyntaxView view = view_of("x = ab\n");
    const std::vector<LineRange> ranges = {{5, 0, 2}};
    std::vector<std::vector<PendingEdit>> pending(2);
    EXPECT_DEATH(spread_spelling("AB", ranges, view.lines, pending), "internal error");
}

}  // namespace
}  // namespace kelvarine

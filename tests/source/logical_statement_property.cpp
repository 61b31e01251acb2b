// Properties of statement grouping over every fixture and over seeded generated texts: the
// statements cover every line with no gap and no overlap, the whole list equals the
// one-at-a-time steps (and the count read off the line records alone), and every piece's bytes equal its source span.
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/logical_statement.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

void check_statements(const std::string& text) {
    auto made = source_buffer_new(text);
    ASSERT_TRUE(made.ok());
    const SourceBuffer& buffer = made.value();
    const std::uint64_t line_count = buffer.lines.size();

    std::vector<LogicalStatement> steps;
    std::string joined;
    std::uint64_t expected_first = 0;
    while (expected_first < line_count) {
        StatementStep step = collect_next_statement(buffer, expected_first, joined);
        const LogicalStatement& statement = step.statement;
        ASSERT_EQ(statement.first_line, expected_first);
        ASSERT_GT(statement.end_line, statement.first_line);
        ASSERT_LE(statement.end_line, line_count);
        ASSERT_EQ(step.next_line, statement.end_line);

        const LineKind first_kind = buffer.lines[statement.first_line].kind;
        if (first_kind == LineKind::Blank || first_kind == LineKind::Comment ||
            first_kind == LineKind::DirectiveComment) {
            EXPECT_EQ(statement.end_line, statement.first_line + 1);
        }

        std::uint64_t previous_joined_end = 0;
        std::uint64_t previous_line = 0;
        for (std::size_t p = 0; p < statement.pieces.size(); ++p) {
            const StatementPiece& piece = statement.pieces[p];
            EXPECT_GE(piece.line_index, statement.first_line);
            EXPECT_LT(piece.line_index, statement.end_line);
            if (p > 0) {
                EXPECT_GT(piece.line_index, previous_line);
            }
            EXPECT_GE(piece.joined_start, previous_joined_end);
            EXPECT_LT(piece.joined_start, piece.joined_end);
            ASSERT_LE(piece.joined_end, joined.size());
            const SourceLine& line = buffer.lines[piece.line_index];
            EXPECT_GE(piece.source_start, line.line_start);
            EXPECT_LE(piece.source_end, line.line_end);
            ASSERT_EQ(piece.source_end - piece.source_start, piece.joined_end - piece.joined_start);
            EXPECT_EQ(joined.substr(piece.joined_start, piece.joined_end - piece.joined_start),
                      text.substr(piece.source_start, piece.source_end - piece.source_start));
            previous_joined_end = piece.joined_end;
            previous_line = piece.line_index;
        }
        for (const StatementSegment& segment : statement.segments) {
            ASSERT_LE(segment.offset + segment.text.size(), joined.size());
            EXPECT_EQ(joined.substr(segment.offset, segment.text.size()), segment.text);
            EXPECT_FALSE(segment.text.empty());
        }
        expected_first = step.next_line;
        steps.push_back(std::move(step.statement));
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().end_line, line_count);
    EXPECT_EQ(statement_count(buffer), steps.size());
    const std::vector<LogicalStatement> collected = collect_statements(buffer);
    EXPECT_EQ(collected, steps);
    EXPECT_EQ(collected.capacity(), collected.size());
    // Viewing the text instead of copying changes no segment; a segment
    // longer than fits in place views the bytes of the one piece it lies in
    // (as one piece's source span), and one across pieces owns its bytes.
    const std::vector<LogicalStatement> viewing = collect_statements(buffer, SegmentBytes::ViewingText);
    EXPECT_EQ(viewing, steps);
    for (const LogicalStatement& statement : viewing) {
        for (const StatementSegment& segment : statement.segments) {
            const std::size_t size = segment.text.size();
            const auto piece = std::find_if(statement.pieces.begin(), statement.pieces.end(), [&](auto& p) {
                return p.joined_start <= segment.offset && segment.offset + size <= p.joined_end;
            });
            EXPECT_EQ(segment.text.views(), size > 15 && piece != statement.pieces.end()) << segment.text;
            if (!segment.text.views() || piece == statement.pieces.end()) continue;
            EXPECT_EQ(segment.text.data(), buffer.text.data() + piece->source_start +
                                               (segment.offset - piece->joined_start)) << segment.text;
        }
    }
}

TEST(StatementCoverage, EveryFixture) {
    const std::filesystem::path root = test::test_dir() + "/fixtures";
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        check_statements(test::read_file(entry.path().string()));
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

// Lines chosen to meet every grouping rule: continuations with and without a leading `&`,
// strings and Hollerith constants across lines, comments and blanks inside continuations,
// preprocessor continuations, directive comments, "!$" lines and bare `&` lines.
const std::vector<std::string> palette = {
    "",
    "   ",
    "\t",
    "! comment",
    "  ! comment ending in a backslash \\",
    "#define A \\",
    "#:set x = &",
    "?\?=y &",
    "#if 1 &",
    "  !quindlefix: do i = 1, n",
    "  ! QUINDLEFIX:",
    "x = 1",
    "  x = a + &",
    "      & b",
    "& c &",
    "&",
    "  &  ",
    "s = 'ab&",
    "      &cd'",
    "t = \"q&",
    "a = 1;; b = 2 ;",
    ";",
    "!$ x = 1 + &",
    "!$& y",
    "!$omp parallel do",
    "!$",
    "call f(1, 2) ! trailing; comment &",
    "10 continue",
    "h = 3Habc &",
    "h = 5Hab &",
    "\f",
    "\r",
    "end",
};

std::string random_line(std::mt19937& rng) {
    if (rng() % 6 != 0) return palette[rng() % palette.size()];
    static const std::string bytes = " \t&;!'\"#\\?:$xyz0129H\x80\xff\r\f";
    std::string line;
    const std::size_t length = rng() % 12;
    for (std::size_t i = 0; i < length; ++i) line.push_back(bytes[rng() % bytes.size()]);
    return line;
}

std::string random_text(std::mt19937& rng) {
    std::string text;
    const std::size_t lines = rng() % 30;
    for (std::size_t i = 0; i < lines; ++i) {
        text += random_line(rng);
        text += (rng() % 4 == 0) ? "\r\n" : "\n";
    }
    if (rng() % 3 == 0) text += random_line(rng);  // a last line without a terminator
    return text;
}

TEST(StatementCoverage, SeededGeneratedTexts) {
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        std::mt19937 rng(seed);
        const std::string text = random_text(rng);
        SCOPED_TRACE("seed " + std::to_string(seed));
        check_statements(text);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

}  // namespace
}  // namespace kelvarine

#include "transform/passes/layout_post/blank_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/corpus_files.hpp"
#include "support/random_picks.hpp"
#include "transform/document.hpp"

namespace kelvarine {
namespace {

std::string text_of(const std::vector<DocumentLine>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// The cap asks which statement continues only at a blank line past it and at
// a preprocessor line, so the lines before each such place are the ones whose
// reading matters: continued statements, strings carried across lines and
// "!$" lines before the place.
TEST(CapBlankLines, KeepsBlankLinesOnlyInsideAContinuedStatement) {
    const struct {
        const char* input;
        std::uint64_t cap;
        const char* expected;
    } cases[] = {
        {"x = 1\n\n\n\ny = 2", 1, "x = 1\n\ny = 2"},
        {"x = 1\n\n\n\ny = 2", 0, "x = 1\ny = 2"},
        {"x = 1 + &\n\n\n\n  2\n\n\ny = 3", 1, "x = 1 + &\n\n\n\n  2\n\ny = 3"},
        {"x = 1 + & ! note\n\n\n  2", 0, "x = 1 + & ! note\n\n\n  2"},
        {"x = 1 ! & not continued\n\n\ny = 2", 0, "x = 1 ! & not continued\ny = 2"},
        {"s = 'a &\n\n\n b'\n\n\nz = 1", 0, "s = 'a &\n\n\n b'\nz = 1"},
        {"s = 'a & ! b'\n\n\nz = 1", 0, "s = 'a & ! b'\nz = 1"},
        {"!$ x = 1 + &\n\n\n!$ 2\n\n\ny = 1", 0, "!$ x = 1 + &\n\n\n!$ 2\ny = 1"},
        {"x = 1 + &\n! comment\n\n\n  2", 0, "x = 1 + &\n! comment\n\n\n  2"},
        {"#define A \\\n\n\n\nx = 1", 0, "#define A \\\n\nx = 1"},
        {"x = 1\n#if 1\n\n\ny = 2\n#endif", 0, "x = 1\n#if 1\ny = 2\n#endif"},
        {"x = 1\n  #if 1\n\n\ny = 2\n  #endif", 0, "x = 1\n  #if 1\ny = 2\n  #endif"},
        // A mark after blanks inside a carried string belongs to the string;
        // one from column 1 is a directive, and the string reaches past it.
        {"s = 'a &\n  #b &\n\n\n c'\n\nz = 1", 0, "s = 'a &\n  #b &\n\n\n c'\nz = 1"},
        {"s = 'a &\n#if 1\n\n\n b'\n#endif\n\nz = 1", 0, "s = 'a &\n#if 1\n\n\n b'\n#endif\nz = 1"},
    };
    for (const auto& c : cases) {
        const MappedLines capped = cap_blank_lines(document_from_text(c.input).lines, c.cap);
        EXPECT_EQ(text_of(capped.lines), c.expected) << c.input;
        // Every kept line maps to where it went, in order.
        std::uint64_t next = 0;
        for (const std::optional<std::uint64_t>& target : capped.map) {
            if (!target) continue;
            EXPECT_EQ(*target, next) << c.input;
            next = *target + 1;
        }
        EXPECT_EQ(next, capped.lines.size()) << c.input;
    }
}

// Where every blank run fits the cap, the cap keeps every line where it is,
// over the corpus and fixture texts and texts drawn from blank lines,
// continued statements, strings and preprocessor lines, at caps 0 to 3.
TEST(CapBlankLines, KeepsEveryLineWhereEveryBlankRunFits) {
    std::vector<std::vector<DocumentLine>> texts;
    for (const auto& [name, text] : test::corpus_and_fixture_texts()) texts.push_back(document_from_text(text).lines);
    test::Random random(24261216);
    static constexpr std::string_view pieces[] = {"\n", "\n", "\n  \n", "x = 1", " + &", "'a &", "\"", "! c",
                                                  "#if 1", " \\", "!$ ", "\t", "  #x", "end"};
    for (int i = 0; i < 5000; ++i) texts.push_back(document_from_text(test::joined_pieces(random, pieces, 12)).lines);
    std::size_t fitting = 0;
    for (const std::vector<DocumentLine>& lines : texts) {
        for (std::uint64_t cap = 0; cap <= 3; ++cap) {
            if (!blank_runs_fit(lines, cap)) continue;
            ++fitting;
            const MappedLines capped = cap_blank_lines(lines, cap);
            EXPECT_EQ(capped.lines, lines) << text_of(lines);
            EXPECT_EQ(capped.map, identity_line_map(lines.size())) << text_of(lines);
        }
    }
    EXPECT_GT(fitting, texts.size());
}

}  // namespace
}  // namespace kelvarine

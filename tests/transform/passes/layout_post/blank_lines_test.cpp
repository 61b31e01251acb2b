#include "transform/passes/layout_post/blank_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transform/document.hpp"

namespace kelvarine {
namespace {

std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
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

}  // namespace
}  // namespace kelvarine

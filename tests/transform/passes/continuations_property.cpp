// The continuation-marker sweep that passes over lines without '&' after one
// look against the sweep that walks every line: the same lines and the same
// outcome over the corpus, the case fixtures and generated texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "source/buffer.hpp"
#include "support/case_texts.hpp"
#include "transform/document.hpp"
#include "transform/passes/continuations.hpp"

namespace kelvarine::test {
namespace {

void expect_same_marker_roads(std::string_view text, const std::string& label) {
    const Document document = document_from_text(text);
    const std::string analysed = document_lf_text(document);
    const auto buffer = source_buffer_new(analysed);
    if (!buffer) return;
    Document shortcuts = document;
    Document full = document;
    const PassOutcome a = normalize_continuation_markers(shortcuts, buffer->lines, PassRoad::Shortcuts);
    const PassOutcome b = normalize_continuation_markers(full, buffer->lines, PassRoad::Full);
    EXPECT_EQ(a, b) << label;
    EXPECT_EQ(shortcuts.lines, full.lines) << label;
}

TEST(ContinuationMarkerShortcutProperty, ALineWithoutAnAmpersandIsPassedOverAsTheWalkWouldPassIt) {
    for_each_case_text([](const std::string& label, const std::string& text) { expect_same_marker_roads(text, label); });
    // Lines without '&' inside and between continued statements, strings
    // and Hollerith constants left open, and "!$" lines of both kinds.
    std::mt19937 rng(5209);
    constexpr std::string_view kLines[] = {
        "x = a+&",      "  &b",          "  b",          "s = 'abc&",     "  def'",        "s = 'abc",
        "  &def' //&",  "call f(6Habcd&", "&ef)",        "call f(6Habc",  "y = 1",         "! note",
        "",             "!$ z = 2 +&",   "!$ & 3",       "!$ 3",          "!$&4",          "!$ s = 'q&",
        "!$ r'",        "#if X",         "#endif",       "  x = al&",     "&pha",          "t = \"a\"\"b",
        "  c\" ! d &",  "  8Habc     &", "  , 1)",       "   & ! c",      "w = 1 ! a & b", "  & #b",
    };
    for (int round = 0; round < 400 && !HasFailure(); ++round) {
        std::string text;
        const int count = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int i = 0; i < count; ++i) {
            text += kLines[std::uniform_int_distribution<std::size_t>(0, std::size(kLines) - 1)(rng)];
            text += '\n';
        }
        expect_same_marker_roads(text, text);
    }
}

}  // namespace
}  // namespace kelvarine::test

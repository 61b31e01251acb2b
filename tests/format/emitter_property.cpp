// Properties of the emitter's writing of a line's code over the corpus and
// the fixtures.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "format/emitter.hpp"
#include "source/regions.hpp"
#include "support/corpus_files.hpp"

namespace kelvarine {
namespace {

// The code written as the emitter first wrote it: the text up to its last
// literal's end and the blanks and tabs before that, one blank kept after a
// last CR, the state advanced by the line scan of its kind.
std::string written_by_the_literal_walk(std::string_view text, bool conditional, TokenizerState& state) {
    const std::uint64_t limit =
        conditional ? last_conditional_literal_end(state, text) : last_literal_end(state, text);
    std::size_t end = text.size();
    while (end > limit && is_blank_or_tab(text[end - 1])) --end;
    if (end < text.size() && end > 0 && text[end - 1] == '\r') ++end;
    return std::string(text.substr(0, end));
}

// Every line of the texts, as "!$" text too, from every kind of state a
// line may be entered with, with and without the blanks and '&' the walk
// turns on, is written and leaves the state as the literal walk has it.
TEST(EmitterProperty, CodeIsWrittenAndLeavesTheStateAsTheLiteralWalkHasIt) {
    std::vector<std::string> lines = {"x = 1", "x = 1  \t", "s = 'a  ", "s = 'a' // &", "s = \"b &", "x = 3habc ",
                                      "call f(a, & ! note", "y = 2 ! it's", "'  ", "&", "& 'x'  ", "z = 1\r  ",
                                      "", " ", "c = 'a''b'  "};
    for (std::string& line : test::corpus_and_fixture_lines()) lines.push_back(std::move(line));
    const std::vector<TokenizerState> entries = {TokenizerState{}, TokenizerState{0, '\''},
                                                 TokenizerState{0, '"'}, TokenizerState{3, 0}};
    const Settings settings;
    for (const std::string& line : lines) {
        for (const bool conditional : {false, true}) {
            for (const TokenizerState& entry : entries) {
                TokenizerState expected_state = entry;
                const std::string expected = written_by_the_literal_walk(line, conditional, expected_state);
                TokenizerState state = entry;
                std::string out;
                emit_code_regions(line, settings, false, conditional, state, out);
                ASSERT_EQ(out, expected) << line;
                ASSERT_TRUE(state == expected_state) << line;
            }
        }
    }
}

}  // namespace
}  // namespace kelvarine

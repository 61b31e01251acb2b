// The scanner's word walk passes over the tokens that are no words without
// handing them out; it must give the words that filtering every token gives,
// and leave the scanner where that filtering leaves it: on generated texts
// (strings, dotted words, numbers, comments, ends inside them) and on every
// line of the corpus and the case fixtures, scanned from each of its bytes.
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "classify/recognizers.hpp"
#include "source/scanner.hpp"
#include "support/case_texts.hpp"
#include "support/random_picks.hpp"

namespace kelvarine {
namespace {

std::optional<ScannerToken> filtered_word_token(Scanner& scanner) {
    while (const std::optional<ScannerToken> token = next_token(scanner)) {
        if (is_word_text(token->text)) return token;
    }
    return std::nullopt;
}

// The number of differences between both walks over `text` from `from`.
int differences(std::string_view text, std::uint64_t from) {
    Scanner words = statement_scanner(text);
    words.position = from;
    Scanner filtered = words;
    while (true) {
        const std::optional<ScannerToken> word = next_word_token(words);
        const std::optional<ScannerToken> expected = filtered_word_token(filtered);
        if (word != expected || words.position != filtered.position) {
            ADD_FAILURE() << "from " << from << " of [" << text << "]";
            return 1;
        }
        if (!word) return 0;
    }
}

std::string generated_text(std::mt19937& rng) {
    static constexpr std::string_view pieces[] = {
        "x", "_a", "9", "1e5", "3h", " ", "\t", "'", "\"", "''", "'a b'", ".", ".and.", ".x", "(", ")", ",",
        "=", "%", "!", "! c", "&", ";", "\r", "\f", "do", "end", "\xff",
    };
    return test::joined_pieces(rng, pieces, 14);
}

TEST(ScannerWordWalk, GivesTheFilteredTokensOnGeneratedTexts) {
    std::mt19937 rng(1218);
    int found = 0;
    for (int round = 0; round < 20000 && found < 20; ++round) {
        const std::string text = generated_text(rng);
        for (std::uint64_t from = 0; from <= text.size() + 1 && found < 20; ++from) found += differences(text, from);
    }
    EXPECT_EQ(found, 0);
}

TEST(ScannerWordWalk, GivesTheFilteredTokensOverTheCorpusAndTheFixtures) {
    std::size_t lines = 0;
    int found = 0;
    test::for_each_case_line(
        [&](std::string_view line) {
            for (std::uint64_t from = 0; from <= line.size() && found < 20; ++from) found += differences(line, from);
            ++lines;
        },
        [&] { return found < 20; });
    EXPECT_GT(lines, 1000u);
    EXPECT_EQ(found, 0);
}

}  // namespace
}  // namespace kelvarine

// One folded lookup of a word's tables answers, for every table, what a
// search of that table answers: over every entry in three letter cases, the
// words of the corpus and the lookup fixtures, and near misses.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/tokens.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/line_rules/case.hpp"

namespace kelvarine::test {
namespace {

// The loops run over table numbers 0 through Attribute's value inclusive, and any mask bit above
// that range counts as an error.
constexpr std::uint8_t kLastTable = static_cast<std::uint8_t>(WordTable::Attribute);

// Bit t of the single folded lookup must agree with a direct search of table t for every t. The
// final check requires all higher bits to be clear; if Attribute were 7, mask >> 8 would have to
// be 0.
void expect_same_tables(std::string_view word) {
    const std::uint16_t mask = word_tables_holding(word);
    for (std::uint8_t t = 0; t <= kLastTable; ++t) {
        const bool bit = (mask & (1U << t)) != 0;
        EXPECT_EQ(bit, word_table_contains(static_cast<WordTable>(t), word)) << word << " table " << int{t};
    }
    EXPECT_EQ(mask >> (kLastTable + 1), 0U) << word;
}

// Upper-cases the characters at even positions only, so "real" becomes "ReAl".
std::string mixed_case(std::string_view word) {
    std::string out(word);
    for (std::size_t i = 0; i < out.size(); i += 2) out[i] = ascii_upper(out[i]);
    return out;
}

// Splits on '\n' and hands each line to the tokenizer with one shared state, so constructs that
// span lines tokenize as they do in the file. The loop runs while begin <= size, so the text after
// the last newline is tokenized too, and it is an empty line when the text ends in '\n'.
void expect_same_tables_for_words_of(const std::string& text) {
    TokenizerState state;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        for (const LineToken& token : tokenize_line(std::string_view(text).substr(begin, end - begin), state)) {
            if (token.kind == TokenKind::Word) expect_same_tables(token.text);
            // A dotted word is checked without its first and last characters, so ".and." is looked
            // up as "and". The size of at least 3 keeps at least one inner character.
            if (token.kind == TokenKind::DottedWord && token.text.size() >= 3) {
                expect_same_tables(token.text.substr(1, token.text.size() - 2));
            }
        }
        begin = end + 1;
    }
}

// Each entry is tried as written, fully upper-cased, mixed-cased, with an extra "x", and with its
// last character removed. The truncation is skipped for one-letter entries, whose result would be
// the empty word that the fixed list below already covers.
TEST(WordTableMasks, OneLookupAnswersEveryTable) {
    for (std::uint8_t t = 0; t <= kLastTable; ++t) {
        for (const std::string_view entry : word_table_entries(static_cast<WordTable>(t))) {
            expect_same_tables(entry);
            std::string upper(entry);
            for (char& c : upper) c = ascii_upper(c);
            expect_same_tables(upper);
            expect_same_tables(mixed_case(entry));
            expect_same_tables(std::string(entry) + "x");
            if (entry.size() > 1) expect_same_tables(entry.substr(0, entry.size() - 1));
        }
    }
    // Edge words: empty, a single letter, non-ASCII bytes alone and after letters, underscores at
    // either end, and an embedded blank.
    for (const char* word : {"", "x", "\xC3\xA9", "SIN\xC3\xA9", "real_", "_real", "rea l"}) expect_same_tables(word);
    for (const std::string& name : corpus_file_names()) {
        expect_same_tables_for_words_of(read_file(test_dir() + "/corpus/" + name));
    }
    // Every regular file under the lookup fixtures is read, at any depth; directories met by the
    // iterator are skipped.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test_dir() + "/fixtures/lookups")) {
        if (entry.is_regular_file()) expect_same_tables_for_words_of(read_file(entry.path().string()));
    }
}

}  // namespace
}  // namespace kelvarine::test

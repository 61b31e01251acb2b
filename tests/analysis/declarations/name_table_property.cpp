// The name table stores each name once, inside its entry's state, and finds
// names by a scan or an open-addressed index. Its answers must be those of
// a plain hash map from folded names to states under the same recording
// rules: the map and its rules are kept here as the reference, and both are
// fed the words of every corpus and fixture text.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/declarations/facts.hpp"
#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/tokens.hpp"
#include "support/corpus_files.hpp"

namespace kelvarine {
namespace {

using ReferenceTable = std::unordered_map<std::string, SpellingState>;

void reference_record(ReferenceTable& table, std::string_view name) {
    if (name.empty()) return;
    auto [entry, inserted] = table.try_emplace(fold_ascii(name));
    SpellingState& state = entry->second;
    if (inserted || state.kind == SpellingKind::Reserved) {
        state = SpellingState{SpellingKind::Known, std::string(name)};
    } else if (state.kind == SpellingKind::Known && state.spelling != name) {
        state = SpellingState{SpellingKind::Ambiguous, {}};
    }
}

void reference_reserve(ReferenceTable& table, std::string_view name) {
    if (name.empty()) return;
    table.try_emplace(fold_ascii(name), SpellingState{SpellingKind::Reserved, {}});
}

void reference_merge(ReferenceTable& target, const ReferenceTable& source) {
    for (const auto& [key, state] : source) {
        auto [entry, inserted] = target.try_emplace(key, state);
        if (inserted) continue;
        SpellingState& current = entry->second;
        if (current.kind == SpellingKind::Ambiguous || state.kind == SpellingKind::Reserved) continue;
        if (current.kind == SpellingKind::Reserved) {
            current = state;
        } else if (!(state.kind == SpellingKind::Known && state.spelling == current.spelling)) {
            current = SpellingState{SpellingKind::Ambiguous, {}};
        }
    }
}

// The words of a text, in order, each as written.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        TokenizerState state{};
        for (const LineToken& token : tokenize_line(std::string_view(text).substr(start, end - start), state)) {
            if (token.kind == TokenKind::Word) words.emplace_back(token.text);
        }
        start = end + 1;
    }
    return words;
}

// Every answer a reader can get: the size, each name's state, a lookup of
// each word as written and folded, and the names iteration gives.
void expect_same_answers(const NameTable& table, const ReferenceTable& reference,
                         const std::vector<std::string>& words, const std::string& where) {
    ASSERT_EQ(table.size(), reference.size()) << where;
    ASSERT_EQ(table.empty(), reference.empty()) << where;
    for (const auto& [key, state] : reference) {
        const auto found = table.find(key);
        ASSERT_NE(found, table.end()) << where << ": " << key;
        ASSERT_EQ(found->second, state) << where << ": " << key;
        ASSERT_EQ(known_spelling_of(found->second), known_spelling_of(state)) << where << ": " << key;
    }
    for (const std::string& word : words) {
        for (const std::string& asked : {word, fold_ascii(word)}) {
            ASSERT_EQ(table.contains(asked), reference.contains(asked)) << where << ": " << asked;
        }
        ASSERT_EQ(map_get_lowercase(table, word), map_get_lowercase(reference, word)) << where << ": " << word;
        ASSERT_EQ(set_contains_lowercase(table, word), set_contains_lowercase(reference, word))
            << where << ": " << word;
    }
    std::vector<std::string> keys;
    for (const auto& [key, state] : table) keys.push_back(key);
    std::vector<std::string> reference_keys;
    for (const auto& [key, state] : reference) reference_keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    std::sort(reference_keys.begin(), reference_keys.end());
    ASSERT_EQ(keys, reference_keys) << where;
}

TEST(NameTableProperty, AnswersAsAHashMapOverTheWordsOfTheCorpusAndTheFixtures) {
    // The words go to several tables (so that some stay small and are
    // scanned, others grow an index), mostly recorded, some reserved, some
    // in upper case as well, so that a name written in another case than
    // its entry's is looked up; the tables are then merged into one, in
    // both directions.
    constexpr std::size_t table_count = 5;
    for (const auto& [name, text] : test::corpus_and_fixture_texts()) {
        std::vector<std::string> words;
        for (std::string& word : words_of(text)) {
            if (words.size() % 7 == 2) {
                std::string upper = word;
                for (char& c : upper) c = ascii_upper(c);
                words.push_back(std::move(upper));
            }
            words.push_back(std::move(word));
        }
        std::vector<NameTable> tables(table_count);
        std::vector<ReferenceTable> references(table_count);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::size_t k = (i * 7 + words[i].size()) % table_count;
            if (i % 5 == 3) {
                reserve_name(tables[k], words[i]);
                reference_reserve(references[k], words[i]);
            } else {
                record_spelling(tables[k], words[i]);
                reference_record(references[k], words[i]);
            }
        }
        for (std::size_t k = 0; k < table_count; ++k) {
            expect_same_answers(tables[k], references[k], words, name + " table " + std::to_string(k));
            NameTable shrunk = tables[k];
            shrunk.shrink_to_fit();
            ASSERT_EQ(shrunk, tables[k]) << name;
        }
        NameTable forward;
        ReferenceTable reference_forward;
        NameTable backward;
        ReferenceTable reference_backward;
        for (std::size_t k = 0; k < table_count; ++k) {
            merge_spelling_table(forward, tables[k]);
            reference_merge(reference_forward, references[k]);
            merge_spelling_table(backward, tables[table_count - 1 - k]);
            reference_merge(reference_backward, references[table_count - 1 - k]);
        }
        expect_same_answers(forward, reference_forward, words, name + " merged");
        expect_same_answers(backward, reference_backward, words, name + " merged backward");
        ASSERT_EQ(forward, backward) << name;
    }
}

// Equality is that of the names and states, not of their order; a state
// replaced through the table keeps its name.
TEST(NameTable, EqualityIgnoresOrderAndSetStateKeepsTheName) {
    NameTable up;
    NameTable down;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("Name_" + std::to_string(i));
    for (const std::string& name : names) record_spelling(up, name);
    for (auto name = names.rbegin(); name != names.rend(); ++name) record_spelling(down, *name);
    EXPECT_EQ(up, down);
    record_spelling(down, "NAME_3");
    EXPECT_NE(up, down);
    EXPECT_EQ(down.at("name_3"), (SpellingState{SpellingKind::Ambiguous, {}}));
    EXPECT_EQ(down.find("name_3")->key(), "name_3");
    down.insert_or_assign("name_3", SpellingState{SpellingKind::Known, "nAME_3"});
    EXPECT_EQ(down.at("name_3"), (SpellingState{SpellingKind::Known, "nAME_3"}));
    EXPECT_FALSE(down.contains("Name_3"));
}

// A scope record holds a table inline and most tables stay small, so the
// index a large one grows lives beside the table.
TEST(NameTable, KeepsItsIndexOutOfItsOwnRoom) { EXPECT_LE(sizeof(NameTable), 32u); }

// A spelling keeps its bytes as a std::string would, whichever room holds
// them: every length around the in-place limit, any byte, through copies,
// moves and assignments between the two rooms.
TEST(SpellingText, KeepsAnyBytesAsAStringDoes) {
    static_assert(sizeof(NameEntry) == 16);
    std::vector<std::string> texts;
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>((i * 37 + size * 11) % 256));
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const SpellingText kept(text);
        EXPECT_EQ(kept.view(), text);
        EXPECT_EQ(std::string(kept), text);
        EXPECT_EQ(kept.size(), text.size());
        EXPECT_EQ(kept.empty(), text.empty());
        EXPECT_TRUE(kept == text);
        EXPECT_TRUE(kept == std::string_view(text));
        SpellingText copy = kept;
        EXPECT_TRUE(copy == kept);
        SpellingText moved = std::move(copy);
        EXPECT_EQ(moved.view(), text);
        for (const std::string& other : texts) {
            SpellingText assigned(other);
            assigned = kept;
            EXPECT_EQ(assigned.view(), text);
            EXPECT_EQ(assigned == SpellingText(other), text == other);
            SpellingText taken(other);
            taken = SpellingText(text);
            EXPECT_EQ(taken.view(), text);
        }
        SpellingText& self = moved;
        moved = self;
        EXPECT_EQ(moved.view(), text);
    }
    EXPECT_TRUE(SpellingText("name") == "name");
    EXPECT_FALSE(SpellingText("name") != "name");
    EXPECT_TRUE(SpellingText() == "");
}

}  // namespace
}  // namespace kelvarine

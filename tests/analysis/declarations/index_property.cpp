// The index finds a name's innermost holder through its holder lists, keyed
// by folded name and searched with the word as written. Its answers must be
// those of the plain road kept here as the reference: fold the word, then
// ask each scope of the chain in turn, innermost first. Both are fed every
// word of every corpus and fixture text, at its own line, as written, in
// upper case and in mixed case.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/declarations/index.hpp"
#include "base/ascii.hpp"
#include "support/corpus_files.hpp"
#include "support/facts_dump.hpp"

namespace kelvarine {
namespace {

// The entries of the folded word in `tables` along the line's chain,
// innermost first; empty for a line past the chains.
std::vector<const SpellingState*> reference_chain_entries(const std::vector<NameTable>& tables,
                                                          const DeclarationIndex& index, std::uint64_t line,
                                                          std::string_view word) {
    std::vector<const SpellingState*> entries;
    const std::optional<ScopeChain> chain = index.line_scope_chains.chain_of_line(line);
    if (!chain) return entries;
    const std::string folded = fold_ascii(word);
    for (const std::uint64_t scope : *chain) {
        const auto found = tables[scope].find(folded);
        if (found != tables[scope].end()) entries.push_back(&found->second);
    }
    return entries;
}

ScopeLookup reference_lookup(const DeclarationIndex& index, std::uint64_t line, std::string_view word) {
    const std::vector<const SpellingState*> entries = reference_chain_entries(index.declared_names, index, line, word);
    if (entries.empty()) return scope_lookup::Absent{};
    if (const std::optional<std::string_view> spelling = known_spelling_of(*entries.front())) {
        return scope_lookup::DeclaredWithSpelling{*spelling};
    }
    return scope_lookup::DeclaredWithoutSpelling{};
}

// The scope's own table, then its parents' while they are scopes whose
// names it sees as its own.
const SpellingState* reference_declared_entry(const DeclarationIndex& index, const ScopeTree& tree,
                                              std::uint64_t scope, std::string_view word) {
    const std::string folded = fold_ascii(word);
    const std::uint64_t root = index.declared_root[scope];
    for (std::optional<std::uint64_t> at = scope; at && *at >= root; at = tree.scopes[*at].parent) {
        const auto found = index.declared_names[*at].find(folded);
        if (found != index.declared_names[*at].end()) return &found->second;
    }
    return nullptr;
}

// The runs of name bytes and of bytes from 0x80 up, each with its line.
struct PlacedWord {
    std::uint64_t line = 0;
    std::string word;
};

std::vector<PlacedWord> placed_words(const std::string& text) {
    std::vector<PlacedWord> words;
    std::uint64_t line = 0;
    std::string word;
    const auto finish = [&] {
        if (!word.empty()) words.push_back(PlacedWord{line, word});
        word.clear();
    };
    for (const char c : text) {
        if (is_name_byte(c) || static_cast<unsigned char>(c) >= 0x80) {
            word += c;
            continue;
        }
        finish();
        if (c == '\n') ++line;
    }
    finish();
    return words;
}

std::vector<std::string> case_variants(const std::string& word) {
    std::string upper = word;
    for (char& c : upper) c = ascii_upper(c);
    std::string mixed = word;
    for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = ascii_upper(mixed[i]);
    for (std::size_t i = 1; i < mixed.size(); i += 2) mixed[i] = ascii_lower(mixed[i]);
    return {word, upper, mixed};
}

TEST(ScopeLookupsProperty, AnswerAsTheChainWalkOverTheWordsOfTheCorpusAndTheFixtures) {
    for (const auto& [name, text] : test::corpus_and_fixture_texts()) {
        const test::AnalysedText analysed = test::analyse_text(text);
        const DeclarationIndex& index = analysed.index;
        const std::uint64_t lines = index.line_scope_chains.size();
        for (const PlacedWord& placed : placed_words(text)) {
            for (const std::string& word : case_variants(placed.word)) {
                for (const std::uint64_t line : {placed.line, placed.line + lines}) {
                    ASSERT_EQ(lookup_in_scope_tables(index, line, word), reference_lookup(index, line, word))
                        << name << " line " << line << " " << word;
                    const std::vector<const SpellingState*> units =
                        reference_chain_entries(index.visible_names, index, line, word);
                    ASSERT_EQ(unit_name_entries(index, line, word), units) << name << " line " << line << " " << word;
                    ASSERT_EQ(is_unit_name_at_line(index, line, word), !units.empty()) << name << " " << word;
                }
                if (placed.line < lines) {
                    const std::uint64_t scope = index.line_scope_chains.line_scope[placed.line];
                    ASSERT_EQ(declared_entry(index, scope, word),
                              reference_declared_entry(index, analysed.tree, scope, word))
                        << name << " scope " << scope << " " << word;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvarine

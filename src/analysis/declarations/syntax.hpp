// Token-level recognisers for declaration statements: whether a segment is a
// type declaration or an attribute statement, where its "::" or entity list
// begins, which names it declares, and which names a FINAL, GENERIC or
// PROCEDURE binding introduces. Not a parser: what it does not recognise
// declares nothing. Reads `tokenize_line` tokens; checks every index; never fails.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "source/tokens.hpp"

namespace kelvarine {

enum class DeclarationShapeKind : std::uint8_t {
    DoubleColon = 0,    // the index is the "::", or the first comma when attributes follow it
    NoDoubleColon = 1,  // the index is the first token of the entity list
    NotDeclaration = 2, // the index means nothing
};

struct DeclarationShape {
    DeclarationShapeKind kind = DeclarationShapeKind::NotDeclaration;
    std::size_t index = 0;

    bool operator==(const DeclarationShape&) const = default;
};

DeclarationShape find_declaration_double_colon(std::span<const LineToken> tokens);

// Advances `cursor` past the first "::" at depth 0 and answers true; without
// one the cursor ends at tokens.size() and the answer is false.
bool skip_past_double_colon(std::span<const LineToken> tokens, std::size_t& cursor);

// The index of the first ')' after `index` at the depth of the token there;
// none when `index` is the last token, out of range, or no such ')' follows.
std::optional<std::size_t> matching_close_paren(std::span<const LineToken> tokens, std::size_t index);

// Steps of find_declaration_double_colon, each at a token position: the index
// after a CHARACTER length (`position` at the '*'), and the shapes after BIND
// (at the token after BIND), IMPORT (at IMPORT) and ENUMERATION (at it).
std::optional<std::size_t> skip_char_length(std::span<const LineToken> tokens, std::size_t position);
DeclarationShape shape_after_bind(std::span<const LineToken> tokens, std::size_t position);
DeclarationShape shape_after_import(std::span<const LineToken> tokens, std::size_t position);
DeclarationShape shape_after_enumeration_type(std::span<const LineToken> tokens, std::size_t position);

// The names of the entity list that begins at `start`, as written. After "="
// or "=>" everything up to the next depth-0 comma is an initialiser.
std::vector<std::string_view> collect_entity_names(std::span<const LineToken> tokens, std::size_t start);

// The names one statement declares (none for PUBLIC, PRIVATE, IMPORT, USE,
// FINAL, GENERIC and derived-type definitions); views into the tokens' text.
std::vector<std::string_view> declaration_entity_names_of_tokens(std::span<const LineToken> tokens);
// The names a FINAL, GENERIC or PROCEDURE binding statement introduces.
std::vector<std::string_view> generic_statement_names_of_tokens(std::span<const LineToken> tokens);

// The same two on a statement text, tokenized afresh; owned copies.
std::vector<std::string> declaration_entity_names(std::string_view text);
std::vector<std::string> generic_statement_names(std::string_view text);

// ---- Token tests shared by the declaration analyses ----

// The two-byte "::" token.
bool is_double_colon(const LineToken& token);
// A token whose whole text is the one byte `c`, whatever its kind.
bool is_one_char_token(const LineToken& token, char c);
// The first "::" at depth 0 at or after `from`.
std::optional<std::size_t> first_depth_zero_double_colon(std::span<const LineToken> tokens, std::size_t from);
// The first index at or after `from` that is not a number token (a label).
std::size_t skip_label_numbers(std::span<const LineToken> tokens, std::size_t from);

// ---- Reading the first word without tokenizing ----

enum class LeadKind : std::uint8_t {
    Word,     // `word` is the first token after the leading number tokens, and a word
    NoWord,   // the first token after the leading number tokens is missing or not a word
    Unknown,  // only the tokens can tell (a label runs into a letter, or '.' or a sign comes first)
};

struct LeadingWord {
    LeadKind kind = LeadKind::Unknown;
    std::string_view word;  // a view into the text; Word only

    bool operator==(const LeadingWord&) const = default;
};

// What the tokens of a fresh-state tokenization would show first after the
// labels of a segment, read from its bytes; agrees with the tokens whenever
// it answers Word or NoWord. Lets a reader pass over most executable
// statements without tokenizing them.
LeadingWord leading_word(std::string_view text);

// A statement whose first word (after labels) is not one of these declares
// nothing by declaration_entity_names_of_tokens and introduces nothing by
// generic_statement_names_of_tokens.
bool may_begin_declaration(std::string_view word);

// A word of at most 16 bytes, folded and packed into two integers, so that a
// set of keywords is searched with integer comparisons only.
struct PackedWord {
    std::uint64_t high = 0;  // bytes 0-7
    std::uint64_t low = 0;   // bytes 8-15

    bool operator==(const PackedWord&) const = default;
    auto operator<=>(const PackedWord&) const = default;
};

// None for a word longer than 16 bytes. Names hold no NUL byte, so the
// zero padding keeps words of different lengths apart.
constexpr std::optional<PackedWord> pack_folded_word(std::string_view word) {
    if (word.size() > 16) return std::nullopt;
    PackedWord packed;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto folded = static_cast<std::uint64_t>(static_cast<unsigned char>(ascii_lower(word[i])));
        if (i < 8) {
            packed.high |= folded << (8 * (7 - i));
        } else {
            packed.low |= folded << (8 * (15 - i));
        }
    }
    return packed;
}

// The packed, sorted set of the given lower-case words (each at most 16 bytes).
template <std::size_t N>
constexpr std::array<PackedWord, N> packed_word_set(const std::array<std::string_view, N>& words) {
    std::array<PackedWord, N> set{};
    for (std::size_t i = 0; i < N; ++i) set[i] = pack_folded_word(words[i]).value();
    std::sort(set.begin(), set.end());
    return set;
}

// `word` folded belongs to a set made by packed_word_set.
bool is_word_in(std::string_view word, std::span<const PackedWord> set);

// A fresh-state tokenization of one statement segment.
std::vector<LineToken> tokenize_statement(std::string_view text);

}  // namespace kelvarine

// Token-level recognisers for declaration statements: whether a segment is a
// type declaration or an attribute statement, where its "::" or entity list
// begins, which names it declares, and which names a FINAL, GENERIC or
// PROCEDURE binding introduces. Not a parser: what it does not recognise
// declares nothing. Reads `tokenize_line` tokens; checks every index; never fails.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// The same three into `names`, which they clear first: a reader of many
// statements keeps one buffer instead of an allocation per declaration.
void collect_entity_names_into(std::span<const LineToken> tokens, std::size_t start,
                               std::vector<std::string_view>& names);
void declaration_entity_names_into(std::span<const LineToken> tokens, std::vector<std::string_view>& names);
void generic_statement_names_into(std::span<const LineToken> tokens, std::vector<std::string_view>& names);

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

// Type keywords, attribute-statement keywords and the other words with which
// a declaration or binding statement begins.
inline constexpr std::array<std::string_view, 35> kDeclarationStartWords{
    "allocatable", "asynchronous", "bind",      "character", "class",     "classof",         "codimension",
    "complex",     "contiguous",   "dimension", "double",    "doubleprecision", "enumeration", "enumerator",
    "external",    "final",        "generic",   "import",    "integer",   "intent",          "intrinsic",
    "logical",     "optional",     "pointer",   "private",   "procedure", "protected",       "public",
    "real",        "save",         "target",    "type",      "typeof",    "value",           "volatile",
};

// A statement whose first word (after labels) is not one of
// `kDeclarationStartWords` declares nothing by
// declaration_entity_names_of_tokens and introduces nothing by
// generic_statement_names_of_tokens.
bool may_begin_declaration(std::string_view word);

// A word of at most 16 bytes, folded and packed into two integers, so that a
// set of keywords is searched with integer comparisons only.
struct PackedWord {
    std::uint64_t first = 0;   // bytes 0-7, byte i at bits 8i to 8i+7
    std::uint64_t second = 0;  // bytes 8-15 the same way

    bool operator==(const PackedWord&) const = default;
    auto operator<=>(const PackedWord&) const = default;
};

// None for a word longer than 16 bytes. Names hold no NUL byte, so the
// zero padding keeps words of different lengths apart. Every leading word of
// a text is packed: where the machine's integers keep their low byte first,
// the bytes are read by at most two loads a half, which overlap where the
// word is shorter than they are (an overlapped byte is read twice into the
// same place), and folded eight at a time.
constexpr std::optional<PackedWord> pack_folded_word(std::string_view word) {
    const std::size_t size = word.size();
    if (size > 16) return std::nullopt;
    std::array<std::uint64_t, 2> halves{};
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        const auto load = [&word](std::size_t at, auto kind) {
            decltype(kind) value;
            std::memcpy(&value, word.data() + at, sizeof value);
            return static_cast<std::uint64_t>(value);
        };
        if (size > 8) {
            halves[0] = load(0, std::uint64_t{});
            halves[1] = load(size - 8, std::uint64_t{}) >> (8 * (16 - size));
        } else if (size >= 4) {
            halves[0] = load(0, std::uint32_t{}) | load(size - 4, std::uint32_t{}) << (8 * (size - 4));
        } else if (size > 0) {
            halves[0] = load(0, std::uint8_t{}) | load(size / 2, std::uint8_t{}) << (8 * (size / 2)) |
                        load(size - 1, std::uint8_t{}) << (8 * (size - 1));
        }
    } else {
        for (std::size_t i = 0; i < word.size(); ++i) {
            halves[i / 8] |= static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) << (8 * (i % 8));
        }
    }
    return PackedWord{fold_ascii_bytes(halves[0]), fold_ascii_bytes(halves[1])};
}

// A set of lower-case words of 1 to 16 bytes, packed into an open-addressed
// table at least four times their number, so that a lookup mostly compares
// one slot. Built at compile time.
template <std::size_t N>
class PackedWordSet {
public:
    constexpr explicit PackedWordSet(const std::array<std::string_view, N>& words) {
        for (const std::string_view word : words) {
            const PackedWord packed = pack_folded_word(word).value();
            std::size_t slot = slot_of(packed);
            while (slots_[slot] != PackedWord{} && slots_[slot] != packed) slot = (slot + 1) % kSlots;
            slots_[slot] = packed;
        }
    }

    // `word` folded is one of the set's words.
    bool contains(std::string_view word) const {
        const std::optional<PackedWord> packed = pack_folded_word(word);
        if (!packed || *packed == PackedWord{}) return false;
        for (std::size_t slot = slot_of(*packed);; slot = (slot + 1) % kSlots) {
            if (slots_[slot] == *packed) return true;
            if (slots_[slot] == PackedWord{}) return false;
        }
    }

private:
    static constexpr std::size_t kSlots = std::bit_ceil(N * 4);

    static constexpr std::size_t slot_of(const PackedWord& word) {
        const std::uint64_t mixed = (word.first ^ (word.second * 0xff51afd7ed558ccdULL)) * 0x9e3779b97f4a7c15ULL;
        return static_cast<std::size_t>(mixed >> 32) % kSlots;
    }

    std::array<PackedWord, kSlots> slots_{};  // the empty word marks a free slot
};

// A fresh-state tokenization of one statement segment.
std::vector<LineToken> tokenize_statement(std::string_view text);

}  // namespace kelvarine

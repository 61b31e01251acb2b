// Word lookups, statement shape tests and the constant word tables shared by
// the source model, the line rules, the analyses and the case pass. Fortran
// words are compared after folding ASCII letters only (base/ascii); name
// tables hold lower-case keys, so a lookup folds the probe and compares bytes;
// the word tables are sorted lower-case lists searched by bisection with the
// probe folded. Everything here reads its arguments only, keeps no view of
// them, never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/settings.hpp"
#include "source/tokens.hpp"

namespace kelvarine {

// The token is a word (not a dotted word, number or other kind) equal to the
// keyword after folding both. Inline: the rules ask it of nearly every token.
inline bool word_token_eq_ignore_case(const LineToken& token, std::string_view keyword) {
    if (token.kind != TokenKind::Word || token.text.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (ascii_lower(token.text[i]) != ascii_lower(keyword[i])) return false;
    }
    return true;
}

// The same, asked of the token at `index`; false past the end, so that a
// rule may look ahead without counting first.
inline bool word_at(std::span<const LineToken> tokens, std::size_t index, std::string_view keyword) {
    return index < tokens.size() && word_token_eq_ignore_case(tokens[index], keyword);
}

// 1 when token 0 is a number (a statement label), else 0.
inline std::size_t statement_start(std::span<const LineToken> tokens) {
    return !tokens.empty() && tokens[0].kind == TokenKind::Number ? 1 : 0;
}

inline bool kind_at(std::span<const LineToken> tokens, std::size_t index, TokenKind kind) {
    return index < tokens.size() && tokens[index].kind == kind;
}

// The folded word is a key of the table, whatever its value. The table is any
// standard set or map keyed by lower-case std::string.
template <class Table>
bool set_contains_lowercase(const Table& table, std::string_view word) {
    if (table.empty()) return false;
    return table.find(fold_ascii(word)) != table.end();
}

// The spelling stored under the folded word when its state is known; none
// when the key is absent, reserved or ambiguous. The table maps lower-case
// std::string keys to spelling states; `known_spelling_of(state)` (found next
// to the state's type) gives the known spelling, or none. The view points
// into the table.
template <class Table>
std::optional<std::string_view> map_get_lowercase(const Table& table, std::string_view word) {
    if (table.empty()) return std::nullopt;
    const auto found = table.find(fold_ascii(word));
    if (found == table.end()) return std::nullopt;
    return known_spelling_of(found->second);
}

// The word in a keyword case; Preserve gives an unchanged copy. Only ASCII
// letters change; the length never does.
std::string apply_word_case(std::string_view word, KeywordCase keyword_case);

// Token 0 (or token 1 after a label) is the word FORMAT and a `(` follows it.
bool is_format_statement(std::span<const LineToken> tokens);

// The index of the `)` closing the condition of a logical IF that begins the
// statement (after an optional label and an optional ELSE); none otherwise.
std::optional<std::size_t> logical_if_close(std::span<const LineToken> tokens);

// The statement is COMMON, NAMELIST, SAVE or BIND(...) (after an optional
// label) and assigns nothing (no `=` or "=>" at depth 0): its slashes at
// depth 0 enclose common block and group names, not a division.
bool slashes_enclose_names(std::span<const LineToken> tokens);

// The statement declares something: a type spec or a declaration attribute
// word begins it, and it does not assign to a variable of that name.
bool is_declaration_statement(std::span<const LineToken> tokens);

// Whether a statement fact may hold of the statement `text` (read from a
// fresh tokenizer state): false only when the text begins with a word
// (after blanks) that begins no keyword a fact reads first, and holds no
// "::", no BIND, and no '=' that a word may join to a '(' or ',' before it.
// Every fact of such a text is false; most assignments are such texts.
bool may_hold_statement_facts(std::string_view text);

// Where the entities of a declaration without "::" would begin: the first
// token after its type spec and the length, kind or parameters that follow
// it, when that token is a word; none otherwise.
std::optional<std::size_t> declaration_entities_start(std::span<const LineToken> tokens);

// A FUNCTION statement with a type before FUNCTION (`REAL*8 FUNCTION f(x)`):
// it begins like a declaration but declares no entities.
bool is_typed_function_statement(std::span<const LineToken> tokens);

// A type spec beginning at token `start`: the number of its keyword tokens
// (1, or 2 for DOUBLE PRECISION and DOUBLE COMPLEX); none when there is none.
std::optional<std::size_t> match_type_spec(std::span<const LineToken> tokens, std::size_t start);

// The index of the PRINT, READ or WRITE keyword that begins the statement
// (after an optional label or a leading logical IF); none otherwise.
std::optional<std::size_t> io_keyword_position(std::span<const LineToken> tokens);

// ---- Word tables ----

enum class WordTable : std::uint8_t {
    Keyword = 0,             // statement and attribute keywords
    FusedKeyword = 1,        // newer keywords written as one word
    IntrinsicProcedure = 2,  // intrinsic procedures (keywords only before `(` or after CALL)
    CommonWord = 3,          // frequent intrinsics, inner words of dotted operators and logical constants
    IntrinsicModule = 4,
    IoSpecifier = 5,         // specifiers of the I/O statements
    ExtraWord = 6,
    Attribute = 7,           // attributes that are keywords only in a declaration with `::`
};

// A fused keyword and the two words it splits into.
struct SplitKeyword {
    std::string_view fused;
    std::string_view spaced;  // the same letters with one blank between the two words
};

// The folded word is an entry of the table (whole word, equal length).
bool word_table_contains(WordTable table, std::string_view word);

// The entries of a table, in their sorted order.
std::span<const std::string_view> word_table_entries(WordTable table);

// The spaced form of a fused keyword that splits (DOUBLEPRECISION, ELSEWHERE,
// the END forms of CRITICAL, ENUM, PROCEDURE, SUBMODULE and TEAM); none for
// any other word.
std::optional<std::string_view> split_keyword_spaced_form(std::string_view word);

// The split pairs, sorted by their fused form.
std::span<const SplitKeyword> split_keyword_entries();

// The spaced form of a fused statement keyword (ENDIF, SELECTTYPE,
// ENDBLOCKDATA, ...; the spaced form may hold more than one blank); none for
// any other word.
std::optional<std::string_view> compound_keyword_spaced_form(std::string_view word);

// The compound pairs, sorted by their fused form.
std::span<const SplitKeyword> compound_keyword_entries();

}  // namespace kelvarine

/*
 * Decides from the tokens of one statement whether it declares entities, and where its entity list
 * starts, then reads the declared names from that list. find_declaration_double_colon reads the
 * first word after one label and hands off to a shape_after_* step. That step walks past the
 * keyword's parenthesised parts and lets the next depth-0 token decide. The resulting
 * DeclarationShape says whether the names follow a "::" or start at its index. The name readers
 * call it first, drop statements that declare nothing, then pass the list start to one depth-0
 * state machine. leading_word and may_begin_declaration let a caller reject most statements from
 * raw bytes before tokenizing.
 */
#include "analysis/declarations/syntax.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/name_bytes.hpp"

namespace kelvarine {
namespace {

using Kind = DeclarationShapeKind;

// The shared rejection; its index of 0 means nothing, and callers test only the kind.
constexpr DeclarationShape not_declaration{Kind::NotDeclaration, 0};

// Words that begin an attribute statement, each shorter than 16 bytes.
constexpr std::array<std::string_view, 17> kAttributeWords = {
    "allocatable", "asynchronous", "codimension", "contiguous", "dimension", "external",
    "intrinsic",   "optional",     "pointer",     "protected",  "target",    "value",
    "volatile",    "public",       "private",     "final",      "enumerator",
};

// Any text of 16 bytes or more is rejected before the case-insensitive compares, since no listed
// word is that long.
bool is_attribute_word(const LineToken& token) {
    if (token.kind != TokenKind::Word || token.text.size() >= 16) return false;
    for (std::string_view word : kAttributeWords) {
        if (word_token_eq_ignore_case(token, word)) return true;
    }
    return false;
}

bool is_operator(const LineToken& token, std::string_view text) {
    return token.kind == TokenKind::Operator && token.text == text;
}

// Searches the whole statement from token 0, not from the current position, so a depth-0 "::"
// anywhere counts.
bool has_depth_zero_double_colon(std::span<const LineToken> tokens) {
    return first_depth_zero_double_colon(tokens, 0).has_value();
}

// The decision on the token after a type spec and its selectors.
DeclarationShape shape_at_entity_start(std::span<const LineToken> tokens, std::size_t p) {
    // A token inside parentheses or past the end cannot start the list. A word starts it unless it
    // is FUNCTION followed by a name, as in "integer function f(x)", which opens a function
    // instead. A comma is accepted only when a depth-0 "::" exists, so "real, dimension(3) :: a"
    // gives DoubleColon at the comma while "real, x" is rejected.
    if (p >= tokens.size() || tokens[p].depth != 0) return not_declaration;
    const LineToken& token = tokens[p];
    if (token.kind == TokenKind::Word) {
        if (word_token_eq_ignore_case(token, "function") && kind_at(tokens, p + 1, TokenKind::Word)) return not_declaration;
        return {Kind::NoDoubleColon, p};
    }
    if (token.kind == TokenKind::Comma) {
        return has_depth_zero_double_colon(tokens) ? DeclarationShape{Kind::DoubleColon, p} : not_declaration;
    }
    if (is_double_colon(token)) return {Kind::DoubleColon, p};
    return not_declaration;
}

// The decision on the token after an attribute keyword (or INTENT(...)).
DeclarationShape shape_after_attribute(std::span<const LineToken> tokens, std::size_t t) {
    // Only a word (the list begins there, as in "optional x") or a "::" is accepted; a comma or a
    // token at nonzero depth rejects the statement.
    if (t >= tokens.size() || tokens[t].depth != 0) return not_declaration;
    if (tokens[t].kind == TokenKind::Word) return {Kind::NoDoubleColon, t};
    if (is_double_colon(tokens[t])) return {Kind::DoubleColon, t};
    return not_declaration;
}

// Scans every later depth-0 token, so words between the type and FUNCTION, as in "real elemental
// function f(x)", still mark a function statement.
bool has_typed_function(std::span<const LineToken> tokens, std::size_t from) {
    for (std::size_t i = from; i + 1 < tokens.size(); ++i) {
        if (tokens[i].depth == 0 && word_token_eq_ignore_case(tokens[i], "function") && tokens[i + 1].kind == TokenKind::Word &&
            tokens[i + 1].depth == 0) {
            return true;
        }
    }
    return false;
}

DeclarationShape shape_after_type_spec(std::span<const LineToken> tokens, std::size_t s, std::size_t k) {
    std::size_t p = s + k;
    // CLASS DEFAULT, CLASS IS and TYPE IS are SELECT TYPE guards, not declarations, so they are
    // rejected before any other test.
    if (word_token_eq_ignore_case(tokens[s], "class") && (word_at(tokens, p, "default") || word_at(tokens, p, "is"))) {
        return not_declaration;
    }
    if (word_token_eq_ignore_case(tokens[s], "type") && word_at(tokens, p, "is")) return not_declaration;
    if (has_typed_function(tokens, p)) return not_declaration;
    if (kind_at(tokens, p, TokenKind::OpenBracket)) return not_declaration;
    // A parenthesised selector such as "(kind=8)" is skipped whole; an unclosed one rejects the
    // statement.
    if (kind_at(tokens, p, TokenKind::OpenParen)) {
        const std::optional<std::size_t> close = matching_close_paren(tokens, p);
        if (!close) return not_declaration;
        p = *close + 1;
    }
    // A depth-0 old-style length is skipped next. Example: "character*10 name" has '*' at 1,
    // skip_char_length returns 3, and shape_at_entity_start sees "name".
    if (p < tokens.size() && tokens[p].depth == 0 && is_one_char_token(tokens[p], '*')) {
        const std::optional<std::size_t> after = skip_char_length(tokens, p);
        if (!after) return not_declaration;
        p = *after;
    }
    return shape_at_entity_start(tokens, p);
}

DeclarationShape shape_after_intent(std::span<const LineToken> tokens, std::size_t s) {
    // INTENT must be followed by its parenthesised list; the token after the ')' then decides as
    // for any attribute, so "intent(in) :: x" gives DoubleColon at the "::".
    if (!kind_at(tokens, s + 1, TokenKind::OpenParen)) return not_declaration;
    const std::optional<std::size_t> close = matching_close_paren(tokens, s + 1);
    if (!close) return not_declaration;
    return shape_after_attribute(tokens, *close + 1);
}

DeclarationShape shape_after_procedure(std::span<const LineToken> tokens, std::size_t s) {
    // The parenthesised interface is optional. A comma after PROCEDURE or its parentheses needs a
    // later depth-0 "::", as after a type spec.
    std::size_t t = s + 1;
    if (kind_at(tokens, t, TokenKind::OpenParen)) {
        const std::optional<std::size_t> close = matching_close_paren(tokens, t);
        if (!close) return not_declaration;
        t = *close + 1;
    }
    if (t >= tokens.size() || tokens[t].depth != 0) return not_declaration;
    if (tokens[t].kind == TokenKind::Comma) {
        return has_depth_zero_double_colon(tokens) ? DeclarationShape{Kind::DoubleColon, t} : not_declaration;
    }
    return shape_after_attribute(tokens, t);
}

DeclarationShape shape_after_save(std::span<const LineToken> tokens, std::size_t s) {
    const std::size_t t = s + 1;
    if (t >= tokens.size() || tokens[t].depth != 0) return not_declaration;
    // A '/' opens a common-block name, as in "save /blk/", and the list starts on the slash
    // itself.
    if (is_one_char_token(tokens[t], '/')) return {Kind::NoDoubleColon, t};
    return shape_after_attribute(tokens, t);
}

}  // namespace

bool is_double_colon(const LineToken& token) { return token.kind == TokenKind::Operator && token.text == "::"; }

bool is_one_char_token(const LineToken& token, char c) { return token.text.size() == 1 && token.text[0] == c; }

std::optional<std::size_t> first_depth_zero_double_colon(std::span<const LineToken> tokens, std::size_t from) {
    for (std::size_t i = from; i < tokens.size(); ++i) {
        if (tokens[i].depth == 0 && is_double_colon(tokens[i])) return i;
    }
    return std::nullopt;
}

// Skips every leading number token, not just one.
std::size_t skip_label_numbers(std::span<const LineToken> tokens, std::size_t from) {
    while (from < tokens.size() && tokens[from].kind == TokenKind::Number) ++from;
    return from;
}

// Blanks are skipped, a digit run counts as a label only when a blank or the end follows, and the
// first letter starts a word running over name bytes. Example: "  100 continue" gives Word
// "continue", "10 = x" gives NoWord at '=', and "1e5" gives Unknown.
LeadingWord leading_word(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (is_line_whitespace(c)) {
            ++at;
        } else if (is_ascii_digit(c)) {
            while (at < text.size() && is_ascii_digit(text[at])) ++at;
            // A label must end at a blank: "10H" opens a Hollerith constant,
            // "1e5" and "1.5" are numbers with more than digits.
            if (at < text.size() && !is_line_whitespace(text[at])) return {LeadKind::Unknown, {}};
        } else if (is_ascii_letter(c)) {
            std::size_t end = at + 1;
            while (end < text.size() && name_byte(text[end])) ++end;
            return {LeadKind::Word, text.substr(at, end - at)};
        } else if (c == '.' || c == '+' || c == '-') {
            return {LeadKind::Unknown, {}};
        } else {
            return {LeadKind::NoWord, {}};
        }
    }
    return {LeadKind::NoWord, {}};
}

namespace {

// Lookups fold the word before comparing, and any word over 16 bytes is never a member.
constexpr PackedWordSet kDeclarationStarts(kDeclarationStartWords);

}  // namespace

bool may_begin_declaration(std::string_view word) { return kDeclarationStarts.contains(word); }

// A new TokenizerState each call keeps state from any earlier line out of this statement.
std::vector<LineToken> tokenize_statement(std::string_view text) {
    TokenizerState state{};
    return tokenize_line(text, state);
}

// Pairs the token at `index` with the first later ')' of the same depth, so a '(' and its ')' must
// share a depth. The kind at `index` is not checked; callers pass a '('.
std::optional<std::size_t> matching_close_paren(std::span<const LineToken> tokens, std::size_t index) {
    if (index + 1 >= tokens.size()) return std::nullopt;
    const std::uint64_t depth = tokens[index].depth;
    for (std::size_t i = index + 1; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::CloseParen && tokens[i].depth == depth) return i;
    }
    return std::nullopt;
}

bool skip_past_double_colon(std::span<const LineToken> tokens, std::size_t& cursor) {
    const std::optional<std::size_t> found = first_depth_zero_double_colon(tokens, cursor);
    cursor = found ? *found + 1 : tokens.size();
    return found.has_value();
}

// A '(' after the '*' is skipped to its ')', and a word followed by '(' is skipped with its
// parentheses. Any other single token is the length, giving two past the '*'. The result can equal
// tokens.size(), which the next step rejects.
std::optional<std::size_t> skip_char_length(std::span<const LineToken> tokens, std::size_t position) {
    const std::size_t next = position + 1;
    if (next >= tokens.size()) return std::nullopt;
    if (tokens[next].kind == TokenKind::OpenParen) {
        const std::optional<std::size_t> close = matching_close_paren(tokens, next);
        if (!close) return std::nullopt;
        return *close + 1;
    }
    if (tokens[next].kind == TokenKind::Word && kind_at(tokens, next + 1, TokenKind::OpenParen)) {
        const std::optional<std::size_t> close = matching_close_paren(tokens, next + 1);
        if (!close) return std::nullopt;
        return *close + 1;
    }
    return position + 2;
}

// After "bind(c)" a '/' starts a common-block list, as in "bind(c) /blk/"; otherwise the next
// token decides as for an attribute.
DeclarationShape shape_after_bind(std::span<const LineToken> tokens, std::size_t position) {
    if (!kind_at(tokens, position, TokenKind::OpenParen)) return not_declaration;
    const std::optional<std::size_t> close = matching_close_paren(tokens, position);
    if (!close) return not_declaration;
    const std::size_t t = *close + 1;
    if (t >= tokens.size() || tokens[t].depth != 0) return not_declaration;
    if (is_one_char_token(tokens[t], '/')) return {Kind::NoDoubleColon, t};
    return shape_after_attribute(tokens, t);
}

// A comma right after IMPORT rejects the statement, so only forms like "import a, b" or "import ::
// a" count.
DeclarationShape shape_after_import(std::span<const LineToken> tokens, std::size_t position) {
    const std::size_t t = position + 1;
    if (t >= tokens.size() || tokens[t].kind == TokenKind::Comma) return not_declaration;
    return shape_after_attribute(tokens, t);
}

// Two past ENUMERATION is the token after TYPE; a comma there needs a depth-0 "::", as after a
// type spec.
DeclarationShape shape_after_enumeration_type(std::span<const LineToken> tokens, std::size_t position) {
    const std::size_t t = position + 2;
    if (t >= tokens.size() || tokens[t].depth != 0) return not_declaration;
    if (tokens[t].kind == TokenKind::Comma) {
        return has_depth_zero_double_colon(tokens) ? DeclarationShape{Kind::DoubleColon, t} : not_declaration;
    }
    return shape_after_attribute(tokens, t);
}

DeclarationShape find_declaration_double_colon(std::span<const LineToken> tokens) {
    // Only one leading number is taken as a label here. The type-spec test runs before the keyword
    // tests, so a word match_type_spec accepts never reaches them.
    const std::size_t s = kind_at(tokens, 0, TokenKind::Number) ? 1 : 0;
    if (!kind_at(tokens, s, TokenKind::Word)) return not_declaration;
    if (const std::optional<std::size_t> k = match_type_spec(tokens, s)) return shape_after_type_spec(tokens, s, *k);
    const LineToken& word = tokens[s];
    if (is_attribute_word(word)) return shape_after_attribute(tokens, s + 1);
    if (word_token_eq_ignore_case(word, "intent")) return shape_after_intent(tokens, s);
    if (word_token_eq_ignore_case(word, "procedure")) return shape_after_procedure(tokens, s);
    if (word_token_eq_ignore_case(word, "bind")) return shape_after_bind(tokens, s + 1);
    if (word_token_eq_ignore_case(word, "save")) return shape_after_save(tokens, s);
    if (word_token_eq_ignore_case(word, "import")) return shape_after_import(tokens, s);
    if (word_token_eq_ignore_case(word, "enumeration") && word_at(tokens, s + 1, "type")) return shape_after_enumeration_type(tokens, s);
    return not_declaration;
}

// Only depth-0 tokens count, so bounds and lengths inside parentheses are ignored. Only the first
// word after the start or a comma is a name. Example: "a(3), b = c + 1, d" yields a, b, d, since c
// lies in b's initialiser.
void collect_entity_names_into(std::span<const LineToken> tokens, std::size_t start,
                               std::vector<std::string_view>& names) {
    names.clear();
    bool expecting = true;
    bool in_initialiser = false;
    for (std::size_t i = start; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        if (token.depth != 0) continue;
        if (is_operator(token, "=") || is_operator(token, "=>")) {
            expecting = false;
            in_initialiser = true;
        } else if (token.kind == TokenKind::Comma) {
            expecting = true;
            in_initialiser = false;
        } else if (!in_initialiser && expecting && token.kind == TokenKind::Word) {
            names.push_back(token.text);
            expecting = false;
        }
    }
}

std::vector<std::string_view> collect_entity_names(std::span<const LineToken> tokens, std::size_t start) {
    std::vector<std::string_view> names;
    collect_entity_names_into(tokens, start, names);
    return names;
}

void declaration_entity_names_into(std::span<const LineToken> tokens, std::vector<std::string_view>& names) {
    names.clear();
    // Statements beginning with PRIVATE, PUBLIC, IMPORT or USE yield no names even when shaped
    // like declarations.
    const std::size_t first = skip_label_numbers(tokens, 0);
    if (!kind_at(tokens, first, TokenKind::Word)) return;
    const LineToken& word = tokens[first];
    if (word_token_eq_ignore_case(word, "private") || word_token_eq_ignore_case(word, "public") ||
        word_token_eq_ignore_case(word, "import") || word_token_eq_ignore_case(word, "use")) {
        return;
    }
    const DeclarationShape shape = find_declaration_double_colon(tokens);
    std::size_t start = 0;
    // DoubleColon searches again from token 0 for the first depth-0 "::", since the shape's index
    // may be a comma.
    switch (shape.kind) {
        case Kind::NotDeclaration:
            return;
        case Kind::DoubleColon:
            if (!skip_past_double_colon(tokens, start)) return;
            break;
        case Kind::NoDoubleColon:
            start = shape.index;
            break;
    }
    const bool type_word = word_token_eq_ignore_case(word, "type") || word_token_eq_ignore_case(word, "class") ||
                           word_token_eq_ignore_case(word, "typeof") || word_token_eq_ignore_case(word, "classof");
    // TYPE, CLASS, TYPEOF or CLASSOF without an immediate '(' opens a derived-type definition, as
    // in "type :: point", and declares nothing; "type(point) :: p" still yields p.
    if (type_word && !kind_at(tokens, first + 1, TokenKind::OpenParen)) return;
    // FINAL and GENERIC names are read by generic_statement_names_into.
    if (word_token_eq_ignore_case(word, "final") || word_token_eq_ignore_case(word, "generic")) return;
    collect_entity_names_into(tokens, start, names);
}

std::vector<std::string_view> declaration_entity_names_of_tokens(std::span<const LineToken> tokens) {
    std::vector<std::string_view> names;
    declaration_entity_names_into(tokens, names);
    return names;
}

void generic_statement_names_into(std::span<const LineToken> tokens, std::vector<std::string_view>& names) {
    names.clear();
    const std::size_t first = skip_label_numbers(tokens, 0);
    if (first >= tokens.size()) return;
    const LineToken& word = tokens[first];
    // GENERIC must have a depth-0 "::"; its names start after the first one.
    if (word_token_eq_ignore_case(word, "generic")) {
        std::size_t cursor = first;
        if (!skip_past_double_colon(tokens, cursor)) return;
        collect_entity_names_into(tokens, cursor, names);
        return;
    }
    // FINAL and PROCEDURE go through find_declaration_double_colon, so they are read with or
    // without a "::".
    if (!word_token_eq_ignore_case(word, "final") && !word_token_eq_ignore_case(word, "procedure")) return;
    const DeclarationShape shape = find_declaration_double_colon(tokens);
    std::size_t start = 0;
    switch (shape.kind) {
        case Kind::NotDeclaration:
            return;
        case Kind::DoubleColon:
            if (!skip_past_double_colon(tokens, start)) return;
            break;
        case Kind::NoDoubleColon:
            start = shape.index;
            break;
    }
    collect_entity_names_into(tokens, start, names);
}

std::vector<std::string_view> generic_statement_names_of_tokens(std::span<const LineToken> tokens) {
    std::vector<std::string_view> names;
    generic_statement_names_into(tokens, names);
    return names;
}

namespace {

// Copies each view into an owned string, so the result refers to neither the text nor the local
// token vector.
std::vector<std::string> owned(const std::vector<std::string_view>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

std::vector<std::string> declaration_entity_names(std::string_view text) {
    const std::vector<LineToken> tokens = tokenize_statement(text);
    return owned(declaration_entity_names_of_tokens(tokens));
}

std::vector<std::string> generic_statement_names(std::string_view text) {
    const std::vector<LineToken> tokens = tokenize_statement(text);
    return owned(generic_statement_names_of_tokens(tokens));
}

}  // namespace kelvarine

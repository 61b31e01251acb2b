/*
 * Applies IMPLICIT statements to an ImplicitTable of 26 per-letter flags. apply_implicit_statement
 * drops the label and keyword. It then tries IMPLICIT NONE, then IMPLICIT NONE with a list, then a
 * list of type specifications. implicit_letter_spec finds each specification's letter list and
 * parse_letter_ranges reads it. A statement none of these understand marks every letter and locks
 * the table, and after that later statements change nothing.
 */
#include "analysis/implicit.hpp"

#include <algorithm>

#include "analysis/declarations/syntax.hpp"
#include "base/ascii.hpp"
#include "classify/words.hpp"

namespace kelvarine {
namespace {

bool is_kind(std::span<const LineToken> tokens, std::size_t index, TokenKind kind) {
    return index < tokens.size() && tokens[index].kind == kind;
}

// The number of type-keyword tokens that begin an IMPLICIT specification; 0
// when it begins with none.
std::size_t implicit_type_keyword_length(std::span<const LineToken> tokens) {
    // DOUBLE PRECISION and DOUBLE COMPLEX take two tokens; each other keyword here takes one.
    if (word_at(tokens, 0, "double") && (word_at(tokens, 1, "precision") || word_at(tokens, 1, "complex"))) {
        return 2;
    }
    for (std::string_view keyword : {"integer", "logical", "complex", "real", "type", "class", "character"}) {
        if (word_at(tokens, 0, keyword)) return 1;
    }
    return 0;
}

std::optional<char> one_letter(const LineToken& token) {
    if (token.kind != TokenKind::Word || token.text.size() != 1) return std::nullopt;
    const char letter = ascii_lower(token.text[0]);
    if (letter < 'a' || letter > 'z') return std::nullopt;
    return letter;
}

// The words of IMPLICIT NONE ( list ): TYPE and EXTERNAL separated by single
// commas. None when the list is anything else.
struct NoneList {
    // Only TYPE is recorded; EXTERNAL is accepted and otherwise ignored.
    bool type = false;
};

// Words must sit at even positions and commas at odd ones, ending on a word: "type, external"
// passes, while "type," or "type external" fails.
std::optional<NoneList> parse_none_list(std::span<const LineToken> tokens) {
    if (tokens.empty()) return std::nullopt;
    NoneList list;
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        if (word_token_eq_ignore_case(tokens[i], "type")) {
            list.type = true;
        } else if (!word_token_eq_ignore_case(tokens[i], "external")) {
            return std::nullopt;
        }
        if (i + 1 == tokens.size()) return list;
        if (tokens[i + 1].kind != TokenKind::Comma || i + 2 == tokens.size()) return std::nullopt;
    }
    return list;
}

// The letters a list of specifications sets; none when one of them is not understood.
std::optional<std::array<bool, 26>> letters_of_specifications(std::span<const LineToken> tokens) {
    if (tokens.empty()) return std::nullopt;
    std::array<bool, 26> letters{};
    std::size_t piece_start = 0;
    // Runs one past the end so the last piece, which no comma closes, goes through the same code;
    // only depth-0 commas split, so "real (a-h, o-z)" stays one piece.
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
        if (i < tokens.size() && !(tokens[i].kind == TokenKind::Comma && tokens[i].depth == 0)) continue;
        const std::span<const LineToken> piece = tokens.subspan(piece_start, i - piece_start);
        const std::optional<LetterListBounds> bounds = implicit_letter_spec(piece);
        if (!bounds) return std::nullopt;
        const auto ranges = parse_letter_ranges(piece.subspan(bounds->open + 1, bounds->close - bounds->open - 1));
        if (!ranges) return std::nullopt;
        for (const LetterRange& range : *ranges) {
            // Example: the range i-n sets indexes 8 through 13.
            for (char letter = range.from; letter <= range.to; ++letter) letters[letter - 'a'] = true;
        }
        piece_start = i + 1;
    }
    return letters;
}

}  // namespace

std::optional<LetterListBounds> implicit_letter_spec(std::span<const LineToken> tokens) {
    if (tokens.empty() || tokens[0].kind != TokenKind::Word) return std::nullopt;
    const std::size_t k = implicit_type_keyword_length(tokens);
    if (k == 0) return std::nullopt;
    const std::size_t last = tokens.size() - 1;
    // The '(' of the letter list stands right after the type keyword, after
    // its parenthesised selector, or after "*" and a length: the only places
    // the list may open, tried in text order.
    std::vector<std::size_t> candidates{k};
    if (is_kind(tokens, k, TokenKind::OpenParen)) {
        if (const std::optional<std::size_t> close = matching_close_paren(tokens, k)) candidates.push_back(*close + 1);
    }
    if (k < tokens.size() && is_one_char_token(tokens[k], '*') &&
        (is_kind(tokens, k + 1, TokenKind::Word) || is_kind(tokens, k + 1, TokenKind::Number))) {
        candidates.push_back(k + 2);
    }
    std::sort(candidates.begin(), candidates.end());
    // A candidate counts only if its ')' is the last token and the contents parse as letters. So
    // "integer (8)" yields nothing, and "real*8 (a-h)" opens at index 3.
    for (std::size_t q : candidates) {
        if (!is_kind(tokens, q, TokenKind::OpenParen)) continue;
        const std::optional<std::size_t> close = matching_close_paren(tokens, q);
        if (!close || *close != last) continue;
        if (parse_letter_ranges(tokens.subspan(q + 1, last - q - 1))) return LetterListBounds{q, last};
    }
    return std::nullopt;
}

// Letters or ascending letter-letter ranges, separated by single commas, with nothing empty or
// trailing. Example: "a-h, o-z" gives {a,h} and {o,z}, while "z-a" and "a," give none.
std::optional<std::vector<LetterRange>> parse_letter_ranges(std::span<const LineToken> tokens) {
    if (tokens.empty()) return std::nullopt;
    std::vector<LetterRange> ranges;
    std::size_t i = 0;
    while (true) {
        const std::optional<char> from = one_letter(tokens[i]);
        if (!from) return std::nullopt;
        char to = *from;
        ++i;
        if (i < tokens.size() && is_one_char_token(tokens[i], '-')) {
            ++i;
            if (i >= tokens.size()) return std::nullopt;
            const std::optional<char> second = one_letter(tokens[i]);
            if (!second || *second < *from) return std::nullopt;
            to = *second;
            ++i;
        }
        ranges.push_back(LetterRange{*from, to});
        if (i == tokens.size()) return ranges;
        if (tokens[i].kind != TokenKind::Comma || i + 1 == tokens.size()) return std::nullopt;
        ++i;
    }
}

void apply_implicit_statement(ImplicitTable& table, std::span<const LineToken> tokens) {
    // A locked table ignores every later statement.
    if (table.locked) return;
    std::size_t end = 0;
    while (end < tokens.size() && tokens[end].kind != TokenKind::Comment) ++end;
    // The word after the labels is taken as the keyword and `rest` starts after it; with no such
    // word `rest` is empty and reaches the final fallback.
    const std::size_t keyword = skip_label_numbers(tokens.first(end), 0);
    const std::span<const LineToken> rest =
        keyword < end ? tokens.subspan(keyword + 1, end - keyword - 1) : std::span<const LineToken>{};

    if (rest.size() == 1 && word_token_eq_ignore_case(rest[0], "none")) {
        table.letters.fill(false);
        return;
    }
    if (rest.size() >= 2 && word_token_eq_ignore_case(rest[0], "none") && rest[1].kind == TokenKind::OpenParen &&
        matching_close_paren(rest, 1) == rest.size() - 1) {
        // NONE with a list clears the letters only when TYPE is in it, so EXTERNAL alone leaves
        // the table unchanged. A list that does not parse falls through to the fallback.
        if (const std::optional<NoneList> list = parse_none_list(rest.subspan(2, rest.size() - 3))) {
            if (list->type) table.letters.fill(false);
            return;
        }
    } else if (const std::optional<std::array<bool, 26>> letters = letters_of_specifications(rest)) {
        // Specifications only add letters; a letter set earlier stays set.
        for (std::size_t i = 0; i < 26; ++i) table.letters[i] = table.letters[i] || (*letters)[i];
        return;
    }
    // Anything not understood, an empty statement included, marks all letters and locks the table.
    table.letters.fill(true);
    table.locked = true;
}

}  // namespace kelvarine

#include "classify/words.hpp"

#include <algorithm>
#include <array>

namespace kelvarine {
namespace {

template <std::size_t N>
constexpr bool sorted_and_unique(const std::array<std::string_view, N>& table) {
    for (std::size_t i = 1; i < N; ++i) {
        if (!(table[i - 1] < table[i])) return false;
    }
    return true;
}

// Words that begin a declaration without a type spec.
constexpr std::array<std::string_view, 13> kDeclarationAttributeWords = {
    "allocatable", "asynchronous", "codimension", "contiguous", "dimension", "optional", "parameter",
    "pointer",     "procedure",    "save",        "target",     "value",     "volatile",
};
static_assert(sorted_and_unique(kDeclarationAttributeWords));

// Type specs of one keyword token; DOUBLE PRECISION and DOUBLE COMPLEX take two.
constexpr std::array<std::string_view, 10> kOneWordTypeSpecs = {
    "character", "class", "classof", "complex", "doubleprecision", "integer", "logical", "real", "type", "typeof",
};
static_assert(sorted_and_unique(kOneWordTypeSpecs));

template <std::size_t N>
bool folded_word_in(const std::array<std::string_view, N>& table, const LineToken& token) {
    if (token.kind != TokenKind::Word) return false;
    return std::binary_search(table.begin(), table.end(), fold_ascii(token.text));
}

// 1 when token 0 is a number (a statement label), else 0.
std::size_t statement_start(std::span<const LineToken> tokens) {
    return !tokens.empty() && tokens[0].kind == TokenKind::Number ? 1 : 0;
}

bool kind_at(std::span<const LineToken> tokens, std::size_t index, TokenKind kind) {
    return index < tokens.size() && tokens[index].kind == kind;
}

bool word_at(std::span<const LineToken> tokens, std::size_t index, std::string_view keyword) {
    return index < tokens.size() && word_token_eq_ignore_case(tokens[index], keyword);
}

bool is_io_keyword(const LineToken& token) {
    return word_token_eq_ignore_case(token, "print") || word_token_eq_ignore_case(token, "read") ||
           word_token_eq_ignore_case(token, "write");
}

}  // namespace

bool word_token_eq_ignore_case(const LineToken& token, std::string_view keyword) {
    if (token.kind != TokenKind::Word || token.text.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (ascii_lower(token.text[i]) != ascii_lower(keyword[i])) return false;
    }
    return true;
}

std::string apply_word_case(std::string_view word, KeywordCase keyword_case) {
    std::string out(word);
    switch (keyword_case) {
        case KeywordCase::Lower:
            for (char& c : out) c = ascii_lower(c);
            break;
        case KeywordCase::Upper:
            for (char& c : out) c = ascii_upper(c);
            break;
        case KeywordCase::Preserve:
            break;
    }
    return out;
}

bool is_format_statement(std::span<const LineToken> tokens) {
    const std::size_t k = statement_start(tokens);
    return word_at(tokens, k, "format") && kind_at(tokens, k + 1, TokenKind::OpenParen);
}

std::optional<std::size_t> logical_if_close(std::span<const LineToken> tokens) {
    std::size_t i = statement_start(tokens);
    if (word_at(tokens, i, "else")) ++i;
    if (!word_at(tokens, i, "if") || !kind_at(tokens, i + 1, TokenKind::OpenParen)) return std::nullopt;
    const std::uint64_t depth = tokens[i + 1].depth;
    for (std::size_t j = i + 2; j < tokens.size(); ++j) {
        if (tokens[j].kind == TokenKind::CloseParen && tokens[j].depth == depth) return j;
    }
    return std::nullopt;
}

std::optional<std::size_t> match_type_spec(std::span<const LineToken> tokens, std::size_t start) {
    if (!kind_at(tokens, start, TokenKind::Word)) return std::nullopt;
    if (word_token_eq_ignore_case(tokens[start], "double")) {
        if (word_at(tokens, start + 1, "precision") || word_at(tokens, start + 1, "complex")) return 2;
        return std::nullopt;
    }
    if (folded_word_in(kOneWordTypeSpecs, tokens[start])) return 1;
    return std::nullopt;
}

bool is_declaration_statement(std::span<const LineToken> tokens) {
    const std::size_t k = statement_start(tokens);
    if (!kind_at(tokens, k, TokenKind::Word)) return false;
    if (k + 1 < tokens.size()) {
        const LineToken& next = tokens[k + 1];
        if (next.kind == TokenKind::Operator && next.depth == 0 && (next.text == "=" || next.text == "=>")) {
            return false;
        }
    }
    if (match_type_spec(tokens, k)) return true;
    return folded_word_in(kDeclarationAttributeWords, tokens[k]);
}

std::optional<std::size_t> io_keyword_position(std::span<const LineToken> tokens) {
    const std::size_t k = statement_start(tokens);
    if (k < tokens.size() && is_io_keyword(tokens[k])) return k;
    if (const std::optional<std::size_t> close = logical_if_close(tokens)) {
        if (*close + 1 < tokens.size() && is_io_keyword(tokens[*close + 1])) return *close + 1;
    }
    return std::nullopt;
}

}  // namespace kelvarine

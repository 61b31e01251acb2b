#include "source/tokens.hpp"

#include <algorithm>

namespace kelvarine {

namespace {

bool is_exponent_letter(char c) {
    const char lower = ascii_lower(c);
    return lower == 'd' || lower == 'e' || lower == 'q';
}

bool is_one_byte_operator(char c) {
    switch (c) {
    case '$': case '%': case '+': case '-': case '?': case '@': case '\\': case '^': case '_': case '|':
    case '~': case '*': case '/': case ':': case '<': case '=': case '>':
        return true;
    default:
        return false;
    }
}

bool is_two_byte_operator(char first, char second) {
    switch (first) {
    case '<':
    case '>':
    case '/':
        return second == '=' || (first == '/' && second == '/');
    case '=':
        return second == '=' || second == '>';
    case ':':
        return second == ':';
    case '*':
        return second == '*';
    default:
        return false;
    }
}

std::uint64_t digits_end(std::string_view text, std::uint64_t at, std::uint64_t end) {
    while (at < end && is_ascii_digit(text[at])) ++at;
    return at;
}

// The end of a number whose digits (or whose '.' and digits) start at `at`.
std::uint64_t number_end(std::string_view text, std::uint64_t at, std::uint64_t end) {
    std::uint64_t i = digits_end(text, at, end);
    if (i < end && text[i] == '.') {
        if (i + 1 < end && is_ascii_letter(text[i + 1])) {
            // 1.e5 is a number, 1.eq.2 is not.
            if (const auto exponent = has_real_exponent(text, i + 1, end)) return *exponent;
            return i;
        }
        i = digits_end(text, i + 1, end);
    }
    if (i < end) {
        if (const auto exponent = has_real_exponent(text, i, end)) return *exponent;
    }
    return i;
}

struct CodeScan {
    std::string_view text;
    std::uint64_t& depth;
    std::vector<LineToken>& tokens;

    void add(std::uint64_t start, std::uint64_t end, TokenKind kind) const {
        tokens.push_back(LineToken{text.substr(start, end - start), start, end, depth, kind});
    }
};

// Appends the token that starts at `i` (not whitespace); returns its end.
std::uint64_t scan_code_token(const CodeScan& scan, std::uint64_t i, std::uint64_t end) {
    const std::string_view text = scan.text;
    const char c = text[i];
    if (is_ascii_letter(c)) {
        std::uint64_t j = i + 1;
        while (j < end && is_name_byte(text[j])) ++j;
        scan.add(i, j, TokenKind::Word);
        return j;
    }
    if (is_ascii_digit(c) || (c == '.' && i + 1 < end && is_ascii_digit(text[i + 1]))) {
        const std::uint64_t j = number_end(text, i, end);
        scan.add(i, j, TokenKind::Number);
        return j;
    }
    if (c == '.') {
        std::uint64_t j = i + 1;
        while (j < end && is_ascii_letter(text[j])) ++j;
        if (j > i + 1 && j < end && text[j] == '.') {
            scan.add(i, j + 1, TokenKind::DottedWord);
            return j + 1;
        }
        scan.add(i, i + 1, TokenKind::Operator);
        return i + 1;
    }
    switch (c) {
    case '(':
        scan.add(i, i + 1, TokenKind::OpenParen);
        ++scan.depth;
        return i + 1;
    case '[':
        scan.add(i, i + 1, TokenKind::OpenBracket);
        ++scan.depth;
        return i + 1;
    case ')':
        if (scan.depth > 0) --scan.depth;
        scan.add(i, i + 1, TokenKind::CloseParen);
        return i + 1;
    case ']':
        if (scan.depth > 0) --scan.depth;
        scan.add(i, i + 1, TokenKind::CloseBracket);
        return i + 1;
    case ',':
        scan.add(i, i + 1, TokenKind::Comma);
        return i + 1;
    case ';':
        scan.add(i, i + 1, TokenKind::Semicolon);
        return i + 1;
    case '&':
        scan.add(i, i + 1, TokenKind::Ampersand);
        return i + 1;
    default:
        break;
    }
    if (i + 1 < end && is_two_byte_operator(c, text[i + 1])) {
        scan.add(i, i + 2, TokenKind::Operator);
        return i + 2;
    }
    scan.add(i, i + 1, is_one_byte_operator(c) ? TokenKind::Operator : TokenKind::Other);
    return i + 1;
}

void scan_segment(const Region& segment, std::string_view text, std::uint64_t& depth,
                  std::vector<LineToken>& tokens) {
    const CodeScan scan{text, depth, tokens};
    switch (segment.kind) {
    case RegionKind::String:
        scan.add(segment.start, segment.end, TokenKind::String);
        return;
    case RegionKind::Comment:
        scan.add(segment.start, segment.end, TokenKind::Comment);
        return;
    case RegionKind::Hollerith:
        scan.add(segment.start, segment.end, TokenKind::Hollerith);
        return;
    case RegionKind::Code:
        break;
    }
    std::uint64_t i = segment.start;
    while (i < segment.end) {
        if (is_line_whitespace(text[i])) {
            ++i;
            continue;
        }
        i = scan_code_token(scan, i, segment.end);
    }
}

}  // namespace

std::optional<std::uint64_t> has_real_exponent(std::string_view text, std::uint64_t position,
                                               std::uint64_t segment_end) {
    if (segment_end > text.size()) segment_end = text.size();
    if (position >= segment_end || !is_exponent_letter(text[position])) return std::nullopt;
    std::uint64_t i = position + 1;
    if (i < segment_end && (text[i] == '+' || text[i] == '-')) ++i;
    const std::uint64_t end = digits_end(text, i, segment_end);
    if (end == i) return std::nullopt;
    return end;
}

std::vector<LineToken> tokenize_line(std::string_view text, TokenizerState& state) {
    // A guess at the count from the length (code runs about four bytes a
    // token) spares the first few regrowths of a fresh vector; a long line
    // grows past the cap as before.
    constexpr std::size_t most_reserved = 256;
    std::vector<LineToken> tokens;
    tokens.reserve(std::min<std::size_t>(text.size() / 4 + 8, most_reserved));
    tokenize_line_into(text, state, tokens);
    return tokens;
}

void tokenize_line_into(std::string_view text, TokenizerState& state, std::vector<LineToken>& tokens) {
    tokens.clear();
    std::uint64_t depth = 0;
    RegionCursor cursor = region_cursor(text);
    while (const auto segment = next_region(cursor, state)) scan_segment(*segment, text, depth, tokens);
}

std::optional<std::string> string_token_bytes(const LineToken& token) {
    const std::string_view text = token.text;
    if (token.kind != TokenKind::String || text.size() < 2) return std::nullopt;
    const char quote = text.front();
    if ((quote != '\'' && quote != '"') || text.back() != quote) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        bytes.push_back(text[i]);
        if (text[i] == quote && i + 2 < text.size() && text[i + 1] == quote) ++i;
    }
    return bytes;
}

}  // namespace kelvarine

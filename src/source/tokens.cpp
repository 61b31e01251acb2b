#include "source/tokens.hpp"

#include <algorithm>
#include <array>

#include "source/name_bytes.hpp"

namespace kelvarine {

namespace {

bool is_exponent_letter(char c) {
    const char lower = ascii_lower(c);
    return lower == 'd' || lower == 'e' || lower == 'q';
}

constexpr bool is_one_byte_operator(char c) {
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

// The end of a number whose leading digits end at `i` (where a number that
// starts with '.' starts).
std::uint64_t number_end_after_digits(std::string_view text, std::uint64_t i, std::uint64_t end) {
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

// The end of a number whose digits (or whose '.' and digits) start at `at`.
std::uint64_t number_end(std::string_view text, std::uint64_t at, std::uint64_t end) {
    return number_end_after_digits(text, digits_end(text, at, end), end);
}

// Where the tokens of one line go. The bracket depth each token records is
// handed to `add`: kept in a local of the walk, it never lives in memory a
// token's store could reach.
struct CodeScan {
    std::string_view text;
    std::vector<LineToken>& tokens;

    void add(std::uint64_t start, std::uint64_t end, std::uint64_t depth, TokenKind kind) const {
        tokens.push_back(LineToken{std::string_view(text.data() + start, end - start), start, end, depth, kind});
    }
};

// Appends the token that starts at `i`, a digit or a '.' (a number, a dotted
// word or a lone '.' operator), read up to `end`; returns its end.
std::uint64_t scan_number_or_dot(const CodeScan& scan, std::uint64_t i, std::uint64_t end, std::uint64_t depth) {
    const std::string_view text = scan.text;
    const char c = text[i];
    if (is_ascii_digit(c) || (c == '.' && i + 1 < end && is_ascii_digit(text[i + 1]))) {
        const std::uint64_t j = number_end(text, i, end);
        scan.add(i, j, depth, TokenKind::Number);
        return j;
    }
    std::uint64_t j = i + 1;
    while (j < end && is_ascii_letter(text[j])) ++j;
    if (j > i + 1 && j < end && text[j] == '.') {
        scan.add(i, j + 1, depth, TokenKind::DottedWord);
        return j + 1;
    }
    scan.add(i, i + 1, depth, TokenKind::Operator);
    return i + 1;
}

// Appends the number that starts at `i`, whose leading digits end at
// `run_end` (`i` itself for a number that starts with '.'); returns its end.
// A number that runs past a Hollerith start is read again up to it, as the
// code region before the constant would read it.
std::uint64_t scan_number(const CodeScan& scan, std::uint64_t i, std::uint64_t run_end, std::uint64_t size,
                          std::uint64_t depth) {
    const std::string_view text = scan.text;
    const std::uint64_t end = number_end_after_digits(text, run_end, size);
    // The number's bytes are digits, dots, exponent letters and signs, and no
    // digit follows it: the H of a constant that starts inside it can only
    // be the byte right after it.
    if (end == size || (text[end] != 'H' && text[end] != 'h')) {
        scan.add(i, end, depth, TokenKind::Number);
        return end;
    }
    // Digits after a digit never start a constant: only past the leading
    // run, after a '.' or a sign, may one begin.
    for (std::uint64_t k = std::max(run_end, i + 1); k < end; ++k) {
        // The byte before k is inside the number: only a digit after none of
        // its name bytes may start a constant, which spares most calls.
        if (is_ascii_digit(text[k]) && !is_name_byte(text[k - 1]) && hollerith_at(text, k)) {
            return scan_number_or_dot(scan, i, k, depth);
        }
    }
    scan.add(i, end, depth, TokenKind::Number);
    return end;
}

// How the one-pass tokenizer first sorts a byte of code.
// Each byte that is a token of its own has a class of its own, so that one
// dispatch reads it.
enum class ByteClass : std::uint8_t {
    Other = 0,
    Blank,
    Letter,
    Digit,
    OpenParen,
    CloseParen,
    OpenBracket,
    CloseBracket,
    Comma,
    Semicolon,
    Ampersand,
    Comment,
    Quote,
    Operator,
    Dot,
};

constexpr std::array<ByteClass, 256> kByteClasses = [] {
    std::array<ByteClass, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const char b = static_cast<char>(c);
        if (is_line_whitespace(b)) table[c] = ByteClass::Blank;
        if (is_ascii_letter(b)) table[c] = ByteClass::Letter;
        if (is_ascii_digit(b)) table[c] = ByteClass::Digit;
    }
    table[static_cast<unsigned char>('(')] = ByteClass::OpenParen;
    table[static_cast<unsigned char>(')')] = ByteClass::CloseParen;
    table[static_cast<unsigned char>('[')] = ByteClass::OpenBracket;
    table[static_cast<unsigned char>(']')] = ByteClass::CloseBracket;
    table[static_cast<unsigned char>(',')] = ByteClass::Comma;
    table[static_cast<unsigned char>(';')] = ByteClass::Semicolon;
    table[static_cast<unsigned char>('&')] = ByteClass::Ampersand;
    table[static_cast<unsigned char>('!')] = ByteClass::Comment;
    table[static_cast<unsigned char>('\'')] = ByteClass::Quote;
    table[static_cast<unsigned char>('"')] = ByteClass::Quote;
    for (int c = 0; c < 256; ++c) {
        if (is_one_byte_operator(static_cast<char>(c))) table[c] = ByteClass::Operator;
    }
    table[static_cast<unsigned char>('.')] = ByteClass::Dot;
    return table;
}();

ByteClass byte_class(char c) { return kByteClasses[static_cast<unsigned char>(c)]; }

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
    // One pass over the line that reads the regions of regions.hpp as it
    // goes: a code region ends at a comment, a quote or the start of a
    // Hollerith constant, and a code token is read up to that end. Only a
    // number can run past a Hollerith start (after its '.' or an exponent's
    // sign); such a number is read again up to it.
    tokens.clear();
    const std::uint64_t size = text.size();
    std::uint64_t depth = 0;
    const CodeScan scan{text, tokens};
    std::uint64_t i = 0;
    if (size == 0) return;
    if (state.hollerith_owed > 0) {
        const std::uint64_t taken = std::min<std::uint64_t>(state.hollerith_owed, size);
        state.hollerith_owed -= taken;
        scan.add(0, taken, depth, TokenKind::Hollerith);
        i = taken;
        if (i >= size) return;
    }
    if (state.open_quote != 0) {
        const StringEnd string = find_string_end(text, i, static_cast<char>(state.open_quote));
        if (string.closed) state.open_quote = 0;
        scan.add(i, string.end, depth, TokenKind::String);
        i = string.end;
    }
    while (i < size) {
        const char c = text[i];
        const ByteClass byte = byte_class(c);
        // Words and the blanks between tokens are most of a line: they are
        // told apart before the dispatch on every other class.
        if (byte == ByteClass::Letter) {
            std::uint64_t j = i + 1;
            while (j < size && name_byte(text[j])) ++j;
            scan.add(i, j, depth, TokenKind::Word);
            i = j;
            continue;
        }
        if (byte == ByteClass::Blank) {
            // Indentation and alignment come in runs.
            do {
                ++i;
            } while (i < size && byte_class(text[i]) == ByteClass::Blank);
            continue;
        }
        switch (byte) {
        case ByteClass::Blank:
        case ByteClass::Letter:
            // Read above; never reached.
            continue;
        case ByteClass::OpenParen:
            scan.add(i, i + 1, depth, TokenKind::OpenParen);
            ++depth;
            ++i;
            continue;
        case ByteClass::OpenBracket:
            scan.add(i, i + 1, depth, TokenKind::OpenBracket);
            ++depth;
            ++i;
            continue;
        case ByteClass::CloseParen:
            if (depth > 0) --depth;
            scan.add(i, i + 1, depth, TokenKind::CloseParen);
            ++i;
            continue;
        case ByteClass::CloseBracket:
            if (depth > 0) --depth;
            scan.add(i, i + 1, depth, TokenKind::CloseBracket);
            ++i;
            continue;
        case ByteClass::Comma:
            scan.add(i, i + 1, depth, TokenKind::Comma);
            ++i;
            continue;
        case ByteClass::Semicolon:
            scan.add(i, i + 1, depth, TokenKind::Semicolon);
            ++i;
            continue;
        case ByteClass::Ampersand:
            scan.add(i, i + 1, depth, TokenKind::Ampersand);
            ++i;
            continue;
        case ByteClass::Comment:
            scan.add(i, size, depth, TokenKind::Comment);
            return;
        case ByteClass::Quote: {
            const StringEnd string = find_string_end(text, i + 1, c);
            state.open_quote = string.closed ? 0 : static_cast<std::uint8_t>(c);
            scan.add(i, string.end, depth, TokenKind::String);
            i = string.end;
            continue;
        }
        case ByteClass::Digit: {
            const std::uint64_t run_end = digits_end(text, i, size);
            // Only digits an H follows may count a Hollerith constant.
            const bool h_after = run_end < size && (text[run_end] == 'H' || text[run_end] == 'h');
            if (const std::optional<HollerithStart> head = h_after ? hollerith_at(text, i) : std::nullopt) {
                const std::uint64_t body = head->h_position + 1;
                const std::uint64_t taken = std::min(head->count, size - body);
                state.hollerith_owed = head->count - taken;
                scan.add(i, body + taken, depth, TokenKind::Hollerith);
                i = body + taken;
                continue;
            }
            // Most numbers are bare digits: neither a fraction nor an
            // exponent follows, and nothing inside them can start a constant.
            if (run_end == size || (text[run_end] != '.' && !is_exponent_letter(text[run_end]))) {
                scan.add(i, run_end, depth, TokenKind::Number);
                i = run_end;
                continue;
            }
            i = scan_number(scan, i, run_end, size, depth);
            continue;
        }
        case ByteClass::Operator:
            if (i + 1 < size && is_two_byte_operator(c, text[i + 1])) {
                scan.add(i, i + 2, depth, TokenKind::Operator);
                i += 2;
            } else {
                scan.add(i, i + 1, depth, TokenKind::Operator);
                ++i;
            }
            continue;
        case ByteClass::Dot:
            i = i + 1 < size && is_ascii_digit(text[i + 1]) ? scan_number(scan, i, i, size, depth)
                                                          : scan_number_or_dot(scan, i, size, depth);
            continue;
        case ByteClass::Other:
            scan.add(i, i + 1, depth, TokenKind::Other);
            ++i;
            continue;
        }
    }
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

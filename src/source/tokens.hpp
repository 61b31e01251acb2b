// Turns one line of code into `LineToken` records with a kind and a bracket
// depth. Relies on the region walk of regions.hpp for strings, Hollerith
// constants and the comment, and carries a `TokenizerState` from line to line
// (never reset). Tokens are views into the caller's text; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/regions.hpp"

namespace kelvarine {

enum class TokenKind : std::uint8_t {
    Word = 0,          // a letter, then letters, digits and '_'
    Number = 1,        // digits with optional fraction and exponent, or '.' and digits
    String = 2,        // a whole character-string region, quotes included
    Hollerith = 3,     // a whole Hollerith region, or the owed rest of one
    DottedWord = 4,    // '.', letters, '.'
    Operator = 5,      // one or two operator bytes, or a lone '.'
    Comma = 6,
    Semicolon = 7,
    Ampersand = 8,
    OpenParen = 9,
    CloseParen = 10,
    OpenBracket = 11,
    CloseBracket = 12,
    Comment = 13,      // from '!' to the end of the line
    Other = 14,        // any other byte
};

struct LineToken {
    std::string_view text;    // the token's bytes inside the scanned line
    std::uint64_t start = 0;  // byte offset in the line
    std::uint64_t end = 0;    // one past the token
    std::uint64_t depth = 0;  // brackets open before it; a bracket and its partner carry the same depth
    TokenKind kind = TokenKind::Other;

    bool operator==(const LineToken&) const = default;
};

// The tokens of one line, in order; advances the state.
std::vector<LineToken> tokenize_line(std::string_view text, TokenizerState& state);

// The same tokens written into `tokens` (cleared first), so that a caller
// walking many lines reuses one buffer.
void tokenize_line_into(std::string_view text, TokenizerState& state, std::vector<LineToken>& tokens);

// When an exponent (D, E or Q in either case, optional sign, at least one
// digit) starts at `position` and ends before `segment_end`: its end.
std::optional<std::uint64_t> has_real_exponent(std::string_view text, std::uint64_t position,
                                               std::uint64_t segment_end);

// The bytes between the quotes of a string token, each doubled quote read as
// one; none for a token that is not a whole quoted string.
std::optional<std::string> string_token_bytes(const LineToken& token);

}  // namespace kelvarine

// The statement scanner: a cursor that hands out coarse tokens of a statement
// text (quoted literals, runs of name bytes, dotted words, single bytes) up to
// an end position, normally the trailing comment found by `find_comment_start`
// (declared in regions.hpp, included here). Tokens are views; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "source/regions.hpp"

namespace kelvarine {

struct ScannerToken {
    std::string_view text;
    std::uint64_t start = 0;  // byte offset in the scanned text
    std::uint64_t end = 0;    // one past the token

    bool operator==(const ScannerToken&) const = default;
};

struct Scanner {
    std::string_view text;
    std::uint64_t position = 0;  // byte offset of the next byte to look at
    std::uint64_t end = 0;       // no token reaches past this byte offset
};

// A scanner over the whole statement text up to its trailing comment (found
// from a fresh `TokenizerState`), starting at 0: the usual setup.
Scanner statement_scanner(std::string_view text);

// The next token before the scanner's end, or none; moves past it.
std::optional<ScannerToken> next_token(Scanner& scanner);

// The next token that is a word (it starts with a letter or `_`), or none:
// what `next_token` gives once the tokens before it are passed over, and the
// scanner stands where it would then stand.
std::optional<ScannerToken> next_word_token(Scanner& scanner);

}  // namespace kelvarine

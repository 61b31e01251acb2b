/*
 * Hands out the coarse tokens of one statement text, up to an end offset that `statement_scanner`
 * puts at the trailing comment. `next_token` and `next_word_token` both skip line whitespace and
 * take each token's extent from `token_end`, so a word is found exactly where `next_token` would
 * reach it. The position never moves backward.
 */
#include "source/scanner.hpp"

#include <algorithm>

#include "source/name_bytes.hpp"

namespace kelvarine {

Scanner statement_scanner(std::string_view text) {
    // A text with no comment '!' is scanned to its end.
    return Scanner{text, 0, comment_start(text).value_or(text.size())};
}

namespace {

// One past the token that starts at `i` (not a whitespace byte) of `text`,
// which ends where the scanner ends.
std::uint64_t token_end(std::string_view text, std::uint64_t i) {
    const std::uint64_t end = text.size();
    const char c = text[i];
    std::uint64_t j = i + 1;
    if (c == '\'' || c == '"') {
        // The text here is already cut at the scanner's end, so a string left open runs to that
        // end.
        j = find_string_end(text, i + 1, c).end;
    } else if (name_byte(c)) {
        while (j < end && name_byte(text[j])) ++j;
    } else if (c == '.' && j < end && is_ascii_letter(text[j])) {
        while (j < end && text[j] != '.') ++j;
        // A dotted word keeps its closing dot: in ".eq.x" the token ".eq." ends at 4.
        if (j < end) ++j;
    }
    return j;
}

}  // namespace

std::optional<ScannerToken> next_token(Scanner& scanner) {
    // An end past the text is clamped, so `end` never indexes beyond it.
    const std::uint64_t end = std::min<std::uint64_t>(scanner.end, scanner.text.size());
    const std::string_view text = scanner.text.substr(0, end);
    std::uint64_t i = scanner.position;
    while (i < end && is_line_whitespace(text[i])) ++i;
    if (i >= end) {
        scanner.position = std::max(scanner.position, end);
        return std::nullopt;
    }
    const std::uint64_t j = token_end(text, i);
    scanner.position = j;
    return ScannerToken{text.substr(i, j - i), i, j};
}

std::optional<ScannerToken> next_word_token(Scanner& scanner) {
    const std::uint64_t end = std::min<std::uint64_t>(scanner.end, scanner.text.size());
    const std::string_view text = scanner.text.substr(0, end);
    for (std::uint64_t i = scanner.position; i < end;) {
        if (is_line_whitespace(text[i])) {
            ++i;
            continue;
        }
        const std::uint64_t j = token_end(text, i);
        if (is_ascii_letter(text[i]) || text[i] == '_') {
            scanner.position = j;
            return ScannerToken{text.substr(i, j - i), i, j};
        }
        // A non-word token is skipped whole, so letters inside a string or a dotted word never
        // come back as a word.
        i = j;
    }
    scanner.position = std::max(scanner.position, end);
    return std::nullopt;
}

}  // namespace kelvarine

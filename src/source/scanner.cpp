#include "source/scanner.hpp"

#include <algorithm>

namespace kelvarine {

Scanner statement_scanner(std::string_view text) {
    return Scanner{text, 0, comment_start(text).value_or(text.size())};
}

std::optional<ScannerToken> next_token(Scanner& scanner) {
    const std::uint64_t end = std::min<std::uint64_t>(scanner.end, scanner.text.size());
    const std::string_view text = scanner.text.substr(0, end);
    std::uint64_t i = scanner.position;
    while (i < end && is_line_whitespace(text[i])) ++i;
    if (i >= end) {
        scanner.position = std::max(scanner.position, end);
        return std::nullopt;
    }
    const char c = text[i];
    std::uint64_t j = i + 1;
    if (c == '\'' || c == '"') {
        j = find_string_end(text, i + 1, c).end;
    } else if (is_name_byte(c)) {
        while (j < end && is_name_byte(text[j])) ++j;
    } else if (c == '.' && j < end && is_ascii_letter(text[j])) {
        while (j < end && text[j] != '.') ++j;
        if (j < end) ++j;
    }
    scanner.position = j;
    return ScannerToken{text.substr(i, j - i), i, j};
}

}  // namespace kelvarine

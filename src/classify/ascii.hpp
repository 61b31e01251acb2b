// ASCII byte tests shared by the recognizers and the classifier. Statement texts are byte
// strings: bytes of 0x80 and above are never letters, digits or blanks, and no byte reaches a
// locale-dependent <cctype> function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "source/regions.hpp"

namespace kelvarine::ascii {

inline bool is_letter(char c) { return is_ascii_letter(c); }
inline bool is_digit(char c) { return is_ascii_digit(c); }
inline bool is_name_byte(char c) { return kelvarine::is_name_byte(c); }
// Blank bytes of a statement: space, tab, line feed, form feed, carriage return.
inline bool is_blank(char c) { return is_line_whitespace(c); }
inline char lower(char c) { return ascii_lower(c); }

inline std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    std::size_t end = text.size();
    while (end > start && is_blank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

inline bool is_all_blank(std::string_view text) { return trim(text).empty(); }

inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

// `text` equals the lower-case `word`, ASCII letters compared without regard to case.
inline bool equals_word(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != word[i]) return false;
    }
    return true;
}

// `text` begins with the lower-case `word`, compared without regard to ASCII case.
inline bool starts_with_word(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && equals_word(text.substr(0, word.size()), word);
}

}  // namespace kelvarine::ascii

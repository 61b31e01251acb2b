// The byte classes and the one case fold of the program. Sources are byte
// strings: only the bytes A to Z fold (to a to z); digits, '_' and every byte
// of 0x80 and above compare unchanged, and no byte reaches a locale-dependent
// <cctype> function. Every comparison of Fortran names, keywords, option
// keys and file suffixes "without regard to case" rests on `ascii_lower`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvarine {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// A byte of a Fortran name after its first letter: letter, digit or '_'.
constexpr bool is_name_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }
// The indentation bytes: blank and tab.
constexpr bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }
// The whitespace of every scan: blank, tab, LF, form feed, CR.
constexpr bool is_line_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The offset of the first byte at or after `pos` that is not a blank or a
// tab (the text's length when none). Every line of a text is asked where its
// indentation ends, and most are indented with blanks: eight bytes are looked
// at at once, up to the first that is not a blank; tabs and the last few
// bytes go one at a time.
inline std::size_t past_blanks_and_tabs(std::string_view text, std::size_t pos) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t blanks = 0x2020202020202020ULL;
        while (pos + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + pos, sizeof word);
            word ^= blanks;
            if (word != 0) {
                pos += static_cast<std::size_t>(std::countr_zero(word)) / 8;
                break;
            }
            pos += 8;
        }
    }
    while (pos < text.size() && is_blank_or_tab(text[pos])) ++pos;
    return pos;
}

// The fold: A-Z to a-z, every other byte unchanged.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The other way, for writing keywords in upper case: a-z to A-Z.
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Eight bytes at once: the high bit (0x80) of each byte that lies from
// `first` to `last` (two bytes below 0x80, `first` not past `last`), no other bit.
constexpr std::uint64_t ascii_bytes_between(std::uint64_t bytes, char first, char last) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t low_seven = bytes & (0x7f * ones);
    // The high bit of each byte, with no carry into the next: set where the
    // byte's low seven bits are past `last`, and where they are `first` or more.
    const std::uint64_t past_last = low_seven + static_cast<std::uint64_t>(0x7f - last) * ones;
    const std::uint64_t from_first = low_seven + static_cast<std::uint64_t>(0x80 - first) * ones;
    return from_first & ~past_last & ~bytes & (0x80 * ones);
}

// Eight bytes at once, each folded as `ascii_lower` folds it: a byte of A to Z
// (its high bit clear, its low seven bits from 'A' to 'Z') gains 0x20.
constexpr std::uint64_t fold_ascii_bytes(std::uint64_t bytes) {
    return bytes | (ascii_bytes_between(bytes, 'A', 'Z') >> 2);
}

// Some byte of `text` lies from `first` to `last` (as `ascii_bytes_between`
// takes them): one look at eight bytes at a time, for a whole line.
inline bool holds_ascii_between(std::string_view text, char first, char last) {
    std::size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + pos, 8);
        if (ascii_bytes_between(bytes, first, last) != 0) return true;
    }
    for (; pos < text.size(); ++pos) {
        if (text[pos] >= first && text[pos] <= last) return true;
    }
    return false;
}

// A hash of a short word for tables that only place their keys: read eight
// bytes at a time in the machine's order (a word of 4 to 7 bytes in two
// overlapping loads, a shorter one by its first, middle and last bytes), as
// every name of a text is hashed at least once. Each load goes through
// `prepare` first: `fold_ascii_bytes` for a key found in any letter case.
template <class Prepare>
std::uint64_t loaded_word_hash(std::uint64_t seed, std::string_view word, Prepare prepare) {
    constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ULL;
    const std::size_t size = word.size();
    std::uint64_t hash = (seed * multiplier + size) * multiplier;
    const auto mix = [&](std::uint64_t part) {
        hash = (hash ^ prepare(part)) * multiplier;
        hash ^= hash >> 29;
    };
    const auto load = [word]<class Part>(std::size_t at, Part part) {
        std::memcpy(&part, word.data() + at, sizeof part);
        return static_cast<std::uint64_t>(part);
    };
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8) mix(load(at, std::uint64_t{}));
        mix(load(size - 8, std::uint64_t{}));
    } else if (size >= 4) {
        mix(load(0, std::uint32_t{}) | load(size - 4, std::uint32_t{}) << 32);
    } else if (size > 0) {
        mix(load(0, std::uint8_t{}) | load(size / 2, std::uint8_t{}) << 8 | load(size - 1, std::uint8_t{}) << 16);
    }
    return hash;
}

// A copy of `text` with every byte folded by `ascii_lower`; the length never changes.
inline std::string fold_ascii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = ascii_lower(c);
    return folded;
}

// A hash of `text` as folded (64-bit FNV-1a over the folded bytes): a name in
// any letter case hashes as its folded key, with no folded copy made.
constexpr std::uint64_t folded_hash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(ascii_lower(c));
        hash *= 1099511628211ULL;
    }
    return hash;
}

// `text` equals `lower` (already folded) once `text` is folded.
constexpr bool equals_folded(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

// The two texts are equal once both are folded: they differ at most in the
// case of letters A to Z.
constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// `text` begins with `lower` (already folded), compared as `equals_folded` does.
constexpr bool starts_with_folded(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && equals_folded(text.substr(0, lower.size()), lower);
}

// `text` without the whitespace (`is_line_whitespace`) at either end.
constexpr std::string_view trim_line_whitespace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && is_line_whitespace(text[start])) ++start;
    std::size_t end = text.size();
    while (end > start && is_line_whitespace(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// Every byte of `text` is whitespace (an empty text included).
constexpr bool is_all_line_whitespace(std::string_view text) { return trim_line_whitespace(text).empty(); }

}  // namespace kelvarine

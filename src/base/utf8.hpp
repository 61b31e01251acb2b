// The one UTF-8 decoder: the byte rules of well-formed sequences (no overlong
// forms, no surrogates, nothing above U+10FFFF), used wherever bytes are
// shown, checked or matched as text. Fortran sources are never decoded; only
// names, paths and configuration texts are. Never fails: an ill-formed
// sequence decodes to U+FFFD over its maximal valid prefix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvarine {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of decoding.
struct Utf8Step {
    std::size_t length = 1;       // bytes consumed, at least 1: the sequence, or the maximal prefix of a broken one
    char32_t code_point = 0;      // the decoded value; U+FFFD when `valid` is clear
    bool valid = true;
};

// Decodes the sequence starting at byte `i`, which must lie inside `bytes`.
Utf8Step decode_utf8(std::string_view bytes, std::size_t i);

// Whether every byte belongs to a well-formed sequence.
bool is_valid_utf8(std::string_view bytes);

// Bytes read as UTF-8, each maximal invalid sequence shown as U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kelvarine

// `is_name_byte` as a table, for the readers that test most bytes of a text
// that way, one at a time: the tokenizer, the statement scanner and the
// reading of a segment's leading word.
#pragma once

#include <array>

#include "base/ascii.hpp"

namespace kelvarine {

inline constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = is_name_byte(static_cast<char>(c));
    return table;
}();

// What `is_name_byte(c)` answers.
constexpr bool name_byte(char c) { return kNameBytes[static_cast<unsigned char>(c)]; }

}  // namespace kelvarine

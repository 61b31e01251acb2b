// Column arithmetic: byte columns, indentation levels and widths are 64-bit
// counts that never wrap. Additions saturate at the 64-bit maximum,
// subtractions stop at 0, and a cap of 0 means no cap. No input can make a
// column overflow into a small one.
#pragma once

#include <cstdint>

namespace kelvarine {

inline constexpr std::uint64_t kMaxColumn = UINT64_MAX;
// The longest free-form line (in bytes) that every compiler reads in full.
inline constexpr std::uint64_t kLongestFreeFormLine = 132;

constexpr std::uint64_t add_columns(std::uint64_t a, std::uint64_t b) {
    return a > kMaxColumn - b ? kMaxColumn : a + b;
}
constexpr std::uint64_t sub_columns(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
// `columns` held to `max_indent`; a `max_indent` of 0 holds nothing.
constexpr std::uint64_t cap_columns(std::uint64_t columns, std::uint64_t max_indent) {
    return max_indent != 0 && columns > max_indent ? max_indent : columns;
}
// The column after byte `c` written at `column`: a tab moves to the next
// multiple of 8, any other byte adds one.
constexpr std::uint64_t column_after(std::uint64_t column, char c) {
    return c == '\t' ? add_columns(column / 8 * 8, 8) : add_columns(column, 1);
}

}  // namespace kelvarine

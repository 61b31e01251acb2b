// Unified diff of two texts, line by line: a Myers search whose kept trace is
// bounded (beyond the bound: common prefix and suffix around one replaced
// block), hunks with three lines of context. Works on bytes; lines are views
// into the given texts and keep their terminators, so a CR before LF counts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine {

enum class DiffOpKind : std::uint8_t {
    Equal,   // the line is in both texts
    Delete,  // only in the old text
    Insert,  // only in the new text
};

struct DiffOp {
    std::uint64_t old_index = 0;  // 0-based old line; for Insert the old lines consumed before it
    std::uint64_t new_index = 0;  // 0-based new line; for Delete the new lines produced before it
    DiffOpKind kind = DiffOpKind::Equal;

    bool operator==(const DiffOp&) const = default;
};

// Entries of the Myers trace kept at most; past it the search gives up.
inline constexpr std::uint64_t diff_trace_bound = 4'000'000;

// The lines of a text, each with its LF when it has one; an empty text has
// none, and no line is empty. Views into `text`.
std::vector<std::string_view> split_lines_keep_ends(std::string_view text);

// The edit script turning `old_lines` into `new_lines`, in text order.
std::vector<DiffOp> diff_lines(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines);

// "--- a/{name}\n+++ b/{name}\n" and the hunks; empty when the texts are equal.
std::string unified_diff(std::string_view old_text, std::string_view new_text, std::string_view display_name);
// Its two parts: the header, and the hunks alone (empty when the texts are
// equal), which workers compute while the names are chosen on one thread.
std::string unified_diff_header(std::string_view display_name);
std::string unified_diff_hunks(std::string_view old_text, std::string_view new_text);

}  // namespace kelvarine

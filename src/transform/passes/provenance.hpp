// Statement provenance: maps a byte range of a logical statement's joined text
// back to the pieces of physical lines it came from, and spreads a replacement
// text over those pieces as one pending edit per line. Relies on pieces and
// source lines built from the same analysed text. Promises: a replacement is
// queued whole or not at all, never cut short.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/buffer.hpp"
#include "source/logical_statement.hpp"

namespace kelvarine {

// A byte range of one physical line, in offsets of the analysed text.
struct LineRange {
    std::uint64_t line = 0;   // 0-based Document line index
    std::uint64_t start = 0;  // byte offset in the analysed text
    std::uint64_t end = 0;    // byte offset in the analysed text, exclusive

    bool operator==(const LineRange&) const = default;
};

// One replacement waiting in a line's pending list; the caller later hands
// each line's list, in order, to `record_edit` and `apply_edits`.
struct PendingEdit {
    std::uint64_t start = 0;  // byte offset in the Document line
    std::uint64_t end = 0;    // byte offset in the Document line, exclusive
    std::string text;

    bool operator==(const PendingEdit&) const = default;
};

// The ranges of the physical lines that the joined range [joined_start,
// joined_end) came from, in piece order; a piece that the range does not
// overlap, or touches only at a boundary, gives none. Concatenated, the
// ranges hold the joined bytes without continuation markers and line breaks.
std::vector<LineRange> line_ranges_for(std::span<const StatementPiece> pieces, std::uint64_t joined_start,
                                       std::uint64_t joined_end);

// Queues `text` over the ranges: each range takes the next bytes of the text,
// as many as it is long, as one edit of its line in `pending` (one list per
// Document line). Queues nothing and returns false unless the ranges' lengths
// add up to the text's length exactly, so a spelling is never cut short or
// run past. A range whose line is missing from `lines` or `pending` stops the
// program: no consistent input reaches it.
bool spread_spelling(std::string_view text, std::span<const LineRange> ranges, std::span<const SourceLine> lines,
                     std::span<std::vector<PendingEdit>> pending);

}  // namespace kelvarine

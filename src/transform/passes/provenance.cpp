#include "transform/passes/provenance.hpp"

#include <algorithm>

#include "base/result.hpp"

namespace kelvarine {
namespace {

std::uint64_t range_length(const LineRange& range) { return range.end < range.start ? 0 : range.end - range.start; }

// Whether the lengths of the ranges add up to `total`, stopping as soon as
// they pass it so that no sum can wrap.
bool lengths_add_up_to(std::span<const LineRange> ranges, std::uint64_t total) {
    std::uint64_t sum = 0;
    for (const LineRange& range : ranges) {
        const std::uint64_t length = range_length(range);
        if (length > total - sum) return false;
        sum += length;
    }
    return sum == total;
}

}  // namespace

std::vector<LineRange> line_ranges_for(std::span<const StatementPiece> pieces, std::uint64_t joined_start,
                                       std::uint64_t joined_end) {
    std::vector<LineRange> ranges;
    // Pieces lie in joined order without overlap: the first that reaches past
    // the range's start is found by bisection, so a statement of many lines
    // costs no more per token than a short one.
    const auto first = std::partition_point(pieces.begin(), pieces.end(), [&](const StatementPiece& piece) {
        return piece.joined_end <= joined_start;
    });
    for (auto it = first; it != pieces.end() && it->joined_start < joined_end; ++it) {
        const StatementPiece& piece = *it;
        const std::uint64_t start = std::max<std::uint64_t>(piece.joined_start, joined_start);
        const std::uint64_t end = std::min<std::uint64_t>(piece.joined_end, joined_end);
        if (end <= start) continue;
        const std::uint64_t source_start = piece.source_start + (start - piece.joined_start);
        ranges.push_back(LineRange{piece.line_index, source_start, source_start + (end - start)});
    }
    return ranges;
}

bool spread_spelling(std::string_view text, std::span<const LineRange> ranges, std::span<const SourceLine> lines,
                     std::span<std::vector<PendingEdit>> pending) {
    if (!lengths_add_up_to(ranges, text.size())) return false;
    std::uint64_t offset = 0;
    for (const LineRange& range : ranges) {
        const std::uint64_t length = range_length(range);
        if (range.line >= lines.size() || range.line >= pending.size()) {
            invariant_failed("a respelled range on a line the text or the document lacks");
        }
        const std::uint64_t line_start = lines[range.line].line_start;
        if (range.start < line_start) invariant_failed("a respelled range starts before its line");
        const std::uint64_t start = range.start - line_start;
        pending[range.line].push_back(PendingEdit{start, start + length, std::string(text.substr(offset, length))});
        offset += length;
    }
    return true;
}

}  // namespace kelvarine

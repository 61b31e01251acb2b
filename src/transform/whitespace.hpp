// The reduce-whitespace rule for one region of a text: runs of blanks and tabs
// in code become one blank, literals and comments are copied unchanged. The
// emitter applies it to every code line, and the indent engine applies it to
// predict where continuation lines will stand. Regions must be handed over in
// text order and cover the text; one PendingGap carries between the calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "source/regions.hpp"

namespace kelvarine {

// A run of blanks and tabs seen but not yet written.
struct PendingGap {
    bool present = false;
    std::uint64_t start = 0;  // byte offset of the run's first blank in the text
};

// Which gaps are kept as written instead of being reduced to one blank.
struct WhitespaceOptions {
    bool keep_gap_before_double_colon = false;  // the blanks before "::" (declaration alignment)
    bool keep_gap_before_comment = false;       // the blanks before a trailing comment (comment alignment)
};

// Appends `region` of `text` to `out` by the reduce-whitespace rule.
void normalize_region_whitespace(std::string_view text, const Region& region, PendingGap& gap,
                                 const WhitespaceOptions& options, std::string& out);

// Writes the pending gap (as written with `keep`, else one blank) and clears it.
// `position` is the byte offset where the gap ends.
void flush_gap(std::string_view text, PendingGap& gap, std::uint64_t position, bool keep, std::string& out);

}  // namespace kelvarine

/*
 * Applies the reduce-whitespace rule to one region at a time: a run of blanks and tabs in code is
 * held in a PendingGap and written only when the next code byte, literal or comment arrives, as
 * one blank or as written when an option keeps it. A gap still pending after a region's last byte
 * is not written by these calls.
 */
#include "transform/whitespace.hpp"

namespace kelvarine {

void flush_gap(std::string_view text, PendingGap& gap, std::uint64_t position, bool keep, std::string& out) {
    if (!gap.present) return;
    if (keep) {
        out.append(text.substr(gap.start, position - gap.start));
    } else {
        out.push_back(' ');
    }
    gap.present = false;
}

void normalize_region_whitespace(std::string_view text, const Region& region, PendingGap& gap,
                                 const WhitespaceOptions& options, std::string& out) {
    const std::string_view bytes = text.substr(region.start, region.end - region.start);
    switch (region.kind) {
        case RegionKind::Code:
            for (std::uint64_t i = region.start; i < region.end; ++i) {
                const char c = text[i];
                if (is_blank_or_tab(c)) {
                    // Only the run's first blank sets start, so a kept gap copies the whole run.
                    if (!gap.present) gap = PendingGap{true, i};
                    continue;
                }
                // The lookahead reads the whole text, so a ':' ending a region still sees the next
                // ':'; "integer   :: x" with the option on keeps all three blanks.
                const bool before_double_colon = c == ':' && i + 1 < text.size() && text[i + 1] == ':';
                flush_gap(text, gap, i, before_double_colon && options.keep_gap_before_double_colon, out);
                out.push_back(c);
            }
            return;
        case RegionKind::String:
        case RegionKind::Hollerith:
            // Before a literal, the gap always becomes one blank, whatever the options.
            if (gap.present) {
                out.push_back(' ');
                gap.present = false;
            }
            out.append(bytes);
            return;
        case RegionKind::Comment:
            flush_gap(text, gap, region.start, options.keep_gap_before_comment, out);
            out.append(bytes);
            return;
    }
}

}  // namespace kelvarine

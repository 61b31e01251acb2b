// The records every transform pass shares. A pass edits a Document in place
// and reports how far its edits reach as a PassOutcome; the pass sequence
// merges the outcomes of neighbouring passes and rebuilds the analysis of the
// text only when the merged outcome says the text changed.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kelvarine {

// How far a pass changed the text. Ordered: a larger value says more.
enum class PassOutcome : std::uint8_t {
    Unchanged = 0,            // nothing changed
    LinesEdited = 1,          // lines were edited in place; the line count is unchanged
    LinesAddedOrRemoved = 2,  // lines were added or removed
};

// The outcome of two passes run one after the other: the larger one.
constexpr PassOutcome merge(PassOutcome a, PassOutcome b) { return std::max(a, b); }

// Whether the text changed, so that an analysis of it is out of date.
constexpr bool text_changed(PassOutcome outcome) { return outcome != PassOutcome::Unchanged; }

}  // namespace kelvarine

// The conditional-compilation continuation marker: a "!$" line whose code
// starts with '&' right after the sentinel gets one blank between them, so
// the sentinel reads as one on every compiler. Relies on the source buffer to
// say which lines are "!$" lines. Never changes the line count; fails only
// with the source buffer's 4 GiB limit.
#pragma once

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// "!$&" becomes "!$ &" on every "!$" line; an OpenMP directive ("!$omp"), a
// sentinel already followed by a blank or tab, and the same bytes on a line
// that is no "!$" line stay. LinesEdited when a line changed.
Result<PassOutcome, FormatError> add_sentinel_blank(Document& document);

}  // namespace kelvarine

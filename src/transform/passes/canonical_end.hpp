// END completion for the canonicalize modes: a bare END of a program unit
// becomes the complete END statement the indentation engine writes with
// refactor-end (END SUBROUTINE name and the like), its label, indentation and
// trailing comment kept. Parses the Document itself and walks it with a
// fresh stack. Fails only with the parser's 4 GiB limit; never adds a line.
#pragma once

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// Completes every bare program-unit END; does nothing when refactor-end is
// off. A line whose code fits in 132 columns and would not once completed is
// left as written. LinesEdited when a line changed.
Result<PassOutcome, FormatError> complete_end_statements(Document& document, const Settings& settings);

}  // namespace kelvarine

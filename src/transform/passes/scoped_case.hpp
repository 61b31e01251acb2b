// The scoped case step: builds the declarations index of the current text,
// runs the identifier case pass over the Document's lines, and puts the
// letters of IMPLICIT letter lists back as written, since a one-letter name
// declared elsewhere must never respell a letter range. Reads the shared
// context and facts only; never fails.
#pragma once

#include "transform/document.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// LinesEdited when a line now differs from the analysed text; Unchanged
// otherwise, also when the only changes were undone by the restore.
PassOutcome run_scoped_case(Document& document, const CaseContext& context);

}  // namespace kelvarine

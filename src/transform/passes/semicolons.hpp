// Statement separators that separate nothing go: a ';' before the first
// statement of a line, after the last, or a second one between two
// statements. Relies on an analysis of the Document as it stands (pieces map
// each ';' to its line); a statement carried by a directive comment is never
// touched. Keeps one ending entry per line; never fails.
#pragma once

#include "source/syntax.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/roads.hpp"

namespace kelvarine {

// `x = 1;; y = 2` becomes `x = 1; y = 2`; a ';' inside a string or comment
// stays. When the text ended in a line that held only ';' and no line break,
// that line goes with its ending entry and the text ends in a line break:
// LinesAddedOrRemoved then, LinesEdited when only lines changed. On the
// `Shortcuts` road a statement whose lines hold no ';' is passed over after
// one look at its bytes.
PassOutcome normalize_semicolons(Document& document, const SyntaxView& syntax, PassRoad road = PassRoad::Shortcuts);

}  // namespace kelvarine

// The name in the END statement of a program unit, written as the unit's
// opening statement wrote it: `end subroutine SOLVE` after `subroutine Solve`
// becomes `end subroutine Solve`. Relies on an analysis of the Document as it
// stands (statements, pieces and the scope tree) and on the compact END
// keywords of the case resolution. Never changes the line count; never fails.
#pragma once

#include <optional>
#include <string_view>

#include "analysis/scope.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// The scope kind a unit word names, any letter case: module, submodule,
// program, a procedure (function, subroutine, procedure, blockdata),
// interface or type; none for any other word.
std::optional<ScopeKind> unit_kind_from_word(std::string_view word);

// Respells the name of every END statement that closes a named unit of its
// kind whose name differs from it only in letter case, the innermost such
// unit around the END's line; a name continued over lines is respelled piece
// by piece. `syntax` and `scopes` describe the Document as it stands.
// LinesEdited when a line changed.
PassOutcome name_end_statements(Document& document, const SyntaxView& syntax, const ScopeTree& scopes);

}  // namespace kelvarine

// The macro-name step: every word that names a preprocessor macro the project
// knows (a `#define` of a project source or a `define` option name) takes the
// spelling of that definition, on every code line and across continuations.
// Strings, comments and preprocessor lines are left alone. Reads the shared
// context only; never fails; never changes a line's length.
#pragma once

#include "analysis/project/context.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"

namespace kelvarine {

// Respells the macro names of `document`, which `view` describes exactly;
// true when a line changed.
bool respell_macro_names(Document& document, const SyntaxView& view, const ProjectContext& project);

}  // namespace kelvarine

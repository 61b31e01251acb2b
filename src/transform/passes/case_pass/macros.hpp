// The macro-name step: every word that names a preprocessor macro the project
// knows (a `#define` of a project source or a `define` option name) takes the
// spelling of that definition, on every code line and across continuations.
// Strings, comments and preprocessor lines are left alone, and so is every
// name the preprocessor may know when it reads this text: the preprocessor
// tells names apart by case, so a word respelled there would become the macro.
// Reads the shared context only; never fails; never changes a line's length.
#pragma once

#include <span>

#include "analysis/declarations/facts.hpp"
#include "analysis/project/context.hpp"
#include "base/settings.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"

namespace kelvarine {

// The macros that may be defined where the preprocessor reads this text:
// those of its own `#define` lines and of the `define` option; every macro
// when the text has an `#include` line, as a header may define any.
struct MacrosInEffect {
    const NameTable& defined_here;
    std::span<const Define> defines;
};

// Respells the macro names of `document`, which `view` describes exactly;
// true when a line changed.
bool respell_macro_names(Document& document, const SyntaxView& view, const ProjectContext& project,
                         const MacrosInEffect& in_effect);

}  // namespace kelvarine

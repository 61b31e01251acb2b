// The macro-name step: every word that names a preprocessor macro the project
// knows (a `#define` of a project source or a `define` option name) takes the
// spelling of that definition, on every code line and across continuations.
// Strings, comments and preprocessor lines are left alone, and so is every
// name the text's own preprocessor run may define (a `#define` of the text
// itself or of a file it includes, or a `define` option name): cpp matches names by their exact case, so a word
// respelled into the macro's spelling there would be expanded where it was
// not before. Reads the shared context only; never fails; never changes a
// line's length.
#pragma once

#include <span>

#include "analysis/declarations/facts.hpp"
#include "analysis/project/context.hpp"
#include "base/settings.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"

namespace kelvarine {

// The macros the text's own preprocessor run may define: the `#define` names
// of the text (`facts`), any name at all when it includes a file, and the
// `define` option names.
struct OwnMacros {
    const SourceFacts* facts = nullptr;
    std::span<const Define> defines{};
};

// Respells the macro names of `document`, which `view` describes exactly,
// but for those of `own`; true when a line changed.
bool respell_macro_names(Document& document, const SyntaxView& view, const ProjectContext& project,
                         const OwnMacros& own = {});

}  // namespace kelvarine

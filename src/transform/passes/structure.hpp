// Structure passes over a Document: names split by a continuation are joined,
// doubled parentheses lose their inner pair where that cannot change the
// meaning, declarations without "::" get one, and a RETURN that ends a
// procedure goes. The first two scan the raw lines with their own small lexer;
// the last two read an analysis of the Document as it stands. None fails; the
// ending list keeps one entry per line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/scope.hpp"
#include "base/settings.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// Joins a line ending in `name&` with the next line when it starts with
// `&name`, again and again, so a name split over many lines becomes one line.
// Lines with a comment, ending inside a string, and preprocessor lines (with
// their backslash continuations) are never joined; neither are two lines
// whose code fits in 132 columns when the joined code would not. A joined
// line takes the ending of the last line it absorbed. LinesAddedOrRemoved
// when a join happened.
PassOutcome rejoin_split_names(Document& document);

// Whether rejoin_split_names may join anything: some line ends (blanks
// trimmed) with a name byte and '&'. Without one it joins nothing.
bool may_rejoin_split_names(LineList lines);

// Removes the inner pair of `((...))` where the outer pair is a condition or
// lies on the right of an assignment, and is neither a call, a subscript nor
// an argument list: a name before a '(' makes it one, except IF, ELSEIF and
// WHILE. Every decision reads the text as it was before the first removal.
// LinesEdited when a parenthesis was removed.
PassOutcome remove_redundant_parens(Document& document);

// The lines joined with "\n" between them (none after the last).
std::string join_lines_bytes(LineList lines);

// The run of letters, digits and '_' that ends at `position` once the blanks
// (space, tab, LF, CR) before it are passed over, never reaching below
// `lower_bound`; none when the run is empty.
std::optional<std::string_view> trailing_identifier(std::string_view text, std::uint64_t position,
                                                    std::uint64_t lower_bound);

// Writes "::" into every type declaration or attribute statement written
// without one, from the analysis `syntax` of the Document as it stands. In
// the canonicalize modes ":: " goes right before the entity list and every
// blank stays; otherwise the blanks between the type and the entity list
// become " :: ". A declaration with an old-style initialiser (a '/' at
// bracket depth 0 in its entity list) is left alone: "::" would make it
// invalid. Does nothing when modernize-decls is off. LinesEdited when a line
// changed.
PassOutcome modernize_declarations(Document& document, const SyntaxView& syntax, const Settings& settings);

// Removes the RETURN lines that end a procedure: the last statement before the
// procedure's END, alone on its line without a label, argument or comment,
// and every such RETURN line before it with only blank and comment lines
// between. A line that continues another statement or a "!$" line stops the
// walk. `syntax` and `scopes` describe the Document as it stands.
// LinesAddedOrRemoved when a line went.
PassOutcome remove_terminal_return(Document& document, const SyntaxView& syntax, const ScopeTree& scopes);

// Whether a line may be one remove_terminal_return removes: its code, blanks
// trimmed, begins with RETURN. Without such a line it removes nothing, and
// the analysis it reads need not be built.
bool may_hold_terminal_return(LineList lines);

// The lines remove_terminal_return removes, ascending.
std::vector<std::uint64_t> terminal_return_lines(const Document& document, const SyntaxView& syntax,
                                                 const ScopeTree& scopes);

}  // namespace kelvarine

// OpenMP directive lines ("!$omp", "!$ompx" in any case): one letter case for
// the sentinel and the reserved directive, clause and clause-keyword words,
// and one layout after the sentinel. Relies on the sentinel scan of
// format/full/reflow/sentinel and on the line rules' delimiter spacing.
// Promises: only directive lines change, no line is added or removed, and
// strings, Hollerith constants, comments and macro names stay as written, as
// does a directive line that opens with the '&' of a continuation when no
// directive line continues onto it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/project/context.hpp"
#include "base/settings.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/roads.hpp"

namespace kelvarine {

// Recases the sentinel and the reserved words of every directive line: upper
// case with `openmp_case`, else the keyword case. A clause keyword (such as a
// SCHEDULE kind or a DEFAULT sharing) is recased only in its own clause's
// first argument or modifiers. The bracket and clause state runs on over a
// directive continued with a trailing '&'. A word that is a key of the
// project's macro names or of the text's own (`facts`, none for a text
// without facts) stays as written, and so does every directive of a text
// that includes a header whose macros are unknown. LinesEdited when some
// line changed.
PassOutcome normalize_openmp_directives(Document& document, const Settings& settings, const ProjectContext& project,
                                        const SourceFacts* facts);
// The same, told which lines are directive lines (`directive_line_indices`
// of the lines as they stand): it looks at the others only while a directive
// continues past them.
PassOutcome normalize_openmp_directives(Document& document, const Settings& settings, const ProjectContext& project,
                                        const SourceFacts* facts, const std::vector<std::size_t>& directive_lines);

// Lays out every directive line as the sentinel, one blank and the body: the
// optional leading '&' of a continuation dropped, delimiter spacing applied,
// and ", " written between a clause's ')' and a following clause that takes
// arguments, except in a DECLARE or DEPOBJ directive, whose parts are no
// clause list (followed over its continuation lines). LinesEdited when some
// line changed. On the `Shortcuts` road a line without a sentinel is looked at
// only while a directive line continues onto a later one; `Full` looks at every
// one, for the tests that hold the two roads alike.
PassOutcome normalize_directive_spacing(Document& document, const Settings& settings,
                                        PassRoad road = PassRoad::Shortcuts);
// The same on the `Shortcuts` road, told which lines are directive lines
// (`directive_line_indices` of the lines as they stand).
PassOutcome normalize_directive_spacing(Document& document, const Settings& settings,
                                        const std::vector<std::size_t>& directive_lines);

// The lines that open with an OpenMP sentinel, ascending: the lines both
// passes above change, found once for both while the lines stay as they are.
std::vector<std::size_t> directive_line_indices(LineList lines);

// Brings `directive_lines` (`directive_line_indices` of `lines` before some
// of them changed) up to date after changes to the lines `changed`
// (ascending) alone: each of those is looked at again, no other.
void recheck_directive_lines(LineList lines, std::span<const std::size_t> changed,
                             std::vector<std::size_t>& directive_lines);

// Whether line `index` of `lines` is a directive line whose sentinel is
// directly followed by the '&' of a continuation ("!$omp&") although no
// directive line continues onto it (blank and comment lines between are
// passed over). The compiler reads such a line as a comment, and both passes
// above leave it as written.
bool is_stray_directive_continuation(LineList lines, std::size_t index);

// Whether the code of `text` (after blanks and tabs and a "!$" followed by a
// blank or tab) ends with a continuation '&', outside strings, Hollerith
// constants and the trailing comment, or as the last byte of a string left
// open at the end.
bool trailing_continuation_ampersand(std::string_view text);

}  // namespace kelvarine

// Checks that tie one road of the formatter to another: the full-mode output
// is a fixed point of the indent engine, wrapping changes nothing where every
// line already fits, and the planner places each code statement where the
// engine writes it. Plain functions over byte strings, no gtest; each gives
// every violation it finds as a sentence (none when the property holds).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"

namespace kelvarine::test {

// Full mode re-indents last and afterwards only aligns, spaces blank lines,
// trims and cuts dividers, none of which the engine touches: indent-only
// (`full` with the mode changed) over the output of `full` gives it back.
std::vector<std::string> check_indent_only_keeps_full_output(std::string_view input, const Settings& full);

// The steps only the wrap road takes act on longer lines alone: when the
// output of `wrapping` with wrap off has no line longer than `line-length`,
// the output with wrap on is the same text and declines no wrap. Gives
// nothing when some line of the wrap-off output is longer, and when an
// OpenMP directive written from column 1 (where the engine leaves comments)
// would be longer at the level of its statement, where the reflow measures
// and breaks directives.
std::vector<std::string> check_short_lines_need_no_wrap(std::string_view input, const Settings& wrapping);

// For every code statement of `text` without a label, not INCLUDE, not
// starting on a "!$" or directive-comment line and planned below
// `max-indent`: the planner's indent is the column where the engine writes
// the statement's first line (both from a fresh walk over the same text).
// Two lines the engine keeps where they stand are passed over: one the
// preprocessor splices onto a line ending in a backslash, and one whose code
// fits in 132 columns as written and would not at the planned indent.
std::vector<std::string> check_plans_match_engine_columns(std::string_view text, const Settings& settings);

// The text the full road reflows: the input after the transform passes (its
// start indentation fixed first when automatic), lines joined with LF.
Result<std::string, FormatError> transformed_text(std::string_view input, const Settings& settings);

// Whether format_source formats full mode with wrap on yet; the error it
// gives when it does not.
std::optional<FormatError> full_wrap_refusal();

}  // namespace kelvarine::test

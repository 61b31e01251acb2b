// Rewrap: every plain code statement the author broke over several lines is
// joined back onto one line whenever the wrapper could place it again, so
// the reflow breaks it afresh; a statement the wrapper would decline, or one
// whose lines carry more than code (a comment, a "!$" line, a label, a second
// segment, a literal continued without '&'), keeps the author's lines.
// Relies on a CaseContext that describes the Document exactly; never fails.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

class WrapMemo;  // format/wrapping_memo.hpp

// Joins the eligible statements of `document`, which `context` must describe
// exactly. The joined line keeps the indentation of the statement's first
// line and carries the statement as written, or, with `settlement`, the
// statement after the line rules. Unchanged when nothing was joined, else
// LinesAddedOrRemoved; the document is then rebuilt with one line per joined
// statement and its keep-line-endings flag cleared. With `joined`, the
// indices of the joined lines in the rebuilt document go there, ascending.
// With `wraps`, the wrapper's results are remembered there (with
// `settlement` every one, without it those that break a statement) and
// taken from there.
PassOutcome rewrap_statements(Document& document, const CaseContext& context, bool settlement,
                              std::vector<std::uint64_t>* joined = nullptr, WrapMemo* wraps = nullptr);

// The sequence's rewrap step: builds the state's analysis when it is empty,
// joins with the text as written and drops the analysis when a statement was
// joined. Fails only when the text cannot be parsed, leaving it untouched.
// With `joined`, the joined lines' indices go there (see rewrap_statements);
// with `wraps`, the wrapper's results that break a statement are remembered
// there, for the wrapping stages after the sequence, and taken from there.
Result<PassOutcome, FormatError> run_rewrap_step(PassState& state, Document& document,
                                                 std::vector<std::uint64_t>* joined = nullptr,
                                                 WrapMemo* wraps = nullptr);

// The line rules again after the rewrap step joined the lines `joined`
// (ascending): the other lines had them already, and a ruled line comes back
// from the rules as it is, so only the joined lines are ruled, each as the
// whole-text driver rules it: a joined line begins a
// statement, after a line that does not continue, so the driver reaches it
// with nothing carried but the literal state of the code before it. Where a
// joined line comes after a continued line (nothing the rewrap joins does)
// the whole text is ruled instead. Builds the state's analysis when it is
// empty and drops it when a line changed; fails only when the text cannot be
// parsed, leaving it untouched.
Result<PassOutcome, FormatError> run_joined_line_rules(PassState& state, Document& document,
                                                       std::span<const std::uint64_t> joined);

}  // namespace kelvarine

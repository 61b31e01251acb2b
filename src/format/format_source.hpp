// The one formatting entry: `format_source` formats one text in the mode its
// settings name and returns the new text with what the run reports beside it
// (declined wraps, last indentation, last usable line). The workers, --stdout
// and standard input all call it. Reads its arguments only and keeps no state
// between calls, so workers call it at once on different texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/project/context.hpp"
#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "format/format_output.hpp"
#include "format/full/reflow/rounds.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/layout_post/alignment.hpp"
#include "transform/passes/layout_post/output.hpp"

namespace kelvarine {

struct LookupMemo;  // transform/passes/case_pass/lookup_memo.hpp
class WrapMemo;     // format/wrapping_memo.hpp

// Far above the two or three wrapping stages real text needs with rewrap: a
// text still changing after this many would be growing for ever.
inline constexpr std::uint64_t kRewrapSettlementCap = 16;

// Bounds of the loops that run until the text settles. A run uses the
// defaults; a test lowers them to reach the failure that ends such a loop.
struct FormatLimits {
    std::uint64_t alignment_pass_cap = kAlignmentPassCap;  // passes of each alignment before it gives up
    std::uint64_t reflow_round_cap = kReflowRoundCap;      // rounds of the wrapping stage before it gives up
    std::uint64_t rewrap_settlement_cap = kRewrapSettlementCap;  // wrapping stages of the rewrap settlement
};

// Formats `text` in `settings.mode`. Indent-only mode reads neither the
// project context nor the facts (`facts` may be none there); the other modes
// read the text's own facts, computed here from the text alone when none are
// given. With target-standard f95 the array constructors keep their "(/ /)"
// form in every mode. Full mode with wrap on breaks the statements that run
// past line-length and reports those it leaves long, each at the line where
// it starts in the new text; with rewrap it joins the statements the author
// broke and breaks them again until the text settles. `memo` is the calling
// worker's memo of lookups, kept from one text to the next; without one, a
// memo lives for this text alone. `analysis`, when the caller has one, is the
// analysis of `text` its facts were made from (analyse_source_text): the
// transform passes take it for their first analysis when it is of the text
// they start from, byte for byte; without facts the ones computed here share
// their analysis so.
Result<FormatOutput, FormatError> format_source(std::string_view text, const ProjectContext& project,
                                                const SourceFacts* facts, const Settings& settings,
                                                const FormatLimits& limits = {}, LookupMemo* memo = nullptr,
                                                std::optional<TextAnalysis> analysis = std::nullopt);

// The pipeline for every mode but canonicalize-and-indent: the Document of
// the text, the start indentation fixed when it is automatic, the transform
// passes, then the road of the mode. Normalize-only and canonicalize-only
// report last indentation 0 and last usable line 0. Full mode with wrap off
// lays the text out (re-indentation, alignment, blank lines) and reports the
// indentation values of that re-indentation, the last usable line numbered
// in the output; with wrap on the wrapping stage runs before the layout,
// and with rewrap the rewrap settlement. `analysis` as for format_source.
Result<FormatOutput, FormatError> format_document(std::string_view text, const ProjectContext& project,
                                                  const SourceFacts& facts, const Settings& settings,
                                                  const FormatLimits& limits = {}, LookupMemo* memo = nullptr,
                                                  std::optional<TextAnalysis> analysis = std::nullopt);

// For each line of the laid-out text, the line of the text as read it stands
// for: that of the settled line the layout put there, or, for a line the
// layout added, that of the line before it. Lookups by line in the facts
// then read the statement's own scope, however many lines the wrapping added.
std::vector<std::uint64_t> laid_out_source_lines(const Document& settled, const LayoutPostResult& laid_out);

// What each round of the rewrap settlement runs. `format_document` runs the
// wrapping stage and the rewrap; a test stands in for either.
struct RewrapSettlementSteps {
    // The wrapping stage over a document, which holds the settled lines
    // (the layout's input) afterwards.
    std::function<Result<ReflowRoundsResult, FormatError>(Document&)> reflow;
    // Joins, with the line-ruled text, the statements of a laid-out text the
    // wrapper could place again, then trims the lines. It reads its document
    // only: a stage that lays out the text and line origins the stage before
    // laid out is not rewrapped again, and the settlement makes a rewrap it
    // did not keep again from the same text and origins.
    std::function<Status<FormatError>(Document&)> rewrap;
};

// The settlement's result: the last wrapping stage's, and how many ran. The
// stage's laid-out lines went while the rewrap read their text: `text` is
// that text, rendered, and `sources` holds, for each of its lines, the line
// of the text as read it stands for (see laid_out_source_lines).
struct RewrapSettlement {
    ReflowRoundsResult current;  // without its laid-out document's lines
    std::uint64_t reflows = 0;
    std::string text;
    std::vector<std::uint64_t> sources;
    // The text the last stage's entry was made from, when a rewrap made it:
    // the settled document's lines may view it, so it is kept while they are
    // read.
    std::unique_ptr<std::string> viewed;
};

// The settlement's rewrap of a laid-out text: its statements joined with
// their line-ruled text, over an analysis of the text (the document's
// source_lines say which line of the text as read each line stands for),
// then its lines trimmed. Fails only when the text cannot be parsed.
// `analysis`, when given, is a snapshot the settlement carries from one
// analysis to the next: the view of the text is built from what it holds (or
// taken from it when it is of that very text), and the snapshot is left
// holding that view dropped, for the next stage's view to be built from.
// `wraps`, when given, remembers the wrapper's results (see WrapMemo), as the
// stages do. `joined`, when given, takes the indices of the joined lines in
// the rewrapped document, ascending (none when nothing was joined).
Status<FormatError> rewrap_in_settlement(Document& document, const ProjectContext& project, const SourceFacts& facts,
                                         const Settings& settings, AnalysisSnapshot* analysis = nullptr,
                                         WrapMemo* wraps = nullptr, std::vector<std::uint64_t>* joined = nullptr);

// Wrapping stage and rewrap in turn over `document` (the text after the
// transform passes; it ends holding the last stage's settled lines, which
// may view the result's `viewed`), from one wrapping stage until the rewrap gives
// back the text the last stage produced or the one it started from. A rewrap
// that gives back any older text, or a settlement that needs more than `cap`
// stages, fails with "unsupported: rewrap settlement entered a cycle before
// reaching a fixed point".
Result<RewrapSettlement, FormatError> run_rewrap_settlement(Document& document, const RewrapSettlementSteps& steps,
                                                            std::uint64_t cap = kRewrapSettlementCap);

// Canonicalize-only, then the indent-only formatter over its text, whose
// declined list and indentation values are the result's. `analysis` as for
// format_source.
Result<FormatOutput, FormatError> format_canonicalize_and_indent(std::string_view text,
                                                                 const ProjectContext& project,
                                                                 const SourceFacts& facts, const Settings& settings,
                                                                 LookupMemo* memo = nullptr,
                                                                 std::optional<TextAnalysis> analysis = std::nullopt);

// The start indentation an automatic start-indent stands for in `document`:
// the base the indent engine takes from the leading blanks and tabs of the
// first statement that is more than a comment or blank (of the last
// statement with segments when none is), or the numeric start-indent when no
// statement has segments.
Result<std::uint64_t, FormatError> measure_start_indent(const Document& document, const Settings& settings);

}  // namespace kelvarine

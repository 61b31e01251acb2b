// The wrapping stage of full mode: rounds of re-indent, realign and rebuild
// every statement of the text that entered the stage, until one round gives
// the text and the declined list the round before gave, then the layout
// post-pass. Statements whose lines grow past line-length are marked for good
// and rebuilt by the statement reflow from then on. Relies on the indent
// engine, the alignment, the planner and the reflow; reads the shared
// context, facts and settings only. Fails when the rounds do not settle.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/project/context.hpp"
#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "format/format_output.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/layout_post/alignment.hpp"
#include "transform/passes/layout_post/output.hpp"

namespace kelvarine {

class WrapMemo;  // format/wrapping_memo.hpp

// Far above the three or four rounds real text needs: a text still changing
// after this many would be changing for ever.
inline constexpr std::uint64_t kReflowRoundCap = 64;

// The loop bounds of the stage; a test lowers them to reach the failures.
struct ReflowLimits {
    std::uint64_t round_cap = kReflowRoundCap;
    std::uint64_t alignment_pass_cap = kAlignmentPassCap;
    // A text whose first round would keep every line settles as it entered,
    // without the rounds; a test turns this off to compare with the rounds.
    bool settle_short_texts = true;
};

// What one round produced: its lines and, in statement order, the
// statements the wrapper declined, each by the index of its first line in
// the text that entered the stage.
struct ReflowState {
    std::vector<DocumentLine> lines;
    std::vector<DeclinedWrap> declined;

    bool operator==(const ReflowState&) const = default;
};

// What a round's state means for the loop.
enum class RoundVerdict : std::uint8_t {
    Continue = 0,    // keep it and run another round
    FixedPoint = 1,  // the rounds have settled on it
    Cycle = 2,       // it repeats an older state: the rounds would never settle
};

// The verdict on `state`, the result of the round that started from
// `started_from` with `history` the states since the last new mark
// (emptied by the caller when this round set one).
RoundVerdict judge_round(std::span<const ReflowState> history, const ReflowState& state,
                         LineList started_from);

// The stage's result: the laid-out document with its declined list, every
// record naming the 0-based line where its statement starts in that
// document and only statements with a line still past line-length; and the
// number of rounds it took.
struct ReflowRoundsResult {
    LayoutPostResult laid_out;
    std::uint64_t rounds = 0;
    // The first round would have kept every line: the entry text was laid
    // out as it entered, without the rounds.
    bool settled_as_entered = false;
};

// Runs the stage on `document` (the text after the transform passes). On
// success the document holds the settled lines (the layout post-pass's
// input); on a failure before that it is unchanged. "unsupported: wrapping
// entered a cycle before reaching a fixed point" when the rounds repeat an
// older state or reach `limits.round_cap` without settling. `earlier`, when
// given, is an analysis the caller holds (the transform passes' last): the
// stage takes it as the analysis of the entry text when it is of exactly that
// text, and otherwise reuses what a rebuild may of it (or, for an entry with
// no line past line-length, what the re-indentation may: the classes of the
// segments its view of an earlier text holds); it is emptied before the
// layout. `wraps`, when given, remembers the wrapper's results for the
// stages and rewraps after this one. `ruled_lines` (ascending) are lines of
// the document that each hold a whole one-line statement whose text past its
// indentation the line rules gave, in a text of the same scopes and names, as
// the rewrap of the settlement leaves the statements it joins (and the passes'
// rewrap step those whose ruled text stood): their rebuilds take that text
// without ruling it again.
Result<ReflowRoundsResult, FormatError> run_reflow_rounds(Document& document, const ProjectContext& project,
                                                          const SourceFacts& facts, const Settings& settings,
                                                          const ReflowLimits& limits = {},
                                                          AnalysisSnapshot* earlier = nullptr,
                                                          WrapMemo* wraps = nullptr,
                                                          std::span<const std::uint64_t> ruled_lines = {});

// The text re-indented, then its declarations and trailing comments aligned;
// once more when the declaration alignment changed a line's length, as the
// layout post-pass does. The line count is the text's.
Result<Document, FormatError> reparse_and_realign(std::string_view text, const Settings& settings,
                                                  std::uint64_t alignment_pass_cap = kAlignmentPassCap);

}  // namespace kelvarine

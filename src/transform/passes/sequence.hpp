// The transform pass sequence: the passes of every mode but indent-only, run
// once each over one Document in a fixed order, each behind its gate, ending
// with the trailing-whitespace trim. Keeps one analysis of the current text,
// drops it when a step changes the text and builds it again only for a step
// that reads it. Reads the shared context, facts and settings only; the
// Document is the caller's and is left as the failing step left it on error.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "analysis/project/context.hpp"
#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

struct LookupMemo;  // transform/passes/case_pass/lookup_memo.hpp
class WrapMemo;     // format/wrapping_memo.hpp

// The steps of the sequence that this build runs, in their order.
enum class TransformStep : std::uint8_t {
    KeepLineEndings,       // the canonicalize modes keep every line's own ending
    ConditionalMarkers,    // "!$&" becomes "!$ &"; sets the markers flag
    ScopedCase,            // identifiers as their declarations spell them
    RejoinSplitNames,      // a name split over continuation lines is joined
    RedundantParens,       // the inner pair of doubled parentheses
    NamedEnd,              // END names as their units wrote them
    Semicolons,            // separators that separate nothing
    ModernizeDeclarations, // "::" in declarations written without one
    LineRules,             // keyword case, spelling and spacing of every line
    OpenMpDirectives,      // the letter case of directive lines
    ContinuationMarkers,   // one form of continuation markers
    DirectiveSpacing,      // one layout of directive lines
    TerminalReturn,        // a RETURN that ends a procedure goes
    CompleteEnd,           // bare END statements completed
    Rewrap,                // statements the author broke joined for the reflow; the line rules again after
    Trim,                  // blanks and tabs at line ends, literals spared
};

// Whether `step` runs under `settings`: the one table of the sequence's gates.
// The continuation-marker and directive-spacing steps run exactly when the
// conditional-marker step ran, which the sequence remembers.
bool transform_step_runs(TransformStep step, const Settings& settings);

// Whether the conditional-continuation step runs, and with it the
// continuation-marker and directive-spacing steps: outside the canonicalize
// modes with continuation-markers on.
bool transform_markers_flag(const Settings& settings);

// What a test watches of one run of the sequence; a run passes none.
struct TransformProbe {
    std::uint64_t snapshot_builds = 0;  // parses of the current text for the steps that read it
    std::uint64_t offers_taken = 0;     // offered analyses taken instead of a parse
    std::vector<TransformStep> steps_run;  // in order
    // Asked before each step that runs; an error ends the sequence as the
    // step's own would.
    std::function<Status<FormatError>(TransformStep)> before_step;
    // Shown each analysis the sequence builds (not one offered), as built.
    std::function<void(const TextAnalysis&)> snapshot_built;
    // The line rules after the rewrap step over the whole text rather than
    // the joined lines only: the road the shortcut is held equal to.
    bool rule_whole_text_after_rewrap = false;
};

// How the line steps (and the line rules that run again after rewrap) keep
// a line that fitted in 132 columns within them. Where the text keeps the
// place it was read at (normalize-only, canonicalize-only) a line they push
// past column 132 gets its text back at once. Where a later stage indents,
// aligns or wraps the text, only the finished output shows whether a line
// passes that column: the caller judges it and names, in a further run, the
// lines whose edits are withheld.
struct LineStepGuard {
    bool in_place = true;
    // Lines of the text as read (see Document::source_lines) that keep the
    // text they had before those steps; sorted. Read when not in place.
    std::vector<std::uint64_t> withheld;
    // Filled by the run when not in place: the lines of the text as read
    // whose text those steps changed, withheld or not; sorted, unique.
    std::vector<std::uint64_t> changed;
};

// Runs the sequence over `document`. `facts` are the text's own, computed
// from the text the document was built from. Without a guard a line the line
// steps push past column 132 gets its text back at once, as in place. With
// `last`, the analysis it holds on entry (current or offered: the one the
// text's facts were made from, say) is offered to the first build, which
// takes it only when its text equals the document's byte for byte; and a
// successful run leaves there the analysis it ended with instead of
// releasing it: of the text some step last read, which the steps after it
// may have changed (the trim at least may have), so a reader compares its
// text with the document's before taking it as is. `memo` is the worker's
// memo of lookups, none for every walk to run. `wraps`, when given,
// remembers the rewrap step's breaks for the wrapping stages after the
// sequence, which break most of those statements again at the same places.
// `ruled_joins`, when given, takes the lines (ascending) that the rewrap step
// joined and that end the run holding the text the line rules gave them
// (past their indentation): the first wrapping stage's rebuilds take such a
// text as it is, as the rules would give it back.
Status<FormatError> run_transform_passes(Document& document, const ProjectContext& project, const SourceFacts& facts,
                                         const Settings& settings, TransformProbe* probe = nullptr,
                                         LineStepGuard* guard = nullptr, AnalysisSnapshot* last = nullptr,
                                         LookupMemo* memo = nullptr, WrapMemo* wraps = nullptr,
                                         std::vector<std::uint64_t>* ruled_joins = nullptr);

// The 0-based indices of the lines of `text` (lines end at LF, a CR before
// it not counted) that reach past column 132 where a compiler reads them:
// code up to its trailing comment, an OpenMP directive up to a comment of
// its own, a line of only a comment whole; trailing blanks and tabs never
// count. Ascending.
std::vector<std::uint64_t> lines_past_132(std::string_view text);

// Per line of `text` (as lines_past_132 reads them), whether lines_past_132
// measures code or a directive on it rather than a line of only a comment
// (or nothing).
std::vector<bool> lines_holding_code(std::string_view text);

// Lines that steps which keep the line count made longer than 132 columns
// get back the text they had before those steps when theirs fitted:
// compilers refuse free-form code past column 132 by default, and a comment
// line that fitted keeps fitting too. Only code counts on a line that has
// some. With `directives` an OpenMP directive line counts as code up to its
// own comment; without, not at all. `before` and `lines` have the same
// count. Returns whether a line was given back.
bool restore_lines_pushed_past_132(const std::vector<std::string_view>& before, std::vector<DocumentLine>& lines,
                                   bool directives = false);
// The same with `before` read through an analysis's line records.
bool restore_lines_pushed_past_132(const RecordedLines& before, std::vector<DocumentLine>& lines,
                                   bool directives = false);

// The scans that gate steps by the bytes their passes act on. Each reads the
// lines once and is false only where the pass provably changes nothing, so
// the step may pass over a text without them.
// A '(' may follow another with nothing the parentheses pass counts between
// them: only blanks, line breaks and `&`, or something that may open a
// comment, a literal or a directive line, which that pass reads past.
bool may_nest_parentheses(LineList lines);
// Some line holds a ';'.
bool any_semicolon(LineList lines);
// Some line begins, after blanks and tabs, with "!$".
bool any_sentinel_line(LineList lines);

}  // namespace kelvarine

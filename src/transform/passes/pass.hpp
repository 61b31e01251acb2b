// The records every transform pass shares. A pass edits a Document in place
// and reports how far its edits reach as a PassOutcome; the pass sequence
// merges the outcomes of neighbouring passes, keeps one AnalysisSnapshot of
// the current text, drops it as soon as the text changes and rebuilds it only
// when the next pass needs it. The shared context, facts and settings are
// read through const references only: many workers read them at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/declarations/facts.hpp"
#include "analysis/declarations/index.hpp"
#include "analysis/project/context.hpp"
#include "analysis/scope.hpp"
#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"

namespace kelvarine {

struct LookupMemo;  // transform/passes/case_pass/lookup_memo.hpp

// How far a pass changed the text. Ordered: a larger value says more.
enum class PassOutcome : std::uint8_t {
    Unchanged = 0,            // nothing changed
    LinesEdited = 1,          // lines were edited in place; the line count is unchanged
    LinesAddedOrRemoved = 2,  // lines were added or removed
};

// The outcome of two passes run one after the other: the larger one.
constexpr PassOutcome merge(PassOutcome a, PassOutcome b) { return std::max(a, b); }

// Whether the text changed, so that an analysis of it is out of date.
constexpr bool text_changed(PassOutcome outcome) { return outcome != PassOutcome::Unchanged; }

// The parse of a text exactly as it stood when it was built.
struct TextAnalysis {
    SyntaxView syntax;     // the view of the document's LF text
    ScopeTree scope_tree;  // the scopes of that view
    // The declaration index of that view and tree, built when a step first
    // asks for it (ensure_declaration_index) and kept while the analysis is.
    std::optional<DeclarationIndex> declarations = std::nullopt;
};

// The analysis of the current text, or nothing once the text has changed.
struct AnalysisSnapshot {
    std::optional<TextAnalysis> current;
    // The last view dropped, for the next build to take from: the
    // statements whose lines are alike in the new text, and the classes and
    // facts of segments whose text recurs.
    std::optional<SyntaxView> earlier;
    // An analysis made elsewhere of a text that may be the next one to analyse
    // (the one a text's facts were made from): the next build takes it as it
    // is when its text equals the text to analyse byte for byte, and drops it
    // otherwise.
    std::optional<TextAnalysis> offered;

    bool empty() const { return !current.has_value(); }
};

// The view and scope tree of `text` as its facts read it (its LF text, see
// source_lf_text): what facts_of_analysis takes, and what a snapshot may be
// offered. Fails only when the text cannot be parsed (4 GiB or more).
Result<TextAnalysis, FormatError> analyse_source_text(std::string_view text);

// Takes the snapshot's offered analysis as its current one when the offer's
// text is `lf_text`; the offer is gone afterwards either way. True when taken.
bool take_offered_analysis(AnalysisSnapshot& snapshot, std::string_view lf_text);
// The same for the text of `document`, compared with the offer's without
// a copy of the document's LF text.
bool take_offered_analysis(AnalysisSnapshot& snapshot, const Document& document);

// The declaration index of the analysis, built on the first call.
const DeclarationIndex& ensure_declaration_index(TextAnalysis& analysis);

// Builds the snapshot of the document when it is empty, taking the offered
// analysis when it is of that text; a snapshot already there is kept. Fails only when the text cannot be parsed (4 GiB or more),
// leaving the snapshot empty.
Status<FormatError> ensure_analysis(AnalysisSnapshot& snapshot, const Document& document);

// The same for a text given as its LF text (see document_lf_text).
Status<FormatError> ensure_analysis(AnalysisSnapshot& snapshot, std::string lf_text);

// Releases the analysis; the snapshot is empty afterwards. The view stays
// for the next build to take from.
void drop_analysis(AnalysisSnapshot& snapshot);

// What the case pass, the line rules and the rewrap read of a text: the run's
// settings and project context, the text's own facts, and the view and scope
// tree of its current analysis. A step that holds a view but no snapshot (the
// reflow) fills it just as well.
struct CaseContext {
    const Settings& settings;
    const ProjectContext& project;
    const SourceFacts& facts;
    const SyntaxView& analysis;
    const ScopeTree& scope_tree;
    // The Document's source_lines: passes before may have removed lines, and
    // the facts describe the text as it was read. Empty: each line is its own.
    std::span<const std::uint64_t> source_lines = {};
    // The formatting worker's own memo of lookups; none: every walk runs.
    LookupMemo* memo = nullptr;
    // The declaration index of `analysis` and `scope_tree` when the caller
    // holds it; none: a reader builds its own (declarations_of).
    const DeclarationIndex* declarations = nullptr;
};

// The context's declaration index, or one built into `own` when it has none.
const DeclarationIndex& declarations_of(const CaseContext& context, std::optional<DeclarationIndex>& own);

// The line of the text the facts were computed from that line `line` of the
// analysed text stands for: the line to ask any lookup by line in the facts.
std::uint64_t facts_line(const CaseContext& context, std::uint64_t line);

// The context over a snapshot that is not empty.
CaseContext case_context_of(const TextAnalysis& analysis, const Settings& settings, const ProjectContext& project,
                            const SourceFacts& facts);

// What the passes that build or drop the analysis themselves receive: the
// sequence's snapshot (owned by the sequence, possibly empty) and its
// read-only arguments.
struct PassState {
    AnalysisSnapshot analysis;
    const ProjectContext& project;
    const SourceFacts& facts;
    const Settings& settings;
    LookupMemo* memo = nullptr;  // the worker's memo of lookups, handed to the case pass
};

// The context over the state's snapshot, which must be there, with the lines
// the facts describe for each line of `document` (the text it was built from)
// and the snapshot's declaration index, built here when it is not yet.
CaseContext case_context_for(PassState& state, const Document& document);

}  // namespace kelvarine

/*
 * Builds, reuses and discards the parse of a document's LF text held in an AnalysisSnapshot.
 * ensure_analysis keeps a current analysis if there is one; otherwise it takes a matching offered
 * analysis, or builds a fresh view and scope tree, reusing the last dropped view when there is
 * one. drop_analysis keeps only the syntax view for that reuse. case_context_for turns a non-empty
 * snapshot into a CaseContext, caching its declaration index, and facts_line maps analysed lines
 * back to the lines the facts describe.
 */
#include "transform/passes/pass.hpp"

#include <string>
#include <utility>

#include "analysis/project/includes.hpp"

namespace kelvarine {

Status<FormatError> ensure_analysis(AnalysisSnapshot& snapshot, const Document& document) {
    if (!snapshot.empty()) return Ok{};
    if (take_offered_analysis(snapshot, document)) return Ok{};
    // The offer was already consumed above, so the string overload's own offer check returns false
    // at once and it goes straight to a build from a copy of the LF text.
    return ensure_analysis(snapshot, document_lf_text(document));
}

Result<TextAnalysis, FormatError> analyse_source_text(std::string_view text) {
    Result<SyntaxView, FormatError> view = build_syntax_view(source_lf_text(text));
    if (!view) return fail(std::move(view).error());
    ScopeTree tree = build_scope_tree(*view);
    return TextAnalysis{std::move(view).value(), std::move(tree)};
}

namespace {

// Takes the offer as the current analysis when `describes` holds of its
// text; the offer is gone afterwards either way.
template <typename Describes>
bool take_offer_if(AnalysisSnapshot& snapshot, Describes&& describes) {
    if (!snapshot.offered) return false;
    // The offer is cleared before the comparison, so an offer that does not match is discarded
    // rather than kept for a later text.
    std::optional<TextAnalysis> offered = std::exchange(snapshot.offered, std::nullopt);
    if (!describes(offered->syntax.text)) return false;
    snapshot.current = std::move(offered);
    // What the offer describes is the text itself: nothing earlier to reuse.
    snapshot.earlier.reset();
    return true;
}

}  // namespace

bool take_offered_analysis(AnalysisSnapshot& snapshot, std::string_view lf_text) {
    return take_offer_if(snapshot, [&](std::string_view offered) { return offered == lf_text; });
}

bool take_offered_analysis(AnalysisSnapshot& snapshot, const Document& document) {
    return take_offer_if(snapshot, [&](std::string_view offered) { return document_has_lf_text(document, offered); });
}

const DeclarationIndex& ensure_declaration_index(TextAnalysis& analysis) {
    if (!analysis.declarations) analysis.declarations = build_declaration_index(analysis.syntax, analysis.scope_tree);
    return *analysis.declarations;
}

Status<FormatError> ensure_analysis(AnalysisSnapshot& snapshot, std::string lf_text) {
    if (!snapshot.empty()) return Ok{};
    if (take_offered_analysis(snapshot, lf_text)) return Ok{};
    // Earlier is reset whether or not the build succeeds, so a failed build leaves both current
    // and earlier empty.
    auto view = snapshot.earlier ? build_syntax_view(std::move(lf_text), *snapshot.earlier)
                                 : build_syntax_view(std::move(lf_text));
    snapshot.earlier.reset();
    if (!view) return fail(std::move(view).error());
    ScopeTree tree = build_scope_tree(*view);
    snapshot.current.emplace(TextAnalysis{std::move(view).value(), std::move(tree)});
    return Ok{};
}

void drop_analysis(AnalysisSnapshot& snapshot) {
    if (!snapshot.current) return;
    // The next build takes every statement whose lines it finds alike, so
    // the view stays whole; the scope tree and the declaration index go now.
    snapshot.earlier = std::move(snapshot.current->syntax);
    snapshot.current.reset();
}

CaseContext case_context_of(const TextAnalysis& analysis, const Settings& settings, const ProjectContext& project,
                            const SourceFacts& facts) {
    return CaseContext{settings, project, facts, analysis.syntax, analysis.scope_tree};
}

CaseContext case_context_for(PassState& state, const Document& document) {
    // A caller must run ensure_analysis first; dereferencing an empty current below would be
    // undefined.
    if (state.analysis.empty()) invariant_failed("case_context_for: no analysis of the current text");
    CaseContext context = case_context_of(*state.analysis.current, state.settings, state.project, state.facts);
    context.source_lines = document.source_lines;
    context.memo = state.memo;
    // The index is cached in the snapshot's analysis, so later contexts over the same text share
    // it; the pointer lives until drop_analysis resets current.
    context.declarations = &ensure_declaration_index(*state.analysis.current);
    return context;
}

const DeclarationIndex& declarations_of(const CaseContext& context, std::optional<DeclarationIndex>& own) {
    if (context.declarations != nullptr) return *context.declarations;
    // The returned reference lives only as long as the caller's `own`.
    return own.emplace(build_declaration_index(context.analysis, context.scope_tree));
}

std::uint64_t facts_line(const CaseContext& context, std::uint64_t line) {
    if (context.source_lines.empty()) return line;
    if (line >= context.source_lines.size()) invariant_failed("facts_line: line past the analysed text");
    return context.source_lines[line];
}

}  // namespace kelvarine

#include "transform/passes/pass.hpp"

#include <string>
#include <utility>

namespace kelvarine {

Status<FormatError> ensure_analysis(AnalysisSnapshot& snapshot, const Document& document) {
    if (!snapshot.empty()) return Ok{};
    auto view = build_syntax_view(document_lf_text(document));
    if (!view) return fail(std::move(view).error());
    ScopeTree tree = build_scope_tree(*view);
    snapshot.current.emplace(TextAnalysis{std::move(view).value(), std::move(tree)});
    return Ok{};
}

void drop_analysis(AnalysisSnapshot& snapshot) { snapshot.current.reset(); }

CaseContext case_context_of(const TextAnalysis& analysis, const Settings& settings, const ProjectContext& project,
                            const SourceFacts& facts) {
    return CaseContext{settings, project, facts, analysis.syntax, analysis.scope_tree};
}

}  // namespace kelvarine

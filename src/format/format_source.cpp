#include "format/format_source.hpp"

#include <optional>
#include <utility>

#include "analysis/project/includes.hpp"
#include "format/engine.hpp"
#include "format/planner.hpp"
#include "source/syntax.hpp"
#include "transform/passes/layout_post/output.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine {

namespace {

// The settings with the start indentation fixed when it is automatic.
Result<Settings, FormatError> with_fixed_start(const Document& document, const Settings& settings) {
    Settings fixed = clone_settings(settings);
    if (!settings.start_indent_auto) return fixed;
    Result<std::uint64_t, FormatError> start = measure_start_indent(document, settings);
    if (!start) return fail(std::move(start).error());
    fixed.start_indent = *start;
    fixed.start_indent_auto = false;
    return fixed;
}

Result<FormatOutput, FormatError> rewrap_unavailable() {
    return fail(FormatError::unsupported("rewrap is not available yet"));
}

// Rewrap runs only where full mode wraps, and it is not built yet.
bool refuses_rewrap(const Settings& settings) {
    return settings.mode == FormatMode::Full && settings.wrap && settings.rewrap;
}

Result<FormatOutput, FormatError> format_with_facts(std::string_view text, const ProjectContext& project,
                                                    const SourceFacts& facts, const Settings& settings,
                                                    const FormatLimits& limits) {
    if (settings.mode == FormatMode::CanonicalizeAndIndent) {
        return format_canonicalize_and_indent(text, project, facts, settings);
    }
    return format_document(text, project, facts, settings, limits);
}

// The layout post-pass over the transformed text: its rendered lines and the
// values of its re-indentation.
Result<FormatOutput, FormatError> lay_out(const Document& document, const Settings& settings,
                                          const FormatLimits& limits) {
    Result<LayoutPostResult, FormatError> laid_out = run_layout_post(document, settings, limits.alignment_pass_cap);
    if (!laid_out) return fail(std::move(laid_out).error());
    FormatOutput output;
    output.text = render_document(laid_out->document);
    output.declined = std::move(laid_out->declined);
    output.last_indent = laid_out->last_indent;
    output.last_usable = laid_out->last_usable;
    return output;
}

// The wrapping stage, then the layout it ends with.
Result<FormatOutput, FormatError> wrap_and_lay_out(Document& document, const ProjectContext& project,
                                                   const SourceFacts& facts, const Settings& settings,
                                                   const FormatLimits& limits) {
    const ReflowLimits bounds{limits.reflow_round_cap, limits.alignment_pass_cap};
    Result<ReflowRoundsResult, FormatError> wrapped = run_reflow_rounds(document, project, facts, settings, bounds);
    if (!wrapped) return fail(std::move(wrapped).error());
    LayoutPostResult& laid_out = wrapped->laid_out;
    FormatOutput output;
    output.text = render_document(laid_out.document);
    output.declined = std::move(laid_out.declined);
    output.last_indent = laid_out.last_indent;
    output.last_usable = laid_out.last_usable;
    output.reflow_rounds = wrapped->rounds;
    return output;
}

}  // namespace

Result<std::uint64_t, FormatError> measure_start_indent(const Document& document, const Settings& settings) {
    Result<SyntaxView, FormatError> view = build_syntax_view(document_lf_text(document));
    if (!view) return fail(std::move(view).error());
    const SourceBuffer buffer{std::move(view->lines), view->text};
    EngineState state = new_engine_state(settings);
    // The walk measures every statement with segments until one is more than
    // a comment or blank; the base it leaves is the last measure.
    for (const LogicalStatement& statement : view->statements) {
        plan_statement(state, buffer, statement, settings);
        if (state.seen) break;
    }
    return state.stack.base_level;
}

Result<FormatOutput, FormatError> format_source(std::string_view text, const ProjectContext& project,
                                                const SourceFacts* facts, const Settings& settings,
                                                const FormatLimits& limits) {
    if (settings.mode == FormatMode::IndentOnly) return format_indent_only(text, settings);
    if (refuses_rewrap(settings)) return rewrap_unavailable();
    // Fortran 95 has no bracket constructors.
    std::optional<Settings> f95;
    if (settings.array_brackets && settings.target_standard == TargetStandard::F95) {
        f95.emplace(clone_settings(settings));
        f95->array_brackets = false;
    }
    const Settings& chosen = f95 ? *f95 : settings;
    if (facts != nullptr) return format_with_facts(text, project, *facts, chosen, limits);
    Result<SourceFacts, FormatError> own = facts_for_source(std::nullopt, text);
    if (!own) return fail(std::move(own).error());
    return format_with_facts(text, project, *own, chosen, limits);
}

Result<FormatOutput, FormatError> format_document(std::string_view text, const ProjectContext& project,
                                                  const SourceFacts& facts, const Settings& settings,
                                                  const FormatLimits& limits) {
    switch (settings.mode) {
        case FormatMode::IndentOnly: return format_indent_only(text, settings);
        case FormatMode::Full:
            if (refuses_rewrap(settings)) return rewrap_unavailable();
            break;
        case FormatMode::NormalizeOnly:
        case FormatMode::CanonicalizeOnly:
        case FormatMode::CanonicalizeAndIndent: break;
    }
    Document document = document_from_text(text);
    Result<Settings, FormatError> fixed = with_fixed_start(document, settings);
    if (!fixed) return fail(std::move(fixed).error());
    Status<FormatError> passes = run_transform_passes(document, project, facts, *fixed);
    if (!passes) return fail(std::move(passes).error());
    if (fixed->mode == FormatMode::Full) {
        if (fixed->wrap) return wrap_and_lay_out(document, project, facts, *fixed, limits);
        return lay_out(document, *fixed, limits);
    }
    trim_trailing_whitespace(document.lines);
    FormatOutput output;
    output.text = render_document(document);
    output.last_indent = 0;
    output.last_usable = 0;
    return output;
}

Result<FormatOutput, FormatError> format_canonicalize_and_indent(std::string_view text,
                                                                 const ProjectContext& project,
                                                                 const SourceFacts& facts, const Settings& settings) {
    Settings first = clone_settings(settings);
    first.mode = FormatMode::CanonicalizeOnly;
    Result<FormatOutput, FormatError> canonical = format_document(text, project, facts, first);
    if (!canonical) return canonical;
    Settings second = clone_settings(settings);
    second.mode = FormatMode::IndentOnly;
    return format_indent_only(canonical->text, second);
}

}  // namespace kelvarine

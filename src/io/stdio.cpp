/*
 * Formats one text on the calling thread and writes the result to standard output, either from
 * standard input or, for --stdout, from a single target file. Both paths call format_source and
 * report declined wraps around the output. A formatting error returns before anything is written
 * to standard output. Standard input first picks its facts through stdin_facts_to_format, and
 * emit_stdin_result may print a single number in place of the text.
 */
#include "io/stdio.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "analysis/project/includes.hpp"
#include "format/format_source.hpp"

namespace kelvarine {
Result<int, RunError> emit_stdin_result(RunStreams& streams, std::optional<LastQuery> last_query,
                                        const FormatOutput& output, std::optional<std::string_view> path,
                                        std::optional<std::string_view> base) {
    DeclinedWrapReport report;
    report_declined_wraps(report, streams, output.declined, path, base);
    report_declined_wrap_summary(report, streams);

    Status<RunError> written = Ok{};
    if (!last_query) {
        written = stream_write_out(streams, output.text);
    } else {
        // Both prints only the last usable line, the same number as LastUsable; the last
        // indentation is printed only for LastIndent.
        switch (*last_query) {
            case LastQuery::LastIndent:
                written = stream_write_out(streams, std::to_string(output.last_indent) + "\n");
                break;
            case LastQuery::LastUsable:
            case LastQuery::Both:
                written = stream_write_out(streams, std::to_string(output.last_usable) + "\n");
                break;
        }
    }
    // Formatting is already done by this point, so a failed write is the only error; otherwise the
    // status is 0.
    if (!written) return fail(std::move(written).error());
    return 0;
}

Result<int, RunError> format_stdout_target(const RunInputs& inputs, RunStreams& streams,
                                           const FormatLimits& limits) {
    // Only the first target is formatted; an empty list or a target absent from the loaded set is
    // a program error, not a user error.
    if (inputs.paths.targets.empty()) invariant_failed("--stdout without a target");
    const std::string& target = inputs.paths.targets.front();
    const std::optional<std::size_t> id = find_source_id(inputs.loaded, target);
    if (!id) invariant_failed("the --stdout target missing from the loaded set");
    const LoadedSource& source = inputs.loaded.sources.at(*id);
    const std::optional<std::string_view> root = optional_view(inputs.selection.checkout_root);

    DeclinedWrapReport report;
    // Fixed-form sources are not formatted: a notice goes to the error stream and the text is
    // copied unchanged, so --stdout still prints the file.
    if (source.fixed) {
        stream_write_err(streams, fixed_form_notice(std::string_view(target), root));
        if (auto written = stream_write_out(streams, source.text); !written) return fail(std::move(written).error());
        report_declined_wrap_summary(report, streams);
        return 0;
    }

    const SourceFacts* facts = inputs.facts.at(*id).get();
    // Indent-only mode may run without facts, so a null pointer is passed on to format_source in
    // that mode.
    if (!facts && inputs.options.settings.mode != FormatMode::IndentOnly) {
        invariant_failed("every full-mode target must have precomputed facts");
    }
    std::optional<TextAnalysis> analysis;
    // The precomputed analysis is moved out and its slot reset, so it is used once and nothing of
    // it stays in the shared vector.
    if (inputs.analyses != nullptr && *id < inputs.analyses->size() && (*inputs.analyses)[*id]) {
        analysis = std::move(*(*inputs.analyses)[*id]);
        (*inputs.analyses)[*id].reset();
    }
    auto formatted =
        format_source(source.text, inputs.context, facts, inputs.options.settings, limits, nullptr, std::move(analysis));
    if (!formatted) {
        // The error is named by the target's display name relative to the checkout root, and
        // standard output is still empty.
        return fail(RunError::located(std::move(formatted).error(), input_display_name(std::string_view(target), root)));
    }
    report_declined_wraps(report, streams, formatted->declined, std::string_view(target), root);
    if (auto written = stream_write_out(streams, formatted->text); !written) return fail(std::move(written).error());
    report_declined_wrap_summary(report, streams);
    return 0;
}

SourceFacts stdin_facts_to_format(const std::optional<std::string>& stdin_path, const ProjectContext& context,
                                  const SourceFacts& facts) {
    // An unnamed text has no directory to resolve INCLUDE lines from, and a text without them
    // needs no expansion, so both keep their own facts.
    if (!stdin_path || facts.includes.empty()) return facts;
    if (facts.path) {
        const auto registered = context.path_registry.find(*facts.path);
        // An equal content hash means the text is the file the project registered; an edited text
        // under that path falls through to a fresh expansion.
        if (registered != context.path_registry.end() && registered->second.content_hash == facts.content_hash) {
            return facts;
        }
    }
    // INCLUDE lines are resolved from the location of the standard-input path, read afresh rather
    // than taken from the project's registry.
    IncludeStack stack = include_stack_for(*stdin_path);
    return expand_includes(facts, *stdin_path, stack);
}

Result<int, RunError> format_stdin_full(const RunOptions& options, const RunSelection& selection,
                                        std::string_view text, const ProjectContext& context,
                                        const std::optional<SourceFacts>& stdin_facts, RunStreams& streams,
                                        const std::function<void(const SourceFacts&)>& facts_used,
                                        const FormatLimits& limits) {
    const std::optional<std::string_view> path = optional_view(selection.stdin_path);
    const std::optional<std::string_view> root = optional_view(selection.checkout_root);
    std::optional<SourceFacts> chosen;
    // Indent-only formatting takes no facts, so chosen stays empty and format_source receives a
    // null pointer.
    if (options.settings.mode != FormatMode::IndentOnly) {
        if (!stdin_facts) invariant_failed("full-mode stdin must have precomputed facts");
        chosen = stdin_facts_to_format(selection.stdin_path, context, *stdin_facts);
        // The hook runs before formatting, so a test sees the chosen facts even when formatting
        // then fails.
        if (facts_used) facts_used(*chosen);
    }
    auto formatted = format_source(text, context, chosen ? &*chosen : nullptr, options.settings, limits);
    if (!formatted) return fail(RunError::located(std::move(formatted).error(), input_display_name(path, root)));
    return emit_stdin_result(streams, options.last_query, *formatted, path, root);
}

}  // namespace kelvarine

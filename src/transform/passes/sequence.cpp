#include "transform/passes/sequence.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "source/regions.hpp"
#include "transform/passes/layout_post/lines.hpp"
#include "transform/passes/layout_post/output.hpp"
#include "transform/passes/line_rules/mod.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {
namespace {

bool is_canonicalize_mode(FormatMode mode) {
    switch (mode) {
        case FormatMode::CanonicalizeOnly:
        case FormatMode::CanonicalizeAndIndent: return true;
        case FormatMode::IndentOnly:
        case FormatMode::NormalizeOnly:
        case FormatMode::Full: return false;
    }
    return false;
}

// One run of the sequence: the Document, the snapshot with the run's
// arguments, and the probe when a test watches.
struct SequenceRun {
    Document& document;
    PassState state;
    TransformProbe* probe = nullptr;
};

// Whether `step` runs; asks the probe first when it does.
Result<bool, FormatError> enter_step(SequenceRun& run, TransformStep step) {
    if (!transform_step_runs(step, run.state.settings)) return false;
    if (run.probe == nullptr) return true;
    run.probe->steps_run.push_back(step);
    if (run.probe->before_step) {
        Status<FormatError> allowed = run.probe->before_step(step);
        if (!allowed) return fail(std::move(allowed).error());
    }
    return true;
}

// Builds the snapshot of the current text when it is empty.
Status<FormatError> ensure_snapshot(SequenceRun& run) {
    if (!run.state.analysis.empty()) return Ok{};
    if (run.probe != nullptr) ++run.probe->snapshot_builds;
    return ensure_analysis(run.state.analysis, run.document);
}

// Literal states of a walk over lines in order: "!$" lines carry their
// literals apart from the others, as the source buffer scans them.
struct CodeScan {
    TokenizerState ordinary;
    TokenizerState conditional;
};

// The bytes of the line's code: up to its trailing comment, trailing blanks
// and tabs not counted. Advances the scan.
std::uint64_t code_width(CodeScan& scan, std::string_view line) {
    std::size_t end = line.size();
    if (const std::optional<std::size_t> prefix = conditional_prefix_length(line)) {
        const LineScanResult result = scan_conditional_line_regions(scan.conditional, line.substr(*prefix), true);
        if (result.comment_start) end = *prefix + *result.comment_start;
    } else {
        const LineScanResult result = scan_line_regions(scan.ordinary, line);
        if (result.comment_start) end = *result.comment_start;
    }
    while (end > 0 && is_blank_or_tab(line[end - 1])) --end;
    return end;
}

// The steps in their order; the caller drops the snapshot whatever happens.
Status<FormatError> run_steps(SequenceRun& run) {
    Document& document = run.document;

    Result<bool, FormatError> entered = enter_step(run, TransformStep::KeepLineEndings);
    if (!entered) return fail(std::move(entered).error());
    if (*entered) document.keep_line_endings = true;

    if (Status<FormatError> built = ensure_snapshot(run); !built) return built;

    // The steps from here to the directive spacing keep the line count; a
    // line they push past column 132 gets back the text it had here.
    const std::vector<std::string> before_line_steps = document.lines;
    PassOutcome line_steps = PassOutcome::Unchanged;
    entered = enter_step(run, TransformStep::LineRules);
    if (!entered) return fail(std::move(entered).error());
    if (*entered) {
        if (Status<FormatError> built = ensure_snapshot(run); !built) return built;
        Result<bool, FormatError> changed =
            apply_line_rules_to_buffer(document.lines, case_context_for(run.state, document));
        if (!changed) return fail(std::move(changed).error());
        if (*changed) line_steps = merge(line_steps, PassOutcome::LinesEdited);
    }
    if (text_changed(line_steps)) {
        restore_lines_pushed_past_132(before_line_steps, document.lines);
        drop_analysis(run.state.analysis);
    }

    entered = enter_step(run, TransformStep::Trim);
    if (!entered) return fail(std::move(entered).error());
    if (*entered) trim_trailing_whitespace(document.lines);
    return Ok{};
}

}  // namespace

bool transform_step_runs(TransformStep step, const Settings& settings) {
    switch (step) {
        case TransformStep::KeepLineEndings: return is_canonicalize_mode(settings.mode);
        case TransformStep::LineRules: return true;
        case TransformStep::Trim: return true;
    }
    return false;
}

bool transform_markers_flag(const Settings& settings) {
    return !is_canonicalize_mode(settings.mode) && settings.continuation_markers;
}

Status<FormatError> run_transform_passes(Document& document, const ProjectContext& project, const SourceFacts& facts,
                                         const Settings& settings, TransformProbe* probe) {
    SequenceRun run{document, PassState{AnalysisSnapshot{}, project, facts, settings}, probe};
    Status<FormatError> status = run_steps(run);
    drop_analysis(run.state.analysis);
    return status;
}

bool restore_lines_pushed_past_132(const std::vector<std::string>& before, std::vector<std::string>& lines) {
    if (before.size() != lines.size()) invariant_failed("restore_lines_pushed_past_132: the line count changed");
    const bool any_long = std::any_of(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line.size() > kLongestFreeFormLine; });
    if (!any_long) return false;
    CodeScan old_scan;
    CodeScan new_scan;
    bool restored = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::uint64_t old_width = code_width(old_scan, before[i]);
        const std::uint64_t new_width = code_width(new_scan, lines[i]);
        if (old_width <= kLongestFreeFormLine && new_width > kLongestFreeFormLine) {
            lines[i] = before[i];
            restored = true;
        }
    }
    return restored;
}

}  // namespace kelvarine

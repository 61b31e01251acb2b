#include "transform/passes/sequence.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "source/regions.hpp"
#include "transform/passes/canonical_end.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/conditional_continuations.hpp"
#include "transform/passes/continuations.hpp"
#include "transform/passes/layout_post/lines.hpp"
#include "transform/passes/layout_post/output.hpp"
#include "transform/passes/line_rules/mod.hpp"
#include "transform/passes/named_end.hpp"
#include "transform/passes/openmp.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/rewrap.hpp"
#include "transform/passes/scoped_case.hpp"
#include "transform/passes/semicolons.hpp"
#include "transform/passes/structure.hpp"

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
// arguments, the markers flag, the first error, and the probe when a test
// watches. Once an error is there no further step runs.
struct SequenceRun {
    Document& document;
    PassState state;
    TransformProbe* probe = nullptr;
    LineStepGuard* guard = nullptr;  // none: lines are given back in place
    bool markers = false;            // the conditional-marker step ran
    std::optional<FormatError> error = std::nullopt;
    WrapMemo* wraps = nullptr;  // the wrapper's results, kept for the stages after the sequence
    std::vector<std::uint64_t>* ruled_joins = nullptr;  // see run_transform_passes
};

// Whether `step` runs; asks the probe first when it does.
bool enter_step(SequenceRun& run, TransformStep step) {
    if (run.error || !transform_step_runs(step, run.state.settings)) return false;
    if (run.probe == nullptr) return true;
    run.probe->steps_run.push_back(step);
    if (run.probe->before_step) {
        Status<FormatError> allowed = run.probe->before_step(step);
        if (!allowed) {
            run.error = std::move(allowed).error();
            return false;
        }
    }
    return true;
}

// Builds the snapshot of the current text when it is empty; false on error.
bool ensure_snapshot(SequenceRun& run) {
    if (run.error) return false;
    if (!run.state.analysis.empty()) return true;
    if (take_offered_analysis(run.state.analysis, run.document)) {
        if (run.probe != nullptr) ++run.probe->offers_taken;
        return true;
    }
    if (run.probe != nullptr) ++run.probe->snapshot_builds;
    Status<FormatError> built = ensure_analysis(run.state.analysis, document_lf_text(run.document));
    if (!built) run.error = std::move(built).error();
    if (built && run.probe != nullptr && run.probe->snapshot_built) run.probe->snapshot_built(*run.state.analysis.current);
    return built.ok();
}

PassOutcome outcome_of(SequenceRun& run, Result<PassOutcome, FormatError> result) {
    if (result) return *result;
    run.error = std::move(result).error();
    return PassOutcome::Unchanged;
}
PassOutcome outcome_of(SequenceRun&, PassOutcome outcome) { return outcome; }

// Runs `pass` when `step` enters; a step that does not run changes nothing.
// `pass` gives a PassOutcome or a Result of one.
template <typename Pass>
PassOutcome run_step(SequenceRun& run, TransformStep step, Pass&& pass) {
    if (!enter_step(run, step)) return PassOutcome::Unchanged;
    return outcome_of(run, pass());
}

// The same for a pass that reads the analysis of the current text, built
// first when the snapshot is empty.
template <typename Pass>
PassOutcome run_analysed_step(SequenceRun& run, TransformStep step, Pass&& pass) {
    if (!enter_step(run, step) || !ensure_snapshot(run)) return PassOutcome::Unchanged;
    return outcome_of(run, pass(*run.state.analysis.current));
}

// Drops the snapshot when the merged outcome says the text changed.
void drop_if_changed(SequenceRun& run, PassOutcome merged) {
    if (text_changed(merged)) drop_analysis(run.state.analysis);
}

// What the lookups of this text remembered serves only the steps that
// resolve case; once the last of them ran it goes, before the next analysis
// is built beside the text. A later lookup would walk again, to the same
// answers.
void forget_text_lookups(SequenceRun& run) {
    if (run.state.memo != nullptr) begin_text(*run.state.memo, run.state.project, run.state.facts);
}

// Literal states of a walk over lines in order: "!$" lines carry their
// literals apart from the others, as the source buffer scans them.
struct CodeScan {
    TokenizerState ordinary;
    TokenizerState conditional;
};

std::size_t without_trailing_blanks(std::string_view line, std::size_t end) {
    while (end > 0 && is_blank_or_tab(line[end - 1])) --end;
    return end;
}

// The bytes of the line that count against column 132: its code up to its
// trailing comment, or the whole of a line that holds only a comment (a
// reader's line that fitted keeps fitting); trailing blanks and tabs not
// counted. With `directives` an OpenMP directive is code, as to a compiler
// that reads it, up to a comment of its own; without, it counts for
// nothing, as a wrapper breaks it anew. Advances the scan.
struct LineWidth {
    std::uint64_t width = 0;
    bool code = false;  // the width is that of code or a directive, not of a line of only a comment
};

LineWidth measure_line(CodeScan& scan, std::string_view line, bool directives) {
    std::size_t end = line.size();
    const OpenMpSentinel sentinel = parse_openmp_sentinel(line);
    const bool directive = sentinel.kind != OpenMpSentinelKind::None;
    if (directives && directive) {
        end = std::min(line.find('!', sentinel.sentinel_end), line.size());
    } else if (const std::optional<std::size_t> prefix = conditional_prefix_length(line)) {
        const LineScanResult result = scan_conditional_line_regions(scan.conditional, line.substr(*prefix), true);
        if (result.comment_start) end = *prefix + *result.comment_start;
    } else {
        const LineScanResult result = scan_line_regions(scan.ordinary, line);
        if (result.comment_start) end = *result.comment_start;
    }
    end = without_trailing_blanks(line, end);
    if (end == 0 && !directive) return LineWidth{without_trailing_blanks(line, line.size()), false};
    return LineWidth{end, true};
}

std::uint64_t code_width(CodeScan& scan, std::string_view line, bool directives) {
    return measure_line(scan, line, directives).width;
}

// Calls `visit(index, line)` for each line of `text` (lines end at LF, a CR
// before it not counted).
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    std::uint64_t index = 0;
    for (std::size_t start = 0; start <= text.size(); ++index) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        const std::size_t next = end + 1;
        if (end < text.size() && end > start && text[end - 1] == '\r') --end;
        visit(index, text.substr(start, end - start));
        if (next > text.size()) break;
        start = next;
    }
}

// Gives back the edits of the lines the guard withholds and notes every line
// of the text as read whose text the steps changed. `before` (a list of
// views or RecordedLines) has the document's line count.
template <typename Lines>
void withhold_guarded_edits(const Lines& before, Document& document, LineStepGuard& guard) {
    if (before.size() != document.lines.size()) invariant_failed("withhold_guarded_edits: the line count changed");
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == document.lines[i]) continue;
        const std::uint64_t source = source_line_of(document, i);
        guard.changed.push_back(source);
        if (std::binary_search(guard.withheld.begin(), guard.withheld.end(), source)) document.lines[i] = before[i];
    }
}

// The document's lines as the snapshot's text holds them, which is what
// they were when it was built: views of that text, which must outlive
// them, rather than a copy of every line.
std::vector<std::string_view> analysed_lines(const SequenceRun& run, std::string_view lf_text) {
    if (run.error) return {};
    return lines_of_lf_text(lf_text, run.document.lines.size());
}

// The same read through the line records of the snapshot's view, while the
// snapshot stays: no list of the lines is made at all.
RecordedLines recorded_lines(const SequenceRun& run) {
    if (run.error || run.state.analysis.empty()) return {};
    const SyntaxView& view = run.state.analysis.current->syntax;
    return recorded_lines_of(view.text, view.lines, run.document.lines.size());
}

// Keeps the lines that steps keeping the line count changed within column
// 132, as the run's guard asks. `directives`: an OpenMP directive counts as
// code where it is judged in place.
template <typename Lines>
void keep_lines_within_132(SequenceRun& run, const Lines& before, bool directives) {
    if (run.guard == nullptr || run.guard->in_place) {
        restore_lines_pushed_past_132(before, run.document.lines, directives);
    } else {
        withhold_guarded_edits(before, run.document, *run.guard);
    }
}

// Per line of `joined`, whether the line rules after the rewrap changed it.
std::vector<bool> joined_lines_changed(std::span<const std::uint64_t> joined,
                                       std::span<const std::string_view> before, LineList lines) {
    std::vector<bool> changed(joined.size(), false);
    if (before.size() != lines.size()) return changed;
    for (std::size_t k = 0; k < joined.size(); ++k) {
        changed[k] = joined[k] < lines.size() && before[joined[k]] != lines[joined[k]];
    }
    return changed;
}

// The lines of `joined` that hold what the line rules gave them: every one
// but those whose edit was taken back to keep it within column 132 (changed
// by the rules, and now as before them) and those ending in whitespace,
// which the trim may shorten.
std::vector<std::uint64_t> joins_holding_rules(std::span<const std::uint64_t> joined, const std::vector<bool>& changed,
                                               std::span<const std::string_view> before, LineList lines) {
    std::vector<std::uint64_t> ruled;
    if (before.size() != lines.size() || changed.size() != joined.size()) return ruled;
    ruled.reserve(joined.size());
    for (std::size_t k = 0; k < joined.size(); ++k) {
        const std::uint64_t line = joined[k];
        if (line >= lines.size() || (changed[k] && before[line] == lines[line])) continue;
        if (!lines[line].empty() && is_line_whitespace(lines[line].back())) continue;
        ruled.push_back(line);
    }
    return ruled;
}

// The steps in their order, each behind its gate; the caller drops the
// snapshot whatever happens.
void run_steps(SequenceRun& run) {
    using S = TransformStep;
    Document& document = run.document;
    const Settings& settings = run.state.settings;

    if (enter_step(run, S::KeepLineEndings)) document.keep_line_endings = true;
    // The continuation markers and the directive spacing run exactly when
    // this one ran, changed or not; its outcome is not needed, as the
    // snapshot is built afresh after it.
    if (enter_step(run, S::ConditionalMarkers)) {
        run.markers = true;
        outcome_of(run, add_sentinel_blank(document));
    }
    ensure_snapshot(run);

    PassOutcome outcome = run_analysed_step(run, S::ScopedCase, [&](const TextAnalysis&) {
        return run_scoped_case(document, case_context_for(run.state, document));
    });

    // The rejoin and the parentheses read raw lines only; the snapshot goes
    // when they (or the case steps before them) changed the text.
    outcome = merge(outcome, run_step(run, S::RejoinSplitNames, [&] {
                        if (!may_rejoin_split_names(document.lines)) return PassOutcome::Unchanged;
                        return rejoin_split_names(document);
                    }));
    outcome = merge(outcome, run_step(run, S::RedundantParens, [&] {
                        if (!may_nest_parentheses(document.lines)) return PassOutcome::Unchanged;
                        return remove_redundant_parens(document);
                    }));
    drop_if_changed(run, outcome);

    // Names keep their length, so the separators may read the snapshot the
    // named END read.
    outcome = run_analysed_step(run, S::NamedEnd, [&](const TextAnalysis& analysis) {
        return name_end_statements(document, analysis.syntax, analysis.scope_tree);
    });
    outcome = merge(outcome, run_analysed_step(run, S::Semicolons, [&](const TextAnalysis& analysis) {
                        if (!any_semicolon(document.lines)) return PassOutcome::Unchanged;
                        return normalize_semicolons(document, analysis.syntax);
                    }));
    drop_if_changed(run, outcome);

    outcome = run_analysed_step(run, S::ModernizeDeclarations, [&](const TextAnalysis& analysis) {
        return modernize_declarations(document, analysis.syntax, settings);
    });
    drop_if_changed(run, outcome);
    ensure_snapshot(run);

    // The line rules, the OpenMP directives, the continuation markers and the
    // directive spacing keep the line count and the line kinds, so the
    // markers read the snapshot built before them by line index; a line they
    // push past column 132 gets back the text it had before them.
    // The snapshot stays until they are judged, so its text and records hold
    // the lines as they were.
    const RecordedLines before_line_steps = recorded_lines(run);
    outcome = run_analysed_step(run, S::LineRules, [&](const TextAnalysis&) -> Result<PassOutcome, FormatError> {
        Result<bool, FormatError> changed =
            apply_line_rules_to_buffer(document.lines, case_context_for(run.state, document));
        if (!changed) return fail(std::move(changed).error());
        return *changed ? PassOutcome::LinesEdited : PassOutcome::Unchanged;
    });
    // The directive lines, found once for both directive steps while no step
    // between them changes a line.
    std::optional<std::vector<std::size_t>> directive_lines;
    const auto directive_lines_now = [&]() -> const std::vector<std::size_t>& {
        if (!directive_lines) {
            directive_lines.emplace();
            if (any_sentinel_line(document.lines)) *directive_lines = directive_line_indices(document.lines);
        }
        return *directive_lines;
    };
    outcome = merge(outcome, run_step(run, S::OpenMpDirectives, [&] {
                        if (directive_lines_now().empty()) return PassOutcome::Unchanged;
                        const PassOutcome recased = normalize_openmp_directives(
                            document, settings, run.state.project, &run.state.facts, *directive_lines);
                        if (text_changed(recased)) {
                            // It changes directive lines alone.
                            const std::vector<std::size_t> looked_at = *directive_lines;
                            recheck_directive_lines(document.lines, looked_at, *directive_lines);
                        }
                        return recased;
                    }));
    if (run.markers) {
        std::vector<std::size_t> remarked;  // the lines the markers changed
        const PassOutcome markers =
            run_analysed_step(run, S::ContinuationMarkers, [&](const TextAnalysis& analysis) {
                if (analysis.syntax.lines.size() < document.lines.size()) {
                    invariant_failed("run_transform_passes: the line steps changed the line count");
                }
                return normalize_continuation_markers(document, analysis.syntax.lines, PassRoad::Shortcuts,
                                                      &remarked);
            });
        if (text_changed(markers) && directive_lines) {
            recheck_directive_lines(document.lines, remarked, *directive_lines);
        }
        outcome = merge(outcome, markers);
        outcome = merge(outcome, run_step(run, S::DirectiveSpacing, [&] {
                            if (directive_lines_now().empty()) return PassOutcome::Unchanged;
                            return normalize_directive_spacing(document, settings, *directive_lines);
                        }));
    }
    // The wrapper breaks a long directive anew from its normalized text; the
    // other modes must keep one that fitted.
    const bool directives = !(settings.mode == FormatMode::Full && settings.wrap);
    if (text_changed(outcome)) keep_lines_within_132(run, before_line_steps, directives);
    drop_if_changed(run, outcome);
    if (!transform_step_runs(S::Rewrap, settings)) forget_text_lookups(run);

    // At most one of the two runs: outside the canonicalize modes the
    // terminal RETURN goes, inside them bare ENDs are completed.
    outcome = run_step(run, S::TerminalReturn, [&] {
        if (!may_hold_terminal_return(document.lines) || !ensure_snapshot(run)) return PassOutcome::Unchanged;
        const TextAnalysis& analysis = *run.state.analysis.current;
        return remove_terminal_return(document, analysis.syntax, analysis.scope_tree);
    });
    drop_if_changed(run, outcome);
    outcome = run_step(run, S::CompleteEnd, [&] { return complete_end_statements(document, settings); });
    drop_if_changed(run, outcome);

    // A joined statement is the author's text: the line rules run again over
    // the joined lines, with an analysis of the text as joined, and are held
    // to column 132 as the first time.
    std::vector<std::uint64_t> joined;
    outcome = run_analysed_step(run, S::Rewrap, [&](const TextAnalysis&) {
        return run_rewrap_step(run.state, document, &joined, run.wraps);
    });
    if (outcome == PassOutcome::LinesAddedOrRemoved && ensure_snapshot(run)) {
        // The rules drop the snapshot they read: the joined text is kept
        // whole, one block rather than a copy of each line.
        const std::string before_text = run.state.analysis.current->syntax.text;
        const std::vector<std::string_view> before_rules = analysed_lines(run, before_text);
        const bool whole = run.probe != nullptr && run.probe->rule_whole_text_after_rewrap;
        const PassOutcome ruled = outcome_of(run, whole ? run_line_rules_pass(run.state, document)
                                                        : run_joined_line_rules(run.state, document, joined));
        std::vector<bool> changed;
        if (run.ruled_joins != nullptr) changed = joined_lines_changed(joined, before_rules, document.lines);
        if (text_changed(ruled)) keep_lines_within_132(run, before_rules, false);
        if (run.ruled_joins != nullptr && !run.error) {
            *run.ruled_joins = joins_holding_rules(joined, changed, before_rules, document.lines);
        }
    }
    if (transform_step_runs(S::Rewrap, settings)) forget_text_lookups(run);

    if (enter_step(run, S::Trim)) trim_trailing_whitespace(document.lines);
}

}  // namespace

bool transform_step_runs(TransformStep step, const Settings& settings) {
    switch (step) {
        case TransformStep::KeepLineEndings: return is_canonicalize_mode(settings.mode);
        case TransformStep::ConditionalMarkers:
        case TransformStep::ContinuationMarkers:
        case TransformStep::DirectiveSpacing: return transform_markers_flag(settings);
        case TransformStep::ScopedCase: return true;
        case TransformStep::RejoinSplitNames: return !is_canonicalize_mode(settings.mode);
        case TransformStep::RedundantParens: return settings.remove_redundant_parens;
        case TransformStep::NamedEnd: return true;
        case TransformStep::Semicolons: return settings.normalize_semicolons;
        case TransformStep::ModernizeDeclarations: return settings.modernize_decls;
        case TransformStep::LineRules: return true;
        case TransformStep::OpenMpDirectives: return true;
        case TransformStep::TerminalReturn:
            return !is_canonicalize_mode(settings.mode) && settings.remove_terminal_return;
        case TransformStep::CompleteEnd: return is_canonicalize_mode(settings.mode) && settings.refactor_end;
        case TransformStep::Rewrap: return settings.mode == FormatMode::Full && settings.wrap && settings.rewrap;
        case TransformStep::Trim: return true;
    }
    return false;
}

bool transform_markers_flag(const Settings& settings) {
    return !is_canonicalize_mode(settings.mode) && settings.continuation_markers;
}

Status<FormatError> run_transform_passes(Document& document, const ProjectContext& project, const SourceFacts& facts,
                                         const Settings& settings, TransformProbe* probe, LineStepGuard* guard,
                                         AnalysisSnapshot* last, LookupMemo* memo, WrapMemo* wraps,
                                         std::vector<std::uint64_t>* ruled_joins) {
    SequenceRun run{document, PassState{AnalysisSnapshot{}, project, facts, settings, memo}, probe, guard, false,
                    std::nullopt, wraps, ruled_joins};
    if (ruled_joins != nullptr) ruled_joins->clear();
    if (last != nullptr) {
        // Whatever the caller holds is offered, never trusted: the first
        // build compares its text with the document's.
        run.state.analysis.offered = last->current ? std::move(last->current) : std::move(last->offered);
        *last = AnalysisSnapshot{};
    }
    if (guard != nullptr) guard->changed.clear();
    run_steps(run);
    run.state.analysis.offered.reset();
    if (last != nullptr && !run.error) {
        *last = std::move(run.state.analysis);
    } else {
        drop_analysis(run.state.analysis);
    }
    if (guard != nullptr) {
        std::sort(guard->changed.begin(), guard->changed.end());
        guard->changed.erase(std::unique(guard->changed.begin(), guard->changed.end()), guard->changed.end());
    }
    if (run.error) return fail(std::move(*run.error));
    return Ok{};
}

bool may_nest_parentheses(LineList lines) {
    bool after_open = false;  // only blanks, line breaks and `&` since a '('
    for (const std::string_view line : lines) {
        const std::size_t size = line.size();
        for (std::size_t i = 0; i < size; ++i) {
            if (!after_open) {
                // Nothing but a '(' matters until one comes.
                i = line.find('(', i);
                if (i == std::string_view::npos) break;
                after_open = true;
                continue;
            }
            const char c = line[i];
            switch (c) {
                case ' ': case '\t': case '\f': case '\r': case '&': continue;
                case '(': case '!': case '#': case '?': return true;
                case '\'': case '"': {
                    // A string closed on its line is passed over as a whole; a
                    // doubled quote inside it reads as a string of its own.
                    const std::size_t close = line.find(c, i + 1);
                    if (close == std::string_view::npos) return true;
                    i = close;
                    continue;
                }
                default: break;
            }
            if (is_ascii_digit(c)) {
                // Digits may count a Hollerith constant, which that pass reads past.
                std::size_t j = i;
                while (j < size && is_ascii_digit(line[j])) ++j;
                if (j == size || is_blank_or_tab(line[j]) || line[j] == 'h' || line[j] == 'H') return true;
                i = j - 1;
            }
            after_open = false;
        }
    }
    return false;
}

bool any_semicolon(LineList lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](std::string_view line) { return line.find(';') != std::string_view::npos; });
}

bool any_sentinel_line(LineList lines) {
    return std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
        const std::size_t i = past_blanks_and_tabs(line, 0);
        return i + 1 < line.size() && line[i] == '!' && line[i + 1] == '$';
    });
}

std::vector<std::uint64_t> lines_past_132(std::string_view text) {
    std::vector<std::uint64_t> past;
    // Most texts have no line that long: one look at the line lengths first.
    bool any_long = false;
    for (std::size_t start = 0; start < text.size() && !any_long;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        any_long = end - start > kLongestFreeFormLine;
        start = end + 1;
    }
    if (!any_long) return past;
    CodeScan scan;
    for_each_line(text, [&](std::uint64_t index, std::string_view line) {
        if (code_width(scan, line, true) > kLongestFreeFormLine) past.push_back(index);
    });
    return past;
}

std::vector<bool> lines_holding_code(std::string_view text) {
    std::vector<bool> code;
    CodeScan scan;
    for_each_line(text, [&](std::uint64_t, std::string_view line) { code.push_back(measure_line(scan, line, true).code); });
    return code;
}

namespace {

template <typename Lines>
bool restore_pushed_lines(const Lines& before, std::vector<DocumentLine>& lines, bool directives) {
    if (before.size() != lines.size()) invariant_failed("restore_lines_pushed_past_132: the line count changed");
    const bool any_long = std::any_of(lines.begin(), lines.end(),
                                      [](const DocumentLine& line) { return line.size() > kLongestFreeFormLine; });
    if (!any_long) return false;
    CodeScan old_scan;
    CodeScan new_scan;
    bool restored = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::uint64_t old_width = code_width(old_scan, before[i], directives);
        const std::uint64_t new_width = code_width(new_scan, lines[i], directives);
        if (old_width <= kLongestFreeFormLine && new_width > kLongestFreeFormLine) {
            lines[i] = before[i];
            restored = true;
        }
    }
    return restored;
}

}  // namespace

bool restore_lines_pushed_past_132(const std::vector<std::string_view>& before, std::vector<DocumentLine>& lines,
                                   bool directives) {
    return restore_pushed_lines(before, lines, directives);
}

bool restore_lines_pushed_past_132(const RecordedLines& before, std::vector<DocumentLine>& lines, bool directives) {
    return restore_pushed_lines(before, lines, directives);
}

}  // namespace kelvarine

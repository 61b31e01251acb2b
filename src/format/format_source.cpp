#include "format/format_source.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/project/includes.hpp"
#include "base/memory.hpp"
#include "format/engine.hpp"
#include "format/planner.hpp"
#include "format/wrapping_memo.hpp"
#include "source/syntax.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/layout_post/output.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/rewrap.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine {

namespace {

// A rewrap that joins at most one statement in this many of its laid-out
// text hands its view on (see rewrap_in_settlement).
constexpr std::size_t kFewJoins = 8;

// A laid-out text of at least this many lines gives the system back the free
// pages of the heap before it is rendered (see laid_out_run); a shorter one
// leaves too little free to be worth the pages faulted in again.
constexpr std::size_t kLinesReturningFreePages = std::size_t{1} << 14;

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

Result<FormatOutput, FormatError> format_with_facts(std::string_view text, const ProjectContext& project,
                                                    const SourceFacts& facts, const Settings& settings,
                                                    const FormatLimits& limits, LookupMemo* memo,
                                                    std::optional<TextAnalysis> analysis) {
    if (settings.mode == FormatMode::CanonicalizeAndIndent) {
        return format_canonicalize_and_indent(text, project, facts, settings, memo, std::move(analysis));
    }
    return format_document(text, project, facts, settings, limits, memo, std::move(analysis));
}

// Trimmed to nothing, a last line without terminator would vanish from the
// rendered text, one line fewer; it is written as an empty line with the
// terminator of the line before it, as indent-only writes it.
void keep_emptied_last_line(Document& document) {
    if (document.ends_with_newline || document.lines.size() < 2 || !document.lines.back().empty()) return;
    document.ends_with_newline = true;
    if (document.endings.size() == document.lines.size()) {
        document.endings.back() = document.endings[document.endings.size() - 2];
    }
}

// One run of the pipeline: its output and, for each line of the output
// text, the line of the text as read it stands for.
struct PipelineRun {
    FormatOutput output;
    std::vector<std::uint64_t> sources;
};

// What a layout reports beside its text.
void take_layout_reports(PipelineRun& run, LayoutPostResult& laid_out) {
    run.output.declined = std::move(laid_out.declined);
    run.output.last_indent = laid_out.last_indent;
    run.output.last_usable = laid_out.last_usable;
}

// The output of a layout: its rendered text and what it reports beside it,
// each of its lines traced through `document` (its input) to the text as read.
PipelineRun laid_out_run(const Document& document, LayoutPostResult laid_out) {
    PipelineRun run;
    // The text takes one block as large as the text: the heap, split by the
    // passes' and the layout's tables, seldom holds a gap that large, and the
    // block lands on top of all it ever held. Given back, the free pages
    // below no longer count beside it.
    if (laid_out.document.lines.size() >= kLinesReturningFreePages) return_free_pages();
    // The text first: a gap large enough, when there is one, goes to it
    // before the line tables, taken first, would split it.
    run.output.text = render_document(laid_out.document);
    run.sources = laid_out_source_lines(document, laid_out);
    take_layout_reports(run, laid_out);
    return run;
}

// The layout post-pass over the transformed text; `analysis` is the
// transform passes' last.
Result<PipelineRun, FormatError> lay_out(const Document& document, const Settings& settings,
                                         const FormatLimits& limits, AnalysisSnapshot& analysis) {
    Result<LayoutPostResult, FormatError> laid_out =
        run_layout_post(document, analysis, settings, limits.alignment_pass_cap);
    if (!laid_out) return fail(std::move(laid_out).error());
    return laid_out_run(document, std::move(laid_out).value());
}

// The output of a wrapping stage that left its settled lines in `settled`.
PipelineRun wrapped_run(const Document& settled, ReflowRoundsResult wrapped) {
    PipelineRun run = laid_out_run(settled, std::move(wrapped.laid_out));
    run.output.reflow_rounds = wrapped.rounds;
    return run;
}

// The wrapping stage, then the layout it ends with. `analysis` is the
// transform passes' last.
Result<PipelineRun, FormatError> wrap_and_lay_out(Document& document, const ProjectContext& project,
                                                  const SourceFacts& facts, const Settings& settings,
                                                  const FormatLimits& limits, AnalysisSnapshot& analysis) {
    const ReflowLimits bounds{limits.reflow_round_cap, limits.alignment_pass_cap};
    Result<ReflowRoundsResult, FormatError> wrapped =
        run_reflow_rounds(document, project, facts, settings, bounds, &analysis);
    if (!wrapped) return fail(std::move(wrapped).error());
    return wrapped_run(document, std::move(wrapped).value());
}

FormatError settlement_cycle() {
    return FormatError::unsupported("rewrap settlement entered a cycle before reaching a fixed point");
}

// Full mode with rewrap: the settlement over the real wrapping stage and
// rewrap. `analysis` (the transform passes' last) serves the first stage.
// The rewrap joins what a stage broke, and the next stage breaks it again:
// the same texts at the same places, wrapped once through `wraps`.
Result<PipelineRun, FormatError> settle_rewrap(Document& document, const ProjectContext& project,
                                               const SourceFacts& facts, const Settings& settings,
                                               const FormatLimits& limits, AnalysisSnapshot& analysis,
                                               WrapMemo& wraps, std::vector<std::uint64_t> ruled_joins) {
    const ReflowLimits bounds{limits.reflow_round_cap, limits.alignment_pass_cap};
    // The lines the last rewrap joined, with the line-ruled text: the
    // settlement hands the stage after a rewrap that rewrap's document. The
    // first stage takes those of the passes' rewrap step that hold that text.
    std::vector<std::uint64_t> joined = std::move(ruled_joins);
    const RewrapSettlementSteps steps{
        // A stage after the first analyses the rewrap's text afresh.
        [&](Document& stage) {
            return run_reflow_rounds(stage, project, facts, settings, bounds, &analysis, &wraps, joined);
        },
        [&](Document& laid_out) {
            return rewrap_in_settlement(laid_out, project, facts, settings, &analysis, &wraps, &joined);
        },
    };
    Result<RewrapSettlement, FormatError> settled = run_rewrap_settlement(document, steps, limits.rewrap_settlement_cap);
    if (!settled) return fail(std::move(settled).error());
    PipelineRun run;
    run.output.text = std::move(settled->text);
    run.sources = std::move(settled->sources);
    take_layout_reports(run, settled->current.laid_out);
    run.output.reflow_rounds = settled->current.rounds;
    run.output.settlement_rounds = settled->reflows;
    // The settled lines may read the text the settlement holds, which goes now.
    document = Document{};
    return run;
}

// The pipeline once: the Document of the text, the start indentation fixed
// when it is automatic, the transform passes under `guard`, then the road of
// the mode. An analysis in `offered` goes to the passes' first build (which
// takes it only when it is of the document's text); it is gone afterwards.
// `classes`, when given to a mode without layout, takes the classes of the
// passes' last view (see earlier_classes).
Result<PipelineRun, FormatError> run_pipeline(std::string_view text, const ProjectContext& project,
                                              const SourceFacts& facts, const Settings& settings,
                                              const FormatLimits& limits, LineStepGuard& guard, LookupMemo* memo,
                                              std::optional<TextAnalysis>& offered,
                                              std::optional<EarlierClasses>* classes = nullptr) {
    // The lines read `text`, which outlives the run, until a pass changes them.
    Document document = document_viewing_text(text);
    Result<Settings, FormatError> fixed = with_fixed_start(document, settings);
    if (!fixed) return fail(std::move(fixed).error());
    // The wrapping stage, or the layout without it, starts from the passes'
    // last analysis.
    const bool lays_out = fixed->mode == FormatMode::Full;
    AnalysisSnapshot last;
    last.offered = std::exchange(offered, std::nullopt);
    // The rewrap step asks the wrapper whether it can place each statement it
    // joins; the first stage breaks most of those that do not fit at the same
    // places, so the settlement's memo keeps the step's breaks.
    const bool rewraps = lays_out && fixed->wrap && fixed->rewrap;
    WrapMemo wraps;
    std::vector<std::uint64_t> ruled_joins;
    Status<FormatError> passes = run_transform_passes(document, project, facts, *fixed, nullptr, &guard, &last, memo,
                                                      rewraps ? &wraps : nullptr, rewraps ? &ruled_joins : nullptr);
    if (!passes) return fail(std::move(passes).error());
    // Only the layout reads the passes' last analysis, and the indentation
    // after the canonical text its segments' classes: the rest goes now,
    // before the text is rendered.
    if (!lays_out && classes != nullptr) *classes = earlier_classes(last);
    if (!lays_out) last = AnalysisSnapshot{};
    if (lays_out) {
        // The layout and the wrapping look nothing up: what this text's lookups
        // remembered goes before they build their lines. A guarded run after
        // this one walks again, to the same answers.
        if (memo != nullptr) begin_text(*memo, project, facts);
        if (rewraps) {
            return settle_rewrap(document, project, facts, *fixed, limits, last, wraps, std::move(ruled_joins));
        }
        if (fixed->wrap) return wrap_and_lay_out(document, project, facts, *fixed, limits, last);
        return lay_out(document, *fixed, limits, last);
    }
    trim_trailing_whitespace(document.lines);
    keep_emptied_last_line(document);
    PipelineRun run;
    run.output.text = render_document(document);
    run.output.last_indent = 0;
    run.output.last_usable = 0;
    run.sources.reserve(document.lines.size());
    for (std::uint64_t i = 0; i < document.lines.size(); ++i) run.sources.push_back(source_line_of(document, i));
    return run;
}

bool contains(const std::vector<std::uint64_t>& sorted, std::uint64_t value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

// The lines of `text` (as read) that the run's output puts past column 132
// where they fitted, whose text the line steps changed and whose edits the
// guard does not withhold yet; sorted, unique. A line of only a comment that
// stands for a line holding code is a trailing comment the wrapping moved
// above its statement: as read it did not count, so it does not count now
// (withheld edits would not shorten it, and the next run, reading it past
// column 132 already, would make them).
std::vector<std::uint64_t> lines_to_withhold(std::string_view text, const PipelineRun& run,
                                             const LineStepGuard& guard) {
    std::vector<std::uint64_t> found;
    std::optional<std::vector<std::uint64_t>> past_as_read;
    std::optional<std::vector<bool>> code_as_read;
    std::optional<std::vector<bool>> code_in_output;
    for (const std::uint64_t line : lines_past_132(run.output.text)) {
        if (line >= run.sources.size()) continue;
        const std::uint64_t source = run.sources[line];
        if (!contains(guard.changed, source) || contains(guard.withheld, source)) continue;
        if (!past_as_read) past_as_read = lines_past_132(text);
        if (contains(*past_as_read, source)) continue;
        if (!code_as_read) {
            code_as_read = lines_holding_code(text);
            code_in_output = lines_holding_code(run.output.text);
        }
        const bool moved_comment = line < code_in_output->size() && !(*code_in_output)[line] &&
                                   source < code_as_read->size() && (*code_as_read)[source];
        if (!moved_comment) found.push_back(source);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Runs `pipeline` until its output puts no line past column 132 that fitted
// in `text` as read and that the line steps changed: the indentation,
// alignment and wrapping that decide a line's final width all come after
// those steps, so only the output tells which of their edits to withhold.
// Each further run withholds more lines, so there are at most as many runs
// as the text has lines, and in practice one or two.
template <typename Pipeline>
Result<FormatOutput, FormatError> run_guarded(std::string_view text, Pipeline&& pipeline) {
    LineStepGuard guard;
    guard.in_place = false;
    for (;;) {
        Result<PipelineRun, FormatError> run = pipeline(guard);
        if (!run) return fail(std::move(run).error());
        const std::vector<std::uint64_t> more = lines_to_withhold(text, *run, guard);
        if (more.empty()) return std::move(run->output);
        std::vector<std::uint64_t> withheld;
        withheld.reserve(guard.withheld.size() + more.size());
        std::merge(guard.withheld.begin(), guard.withheld.end(), more.begin(), more.end(),
                   std::back_inserter(withheld));
        guard.withheld = std::move(withheld);
    }
}

}  // namespace

// The list is filled in place, a line no settled line named marked by a
// value no line has: it comes last of the pipeline's large blocks, after the
// text, and a second list of the lines beside it would grow the heap past
// what the layout left.
std::vector<std::uint64_t> laid_out_source_lines(const Document& settled, const LayoutPostResult& laid_out) {
    constexpr std::uint64_t unnamed = std::numeric_limits<std::uint64_t>::max();
    const std::size_t count = laid_out.document.lines.size();
    std::vector<std::uint64_t> lines(count, unnamed);
    for (std::size_t i = 0; i < laid_out.line_map.size() && i < settled.lines.size(); ++i) {
        const std::optional<std::uint64_t> target = laid_out.line_map[i];
        if (!target || *target >= count || lines[*target] != unnamed) continue;
        const bool known = settled.source_lines.empty() || i < settled.source_lines.size();
        lines[*target] = known ? source_line_of(settled, i) : i;
    }
    for (std::size_t j = 0; j < count; ++j) {
        if (lines[j] == unnamed) lines[j] = j > 0 ? lines[j - 1] : 0;
    }
    return lines;
}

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
                                                const FormatLimits& limits, LookupMemo* memo,
                                                std::optional<TextAnalysis> analysis) {
    if (settings.mode == FormatMode::IndentOnly) return format_indent_only(text, settings);
    LookupMemo own_memo;
    if (memo == nullptr) memo = &own_memo;
    // Fortran 95 has no bracket constructors.
    std::optional<Settings> f95;
    if (settings.array_brackets && settings.target_standard == TargetStandard::F95) {
        f95.emplace(clone_settings(settings));
        f95->array_brackets = false;
    }
    const Settings& chosen = f95 ? *f95 : settings;
    if (facts != nullptr) return format_with_facts(text, project, *facts, chosen, limits, memo, std::move(analysis));
    // The analysis the own facts are made from serves the passes too.
    Result<TextAnalysis, FormatError> analysed = analyse_source_text(text);
    if (!analysed) return fail(std::move(analysed).error());
    const SourceFacts own = facts_of_analysis(std::nullopt, text, analysed->syntax, analysed->scope_tree);
    return format_with_facts(text, project, own, chosen, limits, memo, std::move(analysed).value());
}

Result<FormatOutput, FormatError> format_document(std::string_view text, const ProjectContext& project,
                                                  const SourceFacts& facts, const Settings& settings,
                                                  const FormatLimits& limits, LookupMemo* memo,
                                                  std::optional<TextAnalysis> analysis) {
    if (settings.mode == FormatMode::IndentOnly) return format_indent_only(text, settings);
    LookupMemo own_memo;
    if (memo == nullptr) memo = &own_memo;
    begin_text(*memo, project, facts);
    if (settings.mode != FormatMode::Full) {
        // The text stays where it was read: the line steps judge in place.
        LineStepGuard in_place;
        Result<PipelineRun, FormatError> run =
            run_pipeline(text, project, facts, settings, limits, in_place, memo, analysis);
        if (!run) return fail(std::move(run).error());
        return std::move(run->output);
    }
    // The first run takes the analysis; a further one builds its own.
    return run_guarded(text, [&](LineStepGuard& guard) {
        return run_pipeline(text, project, facts, settings, limits, guard, memo, analysis);
    });
}

Status<FormatError> rewrap_in_settlement(Document& document, const ProjectContext& project, const SourceFacts& facts,
                                         const Settings& settings, AnalysisSnapshot* analysis, WrapMemo* wraps,
                                         std::vector<std::uint64_t>* joined_lines) {
    AnalysisSnapshot own;
    AnalysisSnapshot& snapshot = analysis != nullptr ? *analysis : own;
    std::string text = document_lf_text(document);
    if (snapshot.current && snapshot.current->syntax.text != text) drop_analysis(snapshot);
    if (Status<FormatError> built = ensure_analysis(snapshot, std::move(text)); !built) {
        return fail(std::move(built).error());
    }
    std::vector<std::uint64_t> joined;
    {
        // The rewrap reads the document's origins through the context until it
        // has walked every statement, and only then replaces them.
        TextAnalysis& current = *snapshot.current;
        CaseContext context{settings, project, facts, current.syntax, current.scope_tree};
        context.source_lines = document.source_lines;
        rewrap_statements(document, context, true, &joined, wraps);
    }
    // The rewrap's text is the laid-out one but for the statements it joined:
    // the next stage's view takes every other statement from this one, which
    // costs less than a view built afresh while the joined ones are few.
    if (joined.size() * kFewJoins <= snapshot.current->syntax.statements.size()) {
        drop_analysis(snapshot);
    } else {
        snapshot = AnalysisSnapshot{};
    }
    trim_trailing_whitespace(document.lines);
    if (joined_lines != nullptr) *joined_lines = std::move(joined);
    return Ok{};
}

namespace {

// A laid-out text the settlement holds while documents view it: held by
// pointer, so its bytes stay where the views read them as it changes hands.
using HeldText = std::unique_ptr<std::string>;

// The text after the transform passes, which the settlement compares the
// rewraps with. Most of its lines view the text as read (which outlives the
// run) where the passes left them as read: a copy of the lines then costs
// less than their text, which is rendered for a comparison only when a
// rewrap has its size.
class EntryText {
public:
    explicit EntryText(const Document& document) {
        std::size_t owned = 0;
        for (const DocumentLine& line : document.lines) owned += line.is_owned() ? line.size() + kOwnedLineCost : 0;
        std::string text = render_document(document);
        size_ = text.size();
        if (owned + document.lines.size() * kLineCost >= size_) {
            text_ = std::move(text);
            return;
        }
        Document& kept = lines_.emplace();
        kept.lines = document.lines;
        kept.endings = document.endings;
        kept.ends_with_newline = document.ends_with_newline;
        kept.keep_line_endings = document.keep_line_endings;
        kept.majority_crlf = document.majority_crlf;
    }

    bool operator==(std::string_view text) const {
        if (text.size() != size_) return false;
        return lines_ ? render_document(*lines_) == text : text_ == text;
    }

private:
    // What a line costs held as a line rather than in the text, beyond its
    // bytes: the line and its ending; an owned line's allocation besides.
    static constexpr std::size_t kLineCost = sizeof(DocumentLine) + sizeof(LineEnding);
    static constexpr std::size_t kOwnedLineCost = 32;

    std::optional<Document> lines_;  // when they cost less than the text
    std::string text_;               // else the text itself
    std::size_t size_ = 0;
};

// The settlement's stages and rewraps; `last_reflowed` ends holding the text
// the document views (see run_rewrap_settlement).
Result<RewrapSettlement, FormatError> settle_stages(Document& document, const RewrapSettlementSteps& steps,
                                                    std::uint64_t cap, HeldText& last_reflowed) {
    // The texts that came before each wrapping stage: the transformed text,
    // then every rewrapped one. Whole texts, compared byte for byte; the
    // newest rewrap is left out while the stage after it runs (see below).
    const EntryText entry(document);
    std::vector<std::string> history;
    const auto newest_is = [&](const std::string& text) {
        return history.empty() ? entry == text : history.back() == text;
    };
    if (cap == 0) return fail(settlement_cycle());
    Result<ReflowRoundsResult, FormatError> current = steps.reflow(document);
    if (!current) return fail(std::move(current).error());
    std::uint64_t reflows = 1;
    // The last stage's laid-out text (in `last_reflowed`) and the lines as
    // read its lines stand for: the rewrap reads nothing else.
    std::vector<std::uint64_t> last_sources;
    // The rewrap of a laid-out text, rendered; `rewrapped` takes its document,
    // whose lines view `reflowed` until the rewrap changes them: the stage
    // after it copies the views of the lines it keeps, not their bytes.
    const auto rewrap_text = [&](const std::string& reflowed, const std::vector<std::uint64_t>& sources,
                                 Document& rewrapped) -> Result<std::string, FormatError> {
        rewrapped = document_viewing_text(reflowed);
        rewrapped.source_lines = sources;
        if (Status<FormatError> joined = steps.rewrap(rewrapped); !joined) return fail(std::move(joined).error());
        return render_document(rewrapped);
    };
    for (;;) {
        Document rewrapped;
        std::string text;
        HeldText reflowed = std::make_unique<std::string>(render_document(current->laid_out.document));
        {
            std::vector<std::uint64_t> sources = laid_out_source_lines(document, current->laid_out);
            // The text stands for the laid-out lines from here on, in the
            // rewrap and in the result: they go before the rewrap reads it.
            std::vector<DocumentLine>().swap(current->laid_out.document.lines);
            const auto settled = [&]() {
                return RewrapSettlement{std::move(current).value(), reflows, std::move(*reflowed),
                                        std::move(sources), nullptr};
            };
            // A stage that laid out what the stage before laid out, line for
            // line from the same lines as read, would be rewrapped into the
            // text of the last rewrap, the newest of the history: settled.
            if (reflows > 1 && *reflowed == *last_reflowed && sources == last_sources) return settled();
            if (reflows > 1) {
                // The stage's entry, the newest rewrap, was not kept while the
                // stage ran: the rewrap reads only the text and lines as read
                // it was made from, so it is made again, as it was.
                Document again;
                Result<std::string, FormatError> newest = rewrap_text(*last_reflowed, last_sources, again);
                if (!newest) return fail(std::move(newest).error());
                history.push_back(std::move(newest).value());
            }
            Result<std::string, FormatError> joined = rewrap_text(*reflowed, sources, rewrapped);
            if (!joined) return fail(std::move(joined).error());
            text = std::move(joined).value();
            // Settled, or the rewrap undid the last stage: the stage's text stands.
            if (text == *reflowed || newest_is(text)) return settled();
            last_sources = std::move(sources);
        }
        if (entry == text || std::find(history.begin(), history.end(), text) != history.end()) {
            return fail(settlement_cycle());
        }
        // A text that grows every stage never repeats: the cap ends it.
        if (reflows == cap) return fail(settlement_cycle());
        // Most texts settle in the next stage, which then lays out what this
        // one laid out: the newest rewrap, as large as the text, is made again
        // only when the next stage does not settle.
        std::string().swap(text);
        // Replaced by the next stage's: its laid-out lines go first.
        *current = ReflowRoundsResult{};
        // The next stage's entry views this stage's text, which is held from
        // here on as the last stage's; the text the old entry viewed goes
        // with it.
        document = std::move(rewrapped);
        last_reflowed = std::move(reflowed);
        current = steps.reflow(document);
        if (!current) return fail(std::move(current).error());
        ++reflows;
    }
}

}  // namespace

Result<RewrapSettlement, FormatError> run_rewrap_settlement(Document& document, const RewrapSettlementSteps& steps,
                                                            std::uint64_t cap) {
    HeldText viewed;
    Result<RewrapSettlement, FormatError> settled = settle_stages(document, steps, cap, viewed);
    if (settled) {
        settled->viewed = std::move(viewed);
    } else if (viewed) {
        // A failed settlement keeps no text: the lines own their bytes.
        for (DocumentLine& line : document.lines) {
            if (!line.is_owned()) line = line.view();
        }
    }
    return settled;
}

Result<FormatOutput, FormatError> format_canonicalize_and_indent(std::string_view text,
                                                                 const ProjectContext& project,
                                                                 const SourceFacts& facts, const Settings& settings,
                                                                 LookupMemo* memo,
                                                                 std::optional<TextAnalysis> analysis) {
    Settings first = clone_settings(settings);
    first.mode = FormatMode::CanonicalizeOnly;
    LookupMemo own_memo;
    if (memo == nullptr) memo = &own_memo;
    begin_text(*memo, project, facts);
    Settings second = clone_settings(settings);
    second.mode = FormatMode::IndentOnly;
    // The indentation comes after the line steps: the guard judges its output,
    // whose lines are those of the canonical text, one for one. It takes the
    // classes of the passes' last view, which go as soon as it has read them.
    return run_guarded(text, [&](LineStepGuard& guard) -> Result<PipelineRun, FormatError> {
        std::optional<EarlierClasses> classes;
        Result<PipelineRun, FormatError> canonical =
            run_pipeline(text, project, facts, first, {}, guard, memo, analysis, &classes);
        if (!canonical) return canonical;
        Result<FormatOutput, FormatError> indented =
            classes ? indent_with_earlier_classes(canonical->output.text, second, *classes)
                    : format_indent_only(canonical->output.text, second);
        classes.reset();
        if (!indented) return fail(std::move(indented).error());
        return PipelineRun{std::move(indented).value(), std::move(canonical->sources)};
    });
}

}  // namespace kelvarine

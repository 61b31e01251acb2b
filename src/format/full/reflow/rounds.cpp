#include "format/full/reflow/rounds.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "analysis/declarations/index.hpp"
#include "analysis/scope.hpp"
#include "base/ascii.hpp"
#include "format/engine.hpp"
#include "format/full/reflow/mod.hpp"
#include "format/planner.hpp"
#include "source/syntax.hpp"
#include "transform/passes/layout_post/lines.hpp"
#include "transform/passes/sequence.hpp"
#include "transform/passes/structure.hpp"

namespace kelvarine {
namespace {

// The parse of the text that entered the stage; every round rebuilds its
// statements against it.
struct EntryAnalysis {
    SyntaxView view;
    ScopeTree tree;
    std::optional<DeclarationIndex> index;  // built when a rebuild first reads it (see EntryDeclarations)
    std::vector<bool> continued_literals;   // per statement of the view
};

// A statement's lines in one text, end one past.
struct StatementSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// What the stage keeps of one statement of the entry text.
struct StatementTrack {
    ReflowPlan plan;
    bool directive = false;  // a one-line OpenMP directive
    bool eligible = false;   // may be marked
    bool marked = false;     // needs reflow, for good once set
    bool released = false;   // its entry lines were given up (see release_kept_entry_lines)
    StatementSpan current;   // its lines in the current text
};

// A marked statement's rebuild in the round before, whose lines that round
// left in its text, with the anchor of the realigned lines it was rebuilt
// against: the rebuild reads nothing else of a round, so the same anchor gives
// the same lines. Kept for marked statements only, in statement order.
struct RebuiltStatement {
    std::uint64_t statement = 0;
    std::optional<DeclarationAnchor> anchor;
    std::uint64_t line = 0;
    std::uint8_t reason = kNoDeclinedReason;
};

// One declined statement of a round, with the statement it came from.
struct DeclinedStatement {
    std::uint64_t statement = 0;
    DeclinedWrap record;
};

// What one round produced.
struct Round {
    ReflowState state;
    std::vector<std::uint64_t> declined_statements;  // beside state.declined
    std::vector<StatementSpan> ranges;               // per statement, in state.lines
};

// The view and scope tree of the entry text: those of `earlier` when it holds
// an analysis of exactly that text (both depend on the text alone), else built
// anew, with the classes and facts of the segments `earlier` already had.
Result<TextAnalysis, FormatError> entry_view(const Document& document, AnalysisSnapshot* earlier) {
    if (earlier == nullptr) {
        Result<SyntaxView, FormatError> view = build_syntax_view(document_lf_text(document));
        if (!view) return fail(std::move(view).error());
        ScopeTree tree = build_scope_tree(*view);
        return TextAnalysis{std::move(view).value(), std::move(tree)};
    }
    // An analysis of the entry is read against the document's lines: the
    // text is made only for an analysis built anew.
    if (earlier->current && document_has_lf_text(document, earlier->current->syntax.text)) {
        TextAnalysis kept = std::move(*earlier->current);
        *earlier = AnalysisSnapshot{};
        return kept;
    }
    drop_analysis(*earlier);
    Status<FormatError> built = ensure_analysis(*earlier, document_lf_text(document));
    if (!built) return fail(std::move(built).error());
    TextAnalysis fresh = std::move(*earlier->current);
    *earlier = AnalysisSnapshot{};
    return fresh;
}

Result<EntryAnalysis, FormatError> analyse_entry(const Document& document, AnalysisSnapshot* earlier) {
    Result<TextAnalysis, FormatError> parsed = entry_view(document, earlier);
    if (!parsed) return fail(std::move(parsed).error());
    EntryAnalysis analysis{std::move(parsed->syntax), std::move(parsed->scope_tree), std::move(parsed->declarations),
                           {}};
    analysis.continued_literals = statements_continuing_literal(analysis.view);
    return analysis;
}

// The planner walks a buffer; the view's lines are lent to it rather than
// copied (a copy would double the largest record of a long text). Each
// track takes what the rebuild reads of its statement's plan.
void plan_statements(SyntaxView& view, const Settings& settings, std::vector<StatementTrack>& tracks) {
    SourceBuffer buffer{std::move(view.lines), view.text};
    EngineState state = new_engine_state(settings);
    // The view classified every segment already: the walk takes its classes.
    std::vector<const StatementClass*> known;
    for (std::size_t s = 0; s < view.statements.size(); ++s) {
        known.clear();
        for (const StatementClass& statement_class : view.classes[s]) known.push_back(&statement_class);
        tracks[s].plan = reflow_plan_of(plan_statement(state, buffer, view.statements[s], settings, known));
    }
    view.lines = std::move(buffer.lines);
}

// An OpenMP sentinel opens its line after blanks and tabs alone: most lines'
// first bytes past their indentation rule one out before it is read.
bool may_open_with_sentinel(std::string_view line) {
    return line.substr(blanks_and_tabs_end(line)).starts_with("!$");
}

// Whether the stage may mark the statement: one the reflow can rebuild
// without changing the program, and no OpenMP directive (those are judged
// on their own lines).
bool is_eligible(const SyntaxView& view, const LogicalStatement& statement, const ReflowPlan& plan,
                 bool directive, bool continues_literal) {
    return !directive && statement_may_be_rebuilt(view, statement, plan, continues_literal);
}

std::vector<StatementTrack> track_statements(EntryAnalysis& entry, const Document& document,
                                             const Settings& settings, bool& any_directive) {
    const std::vector<LogicalStatement>& statements = entry.view.statements;
    std::vector<StatementTrack> tracks(statements.size());
    plan_statements(entry.view, settings, tracks);
    any_directive = false;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const LogicalStatement& statement = statements[i];
        StatementTrack& track = tracks[i];
        track.directive = statement.first_line < document.lines.size() &&
                          may_open_with_sentinel(document.lines[statement.first_line]) &&
                          normalize_sentinel_statement(document.lines, entry.view.lines, statement.first_line,
                                                       statement.end_line)
                              .has_value();
        any_directive = any_directive || track.directive;
        track.eligible = is_eligible(entry.view, statement, track.plan, track.directive, entry.continued_literals[i]);
        track.current = StatementSpan{statement.first_line, statement.end_line};
    }
    return tracks;
}

// Per line, whether it is longer than `limit`.
std::vector<bool> lines_longer_than(LineList lines, std::uint64_t limit) {
    std::vector<bool> longer(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) longer[i] = lines[i].size() > limit;
    return longer;
}

bool any_line_longer_than(LineList lines, std::uint64_t limit) {
    return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) { return line.size() > limit; });
}

bool has_line_longer_than(LineList lines, StatementSpan range, std::uint64_t limit) {
    const std::uint64_t end = std::min<std::uint64_t>(range.end, lines.size());
    for (std::uint64_t line = range.start; line < end; ++line) {
        if (lines[line].size() > limit) return true;
    }
    return false;
}

// Marks the eligible statements with a line of the realigned text past
// line-length; whether any mark is new.
bool mark_long_statements(std::vector<StatementTrack>& tracks, LineList realigned,
                          std::uint64_t line_length) {
    bool marked_now = false;
    for (StatementTrack& track : tracks) {
        if (!track.eligible || track.marked) continue;
        if (!has_line_longer_than(realigned, track.current, line_length)) continue;
        track.marked = true;
        marked_now = true;
    }
    return marked_now;
}

// The lines of statement `index` for this round: those it has in `previous`
// (the text the round before left) when that round rebuilt it against the
// same anchor, else rebuilt. A marked statement's rebuild is noted in
// `rebuilt` for the next round; an unmarked one's lines are its entry lines.
// `before` holds the notes of the round before, `next` the first not passed.
ReflowResult statement_lines(const ReflowContext& context, std::size_t index, const StatementTrack& track,
                             std::span<const RebuiltStatement> before, std::size_t& next,
                             std::vector<RebuiltStatement>& rebuilt, LineList realigned,
                             LineList previous) {
    const LogicalStatement& statement = context.view.statements[index];
    if (!track.marked) return reflow_statement(context, statement, track.plan, std::nullopt, false);
    std::optional<DeclarationAnchor> anchor =
        realigned_anchor(ReflowRange{track.current.start, track.current.end}, realigned);
    while (next < before.size() && before[next].statement < index) ++next;
    if (next < before.size() && before[next].statement == index && before[next].anchor == anchor) {
        rebuilt.push_back(before[next]);
        ReflowResult result;
        result.line = before[next].line;
        result.reason = before[next].reason;
        copy_line_range(result.lines, previous, track.current.start, track.current.end);
        return result;
    }
    ReflowResult result = reflow_statement(context, statement, track.plan, anchor, true);
    rebuilt.push_back(RebuiltStatement{index, std::move(anchor), result.line, result.reason});
    return result;
}

// Every statement's lines for one round; `rebuilt` holds the notes of the
// round before and takes this round's.
Round rebuild_statements(const ReflowContext& context, const std::vector<StatementTrack>& tracks,
                         std::vector<RebuiltStatement>& rebuilt, LineList realigned,
                         std::span<const DocumentLine> previous) {
    const std::vector<LogicalStatement>& statements = context.view.statements;
    const std::vector<RebuiltStatement> before = std::move(rebuilt);
    rebuilt.clear();
    std::size_t next = 0;
    Round round;
    round.state.lines.reserve(previous.size());
    round.ranges.reserve(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::uint64_t start = round.state.lines.size();
        if (!tracks[i].marked && !tracks[i].directive) {
            // The reflow keeps the entry lines of a statement it neither
            // rebuilds nor reads as a directive: they go over as they are,
            // from the text the round starts from, which holds them as entered.
            copy_line_range(round.state.lines, previous, tracks[i].current.start, tracks[i].current.end);
            round.ranges.push_back(StatementSpan{start, round.state.lines.size()});
            continue;
        }
        ReflowResult result = statement_lines(context, i, tracks[i], before, next, rebuilt, realigned, previous);
        for (const std::string& line : result.lines) round.state.lines.emplace_back(line);
        round.ranges.push_back(StatementSpan{start, round.state.lines.size()});
        if (result.reason == kNoDeclinedReason) continue;
        round.state.declined.push_back(DeclinedWrap{result.line, static_cast<WrapDecision>(result.reason)});
        round.declined_statements.push_back(i);
    }
    // A round that breaks lines outgrows the room taken for the lines it
    // started from, and the growth doubles it; the lines are kept (by the next
    // round or the settled document), their spare room need not be.
    round.state.lines.shrink_to_fit();
    return round;
}

// After the first round the entry lines of the statements it kept stand in
// that round's text too, which every later round starts from (or from one
// that kept them again): the entry's own copies go, and a statement's come
// back when a round marks it, as the rebuild reads only a marked or directive
// statement's entry lines.
void release_kept_entry_lines(Document& document, const std::vector<LogicalStatement>& statements,
                              std::vector<StatementTrack>& tracks) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (tracks[i].marked || tracks[i].directive) continue;
        tracks[i].released = true;
        const std::uint64_t end = std::min<std::uint64_t>(statements[i].end_line, document.lines.size());
        for (std::uint64_t line = statements[i].first_line; line < end; ++line) {
            document.lines[line] = DocumentLine();
        }
    }
}

// Gives the entry back the lines of its released statements (only the marked
// ones with `marked_only`) from `current`, the text the round starts from.
void restore_entry_lines(Document& document, const std::vector<LogicalStatement>& statements,
                         std::vector<StatementTrack>& tracks, std::span<const DocumentLine> current,
                         bool marked_only) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
        StatementTrack& track = tracks[i];
        if (!track.released || (marked_only && !track.marked)) continue;
        track.released = false;
        const std::uint64_t first = statements[i].first_line;
        for (std::uint64_t k = 0; k < track.current.end - track.current.start; ++k) {
            if (first + k < document.lines.size() && track.current.start + k < current.size()) {
                document.lines[first + k] = current[track.current.start + k];
            }
        }
    }
}

FormatError cycle_error() { return FormatError::unsupported("wrapping entered a cycle before reaching a fixed point"); }

// For each settled line, the line of the text as read it stands for: that of
// the entry line in the same place of its statement (the last one for lines
// a statement gained).
std::vector<std::uint64_t> settled_source_lines(const Document& entry, const std::vector<LogicalStatement>& statements,
                                                const std::vector<StatementSpan>& ranges) {
    std::vector<std::uint64_t> sources;
    if (!ranges.empty()) sources.reserve(static_cast<std::size_t>(ranges.back().end));
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const LogicalStatement& statement = statements[i];
        const std::uint64_t entry_lines = statement.end_line - statement.first_line;
        for (std::uint64_t k = 0; k < ranges[i].end - ranges[i].start; ++k) {
            const std::uint64_t line = statement.first_line + std::min(k, entry_lines - 1);
            sources.push_back(source_line_of(entry, std::min<std::uint64_t>(line, entry.lines.size() - 1)));
        }
    }
    return sources;
}

// The entry document takes the settled lines.
void settle_document(Document& document, std::vector<DocumentLine> lines, std::vector<std::uint64_t> sources) {
    const bool count_changed = lines.size() != document.lines.size();
    document.lines = std::move(lines);
    if (count_changed) {
        document.keep_line_endings = false;
        const LineEnding ending = document.majority_crlf ? LineEnding::Crlf : LineEnding::Lf;
        document.endings.assign(document.lines.size(), ending);
        if (!document.ends_with_newline && !document.endings.empty()) document.endings.back() = LineEnding::None;
    }
    document.source_lines = std::move(sources);
}

// The declined records of the settled round as a reader of the output finds
// them: at the output line where the statement starts, and only while one
// of its output lines is still past line-length. A line the layout put among
// a statement's lines (the blank line after a unit END that goes on with
// '&') makes it a statement the reflow leaves alone: a run over the output
// would not judge it, so neither is it reported here.
// `dropped` maps the round's lines to those the layout read (empty: the same).
std::vector<DeclinedWrap> declined_in_output(const Round& round, const LayoutPostResult& laid_out,
                                             std::uint64_t line_length, const LineMap& dropped) {
    std::vector<DeclinedWrap> declined;
    const std::vector<DocumentLine>& output = laid_out.document.lines;
    const LineMap map = dropped.empty() ? laid_out.line_map : compose_line_maps(dropped, laid_out.line_map);
    for (std::size_t k = 0; k < round.state.declined.size(); ++k) {
        const StatementSpan range = round.ranges[round.declined_statements[k]];
        std::optional<std::uint64_t> start;
        std::optional<std::uint64_t> previous;
        bool long_line = false;
        bool split = false;
        for (std::uint64_t line = range.start; line < range.end && line < map.size(); ++line) {
            const std::optional<std::uint64_t> target = map[line];
            if (!target || *target >= output.size()) continue;
            if (!start) start = *target;
            split = split || (previous && *target != *previous + 1);
            previous = target;
            long_line = long_line || output[*target].size() > line_length;
        }
        if (start && long_line && !split) declined.push_back(DeclinedWrap{*start, round.state.declined[k].reason});
    }
    return declined;
}

// The entry lines an OpenMP directive may start on, in order.
std::vector<std::uint64_t> openmp_sentinel_lines(const Document& entry) {
    std::vector<std::uint64_t> lines;
    for (std::uint64_t line = 0; line < entry.lines.size(); ++line) {
        const std::string_view text = entry.lines[line];
        if (may_open_with_sentinel(text) && parse_openmp_sentinel(text).kind != OpenMpSentinelKind::None) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Whether the one-line directive statement the re-indentation walked, if it
// is one, keeps its lines: as the reflow judges it, with every realigned line
// within the line length.
bool keeps_directive(const Document& entry, const WalkedIndent& walked, std::uint64_t line_length) {
    if (walked.conditional) return true;  // no directive of its own: kept like any unmarked statement
    const std::optional<std::string> directive =
        normalize_sentinel_statement(entry.lines, {}, walked.first_line, walked.end_line);
    if (!directive) return true;
    return !directive_needs_rewrite(placed_directive_size(*directive, walked.indent), entry.lines,
                                    walked.first_line, walked.end_line, line_length);
}

// Whether the first round would keep every line of the entry text: no line
// of its realigned text past line-length, so no statement is marked, and no
// OpenMP directive statement that would be placed or broken anew (`walked`
// holds the re-indentation's walk of every statement that starts on a line
// of `sentinels`). Every other statement keeps its entry lines, and they make
// up the text.
bool keeps_every_line(const Document& entry, LineList realigned, std::uint64_t line_length,
                      std::span<const std::uint64_t> sentinels, std::span<const WalkedIndent> walked) {
    if (any_line_longer_than(realigned, line_length)) return false;
    if (sentinels.empty()) return true;
    return std::all_of(walked.begin(), walked.end(),
                       [&](const WalkedIndent& statement) { return keeps_directive(entry, statement, line_length); });
}

// The stage's result when the first round kept every line: a fixed point at
// once, with the entry text settled as it was and nothing declined.
Result<ReflowRoundsResult, FormatError> settle_as_entered(Document& document, RealignedText realigned,
                                                          const Settings& settings, std::uint64_t alignment_pass_cap) {
    std::vector<std::uint64_t> sources;
    sources.reserve(document.lines.size());
    for (std::uint64_t line = 0; line < document.lines.size(); ++line) sources.push_back(source_line_of(document, line));
    document.source_lines = std::move(sources);
    Result<LayoutPostResult, FormatError> laid_out =
        run_layout_post(document, std::move(realigned), settings, alignment_pass_cap);
    if (!laid_out) return fail(std::move(laid_out).error());
    ReflowRoundsResult result{std::move(laid_out).value(), 1, true};
    result.laid_out.declined.clear();
    return result;
}

// A text realigned as the rounds read it: re-indented and aligned once,
// which is where the layout's first run over the same text stands before it
// spaces units, and once more when that alignment changed a line's length,
// as the layout then runs again, so the marks judge the lines where the
// layout will put them.
struct RoundText {
    RealignedText first;
    std::optional<Document> again;  // the second realignment, when the first resized a declaration

    const std::vector<DocumentLine>& lines() const { return again ? again->lines : first.document.lines; }
};

// The round's text from the first realignment of its lines.
Result<RoundText, FormatError> round_text_of(Result<RealignedText, FormatError> first, const Settings& settings,
                                             std::uint64_t alignment_pass_cap) {
    if (!first) return fail(std::move(first).error());
    RoundText realigned{std::move(first).value(), std::nullopt};
    if (!realigned.first.declarations_resized) return realigned;
    Result<RealignedText, FormatError> again =
        realign_text(document_lf_text(realigned.first.document), settings, alignment_pass_cap);
    if (!again) return fail(std::move(again).error());
    realigned.again.emplace(std::move(again->document));
    return realigned;
}

Result<RoundText, FormatError> realign_round_text(std::string_view text, const Settings& settings,
                                                  std::uint64_t alignment_pass_cap, IndentProbe* report = nullptr) {
    return round_text_of(realign_text(text, settings, alignment_pass_cap, report), settings, alignment_pass_cap);
}

// The text a round after the first starts from, realigned: each statement of
// the entry view is hinted where the round before left its lines, so the
// re-indentation takes the classes of those the round did not rebuild.
Result<RoundText, FormatError> realign_later_round(std::string_view text, const Settings& settings,
                                                   std::uint64_t alignment_pass_cap, const SyntaxView& view,
                                                   const std::vector<StatementTrack>& tracks) {
    std::vector<std::uint64_t> first_lines;
    first_lines.reserve(tracks.size());
    for (const StatementTrack& track : tracks) first_lines.push_back(track.current.start);
    const ClassHints hints{first_lines, view.statements, view.classes};
    return round_text_of(realign_text(text, settings, alignment_pass_cap, hints), settings, alignment_pass_cap);
}

// Makes `earlier` hold the analysis of the entry text, a text with a line
// past line-length, when it holds none of that text: such a text most likely
// marks a statement, and the stage then analyses it anyway, so the
// realignment may as well read the analysis's statements and classes. Either
// road gives the same realigned lines. Whether it analysed the text; a failed
// analysis leaves the snapshot empty, for the analysis after the realignment
// to fail as it would have.
bool analyse_long_entry_first(const Document& document, AnalysisSnapshot& earlier) {
    drop_analysis(earlier);
    if (ensure_analysis(earlier, document_lf_text(document))) return true;
    earlier = AnalysisSnapshot{};
    return false;
}

// The entry text realigned, its re-indentation taking the classes of the
// segments `earlier` holds. A text without a line past line-length most
// likely settles as it entered, when nothing reads `earlier` again: it goes
// as soon as the engine has read it, before the engine's lines are aligned.
// A text that does not settle after all is analysed afresh, to the same
// analysis.
Result<RoundText, FormatError> realign_short_entry(const Document& document, AnalysisSnapshot& earlier,
                                                   const Settings& settings, std::uint64_t alignment_pass_cap,
                                                   IndentProbe* report) {
    return round_text_of(
        realign_indented(reindent_with_earlier_classes(document, earlier, settings, report), settings,
                         alignment_pass_cap),
        settings, alignment_pass_cap);
}

// The entry text realigned, from the statements and classes of `earlier`'s
// analysis when it is of exactly that text (its lines lent to the engine and
// given back), else from the text itself, with the classes of the segments
// `earlier` holds.
Result<RoundText, FormatError> realign_entry(const Document& document, AnalysisSnapshot* earlier,
                                             const Settings& settings, std::uint64_t alignment_pass_cap,
                                             IndentProbe* report) {
    // The analysis's own text stands for the entry's: no copy of it is made
    // (nor held while the engine writes its own) when the two agree.
    const bool of_text =
        earlier != nullptr && earlier->current && document_has_lf_text(document, earlier->current->syntax.text);
    if (!of_text) {
        if (earlier == nullptr) {
            return realign_round_text(document_lf_text(document), settings, alignment_pass_cap, report);
        }
        if (!any_line_longer_than(document.lines, settings.line_length) ||
            !analyse_long_entry_first(document, *earlier)) {
            return realign_short_entry(document, *earlier, settings, alignment_pass_cap, report);
        }
    }
    SyntaxView* view = &earlier->current->syntax;
    SourceBuffer buffer{std::move(view->lines), view->text};
    Result<RealignedText, FormatError> first =
        realign_text(CollectedText{buffer, view->statements, view->classes}, settings, alignment_pass_cap, report);
    view->lines = std::move(buffer.lines);
    return round_text_of(std::move(first), settings, alignment_pass_cap);
}

// Whether the round moved the trailing comment of a one-line RETURN onto a
// line of its own: that RETURN may now end its procedure bare, as the
// terminal RETURN step reads it, and a second run would remove it.
bool exposed_a_return(const std::vector<LogicalStatement>& statements, const std::vector<StatementSpan>& ranges) {
    for (std::size_t i = 0; i < statements.size() && i < ranges.size(); ++i) {
        const LogicalStatement& statement = statements[i];
        if (statement.end_line != statement.first_line + 1 || ranges[i].end - ranges[i].start < 2) continue;
        if (statement.segments.size() != 1) continue;
        if (equals_folded(trim_line_whitespace(statement.segments.front().text), "return")) return true;
    }
    return false;
}

// Removes from the settled document the RETURNs the round left ending their
// procedures bare, as the terminal RETURN step removes those it finds
// before the stage. The map from the settled lines to those kept; empty when
// no line went.
Result<LineMap, FormatError> drop_exposed_returns(Document& document, const Settings& settings) {
    if (!transform_step_runs(TransformStep::TerminalReturn, settings)) return LineMap{};
    Result<SyntaxView, FormatError> view = build_syntax_view(document_lf_text(document));
    if (!view) return fail(std::move(view).error());
    const ScopeTree tree = build_scope_tree(*view);
    const std::vector<std::uint64_t> removal = terminal_return_lines(document, *view, tree);
    if (removal.empty()) return LineMap{};
    LineMap kept(document.lines.size());
    std::uint64_t next = 0;
    std::size_t k = 0;
    for (std::uint64_t line = 0; line < kept.size(); ++line) {
        if (k < removal.size() && removal[k] == line) {
            ++k;
            continue;
        }
        kept[line] = next++;
    }
    remove_document_lines(document, removal);
    return kept;
}

}  // namespace

RoundVerdict judge_round(std::span<const ReflowState> history, const ReflowState& state,
                         LineList started_from) {
    // The next round would see the same text with the same marks.
    if (std::equal(state.lines.begin(), state.lines.end(), started_from.begin(), started_from.end())) {
        return RoundVerdict::FixedPoint;
    }
    if (!history.empty() && history.back() == state) return RoundVerdict::FixedPoint;
    if (std::find(history.begin(), history.end(), state) != history.end()) return RoundVerdict::Cycle;
    return RoundVerdict::Continue;
}

Result<Document, FormatError> reparse_and_realign(std::string_view text, const Settings& settings,
                                                  std::uint64_t alignment_pass_cap) {
    Result<RoundText, FormatError> realigned = realign_round_text(text, settings, alignment_pass_cap);
    if (!realigned) return fail(std::move(realigned).error());
    if (realigned->again) return std::move(*realigned->again);
    return std::move(realigned->first.document);
}

Result<ReflowRoundsResult, FormatError> run_reflow_rounds(Document& document, const ProjectContext& project,
                                                          const SourceFacts& facts, const Settings& settings,
                                                          const ReflowLimits& limits, AnalysisSnapshot* earlier,
                                                          WrapMemo* wraps, std::span<const std::uint64_t> ruled_lines) {
    // The first round realigns the entry text; so does the directive check.
    // Worked out once, before the analysis: a text the engine and alignment
    // accept is one the analysis accepts.
    std::optional<RoundText> entry_realigned;
    if (limits.round_cap > 0) {
        // The walk of the statements OpenMP directives start: what the first
        // round's plans would say of them.
        const std::vector<std::uint64_t> sentinels =
            limits.settle_short_texts ? openmp_sentinel_lines(document) : std::vector<std::uint64_t>{};
        IndentProbe report{sentinels, {}};
        Result<RoundText, FormatError> realigned = realign_entry(document, earlier, settings, limits.alignment_pass_cap,
                                                                 sentinels.empty() ? nullptr : &report);
        if (!realigned) return fail(std::move(realigned).error());
        if (limits.settle_short_texts &&
            keeps_every_line(document, realigned->lines(), settings.line_length, sentinels, report.found)) {
            // Nothing reads the earlier analysis past the entry realignment:
            // it goes before the layout builds its lines.
            if (earlier != nullptr) *earlier = AnalysisSnapshot{};
            return settle_as_entered(document, std::move(realigned->first), settings, limits.alignment_pass_cap);
        }
        entry_realigned.emplace(std::move(realigned).value());
    }

    Result<EntryAnalysis, FormatError> analysed = analyse_entry(document, earlier);
    if (!analysed) return fail(std::move(analysed).error());
    EntryAnalysis& entry = *analysed;
    bool any_directive = false;
    std::vector<StatementTrack> tracks = track_statements(entry, document, settings, any_directive);

    // The directive check reads no more of the entry's realigned lines than
    // which pass line-length: those flags stay, the lines go after the first
    // round.
    std::vector<bool> initial_long;
    if (any_directive && entry_realigned) {
        initial_long = lines_longer_than(entry_realigned->lines(), settings.line_length);
    } else if (any_directive) {
        Result<Document, FormatError> realigned =
            reparse_and_realign(document_lf_text(document), settings, limits.alignment_pass_cap);
        if (!realigned) return fail(std::move(realigned).error());
        initial_long = lines_longer_than(realigned->lines, settings.line_length);
    }
    const ReflowContext context{document,
                                settings,
                                entry.view,
                                entry.tree,
                                EntryDeclarations{entry.view, entry.tree, entry.index},
                                project,
                                facts,
                                entry.continued_literals,
                                document.source_lines,
                                any_directive ? &initial_long : nullptr,
                                wraps,
                                ruled_lines};

    std::vector<RebuiltStatement> rebuilt;
    std::vector<ReflowState> history;  // the rounds since the last new mark
    // The text a round starts from: the entry lines, then the last state kept.
    std::span<const DocumentLine> current = document.lines;
    // A failure leaves the document as it entered.
    const auto fail_restored = [&](FormatError error) -> Result<ReflowRoundsResult, FormatError> {
        restore_entry_lines(document, entry.view.statements, tracks, current, false);
        return fail(std::move(error));
    };
    std::uint64_t rounds = 0;
    for (;;) {
        if (rounds == limits.round_cap) return fail_restored(cycle_error());
        ++rounds;
        // This round's realigned text: the entry's in the first round.
        std::optional<RoundText> fresh;
        if (rounds > 1 || !entry_realigned) {
            const std::string text = lf_text_of_lines(current, document.ends_with_newline);
            Result<RoundText, FormatError> realigned_now =
                rounds > 1 ? realign_later_round(text, settings, limits.alignment_pass_cap, entry.view, tracks)
                           : realign_round_text(text, settings, limits.alignment_pass_cap);
            if (!realigned_now) return fail_restored(std::move(realigned_now).error());
            fresh.emplace(std::move(realigned_now).value());
        }
        RoundText& realigned = fresh ? *fresh : *entry_realigned;
        const bool marked_now = mark_long_statements(tracks, realigned.lines(), settings.line_length);
        if (marked_now && rounds > 1) restore_entry_lines(document, entry.view.statements, tracks, current, true);
        Round round = rebuild_statements(context, tracks, rebuilt, realigned.lines(), current);
        // A new mark starts a new history; `current` may lie in the old one.
        const std::span<const ReflowState> compared = marked_now ? std::span<const ReflowState>{} : history;
        switch (judge_round(compared, round.state, current)) {
            case RoundVerdict::FixedPoint: {
                std::vector<std::uint64_t> sources =
                    settled_source_lines(document, entry.view.statements, round.ranges);
                settle_document(document, std::move(round.state.lines), std::move(sources));
                LineMap dropped;
                if (exposed_a_return(entry.view.statements, round.ranges)) {
                    Result<LineMap, FormatError> kept = drop_exposed_returns(document, settings);
                    if (!kept) return fail(std::move(kept).error());
                    dropped = std::move(kept).value();
                }
                // The entry's analysis and the rounds before are read no
                // further: they go before the layout builds its own.
                entry = EntryAnalysis{};
                std::vector<StatementTrack>().swap(tracks);
                std::vector<RebuiltStatement>().swap(rebuilt);
                std::vector<ReflowState>().swap(history);
                // The settled lines are those this round started from, so its
                // first realignment is the layout's first run, unless a RETURN
                // went since.
                Result<LayoutPostResult, FormatError> laid_out =
                    dropped.empty()
                        ? run_layout_post(document, std::move(realigned.first), settings, limits.alignment_pass_cap)
                        : run_layout_post(document, settings, limits.alignment_pass_cap);
                if (!laid_out) return fail(std::move(laid_out).error());
                ReflowRoundsResult result{std::move(laid_out).value(), rounds};
                result.laid_out.declined = declined_in_output(round, result.laid_out, settings.line_length, dropped);
                return result;
            }
            case RoundVerdict::Cycle: return fail_restored(cycle_error());
            case RoundVerdict::Continue: break;
        }
        entry_realigned.reset();
        if (marked_now) history.clear();
        for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i].current = round.ranges[i];
        history.push_back(std::move(round.state));
        current = history.back().lines;
        if (rounds == 1) release_kept_entry_lines(document, entry.view.statements, tracks);
    }
}

}  // namespace kelvarine

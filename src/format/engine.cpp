#include "format/engine.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/columns.hpp"
#include "base/memory.hpp"
#include "classify/classifier.hpp"
#include "format/emitter.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "source/syntax.hpp"
#include "transform/whitespace.hpp"

namespace kelvarine {

namespace {

bool is_significant(const StatementClass& statement) {
    return !(statement.kind == StatementKind::Other && statement.category == StatementCategory::Other);
}

// The columns that `text` takes when written from column 0.
std::uint64_t columns_of(std::string_view text) {
    std::uint64_t column = 0;
    for (const char c : text) column = column_after(column, c);
    return column;
}

// The indentation of a whole physical line in columns: its leading blanks and tabs.
std::uint64_t measure_indentation(std::string_view line) {
    std::size_t lead = 0;
    while (lead < line.size() && is_blank_or_tab(line[lead])) ++lead;
    return columns_of(line.substr(0, lead));
}

// Whether `text` (blanks and tabs behind it aside) is a label and a final
// '&' alone on a continued first line: such a line is written at column 1
// (after the sentinel of a "!$" line) whatever the level.
bool is_continued_label_ampersand(std::string_view text, bool continues) {
    std::size_t end = text.size();
    while (end > 0 && is_blank_or_tab(text[end - 1])) --end;
    return continues && is_label_ampersand(text.substr(0, end));
}

// The column where the code of a "!$" line starts: blanks and tabs, the
// sentinel, then blanks and tabs again. With `past_label` a statement label
// there is passed too: with label-left the code after it is placed at the
// level, so read at the label the level would measure lower on the next run.
std::uint64_t measure_conditional_code_column(std::string_view line, bool past_label, bool continues) {
    std::size_t i = 0;
    const auto skip_blanks = [&] {
        while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    };
    skip_blanks();
    if (i + 1 < line.size() && line[i] == '!' && line[i + 1] == '$') {
        // A "!$&" continuation is written from column 1 as it stands.
        if (i + 2 < line.size() && line[i + 2] == '&') return 0;
        i += 2;
        skip_blanks();
    }
    const std::string_view text = line.substr(i);
    const std::uint64_t column = columns_of(line.substr(0, i));
    // Read where the next run finds it: right after "!$ ".
    if (is_continued_label_ampersand(text, continues)) return 3;
    if (!past_label) return column;
    const std::optional<SplitLabel> label = split_label(text);
    if (!label) return column;
    // An '&' right after the label stays there, the label following "!$ ".
    if (is_ampersand_right_after_label(text, *label)) return label->digits.size() + 3;
    return columns_of(line.substr(0, line.size() - label->rest.size()));
}

// The starting indentation a first line shows. With label-left the label
// is written in column 1 and the code placed at the level after it, so the
// level is read where the code starts, past the label; read from the label
// it would measure 0 on the next run.
std::uint64_t measure_start(const SourceLine& first, std::string_view line, const Settings& settings) {
    // A "!$" line's code is placed at the level, after its sentinel: the
    // level is read where the code starts. Read from the sentinel it would
    // measure 0 on the next run.
    if (first.conditional && settings.openmp) {
        return measure_conditional_code_column(line, settings.label_left, first.continues);
    }
    const std::uint64_t indentation = measure_indentation(line);
    if (first.conditional || first.kind != LineKind::Code) return indentation;
    std::size_t lead = 0;
    while (lead < line.size() && is_blank_or_tab(line[lead])) ++lead;
    const std::string_view text = line.substr(lead);
    // Read where the next run finds it: in column 1.
    if (is_continued_label_ampersand(text, first.continues)) return 0;
    if (!settings.label_left) return indentation;
    const std::optional<SplitLabel> label = split_label(text);
    if (!label) return indentation;
    // An '&' right after the label stays there, where the next run reads it.
    if (is_ampersand_right_after_label(text, *label)) return label->digits.size();
    // Columns up to the code: the label's digits count one each.
    return columns_of(line.substr(0, line.size() - label->rest.size()));
}

// How far below the current level a statement with no construct open is
// written: the middle statements of a construct step back by their
// construct's width, the others stay at the level.
std::uint64_t bottom_step_back(const StatementClass& statement, const Settings& settings) {
    const StatementKind kind = statement.kind;
    if (kind == StatementKind::Else || kind == StatementKind::ElseIf) return settings.indent_if;
    if (kind == StatementKind::Case) return settings.indent_case;
    if (kind == StatementKind::ElseWhere) return settings.indent_where;
    if (kind == StatementKind::Entry) return settings.indent_entry;
    if (kind == StatementKind::Contains && !settings.indent_contains_restart) return settings.indent_contains;
    return 0;
}

std::size_t count_leading_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_ascii_digit(text[n])) ++n;
    return n;
}

std::size_t skip_blanks_and_tabs(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank_or_tab(text[pos])) ++pos;
    return pos;
}

// Digits at the start of `text` followed by a blank, a tab or '&': the number of digits, else 0.
std::size_t label_length(std::string_view text) {
    const std::size_t digits = count_leading_digits(text);
    if (digits == 0 || digits == text.size()) return 0;
    const char after = text[digits];
    return is_blank_or_tab(after) || after == '&' ? digits : 0;
}

// `text` without blanks, lower-cased; the positions between its words are
// recorded in `boundaries` (lengths of the squeezed prefixes).
std::string squeeze_words(std::string_view text, std::vector<std::size_t>* boundaries) {
    std::string squeezed;
    bool in_word = false;
    for (const char c : text) {
        if (is_line_whitespace(c)) {
            if (in_word && boundaries) boundaries->push_back(squeezed.size());
            in_word = false;
            continue;
        }
        squeezed.push_back(ascii_lower(c));
        in_word = true;
    }
    if (in_word && boundaries) boundaries->push_back(squeezed.size());
    return squeezed;
}

// Whether `completion` says at least everything `written` says: the written
// END words (blanks ignored, any letter case) are the completion's first words.
// An END that names another kind or another name is left as written.
bool completes_without_loss(std::string_view written, std::string_view completion) {
    std::vector<std::size_t> boundaries;
    const std::string full = squeeze_words(completion, &boundaries);
    const std::string have = squeeze_words(written, nullptr);
    if (full.compare(0, have.size(), have) != 0 || have.size() > full.size()) return false;
    return std::find(boundaries.begin(), boundaries.end(), have.size()) != boundaries.end();
}

// Whether the frame's opener stands in every configuration the current
// statement stands in: outside every conditional, or in a branch still open.
bool opened_on_current_branch(const EngineState& state, const StackFrame& frame) {
    return frame.branch == 0 ||
           std::find(state.branch_path.begin(), state.branch_path.end(), frame.branch) != state.branch_path.end();
}

// Follows the conditional branches as the snapshots do (an #elif, #else or
// #endif without an open #if does nothing) and tells the stack where it stands.
void follow_branch(EngineState& state, DirectiveKind kind) {
    switch (kind) {
        case DirectiveKind::If: state.branch_path.push_back(++state.branches_opened); break;
        case DirectiveKind::Elif:
        case DirectiveKind::Else:
            if (!state.branch_path.empty()) state.branch_path.back() = ++state.branches_opened;
            break;
        case DirectiveKind::Endif:
            if (!state.branch_path.empty()) state.branch_path.pop_back();
            break;
        case DirectiveKind::None: break;
    }
    state.stack.branch = state.branch_path.empty() ? 0 : state.branch_path.back();
}

// The name an END may repeat. The word after INTERFACE in INTERFACE
// OPERATOR(+), ASSIGNMENT(=), READ(...) or WRITE(...) is no generic name:
// END INTERFACE OPERATOR without its bracket does not compile, so such an
// interface is completed without a name.
std::optional<std::string> completion_name(const StackFrame& frame) {
    if (frame.kind != StatementKind::Interface || !frame.name) return frame.name;
    const std::string lower = squeeze_words(*frame.name, nullptr);
    if (lower == "operator" || lower == "assignment" || lower == "read" || lower == "write") return std::nullopt;
    return frame.name;
}

// The completed END text of the statement's first segment, when refactor-end
// applies to it: the statement label as written, the END words of the
// innermost frame, the text from the first '(' and the trailing comment.
std::optional<std::string> completed_end_text(const EngineState& state, const SourceBuffer& buffer,
                                              const Settings& settings, const LogicalStatement& statement,
                                              const StatementClass& statement_class) {
    const FormatStack& stack = state.stack;
    if (!settings.refactor_end || statement_class.category != StatementCategory::UnitEnd) return std::nullopt;
    if (statement.end_line - statement.first_line != 1 || statement.segments.size() != 1) return std::nullopt;
    if (stack.frames.empty() || stack.frames.back().kind == StatementKind::AbstractInterface) return std::nullopt;
    // An opener inside a preprocessor branch that is not open here (for
    // example one of two alternative SUBROUTINE lines before the #endif) may
    // not be the unit this END closes when the text is compiled.
    if (!opened_on_current_branch(state, stack.frames.back())) return std::nullopt;

    const std::string_view text = statement_class.text;
    // The statement's text is cut at any trailing whitespace; a form feed or
    // CR among it may belong to a string left open at the line end, which the
    // completed text would lose: such a line is written as it stands.
    const SourceLine& line = buffer.lines[statement.first_line];
    std::string_view code = buffer.text.substr(line.content_start, line.code_end - line.content_start);
    // The blanks between a "!$" sentinel and its code are no part of the
    // statement; the line is placed without them, so it is completed with them too.
    code.remove_prefix(skip_blanks_and_tabs(code, 0));
    while (!code.empty() && is_blank_or_tab(code.back())) code.remove_suffix(1);
    if (code != text) return std::nullopt;
    const std::size_t label = label_length(text);
    const std::string_view after_label = text.substr(skip_blanks_and_tabs(text, label));
    const std::size_t paren = after_label.find('(');
    const std::string_view words = after_label.substr(0, paren);

    const StackFrame& frame = stack.frames.back();
    const std::string completion =
        end_statement_text(frame.kind, completion_name(frame), settings.refactor_end_upcase);
    if (!completes_without_loss(words, completion)) return std::nullopt;

    std::string replacement;
    if (label != 0) {
        replacement.append(text.substr(0, label));
        replacement.push_back(' ');
    }
    replacement += completion;
    if (paren != std::string_view::npos) replacement.append(after_label.substr(paren));
    if (line.comment()) {
        replacement.push_back(' ');
        replacement.append(buffer.text.substr(line.code_end, line.line_end - line.code_end));
    }
    return replacement;
}

// Emits the lines of a statement at one level, each as a first line.
Status<FormatError> emit_flat(EngineContext& context, const LogicalStatement& statement, std::uint64_t level,
                              bool indentation_enabled) {
    // These lines (preprocessor, comment and blank ones) leave a carried
    // literal as it was for the statement after them.
    EmitSettings emit{context.settings, indentation_enabled, false, context.state.carried,
                      context.state.carried_conditional};
    emit.handed_on = context.handed_on;
    LineLayout layout;
    layout.indentation = level;
    layout.first_line = true;
    for (std::uint64_t j = statement.first_line; j < statement.end_line; ++j) {
        Status<FormatError> status = emit_line(context.buffer, j, layout, emit, std::nullopt, context.output);
        if (!status) return status;
    }
    context.state.carried = emit.carried;
    context.state.carried_conditional = emit.carried_conditional;
    return Ok{};
}



// Whether the statement's last code line ends with an '&' that the buffer did
// not take for a continuation (it lies in a Hollerith constant).
bool ends_in_uncontinued_ampersand(const SourceBuffer& buffer, const LogicalStatement& statement) {
    for (std::uint64_t j = statement.end_line; j-- > statement.first_line;) {
        const SourceLine& line = buffer.lines[j];
        if (line.kind != LineKind::Code) continue;
        std::string_view code = code_text(buffer, line);
        while (!code.empty() && is_line_whitespace(code.back())) code.remove_suffix(1);
        return !line.continues && !code.empty() && code.back() == '&';
    }
    return false;
}

// A splice ends its line with a backslash: a text without one splices no
// line, and its lines need not be asked each.
bool holds_backslash(std::string_view text) { return text.find('\\') != std::string_view::npos; }

// Whether the preprocessor splices line `index` onto the line before.
bool follows_backslash_splice(const SourceBuffer& buffer, std::uint64_t index) {
    return index != 0 && ends_in_backslash_splice(buffer.text, buffer.lines[index - 1]);
}

// The level of a statement without segments.
std::uint64_t level_without_segments(const EngineState& state, const SourceBuffer& buffer, const SourceLine& first) {
    const std::uint64_t clamped = current_clamped_level(state.stack);
    if (first.kind == LineKind::Comment) return clamped;
    if (!first.conditional) return 0;
    const std::string_view code = code_text(buffer, first);
    std::size_t pos = 0;
    if (code.size() >= 3 && code[0] == '!' && code[1] == '$' && code[2] == ' ') pos = 3;
    return skip_blanks_and_tabs(code, pos) == code.size() ? clamped : 0;
}

// The text the align pass scans for one code line: the code from its first
// non-blank byte, rewritten as the emitter will write it when reduction is on.
std::string align_text(const EngineContext& context, const SourceLine& line, bool first, bool reduction,
                       const TokenizerState& before) {
    const std::string_view code = code_text(context.buffer, line);
    std::size_t start = skip_blanks_and_tabs(code, 0);
    if (first && context.settings.label_left) {
        const std::size_t label = label_length(code.substr(start));
        if (label != 0) start = skip_blanks_and_tabs(code, start + label);
    }
    const std::string_view text = code.substr(start);
    if (!reduction) return std::string(text);
    const WhitespaceOptions options = emitter_whitespace_options(context.settings);
    std::string rewritten;
    TokenizerState state = before;
    PendingGap gap;
    RegionCursor cursor = region_cursor(text);
    while (const std::optional<Region> region = next_region(cursor, state)) {
        normalize_region_whitespace(text, *region, gap, options, rewritten);
    }
    return rewritten;
}

// Where the align pass assumes the first line's code starts, given a label.
std::uint64_t first_line_align_base(const EngineContext& context, const SourceLine& line, std::uint64_t base,
                                    std::string_view text) {
    const std::string_view code = code_text(context.buffer, line);
    const std::size_t k = label_length(code.substr(skip_blanks_and_tabs(code, 0)));
    if (k == 0) return base;
    if (context.settings.label_left) return add_columns(k, std::max<std::uint64_t>(sub_columns(base, k), 1));
    const std::string_view whole = line_text(context.buffer, line);
    const bool label_in_column_one = !whole.empty() && !is_blank_or_tab(whole[0]);
    bool blank_before_paren = false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (is_line_whitespace(text[i]) && text[i + 1] == '(') blank_before_paren = true;
    }
    if (label_in_column_one && k == 2 && text.size() >= 2 && blank_before_paren) return sub_columns(base, 1);
    return base;
}

Status<FormatError> emit_statement_lines(EngineContext& context, const LogicalStatement& statement,
                                         std::uint64_t indentation, std::uint64_t inner_level, bool align,
                                         bool reduction, const std::optional<std::string>& replacement) {
    const Settings& settings = context.settings;
    const SourceBuffer& buffer = context.buffer;
    const SourceLine& first = buffer.lines[statement.first_line];
    std::optional<ParenAlignState> align_state;
    if (align) align_state.emplace();
    const std::uint64_t continuation_column = settings.continuation_enabled && first.continues
                                                  ? add_columns(indentation, settings.indent_continuation)
                                                  : indentation;
    // "!$" lines and ordinary lines carry their literals apart, as the source
    // buffer scans them: a string left open on one kind never opens the other.
    EmitSettings emit{settings, settings.indent_enabled, reduction, context.state.carried,
                      context.state.carried_conditional};
    emit.handed_on = context.handed_on;
    bool saw_ordinary = false;             // the statement has an ordinary code line
    bool last_ordinary_continues = false;  // the last of them ends with '&', or leaves the literal open

    for (std::uint64_t j = statement.first_line; j < statement.end_line; ++j) {
        const SourceLine& line = buffer.lines[j];
        if (line.kind == LineKind::Code && !line.conditional) {
            saw_ordinary = true;
            // A line the line scan passes over like a comment line (a form
            // feed before a '!', say) leaves the carried literal for the next.
            // Only a carried literal lets the scan pass a line over.
            last_ordinary_continues =
                line.continues ||
                (emit.carried.carries_literal() && line_scan_passes_over(emit.carried, line_text(buffer, line)));
        }
        const bool is_first = j == statement.first_line;
        std::optional<std::uint64_t> explicit_column;
        if (align_state && !is_first && !align_state->brackets.empty()) {
            explicit_column = align_state->brackets.back().column;
        }
        if (line.kind == LineKind::Preprocessor) {
            LineLayout layout;
            layout.indentation = inner_level;
            layout.first_line = true;
            Status<FormatError> status = emit_line(buffer, j, layout, emit, std::nullopt, context.output);
            if (!status) return status;
            continue;
        }
        // Only the paren alignment reads the state the line starts in.
        const TokenizerState before = align_state ? line_entry_state(buffer, line, emit) : TokenizerState{};
        LineLayout layout;
        layout.explicit_column = explicit_column;
        layout.indentation = indentation;
        layout.first_line = is_first;
        layout.first_line_continues = first.continues;
        std::optional<std::string_view> line_replacement;
        if (is_first && replacement) line_replacement = *replacement;
        // A spliced line's leading blanks may lie inside a string or a token
        // of the line before once the preprocessor joins them: they stay.
        const bool spliced = line.kind == LineKind::Code && context.may_splice && follows_backslash_splice(buffer, j);
        if (spliced) emit.indentation_enabled = false;
        Status<FormatError> status = emit_line(buffer, j, layout, emit, line_replacement, context.output);
        emit.indentation_enabled = settings.indent_enabled;
        if (!status) return status;

        if (!align_state || line.kind != LineKind::Code) continue;
        std::uint64_t base = is_first ? indentation : explicit_column.value_or(continuation_column);
        if (line.conditional && settings.openmp) base = sub_columns(base, 3);
        const std::string text = align_text(context, line, is_first, reduction, before);
        if (is_first) base = first_line_align_base(context, line, base, text);
        scan_paren_alignment(*align_state, text, base);
    }
    // A statement whose last ordinary code line continues was cut short (by a
    // directive comment line, a "!$" line or a line passed over as above):
    // the next ordinary line goes on with whatever literal is open.
    // A statement of "!$" lines alone leaves the ordinary state as it was.
    if (saw_ordinary) context.state.carried = last_ordinary_continues ? emit.carried : TokenizerState{};
    // The "!$" state goes on as the line scans left it: a "!$" line that
    // started afresh left a string open before it waiting for a later one.
    context.state.carried_conditional = emit.carried_conditional;
    return Ok{};
}

// The largest output text, as for the input: its length stays below 2^32.
constexpr std::uint64_t kOutputLimit = std::uint64_t{1} << 32;

// The room reserved for the output of a text of `input` bytes. Outgrowing it
// would copy all the output written so far, and re-indenting mostly adds a
// few columns to each line: half again the input is seldom outgrown, and
// bytes reserved but never written are never touched.
std::size_t output_room(std::size_t input) {
    const std::uint64_t room = static_cast<std::uint64_t>(input) + input / 2 + 64;
    return static_cast<std::size_t>(std::min(room, kOutputLimit));
}

// The classified lines of a text from line `base` on; `buffer.lines[0]` is
// line `base` of the text, and every record's offsets index the whole text.
struct LineWindow {
    SourceBuffer buffer;
    LineCursor cursor;
    std::uint64_t base = 0;  // 0-based line of the text
};

// Moves the window on for a statement that starts at window line `first`:
// drops the lines before the one line that precedes it (whose ending and
// backslash the emitter still reads), then classifies three times as many
// lines as it kept, at least a window's worth. A statement longer than the
// window (a DATA table, say) is joined again each time the window grows, and
// growing it fourfold keeps that to a third more joining in all. Returns the
// number of lines dropped.
std::uint64_t advance_window(LineWindow& window, std::uint64_t first) {
    std::vector<SourceLine>& lines = window.buffer.lines;
    const std::uint64_t dropped = first > 0 ? first - 1 : 0;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dropped));
    window.base += dropped;
    take_lines(window.cursor, std::max(kIndentOnlyWindowLines, 3 * lines.size()), lines);
    return dropped;
}

// Whether the statement starting at `first` is one the report asks for;
// `asked` counts the report's lines passed, which start no later statement.
bool asked_for(const IndentProbe* report, std::size_t& asked, std::uint64_t first) {
    if (report == nullptr) return false;
    const std::span<const std::uint64_t> lines = report->lines;
    while (asked < lines.size() && lines[asked] < first) ++asked;
    return asked < lines.size() && lines[asked] == first;
}

// Reports the walk of a statement the report asks for (`base` is the
// buffer's first line in the text).
void report_statement(IndentProbe& report, const StatementWalk& walk, const SourceBuffer& buffer,
                      const LogicalStatement& statement, std::uint64_t base) {
    const std::uint64_t indent = walk.role == WalkedRole::Code ? walk.indentation : walk.level;
    report.found.push_back(WalkedIndent{base + statement.first_line, base + statement.end_line, indent,
                                        buffer.lines[statement.first_line].conditional});
}

// Texts longer than this are classified each time they are met: the texts
// that come back are short.
constexpr std::size_t kRecentTextBytes = 24;
// Slots of the recent classes (a power of two).
constexpr std::size_t kRecentSlots = 128;

}  // namespace

void RecentClasses::classify_into(std::string_view text, std::vector<StatementClass>& classes) {
    if (text.size() > kRecentTextBytes) {
        classes.push_back(classify_statement_without_text(text));
        return;
    }
    if (slots_.empty()) slots_.resize(kRecentSlots);
    Slot& slot = slots_[std::hash<std::string_view>{}(text) & (kRecentSlots - 1)];
    if (!slot.used || slot.text != text) {
        slot.text.assign(text);
        slot.statement_class = classify_statement_without_text(text);
        slot.used = true;
    }
    classes.push_back(slot.statement_class);
}

StatementWalk walk_statement(EngineState& state, const SourceBuffer& buffer, const LogicalStatement& statement,
                             const Settings& settings) {
    return walk_statement(state, buffer, statement, settings, {});
}

StatementWalk walk_statement(EngineState& state, const SourceBuffer& buffer, const LogicalStatement& statement,
                             const Settings& settings, std::span<const StatementClass* const> known) {
    const SourceLine& first = buffer.lines[statement.first_line];

    if (settings.start_indent_auto && !state.seen && !statement.segments.empty()) {
        // Capped like every level: the line is written at most at max-indent,
        // and a base above it would be measured lower on the next run.
        // A stray middle statement (ELSE, CASE, ...) measured first is
        // written a step below the base; the base is set that step above
        // where it stands, so it stays there and measures the same next run.
        const std::uint64_t measured = measure_start(first, line_text(buffer, first), settings);
        const StatementClass opening = classify_statement(statement.segments.front().text);
        const std::uint64_t base =
            cap_columns(add_columns(measured, bottom_step_back(opening, settings)), settings.max_indent);
        state.stack.base_level = base;
        if (!state.stack.raw_levels.empty()) state.stack.raw_levels.front() = base;
        if (!state.stack.clamped_levels.empty()) state.stack.clamped_levels.front() = base;
    }

    StatementWalk walk;
    if (first.kind == LineKind::Preprocessor) {
        const DirectiveKind kind = directive_kind(line_text(buffer, first));
        walk.role = WalkedRole::Preprocessor;
        walk.level = current_clamped_level(state.stack);
        apply_directive_snapshot(state.snapshots, kind, state.stack);
        follow_branch(state, kind);
        return walk;
    }
    if (first.conditional && !settings.openmp) {
        walk.role = WalkedRole::ConditionalOff;
        walk.level = current_clamped_level(state.stack);
        return walk;
    }
    if (statement.segments.empty()) {
        walk.role = WalkedRole::NoSegments;
        walk.level = level_without_segments(state, buffer, first);
        return walk;
    }

    // Of a class the walk reads no text but the END completion's, which
    // classifies its segment again: none is copied here.
    std::vector<StatementClass>& classes = state.classes;
    classes.clear();
    if (known.empty()) {
        for (const StatementSegment& segment : statement.segments) {
            state.recent.classify_into(segment.text, classes);
        }
    }
    const std::size_t count = known.empty() ? classes.size() : known.size();

    walk.role = WalkedRole::Code;
    bool hollerith = false;
    for (std::size_t i = 0; i < count; ++i) {
        const StatementClass& statement_class = known.empty() ? classes[i] : *known[i];
        if (statement_class.kind != StatementKind::EndDo && statement_class.label) {
            close_labelled_do(state.stack, *statement_class.label);
        }
        if (i == 0) {
            // The class holds no text; the END completion reads it.
            if (settings.refactor_end && statement_class.category == StatementCategory::UnitEnd) {
                walk.end_text = completed_end_text(state, buffer, settings, statement,
                                                   classify_statement(statement.segments.front().text));
            }
            walk.indentation = apply_statement_to_stack(state.stack, statement_class, settings);
        } else {
            apply_statement_to_stack(state.stack, statement_class, settings);
        }
        if (is_significant(statement_class)) {
            state.seen = true;
            walk.significant = true;
        }
        hollerith = hollerith || statement_class.hollerith;
    }
    const bool continues_cut_hollerith = state.hollerith_cut;
    state.hollerith_cut = hollerith && ends_in_uncontinued_ampersand(buffer, statement);
    walk.hollerith = hollerith || continues_cut_hollerith;
    walk.level = current_clamped_level(state.stack);
    return walk;
}

Status<FormatError> format_statement(EngineContext& context, const LogicalStatement& statement) {
    return format_statement(context, statement, {});
}

Status<FormatError> format_statement(EngineContext& context, const LogicalStatement& statement,
                                     std::span<const StatementClass* const> known) {
    const Settings& settings = context.settings;
    const StatementWalk walk = walk_statement(context.state, context.buffer, statement, settings, known);
    if (context.walked != nullptr) *context.walked = walk;
    switch (walk.role) {
        case WalkedRole::Preprocessor:
            context.last_indent = walk.level;
            return emit_flat(context, statement, walk.level, false);
        case WalkedRole::ConditionalOff:
        case WalkedRole::NoSegments:
            return emit_flat(context, statement, walk.level, settings.indent_enabled);
        case WalkedRole::Code: break;
    }
    if (context.completed_end != nullptr) *context.completed_end = walk.end_text;
    context.last_indent = cap_columns(walk.indentation, settings.max_indent);
    if (walk.significant) context.last_usable = statement.end_line;
    const bool align = settings.align_paren != 0 && !walk.hollerith;
    const bool reduction = settings.reduce_whitespace != 0 && !walk.hollerith;
    return emit_statement_lines(context, statement, walk.indentation, walk.level, align, reduction, walk.end_text);
}

Result<FormatOutput, FormatError> format_indent_only(std::string_view text, const Settings& settings) {
    return format_indent_only(text, settings, nullptr);
}

Result<FormatOutput, FormatError> format_indent_only(const CollectedText& collected, const Settings& settings,
                                                     IndentProbe* report) {
    FormatOutput result;
    result.text.reserve(output_room(collected.buffer.text.size()));
    advise_huge_pages(result.text.data(), result.text.capacity());
    if (collected.buffer.text.empty()) return result;
    EngineState state = new_engine_state(settings);
    EngineContext context{state,         collected.buffer, settings, result.last_indent, result.last_usable,
                          result.text};
    context.may_splice = holds_backslash(collected.buffer.text);
    StatementWalk walk;
    std::size_t asked = 0;
    std::vector<const StatementClass*> known;
    for (std::size_t s = 0; s < collected.statements.size(); ++s) {
        const LogicalStatement& statement = collected.statements[s];
        known.clear();
        for (const StatementClass& statement_class : collected.classes[s]) known.push_back(&statement_class);
        const bool reported = asked_for(report, asked, statement.first_line);
        context.walked = reported ? &walk : nullptr;
        Status<FormatError> status = format_statement(context, statement, known);
        if (!status) return fail(std::move(status).error());
        if (reported) report_statement(*report, walk, collected.buffer, statement, 0);
    }
    return result;
}

namespace {

// The classes `hints` holds for `statement`, collected at `line` of the text
// walked, into `known`; nothing when it holds none. `next` is the first hint
// not passed: the walk asks in line order.
void hinted_classes(const ClassHints& hints, std::size_t& next, std::uint64_t line,
                    const LogicalStatement& statement, std::vector<const StatementClass*>& known) {
    const std::size_t count = std::min(hints.first_lines.size(), hints.segments.size());
    while (next < count && hints.first_lines[next] < line) ++next;
    const auto same_text = [](const StatementSegment& a, const StatementSegment& b) { return a.text == b.text; };
    for (std::size_t k = next; k < count && hints.first_lines[k] == line; ++k) {
        const OneInPlace<StatementSegment>& segments = hints.segments[k];
        if (segments.empty() || k >= hints.classes.size() || hints.classes[k].size() != segments.size()) continue;
        if (!std::equal(segments.begin(), segments.end(), statement.segments.begin(), statement.segments.end(),
                        same_text)) {
            continue;
        }
        for (const StatementClass& statement_class : hints.classes[k]) known.push_back(&statement_class);
        return;
    }
}

// The text road of format_indent_only, with `hints` when given.
// Output past this many bytes is handed on at the next statement's start.
constexpr std::size_t kHandedPieceBytes = std::size_t{64} << 10;

// Hands `output` on to `lines` when it has grown to a piece: at a
// statement's start it holds whole lines only.
void hand_on_piece(std::string& output, OutputLines* lines, std::uint64_t& handed_on) {
    if (lines == nullptr || output.size() < kHandedPieceBytes) return;
    const std::size_t end = output.rfind('\n');
    if (end == std::string::npos) return;
    lines->take(std::string_view(output).substr(0, end + 1));
    handed_on += end + 1;
    output.erase(0, end + 1);
}

Result<FormatOutput, FormatError> indent_text(std::string_view text, const Settings& settings, IndentProbe* report,
                                              const ClassHints* hints, OutputLines* lines = nullptr) {
    Result<LineCursor, FormatError> cursor = line_cursor_new(text);
    if (!cursor) return fail(std::move(cursor).error());
    FormatOutput result;
    if (lines != nullptr) {
        result.text.reserve(2 * kHandedPieceBytes);
    } else {
        result.text.reserve(output_room(text.size()));
        advise_huge_pages(result.text.data(), result.text.capacity());
    }
    if (text.empty()) return result;

    LineWindow window{SourceBuffer{{}, text}, *cursor, 0};
    take_lines(window.cursor, kIndentOnlyWindowLines, window.buffer.lines);
    EngineState state = new_engine_state(settings);
    std::uint64_t usable = 0;  // end line of the last significant statement, in the window; 0 for none
    EngineContext context{state, window.buffer, settings, result.last_indent, usable, result.text};
    context.may_splice = holds_backslash(text);
    std::string joined;
    StatementStep step;
    StatementWalk walk;      // the last reported statement's
    std::size_t asked = 0;   // the report's lines before this one start no later statement
    std::size_t hinted = 0;  // the hints before this one start no later statement
    std::vector<const StatementClass*> known;
    std::uint64_t line = 0;  // where the next statement starts, in the window
    for (;;) {
        if (line >= window.buffer.lines.size()) {
            if (window.cursor.done) break;
            line -= advance_window(window, line);
            continue;
        }
        collect_next_statement(window.buffer, line, joined, step);
        // A statement that reaches the window's end may go on past it.
        if (step.next_line >= window.buffer.lines.size() && !window.cursor.done) {
            line -= advance_window(window, line);
            continue;
        }
        hand_on_piece(result.text, lines, context.handed_on);
        usable = 0;
        const bool reported = asked_for(report, asked, window.base + step.statement.first_line);
        context.walked = reported ? &walk : nullptr;
        known.clear();
        if (hints != nullptr) {
            hinted_classes(*hints, hinted, window.base + step.statement.first_line, step.statement, known);
        }
        Status<FormatError> status = format_statement(context, step.statement, known);
        if (!status) return fail(std::move(status).error());
        if (reported) report_statement(*report, walk, window.buffer, step.statement, window.base);
        if (usable != 0) result.last_usable = window.base + usable;
        line = step.next_line;
    }
    return result;
}

}  // namespace

Result<FormatOutput, FormatError> format_indent_only(std::string_view text, const Settings& settings,
                                                     IndentProbe* report) {
    return indent_text(text, settings, report, nullptr);
}

Result<FormatOutput, FormatError> format_indent_only(std::string_view text, const Settings& settings,
                                                     IndentProbe* report, const ClassHints& hints) {
    return indent_text(text, settings, report, &hints);
}

Result<FormatOutput, FormatError> format_indent_only(std::string_view text, const Settings& settings,
                                                     IndentProbe* report, const ClassHints& hints,
                                                     OutputLines& lines) {
    return indent_text(text, settings, report, &hints, &lines);
}

std::vector<std::optional<std::string>> completed_end_texts(const SourceBuffer& buffer,
                                                            std::span<const LogicalStatement> statements,
                                                            const Settings& settings) {
    std::vector<std::optional<std::string>> texts(statements.size());
    EngineState state = new_engine_state(settings);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        texts[i] = walk_statement(state, buffer, statements[i], settings).end_text;
    }
    return texts;
}

EngineState new_engine_state(const Settings& settings) {
    return EngineState{new_format_stack(settings.start_indent), {}, false, {}, {}, {}, 0, false, {}, {}};
}

}  // namespace kelvarine

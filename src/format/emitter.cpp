#include "format/emitter.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/columns.hpp"

namespace kelvarine {

namespace {

// The largest text the program reads back; the output is held to the same limit.
constexpr std::uint64_t kMaxTextLength = 4294967295ULL;

std::size_t leading_blanks(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_blank_or_tab(text[n])) ++n;
    return n;
}

// Where `text` ends without its trailing blanks and tabs, never below `limit`.
// A CR left last would join the LF written after it into a CR LF and change
// the line's ending, so one blank after a CR stays.
std::size_t trimmed_end(std::string_view text, std::size_t limit) {
    std::size_t end = text.size();
    while (end > limit && is_blank_or_tab(text[end - 1])) --end;
    if (end < text.size() && end > 0 && text[end - 1] == '\r') ++end;
    return end;
}

std::string_view trim_trailing_blanks(std::string_view text) { return text.substr(0, trimmed_end(text, 0)); }

std::string_view trim_blanks(std::string_view text) {
    return trim_trailing_blanks(text.substr(leading_blanks(text)));
}

bool holds_non_blank(std::string_view text) { return leading_blanks(text) < text.size(); }

bool starts_with_ampersand_after_whitespace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_line_whitespace(text[i])) ++i;
    return i < text.size() && text[i] == '&';
}

// Where `text` ends without any of its trailing blanks and tabs. Widths are
// measured so: the blank kept after a last CR (see trimmed_end) is no code,
// and counted it would make a line one byte wider once written.
std::size_t blankless_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && is_blank_or_tab(text[end - 1])) --end;
    return end;
}

// The length of the trailing comment without its trailing blanks; 0 without one.
std::uint64_t written_comment_length(const SourceBuffer& buffer, const SourceLine& line) {
    if (!line.comment()) return 0;
    return blankless_end(buffer.text.substr(line.code_end, line.line_end - line.code_end));
}

// Where the code of a line ends: its bytes before the trailing comment of
// `comment_length` bytes at its end, trailing blanks dropped.
std::uint64_t code_width(std::string_view line, std::uint64_t comment_length) {
    line = line.substr(0, blankless_end(line));
    line.remove_suffix(std::min<std::uint64_t>(comment_length, line.size()));
    return blankless_end(line);
}

Status<FormatError> write_terminated(std::string_view text, const SourceBuffer& buffer, std::uint64_t line_index,
                                     std::string& out) {
    out.append(text);
    write_line_ending(buffer, line_index, out);
    return Ok{};
}

// `trimmed`, a prefix of `text`, but never shorter than `keep` bytes. A "!$"
// line cut down to its bare sentinel would read as a plain comment on the
// next run and join the lines around it differently, so a conditional line
// keeps the blank or tab after its sentinel (`keep` is where its content
// starts); 0 keeps nothing more.
std::string_view keep_at_least(std::string_view trimmed, std::string_view text, std::size_t keep) {
    return text.substr(0, std::max(trimmed.size(), std::min(keep, text.size())));
}

// A line placed at a column: blanks (capped), then `text`; for comments and
// comment-like lines the column is at least 1 so the line never moves to column 1.
// The first `keep` bytes of `from_bang` survive the trim (see keep_at_least).
Status<FormatError> write_reindented_comment(std::string_view from_bang, std::size_t keep,
                                             std::uint64_t indentation, const Settings& settings,
                                             const SourceBuffer& buffer, std::uint64_t line_index,
                                             std::uint64_t handed_on, std::string& out) {
    const std::uint64_t columns = std::max<std::uint64_t>(1, cap_columns(indentation, settings.max_indent));
    Status<FormatError> spaces = write_spaces(columns, out, handed_on);
    if (!spaces) return spaces;
    return write_terminated(keep_at_least(trim_trailing_blanks(from_bang), from_bang, keep), buffer, line_index,
                            out);
}

// A comment that a compiler reads as a directive: "!$omp", "!$acc", any
// other "!$" line, or a vendor sentinel such as "!dir$" or "!gcc$".
bool starts_with_directive_sentinel(std::string_view from_bang) {
    std::size_t i = 1;
    while (i < from_bang.size() && is_ascii_letter(from_bang[i])) ++i;
    return from_bang.size() >= 2 && from_bang[0] == '!' && i < from_bang.size() && from_bang[i] == '$';
}

// A directive line is a statement to the compiler, held to the free-form line
// length like code: one that fits as written must not be moved past it.
// `moved` is the line from its first non-blank byte, placed at `indentation`
// as write_reindented_comment places it; the whole line counts, comment and all.
bool reindenting_passes_line_length(std::string_view whole, std::string_view moved, std::uint64_t indentation,
                                    const Settings& settings) {
    if (blankless_end(whole) > kLongestFreeFormLine) return false;
    const std::uint64_t columns = std::max<std::uint64_t>(1, cap_columns(indentation, settings.max_indent));
    return add_columns(columns, blankless_end(moved)) > kLongestFreeFormLine;
}

}  // namespace

WhitespaceOptions emitter_whitespace_options(const Settings& settings) {
    if (settings.mode != FormatMode::Full) return WhitespaceOptions{};
    return WhitespaceOptions{settings.align_declarations, settings.align_comments};
}

Status<FormatError> write_spaces(std::uint64_t n, std::string& out, std::uint64_t handed_on) {
    if (n > kMaxTextLength || handed_on + out.size() > kMaxTextLength - n) {
        return fail(FormatError::unsupported("indentation of " + std::to_string(n) +
                                             " columns would make the output exceed the 4 GiB limit"));
    }
    out.append(static_cast<std::size_t>(n), ' ');
    return Ok{};
}

void write_line_ending(const SourceBuffer& buffer, std::uint64_t line_index, std::string& out) {
    LineEnding ending = buffer.lines[line_index].ending;
    if (ending == LineEnding::None && line_index > 0) ending = buffer.lines[line_index - 1].ending;
    switch (ending) {
        case LineEnding::Crlf: out.append("\r\n"); return;
        case LineEnding::Lf:
        case LineEnding::None:
            // Only a last line without a terminator can end in a CR here; an LF
            // right after it would make a CR LF terminator of it, so a blank
            // parts them, as it does after a CR kept before trailing blanks.
            if (!out.empty() && out.back() == '\r') out.push_back(' ');
            out.push_back('\n');
            return;
    }
}

namespace {

// One past the last literal of `text` as the source buffer scans a line of
// that kind, or 0 when none; advances the state as that scan does.
std::uint64_t line_literal_end(std::string_view text, bool conditional, TokenizerState& state) {
    return conditional ? last_conditional_literal_end(state, text) : last_literal_end(state, text);
}

// Where the literals of line[start..] end, as an offset in `line`; 0 when it has none.
std::uint64_t literal_limit(std::string_view line, std::uint64_t start, bool conditional, TokenizerState& state) {
    const std::uint64_t from = std::min<std::uint64_t>(start, line.size());
    const std::uint64_t literal_end = line_literal_end(line.substr(from), conditional, state);
    return literal_end == 0 ? 0 : from + literal_end;
}

std::string_view trim_line_end(std::string_view line, std::uint64_t start, bool conditional, TokenizerState& state) {
    return line.substr(0, trimmed_end(line, literal_limit(line, start, conditional, state)));
}

// The state line `line` is scanned with. A "!$" line that starts afresh is
// scanned with `scratch`, so the string carried past it waits for a later
// "!$" line, as the source buffer has it.
TokenizerState& scan_state(std::string_view whole, const SourceLine& line, EmitSettings& emit,
                           TokenizerState& scratch) {
    if (!line.conditional) return emit.carried;
    const std::string_view content = whole.substr(line.content_start - line.line_start);
    if (conditional_line_restarts(emit.carried_conditional, content)) return scratch;
    return emit.carried_conditional;
}

}  // namespace

std::string_view trim_end_outside_literals(std::string_view line, std::uint64_t start, TokenizerState& state) {
    return trim_line_end(line, start, false, state);
}

TokenizerState line_entry_state(const SourceBuffer& buffer, const SourceLine& line, const EmitSettings& emit) {
    if (!line.conditional) return emit.carried;
    return line_tokens_entry_state(emit.carried_conditional, content_text(buffer, line), true);
}

std::optional<SplitLabel> split_label(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
    if (digits == 0 || digits == text.size()) return std::nullopt;
    const char after = text[digits];
    if (!is_blank_or_tab(after) && after != '&') return std::nullopt;
    std::size_t rest = digits;
    while (rest < text.size() && is_blank_or_tab(text[rest])) ++rest;
    return SplitLabel{text.substr(0, digits), text.substr(rest)};
}

bool is_ampersand_right_after_label(std::string_view text, const SplitLabel& label) {
    return label.digits.size() < text.size() && text[label.digits.size()] == '&';
}

bool is_label_ampersand(std::string_view text) {
    if (text.size() < 2 || text.back() != '&') return false;
    return std::all_of(text.begin(), text.end() - 1, [](char c) { return is_ascii_digit(c); });
}

namespace {

// `text` without the blanks and tabs that end it outside its literals, with
// `state` advanced past it as the line scans advance it. A text that no
// literal is carried into and that holds no '&' continues nothing and leaves
// no literal open, and one that ends in neither a blank nor a tab has none
// to lose: its literals need not be found.
std::string_view trim_code_end(std::string_view text, bool conditional, TokenizerState& state) {
    if (!state.carries_literal() && !text.empty() && !is_blank_or_tab(text.back()) &&
        text.find('&') == std::string_view::npos) {
        return text;
    }
    const std::uint64_t limit = line_literal_end(text, conditional, state);
    return text.substr(0, trimmed_end(text, limit));
}

}  // namespace

void emit_code_regions(std::string_view text, const Settings& settings, bool reduction, bool conditional,
                       TokenizerState& state, std::string& out) {
    TokenizerState advanced = state;
    const std::string_view trimmed = trim_code_end(text, conditional, advanced);
    if (!reduction) {
        state = advanced;
        out.append(trimmed);
        return;
    }
    const WhitespaceOptions options = emitter_whitespace_options(settings);
    PendingGap gap;
    RegionCursor cursor = region_cursor(trimmed);
    TokenizerState walked = state;
    while (const std::optional<Region> region = next_region(cursor, walked)) {
        normalize_region_whitespace(trimmed, *region, gap, options, out);
    }
    // The next line starts in the state the line scan leaves (which drops
    // what a line that does not continue left open), not where the walk stopped.
    state = advanced;
    // The gap kept after a last CR (see trimmed_end) is written as one blank.
    if (gap.present && !out.empty() && out.back() == '\r') out.push_back(' ');
}

namespace {

// Writes the code line `text` placed at `column` (sentinel, label and blanks
// first), without its terminator; advances the carried state.
Status<FormatError> write_placed_code(std::string_view text, const LineLayout& layout, std::uint64_t column,
                                      bool conditional, const EmitSettings& emit, TokenizerState& state,
                                      std::string& out) {
    const Settings& settings = emit.settings;
    if (conditional) {
        // A bare "!$" would read as a comment on the next run: the blank stays.
        out.append("!$ ");
        if (!holds_non_blank(text)) return Ok{};
    }
    const std::uint64_t capped = cap_columns(column, settings.max_indent);
    if (layout.first_line && !(layout.first_line_continues && is_label_ampersand(trim_trailing_blanks(text)))) {
        if (const std::optional<SplitLabel> label = split_label(text)) {
            // An '&' right after the label stays there: the line after it goes
            // on without a blank, so a blank put in between would part the
            // label from what follows and change the statement.
            const bool ampersand_next = is_ampersand_right_after_label(text, *label);
            if (settings.label_left) {
                out.append(label->digits);
                const std::uint64_t gap =
                    ampersand_next ? 0
                                   : std::max<std::uint64_t>(1, cap_columns(sub_columns(column, label->digits.size()),
                                                                            settings.max_indent));
                Status<FormatError> spaces = write_spaces(gap, out, emit.handed_on);
                if (!spaces) return spaces;
            } else {
                Status<FormatError> spaces = write_spaces(capped, out, emit.handed_on);
                if (!spaces) return spaces;
                out.append(label->digits);
                if (!ampersand_next) out.push_back(' ');
            }
            emit_code_regions(label->rest, settings, emit.whitespace_reduction, conditional, state, out);
            return Ok{};
        }
    }
    Status<FormatError> spaces = write_spaces(capped, out, emit.handed_on);
    if (!spaces) return spaces;
    emit_code_regions(text, settings, emit.whitespace_reduction, conditional, state, out);
    return Ok{};
}

}  // namespace

namespace {

// One physical line as the steps of emit_line see it.
struct EmittedLine {
    const SourceBuffer& buffer;
    std::uint64_t index = 0;  // 0-based line index
    const SourceLine& line;
    std::string_view whole;            // the line without its terminator
    std::uint64_t content_offset = 0;  // where a "!$" line's content starts in `whole`
    // The bytes up to a conditional line's content survive every trim.
    std::size_t keep = 0;
    std::uint64_t handed_on = 0;  // as EmitSettings::handed_on
};

EmittedLine emitted_line(const SourceBuffer& buffer, std::uint64_t line_index, std::uint64_t handed_on) {
    const SourceLine& line = buffer.lines[line_index];
    const std::uint64_t content_offset = line.content_start - line.line_start;
    return EmittedLine{buffer, line_index, line, line_text(buffer, line), content_offset,
                       line.conditional ? static_cast<std::size_t>(content_offset) : 0, handed_on};
}

// The line at its own placement: only its trailing blanks outside literals go.
Status<FormatError> write_in_place(const EmittedLine& at, TokenizerState& state, std::string& out) {
    const std::uint64_t start = at.line.conditional ? at.content_offset : 0;
    const std::string_view trimmed = trim_line_end(at.whole, start, at.line.conditional, state);
    return write_terminated(keep_at_least(trimmed, at.whole, at.keep), at.buffer, at.index, out);
}

// Indentation off: the line keeps its own blanks; a replacement stands for
// the code alone, so the sentinel and the blanks before the code stay.
Status<FormatError> write_unindented(const EmittedLine& at, std::optional<std::string_view> replacement,
                                     TokenizerState& state, std::string& out) {
    if (!replacement) return write_in_place(at, state, out);
    const std::string_view text = trim_trailing_blanks(*replacement);
    line_literal_end(text, at.line.conditional, state);
    out.append(at.whole.substr(0, at.content_offset + leading_blanks(at.whole.substr(at.content_offset))));
    return write_terminated(text, at.buffer, at.index, out);
}

// A comment line: one in column 1 stays there, the others move to the
// indentation; a directive line does not move past the free-form line length.
Status<FormatError> write_comment_line(const EmittedLine& at, std::uint64_t indentation, const Settings& settings,
                                       std::string& out) {
    const std::string_view from_bang = at.whole.substr(leading_blanks(at.whole));
    const bool in_place = from_bang.size() == at.whole.size() ||
                          (starts_with_directive_sentinel(from_bang) &&
                           reindenting_passes_line_length(at.whole, from_bang, indentation, settings));
    if (in_place) return write_terminated(trim_trailing_blanks(at.whole), at.buffer, at.index, out);
    return write_reindented_comment(from_bang, 0, indentation, settings, at.buffer, at.index, at.handed_on, out);
}

// A "!$" line while OpenMP lines are not formatted: written like a comment,
// but never cut into a string the line leaves open, nor moved past the
// free-form line length.
Status<FormatError> write_conditional_as_comment(const EmittedLine& at, std::uint64_t indentation,
                                                 const Settings& settings, TokenizerState& state, std::string& out) {
    const std::size_t kept =
        std::max(at.keep, static_cast<std::size_t>(literal_limit(at.whole, at.content_offset, true, state)));
    const std::size_t lead = leading_blanks(at.whole);
    if (lead == 0 || reindenting_passes_line_length(at.whole, at.whole.substr(lead), indentation, settings)) {
        return write_terminated(keep_at_least(trim_trailing_blanks(at.whole), at.whole, kept), at.buffer, at.index,
                                out);
    }
    return write_reindented_comment(at.whole.substr(lead), kept - lead, indentation, settings, at.buffer, at.index,
                                    at.handed_on, out);
}

// The code of a "!$" line after its sentinel: from the '&' of "!$&", or
// from the first byte after the blanks behind "!$ ".
std::string_view code_after_sentinel(std::string_view code) {
    if (code[2] == '&') return code.substr(2);
    code = code.substr(3);
    return code.substr(leading_blanks(code));
}

// The column a code line is placed at. A first line stands at the
// statement's indentation; a continuation line at an explicit align-paren
// column, at the continuation indentation, or where it stands; a line that
// is only a label and its '&' goes to column 0.
std::uint64_t code_column(const EmittedLine& at, const LineLayout& layout, const Settings& settings,
                          std::string_view code, std::size_t lead) {
    const bool conditional = at.line.conditional;
    const std::uint64_t base = conditional ? sub_columns(layout.indentation, 3) : layout.indentation;
    std::uint64_t column = 0;
    if (layout.first_line) {
        column = base;
    } else if (starts_with_ampersand_after_whitespace(code)) {
        column = settings.indent_ampersand && layout.first_line_continues
                     ? add_columns(base, settings.indent_continuation)
                     : base;
    } else if (layout.explicit_column) {
        column = *layout.explicit_column;
    } else if (settings.continuation_enabled && layout.first_line_continues) {
        column = add_columns(base, settings.indent_continuation);
    } else if (!layout.first_line_continues) {
        column = base;
    } else {
        column = conditional ? 0 : lead;
    }
    if (conditional && settings.max_indent != 0) column = std::min(column, sub_columns(settings.max_indent, 3));
    // Judged without trailing blanks, which the line loses as it is written:
    // otherwise the written line would be judged differently on the next run.
    if ((!layout.first_line || layout.first_line_continues) && is_label_ampersand(trim_trailing_blanks(code))) {
        column = 0;
    }
    return column;
}

// Writes `text` (the line's code or its replacement) placed at `column`.
// A line that fits the free-form line length must still fit afterwards:
// compilers refuse, or worse cut, code past that column, so a line that
// would grow past it keeps its own placement. A line already past it is
// placed anyway.
Status<FormatError> write_placed_line(const EmittedLine& at, const LineLayout& layout, std::uint64_t column,
                                      std::string_view text, EmitSettings& emit, TokenizerState& state,
                                      std::string& out) {
    const bool conditional = at.line.conditional;
    const auto comment_length = [&] { return written_comment_length(at.buffer, at.line); };
    // A code width never passes the bytes it is measured in: most lines are
    // too short to be measured at all.
    if (at.whole.size() > kLongestFreeFormLine && code_width(at.whole, comment_length()) > kLongestFreeFormLine) {
        Status<FormatError> status = write_placed_code(text, layout, column, conditional, emit, state, out);
        if (!status) return status;
        write_line_ending(at.buffer, at.index, out);
        return Ok{};
    }
    bool too_wide = cap_columns(column, emit.settings.max_indent) > kLongestFreeFormLine &&
                    code_width(text, comment_length()) > 0;
    // The placed line is written in place and taken back when it turns out too wide.
    const std::size_t mark = out.size();
    TokenizerState carried = state;
    if (!too_wide) {
        Status<FormatError> status = write_placed_code(text, layout, column, conditional, emit, carried, out);
        if (!status) {
            out.resize(mark);
            return status;
        }
        const std::string_view placed = std::string_view(out).substr(mark);
        too_wide = placed.size() > kLongestFreeFormLine && code_width(placed, comment_length()) > kLongestFreeFormLine;
    }
    if (too_wide) {
        out.resize(mark);
        return write_in_place(at, state, out);
    }
    state = carried;
    write_line_ending(at.buffer, at.index, out);
    return Ok{};
}

}  // namespace

Status<FormatError> emit_line(const SourceBuffer& buffer, std::uint64_t line_index, const LineLayout& layout,
                              EmitSettings& emit, std::optional<std::string_view> replacement, std::string& out) {
    const Settings& settings = emit.settings;
    const EmittedLine at = emitted_line(buffer, line_index, emit.handed_on);
    const SourceLine& line = at.line;
    const std::string_view whole = at.whole;

    if (line.kind == LineKind::Preprocessor) return write_terminated(trim_blanks(whole), buffer, line_index, out);

    // A "!$" line's literals are judged as the source buffer scans them, in
    // every path below: by its text after the sentinel, with the state of the
    // "!$" lines, whether or not OpenMP lines are formatted.
    TokenizerState scratch;
    TokenizerState& state = scan_state(whole, line, emit, scratch);

    if (!emit.indentation_enabled) return write_unindented(at, replacement, state, out);

    switch (line.kind) {
        case LineKind::Blank:
            write_line_ending(buffer, line_index, out);
            return Ok{};
        case LineKind::Comment:
            return write_comment_line(at, layout.indentation, settings, out);
        case LineKind::DirectiveComment:
            return write_terminated(trim_trailing_blanks(whole), buffer, line_index, out);
        case LineKind::Preprocessor:
        case LineKind::Code:
            break;
    }

    if (line.conditional && !settings.openmp) {
        return write_conditional_as_comment(at, layout.indentation, settings, state, out);
    }

    // A line that starts inside a string or Hollerith constant carried over
    // from the line before, without a leading '&': its leading blanks belong
    // to the literal, so the line is written as it stands. (A first line
    // carries one only after a directive comment line cut its statement.)
    if (!line.conditional && state.carries_literal() && !starts_with_ampersand_after_whitespace(whole)) {
        return write_terminated(trim_line_end(whole, 0, false, state), buffer, line_index, out);
    }

    // An ordinary line's content starts right after its blanks and tabs.
    const std::size_t lead =
        line.conditional ? leading_blanks(whole) : static_cast<std::size_t>(line.content_start - line.line_start);
    std::string_view code = whole.substr(lead);
    if (line.conditional) {
        if (code.size() < 3 || code[0] != '!' || code[1] != '$' ||
            !(is_blank_or_tab(code[2]) || code[2] == '&')) {
            invariant_failed("conditional SourceBuffer line has a parsed sentinel prefix");
        }
        if (code[2] == '&' && settings.mode == FormatMode::IndentOnly) {
            const std::string_view kept = trim_line_end(whole, lead + 2, true, state);
            return write_terminated(kept.substr(lead), buffer, line_index, out);
        }
        code = code_after_sentinel(code);
    }

    const std::uint64_t column = code_column(at, layout, settings, code, lead);
    const std::string_view text = replacement ? *replacement : code;
    return write_placed_line(at, layout, column, text, emit, state, out);
}

}  // namespace kelvarine

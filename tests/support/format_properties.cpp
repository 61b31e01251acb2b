#include "support/format_properties.hpp"

#include <algorithm>
#include <limits>

#include "analysis/project/includes.hpp"
#include "base/ascii.hpp"
#include "classify/classifier.hpp"
#include "format/full/reflow/mod.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "format/format_source.hpp"
#include "io/context.hpp"
#include "source/buffer.hpp"
#include "source/format_detect.hpp"
#include "source/logical_statement.hpp"
#include "support/line_rule_checks.hpp"
#include "transform/passes/layout_post/output.hpp"

namespace kelvarine::test {

namespace {

// How a line starts with respect to a literal carried from the line before.
enum class CarriedStart : std::uint8_t {
    None,            // outside any literal
    AfterAmpersand,  // inside one, going on after a leading '&'
    Bare,            // inside one, without a leading '&'
};

// Where one literal (or one line's piece of it) lies in the whole text.
struct LiteralRange {
    std::uint64_t start = 0;      // byte offset in the text
    std::uint64_t end = 0;        // one past, in the text
    std::uint64_t line = 0;       // 0-based line index
    RegionKind kind = RegionKind::String;
    bool joins_previous = false;  // continues the literal of the range before it
};

std::uint64_t skip_whitespace(std::string_view text, std::uint64_t from) {
    while (from < text.size() && is_line_whitespace(text[from])) ++from;
    return from;
}

// The literal pieces of the text's code lines. Ordinary and "!$" lines keep
// their own carried state, as the source buffer does; a line that continues a
// literal resumes it after its leading '&', or at column 1 when it has none.
// `carried_starts`, when given, gets one entry per line: whether the line
// starts inside a literal carried from the line before, and with or without
// a leading '&'.
std::vector<LiteralRange> literal_ranges(std::string_view text, std::vector<CarriedStart>* carried_starts = nullptr) {
    std::vector<LiteralRange> ranges;
    auto buffer = source_buffer_new(text);
    if (!buffer) return ranges;
    if (carried_starts != nullptr) carried_starts->assign(buffer->lines.size(), CarriedStart::None);
    std::array<TokenizerState, 2> states{};  // [0] ordinary lines, [1] "!$" lines
    std::array<bool, 2> open{};              // a literal runs on into the next line of that kind
    for (std::size_t index = 0; index < buffer->lines.size(); ++index) {
        const SourceLine& line = buffer->lines[index];
        if (line.kind != LineKind::Code) continue;
        const std::size_t which = line.conditional ? 1 : 0;
        const std::string_view whole = line_text(*buffer, line);
        std::uint64_t offset = line.conditional ? line.content_start - line.line_start : 0;

        TokenizerState fresh;
        TokenizerState* state = &states[which];
        // An ordinary line that only looks like code (whitespace such as a form
        // feed before a '!', or nothing) is passed over by the line scan like a
        // comment line: the literal it would cut waits for the next line.
        const auto mark = [&](CarriedStart start) {
            if (carried_starts != nullptr) (*carried_starts)[index] = start;
        };
        if (!line.conditional && line_scan_passes_over(*state, whole)) {
            mark(CarriedStart::Bare);
            continue;
        }
        bool carried = state->carries_literal();
        if (carried) {
            const std::uint64_t first = skip_whitespace(whole, offset);
            if (first < whole.size() && whole[first] == '&') {
                offset = first + 1;
                mark(CarriedStart::AfterAmpersand);
            } else if (line.conditional && state->open_quote != 0) {
                // A "!$" line without '&' starts afresh; the carried string waits.
                state = &fresh;
                carried = false;
            } else {
                mark(CarriedStart::Bare);
            }
        }
        const bool joining = carried && open[which];

        RegionCursor cursor = region_cursor(whole.substr(offset));
        bool first_region = true;
        bool last_is_literal = false;
        while (const auto region = next_region(cursor, *state)) {
            if (region->kind == RegionKind::Comment) break;
            last_is_literal = region->kind == RegionKind::String || region->kind == RegionKind::Hollerith;
            if (last_is_literal) {
                ranges.push_back(LiteralRange{line.line_start + offset + region->start,
                                              line.line_start + offset + region->end, index, region->kind,
                                              joining && first_region});
            }
            first_region = false;
        }

        if (state == &fresh) continue;
        const bool runs_on = line.continues && state->carries_literal() && last_is_literal &&
                             ranges.back().end == line.line_end;
        if (runs_on) {
            // The closing '&' and the blanks after it belong to no literal.
            LiteralRange& piece = ranges.back();
            while (piece.end > piece.start && is_line_whitespace(text[piece.end - 1])) --piece.end;
            if (piece.end > piece.start && text[piece.end - 1] == '&') --piece.end;
        }
        const bool left_open = !runs_on && state->open_quote != 0 && last_is_literal &&
                               ranges.back().end == line.line_end;
        if (left_open) {
            // A string left open by a line that does not continue is no valid
            // literal; its trailing blanks may go like any others (as on a
            // "!$" line written as a comment).
            LiteralRange& piece = ranges.back();
            while (piece.end > piece.start && is_blank_or_tab(text[piece.end - 1])) --piece.end;
        }
        // A continued line with nothing after its leading '&' (a lone '&')
        // hands the literal on whole to the line after it.
        const bool passes_on = carried && first_region && line.continues && state->carries_literal();
        open[which] = runs_on || (passes_on && open[which]);
        if (!line.continues) *state = TokenizerState{};
    }
    return ranges;
}

std::string_view line_ending_name(LineEnding ending) {
    switch (ending) {
    case LineEnding::Lf:
        return "LF";
    case LineEnding::Crlf:
        return "CRLF";
    case LineEnding::None:
        return "none";
    }
    return "?";
}

// The 1-based line and a short view of `text` around byte `at`.
std::string place(std::string_view text, std::size_t at) {
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    const std::size_t from = at > 30 ? at - 30 : 0;
    return "line " + std::to_string(line) + " near " + show_bytes(text.substr(from, 60));
}

std::size_t first_difference(std::string_view a, std::string_view b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(mismatch.first - a.begin());
}

// The input's majority terminator: CRLF when CRLF lines outnumber LF lines.
std::string_view majority_terminator(std::string_view input) {
    std::size_t crlf = 0;
    std::size_t lf = 0;
    for (std::size_t at = input.find('\n'); at != std::string_view::npos; at = input.find('\n', at + 1)) {
        if (at > 0 && input[at - 1] == '\r') ++crlf;
        else ++lf;
    }
    return crlf > lf ? "\r\n" : "\n";
}

// The output without the terminator its last line gained when the input's
// last line had none (that terminator is the line structure's business; it
// may turn a last CR of the input into part of a CR LF).
std::string_view without_gained_terminator(std::string_view input, std::string_view output, GainedEnding gained) {
    if (input.empty() || input.ends_with('\n')) return output;
    std::string_view terminator = "\n";
    switch (gained) {
        case GainedEnding::OfLineBefore: {
            const std::size_t last_lf = input.rfind('\n');
            const bool after_crlf = last_lf != std::string_view::npos && last_lf > 0 && input[last_lf - 1] == '\r';
            terminator = after_crlf ? "\r\n" : "\n";
            break;
        }
        case GainedEnding::Majority: terminator = majority_terminator(input); break;
    }
    if (output.ends_with(terminator)) output.remove_suffix(terminator.size());
    return output;
}

// A literal of the output with where it lies.
struct PlacedLiteral {
    LiteralValue value;
    std::uint64_t start = 0;  // byte offset of its first byte
    std::uint64_t end = 0;    // one past its last byte (of its last piece)
};

std::vector<PlacedLiteral> placed_literals(std::string_view text) {
    std::vector<PlacedLiteral> literals;
    for (const LiteralRange& range : literal_ranges(text)) {
        const std::string_view bytes = text.substr(range.start, range.end - range.start);
        if (range.joins_previous && !literals.empty()) {
            literals.back().value.bytes += bytes;
            literals.back().end = range.end;
        } else {
            literals.push_back(PlacedLiteral{LiteralValue{range.kind, std::string(bytes), range.line}, range.start,
                                             range.end});
        }
    }
    return literals;
}

// A whole quoted string's contents, or none.
std::optional<std::string_view> string_contents(const LiteralValue& literal) {
    const std::string_view bytes = literal.bytes;
    if (literal.kind != RegionKind::String || bytes.size() < 2 || bytes.back() != bytes.front()) return std::nullopt;
    return bytes.substr(1, bytes.size() - 2);
}

// Only "//" between two literals, beside blanks, tabs, '&', line breaks and
// the "!$" that opens a conditional continuation line.
bool joined_by_concatenation(std::string_view between) {
    std::string kept;
    bool line_start = false;  // only whitespace since the last line break
    for (std::size_t i = 0; i < between.size(); ++i) {
        const char c = between[i];
        if (c == '\n') line_start = true;
        if (is_line_whitespace(c)) continue;
        if (line_start && c == '!' && i + 1 < between.size() && between[i + 1] == '$') {
            ++i;
            line_start = false;
            continue;
        }
        line_start = false;
        if (c != '&') kept += c;
    }
    return kept == "//";
}

// How many output literals from `from` stand for `original`: one equal to
// it, or two or more pieces of the same quote joined by "//" whose contents
// give its contents; 0 when neither.
std::size_t literals_standing_for(const LiteralValue& original, std::string_view output,
                                  const std::vector<PlacedLiteral>& after, std::size_t from) {
    if (from >= after.size()) return 0;
    if (after[from].value.bytes == original.bytes && after[from].value.kind == original.kind) return 1;
    const std::optional<std::string_view> whole = string_contents(original);
    if (!whole) return 0;
    std::string gathered;
    for (std::size_t k = from; k < after.size(); ++k) {
        const std::optional<std::string_view> piece = string_contents(after[k].value);
        if (!piece || after[k].value.bytes.front() != original.bytes.front()) return 0;
        gathered += *piece;
        if (!whole->starts_with(gathered)) return 0;
        if (gathered.size() == whole->size()) return k > from ? k - from + 1 : 0;
        if (k + 1 == after.size()) return 0;
        if (!joined_by_concatenation(output.substr(after[k].end, after[k + 1].start - after[k].end))) return 0;
    }
    return 0;
}

// A comment line that is a whole OpenMP directive without a trailing comment.
bool is_one_line_openmp_directive(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    const std::string_view text = line.substr(i);
    const OpenMpSentinel sentinel = parse_openmp_sentinel(text);
    if (sentinel.kind == OpenMpSentinelKind::None) return false;
    TokenizerState state;
    return !find_comment_start(state, text.substr(sentinel.body_start)).has_value();
}

bool ends_with_backslash(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (is_blank_or_tab(text[end - 1]) || text[end - 1] == '\r')) --end;
    return end > 0 && text[end - 1] == '\\';
}

// An "!$omp&" line after a line that is no directive ending in '&': it
// continues nothing and stays a comment as written.
bool is_stray_openmp_continuation(const SourceBuffer& buffer, std::uint64_t index) {
    std::string_view text = line_text(buffer, buffer.lines[index]);
    while (!text.empty() && is_blank_or_tab(text.front())) text.remove_prefix(1);
    if (!starts_with_folded(text, "!$omp&")) return false;
    if (index == 0) return true;
    std::string_view before = line_text(buffer, buffer.lines[index - 1]);
    while (!before.empty() && (is_blank_or_tab(before.back()) || before.back() == '\r')) before.remove_suffix(1);
    return buffer.lines[index - 1].kind != LineKind::Comment || before.empty() || before.back() != '&';
}

// Whether the reflow never rebuilds the statement of the output.
bool reflow_leaves_statement(const SourceBuffer& buffer, const LogicalStatement& statement,
                             const std::vector<CarriedStart>& carried_starts, const Settings& settings) {
    if (statement.segments.size() != 1) return true;
    // The preprocessor splices the first line onto the line before, which
    // ends in a backslash: the reflow keeps the line as written.
    if (statement.first_line > 0 && ends_in_backslash_splice(buffer.text, buffer.lines[statement.first_line - 1])) {
        return true;
    }
    // A text that ends inside a literal no quote closes: the whitespace after
    // it belongs to the literal but not to the statement's text, which may fit
    // where its line does not, and the reflow keeps the statement as written.
    TokenizerState end_state;
    if (!find_comment_start(end_state, statement.segments.front().text) && end_state.carries_literal()) return true;
    for (std::uint64_t i = statement.first_line; i < statement.end_line; ++i) {
        const SourceLine& line = buffer.lines[i];
        if (line.kind != LineKind::Code) return true;
        // The preprocessor splices the next line onto one ending in a
        // backslash: the reflow keeps such a line as written.
        if (ends_with_backslash(line_text(buffer, line))) return true;
        if (line.conditional && !settings.openmp) return true;
        if (line.conditional != buffer.lines[statement.first_line].conditional) return true;
        // Joined, a later line without '&' would gain a blank inside the
        // literal; and the joined text is read afresh from its first line,
        // which so cannot start inside one.
        const CarriedStart start = carried_starts[i];
        if (start == CarriedStart::Bare || (i == statement.first_line && start != CarriedStart::None)) return true;
        std::optional<std::string_view> comment;
        if (line.comment()) {
            comment = buffer.text.substr(line.comment()->start, line.comment()->end - line.comment()->start);
        } else if (line.conditional && start == CarriedStart::None) {
            // A "!$" line that starts afresh while a string waits for a later
            // one: the source model records no comment for it, the reflow
            // reads the line from its start as code and finds it.
            const std::string_view content = buffer.text.substr(line.content_start, line.line_end - line.content_start);
            TokenizerState fresh;
            if (const auto at = find_comment_start(fresh, content)) comment = content.substr(*at);
        }
        if (!comment) continue;
        if (i + 1 < statement.end_line) return true;
        if (reads_as_directive(*comment)) return true;
    }
    return false;
}

}  // namespace

std::string show_bytes(std::string_view bytes, std::size_t limit) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '"' || c == '\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    shown += bytes.size() > limit ? "\"..." : "\"";
    return shown;
}

std::vector<LiteralValue> literal_values(std::string_view text) {
    std::vector<LiteralValue> values;
    for (const LiteralRange& range : literal_ranges(text)) {
        const std::string_view bytes = text.substr(range.start, range.end - range.start);
        if (range.joins_previous && !values.empty()) {
            values.back().bytes += bytes;
        } else {
            values.push_back(LiteralValue{range.kind, std::string(bytes), range.line});
        }
    }
    return values;
}

std::string strip_blanks_outside_literals(std::string_view text) {
    std::string stripped;
    stripped.reserve(text.size());
    std::uint64_t at = 0;
    const auto copy_code = [&](std::uint64_t end) {
        for (; at < end; ++at) {
            if (!is_blank_or_tab(text[at])) stripped += text[at];
        }
    };
    for (const LiteralRange& range : literal_ranges(text)) {
        copy_code(range.start);
        stripped.append(text.substr(range.start, range.end - range.start));
        at = range.end;
    }
    copy_code(text.size());
    return stripped;
}

std::string_view without_lone_separator_line(std::string_view text) {
    if (text.empty() || text.back() != ';') return text;
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] == ';') --start;
    if (start == 0 || text[start - 1] != '\n') return text;
    return text.substr(0, start);
}

std::optional<std::string> check_line_structure(std::string_view input, std::string_view output) {
    const auto before = source_buffer_new(input);
    const auto after = source_buffer_new(output);
    if (!before || !after) return "a text could not be split into lines";
    if (before->lines.size() != after->lines.size()) {
        return "line count changed from " + std::to_string(before->lines.size()) + " to " +
               std::to_string(after->lines.size());
    }
    for (std::size_t i = 0; i < before->lines.size(); ++i) {
        const LineEnding was = before->lines[i].ending;
        const LineEnding now = after->lines[i].ending;
        // A last line without a terminator may gain the one of the line
        // before it (LF when it is the only line).
        // (LF after a last byte CR reads as CRLF.)
        const LineEnding gained = i == 0 ? LineEnding::Lf : before->lines[i - 1].ending;
        const bool ends_with_cr = input.ends_with('\r');
        const bool terminated = was == LineEnding::None && (now == gained || (ends_with_cr && now == LineEnding::Crlf));
        if (was != now && !terminated) {
            return "line " + std::to_string(i + 1) + " ending changed from " + std::string(line_ending_name(was)) +
                   " to " + std::string(line_ending_name(now));
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_line_count_and_majority_ending(std::string_view input, std::string_view output) {
    const auto before = source_buffer_new(input);
    const auto after = source_buffer_new(output);
    if (!before || !after) return "a text could not be split into lines";
    if (before->lines.size() != after->lines.size()) {
        return "line count changed from " + std::to_string(before->lines.size()) + " to " +
               std::to_string(after->lines.size());
    }
    return check_majority_endings(input, output);
}

std::optional<std::string> check_majority_endings(std::string_view input, std::string_view output) {
    const auto before = source_buffer_new(input);
    const auto after = source_buffer_new(output);
    if (!before || !after) return "a text could not be split into lines";
    if (after->lines.size() > before->lines.size()) {
        return "line count grew from " + std::to_string(before->lines.size()) + " to " +
               std::to_string(after->lines.size());
    }
    std::size_t crlf = 0;
    std::size_t lf = 0;
    for (const SourceLine& line : before->lines) {
        crlf += line.ending == LineEnding::Crlf ? 1 : 0;
        lf += line.ending == LineEnding::Lf ? 1 : 0;
    }
    const LineEnding majority = crlf > lf ? LineEnding::Crlf : LineEnding::Lf;
    for (std::size_t i = 0; i < after->lines.size(); ++i) {
        const bool last = i + 1 == after->lines.size();
        const LineEnding expected =
            last && before->lines.back().ending == LineEnding::None ? LineEnding::None : majority;
        const LineEnding now = after->lines[i].ending;
        // (A last byte CR before the missing ending reads as part of a CRLF.)
        const bool cr_last = last && expected == LineEnding::None && output.ends_with('\r');
        // A last line that held only ';' goes, and the text then ends with a line break.
        const bool separator_gone = last && expected == LineEnding::None && now == majority &&
                                    without_lone_separator_line(input).size() != input.size();
        // A last line trimmed to nothing is written empty, with a terminator
        // (without one it would be no line at all).
        const SourceLine& line = after->lines[i];
        const bool emptied = last && expected == LineEnding::None && now == majority && line.line_start == line.line_end;
        if (now != expected && !cr_last && !separator_gone && !emptied) {
            return "line " + std::to_string(i + 1) + " ends with " + std::string(line_ending_name(now)) +
                   ", not the majority " + std::string(line_ending_name(expected));
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_blanks_only_changed(std::string_view input, std::string_view output) {
    const std::string_view compared = without_gained_terminator(input, output, GainedEnding::OfLineBefore);
    const std::string before = strip_blanks_outside_literals(input);
    const std::string after = strip_blanks_outside_literals(compared);
    if (before == after) return std::nullopt;
    const std::size_t at = first_difference(before, after);
    return "more than blanks changed: without them the input reads " + place(before, at) + " and the output " +
           place(after, at);
}

GainedEnding gained_ending_of(FormatMode mode) {
    switch (mode) {
        case FormatMode::IndentOnly:
        case FormatMode::CanonicalizeOnly:
        case FormatMode::CanonicalizeAndIndent: return GainedEnding::OfLineBefore;
        case FormatMode::NormalizeOnly:
        case FormatMode::Full: return GainedEnding::Majority;
    }
    return GainedEnding::OfLineBefore;
}

std::optional<std::string> check_literals_preserved(std::string_view input, std::string_view output,
                                                    GainedEnding gained) {
    const std::vector<LiteralValue> before = literal_values(input);
    const std::vector<LiteralValue> after = literal_values(without_gained_terminator(input, output, gained));
    const std::size_t common = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (before[i].bytes != after[i].bytes || before[i].kind != after[i].kind) {
            return "literal " + std::to_string(i + 1) + " (line " + std::to_string(before[i].line + 1) +
                   ") changed from " + show_bytes(before[i].bytes) + " to " + show_bytes(after[i].bytes);
        }
    }
    if (before.size() != after.size()) {
        return "literal count changed from " + std::to_string(before.size()) + " to " + std::to_string(after.size());
    }
    return std::nullopt;
}

std::optional<std::string> check_literals_preserved_up_to_cuts(std::string_view input, std::string_view output) {
    const std::vector<LiteralValue> before = literal_values(input);
    const std::string_view compared = without_gained_terminator(input, output, GainedEnding::Majority);
    const std::vector<PlacedLiteral> after = placed_literals(compared);
    std::size_t next = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::size_t taken = literals_standing_for(before[i], compared, after, next);
        if (taken == 0) {
            return "literal " + std::to_string(i + 1) + " (line " + std::to_string(before[i].line + 1) + ") " +
                   show_bytes(before[i].bytes) + " is neither kept nor cut into pieces joined by \"//\"" +
                   (next < after.size() ? ": the output has " + show_bytes(after[next].value.bytes) : "");
        }
        next += taken;
    }
    if (next != after.size()) {
        return "the output has " + std::to_string(after.size() - next) + " literal(s) more than the input";
    }
    return std::nullopt;
}

std::optional<std::string> check_line_length_bound(std::string_view output, const std::vector<DeclinedWrap>& declined,
                                                   const Settings& settings) {
    const auto buffer = source_buffer_new(output);
    if (!buffer) return "the output could not be split into lines";
    const std::uint64_t limit = settings.line_length;
    const auto length = [&](std::uint64_t line) {
        return std::uint64_t{buffer->lines[line].line_end - buffer->lines[line].line_start};
    };
    const std::vector<LogicalStatement> statements = collect_statements(*buffer);
    std::vector<std::size_t> statement_of(buffer->lines.size(), 0);
    for (std::size_t s = 0; s < statements.size(); ++s) {
        for (std::uint64_t line = statements[s].first_line; line < statements[s].end_line; ++line) {
            statement_of[line] = s;
        }
    }
    std::vector<bool> reported(buffer->lines.size(), false);
    for (const DeclinedWrap& record : declined) {
        const std::string at = "declined wrap at line " + std::to_string(record.line + 1);
        if (record.line >= buffer->lines.size()) return at + " lies past the output";
        const LogicalStatement& statement = statements[statement_of[record.line]];
        if (statement.first_line != record.line) return at + " is not where a statement starts";
        bool long_line = false;
        for (std::uint64_t line = statement.first_line; line < statement.end_line; ++line) {
            long_line = long_line || length(line) > limit;
        }
        if (!long_line) return at + ": no line of its statement is longer than " + std::to_string(limit);
        reported[record.line] = true;
    }
    std::vector<CarriedStart> carried_starts;
    literal_ranges(output, &carried_starts);
    for (std::uint64_t i = 0; i < buffer->lines.size(); ++i) {
        if (length(i) <= limit) continue;
        const SourceLine& line = buffer->lines[i];
        const std::string_view text = line_text(*buffer, line);
        const LogicalStatement& statement = statements[statement_of[i]];
        bool left_long = false;
        switch (line.kind) {
            case LineKind::Comment:
                // A directive among the lines of a continued statement is one
                // of its comment lines, which the reflow keeps as written;
                // only one that stands as a statement of its own is broken.
                left_long = is_stray_openmp_continuation(*buffer, i) ||
                            (!is_divider_comment(text, limit) &&
                             (!is_one_line_openmp_directive(text) || statement.first_line != i ||
                              reported[statement.first_line]));
                break;
            case LineKind::Blank:
            case LineKind::Preprocessor:
            case LineKind::DirectiveComment: left_long = true; break;
            case LineKind::Code:
                left_long = reported[statement.first_line] ||
                            reflow_leaves_statement(*buffer, statement, carried_starts, settings);
                break;
        }
        if (!left_long) {
            return "line " + std::to_string(i + 1) + " is longer than " + std::to_string(limit) +
                   " bytes and neither reported nor of a kind left long: " + show_bytes(text, 80);
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_idempotent(const FormatOutput& once, const Settings& settings) {
    auto twice = format_in_mode(once.text, settings);
    if (!twice) return "formatting the output again failed: " + format_error_display(twice.error());
    if (twice->text != once.text) {
        const std::size_t at = first_difference(once.text, twice->text);
        return "formatting twice differs from once: once " + place(once.text, at) + ", twice " +
               place(twice->text, at);
    }
    if (twice->declined != once.declined) {
        return "formatting the output again reports " + std::to_string(twice->declined.size()) +
               " declined wrap(s), the first run " + std::to_string(once.declined.size());
    }
    return std::nullopt;
}

std::optional<std::string> check_idempotent(std::string_view once, const Settings& settings) {
    auto twice = format_in_mode(once, settings);
    if (!twice) return "formatting the output again failed: " + format_error_display(twice.error());
    if (twice->text == once) return std::nullopt;
    const std::size_t at = first_difference(once, twice->text);
    return "formatting twice differs from once: once " + place(once, at) + ", twice " + place(twice->text, at);
}

Settings mode_settings(FormatMode mode) {
    Settings settings;
    settings.mode = mode;
    return settings;
}

Settings mode_settings(const ModeCase& row) {
    Settings settings = mode_settings(row.mode);
    settings.wrap = row.wrap;
    settings.line_length = row.line_length;
    settings.rewrap = row.rewrap;
    return settings;
}

Result<FormatOutput, FormatError> format_in_mode(std::string_view text, const Settings& settings,
                                                 const FormatLimits& limits) {
    // Indent-only mode reads neither a project context nor facts.
    if (settings.mode == FormatMode::IndentOnly) return format_source(text, new_project_context(), nullptr, settings);
    const ProjectContext context = define_only_context(settings);
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    if (!facts) return fail(std::move(facts).error());
    return format_source(text, context, &*facts, settings, limits);
}

bool wrapping_idempotence_open(std::string_view file_name, const Settings& settings) {
    if (settings.mode != FormatMode::Full || !settings.wrap) return false;
    const std::size_t slash = file_name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    return std::find(open_wrapping_idempotence_faults.begin(), open_wrapping_idempotence_faults.end(), base) !=
           open_wrapping_idempotence_faults.end();
}

// Rewrap joins only what the wrapper can place again: a statement it joins
// and the reflow then leaves long would be an over-long line the author had
// kept within the width.
std::optional<std::string> check_rewrap_declines_no_more(std::string_view input,
                                                         const std::vector<DeclinedWrap>& declined,
                                                         const Settings& settings, const FormatLimits& limits) {
    if (!settings.rewrap) return std::nullopt;
    Settings plain = settings;
    plain.rewrap = false;
    const auto kept = format_in_mode(input, plain, limits);
    if (!kept || declined.size() <= kept->declined.size()) return std::nullopt;
    return "rewrap declines " + std::to_string(declined.size()) + " wrap(s), the same run without it " +
           std::to_string(kept->declined.size());
}

std::optional<std::string> check_format_properties(std::string_view input, const Settings& settings,
                                                   bool error_allowed, bool idempotence_open,
                                                   const FormatLimits& limits) {
    auto once = format_in_mode(input, settings, limits);
    if (!once) {
        if (error_allowed) return std::nullopt;
        return "formatting failed: " + format_error_display(once.error());
    }
    const std::string& output = once->text;
    // Normalize-only joins split names and drops terminal RETURNs; every mode
    // but indent-only drops a last line that held only ';'; full mode lays out
    // blank lines anew.
    switch (settings.mode) {
        case FormatMode::NormalizeOnly:
            if (auto failure = check_majority_endings(input, output)) return failure;
            break;
        case FormatMode::Full: break;
        case FormatMode::IndentOnly:
            if (auto failure = check_line_structure(input, output)) return failure;
            break;
        case FormatMode::CanonicalizeOnly:
        case FormatMode::CanonicalizeAndIndent:
            if (auto failure = check_line_structure(without_lone_separator_line(input), output)) return failure;
            break;
    }
    if (settings.mode == FormatMode::Full && settings.wrap) {
        if (auto failure = check_literals_preserved_up_to_cuts(input, output)) return failure;
        if (auto failure = check_line_length_bound(output, once->declined, settings)) return failure;
        if (auto failure = check_rewrap_declines_no_more(input, once->declined, settings, limits)) return failure;
        if (idempotence_open) return std::nullopt;
        return check_idempotent(*once, settings);
    }
    if (auto failure = check_literals_preserved(input, output, gained_ending_of(settings.mode))) return failure;
    // Completing END statements rewrites their words, not only blanks; the
    // other modes rewrite keywords and operators.
    if (settings.mode == FormatMode::IndentOnly && !settings.refactor_end) {
        if (auto failure = check_blanks_only_changed(input, output)) return failure;
    }
    return check_idempotent(output, settings);
}

std::vector<Settings> fuzz_settings_variants() {
    std::vector<Settings> variants;
    const Settings defaults = mode_settings(FormatMode::IndentOnly);
    variants.push_back(defaults);

    Settings widths = defaults;  // uneven construct widths, labels and INCLUDE placement
    widths.indent_if = 7;
    widths.indent_do = 1;
    widths.indent_select = 0;
    widths.indent_case = 5;
    widths.indent_contains_restart = true;
    widths.label_left = false;
    widths.include_left = true;
    widths.indent_ampersand = true;
    variants.push_back(widths);

    Settings rewriting = defaults;  // the options that change more than indentation
    rewriting.align_paren = 1;
    rewriting.reduce_whitespace = 1;
    rewriting.refactor_end = true;
    rewriting.refactor_end_upcase = true;
    variants.push_back(rewriting);

    Settings start = defaults;  // measured start, a low cap, no continuation indent
    start.start_indent_auto = true;
    start.max_indent = 6;
    start.continuation_enabled = false;
    variants.push_back(start);

    Settings off = defaults;  // indentation and OpenMP lines left alone
    off.indent_enabled = false;
    off.openmp = false;
    variants.push_back(off);

    Settings deep = defaults;  // wide levels without a cap
    deep.start_indent = 50;
    deep.indent_continuation = 40;
    deep.max_indent = 0;
    variants.push_back(deep);

    for (const FormatMode mode :
         {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly, FormatMode::CanonicalizeAndIndent}) {
        variants.push_back(mode_settings(mode));
    }
    Settings measured = mode_settings(FormatMode::CanonicalizeAndIndent);  // a measured start, upper case
    measured.start_indent_auto = true;
    measured.keyword_case = KeywordCase::Upper;
    measured.refactor_end = true;
    variants.push_back(measured);
    Settings f95 = mode_settings(FormatMode::NormalizeOnly);  // no bracket constructors, markers off
    f95.target_standard = TargetStandard::F95;
    f95.continuation_markers = false;
    variants.push_back(f95);
    Settings rewritten = mode_settings(FormatMode::NormalizeOnly);  // "::" written, no RETURN removed, markers on
    rewritten.modernize_decls = true;
    rewritten.refactor_end = true;
    rewritten.remove_terminal_return = false;
    variants.push_back(rewritten);
    Settings completed = mode_settings(FormatMode::CanonicalizeOnly);  // "::" written and ENDs completed
    completed.modernize_decls = true;
    completed.refactor_end = true;
    completed.remove_redundant_parens = false;
    variants.push_back(completed);
    Settings indented = mode_settings(FormatMode::CanonicalizeAndIndent);  // the same, then indented
    indented.modernize_decls = true;
    indented.refactor_end = true;
    indented.normalize_semicolons = false;
    variants.push_back(indented);

    Settings laid_out = mode_settings(FormatMode::Full);  // full mode without wrapping
    laid_out.wrap = false;
    variants.push_back(laid_out);
    Settings packed = laid_out;  // comments aligned, no blank line kept
    packed.align_comments = true;
    packed.max_blank_lines = 0;
    variants.push_back(packed);
    Settings loose = laid_out;  // blank lines as written, no unit spacing, aligned parentheses
    loose.max_blank_lines = std::nullopt;
    loose.program_unit_spacing = false;
    loose.align_paren = 1;
    loose.align_comments = true;
    variants.push_back(loose);

    variants.push_back(mode_settings(FormatMode::Full));  // the default run: full mode with wrapping
    Settings narrow = mode_settings(FormatMode::Full);     // wrapping at 60, aligned parentheses, few blanks
    narrow.line_length = 60;
    narrow.align_paren = 1;
    narrow.reduce_whitespace = 1;
    narrow.align_comments = true;
    variants.push_back(narrow);
    Settings rewrapped = mode_settings(FormatMode::Full);  // the author's breaks joined and wrapped anew at 80
    rewrapped.rewrap = true;
    rewrapped.line_length = 80;
    variants.push_back(rewrapped);
    Settings eighty = mode_settings(FormatMode::Full);  // the default run at the usual terminal width
    eighty.line_length = 80;
    variants.push_back(eighty);
    Settings cramped = mode_settings(FormatMode::Full);  // a width few statements fit: most are broken or declined
    cramped.line_length = 20;
    variants.push_back(cramped);
    Settings widest = mode_settings(FormatMode::Full);  // the width of the free-form line itself
    widest.line_length = 132;
    variants.push_back(widest);
    return variants;
}

std::vector<std::string> check_any_input(std::string_view data, const std::vector<std::size_t>& variants,
                                         bool idempotence_open) {
    std::vector<std::string> failures;
    auto buffer = source_buffer_new(data);
    if (!buffer) {
        failures.push_back("the source buffer refused the text: " + format_error_display(buffer.error()));
        return failures;
    }

    // The joiner's statements follow each other and cover every line once,
    // and every piece's bytes are its source span.
    std::string joined;
    std::uint64_t line = 0;
    while (line < buffer->lines.size()) {
        StatementStep step = collect_next_statement(*buffer, line, joined);
        const LogicalStatement& statement = step.statement;
        if (statement.first_line != line || statement.end_line <= line || step.next_line != statement.end_line ||
            statement.end_line > buffer->lines.size()) {
            failures.push_back("statement at line " + std::to_string(line + 1) + " does not advance over the lines");
            break;
        }
        for (const StatementPiece& piece : statement.pieces) {
            const bool inside = piece.joined_start <= piece.joined_end && piece.joined_end <= joined.size() &&
                                piece.source_start <= piece.source_end && piece.source_end <= data.size();
            if (!inside || joined.substr(piece.joined_start, piece.joined_end - piece.joined_start) !=
                               data.substr(piece.source_start, piece.source_end - piece.source_start)) {
                failures.push_back("a piece of the statement at line " + std::to_string(line + 1) +
                                   " differs from its source span");
            }
        }
        for (const StatementSegment& segment : statement.segments) (void)classify_statement(segment.text);
        line = step.next_line;
    }
    (void)classify_statement(data.substr(0, 4096));
    (void)detect_format("fuzz.f90", data);
    (void)detect_format("fuzz.f", data);
    for (std::string& failure : check_line_rules_on_text(data)) failures.push_back("line rules: " + std::move(failure));
    const std::size_t driver_variants = line_rule_driver_settings().size();
    for (std::string& failure : check_line_rule_driver(data, {data.size() % driver_variants, driver_variants - 3})) {
        failures.push_back("line-rule driver: " + std::move(failure));
    }
    for (std::string& failure : check_joined_line_rules(data)) failures.push_back("joined line rules: " + std::move(failure));

    const std::vector<Settings> all = fuzz_settings_variants();
    for (std::size_t index = 0; index < all.size(); ++index) {
        if (!variants.empty() && std::find(variants.begin(), variants.end(), index) == variants.end()) continue;
        if (auto failure = check_format_properties(data, all[index], false, idempotence_open)) {
            failures.push_back("settings variant " + std::to_string(index) + ": " + *failure);
        }
    }
    return failures;
}

}  // namespace kelvarine::test

#include "transform/passes/continuations.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "classify/recognizers.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "source/regions.hpp"
#include "source/tokens.hpp"

namespace kelvarine {

namespace {

constexpr std::size_t no_line = std::numeric_limits<std::size_t>::max();

// What stands before the code text of a line: the indentation and a "!$"
// sentinel, either followed by a blank or tab (taken with it) or directly by
// '&' (which stays in the code text). A line without a sentinel has no
// prefix: its code text is the whole line, indentation included.
struct LinePrefix {
    std::size_t end = 0;    // byte offset where the code text starts
    bool present = false;
    bool two_byte = false;  // "!$" directly followed by '&'
};

LinePrefix line_prefix(std::string_view line) {
    const std::size_t i = past_blanks_and_tabs(line, 0);
    if (line.size() - i >= 3 && line[i] == '!' && line[i + 1] == '$') {
        if (is_blank_or_tab(line[i + 2])) return LinePrefix{i + 3, true, false};
        if (line[i + 2] == '&') return LinePrefix{i + 2, true, true};
    }
    return LinePrefix{};
}

std::size_t skip_whitespace(std::string_view text, std::size_t from) {
    from = past_blanks_and_tabs(text, from);
    while (from < text.size() && is_line_whitespace(text[from])) ++from;
    return from;
}

// The offset of the last byte before `end` that is not whitespace, or none.
std::optional<std::size_t> last_non_whitespace(std::string_view text, std::size_t end) {
    while (end > 0) {
        --end;
        if (!is_line_whitespace(text[end])) return end;
    }
    return std::nullopt;
}

// Whether a string or Hollerith constant is still open at the end of `code`
// scanned from `state`.
bool literal_open_at_end(TokenizerState state, std::string_view code) {
    RegionCursor cursor = region_cursor(code);
    while (next_region(cursor, state)) {
    }
    return state.carries_literal();
}

// The line without the leading '&' of a continuation (and the whitespace
// after it), or none when it has none or must keep it: a line without a
// sentinel keeps it unless ordinary code or a comment follows; a "!$" line
// keeps it when another '&' follows, and when nothing but a comment does:
// that '&' then also continues the line, which without it would end the
// statement (a "!$" line holding only a comment is still a code line).
// `prefix` is the line's own.
std::optional<std::string> without_leading_marker(std::string_view line, const LinePrefix& prefix) {
    const std::size_t marker = skip_whitespace(line, prefix.end);
    if (marker >= line.size() || line[marker] != '&') return std::nullopt;
    const std::size_t rest = skip_whitespace(line, marker + 1);
    const LineShape shape = classify_line_shape(line.substr(rest));
    const bool also_trailing = rest == line.size() || line[rest] == '!';
    const bool remove =
        prefix.present ? shape != LineShape::LeadingAmpersand && !also_trailing : shape == LineShape::Ordinary;
    if (!remove) return std::nullopt;
    std::string out(line.substr(0, marker));
    if (prefix.two_byte) out += ' ';
    out += line.substr(rest);
    return out;
}

// A line as the sweep read it: its prefix, and where its line scan found the
// comment of its code (the code's length when it has none).
struct ScannedLine {
    LinePrefix prefix;
    std::size_t comment = 0;
};

// The line with exactly one blank between its code and its trailing '&', or
// none when its code does not end with '&'. The blanks a Hollerith constant
// counts are its text, not layout: the code runs at least to the end of its
// last literal. What followed the '&' (blanks, comment) stays. A lone '&'
// stands after the prefix and one blank; after "!$" that blank is the one a
// three-byte prefix takes, so the line reads the same when swept again.
// Called only on a line that carries no literal in and leaves none open.
// None also when the line already reads so. `scanned`, when given, holds
// what the line scan found walking the line's code from an empty state and
// ending it in a continuation '&' of its code.
std::optional<std::string> with_trailing_marker(std::string_view line, const ScannedLine* scanned = nullptr) {
    const LinePrefix prefix = scanned != nullptr ? scanned->prefix : line_prefix(line);
    const std::string_view code = line.substr(prefix.end);
    const std::size_t comment = scanned != nullptr ? scanned->comment : comment_start(code).value_or(code.size());
    const auto marker = last_non_whitespace(code, comment);
    if (!marker || code[*marker] != '&') return std::nullopt;
    const auto last_code = last_non_whitespace(code, *marker);
    // Most continued lines already read "code &": building the same line
    // again costs an allocation per line for nothing. The scan had the '&'
    // in code, so no literal runs into it, and a string before it ends in a
    // quote before the blank: only a Hollerith constant can end later, and
    // without a count before an H there is none to walk for.
    const bool spaced = last_code && *last_code + 2 == *marker && code[*last_code + 1] == ' ';
    if (spaced && scanned != nullptr && !holds_hollerith_count(code.substr(0, *marker))) return std::nullopt;
    TokenizerState literals;
    const std::uint64_t literal_end = last_literal_end(literals, code.substr(0, *marker));
    if (spaced && literal_end <= *last_code + 1) return std::nullopt;
    std::string out(line.substr(0, prefix.end));
    if (last_code) {
        out += code.substr(0, std::max<std::size_t>(*last_code + 1, static_cast<std::size_t>(literal_end)));
    } else if (prefix.two_byte) {
        out += ' ';
    }
    out += " &";
    out += code.substr(*marker + 1);
    return out;
}

// For every line, the nearest later code line of the same kind (plain or
// "!$"), or no_line.
std::vector<std::size_t> next_code_lines(std::span<const SourceLine> lines, std::size_t count) {
    std::vector<std::size_t> next(count, no_line);
    std::array<std::size_t, 2> later{no_line, no_line};
    for (std::size_t i = count; i-- > 0;) {
        if (lines[i].kind != LineKind::Code) continue;
        const std::size_t kind = lines[i].conditional ? 1 : 0;
        next[i] = later[kind];
        later[kind] = i;
    }
    return next;
}

// The sweep's memory from one code line to the next.
struct MarkerState {
    std::array<TokenizerState, 2> literals{};  // per kind: [0] plain lines, [1] "!$" lines
    bool previous_continued = false;           // the last processed code line continued
    std::optional<bool> previous_kind;         // its "!$" flag, while it continued
};

}  // namespace

PassOutcome normalize_continuation_markers(Document& document, std::span<const SourceLine> lines, PassRoad road,
                                           std::vector<std::size_t>* changed) {
    assert(lines.size() == document.lines.size());
    std::vector<DocumentLine>& text = document.lines;
    const std::size_t count = std::min(lines.size(), text.size());
    const std::vector<std::size_t> next = next_code_lines(lines, count);
    // Per kind, the last code line seen and, when the sweep rewrote it, its
    // text as it was: the split tests read the lines as they were before.
    std::array<std::size_t, 2> earlier{no_line, no_line};
    std::array<std::optional<std::string>, 2> earlier_as_was;
    MarkerState state;
    PassOutcome outcome = PassOutcome::Unchanged;

    for (std::size_t i = 0; i < count; ++i) {
        if (lines[i].kind != LineKind::Code) continue;
        const bool conditional = lines[i].conditional;
        const std::size_t kind = conditional ? 1 : 0;
        const std::size_t previous_same = std::exchange(earlier[kind], i);
        std::optional<std::string> previous_as_was = std::exchange(earlier_as_was[kind], std::nullopt);
        const std::string_view line = text[i];
        TokenizerState& literal = state.literals[kind];
        const TokenizerState before = literal;

        // On the shortcuts, whether the line holds an '&' anywhere.
        const bool ampersand = road == PassRoad::Full || line.find('&') != std::string_view::npos;
        if (!ampersand && !state.previous_continued && !before.carries_literal()) {
            // Without an '&' the line does not continue: the walk would leave
            // its kind's literal state empty, as it came, and mark nothing.
            // The prefix holds no '&' its code text lacks, so the whole line
            // is looked at before the prefix is read.
            continue;
        }
        const LinePrefix prefix = line_prefix(line);
        const std::string_view code = line.substr(prefix.end);
        if (state.previous_kind && *state.previous_kind != conditional) {
            // A line of the other kind never continues this one; it still
            // moves its own kind's literal state, as the source model does.
            (void)scan_conditional_line_regions(literal, code, conditional);
            continue;
        }
        // A plain line of whitespace before a comment reads like a comment line.
        if (!conditional && line_scan_passes_over(before, code)) continue;
        if (!ampersand && !conditional) {
            // A plain line without an '&' neither continues nor has a
            // marker to lose: the walk would only empty its kind's literal
            // state, as a line that does not continue does.
            literal = TokenizerState{};
            state.previous_continued = false;
            state.previous_kind = std::nullopt;
            continue;
        }

        const LineScanResult scan = scan_conditional_line_regions(literal, code, conditional);
        const TokenizerState start = scan.restarted ? TokenizerState{} : before;
        std::optional<bool> context;
        // A continued line that the scan walked from `start` keeps in its
        // kind's state what it left open, and the scan found its comment
        // from that state: on the shortcuts a walk of its own would find
        // both again.
        const bool scanned_from_start = road == PassRoad::Shortcuts && scan.continues && !scan.restarted;
        const auto character_context = [&] {
            if (!context) {
                const bool open = scanned_from_start ? literal.carries_literal() : literal_open_at_end(start, code);
                context = start.carries_literal() || open;
            }
            return *context;
        };

        std::optional<std::string> rewritten;
        if (state.previous_continued) {
            const bool split_before =
                previous_same != no_line &&
                continuation_splits_token(previous_as_was ? *previous_as_was : text[previous_same].view(), line);
            if (!split_before && !character_context()) rewritten = without_leading_marker(line, prefix);
        }
        if (scan.continues) {
            const bool split_after = next[i] != no_line && continuation_splits_token(line, text[next[i]]);
            if (!split_after && !character_context()) {
                // Outside a literal the scan's state was empty, as the
                // marker's own comment search starts.
                const ScannedLine scanned{prefix, scan.comment_start.value_or(code.size())};
                const bool known = scanned_from_start && !rewritten;
                if (auto marked = with_trailing_marker(rewritten ? *rewritten : line, known ? &scanned : nullptr)) {
                    rewritten = std::move(marked);
                }
            }
        }
        state.previous_continued = scan.continues;
        state.previous_kind = scan.continues ? std::optional<bool>(conditional) : std::nullopt;

        if (rewritten && *rewritten != line) {
            std::string as_was(line);
            text[i] = *rewritten;
            earlier_as_was[kind] = std::move(as_was);
            outcome = PassOutcome::LinesEdited;
            if (changed != nullptr) changed->push_back(i);
        }
    }
    return outcome;
}

bool continuation_splits_token(std::string_view a, std::string_view b) {
    // The next line's marker is looked at first: it costs no walk. Most next
    // lines open with code, which neither a "!$" prefix nor the marker does.
    const std::size_t first_b = past_blanks_and_tabs(b, 0);
    if (first_b == b.size()) return false;
    switch (b[first_b]) {
        case '!': case '&': case '\f': case '\r': case '\n': break;
        default: return false;
    }
    const std::string_view code_b = b.substr(line_prefix(b).end);
    const std::size_t lead = skip_whitespace(code_b, 0);
    if (lead + 1 >= code_b.size() || code_b[lead] != '&' || is_line_whitespace(code_b[lead + 1])) return false;

    const std::string_view code_a = a.substr(line_prefix(a).end);
    if (code_a.empty()) return false;
    TokenizerState state_a;
    const std::size_t comment = find_comment_start(state_a, code_a).value_or(code_a.size());
    if (state_a.carries_literal()) return false;
    const auto marker = last_non_whitespace(code_a, comment);
    if (!marker || code_a[*marker] != '&' || *marker == 0 || is_line_whitespace(code_a[*marker - 1])) return false;

    const std::size_t join = *marker;
    // Two name bytes meeting at the join (`9&` / `&elseif`) would get a
    // blank between them once the markers go: another statement.
    if (is_name_byte(code_a[join - 1]) && is_name_byte(code_b[lead + 1])) return true;
    std::string joined(code_a.substr(0, join));
    joined += code_b.substr(lead + 1);
    TokenizerState fresh;
    for (const LineToken& token : tokenize_line(joined, fresh)) {
        if (token.start < join && token.end > join) return true;
        // A kind prefix ("ck_", "1_") is part of the literal it stands before.
        if (token.start == join && token.kind == TokenKind::String && joined[join - 1] == '_') return true;
        if (token.start >= join) break;
    }
    return false;
}

}  // namespace kelvarine

/*
 * Classifies what a fragment would be at the start of a physical line, finds an OpenMP sentinel,
 * and carries the align-paren column from line to line of one statement. classify_line_shape
 * builds on parse_openmp_sentinel, and the two prefix helpers rebuild the start of a directive or
 * a "!$" line. scan_paren_alignment keeps the open brackets, a literal's open quote and the
 * carried column in the ParenAlignState that the caller passes back for each following line.
 */
#include "format/full/reflow/sentinel.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/ascii.hpp"
#include "base/columns.hpp"

namespace kelvarine {

OpenMpSentinel parse_openmp_sentinel(std::string_view text) {
    OpenMpSentinel none;
    const std::size_t lead = past_blanks_and_tabs(text, 0);
    const std::string_view rest = text.substr(lead);
    if (rest.size() < 2 || rest[0] != '!' || rest[1] != '$') return none;

    std::size_t length = 0;
    OpenMpSentinelKind kind = OpenMpSentinelKind::None;
    // "ompx" is tried first because "omp" would match its first letters and then be rejected by
    // the 'x' after it. Example: "  !$omp do" gives lead 2, length 5, sentinel_end 7 and
    // body_start 8.
    if (rest.size() >= 6 && starts_with_folded(rest.substr(2), "ompx")) {
        length = 6;
        kind = OpenMpSentinelKind::Ompx;
    } else if (rest.size() >= 5 && starts_with_folded(rest.substr(2), "omp")) {
        length = 5;
        kind = OpenMpSentinelKind::Omp;
    } else {
        return none;
    }
    if (rest.size() > length) {
        const char after = rest[length];
        if (!is_blank_or_tab(after) && after != '&') return none;
    }
    OpenMpSentinel found;
    found.kind = kind;
    found.sentinel_end = lead + length;
    found.body_start = past_blanks_and_tabs(text, lead + length);
    return found;
}

LineShape classify_line_shape(std::string_view text) {
    const std::string_view rest = text.substr(past_blanks_and_tabs(text, 0));
    if (rest.empty()) return LineShape::Blank;
    if (rest[0] == '#') return LineShape::Preprocessor;
    if (rest[0] == '&') return LineShape::LeadingAmpersand;
    if (rest.size() >= 2 && rest[0] == '?' && rest[1] == '?') return LineShape::Preprocessor;
    // Checked before the sentinel, so "!$ omp" is a conditional line, while "!$omp" falls through
    // because its third byte is 'o'.
    if (rest.size() >= 3 && rest[0] == '!' && rest[1] == '$') {
        const char third = rest[2];
        if (is_blank_or_tab(third) || third == '&') return LineShape::ConditionalLine;
    }
    if (parse_openmp_sentinel(rest).kind != OpenMpSentinelKind::None) return LineShape::OpenMpDirective;
    if (rest.size() < 2) return LineShape::Ordinary;
    if (rest[0] == '!' && rest[1] == '$') return LineShape::DirectiveComment;
    if (rest.size() >= 5 &&
        (starts_with_folded(rest, "!dir$") || starts_with_folded(rest, "!dec$") || starts_with_folded(rest, "!gcc$"))) {
        return LineShape::DirectiveComment;
    }
    return LineShape::Ordinary;
}

void scan_paren_alignment(ParenAlignState& state, std::string_view text, std::uint64_t indentation) {
    if (!state.started) {
        state.started = true;
        state.base = indentation;
    }
    // A line that starts outside every bracket stands at `indentation`; one
    // that starts inside a bracket stands at that bracket's alignment column,
    // which the carried column holds. Adding both would count the base twice
    // once an earlier line has closed all its brackets.
    const std::uint64_t origin = state.brackets.empty() ? indentation : state.column;
    std::uint64_t carried = state.column;
    // Fixes the innermost bracket's column once, at the first content byte after it. Example: with
    // indentation 4, "call f(a," pushes '(' at column 10, 'a' at column 11 settles it, and the
    // carried column ends at 11.
    auto settle_innermost = [&](std::uint64_t column) {
        if (!state.brackets.empty() && !state.brackets.back().settled) {
            state.brackets.back().settled = true;
            state.brackets.back().column = column;
            carried = column;
        }
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::uint64_t column = add_columns(origin, i);
        if (state.quote != 0) {
            if (c == state.quote) {
                if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == state.quote) {
                    ++i;
                } else {
                    state.quote = 0;
                }
            }
            continue;
        }
        if (is_line_whitespace(text[i]) || c == '/') continue;
        if (c == '!') break;
        if (c == '"' || c == '\'') {
            settle_innermost(column);
            state.quote = c;
        } else if (c == '(' || c == '[') {
            // A nested bracket settles the enclosing one. The new bracket aligns to its own column
            // until content follows, so "call f(" leaves the carried column on the '('.
            if (!state.brackets.empty()) state.brackets.back().settled = true;
            state.brackets.push_back(ParenAlignEntry{column, false});
            carried = column;
        } else if (c == ')' || c == ']') {
            if (state.brackets.empty()) {
                carried = state.base;
                continue;
            }
            const bool popped_settled = state.brackets.back().settled;
            state.brackets.pop_back();
            if (state.brackets.empty()) {
                carried = state.base;
            } else {
                // An inner bracket that closed with no content clears the enclosing bracket's
                // settled flag, so that bracket's next content byte sets its column again.
                if (!popped_settled) state.brackets.back().settled = false;
                carried = state.brackets.back().column;
            }
        } else {
            settle_innermost(column);
        }
    }
    state.column = carried;
}

std::string sentinel_prefix(std::string_view text, std::uint64_t sentinel_end) {
    std::size_t start = past_blanks_and_tabs(text, 0);
    // An all-blank text is taken from its start. `end` is held between `start` and the length, so
    // a `sentinel_end` inside the leading blanks yields just " ". Example: "  !$omp do" with 7
    // gives "!$omp ".
    if (start == text.size()) start = 0;
    const std::size_t end = std::min<std::uint64_t>(std::max<std::uint64_t>(sentinel_end, start), text.size());
    std::string prefix(text.substr(start, end - start));
    prefix += ' ';
    return prefix;
}

std::string apply_cond_sentinel_prefix(std::string_view line, bool conditional) {
    if (!conditional) return std::string(line);
    std::size_t lead = 0;
    while (lead < line.size() && is_line_whitespace(line[lead])) ++lead;
    // Six leading blanks before "x = 1" give "!$    x = 1", which keeps x at column 6. With three
    // or fewer leading blanks, the content moves to column 3, and leading tabs come back as
    // blanks.
    std::string out = "!$ ";
    if (lead > 3) out.append(lead - 3, ' ');
    out.append(line.substr(lead));
    return out;
}

}  // namespace kelvarine

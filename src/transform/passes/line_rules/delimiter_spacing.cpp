/*
 * Rewrites the blanks of one line around its delimiters, working on code regions and copying the
 * string, Hollerith and comment regions unchanged. For a line that starts a declaration, it first
 * moves OPTIONAL items after the other attribute items before a depth-0 "::", or, when there is no
 * "::" and `legacy_declaration` is false, tidies the blanks after the type spec. It then leaves
 * one blank after each comma and after each depth-0 "::", and drops the blanks before commas.
 * Last, it closes the gaps around at-sign markers and the colons they govern, which
 * scan_at_markers finds by tracking bracket depth and open marker levels carried over from earlier
 * lines. delimiter_spacing_in_place keeps `tokens` in step with `text` after each change and skips
 * any step that cannot change the text; delimiter_spacing_rule returns a new string.
 */
#include "transform/passes/line_rules/delimiter_spacing.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "transform/edit.hpp"
#include "transform/passes/line_rules/common.hpp"

namespace kelvarine {
namespace {

bool is_operator(const LineToken& token, std::string_view text) {
    return token.kind == TokenKind::Operator && token.text == text;
}

// The state is taken by value, so every call tokenizes from the caller's starting state and leaves
// the caller's copy unchanged.
std::vector<LineToken> tokens_from(std::string_view text, TokenizerState state) { return tokenize_line(text, state); }

std::vector<Region> regions_from(std::string_view text, TokenizerState state) { return split_regions(state, text); }

// The open levels of an at-sign scan. While they ascend and none lies above
// the current depth (as the scan leaves them whenever it starts so), every
// change happens at the end of the list; otherwise the whole list is searched.
class OpenLevels {
public:
    // Example: carried {0, 2} at depth 3 is ordered; {2, 1}, {1, 1} or {0, 4} at depth 3 is not,
    // and the list then stays in search mode for the whole scan.
    OpenLevels(std::span<const std::uint64_t> carried, std::uint64_t depth) : levels_(carried.begin(), carried.end()) {
        ordered_ = std::is_sorted(levels_.begin(), levels_.end()) &&
                   std::adjacent_find(levels_.begin(), levels_.end()) == levels_.end() &&
                   (levels_.empty() || levels_.back() <= depth);
    }

    bool contains(std::uint64_t level) const {
        // When the levels ascend and none is above the current depth, only the top one can equal
        // the depth being asked about.
        if (ordered_) return !levels_.empty() && levels_.back() == level;
        return std::find(levels_.begin(), levels_.end(), level) != levels_.end();
    }

    void open(std::uint64_t level) {
        if (ordered_) {
            // Removing an equal level before pushing keeps each level in the list once, and puts
            // the reopened level last.
            if (!levels_.empty() && levels_.back() == level) levels_.pop_back();
        } else {
            std::erase(levels_, level);
        }
        levels_.push_back(level);
    }

    // Used with the current depth on a comma and with depth + 1 on a closing bracket, so in
    // ordered mode every removed level sits at the end.
    void close_from(std::uint64_t level) {  // removes every level >= `level`
        if (ordered_) {
            while (!levels_.empty() && levels_.back() >= level) levels_.pop_back();
        } else {
            std::erase_if(levels_, [&](std::uint64_t l) { return l >= level; });
        }
    }

    std::vector<std::uint64_t> take() { return std::move(levels_); }

private:
    std::vector<std::uint64_t> levels_;
    bool ordered_ = false;
};

// A run of blanks to delete, [start, end); equality lets the sorted list drop gaps marked twice.
struct Gap {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const Gap&) const = default;
};

// The blanks between two tokens may go: there are some, they are blanks and
// tabs only, and closing them does not fuse two operators into one (": :").
void mark_gap(std::vector<Gap>& gaps, std::string_view text, const LineToken& left, const LineToken& right) {
    // Touching tokens leave no gap, and a gap holding anything but blanks and tabs is kept.
    if (left.end >= right.start || !only_blanks_between(text, left.end, right.start)) return;
    // Example: the blank in ": :" stays, because ":" and ":" written together would read as one
    // "::".
    if (left.kind == TokenKind::Operator && right.kind == TokenKind::Operator && !can_abut(left.text, right.text)) {
        return;
    }
    gaps.push_back(Gap{left.end, right.start});
}

// The gap after a marker or colon is closed unless an `&` or a comment follows it, so the blank
// before those is kept.
bool governs_following(const LineToken& token) {
    return token.kind != TokenKind::Ampersand && token.kind != TokenKind::Comment;
}

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Strips line whitespace from both ends; an all-blank span ends empty, with start equal to end.
Span trimmed(std::string_view text, Span span) {
    while (span.start < span.end && is_line_whitespace(text[span.start])) ++span.start;
    while (span.end > span.start && is_line_whitespace(text[span.end - 1])) --span.end;
    return span;
}

// OPTIONAL moved behind the other attribute items before the "::" at
// `prefix_end`. Only the items are rewritten, from the first to the last, so
// the indentation and the blanks before "::" stay.
std::string reorder_optional(std::string_view text, const TokenizerState& state, std::size_t prefix_end) {
    // Example: "real, optional, intent(in) :: x" has the items "real", "optional" and
    // "intent(in)", and becomes "real,intent(in),optional :: x". The commas come out with no blank
    // after them; the comma-spacing step adds it later.
    const std::string_view prefix = text.substr(0, prefix_end);
    std::vector<Span> items;
    std::size_t item_start = 0;
    // Only depth-0 commas split items, so a comma inside "dimension(2,3)" stays within its item.
    for (const LineToken& token : tokens_from(prefix, state)) {
        if (token.kind == TokenKind::Comma && token.depth == 0) {
            items.push_back(trimmed(prefix, Span{item_start, token.start}));
            item_start = token.end;
        }
    }
    // The last item is trimmed at its end, so the blanks before "::" remain outside the edit.
    items.push_back(trimmed(prefix, Span{item_start, prefix.size()}));
    const auto is_optional = [&](const Span& item) { return equals_folded(prefix.substr(item.start, item.end - item.start), "optional"); };
    // OPTIONAL found only inside brackets, and not as a whole item, also leaves the text
    // unchanged.
    if (std::none_of(items.begin(), items.end(), is_optional)) return std::string(text);

    std::string rewritten;
    bool first = true;
    // The first pass writes the non-OPTIONAL items, the second the OPTIONAL ones; each pass keeps
    // the items' order, so several OPTIONAL items all move to the end.
    for (const bool optional_pass : {false, true}) {
        for (const Span& item : items) {
            if (is_optional(item) != optional_pass) continue;
            if (!first) rewritten.push_back(',');
            rewritten.append(prefix.substr(item.start, item.end - item.start));
            first = false;
        }
    }
    const std::size_t start = items.front().start;
    // The max keeps the edited range from running backwards when the last item is empty.
    const std::size_t end = std::max(items.back().end, start);
    EditList edits{text};
    record_edit(edits, start, end, rewritten);
    return apply_edits(std::move(edits));
}

bool is_type_word_with_kind(const LineToken& token) {
    for (const std::string_view word : {"type", "real", "class", "complex", "logical", "integer", "character"}) {
        if (word_token_eq_ignore_case(token, word)) return true;
    }
    return false;
}

// Where the type spec that begins at token `first` ends.
std::uint64_t type_spec_end(std::span<const LineToken> tokens, std::size_t first) {
    const LineToken& word = tokens[first];
    if (word_token_eq_ignore_case(word, "double") && first + 1 < tokens.size() &&
        word_token_eq_ignore_case(tokens[first + 1], "precision")) {
        return tokens[first + 1].end;
    }
    if (is_type_word_with_kind(word) && first + 1 < tokens.size() && tokens[first + 1].kind == TokenKind::OpenParen) {
        const std::uint64_t depth = tokens[first + 1].depth;
        for (std::size_t j = first + 2; j < tokens.size(); ++j) {
            if (tokens[j].kind == TokenKind::CloseParen && tokens[j].depth == depth) return tokens[j].end;
        }
    }
    return word.end;
}

// A code region of a declaration without "::": a blank between the type spec
// and the first name when they touch, then one blank for each run of blanks.
std::string tidy_legacy_region(std::string_view code, bool blank_at_end) {
    std::string region(code);
    TokenizerState fresh{};
    const std::vector<LineToken> tokens = tokenize_line(code, fresh);
    // A leading number is a label, so the type spec starts at the next token.
    const std::size_t first = !tokens.empty() && tokens[0].kind == TokenKind::Number ? 1 : 0;
    if (tokens.size() >= first + 2) {
        const std::uint64_t end = type_spec_end(tokens, first);
        for (const LineToken& token : tokens) {
            // Only the first depth-0 word at or after the type spec is checked. Example:
            // "integer(4)x" becomes "integer(4) x", and a blank is inserted only when that word
            // touches the spec.
            if (token.kind != TokenKind::Word || token.depth != 0 || token.start < end) continue;
            if (token.start == end) region.insert(end, 1, ' ');
            break;
        }
    }

    std::string out;
    out.reserve(region.size());
    std::size_t i = 0;
    while (i < region.size() && is_blank_or_tab(region[i])) out.push_back(region[i++]);
    while (i < region.size()) {
        if (!is_blank_or_tab(region[i])) {
            out.push_back(region[i++]);
            continue;
        }
        while (i < region.size() && is_blank_or_tab(region[i])) ++i;
        // Each inner run of blanks becomes one blank. A run at the end of the region is dropped
        // unless `blank_at_end` says a non-comment region follows.
        if (i < region.size() || blank_at_end) out.push_back(' ');
    }
    return out;
}

// A blank is wanted at the end of a code region only when another region follows that is not a
// comment.
bool next_region_takes_blank(const std::vector<Region>& regions, std::size_t index) {
    return index + 1 < regions.size() && regions[index + 1].kind != RegionKind::Comment;
}

// Only code regions are tidied; strings and comments are copied byte for byte.
std::string tidy_legacy_declaration(std::string_view text, const TokenizerState& state) {
    const std::vector<Region> regions = regions_from(text, state);
    std::string out;
    out.reserve(text.size() + 4);
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const std::string_view bytes = text.substr(regions[r].start, regions[r].end - regions[r].start);
        if (regions[r].kind == RegionKind::Code) {
            out.append(tidy_legacy_region(bytes, next_region_takes_blank(regions, r)));
        } else {
            out.append(bytes);
        }
    }
    return out;
}

bool has_non_blank(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return !is_blank_or_tab(c); });
}

// Only a "::" outside every bracket on this line counts, the depth being the tokens' own.
std::optional<std::size_t> first_double_colon_at_depth_zero(std::span<const LineToken> tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].depth == 0 && is_operator(tokens[i], "::")) return i;
    }
    return std::nullopt;
}

}  // namespace

// Example at depth 0 with nothing carried: in "f(@a: b, c: d)" the `(` makes the depth 1, `@`
// opens level 1, and the first `:` is recorded. The `,` then closes level 1, so the second `:` is
// not recorded. The `)` returns the depth to 0.
AtMarkerScan scan_at_markers(std::span<const LineToken> tokens, std::uint64_t depth,
                             std::span<const std::uint64_t> open_levels) {
    AtMarkerScan scan;
    OpenLevels levels(open_levels, depth);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        switch (token.kind) {
        case TokenKind::Operator:
            if (token.text == "@") {
                levels.open(depth);
                scan.marker_tokens.push_back(i);
            } else if ((token.text == ":" || token.text == "::") && levels.contains(depth)) {
                scan.colon_tokens.push_back(i);
            }
            break;
        case TokenKind::Comma:
            levels.close_from(depth);
            break;
        case TokenKind::OpenParen:
        case TokenKind::OpenBracket:
            ++depth;
            break;
        case TokenKind::CloseParen:
        case TokenKind::CloseBracket:
            // The guard keeps an unmatched closer from wrapping the unsigned depth.
            if (depth > 0) --depth;
            levels.close_from(depth + 1);
            break;
        default:
            break;
        }
    }
    // The remaining levels and final depth are what the next line of the statement is scanned
    // with.
    scan.open_levels = levels.take();
    scan.depth = depth;
    return scan;
}

// Depth is counted from the raw bytes of code regions, starting at the carried `depth`. Brackets
// inside strings or comments are in other regions and are not counted. A "::" inside brackets gets
// no blank.
std::string space_after_delimiters(std::string_view text, const TokenizerState& state, std::uint64_t depth) {
    const std::vector<Region> regions = regions_from(text, state);
    std::string out;
    out.reserve(text.size() + 8);
    // Tracks whether any non-blank byte stood in an earlier region of the line, so blanks before a
    // comma count as leading only when nothing precedes them.
    bool earlier_non_blank = false;
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const Region& region = regions[r];
        const std::string_view bytes = text.substr(region.start, region.end - region.start);
        if (region.kind != RegionKind::Code) {
            out.append(bytes);
            earlier_non_blank = earlier_non_blank || has_non_blank(bytes);
            continue;
        }
        const std::size_t region_out = out.size();
        std::size_t i = 0;
        while (i < bytes.size()) {
            const char c = bytes[i];
            if (c == ':' && i + 1 < bytes.size() && bytes[i + 1] == ':') {
                out.append("::");
                i += 2;
                // No blank is added when whitespace already follows, or when the "::" ends its
                // region.
                if (depth == 0 && i < bytes.size() && !is_line_whitespace(bytes[i])) out.push_back(' ');
                continue;
            }
            if (c == ',') {
                std::size_t keep = out.size();
                while (keep > region_out && is_blank_or_tab(out[keep - 1])) --keep;
                // Example: "a ,b" becomes "a, b". A continuation line's leading blanks before its
                // first comma stay, since they are its indentation.
                const bool leading_blanks = keep == region_out && !earlier_non_blank;
                if (!leading_blanks) out.resize(keep);
                out.push_back(',');
                ++i;
                while (i < bytes.size() && is_blank_or_tab(bytes[i])) ++i;
                // The run of blanks after a comma becomes one blank, or none before a line feed.
                // At a region's end, one blank is added only when a non-comment region follows.
                if (i < bytes.size()) {
                    if (bytes[i] != '\n') out.push_back(' ');
                } else if (next_region_takes_blank(regions, r)) {
                    out.push_back(' ');
                }
                continue;
            }
            if (c == '(' || c == '[') ++depth;
            if ((c == ')' || c == ']') && depth > 0) --depth;
            out.push_back(c);
            ++i;
        }
        earlier_non_blank = earlier_non_blank || has_non_blank(bytes);
    }
    return out;
}

// Answers, from the tokens alone, whether space_after_delimiters would change the text, so the
// rewrite and the retokenizing can be skipped. It returns true at the first place that would
// change.
bool delimiters_may_change(std::string_view text, std::span<const LineToken> tokens, std::uint64_t depth) {
    // Every comma and bracket token is that byte of a code region, and every
    // "::" the rule spaces is an operator token: the tokens show each place
    // the rule looks at. Only whitespace stands between two tokens, and a
    // code token never ends in a blank, so the blanks around a delimiter end
    // at its neighbour tokens, which also mark where its code region ends.
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const LineToken& token = tokens[t];
        if (token.kind == TokenKind::OpenParen || token.kind == TokenKind::OpenBracket) {
            ++depth;
        } else if (token.kind == TokenKind::CloseParen || token.kind == TokenKind::CloseBracket) {
            if (depth > 0) --depth;
        } else if (token.kind == TokenKind::Operator) {
            if (depth != 0 || token.text != "::" || token.end >= text.size() || is_line_whitespace(text[token.end])) {
                continue;
            }
            // A byte that is no whitespace starts the next token; only a
            // code token continues the region the "::" stands in.
            const TokenKind next = t + 1 < tokens.size() ? tokens[t + 1].kind : TokenKind::Other;
            // A string, Hollerith constant or comment right after the "::" starts another region,
            // and the rule adds no blank at a region's end.
            if (next != TokenKind::String && next != TokenKind::Hollerith && next != TokenKind::Comment) return true;
        } else if (token.kind == TokenKind::Comma) {
            // Blanks before it go, unless they are the line's leading ones.
            const std::uint64_t floor = t > 0 ? tokens[t - 1].end : 0;
            std::uint64_t k = token.start;
            while (k > floor && is_blank_or_tab(text[k - 1])) --k;
            // Blanks before the comma would be dropped, unless nothing non-blank stands before
            // them on the line.
            if (k < token.start && has_non_blank(text.substr(0, k))) return true;
            std::uint64_t j = token.end;
            while (j < text.size() && is_blank_or_tab(text[j])) ++j;
            // Past the blanks stands whitespace of the region, the first byte
            // of a code token or literal (a blank wanted before either), the
            // comment's `!` or the end.
            const bool blank_wanted = j < text.size() && text[j] != '\n' && text[j] != '!';
            const std::string_view run = text.substr(token.end, j - token.end);
            // Example: "a,  b" holds the run "  " where exactly one blank is wanted, so the text
            // would change; "a, " at the end of the text holds a blank where none may stand.
            if (blank_wanted ? run != " " : !run.empty()) return true;
        }
    }
    return false;
}

namespace {

// The text with the blanks the at-sign markers and their colons govern
// removed, or none when no such blank stands in it.
std::optional<std::string> without_governed_gaps(std::string_view text, std::span<const LineToken> tokens,
                                                 std::uint64_t depth, std::span<const std::uint64_t> open_levels) {
    // Four gaps are marked: between an opening bracket and a marker right after it, after each
    // marker, before each governed colon unless an `&` precedes it, and after each colon. Example:
    // "( @ x : y )" becomes "(@x:y )".
    const AtMarkerScan scan = scan_at_markers(tokens, depth, open_levels);
    std::vector<Gap> gaps;
    for (const std::uint64_t m : scan.marker_tokens) {
        if (m > 0 && (tokens[m - 1].kind == TokenKind::OpenParen || tokens[m - 1].kind == TokenKind::OpenBracket)) {
            mark_gap(gaps, text, tokens[m - 1], tokens[m]);
        }
        if (m + 1 < tokens.size() && governs_following(tokens[m + 1])) mark_gap(gaps, text, tokens[m], tokens[m + 1]);
    }
    for (const std::uint64_t c : scan.colon_tokens) {
        if (c > 0 && tokens[c - 1].kind != TokenKind::Ampersand) mark_gap(gaps, text, tokens[c - 1], tokens[c]);
        if (c + 1 < tokens.size() && governs_following(tokens[c + 1])) mark_gap(gaps, text, tokens[c], tokens[c + 1]);
    }
    if (gaps.empty()) return std::nullopt;
    // With "@ :", the gap after the marker and the gap before the colon are the same one; sorting
    // and removing duplicates hands record_edit each gap once, in order.
    std::sort(gaps.begin(), gaps.end(),
              [](const Gap& a, const Gap& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    gaps.erase(std::unique(gaps.begin(), gaps.end()), gaps.end());
    EditList edits{text};
    for (const Gap& gap : gaps) record_edit(edits, gap.start, gap.end, "");
    // When no edit was recorded, none is returned, and the caller keeps its text.
    if (edits.edits.empty()) return std::nullopt;
    return apply_edits(std::move(edits));
}

}  // namespace

std::string tighten_at_markers(std::string_view text, const TokenizerState& state, std::uint64_t depth,
                               std::span<const std::uint64_t> open_levels) {
    const std::vector<LineToken> tokens = tokens_from(text, state);
    std::optional<std::string> tightened = without_governed_gaps(text, tokens, depth, open_levels);
    return tightened ? std::move(*tightened) : std::string(text);
}

namespace {

// A word OPTIONAL stands before `prefix_end`.
bool has_optional_word(std::span<const LineToken> tokens, std::uint64_t prefix_end) {
    for (const LineToken& token : tokens) {
        if (token.start >= prefix_end) break;
        if (token.kind == TokenKind::Word && equals_folded(token.text, "optional")) return true;
    }
    return false;
}

// Replaces the text by `next` when they differ, and re-tokenizes it.
void take_if_changed(std::string& text, std::string&& next, std::vector<LineToken>& tokens,
                     const TokenizerState& state) {
    // Unchanged text keeps its tokens; after a change, tokenizing a copy of `state` keeps the
    // caller's state as it was and makes `tokens` describe the new text.
    if (next == text) return;
    text.swap(next);
    TokenizerState start = state;
    tokenize_line_into(text, start, tokens);
}

}  // namespace

// `tokens` must be those of `text` from `state` on entry. The steps run in a fixed order: the
// declaration rewrite, then the comma and "::" spacing, which adds the blanks the rewrite left
// out, then the at-sign tightening. Because the tightening runs last, it removes the blank the
// spacing put after a governed "::".
void delimiter_spacing_in_place(std::string& text, std::vector<LineToken>& tokens, const TokenizerState& state,
                                const Settings& settings, bool continuation, bool legacy_declaration,
                                std::uint64_t depth, std::span<const std::uint64_t> open_levels) {
    if (settings.delimiter_spacing) {
        // A continuation line does not begin the statement, so it is never rewritten as a
        // declaration.
        if (!continuation && is_declaration_statement(tokens)) {
            if (const auto double_colon = first_double_colon_at_depth_zero(tokens)) {
                // Only an OPTIONAL item is moved.
                const std::uint64_t prefix_end = tokens[*double_colon].start;
                if (has_optional_word(tokens, prefix_end)) {
                    take_if_changed(text, reorder_optional(text, state, prefix_end), tokens, state);
                }
            } else if (!legacy_declaration) {
                take_if_changed(text, tidy_legacy_declaration(text, state), tokens, state);
            }
        }
        // Only commas and "::" get blanks: a text with neither stays as it is.
        if ((text.find(',') != std::string::npos || text.find("::") != std::string::npos) &&
            delimiters_may_change(text, tokens, depth)) {
            take_if_changed(text, space_after_delimiters(text, state, depth), tokens, state);
        }
    }
    // Without an at sign on the line or one still open, no gap is governed.
    if (open_levels.empty() && text.find('@') == std::string::npos) return;
    // Uses the current tokens, which every earlier step kept in step with the text.
    if (std::optional<std::string> tightened = without_governed_gaps(text, tokens, depth, open_levels)) {
        take_if_changed(text, std::move(*tightened), tokens, state);
    }
}

std::string delimiter_spacing_rule(std::string_view text, const TokenizerState& state, const Settings& settings,
                                   bool continuation, bool legacy_declaration, std::uint64_t depth,
                                   std::span<const std::uint64_t> open_levels) {
    // With delimiter spacing off, only the at-sign tightening applies, as in
    // delimiter_spacing_in_place.
    if (!settings.delimiter_spacing) return tighten_at_markers(text, state, depth, open_levels);
    std::string current(text);
    if (!continuation) {
        const std::vector<LineToken> tokens = tokens_from(text, state);
        if (is_declaration_statement(tokens)) {
            if (const auto double_colon = first_double_colon_at_depth_zero(tokens)) {
                // Runs without the OPTIONAL precheck; reorder_optional returns a copy of the text
                // when no item is OPTIONAL.
                current = reorder_optional(text, state, tokens[*double_colon].start);
            } else if (!legacy_declaration) {
                current = tidy_legacy_declaration(text, state);
            }
        }
    }
    // Spacing always runs here, even when nothing changes, and the tightening then tokenizes the
    // spaced text again.
    const std::string spaced = space_after_delimiters(current, state, depth);
    return tighten_at_markers(spaced, state, depth, open_levels);
}

}  // namespace kelvarine

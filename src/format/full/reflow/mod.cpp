/*
 * Reflows one logical Fortran statement and returns either its new lines or its current lines,
 * with a reason when it declines. reflow_statement first tries normalize_sentinel_statement; a
 * single-line directive goes to reflow_directive, which rewrites it only when it or its lines
 * overrun the width. Other statements pass only when marked and allowed by
 * statement_may_be_rebuilt. Their text is then joined and ruled (joined_text), loses its label
 * (split_label), has whitespace reduced and its "::" spaced, and has a lone trailing comment
 * lifted above it. Finally it is kept, joined onto one line, or broken by wrap_line_through at a
 * width narrowed for the blanks alignment will add.
 */
#include "format/full/reflow/mod.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "source/regions.hpp"
#include "transform/edit.hpp"
#include "transform/passes/case_pass/syntax.hpp"
#include "transform/passes/line_rules/mod.hpp"
#include "transform/passes/openmp.hpp"
#include "transform/passes/pass.hpp"
#include "transform/whitespace.hpp"

namespace kelvarine {

namespace {

// The first index at or after `pos` that is neither blank nor tab; a `pos` at or past the end
// comes back unchanged.
std::size_t skip_blanks_and_tabs(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank_or_tab(text[pos])) ++pos;
    return pos;
}

// Like skip_blanks_and_tabs, but stops only at a byte is_line_whitespace rejects.
std::size_t skip_line_whitespace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_line_whitespace(text[pos])) ++pos;
    return pos;
}

// The text without its leading whitespace and without the trailing
// whitespace that is layout: the blanks a Hollerith constant counts at its
// end are its text.
std::string_view trim_keeping_hollerith(std::string_view text) {
    // Leading whitespace goes first, so the trimmed end is measured on the shortened view.
    text = text.substr(skip_line_whitespace(text, 0));
    return text.substr(0, static_cast<std::size_t>(trimmed_end_keeping_hollerith(text)));
}

// The offset just past the "!$" prefix of a conditional line ("!$" and a
// blank or tab, or "!$&"), or 0 when the line has none.
std::uint64_t cond_prefix_end(std::string_view line) {
    // "!$" needs a third byte after the leading blanks; a bare "!$" yields 0. For "  !$ x" the
    // lead is 2 and the result is 5, past the blank; for "!$&x" it is 2, so the '&' stays with the
    // text as its continuation mark.
    const std::size_t lead = skip_blanks_and_tabs(line, 0);
    if (line.size() < lead + 3 || line[lead] != '!' || line[lead + 1] != '$') return 0;
    const char third = line[lead + 2];
    if (is_blank_or_tab(third)) return lead + 3;
    if (third == '&') return lead + 2;
    return 0;
}

// ---------------------------------------------------------------------------
// The statement as it entered, and what it rests on.

struct StatementFrame {
    // References only: a frame must not outlive the context, statement and plan it was built from.
    const ReflowContext& context;
    const LogicalStatement& statement;
    const ReflowPlan& plan;
};

// The fallback result: the statement's current lines copied unchanged, tagged with why it was
// declined (none by default).
ReflowResult kept(const StatementFrame& frame, std::uint8_t reason = kNoDeclinedReason) {
    ReflowResult result;
    result.line = frame.statement.first_line;
    result.reason = reason;
    copy_line_range(result.lines, frame.context.entry.lines, frame.statement.first_line, frame.statement.end_line);
    return result;
}

// Indices past the end of `lines` are ignored, so a range running off the list reads as "no long
// line there".
bool any_line_longer(LineList lines, std::uint64_t first, std::uint64_t end,
                     std::uint64_t width) {
    for (std::uint64_t i = first; i < end && i < lines.size(); ++i) {
        if (lines[i].size() > width) return true;
    }
    return false;
}

// Flags past the end of the vector count as unset.
bool any_flagged(const std::vector<bool>& flags, std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t i = first; i < end && i < flags.size(); ++i) {
        if (flags[i]) return true;
    }
    return false;
}

// A one-line OpenMP directive: broken with its sentinel as written on every
// piece, each but the last continued with " &".
// The context's flag for the statement; one it has no flag for is taken
// to continue a literal, so it keeps its lines.
bool flagged_continuing_literal(const ReflowContext& context, const LogicalStatement& statement) {
    // A first line outside statement_of_line, or a statement index past continued_literals, also
    // answers true, so an unmapped statement is kept rather than rebuilt.
    const std::vector<std::uint32_t>& statement_of_line = context.view.statement_of_line;
    if (statement.first_line >= statement_of_line.size()) return true;
    const std::uint64_t index = statement_of_line[statement.first_line];
    return index >= context.continued_literals.size() || context.continued_literals[index];
}

// Rebuilds a one-line sentinel directive at the plan's indent and breaks it when it is too long,
// keeping the sentinel on each piece.
ReflowResult reflow_directive(const StatementFrame& frame, std::string_view directive) {
    const ReflowContext& context = frame.context;
    const std::uint64_t width = context.settings.line_length;
    const std::uint64_t first = frame.statement.first_line;
    const std::uint64_t end = frame.statement.end_line;
    // Built the same way placed_directive_size measures it: indent blanks plus the directive
    // without its leading whitespace.
    std::string full(frame.plan.indent, ' ');
    full.append(directive.substr(skip_line_whitespace(directive, 0)));

    // A rewrite is wanted when the placed text is too wide, when any current line of the statement
    // overruns, or when the statement had lines flagged as too long on entry; otherwise the lines
    // stay as they are.
    const bool needed = directive_needs_rewrite(full.size(), context.entry.lines, first, end, width) ||
                        (context.initial_long_lines != nullptr && any_flagged(*context.initial_long_lines, first, end));
    if (!needed) return kept(frame);

    ReflowResult result;
    result.line = first;
    // Fits at the plan's indent: one line with no break.
    if (full.size() <= width) {
        result.lines.push_back(std::move(full));
    } else {
        const OpenMpSentinel sentinel = parse_openmp_sentinel(full);
        // The directive text came from normalize_sentinel_statement, which only returns text that
        // starts with a sentinel, so re-parsing it finds one.
        assert(sentinel.kind != OpenMpSentinelKind::None);
        // The repeated prefix is the leading blanks (the plan's indent) plus the sentinel as
        // written.
        std::string prefix(full.substr(0, skip_blanks_and_tabs(full, 0)));
        prefix += sentinel_prefix(full, sentinel.sentinel_end);
        const std::string_view body =
            std::string_view(full).substr(skip_line_whitespace(full, sentinel.body_start));
        // The pieces are sized for a line that begins with the prefix; no result means there was
        // no place where the body could be split, and the statement keeps its lines with
        // NoSafeBreak.
        const auto pieces = break_directive_body(body, prefix.size(), width);
        if (!pieces) return kept(frame, static_cast<std::uint8_t>(WrapDecision::NoSafeBreak));
        for (std::size_t i = 0; i < pieces->size(); ++i) {
            std::string line = prefix;
            line += (*pieces)[i];
            if (i + 1 < pieces->size()) line += " &";
            result.lines.push_back(std::move(line));
        }
    }
    // Lines after the first (normalize_sentinel_statement allows them only when the second is not
    // a sentinel line) are carried over verbatim behind the rebuilt directive.
    copy_line_range(result.lines, context.entry.lines, first + 1, end);
    return result;
}

// ---------------------------------------------------------------------------
// The joined text.

// The names after '%' that case resolution cannot settle keep the spelling
// they had before the line rules.
std::string keep_unsettled_component_names(const StatementFrame& frame, std::string_view before,
                                           std::string ruled) {
    // Without a '%' there is no component name to keep.
    if (before.find('%') == std::string_view::npos) return ruled;
    // The pre-rules text is tokenized and each word after a '%' operator goes through case
    // resolution. An unresolved word keeps its original spelling in the ruled text, matched to the
    // ruled words by position. For example, with before "a%Foo" and ruled "A%foo", an unsettled
    // Foo turns the result into "A%Foo".
    const ReflowContext& context = frame.context;
    TokenizerState before_state;
    const std::vector<LineToken> tokens = tokenize_line(before, before_state);
    const auto after_percent = [](std::span<const LineToken> list, std::size_t i) {
        return i > 0 && list[i].kind == TokenKind::Word && list[i - 1].kind == TokenKind::Operator &&
               list[i - 1].text == "%";
    };
    const CaseContext case_context{context.settings, context.project, context.facts, context.view,
                                   context.scope_tree, context.source_lines};
    // A fresh per-statement case state: each word is resolved as if nothing before it in the
    // statement had been seen.
    const CaseStatementState state;
    std::optional<SegmentShape> shape;
    // Holds one entry per word after '%', in order: nullopt when case resolution settled it,
    // otherwise the spelling it had before the rules.
    std::vector<std::optional<std::string_view>> words;  // per word after '%': its spelling when unsettled
    bool any_unsettled = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!after_percent(tokens, i)) continue;
        // The segment shape is computed once and only when a component name is actually present.
        if (!shape) shape = segment_shape(tokens);
        const std::optional<std::string> spelling = resolve_token_case(
            tokens, *shape, i, frame.statement.first_line, context.index.get(), case_context, state);
        if (spelling) {
            words.emplace_back(std::nullopt);
        } else {
            words.emplace_back(tokens[i].text);
            any_unsettled = true;
        }
    }
    // When every name was settled the ruled text already has the spellings it should.
    if (!any_unsettled) return ruled;

    TokenizerState ruled_state;
    const std::vector<LineToken> ruled_tokens = tokenize_line(ruled, ruled_state);
    std::vector<std::size_t> ruled_words;
    for (std::size_t i = 0; i < ruled_tokens.size(); ++i) {
        if (after_percent(ruled_tokens, i)) ruled_words.push_back(i);
    }
    // Words are paired by their ordinal position, so a differing count means the pairing cannot be
    // trusted and the ruled text is returned untouched.
    if (ruled_words.size() != words.size()) return ruled;
    // All replacements are recorded against the ruled text and applied in one pass, so their
    // offsets stay valid while edits are added.
    EditList edits{ruled};
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (!words[k]) continue;
        const LineToken& token = ruled_tokens[ruled_words[k]];
        record_edit(edits, token.start, token.end, *words[k]);
    }
    return apply_edits(std::move(edits));
}

std::string joined_text(const StatementFrame& frame) {
    // Only the first segment is used; statement_may_be_rebuilt admits only statements that have
    // exactly one segment.
    const std::string_view segment = trim_keeping_hollerith(frame.statement.segments.front().text);
    const ReflowContext& context = frame.context;
    const LogicalStatement& statement = frame.statement;
    // ruled_lines must be sorted for the binary search. A one-line statement found there already
    // carries the rules' output and must not be ruled twice.
    if (statement.end_line == statement.first_line + 1 &&
        std::binary_search(context.ruled_lines.begin(), context.ruled_lines.end(), statement.first_line)) {
        // The settlement's rewrap joined it with the text the rules gave.
        return std::string(segment);
    }
    // A one-line statement came out of the pipeline ruled, unless the rules
    // would have pushed it past 132 columns and it kept its text: broken into
    // pieces now, it would get the rules on the next run. So it gets them here.
    const CaseContext case_context{context.settings, context.project, context.facts, context.view,
                                   context.scope_tree, context.source_lines};
    // The tokenizer starts from a fresh state because the joined segment is a whole statement with
    // no literal carried in from a previous line.
    std::string ruled = apply_line_rules(segment, case_context, context.index.get(), frame.statement.first_line,
                                         TokenizerState{}, std::nullopt);
    // The component-name pass needs the unruled segment to know which spellings to restore.
    ruled = keep_unsettled_component_names(frame, segment, std::move(ruled));
    return std::string(trim_keeping_hollerith(ruled));
}

// The statement label split off the text: digits followed by a blank, a tab or '&'.
std::optional<std::string> split_label(std::string& text) {
    // For "10 CONTINUE" the label is "10" and the text becomes "CONTINUE". "10" alone, "10X" or
    // text with no leading digit yields no label and leaves the text unchanged.
    std::size_t digits = 0;
    while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
    if (digits == 0 || digits == text.size()) return std::nullopt;
    const char after = text[digits];
    if (!is_blank_or_tab(after) && after != '&') return std::nullopt;
    std::string label = text.substr(0, digits);
    // Blanks and tabs after the digits go with the label, but a '&' stays at the front of the
    // text.
    text.erase(0, skip_blanks_and_tabs(text, digits));
    return label;
}

// The reduce-whitespace rule over the joined text, cut into code, string,
// Hollerith and comment regions as a line scan would see them.
std::string reduce_whitespace(std::string_view text, const Settings& settings) {
    // Regions are contiguous and ordered, as normalize_region_whitespace expects. Code regions are
    // opened lazily from code_start and closed whenever a literal or comment begins.
    std::vector<Region> regions;
    std::uint64_t code_start = 0;
    const auto close_code = [&](std::uint64_t at) {
        if (at > code_start) regions.push_back(Region{code_start, at, RegionKind::Code});
    };
    std::uint64_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A '!' outside a literal starts a comment that runs to the end of the text.
        if (c == '!') {
            close_code(i);
            regions.push_back(Region{i, text.size(), RegionKind::Comment});
            code_start = text.size();
            i = text.size();
            break;
        }
        // A doubled quote inside a string is an escaped quote and does not close it. An
        // unterminated string runs to the end of the text.
        if (c == '\'' || c == '"') {
            close_code(i);
            std::uint64_t j = i + 1;
            while (j < text.size()) {
                if (text[j] == c) {
                    if (j + 1 < text.size() && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            regions.push_back(Region{i, j, RegionKind::String});
            code_start = j;
            i = j;
            continue;
        }
        // A digit run counts as a Hollerith count only when it does not continue a name, so the
        // "1" in "X1H" stays code.
        if (is_ascii_digit(c) && (i == 0 || !is_name_byte(text[i - 1]))) {
            std::uint64_t j = i;
            std::uint64_t value = 0;
            while (j < text.size() && is_ascii_digit(text[j])) {
                // The count saturates at kMaxColumn instead of overflowing; a huge count then
                // simply clamps the constant at the end of the text.
                value = add_columns(value > kMaxColumn / 10 ? kMaxColumn : value * 10,
                                    static_cast<std::uint64_t>(text[j] - '0'));
                ++j;
            }
            // "3Habc" gives value 3 and j at 'H', so the Hollerith region covers 0 to 5: count,
            // 'H' and three bytes, which may be blanks.
            if (j < text.size() && (text[j] == 'H' || text[j] == 'h')) {
                close_code(i);
                const std::uint64_t end = std::min<std::uint64_t>(add_columns(j + 1, value), text.size());
                regions.push_back(Region{i, end, RegionKind::Hollerith});
                code_start = end;
                i = end;
                continue;
            }
            // Digits not followed by H stay inside the open code region; they are only stepped
            // over.
            i = j;
            continue;
        }
        ++i;
    }
    close_code(text.size());

    const bool full = settings.mode == FormatMode::Full;
    // Declaration and comment alignment are honored only in full mode; otherwise the whitespace is
    // only reduced.
    const WhitespaceOptions options{full && settings.align_declarations, full && settings.align_comments};
    std::string out;
    out.reserve(text.size());
    PendingGap gap;
    for (const Region& region : regions) normalize_region_whitespace(text, region, gap, options, out);
    return out;
}

// `text` with `before` and `after` blanks around the "::" of `anchor`.
std::string respaced_double_colon(std::string_view text, const DeclarationAnchor& anchor, std::uint64_t before,
                                  std::uint64_t after) {
    // anchor.position is the offset of the first ':'. The old blanks on both sides are dropped and
    // exactly `before` and `after` blanks are written. With "x  ::y", position 3 and blanks 2 and
    // 0, asking for 1 and 1 gives "x :: y".
    std::string rebuilt(text.substr(0, anchor.position - anchor.blanks_before));
    rebuilt.append(before, ' ');
    rebuilt += "::";
    rebuilt.append(after, ' ');
    rebuilt.append(text.substr(anchor.position + 2 + anchor.blanks_after));
    return rebuilt;
}

// The blanks around the text's "::" follow the first declaration line of the
// statement's current lines; without one, one blank on each side that has
// any when declarations are aligned.
void space_double_colon(const StatementFrame& frame, const std::optional<DeclarationAnchor>& line_anchor,
                        std::string& text) {
    // Starts from the anchor's own blanks, so when no rule below applies nothing is rewritten.
    const DeclarationAnchor anchor = declaration_anchor_after_cond_sentinel(text);
    if (!anchor.present) return;
    const Settings& settings = frame.context.settings;
    std::uint64_t before = anchor.blanks_before;
    std::uint64_t after = anchor.blanks_after;
    const auto wanted = [](std::uint64_t own, std::uint64_t line) {
        if (own == 0) return std::uint64_t{0};
        return line != 0 ? line : own;
    };
    if (line_anchor) {
        before = wanted(anchor.blanks_before, line_anchor->blanks_before);
        after = wanted(anchor.blanks_after, line_anchor->blanks_after);
    } else if (settings.align_declarations && settings.mode == FormatMode::Full) {
        // With no anchor line to follow, alignment in full mode shrinks each side to at most one
        // blank and never adds one.
        before = std::min<std::uint64_t>(anchor.blanks_before, 1);
        after = std::min<std::uint64_t>(anchor.blanks_after, 1);
    } else {
        return;
    }
    if (before == anchor.blanks_before && after == anchor.blanks_after) return;
    text = respaced_double_colon(text, anchor, before, after);
}

// The text as the next run reads it when the statement keeps its lines: with
// the blanks the declaration alignment gives its "::" on the sides where the
// text has none (the width was narrowed for them), as many as on the first
// declaration line of its current lines, else one. None when the alignment
// is off or gives the text nothing.
std::optional<std::string> with_aligned_blanks(const Settings& settings,
                                               const std::optional<DeclarationAnchor>& line_anchor,
                                               std::string_view text) {
    // Feeds the retry in reflow_statement after wrapping at the narrowed width has declined.
    if (!settings.align_declarations) return std::nullopt;
    const DeclarationAnchor anchor = declaration_anchor_after_cond_sentinel(text);
    // Nothing to add when there is no "::" or when both sides already have blanks.
    if (!anchor.present || (anchor.blanks_before != 0 && anchor.blanks_after != 0)) return std::nullopt;
    const auto given = [&](std::uint64_t own, std::uint64_t line) {
        if (own != 0) return own;
        // A missing side takes the line anchor's count, but at least one blank; with no line
        // anchor it takes exactly one.
        return line_anchor ? std::max<std::uint64_t>(line, 1) : 1;
    };
    const std::uint64_t before = given(anchor.blanks_before, line_anchor ? line_anchor->blanks_before : 0);
    const std::uint64_t after = given(anchor.blanks_after, line_anchor ? line_anchor->blanks_after : 0);
    return respaced_double_colon(text, anchor, before, after);
}

// The statement's trailing comment, moved to a line of its own.
struct TrailingComment {
    // Set when there are several comments, or the only one sits before the last line, or it reads
    // as a directive: the statement must then keep its lines.
    bool inner = false;                // the comments must stay where they are
    std::optional<std::string> line;   // the comment line, at the statement's indentation
    // An offset into the statement's last line, used by code_part to cut the comment off.
    std::uint64_t code_end = 0;        // where the last line's code ends
};

TrailingComment trailing_comment(const StatementFrame& frame) {
    const LogicalStatement& statement = frame.statement;
    const std::vector<DocumentLine>& lines = frame.context.entry.lines;
    const SyntaxView& view = frame.context.view;
    // The tokenizer states persist across the loop, so a literal continued from one line is still
    // seen as a literal on the next and a '!' inside it is not taken for a comment.
    CondScanStates states;
    std::uint64_t count = 0;
    std::uint64_t last_line = 0;
    CodeEnd last;
    for (std::uint64_t i = statement.first_line; i < statement.end_line && i < lines.size(); ++i) {
        const bool conditional = i < view.lines.size() && view.lines[i].conditional;
        const CodeEnd found = find_code_end_after_cond_sentinel(states, lines[i], conditional);
        if (found.has_comment) {
            ++count;
            last_line = i;
            last = found;
        }
    }
    TrailingComment comment;
    if (count == 0) return comment;
    // A comment can be lifted only when it is the sole one and sits on the statement's last line.
    if (count > 1 || last_line + 1 != statement.end_line) {
        comment.inner = true;
        return comment;
    }
    const std::string_view line = lines[last_line];
    const std::string_view text = line.substr(skip_line_whitespace(line, last.end));
    // A comment that reads like a directive would change meaning if moved onto a line of its own,
    // so it pins the statement.
    if (reads_as_directive(text)) {
        comment.inner = true;
        return comment;
    }
    std::string own(frame.plan.indent, ' ');
    own.append(text);
    comment.line = std::move(own);
    comment.code_end = last.end;
    return comment;
}

// A line cut before its trailing comment at `code_end`, without the
// whitespace before the comment but for a Hollerith constant's own blanks.
std::string code_part(std::string_view line, std::uint64_t code_end, bool conditional) {
    // For a conditional line the "!$ " prefix is kept as written and excluded from trimming.
    // `code_end` comes from find_code_end_after_cond_sentinel, so it is never before that prefix.
    const std::uint64_t prefix = conditional ? cond_prefix_end(line) : 0;
    const std::string_view code = line.substr(prefix, code_end - prefix);
    return std::string(line.substr(0, prefix + trimmed_end_keeping_hollerith(code)));
}

// The width less one for each side of a "::" (outside literals, before the
// comment) that has no blank: the alignment will put one there.
std::uint64_t width_for(std::string_view text, std::uint64_t line_length) {
    // Without a "::" anywhere there is none in the code either.
    if (text.find("::") == std::string_view::npos) return line_length;
    // Only code regions before the first comment are examined; "::" inside strings or Hollerith
    // constants does not count.
    TokenizerState state;
    std::uint64_t lost = 0;
    for (const Region& region : split_regions(state, text)) {
        if (region.kind == RegionKind::Comment) break;
        if (region.kind != RegionKind::Code) continue;
        // For "integer::x" at width 80 both sides lack a blank, so two columns are lost and the
        // width is 78. A "::" at the very end of the text does not charge its after side. ++i
        // steps over the second colon so it is not re-read as the start of another pair.
        for (std::uint64_t i = region.start; i + 1 < region.end; ++i) {
            if (text[i] != ':' || text[i + 1] != ':') continue;
            if (i == 0 || !is_blank_or_tab(text[i - 1])) ++lost;
            if (i + 2 < text.size() && !is_blank_or_tab(text[i + 2])) ++lost;
            ++i;
        }
    }
    // sub_columns keeps the result from wrapping below zero when many sides are charged.
    return sub_columns(line_length, lost);
}

// A statement that calls a function-like macro keeps its lines (see
// calls_function_like_macro).
bool calls_macro(const StatementFrame& frame, std::string_view text) {
    // The macro check runs on the final text, after rules and respacing.
    const ReflowContext& context = frame.context;
    const CaseContext case_context{context.settings, context.project, context.facts, context.view,
                                   context.scope_tree, context.source_lines};
    return calls_function_like_macro(case_context, text);
}

}  // namespace

const DeclarationIndex& EntryDeclarations::get() const {
    // A prebuilt index takes priority. Otherwise one is built on first use into the shared storage
    // and reused by every later call.
    if (built_ != nullptr) return *built_;
    if (!*storage_) storage_->emplace(build_declaration_index(*view_, *tree_));
    return **storage_;
}

bool reads_as_directive(std::string_view comment) {
    // "!$" at the start, a quindlefix comment, or a run of letters ending in '$' or '*' such as
    // "!DEC$" marks a directive-like comment.
    if (comment.size() >= 2 && comment[0] == '!' && comment[1] == '$') return true;
    if (is_quindlefix_comment(comment)) return true;
    std::size_t i = 1;
    while (i < comment.size() && is_ascii_letter(comment[i])) ++i;
    // i > 1 needs at least one letter after the first byte, and the '$' or '*' must come right
    // after the letters.
    return i > 1 && i < comment.size() && (comment[i] == '$' || comment[i] == '*');
}

// ---------------------------------------------------------------------------

std::optional<std::string> normalize_sentinel_statement(LineList lines,
                                                        std::span<const SourceLine> source_lines,
                                                        std::uint64_t first, std::uint64_t end) {
    // Returns the directive text only for a statement whose first line has a sentinel and which
    // can be rewritten as one directive; any doubt returns nullopt and the statement goes the
    // ordinary route.
    if (first >= end || first >= lines.size()) return std::nullopt;
    const std::string_view line = lines[first];
    const OpenMpSentinel sentinel = parse_openmp_sentinel(line);
    if (sentinel.kind == OpenMpSentinelKind::None) return std::nullopt;
    // A statement continued onto further sentinel lines is a multi-line directive, which this path
    // does not rebuild.
    if (end - first >= 2) {
        if (first + 1 >= lines.size()) return std::nullopt;
        if (parse_openmp_sentinel(lines[first + 1]).kind != OpenMpSentinelKind::None) return std::nullopt;
    }
    if (is_all_line_whitespace(line)) return std::nullopt;
    // A conditional-compilation line is handled by the ordinary route, not as a directive.
    if (first < source_lines.size() && source_lines[first].conditional) return std::nullopt;
    // Rebuilt with its sentinel as a directive of its own, a line the
    // compiler reads as a comment would become one.
    if (is_stray_directive_continuation(lines, static_cast<std::size_t>(first))) return std::nullopt;
    const std::size_t body = skip_line_whitespace(line, sentinel.body_start);
    TokenizerState state;
    // A comment after the body would be carried into the rebuilt line and possibly into the
    // breaking, so such lines are left alone.
    if (find_comment_start(state, line.substr(body))) return std::nullopt;

    // The rebuilt line keeps its own leading whitespace and the sentinel as written, and drops the
    // whitespace between the sentinel and the body.
    std::string text(line.substr(0, skip_line_whitespace(line, 0)));
    text += sentinel_prefix(line, sentinel.sentinel_end);
    text.append(line.substr(body));
    return text;
}

std::uint64_t placed_directive_size(std::string_view directive, std::uint64_t indent) {
    // For indent 4 and "  !$omp barrier" (15 bytes, two leading blanks) this is 4 + 13 = 17, the
    // same length reflow_directive builds.
    return indent + (directive.size() - skip_line_whitespace(directive, 0));
}

bool directive_needs_rewrite(std::uint64_t placed_size, LineList entry_lines,
                             std::uint64_t first, std::uint64_t end, std::uint64_t line_length) {
    // Either the placed directive overruns, or some line the statement currently has does.
    return placed_size > line_length || any_line_longer(entry_lines, first, end, line_length);
}

std::vector<bool> statements_continuing_literal(const SyntaxView& view) {
    // One flag per statement of the view, indexed as statement_of_line and
    // context.continued_literals are.
    std::vector<bool> flags(view.statements.size(), false);
    for (std::size_t s = 0; s < flags.size(); ++s) flags[s] = statement_continues_literal(view, s);
    return flags;
}

bool statement_may_be_rebuilt(const SyntaxView& view, const LogicalStatement& statement, const ReflowPlan& plan,
                              bool continues_literal) {
    // A statement is rebuilt only if it is code with a single non-directive segment. Its lines
    // must all be code or directive comments within the view, and it must not start on a directive
    // comment. No line in it may end in a backslash splice or follow one, it must not continue a
    // literal, and it must not mix conditional and plain lines.
    if (!plan.code || plan.completes_end) return false;
    if (statement.segments.size() != 1 || statement.segments.front().directive) return false;
    if (statement.first_line >= statement.end_line) return false;
    for (std::uint64_t i = statement.first_line; i < statement.end_line; ++i) {
        if (i >= view.lines.size()) return false;
        const LineKind kind = view.lines[i].kind;
        if (kind != LineKind::Code && kind != LineKind::DirectiveComment) return false;
    }
    if (view.lines[statement.first_line].kind == LineKind::DirectiveComment) return false;
    // The preprocessor joins a line ending in a backslash with the next one,
    // blanks and all, which may lie inside a string: such lines keep their
    // bytes where they are.
    for (std::uint64_t i = statement.first_line; i < statement.end_line; ++i) {
        if (ends_in_backslash_splice(view.text, view.lines[i])) return false;
        // The line before each one is checked too, so a statement whose first line is spliced onto
        // from above is kept as well.
        if (i > 0 && ends_in_backslash_splice(view.text, view.lines[i - 1])) return false;
    }
    return !continues_literal && !mixes_conditional_lines(view, statement);
}

bool mixes_conditional_lines(const SyntaxView& view, const LogicalStatement& statement) {
    // Only code and directive-comment lines are compared, so blank or comment lines between them
    // do not count as a mix.
    std::optional<bool> first;
    for (std::uint64_t i = statement.first_line; i < statement.end_line && i < view.lines.size(); ++i) {
        const SourceLine& record = view.lines[i];
        if (record.kind != LineKind::Code && record.kind != LineKind::DirectiveComment) continue;
        if (!first) first = record.conditional;
        if (record.conditional != *first) return true;
    }
    return false;
}

DeclarationAnchor declaration_anchor_after_cond_sentinel(std::string_view line) {
    // Every anchor is a "::": a line without one is not scanned.
    if (line.find("::") == std::string_view::npos) return DeclarationAnchor{};
    // Only "!$" followed by a blank or tab is stripped. A "!$&" line is scanned whole, unlike in
    // cond_prefix_end.
    std::uint64_t prefix = 0;
    const std::size_t lead = skip_blanks_and_tabs(line, 0);
    if (line.size() >= lead + 3 && line[lead] == '!' && line[lead + 1] == '$' && is_blank_or_tab(line[lead + 2])) {
        prefix = lead + 3;
    }
    TokenizerState tokenizer;
    ColonContext colons;
    DeclarationAnchor anchor = find_alignment_anchors(line.substr(prefix), tokenizer, colons);
    // The anchor was found in the stripped text, so its position is shifted back to an offset in
    // the full line.
    if (anchor.present) anchor.position += prefix;
    return anchor;
}

CodeEnd find_code_end_after_cond_sentinel(CondScanStates& states, std::string_view line, bool conditional) {
    const std::uint64_t prefix = conditional ? cond_prefix_end(line) : 0;
    TokenizerState& state = conditional ? states.conditional : states.plain;
    const std::string_view text = line.substr(prefix);
    // A literal still open from an earlier line continues only when this line's text starts with
    // '&'. Otherwise the line is reported as ending at its prefix, with no comment, and is not
    // scanned.
    if (state.carries_literal()) {
        const std::size_t lead = skip_line_whitespace(text, 0);
        if (lead >= text.size() || text[lead] != '&') return CodeEnd{false, prefix};
    }
    const LineScanResult scan = scan_line_regions(state, text);
    // The comment offset is relative to the stripped text, so the prefix is added back. With no
    // comment the code runs to the end of the line.
    if (scan.comment_start) return CodeEnd{true, prefix + *scan.comment_start};
    return CodeEnd{false, line.size()};
}

std::string join_with_blank(const std::optional<std::string>& first, std::string_view second) {
    // No label means the text alone. With a label, "10" and "CONTINUE" become "10 CONTINUE".
    if (!first) return std::string(second);
    std::string joined = *first;
    joined += ' ';
    joined.append(second);
    return joined;
}

void push_indented_line(std::vector<std::string>& lines, std::uint64_t indent, std::string_view text,
                        bool conditional) {
    std::string line(indent, ' ');
    line.append(text);
    // The conditional sentinel is applied after the indent is added, to the whole line.
    lines.push_back(conditional ? apply_cond_sentinel_prefix(line, true) : std::move(line));
}

void copy_line_range(std::vector<std::string>& lines, LineList source, std::uint64_t first,
                     std::uint64_t end) {
    // Copies lines first to end, stopping early at the end of `source`.
    for (std::uint64_t i = first; i < end && i < source.size(); ++i) lines.push_back(std::string(source[i]));
}

void copy_line_range(std::vector<DocumentLine>& lines, std::span<const DocumentLine> source, std::uint64_t first,
                     std::uint64_t end) {
    for (std::uint64_t i = first; i < end && i < source.size(); ++i) lines.push_back(source[i]);
}

std::optional<DeclarationAnchor> realigned_anchor(ReflowRange current, LineList realigned) {
    // Returns the anchor of the first line in the statement's current range, taken from the
    // realigned lines, that has a "::".
    for (std::uint64_t i = current.start; i < current.end && i < realigned.size(); ++i) {
        const DeclarationAnchor found = declaration_anchor_after_cond_sentinel(realigned[i]);
        if (found.present) return found;
    }
    return std::nullopt;
}

ReflowPlan reflow_plan_of(const StatementPlan& plan) {
    ReflowPlan read;
    read.reduce_whitespace = plan.reduce_whitespace;
    // A code plan supplies the indent, whether an end statement will be completed and the
    // parenthesis alignment. Any other plan supplies only its line indent, and code stays false,
    // so statement_may_be_rebuilt rejects it.
    if (const auto* code = std::get_if<CodePlan>(&plan.code)) {
        read.indent = code->indent;
        read.code = true;
        read.completes_end = code->end_text.has_value();
        read.align_paren = code->align_paren;
    } else {
        read.indent = std::get<NonCodePlan>(plan.code).line_indent;
    }
    return read;
}

ReflowResult reflow_statement(const ReflowContext& context, const LogicalStatement& statement,
                              const ReflowPlan& plan, ReflowRange current, LineList realigned,
                              bool marked) {
    // An unmarked statement needs no anchor, so the realigned lines are scanned only for marked
    // ones.
    if (!marked) return reflow_statement(context, statement, plan, std::nullopt, false);
    return reflow_statement(context, statement, plan, realigned_anchor(current, realigned), true);
}

ReflowResult reflow_statement(const ReflowContext& context, const LogicalStatement& statement,
                              const ReflowPlan& plan, const std::optional<DeclarationAnchor>& line_anchor,
                              bool marked) {
    const StatementFrame frame{context, statement, plan};
    // Sentinel directives are handled first and regardless of `marked`, since they are rewritten
    // whenever they overrun the width.
    if (const auto directive =
            normalize_sentinel_statement(context.entry.lines, context.view.lines, statement.first_line,
                                         statement.end_line)) {
        return reflow_directive(frame, *directive);
    }
    if (!marked) return kept(frame);
    if (!statement_may_be_rebuilt(context.view, statement, plan, flagged_continuing_literal(context, statement))) {
        return kept(frame);
    }

    const Settings& settings = context.settings;
    const bool cond = context.view.lines[statement.first_line].conditional;
    // A conditional statement reserves three columns for the "!$ " prefix: the indent shrinks by
    // them and the first and continuation columns get them back.
    const std::uint64_t c3 = cond ? 3 : 0;
    const std::uint64_t indent = sub_columns(plan.indent, c3);
    const std::uint64_t continuation =
        settings.continuation_enabled ? add_columns(indent, settings.indent_continuation) : indent;

    std::string text = joined_text(frame);

    // first is the column where the text after the label starts. With indent 6 and label "10":
    // label_left gives max(1, 4) + 2 = 6, while the other layout gives 6 + 1 + 2 = 9, both
    // assuming max_indent allows it.
    const std::optional<std::string> label = split_label(text);
    std::uint64_t first = indent;
    if (label) {
        const std::uint64_t length = label->size();
        const std::uint64_t capped =
            cap_columns(settings.label_left ? sub_columns(indent, length) : indent, settings.max_indent);
        first = settings.label_left ? add_columns(std::max<std::uint64_t>(1, capped), length)
                                    : add_columns(add_columns(capped, 1), length);
    }
    first = add_columns(first, c3);

    if (plan.reduce_whitespace) text = reduce_whitespace(text, settings);
    // The "::" spacing is applied after whitespace reduction, so it is not undone.
    space_double_colon(frame, line_anchor, text);

    const TrailingComment comment = trailing_comment(frame);
    const bool one_line = statement.end_line - statement.first_line == 1;
    // The width is narrowed by one for each side of a "::" that alignment will pad, so the lines
    // stay within line_length once they are padded.
    const std::uint64_t width = width_for(text, settings.line_length);

    ReflowResult result;
    result.line = statement.first_line;
    // The whole text fits on one line from column `first`.
    if (add_columns(first, text.size()) <= width) {
        // Comments inside the statement cannot be moved, so the statement keeps its lines.
        if (comment.inner) return kept(frame);
        if (one_line) {
            // A one-line statement that fits gains something only by lifting its trailing comment;
            // it then keeps its own code text, cut before the comment, rather than the rebuilt
            // text.
            if (!comment.line) return kept(frame);
            result.lines.push_back(*comment.line);
            result.lines.emplace_back(code_part(context.entry.lines[statement.first_line], comment.code_end, cond));
            return result;
        }
        // A multi-line statement that fits is joined onto one line at the plan's indent, with its
        // comment on the line above.
        if (comment.line) result.lines.push_back(*comment.line);
        push_indented_line(result.lines, plan.indent, join_with_blank(label, text), cond);
        return result;
    }
    if (comment.inner) return kept(frame);
    // A call to a function-like macro is kept with NoSafeBreak and never broken.
    if (calls_macro(frame, text)) return kept(frame, static_cast<std::uint8_t>(WrapDecision::NoSafeBreak));
    // The continuation column also gets back the three reserved columns, so conditional pieces
    // line up once their prefix is applied.
    WrapResult wrapped =
        wrap_line_through(context.wraps, text, first, add_columns(continuation, c3), width, plan.align_paren);
    // The narrowed width holds for every piece, though the blanks the
    // alignment puts around "::" lengthen one: a statement declined at it may
    // break at the full width, as the next run, reading those blanks, would.
    if (std::holds_alternative<WrapDecision>(wrapped) && width < settings.line_length) {
        // The retry wraps the text with the alignment blanks already in place, and replaces the
        // first result only if it yields pieces.
        if (const std::optional<std::string> spaced = with_aligned_blanks(settings, line_anchor, text)) {
            WrapResult again = wrap_line_through(context.wraps, *spaced, first, add_columns(continuation, c3),
                                                 width_for(*spaced, settings.line_length), plan.align_paren);
            if (std::holds_alternative<WrapPieces>(again)) wrapped = std::move(again);
        }
    }
    if (const auto* decision = std::get_if<WrapDecision>(&wrapped)) {
        // Fits here declines without a reason; every other decision is recorded on the kept
        // statement.
        if (*decision == WrapDecision::Fits) return kept(frame);
        return kept(frame, static_cast<std::uint8_t>(*decision));
    }
    const WrapPieces& pieces = std::get<WrapPieces>(wrapped);
    // The lifted comment goes above the first piece; only the first piece carries the label, and
    // each piece gets the conditional sentinel when the statement has it.
    if (comment.line) result.lines.push_back(*comment.line);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string piece = i == 0 ? join_with_blank(label, pieces[i]) : pieces[i];
        result.lines.push_back(cond ? apply_cond_sentinel_prefix(piece, true) : std::move(piece));
    }
    return result;
}

}  // namespace kelvarine

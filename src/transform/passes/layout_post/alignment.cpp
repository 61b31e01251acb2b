#include "transform/passes/layout_post/alignment.hpp"

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "source/tokens.hpp"
#include "transform/passes/layout_post/lines.hpp"
#include "transform/passes/line_rules/delimiter_spacing.hpp"

namespace kelvarine {
namespace {

// ---------------------------------------------------------------------------
// The walk over the lines that both operations share: which lines are
// preprocessor lines, which scan state takes each line, and whether the
// statement of the nearest earlier line with code continues. The two
// tokenizer states are those of the source buffer's line scans.

struct LineWalk {
    TokenizerState ordinary;
    TokenizerState conditional;      // "!$" lines carry their literals apart from ordinary lines
    bool preprocessor_chain = false;  // the next line continues a preprocessor line
    bool previous_continues = false;  // the nearest earlier line with code ends with a continuation '&'
};

// Where one line stands in the walk, decided before it is scanned.
struct LineFrame {
    bool masked = false;              // a preprocessor line or one of its backslash continuations
    bool conditional = false;         // a "!$" line; its text is scanned after the prefix
    std::size_t prefix = 0;           // bytes before the scanned text
    std::size_t blank_start = 0;      // blanks and tabs known to open the scanned text
    bool passed_over = false;         // an ordinary non-code line inside a carried literal: not scanned
    bool restarted = false;           // a "!$" line a carried string does not reach: scanned afresh
    bool previous_continues = false;  // the walk's flag as the line was reached
};

LineFrame frame_line(LineWalk& walk, std::string_view line) {
    LineFrame frame;
    frame.previous_continues = walk.previous_continues;
    const LineStart start = read_line_start(line);
    frame.masked = walk.preprocessor_chain ||
                   (start.preprocessor && !string_takes_directive_mark(walk.ordinary, line));
    walk.preprocessor_chain = frame.masked && ends_with_backslash(line);
    if (frame.masked) return frame;
    if (const std::optional<std::size_t> prefix = start.conditional_prefix) {
        frame.conditional = true;
        frame.prefix = *prefix;
        frame.restarted = conditional_line_restarts(walk.conditional, line.substr(*prefix));
    } else {
        frame.blank_start = start.first;
        frame.passed_over = line_scan_passes_over(walk.ordinary, line);
    }
    return frame;
}

bool scanned(const LineFrame& frame) { return !frame.masked && !frame.passed_over; }

// What the line scan of one scanned line tells the walk.
struct ScannedLine {
    bool has_code = false;         // code outside the comment, or a literal carried in
    bool continues = false;
    std::uint64_t code_end = 0;    // the comment's '!' in the scanned text, or its length
    std::optional<std::uint64_t> comment_start;
};

// The line scan of the scanned text with `state`, as the buffer scans it.
// The `blank_start` bytes opening `text` are blanks or tabs: the indentation
// is not passed again to tell whether the line holds code.
ScannedLine scan_text(std::string_view text, TokenizerState& state, bool conditional, std::size_t blank_start) {
    const bool carried = state.carries_literal();
    const LineScanResult scan = scan_alignment_line(state, text, conditional);
    ScannedLine line;
    line.comment_start = scan.comment_start;
    line.code_end = scan.comment_start.value_or(text.size());
    line.continues = scan.continues;
    const auto code_end = static_cast<std::size_t>(line.code_end);
    const std::size_t code_start = std::min(blank_start, code_end);
    line.has_code = carried || !is_all_line_whitespace(text.substr(code_start, code_end - code_start));
    return line;
}

void note_code(LineWalk& walk, bool has_code, bool continues) {
    if (has_code) walk.previous_continues = continues;
}

// The tokenizer state a scanned line is scanned with: the walk's own, or a
// fresh one for a "!$" line a carried string does not reach (the walk's
// state then stays as it was).
TokenizerState& scan_state(LineWalk& walk, const LineFrame& frame, TokenizerState& fresh) {
    if (frame.restarted) return fresh;
    return frame.conditional ? walk.conditional : walk.ordinary;
}

// ---------------------------------------------------------------------------
// Declarations.

bool is_double_colon(const LineToken& token) { return token.kind == TokenKind::Operator && token.text == "::"; }

// What the declaration scan of one line found.
struct DeclarationLine {
    DeclarationAnchor anchor;    // position in the scanned text
    ScannedLine scan;            // where its comment starts is told only for a line with an anchor
};

// The first "::" at bracket depth 0 outside an at-sign context, and the
// brackets left open after the line. The at-sign scan of the line rules is
// run in pieces, one per "::", so that each piece's final depth is the depth
// at that "::".
struct ColonScan {
    std::optional<std::size_t> candidate;  // token index
    ColonContext after;
};

ColonScan find_top_level_double_colon(std::span<const LineToken> tokens, const ColonContext& carried,
                                      bool need_after) {
    ColonScan result;
    ColonContext context = carried;
    std::size_t from = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!is_double_colon(tokens[i])) continue;
        const AtMarkerScan piece = scan_at_markers(tokens.subspan(from, i + 1 - from), context.depth,
                                                   context.open_levels);
        const bool governed = !piece.colon_tokens.empty() && piece.colon_tokens.back() == i - from;
        context.depth = piece.depth;
        context.open_levels = piece.open_levels;
        from = i + 1;
        if (context.depth == 0 && !governed) {
            result.candidate = i;
            break;
        }
    }
    if (need_after) {
        const AtMarkerScan rest = scan_at_markers(tokens.subspan(from), context.depth, context.open_levels);
        context.depth = rest.depth;
        context.open_levels = rest.open_levels;
        result.after = std::move(context);
    }
    return result;
}

DeclarationAnchor anchor_at(std::string_view text, std::span<const LineToken> tokens, std::size_t index) {
    const LineToken& colon = tokens[index];
    const std::string_view before = text.substr(0, static_cast<std::size_t>(colon.start));
    if (std::all_of(before.begin(), before.end(), is_blank_or_tab)) return {};
    std::uint64_t after_end = colon.end;
    while (after_end < text.size() && is_blank_or_tab(text[after_end])) ++after_end;
    if (after_end == text.size()) return {};
    // The blanks before belong to the code: a Hollerith constant just before
    // the "::" keeps its own.
    const std::uint64_t floor = index > 0 ? tokens[index - 1].end : 0;
    std::uint64_t blanks_start = colon.start;
    while (blanks_start > floor && is_blank_or_tab(text[blanks_start - 1])) --blanks_start;
    return DeclarationAnchor{true, colon.start, colon.start - blanks_start, after_end - colon.end};
}

// The open brackets a continued statement carries, with the lines whose
// brackets are not counted yet: they matter only when a later line of the
// statement holds a "::", so a long statement without one is never
// tokenized for them.
struct ColonCarry {
    ColonContext context;
    struct Deferred {
        std::string_view text;        // the scanned text of the line
        TokenizerState before;        // the tokenizer state it was scanned with
    };
    std::vector<Deferred> deferred;   // in line order

    bool empty() const { return context.empty() && deferred.empty(); }
    void reset() {
        context = ColonContext{};
        deferred.clear();
    }
    // Counts the brackets of the deferred lines into the context (`tokens`
    // is scratch).
    void catch_up(std::vector<LineToken>& tokens) {
        for (const Deferred& line : deferred) {
            TokenizerState state = line.before;
            tokenize_line_into(line.text, state, tokens);
            const AtMarkerScan scan = scan_at_markers(tokens, context.depth, context.open_levels);
            context.depth = scan.depth;
            context.open_levels = scan.open_levels;
        }
        deferred.clear();
    }
};

// The declaration scan of one scanned line with the carried states; the
// states then hold what the next line of a continued statement takes. The
// `blank_start` bytes opening `text` are blanks or tabs; `tokens` is scratch
// reused from line to line.
DeclarationLine scan_declaration_line(std::string_view text, TokenizerState& tokenizer, ColonCarry& colons,
                                      bool conditional, std::size_t blank_start, std::vector<LineToken>& tokens) {
    // A comment or blank line inside a continued statement leaves its
    // literal and open brackets for the next line. Whether it is one is told
    // past the blanks and tabs known to open it.
    if (tokenizer.carries_literal()
            ? (!conditional && line_scan_passes_over(tokenizer, text))
            : (!colons.empty() && is_non_code_line(text.substr(std::min(blank_start, text.size()))))) {
        return {};
    }
    // Most lines are code without a "::" and without a continuation: two
    // byte searches tell them, and their comment is never looked for.
    DeclarationLine line;
    if (!tokenizer.carries_literal() && is_plain_code_line(text, blank_start)) {
        colons.reset();
        line.scan.has_code = true;
        line.scan.code_end = text.size();
        return line;
    }
    const TokenizerState before = tokenizer;
    line.scan = scan_text(text, tokenizer, conditional, blank_start);
    if (!line.scan.has_code) {
        tokenizer = before;
        return line;
    }
    if (text.find("::") == std::string_view::npos) {
        if (line.scan.continues) {
            colons.deferred.push_back(ColonCarry::Deferred{text, before});
        } else {
            colons.reset();
        }
        return line;
    }
    colons.catch_up(tokens);
    TokenizerState token_state = before;
    tokenize_line_into(text, token_state, tokens);
    ColonScan colon_scan = find_top_level_double_colon(tokens, colons.context, line.scan.continues);
    if (colon_scan.candidate) line.anchor = anchor_at(text, tokens, *colon_scan.candidate);
    if (line.scan.continues) {
        colons.context = std::move(colon_scan.after);
    } else {
        colons.reset();
    }
    return line;
}

// What a pass knows of each line, one byte per line.
enum LineFlag : std::uint8_t {
    kMasked = 1,             // a preprocessor line or a backslash continuation of one
    kPreviousContinues = 2,  // the nearest earlier line with code continues
    kAnchored = 4,           // the line has an anchor (a member of the sparse list)
};

bool has_flag(const std::vector<std::uint8_t>& flags, std::size_t line, LineFlag flag) {
    return (flags[line] & flag) != 0;
}

std::uint8_t frame_flags(const LineFrame& frame) {
    return static_cast<std::uint8_t>((frame.masked ? kMasked : 0) | (frame.previous_continues ? kPreviousContinues : 0));
}

// What a declaration pass knows of the lines: the flags of every line, and
// the anchor lines in line order.
struct DeclarationView {
    std::vector<std::uint8_t> flags;
    std::vector<BlockMember> members;
    std::vector<LineToken> tokens;  // scratch for the lines that hold a "::"
};

// Fills `view` (its storage kept from the pass before) for `lines`.
void view_declarations(LineList lines, DeclarationView& view) {
    const std::size_t count = lines.size();
    view.flags.assign(count, 0);
    view.members.clear();
    LineWalk walk;
    ColonCarry ordinary_colons;
    ColonCarry conditional_colons;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = lines[i];
        const LineFrame frame = frame_line(walk, line);
        view.flags[i] = frame_flags(frame);
        if (!scanned(frame)) continue;
        TokenizerState fresh;
        ColonCarry fresh_colons;
        TokenizerState& state = scan_state(walk, frame, fresh);
        ColonCarry& colons =
            frame.restarted ? fresh_colons : (frame.conditional ? conditional_colons : ordinary_colons);
        const DeclarationLine scan = scan_declaration_line(line.substr(frame.prefix), state, colons, frame.conditional,
                                                           frame.blank_start, view.tokens);
        note_code(walk, scan.scan.has_code, scan.scan.continues);
        if (!scan.anchor.present) continue;
        view.flags[i] |= kAnchored;
        BlockMember member{i, scan.anchor, frame.prefix + scan.scan.code_end};
        member.anchor.position += frame.prefix;
        view.members.push_back(member);
    }
}

// The running figures of a set of members.
struct MemberSpan {
    std::uint64_t largest_tight = 0;
    std::uint64_t smallest_position = kMaxColumn;

    void add(const DeclarationAnchor& anchor) {
        largest_tight = std::max(largest_tight, tight_column(anchor));
        smallest_position = std::min(smallest_position, anchor.position);
    }
    void merge(const MemberSpan& other) {
        largest_tight = std::max(largest_tight, other.largest_tight);
        smallest_position = std::min(smallest_position, other.smallest_position);
    }
    bool aligns_by_shrinking() const { return largest_tight <= smallest_position; }
};

// Anchor lines from a first one on, with the comment lines and continuation
// lines between them. Every anchor line in its reach is a member, so the
// members are a stretch of the view's member list.
struct DeclarationRun {
    std::size_t first_member = 0;  // index in the view's member list
    std::size_t end_member = 0;    // one past the last member
    MemberSpan span;
    std::size_t end = 0;  // the first line not taken
};

DeclarationRun collect_declaration_run(LineList lines, const DeclarationView& view,
                                       std::size_t first_member) {
    DeclarationRun run{first_member, first_member, {}, 0};
    std::size_t i = view.members[first_member].line;
    for (; i < lines.size(); ++i) {
        if (has_flag(view.flags, i, kAnchored)) {
            if (view.members[run.end_member].line != i) invariant_failed("a declaration run out of step with its lines");
            run.span.add(view.members[run.end_member].anchor);
            ++run.end_member;
        } else if (!(is_comment_line(lines[i]) && !has_flag(view.flags, i, kMasked)) &&
                   !has_flag(view.flags, i, kPreviousContinues)) {
            break;
        }
    }
    run.end = i;
    return run;
}

// Members in order go into groups that can share a column; each group is
// rewritten as it closes.
void rewrite_block(LineList lines, std::span<const BlockMember> members,
                   std::optional<std::uint64_t> limit, std::vector<LineRewrite>& rewrites) {
    std::size_t group_start = 0;
    std::uint64_t target = 0;
    std::uint64_t smallest_position = kMaxColumn;
    for (std::size_t m = 0; m < members.size(); ++m) {
        const DeclarationAnchor& anchor = members[m].anchor;
        if (!anchor.present) invariant_failed("a declaration block member without an anchor");
        const std::uint64_t column = std::max(target, tight_column(anchor));
        const bool joins = m == group_start || (anchor.position >= column && smallest_position >= column);
        if (!joins) {
            rewrite_block_lines(lines, rewrites, members.subspan(group_start, m - group_start), limit);
            group_start = m;
            target = 0;
            smallest_position = kMaxColumn;
        }
        target = std::max(target, tight_column(anchor));
        smallest_position = std::min(smallest_position, anchor.position);
    }
    if (group_start < members.size()) {
        rewrite_block_lines(lines, rewrites, members.subspan(group_start), limit);
    }
}

void declaration_pass(LineList lines, std::optional<std::uint64_t> limit, DeclarationView& view,
                      std::vector<LineRewrite>& rewrites) {
    view_declarations(lines, view);
    const std::span<const BlockMember> members(view.members);
    std::size_t next_member = 0;
    while (next_member < members.size()) {
        DeclarationRun block = collect_declaration_run(lines, view, next_member);
        // Runs separated only by blank and comment lines join the block when
        // the merged members can share a column by shrinking alone.
        while (block.end_member < members.size()) {
            std::size_t j = block.end;
            while (j < lines.size() && !has_flag(view.flags, j, kMasked) &&
                   (is_all_line_whitespace(lines[j]) || is_comment_line(lines[j]))) {
                ++j;
            }
            if (j == lines.size() || !has_flag(view.flags, j, kAnchored)) break;
            const DeclarationRun run = collect_declaration_run(lines, view, block.end_member);
            MemberSpan merged = block.span;
            merged.merge(run.span);
            if (!merged.aligns_by_shrinking()) break;
            block.span = merged;
            block.end_member = run.end_member;
            block.end = run.end;
        }
        // A run that could not join starts the next block.
        rewrite_block(lines, members.subspan(block.first_member, block.end_member - block.first_member), limit,
                      rewrites);
        next_member = block.end_member;
    }
}

// ---------------------------------------------------------------------------
// Comments.

// A comment the alignment leaves where it is: "!!", "!$", and the vendor
// directive comments "!gcc$", "!dec$" and "!dir$".
bool is_fixed_comment(std::string_view comment) {
    if (comment.starts_with("!!") || comment.starts_with("!$")) return true;
    if (comment.size() < 5 || comment[4] != '$') return false;
    const std::string_view word = comment.substr(1, 3);
    return equals_folded(word, "gcc") || equals_folded(word, "dec") || equals_folded(word, "dir");
}

// The comment anchor of one scanned line (positions in the scanned text).
// `before` is the state the line was scanned with, for the literal check.
CommentAnchor comment_anchor(std::string_view text, const ScannedLine& scan, const TokenizerState& before,
                             bool conditional) {
    if (!scan.comment_start) return {};
    const auto c = static_cast<std::size_t>(*scan.comment_start);
    const std::string_view comment = text.substr(c);
    if (is_fixed_comment(comment)) return {};
    if (is_all_line_whitespace(comment.substr(1))) return {};
    if (c == 0 || is_all_line_whitespace(text.substr(0, c))) return {};
    std::size_t blanks_start = c;
    while (blanks_start > 0 && is_line_whitespace(text[blanks_start - 1])) --blanks_start;
    if (c - blanks_start > 1) {
        // Blanks closing a Hollerith constant are the constant's own.
        TokenizerState state = before;
        const std::uint64_t literal_end =
            conditional ? last_conditional_literal_end(state, text) : last_literal_end(state, text);
        blanks_start = std::max<std::size_t>(blanks_start, static_cast<std::size_t>(literal_end));
    }
    return CommentAnchor{true, c, c - blanks_start, comment.size()};
}

// An eligible comment and its line.
struct CommentMember {
    std::size_t line = 0;
    CommentAnchor anchor;
};

// What a comment pass knows of the lines: the flags of every line, and the
// lines with an eligible comment in line order.
struct CommentView {
    std::vector<std::uint8_t> flags;
    std::vector<CommentMember> members;
};

// Fills `view` (its storage kept from the pass before) for `lines`.
void view_comments(LineList lines, CommentView& view) {
    const std::size_t count = lines.size();
    view.flags.assign(count, 0);
    view.members.clear();
    LineWalk walk;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = lines[i];
        const LineFrame frame = frame_line(walk, line);
        view.flags[i] = frame_flags(frame);
        if (!scanned(frame)) continue;
        TokenizerState fresh;
        TokenizerState& state = scan_state(walk, frame, fresh);
        const TokenizerState before = state;
        const std::string_view text = line.substr(frame.prefix);
        const ScannedLine scan = scan_text(text, state, frame.conditional, frame.blank_start);
        note_code(walk, scan.has_code, scan.continues);
        CommentAnchor anchor = comment_anchor(text, scan, before, frame.conditional);
        if (!anchor.eligible) continue;
        anchor.column += frame.prefix;
        view.flags[i] |= kAnchored;
        view.members.push_back(CommentMember{i, anchor});
    }
}

// The members from `first` on that form one run: eligible comments in one
// column, with blank, comment and continuation lines between them.
std::size_t comment_run_end(LineList lines, const CommentView& view, std::size_t first) {
    const std::uint64_t column = view.members[first].anchor.column;
    std::size_t end = first + 1;
    for (std::size_t j = view.members[first].line + 1; j < lines.size(); ++j) {
        if (has_flag(view.flags, j, kAnchored)) {
            if (view.members[end].line != j) invariant_failed("a comment run out of step with its lines");
            if (view.members[end].anchor.column != column) break;
            ++end;
            continue;
        }
        if (has_flag(view.flags, j, kMasked)) break;
        if (is_all_line_whitespace(lines[j]) || is_comment_line(lines[j])) continue;
        if (!has_flag(view.flags, j, kPreviousContinues)) break;
    }
    return end;
}

void comment_pass(LineList lines, std::optional<std::uint64_t> limit, CommentView& view,
                  std::vector<LineRewrite>& rewrites) {
    view_comments(lines, view);
    std::size_t first = 0;
    while (first < view.members.size()) {
        const std::size_t end = comment_run_end(lines, view, first);
        if (end <= first) invariant_failed("a comment run without a first member");
        std::uint64_t target = 0;
        std::uint64_t longest = 0;
        for (std::size_t m = first; m < end; ++m) {
            target = std::max(target, tight_column(view.members[m].anchor));
            longest = std::max(longest, view.members[m].anchor.comment_length);
        }
        const bool each_at_own = limit && add_columns(target, longest) > *limit;
        for (std::size_t m = first; m < end; ++m) {
            const CommentMember& member = view.members[m];
            rewrite_run_line(lines, rewrites, member.line, member.anchor.column, member.anchor.blanks_before,
                             each_at_own ? tight_column(member.anchor) : target);
        }
        first = end;
    }
}

// ---------------------------------------------------------------------------
// The fixed-point frame.

std::optional<std::uint64_t> alignment_limit(const Settings& settings) {
    if (!settings.wrap) return std::nullopt;
    return settings.line_length;
}

FormatError cycle_error(std::string_view subject) {
    return FormatError::unsupported(std::string(subject) + " entered a cycle before reaching a fixed point");
}

// Runs `pass` until it rewrites nothing, at most `pass_cap` times. Returns
// whether some line's length differs from before.
template <class Pass>
Result<bool, FormatError> settle(std::vector<DocumentLine>& lines, std::uint64_t pass_cap, std::string_view subject,
                                 Pass pass) {
    std::vector<bool> touched;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> lengths_before;  // line, length before the first rewrite
    std::vector<LineRewrite> rewrites;
    for (std::uint64_t passes = 1;; ++passes) {
        rewrites.clear();
        pass(LineList(lines), rewrites);
        if (rewrites.empty()) break;
        if (passes >= pass_cap) return fail(cycle_error(subject));
        if (touched.empty()) touched.resize(lines.size());
        for (LineRewrite& rewrite : rewrites) {
            if (rewrite.line >= lines.size()) invariant_failed("a rewritten line outside the text");
            DocumentLine& line = lines[static_cast<std::size_t>(rewrite.line)];
            if (!touched[static_cast<std::size_t>(rewrite.line)]) {
                touched[static_cast<std::size_t>(rewrite.line)] = true;
                lengths_before.emplace_back(rewrite.line, line.size());
            }
            line = rewrite.text;
        }
    }
    return std::any_of(lengths_before.begin(), lengths_before.end(), [&](const auto& before) {
        return lines[static_cast<std::size_t>(before.first)].size() != before.second;
    });
}

std::string blanks(std::uint64_t count) { return std::string(static_cast<std::size_t>(count), ' '); }

// The `count` bytes of `line` from `start` are all blanks (not tabs).
bool is_spaces(std::string_view line, std::uint64_t start, std::uint64_t count) {
    if (start + count > line.size()) return false;
    const std::string_view run = line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
    return std::all_of(run.begin(), run.end(), [](char c) { return c == ' '; });
}

// The end of `text` without its trailing blanks and tabs.
std::size_t blankless_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && is_blank_or_tab(text[end - 1])) --end;
    return end;
}

// The width of a line's code: up to its comment, trailing blanks dropped.
std::uint64_t code_width(std::string_view line, std::uint64_t code_end) {
    return blankless_end(line.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(code_end, line.size()))));
}

// The bytes of a member after its "::" and the blanks behind it, up to the
// last code byte before its comment.
std::uint64_t rest_length(std::string_view line, const BlockMember& member) {
    const std::uint64_t rest_start = member.anchor.position + 2 + member.anchor.blanks_after;
    const std::uint64_t rest_end = code_width(line, member.code_end);
    return sub_columns(rest_end, rest_start);
}

// The column the selected members share within `limit`, or none.
struct Selected {
    std::uint64_t tight = 0;
    std::uint64_t position = 0;
    std::uint64_t rest = 0;
    std::size_t member = 0;  // index in the group
};

std::optional<std::uint64_t> shared_column(std::vector<Selected> selected, std::optional<std::uint64_t> limit) {
    if (selected.size() < 2) return std::nullopt;
    std::sort(selected.begin(), selected.end(),
              [](const Selected& a, const Selected& b) { return a.tight < b.tight; });
    // Members are dropped from the right: a prefix in tight-column order is
    // what remains, with its longest rest and leftmost "::".
    std::vector<std::uint64_t> longest_rest(selected.size());
    std::vector<std::uint64_t> leftmost(selected.size());
    for (std::size_t k = 0; k < selected.size(); ++k) {
        longest_rest[k] = std::max(k > 0 ? longest_rest[k - 1] : 0, selected[k].rest);
        leftmost[k] = std::min(k > 0 ? leftmost[k - 1] : kMaxColumn, selected[k].position);
    }
    std::size_t count = selected.size();
    while (count >= 2) {
        const std::uint64_t target = selected[count - 1].tight;
        if (limit && add_columns(add_columns(target, 3), longest_rest[count - 1]) > *limit) {
            while (count > 0 && selected[count - 1].tight == target) --count;
            continue;
        }
        if (leftmost[count - 1] < target) return std::nullopt;
        return target;
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------

LineScanResult scan_alignment_line(TokenizerState& state, std::string_view text, bool conditional) {
    // Without a literal carried in, only a '!' opens a comment and only an
    // '&' continues, and a line that does not continue leaves no state. The
    // first '!' opens the comment when no quote, no H (which may end a
    // Hollerith count) and no '&' stands before it.
    if (!state.carries_literal()) {
        const std::size_t bang = text.find('!');
        if (bang == std::string_view::npos) {
            if (text.find('&') == std::string_view::npos) return LineScanResult{};
        } else if (std::none_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bang), [](char c) {
                       return c == '\'' || c == '"' || c == 'H' || c == 'h' || c == '&';
                   })) {
            return LineScanResult{false, bang, false};
        }
    }
    return scan_conditional_line_regions(state, text, conditional);
}

bool is_plain_code_line(std::string_view text, std::size_t blank_start) {
    if (blank_start >= text.size() || is_line_whitespace(text[blank_start]) || text[blank_start] == '!') return false;
    return text.find('&') == std::string_view::npos && text.find("::") == std::string_view::npos;
}

DeclarationAnchor find_alignment_anchors(std::string_view text, TokenizerState& tokenizer, ColonContext& colons) {
    ColonCarry carry{std::move(colons), {}};
    std::vector<LineToken> tokens;
    const DeclarationAnchor anchor = scan_declaration_line(text, tokenizer, carry, false, 0, tokens).anchor;
    carry.catch_up(tokens);
    colons = std::move(carry.context);
    return anchor;
}

void rewrite_block_lines(LineList source, std::vector<LineRewrite>& target,
                         std::span<const BlockMember> group, std::optional<std::uint64_t> limit) {
    std::vector<Selected> selected;
    for (std::size_t m = 0; m < group.size(); ++m) {
        const BlockMember& member = group[m];
        if (member.line >= source.size()) invariant_failed("a declaration member outside the text");
        if (!member.anchor.present) invariant_failed("a declaration member without an anchor");
        const std::uint64_t rest = rest_length(source[member.line], member);
        const std::uint64_t minimal = add_columns(member.anchor.position - member.anchor.blanks_before + 4, rest);
        if (limit && minimal > *limit) continue;
        selected.push_back(Selected{tight_column(member.anchor), member.anchor.position, rest, m});
    }
    const std::optional<std::uint64_t> column = shared_column(selected, limit);
    std::vector<std::uint8_t> aligned(group.size(), 0);
    if (column) {
        for (const Selected& s : selected) aligned[s.member] = s.tight <= *column;
    }
    for (std::size_t m = 0; m < group.size(); ++m) {
        const BlockMember& member = group[m];
        const std::string_view line = source[member.line];
        const DeclarationAnchor& anchor = member.anchor;
        const std::uint64_t code_start = anchor.position - anchor.blanks_before;
        const std::uint64_t gap = aligned[m] ? *column - code_start : 1;
        // Already in place: nothing to build.
        if (gap == anchor.blanks_before && anchor.blanks_after == 1 && is_spaces(line, code_start, gap) &&
            is_spaces(line, anchor.position + 2, 1)) {
            continue;
        }
        std::string text;
        text.reserve(line.size() + 2);
        text.append(line, 0, static_cast<std::size_t>(code_start));
        text.append(blanks(gap));
        text.append(":: ");
        text.append(line, static_cast<std::size_t>(anchor.position + 2 + anchor.blanks_after));
        if (text == line) continue;
        // Compilers stop at column 132: a line that fitted stays as it was
        // rather than grow past it.
        const std::uint64_t old_width = code_width(line, member.code_end);
        const std::uint64_t new_end = member.code_end + text.size() - line.size();
        if (old_width <= kLongestFreeFormLine && code_width(text, new_end) > kLongestFreeFormLine) continue;
        target.push_back(LineRewrite{member.line, std::move(text)});
    }
}

void rewrite_run_line(LineList source, std::vector<LineRewrite>& target, std::uint64_t line,
                      std::uint64_t column, std::uint64_t blanks_before, std::uint64_t target_column) {
    if (line >= source.size()) invariant_failed("a comment line outside the text");
    const std::string_view old = source[line];
    const std::uint64_t code_end = column - blanks_before;
    const std::uint64_t gap = std::max<std::uint64_t>(sub_columns(target_column, code_end), 1);
    if (gap == blanks_before && is_spaces(old, code_end, gap)) return;
    std::string text;
    text.reserve(old.size());
    text.append(old, 0, static_cast<std::size_t>(code_end));
    text.append(blanks(gap));
    text.append(old, static_cast<std::size_t>(column));
    if (text != old) target.push_back(LineRewrite{line, std::move(text)});
}

Result<bool, FormatError> align_declarations(Document& document, const Settings& settings, std::uint64_t pass_cap) {
    if (!settings.align_declarations) return false;
    const std::optional<std::uint64_t> limit = alignment_limit(settings);
    DeclarationView view;
    return settle(document.lines, pass_cap, "declaration alignment",
                  [&](LineList lines, std::vector<LineRewrite>& rewrites) {
                      declaration_pass(lines, limit, view, rewrites);
                  });
}

namespace {

// Code whose statement ends on it: its first byte is not that of a comment,
// a "!$" line or a preprocessor line, and it holds no '&'. The nearest line
// with code before the next line, so that line continues nothing.
bool continues_no_statement(std::string_view line) {
    const std::string_view trimmed = trim_line_whitespace(line);
    if (trimmed.empty() || trimmed.front() == '!' || trimmed.front() == '#' || trimmed.starts_with("??")) return false;
    return trimmed.find('&') == std::string_view::npos;
}

// A line that ends any declaration run before it and starts none: such code
// without a "::" (so without an anchor).
bool ends_every_run(std::string_view line) {
    return continues_no_statement(line) && line.find("::") == std::string_view::npos;
}

}  // namespace

// A run takes comment, anchor and continuation lines and stops at the first
// other line; runs apart by blank and comment lines join alike however many
// blank lines stand between them. So only a stretch between two lines with
// something on them that gained its first blank line or lost its last one
// can change the runs, and not when its first end is code that carries no
// statement on and either that end or the other holds no "::": then one of
// the two ends every run in both texts. The lines `map` drops are blank.
bool blank_changes_keep_declaration_runs(const LineMap& map, LineList lines) {
    // Without backslash continuations the masked lines are the preprocessor
    // lines themselves, which the checks below never take for code.
    if (std::any_of(lines.begin(), lines.end(), [](std::string_view line) { return ends_with_backslash(line); })) {
        return false;
    }
    std::optional<std::uint64_t> previous_old;
    std::uint64_t previous_new = 0;
    // The lines kept one to one after the last line with something on it
    // (the spacing keeps most lines so) can neither change the runs nor stop
    // the walk: between each two of them with something on them stand the
    // same blank lines as before. They are passed over, and only the last of
    // them with something on it, which the walk goes on from, is looked for
    // once they end.
    std::uint64_t passed_old = 0;  // the last line passed over, while `passing`
    std::uint64_t passed_new = 0;
    bool passing = false;
    for (std::size_t old = 0; old < map.size(); ++old) {
        if (!map[old]) continue;
        const std::uint64_t now = *map[old];
        if (passing && old == passed_old + 1 && now == passed_new + 1 && now < lines.size()) {
            passed_old = old;
            passed_new = now;
            continue;
        }
        if (passing) {
            passing = false;
            std::uint64_t last = passed_new;
            while (last > previous_new && is_blank_line(lines[static_cast<std::size_t>(last)])) --last;
            *previous_old += last - previous_new;
            previous_new = last;
        }
        if (now >= lines.size() || (previous_old && now <= previous_new)) return false;
        const std::string_view line = lines[static_cast<std::size_t>(now)];
        if (is_blank_line(line)) continue;
        if (previous_old) {
            for (std::uint64_t between = previous_new + 1; between < now; ++between) {
                if (!is_blank_line(lines[static_cast<std::size_t>(between)])) return false;
            }
            const bool blank_before = old - *previous_old > 1;
            const bool blank_now = now - previous_new > 1;
            if (blank_before != blank_now) {
                const std::string_view first = lines[static_cast<std::size_t>(previous_new)];
                const bool kept = ends_every_run(first) || (continues_no_statement(first) && ends_every_run(line));
                if (!kept) return false;
            }
        }
        previous_old = old;
        previous_new = now;
        passing = true;
        passed_old = old;
        passed_new = now;
    }
    return true;
}

Status<FormatError> align_comments(Document& document, const Settings& settings, std::uint64_t pass_cap) {
    if (!settings.align_comments) return Ok{};
    const std::optional<std::uint64_t> limit = alignment_limit(settings);
    CommentView view;
    Result<bool, FormatError> settled =
        settle(document.lines, pass_cap, "comment alignment",
               [&](LineList lines, std::vector<LineRewrite>& rewrites) {
                   comment_pass(lines, limit, view, rewrites);
               });
    if (!settled) return fail(std::move(settled).error());
    return Ok{};
}

bool previous_line_continues(LineList lines, std::uint64_t index) {
    LineWalk walk;
    for (std::uint64_t i = 0; i < index && i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const LineFrame frame = frame_line(walk, line);
        if (!scanned(frame)) continue;
        TokenizerState fresh;
        const ScannedLine scan = scan_text(line.substr(frame.prefix), scan_state(walk, frame, fresh), frame.conditional,
                                           frame.blank_start);
        note_code(walk, scan.has_code, scan.continues);
    }
    return walk.previous_continues;
}

std::vector<bool> preprocessor_line_mask(LineList lines) {
    std::vector<bool> mask(lines.size(), false);
    LineWalk walk;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const LineFrame frame = frame_line(walk, line);
        mask[i] = frame.masked;
        if (!scanned(frame)) continue;
        TokenizerState fresh;
        const ScannedLine scan = scan_text(line.substr(frame.prefix), scan_state(walk, frame, fresh), frame.conditional,
                                           frame.blank_start);
        note_code(walk, scan.has_code, scan.continues);
    }
    return mask;
}

}  // namespace kelvarine

// Declaration and comment alignment: neighbouring declarations get their
// top-level "::" in one column, and trailing comments that start in one column
// on neighbouring lines move left together, both by removing blanks only
// (beyond the one blank put on each side of "::" and before a comment).
// Strings, Hollerith constants and preprocessor lines are judged as the
// source buffer's line scans judge them. Both operations repeat their pass
// until the lines stop changing, at most `pass_cap` times; the line count
// never changes. Columns are byte offsets into a line, counted from 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "source/regions.hpp"
#include "transform/document.hpp"
#include "transform/passes/layout_post/lines.hpp"

namespace kelvarine {

// A line's usable top-level "::".
struct DeclarationAnchor {
    bool present = false;
    std::uint64_t position = 0;       // byte offset of the first ':' in the whole line ("!$ " prefix included)
    std::uint64_t blanks_before = 0;  // blanks and tabs directly before the "::"
    std::uint64_t blanks_after = 0;   // blanks and tabs directly after it

    bool operator==(const DeclarationAnchor&) const = default;
};

// Where the "::" would stand with exactly one blank before it.
constexpr std::uint64_t tight_column(const DeclarationAnchor& anchor) {
    return anchor.position - anchor.blanks_before + 1;
}

// A line's trailing comment as comment alignment sees it.
struct CommentAnchor {
    bool eligible = false;             // the comment may move
    std::uint64_t column = 0;          // byte offset of its '!' in the whole line
    std::uint64_t blanks_before = 0;   // whitespace directly before the '!' (never inside a literal)
    std::uint64_t comment_length = 0;  // bytes from the '!' to the line end

    bool operator==(const CommentAnchor&) const = default;
};

constexpr std::uint64_t tight_column(const CommentAnchor& anchor) {
    return anchor.column - anchor.blanks_before + 1;
}

// The brackets a continued statement leaves open: their depth, and the depths
// at which an at-sign context is open.
struct ColonContext {
    std::uint64_t depth = 0;
    std::vector<std::uint64_t> open_levels;

    bool empty() const { return depth == 0 && open_levels.empty(); }
    bool operator==(const ColonContext&) const = default;
};

// Far above the two passes real text needs; a text that has not settled by
// then would not settle at all.
inline constexpr std::uint64_t kAlignmentPassCap = 32;

// With align-declarations on: aligns the "::" of declaration blocks. Returns
// whether the line count or the length of some line differs from before (a
// change at equal length does not count), or Unsupported "declaration
// alignment entered a cycle before reaching a fixed point" when the lines
// still change in pass `pass_cap`.
Result<bool, FormatError> align_declarations(Document& document, const Settings& settings,
                                             std::uint64_t pass_cap = kAlignmentPassCap);

// Whether declaration alignment, settled on some lines, is settled on
// `lines` too, where `lines` are those lines with only blank lines put in and
// taken out (`map` from the settled lines to `lines`): true only when no
// stretch between two kept lines went from no blank line to some or back
// where both of its ends could belong to one declaration run. Gives false
// (align again) wherever a line of `lines` ends with a backslash, and
// wherever the ends of a changed stretch hold a comment, a preprocessor
// line, a "::" or an '&'.
bool blank_changes_keep_declaration_runs(const LineMap& map, LineList lines);

// With align-comments on: aligns trailing comments that share a column.
// Unsupported "comment alignment entered a cycle before reaching a fixed
// point" when the lines still change in pass `pass_cap`.
Status<FormatError> align_comments(Document& document, const Settings& settings,
                                   std::uint64_t pass_cap = kAlignmentPassCap);

// The anchor of one line (the text after a "!$ " prefix for a conditional
// line), carrying the literal and the open brackets of a continued statement
// from line to line. A "::" is an anchor only at bracket depth 0 (brackets
// still open from earlier lines of the statement count) and outside an
// at-sign context, with code before it and something after it.
DeclarationAnchor find_alignment_anchors(std::string_view text, TokenizerState& tokenizer, ColonContext& colons);

// The line scan of `text` with `state`, as `scan_conditional_line_regions`
// scans it (the same result and the same state after), told at once for a
// line that carries no literal in and either holds neither '!' nor '&' or
// holds no quote, H or '&' before its first '!'.
LineScanResult scan_alignment_line(TokenizerState& state, std::string_view text, bool conditional);

// Whether the declaration scan tells at once of `text`, reached with no
// literal carried in and opening with `blank_start` blanks and tabs: code
// stands first after them (no whitespace, no '!') and the text holds neither
// '&' nor "::", so it holds code, continues nothing, leaves the scan state
// empty and holds no anchor.
bool is_plain_code_line(std::string_view text, std::size_t blank_start);

// A line of the text and the text it is to take.
struct LineRewrite {
    std::uint64_t line = 0;  // 0-based line index
    std::string text;

    bool operator==(const LineRewrite&) const = default;
};

// One declaration of a group.
struct BlockMember {
    std::uint64_t line = 0;      // 0-based line index
    DeclarationAnchor anchor;    // always present
    std::uint64_t code_end = 0;  // where the line's trailing comment starts, or its length
};

// Writes the members of one group to `target` (only those whose text
// changes): aligned at the largest tight column when at least two of them
// can be, within `limit` bytes when one is given; every member gets one blank
// after the "::" and, unless aligned, one before it. A line that fitted in
// 132 columns keeps its text where the new one would not.
void rewrite_block_lines(LineList source, std::vector<LineRewrite>& target,
                         std::span<const BlockMember> group, std::optional<std::uint64_t> limit);

// Writes line `line` to `target` with its comment (at `column`, after
// `blanks_before` blanks) moved to `target_column`, when that changes it.
void rewrite_run_line(LineList source, std::vector<LineRewrite>& target, std::uint64_t line,
                      std::uint64_t column, std::uint64_t blanks_before, std::uint64_t target_column);

// Whether the statement of the nearest earlier line with code ends with a
// continuation '&', judged by the line scans from the top of the text
// (preprocessor lines and lines inside a continued literal hold no code).
// Linear in `index`; the passes keep the same answer as they go.
bool previous_line_continues(LineList lines, std::uint64_t index);

// One flag per line: a preprocessor line ('#' or "??" after blanks, unless a
// string continued into the line takes it) and every line a backslash chain
// continues from one.
std::vector<bool> preprocessor_line_mask(LineList lines);

}  // namespace kelvarine

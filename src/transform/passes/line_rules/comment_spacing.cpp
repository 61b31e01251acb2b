/*
 * Sets the blanks of a line's comment: the gap between the code and its `!`, and the blank after
 * the `!`. Protected comments and comments holding only whitespace are left as written, while a
 * comment shaped like an assignment also has its operators respaced. `CommentSpacingInput`
 * supplies the starting tokenizer state and the line as it was before the other rules. That
 * earlier text lets the gap narrow when those rules lengthened the code, so the comment keeps its
 * column.
 */
#include "transform/passes/line_rules/comment_spacing.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "base/ascii.hpp"
#include "transform/passes/line_rules/common.hpp"

namespace kelvarine {
namespace {

// The code of a line before its comment (scanned from an empty state),
// without whitespace at either end: its length.
std::int64_t trimmed_code_length(std::string_view text) {
    const std::optional<std::uint64_t> bang = comment_start(text);
    std::string_view code = text.substr(0, bang.value_or(text.size()));
    // Only the trimmed length is compared between the two texts, so changes to indentation or
    // trailing blanks do not count.
    return static_cast<std::int64_t>(trim_line_whitespace(code).size());
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_blank_or_tab(text[i])) ++i;
    return i;
}

// A letter, then letters, digits and `_`; the position after it, or none.
std::optional<std::size_t> skip_name(std::string_view text, std::size_t i) {
    if (i >= text.size() || !is_ascii_letter(text[i])) return std::nullopt;
    while (i < text.size() && is_name_byte(text[i])) ++i;
    return i;
}

}  // namespace

bool is_protected_comment(std::string_view comment) {
    if (comment.size() < 2 || comment[0] != '!') return false;
    const char second = comment[1];
    // Letters followed directly by `$` or `*`, as in "!abc$ x", also protect; "!" alone is too
    // short.
    if (second == '!' || second == '$' || second == '>' || second == '<' || second == '*') return true;
    std::size_t i = 1;
    while (i < comment.size() && is_ascii_letter(comment[i])) ++i;
    return i > 1 && i < comment.size() && (comment[i] == '$' || comment[i] == '*');
}

// Matches `! name[%name][(...)] =` with blanks allowed between the parts. "! x%y(i) = 1" matches,
// but "! a == b", "! a => b" and "! a /= b" do not, because their `=` belongs to a longer
// operator.
bool is_commented_assignment(std::string_view comment) {
    std::optional<std::size_t> at = skip_name(comment, skip_blanks(comment, 1));
    if (!at) return false;
    std::size_t i = skip_blanks(comment, *at);
    if (i < comment.size() && comment[i] == '%') {
        at = skip_name(comment, i + 1);
        if (!at) return false;
        i = skip_blanks(comment, *at);
    }
    if (i < comment.size() && comment[i] == '(') {
        const std::size_t close = comment.find(')', i);
        if (close == std::string_view::npos || comment.substr(i, close - i).find('!') != std::string_view::npos) {
            return false;
        }
        i = skip_blanks(comment, close + 1);
    }
    if (i >= comment.size() || comment[i] != '=') return false;
    // At least `!` and one letter precede `i`, so `i - 1` stays inside the comment.
    const char before = comment[i - 1];
    if (before == '/' || before == '<' || before == '=' || before == '>') return false;
    return i + 1 >= comment.size() || (comment[i + 1] != '=' && comment[i + 1] != '>');
}

void comment_spacing_rule_into(std::string& out, std::string_view text, const CommentSpacingInput& input) {
    // The state is copied so the caller's input is not advanced.
    TokenizerState state = input.state;
    const std::optional<std::uint64_t> bang = find_comment_start(state, text);
    if (!bang) {
        out.assign(text);
        return;
    }
    const std::string_view comment = text.substr(*bang);
    if (is_protected_comment(comment) || std::all_of(comment.begin() + 1, comment.end(), is_line_whitespace)) {
        out.assign(text);
        return;
    }

    std::string respaced;
    std::string_view body = comment;
    if (is_commented_assignment(comment)) {
        respaced = respace_operator_text(comment);
        body = respaced;
    }

    // Positive when the rules shortened the code and negative when they lengthened it.
    const std::int64_t shrink =
        input.continues ? 0 : trimmed_code_length(input.before_rules) - trimmed_code_length(text);
    const std::string_view before = text.substr(0, *bang);
    const std::size_t indentation = skip_blanks(before, 0);
    std::size_t code_end = before.size();
    while (code_end > indentation && is_line_whitespace(before[code_end - 1])) --code_end;

    if (code_end == indentation) {
        out.assign(before);
    } else {
        const auto trailing = static_cast<std::int64_t>(before.size() - code_end);
        // With 4 trailing blanks and code grown by 2, the gap is min(4, 2) = 2. Shortened code
        // never widens the gap, and the gap is never below one blank.
        const std::int64_t gap = std::min(std::max<std::int64_t>(trailing, 1),
                                          std::max<std::int64_t>(1, trailing + shrink));
        out.assign(before.substr(0, code_end));
        out.append(static_cast<std::size_t>(gap), ' ');
    }
    out += '!';
    const std::string_view after_bang = body.substr(1);
    // Next to a plain comment, an existing leading blank is kept as written; otherwise exactly one
    // blank follows the `!`.
    if (input.plain_comment_neighbour && !after_bang.empty() && is_blank_or_tab(after_bang[0])) {
        out += after_bang;
    } else {
        out += ' ';
        out += after_bang.substr(skip_blanks(after_bang, 0));
    }
}

}  // namespace kelvarine

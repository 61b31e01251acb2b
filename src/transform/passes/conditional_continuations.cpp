#include "transform/passes/conditional_continuations.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "base/ascii.hpp"
#include "source/buffer.hpp"

namespace kelvarine {
namespace {

// Where the blank goes: right after a "!$" that starts the line (after blanks
// and tabs) and is directly followed by '&'.
std::optional<std::size_t> sentinel_blank_position(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    if (i + 2 >= line.size() || line[i] != '!' || line[i + 1] != '$' || line[i + 2] != '&') return std::nullopt;
    return i + 2;
}

// The length of the text `document_lf_text` would join.
std::size_t joined_length(const Document& document) {
    if (document.lines.empty()) return 0;
    std::size_t size = document.lines.size() - 1 + (document.ends_with_newline ? 1 : 0);
    for (const DocumentLine& line : document.lines) size += line.size();
    return size;
}

}  // namespace

Result<PassOutcome, FormatError> add_sentinel_blank(Document& document) {
    // Only a line that starts with "!$&" takes the blank, and most texts hold
    // none: the line scan that tells which lines are conditional is then not
    // needed, though a text too long to scan is refused all the same.
    const bool any_candidate = std::any_of(document.lines.begin(), document.lines.end(), [](const DocumentLine& line) {
        return sentinel_blank_position(line).has_value();
    });
    if (!any_candidate) {
        if (auto checked = check_text_length(joined_length(document)); !checked) return fail(std::move(checked).error());
        return PassOutcome::Unchanged;
    }
    const std::string text = document_lf_text(document);
    Result<SourceBuffer, FormatError> buffer = source_buffer_new(text);
    if (!buffer) return fail(std::move(buffer).error());
    const std::size_t count = std::min(buffer->lines.size(), document.lines.size());
    PassOutcome outcome = PassOutcome::Unchanged;
    for (std::size_t i = 0; i < count; ++i) {
        if (!buffer->lines[i].conditional) continue;
        const std::optional<std::size_t> position = sentinel_blank_position(document.lines[i]);
        if (!position) continue;
        std::string line(document.lines[i]);
        line.insert(*position, 1, ' ');
        document.lines[i] = line;
        outcome = PassOutcome::LinesEdited;
    }
    return outcome;
}

}  // namespace kelvarine

#include "transform/passes/canonical_end.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "format/engine.hpp"
#include "source/regions.hpp"
#include "source/syntax.hpp"

namespace kelvarine {
namespace {

// The completed text without its comment and the blanks before it.
std::string_view code_of_end_text(std::string_view text) {
    TokenizerState state;
    if (const std::optional<std::uint64_t> comment = find_comment_start(state, text)) text = text.substr(0, *comment);
    while (!text.empty() && is_line_whitespace(text.back())) text.remove_suffix(1);
    return text;
}

// The line with its code replaced by `code`: the indentation (and the "!$"
// sentinel with its blanks) before it stays, and so do the blanks before a
// trailing comment and the comment. None when the line keeps its text.
std::optional<std::string> completed_line(std::string_view line, const SourceLine& source, std::string_view code) {
    std::uint64_t start = source.content_start - source.line_start;
    std::uint64_t end = source.code_end - source.line_start;
    if (start > end || end > line.size()) return std::nullopt;
    while (start < end && is_blank_or_tab(line[start])) ++start;
    while (end > start && is_blank_or_tab(line[end - 1])) --end;
    // Compilers stop reading code at column 132: code that fitted must still fit.
    if (end <= kLongestFreeFormLine && start + code.size() > kLongestFreeFormLine) return std::nullopt;
    std::string rebuilt;
    rebuilt.reserve(line.size() + code.size());
    rebuilt.append(line.substr(0, start));
    rebuilt.append(code);
    rebuilt.append(line.substr(end));
    if (rebuilt == line) return std::nullopt;
    return rebuilt;
}

}  // namespace

Result<PassOutcome, FormatError> complete_end_statements(Document& document, const Settings& settings) {
    if (!settings.refactor_end) return PassOutcome::Unchanged;
    Result<SyntaxView, FormatError> view = build_syntax_view(document_lf_text(document));
    if (!view) return fail(std::move(view).error());
    const SourceBuffer buffer{view->lines, view->text};
    const std::vector<std::optional<std::string>> texts = completed_end_texts(buffer, view->statements, settings);

    PassOutcome outcome = PassOutcome::Unchanged;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::optional<std::string>& text = texts[i];
        if (!text) continue;
        const std::uint64_t line = view->statements[i].first_line;
        if (line >= document.lines.size() || line >= view->lines.size()) invariant_failed("complete_end_statements: line past the text");
        std::optional<std::string> rebuilt = completed_line(document.lines[line], view->lines[line], code_of_end_text(*text));
        if (!rebuilt) continue;
        document.lines[line] = std::move(*rebuilt);
        outcome = PassOutcome::LinesEdited;
    }
    return outcome;
}

}  // namespace kelvarine

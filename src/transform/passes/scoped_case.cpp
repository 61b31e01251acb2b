/*
 * Runs the identifier case pass over the Document's lines, then writes back the protected letters
 * it collected, and compares the result with the analysed text to choose the outcome, so a
 * respelling the restore undid entirely counts as no change.
 */
#include "transform/passes/scoped_case.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "transform/passes/case_pass/mod.hpp"

namespace kelvarine {
namespace {

// Skips a letter whose line or byte range lies outside the current line, and leaves a range alone
// when it already holds the recorded bytes.
bool restore_letters(std::vector<DocumentLine>& lines, const std::vector<ProtectedLetter>& letters) {
    bool restored = false;
    for (const ProtectedLetter& letter : letters) {
        if (letter.line >= lines.size()) continue;
        const std::string_view line = lines[letter.line];
        if (letter.end > line.size() || letter.end < letter.start) continue;
        if (line.substr(letter.start, letter.end - letter.start) == letter.bytes) continue;
        std::string restored_line(line);
        restored_line.replace(letter.start, letter.end - letter.start, letter.bytes);
        lines[letter.line] = restored_line;
        restored = true;
    }
    return restored;
}

// A differing line count counts as a change; otherwise each line is compared with its slice of the
// view's text, from line_start to line_end.
bool equals_analysed_text(const std::vector<DocumentLine>& lines, const SyntaxView& view) {
    if (lines.size() != view.lines.size()) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SourceLine& line = view.lines[i];
        if (std::string_view(view.text).substr(line.line_start, line.line_end - line.line_start) != lines[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

PassOutcome run_scoped_case(Document& document, const CaseContext& context) {
    std::vector<ProtectedLetter> letters;
    std::optional<DeclarationIndex> own;
    const DeclarationIndex& declarations = declarations_of(context, own);
    if (!run_case_pass(document.lines, context, declarations, &letters)) return PassOutcome::Unchanged;
    restore_letters(document.lines, letters);
    // Judged against the analysed text rather than the restore's result.
    return equals_analysed_text(document.lines, context.analysis) ? PassOutcome::Unchanged : PassOutcome::LinesEdited;
}

}  // namespace kelvarine

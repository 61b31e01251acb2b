#include "transform/passes/scoped_case.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "analysis/implicit.hpp"
#include "classify/words.hpp"
#include "source/tokens.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/mod.hpp"
#include "transform/passes/case_pass/syntax.hpp"
#include "transform/passes/provenance.hpp"

namespace kelvarine {
namespace {

// One piece of a letter of an IMPLICIT letter list, as written.
struct ProtectedLetter {
    std::string bytes;
    std::uint64_t line = 0;
    std::uint64_t start = 0;  // in the Document line
    std::uint64_t end = 0;
};

void protect_letter(const LogicalStatement& statement, const StatementSegment& segment, const LineToken& token,
                    std::span<const SourceLine> lines, std::vector<ProtectedLetter>& out) {
    const std::vector<LineRange> ranges =
        line_ranges_for(statement.pieces, segment.offset + token.start, segment.offset + token.end);
    std::size_t offset = 0;
    for (const LineRange& range : ranges) {
        if (range.line >= lines.size()) continue;
        const std::uint64_t length = range.end - range.start;
        const std::uint64_t line_start = lines[range.line].line_start;
        if (offset + length > token.text.size() || range.start < line_start) break;
        out.push_back(ProtectedLetter{std::string(token.text.substr(offset, length)), range.line,
                                      range.start - line_start, range.end - line_start});
        offset += length;
    }
}

// The letters of the IMPLICIT statements' letter lists, piece by piece.
void collect_segment_letters(const LogicalStatement& statement, const StatementSegment& segment,
                             std::span<const SourceLine> lines, std::vector<ProtectedLetter>& out) {
    if (!holds_folded(segment.text, "implicit")) return;
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(segment.text, state);
    const std::optional<std::size_t> head = statement_head(tokens);
    if (!head || !word_token_eq_ignore_case(tokens[*head], "implicit")) return;
    if (*head + 1 < tokens.size() && word_token_eq_ignore_case(tokens[*head + 1], "none")) return;
    // Specifications run between depth-0 commas.
    std::size_t begin = *head + 1;
    while (begin < tokens.size()) {
        std::size_t end = begin;
        while (end < tokens.size() && !(tokens[end].kind == TokenKind::Comma && tokens[end].depth == 0)) ++end;
        const std::span<const LineToken> spec(tokens.data() + begin, end - begin);
        if (const std::optional<LetterListBounds> bounds = implicit_letter_spec(spec)) {
            for (std::size_t i = bounds->open + 1; i < bounds->close && i < spec.size(); ++i) {
                if (spec[i].kind == TokenKind::Word && spec[i].text.size() == 1) {
                    protect_letter(statement, segment, spec[i], lines, out);
                }
            }
        }
        begin = end + 1;
    }
}

bool restore_letters(std::vector<std::string>& lines, const std::vector<ProtectedLetter>& letters) {
    bool restored = false;
    for (const ProtectedLetter& letter : letters) {
        if (letter.line >= lines.size()) continue;
        std::string& line = lines[letter.line];
        if (letter.end > line.size() || letter.end < letter.start) continue;
        if (std::string_view(line).substr(letter.start, letter.end - letter.start) == letter.bytes) continue;
        line.replace(letter.start, letter.end - letter.start, letter.bytes);
        restored = true;
    }
    return restored;
}

bool equals_analysed_text(const std::vector<std::string>& lines, const SyntaxView& view) {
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
    for (const LogicalStatement& statement : context.analysis.statements) {
        for (const StatementSegment& segment : statement.segments) {
            collect_segment_letters(statement, segment, context.analysis.lines, letters);
        }
    }
    std::optional<DeclarationIndex> own;
    const DeclarationIndex& declarations = declarations_of(context, own);
    if (!run_case_pass(document.lines, context, declarations)) return PassOutcome::Unchanged;
    restore_letters(document.lines, letters);
    return equals_analysed_text(document.lines, context.analysis) ? PassOutcome::Unchanged : PassOutcome::LinesEdited;
}

}  // namespace kelvarine

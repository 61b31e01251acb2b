/*
 * Respells project macro names in a document to the case of their definitions, without changing
 * which token the preprocessor sees. MacroSpellings decides for each word: a project macro name
 * gets its defined spelling, unless this text defines it or the define option names it, in any
 * case. respell_macro_names gives up when the text has an include line. Otherwise it runs a
 * line-by-line pass over code lines, then a second pass that rewrites names a continuation splits
 * across lines, one piece per line.
 */
#include "transform/passes/case_pass/macros.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/result.hpp"
#include "classify/words.hpp"
#include "source/tokens.hpp"
#include "transform/edit.hpp"
#include "transform/passes/provenance.hpp"

namespace kelvarine {
namespace {

// The spelling a word takes: none for a name the preprocessor may know in
// this text, where another spelling is another token.
struct MacroSpellings {
    const ProjectContext& project;
    const MacrosInEffect& in_effect;

    std::optional<std::string_view> of(std::string_view word) const {
        // map_get_lowercase matches the word in any case, so `maxlen` finds a name defined as
        // `MaxLen` and yields `MaxLen`.
        const std::optional<std::string_view> spelling = map_get_lowercase(project.macro_names, word);
        // A name that this text defines may be matched by the preprocessor by its exact case, so
        // changing its case would change whether it expands.
        if (!spelling || set_contains_lowercase(in_effect.defined_here, word)) return std::nullopt;
        for (const Define& define : in_effect.defines) {
            // Define names are compared folded, so both `MAXLEN` and `maxlen` in the define option
            // block the word `MaxLen`.
            if (fold_ascii(define.name) == fold_ascii(word)) return std::nullopt;
        }
        return spelling;
    }
};

// Whether a preprocessor line includes a file: `#include` or `# include`.
bool is_hash_include(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && is_line_whitespace(line[at])) ++at;
    if (at >= line.size() || line[at] != '#') return false;
    ++at;
    while (at < line.size() && is_line_whitespace(line[at])) ++at;
    // The directive name is matched ignoring case, so `#INCLUDE` counts as well.
    return starts_with_folded(line.substr(at), "include");
}

// A header may define any macro, so one include line anywhere makes every name possibly known to
// the preprocessor, and the caller then respells nothing.
bool includes_a_header(const SyntaxView& view) {
    for (const SourceLine& line : view.lines) {
        if (line.kind != LineKind::Preprocessor) continue;
        // line_start and line_end are offsets into the view's whole text, not into a document
        // line.
        if (is_hash_include(std::string_view(view.text).substr(line.line_start, line.line_end - line.line_start))) {
            return true;
        }
    }
    return false;
}

// Assigns only when the text differs, so callers can OR the result into their changed flag.
bool replace_if_changed(std::string& line, std::string rebuilt) {
    if (rebuilt == line) return false;
    line = std::move(rebuilt);
    return true;
}

// Lines the source model does not tokenize (blank, comment and directive
// comment lines) leave the carried literal state as it was: a comment line
// may stand inside a continued string, and its quotes close nothing.
bool carries_state_through(LineKind kind) {
    switch (kind) {
        case LineKind::Blank:
        case LineKind::Comment:
        case LineKind::DirectiveComment: return true;
        case LineKind::Code:
        case LineKind::Preprocessor: return false;
    }
    return false;
}

// Tokenizes each code line with state carried from the previous code line, so a literal continued
// across lines keeps its words out of the rewrite.
bool respell_lines(Document& document, const SyntaxView& view, const MacroSpellings& spellings) {
    bool changed = false;
    TokenizerState state;
    bool after_preprocessor = false;
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        std::string& line = document.lines[i];
        // Lines past the end of the view have no kind and are tokenized as code.
        if (i < view.lines.size()) {
            const LineKind kind = view.lines[i].kind;
            // Preprocessor lines are never rewritten, and they break the chain of carried literal
            // state.
            if (kind == LineKind::Preprocessor) {
                after_preprocessor = true;
                continue;
            }
            if (carries_state_through(kind)) continue;
        }
        // State carried over a directive is dropped: the next code line is tokenized from fresh
        // state.
        if (after_preprocessor) {
            state = TokenizerState{};
            after_preprocessor = false;
        }
        EditList edits{line};
        for (const LineToken& token : tokenize_line(line, state)) {
            // Only word tokens are considered, so text the tokenizer marks as a string or comment
            // keeps its case.
            if (token.kind != TokenKind::Word) continue;
            if (const std::optional<std::string_view> spelling = spellings.of(token.text)) {
                record_edit(edits, token.start, token.end, *spelling);
            }
        }
        if (edits.edits.empty()) continue;
        changed = replace_if_changed(line, apply_edits(std::move(edits))) || changed;
    }
    return changed;
}

// Handles names that a line continuation splits into pieces, which respell_lines cannot see as one
// word, and writes each piece of the spelling into its own line.
bool respell_split_names(Document& document, const SyntaxView& view, const MacroSpellings& spellings) {
    bool changed = false;
    for (const LogicalStatement& statement : view.statements) {
        // Only statements whose end_line is at least two past first_line are searched.
        if (statement.end_line - statement.first_line < 2) continue;
        for (const StatementSegment& segment : statement.segments) {
            TokenizerState state;
            // Each segment is tokenized from fresh state; segment.offset maps token offsets back
            // into the statement for line_ranges_for.
            for (const LineToken& token : tokenize_line(segment.text, state)) {
                if (token.kind != TokenKind::Word) continue;
                const std::optional<std::string_view> spelling = spellings.of(token.text);
                // Skips words already spelled right and spellings of another length, since each
                // piece is overwritten in place.
                if (!spelling || *spelling == token.text || spelling->size() != token.text.size()) continue;
                const std::vector<LineRange> ranges =
                    line_ranges_for(statement.pieces, segment.offset + token.start, segment.offset + token.end);
                std::uint64_t total = 0;
                for (const LineRange& range : ranges) total += range.end - range.start;
                // A name lying inside one line was handled by respell_lines, and the pieces must
                // add up to the spelling exactly. For `MaxLen` split as `max` and `len`, the
                // ranges are 3 and 3, total 6, so the two lines get `Max` and `Len`.
                if (ranges.size() < 2 || total != spelling->size()) continue;
                std::uint64_t offset = 0;
                for (const LineRange& range : ranges) {
                    const std::uint64_t length = range.end - range.start;
                    // Every range must lie in both the document and the view; otherwise
                    // invariant_failed is called.
                    if (range.line >= document.lines.size() || range.line >= view.lines.size()) {
                        invariant_failed("respell_macro_names: a range past the document");
                    }
                    // range.start is an offset into the view's text; subtracting the line's start
                    // gives the column in the document line.
                    const std::uint64_t start = range.start - view.lines[range.line].line_start;
                    std::string& line = document.lines[range.line];
                    EditList edits{line};
                    record_edit(edits, start, start + length, spelling->substr(offset, length));
                    offset += length;
                    if (edits.edits.empty()) continue;
                    changed = replace_if_changed(line, apply_edits(std::move(edits))) || changed;
                }
            }
        }
    }
    return changed;
}

}  // namespace

bool respell_macro_names(Document& document, const SyntaxView& view, const ProjectContext& project,
                         const MacrosInEffect& in_effect) {
    // With no project macros, or with an include line, nothing is respelled and false is returned.
    if (project.macro_names.empty() || includes_a_header(view)) return false;
    const MacroSpellings spellings{project, in_effect};
    // Both passes always run; the result is true when either of them changed a line.
    const bool lines = respell_lines(document, view, spellings);
    const bool split = respell_split_names(document, view, spellings);
    return lines || split;
}

}  // namespace kelvarine

/*
 * Puts one blank after the parenthesized control list of each WRITE statement on a line when
 * anything other than a blank, comment, continuation ampersand or semicolon follows it directly.
 * write_spacing_rule tokenizes the line; record_write_spacing_edits walks the tokens once and
 * records insertions into the edit list, which the caller applies.
 */
#include "transform/passes/line_rules/write_spacing.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/tokens.hpp"
#include "transform/edit.hpp"

namespace kelvarine {

std::string write_spacing_rule(std::string_view text, const TokenizerState& state) {
    // Copied so that tokenizing does not advance the caller's state.
    TokenizerState start = state;
    const std::vector<LineToken> tokens = tokenize_line(text, start);
    EditList edits{text};
    record_write_spacing_edits(edits, tokens);
    return apply_edits(std::move(edits));
}

void record_write_spacing_edits(EditList& edits, std::span<const LineToken> tokens) {
    const std::string_view text = edits.line;
    // Per bracket depth, the `(` of WRITE statements still waiting for the
    // first `)` of their depth: one walk finds every partner.
    std::vector<std::vector<std::size_t>> waiting;
    // Before the first WRITE( nothing waits: the walk starts there.
    const auto opens_write = [&](std::size_t i) {
        return i + 1 < tokens.size() && word_token_eq_ignore_case(tokens[i], "write") &&
               tokens[i + 1].kind == TokenKind::OpenParen;
    };
    std::size_t first = 0;
    while (first < tokens.size() && !opens_write(first)) ++first;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        // The first `)` at a waiting depth closes that WRITE's list, and nothing waits at that
        // depth afterwards.
        if (token.kind == TokenKind::CloseParen && token.depth < waiting.size() && !waiting[token.depth].empty()) {
            waiting[token.depth].clear();
            // A `)` at the line's end gets nothing; e.g. WRITE(*,*)X becomes WRITE(*,*) X.
            if (token.end < text.size()) {
                const char after = text[token.end];
                if (!is_line_whitespace(after) && after != '!' && after != '&' && after != ';') {
                    record_edit(edits, token.end, token.end, " ");
                }
            }
        }
        if (opens_write(i)) {
            const std::uint64_t depth = tokens[i + 1].depth;
            if (waiting.size() <= depth) waiting.resize(depth + 1);
            waiting[depth].push_back(i + 1);
        }
    }
}

}  // namespace kelvarine

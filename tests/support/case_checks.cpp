/*
 * Checks from outside that the scoped case step changes only the letter case of code words.
 * run_case_steps builds a canonicalize-only document and pass state, analyses it and runs the
 * step. check_case_steps_input hands that output, with the re-rendered input, to
 * case_only_violation. That comparison splits both texts into lines that keep their endings and
 * requires equal line counts, equal lengths and equal ASCII folding. A byte may differ only inside
 * a word range that code_words finds by retokenizing the input through the syntax view, and words
 * named in the kept table must keep their exact bytes.
 */
#include "support/case_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/buffer.hpp"
#include "source/logical_statement.hpp"
#include "source/regions.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "analysis/project/includes.hpp"
#include "transform/document.hpp"
#include "transform/passes/scoped_case.hpp"

namespace kelvarine::test {
namespace {

// The words of a "!$" line after its sentinel, with the literal state that
// "!$" lines carry among themselves: a line that does not take up a string
// carried to it is code from its start.
void conditional_code_words(std::string_view bytes, const SourceLine& line, TokenizerState& carried,
                            std::vector<std::pair<std::uint64_t, std::uint64_t>>& words) {
    // Tokens are found in the content after the sentinel, so prefix shifts them back to line
    // offsets; content starting 3 bytes in turns a token at 0..4 into 3..7.
    const std::uint64_t prefix = line.content_start - line.line_start;
    const std::string_view content = bytes.substr(prefix);
    // Only the region scan below is given `carried`, so it alone passes the literal state on to
    // the next "!$" line; its return value is not needed.
    TokenizerState start = line_tokens_entry_state(carried, content, true);
    for (const LineToken& token : tokenize_line(content, start)) {
        if (token.kind == TokenKind::Word) words.emplace_back(prefix + token.start, prefix + token.end);
    }
    (void)scan_conditional_line_regions(carried, content, true);
}

// The byte ranges of the text's word tokens in code, per line: the lines as
// the source model sees them, tokenized with the literal state carried over
// code lines, ordinary and "!$" lines each with their own; a directive
// comment's statement counts as code.
std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> code_words(const std::string& text) {
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> words;
    auto view = build_syntax_view(text);
    // A text the syntax view rejects yields no word ranges at all, so in case_only_violation every
    // differing byte then counts as outside a code word.
    if (!view.ok()) return words;
    words.resize(view->lines.size());
    TokenizerState state;
    // A separate state keeps a string left open in ordinary code from reaching a "!$" line, and
    // the reverse.
    TokenizerState conditional;
    for (std::size_t i = 0; i < view->lines.size(); ++i) {
        const SourceLine& line = view->lines[i];
        const std::string_view bytes =
            std::string_view(view->text).substr(line.line_start, line.line_end - line.line_start);
        // Preprocessor lines break the carried literal state.
        if (line.kind == LineKind::Preprocessor) state = TokenizerState{};
        if (line.conditional) {
            conditional_code_words(bytes, line, conditional, words[i]);
        } else if (line.kind == LineKind::Code) {
            for (const LineToken& token : tokenize_line(bytes, state)) {
                if (token.kind == TokenKind::Word) words[i].emplace_back(token.start, token.end);
            }
            // A string left open by a line that does not continue ends with
            // it, as the source model reads it.
            if (!line.continues) state = TokenizerState{};
        } else if (line.kind == LineKind::DirectiveComment) {
            // The statement is tokenized from a fresh state, apart from surrounding code, and
            // payload.start shifts its offsets back to the line.
            const JoinedRange payload = quindlefix_payload(bytes);
            TokenizerState fresh;
            const std::string_view statement = bytes.substr(payload.start, payload.end - payload.start);
            for (const LineToken& token : tokenize_line(statement, fresh)) {
                if (token.kind == TokenKind::Word) {
                    words[i].emplace_back(payload.start + token.start, payload.start + token.end);
                }
            }
        }
    }
    return words;
}

// Each piece keeps its '\n' and any '\r' before it, so a changed ending shows as a length or byte
// difference; a text without a final '\n' gives a last piece without one, and empty text gives
// none.
std::vector<std::string> split_lines_keeping_endings(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace

std::string case_only_violation(const std::string& input, const std::string& output, const NameTable* kept) {
    const std::vector<std::string> before = split_lines_keeping_endings(input);
    const std::vector<std::string> after = split_lines_keeping_endings(output);
    if (before.size() != after.size()) return "the line count changed";
    const auto words = code_words(input);
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Equal lengths keep byte index b valid in both lines below, and the fold check rejects
        // any change beyond ASCII letter case before word positions are consulted.
        if (before[i].size() != after[i].size()) return "line " + std::to_string(i) + " changed its length";
        if (fold_ascii(before[i]) != fold_ascii(after[i])) return "line " + std::to_string(i) + " folds differently";
        for (std::size_t b = 0; b < before[i].size(); ++b) {
            if (before[i][b] == after[i][b]) continue;
            // Word ranges are half-open byte offsets into the input line, so a word at 6..9 admits
            // changes at bytes 6, 7 and 8 only.
            const bool in_word = i < words.size() && std::any_of(words[i].begin(), words[i].end(), [&](const auto& w) {
                                     return w.first <= b && b < w.second;
                                 });
            if (!in_word) {
                return "line " + std::to_string(i) + " changed outside a code word: " + before[i] + " became " +
                       after[i];
            }
        }
        // The macro check needs word ranges, so it is skipped without a table or for lines past
        // those the syntax view produced.
        if (kept == nullptr || i >= words.size()) continue;
        for (const auto& [start, end] : words[i]) {
            const std::string_view word = std::string_view(before[i]).substr(start, end - start);
            // Membership is tested on the word as the input spells it, but the comparison is
            // byte-exact, so a kept name must leave the step unchanged in every letter.
            if (set_contains_lowercase(*kept, word) && word != std::string_view(after[i]).substr(start, end - start)) {
                return "line " + std::to_string(i) + " respelled a macro name: " + before[i] +
                       " became " + after[i];
            }
        }
    }
    // The empty string means no violation; callers test it with empty().
    return "";
}


CaseStepsResult run_case_steps(std::string_view text, const SourceFacts& facts, const ProjectContext& project,
                               LookupMemo* memo) {
    CaseStepsResult result;
    Settings settings;
    settings.mode = FormatMode::CanonicalizeOnly;
    Document document = document_from_text(text);
    document.keep_line_endings = true;  // as the canonicalize modes keep them
    // The pass state starts from an empty analysis snapshot, which ensure_analysis must fill from
    // the document before the case context is built from it.
    PassState state{AnalysisSnapshot{}, project, facts, settings, memo};
    if (!ensure_analysis(state.analysis, document).ok()) {
        result.error = "the text could not be analysed";
        return result;
    }
    result.case_outcome = run_scoped_case(document, case_context_for(state, document));
    result.text = render_document(document);
    return result;
}

std::optional<std::string> check_case_steps_input(std::string_view text) {
    auto facts = facts_for_source(std::string_view("/fuzz/input.F90"), text);
    if (!facts.ok()) return std::nullopt;
    ProjectContext project = new_project_context();
    // The fuzz input is registered under the same path its facts were built for.
    add_source_to_context(project, "/fuzz/input.F90", *facts, SourceFacts(*facts));
    // One macro name gives case_only_violation a kept word, so inputs that spell it in any case
    // exercise the byte-exact rule.
    record_spelling(project.macro_names, "MyFlag");
    project.has_project = true;
    const CaseStepsResult result = run_case_steps(text, *facts, project);
    // Inputs whose facts or analysis fail are skipped rather than reported.
    if (result.error) return std::nullopt;
    // Rendering joins lines with the majority ending; compare like with like.
    Document input = document_from_text(text);
    input.keep_line_endings = true;
    // The project's macro table doubles as the kept set.
    const std::string violation = case_only_violation(render_document(input), result.text, &project.macro_names);
    if (violation.empty()) return std::nullopt;
    return "case steps: " + violation;
}

}  // namespace kelvarine::test

/*
 * Makes the name in a program unit's END statement match the spelling of the unit's own name.
 * name_end_statements passes every segment of every statement to respell_segment. That function
 * keeps segments that begin with END, reads the kind and name token with read_end_name, and maps
 * the name back to its physical line ranges. matching_unit then climbs the scope tree to the unit
 * the END closes, and spread_spelling queues per-line edits into `pending`. Only after every
 * segment is read are the edits applied, line by line, so no edit shifts the offsets another
 * segment relies on.
 */
#include "transform/passes/named_end.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "source/tokens.hpp"
#include "transform/edit.hpp"
#include "transform/passes/case_pass/syntax.hpp"
#include "transform/passes/provenance.hpp"

namespace kelvarine {
namespace {

// The kind an END segment closes and the index of its name token.
struct EndName {
    ScopeKind kind = ScopeKind::File;
    std::size_t name = 0;
};

bool is_word(const std::vector<LineToken>& tokens, std::size_t index) {
    return index < tokens.size() && tokens[index].kind == TokenKind::Word;
}

// The segment's text after blanks and a label begins with END.
bool starts_with_end(std::string_view text) {
    // Digits are skipped along with blanks, so a statement label such as `100 end` still counts as
    // an END segment.
    std::size_t i = 0;
    while (i < text.size() && (is_line_whitespace(text[i]) || is_ascii_digit(text[i]))) ++i;
    return starts_with_folded(text.substr(i), "end");
}

// Reads `END kind name`, `END BLOCK DATA name` or `ENDkind name`, the name
// being the segment's last token.
std::optional<EndName> read_end_name(const std::vector<LineToken>& tokens) {
    std::size_t head = 0;
    while (head < tokens.size() && tokens[head].kind == TokenKind::Number) ++head;
    if (!is_word(tokens, head)) return std::nullopt;
    std::optional<EndName> found;
    if (equals_folded(tokens[head].text, "end")) {
        // BLOCK is no unit word, so this split form is matched before the lookup: for `end block
        // data Init`, head is 0 and the name index is 3.
        if (is_word(tokens, head + 2) && equals_folded(tokens[head + 1].text, "block") &&
            equals_folded(tokens[head + 2].text, "data")) {
            found = EndName{ScopeKind::Procedure, head + 3};
        } else if (is_word(tokens, head + 1)) {
            if (const std::optional<ScopeKind> kind = unit_kind_from_word(tokens[head + 1].text)) {
                found = EndName{*kind, head + 2};
            }
        }
    } else if (const std::optional<std::string> target = end_compound_target(tokens[head].text)) {
        if (const std::optional<ScopeKind> kind = unit_kind_from_word(*target)) found = EndName{*kind, head + 1};
    }
    // The name must be the segment's last token and a word: for a bare `end subroutine`, the name
    // index 2 equals the token count, so nothing is found.
    if (!found || !is_word(tokens, found->name) || found->name + 1 != tokens.size()) return std::nullopt;
    return found;
}

// The innermost scope around `line` of `kind` whose name is `name` but for
// letter case.
const Scope* matching_unit(const ScopeTree& scopes, std::uint64_t line, ScopeKind kind, std::string_view name) {
    if (scopes.scopes.empty()) return nullptr;
    // A line past the per-line table starts the climb at scope 0.
    std::uint64_t index = line < scopes.line_scope.size() ? scopes.line_scope[line] : 0;
    const std::string folded = fold_ascii(name);
    while (index < scopes.scopes.size()) {
        const Scope& scope = scopes.scopes[index];
        const bool named_alike =
            scope.name && scope.name->size() == name.size() && fold_ascii(*scope.name) == folded;
        if (scope.kind == kind && named_alike) return &scope;
        // The root scope has no parent, so the climb ends there without a match.
        if (!scope.parent) break;
        index = *scope.parent;
    }
    return nullptr;
}

// Queues the respelling of the END name of one segment, if it has one. The
// lists of `pending` (one per line of the first `line_count`) are made for
// the first respelling: most texts name every END as its unit is named.
void respell_segment(const SyntaxView& syntax, const ScopeTree& scopes, const LogicalStatement& statement,
                     const StatementSegment& segment, std::size_t line_count,
                     std::vector<std::vector<PendingEdit>>& pending) {
    // This cheap text test spares tokenizing the many segments that are not END statements.
    if (!starts_with_end(segment.text)) return;
    TokenizerState state;
    // A fresh state tokenizes the segment as text of its own, and token offsets are relative to
    // segment.offset.
    const std::vector<LineToken> tokens = tokenize_line(segment.text, state);
    const std::optional<EndName> end = read_end_name(tokens);
    if (!end) return;
    const LineToken& name = tokens[end->name];
    const std::vector<LineRange> ranges =
        line_ranges_for(statement.pieces, segment.offset + name.start, segment.offset + name.end);
    if (ranges.empty()) return;
    for (const LineRange& range : ranges) {
        // If any piece falls beyond the lines both the document and the syntax hold, the whole
        // name is left alone rather than half respelled.
        if (range.line >= line_count) return;
    }
    const Scope* unit = matching_unit(scopes, ranges.front().line, end->kind, name.text);
    // An END that already spells the name exactly needs no edit.
    if (unit == nullptr || *unit->name == name.text) return;
    // `pending` stays empty until the first respelling, and an empty `pending` makes the apply
    // loop below do nothing.
    if (pending.empty()) pending.resize(line_count);
    spread_spelling(*unit->name, ranges, syntax.lines, pending);
}

}  // namespace

std::optional<ScopeKind> unit_kind_from_word(std::string_view word) {
    if (equals_folded(word, "module")) return ScopeKind::Module;
    if (equals_folded(word, "submodule")) return ScopeKind::Submodule;
    if (equals_folded(word, "program")) return ScopeKind::Program;
    // blockdata maps to Procedure, the same kind the split END BLOCK DATA form gets.
    if (equals_folded(word, "function") || equals_folded(word, "subroutine") || equals_folded(word, "procedure") ||
        equals_folded(word, "blockdata")) {
        return ScopeKind::Procedure;
    }
    if (equals_folded(word, "interface")) return ScopeKind::Interface;
    if (equals_folded(word, "type")) return ScopeKind::DerivedType;
    return std::nullopt;
}

PassOutcome name_end_statements(Document& document, const SyntaxView& syntax, const ScopeTree& scopes) {
    // Both counts bound the lines, so every index in `pending` is valid in both the document and
    // the syntax.
    const std::size_t line_count = std::min(document.lines.size(), syntax.lines.size());
    std::vector<std::vector<PendingEdit>> pending;
    for (const LogicalStatement& statement : syntax.statements) {
        for (const StatementSegment& segment : statement.segments) {
            respell_segment(syntax, scopes, statement, segment, line_count, pending);
        }
    }
    PassOutcome outcome = PassOutcome::Unchanged;
    for (std::size_t line = 0; line < pending.size(); ++line) {
        if (pending[line].empty()) continue;
        EditList edits{document.lines[line]};
        for (const PendingEdit& edit : pending[line]) record_edit(edits, edit.start, edit.end, edit.text);
        std::string rebuilt = apply_edits(std::move(edits));
        // The outcome becomes LinesEdited only when rebuilding actually changed the text.
        if (rebuilt != document.lines[line]) {
            document.lines[line] = std::move(rebuilt);
            outcome = PassOutcome::LinesEdited;
        }
    }
    return outcome;
}

}  // namespace kelvarine

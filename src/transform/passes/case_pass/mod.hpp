// The identifier case pass over one text: every word of every statement is
// asked for the spelling of its declaration (token resolution, then the
// project-wide binding), with the ASSOCIATE and SELECT constructs tracked as
// the walk goes, and the answers are written back onto the physical lines
// after the whole walk, so every lookup sees the text as analysed. Reads the
// shared context and facts only; never fails; only word bytes change.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "analysis/declarations/facts.hpp"
#include "source/logical_statement.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// `first_piece_line` over two pieces or more.
std::optional<std::uint64_t> first_of_pieces_line(std::span<const StatementPiece> pieces, std::uint64_t joined_start,
                                                  std::uint64_t joined_end);

// The document line of the first piece that the joined range [joined_start,
// joined_end) overlaps: the line of the first range `line_ranges_for` gives,
// found without building them; none when it gives none. Asked for every
// word: most statements are one piece, answered here.
inline std::optional<std::uint64_t> first_piece_line(std::span<const StatementPiece> pieces,
                                                     std::uint64_t joined_start, std::uint64_t joined_end) {
    if (pieces.size() != 1) return first_of_pieces_line(pieces, joined_start, joined_end);
    const StatementPiece& piece = pieces.front();
    const std::uint64_t end = std::min<std::uint64_t>(piece.joined_end, joined_end);
    if (end > std::max<std::uint64_t>(piece.joined_start, joined_start)) return piece.line_index;
    return std::nullopt;
}

// `first_piece_line` for the words of one statement, asked mostly in text
// order: the search for the first piece goes on from where the last word's
// ended instead of starting over, so a statement of many pieces is passed
// once rather than searched for every word. A word asked before the last
// one is searched for from the front, with the same answer.
class PieceCursor {
public:
    explicit PieceCursor(std::span<const StatementPiece> pieces = {}) : pieces_(pieces) {}
    std::optional<std::uint64_t> first_line(std::uint64_t joined_start, std::uint64_t joined_end) {
        if (pieces_.size() == 1) return first_piece_line(pieces_, joined_start, joined_end);
        return first_line_of_many(joined_start, joined_end);
    }

private:
    std::optional<std::uint64_t> first_line_of_many(std::uint64_t joined_start, std::uint64_t joined_end);

    std::span<const StatementPiece> pieces_;
    std::size_t at_ = 0;       // every piece before it ends at or before `start_`
    std::uint64_t start_ = 0;  // the start asked last
};

// The scopes around a line that the answer of a plain name there depends on
// (`resolve_plain_name` with the binding it sets): those the scope tables,
// the enclosing procedure, the implicit rules and the facts answer by. The
// walk answers a plain name met again under the same scopes, with the same
// facts of its place, as it did before.
struct PlainScopes {
    std::uint64_t table_scope = 0;
    std::uint64_t unit_scope = 0;
    std::uint64_t implicit_scope = 0;
    std::uint64_t facts_scope = 0;  // one past the innermost record's scope index; 0 for none

    auto operator<=>(const PlainScopes&) const = default;
};
PlainScopes plain_scopes_at(const CaseContext& context, const DeclarationIndex& declarations, std::uint64_t line);

// `plain_scopes_at` for the lines of one walk, which asks it at every line it
// moves to: the tables read are found once, and the innermost facts record of
// a line is read off the memo's lines where it keeps them.
class PlainScopesReader {
public:
    PlainScopesReader(const CaseContext& context, const DeclarationIndex& declarations);
    PlainScopes at(std::uint64_t line) const;

private:
    const CaseContext* context_;
    std::span<const std::uint32_t> table_scope_;
    std::span<const std::uint32_t> unit_scope_;
    const DeclarationIndex* declarations_;  // its implicit-typing scopes
    const SourceFacts* selected_;
    std::optional<std::span<const ScopeFacts* const>> innermost_;  // by facts line, when the memo keeps them
};

// The FUNCTION names of the text that double as result variables: those
// without a RESULT clause whose own scope declares them.
NameTable result_variable_table(const SyntaxView& view, const DeclarationIndex& declarations);

// One piece of a letter of an IMPLICIT letter list, as written.
struct ProtectedLetter {
    std::string bytes;
    std::uint64_t line = 0;
    std::uint64_t start = 0;  // in the Document line
    std::uint64_t end = 0;

    bool operator==(const ProtectedLetter&) const = default;
};

// Respells the words of `lines` (the lines `context.analysis` was built
// from); true when a line changed. A text that includes a header whose
// macros are unknown keeps every word as written. With `letters`, the walk
// also appends there the letters of the IMPLICIT statements' letter lists,
// piece by piece in text order, from the tokens it reads anyway (none when
// every word is kept).
bool run_case_pass(EditableLines lines, const CaseContext& context, const DeclarationIndex& declarations,
                   std::vector<ProtectedLetter>* letters = nullptr);

}  // namespace kelvarine

// Statement recognizers: small text tests on one statement segment (assignment, procedure
// keyword, bracket depth, one-line WHERE/FORALL, module procedure, TYPE definition, IF THEN)
// that the classifier (classify/classifier) decides with. Relies on the region rules and the
// statement scanner of the source model. Every function is pure, keeps no state between calls,
// never fails and accepts any bytes (letters are ASCII only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "classify/classifier.hpp"
#include "source/scanner.hpp"
#include "source/tokens.hpp"

namespace kelvarine {

// Each recognizer is applied to a statement text after its label and construct name.

enum class AssignmentProbe : std::uint8_t {
    Assignment,
    NotAssignment,
    Undecided,  // no `=` at parenthesis depth 0; counts as not an assignment
};

// Decided by the first `=` at parenthesis depth 0 outside strings, Hollerith constants and the
// trailing comment: "==" is no assignment, "=>" only after a plain data reference.
AssignmentProbe assignment_probe(std::string_view text);

// An accepted SUBROUTINE or FUNCTION keyword.
struct ProcedureKeyword {
    std::uint64_t position = 0;                 // byte offset of the keyword in the text
    StatementKind kind = StatementKind::Other;  // Subroutine or Function

    bool operator==(const ProcedureKeyword&) const = default;
};

// The first SUBROUTINE or FUNCTION scanner token that is not a component (`%` before it), lies
// at bracket depth 0 and is followed by a name.
std::optional<ProcedureKeyword> find_procedure_keyword(std::string_view text);

struct BracketDepth {
    std::uint64_t depth = 0;           // `(` and `[` still open at the end of the text
    bool comma_at_depth_zero = false;  // a `,` outside every bracket

    bool operator==(const BracketDepth&) const = default;
};

// Bracket depth over the code of the text (never below 0).
BracketDepth bracket_depth(std::string_view text);

// Whether a WHERE or FORALL statement (its keyword `keyword_length` bytes long at the start of
// the text) carries an action statement after its parenthesised header.
bool is_one_line_construct(std::string_view text, std::size_t keyword_length);

// Whether a statement beginning with the nine letters PROCEDURE opens a separate module procedure.
bool is_module_procedure_stmt(std::string_view text);

// Whether a TYPE statement starts a derived-type definition (TYPE T, TYPE :: T, TYPE, ... :: T).
bool is_type_definition(std::string_view text);

// Whether the word THEN, in any case, stands in the code of the text.
bool is_if_then(std::string_view text);

// Every statement-scanner token of the text before its trailing comment, in order; the tokens
// view into `text`.
std::vector<ScannerToken> scan_statement_tokens(std::string_view text);

// Whether a scanner token's text is a word: it starts with a letter or `_`.
constexpr bool is_word_text(std::string_view text) {
    return !text.empty() && (is_ascii_letter(text[0]) || text[0] == '_');
}

// Copies, letter case as written, of the scanner tokens that start with a letter or `_`.
std::vector<std::string> statement_words(std::string_view text);

// The word `statement_words` holds at `index`, as a view into `text`, read
// without making that list; none past its end.
std::optional<std::string_view> statement_word_at(std::string_view text, std::size_t index);

// Whether the text holds a Hollerith count: digits that no letter or digit
// precedes, with an H (either case) right after them.
bool holds_hollerith_count(std::string_view text);

// Whether "subroutine" or "function" appears anywhere in the text, in any
// letter case. A word token equal to either is such an appearance, so a text
// without one holds no such word.
bool may_hold_procedure_word(std::string_view text);

// Whether the token at `index` is the END that begins an END statement: only numbers (a label)
// before it, and nothing or an END-able construct word after it (not FILE, not `=`).
bool is_end_statement(std::span<const LineToken> tokens, std::size_t index);

}  // namespace kelvarine

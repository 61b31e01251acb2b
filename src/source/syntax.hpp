// The statement analysis of one whole text: its physical lines, its logical
// statements, the class and a few facts of every statement segment, and the
// statement that holds each line. Relies on the source buffer, the statement
// joiner and the classifier. Promises: the view owns its text and describes
// exactly it; it is never changed after it is built (rebuild it instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "classify/classifier.hpp"
#include "source/buffer.hpp"
#include "source/logical_statement.hpp"
#include "source/tokens.hpp"

namespace kelvarine {

// Facts about one statement segment, read off its tokens (tokenized from a
// fresh state). Its first word is token 0, or token 1 after a label.
struct StatementFacts {
    bool declaration = false;       // a type spec or declaration attribute begins it
    bool format = false;            // the first word is FORMAT and `(` follows
    bool double_colon = false;      // "::" at bracket depth 0
    bool io_statement = false;      // PRINT, READ or WRITE in a statement-keyword position
    bool data = false;              // the first word is DATA and no "=" or "=>" at depth 0 follows
    bool slash_names = false;       // COMMON, NAMELIST, SAVE or BIND(...): slashes enclose names
    // The first word token anywhere is CALL, or a keyword argument `name =`
    // stands after `(` or after a comma inside brackets.
    bool call_or_keyword_argument = false;
    bool bind = false;              // a word BIND directly followed by `(`

    bool operator==(const StatementFacts&) const = default;
};

struct SyntaxView {
    std::string text;                                 // the analysed text, owned
    std::vector<SourceLine> lines;                    // offsets into `text`
    std::vector<LogicalStatement> statements;         // consecutive, covering every line
    std::vector<std::vector<StatementClass>> classes; // per statement, one per segment
    std::vector<std::vector<StatementFacts>> facts;   // per statement, one per segment
    std::vector<std::uint64_t> statement_of_line;     // per line, 0-based index into statements
    // Per statement, whether its joined text may read bytes of a character
    // string or Hollerith constant as code: its first line starts inside a
    // literal carried from an earlier line of its kind (ordinary and "!$"
    // lines carry theirs apart), or it mixes "!$" and plain lines and a
    // literal crosses a line end in it. A step that rewrites statement text
    // leaves such a statement as written.
    std::vector<bool> misreads_literal;
};

// Its flag of `misreads_literal` (false for an index past the flags).
bool statement_misreads_literal(const SyntaxView& view, std::size_t index);

// The facts of one segment from its tokens.
StatementFacts statement_facts(std::span<const LineToken> tokens);

// The view of a text; a text of 2^32 bytes or more is refused with
// "input exceeds the 4 GiB limit".
Result<SyntaxView, FormatError> build_syntax_view(std::string text);

// The view with its lines, statements and classes alone: `facts` and
// `misreads_literal` stay empty, `statement_of_line` is not filled, the
// statements carry no pieces and the classes no text (all else equals the
// whole view). What
// the declaration facts of a text read, at less cost than the whole view.
Result<SyntaxView, FormatError> build_statement_view(std::string text);

// The same, taking the class and facts of every segment whose text is also a
// segment of `earlier` from there (both depend on the segment's text alone),
// so that a text rebuilt after a few edits classifies only what the edits
// touched. `earlier` only needs its statements, classes and facts; they are
// moved out, and it is left fit only for destruction.
Result<SyntaxView, FormatError> build_syntax_view(std::string text, SyntaxView& earlier);

}  // namespace kelvarine

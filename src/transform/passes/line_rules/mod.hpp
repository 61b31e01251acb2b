// The line rules: the fixed sequence of rules that gives one line (or one
// joined statement) its canonical keyword case, spelling and spacing, and the
// driver that walks a Document's lines with what each line cannot show of
// its statement carried from the lines before it. Relies on the syntax view
// and scope tree of the current text (a CaseContext) and reads the shared
// settings, facts and project context through const references only. The
// rules never fail; the pass fails only when the text cannot be parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "base/format_error.hpp"
#include "base/result.hpp"
#include "source/regions.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "transform/document.hpp"
#include "transform/passes/line_rules/common.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// What the driver carries from one line of a statement to the next. Empty at
// the start, after a preprocessor line (but for a literal still open), and
// (its lists and declaration flags) after a line that does not continue.
struct LineRuleCarry {
    std::vector<std::uint8_t> open_bracket_kinds;  // the kOpenBracket kinds, innermost last
    std::vector<std::uint64_t> open_at_levels;     // bracket levels with an at-sign marker still open
    TokenizerState tokenizer_state;                // after the previous line
    bool double_colon_seen = false;                // a depth-0 "::" on an earlier line of the statement
    bool initializer_seen = false;                 // after it, a depth-0 "=" or "=>" and no depth-0 comma since
    bool continues = false;                        // the previous line continues
    bool operand_before_ampersand = false;         // the previous line ends, before its `&`, with an operand
    bool keyword_argument_statement = false;       // the continued statement has a CALL or keyword argument
    bool bind_statement = false;                   // the continued statement has a BIND(
    bool ends_with_percent = false;                // the previous line's last token before `&` is `%`
    bool ends_with_procedure_keyword = false;      // ... is the word SUBROUTINE or FUNCTION
    bool ends_with_name = false;                   // ... is a word
    bool ends_with_select = false;                 // ... is the word SELECT
    bool ends_with_comma = false;                  // ... is a comma

    bool operator==(const LineRuleCarry&) const = default;
};

// How the driver walks the lines: by default a blank line and a line holding
// only a comment get only what can change them (the comment spacing), the
// carry takes a code line's tokens from those the rules made of it, and the
// case rule skips the words it could only leave as written; the full road
// runs every rule over every line and every word and tokenizes each code part
// for the carry afresh, and is there for the tests that hold the two roads
// equal.
enum class LineRuleRoad : std::uint8_t { Shortcuts, Full };

// The rules of one line in their fixed order. `line` is the 0-based index of
// the line (of the first line, for a joined statement); `state` the
// tokenizer state at the text's start. Without a line context (a joined
// statement) the rules act as for a line without neighbours. The full road
// runs every rule and reads the tokens afresh wherever a rule may read them.
std::string apply_line_rules(std::string_view text, const CaseContext& context, const DeclarationIndex& index,
                             std::uint64_t line, const TokenizerState& state,
                             const std::optional<LineRuleLineContext>& line_context,
                             LineRuleRoad road = LineRuleRoad::Shortcuts);

// Runs the rules over every line of the text, replacing the lines that
// change. Gives whether any line changed; never fails.
Result<bool, FormatError> apply_line_rules_to_buffer(EditableLines lines, const CaseContext& context,
                                                     LineRuleRoad road = LineRuleRoad::Shortcuts);

// Builds the snapshot when it is empty, runs the rules over the document and
// drops the snapshot when a line changed. Fails only when the text cannot be
// parsed; the document is then untouched.
Result<PassOutcome, FormatError> run_line_rules_pass(PassState& state, Document& document);

// The context of line `i` from the carry, the lines as they stand and the view.
LineRuleLineContext build_line_rule_context(const LineRuleCarry& carry, LineList lines,
                                            std::uint64_t i, const SyntaxView& view);

// Updates the carry after line `i`, from the code part of the line as the
// view has it, its continues flag and the tokenizer state before the line.
// Both roads leave the same carry; the shortcuts skip the work whose result
// a line that does not continue drops.
void advance_line_rule_carry(LineRuleCarry& carry, std::string_view code, bool continues,
                             const TokenizerState& state, const SyntaxView& view, std::uint64_t i,
                             LineRuleRoad road = LineRuleRoad::Full);

// Scanned as a line from an empty tokenizer state, the code leaves no string
// or Hollerith constant open: it does not continue (no comment and no '&' at
// its end), or it has no quote and no digit right before an H.
bool leaves_no_literal_open(std::string_view code);

// How many of `line_tokens`, the tokens of the whole `line`, are the tokens
// of its code part `code`, which starts `lead` bytes into the line after its
// leading blanks, read from the same state: shifted back by `lead`, that many
// tokens are those `code` gives read afresh. None where the two readings could
// differ: the line does not hold the code there, a token starts in the
// leading blanks (a literal carried into the line), or a token other than a
// comment that begins right after the code reaches past it.
std::optional<std::size_t> code_tokens_in_line(std::string_view line, std::span<const LineToken> line_tokens,
                                               std::string_view code, std::uint64_t lead);

// The facts of the first (`last` false) or last statement segment that
// overlaps line `i`; all false when the view has none.
StatementFacts statement_fact_at_line(const SyntaxView& view, std::uint64_t i, bool last);

// The line is a comment line that nothing but a reader looks at: no
// directive, conditional line, "!!" comment or documentation marker.
bool is_plain_comment(std::string_view text);

// The text holds a vertical tab, a form feed or a carriage return.
bool holds_control_byte(std::string_view text);

// The bytes the driver looks for before it runs a rule that starts from
// one, a bit each: most lines hold none of them, and one look at the line
// answers for all.
enum LineByte : unsigned {
    kControlByte = 1U << 0,  // a vertical tab, a form feed or a carriage return
    kSemicolonByte = 1U << 1,
    kSlashByte = 1U << 2,
    kLetterG = 1U << 3,  // in either case, as the two letters below
    kLetterB = 1U << 4,
    kLetterW = 1U << 5,
};

// The `LineByte`s the text holds.
unsigned line_bytes(std::string_view text);

// The `.` just before `end` closes a dotted operator (.AND., .EQ., a
// user-defined one), not a logical constant or a number.
bool ends_with_dotted_operator(std::string_view text, std::uint64_t end);

}  // namespace kelvarine

// What the line rules share: the records one line hands the rules (its
// context from earlier lines, the operator-edit link), token tests that look
// at the whole line, and the text routines that write operators. Relies on
// the word lookups and shape tests of classify/words. Everything here reads
// its arguments only, keeps no view of them, never fails; each routine is
// linear in the length of the line it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "base/ascii.hpp"
#include "base/settings.hpp"
#include "classify/words.hpp"
#include "source/tokens.hpp"
#include "transform/edit.hpp"

namespace kelvarine {

// Kinds of a bracket left open by an earlier line of a statement.
inline constexpr std::uint8_t kOpenBracketOther = 0;  // `[`, or the `(` of an array constructor "(/"
inline constexpr std::uint8_t kOpenBracketParen = 1;  // a plain `(`
// A `(` that follows no name (or only the word DATA beginning the statement):
// a parenthesised expression or an implied-DO, whose `name =` is the DO
// control, never a keyword argument.
inline constexpr std::uint8_t kOpenBracketGroup = 2;

// What one line cannot show about the statement it belongs to, filled from
// the lines before it. A caller without neighbouring lines (a joined
// statement) passes the default: every flag false, every list empty.
struct LineRuleLineContext {
    // One entry per bracket left open by earlier lines, innermost last.
    std::span<const std::uint8_t> open_bracket_kinds{};
    std::span<const std::uint64_t> open_at_levels{};  // bracket levels where an at-sign marker is still open
    bool plain_comment_neighbour = false;     // a plain comment line next to another one
    bool continues = false;                   // continues a statement begun on an earlier line
    bool operand_before_ampersand = false;    // the previous line ends, before its `&`, with an operand
    bool declaration_continuation = false;    // continues a declaration
    bool keyword_argument_statement = false;  // the continued statement has a CALL or a keyword argument
    bool bind_statement = false;              // the continued statement has a BIND(
    bool format_continuation = false;         // continues a FORMAT statement
    bool initializer_seen = false;            // after an earlier depth-0 "::", a depth-0 "=" or "=>", no comma since
    bool double_colon_seen = false;           // a depth-0 "::" stood on an earlier line of the statement
    bool ends_with_percent = false;           // the previous line's last token before its `&` is `%`
    bool ends_with_procedure_keyword = false;  // ... is the word SUBROUTINE or FUNCTION
    bool ends_with_name = false;              // ... is a word
    bool ends_with_select = false;            // ... is the word SELECT
    bool ends_with_comma = false;             // ... is a comma
    bool statement_has_double_colon = false;  // the statement the line belongs to has a depth-0 "::"
    bool io_statement = false;                // ... is a PRINT, READ or WRITE statement
    bool data_statement = false;              // ... is a DATA statement
    bool slash_names_statement = false;       // ... is COMMON, NAMELIST, SAVE or BIND(...)
};

// The macro names a text sees: the project's (with the `define` names) and
// the text's own `#define` names; every word when the text includes a header
// whose macros are unknown. A rule never splits, joins or re-cases a macro
// name: cpp would no longer expand it, or would expand another word. Null
// tables hold nothing.
struct MacroNames {
    const NameTable* project = nullptr;
    const NameTable* source = nullptr;
    bool every_word = false;  // a header of the text was not read
};

bool is_macro_name(const MacroNames& macros, std::string_view word);

// What the keyword spacing rules get for one line.
struct LineRuleContext {
    std::string_view text;              // the line after the case rule
    std::span<const LineToken> tokens;  // its tokens, from the line's starting tokenizer state
    std::uint64_t line_index = 0;       // 0-based
    const DeclarationIndex& declarations;
    const Settings& settings;
    bool whitespace_edits_allowed = false;
    bool format_continuation = false;
    MacroNames macros{};
    // The line continues a statement begun on an earlier line: its first word
    // begins no statement, so a fused keyword there is a name (`endif` in
    // `call f(a, &` / `endif)`) and splitting it would break the program.
    bool continues = false;
    // The line before ends with the word SELECT: the line's first word comes
    // after it, as TYPE in `select &` / `type (s)`.
    bool after_select = false;
};

// The first token that is not a leading `&`.
inline std::size_t first_after_ampersands(std::span<const LineToken> tokens) {
    std::size_t i = 0;
    while (i < tokens.size() && tokens[i].kind == TokenKind::Ampersand) ++i;
    return i;
}

inline bool is_one_byte_operator(const LineToken& token, char byte) {
    return token.kind == TokenKind::Operator && token.text.size() == 1 && token.text[0] == byte;
}

inline bool one_byte_operator_at(std::span<const LineToken> tokens, std::size_t index, char byte) {
    return index < tokens.size() && is_one_byte_operator(tokens[index], byte);
}

// Per folded first byte (bytes past 127 share bits with those below), one
// bit per length below 64 of the words of a set: a word that shares its
// first byte and length with none of them is none of them, told without
// folding or comparing it. An empty word, or one of 64 bytes or more, may
// always be one.
class FirstByteLengths {
public:
    constexpr void add(std::string_view word) {
        if (word.empty() || word.size() >= kLongWord) return;
        lengths_[slot(word.front())] |= std::uint64_t{1} << word.size();
    }

    constexpr bool may_hold(std::string_view word) const {
        if (word.empty() || word.size() >= kLongWord) return true;
        return ((lengths_[slot(word.front())] >> word.size()) & 1U) != 0;
    }

private:
    static constexpr std::size_t kLongWord = 64;
    static constexpr std::size_t slot(char c) { return static_cast<unsigned char>(ascii_lower(c)) & 127U; }

    std::array<std::uint64_t, 128> lengths_{};
};

// The first bytes and lengths of the fused forms of `entries`.
inline FirstByteLengths fused_form_lengths(std::span<const SplitKeyword> entries) {
    FirstByteLengths lengths;
    for (const SplitKeyword& entry : entries) lengths.add(entry.fused);
    return lengths;
}

// Links the operator edits of one line, so that two operators next to each
// other agree on the blanks between them. Empty at the start of every line.
struct OperatorEditState {
    bool present = false;
    std::uint64_t end = 0;             // byte position one past the last edit's range
    std::string replacement;           // the last edit's operator text
    bool ended_with_blank = false;     // the last edit's text ends with a blank
    bool keyword_argument = false;     // the last operator was a keyword argument's `=`
};

// The symbol of a dotted relational operator (.EQ. gives "==", .ne. "/=",
// .LT. "<", .le. "<=", .GT. ">", .ge. ">="): four bytes, the letters in any
// case; none for any other text.
std::optional<std::string_view> dotted_relational_symbol(std::string_view text);

// Whether blanks may be edited in this mode: not in the spelling-only modes
// (canonicalize-only, canonicalize-and-indent).
bool whitespace_edits_allowed(FormatMode mode);

// The kind of bracket the `(` at `index` opens: kOpenBracketOther for "(/",
// kOpenBracketGroup when no name stands before it, kOpenBracketParen
// otherwise. `name_before_line` says whether the token before the line's
// first one (the last of the line before) is a word.
std::uint8_t open_paren_kind(std::string_view text, std::span<const LineToken> tokens, std::size_t index,
                             bool name_before_line);

// One byte per token: the kind of the innermost bracket around it, counting
// the brackets still open from earlier lines (kOpenBracketOther outside
// every bracket). `name_before_line` as for open_paren_kind.
std::vector<std::uint8_t> bracket_context_view(std::string_view text, std::span<const std::uint8_t> open_bracket_kinds,
                                               std::span<const LineToken> tokens, bool name_before_line = false);
// The same view written into `view`, with `stack` as working room: both are
// cleared first, so a caller walking many lines reuses them.
void bracket_context_view_into(std::string_view text, std::span<const std::uint8_t> open_bracket_kinds,
                               std::span<const LineToken> tokens, std::vector<std::uint8_t>& view,
                               std::vector<std::uint8_t>& stack, bool name_before_line = false);

// Every byte of [from, to) is a blank or a tab (an empty range included);
// false when from lies after to or the range leaves the text.
bool only_blanks_between(std::string_view text, std::uint64_t from, std::uint64_t to);

// The two texts written together stay two tokens, split where they meet
// (true when either is empty): the blanks between them may go.
bool can_abut(std::string_view first, std::string_view second);
// The same, always read by tokenizing the two texts written together; an
// operator of symbols before a name, a run of digits, a decimal number, a
// sign or an opening bracket, which can_abut answers without it, is held to
// this by tests.
bool can_abut_by_tokens(std::string_view first, std::string_view second);

// What the token tests ask of the whole line, computed once per line so that
// asking it for every token stays linear in the line.
struct LineTokenFacts {
    std::size_t statement_start = 0;               // 1 when token 0 is a number (a label), else 0
    std::size_t leading_ampersands = 0;            // the `&` tokens that begin the line
    std::optional<std::size_t> last_double_colon;  // the last token whose text is "::"
    std::optional<std::size_t> if_close;           // logical_if_close
    std::optional<std::size_t> io_keyword;         // io_keyword_position
    std::optional<std::size_t> io_control_close;   // the `)` closing a `(` right after the I/O keyword
    bool data_first_word = false;  // the first word is DATA and no depth-0 "=" or "=>" follows it
    bool slash_names = false;      // slashes_enclose_names
};

LineTokenFacts line_token_facts(std::span<const LineToken> tokens);

// All of those facts but the last "::", which only the keyword context of a
// word reads: what the operators ask of the line.
LineTokenFacts line_operator_facts(std::span<const LineToken> tokens);

// The word PRINT, READ or WRITE, in any case.
bool is_io_keyword_word(const LineToken& token);

// Only the first two of those facts, the rest left empty: all that the
// operators other than `*` and `/` ask of the line.
LineTokenFacts line_start_facts(std::span<const LineToken> tokens);

// The word at `index` (found in the keyword or fused-keyword table) stands
// where it is a keyword: an attribute only in a declaration with `::` (the
// flag says the `::` comes on a later line), PRECISION only after DOUBLE,
// BIND only as BIND(C followed by `,`, `&` or `)` and never as a called name,
// KIND only before `(` or `=`, ONLY only before `:`.
bool keyword_context_ok(std::span<const LineToken> tokens, std::size_t index, bool attributes_before_double_colon,
                        const LineTokenFacts& facts);

// The token before `index` is the word CALL that begins the statement (after
// a label, or after the condition of a leading logical IF).
bool is_call_target(std::span<const LineToken> tokens, std::size_t index, const LineTokenFacts& facts);

// ---- Operator text routines ----
// Blank-class bytes here are blank, tab, line feed, form feed and CR.

// A commented-out assignment with its operators respaced: relational and
// logical operators, `=`, "=>" and binary `+` get one blank on each side,
// dotted relational operators become symbols, a keyword argument's `=` stays
// tight; `-`, `*`, `/`, "**" and "//" are copied. Character strings and
// Hollerith constants are copied unchanged.
std::string respace_operator_text(std::string_view text);

// Drops the output's trailing blank-class bytes, then appends the operator,
// with one blank on each side when spaced (none before it in an empty output).
void append_operator(std::string& output, std::string_view op, bool spaced);

// Pads the output with blanks up to the target length, or cuts it there.
void extend_with_blanks(std::string& output, std::size_t target);

// The operator `op` at `position` stands between two operands: an operand ends
// before it (a letter, digit, `_`, `)`, `]`, or a `.` that closes no dotted
// word), it is not the sign of an exponent, and something other than `)`,
// `,` or `]` follows it. "//" is binary whenever something follows it.
bool is_binary_operator_at(std::string_view text, std::uint64_t position, std::string_view op);

// The byte at `position` would be the sign of a real literal's exponent: an
// exponent letter (D, E or Q) that follows a number stands right before it.
bool is_exponent_sign_at(std::string_view text, std::uint64_t position);

// The byte at `position` is an `&` followed only by blank-class bytes up to the
// end of the text or up to a `!`.
bool is_trailing_ampersand_at(std::string_view text, std::uint64_t position);

// The byte at `position` is an `&` with only blank-class bytes before it.
bool is_leading_ampersand_at(std::string_view text, std::uint64_t position);

// Records the edit that writes the operator at [start, end) of the list's line
// as `replacement` together with the blanks around it (one on each side when
// spaced, none when not, unless the next token cannot abut it), keeping the
// line's leading blanks; then updates the state. The edit never reaches back
// past the previous operator edit, nor below `token_floor` (the end of the
// token before the operator), so blanks that end a Hollerith constant stay.
void respace_operator(EditList& list, std::uint64_t start, std::uint64_t end, std::uint64_t token_floor,
                      std::string_view replacement, bool spaced, std::optional<std::string_view> next_token,
                      OperatorEditState& state);

}  // namespace kelvarine

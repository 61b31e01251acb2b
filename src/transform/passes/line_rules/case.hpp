// The case rule: one line's keywords, intrinsics, specifiers, exponent
// letters and dotted words in keyword case, fused keywords split, and the
// blanks around operators by their spacing class, leaving the names the
// program declares (and macro names and components) as written. Relies on
// the declarations index, the text's facts and the project context, read
// through const references only; every edit is decided on the line as
// written and applied at once; never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.hpp"
#include "source/tokens.hpp"
#include "transform/edit.hpp"
#include "analysis/declarations/index.hpp"
#include "source/regions.hpp"
#include "transform/passes/line_rules/common.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// How the blanks around one operator token are set.
enum class OperatorClass : std::uint8_t {
    Tight = 0,            // no blanks (a compact multiplicative operator, REAL*8)
    KeywordArgument = 1,  // a keyword argument's `=`: no blanks
    Leave = 2,            // as written (FORMAT, DATA slashes, pieces of odd operators, not an operator)
    Spaced = 3,           // one blank on each side
    Unary = 5,            // a unary sign or an I/O format star: no blanks after it
};

// The class of token `index` of a line. `bracket_view` is the line's
// `bracket_context_view`; `in_spaced_run` says the token touches a spaced
// operator on both sides of a run of operators.
OperatorClass operator_spacing_class(std::string_view text, std::span<const LineToken> tokens, std::size_t index,
                                     const Settings& settings, const LineRuleLineContext& context,
                                     std::span<const std::uint8_t> bracket_view, bool in_spaced_run,
                                     const LineTokenFacts& facts);

// The lone `=` at `index` joins a keyword argument's name to its value.
bool is_keyword_argument_equals(std::span<const LineToken> tokens, std::size_t index,
                                std::span<const std::uint8_t> bracket_view, const LineRuleLineContext& context,
                                const LineTokenFacts& facts);

// The operator is `*`, `+`, `-`, `/` or "**" and only `&` tokens stand before it.
bool leads_continuation_line(std::span<const LineToken> tokens, std::size_t index, std::string_view op,
                             const LineTokenFacts& facts);

// The classes of every token of the line (Leave for tokens that are no
// operators); operators in a touching run with a spaced one are reconsidered.
std::vector<OperatorClass> operator_classes(std::string_view text, std::span<const LineToken> tokens,
                                            const Settings& settings, const LineRuleLineContext& context,
                                            std::span<const std::uint8_t> bracket_view, const LineTokenFacts& facts);
// The same classes written into `classes` (replacing what it held).
void operator_classes_into(std::vector<OperatorClass>& classes, std::string_view text,
                           std::span<const LineToken> tokens, const Settings& settings,
                           const LineRuleLineContext& context, std::span<const std::uint8_t> bracket_view,
                           const LineTokenFacts& facts);

// The word tables (one bit per `WordTable`, by its value) that hold the
// word, found by one folded lookup: bit `t` is set exactly when
// `word_table_contains(t, word)` holds.
std::uint16_t word_tables_holding(std::string_view word);

// .OR., .AND., .NOT., .EQV. or .NEQV. in any letter case.
bool is_logical_dotted_operator(std::string_view text);

// The dotted text with the bytes between its first and last in keyword case.
std::string dotted_word_case(std::string_view text, KeywordCase keyword_case);

// A dotted word whose inner word is in the common-word table, in keyword
// case; none for any other text.
std::optional<std::string> dotted_name_case(std::string_view text, KeywordCase keyword_case);

// Records, in token order, the edits of the line's dotted words and (outside
// the spelling-only modes) the blanks around its operators, all linked by one
// `OperatorEditState`. `tokens` are the tokens of `edits.line`. A dotted word
// whose inner word is one of `macros` keeps its spelling.
void record_operator_edits(EditList& edits, std::span<const LineToken> tokens, const Settings& settings,
                           const LineRuleLineContext& context, std::span<const std::uint8_t> bracket_view,
                           const LineTokenFacts& facts, const MacroNames& macros);
// The same, with `classes` as reused room for the line's operator classes.
void record_operator_edits(EditList& edits, std::span<const LineToken> tokens, const Settings& settings,
                           const LineRuleLineContext& context, std::span<const std::uint8_t> bracket_view,
                           const LineTokenFacts& facts, const MacroNames& macros,
                           std::vector<OperatorClass>& classes);

// The macro names the case context sees, for the case and keyword spacing
// rules: every word when a header of the text was not read.
MacroNames macro_names_of(const CaseContext& context);

// The line in its canonical spelling (and, outside the spelling-only modes,
// with its operators spaced). `state` is the tokenizer state at the start of
// the line; it is left at the end of the line. A caller without neighbouring
// lines passes a default `LineRuleLineContext`.
std::string apply_case_rule(std::string_view text, const CaseContext& context, const DeclarationIndex& index,
                            std::uint64_t line, TokenizerState& state, const LineRuleLineContext& line_context);

// Room the case rule reuses from line to line, so that a walk over many
// lines does not allocate for each; what it holds between calls means nothing.
struct CaseRuleBuffers {
    std::vector<std::uint8_t> bracket_view;
    std::vector<std::uint8_t> bracket_stack;
    std::vector<std::size_t> before;  // per-token positions of the line's facts
    std::vector<std::uint8_t> statement_depth0;
    std::vector<OperatorClass> classes;
    std::vector<std::size_t> acted_on;  // the positions of the tokens a rule may act on
    // Per entry of `acted_on`: a word the word rules are asked about, with its tables.
    std::vector<std::uint16_t> asked;
};

// Which words the case rule asks its word rules about. By default it skips
// a word they could only leave as written (already in keyword case, as the
// case pass has written most, or a name none of them respells, and neither a
// fused keyword to split nor a lone L), and reads the facts they need only on
// a line with a word to ask. The full road asks every word, for the tests
// that hold the two roads equal.
enum class CaseRuleRoad : std::uint8_t { Shortcuts, Full };

// The same rule recording its edits into `edits` (whose line is the text)
// without applying them; `tokens` are the text's tokens from its starting
// state, `macros` the context's `macro_names_of`. Lets a caller that already
// holds them skip tokenizing and asking again.
void record_case_rule_edits(EditList& edits, std::span<const LineToken> tokens, const CaseContext& context,
                            const DeclarationIndex& index, std::uint64_t line,
                            const LineRuleLineContext& line_context, CaseRuleBuffers& buffers,
                            const MacroNames& macros, CaseRuleRoad road = CaseRuleRoad::Shortcuts);

}  // namespace kelvarine

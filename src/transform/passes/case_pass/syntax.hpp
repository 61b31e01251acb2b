// Token case resolution: how one word of one statement segment is to be
// spelled, by a fixed order of position tests (keywords and construct words
// stay, headers, END lines, USE and type specifiers have their own tables,
// components go through the member rules, the rest through the scopes). Also
// the small token tests it is made of. Reads the shared context and facts
// through const references only; writes nothing but the state's binding slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "classify/words.hpp"
#include "source/tokens.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// The construct word a compact END keyword closes, its blanks removed:
// ENDSUBROUTINE gives "subroutine", ENDBLOCKDATA "blockdata", ENDIF "if",
// ENDTEAM "team". Any letter case; none for a word whose spaced form does not
// begin with "end " (SELECTTYPE, ELSEIF) and for every other word.
std::optional<std::string> end_compound_target(std::string_view word);

// The text holds the lower-case `word` somewhere, in any letter case. A word
// token is a piece of the text it was read from, so a text without the word
// has no such token: callers skip tokenizing it.
bool holds_folded(std::string_view text, std::string_view word);
// Every place where the lower-case `word` stands in the text, in any letter
// case, in order; none for an empty word. Overlapping places count.
std::vector<std::size_t> folded_places(std::string_view text, std::string_view word);

// ---- Token tests over one segment's tokens ----

// The first `)` at or after `start` whose bracket depth is `depth`.
std::optional<std::size_t> next_close_paren_at_depth(std::span<const LineToken> tokens, std::size_t start,
                                                     std::uint64_t depth);
// A depth-0 `=` or `=>` in [begin, end).
bool has_assignment_between(std::span<const LineToken> tokens, std::size_t begin, std::size_t end);
// A depth-0 word other than the exact lower-case `intent` in [begin, end).
bool has_non_intent_word_between(std::span<const LineToken> tokens, std::size_t begin, std::size_t end);
// What stands right around the word at `position`: CALL before it, a `(`
// or a `%` after it.
struct WordNeighbours {
    bool after_call = false;
    bool paren_follows = false;
    bool percent_follows = false;
};
inline WordNeighbours word_neighbours(std::span<const LineToken> tokens, std::size_t position) {
    const bool has_next = position + 1 < tokens.size();
    const std::string_view next = has_next ? tokens[position + 1].text : std::string_view{};
    return WordNeighbours{position > 0 && word_token_eq_ignore_case(tokens[position - 1], "call"),
                          has_next && tokens[position + 1].kind == TokenKind::OpenParen,
                          next.size() == 1 && next.front() == '%'};
}
// The word before is CALL, or a `(` follows.
inline bool is_call_like(const WordNeighbours& around) { return around.after_call || around.paren_follows; }
// Implicit typing may keep the name as written: not before a `%`, not after CALL.
inline bool implicit_check_applies(const WordNeighbours& around) {
    return !around.percent_follows && !around.after_call;
}
// The statement's head is the word USE.
bool is_use_statement(std::span<const LineToken> tokens);

// What stands before one token of a segment. A segment holds fewer tokens
// than its text bytes, which a view keeps under 4 GiB, so every index and
// count fits in 32 bits and the all-ones index is no token's.
struct TokenPlace {
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    std::uint32_t colons = kNone;        // the nearest depth-0 `::` before the token
    std::uint32_t comma = kNone;         // the last depth-0 `,` before it
    std::uint32_t assignments = 0;       // depth-0 `=` and `=>` before it
    std::uint32_t non_intent_words = 0;  // depth-0 words other than `intent` before it
    std::uint32_t function_words = 0;    // words FUNCTION before it
    // After that `::`, the tokens before this one leave no initializer open
    // and no square bracket unclosed.
    bool entity_after_colons = false;

    bool has_colons() const { return colons != kNone; }
    bool operator==(const TokenPlace&) const = default;
};

// What the position tests need to know of a whole segment, found in one walk
// so that asking about every token of a long statement stays linear.
struct SegmentShape {
    std::optional<std::size_t> head;
    SelectorAssociation selector;                       // of the SELECT TYPE / RANK statement, if any
    std::optional<std::size_t> first_double_colon;      // any depth
    std::optional<std::size_t> first_associate;         // the first word ASSOCIATE, any letter case
    // One per token and one past the last: a segment's tokens are written
    // once each, side by side, rather than into a list per count. Only the
    // entity test reads them, and only in a segment with a depth-0 `::` or a
    // type word at its head: any other segment leaves them empty.
    std::vector<TokenPlace> places;
    // The end of an old-style declaration's type specifier: none when the
    // head is no type word or its parenthesised part does not close.
    std::optional<std::size_t> type_spec_end;
    bool type_spec_head = false;                        // the head is a type word
    std::size_t type_words_end = 0;                     // with such a head, one past its type words
    // The SELECT TYPE / RANK opener from the head, when there is one.
    std::optional<SelectConstruct> select;
    // For an END line, the construct word it closes (folded) and the index
    // where its name would stand: after END and the word, or after a
    // compact END keyword.
    std::optional<std::string> end_construct;
    std::size_t end_name_at = 0;
    // The head is the word END, or USE (any letter case).
    bool head_is_end = false;
    bool head_is_use = false;
    // The head is an END that closes a construct or unit: it and the word
    // after it stay as written.
    bool end_statement = false;
    // Outside a SELECT TYPE / RANK opener, the keywords of a branch head
    // (TYPE IS, CLASS IS, CLASS DEFAULT, RANK, RANK DEFAULT) stand at
    // [head, branch_words_end); 0 when the head begins no branch.
    std::size_t branch_words_end = 0;
    // None of the above marks a place of the segment: no SELECT TYPE / RANK
    // opener or branch, END, USE or type word heads it, and no compact END
    // keyword either.
    bool plain_head = false;
};

SegmentShape segment_shape(std::span<const LineToken> tokens);
// The same written into `shape`, whose earlier content goes; its per-token
// places keep their room, so a walk over many segments allocates them once.
void segment_shape_into(std::span<const LineToken> tokens, SegmentShape& shape);

// The spelling the word at `index` is to take, or none to leave it as
// written; may write the state's binding slot once. `line` is the document
// line of the token's first piece.
std::optional<std::string> resolve_token_case(std::span<const LineToken> tokens, std::size_t index, std::uint64_t line,
                                              const DeclarationIndex& declarations, const CaseContext& context,
                                              const CaseStatementState& state);
// The same with the shape of the segment computed once by the caller.
std::optional<std::string> resolve_token_case(std::span<const LineToken> tokens, const SegmentShape& shape,
                                              std::size_t index, std::uint64_t line,
                                              const DeclarationIndex& declarations, const CaseContext& context,
                                              const CaseStatementState& state);

// What the position tests leave to the name alone: a word that none of them
// settles is spelled by its name at its line, read with these facts of its
// place (the binding it may get is Declared with `call_like`).
struct PlainName {
    bool is_associate_name = false;  // an associate name in force
    bool call_like = false;          // after CALL or before `(`
    bool skip_implicit = false;      // implicit typing does not block it
    bool kind_name = false;          // a kind parameter: after `_` of a literal, or in INTEGER( ) and its kin
};

// The first part of `resolve_token_case`: `settled` with the spelling when a
// test of the word's place decides it (writing the binding slot as the whole
// resolution does), else the plain name that `resolve_plain_name` finishes.
struct PositionAnswer {
    bool settled = false;
    std::optional<std::string> spelling;
    PlainName plain;
};
PositionAnswer resolve_by_position(std::span<const LineToken> tokens, const SegmentShape& shape, std::size_t index,
                                   std::uint64_t line, const DeclarationIndex& declarations, const CaseContext& context,
                                   const CaseStatementState& state);

// True only where no test of `resolve_by_position` but the macro-name one
// can settle the word at `index`, told by the segment's shape and the token
// before the word alone: there a word that is no macro name is left unsettled
// as `plain_name_at`, with no lookup. Most words of assignments, calls and
// control statements stand so.
inline bool plain_by_place(std::span<const LineToken> tokens, const SegmentShape& shape, std::size_t index) {
    // The name after the head may be a unit's; an entity stands after `::`.
    if (!shape.plain_head || (shape.head && index == *shape.head + 1)) return false;
    if (!shape.places.empty() && shape.places[index].has_colons()) return false;
    if (index == 0) return true;
    // A procedure name, a type name in TYPE( ), CLASS( ) or after IS (a kind
    // name in INTEGER( ) and its kin stands after a type word head), a kind
    // after `_`, a component after `%`.
    const LineToken& before = tokens[index - 1];
    switch (before.kind) {
        case TokenKind::Word:
            return !word_token_eq_ignore_case(before, "subroutine") && !word_token_eq_ignore_case(before, "function");
        case TokenKind::OpenParen: {
            if (index < 2) return true;
            const LineToken& word = tokens[index - 2];
            return !word_token_eq_ignore_case(word, "type") && !word_token_eq_ignore_case(word, "class") &&
                   !word_token_eq_ignore_case(word, "is");
        }
        default: return before.text.size() != 1 || (before.text[0] != '_' && before.text[0] != '%');
    }
}
// The plain name of the word at `index` where no test of its place settles it.
inline PlainName plain_name_at(std::span<const LineToken> tokens, const SegmentShape& shape, std::size_t index,
                               const CaseStatementState& state) {
    // Most segments stand in no construct that names anything.
    const std::string_view text = tokens[index].text;
    const bool is_associate_name = state.associations != nullptr && !state.associations->names.empty() &&
                                   set_contains_lowercase(state.associations->names, text);
    const WordNeighbours around = word_neighbours(tokens, index);
    const bool skip_implicit = shape.head_is_use || !implicit_check_applies(around);
    return PlainName{is_associate_name, is_call_like(around), skip_implicit, false};
}
// The rest for a plain name: its answer depends on nothing of its segment
// but `plain`, only on the scopes around `line` that the tables it reads
// (the procedure's result names, the declaration index's scope tables and
// implicit rules, the project's names) answer by.
std::optional<std::string> resolve_plain_name(std::string_view text, const PlainName& plain, std::uint64_t line,
                                              const DeclarationIndex& declarations, const CaseContext& context,
                                              const CaseStatementState& state);
// Its two halves. The first gives the answer where the name's own tables
// (results, scope tables, kind names) settle it; where none does, it writes
// the Declared binding and gives none, and the answer is the second's, the
// scoped spelling. A Declared binding that stays decides the spelling alone
// (`resolve_binding` never leaves it unset), so a caller that keeps it may
// skip the second.
std::optional<std::optional<std::string>> settled_plain_name(std::string_view text, const PlainName& plain,
                                                             std::uint64_t line, const DeclarationIndex& declarations,
                                                             const CaseContext& context,
                                                             const CaseStatementState& state);
std::optional<std::string> scoped_plain_name(std::string_view text, const PlainName& plain, std::uint64_t line,
                                             const DeclarationIndex& declarations, const CaseContext& context);

// A key of the project's macro-name table or of the text's own `#define`
// names: cpp replaces such a word, so its spelling must stay its own.
bool is_macro_name(const CaseContext& context, std::string_view word);

// Whether the statement text holds such a word followed by '(': the
// preprocessor gathers the arguments of a function-like macro call onto one
// line, where a continuation '&' between them would stand in mid-line, so
// such a statement is never broken anew.
bool calls_function_like_macro(const CaseContext& context, std::string_view text);

}  // namespace kelvarine

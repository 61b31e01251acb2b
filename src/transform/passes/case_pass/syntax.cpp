/*
 * Decides the spelling of one word of a statement segment from where it stands, then from
 * declarations. `segment_shape_into` reads the segment once into a SegmentShape: its head, the
 * extent of a leading type specification, the SELECT opener, the END target and running per-token
 * counters. `resolve_by_position` then runs its position tests in a fixed order, and the first
 * match settles the word. A word that no test settles goes as a PlainName to `resolve_plain_name`,
 * which tries the function result, the scope tables and the result names before the scoped lookup.
 * Several lookups also overwrite the binding held in the statement state as they go.
 */
#include "transform/passes/case_pass/syntax.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "base/ascii.hpp"
#include "base/result.hpp"
#include "classify/recognizers.hpp"
#include "classify/words.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/members.hpp"

namespace kelvarine {

// Gives the construct word that follows END in a fused keyword, with its spaces removed. A spaced
// form "end block data" gives "blockdata", the spelling `header_category` knows. Any word that is
// not a known fused END keyword gives none.
std::optional<std::string> end_compound_target(std::string_view word) {
    // Every fused END keyword begins with END; most head words do not.
    if (word.size() < 4 || !equals_folded(word.substr(0, 3), "end")) return std::nullopt;
    // The compound table is asked first and the split form only when it has no entry; either
    // answer must begin with exactly "end " to count.
    std::optional<std::string_view> spaced = compound_keyword_spaced_form(word);
    if (!spaced) spaced = split_keyword_spaced_form(word);
    if (!spaced || spaced->size() < 4 || spaced->substr(0, 4) != "end ") return std::nullopt;
    std::string target;
    // Removing the spaces makes a multi-word target one token, matching the fused spellings used
    // by the category tables.
    for (const char c : spaced->substr(4)) {
        if (c != ' ') target.push_back(c);
    }
    return target;
}

namespace {

// Calls `found` with each place of the lower-case, non-empty `word` in the
// text, in any letter case, in order, while it returns true.
template <class Found>
void each_folded(std::string_view text, std::string_view word, Found found) {
    // `word` must be non-empty because `word.front()` is read below; both callers return early on
    // an empty word.
    if (text.size() < word.size()) return;
    // Candidates are found by the library's byte search for either case of
    // the first letter, which most texts hold rarely.
    const char lower = word.front();
    const char upper = ascii_upper(lower);
    // The highest start at which `word` still fits; a candidate past it cannot match, and every
    // later candidate lies further on, so the loop can stop there.
    const std::size_t last = text.size() - word.size();
    std::size_t next_lower = text.find(lower);
    // For a first byte without a case, such as a digit or an underscore, only one search runs;
    // npos for the upper stream leaves `std::min` to pick the lower one.
    std::size_t next_upper = upper == lower ? std::string_view::npos : text.find(upper);
    while (true) {
        // Merges the two ascending candidate streams. Only the stream that supplied `at` moves on,
        // so each position is visited once and in order. For example, in "aXa" the word "a" is
        // tried at 0 and then at 2.
        const std::size_t at = std::min(next_lower, next_upper);
        if (at == std::string_view::npos || at > last) return;
        // The callback's false return stops the search; a candidate whose full text differs in
        // letters is skipped without calling it.
        if (equals_folded(text.substr(at, word.size()), word) && !found(at)) return;
        if (at == next_lower) {
            next_lower = text.find(lower, at + 1);
        } else {
            next_upper = text.find(upper, at + 1);
        }
    }
}

}  // namespace

// An empty word is held by every text, including an empty one. It is answered here because
// `each_folded` cannot take it.
bool holds_folded(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    bool holds = false;
    each_folded(text, word, [&](std::size_t) {
        holds = true;
        return false;  // the first place answers
    });
    return holds;
}

// Unlike `holds_folded`, an empty word gives no places. Places may overlap: "aa" in "aaa" gives 0
// and 1, because the start 2 lies past the last fit.
std::vector<std::size_t> folded_places(std::string_view text, std::string_view word) {
    std::vector<std::size_t> places;
    if (word.empty()) return places;
    each_folded(text, word, [&](std::size_t at) {
        places.push_back(at);
        return true;
    });
    return places;
}

namespace {

bool is_word(const LineToken& token, std::string_view keyword) { return word_token_eq_ignore_case(token, keyword); }

// Byte by byte: the texts asked about are a byte or two, shorter than a call
// of the library's compare.
bool is_text(const LineToken& token, std::string_view text) {
    // An exact, case-sensitive byte comparison, used only for punctuation such as "=", "=>", "::",
    // "_" and "%".
    if (token.text.size() != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (token.text[i] != text[i]) return false;
    }
    return true;
}

// Only a top-level "=" or "=>" counts. One inside parentheses, such as a keyword argument, does
// not mark an assignment.
bool is_assignment(const LineToken& token) { return token.depth == 0 && (is_text(token, "=") || is_text(token, "=>")); }

bool is_depth0_double_colon(const LineToken& token) { return token.depth == 0 && is_text(token, "::"); }

bool word_in(const LineToken& token, std::span<const std::string_view> words) {
    for (const std::string_view word : words) {
        if (is_word(token, word)) return true;
    }
    return false;
}

// The type words whose parenthesised argument `paren_name` reads as a kind name. CHARACTER and
// DOUBLE PRECISION are not among them.
constexpr std::array<std::string_view, 4> kKindHeads = {"complex", "integer", "logical", "real"};

// Chooses which name table, in the source's facts or in the project's, answers a unit name.
enum class UnitCategory : std::uint8_t { Module, Unit, Type };

// TYPE is not a header category here, so a derived-type name is a unit name only after END TYPE,
// through `end_category`.
std::optional<UnitCategory> header_category(std::string_view folded) {
    if (folded == "module" || folded == "submodule") return UnitCategory::Module;
    if (folded == "program" || folded == "function" || folded == "subroutine" || folded == "procedure" ||
        folded == "blockdata") {
        return UnitCategory::Unit;
    }
    return std::nullopt;
}

std::optional<UnitCategory> end_category(std::string_view folded) {
    if (folded == "type") return UnitCategory::Type;
    return header_category(folded);
}

// The first token after the head's type words: after PRECISION of DOUBLE
// PRECISION, else after the head; none when the head is no type word. Most
// heads are other words, which their length alone tells apart.
std::optional<std::size_t> after_type_words(std::span<const LineToken> tokens, std::size_t head) {
    const LineToken& token = tokens[head];
    if (token.kind != TokenKind::Word) return std::nullopt;
    switch (token.text.size()) {
        case 4:
            if (is_word(token, "type") || is_word(token, "real")) return head + 1;
            break;
        case 5:
            if (is_word(token, "class")) return head + 1;
            break;
        case 6:
            if (is_word(token, "double") && head + 1 < tokens.size() && is_word(tokens[head + 1], "precision")) {
                return head + 2;
            }
            break;
        case 7:
            if (is_word(token, "complex") || is_word(token, "logical") || is_word(token, "integer")) return head + 1;
            break;
        case 9:
            if (is_word(token, "character")) return head + 1;
            break;
        default: break;
    }
    return std::nullopt;
}

// One past the type specification whose type words end at `words_end`: past
// its parenthesised kind or length when one follows; none when that
// parenthesis is not closed in the segment.
std::optional<std::size_t> type_spec_end(std::span<const LineToken> tokens, std::size_t words_end) {
    // With no parenthesis after the type words, the specification ends right there. Otherwise it
    // ends one past the first close parenthesis at the open one's depth. For INTEGER(KIND=4) :: x
    // the tokens are integer, (, kind, =, 4, ), ::, x, so the result is 6.
    if (words_end >= tokens.size() || tokens[words_end].kind != TokenKind::OpenParen) return words_end;
    const std::optional<std::size_t> close = next_close_paren_at_depth(tokens, words_end, tokens[words_end].depth);
    if (!close) return std::nullopt;
    return *close + 1;
}

// Returns an owned copy, so the answer does not depend on how long the table lives.
std::optional<std::string> known(const NameTable& table, std::string_view name) {
    const std::optional<std::string_view> spelling = map_get_lowercase(table, name);
    if (!spelling) return std::nullopt;
    return std::string(*spelling);
}

// The source's table when it has settled the name, else the project's.
const NameTable& settled_table(const NameTable& source, const NameTable& project, std::string_view name) {
    // `has_settled_entry` decides this, not presence alone, so a source entry that is not settled
    // defers to the project.
    return has_settled_entry(source, name) ? source : project;
}

// Unit names are read from the full name table, not from a table of unit names alone.
const NameTable& source_table(const SourceFacts& facts, UnitCategory category) {
    switch (category) {
        case UnitCategory::Module: return facts.names.module_names;
        case UnitCategory::Unit: return facts.names.all_names;
        case UnitCategory::Type: return facts.names.type_names;
    }
    // This line is reached only by a value outside the three enumerators, and it keeps every path
    // returning a table.
    return facts.names.all_names;
}
const NameTable& project_table(const ProjectContext& project, UnitCategory category) {
    switch (category) {
        case UnitCategory::Module: return project.names.module_names;
        case UnitCategory::Unit: return project.names.all_names;
        case UnitCategory::Type: return project.names.type_names;
    }
    return project.names.all_names;
}

std::optional<std::string> unit_name_spelling(const CaseContext& context, UnitCategory category,
                                              std::string_view name) {
    const NameTable& table =
        settled_table(source_table(context.facts, category), project_table(context.project, category), name);
    return known(table, name);
}

std::optional<std::string> type_name_spelling(const CaseContext& context, std::string_view name,
                                              const CaseStatementState& state) {
    // The binding is reset before the lookup, so it holds an empty scope chain even when the name
    // is found in neither set.
    replace_binding(state, binding::ScopeChain{});
    const NameTable& source = context.facts.names.defined_type_names;
    const NameTable& project = context.project.names.defined_type_names;
    // A name that neither the source nor the project defines as a derived type gives none before
    // any spelling is read. A defined name that is missing from the spelling map also gives none,
    // through `known`.
    if (!set_contains_lowercase(source, name) && !set_contains_lowercase(project, name)) return std::nullopt;
    return known(settled_table(source, project, name), name);
}

std::optional<std::string> kind_name_spelling(std::string_view name, std::uint64_t line, bool is_associate_name,
                                              const DeclarationIndex& declarations, const CaseContext& context,
                                              const CaseStatementState& state) {
    // Kind names record a plain Declared binding and are looked up with implicit typing skipped,
    // since the third field of ScopedLookupAt is the skip-implicit flag.
    replace_binding(state, binding::Declared{false});
    return lookup_scoped_spelling(declarations, context.project, context.facts, name,
                                  ScopedLookupAt{line, is_associate_name, true});
}

// The position tests that leave a word as written before any lookup: SELECT
// TYPE and its branch keywords, END lines, macro names.
bool stays_by_position(std::span<const LineToken> tokens, const SegmentShape& shape, std::size_t index,
                       const CaseContext& context, const CaseStatementState& state) {
    // The SELECT opener's tests replace the branch-word test: a segment that opens a SELECT never
    // has its branch words kept.
    if (shape.head) {
        const std::size_t head = *shape.head;
        if (const std::optional<SelectConstruct>& select = shape.select) {
            if (index == select->position) return true;
            // The opener word itself stays. When that word is SELECT, the word after it (TYPE,
            // RANK or CASE) stays as well.
            if (is_word(tokens[select->position], "select") && index == select->position + 1) return true;
        } else if (index >= head && index < shape.branch_words_end) {
            return true;
        }
    }
    // An END word only counts as the statement's head: the shape has asked
    // once there rather than every word rescanning the tokens before it.
    if (shape.end_statement && (index == *shape.head || index == *shape.head + 1)) return true;
    // A macro flag already computed in the state is used instead of searching both macro-name sets
    // again.
    return state.macro_name ? *state.macro_name : is_macro_name(context, tokens[index].text);
}

// A procedure name in its header or its END line, spelled as its result
// names or its own scope declare it; `applies` is false when the word is no
// such name or neither declares it.
std::optional<std::string> procedure_header_spelling(std::span<const LineToken> tokens, const SegmentShape& shape,
                                                     std::size_t index, std::uint64_t line,
                                                     const DeclarationIndex& declarations,
                                                     const CaseStatementState& state, bool& applies) {
    // `applies` is cleared first so that every return, early or late, leaves it with a meaning.
    applies = false;
    if (!shape.head) return std::nullopt;
    const std::size_t head = *shape.head;
    const auto procedure_word = [](const LineToken& token) {
        return is_word(token, "subroutine") || is_word(token, "function");
    };
    if (shape.head_is_end) {
        // In END form only the word two past the head counts, and only after END SUBROUTINE or END
        // FUNCTION. That index bound also puts head+1 inside the segment.
        applies = index == head + 2 && procedure_word(tokens[head + 1]);
    } else {
        // In header form, any word right after a top-level SUBROUTINE or FUNCTION counts, so
        // "integer function f" reaches f as well.
        applies = index > 0 && tokens[index - 1].depth == 0 && procedure_word(tokens[index - 1]);
    }
    if (!applies) return std::nullopt;
    const std::string_view name = tokens[index].text;
    // Result names are asked before the scope that is declared at this line.
    if (state.result_names != nullptr) {
        if (std::optional<std::string> spelling = known(*state.result_names, name)) return spelling;
    }
    if (const std::optional<std::uint64_t> scope = local_scope_at_line(declarations, line)) {
        if (const SpellingState* entry = declared_entry(declarations, *scope, name)) {
            if (const std::optional<std::string_view> spelling = known_spelling_of(*entry)) {
                return std::string(*spelling);
            }
        }
    }
    // A procedure name that neither source spells goes back to not applying. It then falls through
    // to the later tests instead of settling as written.
    applies = false;
    return std::nullopt;
}

enum class EntityVerdict : std::uint8_t { Declared, NotDeclared };

// Whether the word is an entity name in its own declaration: after "::", or
// after the type specification of a declaration written without it.
EntityVerdict entity_verdict(std::span<const LineToken> tokens, const SegmentShape& shape, std::size_t index) {
    const std::span<const TokenPlace> places = shape.places;
    // After a top-level "::", the word is an entity only when it stands at depth 0 and outside an
    // initializer or square brackets.
    if (places[index].has_colons()) {
        const bool declared = places[index].entity_after_colons && tokens[index].depth == 0;
        return declared ? EntityVerdict::Declared : EntityVerdict::NotDeclared;
    }
    if (!shape.head || !shape.type_spec_head || index < shape.type_words_end) return EntityVerdict::NotDeclared;
    const std::size_t after_head = *shape.head + 1;
    // A FUNCTION word between the head and this word rules it out. In "real function f", f sees
    // one FUNCTION word against none after REAL.
    if (places[index].function_words > places[std::min(after_head, index)].function_words) {
        return EntityVerdict::NotDeclared;
    }
    if (places[index].assignments > 0 || !shape.type_spec_end) return EntityVerdict::NotDeclared;
    const std::size_t spec_end = *shape.type_spec_end;
    const LineToken& token = tokens[index];
    if (index < spec_end || token.kind != TokenKind::Word || token.depth != 0) return EntityVerdict::NotDeclared;
    // `start` becomes the first token of the current comma-separated entity, just past the last
    // top-level comma after the specification. For "real x, y", y gives start 3, its own index.
    std::size_t start = spec_end;
    if (const std::uint32_t comma = places[index].comma; comma != TokenPlace::kNone && comma >= spec_end) {
        start = std::size_t{comma} + 1;
    }
    // The word must be the first name of its entity. An assignment or another non-intent top-level
    // word between the entity's start and this word means it names something else.
    if (places[index].assignments != places[start].assignments) return EntityVerdict::NotDeclared;
    if (places[index].non_intent_words != places[start].non_intent_words) {
        return EntityVerdict::NotDeclared;
    }
    return EntityVerdict::Declared;
}

// A unit name after END, in a header, or after USE.
std::optional<UnitCategory> unit_name_category(std::span<const LineToken> tokens, const SegmentShape& shape,
                                               std::size_t index) {
    if (!shape.head || tokens[*shape.head].kind != TokenKind::Word) return std::nullopt;
    const std::size_t head = *shape.head;
    // A name after END checks the END construct's category first, so END TYPE t reads t from the
    // type-name tables.
    if (shape.end_construct && index == shape.end_name_at) {
        if (const std::optional<UnitCategory> category = end_category(*shape.end_construct)) return category;
    }
    if (index == head + 1) {
        if (const std::optional<UnitCategory> category = header_category(fold_ascii(tokens[head].text))) {
            return category;
        }
    }
    // USE m has the module at head+1, and USE :: m has it at head+2. USE, INTRINSIC :: m places it
    // just past the first "::": in use , intrinsic :: m that is index 4. Without "::" after a
    // comma, no module position is found.
    if (shape.head_is_use && head + 1 < tokens.size()) {
        std::optional<std::size_t> module_at = head + 1;
        if (tokens[head + 1].kind == TokenKind::Comma) {
            module_at = std::nullopt;
            if (shape.first_double_colon && *shape.first_double_colon > head + 1) {
                module_at = *shape.first_double_colon + 1;
            }
        } else if (is_text(tokens[head + 1], "::")) {
            module_at = head + 2;
        }
        if (module_at && index == *module_at && tokens[index].kind == TokenKind::Word) return UnitCategory::Module;
    }
    return std::nullopt;
}

enum class ParenName : std::uint8_t { None, TypeName, KindName };

// A derived-type name in TYPE( ), CLASS( ), TYPE IS ( ), CLASS IS ( ), or a
// kind name in INTEGER( ) and its kin.
ParenName paren_name(std::span<const LineToken> tokens, const SegmentShape& shape, std::size_t index) {
    if (index < 2 || tokens[index - 1].kind != TokenKind::OpenParen) return ParenName::None;
    const LineToken& before = tokens[index - 2];
    // The bound name of a SELECT selector is never read as a type name, even when it follows TYPE(
    // or CLASS(.
    const bool is_bound_name = shape.selector.form != SelectorForm::Absent && shape.selector.name_index == index;
    if (!is_bound_name && before.kind == TokenKind::Word) {
        if (is_word(before, "type") || is_word(before, "class")) return ParenName::TypeName;
        // TYPE IS ( name ) and CLASS IS ( name ) put the name three tokens past TYPE or CLASS.
        if (is_word(before, "is") && index >= 3 && (is_word(tokens[index - 3], "type") || is_word(tokens[index - 3], "class"))) {
            return ParenName::TypeName;
        }
    }
    // A kind name counts only when the kind type word is the statement's head, two tokens before
    // the word: INTEGER(ik) at the start of the statement.
    if (shape.head && *shape.head == index - 2 && word_in(before, kKindHeads)) return ParenName::KindName;
    return ParenName::None;
}

}  // namespace

std::optional<std::size_t> next_close_paren_at_depth(std::span<const LineToken> tokens, std::size_t start,
                                                     std::uint64_t depth) {
    // The search starts at `start` itself and returns the first close parenthesis at exactly
    // `depth`. None comes back when the segment ends first.
    for (std::size_t i = start; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::CloseParen && tokens[i].depth == depth) return i;
    }
    return std::nullopt;
}

bool has_assignment_between(std::span<const LineToken> tokens, std::size_t begin, std::size_t end) {
    // Both bounds are checked, so an `end` past the segment is clamped to its size.
    for (std::size_t i = begin; i < end && i < tokens.size(); ++i) {
        if (is_assignment(tokens[i])) return true;
    }
    return false;
}

bool has_non_intent_word_between(std::span<const LineToken> tokens, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && i < tokens.size(); ++i) {
        // Only top-level words count, and only the exact lower-case bytes "intent" are excluded.
        if (tokens[i].depth == 0 && tokens[i].kind == TokenKind::Word && tokens[i].text != "intent") return true;
    }
    return false;
}

bool is_use_statement(std::span<const LineToken> tokens) {
    const std::optional<std::size_t> head = statement_head(tokens);
    return head && is_word(tokens[*head], "use");
}

bool is_macro_name(const CaseContext& context, std::string_view word) {
    // The project's macro names are searched first, then the current source's; a match in either
    // set counts.
    return set_contains_lowercase(context.project.macro_names, word) ||
           set_contains_lowercase(context.facts.macro_names, word);
}

bool calls_function_like_macro(const CaseContext& context, std::string_view text) {
    // Most texts name no macro at all: nothing to tokenize for.
    if (context.project.macro_names.empty() && context.facts.macro_names.empty()) return false;
    TokenizerState state;
    // The text is tokenized afresh with a new tokenizer state, independent of any earlier line.
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    // A macro name counts as a call only when its next token is an open parenthesis.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::Word && tokens[i + 1].kind == TokenKind::OpenParen &&
            is_macro_name(context, tokens[i].text)) {
            return true;
        }
    }
    return false;
}

SegmentShape segment_shape(std::span<const LineToken> tokens) {
    SegmentShape shape;
    // Each call builds a new SegmentShape. Callers that walk many segments can reuse one through
    // `segment_shape_into`.
    segment_shape_into(tokens, shape);
    return shape;
}

void segment_shape_into(std::span<const LineToken> tokens, SegmentShape& shape) {
    // Every field starts afresh but the per-token places, which keep their
    // room (each entry is written below, or none is).
    std::vector<TokenPlace> places = std::move(shape.places);
    shape = SegmentShape{};
    shape.places = std::move(places);
    const std::size_t count = tokens.size();
    shape.head = statement_head(tokens);
    if (shape.head) {
        const std::size_t head = *shape.head;
        if (const std::optional<std::size_t> words_end = after_type_words(tokens, head)) {
            shape.type_spec_head = true;
            shape.type_words_end = *words_end;
            shape.type_spec_end = type_spec_end(tokens, *words_end);
        }
        shape.select = select_construct_at(tokens, head);
        // A segment without a SELECT TYPE / RANK opener binds no selector.
        if (shape.select) shape.selector = parse_selector_association(tokens, shape.head);
        shape.head_is_end = is_word(tokens[head], "end");
        shape.head_is_use = is_word(tokens[head], "use");
        shape.end_statement = shape.head_is_end && is_end_statement(tokens, head);
        // Branch lines are recognised only outside a SELECT opener. CLASS IS, TYPE IS, CLASS
        // DEFAULT, TYPE DEFAULT and RANK DEFAULT keep two words, while RANK ( keeps one because
        // the parenthesis follows.
        if (!shape.select && tokens[head].kind == TokenKind::Word && head + 1 < tokens.size()) {
            const LineToken& next = tokens[head + 1];
            if ((is_word(tokens[head], "class") || is_word(tokens[head], "type")) &&
                (is_word(next, "is") || is_word(next, "default"))) {
                shape.branch_words_end = head + 2;
            } else if (is_word(tokens[head], "rank") &&
                       (next.kind == TokenKind::OpenParen || is_word(next, "default"))) {
                shape.branch_words_end = is_word(next, "default") ? head + 2 : head + 1;
            }
        }
        if (tokens[head].kind == TokenKind::Word) {
            // In a spaced END, the next token names the construct and the name sits two past the
            // head. In a fused END, such as ENDMODULE m, the name sits one past it. A bare END
            // gives none, since "end" is too short to be fused.
            if (shape.head_is_end && head + 1 < tokens.size() && !tokens[head + 1].text.empty()) {
                shape.end_construct = fold_ascii(tokens[head + 1].text);
                shape.end_name_at = head + 2;
            } else if ((shape.end_construct = end_compound_target(tokens[head].text))) {
                shape.end_name_at = head + 1;
            }
        }
    }
    // Set when the head is none of the special statement kinds. It is also set when the segment
    // has no head at all.
    shape.plain_head = !shape.select && shape.branch_words_end == 0 && !shape.head_is_end && !shape.head_is_use &&
                       !shape.end_construct && !shape.type_spec_head;

    // One pass over the tokens finds the first `::`, whether one stands at
    // depth 0 (none after it counts), and the first word ASSOCIATE, which the
    // binding rules would otherwise search the segment for again.
    bool depth0_colons = false;
    for (std::size_t i = 0; i < count; ++i) {
        const LineToken& token = tokens[i];
        if (token.kind == TokenKind::Word) {
            if (!shape.first_associate && is_word(token, "associate")) shape.first_associate = i;
            continue;
        }
        // `first_double_colon` keeps the first "::" at any depth. After a top-level one, later
        // colons are skipped, while words are still checked for ASSOCIATE.
        if (depth0_colons || !is_text(token, "::")) continue;
        if (!shape.first_double_colon) shape.first_double_colon = i;
        depth0_colons = token.depth == 0;
    }
    // Without a top-level "::" or a type-specification head, no test reads the places. They are
    // cleared, so an empty vector tells `resolve_by_position` there are none.
    if (!depth0_colons && !shape.type_spec_head) {
        shape.places.clear();
        return;
    }

    // There is one entry more than there are tokens. Entry i holds the counters as they stand
    // before token i, and the last entry holds them after the whole segment.
    shape.places.resize(count + 1);
    TokenPlace place;
    std::uint64_t square = 0;
    bool initializer = false;
    TokenPlace* out = shape.places.data();
    for (std::size_t i = 0; i <= count; ++i) {
        // The entity flag is decided before token i is counted, so it describes the position at
        // which token i stands.
        place.entity_after_colons = !initializer && square == 0;
        out[i] = place;
        if (i == count) break;
        const LineToken& token = tokens[i];
        // Words, commas and brackets are told by their kind alone; only the
        // other kinds can be `::`, `=` or `=>`.
        switch (token.kind) {
            case TokenKind::Word:
                if (token.depth == 0 && token.text != "intent") ++place.non_intent_words;
                if (is_word(token, "function")) ++place.function_words;
                continue;
            case TokenKind::Comma:
                // A top-level comma records where the latest entity began. A top-level comma, or
                // one inside square brackets, ends an initializer.
                if (token.depth == 0) place.comma = static_cast<std::uint32_t>(i);
                if (token.depth == 0 || square > 0) initializer = false;
                continue;
            case TokenKind::OpenBracket: ++square; continue;
            case TokenKind::CloseBracket:
                // Square-bracket nesting never drops below zero, even after an unmatched close
                // bracket.
                if (square > 0) --square;
                continue;
            default: break;
        }
        if (is_assignment(token)) ++place.assignments;
        // A top-level "::" records its place and starts fresh. Brackets and initializer are reset,
        // and the `continue` keeps it from being read as an initializer sign.
        if (is_depth0_double_colon(token)) {
            place.colons = static_cast<std::uint32_t>(i);
            square = 0;
            initializer = false;
            continue;
        }
        // From a top-level "=" or "=>" on, words are not entity names until the next such comma.
        // In "integer :: a = b, c", b is not an entity and c is.
        if ((token.depth == 0 || square > 0) && (is_text(token, "=") || is_text(token, "=>"))) initializer = true;
    }
}

std::optional<std::string> resolve_token_case(std::span<const LineToken> tokens, std::size_t index, std::uint64_t line,
                                              const DeclarationIndex& declarations, const CaseContext& context,
                                              const CaseStatementState& state) {
    if (index >= tokens.size()) invariant_failed("resolve_token_case: token index past the segment");
    // Builds the shape for this one word. A walk over many words should pass its own shape to the
    // other overload.
    return resolve_token_case(tokens, segment_shape(tokens), index, line, declarations, context, state);
}

PositionAnswer resolve_by_position(std::span<const LineToken> tokens, const SegmentShape& shape, std::size_t index,
                                   std::uint64_t line, const DeclarationIndex& declarations, const CaseContext& context,
                                   const CaseStatementState& state) {
    if (index >= tokens.size()) invariant_failed("resolve_token_case: token index past the segment");
    const std::string_view text = tokens[index].text;
    const auto settled = [](std::optional<std::string> spelling) {
        // A settled answer stops the lookup. Its spelling may be empty, and the caller then gets
        // none.
        return PositionAnswer{true, std::move(spelling), PlainName{}};
    };
    // A kind name is looked up as a declared name that implicit typing never
    // blocks; it is an associate name as any plain name is.
    const auto kind_name = [&] {
        const bool is_associate_name = plain_name_at(tokens, shape, index, state).is_associate_name;
        return PositionAnswer{false, std::nullopt, PlainName{is_associate_name, false, true, true}};
    };

    // Kept words settle before any test that could spell them.
    if (stays_by_position(tokens, shape, index, context, state)) return settled(std::nullopt);

    // A word after a number and "_", as in 1.0_dp, is a kind name.
    if (index >= 2 && is_text(tokens[index - 1], "_") && tokens[index - 2].kind == TokenKind::Number) {
        return kind_name();
    }

    bool header = false;
    std::optional<std::string> procedure =
        procedure_header_spelling(tokens, shape, index, line, declarations, state, header);
    // `header` comes back true only when the procedure name found a spelling, so an unknown one
    // goes on to the later tests.
    if (header) return settled(std::move(procedure));

    const bool after_colons = !shape.places.empty() && shape.places[index].has_colons();
    if (after_colons || shape.type_spec_head) {
        if (entity_verdict(tokens, shape, index) == EntityVerdict::Declared) {
            // A declared entity takes its function-result spelling or none, and is not looked up
            // any further.
            return settled(function_result_spelling(context.scope_tree, line, text, state.result_names));
        }
    }

    if (const std::optional<UnitCategory> category = unit_name_category(tokens, shape, index)) {
        return settled(unit_name_spelling(context, *category, text));
    }

    switch (paren_name(tokens, shape, index)) {
        case ParenName::TypeName: return settled(type_name_spelling(context, text, state));
        case ParenName::KindName: return kind_name();
        case ParenName::None: break;
    }

    // A word after "%" is a component, and its spelling comes from the member resolution alone.
    if (index > 0 && is_text(tokens[index - 1], "%")) {
        return settled(resolve_member_case(tokens, index, line, context.scope_tree, context.project, context.facts,
                                           state, context.memo));
    }

    // Any word that no position test claimed goes on as a plain name.
    return PositionAnswer{false, std::nullopt, plain_name_at(tokens, shape, index, state)};
}

std::optional<std::optional<std::string>> settled_plain_name(std::string_view text, const PlainName& plain,
                                                             std::uint64_t line, const DeclarationIndex& declarations,
                                                             const CaseContext& context,
                                                             const CaseStatementState& state) {
    // A kind name always settles here. Its scoped lookup result is wrapped as a settled answer,
    // even when it is none.
    if (plain.kind_name) return kind_name_spelling(text, line, plain.is_associate_name, declarations, context, state);
    if (std::optional<std::string> result = function_result_spelling(context.scope_tree, line, text, state.result_names)) {
        return result;
    }
    // The result of a function comes first; the scope tables answer only after it.
    const ScopeLookup scoped = lookup_in_scope_tables(declarations, line, text);
    if (const auto* found = std::get_if<scope_lookup::DeclaredWithSpelling>(&scoped)) {
        return std::string(found->spelling);
    }
    // A name that is declared but has no spelling settles with none, and the scoped lookup is
    // skipped.
    if (std::holds_alternative<scope_lookup::DeclaredWithoutSpelling>(scoped)) return std::optional<std::string>{};
    if (state.result_names != nullptr) {
        if (std::optional<std::string> spelling = known(*state.result_names, text)) return spelling;
    }
    // The binding is set only on this fall-through path, just before `resolve_plain_name` goes on
    // to the scoped lookup.
    replace_binding(state, binding::Declared{plain.call_like});
    return std::nullopt;
}

std::optional<std::string> scoped_plain_name(std::string_view text, const PlainName& plain, std::uint64_t line,
                                             const DeclarationIndex& declarations, const CaseContext& context) {
    return lookup_scoped_spelling(declarations, context.project, context.facts, text,
                                  ScopedLookupAt{line, plain.is_associate_name, plain.skip_implicit});
}

std::optional<std::string> resolve_plain_name(std::string_view text, const PlainName& plain, std::uint64_t line,
                                              const DeclarationIndex& declarations, const CaseContext& context,
                                              const CaseStatementState& state) {
    // An engaged outer optional means the plain-name rules have settled the word, even when the
    // inner spelling is none.
    if (std::optional<std::optional<std::string>> settled =
            settled_plain_name(text, plain, line, declarations, context, state)) {
        return std::move(*settled);
    }
    return scoped_plain_name(text, plain, line, declarations, context);
}

std::optional<std::string> resolve_token_case(std::span<const LineToken> tokens, const SegmentShape& shape,
                                              std::size_t index, std::uint64_t line,
                                              const DeclarationIndex& declarations, const CaseContext& context,
                                              const CaseStatementState& state) {
    PositionAnswer by_position = resolve_by_position(tokens, shape, index, line, declarations, context, state);
    // A settled answer is final. Otherwise the plain name that the position tests built carries
    // their flags into the declaration lookup.
    if (by_position.settled) return std::move(by_position.spelling);
    return resolve_plain_name(tokens[index].text, by_position.plain, line, declarations, context, state);
}

}  // namespace kelvarine

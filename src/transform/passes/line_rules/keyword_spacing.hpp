// Statement keywords in their canonical form after the case rule: array
// constructors "(/ ... /)" as "[ ... ]", GO TO as GOTO, two-word keywords
// with one blank, fused compound keywords split, and the blanks between a
// keyword and what follows it. Relies on the line's tokens and declarations
// index; each rule records edits into the line's list and never applies them,
// so the order of the rules decides between overlapping edits. Never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/declarations/index.hpp"
#include "base/settings.hpp"
#include "transform/edit.hpp"
#include "transform/passes/line_rules/common.hpp"

namespace kelvarine {

void array_brackets_rule(const LineRuleContext& context, EditList& edits);
void join_goto_rule(const LineRuleContext& context, EditList& edits);
void keyword_pair_rule(const LineRuleContext& context, EditList& edits);
void split_compound_rule(const LineRuleContext& context, EditList& edits);
void keyword_paren_rule(const LineRuleContext& context, EditList& edits);
// The two rules given `find_compound_keyword(context)`, which both read:
// the driver finds it once per line.
void split_compound_rule(const LineRuleContext& context, EditList& edits, std::optional<std::string_view> compound);
void keyword_paren_rule(const LineRuleContext& context, EditList& edits, std::optional<std::string_view> compound);

// Token `i` is where a check of keyword_paren_rule can record an edit: a word
// followed by a word, a `(` or a one-byte `:`. The rule passes over the others.
bool keyword_paren_candidate(std::span<const LineToken> tokens, std::size_t i);

// keyword_paren_rule asking every check at every token, and the declarations
// even where the gap already stands as the check writes it: the road the
// test of the candidate gate compares with.
void keyword_paren_rule_every_token(const LineRuleContext& context, EditList& edits);

// The spaced form (a view into the constant compound table) of the fused
// keyword that begins the statement; none when splitting is off, the word is
// assigned to, declared at the line or a macro name.
std::optional<std::string_view> find_compound_keyword(const LineRuleContext& context);

// The written word with one blank inserted where the spaced form has its
// first blank; the spaced form itself when the word is too short.
std::string join_compound_words(std::string_view word, std::string_view spaced);

// The words of a split keyword in their final case: all of them in the
// keyword case after END, else each in the keyword case unless the program
// declares it at the line, which keeps its declared spelling.
std::string apply_compound_case(std::string_view text, KeywordCase keyword_case, const DeclarationIndex& index,
                                std::uint64_t line);

// The word names something of the program at the line: a name declared in
// the line's own scope, or a unit name of a scope around it.
bool declared_at_line(const DeclarationIndex& index, std::uint64_t line, std::string_view word);

// The word is declared in the line's own scope (Program, Procedure or Block).
bool is_own_scope_name(const DeclarationIndex& index, std::uint64_t line, std::string_view word);

}  // namespace kelvarine

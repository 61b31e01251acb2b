// What the scoped case step may do to a text, checked from outside: run the
// step as the pass sequence runs it, and find the first change that is more
// than the letter case of a word in code (line count and endings, folding,
// strings, comments, Hollerith constants and preprocessor lines), or that
// respells a macro name. Shared by the property tests and the fuzz target;
// reports failures as text, never through a test framework.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/declarations/facts.hpp"
#include "analysis/project/context.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine::test {

// What the case step did to one text.
struct CaseStepsResult {
    std::string text;
    PassOutcome case_outcome = PassOutcome::Unchanged;
    std::optional<std::string> error;  // the text could not be analysed
};

// The scoped case step of the sequence over `text` with its `facts` and
// `project`, asking its lookups through `memo` when one is given.
CaseStepsResult run_case_steps(std::string_view text, const SourceFacts& facts, const ProjectContext& project,
                               LookupMemo* memo = nullptr);

// The first broken promise of a case-only change from `input` to `output`;
// empty when there is none.
// `kept`, when given, names words (folded) that must keep their bytes: macro
// names, which the preprocessor tells apart by case.
std::string case_only_violation(const std::string& input, const std::string& output,
                                const NameTable* kept = nullptr);

// The text through the case step with its own facts and a context holding it
// and one macro name: the first broken promise.
std::optional<std::string> check_case_steps_input(std::string_view text);

}  // namespace kelvarine::test

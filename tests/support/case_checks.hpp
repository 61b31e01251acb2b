// What the macro-name and scoped case steps may do to a text, checked from
// outside: run the two steps as the pass sequence runs them, and find the
// first change that is more than the letter case of a word in code (line
// count and endings, folding, strings, comments, Hollerith constants and
// preprocessor lines). Shared by the property tests and the fuzz target;
// reports failures as text, never through a test framework.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/declarations/facts.hpp"
#include "analysis/project/context.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine::test {

// What the two case steps did to one text.
struct CaseStepsResult {
    std::string text;
    bool macro_step_ran = false;
    PassOutcome case_outcome = PassOutcome::Unchanged;
    std::optional<std::string> error;  // the text could not be analysed
};

// The macro-name step and the scoped case step of the pass sequence over
// `text` with its `facts` and `project`, in a run given the `define`
// option's `defines`.
CaseStepsResult run_case_steps(std::string_view text, const SourceFacts& facts, const ProjectContext& project,
                               std::span<const Define> defines = {});

// The first broken promise of a case-only change from `input` to `output`;
// empty when there is none.
// `kept`, when given, names words (folded) that must keep their bytes: the
// macros the text defines itself, which the preprocessor tells apart by case.
std::string case_only_violation(const std::string& input, const std::string& output,
                                const NameTable* kept = nullptr);

// The text through both steps with its own facts and a context holding it
// (and one macro name, so the macro step runs too): the first broken promise.
std::optional<std::string> check_case_steps_input(std::string_view text);

}  // namespace kelvarine::test

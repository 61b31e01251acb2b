// The identifier case pass over one text: every word of every statement is
// asked for the spelling of its declaration (token resolution, then the
// project-wide binding), with the ASSOCIATE and SELECT constructs tracked as
// the walk goes, and the answers are written back onto the physical lines
// after the whole walk, so every lookup sees the text as analysed. Reads the
// shared context and facts only; never fails; only word bytes change.
#pragma once

#include <string>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "analysis/declarations/facts.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// The FUNCTION names of the text that double as result variables: those
// without a RESULT clause whose own scope declares them.
NameTable result_variable_table(const SyntaxView& view, const DeclarationIndex& declarations);

// Respells the words of `lines` (the lines `context.analysis` was built
// from); true when a line changed. A text that includes a header whose
// macros are unknown keeps every word as written.
bool run_case_pass(std::vector<std::string>& lines, const CaseContext& context, const DeclarationIndex& declarations);

}  // namespace kelvarine

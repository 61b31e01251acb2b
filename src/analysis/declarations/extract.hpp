// The declaration facts of one text: scope records, names by category and by
// scope with their first spellings, USE, IMPORT, access and INCLUDE facts,
// variable, component and parent types, #define names. Reads a SyntaxView and
// its ScopeTree only; never fails. Each segment is tokenized at most once, and
// every chain-dependent value is derived once per scope.
#pragma once

#include "analysis/declarations/facts.hpp"
#include "analysis/scope.hpp"
#include "source/syntax.hpp"

namespace kelvarine {

// Facts with no path, content hash 0 and no included scopes: those belong to
// whoever reads the source and expands its INCLUDE lines.
SourceFacts extract_declaration_facts(const SyntaxView& view, const ScopeTree& tree);

}  // namespace kelvarine

// The declaration facts of one text: its scope records, its names by category
// and by scope with their first spellings, its USE, IMPORT, access and
// INCLUDE facts, the type of every variable and component, the parents of
// extended types, and its #define names. Reads a SyntaxView and its ScopeTree;
// reads no settings and no other file; never fails. Each statement segment is
// tokenized once, and every chain-dependent value is derived once per scope.
#pragma once

#include "analysis/declarations/facts.hpp"
#include "analysis/scope.hpp"
#include "source/syntax.hpp"

namespace kelvarine {

// Facts with no path, content hash 0 and no included scopes: those belong to
// whoever reads the source and expands its INCLUDE lines.
SourceFacts extract_declaration_facts(const SyntaxView& view, const ScopeTree& tree);

}  // namespace kelvarine

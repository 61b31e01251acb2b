// The declarations index of one text: per scope, the names it declares and
// makes visible with their first spellings, and its implicit-typing table;
// per line, its scope chain, local scope and implicit-typing scope. Built from
// a SyntaxView and its ScopeTree only; never fails; linear in lines,
// statements and scopes (chain-dependent values are derived once per scope).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "analysis/implicit.hpp"
#include "analysis/scope.hpp"
#include "source/syntax.hpp"

namespace kelvarine {

struct DeclarationIndex {
    // Per scope: the names a Program, Procedure or Block declares locally
    // (header names included; a BLOCK also inherits its host's); empty elsewhere.
    std::vector<NameTable> declared_names;
    // Per scope: the names a Module, Program or Procedure makes visible (the
    // units and types opened directly inside it, a module's or program's
    // specification-part declarations) and a DerivedType's binding names.
    std::vector<NameTable> visible_names;
    LineScopeChains line_scope_chains;  // per line, innermost first, root last
    std::vector<std::optional<std::uint64_t>> line_local_scope;  // per line, the first Program, Procedure or Block
    std::vector<ImplicitTable> implicit_tables;                   // per scope
    std::vector<std::uint64_t> line_implicit_scope;  // per line, the first scope neither DerivedType nor Block

    bool operator==(const DeclarationIndex&) const = default;
};

DeclarationIndex build_declaration_index(const SyntaxView& view, const ScopeTree& tree);

}  // namespace kelvarine

// The declarations index of one text: per scope, the names it declares and
// makes visible with their first spellings, and its implicit-typing table;
// per line, its scope chain, local scope and implicit-typing scope. Built from
// a SyntaxView and its ScopeTree only; never fails; linear in lines,
// statements and scopes (chain-dependent values are derived once per scope).
// The lookups below ask it what a word is in the scopes around a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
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

// What `lookup_in_scope_tables` finds for a word at a line.
namespace scope_lookup {
struct Absent {
    bool operator==(const Absent&) const = default;
};
// Held by a scope whose entry is reserved or ambiguous: no spelling to give.
struct DeclaredWithoutSpelling {
    bool operator==(const DeclaredWithoutSpelling&) const = default;
};
struct DeclaredWithSpelling {
    std::string_view spelling;  // a view into the index
    bool operator==(const DeclaredWithSpelling&) const = default;
};
}  // namespace scope_lookup
using ScopeLookup =
    std::variant<scope_lookup::Absent, scope_lookup::DeclaredWithoutSpelling, scope_lookup::DeclaredWithSpelling>;

// The folded word is a unit name (`visible_names`) of a scope around the line.
// False for a line past the per-line lists; a scope without a table is skipped.
bool is_unit_name_at_line(const DeclarationIndex& index, std::uint64_t line, std::string_view word);

// The folded word in the declared names of the scopes around the line,
// innermost first: the first scope that holds it decides, with its spelling
// when it is known and without one when it is reserved or ambiguous (an
// outer scope is then never asked). Absent when no scope holds it or the line
// lies past the per-line lists.
ScopeLookup lookup_in_scope_tables(const DeclarationIndex& index, std::uint64_t line, std::string_view word);

}  // namespace kelvarine

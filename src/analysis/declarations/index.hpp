// The declarations index of one text: per scope, the names it declares and
// makes visible with their first spellings, and its implicit-typing table;
// per line, its scope chain, local scope and implicit-typing scope (the last
// two kept per scope and read through the line's innermost scope). Built from
// a SyntaxView and its ScopeTree only; never fails; linear in lines,
// statements and scopes (chain-dependent values are derived once per scope).
// The lookups below ask it what a word is in the scopes around a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "analysis/implicit.hpp"
#include "analysis/scope.hpp"
#include "base/ascii.hpp"
#include "source/syntax.hpp"

namespace kelvarine {

// One scope whose table holds a name, among the holders of that name in
// scope order: `up` is the nearest earlier holder that encloses it, and
// `jump` a farther one along the same line of enclosing holders, placed so
// that the innermost holder around any scope is found in logarithmic time
// however deep the scopes nest.
// `entry` is the name's place among its table's entries, so that a lookup
// reaches the entry with no second search of the table.
struct NameHolder {
    std::uint64_t scope = 0;
    std::int64_t up = -1;     // index in the same list; -1 for none
    std::int64_t jump = -1;
    std::uint32_t depth = 0;  // holders enclosing it
    std::uint32_t entry = 0;

    bool operator==(const NameHolder&) const = default;
};
// A folded key's hash and equality for a word in any letter case: a word as
// written finds its folded key with no folded copy made.
struct FoldedKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const {
        return static_cast<std::size_t>(loaded_word_hash(0, word, fold_ascii_bytes));
    }
};
struct FoldedKeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const { return equals_ignoring_case(left, right); }
};
using NameHolders = std::unordered_map<std::string, std::vector<NameHolder>, FoldedKeyHash, FoldedKeyEqual>;

struct DeclarationIndex {
    // Per scope: the names a Program, Procedure or Block declares itself
    // (header names included); empty elsewhere. A BLOCK also sees its host's
    // names: `declared_entry` reads them through the host, never copied.
    std::vector<NameTable> declared_names;
    // Per scope: the names a Module, Program or Procedure makes visible (the
    // units and types opened directly inside it, a module's or program's
    // specification-part declarations) and a DerivedType's binding names.
    std::vector<NameTable> visible_names;
    NameSet visible_anywhere;           // the keys of every `visible_names` table, united once
    LineScopeChains line_scope_chains;  // per line, innermost first, root last
    // Per scope, the first Program, Procedure or Block of its chain: a line
    // reads its innermost scope's (local_scope_at_line). Kept per scope, not
    // per line: a long text has a hundred times more lines than scopes.
    std::vector<std::optional<std::uint64_t>> scope_local;
    std::vector<ImplicitTable> implicit_tables;  // per scope
    std::vector<std::uint64_t> scope_implicit;   // per scope, the first of its chain neither DerivedType nor Block
    std::vector<std::uint64_t> scope_end;      // per scope, one past the last scope opened inside it
    std::vector<std::uint64_t> declared_root;  // per scope, the outermost scope whose names it sees as its own
    NameHolders declared_holders;              // the scopes of each name of `declared_names`
    NameHolders visible_holders;               // the same for `visible_names`

    bool operator==(const DeclarationIndex&) const = default;
};

DeclarationIndex build_declaration_index(const SyntaxView& view, const ScopeTree& tree);

// The first Program, Procedure or Block around the line; none for a line
// outside them or past the per-line lists.
std::optional<std::uint64_t> local_scope_at_line(const DeclarationIndex& index, std::uint64_t line);

// The first scope around the line that is neither a DerivedType nor a Block,
// whose implicit-typing table the line reads; 0 (the root) past the per-line
// lists.
std::uint64_t implicit_scope_at_line(const DeclarationIndex& index, std::uint64_t line);

// The entry a scope's declared names give the word (in any letter case): its own table's,
// else (for a BLOCK inside a program, procedure or BLOCK) its host's, and so
// on outward; none when none holds it.
const SpellingState* declared_entry(const DeclarationIndex& index, std::uint64_t scope, std::string_view word);

// The entries of the word (in any letter case) in the unit-name tables of the scopes
// around the line, innermost first; empty for a line past the per-line lists.
std::vector<const SpellingState*> unit_name_entries(const DeclarationIndex& index, std::uint64_t line,
                                                    std::string_view word);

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

// The word, in any letter case, is a unit name (`visible_names`) of a scope around the line.
// False for a line past the per-line lists; a scope without a table is skipped.
bool is_unit_name_at_line(const DeclarationIndex& index, std::uint64_t line, std::string_view word);

// The word, in any letter case, in the declared names of the scopes around the line,
// innermost first: the first scope that holds it decides, with its spelling
// when it is known and without one when it is reserved or ambiguous (an
// outer scope is then never asked). Absent when no scope holds it or the line
// lies past the per-line lists.
ScopeLookup lookup_in_scope_tables(const DeclarationIndex& index, std::uint64_t line, std::string_view word);

}  // namespace kelvarine

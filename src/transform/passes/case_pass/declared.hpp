// Declared spellings across the project: through scopes, USE association
// with renames, IMPORT control, submodule parents and derived types, as
// three-state answers, and the case pass's binding rules that call them.
// Reads the shared context and facts through const references only; visited
// sets and step budgets belong to the caller. Every lookup takes an optional
// memo of the calling worker (lookup_memo.hpp): with one, remembered walks
// stand in for the walks they remember, with the same answers and the same
// budget spent; without, every walk runs. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "analysis/declarations/index.hpp"
#include "analysis/project/context.hpp"
#include "analysis/scope.hpp"
#include "source/tokens.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/case_pass/resolution.hpp"

namespace kelvarine {

// ---- Visited sets (each owned by the caller that starts a walk) ----

struct KnownHash {
    std::size_t operator()(const Known& value) const;
};
struct KnownEq {
    bool operator()(const Known& a, const Known& b) const { return resolution_eq(a, b); }
};
// Derived types already walked by one path step.
using VisitedTypes = std::unordered_set<Known, KnownHash, KnownEq>;

// A program unit and a folded name: the key of the submodule-parent walks.
struct UnitName {
    UnitIdentity unit;
    std::string name;

    bool operator==(const UnitName&) const = default;
};
struct UnitNameHash {
    std::size_t operator()(const UnitName& key) const;
};
using VisitedParents = std::unordered_set<UnitName, UnitNameHash>;

// Inserts the value; true when an equal one was there already.
bool visit_type(VisitedTypes& visited, Known value);

// ---- Step budget ----

// The budget of a top-level lookup against the context: its `lookup_steps`.
LookupBudget lookup_budget(const ProjectContext& context);

// Takes one step; false (and the budget marked exhausted) when none is left.
bool spend_step(LookupBudget& budget);

// The final answer of a lookup that spent `budget`: Unset when it ran out.
Resolution settled(Resolution answer, const LookupBudget& budget);
SpellingCandidate settled(SpellingCandidate answer, const LookupBudget& budget);

// ---- Small lookups ----

// The folded name is a key of the table and its entry is Known or Ambiguous.
bool has_settled_entry(const NameTable& table, std::string_view name);

// The name, as written at its opening statement, of the nearest main program
// or procedure around the line (a line past the tree counts as the root's);
// none when there is none or it has no name. The view points into the tree.
std::optional<std::string_view> enclosing_procedure_name(const ScopeTree& tree, std::uint64_t line);

// The spelling stored in `result_names` (the result-variable table, when
// there is one) for a name that is the enclosing procedure's own name.
std::optional<std::string> function_result_spelling(const ScopeTree& tree, std::uint64_t line, std::string_view name,
                                                    const NameTable* result_names);

struct ScopedLookupAt {
    std::uint64_t line = 0;          // 0-based line of the document
    bool is_associate_name = false;  // the name is an associate name: visible names do not block it
    bool skip_implicit = false;      // implicit typing does not block it
};

// The fallback spelling of an undeclared name: the source's own `global_names`
// settles it when it has the name at all; otherwise a name visible in any
// scope of the document, or one whose initial letter is implicitly typed at
// the line, is left alone; otherwise the project's `global_names` decides.
std::optional<std::string> lookup_scoped_spelling(const DeclarationIndex& index, const ProjectContext& context,
                                                  const SourceFacts& facts, std::string_view name,
                                                  const ScopedLookupAt& at);

// ---- Facts, scopes and records ----

// `project_facts_for` (analysis/project/context.hpp), found once per text
// with the worker's memo.
const SourceFacts& project_facts_for(const ProjectContext& context, const SourceFacts& facts, LookupMemo* memo);

// The scope record of the innermost scope holding the line (a line of the
// text as the facts were computed): of the scopes holding it, the one opened
// last. None when no scope holds the line.
const ScopeFacts* innermost_scope_facts(const SourceFacts& facts, std::uint64_t line, LookupMemo* memo = nullptr);

// What `innermost_scope_facts(facts, line, memo)` gives for every line of the
// facts, kept by the memo (a line past the end has no record); none when the
// memo keeps no lines of `facts`.
std::optional<std::span<const ScopeFacts* const>> innermost_scope_lines(const SourceFacts& facts, LookupMemo* memo);

// All allows every name, None none, Only the names of its set.
bool import_allows(const ImportControl& control, std::string_view name);

// The records of a module (folded name) or of a unit identity; empty when the
// context has none. Modules come from the context alone.
ScopeRecords module_records(const ProjectContext& context, std::string_view module);
ScopeRecords unit_records(const ProjectContext& context, const UnitIdentity& unit);

// ---- Declared spelling at a line ----

// The spelling of the declaration that the name refers to at the line: the
// scope's own names, then its USE statements, then (past its IMPORT control)
// a submodule's parent, which ends the walk, then the owner scope. None when
// nothing, or nothing single, is found.
std::optional<std::string> declared_spelling_at(const ProjectContext& context, const SourceFacts& facts,
                                                std::uint64_t line, std::string_view name, LookupMemo* memo = nullptr);

// The answers of `declared_spelling_at` kept for one walk over one text (one
// context, facts and memo): a name asked again under the same innermost
// scope is answered without folding it and walking its scope chain again.
// An answer that ran out of lookup steps is not kept, so asking again walks
// again as before; a scope's answers go once the walk has left it. Keys are
// the words as written, viewed in the walked text, which must outlive the memo.
class DeclaredAnswers {
public:
    // The same answer `declared_spelling_at(context, facts, line, name, memo)` gives.
    std::optional<std::string> spelling_at(const ProjectContext& context, const SourceFacts& facts,
                                           std::uint64_t line, std::string_view name, LookupMemo* memo);

private:
    ScopedWordAnswers<std::optional<std::string>> answers_;  // by the innermost scope's index
};

// The name as seen inside a submodule's parent unit: every name the parent
// declares, public or private, then its USE statements, then its own parent.
SpellingCandidate parent_unit_spelling(const ProjectContext& context, const UnitIdentity& unit, std::string_view name,
                                       VisitedParents& visited, LookupBudget& budget, LookupMemo* memo = nullptr);

// ---- Spelling bindings ----

// The case pass's own rules for a token that is not a macro name, after the
// token resolution wrote `binding`: the names of a USE statement, an
// associate name being bound or in force, and a component path starting at
// an associate name. The first rule that applies decides; otherwise the
// binding stays. `merged` are the tables of the open constructs, without the
// names the segment's own construct statement adds.
void override_binding(std::span<const LineToken> tokens, std::size_t index, const AssociationTables& merged,
                      AssociationBinding& binding);

// What those rules look for in the whole segment, found once so that asking
// about every word of a long statement stays linear.
struct BindingShape {
    std::optional<std::size_t> head;
    std::optional<std::size_t> use_module;     // the module name of a USE statement
    bool intrinsic_module = false;             // that USE statement names an intrinsic module
    std::optional<std::size_t> associate_open; // the `(` after the segment's first ASSOCIATE word
    SelectorAssociation selector;
};

BindingShape binding_shape(std::span<const LineToken> tokens);
// The same from the statement head, the selector association and the index
// of the first word ASSOCIATE that the caller read of the same tokens already.
BindingShape binding_shape(std::span<const LineToken> tokens, std::optional<std::size_t> head,
                           const SelectorAssociation& selector, std::optional<std::size_t> first_associate);

// Whether any of those rules may apply to a word of the segment under
// `merged`: most segments are no USE or construct statement and stand
// outside every construct that spells names, and then none does.
bool binding_rules_may_apply(const BindingShape& shape, const AssociationTables& merged);

// The same rules with the segment's shape computed once by the caller.
void override_binding(std::span<const LineToken> tokens, const BindingShape& shape, std::size_t index,
                      const AssociationTables& merged, AssociationBinding& binding);

// The project-wide answer a binding gives for the token at its line (`facts`
// are the text's own). A written binding is authoritative: a lookup that
// finds nothing gives Leave; only None, and a MemberPath with neither a path
// nor a cached type, give Unset.
// `declared` remembers the declared spellings for the walk that asks.
BindingOutcome resolve_binding(const AssociationBinding& binding, std::string_view token, std::uint64_t line,
                               const ProjectContext& context, const SourceFacts& facts, LookupMemo* memo = nullptr,
                               DeclaredAnswers* declared = nullptr);

// ---- USE association ----

// Which name of a used module a local name reaches: `local_spelling` is the
// local name as written in a rename clause, none when the name is used under
// its own remote name. Views point into the record or the name given.
struct RenameTarget {
    std::optional<std::string_view> local_spelling;
    std::string_view remote;

    bool operator==(const RenameTarget&) const = default;
};

// The targets of one USE statement for a name, in item order: a matching
// local name gives its remote (with the rename's spelling when it renames),
// a name renamed away is hidden, and without ONLY any other name is itself.
std::vector<RenameTarget> use_rename_targets(const UseRecord& record, std::string_view name);

// A name's access in access sets: none when neither set lists it.
std::optional<Access> access_of_name(const AccessSets& sets, std::string_view name);
// The same in a module record, except that the name of a module the record
// uses has no access of its own.
std::optional<Access> name_access_in_record(const ScopeFacts& record, std::string_view name);
// `name_access_in_record`, an unlisted name taking the record's default.
Access effective_access_in_record(const ScopeFacts& record, std::string_view name);
// Whether the module `via` passes on what it reaches through its USE
// statement `use` under the name: the name's access in `via`, else the used
// module's access there, else the default of `via`.
bool reexport_allows(const ScopeFacts& via, const UseRecord& use, std::string_view name);

// The four questions of one USE walk over `uses` (the via-module is the
// module record whose `uses` these are, none at the top of a walk). Every
// record and every target is walked; INTRINSIC USE contributes nothing.
SpellingCandidate resolve_use_name_spelling(const ProjectContext& context, std::span<const UseRecord> uses,
                                            std::string_view name, const ScopeFacts* via_module, VisitedUses& visited,
                                            LookupBudget& budget, LookupMemo* memo = nullptr);
// Its module step: the name as a module of the context exports it.
SpellingCandidate module_export_spelling(const ProjectContext& context, std::string_view module, std::string_view name,
                                         VisitedUses& visited, LookupBudget& budget, LookupMemo* memo = nullptr);
// Its record step, for one record of a module (`name` folded).
SpellingCandidate module_record_export(const ProjectContext& context, std::string_view name, const ScopeFacts& record,
                                       VisitedUses& visited, LookupBudget& budget, LookupMemo* memo = nullptr);
SpellingCandidate resolve_use_type_spelling(const ProjectContext& context, std::span<const UseRecord> uses,
                                            std::string_view name, const ScopeFacts* via_module, VisitedUses& visited,
                                            LookupBudget& budget, LookupMemo* memo = nullptr);
// Known(folded type name, Module(the module whose record declares it)).
Resolution resolve_use_renames(const ProjectContext& context, std::span<const UseRecord> uses, std::string_view name,
                               const ScopeFacts* via_module, VisitedUses& visited, LookupBudget& budget, LookupMemo* memo = nullptr);
// The located derived type of a variable reached through the USE statements.
Resolution resolve_use_variable_type(const ProjectContext& context, std::span<const UseRecord> uses,
                                     std::string_view name, const ScopeFacts* via_module, VisitedUses& visited,
                                     LookupBudget& budget, LookupMemo* memo = nullptr);
// Its record step for the record of module `module` (both names folded).
Resolution variable_type_in_module_record(const ProjectContext& context, std::string_view module,
                                          const ScopeFacts& record, std::string_view name, VisitedUses& visited,
                                          LookupBudget& budget, LookupMemo* memo = nullptr);

// ---- Derived-type location ----

// From the scope `scope_key` of `facts` outward: its own types, its USE
// statements, past its IMPORT control a submodule's parent, then its owner.
Resolution locate_type_in_scope(const ProjectContext& context, const SourceFacts& facts, std::uint64_t scope_key,
                                std::string_view type_name, LookupBudget& budget, LookupMemo* memo = nullptr);
// As seen from inside the module (its private types included).
Resolution locate_type_in_module(const ProjectContext& context, std::string_view module, std::string_view type_name,
                                 VisitedUses& visited, LookupBudget& budget, LookupMemo* memo = nullptr);
Resolution locate_type_in_module_record(const ProjectContext& context, std::string_view module,
                                        std::string_view type_name, const ScopeFacts& record, VisitedUses& visited,
                                        LookupBudget& budget, LookupMemo* memo = nullptr);
// As seen from inside a submodule's parent unit.
Resolution locate_type_in_parent(const ProjectContext& context, const UnitIdentity& unit, std::string_view type_name,
                                 VisitedParents& visited, LookupBudget& budget, LookupMemo* memo = nullptr);
Resolution locate_type_in_parent_record(const ProjectContext& context, const UnitIdentity& unit,
                                        std::string_view type_name, const ScopeFacts& record, VisitedParents& visited,
                                        LookupBudget& budget, LookupMemo* memo = nullptr);
// The type name as seen from the place an origin names; Known only.
std::optional<Known> resolve_type_from_origin(const ProjectContext& context, const SourceFacts& facts,
                                              const SpellingOrigin& origin, std::string_view type_name,
                                              LookupBudget& budget, LookupMemo* memo = nullptr);
// The records that hold the definition of a located type, by its origin.
ScopeRecords type_definition_records(const ProjectContext& context, const SourceFacts& facts,
                                                    const Known& type);
// The declared spelling of a type name as seen from inside a parent unit.
SpellingCandidate type_spelling_in_parent(const ProjectContext& context, const UnitIdentity& unit,
                                          std::string_view type_name, VisitedParents& visited, LookupBudget& budget, LookupMemo* memo = nullptr);
SpellingCandidate type_spelling_in_parent_record(const ProjectContext& context, std::string_view type_name,
                                                 const ScopeFacts& record, VisitedParents& visited,
                                                 LookupBudget& budget, LookupMemo* memo = nullptr);

// ---- Component walks ----

// Whether some table of the project or of the text (the memo's) names a
// component, binding or generic binding `folded`: a walk along a type's
// components and parents finds nothing for any other name, however long.
// True without a memo.
bool may_name_member(LookupMemo* memo, const ProjectContext& context, std::string_view folded);

// Every component, binding or generic binding name the project's tables hold.
NameSet project_member_names(const ProjectContext& context);

// What one walk through a type's components and EXTENDS parents carries
// besides its visited types and budget: the memo, the line, and what the
// running part of the walk did. A part that ran along types of one record
// each and met nothing visited is remembered (for the text alone when it read
// the text's facts or asked about the line) and taken again wherever the
// path to it is of that kind too: such a part never meets a type of that path.
struct ComponentWalk {
    LookupMemo* memo = nullptr;
    std::uint64_t line = 0;
    bool path_simple = true;  // the visited types are those of the path here, each of one record
    bool branched = false;    // the running part met a visited type or a type of several records
    bool read_text = false;   // it read the text's facts
    bool read_line = false;   // it asked whether the line may name a private component
};

// The records defining `type` (`type_definition_records`), noting in the walk
// what reading them means for remembering it.
ScopeRecords defining_records(const ProjectContext& context, const SourceFacts& selected,
                                             const Known& type, ComponentWalk& walk);
// `resolve_type_from_origin` within a component walk.
std::optional<Known> type_from_origin(const ProjectContext& context, const SourceFacts& selected,
                                      const SpellingOrigin& origin, std::string_view type_name, LookupBudget& budget,
                                      ComponentWalk& walk);
// `component_accessible` within a component walk.
bool component_accessible_at(const SourceFacts& selected, std::uint64_t line, const ScopeFacts& record,
                             const Known& type, std::string_view component, ComponentWalk& walk);
// The remembered walk from `type` that may stand in here, its steps spent;
// none when there is none.
std::optional<ComponentAnswer> take_component_walk(ComponentWalk& walk, ComponentWalkKind kind, const Known& type,
                                                   std::string_view component, const SourceFacts& selected,
                                                   LookupBudget& budget);
// Remembers the walk from `type` that spent `cost` steps, or that ran out of
// them with `cost` left when `exhausts`.
void remember_component_walk(const ComponentWalk& walk, ComponentWalkKind kind, const Known& type,
                             std::string_view component, const SourceFacts& selected, std::uint64_t cost,
                             ComponentAnswer answer, bool exhausts = false);

// The walk from `type` for the folded component, `run` being the walk
// itself: taken from the memo where a remembered one may stand in, else run
// (and remembered when it may be).
template <class Answer, class Run>
Answer component_walk(ComponentWalk& walk, ComponentWalkKind kind, const Known& type, std::string_view component,
                      const SourceFacts& selected, LookupBudget& budget, Run run) {
    if (walk.memo != nullptr && walk.path_simple) {
        if (std::optional<ComponentAnswer> taken =
                take_component_walk(walk, kind, type, component, selected, budget)) {
            return std::get<Answer>(std::move(*taken));
        }
    }
    const ComponentWalk outer = walk;
    walk.branched = false;
    walk.read_text = false;
    walk.read_line = false;
    const std::uint64_t before = budget.remaining;
    const bool exhausted_before = budget.exhausted;
    Answer answer = run();
    if (walk.memo != nullptr && !walk.branched) {
        if (!budget.exhausted) {
            remember_component_walk(walk, kind, type, component, selected, before - budget.remaining,
                                    ComponentAnswer{answer});
        } else if (!exhausted_before && before > 0) {
            // A walk deeper than the budget would otherwise run to its end again for every lookup.
            remember_component_walk(walk, kind, type, component, selected, before, ComponentAnswer{answer}, true);
        }
    }
    walk.path_simple = outer.path_simple;
    walk.branched = walk.branched || outer.branched;
    walk.read_text = walk.read_text || outer.read_text;
    walk.read_line = walk.read_line || outer.read_line;
    return answer;
}

// ---- Variable and component types ----

// The located derived type of the variable named at the line, through host,
// USE and submodule association; Known only.
std::optional<Known> resolve_variable_type(const ProjectContext& context, const SourceFacts& facts, std::uint64_t line,
                                           std::string_view name, LookupMemo* memo = nullptr);
// The folded type name a record's declaration gives the variable; none when
// it has none or two declarations disagree. The view points into the record.
std::optional<std::string_view> variable_type_name(const ScopeFacts& record, std::string_view name);
Resolution variable_type_in_parent(const ProjectContext& context, const UnitIdentity& unit, std::string_view name,
                                   VisitedParents& visited, LookupBudget& budget, LookupMemo* memo = nullptr);
Resolution variable_type_in_parent_record(const ProjectContext& context, const UnitIdentity& unit,
                                          std::string_view name, const ScopeFacts& record, VisitedParents& visited,
                                          LookupBudget& budget, LookupMemo* memo = nullptr);
// The located derived type of a component of `type` (searched through its
// EXTENDS parents), with `selected` the facts of `project_facts_for` and
// `visited` the caller's set for one path step; Known only.
std::optional<Known> resolve_component_type(const ProjectContext& context, const SourceFacts& selected,
                                            std::uint64_t line, const Known& type, std::string_view component,
                                            VisitedTypes& visited, LookupMemo* memo = nullptr);
// Whether a component of `type`, declared in `record`, may be named at the
// line: public ones anywhere, private ones in the type's own source, module
// or submodules.
bool component_accessible(const SourceFacts& selected, std::uint64_t line, const ScopeFacts& record, const Known& type,
                          std::string_view component, LookupMemo* memo = nullptr);

}  // namespace kelvarine

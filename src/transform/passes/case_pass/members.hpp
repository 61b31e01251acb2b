// Names after '%': the designator path before it, the derived type of that
// path (member facts of the text and project, or the associate names in
// force), and the component's declared spelling there or in an EXTENDS
// parent. Reads shared data through const references; every walk keeps its
// own visited set and ends. Nothing fails: a miss leaves the word as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "analysis/project/context.hpp"
#include "analysis/scope.hpp"
#include "source/tokens.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/declared.hpp"

namespace kelvarine {

// The designator names before the '%' in front of the token, as written,
// base first; subscripts are skipped. None when no '%' precedes the token
// or the designator is not a plain name path (an image selector, a
// parenthesised expression).
std::optional<std::vector<std::string>> member_base_path(std::span<const LineToken> tokens, std::size_t index);

// Builds the memo's own spans of the types of the project's parent tables and
// the stops of the walks through the project's member tables.
void fill_member_tables(LookupMemo& memo);

// The declared type of the component in the type or, through EXTENDS, in its
// parents (all names folded).
std::optional<std::string> component_type(const TypeMemberFacts& members, std::string_view type,
                                          std::string_view component);

// The type reached from `type` through the components in order, each looked
// up in the text's members first, then the project's.
std::optional<std::string> follow_component_types(std::string_view type, std::span<const std::string> components,
                                                  const TypeMemberFacts& text_members,
                                                  const TypeMemberFacts& project_members, LookupMemo* memo = nullptr);

// The type of a variable of a program unit (none: of no unit), then through
// `components` in the same members.
std::optional<std::string> variable_type_in_members(const TypeMemberFacts& members,
                                                    std::optional<std::string_view> unit, std::string_view variable,
                                                    std::span<const std::string> components, LookupMemo* memo = nullptr);

// Some program unit of the text lists the name among its entities.
bool is_unit_entity(const TypeMemberFacts& members, std::string_view name, LookupMemo* memo = nullptr);

// The type a variable has in the modules that any scope of the text uses;
// none when two of them disagree.
std::optional<std::string> variable_type_through_uses(const SourceFacts& text, const TypeMemberFacts& project_members,
                                                      std::string_view variable, LookupMemo* memo = nullptr);

// The folded type name of a designator path (base first), by the first rule
// that applies: an associate name in force, the enclosing unit's variables,
// the text's other units, the modules the text uses, then the project.
std::optional<std::string> designator_type_name(std::span<const std::string> path,
                                                const AssociationTables* associations,
                                                std::optional<std::string_view> procedure,
                                                const SourceFacts& text, const ProjectContext& context, LookupMemo* memo = nullptr);

// The located type of a designator path at the line: the base's entry in
// `associations` (when given) or its variable type, then each component.
std::optional<Known> designator_resolution(std::span<const std::string> path, const AssociationTables* associations,
                                           std::uint64_t line, const ProjectContext& context,
                                           const SourceFacts& text, LookupMemo* memo = nullptr);

// Qualified probes over (folded type, folded name).
bool qualified_contains(const QualifiedNameTable& table, std::string_view type, std::string_view name);
std::optional<std::string_view> qualified_get(const QualifiedNameTable& table, std::string_view type,
                                              std::string_view name);

// The spelling of a component (or binding) of the located type, as declared
// by the records defining it or a parent; private components only where
// they may be named. `selected` is `project_facts_for` of the text.
std::optional<std::string> lookup_component_spelling(const ProjectContext& context, const SourceFacts& selected,
                                                     std::uint64_t line, const Known& type, std::string_view component,
                                                     VisitedTypes& visited, LookupMemo* memo = nullptr);

// The answer for the word after '%' at `index`, from the text's and the
// project's tables, and the MemberPath binding written into the state's slot
// for the project-wide lookup (none when the path before '%' is not found).
std::optional<std::string> resolve_member_case(std::span<const LineToken> tokens, std::size_t index,
                                               std::uint64_t line, const ScopeTree& tree,
                                               const ProjectContext& context, const SourceFacts& text,
                                               const CaseStatementState& state, LookupMemo* memo = nullptr);

}  // namespace kelvarine

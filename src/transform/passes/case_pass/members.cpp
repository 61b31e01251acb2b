#include "transform/passes/case_pass/members.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/ascii.hpp"
#include "classify/words.hpp"

namespace kelvarine {
namespace {

bool is_text(const LineToken& token, std::string_view text) { return token.text == text; }

bool is_word(const LineToken& token) { return token.kind == TokenKind::Word; }

bool pair_guarded(const PairGuardSet& guard, std::string_view first, std::string_view second) {
    return !guard.empty() && guard.contains(NamePair{std::string(first), std::string(second)});
}

std::optional<std::string> pair_target(const PairTargetMap& map, std::string_view first, std::string_view second) {
    if (map.empty()) return std::nullopt;
    const auto found = map.find(NamePair{std::string(first), std::string(second)});
    if (found == map.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> target_of(const TargetMap& map, std::string_view key) {
    if (map.empty()) return std::nullopt;
    const auto found = map.find(std::string(key));
    if (found == map.end()) return std::nullopt;
    return found->second;
}

bool guarded(const GuardSet& guard, std::string_view key) {
    return !guard.empty() && guard.contains(std::string(key));
}

// The position of the `(` matching the `)` at `close`: none when the scan
// runs out of tokens first.
std::optional<std::size_t> matching_open_paren(std::span<const LineToken> tokens, std::size_t close) {
    std::size_t open_count = 1;
    std::size_t position = close;
    while (position > 0) {
        --position;
        if (is_text(tokens[position], ")")) {
            ++open_count;
        } else if (is_text(tokens[position], "(") && --open_count == 0) {
            return position;
        }
    }
    return std::nullopt;
}

// The parent type the walk of the local route moves to from `type`: the
// text's facts first, then the project's; a guarded key stops the walk.
std::optional<std::string> next_parent_type(std::string_view type, const TypeMemberFacts& text_members,
                                            const TypeMemberFacts& project_members) {
    if (guarded(text_members.parent_type_guard, type)) return std::nullopt;
    if (std::optional<std::string> parent = target_of(text_members.parent_types, type)) return parent;
    if (guarded(project_members.parent_type_guard, type)) return std::nullopt;
    return target_of(project_members.parent_types, type);
}

std::optional<std::string> owned(std::optional<std::string_view> spelling) {
    if (!spelling) return std::nullopt;
    return std::string(*spelling);
}

// The component's spelling in the type or its parents, from the text's and
// the project's component tables; the first table holding the pair ends the
// walk, with its spelling when it has one.
std::optional<std::string> local_component_spelling(std::string_view type, std::string_view component,
                                                    const SourceFacts& text, const ProjectContext& context) {
    std::unordered_set<std::string> visited;
    std::optional<std::string> current = std::string(type);
    while (current && visited.insert(*current).second) {
        if (qualified_contains(text.names.component_spellings, *current, component)) {
            return owned(qualified_get(text.names.component_spellings, *current, component));
        }
        if (qualified_contains(context.names.component_spellings, *current, component)) {
            return owned(qualified_get(context.names.component_spellings, *current, component));
        }
        current = next_parent_type(*current, text.type_members, context.type_members);
    }
    return std::nullopt;
}

// The binding's (or generic binding's) spelling in the type or its parents.
std::optional<std::string> local_binding_spelling(std::string_view type, std::string_view component,
                                                  const SourceFacts& text, const ProjectContext& context) {
    std::unordered_set<std::string> visited;
    std::optional<std::string> current = std::string(type);
    while (current && visited.insert(*current).second) {
        const QualifiedNameTable& bindings = qualified_contains(text.names.binding_spellings, *current, component)
                                                 ? text.names.binding_spellings
                                                 : context.names.binding_spellings;
        if (std::optional<std::string_view> spelling = qualified_get(bindings, *current, component)) {
            return std::string(*spelling);
        }
        if (std::optional<std::string_view> spelling = qualified_get(context.names.generic_spellings, *current, component)) {
            return std::string(*spelling);
        }
        current = next_parent_type(*current, text.type_members, context.type_members);
    }
    return std::nullopt;
}

// The local route's answer for component `component` (folded) of `type`.
std::optional<std::string> local_member_spelling(std::string_view type, std::string_view component,
                                                 const SourceFacts& text, const ProjectContext& context) {
    if (std::optional<std::string> spelling = local_component_spelling(type, component, text, context)) {
        return spelling;
    }
    if (set_contains_lowercase(text.names.generic_names, component)) return std::nullopt;
    return local_binding_spelling(type, component, text, context);
}

// The table of a record that declares (type, component), in the order
// components, bindings, generic bindings; none when none does.
const QualifiedNameTable* declaring_table(const ScopeFacts& record, std::string_view type,
                                          std::string_view component) {
    for (const QualifiedNameTable* table :
         {&record.component_spellings, &record.binding_spellings, &record.generic_spellings}) {
        if (qualified_contains(*table, type, component)) return table;
    }
    return nullptr;
}

std::optional<std::string> component_spelling_in(const ProjectContext& context, const SourceFacts& selected,
                                                 std::uint64_t line, const Known& type, std::string_view component,
                                                 VisitedTypes& visited, LookupBudget& budget);

SpellingCandidate component_spelling_in_record(const ProjectContext& context, const SourceFacts& selected,
                                               std::uint64_t line, const Known& type, std::string_view component,
                                               const ScopeFacts& record, VisitedTypes& visited,
                                               LookupBudget& budget) {
    if (!spend_step(budget)) return Unset{};
    if (const QualifiedNameTable* table = declaring_table(record, type.spelling, component)) {
        if (!component_accessible(selected, line, record, type, component)) return Unset{};
        const std::optional<std::string_view> spelling = qualified_get(*table, type.spelling, component);
        if (!spelling) return Unset{};
        return KnownSpelling{std::string(*spelling)};
    }
    const TypeMemberFacts& members = record.type_members;
    if (guarded(members.parent_type_guard, type.spelling)) return Unset{};
    const std::optional<std::string> parent_name = target_of(members.parent_types, type.spelling);
    if (!parent_name) return Unset{};
    const std::optional<Known> parent = resolve_type_from_origin(context, selected, type.origin, *parent_name, budget);
    if (!parent) return Unset{};
    std::optional<std::string> found =
        component_spelling_in(context, selected, line, *parent, component, visited, budget);
    if (!found) return Unset{};
    return KnownSpelling{std::move(*found)};
}

std::optional<std::string> component_spelling_in(const ProjectContext& context, const SourceFacts& selected,
                                                 std::uint64_t line, const Known& type, std::string_view component,
                                                 VisitedTypes& visited, LookupBudget& budget) {
    if (visit_type(visited, type)) return std::nullopt;
    const std::span<const ScopeFacts> records = type_definition_records(context, selected, type);
    if (records.empty()) return std::nullopt;
    SpellingCandidate merged = Unset{};
    for (const ScopeFacts& record : records) {
        merge_spelling_candidate(merged, component_spelling_in_record(context, selected, line, type, component,
                                                                      record, visited, budget));
    }
    if (auto* known = std::get_if<KnownSpelling>(&merged)) return std::move(known->spelling);
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> member_base_path(std::span<const LineToken> tokens, std::size_t index) {
    if (index < 2 || index >= tokens.size() || !is_text(tokens[index - 1], "%")) return std::nullopt;
    std::vector<std::string> names;
    std::size_t k = index - 2;
    while (true) {
        std::size_t name_position = k;
        if (is_text(tokens[k], ")")) {
            const std::optional<std::size_t> open = matching_open_paren(tokens, k);
            if (open && *open == 0) return std::nullopt;
            name_position = open ? *open - 1 : 0;
        }
        if (!is_word(tokens[name_position])) return std::nullopt;
        names.emplace_back(tokens[name_position].text);
        if (name_position < 2 || !is_text(tokens[name_position - 1], "%")) break;
        k = name_position - 2;
    }
    std::reverse(names.begin(), names.end());
    return names;
}

std::optional<std::string> component_type(const TypeMemberFacts& members, std::string_view type,
                                          std::string_view component) {
    const std::string folded_component = fold_ascii(component);
    std::unordered_set<std::string> visited;
    std::string current = fold_ascii(type);
    while (visited.insert(current).second) {
        if (pair_guarded(members.component_type_guard, current, folded_component)) return std::nullopt;
        if (std::optional<std::string> found = pair_target(members.component_types, current, folded_component)) {
            return found;
        }
        if (guarded(members.parent_type_guard, current)) return std::nullopt;
        std::optional<std::string> parent = target_of(members.parent_types, current);
        if (!parent) return std::nullopt;
        current = std::move(*parent);
    }
    return std::nullopt;
}

std::optional<std::string> follow_component_types(std::string_view type, std::span<const std::string> components,
                                                  const TypeMemberFacts& text_members,
                                                  const TypeMemberFacts& project_members) {
    std::string current(type);
    for (const std::string& component : components) {
        std::optional<std::string> next = component_type(text_members, current, component);
        if (!next) next = component_type(project_members, current, component);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return current;
}

std::optional<std::string> variable_type_in_members(const TypeMemberFacts& members,
                                                    std::optional<std::string_view> unit, std::string_view variable,
                                                    std::span<const std::string> components) {
    const std::string folded = fold_ascii(variable);
    std::optional<std::string> type;
    if (unit) {
        const std::string folded_unit = fold_ascii(*unit);
        if (!members.unit_entity_guards.empty()) {
            const auto guards = members.unit_entity_guards.find(folded_unit);
            if (guards != members.unit_entity_guards.end() && guards->second.contains(folded)) return std::nullopt;
        }
        if (!members.unit_entity_types.empty()) {
            const auto types = members.unit_entity_types.find(folded_unit);
            if (types != members.unit_entity_types.end()) type = target_of(types->second, folded);
        }
    }
    if (!type) {
        if (guarded(members.entity_type_guard, folded)) return std::nullopt;
        type = target_of(members.entity_types, folded);
        if (!type) return std::nullopt;
    }
    for (const std::string& component : components) {
        type = component_type(members, *type, component);
        if (!type) return std::nullopt;
    }
    return type;
}

bool is_unit_entity(const TypeMemberFacts& members, std::string_view name) {
    const std::string folded = fold_ascii(name);
    for (const auto& [unit, types] : members.unit_entity_types) {
        if (types.contains(folded)) return true;
    }
    for (const auto& [unit, guards] : members.unit_entity_guards) {
        if (guards.contains(folded)) return true;
    }
    return false;
}

std::optional<std::string> variable_type_through_uses(const SourceFacts& text, const TypeMemberFacts& project_members,
                                                      std::string_view variable) {
    const std::string folded = fold_ascii(variable);
    std::optional<std::string> candidate;
    for (const auto& [key, scope] : text.scopes) {
        for (const UseRecord& use : scope.uses) {
            for (const RenameTarget& target : use_rename_targets(use, folded)) {
                if (pair_guarded(project_members.module_entity_type_guard, use.module, target.remote)) continue;
                std::optional<std::string> type =
                    pair_target(project_members.module_entity_types, use.module, target.remote);
                if (!type) continue;
                if (candidate && *candidate != *type) return std::nullopt;
                candidate = std::move(type);
            }
        }
    }
    return candidate;
}

std::optional<std::string> designator_type_name(std::span<const std::string> path,
                                                const AssociationTables* associations,
                                                std::optional<std::string_view> procedure,
                                                const SourceFacts& text, const ProjectContext& context) {
    if (path.empty()) return std::nullopt;
    const std::string base = fold_ascii(path.front());
    const std::span<const std::string> rest = path.subspan(1);
    const TypeMemberFacts& text_members = text.type_members;
    const TypeMemberFacts& project_members = context.type_members;
    if (associations != nullptr && associations->names.contains(base)) {
        const std::optional<std::string> bound = target_of(associations->types, base);
        if (!bound) return std::nullopt;
        return follow_component_types(*bound, rest, text_members, project_members);
    }
    if (std::optional<std::string> own = variable_type_in_members(text_members, procedure, base, {})) {
        return follow_component_types(*own, rest, text_members, project_members);
    }
    if (!procedure && is_unit_entity(text_members, base)) return std::nullopt;
    if (std::optional<std::string> used = variable_type_through_uses(text, project_members, base)) {
        return follow_component_types(*used, rest, text_members, project_members);
    }
    return variable_type_in_members(project_members, std::nullopt, base, rest);
}

std::optional<Known> designator_resolution(std::span<const std::string> path, const AssociationTables* associations,
                                           std::uint64_t line, const ProjectContext& context,
                                           const SourceFacts& text) {
    if (path.empty()) return std::nullopt;
    std::optional<Known> current;
    const std::string base = fold_ascii(path.front());
    if (associations != nullptr && !associations->resolutions.empty()) {
        const auto bound = associations->resolutions.find(base);
        if (bound != associations->resolutions.end()) current = bound->second;
    }
    if (!current) current = resolve_variable_type(context, text, line, path.front());
    if (!current) return std::nullopt;
    const SourceFacts& selected = project_facts_for(context, text);
    for (const std::string& component : path.subspan(1)) {
        VisitedTypes visited;
        current = resolve_component_type(context, selected, line, *current, component, visited);
        if (!current) return std::nullopt;
    }
    return current;
}

bool qualified_contains(const QualifiedNameTable& table, std::string_view type, std::string_view name) {
    return !table.empty() && table.contains(NamePair{fold_ascii(type), fold_ascii(name)});
}

std::optional<std::string_view> qualified_get(const QualifiedNameTable& table, std::string_view type,
                                              std::string_view name) {
    if (table.empty()) return std::nullopt;
    const auto found = table.find(NamePair{fold_ascii(type), fold_ascii(name)});
    if (found == table.end()) return std::nullopt;
    return known_spelling_of(found->second);
}

std::optional<std::string> lookup_component_spelling(const ProjectContext& context, const SourceFacts& selected,
                                                     std::uint64_t line, const Known& type, std::string_view component,
                                                     VisitedTypes& visited) {
    LookupBudget budget;
    std::optional<std::string> found =
        component_spelling_in(context, selected, line, type, fold_ascii(component), visited, budget);
    if (budget.exhausted) return std::nullopt;
    return found;
}

std::optional<std::string> resolve_member_case(std::span<const LineToken> tokens, std::size_t index,
                                               std::uint64_t line, const ScopeTree& tree,
                                               const ProjectContext& context, const SourceFacts& text,
                                               const CaseStatementState& state) {
    std::optional<std::vector<std::string>> path = member_base_path(tokens, index);
    if (!path) return std::nullopt;
    if (std::optional<Known> located = designator_resolution(*path, state.associations, line, context, text)) {
        replace_binding(state, binding::MemberPath{{}, std::move(located)});
    } else {
        replace_binding(state, binding::MemberPath{*path, std::nullopt});
    }
    const std::optional<std::string> type =
        designator_type_name(*path, state.associations, enclosing_procedure_name(tree, line), text, context);
    if (!type) return std::nullopt;
    return local_member_spelling(*type, fold_ascii(tokens[index].text), text, context);
}

}  // namespace kelvarine

#include "analysis/project/context.hpp"

#include <utility>

#include "base/result.hpp"

namespace kelvarine {
namespace {

// False when the records surely differ: their lines, place, or the size of
// one of their tables. A module name shared by many sources lists many
// records, and the full comparison hashes every name of both; this settles
// nearly every pair without it.
bool may_equal(const ScopeFacts& a, const ScopeFacts& b) {
    const TypeMemberFacts& am = a.type_members;
    const TypeMemberFacts& bm = b.type_members;
    return a.first_line == b.first_line && a.end_line == b.end_line && a.scope_index == b.scope_index &&
           a.kind == b.kind && a.owner == b.owner && a.default_private == b.default_private &&
           a.uses.size() == b.uses.size() && a.local_names.size() == b.local_names.size() &&
           a.local_type_names.size() == b.local_type_names.size() &&
           a.component_spellings.size() == b.component_spellings.size() &&
           a.binding_spellings.size() == b.binding_spellings.size() &&
           a.generic_spellings.size() == b.generic_spellings.size() && a.type_access.size() == b.type_access.size() &&
           a.variable_types.size() == b.variable_types.size() &&
           a.access.private_names.size() == b.access.private_names.size() &&
           a.access.public_names.size() == b.access.public_names.size() &&
           am.component_types.size() == bm.component_types.size() &&
           am.parent_types.size() == bm.parent_types.size();
}

// Appends a copy unless an equal record is listed.
void add_distinct(std::vector<ScopeFacts>& records, const ScopeFacts& scope) {
    for (const ScopeFacts& listed : records) {
        if (may_equal(listed, scope) && listed == scope) return;
    }
    records.push_back(scope);
}

void unite_tables(ProjectContext& context, const SourceFacts& own, const SourceFacts& expanded) {
    using K = NameTableKind;
    merge_name_tables(context.names, own.names,
                      {K::ModuleNames, K::AllNames, K::TypeNames, K::ComponentSpellings, K::BindingNames,
                       K::BindingSpellings, K::GlobalNames, K::ExternalProcedureNames, K::GenericNames,
                       K::DefinedTypeNames});
    // The member spellings of INCLUDE files count too; a generic binding's
    // are taken from the expanded facts alone.
    merge_name_tables(context.names, expanded.names,
                      {K::ComponentSpellings, K::BindingSpellings, K::GenericSpellings});
    merge_spelling_table(context.macro_names, expanded.macro_names);
    merge_type_member_facts(context.type_members, own.type_members);
    merge_pair_target_map(context.type_members.component_types, context.type_members.component_type_guard,
                          expanded.type_members.component_types, expanded.type_members.component_type_guard);
    merge_target_map(context.type_members.parent_types, context.type_members.parent_type_guard,
                     expanded.type_members.parent_types, expanded.type_members.parent_type_guard);
}

// The hash index after `path` is registered with `hash`.
void index_hash(ProjectContext& context, const std::string& path, std::uint64_t hash) {
    const auto registered = context.path_registry.find(path);
    if (registered != context.path_registry.end() && registered->second.content_hash != hash) {
        const auto old = context.hash_index.find(registered->second.content_hash);
        if (old != context.hash_index.end()) old->second = std::nullopt;
    }
    const auto [entry, inserted] = context.hash_index.try_emplace(hash, path);
    if (!inserted && entry->second && !paths_equal(*entry->second, path)) entry->second = std::nullopt;
}

}  // namespace

bool RegisteredSource::operator==(const RegisteredSource& other) const {
    if (content_hash != other.content_hash) return false;
    if (facts == other.facts) return true;
    return facts && other.facts && *facts == *other.facts;
}

ProjectContext new_project_context() { return ProjectContext{}; }

void add_source_to_context(ProjectContext& context, std::string_view path, const SourceFacts& own,
                           std::shared_ptr<const SourceFacts> expanded) {
    if (!expanded) invariant_failed("a source added to the context without its expanded facts");
    unite_tables(context, own, *expanded);
    // The map holds its records in ascending key order, so the module lists
    // grow in the same order in every run.
    for (const auto& [key, scope] : expanded->scopes) add_module_scope(context, scope);
    for (const ScopeFacts& scope : expanded->included_scopes) add_module_scope(context, scope);

    std::string normalised = normalize_path(path);
    const std::uint64_t hash = own.content_hash;
    index_hash(context, normalised, hash);
    context.path_registry.insert_or_assign(normalised, RegisteredSource{hash, std::move(expanded)});
    context.sources.push_back(std::move(normalised));
}

void add_source_to_context(ProjectContext& context, std::string_view path, const SourceFacts& own,
                           SourceFacts expanded) {
    add_source_to_context(context, path, own, std::make_shared<const SourceFacts>(std::move(expanded)));
}

void add_module_scope(ProjectContext& context, const ScopeFacts& scope) {
    if (const auto* module = std::get_if<ModuleIdentity>(&scope.identity)) {
        add_distinct(context.modules[module->name], scope);
    } else if (const auto* submodule = std::get_if<SubmoduleIdentity>(&scope.identity)) {
        add_distinct(context.submodules[NamePair{submodule->ancestor, submodule->name}], scope);
    }
}

const SourceFacts& project_facts_for(const ProjectContext& context, const SourceFacts& facts) {
    std::string_view path;
    if (facts.path) {
        path = *facts.path;
    } else {
        if (context.hash_index.empty()) return facts;
        const auto indexed = context.hash_index.find(facts.content_hash);
        if (indexed == context.hash_index.end() || !indexed->second) return facts;
        path = *indexed->second;
    }
    if (context.path_registry.empty()) return facts;
    const auto registered = context.path_registry.find(path);
    if (registered == context.path_registry.end()) return facts;
    if (registered->second.content_hash != facts.content_hash || !registered->second.facts) return facts;
    return *registered->second.facts;
}

bool header_macros_unknown(const ProjectContext& context, const SourceFacts& facts) {
    if (!includes_headers(facts)) return false;
    return !header_macros_known(project_facts_for(context, facts));
}

}  // namespace kelvarine

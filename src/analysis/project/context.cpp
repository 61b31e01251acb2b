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
    const TypeMemberFacts& am = *a.type_members;
    const TypeMemberFacts& bm = *b.type_members;
    return a.first_line == b.first_line && a.end_line == b.end_line && a.scope_index == b.scope_index &&
           a.kind == b.kind && a.owner == b.owner && a.default_private == b.default_private &&
           a.uses.size() == b.uses.size() && a.local_names.size() == b.local_names.size() &&
           a.local_type_names->size() == b.local_type_names->size() &&
           a.component_spellings->size() == b.component_spellings->size() &&
           a.binding_spellings->size() == b.binding_spellings->size() &&
           a.generic_spellings->size() == b.generic_spellings->size() &&
           a.type_access->size() == b.type_access->size() && a.variable_types->size() == b.variable_types->size() &&
           a.access->private_names.size() == b.access->private_names.size() &&
           a.access->public_names.size() == b.access->public_names.size() &&
           am.component_types.size() == bm.component_types.size() &&
           am.parent_types.size() == bm.parent_types.size();
}

// Appends the record unless an equal one is listed.
void add_distinct(ScopeRecordList& records, std::shared_ptr<const ScopeFacts> scope) {
    for (const ScopeFacts& listed : records) {
        if (&listed == scope.get() || (may_equal(listed, *scope) && listed == *scope)) return;
    }
    records.push_back(std::move(scope));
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

// Whether the record is a module's or a submodule's, which the context files.
bool files_module_record(const ScopeFacts& scope) {
    return !std::holds_alternative<NotModule>(scope.unit->identity);
}

}  // namespace

bool ScopeRecordList::operator==(const ScopeRecordList& other) const {
    if (records_.size() != other.records_.size()) return false;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i] != other.records_[i] && !(*records_[i] == *other.records_[i])) return false;
    }
    return true;
}

bool RegisteredSource::operator==(const RegisteredSource& other) const {
    if (content_hash != other.content_hash) return false;
    if (facts == other.facts) return true;
    return facts && other.facts && *facts == *other.facts;
}

ProjectContext new_project_context() { return ProjectContext{}; }

void add_source_to_context(ProjectContext& context, std::string_view path, const SourceFacts& own,
                           std::shared_ptr<const SourceFacts> expanded) {
    if (!expanded) invariant_failed("a source added to the context without its expanded facts");
    const ContextSource source{path, &own, std::move(expanded)};
    for (std::size_t part = 0; part < context_part_count; ++part) {
        unite_context_part(context, static_cast<ContextPart>(part), std::span<const ContextSource>(&source, 1));
    }
}

namespace {

// Which of a source's two fact sets feeds a name table: its own facts, save
// the member tables, which take what its INCLUDE files add as well.
void unite_name_table(NameTables& target, NameTableKind kind, const ContextSource& source) {
    switch (kind) {
        case NameTableKind::ComponentSpellings:
        case NameTableKind::BindingSpellings:
            merge_name_tables(target, source.own->names, {kind});
            merge_name_tables(target, source.expanded->names, {kind});
            return;
        case NameTableKind::GenericSpellings:
            merge_name_tables(target, source.expanded->names, {kind});
            return;
        case NameTableKind::ModuleNames:
        case NameTableKind::AllNames:
        case NameTableKind::TypeNames:
        case NameTableKind::BindingNames:
        case NameTableKind::GlobalNames:
        case NameTableKind::ExternalProcedureNames:
        case NameTableKind::GenericNames:
        case NameTableKind::DefinedTypeNames:
            merge_name_tables(target, source.own->names, {kind});
            return;
    }
}

void register_source(ProjectContext& context, const ContextSource& source) {
    std::string normalised = normalize_path(source.path);
    const std::uint64_t hash = source.own->content_hash;
    index_hash(context, normalised, hash);
    context.path_registry.insert_or_assign(normalised, RegisteredSource{hash, source.expanded});
    context.sources.push_back(std::move(normalised));
}

void unite_source_part(ProjectContext& context, ContextPart part, const ContextSource& source) {
    TypeMemberFacts& members = context.type_members;
    const TypeMemberFacts& own = source.own->type_members;
    const TypeMemberFacts& expanded = source.expanded->type_members;
    switch (part) {
        case ContextPart::ModuleNames:
        case ContextPart::AllNames:
        case ContextPart::TypeNames:
        case ContextPart::ComponentSpellings:
        case ContextPart::BindingNames:
        case ContextPart::BindingSpellings:
        case ContextPart::GlobalNames:
        case ContextPart::ExternalProcedureNames:
        case ContextPart::GenericNames:
        case ContextPart::GenericSpellings:
        case ContextPart::DefinedTypeNames:
            unite_name_table(context.names, static_cast<NameTableKind>(part), source);
            return;
        case ContextPart::MacroNames:
            merge_spelling_table(context.macro_names, source.expanded->macro_names);
            return;
        case ContextPart::EntityTypes:
            merge_target_map(members.entity_types, members.entity_type_guard, own.entity_types,
                             own.entity_type_guard);
            return;
        case ContextPart::UnitEntityTypes:
            merge_unit_entity_types(members, own);
            return;
        case ContextPart::ModuleEntityTypes:
            merge_pair_target_map(members.module_entity_types, members.module_entity_type_guard,
                                  own.module_entity_types, own.module_entity_type_guard);
            return;
        case ContextPart::ComponentTypes:
            merge_pair_target_map(members.component_types, members.component_type_guard, own.component_types,
                                  own.component_type_guard);
            merge_pair_target_map(members.component_types, members.component_type_guard, expanded.component_types,
                                  expanded.component_type_guard);
            return;
        case ContextPart::ParentTypes:
            merge_target_map(members.parent_types, members.parent_type_guard, own.parent_types,
                             own.parent_type_guard);
            merge_target_map(members.parent_types, members.parent_type_guard, expanded.parent_types,
                             expanded.parent_type_guard);
            return;
        case ContextPart::ModuleRecords:
            // The map holds its records in ascending key order, so the module
            // lists grow in the same order in every run.
            // The records stay those of the expanded facts, which they keep alive.
            for (const auto& [key, scope] : source.expanded->scopes) {
                if (files_module_record(scope)) add_module_scope(context, std::shared_ptr<const ScopeFacts>(source.expanded, &scope));
            }
            for (const ScopeFacts& scope : source.expanded->included_scopes) {
                if (files_module_record(scope)) add_module_scope(context, std::shared_ptr<const ScopeFacts>(source.expanded, &scope));
            }
            return;
        case ContextPart::Registry:
            register_source(context, source);
            return;
    }
}

}  // namespace

void unite_context_part(ProjectContext& context, ContextPart part, std::span<const ContextSource> sources) {
    for (const ContextSource& source : sources) {
        if (source.own == nullptr || !source.expanded) invariant_failed("a source added without its facts");
        unite_source_part(context, part, source);
    }
}

namespace {

// Sizes a hash table's buckets to what it holds once it is filled.
template <class Table>
void fit_buckets(Table& table) {
    if (!table.empty()) table.rehash(0);
}

}  // namespace

// Hash tables are trimmed as well: their buckets sized to what they hold.
void shrink_context_part(ProjectContext& context, ContextPart part) {
    TypeMemberFacts& members = context.type_members;
    switch (part) {
        case ContextPart::ModuleNames:
        case ContextPart::AllNames:
        case ContextPart::TypeNames:
        case ContextPart::ComponentSpellings:
        case ContextPart::BindingNames:
        case ContextPart::BindingSpellings:
        case ContextPart::GlobalNames:
        case ContextPart::ExternalProcedureNames:
        case ContextPart::GenericNames:
        case ContextPart::GenericSpellings:
        case ContextPart::DefinedTypeNames:
            shrink_name_table(context.names, static_cast<NameTableKind>(part));
            return;
        case ContextPart::MacroNames:
            context.macro_names.shrink_to_fit();
            return;
        case ContextPart::EntityTypes:
            fit_buckets(members.entity_types);
            fit_buckets(members.entity_type_guard);
            return;
        case ContextPart::UnitEntityTypes:
            for (auto& [unit, types] : members.unit_entity_types) fit_buckets(types);
            for (auto& [unit, guard] : members.unit_entity_guards) fit_buckets(guard);
            fit_buckets(members.unit_entity_types);
            fit_buckets(members.unit_entity_guards);
            return;
        case ContextPart::ModuleEntityTypes:
            fit_buckets(members.module_entity_types);
            fit_buckets(members.module_entity_type_guard);
            return;
        case ContextPart::ComponentTypes:
            fit_buckets(members.component_types);
            fit_buckets(members.component_type_guard);
            return;
        case ContextPart::ParentTypes:
            fit_buckets(members.parent_types);
            fit_buckets(members.parent_type_guard);
            return;
        case ContextPart::ModuleRecords:
            fit_buckets(context.modules);
            fit_buckets(context.submodules);
            return;
        case ContextPart::Registry:
            fit_buckets(context.path_registry);
            fit_buckets(context.hash_index);
            return;
    }
}

void add_source_to_context(ProjectContext& context, std::string_view path, const SourceFacts& own,
                           SourceFacts expanded) {
    add_source_to_context(context, path, own, std::make_shared<const SourceFacts>(std::move(expanded)));
}

void add_module_scope(ProjectContext& context, const ScopeFacts& scope) {
    if (!files_module_record(scope)) return;
    add_module_scope(context, std::make_shared<const ScopeFacts>(scope));
}

void add_module_scope(ProjectContext& context, std::shared_ptr<const ScopeFacts> scope) {
    if (!scope) return;
    if (const auto* module = std::get_if<ModuleIdentity>(&scope->unit->identity)) {
        add_distinct(context.modules[module->name], std::move(scope));
    } else if (const auto* submodule = std::get_if<SubmoduleIdentity>(&scope->unit->identity)) {
        add_distinct(context.submodules[NamePair{submodule->ancestor, submodule->name}], std::move(scope));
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

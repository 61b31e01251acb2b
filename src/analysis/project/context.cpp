/*
 * Builds and queries the project context: `add_source_to_context` wraps one source as a
 * `ContextSource` and runs `unite_context_part` for each part in enum order, and
 * `unite_source_part` sends each part to merges of that part's own fields. Module and submodule
 * records are filed by identity in a `ScopeRecordList`, which keeps a sketch hash beside each
 * record so that removing duplicates rarely needs a full comparison. Registering a source stores
 * its normalised path in `path_registry` and keeps `hash_index` mapping each content hash to one
 * path, or to none once the hash is not unique. `project_facts_for` reads those two tables to swap
 * a text's own facts for the registered include-expanded ones.
 */
#include "analysis/project/context.hpp"

#include <utility>

#include "base/result.hpp"

namespace kelvarine {
namespace {

// A hash of what settles nearly every pair of unequal records without the
// full comparison, which hashes every name of both: the record's lines,
// place, and the size of each of its tables. Equal records give equal sketches.
std::uint64_t record_sketch(const ScopeFacts& record) {
    const ScopeTables& tables = *record.tables;
    const TypeMemberFacts& members = *tables.type_members;
    // The owner's value and its presence are both folded in, so a record with no owner and one
    // whose owner is 0 get different sketches.
    const std::uint64_t parts[] = {
        record.first_line, record.end_line, record.scope_index, static_cast<std::uint64_t>(record.kind),
        record.owner.value_or(0), record.owner.has_value(), record.default_private, record.uses->size(),
        record.local_names.size(), tables.local_type_names->size(), tables.component_spellings->size(),
        tables.binding_spellings->size(), tables.generic_spellings->size(), tables.type_access->size(),
        record.variable_types->size(), tables.access->private_names.size(), tables.access->public_names.size(),
        members.component_types.size(), members.parent_types.size(),
    };
    std::uint64_t sketch = 0xcbf29ce484222325ULL;
    // Starts from the same offset basis and prime as `fnv1a_64`, but folds in whole 64-bit parts
    // rather than bytes, and adds the state shifted right by 29 so that high bits feed back into
    // the low ones.
    for (const std::uint64_t part : parts) sketch = (sketch ^ part) * 0x100000001b3ULL + (sketch >> 29);
    return sketch;
}

// The hash index after `path` is registered with `hash`.
void index_hash(ProjectContext& context, const std::string& path, std::uint64_t hash) {
    const auto registered = context.path_registry.find(path);
    // A path registered again under a new hash marks its old hash as none rather than erasing it.
    // For example, path a at hash 1 gives {1: a}; re-registering a at hash 2 gives {1: none, 2:
    // a}. This must run before the registry entry is overwritten, because it reads the old hash.
    if (registered != context.path_registry.end() && registered->second.content_hash != hash) {
        const auto old = context.hash_index.find(registered->second.content_hash);
        if (old != context.hash_index.end()) old->second = std::nullopt;
    }
    const auto [entry, inserted] = context.hash_index.try_emplace(hash, path);
    // `try_emplace` keeps an existing entry. A second, different path with the same hash makes it
    // none, and a none entry stays none: a and b both at hash 7 give {7: none}.
    if (!inserted && entry->second && !paths_equal(*entry->second, path)) entry->second = std::nullopt;
}

// Whether the record is a module's or a submodule's, which the context files.
bool files_module_record(const ScopeFacts& scope) {
    return !std::holds_alternative<NotModule>(scope.unit->identity);
}

}  // namespace

void ScopeRecordList::push_back(std::shared_ptr<const ScopeFacts> record) {
    // Sketches and records grow together, so the sketch at index i always belongs to record i.
    // This form keeps duplicates.
    sketches_.push_back(record_sketch(*record));
    records_.push_back(std::move(record));
}

void ScopeRecordList::push_back_distinct(std::shared_ptr<const ScopeFacts> record) {
    const std::uint64_t sketch = record_sketch(*record);
    for (std::size_t at = 0; at < records_.size(); ++at) {
        // Unequal sketches prove unequal records, so only a sketch match leads to the full
        // comparison, which the pointer test can settle first.
        if (sketches_[at] != sketch) continue;
        if (records_[at] == record || *records_[at] == *record) return;
    }
    sketches_.push_back(sketch);
    records_.push_back(std::move(record));
}

bool ScopeRecordList::operator==(const ScopeRecordList& other) const {
    if (records_.size() != other.records_.size()) return false;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        // Compares in order, so the same records listed in another order are unequal. Sketches are
        // not compared, since equal records already give equal sketches.
        if (records_[i] != other.records_[i] && !(*records_[i] == *other.records_[i])) return false;
    }
    return true;
}

bool RegisteredSource::operator==(const RegisteredSource& other) const {
    if (content_hash != other.content_hash) return false;
    // Two null pointers compare equal here. Exactly one null falls through to false on the next
    // line.
    if (facts == other.facts) return true;
    return facts && other.facts && *facts == *other.facts;
}

ProjectContext new_project_context() { return ProjectContext{}; }

void add_source_to_context(ProjectContext& context, std::string_view path, const SourceFacts& own,
                           std::shared_ptr<const SourceFacts> expanded) {
    if (!expanded) invariant_failed("a source added to the context without its expanded facts");
    // `own` is only borrowed for this call, while the shared `expanded` is what the registry and
    // the module records keep.
    const ContextSource source{path, &own, std::move(expanded)};
    // Each part gets a one-element span, which unites the same way `unite_context_part` does over
    // many sources in order.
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
            // The member spelling tables take the own facts first, then the expanded ones.
            merge_name_tables(target, source.own->names, {kind});
            merge_name_tables(target, source.expanded->names, {kind});
            return;
        case NameTableKind::GenericSpellings:
            merge_name_tables(target, source.expanded->names, {kind});
            return;
        // These tables take only the source's own facts, so names that its INCLUDE files declare
        // do not enter them.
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
    // Normalised once, so the index, the registry and `sources` all share the same key.
    std::string normalised = normalize_path(source.path);
    const std::uint64_t hash = source.own->content_hash;
    index_hash(context, normalised, hash);
    context.path_registry.insert_or_assign(normalised, RegisteredSource{hash, source.expanded});
    // This is appended on every add, so a path added twice is listed twice, while the registry
    // keeps only the last facts.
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
            // The cast maps by underlying value, so each of these parts must have the same number
            // as the `NameTableKind` of the same name.
            unite_name_table(context.names, static_cast<NameTableKind>(part), source);
            return;
        case ContextPart::MacroNames:
            merge_spelling_table(context.macro_names, source.expanded->macro_names);
            return;
        case ContextPart::EntityTypes:
            // Entity types are read from the own facts alone, unlike the component and parent
            // types below, which take own then expanded.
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
            // The facts hold their records in ascending key order, so the
            // module lists grow in the same order in every run.
            // The records stay those of the expanded facts, which they keep alive.
            for (const auto& [key, scope] : source.expanded->scopes) {
                // The aliasing constructor shares ownership of the expanded facts, so each filed
                // record keeps them alive without being copied.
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
        // A source without either fact set stops the run here instead of being dereferenced below.
        if (source.own == nullptr || !source.expanded) invariant_failed("a source added without its facts");
        unite_source_part(context, part, source);
    }
}

namespace {

// Sizes a hash table's buckets to what it holds once it is filled.
template <class Table>
void fit_buckets(Table& table) {
    // `rehash(0)` asks for the fewest buckets that hold the current size within the maximum load
    // factor. Empty tables are left as they are.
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
            // Each unit's inner tables are fitted first, then the outer maps that hold them.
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
    // Filters before copying, so records that are not modules are never copied.
    if (!files_module_record(scope)) return;
    add_module_scope(context, std::make_shared<const ScopeFacts>(scope));
}

void add_module_scope(ProjectContext& context, std::shared_ptr<const ScopeFacts> scope) {
    // Null records are ignored. Records that are neither module nor submodule fall through both
    // branches and are dropped.
    if (!scope) return;
    if (const auto* module = std::get_if<ModuleIdentity>(&scope->unit->identity)) {
        context.modules[module->name].push_back_distinct(std::move(scope));
    } else if (const auto* submodule = std::get_if<SubmoduleIdentity>(&scope->unit->identity)) {
        context.submodules[NamePair{submodule->ancestor, submodule->name}].push_back_distinct(std::move(scope));
    }
}

const SourceFacts& project_facts_for(const ProjectContext& context, const SourceFacts& facts) {
    std::string_view path;
    // A text with a path is looked up by that path. One without a path is looked up through the
    // hash index, which only yields a path when the hash is unique.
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
    // The registered hash must match the text's hash, so a registration made for other contents of
    // the same path is not used. For example, facts at hash H with path p return the registered
    // facts only if p is registered with H.
    if (registered->second.content_hash != facts.content_hash || !registered->second.facts) return facts;
    return *registered->second.facts;
}

bool header_macros_unknown(const ProjectContext& context, const SourceFacts& facts) {
    // A text that includes no headers never has unknown header macros. Otherwise the answer comes
    // from the facts it resolves to.
    if (!includes_headers(facts)) return false;
    return !header_macros_known(project_facts_for(context, facts));
}

}  // namespace kelvarine

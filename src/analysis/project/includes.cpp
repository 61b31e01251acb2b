#include "analysis/project/includes.hpp"

#include <utility>

#include "analysis/declarations/extract.hpp"
#include "analysis/scope.hpp"
#include "source/syntax.hpp"

namespace kelvarine {
namespace {

// An included file larger than this is not read: no declaration file is near
// it, and a name like /dev/zero must not fill memory.
constexpr std::uint64_t kIncludeLimit = std::uint64_t{64} << 20;

// The text the statement analysis reads: every CR LF terminator written as LF.
std::string lf_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = text.find("\r\n"); found != std::string_view::npos; found = text.find("\r\n", start)) {
        out.append(text.substr(start, found - start));
        out.push_back('\n');
        start = found + 2;
    }
    out.append(text.substr(start));
    return out;
}

// ---- Merging one included file ----

// The key of the innermost scope record whose lines hold `line`; 0 (the File
// scope) when none does. Of two records with equal spans, the later scope.
std::uint64_t target_scope_key(const SourceFacts& facts, std::uint64_t line) {
    std::optional<std::uint64_t> best;
    std::uint64_t best_span = 0;
    for (const auto& [key, scope] : facts.scopes) {
        if (line < scope.first_line || line >= scope.end_line) continue;
        const std::uint64_t span = scope.end_line - scope.first_line;
        if (!best || span < best_span || (span == best_span && scope.scope_index > facts.scopes.at(*best).scope_index)) {
            best = key;
            best_span = span;
        }
    }
    return best.value_or(0);
}

void merge_variable_types(VariableTypeTable& target, const VariableTypeTable& source) {
    for (const auto& [name, type] : source) {
        if (type) {
            record_variable_type(target, name, *type);
        } else {
            target.insert_or_assign(name, std::nullopt);
        }
    }
}

void merge_import_control(ImportControl& target, const ImportControl& source) {
    if (!source.is_explicit) return;
    switch (source.tag) {
        case ImportTag::All:
        case ImportTag::None:
            target = ImportControl{source.tag, {}, true};
            return;
        case ImportTag::Only: {
            std::vector<std::string_view> names(source.names->begin(), source.names->end());
            merge_import_names(target, names);
            return;
        }
    }
}

// The included file's File-scope record folded into the receiving scope. A
// table the included record leaves empty stays unwritten in the receiver.
void merge_scope_record(ScopeFacts& target, const ScopeFacts& source) {
    merge_spelling_table(target.local_names, source.local_names);
    const ScopeTables& from = *source.tables;
    if (!from.local_type_names->empty()) {
        merge_spelling_table(target.tables.edit().local_type_names.edit(), *from.local_type_names);
    }
    if (!from.component_spellings->empty()) {
        merge_qualified_spelling_table(target.tables.edit().component_spellings.edit(), *from.component_spellings);
    }
    if (!from.binding_spellings->empty()) {
        merge_qualified_spelling_table(target.tables.edit().binding_spellings.edit(), *from.binding_spellings);
    }
    if (!from.generic_spellings->empty()) {
        merge_qualified_spelling_table(target.tables.edit().generic_spellings.edit(), *from.generic_spellings);
    }
    for (const auto& [type, access] : *from.type_access) {
        TypeAccess& receiving = target.tables.edit().type_access.edit()[type];
        merge_access_sets(receiving.access, receiving.default_private, access.access, access.default_private);
    }
    const TypeMemberFacts& members = *from.type_members;
    if (!members.component_types.empty() || !members.component_type_guard.empty() || !members.parent_types.empty() ||
        !members.parent_type_guard.empty()) {
        TypeMemberFacts& receiving = target.tables.edit().type_members.edit();
        merge_pair_target_map(receiving.component_types, receiving.component_type_guard, members.component_types,
                              members.component_type_guard);
        merge_target_map(receiving.parent_types, receiving.parent_type_guard, members.parent_types,
                         members.parent_type_guard);
    }
    if (!source.variable_types->empty()) merge_variable_types(target.variable_types.edit(), *source.variable_types);
    if (!source.uses->empty()) {
        std::vector<UseRecord>& uses = target.uses.edit();
        uses.insert(uses.end(), source.uses->begin(), source.uses->end());
    }
    if (!from.access->private_names.empty() || !from.access->public_names.empty()) {
        merge_access_sets(target.tables.edit().access.edit(), target.default_private, *from.access,
                          source.default_private);
    } else if (source.default_private) {
        target.default_private = true;
    }
    if (source.unit->import_control.is_explicit) merge_import_control(target.unit.edit().import_control, source.unit->import_control);
}

void merge_file_tables(SourceFacts& target, const SourceFacts& source) {
    using K = NameTableKind;
    merge_name_tables(target.names, source.names,
                      {K::ComponentSpellings, K::BindingSpellings, K::GenericSpellings, K::BindingNames,
                       K::GenericNames});
    merge_pair_target_map(target.type_members.component_types, target.type_members.component_type_guard,
                          source.type_members.component_types, source.type_members.component_type_guard);
    merge_target_map(target.type_members.parent_types, target.type_members.parent_type_guard,
                     source.type_members.parent_types, source.type_members.parent_type_guard);
    merge_spelling_table(target.macro_names, source.macro_names);
}

void merge_unit_tables(SourceFacts& target, const SourceFacts& source) {
    using K = NameTableKind;
    merge_name_tables(target.names, source.names,
                      {K::GlobalNames, K::ExternalProcedureNames, K::DefinedTypeNames, K::AllNames, K::TypeNames});
    merge_type_member_facts(target.type_members, source.type_members);
}

// Whether the included file's File-scope record would leave a receiving
// record as it is.
bool scope_record_adds_nothing(const ScopeFacts& scope) {
    const ScopeTables& tables = *scope.tables;
    const TypeMemberFacts& members = *tables.type_members;
    return scope.local_names.empty() && tables.local_type_names->empty() && tables.component_spellings->empty() &&
           tables.binding_spellings->empty() && tables.generic_spellings->empty() && tables.type_access->empty() &&
           members.component_types.empty() && members.component_type_guard.empty() && members.parent_types.empty() &&
           members.parent_type_guard.empty() && scope.variable_types->empty() && scope.uses->empty() &&
           tables.access->private_names.empty() && tables.access->public_names.empty() && !scope.default_private &&
           !scope.unit->import_control.is_explicit;
}

// Whether merging `included` anywhere would change nothing: a file of only
// comments, executable statements or INCLUDE lines that met nothing. Such a
// merge is left out, so that the including facts need no copy of their own.
bool merge_adds_nothing(const SourceFacts& included) {
    const auto root = included.scopes.find(0);
    if (root == included.scopes.end()) return true;
    using K = NameTableKind;
    return included.scopes.size() == 1 && included.included_scopes.empty() &&
           scope_record_adds_nothing(root->second) &&
           name_tables_empty(included.names,
                             {K::ComponentSpellings, K::BindingSpellings, K::GenericSpellings, K::BindingNames,
                              K::GenericNames, K::GlobalNames, K::ExternalProcedureNames, K::DefinedTypeNames,
                              K::AllNames, K::TypeNames}) &&
           included.macro_names.empty() && included.type_members == TypeMemberFacts{};
}

// ---- The expansion ----

// How one file's expansion went.
struct Expansion {
    std::shared_ptr<const SourceFacts> facts;  // the file's own record when nothing was merged
    std::uint64_t merges = 0;                  // included-file merges inside, at every level
    std::size_t height = 1;                    // files on the longest chain, this one included
    bool cut = false;                          // an INCLUDE was skipped for a cycle, the depth or the cap
    std::shared_ptr<const FilesMet> met;       // files expanded below this one; none when no file was
};

// One top-level source's expansion: its chain, its merge count, and where
// included files come from (read afresh, or through the project's cache).
struct ExpansionRun {
    IncludeStack& stack;
    const ExpansionLimits& limits;
    IncludeMemo* memo;          // none when the memo is off
    ProjectIncludes* project;   // none: every file is read afresh
    std::size_t depth = 0;      // included files on the current chain
    std::uint64_t merges = 0;   // included-file merges performed for the source
};

// An included file located but maybe not yet read: the memo may make reading
// it unnecessary.
struct LocatedInclude {
    std::optional<FileId> id;
    std::shared_ptr<const SourceFacts> facts;  // none until read
    std::optional<OpenedFile> file;            // read afresh: the open file
};

std::optional<LocatedInclude> locate_include(ExpansionRun& run, const std::string& path) {
    if (run.project) {
        std::optional<IncludedFile> loaded = load_included_facts(run.project->cache, run.project->sources, path);
        if (!loaded) return std::nullopt;
        return LocatedInclude{loaded->id, std::move(loaded->facts), std::nullopt};
    }
    auto opened = open_regular_file(path);
    if (!opened) return std::nullopt;
    const FileId id = opened->id;
    return LocatedInclude{id, nullptr, std::move(*opened)};
}

// The facts of a located file, read now when they were not; none when it
// cannot be read or analysed.
std::shared_ptr<const SourceFacts> located_facts(LocatedInclude& located, const std::string& path) {
    if (located.facts || !located.file) return located.facts;
    auto bytes = read_opened_file(*located.file, kIncludeLimit);
    located.file.reset();
    if (!bytes) return nullptr;
    auto facts = facts_for_source(std::string_view(path), *bytes);
    if (!facts) return nullptr;
    return std::make_shared<const SourceFacts>(std::move(*facts));
}

bool on_chain(const IncludeStack& stack, const FileId& id) {
    for (const FileId& file : stack.files) {
        if (file == id) return true;
    }
    return false;
}

// Whether a memoized expansion gives here what a fresh one would: none of the
// files it met is on the chain, and the depth and merge bounds hold it whole.
bool reusable(const ExpansionRun& run, const MemoEntry& entry) {
    // The file would sit at depth run.depth + 1, its deepest file height - 1 below.
    if (run.depth + entry.height > run.limits.max_depth) return false;
    if (run.merges + entry.merges + 1 > run.limits.max_merges) return false;
    if (!entry.met) return true;
    for (const std::string& path : run.stack.paths) {
        if (entry.met->paths.contains(path)) return false;
    }
    for (const FileId& id : run.stack.files) {
        if (entry.met->ids.contains(id)) return false;
    }
    return true;
}

// Adds the included file and the files met below it to `met`.
void note_met(FilesMet& met, const std::string& path, const std::optional<FileId>& id, const Expansion& inner) {
    met.paths.insert(path);
    if (id) met.ids.insert(*id);
    if (inner.met) {
        met.paths.insert(inner.met->paths.begin(), inner.met->paths.end());
        met.ids.insert(inner.met->ids.begin(), inner.met->ids.end());
    }
}

// What the expansion of one file gathers while its INCLUDE lines are taken.
struct ExpansionSoFar {
    bool cut = false;
    bool header_unread = false;  // a header not read, or one whose own headers were not
    std::shared_ptr<FilesMet> met;  // made on the first file met, when the memo is on
};

Expansion expand_file(ExpansionRun& run, std::shared_ptr<const SourceFacts> facts, std::string_view path);

void note_met_by(const ExpansionRun& run, ExpansionSoFar& outer, const std::string& path,
                 const std::optional<FileId>& id, const Expansion& inner) {
    if (!run.memo) return;
    if (!outer.met) outer.met = std::make_shared<FilesMet>();
    note_met(*outer.met, path, id, inner);
}

// The expansion of the included file at `path`, from the memo or made now;
// none when it contributes nothing. `outer` learns of cuts met on the way,
// and of a header (`include` is one) whose macros stay unknown: one not
// read, cut by the depth, or with such a header of its own. A header already
// on the chain is being merged above and counts as read.
std::optional<Expansion> expand_included(ExpansionRun& run, const std::string& path, const IncludeRef& include,
                                         ExpansionSoFar& outer) {
    const auto unread = [&] {
        if (include.header) outer.header_unread = true;
        return std::nullopt;
    };
    if (run.depth + 1 > run.limits.max_depth) {
        outer.cut = true;
        return unread();
    }
    std::optional<LocatedInclude> located = locate_include(run, path);
    if (!located) return unread();
    if (located->id && on_chain(run.stack, *located->id)) {
        outer.cut = true;
        return std::nullopt;
    }
    const auto expanded = [&](Expansion expansion) -> std::optional<Expansion> {
        if (include.header && !header_macros_known(*expansion.facts)) outer.header_unread = true;
        return expansion;
    };
    if (run.memo && located->id) {
        const auto found = run.memo->find(MemoKey{*located->id, path});
        if (found != run.memo->end() && reusable(run, found->second)) {
            const MemoEntry& entry = found->second;
            run.merges += 1 + entry.merges;
            Expansion reused{entry.facts, entry.merges, entry.height, false, entry.met};
            note_met_by(run, outer, path, located->id, reused);
            return expanded(std::move(reused));
        }
    }
    std::shared_ptr<const SourceFacts> included = located_facts(*located, path);
    if (!included) return unread();
    ++run.merges;  // its own merge comes first, so that a cut falls on the deepest files

    if (located->id) run.stack.files.push_back(*located->id);
    ++run.depth;
    Expansion inner = expand_file(run, std::move(included), path);
    --run.depth;
    if (located->id) run.stack.files.pop_back();
    if (inner.cut) {
        outer.cut = true;
    } else if (run.memo && located->id) {
        run.memo->insert_or_assign(MemoKey{*located->id, path},
                                   MemoEntry{inner.facts, inner.merges, inner.height, inner.met});
    }
    note_met_by(run, outer, path, located->id, inner);
    return expanded(std::move(inner));
}

Expansion expand_file(ExpansionRun& run, std::shared_ptr<const SourceFacts> facts, std::string_view path) {
    Expansion result;
    ExpansionSoFar so_far;
    std::shared_ptr<SourceFacts> merged;  // made on the first merge
    const std::uint64_t merges_before = run.merges;
    for (const IncludeRef& include : facts->includes) {
        if (run.merges >= run.limits.max_merges) {
            so_far.cut = true;
            if (include.header) so_far.header_unread = true;
            continue;
        }
        std::string target = resolve_include_path(path, include.path_text);
        if (include_stack_push(run.stack, target)) {
            so_far.cut = true;
            continue;
        }
        std::optional<Expansion> inner = expand_included(run, target, include, so_far);
        run.stack.paths.erase(target);
        if (!inner) continue;
        result.height = std::max(result.height, inner->height + 1);
        if (merge_adds_nothing(*inner->facts)) continue;
        if (!merged) merged = std::make_shared<SourceFacts>(*facts);
        merge_included_facts(*merged, include.line, *inner->facts);
    }
    // The formatting of the text reads this mark: where a header's macros
    // are unknown, any word of it may be one.
    const bool headers_read = includes_headers(*facts) && !facts->header_elsewhere && !so_far.header_unread;
    if (headers_read != facts->headers_read) {
        if (!merged) merged = std::make_shared<SourceFacts>(*facts);
        merged->headers_read = headers_read;
    }
    result.merges = run.merges - merges_before;
    result.cut = so_far.cut;
    result.met = std::move(so_far.met);
    result.facts = merged ? std::shared_ptr<const SourceFacts>(std::move(merged)) : std::move(facts);
    return result;
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // Every source is hashed whole: eight bytes a pass spare most of the
    // loop's own steps, each byte still folded in on its own and in order.
    std::size_t at = 0;
    for (; bytes.size() - at >= 8; at += 8) {
        hash = (hash ^ byte(at)) * prime;
        hash = (hash ^ byte(at + 1)) * prime;
        hash = (hash ^ byte(at + 2)) * prime;
        hash = (hash ^ byte(at + 3)) * prime;
        hash = (hash ^ byte(at + 4)) * prime;
        hash = (hash ^ byte(at + 5)) * prime;
        hash = (hash ^ byte(at + 6)) * prime;
        hash = (hash ^ byte(at + 7)) * prime;
    }
    for (; at < bytes.size(); ++at) hash = (hash ^ byte(at)) * prime;
    return hash;
}

std::string source_lf_text(std::string_view text) { return lf_text(text); }

namespace {

// What the facts of a text hold of the text itself: its hash and its path.
void stamp_source(SourceFacts& facts, std::optional<std::string_view> path, std::string_view text) {
    facts.content_hash = fnv1a_64(text);
    if (path) facts.path = normalize_path(*path);
}

}  // namespace

Result<SourceFacts, FormatError> facts_for_source(std::optional<std::string_view> path, std::string_view text) {
    Result<SourceFacts, FormatError> facts = read_declaration_facts(lf_text(text));
    if (!facts) return fail(std::move(facts).error());
    stamp_source(*facts, path, text);
    return facts;
}

SourceFacts facts_of_analysis(std::optional<std::string_view> path, std::string_view text, const SyntaxView& view,
                              const ScopeTree& tree) {
    SourceFacts facts = extract_declaration_facts(view, tree);
    stamp_source(facts, path, text);
    return facts;
}

bool include_stack_push(IncludeStack& stack, std::string path) {
    return !stack.paths.insert(std::move(path)).second;
}

IncludeStack include_stack_for(std::string_view path) {
    IncludeStack stack;
    stack.paths.insert(normalize_path(path));
    if (std::optional<FileId> id = file_id_at(path)) stack.files.push_back(*id);
    return stack;
}

std::string resolve_include_path(std::string_view including_path, std::string_view path_text) {
    if (path_is_absolute(path_text)) return normalize_path(path_text);
    std::string_view directory = parent_path(including_path).value_or(std::string_view());
    if (directory.empty()) directory = ".";
    return normalize_path(join_path(directory, path_text));
}

SourceFacts expand_includes(const SourceFacts& facts, std::string_view path, IncludeStack& stack,
                            const ExpansionLimits& limits) {
    if (facts.includes.empty()) return facts;
    IncludeMemo memo;
    ExpansionRun run{stack, limits, limits.memoize ? &memo : nullptr, nullptr};
    // The caller's record is only read: an alias that owns nothing.
    const std::shared_ptr<const SourceFacts> given(std::shared_ptr<const SourceFacts>(), &facts);
    Expansion expansion = expand_file(run, given, path);
    return *expansion.facts;
}

std::optional<SourceFacts> read_include_facts(std::string_view path) {
    auto contents = read_regular_file(path, kIncludeLimit);
    if (!contents) return std::nullopt;
    auto facts = facts_for_source(path, contents->bytes);
    if (!facts) return std::nullopt;
    return std::move(*facts);
}

void merge_included_facts(SourceFacts& including, std::uint64_t line, const SourceFacts& included) {
    const auto root = included.scopes.find(0);
    if (root == included.scopes.end()) return;
    const std::uint64_t key = target_scope_key(including, line);
    const auto receiving = including.scopes.find(key);
    if (receiving != including.scopes.end()) merge_scope_record(receiving->second, root->second);
    for (const auto& [index, scope] : included.scopes) {
        if (index != 0) including.included_scopes.push_back(scope);
    }
    including.included_scopes.insert(including.included_scopes.end(), included.included_scopes.begin(),
                                     included.included_scopes.end());
    merge_file_tables(including, included);
    if (receiving != including.scopes.end() && receiving->second.kind == ScopeKind::File) {
        merge_unit_tables(including, included);
    }
}

std::optional<IncludedFile> load_included_facts(IncludeCache& cache, const ProjectSourceMap& sources,
                                                std::string_view path) {
    if (const auto cached = cache.find(path); cached != cache.end()) return cached->second;
    std::optional<IncludedFile> loaded;
    if (const auto source = sources.find(path); source != sources.end()) {
        loaded = IncludedFile{source->second, file_id_at(path)};
    } else if (auto contents = read_regular_file(path, kIncludeLimit)) {
        if (auto facts = facts_for_source(path, contents->bytes)) {
            loaded = IncludedFile{std::make_shared<const SourceFacts>(std::move(*facts)), contents->id};
        }
    }
    cache.emplace(std::string(path), loaded);
    return loaded;
}

std::shared_ptr<const SourceFacts> expand_project_includes(std::string_view path,
                                                           std::shared_ptr<const SourceFacts> facts,
                                                           ProjectIncludes& includes, IncludeStack& stack,
                                                           const ExpansionLimits& limits) {
    if (facts->includes.empty()) return facts;
    ExpansionRun run{stack, limits, limits.memoize ? &includes.memo : nullptr, &includes};
    return expand_file(run, std::move(facts), path).facts;
}

}  // namespace kelvarine

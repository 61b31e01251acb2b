/*
 * Builds the declaration analysis of a text and writes its results as deterministic text for
 * golden tests and fuzz checks. analyse_text and check_declaration_analysis take the same road:
 * document, LF text, syntax view, scope tree, and then facts and index, both of which read the
 * view and the tree. Each dump is built from shared helpers: shown escapes bytes, every table's
 * lines are sorted before they are appended, and maps of tables are walked in sorted key order, so
 * the container's iteration order never shows. dump_project_context nests each registered source's
 * facts dump, indented by two spaces.
 */
#include "support/facts_dump.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "transform/document.hpp"

namespace kelvarine::test {
namespace {

// Keeps printable ASCII other than space, backslash and the double quote; every other byte, space
// included, becomes \xHH in upper-case hex, so "a b" shows as a\x20b. An escaped key thus holds no
// blank, which keeps the space-separated fields of a dump line apart, and quoted() output holds no
// bare quote.
std::string shown(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c > 0x20 && c < 0x7f && c != '\\' && c != '"') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for the four characters of \xHH and the terminator.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string quoted(std::string_view bytes) { return "\"" + shown(bytes) + "\""; }

std::string pair_text(const NamePair& pair) { return "(" + shown(pair.first) + ", " + shown(pair.second) + ")"; }

// Only Known carries a spelling; "?" covers a kind value outside the listed enumerators.
std::string state_text(const SpellingState& state) {
    switch (state.kind) {
        case SpellingKind::Known:
            return "Known " + quoted(state.spelling);
        case SpellingKind::Ambiguous:
            return "Ambiguous";
        case SpellingKind::Reserved:
            return "Reserved";
    }
    return "?";
}

std::string scope_kind_text(ScopeKind kind) {
    switch (kind) {
        case ScopeKind::File:
            return "File";
        case ScopeKind::Module:
            return "Module";
        case ScopeKind::Submodule:
            return "Submodule";
        case ScopeKind::Program:
            return "Program";
        case ScopeKind::Procedure:
            return "Procedure";
        case ScopeKind::Interface:
            return "Interface";
        case ScopeKind::DerivedType:
            return "DerivedType";
        case ScopeKind::Block:
            return "Block";
    }
    return "?";
}

// Any alternative other than a module or a submodule identity shows as NotModule.
std::string identity_text(const UnitIdentity& identity) {
    if (std::holds_alternative<ModuleIdentity>(identity)) {
        return "Module(" + shown(std::get<ModuleIdentity>(identity).name) + ")";
    }
    if (std::holds_alternative<SubmoduleIdentity>(identity)) {
        const SubmoduleIdentity& sub = std::get<SubmoduleIdentity>(identity);
        return "Submodule(" + shown(sub.ancestor) + ", " + shown(sub.name) + ")";
    }
    return "NotModule";
}

// "-" stands for an absent index in every dump.
std::string optional_index(const std::optional<std::uint64_t>& index) {
    return index ? std::to_string(*index) : "-";
}

// Appends the lines of one table, sorted.
void append_sorted(std::string& out, std::vector<std::string> lines) {
    // Whole lines are compared byte by byte, so lines with the same prefix order by their escaped
    // key.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) out += line + "\n";
}

void dump_names(std::string& out, const std::string& prefix, const NameTable& table) {
    std::vector<std::string> lines;
    for (const auto& [key, state] : table) lines.push_back(prefix + " " + shown(key) + " " + state_text(state));
    append_sorted(out, std::move(lines));
}

void dump_qualified(std::string& out, const std::string& prefix, const QualifiedNameTable& table) {
    std::vector<std::string> lines;
    for (const auto& [key, state] : table) lines.push_back(prefix + " " + pair_text(key) + " " + state_text(state));
    append_sorted(out, std::move(lines));
}

void dump_targets(std::string& out, const std::string& prefix, const TargetMap& map) {
    std::vector<std::string> lines;
    for (const auto& [key, target] : map) lines.push_back(prefix + " " + shown(key) + " -> " + shown(target));
    append_sorted(out, std::move(lines));
}

void dump_set(std::string& out, const std::string& prefix, const NameSet& set) {
    std::vector<std::string> lines;
    for (const std::string& key : set) lines.push_back(prefix + " " + shown(key));
    append_sorted(out, std::move(lines));
}

void dump_pair_targets(std::string& out, const std::string& prefix, const PairTargetMap& map) {
    std::vector<std::string> lines;
    for (const auto& [key, target] : map) lines.push_back(prefix + " " + pair_text(key) + " -> " + shown(target));
    append_sorted(out, std::move(lines));
}

void dump_pair_set(std::string& out, const std::string& prefix, const PairGuardSet& set) {
    std::vector<std::string> lines;
    for (const NamePair& key : set) lines.push_back(prefix + " " + pair_text(key));
    append_sorted(out, std::move(lines));
}

void dump_access(std::string& out, const std::string& prefix, const AccessSets& sets) {
    dump_set(out, prefix + " private", sets.private_names);
    dump_set(out, prefix + " public", sets.public_names);
}

// Collects the keys, sorts them and looks each one up again, so `dump` sees entries in ascending
// key order; the map's keys must convert to std::string.
template <class Map, class Dump>
void dump_by_sorted_key(const Map& map, Dump dump) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) dump(key, map.find(key)->second);
}

void dump_type_members(std::string& out, const std::string& prefix, const TypeMemberFacts& members) {
    // Each unit writes a header line before its entries, so a unit whose inner table is empty
    // still shows in the dump.
    dump_by_sorted_key(members.unit_entity_types, [&](const std::string& unit, const TargetMap& map) {
        out += prefix + "unit_entity_types[" + shown(unit) + "]\n";
        dump_targets(out, prefix + "unit_entity_types[" + shown(unit) + "]", map);
    });
    dump_by_sorted_key(members.unit_entity_guards, [&](const std::string& unit, const GuardSet& guard) {
        out += prefix + "unit_entity_guards[" + shown(unit) + "]\n";
        dump_set(out, prefix + "unit_entity_guards[" + shown(unit) + "]", guard);
    });
    // The prefix is joined without a separator; callers pass one ending in '.' or a blank.
    dump_targets(out, prefix + "entity_types", members.entity_types);
    dump_set(out, prefix + "entity_type_guard", members.entity_type_guard);
    dump_pair_targets(out, prefix + "module_entity_types", members.module_entity_types);
    dump_pair_set(out, prefix + "module_entity_type_guard", members.module_entity_type_guard);
    dump_pair_targets(out, prefix + "component_types", members.component_types);
    dump_pair_set(out, prefix + "component_type_guard", members.component_type_guard);
    dump_targets(out, prefix + "parent_types", members.parent_types);
    dump_set(out, prefix + "parent_type_guard", members.parent_type_guard);
}

// Only the Only tag reads control.names; its names are copied and sorted so the set's order never
// shows.
std::string import_text(const ImportControl& control) {
    std::string text = "import ";
    switch (control.tag) {
        case ImportTag::All:
            text += "All";
            break;
        case ImportTag::None:
            text += "None";
            break;
        case ImportTag::Only: {
            std::vector<std::string> names(control.names->begin(), control.names->end());
            std::sort(names.begin(), names.end());
            text += "Only{";
            for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + shown(names[i]);
            text += "}";
            break;
        }
    }
    return text + " explicit " + (control.is_explicit ? "1" : "0");
}

// Use items stay in list order, unsorted; nature is printed as the enum's integer value, and each
// item shows local=>remote with the local spelling as written, quoted.
std::string use_text(const UseRecord& use) {
    std::string text = "use " + shown(use.module) + " only " + (use.only ? "1" : "0") + " nature " +
                       std::to_string(static_cast<int>(use.nature)) + " items";
    for (const UseItem& item : use.items) {
        text += " " + shown(item.local) + "=>" + shown(item.remote) + "(" + quoted(item.local_as_written) + ")";
    }
    return text;
}

// One header line gives kind, index, owner, name and line span; then come import control,
// identities, uses, access sets, default access, name tables, per-type access, type members and
// variable types. It reads through scope.unit, scope.uses, scope.tables and scope.variable_types,
// so each of them must hold a value.
void dump_scope_facts(std::string& out, const std::string& prefix, const ScopeFacts& scope) {
    out += prefix + " " + scope_kind_text(scope.kind) + " index " + std::to_string(scope.scope_index) + " owner " +
           optional_index(scope.owner) + " name " + (scope.name ? shown(*scope.name) : "-") + " lines " +
           std::to_string(scope.first_line) + "-" + std::to_string(scope.end_line) + "\n";
    out += prefix + " " + import_text(scope.unit->import_control) + "\n";
    out += prefix + " identity " + identity_text(scope.unit->identity) + " parent " + identity_text(scope.unit->parent_identity) + "\n";
    for (const UseRecord& use : *scope.uses) out += prefix + " " + use_text(use) + "\n";
    dump_access(out, prefix + " access", *scope.tables->access);
    out += prefix + " default_private " + (scope.default_private ? "1" : "0") + "\n";
    dump_names(out, prefix + " local_names", scope.local_names);
    dump_names(out, prefix + " local_type_names", *scope.tables->local_type_names);
    dump_qualified(out, prefix + " component_spellings", *scope.tables->component_spellings);
    dump_qualified(out, prefix + " binding_spellings", *scope.tables->binding_spellings);
    dump_qualified(out, prefix + " generic_spellings", *scope.tables->generic_spellings);
    dump_by_sorted_key(*scope.tables->type_access, [&](const std::string& type, const TypeAccess& access) {
        const std::string type_prefix = prefix + " type_access[" + shown(type) + "]";
        out += type_prefix + " default_private " + (access.default_private ? "1" : "0") + "\n";
        dump_access(out, type_prefix, access.access);
    });
    dump_type_members(out, prefix + " ", *scope.tables->type_members);
    std::vector<std::string> types;
    for (const auto& [key, target] : *scope.variable_types) {
        // A variable with no recorded type shows "none".
        types.push_back(prefix + " variable_types " + shown(key) + " -> " + (target ? shown(*target) : "none"));
    }
    append_sorted(out, std::move(types));
}

// Collapses runs of set letters into ranges. With a, b, c and x set, i=0 finds j=2 and writes
// "a-c", then moves i to 3, and later writes " x"; a lone set i writes "i"; nothing set gives
// "none".
std::string letters_text(const ImplicitTable& table) {
    std::string text;
    for (std::size_t i = 0; i < 26;) {
        if (!table.letters[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < 26 && table.letters[j + 1]) ++j;
        if (!text.empty()) text += " ";
        text += static_cast<char>('a' + i);
        if (j > i) text += std::string("-") + static_cast<char>('a' + j);
        i = j + 1;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

AnalysedText analyse_text(std::string_view text) {
    Result<SyntaxView, FormatError> view = build_syntax_view(document_lf_text(document_from_text(text)));
    // There is no error result for the caller: a view that cannot be built prints a message on
    // stderr and aborts the process.
    if (!view.ok()) {
        std::fprintf(stderr, "analyse_text: the text could not be taken apart\n");
        std::abort();
    }
    // The view is moved in first; the tree is then built before facts and index, because both read
    // it.
    AnalysedText analysed{std::move(view).value(), {}, {}, {}};
    analysed.tree = build_scope_tree(analysed.view);
    analysed.facts = extract_declaration_facts(analysed.view, analysed.tree);
    analysed.index = build_declaration_index(analysed.view, analysed.tree);
    return analysed;
}

std::vector<std::string> check_declaration_analysis(std::string_view data) {
    Result<SyntaxView, FormatError> view = build_syntax_view(document_lf_text(document_from_text(data)));
    // A text too large to take apart gives no failures at all.
    if (!view.ok()) return {};
    std::vector<std::string> failures;
    const std::size_t lines = view->lines.size();
    const ScopeTree tree = build_scope_tree(*view);
    const std::size_t scopes = tree.scopes.size();
    if (tree.line_scope.size() != lines) failures.push_back("line_scope does not hold one entry per line");
    for (std::uint64_t scope : tree.line_scope) {
        if (scope >= scopes) {
            failures.push_back("a line's scope lies outside the tree");
            // Reports only the first out-of-range scope instead of one failure per line.
            break;
        }
    }
    for (std::size_t s = 0; s < scopes; ++s) {
        const std::optional<std::uint64_t>& parent = tree.scopes[s].parent;
        // Scope 0 must be the only root and every other parent index must lie below its child's. A
        // scope 0 with a parent, a scope 2 with none, and a scope 3 whose parent is 3 or 5 are
        // each reported.
        if ((s == 0) != !parent.has_value() || (parent && *parent >= s)) {
            failures.push_back("scope " + std::to_string(s) + " has a parent at or above its own index");
        }
    }
    const SourceFacts facts = extract_declaration_facts(*view, tree);
    for (const auto& [key, scope] : facts.scopes) {
        // A record's key must equal its own scope_index and name a scope of the tree.
        if (scope.scope_index != key || key >= scopes) failures.push_back("a scope record under a wrong key");
    }
    const DeclarationIndex index = build_declaration_index(*view, tree);
    if (index.declared_names.size() != scopes || index.visible_names.size() != scopes ||
        index.implicit_tables.size() != scopes || index.scope_local.size() != scopes ||
        index.scope_implicit.size() != scopes) {
        failures.push_back("the index does not hold one table per scope");
    }
    if (index.line_scope_chains.size() != lines) {
        failures.push_back("the index does not hold one entry per line");
    }
    // The union of all per-scope visible tables must equal visible_anywhere exactly, with no name
    // missing and none extra.
    NameSet visible;
    for (const NameTable& table : index.visible_names) {
        for (const NameEntry& entry : table) visible.insert(entry.key());
    }
    if (visible != index.visible_anywhere) failures.push_back("the united visible names differ from the tables");
    // Computes everything again from the same view and tree and compares it with ==, which catches
    // results that depend on hidden state or order.
    if (build_scope_tree(*view) != tree || extract_declaration_facts(*view, tree) != facts ||
        build_declaration_index(*view, tree) != index) {
        failures.push_back("computing twice gives different results");
    }
    return failures;
}

// The hash prints as 16 zero-padded lower-case hex digits, includes keep list order, and the two
// flags appear only when set. Scope records follow facts.scopes' own iteration order, and included
// scopes follow their position in the list.
std::string dump_source_facts(const SourceFacts& facts) {
    std::string out;
    out += "path " + (facts.path ? quoted(*facts.path) : std::string("-")) + "\n";
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(facts.content_hash));
    out += std::string("content_hash ") + hash + "\n";
    for (const IncludeRef& include : facts.includes) {
        out += "include " + quoted(include.path_text) + " line " + std::to_string(include.line) +
               (include.header ? " header" : "") + "\n";
    }
    if (facts.header_elsewhere) out += "header_elsewhere\n";
    if (facts.headers_read) out += "headers_read\n";
    dump_names(out, "module_names", facts.names.module_names);
    dump_names(out, "all_names", facts.names.all_names);
    dump_names(out, "type_names", facts.names.type_names);
    dump_qualified(out, "component_spellings", facts.names.component_spellings);
    dump_names(out, "binding_names", facts.names.binding_names);
    dump_qualified(out, "binding_spellings", facts.names.binding_spellings);
    dump_names(out, "global_names", facts.names.global_names);
    dump_names(out, "external_procedure_names", facts.names.external_procedure_names);
    dump_names(out, "generic_names", facts.names.generic_names);
    dump_qualified(out, "generic_spellings", facts.names.generic_spellings);
    dump_names(out, "defined_type_names", facts.names.defined_type_names);
    dump_names(out, "macro_names", facts.macro_names);
    dump_type_members(out, "type_members.", facts.type_members);
    for (const auto& [index, scope] : facts.scopes) dump_scope_facts(out, "scope " + std::to_string(index), scope);
    for (std::size_t i = 0; i < facts.included_scopes.size(); ++i) {
        dump_scope_facts(out, "included " + std::to_string(i), facts.included_scopes[i]);
    }
    return out;
}

std::string dump_project_context(const ProjectContext& context) {
    std::string out;
    out += std::string("has_project ") + (context.has_project ? "1" : "0") + "\n";
    for (const std::string& source : context.sources) out += "source " + quoted(source) + "\n";
    dump_names(out, "module_names", context.names.module_names);
    dump_names(out, "all_names", context.names.all_names);
    dump_names(out, "type_names", context.names.type_names);
    dump_qualified(out, "component_spellings", context.names.component_spellings);
    dump_names(out, "binding_names", context.names.binding_names);
    dump_qualified(out, "binding_spellings", context.names.binding_spellings);
    dump_names(out, "global_names", context.names.global_names);
    dump_names(out, "external_procedure_names", context.names.external_procedure_names);
    dump_names(out, "generic_names", context.names.generic_names);
    dump_qualified(out, "generic_spellings", context.names.generic_spellings);
    dump_names(out, "defined_type_names", context.names.defined_type_names);
    dump_names(out, "macro_names", context.macro_names);
    dump_type_members(out, "type_members.", context.type_members);
    // Modules come in sorted name order; several records under one name are numbered #0, #1 and so
    // on in list order.
    dump_by_sorted_key(context.modules, [&](const std::string& name, const ScopeRecordList& records) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            dump_scope_facts(out, "module " + shown(name) + " #" + std::to_string(i), records[i]);
        }
    });
    std::vector<NamePair> submodules;
    for (const auto& entry : context.submodules) submodules.push_back(entry.first);
    // NamePair keys are sorted with their own operator<.
    std::sort(submodules.begin(), submodules.end());
    for (const NamePair& key : submodules) {
        const ScopeRecordList& records = context.submodules.find(key)->second;
        for (std::size_t i = 0; i < records.size(); ++i) {
            dump_scope_facts(out, "submodule " + pair_text(key) + " #" + std::to_string(i), records[i]);
        }
    }
    std::vector<std::string> paths;
    for (const auto& entry : context.path_registry) paths.push_back(entry.first);
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        const RegisteredSource& registered = context.path_registry.find(path)->second;
        char hash[32];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(registered.content_hash));
        out += "registry " + quoted(path) + " hash " + hash + "\n";
        // Each line of the nested dump gains two spaces. A final newline leaves start equal to the
        // size, so no empty line is added: "a\nb\n" becomes "  a\n  b\n". A source without facts
        // shows "  none".
        std::string facts = registered.facts ? dump_source_facts(*registered.facts) : std::string("none\n");
        std::size_t start = 0;
        while (start < facts.size()) {
            std::size_t end = facts.find('\n', start);
            if (end == std::string::npos) end = facts.size();
            out += "  " + facts.substr(start, end - start) + "\n";
            start = end + 1;
        }
    }
    std::vector<std::uint64_t> hashes;
    // The hash index is written in ascending hash order; a hash without a path shows "none".
    for (const auto& entry : context.hash_index) hashes.push_back(entry.first);
    std::sort(hashes.begin(), hashes.end());
    for (std::uint64_t key : hashes) {
        const std::optional<std::string>& path = context.hash_index.find(key)->second;
        char hash[32];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(key));
        out += std::string("hash ") + hash + " -> " + (path ? quoted(*path) : std::string("none")) + "\n";
    }
    return out;
}

namespace {

// The names a scope sees as declared: its own, then those of the hosts it
// reads through (the innermost holding a name gives its entry).
NameTable seen_declared_names(const DeclarationIndex& index, std::size_t scope) {
    NameTable seen = index.declared_names[scope];
    if (scope >= index.declared_root.size()) return seen;
    // Visits host = scope-1 down to declared_root[scope] inclusive. A host whose scope_end is at
    // or before this scope does not enclose it and is skipped: for scope 5 with root 2, hosts 4, 3
    // and 2 are tried, and host 4 with scope_end 5 is passed over.
    for (std::size_t host = scope; host-- > index.declared_root[scope];) {
        if (index.scope_end[host] <= scope) continue;
        for (const auto& [name, state] : index.declared_names[host]) seen.try_emplace(name, state);
    }
    return seen;
}

}  // namespace

std::string dump_declaration_index(const DeclarationIndex& index) {
    std::string out;
    for (std::size_t s = 0; s < index.declared_names.size(); ++s) {
        // Declared tables are shown with their hosts' names folded in, unlike the visible tables
        // below, which are shown as stored.
        dump_names(out, "declared " + std::to_string(s), seen_declared_names(index, s));
    }
    for (std::size_t s = 0; s < index.visible_names.size(); ++s) {
        dump_names(out, "visible " + std::to_string(s), index.visible_names[s]);
    }
    for (std::size_t s = 0; s < index.implicit_tables.size(); ++s) {
        const ImplicitTable& table = index.implicit_tables[s];
        out += "implicit " + std::to_string(s) + " letters " + letters_text(table) + " locked " +
               (table.locked ? "1" : "0") + "\n";
    }
    // For each line: its scope chain, the local scope from local_scope_at_line ("-" when none) and
    // the implicit scope from implicit_scope_at_line.
    for (std::size_t line = 0; line < index.line_scope_chains.size(); ++line) {
        out += "line " + std::to_string(line) + " chain";
        for (std::uint64_t scope : index.line_scope_chains[line]) out += " " + std::to_string(scope);
        out += " local " + optional_index(local_scope_at_line(index, line));
        out += " implicit " + std::to_string(implicit_scope_at_line(index, line)) + "\n";
    }
    return out;
}

std::string dump_scope_tree(const ScopeTree& tree) {
    std::string out;
    for (std::size_t s = 0; s < tree.scopes.size(); ++s) {
        const Scope& scope = tree.scopes[s];
        out += "scope " + std::to_string(s) + " " + scope_kind_text(scope.kind) + " parent " +
               optional_index(scope.parent) + " name " + (scope.name ? quoted(*scope.name) : "-") + " lines " +
               std::to_string(scope.first_line) + "-" + std::to_string(scope.end_line) + " contains " +
               optional_index(scope.contains_line) + "\n";
    }
    // All line scopes go on one line, separated by blanks, in line order.
    out += "line_scope";
    for (std::uint64_t scope : tree.line_scope) out += " " + std::to_string(scope);
    return out + "\n";
}

}  // namespace kelvarine::test

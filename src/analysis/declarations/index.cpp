/*
 * Builds a DeclarationIndex for one text from its SyntaxView and ScopeTree, then answers lookups
 * against it. `build_declaration_index` runs a fixed sequence of passes over a shared IndexBuild.
 * The passes record unit and type names, copy per-scope chain facts, read statements for declared,
 * visible, header and IMPLICIT names, compute scope spans and implicit tables, and finally turn
 * both name tables into per-name holder lists. Later passes rely on earlier ones: header names
 * need `read_statements`, and holder lists need complete tables and `scope_end`. Lookups map a
 * line to its innermost scope, then climb a name's holder list to the nearest enclosing holder.
 */
#include "analysis/declarations/index.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>

#include "analysis/declarations/syntax.hpp"
#include "base/ascii.hpp"
#include "base/result.hpp"
#include "classify/words.hpp"

namespace kelvarine {
namespace {

bool is_kind_of(ScopeKind kind, std::initializer_list<ScopeKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool before_contains(const Scope& scope, std::uint64_t line) {
    return !scope.contains_line || line < *scope.contains_line;
}

// The dummy-argument names and the RESULT name of a SUBROUTINE or FUNCTION
// statement, in that order; empty when the segment holds no header.
std::vector<std::string_view> procedure_header_names(std::span<const LineToken> tokens) {
    // Skips any words before the first SUBROUTINE or FUNCTION word, so prefixed headers reach the
    // keyword too; without either word the segment is no header and yields nothing.
    std::size_t keyword = 0;
    while (keyword < tokens.size() && !word_token_eq_ignore_case(tokens[keyword], "subroutine") &&
           !word_token_eq_ignore_case(tokens[keyword], "function")) {
        ++keyword;
    }
    if (keyword >= tokens.size()) return {};
    // The procedure's own name is not returned here: the word after the keyword only marks where
    // an argument list may start.
    const std::optional<std::size_t> name = next_word_token(tokens, keyword + 1, tokens.size());
    if (!name) return {};

    std::vector<std::string_view> names;
    std::size_t after = *name + 1;
    // Arguments sit at depth 1 inside the list. `expecting` takes just the first word after the
    // opening parenthesis or each comma. Deeper tokens and non-word tokens are ignored, so
    // `subroutine s(a, b)` yields a then b.
    if (after < tokens.size() && tokens[after].kind == TokenKind::OpenParen) {
        bool expecting = true;
        std::size_t i = after + 1;
        for (; i < tokens.size(); ++i) {
            const LineToken& token = tokens[i];
            if (token.kind == TokenKind::CloseParen && token.depth == 0) break;
            if (token.depth != 1) continue;
            if (token.kind == TokenKind::Comma) {
                expecting = true;
            } else if (token.kind == TokenKind::Word && expecting) {
                names.push_back(token.text);
                expecting = false;
            }
        }
        // Resumes after the closing parenthesis. When none closes the list, `i` equals the token
        // count, and the RESULT scan below does not run.
        after = i + 1;
    }
    // Only the first `result(` after the arguments counts. `function f(x) result(r)` yields x then
    // r, and a RESULT with no word after its parenthesis adds nothing.
    for (std::size_t i = after; i + 1 < tokens.size(); ++i) {
        if (word_token_eq_ignore_case(tokens[i], "result") && tokens[i + 1].kind == TokenKind::OpenParen) {
            if (i + 2 < tokens.size() && tokens[i + 2].kind == TokenKind::Word) names.push_back(tokens[i + 2].text);
            break;
        }
    }
    return names;
}

bool is_implicit_statement(std::span<const LineToken> tokens) {
    // Statement labels in front are skipped, so a labelled IMPLICIT still counts.
    const std::size_t first = skip_label_numbers(tokens, 0);
    return first < tokens.size() && word_token_eq_ignore_case(tokens[first], "implicit");
}

// Whether a segment can declare a name, introduce a binding or be an
// IMPLICIT statement, judged from its first word where the bytes tell.
bool may_declare_or_type(std::string_view segment) {
    const LeadingWord lead = leading_word(segment);
    switch (lead.kind) {
        // An unreadable lead is kept, and the segment gets tokenized, so no declaration is lost.
        // Only a segment known to start with no word, or with a word that cannot begin a
        // declaration, is dropped.
        case LeadKind::Unknown:
            return true;
        case LeadKind::NoWord:
            return false;
        case LeadKind::Word:
            return may_begin_declaration(lead.word) || equals_folded(lead.word, "implicit");
    }
    return true;
}

// An IMPLICIT statement filed under the scope whose table it changes.
struct FiledImplicit {
    // The chain's implicit-typing scope at the statement, not the innermost scope: a statement
    // inside a BLOCK or DerivedType is filed under the nearest scope whose table it changes.
    std::uint64_t scope = 0;
    std::string_view text;  // the segment text, owned by the view
};

// Shared state of the build passes. `chains`, and later `headers`, are indexed by scope number.
// The view and tree are held by reference and must outlive the build.
struct IndexBuild {
    const SyntaxView& view;
    const ScopeTree& tree;
    std::vector<ScopeChainFacts> chains;
    DeclarationIndex index;
    std::vector<std::vector<std::string_view>> headers;  // per scope
    std::vector<FiledImplicit> implicits;                 // in text order
};

bool first_line_inside_interface(const IndexBuild& build, const Scope& scope) {
    // The scope's first line is judged by the chain of the scope that owns that line. A first line
    // past the per-line lists falls back to the root's chain.
    const std::uint64_t line_scope =
        scope.first_line < build.tree.line_scope.size() ? build.tree.line_scope[scope.first_line] : 0;
    return build.chains[line_scope].has_interface;
}

void record_unit_and_type_names(IndexBuild& build) {
    const std::vector<Scope>& scopes = build.tree.scopes;
    for (const Scope& scope : scopes) {
        // Unnamed scopes and the root are skipped. A name goes into its parent's visible table
        // only when that parent is a Module, Program or Procedure, so a type opened in a BLOCK or
        // another type is not recorded.
        if (!scope.name || !scope.parent) continue;
        if (!is_kind_of(scope.kind, {ScopeKind::Module, ScopeKind::Program, ScopeKind::Procedure,
                                     ScopeKind::DerivedType})) {
            continue;
        }
        if (first_line_inside_interface(build, scope)) continue;
        if (is_kind_of(scopes[*scope.parent].kind, {ScopeKind::Module, ScopeKind::Program, ScopeKind::Procedure})) {
            record_spelling(build.index.visible_names[*scope.parent], *scope.name);
        }
    }
}

void fill_line_lists(IndexBuild& build) {
    DeclarationIndex& index = build.index;
    // `scope_local` and `scope_implicit` are filled in scope order, because `build.chains` is
    // indexed by scope number.
    index.line_scope_chains = line_scope_chains_of(build.tree);
    index.scope_local.reserve(build.chains.size());
    index.scope_implicit.reserve(build.chains.size());
    for (const ScopeChainFacts& chain : build.chains) {
        index.scope_local.push_back(chain.local);
        index.scope_implicit.push_back(chain.implicit_scope);
    }
}

void start_header_lists(IndexBuild& build) {
    // Each procedure's own name is seeded first, so it comes before its dummy arguments and RESULT
    // name when `record_header_names` files them. Procedures inside an interface get no header
    // list.
    build.headers.resize(build.tree.scopes.size());
    for (std::uint64_t s = 0; s < build.tree.scopes.size(); ++s) {
        const Scope& scope = build.tree.scopes[s];
        if (scope.kind == ScopeKind::Procedure && scope.name && !first_line_inside_interface(build, scope)) {
            build.headers[s].push_back(*scope.name);
        }
    }
}

// The per-statement facts of the chain of the statement's first line.
struct StatementPlace {
    std::optional<std::uint64_t> module_spec;   // M, when in a module's or program's specification part
    std::optional<std::uint64_t> local;         // L, when in its local part
    std::optional<std::uint64_t> binding_type;  // T, when in a type's binding part
    std::uint64_t implicit_scope = 0;           // I
};

StatementPlace place_of(const IndexBuild& build, std::uint64_t first_line) {
    // The caller must pass a line inside the per-line lists; `read_statements` checks this before
    // calling.
    const std::uint64_t scope = build.tree.line_scope[first_line];
    const ScopeChainFacts& chain = build.chains[scope];
    StatementPlace place;
    // Specification-part names of a module or program are recorded only outside interfaces and
    // type definitions, and only before the unit's CONTAINS.
    if (chain.module_or_program && before_contains(build.tree.scopes[*chain.module_or_program], first_line) &&
        !chain.has_interface && !chain.derived_type) {
        place.module_spec = chain.module_or_program;
    }
    if (chain.local && before_contains(build.tree.scopes[*chain.local], first_line)) place.local = chain.local;
    // Binding names go to the type only outside an interface; unlike `local`, no CONTAINS check
    // applies here.
    if (chain.derived_type && !chain.has_interface) place.binding_type = chain.derived_type;
    place.implicit_scope = chain.implicit_scope;
    return place;
}

void read_statements(IndexBuild& build) {
    const std::vector<Scope>& scopes = build.tree.scopes;
    const std::uint64_t line_count = build.tree.line_scope.size();
    std::size_t header_cursor = 0;  // scopes open in text order, so their first lines never go back
    std::vector<std::uint64_t> header_scopes;
    for (const LogicalStatement& statement : build.view.statements) {
        if (statement.first_line >= line_count) continue;
        // Scopes opening on earlier lines can never head this statement or a later one.
        while (header_cursor < scopes.size() && scopes[header_cursor].first_line < statement.first_line) {
            ++header_cursor;
        }
        header_scopes.clear();
        // Only programs and procedures starting on this statement's first line take its header
        // names. Several can share that line, and each gets the same names.
        for (std::size_t s = header_cursor; s < scopes.size() && scopes[s].first_line == statement.first_line; ++s) {
            if (scopes[s].kind == ScopeKind::Program || scopes[s].kind == ScopeKind::Procedure) header_scopes.push_back(s);
        }
        const StatementPlace place = place_of(build, statement.first_line);
        for (const StatementSegment& segment : statement.segments) {
            // A header statement's segments are all tokenized. Other statements drop segments
            // whose lead cannot declare, to save tokenizing them.
            if (header_scopes.empty() && !may_declare_or_type(segment.text)) continue;
            const std::vector<LineToken> tokens = tokenize_statement(segment.text);
            // One place, taken from the statement's first line, serves every segment of the
            // statement.
            if (place.module_spec || place.local) {
                for (std::string_view name : declaration_entity_names_of_tokens(tokens)) {
                    if (place.module_spec) record_spelling(build.index.visible_names[*place.module_spec], name);
                    if (place.local) record_spelling(build.index.declared_names[*place.local], name);
                }
            }
            if (place.binding_type) {
                for (std::string_view name : generic_statement_names_of_tokens(tokens)) {
                    record_spelling(build.index.visible_names[*place.binding_type], name);
                }
            }
            if (!header_scopes.empty()) {
                const std::vector<std::string_view> names = procedure_header_names(tokens);
                for (std::uint64_t s : header_scopes) build.headers[s].insert(build.headers[s].end(), names.begin(), names.end());
            }
            // Filed in text order. `fill_implicit_tables` sorts stably by scope, so the statements
            // of one scope are applied in the order they were written.
            if (is_implicit_statement(tokens)) {
                build.implicits.push_back(FiledImplicit{place.implicit_scope, segment.text});
            }
        }
    }
}

void record_header_names(IndexBuild& build) {
    for (std::uint64_t s = 0; s < build.headers.size(); ++s) {
        NameTable& declared = build.index.declared_names[s];
        for (std::string_view name : build.headers[s]) {
            // A header name already declared in the scope keeps the entry its declaration gave it;
            // only undeclared names are added. For the same reason, a dummy argument repeating the
            // procedure name is not added twice.
            if (!declared.contains(lowercase_name(name))) record_spelling(declared, name);
        }
    }
}

// A BLOCK inside a program, procedure or BLOCK sees its host's declared
// names as its own; every other scope sees only its own. The host's table is
// read through `declared_root`, never copied, so that nesting stays linear.
void fill_scope_spans(IndexBuild& build) {
    const std::vector<Scope>& scopes = build.tree.scopes;
    DeclarationIndex& index = build.index;
    index.scope_end.assign(scopes.size(), 0);
    // Runs from the last scope down, so each child's end is final before it raises its parent's.
    // With scopes 0, 1 (in 0), 2 (in 1) and 3 (in 0), the ends come out as 4, 3, 3 and 4, so scope
    // 1 covers scopes 1 to 2.
    for (std::uint64_t s = scopes.size(); s-- > 0;) {
        index.scope_end[s] = std::max(index.scope_end[s], s + 1);
        if (const std::optional<std::uint64_t> parent = scopes[s].parent) {
            if (*parent >= s) invariant_failed("a scope's parent opened after it");
            index.scope_end[*parent] = std::max(index.scope_end[*parent], index.scope_end[s]);
        }
    }
    index.declared_root.resize(scopes.size());
    for (std::uint64_t s = 0; s < scopes.size(); ++s) {
        const Scope& scope = scopes[s];
        // The parent's root is already set because a parent's number is lower. With procedure 1,
        // BLOCK 2 in 1 and BLOCK 3 in 2, scopes 2 and 3 both get root 1.
        const bool inherits = scope.kind == ScopeKind::Block && scope.parent &&
                              is_kind_of(scopes[*scope.parent].kind,
                                         {ScopeKind::Program, ScopeKind::Procedure, ScopeKind::Block});
        index.declared_root[s] = inherits ? index.declared_root[*scope.parent] : s;
    }
}

// The holders of every name of `tables`, each list in scope order with its
// links to enclosing holders.
NameHolders holders_of(const std::vector<NameTable>& tables, const std::vector<std::uint64_t>& scope_end) {
    NameHolders holders;
    // Holders of one name nest no deeper than the scopes do.
    if (tables.size() > std::numeric_limits<std::uint32_t>::max()) invariant_failed("too many scopes to index");
    // Scopes are visited in ascending order, so each name's list comes out sorted by scope, as the
    // binary search in `innermost_holder` requires. `entry` counts the name's position in its
    // table's iteration order.
    for (std::uint64_t s = 0; s < tables.size(); ++s) {
        std::uint32_t entry = 0;
        for (const NameEntry& name : tables[s]) {
            NameHolder holder{s};
            holder.entry = entry++;
            holders[name.key()].push_back(holder);
        }
    }
    std::vector<std::int64_t> open;
    // `open` is a stack of list positions whose spans may still enclose later holders. A holder
    // whose span ends at or before the current scope is popped, and the top left is the nearest
    // enclosing holder.
    for (auto& [name, list] : holders) {
        open.clear();
        for (std::size_t k = 0; k < list.size(); ++k) {
            NameHolder& holder = list[k];
            while (!open.empty() && scope_end[list[static_cast<std::size_t>(open.back())].scope] <= holder.scope) {
                open.pop_back();
            }
            if (!open.empty()) {
                const std::int64_t up = open.back();
                const NameHolder& parent = list[static_cast<std::size_t>(up)];
                holder.up = up;
                holder.depth = parent.depth + 1;
                // Jumps double in length along a line of enclosing holders, so a
                // search takes logarithmically many of them.
                holder.jump = up;
                // Holders at depths 0, 1, 2 and 3 on one line get jumps to none, 0, 1 and 0
                // respectively. The depth-3 holder skips two steps because its parent's jump span
                // (1) equals that jump's own span (1).
                if (parent.jump >= 0) {
                    const NameHolder& over = list[static_cast<std::size_t>(parent.jump)];
                    if (over.jump >= 0 &&
                        parent.depth - over.depth == over.depth - list[static_cast<std::size_t>(over.jump)].depth) {
                        holder.jump = over.jump;
                    }
                }
            }
            open.push_back(static_cast<std::int64_t>(k));
        }
    }
    return holders;
}

void fill_implicit_tables(IndexBuild& build) {
    // A stable sort groups statements by scope while keeping their text order within each scope.
    std::stable_sort(build.implicits.begin(), build.implicits.end(),
                     [](const FiledImplicit& a, const FiledImplicit& b) { return a.scope < b.scope; });
    const std::vector<Scope>& scopes = build.tree.scopes;
    std::vector<ImplicitTable>& tables = build.index.implicit_tables;
    tables.reserve(scopes.size());
    std::size_t filed = 0;
    for (std::uint64_t s = 0; s < scopes.size(); ++s) {
        const Scope& scope = scopes[s];
        ImplicitTable table;
        // A child starts from a copy of its parent's finished table, and the parent's number is
        // lower. An Interface, and the root, start from a default table instead.
        if (scope.parent && scope.kind != ScopeKind::Interface) {
            if (*scope.parent >= s) invariant_failed("a scope's parent opened after it");
            table = tables[*scope.parent];
        }
        // The sorted statements are consumed with one cursor as the scopes go up in number.
        for (; filed < build.implicits.size() && build.implicits[filed].scope == s; ++filed) {
            apply_implicit_statement(table, tokenize_statement(build.implicits[filed].text));
        }
        tables.push_back(table);
    }
}

void unite_visible_names(DeclarationIndex& index) {
    for (const NameTable& table : index.visible_names) {
        for (const NameEntry& entry : table) index.visible_anywhere.insert(entry.key());
    }
}

// The index in `list` of the innermost holder that is `scope` or encloses
// it; -1 when none does. The holder of greatest scope at or before `scope`
// lies inside the innermost one that encloses `scope` (scopes are numbered as
// they open), so that one lies on its line of enclosing holders.
std::int64_t innermost_holder(const std::vector<NameHolder>& list, const std::vector<std::uint64_t>& scope_end,
                              std::uint64_t scope) {
    // `at` becomes the last holder whose scope is at or before the query. If it does not enclose
    // the query, the walk takes its jump when that too fails to enclose (everything between is
    // nested inside it), else steps to `up`. With holders at scope 1 (end 10) and scope 3 (end 5),
    // the query 5 returns scope 1.
    const auto after = std::upper_bound(list.begin(), list.end(), scope,
                                        [](std::uint64_t s, const NameHolder& holder) { return s < holder.scope; });
    if (after == list.begin()) return -1;
    std::int64_t at = static_cast<std::int64_t>(after - list.begin()) - 1;
    const auto encloses = [&](std::int64_t k) { return scope < scope_end[list[static_cast<std::size_t>(k)].scope]; };
    while (at >= 0 && !encloses(at)) {
        const std::int64_t jump = list[static_cast<std::size_t>(at)].jump;
        at = jump >= 0 && !encloses(jump) ? jump : list[static_cast<std::size_t>(at)].up;
    }
    return at;
}

// The holders of the word, in any letter case.
const std::vector<NameHolder>* holders_of_word(const NameHolders& holders, std::string_view word) {
    // The transparent hash and equality let a word in any letter case find its folded key without
    // building a string.
    if (holders.empty()) return nullptr;
    const auto found = holders.find(word);
    return found == holders.end() ? nullptr : &found->second;
}

const SpellingState* entry_in(const std::vector<NameTable>& tables, const NameHolder& holder) {
    // `entry` is a position in iteration order, so it is only valid against the table that
    // `holders_of` read.
    if (holder.scope >= tables.size()) invariant_failed("a name holder outside the scope tables");
    const NameTable& table = tables[holder.scope];
    if (holder.entry >= table.size()) invariant_failed("a name holder whose table lacks the name");
    return &(table.begin() + static_cast<std::ptrdiff_t>(holder.entry))->second;
}

// The entry of the word in the innermost scope around the line whose table
// holds it; none when no such scope, or the line has no chain.
const SpellingState* innermost_entry(const std::vector<NameTable>& tables, const NameHolders& holders,
                                     const DeclarationIndex& index, std::uint64_t line, std::string_view word) {
    // The line's innermost scope starts the climb, so any enclosing scope that holds the word can
    // answer, however far out.
    if (line >= index.line_scope_chains.line_scope.size()) return nullptr;
    const std::vector<NameHolder>* list = holders_of_word(holders, word);
    if (list == nullptr) return nullptr;
    const std::uint64_t scope = index.line_scope_chains.line_scope[line];
    const std::int64_t at = innermost_holder(*list, index.scope_end, scope);
    if (at < 0) return nullptr;
    return entry_in(tables, (*list)[static_cast<std::size_t>(at)]);
}

}  // namespace

DeclarationIndex build_declaration_index(const SyntaxView& view, const ScopeTree& tree) {
    // The tree's per-line lists must match the view's lines, because every later pass indexes both
    // by line.
    if (tree.line_scope.size() != view.lines.size()) invariant_failed("scope tree of another text");
    IndexBuild build{view, tree, derive_scope_chain_facts(tree), {}, {}, {}};
    build.index.declared_names.resize(tree.scopes.size());
    build.index.visible_names.resize(tree.scopes.size());
    // The passes run in this order: headers need statements read, `holders_of` needs `scope_end`
    // and finished tables, and implicit tables need every IMPLICIT filed.
    record_unit_and_type_names(build);
    fill_line_lists(build);
    start_header_lists(build);
    read_statements(build);
    record_header_names(build);
    fill_scope_spans(build);
    fill_implicit_tables(build);
    unite_visible_names(build.index);
    build.index.declared_holders = holders_of(build.index.declared_names, build.index.scope_end);
    build.index.visible_holders = holders_of(build.index.visible_names, build.index.scope_end);
    return std::move(build.index);
}

std::optional<std::uint64_t> local_scope_at_line(const DeclarationIndex& index, std::uint64_t line) {
    const std::vector<std::uint32_t>& line_scope = index.line_scope_chains.line_scope;
    if (line >= line_scope.size()) return std::nullopt;
    // The line's value is read through its innermost scope, as kept per scope.
    return index.scope_local[line_scope[line]];
}

std::uint64_t implicit_scope_at_line(const DeclarationIndex& index, std::uint64_t line) {
    const std::vector<std::uint32_t>& line_scope = index.line_scope_chains.line_scope;
    // A line past the lists falls back to the root's table.
    return line < line_scope.size() ? index.scope_implicit[line_scope[line]] : 0;
}

const SpellingState* declared_entry(const DeclarationIndex& index, std::uint64_t scope, std::string_view word) {
    if (scope >= index.declared_root.size()) return nullptr;
    const std::vector<NameHolder>* list = holders_of_word(index.declared_holders, word);
    if (list == nullptr) return nullptr;
    const std::int64_t at = innermost_holder(*list, index.scope_end, scope);
    if (at < 0) return nullptr;
    const NameHolder& holder = (*list)[static_cast<std::size_t>(at)];
    // Holders outside the scope's `declared_root` are rejected. From BLOCK 2 with root 1, a holder
    // at scope 1 answers but one at scope 0 does not.
    if (holder.scope < index.declared_root[scope]) return nullptr;
    return entry_in(index.declared_names, holder);
}

std::vector<const SpellingState*> unit_name_entries(const DeclarationIndex& index, std::uint64_t line,
                                                    std::string_view word) {
    std::vector<const SpellingState*> entries;
    if (line >= index.line_scope_chains.line_scope.size()) return entries;
    const std::vector<NameHolder>* list = holders_of_word(index.visible_holders, word);
    if (list == nullptr) return entries;
    // Follows `up` from the innermost holder, so every enclosing scope's entry is collected, not
    // just the first.
    for (std::int64_t at = innermost_holder(*list, index.scope_end, index.line_scope_chains.line_scope[line]);
         at >= 0; at = (*list)[static_cast<std::size_t>(at)].up) {
        entries.push_back(entry_in(index.visible_names, (*list)[static_cast<std::size_t>(at)]));
    }
    return entries;
}

bool is_unit_name_at_line(const DeclarationIndex& index, std::uint64_t line, std::string_view word) {
    return innermost_entry(index.visible_names, index.visible_holders, index, line, word) != nullptr;
}

ScopeLookup lookup_in_scope_tables(const DeclarationIndex& index, std::uint64_t line, std::string_view word) {
    // Unlike `declared_entry`, no `declared_root` limit applies here: the nearest enclosing table
    // that holds the word decides. An entry with no known spelling still stops the search.
    const SpellingState* entry = innermost_entry(index.declared_names, index.declared_holders, index, line, word);
    if (entry == nullptr) return scope_lookup::Absent{};
    if (const std::optional<std::string_view> spelling = known_spelling_of(*entry)) {
        return scope_lookup::DeclaredWithSpelling{*spelling};
    }
    return scope_lookup::DeclaredWithoutSpelling{};
}

}  // namespace kelvarine

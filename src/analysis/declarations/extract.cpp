/*
 * Collects a source file's declaration facts: a facts record for every scope except interfaces and
 * derived types, the names those scopes declare, and what each statement records in its owning
 * scope or in file-wide tables. `start_extraction` must run first, because it files the records
 * that `record_of` later returns. Preprocessor statements are scanned for `#define` and `#include`
 * lines. Every other statement is cut into segments, and each segment is tokenized into one shared
 * buffer and offered to every form handler in turn; each handler returns early unless its leading
 * word matches. `extract_declaration_facts` reads an existing syntax view and tree.
 * `read_declaration_facts` builds the tree in the same pass, keeping only the segments that the
 * byte prefilters `may_shape_scope`, `lead_allows_facts` and `may_record_facts_in_interface_body`
 * admit.
 */
#include "analysis/declarations/extract.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/syntax.hpp"
#include "base/result.hpp"
#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/buffer.hpp"
#include "source/logical_statement.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvarine {
namespace {

// Whether each byte may begin a keyword the byte scans below look for: one
// table lookup passes over the bytes that begin none.
using ByteSet = std::array<bool, 256>;

// The set of the given lower-case letters, in either case.
constexpr ByteSet byte_set_of_letters(std::string_view letters) {
    // Value-initialised, so every byte starts out false.
    ByteSet set{};
    for (const char c : letters) {
        // Each letter is marked in both cases, so "sf" marks s, S, f and F.
        set[static_cast<unsigned char>(c)] = true;
        set[static_cast<unsigned char>(ascii_upper(c))] = true;
    }
    return set;
}

// Statements inside an interface or a derived type are owned by the record their scope chain
// names, because these two kinds get no record of their own.
bool has_scope_facts(ScopeKind kind) { return kind != ScopeKind::Interface && kind != ScopeKind::DerivedType; }

// The state of one extraction: the per-scope vectors are indexed by scope number, and the three
// buffers are cleared and refilled for each segment instead of being allocated anew.
struct Extraction {
    std::string_view text;          // the LF text the lines index
    std::span<const SourceLine> lines;
    const ScopeTree& tree;
    std::vector<ScopeChainFacts> chains;              // per scope
    std::vector<std::optional<std::string>> folded;  // per scope, its folded name
    std::vector<ScopeFacts*> records;                 // per scope, its record in `facts.scopes`, or null
    SourceFacts facts;
    std::vector<LineToken> tokens;           // one buffer for every segment
    std::vector<std::string_view> entities;  // one buffer for the names each declaration declares
    std::vector<std::string_view> bindings;  // and one for those each binding statement introduces
};

ScopeFacts& record_of(Extraction& x, std::uint64_t scope) {
    // The lookup fails for an index past the tree and for an interface or derived-type scope,
    // whose slot stays null.
    if (scope >= x.records.size() || x.records[scope] == nullptr) invariant_failed("scope without a facts record");
    return *x.records[scope];
}

// ---- Scope and name passes ----

void create_scope_records(Extraction& x) {
    const std::vector<Scope>& scopes = x.tree.scopes;
    // Every slot starts null; only the scopes that `has_scope_facts` admits get filled below.
    x.records.assign(scopes.size(), nullptr);
    // Room for every record first: `records` points into them as they are filed.
    x.facts.scopes.reserve(static_cast<std::size_t>(
        std::count_if(scopes.begin(), scopes.end(), [](const Scope& scope) { return has_scope_facts(scope.kind); })));
    for (std::uint64_t s = 0; s < scopes.size(); ++s) {
        const Scope& scope = scopes[s];
        if (!has_scope_facts(scope.kind)) continue;
        // Records are keyed by scope index, so a scope's record and its slot in `records` share
        // one number.
        ScopeFacts& record = x.facts.scopes.try_emplace(s).first->second;
        x.records[s] = &record;
        // The owner is the parent's chain owner, the nearest enclosing scope with a record. A
        // scope without a parent keeps no owner.
        if (scope.parent) record.owner = static_cast<std::uint32_t>(x.chains[*scope.parent].owner);
        const std::optional<std::string>& name = x.folded[s];
        if (name) record.name = *name;
        // Only a named module gets its identity here; a submodule's identity comes later from its
        // SUBMODULE statement in `submodule_form`.
        if (scope.kind == ScopeKind::Module && name) record.unit.edit().identity = ModuleIdentity{*name};
        const bool interface_body =
            scope.kind == ScopeKind::Procedure && scope.parent && scopes[*scope.parent].kind == ScopeKind::Interface;
        if (interface_body) record.unit.mark_interface_body();
        record.first_line = static_cast<std::uint32_t>(scope.first_line);
        record.end_line = static_cast<std::uint32_t>(scope.end_line);
        record.kind = scope.kind;
    }
}

// This needs `create_scope_records` to have run, because a procedure's or a type's name is filed
// in its owner's record through `record_of`.
void record_scope_names(Extraction& x) {
    const std::vector<Scope>& scopes = x.tree.scopes;
    SourceFacts& facts = x.facts;
    for (std::uint64_t s = 0; s < scopes.size(); ++s) {
        const Scope& scope = scopes[s];
        if (!scope.name) continue;
        const std::string& name = *scope.name;
        switch (scope.kind) {
            case ScopeKind::Module:
            case ScopeKind::Submodule:
                record_spelling(facts.names.module_names, name);
                break;
            case ScopeKind::Program:
                record_spelling(facts.names.all_names, name);
                record_spelling(facts.names.global_names, name);
                break;
            case ScopeKind::Procedure: {
                record_spelling(facts.names.all_names, name);
                record_spelling(facts.names.global_names, name);
                const ScopeFacts& own = record_of(x, s);
                // A procedure with no owner, for example one with no parent scope, enters only the
                // file-wide tables.
                if (!own.owner) break;
                ScopeFacts& owner = record_of(x, *own.owner);
                record_spelling(owner.local_names, name);
                // A procedure directly under the file scope is an external procedure.
                if (owner.kind == ScopeKind::File) record_spelling(facts.names.external_procedure_names, name);
                break;
            }
            case ScopeKind::DerivedType: {
                record_spelling(facts.names.type_names, name);
                record_spelling(facts.names.all_names, name);
                record_spelling(facts.names.global_names, name);
                record_spelling(facts.names.defined_type_names, name);
                if (!scope.parent) break;
                // A derived type's name also goes to the record that holds its parent scope, as a
                // local type name there.
                ScopeFacts& holder = record_of(x, x.chains[*scope.parent].owner);
                record_spelling(holder.tables.edit().local_type_names.edit(), name);
                record_spelling(holder.local_names, name);
                break;
            }
            case ScopeKind::File:
            case ScopeKind::Interface:
            case ScopeKind::Block:
                break;
        }
    }
}

// ---- #define lines ----

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_line_whitespace(text[at])) ++at;
    return at;
}

// The macro names of `#define` lines, and the headers `#include` lines name,
// whose macros and declarations count where they are included.
void scan_defines(Extraction& x, std::uint64_t first_line, std::uint64_t end_line) {
    // The range is clipped to the lines that exist, so an end past the last line is harmless.
    for (std::uint64_t l = first_line; l < end_line && l < x.lines.size(); ++l) {
        const SourceLine& line = x.lines[l];
        const std::string_view text(x.text.data() + line.line_start, line.line_end - line.line_start);
        if (const std::optional<std::string_view> name = defined_macro_name(text)) {
            record_spelling(x.facts.macro_names, *name);
        } else if (const std::optional<HeaderLine> header = header_line(text)) {
            // Only a quoted `#include "name"` gets an include entry with its line. `include_next`,
            // `import`, angle brackets, an empty or unclosed quote (all of which `header_line`
            // returns without `beside`) only mark that a header lies elsewhere.
            if (header->beside) {
                x.facts.includes.push_back(IncludeRef{std::string(*header->beside), l, true});
            } else {
                x.facts.header_elsewhere = true;
            }
        }
    }
}

// ---- Statement context ----

struct StatementContext {
    ScopeFacts* owner = nullptr;                    // O
    std::optional<std::string_view> type_context;  // folded name of the innermost type; "" when unnamed
    std::optional<std::string_view> unit_name;     // folded name of the first Program or Procedure, when named
    bool module_spec = false;                       // in a module's or main program's specification part
    std::optional<std::string_view> module_context;  // the named module of that specification part
    bool interface_body = false;                    // the owner is a Procedure whose parent is an Interface
    std::uint64_t first_line = 0;
};

// Every segment of one statement shares the context derived from the statement's first line. A
// line past `line_scope` falls back to scope 0.
StatementContext context_of(Extraction& x, std::uint64_t first_line) {
    const std::vector<Scope>& scopes = x.tree.scopes;
    const std::uint64_t line = first_line;
    const std::uint64_t scope = line < x.tree.line_scope.size() ? x.tree.line_scope[line] : 0;
    const ScopeChainFacts& chain = x.chains[scope];
    StatementContext context;
    context.first_line = line;
    context.owner = &record_of(x, chain.owner);
    const Scope& owner_scope = scopes[chain.owner];
    context.interface_body = owner_scope.kind == ScopeKind::Procedure && owner_scope.parent &&
                             scopes[*owner_scope.parent].kind == ScopeKind::Interface;
    // An unnamed type still sets `type_context`, to an empty view, so its statements are still
    // read as components rather than as entities.
    if (chain.derived_type) {
        const std::optional<std::string>& name = x.folded[*chain.derived_type];
        context.type_context = name ? std::string_view(*name) : std::string_view();
    }
    if (chain.unit && x.folded[*chain.unit]) context.unit_name = *x.folded[*chain.unit];
    if (chain.module_or_program) {
        const std::uint64_t m = *chain.module_or_program;
        const Scope& module = scopes[m];
        // Lines before the module's or program's CONTAINS (or all its lines when it has none) are
        // in its specification part.
        const bool in_specification = !module.contains_line || line < *module.contains_line;
        if (in_specification) {
            // A module's own declarations have no unit, and a main program is its own unit, so
            // both count. A procedure inside that specification part does not.
            context.module_spec = !chain.unit || *chain.unit == m;
            if (module.kind == ScopeKind::Module && x.folded[m]) context.module_context = *x.folded[m];
        }
    }
    return context;
}

// ---- Token helpers of the forms ----

using Tokens = std::span<const LineToken>;

bool is_depth_zero_word(const LineToken& token) { return token.kind == TokenKind::Word && token.depth == 0; }

// The scan stops at `end` or at the last token, whichever comes first.
std::optional<std::size_t> next_depth_zero_word(Tokens tokens, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end && i < tokens.size(); ++i) {
        if (is_depth_zero_word(tokens[i])) return i;
    }
    return std::nullopt;
}

// With `depth_zero` false, a match inside brackets counts too.
std::optional<std::size_t> next_one_char(Tokens tokens, std::size_t from, std::size_t end, char c, bool depth_zero) {
    for (std::size_t i = from; i < end && i < tokens.size(); ++i) {
        if (is_one_char_token(tokens[i], c) && (!depth_zero || tokens[i].depth == 0)) return i;
    }
    return std::nullopt;
}

// Only words at bracket depth 0 are collected, so `a(i), b` gives a and b.
std::vector<std::string_view> depth_zero_words(Tokens tokens, std::size_t from) {
    std::vector<std::string_view> words;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        if (is_depth_zero_word(tokens[i])) words.push_back(tokens[i].text);
    }
    return words;
}

TypeAccess& type_access_of(ScopeFacts& owner, std::string_view type) {
    // Indexing creates an empty entry for a type seen for the first time.
    return owner.tables.edit().type_access.edit()[std::string(type)];
}

bool owner_takes_access(const ScopeFacts& owner) {
    // Outside type definitions, only the file scope and modules keep an access table. Access
    // statements in other scopes record nothing.
    return owner.kind == ScopeKind::File || owner.kind == ScopeKind::Module;
}

// ---- Forms 1 to 9 ----

void submodule_form(const StatementContext& context, Tokens tokens) {
    // Runs only in a Submodule-owned scope. For `submodule (m:p) s` the identity is {m, s} and the
    // parent {m, p}; for `submodule (m) s` the parent is module m.
    if (context.owner->kind != ScopeKind::Submodule) return;
    const std::size_t f = skip_label_numbers(tokens, 0);
    if (!word_at(tokens, f, "submodule")) return;
    const std::optional<std::size_t> open = next_one_char(tokens, f + 1, tokens.size(), '(', false);
    if (!open) return;
    const std::optional<std::size_t> close = next_one_char(tokens, *open + 1, tokens.size(), ')', false);
    if (!close) return;
    const std::optional<std::size_t> ancestor = next_word_token(tokens, *open + 1, *close);
    if (!ancestor) return;
    std::optional<std::size_t> parent;
    if (const std::optional<std::size_t> colon = next_one_char(tokens, *open + 1, *close, ':', false)) {
        parent = next_word_token(tokens, *colon + 1, *close);
    }
    const std::optional<std::size_t> name = next_word_token(tokens, *close + 1, tokens.size());
    if (!name) return;
    std::string folded_ancestor = lowercase_name(tokens[*ancestor].text);
    context.owner->unit.edit().identity = SubmoduleIdentity{folded_ancestor, lowercase_name(tokens[*name].text)};
    if (parent) {
        context.owner->unit.edit().parent_identity = SubmoduleIdentity{folded_ancestor, lowercase_name(tokens[*parent].text)};
    } else {
        context.owner->unit.edit().parent_identity = ModuleIdentity{folded_ancestor};
    }
}

void separate_module_procedure_form(const StatementContext& context, Tokens tokens) {
    // Inside an interface body, a depth-0 MODULE word before the first SUBROUTINE or FUNCTION
    // marks a separate module procedure. That implies IMPORT ALL, unless an IMPORT statement has
    // already set the control explicitly.
    if (!context.interface_body) return;
    bool module_prefix = false;
    for (const LineToken& token : tokens) {
        if (!is_depth_zero_word(token)) continue;
        if (word_token_eq_ignore_case(token, "module")) module_prefix = true;
        if (word_token_eq_ignore_case(token, "subroutine") || word_token_eq_ignore_case(token, "function")) {
            if (module_prefix && !context.owner->unit->import_control.is_explicit) {
                context.owner->unit.set_import_control(ImportControl{ImportTag::All, {}, false});
            }
            return;
        }
    }
}

void import_form(const StatementContext& context, Tokens tokens) {
    const std::size_t f = skip_label_numbers(tokens, 0);
    if (!word_at(tokens, f, "import")) return;
    ImportControl& control = context.owner->unit.edit().import_control;
    std::size_t next = f + 1;
    // Bracketed tokens, continuation ampersands and comments after IMPORT are stepped over, so
    // only a comma decides whether a NONE, ALL or ONLY spec follows.
    while (next < tokens.size() && (tokens[next].depth != 0 || tokens[next].kind == TokenKind::Ampersand ||
                                    tokens[next].kind == TokenKind::Comment)) {
        ++next;
    }
    bool only_form = false;
    std::size_t names_start = 0;
    std::optional<std::size_t> word;
    if (next < tokens.size() && tokens[next].kind == TokenKind::Comma) {
        word = next_depth_zero_word(tokens, next + 1, tokens.size());
    }
    if (word && word_token_eq_ignore_case(tokens[*word], "none")) {
        control = ImportControl{ImportTag::None, {}, true};
        return;
    }
    if (word && word_token_eq_ignore_case(tokens[*word], "all")) {
        control = ImportControl{ImportTag::All, {}, true};
        return;
    }
    // For `import, only: a, b`, the names follow the first depth-0 colon. When no colon is found
    // the names start past the end, and nothing is merged.
    if (word && word_token_eq_ignore_case(tokens[*word], "only")) {
        only_form = true;
        const std::optional<std::size_t> colon = next_one_char(tokens, 0, tokens.size(), ':', true);
        names_start = colon ? *colon + 1 : tokens.size();
    } else {
        const std::optional<std::size_t> double_colon = first_depth_zero_double_colon(tokens, 0);
        // Without ONLY, `import :: x` reads after the double colon and `import x` reads after the
        // keyword.
        names_start = double_colon ? *double_colon + 1 : f + 1;
    }
    const std::vector<std::string_view> names = depth_zero_words(tokens, names_start);
    // A bare IMPORT with no names, and not in the ONLY form, imports everything explicitly.
    if (names.empty() && !only_form) {
        control = ImportControl{ImportTag::All, {}, true};
        return;
    }
    merge_import_names(control, names);
}

void include_form(Extraction& x, const StatementContext& context, Tokens tokens) {
    const std::size_t f = skip_label_numbers(tokens, 0);
    if (!word_at(tokens, f, "include") || f + 1 >= tokens.size()) return;
    // The path must be the token right after INCLUDE; a non-string or empty path records nothing.
    std::optional<std::string> path = string_token_bytes(tokens[f + 1]);
    if (path && !path->empty()) x.facts.includes.push_back(IncludeRef{std::move(*path), context.first_line});
}

void access_statement_form(const StatementContext& context, Tokens tokens) {
    const std::size_t f = skip_label_numbers(tokens, 0);
    const bool is_private = word_at(tokens, f, "private");
    if (!is_private && !word_at(tokens, f, "public")) return;
    const Access access = is_private ? Access::Private : Access::Public;
    const std::optional<std::size_t> double_colon = first_depth_zero_double_colon(tokens, 0);
    // Names come after `::` when there is one, else right after the keyword, so both `private ::
    // a, b` and `private a` give a and b.
    const std::vector<std::string_view> names = depth_zero_words(tokens, double_colon ? *double_colon + 1 : f + 1);
    ScopeFacts& owner = *context.owner;
    // Inside a type definition, the statement goes to that type's table; a bare PRIVATE or PUBLIC
    // sets the type's default instead of the owner's.
    if (context.type_context) {
        TypeAccess& type_access = type_access_of(owner, *context.type_context);
        if (names.empty()) type_access.default_private = is_private;
        for (std::string_view name : names) record_access(type_access.access, name, access);
        return;
    }
    if (!owner_takes_access(owner)) return;
    if (names.empty()) owner.default_private = is_private;
    for (std::string_view name : names) record_access(owner.tables.edit().access.edit(), name, access);
}

bool is_type_definition_statement(Tokens tokens, std::size_t f) {
    // TYPE followed by nothing, `::` or a comma opens a definition. `type(t) :: x` is a
    // declaration and fails here.
    if (!word_at(tokens, f, "type")) return false;
    return f + 1 >= tokens.size() || is_double_colon(tokens[f + 1]) || tokens[f + 1].kind == TokenKind::Comma;
}

void type_access_form(const StatementContext& context, Tokens tokens, std::size_t f) {
    const std::optional<std::size_t> double_colon = first_depth_zero_double_colon(tokens, 0);
    // The access keyword must lie between TYPE and the double colon: `type, private :: t` records
    // t as private in the owner's table.
    if (!double_colon || *double_colon < f) return;
    const std::optional<Access> access = find_access_keyword(tokens, f, *double_colon);
    if (!access) return;
    const std::optional<std::size_t> name = next_depth_zero_word(tokens, *double_colon + 1, tokens.size());
    if (!name || !owner_takes_access(*context.owner)) return;
    record_access(context.owner->tables.edit().access.edit(), tokens[*name].text, *access);
}

void extends_form(Extraction& x, const StatementContext& context, Tokens tokens, std::size_t f) {
    const std::optional<std::size_t> double_colon = first_depth_zero_double_colon(tokens, 0);
    if (!double_colon || *double_colon < f || *double_colon + 1 >= tokens.size()) return;
    std::optional<std::size_t> extends;
    // EXTENDS is searched for only among the attributes before `::`. For `type, extends(base) ::
    // child`, child maps to base both file-wide and in the owner's tables.
    for (std::size_t i = f + 1; i < *double_colon; ++i) {
        if (is_depth_zero_word(tokens[i]) && word_token_eq_ignore_case(tokens[i], "extends")) {
            extends = i;
            break;
        }
    }
    if (!extends) return;
    const std::optional<std::size_t> parent = next_word_token(tokens, *extends + 1, tokens.size());
    const std::optional<std::size_t> child = next_word_token(tokens, *double_colon + 1, tokens.size());
    if (!parent || !child) return;
    const std::string_view parent_name = tokens[*parent].text;
    const std::string_view child_name = tokens[*child].text;
    TypeMemberFacts& file_wide = x.facts.type_members;
    record_unique_target(file_wide.parent_types, file_wide.parent_type_guard, child_name, parent_name);
    TypeMemberFacts& owned = context.owner->tables.edit().type_members.edit();
    record_unique_target(owned.parent_types, owned.parent_type_guard, child_name, parent_name);
}

// A type definition statement is read for both its access and its parent type.
void type_statement_forms(Extraction& x, const StatementContext& context, Tokens tokens) {
    const std::size_t f = skip_label_numbers(tokens, 0);
    if (!is_type_definition_statement(tokens, f)) return;
    type_access_form(context, tokens, f);
    extends_form(x, context, tokens, f);
}

UseNature use_nature(Tokens tokens, std::size_t use, std::optional<std::size_t> double_colon) {
    // The nature is the first depth-0 word between USE and `::`: `use, intrinsic :: m` gives
    // Intrinsic. Without a double colon, or with it right after USE, it is not given.
    if (!double_colon || *double_colon <= use + 1) return UseNature::NotGiven;
    const std::optional<std::size_t> word = next_depth_zero_word(tokens, use + 1, *double_colon);
    if (!word) return UseNature::NotGiven;
    if (word_token_eq_ignore_case(tokens[*word], "intrinsic")) return UseNature::Intrinsic;
    if (word_token_eq_ignore_case(tokens[*word], "non_intrinsic")) return UseNature::NonIntrinsic;
    return UseNature::NotGiven;
}

// One item of a USE list, the tokens [start, end); none when it names nothing.
std::optional<UseItem> use_item(Extraction& x, Tokens tokens, std::size_t start, std::size_t end) {
    std::optional<std::size_t> arrow;
    for (std::size_t i = start; i < end; ++i) {
        if (tokens[i].kind == TokenKind::Operator && tokens[i].text == "=>") {
            arrow = i;
            break;
        }
    }
    std::optional<std::size_t> local = next_depth_zero_word(tokens, start, arrow ? *arrow : end);
    if (!local) return std::nullopt;
    std::optional<std::size_t> remote = local;
    if (arrow) {
        if (const std::optional<std::size_t> after = next_depth_zero_word(tokens, *arrow + 1, end)) remote = after;
    }
    const std::string_view local_name = tokens[*local].text;
    const std::string_view remote_name = tokens[*remote].text;
    record_spelling(x.facts.names.all_names, local_name);
    record_spelling(x.facts.names.all_names, remote_name);
    // Both names are stored folded, with the local name's spelling as written.
    return UseItem{lowercase_name(local_name), lowercase_name(remote_name), std::string(local_name)};
}

void use_form(Extraction& x, const StatementContext& context, Tokens tokens) {
    // Only one leading number token is stepped over as a label here, unlike the other forms.
    const std::size_t use = !tokens.empty() && tokens[0].kind == TokenKind::Number ? 1 : 0;
    if (!word_at(tokens, use, "use")) return;
    const std::optional<std::size_t> double_colon = first_depth_zero_double_colon(tokens, 0);
    // Reading after `::` keeps `use, intrinsic :: m` from taking INTRINSIC as the module name.
    const std::optional<std::size_t> module =
        next_depth_zero_word(tokens, double_colon ? *double_colon + 1 : use + 1, tokens.size());
    if (!module) return;
    UseRecord record;
    record.module = lowercase_name(tokens[*module].text);
    record.nature = use_nature(tokens, use, double_colon);
    std::size_t items_start = *module + 1;
    // The search ends at the first depth-0 ONLY; it counts only when a colon follows at once.
    for (std::size_t i = *module + 1; i < tokens.size(); ++i) {
        if (!is_depth_zero_word(tokens[i]) || !word_token_eq_ignore_case(tokens[i], "only")) continue;
        if (i + 1 < tokens.size() && is_one_char_token(tokens[i + 1], ':')) {
            record.only = true;
            items_start = i + 2;
        }
        break;
    }
    std::size_t piece_start = items_start;
    // The loop runs to `i == size` so the last piece is flushed. Without ONLY the first piece ends
    // at the comma after the module name and is empty, so it is skipped.
    for (std::size_t i = items_start; i <= tokens.size(); ++i) {
        if (i < tokens.size() && !(tokens[i].kind == TokenKind::Comma && tokens[i].depth == 0)) continue;
        if (i > piece_start) {
            if (std::optional<UseItem> item = use_item(x, tokens, piece_start, i)) record.items.push_back(std::move(*item));
        }
        piece_start = i + 1;
    }
    context.owner->uses.edit().push_back(std::move(record));
}

void entry_common_namelist_form(Extraction& x, const StatementContext& context, Tokens tokens) {
    const std::size_t f = skip_label_numbers(tokens, 0);
    ScopeFacts& owner = *context.owner;
    // An ENTRY name is recorded as a local name of the owning scope.
    if (word_at(tokens, f, "entry")) {
        if (f + 1 < tokens.size() && tokens[f + 1].kind == TokenKind::Word) {
            record_spelling(x.facts.names.all_names, tokens[f + 1].text);
            record_spelling(owner.local_names, tokens[f + 1].text);
        }
        return;
    }
    if (!word_at(tokens, f, "common") && !word_at(tokens, f, "namelist")) return;
    std::size_t slashes = 0;
    for (std::size_t i = f + 1; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        if (token.depth != 0) continue;
        if (is_one_char_token(token, '/')) {
            ++slashes;
            continue;
        }
        // Words between the first pair of slashes name the block; those
        // between any later pair are not recorded.
        if (token.kind != TokenKind::Word || (slashes % 2 == 1 && slashes >= 3)) continue;
        record_spelling(x.facts.names.all_names, token.text);
        record_spelling(owner.local_names, token.text);
    }
}

// ---- Form 10: declarations and binding statements ----

// The first word inside the parentheses of a leading TYPE(...) or CLASS(...).
std::optional<std::string_view> declared_type(Tokens tokens, std::size_t f) {
    // Reading starts at the token just after TYPE or CLASS, which must be an opening bracket.
    // `class(*)` has no word inside and gives none.
    if (!word_at(tokens, f, "type") && !word_at(tokens, f, "class")) return std::nullopt;
    const std::size_t open = f + 1;
    if (open >= tokens.size() || tokens[open].kind != TokenKind::OpenParen) return std::nullopt;
    for (std::size_t i = open + 1; i < tokens.size() && tokens[i].depth > tokens[open].depth; ++i) {
        if (tokens[i].kind == TokenKind::Word) return tokens[i].text;
    }
    return std::nullopt;
}

void record_binding(Extraction& x, const StatementContext& context, std::string_view type, std::string_view name,
                    bool generic, std::optional<Access> access) {
    SourceFacts& facts = x.facts;
    ScopeFacts& owner = *context.owner;
    record_spelling(facts.names.binding_names, name);
    // A specific binding is recorded under its type, a generic one among the generic names; an
    // access keyword in the statement reaches the type's access table for either.
    if (!generic) {
        record_qualified_spelling(facts.names.binding_spellings, type, name);
        record_qualified_spelling(owner.tables.edit().binding_spellings.edit(), type, name);
    }
    if (access) record_access(type_access_of(owner, type).access, name, *access);
    if (generic) {
        record_spelling(facts.names.generic_names, name);
        record_qualified_spelling(facts.names.generic_spellings, type, name);
        record_qualified_spelling(owner.tables.edit().generic_spellings.edit(), type, name);
    }
}

// A name declared outside any type definition: it becomes a local name of the owner, and it also
// becomes a global name in a module's or main program's specification part.
void record_entity(Extraction& x, const StatementContext& context, std::string_view entity,
                   const std::optional<std::string>& type, std::optional<Access> access) {
    SourceFacts& facts = x.facts;
    ScopeFacts& owner = *context.owner;
    record_spelling(facts.names.all_names, entity);
    record_spelling(owner.local_names, entity);
    if (type) record_variable_type(owner.variable_types.edit(), entity, *type);
    if (access && owner_takes_access(owner)) record_access(owner.tables.edit().access.edit(), entity, *access);
    if (context.module_spec) record_spelling(facts.names.global_names, entity);
    if (!type) return;
    TypeMemberFacts& members = facts.type_members;
    // A typed entity's type is recorded per unit inside a named program or procedure, otherwise
    // once for the file. Inside a module's specification part, it is also recorded per module.
    if (context.unit_name) {
        const std::string unit(*context.unit_name);
        record_unit_entity_type(members, unit, entity, *type);
    } else {
        record_unique_target(members.entity_types, members.entity_type_guard, entity, *type);
    }
    if (context.module_context) {
        record_name_pair(members.module_entity_types, members.module_entity_type_guard, *context.module_context,
                         entity, *type);
    }
}

void record_component(Extraction& x, const StatementContext& context, std::string_view component,
                      const std::optional<std::string>& type, std::optional<Access> access) {
    SourceFacts& facts = x.facts;
    ScopeFacts& owner = *context.owner;
    // Callers pass here only with `type_context` set; an unnamed type gives the empty name.
    const std::string_view type_context = *context.type_context;
    record_qualified_spelling(facts.names.component_spellings, type_context, component);
    record_spelling(facts.names.all_names, component);
    record_qualified_spelling(owner.tables.edit().component_spellings.edit(), type_context, component);
    if (access) record_access(type_access_of(owner, type_context).access, component, *access);
    if (type) {
        TypeMemberFacts& owned = owner.tables.edit().type_members.edit();
        record_name_pair(owned.component_types, owned.component_type_guard, type_context, component, *type);
    }
    if (context.module_spec) record_spelling(facts.names.global_names, component);
    if (type) {
        TypeMemberFacts& members = facts.type_members;
        record_name_pair(members.component_types, members.component_type_guard, type_context, component, *type);
    }
}

void declaration_form(Extraction& x, const StatementContext& context, Tokens tokens) {
    const std::size_t f = skip_label_numbers(tokens, 0);
    if (f >= tokens.size() || tokens[f].kind != TokenKind::Word) return;
    // Type definitions were read by `type_statement_forms`; only declarations using a type go on.
    if (is_type_definition_statement(tokens, f)) return;
    std::vector<std::string_view>& entities = x.entities;
    std::vector<std::string_view>& bindings = x.bindings;
    declaration_entity_names_into(tokens, entities);
    bindings.clear();
    // Binding names are looked for only inside type definitions.
    if (context.type_context) generic_statement_names_into(tokens, bindings);
    if (entities.empty() && bindings.empty()) return;

    const std::optional<std::size_t> double_colon = first_depth_zero_double_colon(tokens, 0);
    std::optional<std::string> type;
    // Only TYPE(...) and CLASS(...) give a type: `real :: x` records x with none. The written type
    // name is reserved among the type names.
    if (const std::optional<std::string_view> written = declared_type(tokens, f)) {
        reserve_name(x.facts.names.type_names, *written);
        type = lowercase_name(*written);
    }
    std::optional<Access> access;
    if (double_colon && *double_colon >= f) access = find_access_keyword(tokens, f, *double_colon);

    const LineToken& first_word = tokens[f];
    const bool generic = word_token_eq_ignore_case(first_word, "generic");
    // Inside a type, GENERIC, FINAL and PROCEDURE statements record bindings and nothing else.
    if (context.type_context && (generic || word_token_eq_ignore_case(first_word, "final") ||
                                 word_token_eq_ignore_case(first_word, "procedure"))) {
        for (std::string_view name : bindings) record_binding(x, context, *context.type_context, name, generic, access);
        return;
    }
    for (std::string_view entity : entities) {
        if (context.type_context) {
            record_component(x, context, entity, type, access);
        } else {
            record_entity(x, context, entity, type, access);
        }
    }
}

// Every form is offered every segment. Each returns unless its own leading word, owner kind or
// context matches, and most leading words match one form only.
void handle_segment(Extraction& x, const StatementContext& context, Tokens tokens) {
    submodule_form(context, tokens);
    separate_module_procedure_form(context, tokens);
    import_form(context, tokens);
    include_form(x, context, tokens);
    access_statement_form(context, tokens);
    type_statement_forms(x, context, tokens);
    use_form(x, context, tokens);
    entry_common_namelist_form(x, context, tokens);
    declaration_form(x, context, tokens);
}

// The first words (after labels) of every statement form; a segment that
// begins with another word, or with no word, records nothing (except in an
// interface body, where the procedure statement is read whole).
constexpr std::array<std::string_view, 10> kFormWords{
    "common", "entry", "import", "include", "namelist", "private", "public", "submodule", "type", "use",
};

// The words after which a segment may record facts: a form's, or one a
// declaration begins with. One set, so that each leading word is looked up once.
constexpr auto kFactWords = [] {
    // The declaration start words are copied first and the form words after them, all at compile
    // time, into one set.
    std::array<std::string_view, kDeclarationStartWords.size() + kFormWords.size()> words{};
    std::copy(kFormWords.begin(), kFormWords.end(),
              std::copy(kDeclarationStartWords.begin(), kDeclarationStartWords.end(), words.begin()));
    return PackedWordSet(words);
}();

// What a segment's first word allows outside an interface body.
bool lead_allows_facts(std::string_view segment) {
    const LeadingWord lead = leading_word(segment);
    // An undetermined lead lets the segment through to the handlers, and a segment with no word is
    // dropped. The return after the switch covers values outside the enumeration.
    switch (lead.kind) {
        case LeadKind::Unknown:
            return true;
        case LeadKind::NoWord:
            return false;
        case LeadKind::Word:
            return kFactWords.contains(lead.word);
    }
    return true;
}


Extraction start_extraction(std::string_view text, std::span<const SourceLine> lines, const ScopeTree& tree) {
    // A finished tree carries its chains; one put together by hand may not.
    const bool has_chains = tree.chains.size() == tree.scopes.size();
    // The trailing empty members are the folded names, the record pointers, the facts and the
    // three buffers, filled below or per segment.
    Extraction x{text, lines, tree, has_chains ? tree.chains : derive_scope_chain_facts(tree), {}, {}, {}, {}, {}, {}};
    x.folded.reserve(tree.scopes.size());
    // The folded names must exist before `create_scope_records` reads them, and the records must
    // exist before `record_scope_names` files names in them.
    for (const Scope& scope : tree.scopes) {
        x.folded.push_back(scope.name ? std::optional(lowercase_name(*scope.name)) : std::nullopt);
    }
    create_scope_records(x);
    record_scope_names(x);
    return x;
}

bool starts_preprocessor_statement(std::span<const SourceLine> lines, std::uint64_t first_line) {
    // A statement counts as preprocessor by the kind of its first line alone.
    return first_line < lines.size() && lines[first_line].kind == LineKind::Preprocessor;
}

// The facts of one statement that is not a preprocessor statement, from the
// texts of its segments (`text_of` gives a segment's, `lead_allows` what
// `lead_allows_facts` answers for it).
template <class Segments, class TextOf, class LeadAllows>
void read_segments(Extraction& x, std::uint64_t first_line, const Segments& segments, TextOf text_of,
                   LeadAllows lead_allows) {
    if (segments.empty()) return;
    const StatementContext context = context_of(x, first_line);
    for (const auto& segment : segments) {
        // In an interface body every segment is read, whatever its first word, so that a procedure
        // statement there reaches `separate_module_procedure_form`.
        if (!context.interface_body && !lead_allows(segment)) continue;
        const std::string_view text = text_of(segment);
        // Each segment gets a fresh tokenizer state, and its tokens replace the previous segment's
        // in the shared buffer.
        TokenizerState state{};
        tokenize_line_into(text, state, x.tokens);
        handle_segment(x, context, x.tokens);
    }
}

// A statement the lean reading keeps: its lines and the range of its kept
// segments.
struct KeptStatement {
    // The kept segments of this statement are `segments[first_segment, end_segment)`. A
    // preprocessor statement keeps an empty range and is read from the lines instead.
    std::uint64_t first_line = 0;
    std::uint64_t end_line = 0;
    std::uint32_t first_segment = 0;
    std::uint32_t end_segment = 0;
    bool preprocessor = false;
};

struct KeptSegment {
    std::size_t start = 0;  // in the reading's one string of bytes
    std::size_t size = 0;
    // The lead is checked once while keeping, so reading does not repeat it.
    bool lead_allows = false;  // what `lead_allows_facts` answers
};

}  // namespace

SourceFacts extract_declaration_facts(const SyntaxView& view, const ScopeTree& tree) {
    // Every statement is walked here, and segments are filtered by their leading word only while
    // reading.
    Extraction x = start_extraction(view.text, view.lines, tree);
    for (const LogicalStatement& statement : view.statements) {
        if (starts_preprocessor_statement(view.lines, statement.first_line)) {
            scan_defines(x, statement.first_line, statement.end_line);
            continue;
        }
        read_segments(
            x, statement.first_line, statement.segments,
            [](const StatementSegment& segment) { return std::string_view(segment.text); },
            [](const StatementSegment& segment) { return lead_allows_facts(segment.text); });
    }
    // The name tables are shrunk once, after the last statement.
    shrink_name_tables(x.facts);
    return std::move(x.facts);
}

Result<SourceFacts, FormatError> read_declaration_facts(std::string text) {
    Result<SourceBuffer, FormatError> buffer = source_buffer_new(text);
    // A text the source buffer rejects yields the buffer's error, with no facts.
    if (!buffer.ok()) return fail(std::move(buffer.error()));
    const std::vector<SourceLine>& lines = buffer->lines;
    ScopeTreeBuilder builder(lines.size());
    // Only the statements and segments the facts may read are kept, their
    // bytes in one string: a copy per segment would be an allocation each.
    std::vector<KeptStatement> statements;
    std::vector<KeptSegment> segments;
    std::string bytes;
    // The classes cache is keyed by segment text, so identical segments are classified once.
    ClassesByText classes_by_text;
    std::string joined;
    StatementStep step;
    // `collect_next_statement` sets `next_line` past the statement it joined, and the joined
    // buffer is reused for every statement.
    for (std::uint64_t line = 0; line < lines.size(); line = step.next_line) {
        collect_next_statement(*buffer, line, joined, step);
        const LogicalStatement& statement = step.statement;
        builder.begin_statement();
        for (const StatementSegment& segment : statement.segments) {
            // A segment that holds none of the scope keywords is not classified at all, so the
            // tree is built from the few segments that can open or close a scope.
            if (!may_shape_scope(segment.text)) continue;
            builder.add_class(statement.first_line, statement.end_line, classes_by_text.of(segment.text));
        }
        builder.end_statement(statement.first_line, statement.end_line);
        KeptStatement kept{statement.first_line, statement.end_line, 0, 0, false};
        if (starts_preprocessor_statement(lines, statement.first_line)) {
            kept.preprocessor = true;
            statements.push_back(kept);
            continue;
        }
        // Only an interface body reads a segment its first word does not
        // allow, and only a statement inside an interface can be in one.
        const bool inside_interface = builder.statement_inside_interface();
        kept.first_segment = static_cast<std::uint32_t>(segments.size());
        for (const StatementSegment& segment : statement.segments) {
            const bool lead_allows = lead_allows_facts(segment.text);
            // A segment is kept when its first word allows facts, or when it is inside an
            // interface and holds SUBROUTINE or FUNCTION somewhere.
            if (!lead_allows && !(inside_interface && may_record_facts_in_interface_body(segment.text))) continue;
            segments.push_back(KeptSegment{bytes.size(), segment.text.size(), lead_allows});
            bytes += segment.text;
        }
        kept.end_segment = static_cast<std::uint32_t>(segments.size());
        // A statement with no kept segment is dropped entirely.
        if (kept.end_segment > kept.first_segment) statements.push_back(kept);
    }
    // Contexts need the finished tree, so the facts are read in a second pass over what was kept.
    const ScopeTree tree = builder.finish();
    Extraction x = start_extraction(text, lines, tree);
    for (const KeptStatement& statement : statements) {
        if (statement.preprocessor) {
            scan_defines(x, statement.first_line, statement.end_line);
            continue;
        }
        // The views into `bytes` are formed only now, after the loop has stopped appending to it,
        // since an append may move its storage.
        read_segments(x, statement.first_line,
                      std::span<const KeptSegment>(segments).subspan(statement.first_segment,
                                                                     statement.end_segment - statement.first_segment),
                      [&](const KeptSegment& segment) { return std::string_view(bytes).substr(segment.start, segment.size); },
                      [](const KeptSegment& segment) { return segment.lead_allows; });
    }
    shrink_name_tables(x.facts);
    return std::move(x.facts);
}

namespace {

// Whether one of the keywords `may_shape_scope` looks for begins `rest`.
bool scope_keyword_begins(std::string_view rest) {
    // `rest` must not be empty; callers pass it only from a position inside the segment. The
    // dispatch on the folded first byte keeps the test to at most two comparisons.
    switch (ascii_lower(rest[0])) {
        case 'a':
            return starts_with_folded(rest, "associate");
        case 'b':
            // BROUTINE covers SUBROUTINE written as the two words SU BROUTINE.
            return starts_with_folded(rest, "block") || starts_with_folded(rest, "broutine");
        case 'c':
            return starts_with_folded(rest, "contains");
        case 'e':
            return starts_with_folded(rest, "end");
        case 'f':
            return starts_with_folded(rest, "function");
        case 'i':
            return starts_with_folded(rest, "interface");
        case 'm':
            return starts_with_folded(rest, "module");
        case 'p':
            return starts_with_folded(rest, "program") || starts_with_folded(rest, "procedure");
        case 't':
            return starts_with_folded(rest, "type");
        default:
            return false;
    }
}

#if defined(__SSE2__)
// Sixteen bytes at `bytes` with the case bit set, and the sixteen after the
// first of them: setting the case bit folds a letter and makes no other byte
// a letter.
struct FoldedPairs {
    // Byte i of `second` is byte i + 1 of the text, so byte i of both together holds the pair
    // starting at position i.
    __m128i first;
    __m128i second;
};

FoldedPairs folded_pairs(const char* bytes) {
    // Or-ing 0x20 maps 'A' to 'Z' onto 'a' to 'z', so each comparison below is against a
    // lower-case letter only.
    const __m128i case_bit = _mm_set1_epi8(0x20);
    return {_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), case_bit),
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 1)), case_bit)};
}

__m128i bytes_equal(__m128i block, char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); }

// The positions among the sixteen at `bytes` where the first two letters of
// one of those keywords stand, in either case, one bit each, the first
// lowest; reads seventeen bytes. Every keyword starts with one of the pairs
// as, bl, br, co, en, fu, in, mo, pr and ty.
unsigned scope_keyword_heads_in_block(const char* bytes) {
    // A bit is set where the pair at that position is one of as, bl, br, pr, co, mo, en, in, fu or
    // ty. For "x = end" bit 4 is set.
    const auto [first, second] = folded_pairs(bytes);
    const auto is = bytes_equal;
    const __m128i first_b = is(first, 'b');
    const __m128i heads = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_and_si128(is(first, 'a'), is(second, 's')),
                                  _mm_and_si128(first_b, is(second, 'l'))),
                     _mm_or_si128(_mm_and_si128(_mm_or_si128(first_b, is(first, 'p')), is(second, 'r')),
                                  _mm_and_si128(_mm_or_si128(is(first, 'c'), is(first, 'm')), is(second, 'o')))),
        _mm_or_si128(_mm_and_si128(_mm_or_si128(is(first, 'e'), is(first, 'i')), is(second, 'n')),
                     _mm_or_si128(_mm_and_si128(is(first, 'f'), is(second, 'u')),
                                  _mm_and_si128(is(first, 't'), is(second, 'y')))));
    return static_cast<unsigned>(_mm_movemask_epi8(heads));
}

// The same for SUBROUTINE and FUNCTION, which start with su and fu.
unsigned procedure_word_heads_in_block(const char* bytes) {
    const auto [first, second] = folded_pairs(bytes);
    // A bit is set where s or f is followed by u, in either case.
    const __m128i heads = _mm_and_si128(_mm_or_si128(bytes_equal(first, 's'), bytes_equal(first, 'f')),
                                        bytes_equal(second, 'u'));
    return static_cast<unsigned>(_mm_movemask_epi8(heads));
}
#endif

// Whether `begins` accepts the rest of `segment` at some position. It
// accepts only words of two letters or more, whose first byte `starts` holds
// and, where the machine compares sixteen bytes at once, whose first two
// letters `heads_in_block` marks (the positions among the sixteen at a
// pointer, one bit each, the first lowest; it reads seventeen bytes). A
// segment of seventeen bytes or more is read in such blocks, its last block
// ending one byte before its end (the positions read already masked out),
// and only the marked positions are compared whole; a shorter one is read a
// byte at a time.
template <class HeadsInBlock, class Begins>
bool word_begins_somewhere(std::string_view segment, const ByteSet& starts,
                           [[maybe_unused]] HeadsInBlock heads_in_block, Begins begins) {
    std::size_t i = 0;
#if defined(__SSE2__)
    constexpr std::size_t kBlock = 16;
    const std::size_t size = segment.size();
    // Only segments of seventeen bytes or more take the block path, so each block's seventeen-byte
    // read stays inside the segment.
    if (size > kBlock) {
        const auto any_word = [&](std::size_t from, unsigned heads) {
            // `countr_zero` picks the lowest set bit and `heads & (heads - 1)` clears it, so
            // candidates are tried from left to right.
            for (; heads != 0; heads &= heads - 1) {
                if (begins(segment.substr(from + static_cast<std::size_t>(std::countr_zero(heads))))) return true;
            }
            return false;
        };
        // Blocks advance while seventeen bytes remain. For a 40-byte segment they start at 0 and
        // 16, leaving i at 32.
        for (; i + kBlock + 1 <= size; i += kBlock) {
            if (any_word(i, heads_in_block(segment.data() + i))) return true;
        }
        // No word begins at the last byte.
        if (i + 1 >= size) return false;
        // For the 40-byte segment, the last block starts at 23. Shifting its bits right by 9 drops
        // positions 23 to 31, already tried, so bit j stands for position 32 + j.
        const std::size_t last = size - kBlock - 1;
        return any_word(i, heads_in_block(segment.data() + last) >> (i - last));
    }
#endif
    // Short segments, and every segment on machines without SSE2, test each byte against `starts`
    // before comparing whole words.
    for (; i < segment.size(); ++i) {
        if (starts[static_cast<unsigned char>(segment[i])] && begins(segment.substr(i))) return true;
    }
    return false;
}

// What `word_begins_somewhere` takes to mark the heads of the two sets of
// words; nothing where the machine reads a byte at a time.
#if defined(__SSE2__)
constexpr auto kScopeKeywordHeads = scope_keyword_heads_in_block;
// These are passed as `heads_in_block`. Without SSE2 the null placeholders are never called.
constexpr auto kProcedureWordHeads = procedure_word_heads_in_block;
#else
constexpr std::nullptr_t kScopeKeywordHeads = nullptr;
constexpr std::nullptr_t kProcedureWordHeads = nullptr;
#endif

// Whether SUBROUTINE or FUNCTION begins `rest`.
bool procedure_word_begins(std::string_view rest) {
    // Callers only reach here at s or f bytes (or su and fu heads), so any byte other than s is
    // tried as FUNCTION.
    return ascii_lower(rest[0]) == 's' ? starts_with_folded(rest, "subroutine") : starts_with_folded(rest, "function");
}

}  // namespace

bool may_shape_scope(std::string_view segment) {
    // The classifier decides the classes that shape scopes from word tokens
    // (or, for SUBROUTINE, the two words SU BROUTINE) equal to these
    // keywords; every other END form, ABSTRACT INTERFACE, SUBMODULE, BLOCK
    // DATA and the prefixed procedure openers hold one of them too. Every
    // segment of a text is asked, so the walk compares only where a
    // keyword's first two letters stand.
    static constexpr ByteSet starts = byte_set_of_letters("abcefimpt");
    // A keyword is accepted at any position, including inside a longer word such as APPEND. That
    // only lets more segments through to the classifier.
    return word_begins_somewhere(segment, starts, kScopeKeywordHeads, scope_keyword_begins);
}

bool may_record_facts_in_interface_body(std::string_view segment) {
    // Used for segments inside interfaces: only one holding SUBROUTINE or FUNCTION somewhere is
    // kept for an interface body.
    static constexpr ByteSet starts = byte_set_of_letters("sf");
    return word_begins_somewhere(segment, starts, kProcedureWordHeads, procedure_word_begins);
}

// The NAME of a `#define NAME ...` line; none for any other line.
std::optional<std::string_view> defined_macro_name(std::string_view line) {
    // Blanks are allowed before and after the '#'.
    std::size_t at = skip_blanks(line, 0);
    if (at >= line.size() || line[at] != '#') return std::nullopt;
    at = skip_blanks(line, at + 1);
    constexpr std::string_view define = "define";
    // At least one byte must follow the keyword.
    if (line.size() - at <= define.size() || !starts_with_folded(line.substr(at), define)) return std::nullopt;
    at = skip_blanks(line, at + define.size());
    std::size_t end = at;
    while (end < line.size() && is_name_byte(line[end])) ++end;
    // The name must begin with a letter: "#define FOO 1" gives FOO, while "#define 1X" and
    // "#define " give none.
    if (end == at || !is_ascii_letter(line[at])) return std::nullopt;
    return line.substr(at, end - at);
}


// The header of a `#include` line; none for any other line. The directive
// word is matched as cpp matches it, by case.
std::optional<HeaderLine> header_line(std::string_view line) {
    std::size_t at = skip_blanks(line, 0);
    if (at >= line.size() || line[at] != '#') return std::nullopt;
    at = skip_blanks(line, at + 1);
    std::size_t end = at;
    while (end < line.size() && is_name_byte(line[end])) ++end;
    const std::string_view directive = line.substr(at, end - at);
    // These directives name headers the scan cannot follow, so they give a line with no header
    // beside.
    if (directive == "include_next" || directive == "import") return HeaderLine{};
    if (directive != "include") return std::nullopt;
    at = skip_blanks(line, end);
    // `#include <x.h>`, an empty quoted name, and an unclosed quote likewise give a line with no
    // header beside.
    if (at >= line.size() || line[at] != '"') return HeaderLine{};
    const std::size_t close = line.find('"', at + 1);
    if (close == std::string_view::npos || close == at + 1) return HeaderLine{};
    // For `#include "a.h"` the header is a.h, without its quotes.
    return HeaderLine{line.substr(at + 1, close - at - 1)};
}

}  // namespace kelvarine

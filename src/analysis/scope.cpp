/*
 * Builds the scope tree of one text from its statement classes. A stack of open scope indices
 * follows the nesting: each class opens a scope (appended to the tree and pushed), closes the
 * innermost one, or records a CONTAINS. Every line of a statement is given the scope that
 * statement opened last, or the scope open at its start when it opened none. Calls for each
 * statement go begin, its classes in order, then end. finish then derives each scope's chain facts
 * from its parent's, so a parent must precede its children.
 */
#include "analysis/scope.hpp"

#include <utility>

#include "base/result.hpp"

namespace kelvarine {
namespace {

// Precondition: `open` is not empty; the builder's stack keeps the root at its base because a
// close never pops the last entry.
bool innermost_is_interface_or_type(const ScopeTree& tree, const std::vector<std::uint64_t>& open) {
    const ScopeKind kind = tree.scopes[open.back()].kind;
    return kind == ScopeKind::Interface || kind == ScopeKind::DerivedType;
}

// The kind of scope a statement of this class opens; none when it opens none.
std::optional<ScopeKind> opened_scope_kind(StatementKind kind, bool in_interface_or_type) {
    using K = StatementKind;
    if (kind == K::Program) return ScopeKind::Program;
    if (kind == K::Module) return ScopeKind::Module;
    if (kind == K::Submodule) return ScopeKind::Submodule;
    if (kind == K::Subroutine || kind == K::Function || kind == K::BlockData) return ScopeKind::Procedure;
    // In a generic interface or a type, MODULE PROCEDURE lists procedures or binds one.
    if (kind == K::ModuleProcedure) return in_interface_or_type ? std::nullopt : std::optional(ScopeKind::Procedure);
    if (kind == K::Interface || kind == K::AbstractInterface) return ScopeKind::Interface;
    if (kind == K::TypeDefinition) return ScopeKind::DerivedType;
    if (kind == K::Associate || kind == K::Block) return ScopeKind::Block;
    return std::nullopt;
}

// Whatever scope is innermost is closed; the END's own kind is never compared with it.
bool closes_scope(const StatementClass& statement_class) {
    const StatementKind kind = statement_class.kind;
    return kind == StatementKind::EndProcedure || kind == StatementKind::EndAssociate ||
           kind == StatementKind::EndBlock || statement_class.category == StatementCategory::UnitEnd;
}

}  // namespace

// The stack starts with the root, index 0, which spans every line. Every line defaults to the
// root, so a line that no statement covers still has a valid scope.
ScopeTreeBuilder::ScopeTreeBuilder(std::uint64_t line_count) : open_{0}, line_count_(line_count) {
    tree_.scopes.push_back(Scope{std::nullopt, std::nullopt, std::nullopt, 0, line_count, ScopeKind::File});
    tree_.line_scope.assign(line_count, 0);
}

void ScopeTreeBuilder::add_statement(std::uint64_t first_line, std::uint64_t end_line,
                                     std::span<const StatementClass> classes) {
    begin_statement();
    for (const StatementClass& statement_class : classes) add_class(first_line, end_line, statement_class);
    end_statement(first_line, end_line);
}

void ScopeTreeBuilder::begin_statement() {
    starting_scope_ = open_.back();
    last_opened_.reset();
}

void ScopeTreeBuilder::add_class(std::uint64_t first_line, std::uint64_t end_line,
                                 const StatementClass& statement_class) {
    if (statement_class.kind == StatementKind::Contains) {
        Scope& innermost = tree_.scopes[open_.back()];
        // Only the first CONTAINS of a scope is kept; a later one leaves `contains_line`
        // unchanged.
        if (!innermost.contains_line) innermost.contains_line = first_line;
        return;
    }
    const std::optional<ScopeKind> kind =
        opened_scope_kind(statement_class.kind, innermost_is_interface_or_type(tree_, open_));
    if (kind) {
        // The new scope's end_line starts at the line count, so a scope never closed runs to the
        // end of the text.
        tree_.scopes.push_back(
            Scope{open_.back(), std::nullopt, statement_class.unit_name, first_line, line_count_, *kind});
        open_.push_back(tree_.scopes.size() - 1);
        last_opened_ = open_.back();
    } else if (closes_scope(statement_class) && open_.size() > 1) {
        tree_.scopes[open_.back()].end_line = end_line;
        open_.pop_back();
    }
}

void ScopeTreeBuilder::end_statement(std::uint64_t first_line, std::uint64_t end_line) {
    // The scope was taken before any pop, so a closing statement's lines stay in the scope it
    // closes. For example, the END of subroutine s has `starting_scope_` equal to s, so its lines
    // belong to s. A SUBROUTINE line belongs to the scope it opens.
    const std::uint64_t scope = last_opened_ ? *last_opened_ : starting_scope_;
    // The second bound stops writes past `line_scope` when a statement's range runs beyond the
    // line count.
    for (std::uint64_t line = first_line; line < end_line && line < line_count_; ++line) {
        tree_.line_scope[line] = static_cast<std::uint32_t>(scope);
    }
}

bool ScopeTreeBuilder::statement_inside_interface() const {
    // Walks parent links from the statement's scope up to the root. This gives the answer that
    // `chains[scope].has_interface` will give once finish has derived it.
    std::optional<std::uint64_t> scope = last_opened_ ? *last_opened_ : starting_scope_;
    for (; scope; scope = tree_.scopes[*scope].parent) {
        if (tree_.scopes[*scope].kind == ScopeKind::Interface) return true;
    }
    return false;
}

ScopeTree ScopeTreeBuilder::finish() {
    tree_.chains = derive_scope_chain_facts(tree_);
    return std::move(tree_);
}

ScopeTree build_scope_tree(const SyntaxView& view) {
    ScopeTreeBuilder builder(view.lines.size());
    for (std::size_t index = 0; index < view.statements.size(); ++index) {
        const LogicalStatement& statement = view.statements[index];
        builder.begin_statement();
        if (index < view.classes.size()) {
            for (const StatementClass& statement_class : view.classes[index]) {
                builder.add_class(statement.first_line, statement.end_line, statement_class);
            }
        }
        builder.end_statement(statement.first_line, statement.end_line);
    }
    return builder.finish();
}

bool is_inside_interface(const ScopeTree& tree, std::uint64_t line) {
    // A line past the end is read as the root, index 0.
    const std::uint64_t scope = line < tree.line_scope.size() ? tree.line_scope[line] : 0;
    // `chains` is empty until finish runs, so a tree without derived facts fails here for every
    // line.
    if (scope >= tree.chains.size()) invariant_failed("scope index outside the tree");
    return tree.chains[scope].has_interface;
}

std::vector<ScopeChainFacts> derive_scope_chain_facts(const ScopeTree& tree) {
    std::vector<ScopeChainFacts> derived;
    derived.reserve(tree.scopes.size());
    for (std::uint64_t index = 0; index < tree.scopes.size(); ++index) {
        const Scope& scope = tree.scopes[index];
        ScopeChainFacts facts;
        if (scope.parent) {
            // A scope copies `derived[parent]`, which exists only when the parent's index is lower
            // than its own.
            if (*scope.parent >= index) invariant_failed("a scope's parent opened after it");
            facts = derived[*scope.parent];
        }
        // Interface and DerivedType leave `owner`, `unit` and `local` as the parent set them, so
        // those facts skip over them. For example, type t inside module m gets owner m,
        // implicit_scope m and derived_type t.
        switch (scope.kind) {
            case ScopeKind::File:
            case ScopeKind::Module:
            case ScopeKind::Submodule:
                facts.owner = index;
                facts.implicit_scope = index;
                break;
            case ScopeKind::Program:
            case ScopeKind::Procedure:
                facts.owner = index;
                facts.implicit_scope = index;
                facts.unit = index;
                facts.local = index;
                break;
            case ScopeKind::Interface:
                facts.implicit_scope = index;
                facts.has_interface = true;
                break;
            case ScopeKind::DerivedType:
                facts.derived_type = index;
                break;
            case ScopeKind::Block:
                facts.owner = index;
                facts.local = index;
                break;
        }
        if (scope.kind == ScopeKind::Module || scope.kind == ScopeKind::Program) facts.module_or_program = index;
        derived.push_back(facts);
    }
    return derived;
}

ScopeChain::Iterator& ScopeChain::Iterator::operator++() {
    // Stepping from the end (no_scope) or from a bad index fails here instead of reading past
    // `parents`.
    if (scope >= parents->size()) invariant_failed("scope chain walked past its list");
    scope = (*parents)[scope];
    return *this;
}

ScopeChain LineScopeChains::operator[](std::size_t line) const {
    if (line >= line_scope.size()) invariant_failed("line outside the scope chains");
    return ScopeChain{&parents, line_scope[line]};
}

std::optional<ScopeChain> LineScopeChains::chain_of_line(std::uint64_t line) const {
    if (line >= line_scope.size()) return std::nullopt;
    return (*this)[line];
}

LineScopeChains line_scope_chains_of(const ScopeTree& tree) {
    LineScopeChains chains;
    chains.line_scope = tree.line_scope;
    chains.parents.reserve(tree.scopes.size());
    // The optional parent is flattened into the no_scope sentinel, so `ScopeChain::end` compares
    // equal once the walk has passed the root.
    for (const Scope& scope : tree.scopes) chains.parents.push_back(scope.parent ? *scope.parent : no_scope);
    return chains;
}

}  // namespace kelvarine

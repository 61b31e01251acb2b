// The scope tree of one text: its program units, interfaces, derived types,
// ASSOCIATE and BLOCK constructs, how they nest, the lines each spans and the
// scope of every line. Built from the statement classes of a SyntaxView alone,
// in one pass; it never reads the text and never fails. Promises: a parent's
// index is below its children's, and every line has exactly one valid scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "source/syntax.hpp"

namespace kelvarine {

enum class ScopeKind : std::uint8_t {
    File = 0,  // the root only
    Module = 1,
    Submodule = 2,
    Program = 3,
    Procedure = 4,  // SUBROUTINE, FUNCTION, BLOCK DATA, separate MODULE PROCEDURE
    Interface = 5,
    DerivedType = 6,
    Block = 7,  // ASSOCIATE and BLOCK
};

struct Scope {
    std::optional<std::uint64_t> parent;         // the scope innermost when this one opened; none for the root
    std::optional<std::uint64_t> contains_line;  // 0-based line of the first CONTAINS met while innermost
    std::optional<std::string> name;             // the opening statement's unit name, as written
    std::uint64_t first_line = 0;                // 0-based first line of the opening statement
    std::uint64_t end_line = 0;                  // one past the closing statement; the line count when never closed
    ScopeKind kind = ScopeKind::File;

    bool operator==(const Scope&) const = default;
};

// What a scope's chain (the scope itself, then its ancestors) holds, for the
// readers that ask per statement or per line. Each scope's values come from
// its parent's in constant time, so no reader walks a chain.
struct ScopeChainFacts {
    std::uint64_t owner = 0;  // the first scope neither Interface nor DerivedType; the root when none
    std::optional<std::uint64_t> derived_type;       // the first DerivedType
    std::optional<std::uint64_t> module_or_program;  // the first Module or Program
    std::optional<std::uint64_t> unit;               // the first Program or Procedure
    std::optional<std::uint64_t> local;              // the first Program, Procedure or Block
    std::uint64_t implicit_scope = 0;  // the first File, Module, Submodule, Program, Procedure or Interface
    bool has_interface = false;        // an Interface lies in the chain

    bool operator==(const ScopeChainFacts&) const = default;
};

struct ScopeTree {
    std::vector<Scope> scopes;              // index 0 is the root; in the order opened
    // Per line, the index of its scope: 32 bits, as a view's lines and
    // scopes are fewer than its bytes, below 4 GiB.
    std::vector<std::uint32_t> line_scope;
    std::vector<ScopeChainFacts> chains;    // per scope, what its chain holds

    bool operator==(const ScopeTree&) const = default;
};

ScopeTree build_scope_tree(const SyntaxView& view);

// The same tree built one statement at a time, in text order, for a reader
// that keeps no view: each statement gives its line range and the classes of
// its segments in order. Classes that open, close and divide no scope may be
// left out; the tree does not change.
class ScopeTreeBuilder {
public:
    explicit ScopeTreeBuilder(std::uint64_t line_count);
    void add_statement(std::uint64_t first_line, std::uint64_t end_line, std::span<const StatementClass> classes);
    // The same in steps, for classes held elsewhere than in one list: the
    // statement's segments' classes in order between its begin and its end.
    void begin_statement();
    void add_class(std::uint64_t first_line, std::uint64_t end_line, const StatementClass& statement_class);
    void end_statement(std::uint64_t first_line, std::uint64_t end_line);
    // What `is_inside_interface` will answer for the lines of the statement
    // ended last, once the tree is finished: a scope's kind and parent never
    // change after it opens.
    bool statement_inside_interface() const;
    // The tree of the statements added; the builder is left fit only for destruction.
    ScopeTree finish();

private:
    ScopeTree tree_;
    std::vector<std::uint64_t> open_;
    std::uint64_t line_count_ = 0;
    // Of the statement being added: the scope open at its start, the last it opened.
    std::uint64_t starting_scope_ = 0;
    std::optional<std::uint64_t> last_opened_;
};

// The line's scope or one of its ancestors is an Interface; a line past the
// end counts as a line of the root.
bool is_inside_interface(const ScopeTree& tree, std::uint64_t line);

// One record per scope of the tree, by scope index.
std::vector<ScopeChainFacts> derive_scope_chain_facts(const ScopeTree& tree);

// The parent link of the root in a compact parent list.
inline constexpr std::uint64_t no_scope = UINT64_MAX;

// The chain of one scope, walked innermost first through a parent list; a
// view: the list must outlive it.
struct ScopeChain {
    const std::vector<std::uint64_t>* parents = nullptr;  // per scope, its parent or no_scope
    std::uint64_t innermost = no_scope;                   // no_scope gives an empty chain

    struct Iterator {
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::uint64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::uint64_t*;
        using reference = std::uint64_t;

        const std::vector<std::uint64_t>* parents = nullptr;
        std::uint64_t scope = no_scope;

        std::uint64_t operator*() const { return scope; }
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return scope == other.scope; }
    };

    Iterator begin() const { return Iterator{parents, innermost}; }
    Iterator end() const { return Iterator{parents, no_scope}; }
    bool empty() const { return innermost == no_scope; }
};

// The chain of every line, innermost first, root last: each line's innermost
// scope and the parent of every scope. Memory stays linear in lines plus
// scopes however deep the nesting.
struct LineScopeChains {
    std::vector<std::uint32_t> line_scope;  // per line, its innermost scope (see ScopeTree)
    std::vector<std::uint64_t> parents;     // per scope, its parent; no_scope for the root

    std::size_t size() const { return line_scope.size(); }
    // The chain of a line below size().
    ScopeChain operator[](std::size_t line) const;
    // The chain of a line; none for a line at or past size().
    std::optional<ScopeChain> chain_of_line(std::uint64_t line) const;

    bool operator==(const LineScopeChains&) const = default;
};

LineScopeChains line_scope_chains_of(const ScopeTree& tree);

}  // namespace kelvarine

#include "analysis/scope.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/facts_dump.hpp"

namespace kelvarine {
namespace {

ScopeTree tree_of(const std::string& text) { return test::analyse_text(text).tree; }

// Each case: the text, then the tree's dump (one line per scope, then the
// scope of every line).
TEST(BuildScopeTree, ScopesSpansAndLineScopes) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"\n",
         "scope 0 File parent - name - lines 0-1 contains -\n"
         "line_scope 0\n"},
        {"MODULE m\nCONTAINS\nSUBROUTINE s\nEND SUBROUTINE s\nEND MODULE m\n",
         "scope 0 File parent - name - lines 0-5 contains -\n"
         "scope 1 Module parent 0 name \"m\" lines 0-5 contains 1\n"
         "scope 2 Procedure parent 1 name \"s\" lines 2-4 contains -\n"
         "line_scope 1 1 2 2 1\n"},
        // A stray END with only the root open changes nothing.
        {"end\nx = 1\n",
         "scope 0 File parent - name - lines 0-2 contains -\n"
         "line_scope 0 0\n"},
        // A procedure without END runs to the last line.
        {"subroutine s\nx = 1\n",
         "scope 0 File parent - name - lines 0-2 contains -\n"
         "scope 1 Procedure parent 0 name \"s\" lines 0-2 contains -\n"
         "line_scope 1 1\n"},
        // MODULE PROCEDURE in a generic interface opens nothing.
        {"INTERFACE g\nMODULE PROCEDURE a, b\nEND INTERFACE\n",
         "scope 0 File parent - name - lines 0-3 contains -\n"
         "scope 1 Interface parent 0 name \"g\" lines 0-3 contains -\n"
         "line_scope 1 1 1\n"},
        // ...but a separate module procedure in a submodule does.
        {"SUBMODULE (p) c\nCONTAINS\nMODULE PROCEDURE f\nEND PROCEDURE f\nEND SUBMODULE c\n",
         "scope 0 File parent - name - lines 0-5 contains -\n"
         "scope 1 Submodule parent 0 name \"c\" lines 0-5 contains 1\n"
         "scope 2 Procedure parent 1 name \"f\" lines 2-4 contains -\n"
         "line_scope 1 1 2 2 1\n"},
        // A binding of a type opens nothing either.
        {"type t\ncontains\nprocedure :: p\nend type t\n",
         "scope 0 File parent - name - lines 0-4 contains -\n"
         "scope 1 DerivedType parent 0 name \"t\" lines 0-4 contains 1\n"
         "line_scope 1 1 1 1\n"},
        // Opened and closed by one statement: the line belongs to s.
        {"SUBROUTINE s; END SUBROUTINE s\nx = 1\n",
         "scope 0 File parent - name - lines 0-2 contains -\n"
         "scope 1 Procedure parent 0 name \"s\" lines 0-1 contains -\n"
         "line_scope 1 0\n"},
        // Only the first CONTAINS counts.
        {"module m\ncontains\ncontains\nend module m\n",
         "scope 0 File parent - name - lines 0-4 contains -\n"
         "scope 1 Module parent 0 name \"m\" lines 0-4 contains 1\n"
         "line_scope 1 1 1 1\n"},
        // A missing END SUBROUTINE: END MODULE closes s, m stays open.
        {"MODULE m\nCONTAINS\nSUBROUTINE s\nEND MODULE m\n",
         "scope 0 File parent - name - lines 0-4 contains -\n"
         "scope 1 Module parent 0 name \"m\" lines 0-4 contains 1\n"
         "scope 2 Procedure parent 1 name \"s\" lines 2-4 contains -\n"
         "line_scope 1 1 2 2\n"},
        // ASSOCIATE and BLOCK are scopes; DO and IF are not. A continued
        // opening statement gives all its lines to the scope it opens.
        {"program p\nblock\ndo i = 1, 2\nassociate (a => &\n  b)\nend associate\nend do\nend block\nend program\n",
         "scope 0 File parent - name - lines 0-9 contains -\n"
         "scope 1 Program parent 0 name \"p\" lines 0-9 contains -\n"
         "scope 2 Block parent 1 name - lines 1-8 contains -\n"
         "scope 3 Block parent 2 name - lines 3-6 contains -\n"
         "line_scope 1 2 2 3 3 3 2 2 1\n"},
        // BLOCK DATA is a procedure scope; ABSTRACT INTERFACE an interface.
        {"block data bd\nend block data bd\nabstract interface\nend interface\n",
         "scope 0 File parent - name - lines 0-4 contains -\n"
         "scope 1 Procedure parent 0 name \"bd\" lines 0-2 contains -\n"
         "scope 2 Interface parent 0 name - lines 2-4 contains -\n"
         "line_scope 1 1 2 2\n"},
        // The closing statement's kind is not compared with the scope it closes.
        {"module m\nsubroutine s\nend module m\nend subroutine s\n",
         "scope 0 File parent - name - lines 0-4 contains -\n"
         "scope 1 Module parent 0 name \"m\" lines 0-4 contains -\n"
         "scope 2 Procedure parent 1 name \"s\" lines 1-3 contains -\n"
         "line_scope 1 2 2 1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::dump_scope_tree(tree_of(c.text)), c.expected) << c.text;
    }
}

TEST(IsInsideInterface, FollowsTheChainAndTreatsFarLinesAsTheRoot) {
    const ScopeTree tree = tree_of("module m\ninterface\nsubroutine s\nblock\nend block\nend subroutine\nend interface\nend module\n");
    const std::vector<bool> expected = {false, true, true, true, true, true, true, false};
    for (std::uint64_t line = 0; line < expected.size(); ++line) {
        EXPECT_EQ(is_inside_interface(tree, line), expected[line]) << line;
    }
    EXPECT_FALSE(is_inside_interface(tree, expected.size()));
    EXPECT_FALSE(is_inside_interface(tree, UINT64_MAX));
}

// The builder knows, as each statement ends, what the finished tree will say
// of that statement's lines: interfaces with bodies, types and blocks inside
// them, separate module procedures, a body closed by a stray END and a
// statement that opens an interface and ends it on one line.
TEST(ScopeTreeBuilder, KnowsAsEachStatementEndsWhetherItIsInsideAnInterface) {
    const std::vector<std::string> texts = {
        "module m\ninterface\nsubroutine s\nblock\nend block\nend subroutine\nend interface\nend module\n",
        "abstract interface\nfunction f(x)\ntype t\ninteger :: c\nend type\nreal :: x\nend\nend interface\nx = 1\n",
        "interface g\nmodule procedure p\nend interface\nsubmodule (m) s\ncontains\nmodule procedure p\nend\n",
        "interface; subroutine a; end subroutine; end interface\nend\nend\ninterface\nsubroutine b\n",
    };
    for (const std::string& text : texts) {
        const test::AnalysedText analysed = test::analyse_text(text);
        ScopeTreeBuilder builder(analysed.view.lines.size());
        std::vector<bool> inside;
        for (std::size_t index = 0; index < analysed.view.statements.size(); ++index) {
            const LogicalStatement& statement = analysed.view.statements[index];
            builder.begin_statement();
            for (const StatementClass& statement_class : analysed.view.classes[index]) {
                builder.add_class(statement.first_line, statement.end_line, statement_class);
            }
            builder.end_statement(statement.first_line, statement.end_line);
            inside.push_back(builder.statement_inside_interface());
        }
        const ScopeTree tree = builder.finish();
        ASSERT_EQ(tree, analysed.tree) << text;
        bool some_inside = false;
        for (std::size_t index = 0; index < inside.size(); ++index) {
            const std::uint64_t line = analysed.view.statements[index].first_line;
            EXPECT_EQ(inside[index], is_inside_interface(tree, line)) << text << "statement " << index;
            some_inside = some_inside || inside[index];
        }
        EXPECT_TRUE(some_inside) << text;
    }
}

TEST(DeriveScopeChainFacts, EachScopeAnswersForItsWholeChain) {
    // 0 File, 1 Module m, 2 Interface, 3 Procedure s, 4 DerivedType t, 5 Block
    const ScopeTree tree =
        tree_of("module m\ninterface\nsubroutine s\ntype t\nend type\nblock\nend block\nend subroutine\nend interface\nend module\n");
    ASSERT_EQ(tree.scopes.size(), 6u);
    const std::vector<ScopeChainFacts> chains = derive_scope_chain_facts(tree);
    const ScopeChainFacts& type = chains[4];
    EXPECT_EQ(type.owner, 3u);
    EXPECT_EQ(type.derived_type, std::optional<std::uint64_t>(4));
    EXPECT_EQ(type.module_or_program, std::optional<std::uint64_t>(1));
    EXPECT_EQ(type.unit, std::optional<std::uint64_t>(3));
    EXPECT_EQ(type.local, std::optional<std::uint64_t>(3));
    EXPECT_EQ(type.implicit_scope, 3u);
    EXPECT_TRUE(type.has_interface);
    const ScopeChainFacts& block = chains[5];
    EXPECT_EQ(block.owner, 5u);
    EXPECT_EQ(block.derived_type, std::nullopt);
    EXPECT_EQ(block.local, std::optional<std::uint64_t>(5));
    EXPECT_EQ(block.implicit_scope, 3u);
    const ScopeChainFacts& interface = chains[2];
    EXPECT_EQ(interface.owner, 1u);
    EXPECT_EQ(interface.implicit_scope, 2u);
    EXPECT_EQ(interface.unit, std::nullopt);
    EXPECT_FALSE(chains[1].has_interface);
}

TEST(LineScopeChains, WalkInnermostFirstToTheRoot) {
    const ScopeTree tree = tree_of("program p\nblock\nblock\nx = 1\nend block\nend block\nend program\n");
    const LineScopeChains chains = line_scope_chains_of(tree);
    ASSERT_EQ(chains.size(), 7u);
    const std::vector<std::uint64_t> walked(chains[3].begin(), chains[3].end());
    EXPECT_EQ(walked, (std::vector<std::uint64_t>{3, 2, 1, 0}));
    EXPECT_FALSE(chains.chain_of_line(7).has_value());
    ASSERT_TRUE(chains.chain_of_line(0).has_value());
    EXPECT_EQ(*chains.chain_of_line(0)->begin(), 1u);
}

}  // namespace
}  // namespace kelvarine

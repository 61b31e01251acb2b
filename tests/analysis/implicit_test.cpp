/*
 * Tests the implicit-typing tables built for each scope and the two parsers behind the IMPLICIT
 * statement. Whole sources go through the test analysis helpers, and only the "implicit" lines of
 * the index dump are compared. Each line gives a scope number, the letters that keep implicit
 * types and whether the table is locked. Scope 0 is the file, later scopes are numbered as they
 * open, and implicit_letter_spec and parse_letter_ranges are then checked directly on token lists.
 */
#include "analysis/implicit.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/declarations/syntax.hpp"
#include "support/facts_dump.hpp"

namespace kelvarine {
namespace {

// The "implicit" lines of the index dump: one per scope, letters and locked flag.
std::string implicit_lines(const std::string& text) {
    std::istringstream dump(test::dump_declaration_index(test::analyse_text(text).index));
    std::string out;
    for (std::string line; std::getline(dump, line);) {
        // rfind from position 0 only tests whether the line starts with the prefix.
        if (line.rfind("implicit ", 0) == 0) out += line + "\n";
    }
    return out;
}

// Statements inside one subroutine (scope 1); the table that results.
TEST(ImplicitTables, OneScopeStatementByStatement) {
    struct Case {
        std::string body;
        // Printed form of the table: "a-z", "none", or letters and ranges in order, separated by
        // spaces.
        std::string letters;
        bool locked;
    };
    // Ranges from several type specs merge, so a-h, i-n and o-z print as a-z. IMPLICIT NONE
    // (external) leaves the types alone. Every malformed IMPLICIT resets the table to a-z and
    // locks it.
    const std::vector<Case> cases = {
        {"", "a-z", false},
        {"implicit none\n", "none", false},
        {"10 IMPLICIT NONE\n", "none", false},
        {"implicit none\nimplicit real (a-h, o-z), integer (i-n)\n", "a-z", false},
        {"implicit none (type, external)\n", "none", false},
        {"implicit none (type)\n", "none", false},
        {"implicit none\nimplicit none (external)\n", "none", false},
        {"implicit none (external)\n", "a-z", false},
        {"implicit none (foo)\nimplicit none\n", "a-z", true},
        {"implicit none\nimplicit double precision (d)\n", "d", false},
        {"implicit none\nimplicit double complex (z)\n", "z", false},
        {"implicit none\nimplicit character*8 (c)\n", "c", false},
        {"implicit none\nimplicit type(point) (p)\n", "p", false},
        {"implicit none\nimplicit real(8) (a-c, x)\n", "a-c x", false},
        {"implicit none\nimplicit real*8 (A - C)\n", "a-c", false},
        {"implicit none\nimplicit logical (l), class(t) (q)\n", "l q", false},
        {"implicit none\nimplicit real (h-a)\n", "a-z", true},
        {"implicit none\nimplicit real (ab)\n", "a-z", true},
        {"implicit none\nimplicit\n", "a-z", true},
        {"implicit none\nimplicit real (a-c),\n", "a-z", true},
        {"implicit none\nimplicit real (a-c), integer (x\n", "a-z", true},
        {"implicit none\nimplicit none ()\n", "a-z", true},
        {"implicit none\nimplicit none (type,)\n", "a-z", true},
        {"implicit none\nimplicit none (type) x\n", "a-z", true},
        {"implicit none\nimplicit none, real (a)\n", "a-z", true},
        {"implicit none\nimplicit typeof(x) (a)\n", "a-z", true},
        {"implicit none\nimplicit real (a-)\n", "a-z", true},
        {"implicit none\nimplicit real ()\n", "a-z", true},
        // A locked table ignores every later IMPLICIT.
        {"implicit real (ab)\nimplicit none\nimplicit integer (i)\n", "a-z", true},
    };
    for (const Case& c : cases) {
        // Scope 0, the file itself, stays at a-z and unlocked whatever the subroutine holds.
        const std::string expected = std::string("implicit 0 letters a-z locked 0\n") + "implicit 1 letters " +
                                     c.letters + " locked " + (c.locked ? "1" : "0") + "\n";
        // Wrapping the body in one subroutine makes it scope 1.
        EXPECT_EQ(implicit_lines("subroutine s\n" + c.body + "end\n"), expected) << c.body;
    }
}

TEST(ImplicitTables, HostsPassTheirTableDownAndInterfaceBodiesStartAgain) {
    // 0 File, 1 module m, 2 subroutine s, 3 interface, 4 subroutine t
    const std::string text =
        "module m\nimplicit none\ncontains\nsubroutine s\ninterface\nsubroutine t\nend subroutine\n"
        "end interface\nend subroutine\nend module\n";
    // The module's IMPLICIT NONE reaches s, while the interface and the body t inside it start
    // again at a-z.
    EXPECT_EQ(implicit_lines(text),
              "implicit 0 letters a-z locked 0\n"
              "implicit 1 letters none locked 0\n"
              "implicit 2 letters none locked 0\n"
              "implicit 3 letters a-z locked 0\n"
              "implicit 4 letters a-z locked 0\n");
}

TEST(ImplicitTables, StatementsInATypeOrABlockBelongToTheUnit) {
    // 0 File, 1 program p, 2 type t, 3 block
    const std::string text =
        "program p\nimplicit none\ntype t\nimplicit integer (i)\nend type\nblock\nimplicit real (x)\n"
        "end block\nend program\n";
    // Statements in the type and in the block change the program's table, so all three scopes
    // report the letters i and x that were added after NONE.
    EXPECT_EQ(implicit_lines(text),
              "implicit 0 letters a-z locked 0\n"
              "implicit 1 letters i x locked 0\n"
              "implicit 2 letters i x locked 0\n"
              "implicit 3 letters i x locked 0\n");
}

TEST(ImplicitTables, ALockCarriesIntoContainedScopes) {
    const std::string text = "module m\nimplicit real (ab)\ncontains\nsubroutine s\nimplicit none\nend subroutine\nend module\n";
    // The lock from the module's malformed statement reaches s, and s's own IMPLICIT NONE is then
    // ignored.
    EXPECT_EQ(implicit_lines(text),
              "implicit 0 letters a-z locked 0\n"
              "implicit 1 letters a-z locked 1\n"
              "implicit 2 letters a-z locked 1\n");
}

TEST(ImplicitLetterSpec, FindsTheLetterListAfterEveryKindOfSelector) {
    struct Case {
        std::string text;
        std::optional<LetterListBounds> expected;
    };
    // The bounds are the indices of the list's opening and closing parentheses: "real(8) (a)"
    // counts real 0, ( 1, 8 2, ) 3, ( 4, a 5, ) 6 and gives {4, 6}. The list must end the
    // statement and follow a known type, so "real (a) x", "foo (a)" and "double (d)" give nullopt.
    const std::vector<Case> cases = {
        {"real (a-h)", LetterListBounds{1, 5}},
        {"real(8) (a)", LetterListBounds{4, 6}},
        {"real (kind=8) (a)", LetterListBounds{6, 8}},
        {"character*8 (c)", LetterListBounds{3, 5}},
        {"character*n (c)", LetterListBounds{3, 5}},
        {"double precision (d)", LetterListBounds{2, 4}},
        {"type(point) (p)", LetterListBounds{4, 6}},
        // A kind selector that reads as letters is still the selector.
        {"real (a) (b)", LetterListBounds{4, 6}},
        {"real (a)", LetterListBounds{1, 3}},
        {"real", std::nullopt},
        {"real (a) x", std::nullopt},
        {"foo (a)", std::nullopt},
        {"(a)", std::nullopt},
        {"double (d)", std::nullopt},
        {"real 8 (a)", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokenize_statement(c.text);
        EXPECT_EQ(implicit_letter_spec(tokens), c.expected) << c.text;
    }
}

TEST(ParseLetterRanges, ItemsRangesAndEveryMalformedList) {
    struct Case {
        std::string text;
        std::optional<std::vector<LetterRange>> expected;
    };
    using R = std::vector<LetterRange>;
    // Letters are folded to lower case and each item must be one letter or a forward range; c-c is
    // allowed. The list must not be empty, and its items need commas between them with none at
    // either end.
    const std::vector<Case> cases = {
        {"a", R{{'a', 'a'}}},
        {"A-H, o-z", R{{'a', 'h'}, {'o', 'z'}}},
        {"x, y", R{{'x', 'x'}, {'y', 'y'}}},
        {"c-c", R{{'c', 'c'}}},
        {"", std::nullopt},
        {"h-a", std::nullopt},
        {"ab", std::nullopt},
        {"a-", std::nullopt},
        {"a,", std::nullopt},
        {",a", std::nullopt},
        {"a b", std::nullopt},
        {"a;b", std::nullopt},
        {"1", std::nullopt},
        {"a-bc", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokenize_statement(c.text);
        EXPECT_EQ(parse_letter_ranges(tokens), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace kelvarine

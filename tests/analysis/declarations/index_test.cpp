#include "analysis/declarations/index.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/facts_dump.hpp"
#include "support/fixtures.hpp"

namespace kelvarine {
namespace {

// The "declared" and "visible" lines of the index dump.
std::string name_lines(const std::string& text) {
    std::istringstream dump(test::dump_declaration_index(test::analyse_text(text).index));
    std::string out;
    for (std::string line; std::getline(dump, line);) {
        if (line.rfind("declared ", 0) == 0 || line.rfind("visible ", 0) == 0) out += line + "\n";
    }
    return out;
}

TEST(DeclarationIndex, NamesEachScopeDeclaresAndMakesVisible) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A declaration keeps its spelling over the header's.
        {"SUBROUTINE s(a, B)\nINTEGER :: A\nEND SUBROUTINE s\n",
         "declared 1 a Known \"A\"\n"
         "declared 1 b Known \"B\"\n"
         "declared 1 s Known \"s\"\n"},
        {"FUNCTION f(x) RESULT(r)\nREAL :: R\nEND FUNCTION f\n",
         "declared 1 f Known \"f\"\n"
         "declared 1 r Known \"R\"\n"
         "declared 1 x Known \"x\"\n"},
        // An alternate return passes over its '*'.
        {"subroutine s(a, *, B)\nend\n",
         "declared 1 a Known \"a\"\n"
         "declared 1 b Known \"B\"\n"
         "declared 1 s Known \"s\"\n"},
        {"module m\nINTEGER :: Count\ncontains\nsubroutine p\ninteger :: count\nend subroutine p\nend module m\n",
         "declared 2 count Known \"count\"\n"
         "declared 2 p Known \"p\"\n"
         "visible 1 count Known \"Count\"\n"
         "visible 1 p Known \"p\"\n"},
        {"subroutine s\nreal :: Val\ninteger :: VAL\nend\n",
         "declared 1 s Known \"s\"\n"
         "declared 1 val Ambiguous\n"},
        // A BLOCK inherits its host's names unless it declares them itself.
        {"subroutine s(x)\nreal :: Y\nblock\nend block\nblock\ninteger :: y\nend block\nend\n",
         "declared 1 s Known \"s\"\n"
         "declared 1 x Known \"x\"\n"
         "declared 1 y Known \"Y\"\n"
         "declared 2 s Known \"s\"\n"
         "declared 2 x Known \"x\"\n"
         "declared 2 y Known \"Y\"\n"
         "declared 3 s Known \"s\"\n"
         "declared 3 x Known \"x\"\n"
         "declared 3 y Known \"y\"\n"},
        // An interface body gets no entry for its own name, but its dummies.
        {"module m\ninterface\nsubroutine t(Arg)\nend subroutine\nend interface\nend module\n",
         "declared 3 arg Known \"Arg\"\n"},
        // Unit and type names go to the unit that directly holds them;
        // a module's specification part is visible; the contents of a
        // submodule and units directly in the file are not recorded.
        {"module m\ntype Pt\nend type\nreal :: G\ncontains\nfunction F()\nend function\nend module\n"
         "submodule (m) sm\ncontains\nsubroutine hidden\nend subroutine\nend submodule\n"
         "subroutine top\nend subroutine\n",
         "declared 3 f Known \"F\"\n"
         "declared 5 hidden Known \"hidden\"\n"
         "declared 6 top Known \"top\"\n"
         "visible 1 f Known \"F\"\n"
         "visible 1 g Known \"G\"\n"
         "visible 1 pt Known \"Pt\"\n"},
        // A main program's declarations are both declared and visible; the
        // binding names of a type are visible in the type. A PROCEDURE
        // binding is a declaration statement too, and the type lies in the
        // program's local part.
        {"program p\ntype t\ncontains\nprocedure :: Step\nfinal :: Done\nend type\ninteger :: N\nend program\n",
         "declared 1 n Known \"N\"\n"
         "declared 1 step Known \"Step\"\n"
         "visible 1 n Known \"N\"\n"
         "visible 1 t Known \"t\"\n"
         "visible 2 done Known \"Done\"\n"
         "visible 2 step Known \"Step\"\n"},
        // Components of a type defined in a procedure count for the procedure.
        {"subroutine s\ntype t\ninteger :: Comp\nend type\nend subroutine\n",
         "declared 1 comp Known \"Comp\"\n"
         "declared 1 s Known \"s\"\n"
         "visible 1 t Known \"t\"\n"},
        // Nothing after a procedure's CONTAINS is its own.
        {"subroutine s\ncontains\nsubroutine inner\nreal :: z\nend subroutine\nend subroutine\n",
         "declared 1 s Known \"s\"\n"
         "declared 2 inner Known \"inner\"\n"
         "declared 2 z Known \"z\"\n"
         "visible 1 inner Known \"inner\"\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(name_lines(c.text), c.expected) << c.text;
}

// Deep BLOCK nesting must stay linear: each BLOCK keeps only its own names
// and reads its host's through the host, so the index holds one entry per
// declaration however deep the nesting, and the innermost BLOCK still sees
// the outermost one's name.
TEST(DeclarationIndex, NestedBlocksHoldOnlyTheirOwnNames) {
    constexpr std::size_t depth = 300;
    std::string text = "program p\n";
    for (std::size_t i = 0; i < depth; ++i) text += "block\ninteger :: v" + std::to_string(i) + "\n";
    for (std::size_t i = 0; i < depth; ++i) text += "end block\n";
    text += "end program p\n";
    const DeclarationIndex index = test::analyse_text(text).index;
    std::size_t entries = 0;
    for (const auto& table : index.declared_names) entries += table.size();
    EXPECT_LE(entries, depth + 1);
    const std::uint64_t innermost_line = 2 * depth;  // the last "integer :: v" line
    ASSERT_LT(innermost_line, index.line_scope_chains.size());
    const std::optional<std::uint64_t> local = local_scope_at_line(index, innermost_line);
    ASSERT_TRUE(local.has_value());
    const std::uint64_t innermost = *local;
    EXPECT_NE(declared_entry(index, innermost, "v0"), nullptr);
    EXPECT_NE(declared_entry(index, innermost, "v" + std::to_string(depth - 1)), nullptr);
    EXPECT_EQ(declared_entry(index, innermost, "w"), nullptr);
}

TEST(DeclarationIndex, VisibleNamesOfEveryScopeAreUnitedOnce) {
    const test::AnalysedText analysed = test::analyse_text(
        "module m\ninteger :: Count\ntype t\ncontains\nprocedure :: Step\nend type\ncontains\n"
        "subroutine s\nreal :: local\nend subroutine\nend module\n");
    EXPECT_EQ(analysed.index.visible_anywhere, (NameSet{"count", "t", "s", "step"}));
}

TEST(DeclarationIndex, LineListsFollowTheScopeOfEachLine) {
    const test::AnalysedText analysed =
        test::analyse_text("module m\ntype t\nend type\ncontains\nsubroutine s\nblock\nend block\nend subroutine\nend module\n");
    std::istringstream dump(test::dump_declaration_index(analysed.index));
    std::string lines;
    for (std::string line; std::getline(dump, line);) {
        if (line.rfind("line ", 0) == 0) lines += line + "\n";
    }
    EXPECT_EQ(lines,
              "line 0 chain 1 0 local - implicit 1\n"
              "line 1 chain 2 1 0 local - implicit 1\n"
              "line 2 chain 2 1 0 local - implicit 1\n"
              "line 3 chain 1 0 local - implicit 1\n"
              "line 4 chain 3 1 0 local 3 implicit 3\n"
              "line 5 chain 4 3 1 0 local 4 implicit 3\n"
              "line 6 chain 4 3 1 0 local 4 implicit 3\n"
              "line 7 chain 3 1 0 local 3 implicit 3\n"
              "line 8 chain 1 0 local - implicit 1\n");
    EXPECT_EQ(analysed.index.declared_names.size(), analysed.tree.scopes.size());
    EXPECT_EQ(analysed.index.line_scope_chains.size(), analysed.view.lines.size());
}


ScopeLookup with_spelling(std::string_view spelling) { return scope_lookup::DeclaredWithSpelling{spelling}; }

TEST(ScopeLookups, TheInnermostScopeThatHoldsTheNameDecides) {
    const test::AnalysedText analysed = test::analyse_text(test::read_fixture("analysis/scope_lookup.f90"));
    const DeclarationIndex& index = analysed.index;
    struct Case {
        std::uint64_t line;  // 0-based
        const char* word;
        ScopeLookup expected;
    };
    const Case cases[] = {
        // Two spellings in the procedure: no spelling, although the host has one.
        {9, "total", scope_lookup::DeclaredWithoutSpelling{}},
        {9, "TOTAL", scope_lookup::DeclaredWithoutSpelling{}},
        {3, "TOTAL", with_spelling("Total")},
        {9, "WIDTH", with_spelling("Width")},
        {9, "count", with_spelling("Count")},  // from the host
        {3, "width", scope_lookup::Absent{}},
        {9, "inner", with_spelling("inner")},
        {9, "nothing", scope_lookup::Absent{}},
        {9, "", scope_lookup::Absent{}},
        {1000, "total", scope_lookup::Absent{}},  // past the end of the text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookup_in_scope_tables(index, c.line, c.word), c.expected) << c.line << " " << c.word;
    }
}

TEST(ScopeLookups, UnitNamesOfTheScopesAroundALine) {
    const test::AnalysedText analysed = test::analyse_text(test::read_fixture("analysis/unit_names.f90"));
    const DeclarationIndex& index = analysed.index;
    struct Case {
        std::uint64_t line;  // 0-based
        const char* word;
        bool unit_name;
    };
    const Case cases[] = {
        {8, "Data", true},  // a variable of the module, seen from a procedure it contains
        {8, "DATA", true},
        {8, "point", true},
        {8, "s", true},
        {8, "x", false},
        {8, "datum", false},
        {2, "Data", true},
        {1000, "Data", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_unit_name_at_line(index, c.line, c.word), c.unit_name) << c.line << " " << c.word;
    }
    // Unit names are not declared names: the procedure declares no DATA.
    EXPECT_EQ(lookup_in_scope_tables(index, 8, "data"), ScopeLookup{scope_lookup::Absent{}});
}

TEST(ScopeLookups, AnEmptyIndexKnowsNothing) {
    const DeclarationIndex empty;
    EXPECT_FALSE(is_unit_name_at_line(empty, 0, "x"));
    EXPECT_EQ(lookup_in_scope_tables(empty, 0, "x"), ScopeLookup{scope_lookup::Absent{}});
}

}  // namespace
}  // namespace kelvarine

/*
 * Drives the case pass end to end and checks its output text. It builds small fixture projects
 * with case_run_project and compares case_steps_output of the last file against the expected
 * respelling. Macro cases pass define names, and the macro tests show every word kept wherever cpp
 * might expand a respelled word. A second group checks result_variable_table, the functions
 * without a RESULT clause, against a reference builder that tokenizes every segment holding
 * FUNCTION. A final test loads the faults fixture to check that the constructs nested in a TYPE IS
 * branch end correctly.
 */
#include "transform/passes/case_pass/mod.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/declarations/facts.hpp"
#include "analysis/declarations/index.hpp"
#include "classify/words.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "support/case_texts.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/case_run.hpp"
#include "transform/passes/case_pass/syntax.hpp"

namespace kelvarine::test {
namespace {

// Shared module fixture. Energy is spelled both "Energy" and "ENERGY", so it has two declared
// spellings and its uses stay as written. Point and its component Mass serve the '%' and SELECT
// TYPE cases.
const FixtureFile kModule{"m.f90",
                          "module m\n"
                          "  implicit none\n"
                          "  integer :: MyVar\n"
                          "  integer :: Total\n"
                          "  real :: Energy\n"
                          "  dimension ENERGY(10)\n"
                          "  type :: Point\n"
                          "    real :: Mass\n"
                          "  end type Point\n"
                          "end module m\n"};

struct PassCase {
    const char* name;
    // Only the last file is formatted; the earlier ones just feed the project context its
    // declarations.
    std::vector<FixtureFile> files;  // the last one is formatted
    std::string expected;
};

// Each case states its rule in its name. For example, the split word TOT&/&AL keeps its break and
// becomes Tot&/&al, so the respelling is cut at the same column where the word was split.
TEST(RunCasePass, RespellsEachWordAsItsDeclaration) {
    const PassCase cases[] = {
        {"a use in another file takes the module's spelling",
         {kModule, {"u.f90", "program p\n  use m\n  myvar = 1\n  MYVAR = 2\n  MyVar = 3\nend program p\n"}},
         "program p\n  use m\n  MyVar = 1\n  MyVar = 2\n  MyVar = 3\nend program p\n"},
        {"two spellings of one name leave every use",
         {kModule, {"u.f90", "program p\n  use m\n  energy(1) = 1.0\nend program p\n"}},
         "program p\n  use m\n  energy(1) = 1.0\nend program p\n"},
        {"a name continued over two lines is cut where it was",
         {kModule, {"u.f90", "program p\n  use m\n  TOT&\n  &AL = 1\nend program p\n"}},
         "program p\n  use m\n  Tot&\n  &al = 1\nend program p\n"},
        {"strings, comments and Hollerith constants stay",
         {kModule,
          {"u.f90", "program p\n  use m\n  character(5) :: c\n  data c /5Hmyvar/\n  print *, 'myvar' ! myvar\n"
                    "end program p\n"}},
         "program p\n  use m\n  character(5) :: c\n  data c /5Hmyvar/\n  print *, 'myvar' ! myvar\n"
         "end program p\n"},
        {"a component after '%' takes its type's spelling",
         {kModule, {"u.f90", "program p\n  use m\n  type(POINT) :: q\n  q%mass = q%MASS + 1.0\nend program p\n"}},
         "program p\n  use m\n  type(Point) :: q\n  q%Mass = q%Mass + 1.0\nend program p\n"},
        {"an associate name takes its bound spelling",
         {{"u.f90", "program p\n  real :: pts(3)\n  associate (Pt => pts(1))\n    pt = PT + 1.0\n"
                    "  end associate\nend program p\n"}},
         "program p\n  real :: pts(3)\n  associate (Pt => pts(1))\n    Pt = Pt + 1.0\n  end associate\nend program p\n"},
        {"implicit letters stay while a one-letter variable is respelled",
         {{"u.f90", "program p\n  implicit real (A-H)\n  integer :: a\n  A = 1\nend program p\n"}},
         "program p\n  implicit real (A-H)\n  integer :: a\n  a = 1\nend program p\n"},
        {"a declaration site stays as written",
         {{"u.f90", "subroutine s\n  integer :: Count, COUNT2\n  count = 1\n  count2 = 2\nend subroutine s\n"}},
         "subroutine s\n  integer :: Count, COUNT2\n  Count = 1\n  COUNT2 = 2\nend subroutine s\n"},
        {"a function's result variable takes the header's spelling",
         {{"u.f90", "function Twice(x)\n  real :: x, TWICE\n  twice = 2.0 * x\nend function twice\n"}},
         "function Twice(x)\n  real :: x, Twice\n  Twice = 2.0 * x\nend function Twice\n"},
        {"a RESULT clause keeps the function name out of the result table",
         {{"u.f90", "function Twice(x) result(R)\n  real :: x, r\n  r = 2.0 * x\nend function twice\n"}},
         "function Twice(x) result(r)\n  real :: x, r\n  r = 2.0 * x\nend function Twice\n"},
        {"a labelled function header is found",
         {{"u.f90", "10 function G()\n  real :: g\n  G = 1.0\nend function\n"}},
         "10 function G()\n  real :: G\n  G = 1.0\nend function\n"},
        {"SELECT TYPE words stay and the type after TYPE IS is looked up",
         {kModule,
          {"u.f90", "subroutine s(x)\n  use m\n  class(*) :: x\n  SELECT TYPE (Y => x)\n  TYPE IS (point)\n"
                    "    y%MASS = 1.0\n  CLASS DEFAULT\n  END SELECT\nend subroutine s\n"}},
         "subroutine s(x)\n  use m\n  class(*) :: x\n  SELECT TYPE (Y => x)\n  TYPE IS (Point)\n"
         "    Y%Mass = 1.0\n  CLASS DEFAULT\n  END SELECT\nend subroutine s\n"},
        {"a text without statements is left alone", {{"u.f90", "\n! only a comment\n"}}, "\n! only a comment\n"},
        {"a plain string carried past a !$ line keeps its words",
         {{"u.f90", "subroutine a\n  x = 'b&\n!$ y = 1\n(A)'\n  A = 1\nend subroutine a\n"}},
         "subroutine a\n  x = 'b&\n!$ y = 1\n(A)'\n  a = 1\nend subroutine a\n"},
    };
    // A fresh project is built per case, so declarations never leak from one case into the next.
    for (const PassCase& c : cases) {
        const FixtureProject project = case_run_project(c.files);
        EXPECT_EQ(case_steps_output(project, c.files.back().name), c.expected) << c.name;
    }
}

// Like PassCase, but with the define option's macro names, which the project treats as macro names
// alongside any #define it reads.
struct MacroCase {
    const char* name;
    std::vector<std::string> defines;  // the option's names
    std::vector<FixtureFile> files;    // other project sources, then the formatted one
    std::string expected;
};

// The false argument and the defines are passed straight to case_run_project. Each case is then
// checked the same way as in RespellsEachWordAsItsDeclaration.
void expect_macro_cases(std::span<const MacroCase> cases) {
    for (const MacroCase& c : cases) {
        const FixtureProject project = case_run_project(c.files, false, c.defines);
        EXPECT_EQ(case_steps_output(project, c.files.back().name), c.expected) << c.name;
    }
}

// cpp matches names by case: a word respelled toward a macro's spelling is
// noise where the macro is not in effect and a change of meaning where it is.
// A macro name of the project (a #define anywhere, the define option) keeps
// every word as written, and leaves words of other cases alone.
TEST(RunCasePass, AMacroNameRespellsNoWord) {
    // In each case every word whose folded name is a project macro keeps its spelling. The last
    // case shows the cut: maxlen stays because MAXLEN is #defined in a.F90, while total still
    // becomes Total.
    const MacroCase cases[] = {
        {"words, split words; not strings, comments or #if lines",
         {},
         {{"a.F90", "#define MyFlag 1\n"},
          {"u.F90", "x = myflag\ns = 'myflag'  ! myflag\n#if MYFLAG\ny = MY&\n&FLAG\n#endif\n"}},
         "x = myflag\ns = 'myflag'  ! myflag\n#if MYFLAG\ny = MY&\n&FLAG\n#endif\n"},
        {"two spellings in the project leave the name",
         {},
         {{"a.F90", "#define Speed 1\n"}, {"b.F90", "#define SPEED 2\nx = speed\n"}},
         "#define SPEED 2\nx = speed\n"},
        {"a #define of another source of the project",
         {},
         {{"a.F90", "#define MaxLen 10\n"}, {"b.F90", "integer :: c(MAXLEN)\n"}},
         "integer :: c(MAXLEN)\n"},
        {"after preprocessor lines the tokenizer starts clean",
         {},
         {{"a.F90", "#define MyFlag 1\n"}, {"u.F90", "s = 'abc&\n#ifdef X\n#endif\nmyflag = 1\n"}},
         "s = 'abc&\n#ifdef X\n#endif\nmyflag = 1\n"},
        {"a comment inside a continued string leaves the string open",
         {"MyFlag"},
         {{"u.f90", "  print *, 'abc&\n! don't\n  &myflag'\n"}},
         "  print *, 'abc&\n! don't\n  &myflag'\n"},
        {"implicit none of a source beside one defining NONE",
         {},
         {{"a.F90", "#define NONE 0\n"}, {"b.f90", "subroutine b\n  implicit none\nend subroutine b\n"}},
         "subroutine b\n  implicit none\nend subroutine b\n"},
        {"a variable t beside a template's T",
         {},
         {{"a.F90", "#define T real\n"}, {"b.f90", "subroutine b(t)\n  real :: t\n  t = 1.0\nend subroutine b\n"}},
         "subroutine b(t)\n  real :: t\n  t = 1.0\nend subroutine b\n"},
        {"a declared name that is a macro elsewhere keeps its spelling; another is respelled",
         {},
         {{"a.F90", "#define MAXLEN 10\n"},
          {"m.f90", "module m\n  integer :: MaxLen = 3, Total = 0\nend module m\n"},
          {"u.f90", "subroutine u\n  use m\n  maxlen = 4\n  total = 1\nend subroutine u\n"}},
         "subroutine u\n  use m\n  maxlen = 4\n  Total = 1\nend subroutine u\n"},
    };
    // The cases are kept in a plain array and passed as a span.
    expect_macro_cases(cases);
}

// Where the preprocessor may know a macro, a word of another case is another
// name: respelling it to a declaration's spelling would make it the macro.
TEST(RunCasePass, NamesThePreprocessorMayKnowInTheTextKeepTheirSpelling) {
    // Here the macro is known in the formatted text itself: through the option, through its own
    // #define, or through an included header that may carry one.
    const MacroCase cases[] = {
        {"a name of the define option",
         {"MyFlag"},
         {{"u.F90", "x = myflag\ny = MYFLAG\n"}},
         "x = myflag\ny = MYFLAG\n"},
        {"a #define of the text itself",
         {},
         {{"u.F90", "#define NX 16\nsubroutine s(u, nx)\ninteger :: nx\nreal :: u(nx), w(NX)\nend\n"}},
         "#define NX 16\nsubroutine s(u, nx)\ninteger :: nx\nreal :: u(nx), w(NX)\nend\n"},
        {"any name in a text that includes a header",
         {},
         {{"a.F90", "#define MaxLen 10\n"}, {"b.F90", "#include \"sizes.h\"\ninteger :: c(MAXLEN)\n"}},
         "#include \"sizes.h\"\ninteger :: c(MAXLEN)\n"},
    };
    expect_macro_cases(cases);
}

// A header that was not read may define any word, and cpp would expand a
// word respelled to its macro's spelling: such a text keeps every word.
TEST(RunCasePass, ATextIncludingAHeaderNotReadKeepsEveryWord) {
    // Grid declares NX in upper case. Without a header, the use nx = 2 becomes NX = 2, as the last
    // case shows.
    const FixtureFile grid{"grid.f90", "module Grid\n  implicit none\n  integer :: NX = 4\nend module Grid\n"};
    const std::string body = "subroutine Solve\n  use grid\n  implicit none\n  nx = 2\nend subroutine Solve\n";
    // The three header forms, quoted, angled and named by a macro, all point to a file the pass
    // cannot read, so every word of solve.F90 stays. Only the "no header" case is respelled.
    const PassCase cases[] = {
        {"a header found nowhere beside the text",
         {grid, {"solve.F90", "#include \"params.h\"\n" + body}},
         "#include \"params.h\"\n" + body},
        {"a header on an include path",
         {grid, {"solve.F90", "#include <params.h>\n" + body}},
         "#include <params.h>\n" + body},
        {"a header named by a macro", {grid, {"solve.F90", "# include PARAMS\n" + body}}, "# include PARAMS\n" + body},
        {"no header", {grid, {"solve.F90", body}},
         "subroutine Solve\n  use Grid\n  implicit none\n  NX = 2\nend subroutine Solve\n"},
    };
    // The loop is the same as in RespellsEachWordAsItsDeclaration.
    for (const PassCase& c : cases) {
        const FixtureProject project = case_run_project(c.files);
        EXPECT_EQ(case_steps_output(project, c.files.back().name), c.expected) << c.name;
    }
}

// Without a project (--isolated, plain standard input) the context knows only
// the option's macro names; the text's own #define names must stay too, or
// cpp no longer expands them.
TEST(RunCasePass, AFilesOwnDefineNamesStayWithoutAProject) {
    // Here nx is a declared parameter and NX is the text's own macro. Respelling either one toward
    // the other would change which of them cpp expands.
    const std::string text = "#define NX 10\nprogram p\n  implicit none\n  integer, parameter :: nx = 5\n"
                             "  integer :: a(NX)\n  print *, size(a)\nend program p\n";
    const SourceFacts facts = facts_for_source(std::string_view("u.F90"), text).value();
    // new_project_context gives a context built from no sources, so only the text's own facts can
    // name NX a macro.
    const CaseStepsResult result = run_case_steps(text, facts, new_project_context());
    // The whole text must come back byte for byte unchanged.
    EXPECT_EQ(result.text, text);
}

// The only use is already spelled MyVar, so the pass must report Unchanged as well as return the
// same text.
TEST(RunCasePass, ReportsNoChangeWhenEveryWordIsSpelledRight) {
    const FixtureProject project =
        case_run_project({kModule, {"u.f90", "program p\n  use m\n  MyVar = 1\nend program p\n"}});
    const FixtureSource& source = project.source("u.f90");
    const CaseStepsResult result = run_case_steps(source.text, *source.facts, project.context);
    EXPECT_EQ(result.case_outcome, PassOutcome::Unchanged);
    EXPECT_EQ(result.text, source.text);
}

// F has no RESULT clause and enters the table; so does G, whose header follows the label 10. H
// names r in a RESULT clause and does not enter, since its result is r, not h.
TEST(ResultVariableTable, HoldsFunctionsWithoutAResultClause) {
    const std::string text =
        "function F(x)\n  real :: x\n  F = x\nend function F\n"
        "function H(x) result(r)\n  real :: x, r\n  r = x\nend function H\n"
        "10 function G()\n  G = 1.0\nend function\n";
    auto view = build_syntax_view(text);
    ASSERT_TRUE(view.ok());
    const ScopeTree tree = build_scope_tree(*view);
    // The table is built from the syntax view together with the declaration index, which needs the
    // scope tree first.
    const NameTable table = result_variable_table(*view, build_declaration_index(*view, tree));
    EXPECT_TRUE(set_contains_lowercase(table, "f"));
    EXPECT_TRUE(set_contains_lowercase(table, "g"));
    EXPECT_FALSE(set_contains_lowercase(table, "h"));
}

// The table as it was built: every segment searched for the word FUNCTION
// and, where it stands, tokenized and read.
NameTable table_of_every_segment(const SyntaxView& view, const DeclarationIndex& declarations) {
    // The reference builder: each segment is taken on its own, so a FUNCTION split over a
    // continuation or hidden in a string is judged per piece.
    NameTable table;
    for (const LogicalStatement& statement : view.statements) {
        for (const StatementSegment& segment : statement.segments) {
            // This is a cheap byte test before tokenizing. A segment without the letters of
            // "function" in any case cannot hold the keyword.
            if (!holds_folded(segment.text, "function")) continue;
            // A fresh TokenizerState per segment means no string or continuation state is carried
            // in from the segment before.
            TokenizerState state;
            const std::vector<LineToken> tokens = tokenize_line(segment.text, state);
            const std::optional<std::size_t> head = statement_head(tokens);
            // An END FUNCTION line also holds the word, but it starts no function, so it is
            // skipped.
            if (!head || word_token_eq_ignore_case(tokens[*head], "end")) continue;
            std::size_t function = 0;
            // This finds the first FUNCTION at bracket depth 0, skipping a type prefix such as
            // character(8) and any word inside parentheses.
            while (function < tokens.size() &&
                   !(tokens[function].depth == 0 && word_token_eq_ignore_case(tokens[function], "function"))) {
                ++function;
            }
            // FUNCTION must be followed by a word, the function's name. FUNCTION at the end of a
            // segment is passed by.
            if (function + 1 >= tokens.size() || tokens[function + 1].kind != TokenKind::Word) continue;
            bool result_clause = false;
            // A RESULT anywhere after the name at depth 0 takes the function out of the table,
            // whatever comes between.
            for (std::size_t i = function + 2; i < tokens.size(); ++i) {
                if (tokens[i].depth == 0 && word_token_eq_ignore_case(tokens[i], "result")) result_clause = true;
            }
            if (result_clause) continue;
            const std::string_view name = tokens[function + 1].text;
            // The name is recorded only where the local scope at the statement's first line has an
            // entry for it. A header with no scope or no such entry adds nothing.
            const std::optional<std::uint64_t> scope = local_scope_at_line(declarations, statement.first_line);
            if (scope && declared_entry(declarations, *scope, name) != nullptr) record_spelling(table, name);
        }
    }
    return table;
}

// This flattens a table into key and known-spelling pairs, so EXPECT_EQ can compare two tables and
// print both on failure. A name with no single known spelling becomes nullopt.
std::vector<std::pair<std::string, std::optional<std::string>>> entries_of(const NameTable& table) {
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;
    for (const NameEntry& entry : table) {
        const std::optional<std::string_view> spelling = known_spelling_of(entry.second);
        entries.emplace_back(entry.key(), spelling ? std::optional<std::string>(*spelling) : std::nullopt);
    }
    return entries;
}

// The text is searched for FUNCTION once and a statement of one line whose
// bytes hold none is passed by: the table is the one a search of every
// segment builds, over the corpus, the case fixtures and texts where the word
// is split over continuation lines, follows a semicolon or a label, stands
// in a comment or a string, or is part of a longer word.
TEST(ResultVariableTable, EqualsTheTableOfEverySegmentSearched) {
    std::vector<std::string> texts;
    for_each_case_text([&](const std::string&, const std::string& text) { texts.push_back(text); });
    // These extra texts add the hard forms: FUNCTION split over lines, after a semicolon or a
    // label, in a comment or a string, inside the word "functions", and with a RESULT clause.
    texts.push_back(
        "integer func&\n  &tion f(x)\n  integer :: x\n  f = x\nend function f\n"
        "x = 1; real FUNCTION g(y)\n  real :: y, g\n  g = y\nend function\n"
        "10 Function h()\n  h = 1.0 ! function k()\nend function h\n"
        "character(8) function s(); s = 'function'; end function s\n"
        "logical function&\n  & t(z)\n  logical :: z\n  t = z\nend function t\n"
        "subroutine functions(a)\n  a = 1\nend subroutine functions\n"
        "function u(v) result(w)\n  w = v\nend function u\n");
    std::size_t names = 0;
    for (const std::string& text : texts) {
        auto view = build_syntax_view(text);
        ASSERT_TRUE(view.ok());
        const ScopeTree tree = build_scope_tree(*view);
        const DeclarationIndex declarations = build_declaration_index(*view, tree);
        const NameTable table = result_variable_table(*view, declarations);
        EXPECT_EQ(entries_of(table), entries_of(table_of_every_segment(*view, declarations))) << text;
        // The count is summed over all texts so the final check can tell whether any result
        // variables were found at all.
        names += table.size();
    }
    // If both builders returned empty tables everywhere, every EXPECT_EQ would pass. This bound
    // requires more than ten names across the texts.
    EXPECT_GT(names, 10U) << "too few result variables";
}

}  // namespace
}  // namespace kelvarine::test

namespace kelvarine::test {
namespace {

// A SELECT CASE nested inside a TYPE IS branch must close only its own construct. The respelled
// p%Mass lines, with their indentation, are found both inside the case and after it.
TEST(RunCasePass, ASelectCaseInsideATypeIsBranchEndsItsOwnConstruct) {
    const FixtureProject project = load_fixture_project(fixture_path("case_pass/faults"));
    const std::string output = case_steps_output(project, "a_particles.f90");
    // The search text includes the indentation and the marker comment, so a changed layout fails
    // the test as well as a wrong spelling.
    EXPECT_NE(output.find("          p%Mass = 2.0  ! @in-case\n"), std::string::npos) << output;
    EXPECT_NE(output.find("       p%Mass = p%Mass + 1.0  ! @after-case\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace kelvarine::test

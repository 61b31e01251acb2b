/*
 * Checks that the case steps respell macro names to the case they were defined with, and that they
 * keep names the preprocessor may know by another case. Each case builds a fixture project from
 * its files and define-option names, runs run_case_steps on the last file, and checks both that
 * the macro step ran and the resulting text. A last test calls respell_macro_names directly with
 * no macro names and expects no change.
 */
#include "transform/passes/case_pass/macros.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transform/passes/case_pass/case_run.hpp"

namespace kelvarine::test {
namespace {

// Holds one table case; its name labels any failure message.
struct MacroCase {
    const char* name;
    std::vector<std::string> defines;  // the option's names
    std::vector<FixtureFile> files;    // other project sources, then the formatted one
    std::string expected;
};

// Turns each option name into a Define with no value.
std::vector<Define> defines_of(const MacroCase& c) {
    std::vector<Define> defines;
    for (const std::string& name : c.defines) defines.push_back(Define{name, std::nullopt});
    return defines;
}

TEST(RespellMacroNames, WritesEveryMacroNameAsDefined) {
    // In the first case only words outside strings, comments and #if lines change, and a name
    // split by a continuation is respelled piece by piece: "MY&" and "&FLAG" become "My&" and
    // "&Flag".
    const MacroCase cases[] = {
        {"words, split words; not strings, comments or #if lines",
         {},
         {{"a.F90", "#define MyFlag 1\n"},
          {"u.F90", "x = myflag\ns = 'myflag'  ! myflag\n#if MYFLAG\ny = MY&\n&FLAG\n#endif\n"}},
         "x = MyFlag\ns = 'myflag'  ! myflag\n#if MYFLAG\ny = My&\n&Flag\n#endif\n"},
        {"two spellings in the project leave the name",
         {},
         {{"a.F90", "#define Speed 1\n"}, {"b.F90", "#define SPEED 2\nx = speed\n"}},
         "#define SPEED 2\nx = speed\n"},
        {"a #define of another source of the project",
         {},
         {{"a.F90", "#define MaxLen 10\n"}, {"b.F90", "integer :: c(MAXLEN)\n"}},
         "integer :: c(MaxLen)\n"},
        {"after preprocessor lines the tokenizer starts clean",
         {},
         {{"a.F90", "#define MyFlag 1\n"}, {"u.F90", "s = 'abc&\n#ifdef X\n#endif\nmyflag = 1\n"}},
         "s = 'abc&\n#ifdef X\n#endif\nMyFlag = 1\n"},
        {"a comment inside a continued string leaves the string open",
         {"MyFlag"},
         {{"u.f90", "  print *, 'abc&\n! don't\n  &myflag'\n"}},
         "  print *, 'abc&\n! don't\n  &myflag'\n"},
    };
    // The formatted source is always the last file of the case, which is why cases list the other
    // project sources first.
    for (const MacroCase& c : cases) {
        const FixtureProject project = case_run_project(c.files, false, c.defines);
        const FixtureSource& source = project.source(c.files.back().name);
        const CaseStepsResult result = run_case_steps(source.text, *source.facts, project.context, defines_of(c));
        EXPECT_TRUE(result.macro_step_ran) << c.name;
        EXPECT_EQ(result.text, c.expected) << c.name;
    }
}

// The preprocessor tells names apart by case: where it may know a macro, a
// word of another case is another name, and respelling it would make it the
// macro.
TEST(RespellMacroNames, LeavesNamesThePreprocessorMayKnowInTheText) {
    // Every expected text here equals its input, since each name could be known to the
    // preprocessor in that case.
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
    for (const MacroCase& c : cases) {
        const FixtureProject project = case_run_project(c.files, false, c.defines);
        const FixtureSource& source = project.source(c.files.back().name);
        const CaseStepsResult result = run_case_steps(source.text, *source.facts, project.context, defines_of(c));
        EXPECT_TRUE(result.macro_step_ran) << c.name;
        EXPECT_EQ(result.text, c.expected) << c.name;
    }
}

// An empty SourceFacts gives no macro names, and an empty list gives no defines, so the call must
// return false and leave the line as written.
TEST(RespellMacroNames, DoesNothingWithoutMacroNames) {
    const FixtureProject project = case_run_project({{"u.f90", "x = myflag\n"}});
    Document document = document_from_text("x = myflag\n");
    auto view = build_syntax_view("x = myflag\n");
    ASSERT_TRUE(view.ok());
    const SourceFacts facts;
    EXPECT_FALSE(respell_macro_names(document, *view, project.context, MacrosInEffect{facts.macro_names, {}}));
    EXPECT_EQ(document.lines.front(), "x = myflag");
}

}  // namespace
}  // namespace kelvarine::test

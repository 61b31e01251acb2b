#include "transform/passes/case_pass/macros.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transform/passes/case_pass/case_run.hpp"

namespace kelvarine::test {
namespace {

struct MacroCase {
    const char* name;
    std::vector<std::string> defines;  // the option's names
    std::vector<FixtureFile> files;    // other project sources, then the formatted one
    std::string expected;
};

TEST(RespellMacroNames, WritesEveryMacroNameAsDefined) {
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
         {},
         {{"a.F90", "#define MyFlag 1\n"}, {"u.f90", "  print *, 'abc&\n! don't\n  &myflag'\n"}},
         "  print *, 'abc&\n! don't\n  &myflag'\n"},
        // cpp matches names by their exact case: a name the text's own run
        // defines, respelled into the macro's spelling, would be expanded
        // where it was a plain name before.
        {"a name the text itself defines",
         {},
         {{"u.F90", "#define Vec_Len 3\nprint *, VEC_LEN, Vec_Len, vec_&\n&len\n"}},
         "#define Vec_Len 3\nprint *, VEC_LEN, Vec_Len, vec_&\n&len\n"},
        {"a define option name",
         {"MyFlag"},
         {{"u.F90", "x = myflag\n#if MYFLAG\ny = MY&\n&FLAG\n#endif\n"}},
         "x = myflag\n#if MYFLAG\ny = MY&\n&FLAG\n#endif\n"},
        {"a name one source defines, in a source that defines it too",
         {},
         {{"a.F90", "#define N_Max 10\n"}, {"b.F90", "#define N_Max 10\nn = N_MAX + N_Max\n"}},
         "#define N_Max 10\nn = N_MAX + N_Max\n"},
    };
    for (const MacroCase& c : cases) {
        const FixtureProject project = case_run_project(c.files, false, c.defines);
        const FixtureSource& source = project.source(c.files.back().name);
        const CaseStepsResult result = run_case_steps(source.text, *source.facts, project.context, c.defines);
        EXPECT_TRUE(result.macro_step_ran) << c.name;
        EXPECT_EQ(result.text, c.expected) << c.name;
    }
}

TEST(RespellMacroNames, DoesNothingWithoutMacroNames) {
    const FixtureProject project = case_run_project({{"u.f90", "x = myflag\n"}});
    Document document = document_from_text("x = myflag\n");
    auto view = build_syntax_view("x = myflag\n");
    ASSERT_TRUE(view.ok());
    EXPECT_FALSE(respell_macro_names(document, *view, project.context));
    EXPECT_EQ(document.lines.front(), "x = myflag");
}

}  // namespace
}  // namespace kelvarine::test

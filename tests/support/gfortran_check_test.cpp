// The gfortran judge must pass a text that only moved blanks and catch one
// whose meaning or acceptance changed.
#include "support/gfortran_check.hpp"

#include <gtest/gtest.h>

namespace kelvarine::test {
namespace {

const char* const program_text =
    "program p\n"
    "  character(len=8) :: s\n"
    "  s = 'a b'\n"
    "  print *, s\n"
    "end program p\n";

TEST(GfortranFlags, FollowTheSuffixAndTheLines) {
    EXPECT_TRUE(gfortran_flags_for("a.F90", "x = 1\n").cpp);
    EXPECT_TRUE(gfortran_flags_for("a.f90", "  #ifdef X\n").cpp);
    EXPECT_FALSE(gfortran_flags_for("a.f90", "x = 1\n").cpp);
    EXPECT_TRUE(gfortran_flags_for("a.f90", "x = 1\n   !$omp parallel\n").openmp);
    EXPECT_FALSE(gfortran_flags_for("a.f90", "x = 1 ! !$omp\n").openmp);
    EXPECT_TRUE(gfortran_flags_for("a.f90", "x = 1\n  Critical\n").coarray);
    EXPECT_FALSE(gfortran_flags_for("a.f90", "x = critical\n").coarray);
}

TEST(MaskLineNumbers, HidesOnlyLineNumbers) {
    EXPECT_EQ(mask_line_numbers("dt.common.line = 12;\n\"At line 7 of file a.f90\" x = 12;"),
              "dt.common.line = N;\n\"At line N of file a.f90\" x = 12;");
    EXPECT_EQ(mask_line_numbers("\"In file 'a.f90', around line 56\", 104"), "\"In file 'a.f90', around line N\", 104");
}

TEST(MaskFormatBlanks, DropsOnlyBlanksThatMeanNothing) {
    struct Case {
        const char* dump;
        const char* masked;
    };
    // As gfortran prints them: the format a C string, its quotes escaped.
    const Case cases[] = {
        {R"d(p.format = &"(1X, A/        (1X, I4))"[1];
  p.format_len = 26;
)d",
         R"d(p.format = &"(1X,A/(1X,I4))"[1];
  p.format_len = N;
)d"},
        // Blanks inside a quoted descriptor, of either quote, are printed.
        {R"d(p.format = &"(\'a  b\', 1X, \"c \'d\' \")"[1];)d", R"d(p.format = &"(\'a  b\',1X,\"c \'d\' \")"[1];)d"},
        {R"d(p.format = &"(\'it\'\'s  so\', I4)"[1];)d", R"d(p.format = &"(\'it\'\'s  so\',I4)"[1];)d"},
        // A Hollerith descriptor counts its blanks.
        {R"d(p.format = &"(1X, 4Ha  b, I4)"[1];)d", R"d(p.format = &"(1X, 4Ha  b, I4)"[1];)d"},
        // Other strings are left alone.
        {R"d(s = &"a  b"[1];)d", R"d(s = &"a  b"[1];)d"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_format_blanks(c.dump), c.masked) << c.dump;
}

TEST(DropTerminalReturns, DropsOnlyReturnsThatDoNothing) {
    struct Case {
        const char* tree;
        const char* dropped;
    };
    const Case cases[] = {
        {"void s ()\n{\n  *x = 1;\n  return;\n  return;\n}\n", "void s ()\n{\n  *x = 1;\n}\n"},
        {"{\n  r = 1;\n  return r;\n  return r;\n}\n", "{\n  r = 1;\n  return r;\n}\n"},
        // A RETURN inside a branch, or one with code after it, means something.
        {"{\n  if (c)\n    {\n      return;\n    }\n  x = 1;\n}\n",
         "{\n  if (c)\n    {\n      return;\n    }\n  x = 1;\n}\n"},
        {"{\n  return;\n  L.1:;\n  x = 1;\n}\n", "{\n  return;\n  L.1:;\n  x = 1;\n}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(drop_terminal_returns(c.tree), c.dropped) << c.tree;
}

TEST(GfortranEquivalence, PassesAReindentedProgram) {
    ASSERT_TRUE(gfortran_available());
    bool checked = false;
    const std::string moved =
        "program p\ncharacter(len=8) :: s\n      s = 'a b'\nprint *, s\nend program p\n";
    EXPECT_FALSE(check_gfortran_equivalence("p.f90", program_text, moved, &checked).has_value());
    EXPECT_TRUE(checked);
}

TEST(GfortranEquivalence, PassesAFormatStatementContinuedAndCatchesAChangedDescriptor) {
    ASSERT_TRUE(gfortran_available());
    const std::string input = "program p\n  write (*, 10) 1\n10 format (1X, I4, ' a  b')\nend program p\n";
    const std::string continued =
        "program p\n  write (*, 10) 1\n10 format (1X, &\n      I4, ' a  b')\nend program p\n";
    const std::string changed = "program p\n  write (*, 10) 1\n10 format (1X, I4, ' a b')\nend program p\n";
    bool checked = false;
    EXPECT_FALSE(check_gfortran_equivalence("p.f90", input, continued, &checked).has_value());
    EXPECT_TRUE(checked);
    EXPECT_TRUE(check_gfortran_equivalence("p.f90", input, changed).has_value());
}

TEST(GfortranEquivalence, CatchesAChangedLiteralAndARefusedOutput) {
    ASSERT_TRUE(gfortran_available());
    const std::string literal =
        "program p\n  character(len=8) :: s\n  s = 'a  b'\n  print *, s\nend program p\n";
    EXPECT_TRUE(check_gfortran_equivalence("p.f90", program_text, literal).has_value());
    const std::string broken = "program p\n  character(len=8) :: s\n  s = 'a b\n  print *, s\nend program p\n";
    EXPECT_TRUE(check_gfortran_equivalence("p.f90", program_text, broken).has_value());
}

TEST(GfortranEquivalence, LeavesARefusedInputUnchecked) {
    ASSERT_TRUE(gfortran_available());
    bool checked = true;
    EXPECT_FALSE(check_gfortran_equivalence("p.f90", "program p\n  x = = 1\nend\n", "", &checked).has_value());
    EXPECT_FALSE(checked);
}

}  // namespace
}  // namespace kelvarine::test

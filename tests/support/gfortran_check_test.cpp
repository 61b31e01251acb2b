// The gfortran judge must pass a text that only moved blanks and catch one
// whose meaning or acceptance changed.
#include "support/gfortran_check.hpp"

#include <gtest/gtest.h>

namespace kelvarine::test {
namespace {

// The starting text for the equivalence tests. Its string 'a b' holds exactly one inner blank, so
// any change to the blanks inside the quotes changes what the program prints.
const char* const program_text =
    "program p\n"
    "  character(len=8) :: s\n"
    "  s = 'a b'\n"
    "  print *, s\n"
    "end program p\n";

// Each expectation pins one flag. The .F90 suffix, or a '#' line after leading blanks, turns on
// cpp. An !$omp sentinel at the start of a line (after blanks) turns on openmp, but the same text
// inside a trailing comment does not. CRITICAL as a statement word, in any case, turns on coarray,
// while the same word as a right-hand-side name does not.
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

// Dropping the blanks shortens the format string, so the format_len beside it is masked to N as
// well. In the first case, "(1x, a, i3)" with length 11 becomes "(1x,a,i3)".
TEST(MaskFormatBlanks, DropsOnlyTheBlanksBetweenEditDescriptors) {
    struct Case {
        const char* tree;
        const char* masked;
    };
    const Case cases[] = {
        {"dt_parm.0.format = &\"(1x, a, i3)\"[1]{lb: 1 sz: 1};\n  dt_parm.0.format_len = 11;\n",
         "dt_parm.0.format = &\"(1x,a,i3)\"[1]{lb: 1 sz: 1};\n  dt_parm.0.format_len = N;\n"},
        // Quoted strings and Hollerith descriptors keep their blanks.
        {"p.format = &\"(\\'a b\\', 1x, \\\"c \\\"\\\" d\\\")\"", "p.format = &\"(\\'a b\\',1x,\\\"c \\\"\\\" d\\\")\""},
        {"p.format = &\"(1x, 11HEND OF ROW., 2x)\"", "p.format = &\"(1x,11HEND OF ROW.,2x)\""},
        {"p.format = &\"(3H\\t b, f8.3)\"", "p.format = &\"(3H\\t b,f8.3)\""},
        // Other literals stay as they are.
        {"s = \"a b\"; x.format_string = 1 2;", "s = \"a b\"; x.format_string = 1 2;"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_format_blanks(c.tree), c.masked) << c.tree;
}

// Only bare RETURNs that end the body are dropped. A duplicated "return r;" is cut down to one.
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

// A text that differs only in indentation must compare equal. It must also report that gfortran
// actually ran, through the checked flag.
TEST(GfortranEquivalence, PassesAReindentedProgram) {
    ASSERT_TRUE(gfortran_available());
    bool checked = false;
    const std::string moved =
        "program p\ncharacter(len=8) :: s\n      s = 'a b'\nprint *, s\nend program p\n";
    // An empty optional means no difference was found.
    EXPECT_FALSE(check_gfortran_equivalence("p.f90", program_text, moved, &checked).has_value());
    EXPECT_TRUE(checked);
}

// Blanks between edit descriptors, even across an & continuation, must not matter. Moving a blank
// inside the 4H Hollerith changes the printed text, so it must be reported.
TEST(GfortranEquivalence, PassesAFormatStatementWithBlanksMovedButCatchesOneInAHollerith) {
    ASSERT_TRUE(gfortran_available());
    const std::string input =
        "program p\n  write(*, 10) 1, 2.5\n10 format(1x,'n =',i3,2x,4H a b,f8.3)\nend program p\n";
    const std::string spaced =
        "program p\n  write(*, 10) 1, 2.5\n10 format(1x, 'n =', i3, 2x, &\n     4H a b, f8.3)\nend program p\n";
    const std::string hollerith =
        "program p\n  write(*, 10) 1, 2.5\n10 format(1x,'n =',i3,2x,4Ha  b,f8.3)\nend program p\n";
    EXPECT_FALSE(check_gfortran_equivalence("p.f90", input, spaced).has_value());
    EXPECT_TRUE(check_gfortran_equivalence("p.f90", input, hollerith).has_value());
}

// Two outputs must be caught. One doubles the blank inside the literal. The other leaves the
// string unterminated, so the compiler refuses it.
TEST(GfortranEquivalence, CatchesAChangedLiteralAndARefusedOutput) {
    ASSERT_TRUE(gfortran_available());
    const std::string literal =
        "program p\n  character(len=8) :: s\n  s = 'a  b'\n  print *, s\nend program p\n";
    EXPECT_TRUE(check_gfortran_equivalence("p.f90", program_text, literal).has_value());
    const std::string broken = "program p\n  character(len=8) :: s\n  s = 'a b\n  print *, s\nend program p\n";
    EXPECT_TRUE(check_gfortran_equivalence("p.f90", program_text, broken).has_value());
}

// When the compiler refuses the input itself, nothing can be compared. The check then reports no
// difference and sets checked to false.
TEST(GfortranEquivalence, LeavesARefusedInputUnchecked) {
    ASSERT_TRUE(gfortran_available());
    bool checked = true;
    EXPECT_FALSE(check_gfortran_equivalence("p.f90", "program p\n  x = = 1\nend\n", "", &checked).has_value());
    EXPECT_FALSE(checked);
}

}  // namespace
}  // namespace kelvarine::test

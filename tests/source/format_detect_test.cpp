/*
 * Checks how the fixed-or-free form judgment is reached, from the outside in: detect_format's
 * verdict for a path and a text, the evidence detect_format_from_text gathers, and the helpers
 * that evidence rests on. Those helpers cover the innermost preprocessor frame, open-operator line
 * ends, list-directed READ and PRINT, free labels and column-6 continuation marks. Each test walks
 * a table of cases and names the failing case in its message. The verdict table shows the overall
 * rule. A text with definite fixed evidence is fixed under every name. A text with free evidence
 * and no definite fixed evidence is free under every name. A text with neither falls back on its
 * suffix.
 */
#include "source/format_detect.hpp"

#include <array>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// Only comparison with Fixed is used below, so Free simply stands for detect_format returning
// false.
enum class Verdict { Free, Fixed };
constexpr Verdict Free = Verdict::Free;
constexpr Verdict Fixed = Verdict::Fixed;

// The names every text of the verdict table is judged under.
constexpr std::array<const char*, 6> kNames = {"src/a.f90", "src/a.f", "src/a.F", "src/a", "src/A.F90", "src/b.FPP"};

// One row of the verdict table: a description for the failure message, the text, and its expected
// verdict under each of the six names.
struct VerdictCase {
    const char* what;
    const char* text;
    std::array<Verdict, 6> verdicts;  // in the order of kNames
};

// The first, fifth and sixth names lean free and the middle three lean fixed, so a row reading
// Free, Fixed, Fixed, Fixed, Free, Free is a text with no evidence either way and the name
// decides.
TEST(DetectFormat, VerdictTable) {
    // Rows often come in pairs that differ in the line before. For example, "     1    b" after "x
    // = a +" is fixed everywhere, while "     1  + 3" after the complete "y = 2" gives no
    // evidence, because a digit in column 6 followed by a blank only counts after an open
    // operator.
    const VerdictCase cases[] = {
        {"empty text", "", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"blank lines and ! comments only", "\n   \n! note\n  ! indented\r\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"free statements at column 1", "program p\nx = 1\nend program p\n", {Free, Free, Free, Free, Free, Free}},
        {"indented code, no evidence", "      x = 1\n      end\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"C comment in column 1", "C     compute x\n      x = 1\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"lower-case c comment", "c compute x\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"C$ directive", "C$OMP PARALLEL\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"C and punctuation", "C-----\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"D debug line", "d   print *, x\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"* comment in column 1", "* note\n      x = 1\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"C alone is no evidence", "C\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"call at column 1 gives no evidence", "call s(x)\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"c = 1 is an assignment, not a comment", "  x = 0\nc = 1\n", {Free, Free, Free, Free, Free, Free}},
        {"& in column 6", "      x = 1 +\n     &    2\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"$ in column 6", "      x = 1 +\n     $    2\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"digit in column 6 after an open operator", "      x = a +\n     1    b\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"digit in column 6 after a complete line", "      y = 2\n     1  + 3\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"letter in column 6 after an open operator", "      x = a +\n     a    b\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"letter in column 6 after a complete line", "      x = a\n     b = 1\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"list-directed PRINT continued in column 6", "      print *\n     a, x\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"0 in column 6", "      x = 1\n     0y = 2\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"free & ending the previous line hides column 6", "x = 1 + &\n     &   2\n", {Free, Free, Free, Free, Free, Free}},
        {"free continuation & at the line end", "      x = 1 + &\n      2\n", {Free, Free, Free, Free, Free, Free}},
        {"fixed label before column 7", "100   continue\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"free label before a statement", "10 continue\n", {Free, Free, Free, Free, Free, Free}},
        {"free label reaching column 7", "     12 x = 1\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"#if 0 hides a C comment", "#if 0\nC dead\n#endif\nx = 1\n", {Free, Free, Free, Free, Free, Free}},
        {"#if 0 ... #else keeps the else branch", "#if 0\nx = 1\n#else\nC live\n#endif\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"#if 1 ... #else hides the else branch", "#if 1\nx = 1\n#else\nC dead\n#endif\n", {Free, Free, Free, Free, Free, Free}},
        {"nested group inside #if 0 stays hidden", "#if 0\n#ifdef A\nC dead\n#endif\n#endif\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"#if 1 with more tokens is true", "#if 1 && defined(A)\nC live\n#endif\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"#if (0) is undecided", "#if (0)\nC maybe\n#endif\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"free code only under #ifdef", "#ifdef MPI\nx = 1\n#endif\n", {Free, Free, Free, Free, Free, Free}},
        {"fixed and free code under #ifdef", "#ifdef MPI\nC note\nx = 1\n#endif\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"C comment under #ifdef is not definite", "#ifdef MPI\nC note\n#endif\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"#include in column 6", "     #include 'a.h'\n      x = 1\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"# and an assignment in column 6", "      x = 1\n     #  y = x\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"#define continued with backslashes", "#define M(a) \\\nC   (a) \\\n*\nx = 1\n", {Free, Free, Free, Free, Free, Free}},
        {"empty line ends a #define", "#define M \\\n\nC comment\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"template directive continued with &", "#:set x = [1, &\nC  2]\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"?? directive", "??if x\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"tab in column 1 hides free evidence", "\tx = 1 + &\n\t  2\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"tab in column 3 after a label", "10\tx = 1\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"blanks instead of the tab", "  x = 1 + &\n    2\n", {Free, Free, Free, Free, Free, Free}},
        {"dual-form & past column 72", "      i = 1 +                                                           &\n     &    2\n",
         {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"& in column 72 is free evidence", "      i = 1 +                                                          &\n     &    2\n",
         {Free, Free, Free, Free, Free, Free}},
        {"& inside a string continued in column 6", "      PROGRAM P\n      PRINT *, 'SALT &\n     &PEPPER'\n      END\n",
         {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"& inside a string after a quote pair", "      s = 'it''s &\n     &here'\n", {Free, Fixed, Fixed, Fixed, Free, Free}},
        {"& after a closed string", "      s = 'a' // &\n     'b'\n", {Free, Free, Free, Free, Free, Free}},
        {"& inside a string, free statements around", "s = 'a &\n     &b'\n", {Free, Free, Free, Free, Free, Free}},
        {"CRLF endings", "C note\r\n      x = 1\r\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"test directive with its @ in column 6",
         "module t\ncontains\n   @test\n   subroutine s()\n     @assertTrue(.true.)\n   end subroutine\nend module\n",
         {Free, Free, Free, Free, Free, Free}},
        {"@ and a directive word continuing an open line", "      call f(a,\n     @test)\n      end\n",
         {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
        {"@ and an assignment in column 6", "      x = 1\n     @y = 2\n", {Fixed, Fixed, Fixed, Fixed, Fixed, Fixed}},
    };
    // Every row is judged under all six names, and the message carries both the row and the name
    // so that a single mismatch can be told apart.
    for (const VerdictCase& c : cases) {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            EXPECT_EQ(detect_format(kNames[i], c.text), c.verdicts[i] == Fixed) << c.what << " as " << kNames[i];
        }
    }
}

// Only the suffix after the last dot of the last path component counts, and case does not matter
// (a.FpP is free). Thus a.f90.bak and dir.f90/a fall back on fixed, and a trailing slash is
// ignored, as dir/a.f90/ shows. A bare .f90 counts as having no suffix, while ..f90 keeps it.
TEST(DetectFormat, OnlyTheLastComponentsSuffixCounts) {
    struct Case {
        const char* path;
        bool fixed;
    };
    // A text with no evidence either way: the name decides.
    const Case cases[] = {
        {"a.f90", false},       {"a.F03", false},     {"a.f08", false},  {"a.f18", false},  {"a.f23", false},
        {"a.f95", false},       {"a.pf", false},      {"a.PF", false},   {"a.fpp", false},  {"a.FpP", false},
        {"a.f", true},          {"a.for", true},      {"a.f77", true},   {"a.f90.bak", true}, {"a", true},
        {".f90", true},         {"dir.f90/a", true},  {"a.", true},      {"..f90", false},  {"dir/a.f90", false},
        {"dir/a.f90/", false},  {"..", true},         {"", true},        {"a.f\xc3\xa9", true},
    };
    // Six blanks and a statement give neither kind of evidence, as the verdict table's
    // indented-code row shows, so only the path can change the answer.
    for (const Case& c : cases) EXPECT_EQ(detect_format(c.path, "      x = 1\n"), c.fixed) << c.path;
}

TEST(DetectFormatFromText, ReportsDefiniteFixedAndFree) {
    struct Case {
        const char* text;
        bool definite_fixed;
        bool free;
    };
    // Under #ifdef, fixed evidence never becomes definite. Free evidence in a branch that also
    // holds fixed evidence is dropped, as in the fifth row. Free code after the #endif counts in
    // full, as in the sixth row.
    const Case cases[] = {
        {"", false, false},
        {"C note\nx = 1\n", true, true},
        {"#ifdef A\nC note\n#endif\n", false, false},
        {"#ifdef A\nx = 1\n#endif\n", false, true},
        {"#ifdef A\nC note\nx = 1\n#endif\n", false, false},
        {"#ifdef A\nC note\n#endif\nx = 1\n", false, true},
        {"#endif\n#else\nC note\n", true, false},  // unbalanced directives change nothing
    };
    for (const Case& c : cases) {
        const FormatEvidence evidence = detect_format_from_text(c.text);
        EXPECT_EQ(evidence.definite_fixed, c.definite_fixed) << c.text;
        EXPECT_EQ(evidence.free, c.free) << c.text;
    }
}

// Each case frame is pushed over a default outer frame, so the result has to come from the inner
// frame and not from the first one.
TEST(BranchState, InnermostFrameDecides) {
    using S = BranchState;
    using V = BranchValue;
    struct Case {
        BranchFrame frame;
        BranchState state;
    };
    // In these rows, with an Active state and a first value of No, the second value decides: Yes
    // gives Active, No gives Inactive. A first value of Yes gives Inactive. An Undecided anywhere
    // gives Undecided, except that a second value of No gives Inactive even over an Undecided
    // state.
    const Case cases[] = {
        {{S::Active, V::No, V::Yes}, S::Active},
        {{S::Active, V::No, V::No}, S::Inactive},
        {{S::Active, V::Yes, V::Yes}, S::Inactive},
        {{S::Inactive, V::No, V::Yes}, S::Inactive},
        {{S::Undecided, V::No, V::Yes}, S::Undecided},
        {{S::Active, V::Undecided, V::Yes}, S::Undecided},
        {{S::Active, V::No, V::Undecided}, S::Undecided},
        {{S::Undecided, V::Undecided, V::No}, S::Inactive},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(branch_state(BranchStack{BranchFrame{}, c.frame}), c.state);
    }
    // An empty stack, that is text outside any group, is Active.
    EXPECT_EQ(branch_state(BranchStack{}), BranchState::Active);
}

TEST(EndsWithOpenOperator, LooksAtTheCodeBeforeTheComment) {
    struct Case {
        const char* line;
        bool open;
    };
    // A line is open when its code ends in an operator, a comma, an open parenthesis, % or =.
    // Trailing blanks and a ! comment are passed over, and a closed string hides its content. An
    // unclosed string ending in + counts ("it''s +"). A lone PRINT * or READ * is complete, but
    // WRITE * and a star followed by an operator are open.
    const Case cases[] = {
        {"      x = a +", true},       {"      x = a -", true},         {"      call f(a,", true},
        {"      y = (", true},         {"      p%", true},              {"      x =", true},
        {"      x = a * ", true},      {"      x = a + ! more", true},  {"      x = a", false},
        {"      x = 'a +'", false},    {"      x = 'it''s +", true},    {"      x = 'a' ! +", false},
        {"      print *", false},      {"      read *", false},         {"10    print *", false},
        {"      if (x) print *", false}, {"      write *", true},      {"      print *, a *", true},
        {"", false},                   {"! x +", false},                {"      x = 1; print *", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ends_with_open_operator(c.line), c.open) << c.line;
}

TEST(IsListDirectedIo, ReadOrPrintWithALoneStar) {
    struct Case {
        const char* text;
        bool list_directed;
    };
    // A statement is list-directed when the last statement of the line is READ or PRINT with only
    // a star after it, with a trailing ! comment allowed. It may follow a label of up to five
    // digits, a closed IF condition or a semicolon. A six-digit label, an unclosed condition, a
    // list, a format number or a unit list rule it out.
    const Case cases[] = {
        {"print *", true},
        {"READ *", true},
        {"  100 print *", true},
        {"if (a(1) > 0) read *", true},
        {"x = 1; print *", true},
        {"print *; x = 1", false},
        {"print *, x", false},
        {"print 10", false},
        {"read(5, *)", false},
        {"write *", false},
        {"123456 print *", false},
        {"if (x print *", false},
        {"print * ! items follow", true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_list_directed_io(c.text), c.list_directed) << c.text;
}

TEST(FreeLabelEvidence, LabelMustReachColumnSeven) {
    struct Case {
        const char* line;
        bool free_label;
    };
    // A free label begins within the first six columns, holds one to five digits and reaches
    // column 7 or beyond. It must be followed by a blank or tab and more text, so "     12x" and a
    // bare "     12" give no evidence.
    const Case cases[] = {
        {"     12 x = 1", true},
        {"     12345 x = 1", true},
        {"  12345 x = 1", true},
        {"    12 x = 1", false},      // ends at column 6
        {"      1 x = 1", false},     // six leading blanks
        {"     123456 x = 1", false}, // six digits
        {"     12", false},           // nothing after the label
        {"     12   ", false},
        {"     12x = 1", false},
        {"     12\tx", true},
    };
    for (const Case& c : cases) EXPECT_EQ(free_label_evidence(c.line), c.free_label) << c.line;
}

TEST(FixedContinuationEvidence, ColumnSixMarks) {
    struct Case {
        const char* line;
        std::optional<std::string_view> previous;
        bool fixed;
    };
    // none is a line with nothing before it, so only marks that need no open line above can count.
    const std::optional<std::string_view> none;
    const std::optional<std::string_view> open = "      x = a +";
    const std::optional<std::string_view> closed = "      x = a";
    const std::optional<std::string_view> list_io = "      print *";
    // Columns 1 to 5 must hold only blanks or digits, column 6 something other than a blank, tab
    // or 0, and more than blanks must follow. &, *, # and a digit directly followed by code count
    // on their own. A digit and blank, a letter, _ or ! need an open line above, and "a," needs a
    // lone PRINT * above. @ counts unless a test-framework word such as test or assertTrue follows
    // it on a line that is not continuing an open one.
    const Case cases[] = {
        {"     &b", none, true},
        {"     &", none, false},           // shorter than 7 bytes
        {"     &   ", none, false},        // only blanks after column 6
        {"    x&b", none, false},          // a letter in columns 1 to 5
        {"12345&b", none, true},
        {"     0b", open, false},
        {"     \tb", open, false},
        {"      b", open, false},
        {"     1 b", none, false},
        {"     1 b", closed, false},
        {"     1 b", open, true},
        {"     1b", none, true},
        {"     12 b", none, false},        // reads as a free label
        {"     12 b", open, true},
        {"     b c", none, false},
        {"     b c", closed, false},
        {"     b c", open, true},
        {"     _c", open, true},
        {"     a, y", list_io, true},
        {"     a  y", list_io, false},
        {"     !c", closed, false},
        {"     !c", open, true},
        {"     *c", none, true},
        {"     #c", none, true},
        {"     @assertTrue(x)", none, false},   // a test-framework directive
        {"     @assertEqual (1, x)", closed, false},
        {"     @test", closed, false},
        {"     @MPITEST(npes=[1])", closed, false},
        {"     @mpiAssertEqual(1, x)", closed, false},
        {"     @test)", open, true},            // after an open operator it continues
        {"     @testing(x)", closed, true},     // no directive word
        {"     @test= 1", closed, true},
        {"     @ test", none, true},
        {"     @x = 1", none, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixed_continuation_evidence(c.line, c.previous), c.fixed)
            << c.line << " after " << c.previous.value_or("(none)");
    }
}

// The continuing text must bring the comma that turns a lone star into a list. There is no
// continuation without that comma ("  x"), when the star already has its list ("print *, y"), or
// when nothing follows.
TEST(ListIoContinuation, NeedsACommaAfterTheStar) {
    EXPECT_TRUE(list_io_continuation("      print * ! list follows", "  , x"));
    EXPECT_FALSE(list_io_continuation("      print *", "  x"));
    EXPECT_FALSE(list_io_continuation("      print *, y", ", x"));
    EXPECT_FALSE(list_io_continuation("      print *", ""));
}

}  // namespace
}  // namespace kelvarine

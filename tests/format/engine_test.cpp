#include "format/engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/verify_format.hpp"

namespace kelvarine {
namespace {

Settings indent_only() {
    Settings s;
    s.mode = FormatMode::IndentOnly;
    return s;
}

std::string indent(const std::string& text, const Settings& settings = indent_only()) {
    auto result = format_indent_only(text, settings);
    EXPECT_TRUE(result.ok());
    return result.ok() ? result->text : std::string("<error>");
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

void expect_cases(const std::vector<Case>& cases, const Settings& settings) {
    for (const Case& c : cases) EXPECT_EQ(indent(c.input, settings), c.expected) << c.name;
}

// The settings beside each fixture are those the tests below spell out.
TEST(IndentOnly, FixtureSettingsAreReadFromTheConfigurationBesideThem) {
    Settings faults = indent_only();
    faults.align_paren = 1;
    faults.refactor_end = true;
    Settings safety = faults;
    safety.reduce_whitespace = 1;
    struct Expected {
        const char* fixture;
        Settings settings;
    };
    const Expected expected[] = {
        {"engine/indent_only.f90", indent_only()},
        {"engine/faults.f90", faults},
        {"engine/safety.F90", safety},
    };
    for (const Expected& e : expected) {
        const std::vector<test::FixtureCase> cases = test::fixture_cases(e.fixture);
        ASSERT_FALSE(cases.empty()) << e.fixture;
        EXPECT_EQ(cases[0].settings, e.settings) << e.fixture;
    }
}

TEST(IndentOnly, HandWrittenFixtureMatchesItsGolden) {
    for (const test::FixtureCase& c : test::fixture_cases("engine/indent_only.f90")) {
        const std::string input = test::read_fixture(c.input);
        auto result = format_indent_only(input, c.settings);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(test::matches_golden(c.golden, result->text));
        EXPECT_TRUE(test::verify_format(test::read_fixture(c.golden), input, c.settings)) << c.config;
        EXPECT_EQ(result->last_indent, 0u);
        EXPECT_EQ(result->last_usable, 70u);
        EXPECT_TRUE(result->declined.empty());
    }
}

// Three faults in one place: a bracket after a line that closed all its
// brackets, a continuation line that starts inside a string, and a labelled
// END completed by refactor-end; under the settings beside it and again
// with wide indentation (faults.wide.toml).
TEST(IndentOnly, FaultFixtureMatchesItsGolden) {
    for (const test::FixtureCase& c : test::fixture_cases("engine/faults.f90")) {
        auto result = format_indent_only(test::read_fixture(c.input), c.settings);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(test::matches_golden(c.golden, result->text)) << c.config;
    }
}

// Constructs whose meaning a careless re-indenter changes, checked with a
// compiler under both preprocessor branches, with every text-changing option on.
TEST(IndentOnly, SafetyFixtureMatchesItsGolden) {
    for (const test::FixtureCase& c : test::fixture_cases("engine/safety.F90")) {
        const std::string input = test::read_fixture(c.input);
        auto result = format_indent_only(input, c.settings);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(test::matches_golden(c.golden, result->text)) << c.config;
        auto again = format_indent_only(result->text, c.settings);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->text, result->text);
        EXPECT_TRUE(test::verify_format(test::read_fixture(c.golden), input, c.settings)) << c.config;
    }
}

TEST(IndentOnly, LastValues) {
    struct LastCase {
        const char* name;
        std::string input;
        std::uint64_t last_indent;
        std::uint64_t last_usable;
    };
    const LastCase cases[] = {
        {"empty", "", 0, 1},
        {"comments only", "! a\n   ! b\n", 0, 1},
        {"program", "PROGRAM P\nX = 1\nEND PROGRAM P\n", 0, 3},
        {"plain call is not significant", "subroutine s\ninteger :: i\ni = 1\ni = 2\ni = 3\ncall f(i)\n", 3, 5},
        {"preprocessor line inside IF", "if (x) then\n#define A 1\n", 3, 1},
        {"continued statement counts to its last line", "program p\nx = 1 + &\n  2\n! c\n", 3, 3},
    };
    for (const LastCase& c : cases) {
        auto result = format_indent_only(c.input, indent_only());
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result->last_indent, c.last_indent) << c.name;
        EXPECT_EQ(result->last_usable, c.last_usable) << c.name;
    }
    EXPECT_EQ(indent(""), "");
    EXPECT_EQ(indent("PROGRAM P\nX = 1\nEND PROGRAM P\n"), "PROGRAM P\n   X = 1\nEND PROGRAM P\n");
}

TEST(IndentOnly, StatementRules) {
    expect_cases(
        {
            {"labelled assignment ends its DO", "program p\ndo 10 i = 1, n\nx = 1\n10 x = x + 1\nend program p\n",
             "program p\n   do 10 i = 1, n\n      x = 1\n10 x = x + 1\nend program p\n"},
            {"first segment decides the line", "x = 1; if (y) then\nz = 2\nend if\n",
             "x = 1; if (y) then\n   z = 2\nend if\n"},
            {"preprocessor branches restart", "subroutine s\n#if A\ndo i = 1, 2\n#else\nx = 1\n#endif\nend subroutine s\n",
             "subroutine s\n#if A\n   do i = 1, 2\n#else\n   x = 1\n#endif\nend subroutine s\n"},
            {"preprocessor continuation keeps its lines", "#define X \\\n    y  \nz = 1\n",
             "#define X \\\n    y\nz = 1\n"},
            {"comment inside a continued statement", "call f(a, &\n  ! note\n  b)\n",
             "call f(a, &\n ! note\n   b)\n"},
            {"unbalanced ends are absorbed", "end do\nend if\nend\nx = 1\n", "end do\nend if\nend\nx = 1\n"},
        },
        indent_only());
}

TEST(IndentOnly, ConditionalLinesWithOpenMpOffAreNotClassified) {
    Settings s = indent_only();
    s.openmp = false;
    EXPECT_EQ(indent("program p\n!$ do i = 1, 2\nx = 1\nend program p\n", s),
              "program p\n!$ do i = 1, 2\n   x = 1\nend program p\n");
    EXPECT_EQ(indent("program p\n  !$ do i = 1, 2\nx = 1\nend program p\n", s),
              "program p\n   !$ do i = 1, 2\n   x = 1\nend program p\n");
    // With openmp on the same line is a DO statement.
    EXPECT_EQ(indent("program p\n!$ do i = 1, 2\nx = 1\nend program p\n"),
              "program p\n!$ do i = 1, 2\n      x = 1\n   end program p\n");
}

TEST(IndentOnly, StartIndent) {
    Settings fixed = indent_only();
    fixed.start_indent = 4;
    EXPECT_EQ(indent("program p\nx=1\nend program p\n", fixed), "    program p\n       x=1\n    end program p\n");

    Settings automatic = indent_only();
    automatic.start_indent_auto = true;
    expect_cases(
        {
            {"measured until the first significant statement", "    implicit none\n      x = 1\n   y = 2\n",
             "    implicit none\n      x = 1\n      y = 2\n"},
            {"a tab moves to the next multiple of 8", "    implicit none\n\tx = 1\ny = 2\n",
             "    implicit none\n        x = 1\n        y = 2\n"},
            {"blank tab mix", "  \t  if (a) then\nb = 1\nend if\n",
             "          if (a) then\n             b = 1\n          end if\n"},
            {"comments are not measured", "      ! c\n  x = 1\n", " ! c\n  x = 1\n"},
            // label-left writes the label in column 1: the level is where the code starts
            {"a label is measured up to its code", "   10 x = 1\n   y = 22\n", "10    x = 1\n      y = 22\n"},
            // a stray middle statement stands a step below the base it sets
            {"a stray ELSE measured first stays", "  else\ny = 1\n", "  else\n     y = 1\n"},
            {"a stray CASE measured first stays", "    case (1)\ny = 1\n", "    case (1)\n      y = 1\n"},
            {"a label followed by a tab", "10\tx = 1\ny = 2\n", "10      x = 1\n        y = 2\n"},
            // the sentinel goes to column 1 and the code stays where it stood
            {"a \"!$\" line is measured where its code starts", "    !$ x = 1\ny = 2\n",
             "!$     x = 1\n       y = 2\n"},
            {"a \"!$\" line with a tab after its sentinel", "!$\tx = 1\ny = 2\n", "!$      x = 1\n        y = 2\n"},
            // ... past its label, after which label-left places the code
            {"a \"!$\" line's label", " !$ 10 x = 1\ny = 2\n", "!$ 10  x = 1\n       y = 2\n"},
            {"a \"!$\" line's label and a tab", "!$ 10\tx = 1\ny = 2\n", "!$ 10   x = 1\n        y = 2\n"},
            // no blank comes before an '&' right after the label
            {"a label right before '&'", "  10&x = 1\ny = 2\n", "10&x = 1\n  y = 2\n"},
            {"a \"!$\" line's label right before '&'", "!$ 10&x = 1\ny = 2\n", "!$ 10&x = 1\n     y = 2\n"},
            // a continued label and '&' alone go to column 1 (after "!$ ")
            {"a continued label and '&'", " 9&\nelse\n0\n", "9&\n   else\n   0\n"},
            {"a continued \"!$\" label and '&'", "!$\t2&\n&\n", "!$ 2&\n   &\n"},
        },
        automatic);
    Settings label_in_place = automatic;
    label_in_place.label_left = false;
    EXPECT_EQ(indent("   10 x = 1\n   y = 22\n", label_in_place), "   10 x = 1\n   y = 22\n");

    // A measured base above max-indent is capped like every level; uncapped,
    // the capped output would measure lower and format differently again.
    Settings capped = automatic;
    capped.max_indent = 6;
    const std::string once = indent("\tx = 1\n20 y = 2\n", capped);
    EXPECT_EQ(once, "      x = 1\n20    y = 2\n");
    EXPECT_EQ(indent(once, capped), once);
}

TEST(IndentOnly, StringsOfConditionalAndOrdinaryLinesAreCarriedApart) {
    // Without OpenMP the "!$" line is a comment and s = 'b   c'; the quote on
    // the ordinary line opens a string of its own, so its next line starts
    // inside that string and keeps its leading blanks.
    // (The ordinary line itself is placed as a continuation of the "!$" one.)
    EXPECT_EQ(indent("!$ x = 'a&\ns = 'b&\n   c'\n"), "!$ x = 'a&\n   s = 'b&\n   c'\n");
}

TEST(IndentOnly, ALineAfterADirectiveCommentInsideAStringKeepsItsBytes) {
    // The directive comment line ends the statement, but the string goes on:
    // the next line starts inside it, so its leading blanks are part of it.
    const std::string text = "program p\ns = 'ab&\n!quindlefix: x\n     cd'\nt = 1\nend program p\n";
    EXPECT_EQ(indent(text), "program p\n   s = 'ab&\n!quindlefix: x\n     cd'\n   t = 1\nend program p\n");
    // The same after a blank "!$" line.
    EXPECT_EQ(indent("s = 'ab&\n!$ \n     cd'\nt = 1\n"), "s = 'ab&\n!$ \n     cd'\nt = 1\n");
    // ... and after a statement of "!$" lines alone.
    EXPECT_EQ(indent("s = 'ab&\n!quindlefix: y\n!$ x = 0\n     cd'\n"),
              "s = 'ab&\n!quindlefix: y\n!$ x = 0\n     cd'\n");
}

// A "!$" line whose text does not open with '&' while a string of the "!$"
// lines is open starts afresh: the open string waits for a later "!$" line
// that opens with '&', across ordinary lines and statements. Every path of
// the emitter judges the strings of such lines so, whatever the settings.
TEST(IndentOnly, ConditionalLinesStartingAfreshKeepTheirStrings) {
    struct SettingsCase {
        const char* name;
        Settings settings;
    };
    Settings reduced = indent_only();
    reduced.reduce_whitespace = 1;
    Settings no_openmp = indent_only();
    no_openmp.openmp = false;
    Settings no_indent = indent_only();
    no_indent.indent_enabled = false;
    // The trailing blank belongs to the string this line opens afresh.
    const std::string fresh_string = "!$ a = 'x&\n!$ b = ' a& \n";
    // The string of the first line goes on in the third line's "y  z".
    const std::string across_statements = "!$ a = 'x&\nb = 1\n!$ &y  z'\n";
    const std::string past_a_fresh_line = "!$ a = 'x&\n!$ b  =  1\n!$ &c  d'\n";
    expect_cases(
        {
            {"fresh string", fresh_string, "!$ a = 'x&\n!$    b = ' a& \n"},
            {"across statements", across_statements, "!$ a = 'x&\n   b = 1\n!$ &y  z'\n"},
            {"past a fresh line", past_a_fresh_line, "!$ a = 'x&\n!$    b  =  1\n!$ &c  d'\n"},
        },
        indent_only());
    expect_cases(
        {
            {"fresh string", fresh_string, "!$ a = 'x&\n!$    b = ' a& \n"},
            {"across statements", across_statements, "!$ a = 'x&\n   b = 1\n!$ &y  z'\n"},
            // the fresh line's own blanks are code and reduced
            {"past a fresh line", past_a_fresh_line, "!$ a = 'x&\n!$    b = 1\n!$ &c  d'\n"},
        },
        reduced);
    for (const SettingsCase& c : {SettingsCase{"openmp off", no_openmp}, SettingsCase{"indentation off", no_indent}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indent(fresh_string, c.settings), fresh_string);
        EXPECT_EQ(indent(past_a_fresh_line, c.settings), past_a_fresh_line);
    }
}

TEST(IndentOnly, ConditionalLinesKeepTrailingBlanksOfAnOpenStringInEverySetting) {
    Settings no_openmp = indent_only();
    no_openmp.openmp = false;
    Settings no_indent = indent_only();
    no_indent.indent_enabled = false;
    const std::string text = "!$ s = 'ab  \n!$ t = 'cd&  \n!$ &ef'\n";
    EXPECT_EQ(indent(text), text);
    EXPECT_EQ(indent(text, no_openmp), text);
    EXPECT_EQ(indent(text, no_indent), text);
}

TEST(IndentOnly, RefactorEndWithoutIndentationKeepsTheSentinelAndItsBlanks) {
    Settings s = indent_only();
    s.indent_enabled = false;
    s.refactor_end = true;
    EXPECT_EQ(indent("program p\n!$ end\n", s), "program p\n!$ end program p\n");
    EXPECT_EQ(indent("program p\n  !$\t  end ! c\n", s), "program p\n  !$\t  end program p ! c\n");
}

// A form feed before the '!' (or alone) makes a line the line scan passes
// over like a comment line: the string stays open for the line after it,
// whose leading blanks belong to it, even across the statement it ends.
TEST(IndentOnly, ALinePassedOverInsideAStringLeavesItOpen) {
    expect_cases(
        {
            {"form feed line", "x = 'a&\n\f\n  b'\ny = 1\n", "x = 'a&\n\f\n  b'\ny = 1\n"},
            {"form feed before a comment", "x = 'a&\n\f! c\n  b'\ny = 1\n", "x = 'a&\n\f! c\n  b'\ny = 1\n"},
            {"closed by the next line", "do\nx = 'a&\n\f\n'&\n, b\nend do\n", "do\n   x = 'a&\n\f\n'&\n      , b\nend do\n"},
        },
        indent_only());
}

TEST(IndentOnly, MaxIndent) {
    Settings s = indent_only();
    s.max_indent = 6;
    auto result = format_indent_only("do\ndo\ndo\nx = 1\n", s);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->text, "do\n   do\n      do\n      x = 1\n");
    EXPECT_EQ(result->last_indent, 6u);
    EXPECT_EQ(indent("do\ndo\ndo\n  ! c\n", s), "do\n   do\n      do\n      ! c\n");
}

// A width so large that the indentation cannot be written is an error of the
// run, never a crash or an attempt to write billions of blanks.
TEST(IndentOnly, HugeIndentationWithoutCapIsAnError) {
    Settings s = indent_only();
    s.max_indent = 0;
    s.indent_do = UINT64_MAX / 2;
    auto result = format_indent_only("do\ndo\ndo\n  ! note\nx = 1\nend do\n", s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, FormatErrorKind::Unsupported);
    EXPECT_EQ(format_error_display(result.error()).rfind("unsupported: indentation of ", 0), 0u);
    Settings start = indent_only();
    start.max_indent = 0;
    start.start_indent = UINT64_MAX;
    EXPECT_FALSE(format_indent_only("  ! note\nx = 1\n", start).ok());
    start.max_indent = 10;
    auto capped = format_indent_only("do\nx = 1\n", start);
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->text, "          do\n          x = 1\n");
}

// Code must stay within the 132 columns of a free-form line: a line that fits
// as written and would not fit re-indented keeps its own placement.
TEST(IndentOnly, LinesThatFitKeepFitting) {
    const std::string sum = "x = " + std::string(60, 'a') + " + " + std::string(61, 'b');  // 128 bytes
    const std::string comment = " ! " + std::string(40, 'c');
    const std::string longer = "x = " + std::string(140, 'd');
    expect_cases(
        {
            {"would pass column 132", "do\ndo\n" + sum + "\nend do\nend do\n",
             "do\n   do\n" + sum + "\n   end do\nend do\n"},
            {"fits re-indented", "do\n" + sum + "\nend do\n", "do\n   " + sum + "\nend do\n"},
            {"a trailing comment may pass it", "do\ndo\n  " + sum.substr(0, 120) + comment + "\nend do\nend do\n",
             "do\n   do\n      " + sum.substr(0, 120) + comment + "\n   end do\nend do\n"},
            {"already too long", "do\n" + longer + "\nend do\n", "do\n   " + longer + "\nend do\n"},
            {"continuation line", "do\ndo\ncall f(a, &\n" + sum + ")\nend do\nend do\n",
             "do\n   do\n      call f(a, &\n" + sum + ")\n   end do\nend do\n"},
            {"conditional line", "do\ndo\n!$ " + sum + "\nend do\nend do\n",
             "do\n   do\n!$ " + sum + "\n   end do\nend do\n"},
        },
        indent_only());
    // Directive lines are statements to the compiler as well ("Line
    // truncated" from gfortran -fopenmp), so the same holds for them.
    const std::string omp = "!$omp parallel do private(" + std::string(91, 'i') + ") " + "shared(a)";  // 128 bytes
    const std::string acc = "!$acc kernels copyin(" + std::string(106, 'a') + ")";                       // 128 bytes
    const std::string dir = "!dir$ ivdep " + std::string(116, 'x');                                       // 128 bytes
    const std::string note = "! " + std::string(126, 'n');                                                // 128 bytes
    expect_cases(
        {
            {"OpenMP directive", "do\ndo\n " + omp + "\nend do\nend do\n",
             "do\n   do\n " + omp + "\n   end do\nend do\n"},
            {"OpenACC directive", "do\ndo\n    " + acc + "\nend do\nend do\n",
             "do\n   do\n    " + acc + "\n   end do\nend do\n"},
            {"vendor directive", "do\ndo\n  " + dir + "  \nend do\nend do\n",
             "do\n   do\n  " + dir + "\n   end do\nend do\n"},
            {"directive that fits re-indented", "do\n " + omp + "\nend do\n", "do\n   " + omp + "\nend do\n"},
            {"directive already too long", "do\ndo\n   " + omp + "xxxx\nend do\nend do\n",
             "do\n   do\n      " + omp + "xxxx\n   end do\nend do\n"},
            {"a plain comment is no statement", "do\ndo\n " + note + "\nend do\nend do\n",
             "do\n   do\n      " + note + "\n   end do\nend do\n"},
        },
        indent_only());
    Settings no_openmp = indent_only();
    no_openmp.openmp = false;
    expect_cases({{"conditional line written like a comment", "do\ndo\n !$ " + sum + "\nend do\nend do\n",
                   "do\n   do\n !$ " + sum + "\n   end do\nend do\n"}},
                 no_openmp);
    // A last line ending in a CR gets a blank after it (so the CR never
    // joins the LF written after it); that blank is no code, and counted it
    // would make the line too long on the next run, which places it anew.
    const std::string last_cr = "do\ndo\n" + sum + "abc\r";  // a last line of 132 bytes, CR included
    const std::string kept_in_place = "do\n   do\n" + sum + "abc\r \n";
    EXPECT_EQ(indent(last_cr), kept_in_place);
    EXPECT_EQ(indent(kept_in_place), kept_in_place);

    Settings huge = indent_only();
    huge.max_indent = 0;
    huge.indent_do = UINT64_MAX / 2;
    auto kept = format_indent_only("do\nx = 1\nend do\n", huge);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->text, "do\nx = 1\nend do\n");
}

// The limit is measured on the code alone, to the byte: a placed line of 132
// bytes fits and one of 133 does not, its trailing blanks and comment aside.
TEST(IndentOnly, TheFreeFormLimitHoldsToTheByte) {
    const auto code = [](std::size_t bytes) { return "x = " + std::string(bytes - 4, 'a'); };
    const std::string comment = " ! " + std::string(20, 'c');
    expect_cases(
        {
            {"placed at 132 bytes", "do\n" + code(129) + "\nend do\n", "do\n   " + code(129) + "\nend do\n"},
            {"placed at 133 bytes", "do\n" + code(130) + "\nend do\n", "do\n" + code(130) + "\nend do\n"},
            {"trailing blanks are no code", "do\n" + code(129) + "      \nend do\n",
             "do\n   " + code(129) + "\nend do\n"},
            {"nor is the comment", "do\n" + code(129) + comment + "\nend do\n",
             "do\n   " + code(129) + comment + "\nend do\n"},
            {"a line of 132 bytes stays", "do\n" + code(132) + "\nend do\n", "do\n" + code(132) + "\nend do\n"},
            {"a line of 133 bytes is placed", "do\n" + code(133) + "\nend do\n",
             "do\n   " + code(133) + "\nend do\n"},
            {"written 133 bytes from blanks", "do\n" + std::string(4, ' ') + code(129) + "\nend do\n",
             "do\n   " + code(129) + "\nend do\n"},
        },
        indent_only());
}

// A '#' after blanks inside a continued string belongs to the string (only
// a '#' in column 1 starts a directive): the line keeps its blanks, and the
// string state goes on through it.
TEST(IndentOnly, AHashLineInsideAStringKeepsItsBlanks) {
    expect_cases(
        {
            {"a '#' after blanks", "do\ns = 'a &\n     #1 b'\nt = 1\nend do\n",
             "do\n   s = 'a &\n     #1 b'\n   t = 1\nend do\n"},
            {"a \"??\" after a tab", "do\ns = \"a &\n\t??b &\n  c\"\nt = 1\nend do\n",
             "do\n   s = \"a &\n\t??b &\n  c\"\n   t = 1\nend do\n"},
            {"the string closes in the '#' line", "do\ns = 'a &\n  #b' // &\n'c'\nend do\n",
             "do\n   s = 'a &\n  #b' // &\n      'c'\nend do\n"},
            {"a directive in column 1 all the same", "do\ns = 'a &\n#if X\n  b'\nend do\n",
             "do\n   s = 'a &\n#if X\n  b'\nend do\n"},
        },
        indent_only());
}

// The preprocessor splices a line that follows a backslash onto it: the
// line's leading blanks may then sit inside a string or join a token, so a
// code line after a code line ending in a backslash keeps them.
TEST(IndentOnly, ALineSplicedByABackslashKeepsItsBlanks) {
    expect_cases(
        {
            {"inside a string", "do\ns = 'ab\\\n     cd'\nt = 1\nend do\n",
             "do\n   s = 'ab\\\n     cd'\n   t = 1\nend do\n"},
            {"joining a number", "do\nn = 12\\\n34\nend do\n", "do\n   n = 12\\\n34\nend do\n"},
            {"a chain of splices", "do\ns = 'a\\\n  b\\\n c'\nend do\n", "do\n   s = 'a\\\n  b\\\n c'\nend do\n"},
            {"blanks after the backslash", "do\ns = 'ab\\  \n  cd'\nend do\n", "do\n   s = 'ab\\  \n  cd'\nend do\n"},
            {"from a continued statement", "do\nx = 1 + &\n  f('a\\\n  b')\nend do\n",
             "do\n   x = 1 + &\n      f('a\\\n  b')\nend do\n"},
            // Only the code counts: a trailing comment swallows what is spliced onto it.
            {"a backslash in a trailing comment", "do\nx = 1 ! c:\\\ny = 2\nend do\n",
             "do\n   x = 1 ! c:\\\n   y = 2\nend do\n"},
            {"a backslash on a comment line", "do\n! c:\\\ny = 2\nend do\n", "do\n! c:\\\n   y = 2\nend do\n"},
        },
        indent_only());
}

TEST(IndentOnly, PerConstructWidths) {
    Settings s = indent_only();
    s.indent_procedure = 2;
    s.indent_if = 4;
    s.indent_do = 1;
    s.indent_case = 3;
    s.indent_select = 5;
    expect_cases({{"widths", "subroutine s\nif (a) then\ndo\nselect case (k)\ncase (1)\nx = 1\nend select\nend do\nend if\nend subroutine s\n",
                   "subroutine s\n  if (a) then\n      do\n       select case (k)\n         case (1)\n            x = 1\n       end select\n      end do\n  end if\nend subroutine s\n"}},
                 s);
    Settings restart = indent_only();
    restart.indent_contains_restart = true;
    expect_cases({{"contains restart", "module m\ncontains\nsubroutine s\nx = 1\nend subroutine s\nend module m\n",
                   "module m\ncontains\nsubroutine s\n   x = 1\nend subroutine s\nend module m\n"}},
                 restart);
}

TEST(IndentOnly, AlignParen) {
    Settings s = indent_only();
    s.align_paren = 1;
    expect_cases(
        {
            {"aligns at the first argument", "call f(a, &\nb)\n", "call f(a, &\n       b)\n"},
            {"no open bracket: continuation column", "x = f(a) + &\ny\n", "x = f(a) + &\n   y\n"},
            {"nested brackets", "x = g(a, h(b, &\nc), &\nd)\n", "x = g(a, h(b, &\n           c), &\n      d)\n"},
            {"label shifts the first line's code", "10 call f(a, &\nb)\n", "10 call f(a, &\n          b)\n"},
        },
        s);
    // After a line that closed all its brackets, the next line's bracket is
    // found where that line is written, not shifted by the statement's base.
    Settings two = s;
    two.indent_procedure = 2;
    EXPECT_EQ(indent("program p\ny = f(a) + &\ng(b, &\nc)\nend program p\n", two),
              "program p\n  y = f(a) + &\n     g(b, &\n       c)\nend program p\n");
    // A Hollerith constant switches alignment and whitespace reduction off.
    Settings both = s;
    both.reduce_whitespace = 1;
    EXPECT_EQ(indent("call f(4habcd,   &\nx)\n", both), "call f(4habcd,   &\n   x)\n");
    EXPECT_EQ(indent("call f(abcd,   &\nx)\n", both), "call f(abcd, &\n       x)\n");
    EXPECT_EQ(indent("call   f(a,    b)  ! c\n", both), "call f(a, b) ! c\n");
    // compilers continue a Hollerith constant over its final '&': the next
    // line's blanks may be part of it
    EXPECT_EQ(indent("call f(6Hij&\n  k  l)\nx  =  1\n", both), "call f(6Hij&\nk  l)\nx = 1\n");
    EXPECT_EQ(indent("call f(6Hij&\n! note\n  k  l)\n", both), "call f(6Hij&\n! note\nk  l)\n");
}

TEST(IndentOnly, RefactorEnd) {
    Settings s = indent_only();
    s.refactor_end = true;
    expect_cases(
        {
            {"lone end", "subroutine s\nx = 1\nend\n", "subroutine s\n   x = 1\nend subroutine s\n"},
            {"trailing comment kept", "subroutine s\nend   ! done\n", "subroutine s\nend subroutine s ! done\n"},
            {"continued end untouched", "subroutine s\nend &\n& subroutine\n", "subroutine s\nend &\n& subroutine\n"},
            {"shared line untouched", "subroutine s\nend ; continue\n", "subroutine s\nend ; continue\n"},
            {"abstract interface untouched",
             "abstract interface\nsubroutine f()\nend\nend\n",
             "abstract interface\n   subroutine f()\n   end subroutine f\nend\n"},
            {"the label stays", "subroutine s\n100 end\n", "subroutine s\n100 end subroutine s\n"},
            {"a missing name is added", "module m\nEND MODULE\n", "module m\nend module m\n"},
            {"a submodule of a submodule gets its own name", "submodule (m:p) c\nend\n",
             "submodule (m:p) c\nend submodule c\n"},
            {"text from the bracket is kept", "module m\ninterface operator(+)\nend interface operator(+)\nend module m\n",
             "module m\n   interface operator(+)\n   end interface operator(+)\nend module m\n"},
            {"another unit's end is left", "function f()\nend subroutine f\n", "function f()\nend subroutine f\n"},
            {"never shortened to a construct's end", "module m\nif (x) then\nend subroutine s\n",
             "module m\n   if (x) then\n   end subroutine s\n"},
            {"an operator interface gets no name", "interface operator(+)\nend interface\n",
             "interface operator(+)\nend interface\n"},
            {"an assignment interface gets no name", "interface Assignment (=)\nend\n",
             "interface Assignment (=)\nend interface\n"},
            {"a generic interface gets its name", "interface swap\nend\n", "interface swap\nend interface swap\n"},
            {"opener in a branch closed before the end",
             "#ifdef A\nsubroutine s1\n#else\nsubroutine s2\n#endif\nend\n",
             "#ifdef A\nsubroutine s1\n#else\nsubroutine s2\n#endif\nend\n"},
            {"end inside a branch of the opener's body",
             "subroutine s\n#ifdef A\ncall a\nend\n#else\ncall b\nend\n#endif\n",
             "subroutine s\n#ifdef A\n   call a\nend subroutine s\n#else\n   call b\nend subroutine s\n#endif\n"},
            // written without those blanks, it must be completed the same on the next run
            {"blanks between sentinel and end", "module m\n!$ \t end\n", "module m\n!$ end module m\n"},
            {"opener and end in one branch",
             "#if X\nsubroutine s\nend\n#endif\n", "#if X\nsubroutine s\nend subroutine s\n#endif\n"},
            // a form feed after an open quote belongs to the string, which the
            // completed text would cut short
            {"a string left open with form feeds untouched", "subroutine s\nend subroutine s('\f\f\n",
             "subroutine s\nend subroutine s('\f\f\n"},
        },
        s);
    Settings upper = s;
    upper.refactor_end_upcase = true;
    EXPECT_EQ(indent("subroutine Solve\nend\n", upper), "subroutine Solve\nEND SUBROUTINE Solve\n");
}

TEST(IndentOnly, IndentationDisabledStillTracksLastValues) {
    Settings s = indent_only();
    s.indent_enabled = false;
    auto result = format_indent_only("program p\n  x = 1   \n      end program p", s);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->text, "program p\n  x = 1\n      end program p\n");
    EXPECT_EQ(result->last_usable, 3u);
}

}  // namespace
}  // namespace kelvarine

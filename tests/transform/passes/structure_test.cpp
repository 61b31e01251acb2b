/*
 * Tests four text passes: rejoining names split over continuation lines, dropping doubled
 * parentheses, writing "::" into declarations, and removing a RETURN that ends a procedure. It
 * also tests two helpers, trailing_identifier and join_lines_bytes. Each pass runs through a small
 * wrapper that builds a Document keeping every line's own ending, runs the pass, optionally hands
 * back its PassOutcome and renders the text with those endings. The declaration and RETURN passes
 * also take a syntax analysis, and RETURN removal takes scopes as well; the wrappers build these
 * from the document before the pass edits it.
 */
#include "transform/passes/structure.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "support/case_texts.hpp"
#include "support/gfortran_check.hpp"
#include "support/pass_documents.hpp"

namespace kelvarine {
namespace {

using test::analyse_document;
using test::document_keeping_endings;
using test::render_with_own_endings;

// One input text paired with the exact text the pass must render from it.
struct TextCase {
    std::string input;
    std::string expected;
};

// Runs rejoin_split_names on text whose lines keep their own endings. The outcome is written only
// when a pointer is given, so callers that check just the text may pass none.
std::string rejoined(const std::string& text, PassOutcome* outcome = nullptr) {
    Document document = document_keeping_endings(text);
    const PassOutcome result = rejoin_split_names(document);
    if (outcome) *outcome = result;
    return render_with_own_endings(document);
}

// Blanks after a trailing '&' and indentation before a leading '&' vanish. In "x = al&  \n
// &p&\n&h&\n\t&a + 1", for example, four lines collapse into the single line "x = alpha + 1". A
// comment, a string or a Hollerith constant earlier on the line does not stop the join.
TEST(RejoinSplitNames, JoinsANameSplitOverLinesInOneGo) {
    const TextCase cases[] = {
        {"x = al&\n&pha\n", "x = alpha\n"},
        {"x = al&\n    &pha\n", "x = alpha\n"},
        {"x = al&  \n  &p&\n&h&\n\t&a + 1\n", "x = alpha + 1\n"},
        {"x = al&\n&pha ! the comment stays\n", "x = alpha ! the comment stays\n"},
        {"s = 'it''s' // al&\n&pha\n", "s = 'it''s' // alpha\n"},
        {"x = 2h!a + al&\n&pha\n", "x = 2h!a + alpha\n"},
        {"call s(a_&\n       &1, b)\n", "call s(a_1, b)\n"},
    };
    for (const TextCase& c : cases) {
        // The outcome starts at a value other than the one expected, so the check proves the pass
        // wrote it.
        PassOutcome outcome = PassOutcome::Unchanged;
        EXPECT_EQ(rejoined(c.input, &outcome), c.expected) << c.input;
        EXPECT_EQ(outcome, PassOutcome::LinesAddedOrRemoved) << c.input;
    }
}

// Each text must come back byte for byte with Unchanged. Each comment names what keeps that text
// from being a split name.
TEST(RejoinSplitNames, LeavesLinesThatAreNoSplitName) {
    const std::string cases[] = {
        "x = al &\n&pha\n",              // a blank before the '&'
        "x = al&\n& pha\n",              // a blank after the leading '&'
        "x = al& ! split\n&pha\n",       // a comment on the first line
        "s = 'ab&\n&cd'\n",              // the '&' lies inside a string
        "x = al&\n\n&pha\n",             // an empty line between
        "x = al&\n! c\n&pha\n",          // a comment line between
        "x = al&\n#ifdef X\n&pha\n",     // a preprocessor line next
        "#define X al&\n&pha\n",         // a preprocessor line first
        "#define X a \\\n  b&\n&c\n",    // the backslash takes the next line into the directive
        "&\n&a\n",                       // the '&' is the first byte
        "x = (a)&\n&b\n",                // no name byte before the '&'
        "x = a&\n&(b)\n",                // no name byte after the '&'
        "x = al&",                       // nothing follows
        "!$ x = al&\n!$&pha\n",          // conditional lines are comments to this scan
    };
    for (const std::string& text : cases) {
        // Seeded with LinesEdited, so an Unchanged result can only come from the pass.
        PassOutcome outcome = PassOutcome::LinesEdited;
        EXPECT_EQ(rejoined(text, &outcome), text) << text;
        EXPECT_EQ(outcome, PassOutcome::Unchanged) << text;
    }
}

// The joined line ends as its last absorbed line did. In the second case the endings are "\r\n",
// "\n" and "\r\n", and the join keeps the final "\r\n". In the first case the last line has no
// ending, so the joined line has none.
TEST(RejoinSplitNames, AJoinedLineTakesTheEndingOfTheLastLineItAbsorbed) {
    const TextCase cases[] = {
        {"x = al&\r\n&pha", "x = alpha"},
        {"x = al&\r\n&p&\n&ha\r\ny = 1\n", "x = alpha\r\ny = 1\n"},
        {"a = b\r\nx = al&\n&pha\r\n", "a = b\r\nx = alpha\r\n"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(rejoined(c.input), c.expected) << c.input;

    // Without per-line endings the text keeps whether it ended in a newline.
    Document document = document_from_text("x = al&\n&pha");
    rejoin_split_names(document);
    EXPECT_EQ(render_document(document), "x = alpha");
}

// The first line is 125 bytes, and the joined code would be 4 + 120 + 20 + 4 = 148 bytes, past
// column 132, so the lines stay apart. The long first line is already 134 bytes, so joining loses
// nothing. In the commented case the code ends at byte 129, and only the comment runs past the
// column.
TEST(RejoinSplitNames, KeepsLinesApartThatWouldPassColumn132Together) {
    const std::string first = "x = " + std::string(120, 'a') + "&\n";
    const std::string second = "&" + std::string(20, 'b') + " + 1\n";
    EXPECT_EQ(rejoined(first + second), first + second);
    // Code that did not fit before is joined as usual.
    const std::string long_first = "x = " + std::string(130, 'a') + "&\n";
    EXPECT_EQ(rejoined(long_first + second), "x = " + std::string(130, 'a') + std::string(20, 'b') + " + 1\n");
    // A comment may pass the column.
    const std::string commented = "&" + std::string(5, 'b') + " ! " + std::string(40, 'c') + "\n";
    EXPECT_EQ(rejoined(first + commented),
              "x = " + std::string(120, 'a') + std::string(5, 'b') + " ! " + std::string(40, 'c') + "\n");
}

// A chain of 102 lines, each passing the name on, must end as one line holding all 100 'b' bytes
// between "a" and "c".
TEST(RejoinSplitNames, JoinsANameSplitOverManyLines) {
    std::string text = "x = a&\n";
    for (int i = 0; i < 100; ++i) text += "&b&\n";
    text += "&c\n";
    EXPECT_EQ(rejoined(text), "x = a" + std::string(100, 'b') + "c\n");
}

// Runs remove_redundant_parens under the same wrapper pattern as rejoined.
std::string without_redundant_parens(const std::string& text, PassOutcome* outcome = nullptr) {
    Document document = document_keeping_endings(text);
    const PassOutcome result = remove_redundant_parens(document);
    if (outcome) *outcome = result;
    return render_with_own_endings(document);
}

// Nested doubles collapse to one pair, so "((((z))))" becomes "(z)". In "3h((a + ((b))" the
// Hollerith constant takes the three bytes "((a", so only "((b))" shrinks. Text after '!' is never
// touched. A pair split over continuation lines loses its inner brackets on whichever lines they
// sit.
TEST(RemoveRedundantParens, RemovesTheInnerPairOfADoubledCondition) {
    const TextCase cases[] = {
        {"x = ((a + b))\n", "x = (a + b)\n"},
        {"y = (((z)))\n", "y = (z)\n"},
        {"y = ((((z))))\n", "y = (z)\n"},
        {"if ((a .and. b)) then\n", "if (a .and. b) then\n"},
        {"do while ((k < n))\n", "do while (k < n)\n"},
        {"else if ((a)) then\n", "else if (a) then\n"},
        {"elseif ((a)) then\n", "elseif (a) then\n"},
        {"if (a == ((b))) x = ((c))\n", "if (a == (b)) x = (c)\n"},
        {"x = a(i) + ((b))\n", "x = a(i) + (b)\n"},
        {"x = ((&\n  &a + b))\n", "x = (&\n  &a + b)\n"},
        {"x = ((a + b) &\n  & )\n", "x = (a + b &\n  & )\n"},
        {"if &\n  ((a)) x = 1\n", "if &\n  (a) x = 1\n"},
        {"x = 3h((a + ((b))\n", "x = 3h((a + (b)\n"},
        {"x = ((a)) ! ((b))\r\n", "x = (a) ! ((b))\r\n"},
    };
    for (const TextCase& c : cases) {
        PassOutcome outcome = PassOutcome::Unchanged;
        EXPECT_EQ(without_redundant_parens(c.input, &outcome), c.expected) << c.input;
        EXPECT_EQ(outcome, PassOutcome::LinesEdited) << c.input;
    }
}

// Each text must stay as it is: single pairs, call arguments, strings, comments, directives,
// pointer assignments, unbalanced brackets and the text after END IF.
TEST(RemoveRedundantParens, KeepsParenthesesThatMeanSomething) {
    const std::string cases[] = {
        "x = (a)\n",
        "x = ((a) + (b))\n",
        "call foo((x))\n",
        "y = f((x))\n",
        // Around a whole argument or subscript they pass a value, not the
        // variable, whatever the name is otherwise.
        "n = number((k))\n",
        "y = real((a))\n",
        "y = size((a))\n",
        "y = v%c((i))\n",
        "call s(x = ((a)))\n",
        "y = f &\n  &((x))\n",
        "y = f & ! the call goes on\n  &((x))\n",
        "print *, ((i, i = 1, 3))\n",
        "write (*, *) ((x))\n",
        "y = ((c ? a : b))\n",
        "s = '((a))'\n",
        "! x = ((a))\n",
        "#if ((A))\n",
        "#define E(a) \\\n  x = ((a))\n",
        "p => ((x))\n",
        "x = (a)\n((b))\n",
        "x = ((a)\n",
        "x = a))\n",
        // An IF after END opens no condition, written apart or not, so a
        // second run keeps what the first wrote.
        "end if ((a comment))\n",
        "END If ((a))\n",
        "end &\n  & if ((a))\n",
        "endif ((a))\n",
    };
    for (const std::string& text : cases) {
        PassOutcome outcome = PassOutcome::LinesEdited;
        EXPECT_EQ(without_redundant_parens(text, &outcome), text) << text;
        EXPECT_EQ(outcome, PassOutcome::Unchanged) << text;
    }
}

// Text that does not compile may leave brackets open at the end of a
// statement: the next statement's never close them.
TEST(RemoveRedundantParens, NeverPairsTheBracketsOfTwoStatements) {
    // Brackets left open at a line end or a ';' are never closed by the next statement. A bracket
    // inside a statement after ';' is judged within that statement alone.
    const std::string kept[] = {
        "x = ((a\ny = b))\n",
        "x = ((a\n\ny = b))\n",
        "if ((a) then\n  x = 1)\nend if\n",
        "x = ((a; y = b))\n",
        "x = 1; print *, ((i, i = 1, 3))\n",
    };
    for (const std::string& text : kept) {
        PassOutcome outcome = PassOutcome::LinesEdited;
        EXPECT_EQ(without_redundant_parens(text, &outcome), text) << text;
        EXPECT_EQ(outcome, PassOutcome::Unchanged) << text;
    }
    // A comment or blank line inside a continued statement ends nothing, and
    // each statement of a line is judged on its own.
    const TextCase removed[] = {
        {"x = ((a &\n  ! note\n\n  + b))\n", "x = (a &\n  ! note\n\n  + b)\n"},
        {"x = ((a)); y = ((b))\n", "x = (a); y = (b)\n"},
    };
    for (const TextCase& c : removed) EXPECT_EQ(without_redundant_parens(c.input), c.expected) << c.input;
}

// The '&' inside the open string carries it onto the next line, so "((b))" there is string text.
// Once the string closes on its own line, the next line is scanned as code again.
TEST(RemoveRedundantParens, AStringLeftOpenMasksTheLinesAfterIt) {
    EXPECT_EQ(without_redundant_parens("s = 'a&\n&((b))'\n"), "s = 'a&\n&((b))'\n");
    EXPECT_EQ(without_redundant_parens("s = 'a'\nx = ((b))\n"), "s = 'a'\nx = (b)\n");
}

// The position points at the '(' and the name is read backwards over blanks, newlines included.
// With the lower bound at 3 in "if\n  (a)", the name lies below the bound and none is found. In
// "abc(" with bound 1, only "bc" at bytes 1 and 2 is taken.
TEST(TrailingIdentifier, TakesTheNameBeforeAPositionAboveTheBound) {
    struct Case {
        std::string text;
        std::uint64_t position;
        std::uint64_t lower_bound;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"call foo (x)", 9, 0, "foo"},
        {"call foo(x)", 8, 0, "foo"},
        {"x = (a)", 4, 0, std::nullopt},
        {"if\n  (a)", 5, 0, "if"},
        {"if\n  (a)", 5, 3, std::nullopt},
        {"abc(", 3, 1, "bc"},
        {"a_1 (", 4, 0, "a_1"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> word = trailing_identifier(c.text, c.position, c.lower_bound);
        EXPECT_EQ(word.has_value(), c.expected.has_value()) << c.text;
        if (word && c.expected) {
            EXPECT_EQ(*word, *c.expected) << c.text;
        }
    }
}

// n lines give n - 1 breaks and no final newline, so an empty vector gives an empty string and an
// empty line gives two breaks in a row.
TEST(JoinLinesBytes, PutsOneLineBreakBetweenLines) {
    EXPECT_EQ(join_lines_bytes(std::vector<std::string>{}), "");
    EXPECT_EQ(join_lines_bytes(std::vector<std::string>{"a"}), "a");
    EXPECT_EQ(join_lines_bytes(std::vector<std::string>{"a", "", "b"}), "a\n\nb");
}

// Builds Settings with only the mode and the declaration switch set; modernizing is on unless
// asked otherwise.
Settings with_mode(FormatMode mode, bool modernize = true) {
    Settings settings;
    settings.mode = mode;
    settings.modernize_decls = modernize;
    return settings;
}

// The syntax analysis is built from the document before the pass edits it.
std::string modernized(const std::string& text, const Settings& settings, PassOutcome* outcome = nullptr) {
    Document document = document_keeping_endings(text);
    const test::DocumentAnalysis analysis = analyse_document(document);
    const PassOutcome result = modernize_declarations(document, analysis.syntax, settings);
    if (outcome) *outcome = result;
    return render_with_own_endings(document);
}

// NormalizeOnly and Full leave one blank before "::". The canonicalize modes keep the blanks
// already written and put "::" after them, as in "integer   :: x". Names between slashes after
// SAVE or BIND(C) get the "::" too.
TEST(ModernizeDeclarations, WritesTheDoubleColonBetweenTypeAndEntities) {
    struct Case {
        std::string input;
        std::string normalized;    // normalize-only and full
        std::string canonicalized; // the canonicalize modes
    };
    const Case cases[] = {
        {"integer   x\n", "integer :: x\n", "integer   :: x\n"},
        {"REAL*8 Y\r\n", "REAL*8 :: Y\r\n", "REAL*8 :: Y\r\n"},
        {"character*10 s, t(3)\n", "character*10 :: s, t(3)\n", "character*10 :: s, t(3)\n"},
        {"integer x; real   y\n", "integer :: x; real :: y\n", "integer :: x; real   :: y\n"},
        {"integer &\n  & x\n", "integer &\n  & :: x\n", "integer &\n  & :: x\n"},
        {"type(point) p\n", "type(point) :: p\n", "type(point) :: p\n"},
        // Common block names between slashes take the "::" as well.
        {"save /blk/\n", "save :: /blk/\n", "save :: /blk/\n"},
        {"SAVE x, /blk/\n", "SAVE :: x, /blk/\n", "SAVE :: x, /blk/\n"},
        {"bind(c) /blk/\n", "bind(c) :: /blk/\n", "bind(c) :: /blk/\n"},
    };
    for (const Case& c : cases) {
        for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::Full}) {
            PassOutcome outcome = PassOutcome::Unchanged;
            EXPECT_EQ(modernized(c.input, with_mode(mode), &outcome), c.normalized) << c.input;
            EXPECT_EQ(outcome, PassOutcome::LinesEdited) << c.input;
        }
        for (const FormatMode mode : {FormatMode::CanonicalizeOnly, FormatMode::CanonicalizeAndIndent}) {
            EXPECT_EQ(modernized(c.input, with_mode(mode)), c.canonicalized) << c.input;
        }
    }
}

// Declarations that already have "::", function headers, assignments and old-style "/value/"
// initialisers stay as written. A string holding a slash, as in "/'ab/c'/", is still an
// initialiser.
TEST(ModernizeDeclarations, LeavesWhatNeedsNoDoubleColonOrCannotTakeOne) {
    const std::string cases[] = {
        "integer :: x\n",
        "real, dimension(3) :: a\n",
        "integer function f(x)\n",
        "x = 1\n",
        // Old-style initialisers: "::" before them does not compile.
        "integer x /5/\n",
        "real a /1.0/, b /2.0/\n",
        "character*4 c /'ab/c'/\n",
    };
    for (const std::string& text : cases) {
        PassOutcome outcome = PassOutcome::LinesEdited;
        EXPECT_EQ(modernized(text, with_mode(FormatMode::NormalizeOnly), &outcome), text) << text;
        EXPECT_EQ(outcome, PassOutcome::Unchanged) << text;
    }
    // With modernize_decls off, even a declaration that needs "::" is left alone.
    EXPECT_EQ(modernized("integer   x\n", with_mode(FormatMode::NormalizeOnly, false)), "integer   x\n");
}

TEST(ModernizeDeclarations, OldStyleInitialisersStayAndTheResultCompiles) {
    // The compile check needs a gfortran on the path; without one the test is skipped rather than
    // failed.
    if (!test::gfortran_available()) GTEST_SKIP() << "gfortran is needed";
    const std::string input =
        "subroutine s\n  integer x /5/\n  real a /1.0/, b /2.0/\n  integer   y\nend subroutine s\n";
    const std::string expected =
        "subroutine s\n  integer x /5/\n  real a /1.0/, b /2.0/\n  integer   :: y\nend subroutine s\n";
    const std::string output = modernized(input, with_mode(FormatMode::CanonicalizeOnly));
    EXPECT_EQ(output, expected);
    // gfortran reads the output as a file named modernize.f90 and must accept its syntax, so the
    // kept initialisers and the added "::" compile together.
    const test::GfortranRun run = test::gfortran_syntax("modernize.f90", output, {});
    EXPECT_TRUE(run.accepted) << run.diagnostics;
}

// The RETURN pass takes both the syntax analysis and the scopes, built before the document is
// edited.
std::string without_terminal_return(const std::string& text, PassOutcome* outcome = nullptr) {
    Document document = document_keeping_endings(text);
    const test::DocumentAnalysis analysis = analyse_document(document);
    const PassOutcome result = remove_terminal_return(document, analysis.syntax, analysis.scopes);
    if (outcome) *outcome = result;
    return render_with_own_endings(document);
}

// Walking back from the end, blank and comment lines are passed over, so both RETURNs in the third
// case go. In each module procedure, its own last RETURN goes. A line continuing an assignment, or
// a "!$" line, stops the walk.
TEST(RemoveTerminalReturn, RemovesTheReturnThatEndsAProcedure) {
    const TextCase cases[] = {
        {"subroutine s\n  x = 1\n  return\nend subroutine s\n", "subroutine s\n  x = 1\nend subroutine s\n"},
        {"function f()\n  f = 1\n  RETURN  \nend function f\n", "function f()\n  f = 1\nend function f\n"},
        {"subroutine s\n  x = 1\n  return\n\n  ! c\n  return\nend\n", "subroutine s\n  x = 1\n\n  ! c\nend\n"},
        {"subroutine s\r\n  return\r\nend subroutine s", "subroutine s\r\nend subroutine s"},
        {"module m\ncontains\n  subroutine a\n    return\n  end subroutine a\n  subroutine b\n    return\n"
         "  end subroutine b\nend module m\n",
         "module m\ncontains\n  subroutine a\n  end subroutine a\n  subroutine b\n  end subroutine b\nend module m\n"},
        // The RETURN continuing an assignment is a name; the walk stops there.
        {"subroutine s\n  x = y + &\n  return\n  return\nend subroutine s\n",
         "subroutine s\n  x = y + &\n  return\nend subroutine s\n"},
        // A "!$" line is code to an OpenMP compiler: the RETURN above it stays.
        {"subroutine s\n  return\n!$ call t\n  return\nend subroutine s\n",
         "subroutine s\n  return\n!$ call t\nend subroutine s\n"},
    };
    for (const TextCase& c : cases) {
        PassOutcome outcome = PassOutcome::Unchanged;
        EXPECT_EQ(without_terminal_return(c.input, &outcome), c.expected) << c.input;
        EXPECT_EQ(outcome, PassOutcome::LinesAddedOrRemoved) << c.input;
    }
}

// The step builds no analysis for a text none of whose lines begins with
// RETURN: every line it removes is one that does, so such a text loses none.
TEST(RemoveTerminalReturn, RemovesOnlyLinesThatBeginWithTheWord) {
    // Every line the pass would remove must itself pass may_hold_terminal_return. A text that
    // fails the check as a whole must lose no line. The two counters show both branches ran over
    // the shared case texts.
    std::uint64_t removed = 0;
    std::uint64_t skipped = 0;
    const auto check = [&](const std::string& label, const std::string& text) {
        const Document document = document_from_text(text);
        const test::DocumentAnalysis analysis = analyse_document(document);
        const std::vector<std::uint64_t> lines = terminal_return_lines(document, analysis.syntax, analysis.scopes);
        for (const std::uint64_t line : lines) {
            EXPECT_TRUE(may_hold_terminal_return(std::span(document.lines).subspan(line, 1))) << label << line;
        }
        if (!may_hold_terminal_return(document.lines)) {
            EXPECT_TRUE(lines.empty()) << label;
            ++skipped;
        }
        removed += lines.size();
    };
    test::for_each_case_text(check);
    for (const std::string& text : {std::string("subroutine s\n  x = 1\n  Return  \nend subroutine s\n"),
                                    std::string("subroutine s\n  re&\n  &turn\nend subroutine s\n"),
                                    std::string("subroutine s\n\treturn\r\nend\n"),
                                    std::string("subroutine s\n  x = 1\nend subroutine s\n")}) {
        check(text, text);
    }
    // Only a line starting, after blanks or tabs, with the word counts, in any case. The split
    // "re&" and "&turn" lines do not.
    EXPECT_EQ(may_hold_terminal_return(std::vector<std::string>{"x = 1", "  re&", "  &turn", "end"}), false);
    EXPECT_EQ(may_hold_terminal_return(std::vector<std::string>{"x = 1", " \tRETURN", "end"}), true);
    // Both sides are reached: texts that lose a line, and texts the step skips.
    EXPECT_GT(removed, 0u);
    EXPECT_GT(skipped, 0u);
}

// A labelled RETURN, an alternate return, one with a comment, one after ';', one followed by code
// or a "!$" line, one in a program and a split one all stay.
TEST(RemoveTerminalReturn, KeepsEveryOtherReturn) {
    const std::string cases[] = {
        "subroutine s\n10 return\nend subroutine s\n",
        "subroutine s(*)\n  return 1\nend subroutine s\n",
        "subroutine s\n  return ! done\nend subroutine s\n",
        "subroutine s\n  x = 1; return\nend subroutine s\n",
        "subroutine s\n  return\n  x = 1\nend subroutine s\n",
        "program p\n  x = 1\n  return\nend program p\n",
        "subroutine s\n  return\n!$ x = 1\nend subroutine s\n",
        "subroutine s\n  re&\n  &turn\nend subroutine s\n",
    };
    for (const std::string& text : cases) {
        PassOutcome outcome = PassOutcome::LinesEdited;
        EXPECT_EQ(without_terminal_return(text, &outcome), text) << text;
        EXPECT_EQ(outcome, PassOutcome::Unchanged) << text;
    }
}

}  // namespace
}  // namespace kelvarine

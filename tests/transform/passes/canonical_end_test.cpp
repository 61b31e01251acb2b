/*
 * Tests complete_end_statements, which turns a bare END closing a program unit or interface into a
 * full END with the unit's kind and name. Each input is parsed with its line endings kept. The
 * pass edits the document in place, and the result is rendered with each line's own ending so that
 * CRLF input compares byte for byte. The pass should report LinesEdited when it completes an END
 * and Unchanged otherwise. It leaves compound, continued, mismatched and already complete ENDs
 * alone, and also any END whose completion would go past column 132.
 */
#include "transform/passes/canonical_end.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/gfortran_check.hpp"
#include "support/pass_documents.hpp"

namespace kelvarine {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

// Canonicalize-only mode with END refactoring on by default. With upcase set, the added words are
// written in capitals, while the unit name keeps its spelling.
Settings end_settings(bool refactor_end = true, bool upcase = false) {
    Settings settings;
    settings.mode = FormatMode::CanonicalizeOnly;
    settings.refactor_end = refactor_end;
    settings.refactor_end_upcase = upcase;
    return settings;
}

std::string completed(const std::string& text, const Settings& settings, PassOutcome* outcome = nullptr) {
    Document document = test::document_keeping_endings(text);
    Result<PassOutcome, FormatError> result = complete_end_statements(document, settings);
    EXPECT_TRUE(result.ok()) << text;
    // The outcome is copied only on success, so a failed run leaves the caller's value untouched.
    if (outcome && result.ok()) *outcome = *result;
    return test::render_with_own_endings(document);
}

TEST(CompleteEndStatements, CompletesABareProgramUnitEnd) {
    const Case cases[] = {
        {"subroutine s\nend\n", "subroutine s\nend subroutine s\n"},
        {"module m\ncontains\n  function f()\n    f = 1\n  end\nend\n",
         "module m\ncontains\n  function f()\n    f = 1\n  end function f\nend module m\n"},
        {"subroutine s\r\n    end   ! done\r\n", "subroutine s\r\n    end subroutine s   ! done\r\n"},
        {"program p\nEND\n", "program p\nend program p\n"},
        {"interface operator(+)\nend\n", "interface operator(+)\nend interface\n"},
        // The label stays on the completed END.
        {"subroutine s\n100 end\n", "subroutine s\n100 end subroutine s\n"},
        {"subroutine s\n  100   end ! done\n", "subroutine s\n  100 end subroutine s ! done\n"},
    };
    for (const Case& c : cases) {
        // Starting from the opposite outcome proves that the pass actually reports LinesEdited.
        PassOutcome outcome = PassOutcome::Unchanged;
        EXPECT_EQ(completed(c.input, end_settings(), &outcome), c.expected) << c.input;
        EXPECT_EQ(outcome, PassOutcome::LinesEdited) << c.input;
    }
    EXPECT_EQ(completed("subroutine s\nend\n", end_settings(true, true)), "subroutine s\nEND SUBROUTINE s\n");
}

TEST(CompleteEndStatements, LeavesEverythingElse) {
    // An indent of 100 spaces, plus "end subroutine " and a 60-letter name, gives 175 columns,
    // which is over 132, so this END stays bare.
    const std::string long_name(60, 'n');
    const std::string cases[] = {
        "subroutine s\nend subroutine s\n",
        "subroutine s\n  x = 1; end\n",
        "subroutine s\n  e&\n  &nd\n",
        "subroutine s\nend function f\n",
        "abstract interface\nend\n",
        "do i = 1, 2\nend do\n",
        // Code that fits in 132 columns is not pushed past them.
        "subroutine " + long_name + "\n" + std::string(100, ' ') + "end\n",
    };
    for (const std::string& text : cases) {
        PassOutcome outcome = PassOutcome::LinesEdited;
        EXPECT_EQ(completed(text, end_settings(), &outcome), text) << text;
        EXPECT_EQ(outcome, PassOutcome::Unchanged) << text;
    }
    // With refactor_end off, even a plain bare END is left as it is.
    EXPECT_EQ(completed("subroutine s\nend\n", end_settings(false)), "subroutine s\nend\n");
}

TEST(CompleteEndStatements, ALabelledEndStaysABranchTarget) {
    const std::string input = "subroutine s(i)\n  integer :: i\n  if (i > 0) goto 100\n  print *, i\n100 end\n";
    const std::string expected =
        "subroutine s(i)\n  integer :: i\n  if (i > 0) goto 100\n  print *, i\n100 end subroutine s\n";
    const std::string output = completed(input, end_settings());
    EXPECT_EQ(output, expected);
    // gfortran checks that the completed, labelled END still compiles as the GOTO target. Without
    // gfortran, only the text comparison runs.
    if (!test::gfortran_available()) GTEST_SKIP() << "gfortran is needed";
    const test::GfortranRun run = test::gfortran_syntax("labelled_end.f90", output, {});
    EXPECT_TRUE(run.accepted) << run.diagnostics;
}

}  // namespace
}  // namespace kelvarine

/*
 * These tests check normalize_continuation_markers through run_markers, which returns the rendered
 * text and the outcome. The tests cover a table of input and expected pairs, the given examples,
 * outcome reporting, and a second sweep that changes nothing. They also probe
 * continuation_splits_token directly, and run a fixture of split tokens that must come out
 * unchanged and be accepted by gfortran both before and after.
 */
#include "transform/passes/continuations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "source/buffer.hpp"
#include "support/fixtures.hpp"
#include "support/gfortran_check.hpp"
#include "transform/document.hpp"

namespace kelvarine {
namespace {

struct MarkerRun {
    std::string text;
    PassOutcome outcome = PassOutcome::Unchanged;
};

// The sweep over a text, with the line records of that same text.
MarkerRun run_markers(std::string_view text) {
    // The line records come from the document's LF text, not the raw input, so their indices line
    // up with the document's lines even for CRLF input.
    Document document = document_from_text(text);
    const std::string analysed = document_lf_text(document);
    const auto buffer = source_buffer_new(analysed);
    EXPECT_TRUE(buffer.ok());
    MarkerRun run;
    run.outcome = normalize_continuation_markers(document, buffer->lines);
    run.text = render_document(document);
    return run;
}

struct MarkerCase {
    const char* name;
    const char* input;
    const char* expected;
};

TEST(ContinuationMarkers, GiveEveryMarkerItsOneForm) {
    // Hollerith counts decide what is text. In "3Hab       &", the constant takes the three bytes
    // "ab ", so one blank stays as text and the layout blanks shrink to the single blank before
    // '&', giving "3Hab  &". In "8Habc     &", all eight bytes are text, so one layout blank is
    // added.
    const MarkerCase cases[] = {
        {"operator directly before the marker", "x = a+&\n  b\n", "x = a+ &\n  b\n"},
        {"many blanks before the marker", "x = a +     &\n  b\n", "x = a + &\n  b\n"},
        {"the gap and comment after the marker stay", "x = a +&   ! why\n  b\n", "x = a + &   ! why\n  b\n"},
        {"leading marker and its blanks go, indentation stays", "x = a + &\n    &   b\n", "x = a + &\n    b\n"},
        {"both markers of one line", "x = a+&\n  &b+&\n  &c\n", "x = a+ &\n  b+ &\n  c\n"},
        {"comment and blank lines between are transparent", "x = a+&\n! note\n\n  & b\n",
         "x = a+ &\n! note\n\n  b\n"},
        {"a marker and a comment become a comment line", "x = a + &\n  & ! c\n  b\n", "x = a + &\n  ! c\n  b\n"},
        {"a lone marker keeps its '&' and loses its indentation", "x = a + &\n    &\n  b\n", "x = a + &\n &\n  b\n"},
        {"a leading marker before a preprocessor mark stays", "x = a + &\n  & #b\n", "x = a + &\n  & #b\n"},
        {"a line that does not continue keeps a leading '&'", "x = 1\n  & b\n", "x = 1\n  & b\n"},
        {"a split name stays as written", "x = al&\n&pha\n", "x = al&\n&pha\n"},
        {"a continued string stays as written", "s = 'abc&\n  &def'\n", "s = 'abc&\n  &def'\n"},
        {"a line that starts inside a string keeps its trailing marker", "s = 'abc&\n  &def' //&\n  & 'g'\n",
         "s = 'abc&\n  &def' //&\n  'g'\n"},
        {"a Hollerith constant over two lines", "call f(6Habcd&\n&ef)\n", "call f(6Habcd&\n&ef)\n"},
        // `8Habc     ` is eight bytes: its blanks are text, the one after them layout.
        {"a Hollerith constant's blanks before the marker stay", "call f(8Habc     &\n  , 1)\n",
         "call f(8Habc      &\n  , 1)\n"},
        {"and layout blanks after them go", "call f(3Hab       &\n  , 1)\n", "call f(3Hab  &\n  , 1)\n"},
        {"a constant ending in its one blank still gets the marker's", "call f(3Hab &\n  , 1)\n",
         "call f(3Hab  &\n  , 1)\n"},
        {"in a FORMAT statement too", "10 format(8Hvalue   &\n   , i4)\n", "10 format(8Hvalue    &\n   , i4)\n"},
        {"on a \"!$\" line too", "!$ call f(8Habc     &\n!$ , 1)\n", "!$ call f(8Habc      &\n!$ , 1)\n"},
        {"a constant before a string", "call f(2Ha , 'b'   &\n  , 1)\n", "call f(2Ha , 'b' &\n  , 1)\n"},
        {"conditional line with '!$&'", "!$ x = a+&\n!$&  b\n", "!$ x = a+ &\n!$ b\n"},
        {"conditional line with '!$ &'", "!$ x = a + &\n!$   & b\n", "!$ x = a + &\n!$   b\n"},
        {"conditional '!$&' before another '&' stays", "!$ x = a + &\n!$& & b\n", "!$ x = a + &\n!$& & b\n"},
        {"a conditional lone '&' still continues its line", "!$ x = a + &\n!$&\n!$ b\n",
         "!$ x = a + &\n!$  &\n!$ b\n"},
        {"a conditional '&' before a comment too", "!$ x = a + &\n!$   & ! c\n!$ b\n",
         "!$ x = a + &\n!$  & ! c\n!$ b\n"},
        {"plain line after a continued conditional line", "!$ x = a+&\n  & b\n", "!$ x = a+ &\n  & b\n"},
        {"conditional line after a continued plain line", "x = a + &\n!$ & b\n  c\n", "x = a + &\n!$ & b\n  c\n"},
        {"directive lines are not code lines", "!$omp parallel&\n!$omp& private(i)\n",
         "!$omp parallel&\n!$omp& private(i)\n"},
        {"a join that makes no token", "x = f(a)&\n&+ b\n", "x = f(a) &\n+ b\n"},
    };
    // Each case runs from a fresh document, so no case depends on another.
    for (const MarkerCase& c : cases) {
        EXPECT_EQ(run_markers(c.input).text, c.expected) << c.name;
    }
}

TEST(ContinuationMarkers, TheGivenExamplesComeOutInTheirOneForm) {
    EXPECT_EQ(run_markers("program p\n  x = a + &\n    &   b\nend program p\n").text,
              "program p\n  x = a + &\n    b\nend program p\n");
    EXPECT_EQ(run_markers("program p\n  x = a +&\n      b\nend program p\n").text,
              "program p\n  x = a + &\n      b\nend program p\n");
}

TEST(ContinuationMarkers, ReportWhetherTheyChangedALine) {
    // A marker already in its one form reports Unchanged. A missing blank before '&' reports
    // LinesEdited, and an empty text reports Unchanged.
    EXPECT_EQ(run_markers("x = a + &\n  b\n").outcome, PassOutcome::Unchanged);
    EXPECT_EQ(run_markers("x = a+&\n  b\n").outcome, PassOutcome::LinesEdited);
    EXPECT_EQ(run_markers("").outcome, PassOutcome::Unchanged);
}

// The inputs include a lone marker, a marker turned into a comment line, conditional lines and
// Hollerith constants. Running the first sweep's output again must give the same text and report
// Unchanged.
TEST(ContinuationMarkers, SecondSweepChangesNothing) {
    const char* inputs[] = {
        "x = a+&\n  &b+&   ! c\n  &c\n",
        "x = a + &\n  & ! c\n  b\n",
        "x = a + &\n    &\n  b\n",
        "!$ x = a+&\n!$&  b\n",
        "!$ x = a + &\n!$&\n!$ b\n",
        "!$ x = a + &\n!$& ! c\n!$ b\n",
        "call f(8Habc     &\n  , 1)\n",
        "call f(4Habcd&\n  , 1)\n",
    };
    for (const char* input : inputs) {
        const MarkerRun once = run_markers(input);
        const MarkerRun twice = run_markers(once.text);
        EXPECT_EQ(twice.text, once.text) << input;
        EXPECT_EQ(twice.outcome, PassOutcome::Unchanged) << input;
    }
}

TEST(ContinuationSplitsToken, AsksTheTokenizerWhetherTheJoinIsInsideAToken) {
    // Each row joins a line ending in '&' to a line starting with '&'. The answer is true when the
    // bytes on either side of the join would form one token, as "al" and "pha" form "alpha". A
    // blank at the join, a next line with no leading '&', an open string, or an '&' that sits
    // inside a comment gives false.
    struct Case {
        const char* a;
        const char* b;
        bool splits;
    };
    const Case cases[] = {
        {"x = al&", "&pha", true},
        {"print *, al& ! c", "&pha", true},  // a trailing comment on the first line changes nothing
        {"x = a *&", "&* b", true},
        {"x = 1.&", "&5e0", true},
        {"print *, \"x\" /&", "&/ \"y\"", true},
        {"p =&", "&> q", true},
        {"if (a .and&", "&. b) x = 1", true},
        {"x = 'it'&", "&'s'", true},  // a doubled quote inside one string
        {"print *, ck_&", "&'abc'", true},
        {"!$ x = al&", "!$&pha", true},
        {"9&", "&elseif(x) f", true},  // name bytes meeting at the join
        {"real*8&", "&x", true},
        {"  y = al&  ", "   &pha", true},
        {"x = al &", "&pha", false},
        {"x = al&", "& pha", false},
        {"x = al&", "pha", false},
        {"x = al&", "&", false},
        {"x = f(a)&", "&+ b", false},
        {"x = a+&", "&b", false},
        {"s = 'abc&", "&def'", false},
        {"&", "&x", false},
        {"", "&x", false},
        {"x = al", "&pha", false},
        {"x = al! c &", "&pha", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(continuation_splits_token(c.a, c.b), c.splits) << c.a << " / " << c.b;
    }
}

TEST(ContinuationMarkers, SplitTokensFixtureComesOutAsWrittenAndCompiles) {
    // The fixture must come through byte for byte with an Unchanged outcome.
    const std::string input = test::read_fixture("continuations/split_tokens.f90");
    const MarkerRun run = run_markers(input);
    EXPECT_EQ(run.text, input);
    EXPECT_EQ(run.outcome, PassOutcome::Unchanged);

    // The test asserts that gfortran is present, so a missing compiler fails the test rather than
    // skipping it.
    ASSERT_TRUE(test::gfortran_available()) << "gfortran is needed; `make deps` installs it";
    // The flags are derived once from the file name and the input, and the same flags are used for
    // both compiler runs, so the two runs differ only in the text.
    const test::GfortranFlags flags = test::gfortran_flags_for("split_tokens.f90", input);
    const test::GfortranRun before = test::gfortran_syntax("split_tokens.f90", input, flags);
    EXPECT_TRUE(before.accepted) << before.diagnostics;
    const test::GfortranRun after = test::gfortran_syntax("split_tokens.f90", run.text, flags);
    EXPECT_TRUE(after.accepted) << after.diagnostics;
}

}  // namespace
}  // namespace kelvarine

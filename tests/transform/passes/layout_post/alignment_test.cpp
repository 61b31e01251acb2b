/*
 * Checks the post-layout alignment passes on Fortran text: align_declarations brings the top-level
 * "::" of a run of declarations to one shared column with one blank after it, and align_comments
 * lines up trailing "!" comments that share a column. Most cases build a Document from text, run
 * one pass and compare the rendered text. The scanning helpers are threaded line by line with a
 * TokenizerState and a ColonContext, and are checked directly: anchors, continuation, preprocessor
 * masks, and the quick scan against the full one. Randomized properties compare
 * blank_changes_keep_declaration_runs with a line-by-line reference and with running the pass
 * again.
 */
#include "transform/passes/layout_post/alignment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/pass_documents.hpp"
#include "support/random_picks.hpp"
#include "support/test_paths.hpp"
#include "transform/document.hpp"
#include "transform/passes/layout_post/lines.hpp"

namespace kelvarine {
namespace {

// Wrap is off so line_length never moves a column. Comment alignment is turned on because its
// default is off, as OffByDefault shows. Declaration alignment keeps its default, which is on, as
// OffLeavesTheLines shows by turning it off.
Settings settings_without_wrap() {
    Settings settings;
    settings.wrap = false;
    settings.align_comments = true;
    return settings;
}

// Holds the rendered text and whether the pass reported a change of line length; resized stays
// false when the pass fails.
struct Aligned {
    std::string text;
    bool resized = false;
};

// Runs one declaration pass on a fresh Document. A failed Result is recorded as a test failure but
// the text is still rendered, and *resized is only read when the Result is ok.
Aligned aligned_declarations(std::string_view text, const Settings& settings) {
    Document document = document_from_text(text);
    Result<bool, FormatError> resized = align_declarations(document, settings);
    EXPECT_TRUE(resized.ok());
    return Aligned{render_document(document), resized.ok() && *resized};
}

// Runs the comment pass and renders the Document; the Status carries no value, so only success is
// checked.
std::string aligned_comments(std::string_view text, const Settings& settings) {
    Document document = document_from_text(text);
    EXPECT_TRUE(align_comments(document, settings).ok());
    return render_document(document);
}

// One table row; name is streamed into the failure message so a failing row can be told apart.
struct Case {
    const char* name;
    const char* input;
    const char* expected;
};

TEST(AlignDeclarations, MovesDoubleColonsLeftToOneColumnAndGivesOneBlankAfter) {
    // The column is the longest type-spec plus one blank, so padding only shrinks. In the first
    // row "real(kind=8)" is 12 characters, so "::" lands at index 13 and "integer" (7) gets 6
    // blanks. In the split-run rows "character(len=20)" would need column 18, so that run is
    // aligned apart and the first run stays at 8.
    const Case cases[] = {
        {"same column after extra blanks moves left together",
         "integer          ::  a\nreal(kind=8)     ::b\n",
         "integer      :: a\nreal(kind=8) :: b\n"},
        {"one blank after each type-spec: nothing moves right",
         "integer :: a\nreal(kind=8) :: b\n",
         "integer :: a\nreal(kind=8) :: b\n"},
        {"a lone declaration without blanks", "integer::n\n", "integer :: n\n"},
        {"a lone declaration with several blanks", "integer    ::    n\n", "integer :: n\n"},
        {"tabs around the double colon", "integer\t::\tn\n", "integer :: n\n"},
        {"runs across a blank line and a comment join when they can by shrinking",
         "integer    :: a\nlogical    :: l\n\n! reals\nreal       :: r\n",
         "integer :: a\nlogical :: l\n\n! reals\nreal    :: r\n"},
        {"a second run whose type would push the column right is aligned apart",
         "integer    :: a\nlogical    :: l\n\ncharacter(len=20) :: s\nreal              :: r\n",
         "integer :: a\nlogical :: l\n\ncharacter(len=20) :: s\nreal              :: r\n"},
        {"a comment line inside a block is passed over",
         "integer      :: a\n! between\nreal(kind=8)   :: b\n",
         "integer      :: a\n! between\nreal(kind=8) :: b\n"},
        {"a code line ends the block",
         "integer      :: a\nx = 1\nreal   :: b\n",
         "integer :: a\nx = 1\nreal :: b\n"},
        {"a preprocessor line ends the block",
         "integer   :: a\n#ifdef X\nreal      :: b\n#endif\n",
         "integer :: a\n#ifdef X\nreal :: b\n#endif\n"},
        {"preprocessor lines inside a continued declaration do not",
         "integer              :: a, &\n#ifdef X\n                        b, &\n#endif\n                        c\n"
         "real                 :: r\n",
         "integer :: a, &\n#ifdef X\n                        b, &\n#endif\n                        c\n"
         "real    :: r\n"},
        {"continuation lines of a member are passed over",
         "integer        :: a, &\n   b\nreal(kind=8)    :: c\n",
         "integer      :: a, &\n   b\nreal(kind=8) :: c\n"},
        {"a declaration continued onto a line that holds its double colon",
         "integer, &\n   dimension(3) ::   v\n",
         "integer, &\n   dimension(3) :: v\n"},
        {"nothing before the double colon", ":: x\n", ":: x\n"},
        {"nothing after the double colon", "integer ::   \n", "integer ::   \n"},
        {"a double colon in a comment", "x = 1 ! a :: b\n", "x = 1 ! a :: b\n"},
        {"a double colon in a string", "print *, 'a   ::   b'\n", "print *, 'a   ::   b'\n"},
        {"an at-sign context governs the double colon", "y = a @ b   ::   c\n", "y = a @ b   ::   c\n"},
        {"a comma closes the at-sign context", "y = @a, b   ::   c\n", "y = @a, b :: c\n"},
        {"conditional-compilation lines align among themselves",
         "!$ integer        :: n\n!$ real(kind=8)   :: t\n",
         "!$ integer      :: n\n!$ real(kind=8) :: t\n"},
    };
    // Each row gets a fresh Document, so no tokenizer or bracket state passes from one row to the
    // next.
    for (const Case& c : cases) {
        EXPECT_EQ(aligned_declarations(c.input, settings_without_wrap()).text, c.expected) << c.name;
    }
}

// Colons inside brackets are not top level. Had the statement passed through the block, "real"
// would join "integer" at column 8 ("real    ::"). The expected single blank on each side shows
// that both declarations are aligned alone.
TEST(AlignDeclarations, OnlyATopLevelDoubleColonIsAnAnchor) {
    // After a declaration, each of these lines stays as written and ends the
    // block, so the declaration is aligned alone.
    const char* statements[] = {
        "b = a(1::2)",
        "x = [integer :: 1, 2]",
        "allocate(character(len=8) :: s)",
        "do concurrent (integer :: i = 1:n)",
    };
    for (const char* statement : statements) {
        const std::string input = std::string("integer      :: n\n") + statement + "\nreal         :: r\n";
        const std::string expected = std::string("integer :: n\n") + statement + "\nreal :: r\n";
        EXPECT_EQ(aligned_declarations(input, settings_without_wrap()).text, expected) << statement;
    }
}

// Open-bracket depth is carried across continued lines of one statement. A "::" inside brackets
// opened earlier is not an anchor, while brackets closed before the "::" leave it one. Comment and
// blank lines inside leave the depth as it was.
TEST(AlignDeclarations, BracketsOpenFromEarlierLinesOfTheStatementCount) {
    const Case cases[] = {
        {"a double colon inside brackets opened on the line before",
         "integer      :: n\nallocate(character(len=8) &\n    ::   s)\nreal         :: r\n",
         "integer :: n\nallocate(character(len=8) &\n    ::   s)\nreal :: r\n"},
        {"brackets closed before the double colon",
         "integer, dimension(3 &\n   )    ::   v\n",
         "integer, dimension(3 &\n   ) :: v\n"},
        {"depth 0 on its own line, but inside brackets the statement opened",
         "call g(x, &\n   y   ::   z)\n",
         "call g(x, &\n   y   ::   z)\n"},
        {"brackets opened two lines before",
         "call g(x, &\n   y, &\n   z   ::   w)\n",
         "call g(x, &\n   y, &\n   z   ::   w)\n"},
        {"brackets opened and closed on the lines before",
         "y = g(x, &\n   y) + &\n   z   ::   w\n",
         "y = g(x, &\n   y) + &\n   z :: w\n"},
        {"indented comment and blank lines inside the brackets keep them open",
         "call g(x, &\n   ! note\n    \t\n   y   ::   z)\n",
         "call g(x, &\n   ! note\n    \t\n   y   ::   z)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aligned_declarations(c.input, settings_without_wrap()).text, c.expected) << c.name;
    }
}

// A quote left open by "&" carries into later lines, so their "::", "!" and "#" are string text.
// In the second and third rows the declaration after the closing quote takes one blank rather than
// the first declaration's column of 28.
TEST(AlignDeclarations, LinesInsideAContinuedStringAreReadAsTheBufferReadsThem) {
    const Case cases[] = {
        {"a continued string holds a double colon",
         "character(len=*), parameter :: s = 'a :: b&\nc   ::   d'\ninteger :: n\n",
         "character(len=*), parameter :: s = 'a :: b&\nc   ::   d'\ninteger :: n\n"},
        {"a comment line inside the string's statement keeps the string open",
         "character(len=*), parameter :: s = 'a&\n! not a comment end\n&b   ::   c'\ninteger    ::   n\n",
         "character(len=*), parameter :: s = 'a&\n! not a comment end\n&b   ::   c'\ninteger :: n\n"},
        {"a '#' after blanks inside a continued string belongs to the string",
         "character(len=*), parameter :: s = 'a&\n  #b   ::   c'\ninteger    ::   n\n",
         "character(len=*), parameter :: s = 'a&\n  #b   ::   c'\ninteger :: n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aligned_declarations(c.input, settings_without_wrap()).text, c.expected) << c.name;
    }
}

TEST(AlignDeclarations, WithWrapOnALineThatWouldPassTheLimitKeepsOneBlank) {
    Settings settings;
    settings.line_length = 30;
    const Case cases[] = {
        {"the column steps back until the longest member fits; the member that set it keeps one blank",
         "integer          :: abcdefghijklm\nreal(kind=8)     :: b\ncharacter(len=8) :: c\n",
         "integer      :: abcdefghijklm\nreal(kind=8) :: b\ncharacter(len=8) :: c\n"},
        {"a member whose minimal form passes the limit is left out of the column",
         "integer          :: a\nreal(kind=8)     :: b\ncharacter(len=8) :: cccccccccccc\n",
         "integer      :: a\nreal(kind=8) :: b\ncharacter(len=8) :: cccccccccccc\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(aligned_declarations(c.input, settings).text, c.expected) << c.name;
}

TEST(AlignDeclarations, ALineThatFittedIn132ColumnsIsNotPushedPast) {
    const std::string name(122, 'n');
    const std::string tight = "integer::" + name;  // 131 columns
    ASSERT_EQ(tight.size(), 131U);
    const std::string input = "character(len=20)    :: a\n" + tight + "\nreal(kind=8)         :: b\n";
    const std::string expected = "character(len=20) :: a\n" + tight + "\nreal(kind=8) :: b\n";
    EXPECT_EQ(aligned_declarations(input, settings_without_wrap()).text, expected);
    // A line already past column 132 is aligned as any other.
    const std::string longer = "integer::" + name + "nn";
    EXPECT_EQ(aligned_declarations(longer + "\n", settings_without_wrap()).text,
              "integer :: " + name + "nn\n");
}

// resized is true only when some line's length changed: "integer::a" grows by two, while "integer
// ::a" and "integer :: a" are both 12 characters.
TEST(AlignDeclarations, ReportsAChangeOnlyForAChangedLength) {
    const struct {
        const char* input;
        bool resized;
    } cases[] = {
        {"integer::a\n", true},
        {"integer  ::a\n", false},  // the same length after
        {"integer :: a\n", false},
        {"integer      :: a\nreal(kind=8) :: b\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(aligned_declarations(c.input, settings_without_wrap()).resized, c.resized) << c.input;
}

// With the pass off, even an unspaced "::" stays as written.
TEST(AlignDeclarations, OffLeavesTheLines) {
    Settings settings = settings_without_wrap();
    settings.align_declarations = false;
    EXPECT_EQ(aligned_declarations("integer::a\n", settings).text, "integer::a\n");
}

// The third argument caps the number of passes. Unaligned text needs a changing pass and then a
// confirming pass, so a cap of 1 ends in the cycle error, while already aligned text settles in
// its one pass.
TEST(AlignDeclarations, APassCapEndsWithTheCycleError) {
    Document document = document_from_text("integer      :: a\nreal(kind=8)   :: b\n");
    Result<bool, FormatError> capped = align_declarations(document, settings_without_wrap(), 1);
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(format_error_display(capped.error()),
              "unsupported: declaration alignment entered a cycle before reaching a fixed point");
    // A text that is already aligned needs only the pass that confirms it.
    Document settled = document_from_text("integer      :: a\nreal(kind=8) :: b\n");
    EXPECT_TRUE(align_declarations(settled, settings_without_wrap(), 1).ok());
    // The same text settles under the default cap.
    EXPECT_TRUE(align_declarations(document, settings_without_wrap()).ok());
}

TEST(AlignComments, MovesCommentsThatShareAColumnLeftTogether) {
    // In the first row "zzz = 333" is 9 characters, so each "!" lands at index 10. In the
    // Hollerith row, 4H takes the four characters "ab  ", so "x = 4Hab  " (10 characters) is the
    // code and the "!" moves to 11. In the continuation row, "x = 1 + &" (9) sets column 10 and
    // "yy = 22" gets 3 blanks.
    const Case cases[] = {
        {"three comments at one column move left together",
         "x = 1          ! one\nyy = 22        ! two\nzzz = 333      ! three\n",
         "x = 1     ! one\nyy = 22   ! two\nzzz = 333 ! three\n"},
        {"a comment at another column gets one blank",
         "x = 1      ! one\nyy = 22          ! two\n",
         "x = 1 ! one\nyy = 22 ! two\n"},
        {"double-bang and conditional comments never move",
         "x = 1      !! keep\ny = 2      !$ keep\nz = 3      !DIR$ keep\nw = 4      !gcc$ keep\n",
         "x = 1      !! keep\ny = 2      !$ keep\nz = 3      !DIR$ keep\nw = 4      !gcc$ keep\n"},
        {"a bare '!' never moves", "x = 1      !\n", "x = 1      !\n"},
        {"blank and comment lines are passed over in a run",
         "x = 1        ! one\n\n! aside\nyy = 22      ! two\n",
         "x = 1   ! one\n\n! aside\nyy = 22 ! two\n"},
        {"a preprocessor line ends the run",
         "x = 1        ! one\n#define Y\nyy = 22      ! two\n",
         "x = 1 ! one\n#define Y\nyy = 22 ! two\n"},
        {"a code line without a comment ends the run",
         "x = 1        ! one\nq = 0\nyy = 22      ! two\n",
         "x = 1 ! one\nq = 0\nyy = 22 ! two\n"},
        {"a continuation line is passed over",
         "x = 1 + &    ! one\n  2\nyy = 22      ! two\n",
         "x = 1 + & ! one\n  2\nyy = 22   ! two\n"},
        {"a '!' in a string is not a comment", "s = 'a     ! b'\n", "s = 'a     ! b'\n"},
        {"blanks that close a Hollerith constant stay its own",
         "x = 4Hab       ! c\n", "x = 4Hab   ! c\n"},
        {"a comment with no blank before it gets one", "x = 1! c\n", "x = 1 ! c\n"},
    };
    // Each input is a whole run; none of these rows set a line length, since wrap is off.
    for (const Case& c : cases) EXPECT_EQ(aligned_comments(c.input, settings_without_wrap()), c.expected) << c.name;
}

// The longest code, "yyyyyy = 22", is 11 characters, so the shared column is 12. Its line is 12+14
// = 26 wide, past 24, so each comment falls back to one blank after its code. At 120 the run
// aligns at 12 and "x = 1" gets 7 blanks.
TEST(AlignComments, WithWrapOnARunThatWouldPassTheLimitPlacesEachCommentAfterItsCode) {
    Settings settings;
    settings.align_comments = true;
    settings.line_length = 24;
    EXPECT_EQ(aligned_comments("x = 1          ! one\nyyyyyy = 22    ! a longer one\n", settings),
              "x = 1 ! one\nyyyyyy = 22 ! a longer one\n");
    settings.line_length = 120;
    EXPECT_EQ(aligned_comments("x = 1          ! one\nyyyyyy = 22    ! a longer one\n", settings),
              "x = 1       ! one\nyyyyyy = 22 ! a longer one\n");
}

// Default Settings leave align_comments off, so even wide padding stays.
TEST(AlignComments, OffByDefault) {
    EXPECT_EQ(aligned_comments("x = 1          ! one\n", Settings{}), "x = 1          ! one\n");
}

// One padded comment needs a changing pass and a confirming one, so a cap of 1 ends in the cycle
// error.
TEST(AlignComments, APassCapEndsWithTheCycleError) {
    Settings settings = settings_without_wrap();
    Document document = document_from_text("x = 1      ! one\n");
    const Status<FormatError> capped = align_comments(document, settings, 1);
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(format_error_display(capped.error()),
              "unsupported: comment alignment entered a cycle before reaching a fixed point");
}

TEST(FindAlignmentAnchors, ReportsPositionAndBlanksOfATopLevelDoubleColon) {
    const struct {
        const char* text;
        DeclarationAnchor anchor;
    } cases[] = {
        {"integer :: n", {true, 8, 1, 1}},
        {"integer::n", {true, 7, 0, 0}},
        {"  real  \t::  x ! c", {true, 9, 3, 2}},
        {"integer :: n, m :: k", {true, 8, 1, 1}},
        {"b = a(1::2)", {}},
        {"integer ::", {}},
        {"  :: n", {}},
        {"type(t(k=1)), intent(in) :: x", {true, 25, 1, 1}},
    };
    for (const auto& c : cases) {
        TokenizerState tokenizer;
        ColonContext colons;
        EXPECT_EQ(find_alignment_anchors(c.text, tokenizer, colons), c.anchor) << c.text;
    }
}

TEST(FindAlignmentAnchors, CarriesOpenBracketsOnlyThroughAContinuedStatement) {
    // One state pair is threaded through successive lines as the pass does. The "(" left open by
    // the "&" line raises depth to 1, the comment line leaves it there, and ")" brings it back to
    // 0, so the next declaration is an anchor again.
    TokenizerState tokenizer;
    ColonContext colons;
    EXPECT_FALSE(find_alignment_anchors("call f(a, &", tokenizer, colons).present);
    EXPECT_EQ(colons.depth, 1U);
    // A comment line keeps what the statement carries.
    EXPECT_FALSE(find_alignment_anchors("! note", tokenizer, colons).present);
    EXPECT_EQ(colons.depth, 1U);
    EXPECT_FALSE(find_alignment_anchors("  integer :: b)", tokenizer, colons).present);
    EXPECT_EQ(colons.depth, 0U);
    EXPECT_TRUE(find_alignment_anchors("integer :: c", tokenizer, colons).present);

    // A quote opened before the trailing "&" carries into the next line, where "::" is string
    // text. The closing quote clears what the tokenizer carries.
    TokenizerState string_state;
    ColonContext string_colons;
    EXPECT_TRUE(find_alignment_anchors("character(*), parameter :: s = 'a&", string_state, string_colons).present);
    EXPECT_EQ(string_state.open_quote, '\'');
    EXPECT_FALSE(find_alignment_anchors("b :: c'", string_state, string_colons).present);
    EXPECT_FALSE(string_state.carries_literal());
}

TEST(PreviousLineContinues, TheNearestLineWithCodeDecides) {
    const std::vector<std::string> lines = {
        "x = 1 + &",  // 0
        "",           // 1
        "! aside",    // 2
        "  2",        // 3
        "#define Y",  // 4
        "y = 'a&",    // 5
        "! in the string's statement",  // 6
        "&b'",        // 7
        "!$ z = 1 &",  // 8
        "!$ + 2",     // 9
    };
    // Each entry tells whether the line at that index follows a continued statement. Blank and
    // comment lines are passed over to the nearest code line. The "#define" at 4 answers false for
    // 5, and the comment at 6 lies inside the string opened at 5, so 7 is true. Index 10 reads the
    // "!$ + 2" line, which continues nothing.
    const bool expected[] = {false, true, true, true, false, false, true, true, false, true, false};
    // The loop runs to lines.size() inclusive, so one index past the last line is asked too.
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        EXPECT_EQ(previous_line_continues(lines, i), expected[i]) << i;
    }
}

TEST(PreprocessorLineMask, MarksPreprocessorLinesAndTheirBackslashContinuations) {
    const std::vector<std::string> lines = {
        "#define LONG(x) \\",
        "  ((x) + 1)",
        "x = 1",
        "  # if defined(Y)",
        "?\?=define Z",
        "s = 'a&",
        "  #b'",
        "#endif   \\  ",
        "",
        "y = 2",
    };
    // The "\\" on "#define" marks the next line as well, even with blanks after the backslash on
    // "#endif". A "#" after blanks is a directive unless it lies inside the string carried from "s
    // = 'a&".
    const std::vector<bool> expected = {true, true, false, true, true, false, false, true, true, false};
    EXPECT_EQ(preprocessor_line_mask(lines), expected);
}

}  // namespace
}  // namespace kelvarine

namespace kelvarine {
namespace {

// Settled lines with blank lines put in and taken out at random, as the unit
// spacing and the blank-line cap do, and the map from the one to the other.
struct BlankChanges {
    std::vector<std::string> lines;
    // map[i] is where settled line i went in lines, or empty when that line was dropped.
    LineMap map;
};

// Blank settled lines (spaces and tabs only) may be dropped, and an empty line may be put before
// any kept line, both by test::chance. Dropped lines keep the empty entry that resize gave them,
// so the map stays strictly rising over kept lines.
BlankChanges change_blank_lines(const std::vector<std::string>& settled, test::Random& random) {
    BlankChanges changed;
    changed.map.resize(settled.size());
    for (std::size_t i = 0; i < settled.size(); ++i) {
        const bool blank = settled[i].find_first_not_of(" \t") == std::string::npos;
        if (blank && test::chance(random, 60)) continue;
        if (test::chance(random, 15)) changed.lines.emplace_back();
        changed.map[i] = changed.lines.size();
        changed.lines.push_back(settled[i]);
    }
    return changed;
}

// Where the check says the runs are kept, aligning again changes nothing:
// the layout then skips that alignment. Corpus texts and declaration blocks
// with comments, continuations and preprocessor lines between their lines.
TEST(BlankChangesKeepDeclarationRuns, AligningAgainChangesNothingWhereTheRunsAreKept) {
    std::vector<std::string> texts;
    for (const std::string& file : test::corpus_file_names()) {
        texts.push_back(test::read_file(test::test_dir() + "/corpus/" + file));
    }
    texts.push_back(
        "integer :: a\nreal(kind=8) :: bb\n\ncharacter(len=10) :: ccc\n! note\ninteger :: d\n"
        "x = 1\ninteger, parameter :: e = 1 + &\n  2\nlogical :: f\ncall g()\ninteger :: hhhhhhhh\n"
        "#ifdef A\ninteger :: i\n#endif\ntype(t) :: j\n!$ integer :: k\ninteger :: l\n");
    // Declaration blocks of every width, some "::" written far right, with
    // comment and code lines between them.
    test::Random random(1215);
    const char* const heads[] = {"integer", "real(kind=8)", "character(len=*), intent(in)", "logical",
                                 "type(point), dimension(:), allocatable", "integer, parameter"};
    const char* const between[] = {"",      "! note",          "x = 1",          "call f(a, &\n  b)",
                                   "#ifdef A", "#define B(x) \\\n  x", "integer :: i; real :: r"};
    // Forty random blocks of 3 to 10 declarations. The blanks before "::" range from 1 to 1+2*11 =
    // 23, so some columns sit far right of the longest type-spec.
    for (int t = 0; t < 40; ++t) {
        std::string text;
        const std::size_t count = 3 + test::pick(random, 8);
        for (std::size_t k = 0; k < count; ++k) {
            text += heads[test::pick(random, std::size(heads))];
            text += std::string(1 + test::pick(random, 3) * test::pick(random, 12), ' ');
            text += ":: v" + std::to_string(k) + (test::chance(random, 30) ? " = 1 ! c" : "") + "\n";
            if (test::chance(random, 40)) text += std::string(between[test::pick(random, std::size(between))]) + "\n";
        }
        texts.push_back(text);
    }
    Settings settings;
    settings.wrap = false;
    // kept counts the cases where the check answers true, and checked counts every trial; the
    // final ratio test needs both.
    std::size_t kept = 0;
    std::size_t checked = 0;
    for (const std::string& text : texts) {
        Document document = document_from_text(text);
        // Each text is aligned first so that only the blank-line changes differ when it is aligned
        // again.
        ASSERT_TRUE(align_declarations(document, settings).ok());
        const std::vector<std::string> settled = test::line_texts(document.lines);
        for (int trial = 0; trial < 20; ++trial) {
            BlankChanges changed = change_blank_lines(settled, random);
            ++checked;
            // A false answer only means the layout would align again, so only true answers are
            // held to the property.
            if (!blank_changes_keep_declaration_runs(changed.map, changed.lines)) continue;
            ++kept;
            Document again;
            for (const std::string& line : changed.lines) again.lines.emplace_back(line);
            Result<bool, FormatError> resized = align_declarations(again, settings);
            ASSERT_TRUE(resized.ok());
            // The pass must return exactly the changed lines, blank lines included.
            EXPECT_EQ(test::line_texts(again.lines), changed.lines) << text;
        }
    }
    // The check must pass often enough for the property to mean something.
    EXPECT_GT(kept, checked / 10);
}

// The check as first written, reading every line the map keeps, beside the
// one that passes over the lines the map keeps one to one.
bool keeps_runs_line_by_line(const LineMap& map, std::span<const std::string> lines) {
    // A trailing backslash on any line makes the answer false at once.
    for (const std::string& line : lines) {
        if (ends_with_backslash(line)) return false;
    }
    const auto continues_no_statement = [](std::string_view line) {
        const std::string_view trimmed = trim_line_whitespace(line);
        if (trimmed.empty() || trimmed.front() == '!' || trimmed.front() == '#' || trimmed.starts_with("??")) {
            return false;
        }
        return trimmed.find('&') == std::string_view::npos;
    };
    // A code line with no "&" and no "::" at all, which no declaration run can span.
    const auto ends_every_run = [&](std::string_view line) {
        return continues_no_statement(line) && line.find("::") == std::string_view::npos;
    };
    // Walks the map in old order, remembering the last kept nonblank line by its old and new
    // index.
    std::optional<std::uint64_t> previous_old;
    std::uint64_t previous_new = 0;
    for (std::size_t old = 0; old < map.size(); ++old) {
        if (!map[old]) continue;
        const std::uint64_t now = *map[old];
        // New indices must stay in range and rise strictly; a repeated or past-the-end target
        // fails here.
        if (now >= lines.size() || (previous_old && now <= previous_new)) return false;
        const std::string_view line = lines[static_cast<std::size_t>(now)];
        // Kept blank lines are skipped, so only nonblank lines are compared as neighbours.
        if (is_blank_line(line)) continue;
        if (previous_old) {
            // Every line put between two kept nonblank lines must be blank.
            for (std::uint64_t between = previous_new + 1; between < now; ++between) {
                if (!is_blank_line(lines[static_cast<std::size_t>(between)])) return false;
            }
            // Where old lines were adjacent and new ones are not, or the reverse, the change is
            // only accepted if the earlier line ends every run, or it continues no statement and
            // the later line ends every run. For "integer :: a" then "real(kind=8) :: bb", both
            // hold "::", so the answer is false.
            if ((old - *previous_old > 1) != (now - previous_new > 1)) {
                const std::string_view first = lines[static_cast<std::size_t>(previous_new)];
                if (!ends_every_run(first) && !(continues_no_statement(first) && ends_every_run(line))) return false;
            }
        }
        previous_old = old;
        previous_new = now;
    }
    return true;
}

// The check gives what the line-by-line check gives, over blank changes as
// the spacing makes them and over maps of every other shape (lines dropped
// that were not blank, lines out of order, lines past the end).
TEST(BlankChangesKeepDeclarationRuns, PassingOverLinesKeptOneToOneGivesWhatEveryLineGives) {
    test::Random random(25261216);
    const char* const pieces[] = {"", "  ", "\t", "integer :: a", "real(kind=8) :: bb", "x = 1", "! c", "y = 2 + &",
                                  "#endif", "  3 :: b", "call f()"};
    std::size_t kept = 0;
    std::size_t checked = 0;
    // 4000 random texts of up to 13 lines from the pieces, each with four blank changes, a
    // shuffled map and the identity map.
    for (int t = 0; t < 4000; ++t) {
        std::vector<std::string> settled;
        const std::size_t count = test::pick(random, 14);
        for (std::size_t k = 0; k < count; ++k) settled.emplace_back(pieces[test::pick(random, std::size(pieces))]);
        std::vector<BlankChanges> changes;
        for (int trial = 0; trial < 4; ++trial) changes.push_back(change_blank_lines(settled, random));
        BlankChanges shuffled;
        shuffled.lines = settled;
        for (std::size_t k = 0; k < settled.size(); ++k) {
            // Indices are drawn up to size+1, so this map can repeat lines, reorder them or point
            // past the end.
            if (test::chance(random, 80)) shuffled.map.emplace_back(test::pick(random, settled.size() + 2));
            else shuffled.map.emplace_back(std::nullopt);
        }
        changes.push_back(shuffled);
        BlankChanges identity{settled, identity_line_map(settled.size())};
        changes.push_back(identity);
        for (const BlankChanges& changed : changes) {
            const bool expected = keeps_runs_line_by_line(changed.map, changed.lines);
            EXPECT_EQ(blank_changes_keep_declaration_runs(changed.map, changed.lines), expected);
            ++checked;
            kept += expected ? 1 : 0;
        }
    }
    // The bounds keep true answers between a tenth and nine tenths of the cases, so both answers
    // are exercised.
    EXPECT_GT(kept, checked / 10);
    EXPECT_LT(kept, checked - checked / 10);
}

TEST(BlankChangesKeepDeclarationRuns, AFirstBlankLineBetweenTwoDeclarationsMayChangeTheRuns) {
    // The lines after the change; each map tells what stood before it.
    const std::vector<std::string> lines = {"integer :: a", "", "real(kind=8) :: bb", "x = 1", "", "y = 2"};
    const struct {
        const char* before;
        LineMap map;
        bool kept;
    } cases[] = {
        {"the same lines", {0, 1, 2, 3, 4, 5}, true},
        {"a, bb, x, y: a first blank line between the declarations", {0, 2, 3, 5}, false},
        {"a, '', bb, x, y: a first blank line after code that ends every run", {0, 1, 2, 3, 5}, true},
        {"a, '', '', bb, x, '', y: blank lines dropped, one kept", {0, std::nullopt, 1, 2, 3, 4, 5}, true},
        {"a, '', bb, x, '', '', '', y", {0, 1, 2, 3, 4, std::nullopt, std::nullopt, 5}, true},
    };
    // Take "a, bb, x, y": a moves to 0 and bb to 2, opening a gap between two lines that hold
    // "::", so the answer is false. In "a, '', bb, x, y", the gap opens after "x = 1", which ends
    // every run, so the answer is true.
    for (const auto& c : cases) {
        EXPECT_EQ(blank_changes_keep_declaration_runs(c.map, lines), c.kept) << c.before;
    }
    // "y = 2 &" carries its statement on: a blank line after it may matter.
    std::vector<std::string> continued = {"integer :: a", "y = 2 + &", "", "  3 :: b"};
    EXPECT_FALSE(blank_changes_keep_declaration_runs({0, 1, 3}, continued));
    // A backslash continuation anywhere: align again; a preprocessor line
    // ends a changed stretch as a comment does.
    std::vector<std::string> chained = lines;
    chained.push_back("#define A \\");
    // Seven map entries for seven lines, all in place, yet the trailing backslash alone makes the
    // answer false.
    EXPECT_FALSE(blank_changes_keep_declaration_runs({0, 1, 2, 3, 4, 5, 6}, chained));
    const std::vector<std::string> directive = {"integer :: a", "#endif", "", "real :: b", "x = 1", "", "y = 1"};
    // "real :: b" moves from 2 to 3 after "#endif". A line starting with "#" does not end every
    // run, so the answer is false.
    EXPECT_FALSE(blank_changes_keep_declaration_runs({0, 1, 3, 4, 6}, directive));
    // Here the only opened gap follows "x = 1" (old 4, then old 5 moves to 6), and that line ends
    // every run.
    EXPECT_TRUE(blank_changes_keep_declaration_runs({0, 1, 2, 3, 4, 6}, directive));
}


// The lines of the corpus and the fixtures, and lines drawn from pieces that
// open and close literals, comments and continuations.
std::vector<std::string> scan_probe_lines() {
    // Corpus and fixture lines plus 4000 lines joined from the pieces by test::joined_pieces. The
    // pieces open and close quotes, comments, continuations and brackets.
    std::vector<std::string> lines = test::corpus_and_fixture_lines();
    test::Random random(1316);
    static constexpr std::string_view pieces[] = {"!", "&", "'", "\"", "''", "h", "H", "3", "12", "x", " ", "\t",
                                                  "::", "!$ ", "#", "??", "= 1", "a(", ")", "\\", "\r"};
    for (int i = 0; i < 4000; ++i) lines.push_back(test::joined_pieces(random, pieces, 10));
    return lines;
}

// The quick road of the line scan against the line scan itself, from every
// state a line can be reached with, on ordinary and "!$" text alike.
TEST(ScanAlignmentLine, GivesTheLineScansResultAndState) {
    // The default state and states built with a quote character, so lines are also scanned as if
    // inside a carried string.
    const TokenizerState states[] = {TokenizerState{}, TokenizerState{0, '\''}, TokenizerState{0, '"'},
                                     TokenizerState{3, 0}};
    for (const std::string& line : scan_probe_lines()) {
        for (const TokenizerState& entry : states) {
            for (const bool conditional : {false, true}) {
                TokenizerState quick = entry;
                TokenizerState full = entry;
                // Both scans start from copies of one entry state; the returned result and the
                // state left behind must both match.
                const LineScanResult quick_scan = scan_alignment_line(quick, line, conditional);
                const LineScanResult full_scan = scan_conditional_line_regions(full, line, conditional);
                EXPECT_EQ(quick_scan, full_scan) << line;
                EXPECT_EQ(quick, full) << line;
            }
        }
    }
}

// A line told at once is what the line scan and the anchor search make of
// it: code that continues nothing, an empty scan state after it and no
// anchor (the open brackets of the statement dropped unless the line is no
// code there), on ordinary and "!$" text, with its indentation counted or not.
TEST(IsPlainCodeLine, AgreesWithTheLineScanAndTheAnchorSearch) {
    std::size_t told = 0;
    for (const std::string& probe : scan_probe_lines()) {
        // Each probe is tried bare, after four blanks, and after a tab and a blank.
        for (const std::string& line : {probe, "    " + probe, "\t " + probe}) {
            // The line is asked both from its first character and from after its leading blanks
            // and tabs.
            for (const std::size_t blank_start : {std::size_t{0}, blanks_and_tabs_end(line)}) {
                if (!is_plain_code_line(line, blank_start)) continue;
                ++told;
                for (const bool conditional : {false, true}) {
                    TokenizerState state;
                    const LineScanResult scan = scan_conditional_line_regions(state, line, conditional);
                    EXPECT_FALSE(scan.continues) << line;
                    EXPECT_EQ(state, TokenizerState{}) << line;
                    // Code ends where the comment starts, or at the line's end; the code part must
                    // hold something other than blanks.
                    const auto code_end = static_cast<std::size_t>(scan.comment_start.value_or(line.size()));
                    EXPECT_FALSE(is_all_line_whitespace(std::string_view(line).substr(0, code_end))) << line;
                }
                // A blank in front sends the line down the full road.
                TokenizerState tokenizer;
                // colons starts with open brackets, to show what a plain code line does to them.
                ColonContext colons{2, {1}};
                EXPECT_FALSE(find_alignment_anchors(" " + line, tokenizer, colons).present) << line;
                EXPECT_EQ(tokenizer, TokenizerState{}) << line;
                // The brackets are dropped exactly when the line counts as code; a line that
                // is_non_code_line accepts keeps them.
                EXPECT_EQ(colons.empty(), !is_non_code_line(line)) << line;
            }
        }
    }
    // Requiring more than 1000 accepted lines keeps the checks above from passing vacuously.
    EXPECT_GT(told, 1000u);
}

}  // namespace
}  // namespace kelvarine

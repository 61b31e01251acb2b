/*
 * Tests for the layout post-pass: each builds a document from a short text, runs run_layout_post
 * under chosen Settings, renders the result and compares it byte for byte with the expected text.
 * Most checks go through lays_out, which also lays the expected text out again and requires it to
 * come back unchanged. Reference versions of the line helpers (the indentation walk, the
 * line-start reading, the keyword probe, the trailing trim) are written out in full here and
 * compared with the library's on the corpus, the fixtures and lines joined at random from seeded
 * pieces. The last tests run the pass along its other routes (from an analysis snapshot, a
 * realigned text, an earlier view's classes, class hints) and require the same document, line map
 * and report as the plain run.
 */
#include "transform/passes/layout_post/output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "format/engine.hpp"
#include "source/regions.hpp"
#include "source/syntax.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/pass_documents.hpp"
#include "support/random_picks.hpp"
#include "support/test_paths.hpp"
#include "support/verify_format.hpp"
#include "transform/document.hpp"
#include "transform/passes/layout_post/lines.hpp"
#include "transform/passes/layout_post/unit_spacing.hpp"

namespace kelvarine {
namespace {

// Settings left at their defaults except that wrapping is off, so long lines stay where they are;
// most cases below start from these.
Settings no_wrap() {
    Settings settings;
    settings.wrap = false;
    return settings;
}

// Runs the pass on a fresh document. A failure is recorded as a non-fatal expectation carrying the
// error's display, and a default LayoutPostResult is returned so the caller's own comparisons
// still run and fail visibly.
LayoutPostResult laid_out(std::string_view text, const Settings& settings) {
    Result<LayoutPostResult, FormatError> result = run_layout_post(document_from_text(text), settings);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : format_error_display(result.error()));
    if (!result.ok()) return {};
    // Moves the value out of the Result instead of copying the document.
    return std::move(result).value();
}

// Renders the laid-out document to text, so the comparisons also see the line endings the pass
// chose.
std::string layout_text(std::string_view text, const Settings& settings) {
    return render_document(laid_out(text, settings).document);
}

// The layout of `input` is `expected`, and laying `expected` out again changes nothing.
::testing::AssertionResult lays_out(std::string_view expected, std::string_view input, const Settings& settings) {
    // The first layout must give `expected` exactly. Each text in the failure message goes through
    // test::show_bytes.
    const std::string once = layout_text(input, settings);
    if (once != expected) {
        return ::testing::AssertionFailure() << "laid out " << test::show_bytes(input) << "\n  gave     "
                                             << test::show_bytes(once) << "\n  expected "
                                             << test::show_bytes(expected);
    }
    // The second layout runs on `expected`, which equals `once` at this point, so this checks that
    // the layout is a fixed point of itself.
    const std::string twice = layout_text(expected, settings);
    if (twice != expected) {
        return ::testing::AssertionFailure() << "laying out the result again gave " << test::show_bytes(twice);
    }
    return ::testing::AssertionSuccess();
}

// One named case. Some tests put the expected output in `input` and leave `expected` null.
struct Case {
    const char* name;
    const char* input;
    const char* expected;
};

// The "%s" marks where the text between the two procedures goes. two_procedures replaces it as
// plain text, with no printf formatting.
const char* const kTwoProcedures =
    "module m\n"
    "contains\n"
    "   subroutine a()\n"
    "   end subroutine a\n"
    "%s"
    "   subroutine b()\n"
    "   end subroutine b\n"
    "end module m\n";

// Replaces the two bytes of the first "%s". For example, between = "\n\n" leaves two blank lines
// after "   end subroutine a".
std::string two_procedures(const std::string& between) {
    std::string text = kTwoProcedures;
    text.replace(text.find("%s"), 2, between);
    return text;
}

// Builds the shape that unit spacing gives around `contains`. The nine bytes "contains\n" become
// "\ncontains\n\n", and a replace of length zero inserts "\n" before "end module", so the text
// reads "module m\n\ncontains\n\n   subroutine a()..." and ends "   end subroutine b\n\nend module
// m\n".
std::string with_contains_gap(const std::string& between) {
    std::string text = two_procedures(between);
    text.replace(text.find("contains\n"), 9, "\ncontains\n\n");
    text.replace(text.find("end module"), 0, "\n");
    return text;
}

// The blank lines after "end subroutine a" are kept up to max_blank_lines. With none there,
// spacing puts one in. With nullopt, all are kept. With a cap of 0, every blank line goes, the
// inserted ones included.
TEST(ProgramUnitSpacing, KeepsBlankLinesAfterAUnitEndUpToTheCap) {
    const struct {
        const char* name;
        std::optional<std::uint64_t> max_blank_lines;
        std::string between;
        std::string expected_between;
    } cases[] = {
        {"four blank lines keep two", 2, "\n\n\n\n", "\n\n"},
        {"none gets one", 2, "", "\n"},
        {"preserve keeps all four", std::nullopt, "\n\n\n\n", "\n\n\n\n"},
        {"max 0 keeps none", 0, "\n\n\n\n", ""},
        {"max 0 takes out the one put in", 0, "", ""},
    };
    for (const auto& c : cases) {
        Settings settings = no_wrap();
        settings.max_blank_lines = c.max_blank_lines;
        // Under a cap of 0, even the blank lines spacing puts around `contains` and before "end
        // module" are gone, so the expected text is the bare two_procedures text with no contains
        // gap.
        const std::string expected =
            c.max_blank_lines == std::optional<std::uint64_t>(0) ? two_procedures(c.expected_between)
                                                                   : with_contains_gap(c.expected_between);
        EXPECT_TRUE(lays_out(expected, two_procedures(c.between), settings)) << c.name;
    }
}

TEST(ProgramUnitSpacing, ShrinksBlankRunsInsideUnitsAndCapsThemOutside) {
    const char* input =
        "! header\n"
        "\n\n\n"
        "program p\n"
        "   x = 1\n"
        "\n\n\n"
        "   y = 2\n"
        "end program p\n";
    // Here `input` holds the expected output and `expected` stays null; both entries are read from
    // cases[0] and cases[1] below.
    const Case cases[] = {
        {"on", "! header\n\n\nprogram p\n   x = 1\n\n   y = 2\nend program p\n", nullptr},
        {"off", "! header\n\n\nprogram p\n   x = 1\n\n\n   y = 2\nend program p\n", nullptr},
    };
    Settings settings = no_wrap();
    // Under the default settings, the three blank lines after the header (outside any unit) become
    // two, and the three inside the program become one.
    EXPECT_TRUE(lays_out(cases[0].input, input, settings)) << cases[0].name;
    // With unit spacing off, the run inside the program is only capped like the one outside, so
    // two of its three blank lines stay.
    settings.program_unit_spacing = false;
    EXPECT_TRUE(lays_out(cases[1].input, input, settings)) << cases[1].name;
}

// The canonical shape: one blank line on each side of a module's `contains`, one between
// procedures and one before "end module", and trailing blank lines at the end dropped. Interface
// bodies and a derived type's `contains` are left as they are. "endsubroutine" written as one word
// gets no blank line after it. An #endif stays attached to the end it follows, while an #ifdef
// gets the blank line before it.
TEST(ProgramUnitSpacing, PlacesTheCanonicalLayout) {
    const Case cases[] = {
        {"one blank line on each side of contains",
         "module m\n\n\n\ncontains\n   subroutine a()\n   end subroutine a\nend module m\n\n\n\n",
         "module m\n\ncontains\n\n   subroutine a()\n   end subroutine a\n\nend module m\n"},
        {"interface bodies get no spacing",
         "module m\n   interface\n      subroutine s()\n      end subroutine s\n      subroutine t()\n"
         "      end subroutine t\n   end interface\nend module m\n",
         "module m\n   interface\n      subroutine s()\n      end subroutine s\n      subroutine t()\n"
         "      end subroutine t\n   end interface\nend module m\n"},
        {"contains inside a derived type is not spaced",
         "module m\n   type t\n   contains\n      procedure :: f\n   end type t\nend module m\n",
         "module m\n   type t\n   contains\n      procedure :: f\n   end type t\nend module m\n"},
        {"an endif after end subroutine stays right after it",
         "module m\ncontains\n#ifdef X\n   subroutine a()\n   end subroutine a\n#endif\n   subroutine b()\n"
         "   end subroutine b\nend module m\n",
         "module m\n\ncontains\n\n#ifdef X\n   subroutine a()\n   end subroutine a\n#endif\n\n   subroutine b()\n"
         "   end subroutine b\n\nend module m\n"},
        {"an ifdef after end subroutine gets the blank line before it",
         "module m\ncontains\n   subroutine a()\n   end subroutine a\n#ifdef X\n   subroutine b()\n"
         "   end subroutine b\n#endif\nend module m\n",
         "module m\n\ncontains\n\n   subroutine a()\n   end subroutine a\n\n#ifdef X\n   subroutine b()\n"
         "   end subroutine b\n#endif\n\nend module m\n"},
        {"endsubroutine without the blank is not a unit end",
         "module m\ncontains\n   subroutine a()\n   endsubroutine a\n   subroutine b()\n   end subroutine b\n"
         "end module m\n",
         "module m\n\ncontains\n\n   subroutine a()\n   endsubroutine a\n   subroutine b()\n   end subroutine b\n\n"
         "end module m\n"},
        {"end block data is a unit end",
         "block data init\n   common /c/ x\nend block data init\nprogram p\nend program p\n",
         "block data init\n   common /c/ x\nend block data init\n\nprogram p\nend program p\n"},
    };
    // Each case is also laid out a second time by lays_out and must come back unchanged.
    for (const Case& c : cases) EXPECT_TRUE(lays_out(c.expected, c.input, no_wrap())) << c.name;
}

TEST(ProgramUnitSpacing, AGenericInterfaceDoesNotOpenAUnit) {
    // The module procedure lines of a generic interface open nothing: after
    // the module, the blank lines before the program are left to the cap.
    const std::string input = test::read_fixture("layout_post/generic_interface.f90");
    const std::string output = layout_text(input, no_wrap());
    // The search succeeds only if this exact run of lines appears somewhere in the output; on
    // failure the whole output is printed.
    EXPECT_NE(output.find("end module m\n\n! the program\n\n\nprogram p\n"), std::string::npos) << output;
}

TEST(ProgramUnitSpacing, KeepsFormFeedLinesAsTheSourceBufferDoes) {
    // A form feed line is no blank line to the source buffer (the engine may
    // end a statement there), so neither step drops it, and a second layout
    // reads the text as the first did.
    EXPECT_TRUE(lays_out("subroutine s\n   x = 1 + &\n\n      \f\n   2\n   y = 3\nend subroutine s\n",
                         "subroutine s\nx = 1 + &\n\n\f\n2\ny = 3\nend subroutine s\n", no_wrap()));
    // Between units, spacing puts its one blank line right after "end subroutine a", and the
    // form-feed line that follows is kept as its own line rather than counted as a blank one to be
    // capped.
    EXPECT_TRUE(lays_out("module m\n\ncontains\n\n   subroutine a\n   end subroutine a\n\n\f\n   subroutine b\n"
                         "   end subroutine b\n\nend module m\n",
                         "module m\ncontains\nsubroutine a\nend subroutine a\n\f\nsubroutine b\nend subroutine b\n"
                         "end module m\n",
                         no_wrap()));
}

TEST(BlankLineCap, NeverCapsInsideAContinuedStatement) {
    Settings settings = no_wrap();
    settings.max_blank_lines = 0;
    // Under a cap of 0, the two blank lines after "&" belong to the continued statement and stay,
    // and the continuation is re-indented from four blanks to three. The two blank lines after the
    // statement ends are removed.
    EXPECT_TRUE(lays_out("x = 1 + &\n\n\n   2\ny = 3\n", "x = 1 + &\n\n\n    2\n\n\ny = 3\n", settings));
    // A '&' inside a comment continues nothing.
    EXPECT_TRUE(lays_out("x = 1 ! &\ny = 3\n", "x = 1 ! &\n\n\ny = 3\n", settings));
    // The '&' that continues a string continues its statement.
    EXPECT_TRUE(lays_out("s = 'a&\n\n&b'\ny = 3\n", "s = 'a&\n\n&b'\n\ny = 3\n", settings));
}

TEST(BlankLineCap, KeepsPreprocessorLinesAndTheirContinuations) {
    Settings settings = no_wrap();
    settings.max_blank_lines = 0;
    // The backslash continues the directive onto the next line, so the first blank line is part of
    // the #define and stays. Only the second blank line is dropped under the cap of 0.
    EXPECT_TRUE(lays_out("#define A \\\n\nx = 1\n", "#define A \\\n\n\nx = 1\n", settings));
}

TEST(DividerComments, AreCutToTheLineLengthOnlyWithWrapOn) {
    // A divider of 131 bytes, expected to be cut to 120 (the "!" plus 119 dashes).
    const std::string dashes = "!" + std::string(130, '-');
    const std::string cut = "!" + std::string(119, '-');
    const std::string worded = "! rule " + std::string(130, '-');
    const std::string stars = "   !  " + std::string(125, '*');
    std::vector<std::string> lines = {dashes, worded, stars, "!" + std::string(121, '=') + "x"};
    // Dashes are cut to 120 bytes. The worded line is not a divider and stays 137 bytes long. The
    // indented star line goes from 6 + 125 to 6 + 114 bytes. The "=" line ends in "x", so it is
    // left at its 123 bytes.
    cut_divider_comments(lines, 120);
    EXPECT_EQ(lines[0], cut);
    EXPECT_EQ(lines[1], worded);
    EXPECT_EQ(lines[2], "   !  " + std::string(114, '*'));
    EXPECT_EQ(lines[3].size(), 123U);

    // Default Settings have wrap on and cut the divider to the same 120 bytes that the direct call
    // above used. With wrap off, the 131-byte divider passes through whole.
    Settings settings;  // wrap on
    EXPECT_EQ(layout_text(dashes + "\n", settings), cut + "\n");
    EXPECT_EQ(layout_text(worded + "\n", settings), worded + "\n");
    settings.wrap = false;
    EXPECT_EQ(layout_text(dashes + "\n", settings), dashes + "\n");
}

TEST(TrimTrailingWhitespace, StopsAtLiteralsThatRunToTheLineEnd) {
    std::vector<std::string> lines = {
        "x = 1   \t",
        "s = 'open   &",
        "   tail'   ",
        "h = 3Hab    ",
        "\f x = 1 \f",
        "!$ t = 'a  &",
        "y = 2  ",
        "!$&b'  ",
        "y = 'c  &",
        "! comment  ",
        "&d'  ",
        "z = 1\r  \t",
    };
    // Trailing blanks and tabs go only after the last literal that closes on the line. "'open   &"
    // carries its string on, so nothing is trimmed; "3Hab " keeps one blank because the Hollerith
    // count takes it. Form feeds are not trimmed. "!$" lines carry their own string state,
    // separate from the lines between them. A comment line inside an open string is still trimmed.
    // "z = 1\r" keeps one blank so that the return does not end the line.
    trim_trailing_whitespace(lines);
    const std::vector<std::string> expected = {
        "x = 1", "s = 'open   &", "   tail'", "h = 3Hab ", "\f x = 1 \f", "!$ t = 'a  &",
        "y = 2", "!$&b'", "y = 'c  &", "! comment", "&d'", "z = 1\r ",
    };
    EXPECT_EQ(lines, expected);
}

// The trim scans lines only up to the last one it may shorten; each line must
// still lose exactly what a scan of every line before it allows. Corpus texts
// with blanks and tabs put after some lines (strings carried across lines,
// "!$" lines and Hollerith constants among them).
TEST(TrimTrailingWhitespace, TrimsEachLineAsAScanOfEveryLineBeforeItAllows) {
    // A fixed seed, so the same lines get the same added blanks on every run.
    test::Random random(20261215);
    for (const std::string& file : test::corpus_file_names()) {
        std::vector<std::string> lines =
            test::line_texts(document_from_text(test::read_file(test::test_dir() + "/corpus/" + file)).lines);
        for (std::string& line : lines) {
            if (test::chance(random, 20)) line += test::chance(random, 50) ? "  " : " \t";
        }
        std::vector<std::string> expected = lines;
        // Open literals are tracked separately for "!$" conditional lines and for ordinary lines,
        // as the interleaved lines of the previous test require.
        TokenizerState ordinary;
        TokenizerState conditional;
        for (std::string& line : expected) {
            std::uint64_t keep = 0;
            // On a conditional line, the literal end is measured in the text after the prefix and
            // shifted back by the prefix length. An end of 0 means no literal there limits the
            // trim, so keep stays 0 rather than becoming the prefix length.
            if (const std::optional<std::size_t> prefix = conditional_prefix_length(line)) {
                const std::uint64_t end = last_conditional_literal_end(conditional, std::string_view(line).substr(*prefix));
                keep = end == 0 ? 0 : end + *prefix;
            } else {
                keep = last_literal_end(ordinary, line);
            }
            std::size_t end = line.size();
            while (end > keep && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
            // If trimming stopped right after a '\r', one blank is put back. For "z = 1\r  \t" the
            // trim ends at 6, below the size 9, so end becomes 7 and the line is "z = 1\r ".
            if (end < line.size() && end > 0 && line[end - 1] == '\r') ++end;
            line.resize(end);
        }
        trim_trailing_whitespace(lines);
        EXPECT_EQ(lines, expected) << file;
    }
}

// Indentation found byte by byte: the word-at-a-time walk ends where this
// one does, wherever the first other byte or tab falls in a word, and on
// lines of every length around the word's size.
TEST(BlanksAndTabsEnd, EndsWhereAByteByByteWalkEnds) {
    // The reference walk: blanks and tabs counted one byte at a time.
    const auto by_bytes = [](std::string_view line) {
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        return i;
    };
    std::vector<std::string> lines = test::corpus_and_fixture_lines();
    // Every run of 0 to 33 blanks, followed by each ending below and 0 to 9 further bytes, gives
    // 3060 lines whose first other byte falls at each offset within a word.
    for (std::size_t blanks = 0; blanks <= 33; ++blanks) {
        for (const std::string_view after : {"", "x", "\t", "\tx", "!", "\f", " \t ", "\n", "\r"}) {
            for (std::size_t tail = 0; tail <= 9; ++tail) {
                lines.push_back(std::string(blanks, ' ') + std::string(after) + std::string(tail, 'y'));
            }
        }
    }
    test::Random random(20261217);
    // The pieces include bytes that are neither ASCII blanks nor tabs ("\xa0", "\x80", "\x01",
    // form feed); each must stop the walk just as "x" does.
    static constexpr std::string_view pieces[] = {" ", "        ", "\t", "\f", "x", "\xa0", "\x80", "\x01", "!"};
    for (int i = 0; i < 20000; ++i) lines.push_back(test::joined_pieces(random, pieces, 8));
    for (const std::string& line : lines) EXPECT_EQ(blanks_and_tabs_end(line), by_bytes(line)) << line;
}

// The questions about a line's start as each helper first answered them,
// every one finding the indentation again.
bool preprocessor_by_itself(std::string_view line) {
    const std::string_view rest = line.substr(blanks_and_tabs_end(line));
    return rest.starts_with('#') || rest.starts_with("??");
}

// The reference conditional-prefix test: after the indentation comes "!$" followed by a blank or a
// tab, and the prefix ends after those three bytes. "  !$ x" gives 5, while "!$x" and a bare "!$"
// give nullopt.
std::optional<std::size_t> conditional_prefix_by_itself(std::string_view line) {
    const std::size_t first = blanks_and_tabs_end(line);
    if (line.size() < first + 3 || line[first] != '!' || line[first + 1] != '$') return std::nullopt;
    if (line[first + 2] != ' ' && line[first + 2] != '\t') return std::nullopt;
    return first + 3;
}

// The one read of a line's start answers as the separate helpers did, over
// the lines of the corpus and the fixtures and lines drawn from the bytes
// that decide (blanks, tabs, form feeds, '#', '?', '!', '$'); and the code
// part's blanks and tabs end where the line's do, or with the code.
TEST(ReadLineStart, AnswersAsTheSeparateHelpers) {
    std::vector<std::string> lines = test::corpus_and_fixture_lines();
    // Seeded, so the random lines are the same on every run.
    test::Random random(20261216);
    static constexpr std::string_view pieces[] = {" ", "        ", "\t", "\f", "#", "?", "??", "!", "!$", "$", "x",
                                                  "'", "\"", "&", "\r", "!$ ", "!$\t", "#if", "a = 1"};
    for (int i = 0; i < 20000; ++i) lines.push_back(test::joined_pieces(random, pieces, 6));
    std::size_t conditional = 0;
    std::size_t preprocessor = 0;
    for (const std::string& line : lines) {
        const LineStart start = read_line_start(line);
        EXPECT_EQ(start.first, blanks_and_tabs_end(line)) << line;
        EXPECT_EQ(start.blank, is_blank_line(line)) << line;
        EXPECT_EQ(start.preprocessor, preprocessor_by_itself(line)) << line;
        EXPECT_EQ(start.conditional_prefix, conditional_prefix_by_itself(line)) << line;
        EXPECT_EQ(is_preprocessor_line(line), start.preprocessor) << line;
        EXPECT_EQ(conditional_prefix_length(line), start.conditional_prefix) << line;
        const std::string_view code = code_part(line);
        // The code part can be shorter than the line's indentation, for instance when it is empty,
        // so the expected end is clamped to the code's size.
        EXPECT_EQ(std::min(start.first, code.size()), blanks_and_tabs_end(code)) << line;
        conditional += start.conditional_prefix ? 1 : 0;
        preprocessor += start.preprocessor ? 1 : 0;
    }
    // These counts make sure the random lines reach both branches: each kind must occur in more
    // than one line in fifty.
    EXPECT_GT(conditional, lines.size() / 50);
    EXPECT_GT(preprocessor, lines.size() / 50);
}

TEST(LeadingIdentifier, ReadsTheFirstWord) {
    const struct {
        const char* text;
        std::optional<std::string_view> word;
    } cases[] = {
        {"  data x", "data"}, {"data", "data"}, {"\tblock_1 data", "block_1"}, {"", std::nullopt},
        {"   ", std::nullopt}, {"(x)", std::nullopt}, {"2nd", "2nd"}, {"end\n", "end"},
    };
    // From the cases: leading blanks and tabs are skipped, and the word may contain digits and
    // underscores or start with a digit ("2nd"). It stops at a newline. A blank or empty text, or
    // one that opens with "(", gives nullopt.
    for (const auto& c : cases) EXPECT_EQ(leading_identifier(c.text), c.word) << c.text;
}

// The keyword probe of the spacing as it was first written: every keyword
// compared at every byte.
bool holds_spacing_keyword(std::string_view code) {
    static constexpr std::string_view keywords[] = {"type",   "contains", "interface", "program",
                                                    "module", "function", "subroutine"};
    // Each keyword is tried at every byte offset, so a keyword inside a longer word counts too, as
    // "type" at offset 3 of "subtype".
    for (std::size_t i = 0; i < code.size(); ++i) {
        for (const std::string_view keyword : keywords) {
            if (starts_with_folded(code.substr(i), keyword)) return true;
        }
    }
    return false;
}

// The sliding probe against every keyword at every byte, over the lines of
// the corpus and the fixtures (and their first few tails), and over lines
// drawn from the keywords' pieces in both cases.
TEST(MayOpenWhatSpacingReads, FindsAKeywordWhereverOneStands) {
    std::vector<std::string> lines = test::corpus_and_fixture_lines();
    // Seeded. The pieces split the keywords and mix upper and lower case, so a match can only come
    // from pieces joined across their boundaries.
    test::Random random(1317);
    static constexpr std::string_view pieces[] = {"ty", "pe", "TYPE", "con", "tains", "inter", "FACE", "pro", "gram",
                                                  "mod", "ule", "fun", "ction", "sub", "routine", "e", "t", "u",
                                                  " ", "(", "x", "M", "tyPe", "Modu"};
    for (int i = 0; i < 20000; ++i) lines.push_back(test::joined_pieces(random, pieces, 8));
    std::size_t found = 0;
    for (const std::string& line : lines) {
        // Tails starting at offsets 0 to 5. The `<=` also probes the empty tail of lines shorter
        // than six bytes.
        for (std::size_t from = 0; from <= line.size() && from < 6; ++from) {
            const std::string_view code = std::string_view(line).substr(from);
            const bool expected = holds_spacing_keyword(code);
            EXPECT_EQ(may_open_what_spacing_reads(code), expected) << code;
            found += expected ? 1 : 0;
        }
    }
    // Requires that the keywords are found in more than a tenth as many probes as there are lines,
    // so the true branch is well exercised.
    EXPECT_GT(found, lines.size() / 10);
}

// The spacing passes over a line's comment only where it would read nothing
// of the code: the code it reads is the code as found through the comment,
// or empty where that code holds no keyword of the spacing and opens with
// neither "end" nor "module" (which the END and MODULE PROCEDURE tests need).
TEST(SpacingCode, SkipsOnlyCodeTheSpacingWouldReadNothingOf) {
    std::vector<std::string> lines = test::corpus_and_fixture_lines();
    test::Random random(22261216);
    static constexpr std::string_view pieces[] = {" ",    "\t",   "\f",   "end",  "END ", "module", "Mod", "ule",
                                                  "x",    "e",    "m",    "!",    "'",    "\"",     "&",   "!$ ",
                                                  "type", "Contains", "function", "procedure", "a = 1", "(", "#"};
    for (int i = 0; i < 20000; ++i) lines.push_back(test::joined_pieces(random, pieces, 7));
    std::size_t passed_over = 0;
    for (const std::string& line : lines) {
        const std::size_t first = read_line_start(line).first;
        const std::string_view code = code_part(line);
        // The reference: the code part after the line's indentation, with its surrounding
        // whitespace trimmed.
        const std::string_view found = trim_line_whitespace(code.substr(std::min(first, code.size())));
        const std::string_view read = spacing_code(line, first);
        // spacing_code may differ from the reference only by returning empty, and only when the
        // skipped code holds no spacing keyword and starts with neither "end" nor "module".
        if (read == found) continue;
        ++passed_over;
        EXPECT_TRUE(read.empty()) << line;
        EXPECT_FALSE(may_open_what_spacing_reads(found)) << line;
        EXPECT_FALSE(starts_with_folded(found, "end")) << line;
        EXPECT_FALSE(starts_with_folded(found, "module")) << line;
    }
    // Requires that the skipping path is taken on more than a tenth of the lines.
    EXPECT_GT(passed_over, lines.size() / 10);
}

// The re-indentation that takes an earlier view's classes splits the
// engine's lines itself, as the text's own document splits them: whatever
// the line endings, a final line without one, or no line at all.
TEST(RunLayoutPost, TheClassesOfAnEarlierViewKeepEveryLineEnding) {
    // Empty text, a lone newline, no final newline, CR LF throughout, mixed endings, a final line
    // without a newline, a "\r\r\n" ending, a lone return, and a string left open across CR LF
    // lines.
    const char* const texts[] = {
        "",
        "\n",
        "x = 1",
        "x = 1\r\ny = 2\r\n",
        "x = 1\r\ny = 2\nz = 3\r\n",
        "program p\r\n  x = 1\r\nend program p",
        "x = 1\r\r\ny = 2\n\n\n",
        "\r",
        "  if (x) then\r\n y = 'a\r\n  end if\n",
    };
    for (const char* text : texts) {
        const Document document = document_from_text(text);
        Result<LayoutPostResult, FormatError> plain = run_layout_post(document, no_wrap());
        ASSERT_TRUE(plain.ok()) << text;
        AnalysisSnapshot analysis;
        // The analysed text has one more newline than the document's own text, and drop_analysis
        // then leaves it as an earlier view. The pass must still split and end every line as the
        // plain run does.
        ASSERT_TRUE(ensure_analysis(analysis, document_lf_text(document) + "\n").ok()) << text;
        drop_analysis(analysis);
        Result<LayoutPostResult, FormatError> from_earlier = run_layout_post(document, analysis, no_wrap());
        ASSERT_TRUE(from_earlier.ok()) << text;
        EXPECT_EQ(render_document(from_earlier->document), render_document(plain->document)) << text;
        EXPECT_EQ(from_earlier->document.endings, plain->document.endings) << text;
        EXPECT_EQ(from_earlier->document.ends_with_newline, plain->document.ends_with_newline) << text;
        EXPECT_EQ(from_earlier->line_map, plain->line_map) << text;
    }
}

TEST(RunLayoutPost, EndsWithANewlineWhenTheTextHasLines) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"x = 1\ny = 2", "x = 1\ny = 2\n"},
        {"x = 1", "x = 1\n"},
        {"", ""},
        {"\n", "\n"},
        {"x = 1\n\n\n", "x = 1\n"},
        {"\n\n\n", "\n"},
    };
    // Trailing empty lines shrink to none after text ("x = 1\n\n\n" gives "x = 1\n"). A text of
    // only empty lines keeps a single "\n", and an empty text stays empty.
    for (const auto& c : cases) EXPECT_EQ(layout_text(c.input, no_wrap()), c.expected) << c.input;
}

TEST(RunLayoutPost, DropsACarriageReturnThatWouldMergeWithALineEnding) {
    // Written with one ending per line, a return left at the end of a line's
    // text would read back as part of that ending.
    const Case cases[] = {
        {"the last line of a text without a final newline", "& \r", "&\n"},
        {"blanks after the return", "x = 1\ny = 2\r  ", "x = 1\ny = 2\n"},
        {"a line that ended in two returns", "x = 1\r\r\ny = 2\n", "x = 1\ny = 2\n"},
        {"a lone return", "\r", ""},
    };
    // "& \r" loses both the blank and the return and gains "\n". A lone "\r" becomes the empty
    // text.
    for (const Case& c : cases) EXPECT_TRUE(lays_out(c.expected, c.input, no_wrap())) << c.name;
}

TEST(RunLayoutPost, KeepsTheMajorityLineEnding) {
    // Five lines end in CR LF (x, y and the three blank lines) and one in LF. The cap leaves two
    // blank lines, and every ending, z's included, becomes CR LF.
    const LayoutPostResult result = laid_out("x = 1\r\ny = 2\r\n\r\n\r\n\r\nz = 3\n", no_wrap());
    EXPECT_EQ(render_document(result.document), "x = 1\r\ny = 2\r\n\r\n\r\nz = 3\r\n");
    // The majority ending is applied to the whole text rather than each line's own ending being
    // kept, and there is one ending for each line.
    EXPECT_FALSE(result.document.keep_line_endings);
    EXPECT_EQ(result.document.endings.size(), result.document.lines.size());
}

TEST(RunLayoutPost, ReindentsBeforeAligning) {
    // Both lines are first indented to three blanks, and only then are the "::" aligned at the
    // same column. Aligning first would leave the columns off once the indentation changed.
    EXPECT_TRUE(lays_out("subroutine s()\n   integer      :: a\n   real(kind=8) :: b\nend subroutine s\n",
                         "subroutine s()\ninteger          :: a\n  real(kind=8)    :: b\nend subroutine s\n",
                         no_wrap()));
}

TEST(RunLayoutPost, RunsOnceMoreOnlyWhenAlignmentChangedALength) {
    // Aligned to an open parenthesis, the continuation line follows the
    // parenthesis when the declaration's double colon moves left: the
    // second run re-indents after the first run's alignment.
    Settings settings = no_wrap();
    settings.align_paren = 1;
    const char* input =
        "real            :: a\n"
        "real, parameter    :: b(2) = (/ 1.0, &\n"
        "                                2.0 /)\n";
    const char* expected =
        "real            :: a\n"
        "real, parameter :: b(2) = (/ 1.0, &\n"
        "                             2.0 /)\n";
    // The first run moves b's "::" three columns left, and 1.0 moves with it. The continuation
    // line is placed only on the second run, which moves 2.0 three columns left to stay under 1.0.
    EXPECT_TRUE(lays_out(expected, input, settings));
}

TEST(RunLayoutPost, MapsTheLastUsableLineIntoItsOutput) {
    const LayoutPostResult result = laid_out(
        "subroutine a\nend subroutine a\n\n\n\n\nsubroutine b\nx = 1\nend subroutine b\n", no_wrap());
    // The four blank lines between the units become two.
    EXPECT_EQ(render_document(result.document),
              "subroutine a\nend subroutine a\n\n\nsubroutine b\n   x = 1\nend subroutine b\n");
    // The expected value here equals the number of output lines, seven.
    EXPECT_EQ(result.last_usable, 7U);
    // The blank lines after an END are dropped and the gap put in anew.
    const LineMap expected_map = {0, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 4, 5, 6};
    EXPECT_EQ(result.line_map, expected_map);
}

TEST(RunLayoutPost, MapsLinesOverBothRuns) {
    const LayoutPostResult result =
        laid_out("module m\ninteger::a\n\n\n\ninteger::b\ncontains\nend module m\n", no_wrap());
    EXPECT_EQ(render_document(result.document),
              "module m\n   integer :: a\n\n   integer :: b\n\ncontains\n\nend module m\n");
    const LineMap expected_map = {0, 1, 2, std::nullopt, std::nullopt, 3, 5, 7};
    EXPECT_EQ(result.line_map, expected_map);
}

// Each input line to its output line, whether or not a step added or
// dropped lines: with no step that does, only the empty lines at the end go;
// with unit spacing and the blank-line cap, lines come and go; a
// declaration that the alignment resized runs the layout twice.
TEST(RunLayoutPost, MapsEveryInputLineWhetherOrNotAStepAddsOrDropsOne) {
    // With spacing off and no cap, the only step that can drop lines is the removal of empty lines
    // at the end.
    Settings plain = no_wrap();
    plain.program_unit_spacing = false;
    plain.max_blank_lines = std::nullopt;
    const std::optional<std::uint64_t> gone;
    const struct {
        const char* name;
        const char* text;
        Settings settings;
        LineMap map;
        std::uint64_t last_usable;
    } cases[] = {
        {"every line kept", "x = 1\n\ny = 2\n", plain, {0, 1, 2}, 3},
        {"the empty lines at the end dropped", "x = 1\ny = 2\n\n\n", plain, {0, 1, gone, gone}, 2},
        {"one line", "x = 1", plain, {0}, 1},
        {"an empty text", "", plain, {0}, 1},
        {"blank lines capped", "x = 1\n\n\n\n\ny = 2\n", no_wrap(), {0, 1, 2, gone, gone, 3}, 4},
        {"units spaced and the end dropped", "subroutine a\nend subroutine a\nsubroutine b\nend subroutine b\n\n\n",
         no_wrap(), {0, 1, 3, 4, gone, gone}, 5},
        {"laid out twice, nothing added",
         "real            :: a\n"
         "real, parameter    :: b(2) = (/ 1.0, &\n"
         "                                2.0 /)\n",
         plain, {0, 1, 2}, 3},
    };
    // Examples: under the defaults, "blank lines capped" keeps two of four blanks, so y goes from
    // 5 to 3. In "units spaced", "subroutine b" goes from 2 to 3 after the inserted blank line. An
    // empty text maps its one line to 0 with last_usable 1.
    for (const auto& c : cases) {
        const LayoutPostResult result = laid_out(c.text, c.settings);
        EXPECT_EQ(result.line_map, c.map) << c.name << ": " << render_document(result.document);
        EXPECT_EQ(result.last_usable, c.last_usable) << c.name;
    }
}

TEST(RunLayoutPost, PassesTheAlignmentCycleErrorOn) {
    Settings settings = no_wrap();
    // The third argument is 1. With it, the misaligned declarations make the pass fail, and the
    // error reaches the caller with its message intact.
    Result<LayoutPostResult, FormatError> result =
        run_layout_post(document_from_text("integer      :: a\nreal(kind=8)   :: b\n"), settings, 1);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(format_error_display(result.error()),
              "unsupported: declaration alignment entered a cycle before reaching a fixed point");
    // Declaration alignment off and comment alignment on, so that the misaligned comment is what
    // fails, with the comment variant of the message.
    settings.align_declarations = false;
    settings.align_comments = true;
    result = run_layout_post(document_from_text("x = 1      ! one\n"), settings, 1);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(format_error_display(result.error()),
              "unsupported: comment alignment entered a cycle before reaching a fixed point");
}

TEST(RunLayoutPost, LeavesItsInputAlone) {
    // The input's trailing blank lines give the pass lines to drop; the copy holds the lines as
    // they were before the pass.
    const Document input = document_from_text("integer::a\n\n\n\n");
    const Document copy = input;
    (void)laid_out(render_document(input), no_wrap());
    Result<LayoutPostResult, FormatError> result = run_layout_post(input, no_wrap());
    ASSERT_TRUE(result.ok());
    // Neither the run on the rendered text nor the direct run on `input` may change its lines.
    EXPECT_EQ(input.lines, copy.lines);
}

// Compares every part of two results: lines, endings, the final newline, the rendered text, and
// the declined, last_indent, last_usable and line_map fields.
void expect_same_layout(const LayoutPostResult& reused, const LayoutPostResult& plain, const char* name) {
    EXPECT_EQ(reused.document.lines, plain.document.lines) << name;
    EXPECT_EQ(reused.document.endings, plain.document.endings) << name;
    EXPECT_EQ(reused.document.ends_with_newline, plain.document.ends_with_newline) << name;
    EXPECT_EQ(render_document(reused.document), render_document(plain.document)) << name;
    EXPECT_EQ(reused.declined, plain.declined) << name;
    EXPECT_EQ(reused.last_indent, plain.last_indent) << name;
    EXPECT_EQ(reused.last_usable, plain.last_usable) << name;
    EXPECT_EQ(reused.line_map, plain.line_map) << name;
}

// The cases cover each step that changes the text: resized declarations, unit spacing with the
// cap, comment alignment, kept blanks, a divider cut (the default Settings wrap), returns inside
// lines and at the end, and the empty text.
TEST(RunLayoutPost, FromItsRealignedTextGivesWhatItGivesFromTheDocument) {
    Settings aligned_comments = no_wrap();
    aligned_comments.align_comments = true;
    Settings wrapping;
    Settings kept_blanks = no_wrap();
    kept_blanks.max_blank_lines = std::nullopt;
    kept_blanks.program_unit_spacing = false;
    const struct {
        const char* name;
        std::string text;
        Settings settings;
    } cases[] = {
        {"resized declarations", "module m\ninteger      :: a\nreal(kind=8)   :: b, &\nc\nend module m\n", no_wrap()},
        {"spaced units, capped blanks", "module m\ncontains\n\n\n\nsubroutine s\nx = 1\nend subroutine\nend module\n",
         no_wrap()},
        {"aligned comments", "x = 1      ! one\nlonger_name = 2 ! two\n", aligned_comments},
        {"kept blanks", "program p\n\n\n\nx=1\nend program p", kept_blanks},
        {"divider cut", "program p\n!" + std::string(140, '-') + "\nend program p\n", wrapping},
        {"a return inside a line", "program p\nx = 1\r ! r\ny = 'a\r'\r\nend program p\r\n", no_wrap()},
        {"a return ending the text", "program p\nend program p\r", no_wrap()},
        {"empty", "", no_wrap()},
    };
    for (const auto& c : cases) {
        const Document document = document_from_text(c.text);
        Result<LayoutPostResult, FormatError> plain = run_layout_post(document, c.settings);
        // realign_text takes the document's LF text; its result is then handed to the pass in
        // place of the pass's own realignment.
        Result<RealignedText, FormatError> realigned = realign_text(document_lf_text(document), c.settings);
        ASSERT_TRUE(plain.ok() && realigned.ok()) << c.name;
        Result<LayoutPostResult, FormatError> reused =
            run_layout_post(document, std::move(realigned).value(), c.settings);
        ASSERT_TRUE(reused.ok()) << c.name;
        expect_same_layout(*reused, *plain, c.name);

        // From an analysis of the same text, of another text, and from none.
        for (const std::string& analysed : {document_lf_text(document), c.text + "x = 1\n"}) {
            AnalysisSnapshot analysis;
            ASSERT_TRUE(ensure_analysis(analysis, analysed).ok()) << c.name;
            Result<LayoutPostResult, FormatError> from_analysis = run_layout_post(document, analysis, c.settings);
            ASSERT_TRUE(from_analysis.ok()) << c.name;
            // The snapshot is left empty after the pass has used it.
            EXPECT_TRUE(analysis.empty()) << c.name;
            expect_same_layout(*from_analysis, *plain, c.name);
        }
        // An empty snapshot must fall back to the same result as the plain call.
        AnalysisSnapshot none;
        Result<LayoutPostResult, FormatError> without = run_layout_post(document, none, c.settings);
        ASSERT_TRUE(without.ok()) << c.name;
        expect_same_layout(*without, *plain, c.name);
    }
}

// A text long enough that the engine hands its lines on in pieces: the
// document built from them is the document of the engine's whole text, with
// the same report, whatever the line endings and the last line.
TEST(RunLayoutPost, ReindentingWithEarlierClassesGivesTheDocumentOfTheEnginesText) {
    std::string corpus;
    for (const std::string& file : test::corpus_file_names()) {
        corpus += test::read_file(test::test_dir() + "/corpus/" + file);
        // Ensures each file ends its last line, so the next file starts on a line of its own.
        if (!corpus.ends_with('\n')) corpus += '\n';
    }
    std::string crlf;
    // The same corpus with every LF turned into CR LF.
    for (const char c : corpus) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Line counts on and past the blocks the lines gather in as they come.
    const auto repeated = [](std::string_view line, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += line;
        return text;
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"the corpus", corpus},
        {"the corpus three times", corpus + corpus + corpus},
        {"lines filling whole blocks", repeated("x = 1\n", 4096)},
        {"one line past whole blocks", repeated("x = 1\n", 4096) + "y = 2"},
        {"the corpus with CR LF endings", crlf},
        {"no final newline", corpus + "x = 1"},
        {"a last line ending in a return", crlf + "x = 1\r"},
        {"a short text", "program p\nx = 1\nend program p"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        const Document document = document_from_text(c.text);
        const std::string text = document_lf_text(document);
        // The probe asks for every line's indent, so the indents found on both routes can be
        // compared line by line.
        std::vector<std::uint64_t> every(document.lines.size());
        for (std::uint64_t line = 0; line < every.size(); ++line) every[line] = line;
        // Run both with the default Settings (wrap on) and with wrap off.
        for (const Settings& settings : {Settings{}, no_wrap()}) {
            IndentProbe walked{every, {}};
            // The reference: the engine's indent-only format of the whole LF text, read back into
            // a document.
            Result<FormatOutput, FormatError> plain = format_indent_only(text, settings, &walked);
            ASSERT_TRUE(plain.ok()) << c.name;
            const Document expected = document_from_text(plain->text);
            AnalysisSnapshot analysis;
            ASSERT_TRUE(ensure_analysis(analysis, text).ok()) << c.name;
            IndentProbe taken{every, {}};
            // Must give the same document as the reference, build it with no text of its own, and
            // leave the snapshot empty.
            Result<RealignedText, FormatError> reindented =
                reindent_with_earlier_classes(document, analysis, settings, &taken);
            ASSERT_TRUE(reindented.ok()) << c.name;
            EXPECT_TRUE(analysis.empty()) << c.name;
            const Document& got = reindented->document;
            EXPECT_TRUE(got.lines == expected.lines) << c.name;
            EXPECT_TRUE(got.endings == expected.endings) << c.name;
            EXPECT_EQ(got.ends_with_newline, expected.ends_with_newline) << c.name;
            EXPECT_EQ(got.majority_crlf, expected.majority_crlf) << c.name;
            EXPECT_FALSE(got.keep_line_endings) << c.name;
            // The lines go straight into the document, so the indented text stays empty while its
            // last_indent and last_usable match the reference.
            EXPECT_TRUE(reindented->indented.text.empty()) << c.name;
            EXPECT_EQ(reindented->indented.last_indent, plain->last_indent) << c.name;
            EXPECT_EQ(reindented->indented.last_usable, plain->last_usable) << c.name;
            // Both probes must have found the same indents.
            EXPECT_TRUE(taken.found == walked.found) << c.name;
        }
    }
}

TEST(RunLayoutPost, FromTheTextsAnalysisFailsAsFromTheDocument) {
    const Document document = document_from_text("integer      :: a\nreal(kind=8)   :: b\n");
    AnalysisSnapshot analysis;
    ASSERT_TRUE(ensure_analysis(analysis, document_lf_text(document)).ok());
    // With the third argument at 1, both the plain route and the analysis route must fail with the
    // same displayed error.
    Result<LayoutPostResult, FormatError> plain = run_layout_post(document, no_wrap(), 1);
    Result<LayoutPostResult, FormatError> from_analysis = run_layout_post(document, analysis, no_wrap(), 1);
    ASSERT_FALSE(plain.ok());
    ASSERT_FALSE(from_analysis.ok());
    EXPECT_EQ(format_error_display(from_analysis.error()), format_error_display(plain.error()));
}

TEST(RunLayoutPost, HandWrittenModuleMatchesItsGolden) {
    // Each fixture case carries its own settings, golden file and config label; an empty list
    // would make the loop check nothing.
    const std::vector<test::FixtureCase> cases = test::fixture_cases("layout_post/module_layout.F90");
    ASSERT_FALSE(cases.empty());
    for (const test::FixtureCase& c : cases) {
        const std::string input = test::read_fixture(c.input);
        const std::string once = layout_text(input, c.settings);
        // Each case must match its golden, come back unchanged from a second layout, and keep
        // every literal.
        EXPECT_TRUE(test::matches_golden(c.golden, once)) << c.config;
        EXPECT_EQ(layout_text(once, c.settings), once) << c.config;
        EXPECT_FALSE(test::check_literals_preserved(input, once, test::GainedEnding::Majority).has_value()) << c.config;
    }
}

// The hinted realignment, whose output goes into its document as the engine
// writes it, gives what the realignment of the text alone gives: over the
// corpus and fixtures, and over texts of several engine pieces.
TEST(LayoutPostOutput, TheHintedRealignmentEqualsTheTextRealignment) {
    std::vector<std::pair<std::string, std::string>> texts = test::corpus_and_fixture_texts();
    std::string many;
    const std::string unit = "module m\ninteger :: a\nreal :: bb ! c\nend module\n";
    while (many.size() < 3 * kIndentOnlyWindowLines * unit.size() / 4) many += unit;
    texts.emplace_back("several pieces", many);
    texts.emplace_back("several pieces, no last newline", many + "x = 1");
    texts.emplace_back("returns", "program p\r\nx = 1\r ! r\r\nend program p\r\n");
    texts.emplace_back("empty", "");
    Settings settings;
    for (const auto& [name, text] : texts) {
        Result<SyntaxView, FormatError> view = build_syntax_view(text);
        // Texts the syntax view cannot be built from are skipped, since no hints exist for them.
        if (!view.ok()) continue;
        std::vector<std::uint64_t> first_lines;
        // The hints are the first line of each logical statement, together with the statements and
        // classes of the view.
        for (const LogicalStatement& statement : view->statements) first_lines.push_back(statement.first_line);
        Result<RealignedText, FormatError> plain = realign_text(text, settings);
        Result<RealignedText, FormatError> hinted =
            realign_text(text, settings, kAlignmentPassCap, ClassHints{first_lines, view->statements, view->classes});
        // The hinted realignment must fail exactly when the plain one does, and when both succeed
        // every field of the result must match.
        ASSERT_EQ(hinted.ok(), plain.ok()) << name;
        if (!plain.ok()) continue;
        EXPECT_TRUE(hinted->document.lines == plain->document.lines) << name;
        EXPECT_TRUE(hinted->document.endings == plain->document.endings) << name;
        EXPECT_EQ(hinted->document.ends_with_newline, plain->document.ends_with_newline) << name;
        EXPECT_EQ(hinted->document.majority_crlf, plain->document.majority_crlf) << name;
        EXPECT_EQ(hinted->document.keep_line_endings, plain->document.keep_line_endings) << name;
        EXPECT_EQ(hinted->indented.text, plain->indented.text) << name;
        EXPECT_EQ(hinted->indented.last_indent, plain->indented.last_indent) << name;
        EXPECT_EQ(hinted->indented.last_usable, plain->indented.last_usable) << name;
        EXPECT_EQ(hinted->declarations_resized, plain->declarations_resized) << name;
    }
}

}  // namespace
}  // namespace kelvarine

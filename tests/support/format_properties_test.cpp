// The shared property checks must tell a re-indented text from a corrupted
// one; each row pairs an input with a hand-made "output" and the verdicts.
#include "support/format_properties.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.hpp"

namespace kelvarine::test {
namespace {

struct CheckCase {
    const char* name;
    std::string input;
    std::string output;
    bool lines_ok;
    bool blanks_ok;
    bool literals_ok;

    friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }
};

const std::vector<CheckCase> check_cases = {
    {"reindented", "if (a) then\nx = 1\nend if\n", "if (a) then\n   x = 1\nend if\n", true, true, true},
    {"comment blanks", "! a b\n", "  !  a b\n", true, true, true},
    {"gained final LF", "x = 1", "x = 1\n", true, true, true},
    {"gained final CRLF", "a\r\nx = 1", "a\r\n   x = 1\r\n", true, true, true},
    {"code changed", "x = 1\n", "x = 2\n", true, false, true},
    {"blank inside string", "s = 'a b'\n", "s = 'a  b'\n", true, false, false},
    {"hollerith blank", "call f(4Ha bc)\n", "call f(4Hab c)\n", true, false, false},
    {"line joined", "x = 1\ny = 2\n", "x = 1 y = 2\n", false, false, true},
    {"CRLF lost", "x = 1\r\ny = 2\r\n", "x = 1\ny = 2\r\n", false, false, true},
    {"LF gained mid text", "x = 1\ny = 2", "x = 1\ny = 2\r\n", false, false, true},
    // The blanks that open a continued string's next line belong to it.
    {"continued string reindented", "s = 'ab&\n   cd'\n", "s = 'ab&\n cd'\n", true, false, false},
    {"continued string after &", "s = 'ab&\n   &cd'\n", "s = 'ab&\n      &cd'\n", true, true, true},
    {"blank after closing &", "s = 'ab& \n &cd'\n", "s = 'ab&\n &cd'\n", true, true, true},
    // A line the line scan passes over like a blank line leaves the string open.
    {"continued string past a form feed line", "s = 'ab&\n\f\n   cd'\n", "s = 'ab&\n\f\n cd'\n", true, false,
     false},
    {"conditional string", "!$ s = 'a b'\n", "  !$ s = 'a b'\n", true, true, true},
    {"conditional string changed", "!$ s = 'a b'\n", "!$ s = 'ab'\n", true, false, false},
};

class PropertyCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(PropertyCheck, GivesTheExpectedVerdicts) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(!check_line_structure(c.input, c.output).has_value(), c.lines_ok);
    EXPECT_EQ(!check_blanks_only_changed(c.input, c.output).has_value(), c.blanks_ok);
    EXPECT_EQ(!check_literals_preserved(c.input, c.output).has_value(), c.literals_ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, PropertyCheck, testing::ValuesIn(check_cases),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!is_name_byte(c)) c = '_';
                             }
                             return name;
                         });

TEST(LiteralValues, JoinsAStringContinuedOverLinesAndSkipsComments) {
    const std::string text =
        "s = 'ab&\n"
        "! a comment inside the continuation\n"
        "     &cd' // \"e\" ! 'not a literal'\n"
        "call f(3Hxyz, 'it''s')\n";
    const std::vector<LiteralValue> values = literal_values(text);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].bytes, "'abcd'");
    EXPECT_EQ(values[0].line, 0u);
    EXPECT_EQ(values[1].bytes, "\"e\"");
    EXPECT_EQ(values[2].bytes, "3Hxyz");
    EXPECT_EQ(values[2].kind, RegionKind::Hollerith);
    EXPECT_EQ(values[3].bytes, "'it''s'");
}

TEST(LiteralValues, PassOverALineThatOnlyLooksLikeCode) {
    // A form feed before the '!' makes no comment line of it for the line
    // kinds, but the line scan passes it over all the same.
    const std::vector<LiteralValue> values = literal_values("s = 'ab&\n\f! c\n  cd'\n");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].bytes, "'ab  cd'");
}

TEST(StripBlanks, KeepsLiteralsAndDropsBlanksAndTabsElsewhere) {
    EXPECT_EQ(strip_blanks_outside_literals("\t x = 'a b'  ! c d\r\n"), "x='a b'!cd\r\n");
}

TEST(FormatProperties, HoldForTheIndentOnlyFormatter) {
    const std::string text = "program p\nif (a) then\nx = 'a  b'\n  end if\nend program\n";
    EXPECT_FALSE(check_format_properties(text, mode_settings(FormatMode::IndentOnly)).has_value());
}

TEST(FormatProperties, ReportAFormattingError) {
    FormatLimits limits;
    limits.reflow_round_cap = 0;  // wrapping gives up at once, as one that never settles would
    const auto failure = check_format_properties("x = 1\n", mode_settings(FormatMode::Full), false, false, limits);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("formatting failed"), std::string::npos);
}

TEST(LiteralsUpToCuts, AcceptOnlyPiecesJoinedByConcatenationThatGiveTheOriginal) {
    const std::string input = "call f('abc def', 2Hxy)\n";
    const struct {
        const char* name;
        std::string output;
        bool holds;
    } cases[] = {
        {"kept", "call f('abc def', 2Hxy)\n", true},
        {"cut over a line break", "call f('abc ' // &\n   'def', 2Hxy)\n", true},
        {"cut into three", "call f('ab' // 'c ' // &\n   & 'def', 2Hxy)\n", true},
        {"pieces not joined by //", "call f('abc ', 'def', 2Hxy)\n", false},
        {"pieces that give another string", "call f('abc' // 'def', 2Hxy)\n", false},
        {"another quote", "call f(\"abc \" // \"def\", 2Hxy)\n", false},
        {"a literal lost", "call f('abc def')\n", false},
        {"a literal more", "call f('abc def', 2Hxy, 'z')\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!check_literals_preserved_up_to_cuts(input, c.output).has_value(), c.holds) << c.name;
    }
}

TEST(LiteralsUpToCuts, ReadTheConditionalSentinelOfAContinuationLineAsNoPartOfTheJoin) {
    const std::string input = "!$ call f('abc def', 2Hxy)\n";
    const struct {
        const char* name;
        std::string output;
        bool holds;
    } cases[] = {
        {"cut onto a conditional line", "!$ call f('abc ' // &\n!$    'def', 2Hxy)\n", true},
        {"cut onto a conditional line after '&'", "!$ call f('abc ' &\n!$ & // 'def', 2Hxy)\n", true},
        {"pieces on conditional lines not joined by //", "!$ call f('abc ', &\n!$    'def', 2Hxy)\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!check_literals_preserved_up_to_cuts(input, c.output).has_value(), c.holds) << c.name;
    }
}

TEST(GainedEnding, TheMajorityOneIsNotMistakenForPartOfAnOpenString) {
    // Mostly CRLF lines, the last LF a bare one, and a last line left open
    // inside a string: a terminator gained there ends the literal's line.
    const std::string input = "a = 1\r\nb = 2\r\nc = 3\nprint *, 'x";
    const struct {
        const char* name;
        std::string output;
        GainedEnding gained;
        bool holds;
    } cases[] = {
        {"majority gained, read as majority", "a = 1\r\nb = 2\r\nc = 3\r\nprint *, 'x\r\n", GainedEnding::Majority, true},
        {"majority gained, read as the line before's", "a = 1\r\nb = 2\r\nc = 3\r\nprint *, 'x\r\n",
         GainedEnding::OfLineBefore, false},
        {"line before's gained", "a = 1\r\nb = 2\r\nc = 3\nprint *, 'x\n", GainedEnding::OfLineBefore, true},
        {"none gained", "a = 1\r\nb = 2\r\nc = 3\r\nprint *, 'x", GainedEnding::Majority, true},
        {"a CR put into the string", "a = 1\r\nb = 2\r\nc = 3\r\nprint *, 'x\r", GainedEnding::Majority, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!check_literals_preserved(input, c.output, c.gained).has_value(), c.holds) << c.name;
    }
    EXPECT_EQ(gained_ending_of(FormatMode::Full), GainedEnding::Majority);
    EXPECT_EQ(gained_ending_of(FormatMode::NormalizeOnly), GainedEnding::Majority);
    EXPECT_EQ(gained_ending_of(FormatMode::IndentOnly), GainedEnding::OfLineBefore);
    EXPECT_FALSE(check_literals_preserved_up_to_cuts(input, cases[0].output).has_value());
}

TEST(FormatProperties, HoldForAnOpenStringOnTheLastLineOfAMostlyCrlfText) {
    // Tabs and bytes above 127 in a string left open on a last line without
    // terminator, after one bare LF among CRLF lines: every mode keeps the
    // string, full mode with its line gaining the majority CRLF.
    const std::string text = read_fixture("wrap/crlf_open_string_last_line.f90");
    for (const ModeCase& row : formatting_modes) {
        EXPECT_FALSE(check_format_properties(text, mode_settings(row)).has_value()) << row.name;
    }
    const auto once = format_in_mode(text, mode_settings(FormatMode::Full));
    ASSERT_TRUE(once.ok());
    const std::string_view last_line = "   print *, \"\tb\x90\xf5\xdf\tc) ! left open\r\n";
    EXPECT_TRUE(once->text.ends_with(last_line));
}

TEST(LineLengthBound, HoldsBothWays) {
    Settings settings = mode_settings(FormatMode::Full);
    settings.line_length = 20;
    const std::string long_call = "call f(aaaa, bbbb, cccc)";
    const struct {
        const char* name;
        std::string output;
        std::vector<DeclinedWrap> declined;
        bool holds;
    } cases[] = {
        {"every line fits", "call f(aaaa, &\n   bbbb)\n", {}, true},
        {"a long statement not reported", "x = 1\n" + long_call + "\n", {}, false},
        {"a long statement reported", "x = 1\n" + long_call + "\n", {{1, WrapDecision::NoSafeBreak}}, true},
        {"a report without a long line", "x = 1\n" + long_call + "\n", {{0, WrapDecision::NoSafeBreak}}, false},
        {"a report not at a statement start", "call f(aaaa, &\n" + long_call + ")\n",
         {{1, WrapDecision::NoSafeBreak}}, false},
        {"a long comment", "! " + long_call + "\n", {}, true},
        {"a long divider", "! ------------------------\n", {}, false},
        {"a long OpenMP directive", "!$omp parallel do private(aaaa, bbbb)\n", {}, false},
        {"a long OpenMP directive reported", "!$omp parallel do private(aaaa, bbbb)\n",
         {{0, WrapDecision::NoSafeBreak}}, true},
        {"a long preprocessor line", "#define LONG_NAME_OF_A_MACRO 1\n", {}, true},
        // Among the lines of a continued statement a directive is one of its
        // comment lines, kept as written like the statement itself.
        {"a long OpenMP directive inside a continued statement", "x = 1 + &\n!$omp schedule(dynamic, 4)\n  2\n",
         {}, true},
        {"a long OpenMP directive after a statement's last line", "x = 1 + &\n  2\n!$omp schedule(dynamic, 4)\n",
         {}, false},
        // The preprocessor splices a line onto the one before that ends in a
        // backslash: the reflow keeps both as written.
        {"a long statement spliced onto the line before", "x = 1 + \\\n" + long_call + "\n", {}, true},
        {"a long statement after a backslash in a comment", "! x = 1 + \\\n" + long_call + "\n", {}, false},
        {"a long statement after a spliced one", "x = 1 + \\\n2\n" + long_call + "\n", {}, false},
        {"two segments", "x = 1; " + long_call + "\n", {}, true},
        {"a comment inside", "call f(aaaa, & ! first\n bbbb, cccc, dddd, eeee)\n", {}, true},
        {"a directive-like trailing comment", long_call + " !dir$ ivdep\n", {}, true},
        {"an ordinary trailing comment", long_call + " ! note\n", {}, false},
        {"a string continued without &", "s = 'abc&\ndefghijklmnopqrstuvw'\n", {}, true},
        // A form feed line ends the statement and leaves the string open: the
        // next statement starts inside it, and its joined text would read the
        // rest of the string as code.
        {"a statement starting inside a string", "s = 'abc&\n\f\n', " + long_call + "\n", {}, true},
        {"a statement starting inside a string after &", "s = 'abc&\n\f\n&d', " + long_call + "\n", {}, true},
        {"a statement starting inside a string, then long", "s = 'abc&\n\f\n'&\n, " + long_call + "\n", {}, true},
        {"a form feed line inside a string", "s = 'abc&\n\f ! " + long_call + "\n", {}, true},
        {"a long statement after one inside a string", "s = 'abc&\n\f\n'\n" + long_call + "\n", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!check_line_length_bound(c.output, c.declined, settings).has_value(), c.holds) << c.name;
    }
}

TEST(LineLengthBound, HoldsForLinesTheReflowKeepsAsWritten) {
    // At 20 columns: a directive among the comment lines of a continued
    // statement, and a statement whose first line the preprocessor splices
    // onto a line ending in a backslash, both kept as written unreported.
    Settings settings = mode_settings(FormatMode::Full);
    settings.line_length = 20;
    for (const std::string text : {
             "subroutine s\nx = 1 + &\n!$omp schedule(dynamic, 4)\n  2\nend subroutine s\n",
             "subroutine s\nx = y + &\n  z) &\n   !$omp reduction(biggest: m) &\n!$omp& private(i)\n"
             "do i = 1, n\nend do\nend subroutine s\n",
             "subroutine s\nbig = 1 + \\\n    2 + a_rather_long_name\nend subroutine s\n",
             "s = 'a path like C:\\temp\\\n  4Habcd continues, print *, big\n",
         }) {
        EXPECT_EQ(check_format_properties(text, settings), std::nullopt) << text;
    }
}

TEST(Idempotence, CatchesAnOutputThatFormatsDifferently) {
    EXPECT_TRUE(check_idempotent("if (a) then\nx = 1\nend if\n", mode_settings(FormatMode::IndentOnly)));
    EXPECT_FALSE(check_idempotent("if (a) then\n   x = 1\nend if\n", mode_settings(FormatMode::IndentOnly)));
}

}  // namespace
}  // namespace kelvarine::test

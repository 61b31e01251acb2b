/*
 * These tests check delimiter_spacing_rule, mostly through a helper that starts each line with an
 * empty TokenizerState and a Settings in which only delimiter_spacing is set. Each table row pairs
 * an input line with the exact line expected back, so blanks and attribute order are both checked.
 * The cases cover declarations, commas and "::" outside strings and comments, and bracket depth
 * carried in from an earlier line. They also cover a string left open by an earlier line and
 * at-sign markers, including scan_at_markers handing open levels and depth from one line to the
 * next.
 */
#include "transform/passes/line_rules/delimiter_spacing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvarine {
namespace {

// One table row: the line given to the rule and the whole line it must return. Both point at
// string literals, so the table needs no storage of its own.
struct Case {
    const char* line;
    const char* expected;
};

// Default Settings with only delimiter_spacing changed. The AtMarkers tests show that the at-sign
// tightening still runs when it is off.
Settings spacing(bool on) {
    Settings settings;
    settings.delimiter_spacing = on;
    return settings;
}

// Defaults stand for the first line of a statement: not a continuation, no legacy flag, depth 0,
// no carried at-sign levels, spacing on. The arguments go to delimiter_spacing_rule in this order
// after the fresh TokenizerState and the Settings.
std::string rule(std::string_view line, bool continuation = false, bool legacy_declaration = false,
                 std::uint64_t depth = 0, std::vector<std::uint64_t> levels = {}, bool on = true) {
    return delimiter_spacing_rule(line, TokenizerState{}, spacing(on), continuation, legacy_declaration, depth, levels);
}

TEST(DelimiterSpacing, Declarations) {
    const Case cases[] = {
        {"real,optional,intent(in)::x", "real, intent(in), optional:: x"},
        {"   real,optional,intent(in)::x", "   real, intent(in), optional:: x"},
        {"real , Optional , intent(in) :: x", "real, intent(in), Optional :: x"},
        {"real, intent(in) :: x", "real, intent(in) :: x"},
        {"real,optional::x", "real, optional:: x"},
        {"integer, optional, dimension(2, 3), optional :: y", "integer, dimension(2, 3), optional, optional :: y"},
        {"10 real, optional, target :: z", "10 real, target, optional :: z"},
        {"integer   x,y", "integer x, y"},
        {"real(8)x", "real(8) x"},
        {"character(len=*)s", "character(len=*) s"},
        {"double   precision   x", "double precision x"},
        {"TYPE(t)v", "TYPE(t) v"},
        {"  integer  x  ! note", "  integer x! note"},
        {"character(len=3) c /'a b'/  ,  d", "character(len=3) c /'a b'/, d"},
        {"real = 1", "real = 1"},
    };
    // Streaming the input names the failing row, since every row shares one EXPECT_EQ.
    for (const Case& c : cases) EXPECT_EQ(rule(c.line), c.expected) << c.line;
}

TEST(DelimiterSpacing, NoDeclarationRuleOnAContinuationLine) {
    // On a continuation line the declaration rule is skipped, so the blanks in "integer   x" stay
    // and the attributes keep their order. Commas and "::" are still spaced.
    EXPECT_EQ(rule("integer   x", true), "integer   x");
    EXPECT_EQ(rule("real,optional,intent(in)::x", true), "real, optional, intent(in):: x");
}

TEST(DelimiterSpacing, NoLegacyRuleWhenTheStatementHasDoubleColon) {
    // With the legacy flag set, the blank fixes after the type are skipped: "integer   x" keeps
    // its run of blanks and "real(8)x" gets no blank.
    EXPECT_EQ(rule("integer   x", false, true), "integer   x");
    EXPECT_EQ(rule("real(8)x", false, true), "real(8)x");
}

TEST(DelimiterSpacing, CommasAndDoubleColons) {
    const Case cases[] = {
        {"a ,b", "a, b"},
        {"f(a,'x')", "f(a, 'x')"},
        {"x = y,  ! note", "x = y,! note"},
        {"x = y,", "x = y,"},
        {"   ,b", "   , b"},
        {"a(::2)", "a(::2)"},
        {"a::b", "a:: b"},
        {"a ::b", "a :: b"},
        {"x = 'a,b::c' , y", "x = 'a,b::c', y"},
        {"x = 3ha,b ,c", "x = 3ha,b, c"},
        {"call f(a,&", "call f(a, &"},
        {"x = 1 ! a,b::c", "x = 1 ! a,b::c"},
    };
    for (const Case& c : cases) EXPECT_EQ(rule(c.line), c.expected) << c.line;
}

TEST(DelimiterSpacing, CarriedDepthKeepsDoubleColonTight) {
    // A carried depth of 1 puts the "::" inside a bracket, so it stays tight as in "a(::2)". At
    // depth 0 it gets a blank after it.
    EXPECT_EQ(rule("::2)", false, false, 1), "::2)");
    EXPECT_EQ(rule("::2)", false, false, 0), ":: 2)");
}

TEST(DelimiterSpacing, StartsInsideACarriedString) {
    TokenizerState state{};
    // The line starts inside a single-quoted string: "a, b'" is string text and comes back as it
    // is. Only the " ,c" after the closing quote becomes ", c".
    state.open_quote = '\'';
    EXPECT_EQ(delimiter_spacing_rule("a, b' ,c", state, spacing(true), true, false, 0, {}), "a, b', c");
}

TEST(AtMarkers, TightenedWhateverTheSetting) {
    // Off: only the at-sign rule runs.
    EXPECT_EQ(rule("call f( @ x ,y )", false, false, 0, {}, false), "call f(@x ,y )");
    EXPECT_EQ(rule("call f( @ x ,y )"), "call f(@x, y )");
    const Case cases[] = {
        {"@ : x", "@:x"},
        {"@ a, b : c", "@a, b : c"},
        {"f( @ a : b)", "f(@a:b)"},
        {"x = a(@ : : b)", "x = a(@: :b)"},   // two colons never fuse into "::"
        {"@ &", "@ &"},
        {"@ ! c", "@ ! c"},
        {"[ @x]", "[@x]"},
        {"@ x (: y)", "@x (: y)"},           // the colon inside the bracket is at another level
    };
    // Every row runs with spacing off, so only the at-sign rule can explain the change.
    for (const Case& c : cases) EXPECT_EQ(rule(c.line, false, false, 0, {}, false), c.expected) << c.line;
}

TEST(AtMarkers, CarriedLevels) {
    // An at sign opened on the line before, at level 1, governs this line's colon at level 1.
    EXPECT_EQ(rule("a : b)", true, false, 1, {1}, false), "a:b)");
    EXPECT_EQ(rule("a : b)", true, false, 1, {}, false), "a : b)");
    // & before the colon keeps its gap.
    EXPECT_EQ(rule("& : b)", true, false, 1, {1}, false), "& :b)");
}

TEST(AtMarkers, Scan) {
    TokenizerState state{};
    // Token indices here: "@" 0, "a" 1, ":" 2, "(" 3, "@" 4, "b" 5, ":" 6. The colon in "d : e"
    // after the comma is not among the expected colons, and nothing is left open at the end.
    const std::vector<LineToken> tokens = tokenize_line("@ a : (@ b : c) , d : e", state);
    const AtMarkerScan scan = scan_at_markers(tokens, 0, {});
    EXPECT_EQ(scan.marker_tokens, (std::vector<std::uint64_t>{0, 4}));
    EXPECT_EQ(scan.colon_tokens, (std::vector<std::uint64_t>{2, 6}));
    EXPECT_TRUE(scan.open_levels.empty());
    EXPECT_EQ(scan.depth, 0u);

    // After "f(@ x, (@ y" the depth is 2 and only level 2 is expected open. The level-1 marker
    // before the comma is not carried.
    const std::vector<LineToken> open = tokenize_line("f(@ x, (@ y", state);
    const AtMarkerScan carried = scan_at_markers(open, 0, {});
    EXPECT_EQ(carried.open_levels, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(carried.depth, 2u);
    // On ": z) : w)" only the first colon, at carried level 2, is listed. The two ")" bring the
    // depth back to 0.
    const std::vector<LineToken> next = tokenize_line(": z) : w)", state);
    const AtMarkerScan after = scan_at_markers(next, carried.depth, carried.open_levels);
    EXPECT_EQ(after.colon_tokens, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(after.depth, 0u);

    // Levels handed over in any order are still honoured.
    const std::vector<LineToken> colon = tokenize_line(":", state);
    // Levels come in unsorted: the colon at depth 0 matches the 0 after the 3. The open levels
    // come back in the order they were given.
    EXPECT_EQ(scan_at_markers(colon, 0, std::vector<std::uint64_t>{3, 0}).colon_tokens,
              (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(scan_at_markers(colon, 0, std::vector<std::uint64_t>{3, 0}).open_levels,
              (std::vector<std::uint64_t>{3, 0}));
}

}  // namespace
}  // namespace kelvarine

/*
 * Tests the tokenizer by turning each line into tokens and comparing their texts, kinds and
 * bracket depths with written lists. A TokenizerState passed between calls carries a string or
 * Hollerith constant left open on one line into the next. The Tok record copies each LineToken's
 * text, kind and depth, so a whole line compares with one equality and prints readably on failure.
 * The file also checks that tokenize_line_into matches tokenize_line, and checks the exponent scan
 * has_real_exponent.
 */
#include "source/tokens.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// Owns a copy of the token text so expected lists can be written as literals; depth is the bracket
// nesting current at the token.
struct Tok {
    std::string text;
    TokenKind kind;
    std::uint64_t depth;

    bool operator==(const Tok&) const = default;
};

// Prints the kind as its integer so a failing comparison shows which token differs.
std::ostream& operator<<(std::ostream& out, const Tok& t) {
    return out << "{\"" << t.text << "\", " << static_cast<int>(t.kind) << ", " << t.depth << "}";
}

// Before copying, checks that each token's text is exactly the slice from start to end of the
// line, so every case also tests the offsets; state is updated in place for the following line.
std::vector<Tok> tokens_of(std::string_view text, TokenizerState& state) {
    std::vector<Tok> out;
    for (const LineToken& t : tokenize_line(text, state)) {
        EXPECT_EQ(t.text, text.substr(t.start, t.end - t.start));
        out.push_back(Tok{std::string(t.text), t.kind, t.depth});
    }
    return out;
}

// A default state means nothing is carried in from an earlier line.
std::vector<Tok> tokens_of(std::string_view text) {
    TokenizerState state;
    return tokens_of(text, state);
}

using enum TokenKind;

TEST(TokenizeLine, ComparisonWithRealAndDottedOperator) {
    const std::string text = "if (a(1) .eq. 1.e5) y = 1.eq.2 ! c";
    const std::vector<Tok> expected = {
        {"if", Word, 0},      {"(", OpenParen, 0},   {"a", Word, 1},      {"(", OpenParen, 1},
        {"1", Number, 2},     {")", CloseParen, 1},  {".eq.", DottedWord, 1}, {"1.e5", Number, 1},
        {")", CloseParen, 0}, {"y", Word, 0},        {"=", Operator, 0},  {"1", Number, 0},
        {".eq.", DottedWord, 0}, {"2", Number, 0},   {"! c", Comment, 0},
    };
    EXPECT_EQ(tokens_of(text), expected);
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    ASSERT_EQ(tokens.size(), expected.size());
    // Counting the 'i' as 0, the number "1.e5" spans 14 to 18, so it is read whole even right
    // after ".eq.".
    EXPECT_EQ(tokens[7].start, 14u);
    EXPECT_EQ(tokens[7].end, 18u);
    // The trailing comment "! c" runs to the end of the 34-byte line, starting at 31.
    EXPECT_EQ(tokens.back().start, 31u);
    EXPECT_EQ(tokens.back().end, text.size());
}

TEST(TokenizeLine, NumbersDotsAndOperators) {
    struct Case {
        std::string text;
        std::vector<Tok> tokens;
    };
    // "2." and ".5" are numbers, but in "1.e" the dot is left alone because no exponent digit
    // follows, and "_8" is not joined to its number. Unknown bytes become one Other token each,
    // and form feed, CR and tab are skipped like blanks.
    const Case cases[] = {
        {"1.d0", {{"1.d0", Number, 0}}},
        {".5", {{".5", Number, 0}}},
        {"1.5E-3 2.", {{"1.5E-3", Number, 0}, {"2.", Number, 0}}},
        {"1e", {{"1", Number, 0}, {"e", Word, 0}}},
        {"1.e", {{"1", Number, 0}, {".", Operator, 0}, {"e", Word, 0}}},
        {"1_8", {{"1", Number, 0}, {"_", Operator, 0}, {"8", Number, 0}}},
        {".op1.", {{".", Operator, 0}, {"op1", Word, 0}, {".", Operator, 0}}},
        {".my_op.", {{".", Operator, 0}, {"my_op", Word, 0}, {".", Operator, 0}}},
        {"a.AND..not.b", {{"a", Word, 0}, {".AND.", DottedWord, 0}, {".not.", DottedWord, 0}, {"b", Word, 0}}},
        {"a**2//b/=c", {{"a", Word, 0}, {"**", Operator, 0}, {"2", Number, 0}, {"//", Operator, 0},
                        {"b", Word, 0}, {"/=", Operator, 0}, {"c", Word, 0}}},
        {"x(:)=>y::z", {{"x", Word, 0}, {"(", OpenParen, 0}, {":", Operator, 1}, {")", CloseParen, 0},
                        {"=>", Operator, 0}, {"y", Word, 0}, {"::", Operator, 0}, {"z", Word, 0}}},
        {"(/1/)", {{"(", OpenParen, 0}, {"/", Operator, 1}, {"1", Number, 1}, {"/", Operator, 1},
                   {")", CloseParen, 0}}},
        {"a<=b>=c==d", {{"a", Word, 0}, {"<=", Operator, 0}, {"b", Word, 0}, {">=", Operator, 0},
                        {"c", Word, 0}, {"==", Operator, 0}, {"d", Word, 0}}},
        {"p%q;r,&", {{"p", Word, 0}, {"%", Operator, 0}, {"q", Word, 0}, {";", Semicolon, 0},
                     {"r", Word, 0}, {",", Comma, 0}, {"&", Ampersand, 0}}},
        {"#{`\x01\xff", {{"#", Other, 0}, {"{", Other, 0}, {"`", Other, 0}, {"\x01", Other, 0}, {"\xff", Other, 0}}},
        {"\f x \r\t", {{"x", Word, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens_of(c.text), c.tokens);
    }
}

TEST(TokenizeLine, BracketAndPartnerShareADepth) {
    EXPECT_EQ(tokens_of("a([b(1)], c)"),
              (std::vector<Tok>{{"a", Word, 0},        {"(", OpenParen, 0},  {"[", OpenBracket, 1},
                                {"b", Word, 2},        {"(", OpenParen, 2},  {"1", Number, 3},
                                {")", CloseParen, 2},  {"]", CloseBracket, 1}, {",", Comma, 1},
                                {"c", Word, 1},        {")", CloseParen, 0}}));
    // A closing bracket with nothing open stays at depth 0.
    EXPECT_EQ(tokens_of(") x ( y"), (std::vector<Tok>{{")", CloseParen, 0}, {"x", Word, 0}, {"(", OpenParen, 0},
                                                      {"y", Word, 1}}));
    // Strings and comments take the depth current where they stand.
    EXPECT_EQ(tokens_of("f('a', 2h!b ! c"),
              (std::vector<Tok>{{"f", Word, 0}, {"(", OpenParen, 0}, {"'a'", String, 1}, {",", Comma, 1},
                                {"2h!b", Hollerith, 1}, {"! c", Comment, 1}}));
}

TEST(TokenizeLine, StringContinuedOverLines) {
    TokenizerState state;
    EXPECT_EQ(tokens_of("s = 'ab &", state), (std::vector<Tok>{{"s", Word, 0}, {"=", Operator, 0},
                                                                 {"'ab &", String, 0}}));
    // The first field counts Hollerith bytes still owed and the second holds the open quote, here
    // a single quote at no owed bytes.
    EXPECT_EQ(state, (TokenizerState{0, '\''}));
    // The closing line starts with one string token up to the quote, blanks and '&' included.
    EXPECT_EQ(tokens_of("   &cd' // x ! y", state),
              (std::vector<Tok>{{"   &cd'", String, 0}, {"//", Operator, 0}, {"x", Word, 0}, {"! y", Comment, 0}}));
    // Closing the string on the next line returns the state to its default.
    EXPECT_EQ(state, TokenizerState{});
    // Unlike the line scans, a string left open without '&' is still carried.
    EXPECT_EQ(tokens_of("t = \"no amp", state).back(), (Tok{"\"no amp", String, 0}));
    // An open string swallows "!" on the next line, so no comment token is made.
    EXPECT_EQ(tokens_of("! in string\"", state), (std::vector<Tok>{{"! in string\"", String, 0}}));
}

TEST(TokenizeLine, HollerithOwedBytesOpenTheNextLine) {
    TokenizerState state;
    EXPECT_EQ(tokens_of("x = 5Hab", state), (std::vector<Tok>{{"x", Word, 0}, {"=", Operator, 0},
                                                               {"5Hab", Hollerith, 0}}));
    // 5H claims five bytes; "ab" supplies two, so three are owed to the next line.
    EXPECT_EQ(state, (TokenizerState{3, 0}));
    // The three owed bytes "c!e" include the '!', so no comment starts there; "fg" is then an
    // ordinary word.
    EXPECT_EQ(tokens_of("c!efg", state), (std::vector<Tok>{{"c!e", Hollerith, 0}, {"fg", Word, 0}}));
    EXPECT_EQ(state, TokenizerState{});
}

// The lines cover a string continued across two calls, an empty line and a Hollerith constant left
// open at the end, each going through both the reused buffer and a fresh vector.
TEST(TokenizeLineInto, ReusedBufferHoldsOnlyTheNewLine) {
    // Each line tokenized into the buffer the previous one filled gives what
    // a fresh call gives, with the state carried the same way.
    const std::vector<std::string_view> lines = {"call f(a, 'b &", "  &c', (/ 1, 2 /))", "x", "", "y = 3Hab"};
    TokenizerState fresh_state;
    TokenizerState reused_state;
    std::vector<LineToken> buffer;
    for (const std::string_view line : lines) {
        const std::vector<LineToken> fresh = tokenize_line(line, fresh_state);
        tokenize_line_into(line, reused_state, buffer);
        EXPECT_EQ(buffer, fresh) << line;
        EXPECT_EQ(reused_state, fresh_state) << line;
    }
}

TEST(HasRealExponent, LetterSignAndDigitsBeforeTheSegmentEnd) {
    struct Case {
        std::string text;
        std::uint64_t position;
        std::uint64_t end;
        std::optional<std::uint64_t> exponent_end;
    };
    // The result is the position just past the exponent digits. "D+10x" gives 4 because 'x' stops
    // the digits. "e5" with end 1 gives nothing because the digit lies past the segment end. "e+"
    // has a sign but no digits, so it also gives nothing.
    const Case cases[] = {
        {"e5", 0, 2, 2},      {"D+10x", 0, 5, 4}, {"q-1", 0, 3, 3}, {"e+", 0, 2, std::nullopt},
        {"e5", 0, 1, std::nullopt}, {"x5", 0, 2, std::nullopt}, {"1e5", 1, 3, 3}, {"e", 0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(has_real_exponent(c.text, c.position, c.end), c.exponent_end);
    }
}

}  // namespace
}  // namespace kelvarine

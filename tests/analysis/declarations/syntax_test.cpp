/*
 * Checks the statement recognisers from the syntax header against hand-written expectations. Each
 * table row is tokenized once and run through find_declaration_double_colon,
 * declaration_entity_names and generic_statement_names, so one statement pins the shape kind, the
 * shape index and both name lists together. Later tests cover the helpers those recognisers lean
 * on: parenthesis matching, skipping past a top-level double colon, collecting entity names,
 * reading the leading word and packing folded words. The last two are compared against brute-force
 * references over fixed-seed random input.
 */
#include "analysis/declarations/syntax.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

using Kind = DeclarationShapeKind;
using Names = std::vector<std::string>;

// One statement with the answer every recogniser must give for it. A row that is not a declaration
// can still list binding names, as the GENERIC row shows.
struct Case {
    std::string text;
    // Expected result of find_declaration_double_colon. NotDeclaration also covers malformed text,
    // such as an unclosed parenthesis or a type keyword with nothing after it.
    Kind kind;
    std::size_t index;  // compared only for DoubleColon and NoDoubleColon
    Names entities;     // declaration_entity_names
    Names bindings;     // generic_statement_names
};

// The shape is taken from tokenize_statement's tokens, while the two name functions receive the
// raw text. Every expectation streams the statement, so a failing row names itself.
void check(const Case& c) {
    const std::vector<LineToken> tokens = tokenize_statement(c.text);
    const DeclarationShape shape = find_declaration_double_colon(tokens);
    EXPECT_EQ(shape.kind, c.kind) << c.text;
    if (c.kind != Kind::NotDeclaration) {
        EXPECT_EQ(shape.index, c.index) << c.text;
    }
    EXPECT_EQ(declaration_entity_names(c.text), c.entities) << c.text;
    EXPECT_EQ(generic_statement_names(c.text), c.bindings) << c.text;
}

// The index is the first token after the keyword and any selector, whether that token is the
// double colon, a comma or the first name. "TYPE(point) :: p" counts TYPE 0, ( 1, point 2, ) 3, ::
// 4 and gives 4, and "10 REAL :: z" counts the label and gives 2.
TEST(DeclarationSyntax, TheStatementsTheRecognisersMustTell) {
    // A TYPE definition, access statements and IMPORT give no entity names, though an ENUMERATION
    // TYPE does. SAVE, DIMENSION and EXTERNAL lists do give names, a common block /blk/ is
    // reported without its slashes, and FINAL and PROCEDURE names appear as bindings.
    const std::vector<Case> cases = {
        {"INTEGER, PARAMETER :: n = 10, m = 5", Kind::DoubleColon, 1, {"n", "m"}, {}},
        {"REAL x(10), y", Kind::NoDoubleColon, 1, {"x", "y"}, {}},
        {"CHARACTER*10 a, b", Kind::NoDoubleColon, 3, {"a", "b"}, {}},
        {"CHARACTER*(*) s", Kind::NoDoubleColon, 5, {"s"}, {}},
        {"10 REAL :: z", Kind::DoubleColon, 2, {"z"}, {}},
        {"INTEGER FUNCTION f(x)", Kind::NotDeclaration, 0, {}, {}},
        {"TYPE :: point", Kind::DoubleColon, 1, {}, {}},
        {"TYPE, EXTENDS(base) :: child", Kind::DoubleColon, 1, {}, {}},
        {"TYPE(point) :: p", Kind::DoubleColon, 4, {"p"}, {}},
        {"CLASS DEFAULT", Kind::NotDeclaration, 0, {}, {}},
        {"CLASS IS (t)", Kind::NotDeclaration, 0, {}, {}},
        {"TYPE IS (INTEGER)", Kind::NotDeclaration, 0, {}, {}},
        {"PUBLIC :: a, b", Kind::DoubleColon, 1, {}, {}},
        {"PRIVATE x", Kind::NoDoubleColon, 1, {}, {}},
        {"USE m, ONLY: a", Kind::NotDeclaration, 0, {}, {}},
        {"IMPORT :: t", Kind::DoubleColon, 1, {}, {}},
        {"PUBLIC, SAVE :: x", Kind::NotDeclaration, 0, {}, {}},
        {"SAVE", Kind::NotDeclaration, 0, {}, {}},
        {"SAVE /blk/, x", Kind::NoDoubleColon, 1, {"blk", "x"}, {}},
        {"DIMENSION a(10), b(5)", Kind::NoDoubleColon, 1, {"a", "b"}, {}},
        {"EXTERNAL f", Kind::NoDoubleColon, 1, {"f"}, {}},
        {"PROCEDURE(iface), POINTER :: p", Kind::DoubleColon, 4, {"p"}, {"p"}},
        {"ENUMERATION TYPE :: colour", Kind::DoubleColon, 2, {"colour"}, {}},
        {"ENUMERATOR :: red = 1, blue", Kind::DoubleColon, 1, {"red", "blue"}, {}},
        {"PARAMETER (n = 3)", Kind::NotDeclaration, 0, {}, {}},
        {"DATA x /1/", Kind::NotDeclaration, 0, {}, {}},
        {"FINAL :: cleanup", Kind::DoubleColon, 1, {}, {"cleanup"}},
        {"INTENT(IN", Kind::NotDeclaration, 0, {}, {}},
        // "=>" opens an initialiser, so only g and s2 are taken.
        {"GENERIC :: g => s1, s2", Kind::NotDeclaration, 0, {}, {"g", "s2"}},
        {"PROCEDURE :: p => q", Kind::DoubleColon, 1, {"p"}, {"p"}},
    };
    // check uses only EXPECT, so a failing row does not stop the rows after it.
    for (const Case& c : cases) check(c);
}

// Attribute statements take either a double colon or a bare name list, but a comma straight after
// the attribute ("INTENT(IN), x") makes the statement NotDeclaration, as does a bare BIND without
// its parenthesis.
TEST(DeclarationSyntax, EveryOtherShape) {
    // "doubleprecision" is one token, so its index is 1 against 2 for "double precision".
    // Initialisers after = or =>, including the commas inside [1, 2, 3] and null(), are passed
    // over, so only a, b and c are named.
    const std::vector<Case> cases = {
        {"INTENT(IN) :: a", Kind::DoubleColon, 4, {"a"}, {}},
        {"intent(inout) a, b", Kind::NoDoubleColon, 4, {"a", "b"}, {}},
        {"INTENT(IN), x", Kind::NotDeclaration, 0, {}, {}},
        {"BIND(C) :: x", Kind::DoubleColon, 4, {"x"}, {}},
        {"BIND(C, name=\"f\") /blk/", Kind::NoDoubleColon, 8, {"blk"}, {}},
        {"BIND(C) x", Kind::NoDoubleColon, 4, {"x"}, {}},
        {"BIND x", Kind::NotDeclaration, 0, {}, {}},
        {"SAVE :: x", Kind::DoubleColon, 1, {"x"}, {}},
        {"SAVE x, y", Kind::NoDoubleColon, 1, {"x", "y"}, {}},
        {"IMPORT a, b", Kind::NoDoubleColon, 1, {}, {}},
        {"IMPORT, ONLY: a", Kind::NotDeclaration, 0, {}, {}},
        {"ENUMERATION TYPE, BIND(C) :: e", Kind::DoubleColon, 2, {"e"}, {}},
        {"ENUMERATION TYPE e", Kind::NoDoubleColon, 2, {"e"}, {}},
        {"ENUMERATION TYPE, BIND(C) e", Kind::NotDeclaration, 0, {}, {}},
        {"REAL, DIMENSION(3) :: v", Kind::DoubleColon, 1, {"v"}, {}},
        {"REAL(8) :: x", Kind::DoubleColon, 4, {"x"}, {}},
        {"double precision d", Kind::NoDoubleColon, 2, {"d"}, {}},
        {"DOUBLE COMPLEX :: z", Kind::DoubleColon, 2, {"z"}, {}},
        {"doubleprecision d", Kind::NoDoubleColon, 1, {"d"}, {}},
        {"REAL, x", Kind::NotDeclaration, 0, {}, {}},
        {"CHARACTER*8, SAVE :: c", Kind::DoubleColon, 3, {"c"}, {}},
        {"CHARACTER*len(3) c", Kind::NoDoubleColon, 6, {"c"}, {}},
        {"CHARACTER*", Kind::NotDeclaration, 0, {}, {}},
        {"CHARACTER*(8 c", Kind::NotDeclaration, 0, {}, {}},
        {"INTEGER[2] :: a", Kind::NotDeclaration, 0, {}, {}},
        {"INTEGER(4 :: a", Kind::NotDeclaration, 0, {}, {}},
        {"INTEGER", Kind::NotDeclaration, 0, {}, {}},
        {"REAL function_value", Kind::NoDoubleColon, 1, {"function_value"}, {}},
        {"REAL, INTENT(IN) :: function f", Kind::NotDeclaration, 0, {}, {}},
        {"INTEGER :: a(3) = [1, 2, 3], b => null(), c", Kind::DoubleColon, 1, {"a", "b", "c"}, {}},
        {"PROCEDURE(iface) p", Kind::NoDoubleColon, 4, {"p"}, {"p"}},
        {"PROCEDURE(iface), POINTER p", Kind::NotDeclaration, 0, {}, {}},
        {"PROCEDURE(iface", Kind::NotDeclaration, 0, {}, {}},
        {"TYPE(point), POINTER :: p, q", Kind::DoubleColon, 4, {"p", "q"}, {}},
        {"CLASS(*), ALLOCATABLE :: p", Kind::DoubleColon, 4, {"p"}, {}},
        {"TYPEOF(x) :: y", Kind::DoubleColon, 4, {"y"}, {}},
        {"TYPE point", Kind::NoDoubleColon, 1, {}, {}},
        {"x = 1", Kind::NotDeclaration, 0, {}, {}},
        {"", Kind::NotDeclaration, 0, {}, {}},
        {"10", Kind::NotDeclaration, 0, {}, {}},
        // Only one label is skipped by the shape; the name list skips them all.
        {"10 20 integer :: x", Kind::NotDeclaration, 0, {}, {}},
        {"final cleanup, other", Kind::NoDoubleColon, 1, {}, {"cleanup", "other"}},
        {"generic g", Kind::NotDeclaration, 0, {}, {}},
        {"procedure, pass(self) :: step, jump => leap", Kind::DoubleColon, 1, {"step", "jump"}, {"step", "jump"}},
    };
    // A name that merely begins with a keyword, such as function_value, is still a name. FUNCTION
    // after the double colon turns the whole statement into NotDeclaration.
    for (const Case& c : cases) check(c);
}

TEST(MatchingCloseParen, NextCloseAtTheSameDepth) {
    //  tokens:                     0 1 2 3 4 5 6 7 8 9 10
    const auto tokens = tokenize_statement("f ( a ( b ) , c ) ) d");
    // From token 1 the depth rises at token 3 and falls back at 5, so the ')' at 8 is the first at
    // the starting depth. From token 3, the ')' at 5 already closes it.
    EXPECT_EQ(matching_close_paren(tokens, 1), std::optional<std::size_t>(8));
    EXPECT_EQ(matching_close_paren(tokens, 3), std::optional<std::size_t>(5));
    EXPECT_EQ(matching_close_paren(tokens, 9), std::nullopt);   // no later ')'
    EXPECT_EQ(matching_close_paren(tokens, 10), std::nullopt);  // the last token
    EXPECT_EQ(matching_close_paren(tokens, 42), std::nullopt);  // out of range
    const auto open = tokenize_statement("f ( a");
    // An unclosed parenthesis gives nullopt rather than the last token.
    EXPECT_EQ(matching_close_paren(open, 1), std::nullopt);
}

TEST(SkipPastDoubleColon, StopsAfterTheFirstAtDepthZero) {
    // The double colon inside a(...) is at depth one and is ignored. Scanning stops after the
    // first depth-zero one, leaving the cursor on d, not e.
    const auto tokens = tokenize_statement("a(b :: c) :: d :: e");
    std::size_t cursor = 0;
    EXPECT_TRUE(skip_past_double_colon(tokens, cursor));
    EXPECT_EQ(tokens[cursor].text, "d");
    const auto none = tokenize_statement("a(b :: c)");
    cursor = 0;
    // With no depth-zero double colon, the call returns false and still moves the cursor to the
    // end of the tokens.
    EXPECT_FALSE(skip_past_double_colon(none, cursor));
    EXPECT_EQ(cursor, none.size());
}

TEST(CollectEntityNames, InitialisersAndNonWordsArePassedOver) {
    const auto tokens = tokenize_statement("a(10), b = 3, c => null(), 4 d, e f");
    // A name is taken where a comma-separated item begins. The (10), = 3 and => null() parts are
    // passed over, the number 4 is skipped so d is taken, and in "e f" only e counts.
    const std::vector<std::string_view> names = collect_entity_names(tokens, 0);
    EXPECT_EQ(names, (std::vector<std::string_view>{"a", "b", "c", "d", "e"}));
}

TEST(LeadingWord, AnswersOnlyWhereTheBytesTell) {
    struct Case {
        std::string text;
        LeadingWord expected;
    };
    // Leading blanks and every label are skipped, and the word keeps its spelling. A number
    // followed directly by a letter, dot or underscore, or text opening with a dot, is answered
    // Unknown rather than guessed. A bare label, a non-letter start or a byte outside ASCII gives
    // NoWord.
    const std::vector<Case> cases = {
        {"  integer :: x", {LeadKind::Word, "integer"}},
        {"10 20 Real x", {LeadKind::Word, "Real"}},
        {"\tx_1 = 2", {LeadKind::Word, "x_1"}},
        {"", {LeadKind::NoWord, {}}},
        {"10", {LeadKind::NoWord, {}}},
        {"(a) = 1", {LeadKind::NoWord, {}}},
        {"'str'", {LeadKind::NoWord, {}}},
        {"\xC3\x84" "b = 1", {LeadKind::NoWord, {}}},
        {"10H abc", {LeadKind::Unknown, {}}},
        {"1e5 x", {LeadKind::Unknown, {}}},
        {"1.5 x", {LeadKind::Unknown, {}}},
        {".true.", {LeadKind::Unknown, {}}},
        {"10_8 x", {LeadKind::Unknown, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(leading_word(c.text), c.expected) << c.text;
    // may_begin_declaration folds case and matches whole words only, so integerx and an overlong
    // word are refused even though a start word is their prefix.
    EXPECT_TRUE(may_begin_declaration("DOUBLEPRECISION"));
    EXPECT_TRUE(may_begin_declaration("Generic"));
    EXPECT_FALSE(may_begin_declaration("call"));
    EXPECT_FALSE(may_begin_declaration("integerx"));
    EXPECT_FALSE(may_begin_declaration("a_very_long_word_indeed"));
}

// A word is packed as its bytes, folded, one after another from the lowest
// byte of the first half, whatever its length and whatever bytes stand
// beside it in memory.
TEST(PackFoldedWord, PacksTheFoldedBytesInOrderForEveryLength) {
    // Mixed-case letters sit beside '@', '_', '9', a byte above 0x7F and 'z'. The string is 22
    // bytes, so lengths past the 16-byte limit also occur.
    const std::string bytes = "@AbCdEfGhIjKlMnOpQ_9\xC1z";
    // Three starting offsets put the same bytes at different positions in the word and next to
    // different neighbours.
    for (std::size_t start = 0; start < 3; ++start) {
        for (std::size_t size = 0; start + size <= bytes.size(); ++size) {
            const std::string_view word = std::string_view(bytes).substr(start, size);
            const std::optional<PackedWord> packed = pack_folded_word(word);
            // Sixteen bytes fill the two 64-bit halves, so any longer word must fail to pack.
            if (size > 16) {
                EXPECT_FALSE(packed.has_value()) << size;
                continue;
            }
            PackedWord expected;
            for (std::size_t i = 0; i < size; ++i) {
                // The cast through unsigned char keeps a high byte from sign-extending over the
                // bytes packed above it. Byte i goes into first for i < 8 and into second
                // otherwise, shifted by 8*(i%8), so "Ab" packs as first = 0x61 | 0x62 << 8 =
                // 0x6261.
                const std::uint64_t byte = static_cast<unsigned char>(ascii_lower(word[i]));
                (i < 8 ? expected.first : expected.second) |= byte << (8 * (i % 8));
            }
            // Stops this case before the optional is dereferenced.
            ASSERT_TRUE(packed.has_value()) << size;
            EXPECT_EQ(*packed, expected) << start << " " << size;
        }
    }
}

// A packed set answers as a search of its words by the fold: every word in
// random case, its prefixes and extensions, words of 16 and 17 bytes, bytes
// next to the letters and bytes from 0x80, empty and NUL-holding words.
TEST(PackedWordSet, AnswersAsASearchOfItsWordsByTheFold) {
    // The reference is a linear scan of kDeclarationStartWords with equals_folded, the plain
    // answer the packed set must reproduce.
    const auto reference = [](std::string_view word) {
        return std::any_of(kDeclarationStartWords.begin(), kDeclarationStartWords.end(),
                           [&](std::string_view start) { return equals_folded(word, start); });
    };
    // Fixed edge words: empty, a lone NUL, a NUL inside a word, short and overlong forms of start
    // words, and words with a byte just outside the letter ranges.
    std::vector<std::string> words = {"", std::string(1, '\0'), "REAL", "real\xC1", "rea", "doubleprecisionx",
                                      "\xD2\xC5\xC1\xCC", std::string("r\0al", 4), "@ND", "[nteger", "integer{"};
    // A fixed seed keeps the generated words, and so any failure, reproducible.
    std::mt19937 random(17);
    for (const std::string_view start : kDeclarationStartWords) {
        for (int round = 0; round < 4; ++round) {
            std::string written(start);
            for (char& c : written) {
                // Each letter is upper-cased with even odds, so every start word is probed in
                // several case mixes.
                if (random() % 2 != 0) c = ascii_upper(c);
            }
            words.push_back(written);
            words.push_back(written.substr(0, written.size() - 1));
            words.push_back(written + "s");
            // Padding with x to exactly 16 bytes reaches the longest packable word, and padding to
            // 17 goes one past it. For "real" that is 12 and 13 x's, and std::min makes the count
            // zero for a word already that long.
            words.push_back(written + std::string(16 - std::min<std::size_t>(written.size(), 16), 'x'));
            words.push_back(written + std::string(17 - std::min<std::size_t>(written.size(), 17), 'x'));
        }
    }
    // '@', '[', '`' and '{' sit just outside the ASCII letter ranges, so only an exact range check
    // keeps the fold from turning them into letters.
    const std::string alphabet = "aeiklnoprtAEIKLNOPRT_9@[`{\x80\xE9";
    for (int round = 0; round < 2000; ++round) {
        std::string word;
        // The length runs from 0 to 17, covering the empty word and one length past the packing
        // limit.
        for (std::size_t n = random() % 18; n > 0; --n) word += alphabet[random() % alphabet.size()];
        words.push_back(word);
    }
    for (const std::string& word : words) EXPECT_EQ(may_begin_declaration(word), reference(word)) << word;
}

}  // namespace
}  // namespace kelvarine

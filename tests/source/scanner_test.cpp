/*
 * Checks that next_token splits a statement's text into coarse tokens and stops before a '!'
 * comment outside quotes, that a scanner stops at its given end, which is clamped to the text's
 * size, and that a word runs over exactly the bytes the name-byte table marks.
 */
#include "source/scanner.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/name_bytes.hpp"

namespace kelvarine {
namespace {

// The scanner is taken by value, so the caller's copy stays unmoved. For each token it checks that
// the text is the slice from start to end and that the position sits at the token's end, so every
// case below also checks both rules.
std::vector<std::string> scan_all(Scanner scanner) {
    std::vector<std::string> out;
    while (const auto token = next_token(scanner)) {
        EXPECT_EQ(token->text, scanner.text.substr(token->start, token->end - token->start));
        EXPECT_EQ(scanner.position, token->end);
        out.emplace_back(token->text);
    }
    return out;
}

TEST(NextToken, CoarseTokensUpToTheComment) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"call foo('a!b', x%y) ! tail", {"call", "foo", "(", "'a!b'", ",", "x", "%", "y", ")"}},
        {"if(a.and..not.b)x=1", {"if", "(", "a", ".and.", ".not.", "b", ")", "x", "=", "1"}},
        {"x = 1.5e3_dp", {"x", "=", "1", ".", "5e3_dp"}},
        {"s = 'it''s' // \"q\"", {"s", "=", "'it''s'", "/", "/", "\"q\""}},
        {"_a1 3Habc", {"_a1", "3Habc"}},
        {"a .op", {"a", ".op"}},
        {"x = 'open", {"x", "=", "'open"}},
        {"y = 2h!a ! c", {"y", "=", "2h", "!", "a"}},
        {"   ", {}},
        {"! only a comment", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan_all(statement_scanner(c.text)), c.tokens);
    }
}

TEST(NextToken, StopsAtTheGivenEnd) {
    const std::string text = "abc 'de fg' hi";
    // A quoted token that reaches the end stops there.
    EXPECT_EQ(scan_all(Scanner{text, 0, 7}), (std::vector<std::string>{"abc", "'de"}));
    // Starting at position 4 puts the scan on the opening quote, so the quoted token reaches its
    // closing quote.
    EXPECT_EQ(scan_all(Scanner{text, 4, text.size()}), (std::vector<std::string>{"'de fg'", "hi"}));
    // An end past the text is the text's end.
    EXPECT_EQ(scan_all(Scanner{text, 12, 1000}), (std::vector<std::string>{"hi"}));
    // The '!' of "x = 1 ! c" is at index 6, so the statement scanner's end stops before the
    // comment.
    EXPECT_EQ(statement_scanner("x = 1 ! c").end, 6u);
}

// The scanners read name bytes from a table: it answers as `is_name_byte`
// for every byte value, and a word runs over exactly those bytes.
TEST(NameBytes, TheTableAnswersAsTheNameByteTestForEveryByte) {
    // Each of the 256 byte values is set between "ab" and "d". A name byte makes all four bytes
    // one word, and any other byte ends the first token at "ab".
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        EXPECT_EQ(name_byte(c), is_name_byte(c)) << byte;
        const std::string text = std::string("ab") + c + "d";
        const std::vector<std::string> tokens = scan_all(Scanner{text, 0, text.size()});
        ASSERT_FALSE(tokens.empty()) << byte;
        EXPECT_EQ(tokens[0], is_name_byte(c) ? text : std::string("ab")) << byte;
    }
}

}  // namespace
}  // namespace kelvarine

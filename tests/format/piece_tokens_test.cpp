#include "format/piece_tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvarine {
namespace {

TEST(PieceTokens, UsesTheGivenTokensAsTheyAre) {
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line("f(a) + b", state);
    PieceTokens own("f(a) + b", tokens);
    ASSERT_NE(own.at(5), nullptr);
    EXPECT_EQ(*own.at(5), tokens[5]);
    EXPECT_EQ(own.statement_index(5), 5u);
    EXPECT_EQ(own.at(6), nullptr);
}

TEST(PieceTokens, RebasesOffsetsAndCountsDepthsFromThePieceStart) {
    // The piece ") + g(b)" of "f(a) + g(b)": its ')' closes nothing it opened.
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line("f(a) + g(b)", state);
    PieceTokens piece(") + g(b)", tokens, PieceStart{3, 3, std::nullopt});
    ASSERT_NE(piece.at(0), nullptr);
    EXPECT_EQ(*piece.at(0), (LineToken{")", 0, 1, 0, TokenKind::CloseParen}));
    EXPECT_EQ(*piece.at(4), (LineToken{"b", 6, 7, 1, TokenKind::Word}));
    EXPECT_EQ(piece.statement_index(4), 7u);
    EXPECT_EQ(piece.at(6), nullptr);
}

TEST(PieceTokens, OpensWithTheRestOfACutString) {
    // "x = 'ab cd' + y" cut at the blank: the piece "'cd' + y".
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line("x = 'ab cd' + y", state);
    PieceTokens piece("'cd' + y", tokens, PieceStart{7, 3, LeadingString{11, 2}});
    EXPECT_EQ(*piece.at(0), (LineToken{"'cd'", 0, 4, 0, TokenKind::String}));
    EXPECT_EQ(piece.statement_index(0), 2u);
    EXPECT_EQ(*piece.at(2), (LineToken{"y", 7, 8, 0, TokenKind::Word}));
}

TEST(PieceTokens, KeepsFetchedTokensInPlaceAcrossALongStatement) {
    // A call with hundreds of arguments: the wrapper holds a token while it
    // fetches those after it, far past the first few hundred.
    std::string text = "call f(";
    for (int i = 0; i < 300; ++i) text += "a" + std::to_string(i) + ", ";
    text += "(b + c))";
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    const std::size_t first = 5;  // the piece starts at "a1"
    const std::string_view piece = std::string_view(text).substr(tokens[first].start);
    TokenizerState fresh_state;
    const std::vector<LineToken> fresh = tokenize_line(piece, fresh_state);
    ASSERT_GT(fresh.size(), 600u);

    PieceTokens drawn(piece, tokens, PieceStart{tokens[first].start, first, std::nullopt});
    const LineToken* held = drawn.at(0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(drawn.at(fresh.size()), nullptr);
    EXPECT_EQ(drawn.at(0), held);
    EXPECT_EQ(*held, fresh[0]);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        ASSERT_NE(drawn.at(i), nullptr) << i;
        EXPECT_EQ(*drawn.at(i), fresh[i]) << i;
        EXPECT_EQ(drawn.statement_index(i), first + i) << i;
    }
}

}  // namespace
}  // namespace kelvarine

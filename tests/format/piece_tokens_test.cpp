#include "format/piece_tokens.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvarine

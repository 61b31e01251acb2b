// The tokens a piece draws from its statement equal those of a fresh
// tokenization of the piece text, for a piece starting at every token of the
// statement and inside every string at each of its blanks (with the opening
// quote written over the blank), over seeded generated statements and the
// statements of tests/corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "format/piece_tokens.hpp"
#include "source/syntax.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

void expect_same_tokens(std::string_view piece, std::span<const LineToken> statement, const PieceStart& start) {
    TokenizerState state;
    const std::vector<LineToken> fresh = tokenize_line(piece, state);
    PieceTokens drawn(piece, statement, start);
    for (std::size_t i = 0; i <= fresh.size(); ++i) {
        const LineToken* token = drawn.at(i);
        if (i == fresh.size()) {
            EXPECT_EQ(token, nullptr) << "extra token in '" << piece << "'";
            return;
        }
        ASSERT_NE(token, nullptr) << "token " << i << " missing in '" << piece << "'";
        EXPECT_EQ(*token, fresh[i]) << "token " << i << " of '" << piece << "'";
    }
}

// Checks every piece start of one statement: those the wrapper can make.
void check_statement(std::string_view text) {
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    if (state.carries_literal()) return;
    if (std::any_of(tokens.begin(), tokens.end(), [](const LineToken& t) { return t.kind == TokenKind::Hollerith; })) {
        return;
    }
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const LineToken& token = tokens[k];
        expect_same_tokens(text.substr(token.start), tokens, PieceStart{token.start, k, std::nullopt});
        if (token.kind != TokenKind::String || token.text.size() < 4) continue;
        for (std::size_t c = 1; c + 2 < token.text.size(); ++c) {
            if (token.text[c] != ' ') continue;
            std::string work(text);
            const std::uint64_t offset = token.start + c;
            work[offset] = token.text.front();
            expect_same_tokens(std::string_view(work).substr(offset), tokens,
                               PieceStart{offset, k + 1, LeadingString{token.end, k}});
        }
    }
}

TEST(PieceTokensProperty, GeneratedStatements) {
    static constexpr const char* parts[] = {"alpha", "b(i)", "1.5e3", "1.", "eq", ".", "'aaa bbb'", "'a '' b'",
                                            "\"q ' r s\"", "::", "=>", ",", "+", "**", "//", ".and.", "(", ")",
                                            "[", "]", "@", "&", "#", "! c 'x", "_", ";", "%", "/=", "\t"};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(parts) - 1);
    std::uniform_int_distribution<int> count(1, 16);
    std::uniform_int_distribution<int> gap(0, 2);
    for (int n = 0; n < 400; ++n) {
        std::string text;
        for (int i = count(random); i > 0; --i) {
            text += parts[pick(random)];
            if (gap(random) == 0) text += ' ';
        }
        check_statement(text);
        if (testing::Test::HasFailure()) FAIL() << "statement '" << text << "'";
    }
}

TEST(PieceTokensProperty, CorpusStatements) {
    for (const auto& entry : std::filesystem::directory_iterator(test::test_dir() + "/corpus")) {
        auto view = build_syntax_view(test::read_file(entry.path().string()));
        ASSERT_TRUE(view.ok());
        for (const LogicalStatement& statement : view->statements) {
            for (const StatementSegment& segment : statement.segments) check_statement(segment.text);
        }
        if (testing::Test::HasFailure()) FAIL() << entry.path();
    }
}

}  // namespace
}  // namespace kelvarine

// The words of a segment's head that the shape reads once (the SELECT TYPE /
// RANK opener, the construct an END line closes and where its name stands)
// are what each word used to read from the tokens again, over the corpus and
// the case fixtures; and a segment whose text lacks a word has no token that
// is that word, so the case pass may skip tokenizing it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/syntax.hpp"
#include "support/case_texts.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/syntax.hpp"

namespace kelvarine::test {
namespace {

struct EndWords {
    std::optional<std::string> construct;
    std::size_t name_at = 0;
};

// As each word of an END line found them before the shape kept them.
EndWords reference_end_words(std::span<const LineToken> tokens, std::size_t head) {
    EndWords out;
    if (tokens[head].kind != TokenKind::Word) return out;
    if (word_token_eq_ignore_case(tokens[head], "end") && head + 1 < tokens.size() && !tokens[head + 1].text.empty()) {
        out.construct = fold_ascii(tokens[head + 1].text);
        out.name_at = head + 2;
    } else if ((out.construct = end_compound_target(tokens[head].text))) {
        out.name_at = head + 1;
    }
    return out;
}

// The branch keywords at the head as each word tested them before the shape
// kept where they end: one past the last index that stays.
std::size_t reference_branch_end(std::span<const LineToken> tokens, const SegmentShape& shape) {
    const std::size_t head = *shape.head;
    std::size_t end = 0;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        if (shape.select || tokens[head].kind != TokenKind::Word || head + 1 >= tokens.size()) break;
        const LineToken& next = tokens[head + 1];
        bool stays = false;
        if ((word_token_eq_ignore_case(tokens[head], "class") || word_token_eq_ignore_case(tokens[head], "type")) &&
            (word_token_eq_ignore_case(next, "is") || word_token_eq_ignore_case(next, "default"))) {
            stays = index == head || index == head + 1;
        }
        if (word_token_eq_ignore_case(tokens[head], "rank") &&
            (next.kind == TokenKind::OpenParen || word_token_eq_ignore_case(next, "default"))) {
            stays = stays || index == head || (word_token_eq_ignore_case(next, "default") && index == head + 1);
        }
        if (stays) end = index + 1;
    }
    return end;
}

void expect_same_head_words(const std::string& label, const std::string& text) {
    auto view = build_syntax_view(text);
    ASSERT_TRUE(view.ok()) << label;
    for (const LogicalStatement& statement : view->statements) {
        for (const StatementSegment& segment : statement.segments) {
            TokenizerState state;
            const std::vector<LineToken> tokens = tokenize_line(segment.text, state);
            const SegmentShape shape = segment_shape(tokens);
            for (const char* word : {"function", "implicit", "end", "select"}) {
                bool as_token = false;
                for (const LineToken& token : tokens) {
                    as_token = as_token || (token.kind == TokenKind::Word && word_token_eq_ignore_case(token, word));
                }
                if (as_token) {
                    EXPECT_TRUE(holds_folded(segment.text, word)) << label << ": " << segment.text;
                }
            }
            if (!shape.head) {
                EXPECT_FALSE(shape.select) << label << ": " << segment.text;
                EXPECT_FALSE(shape.end_construct) << label << ": " << segment.text;
                continue;
            }
            EXPECT_EQ(shape.select, select_construct_at(tokens, *shape.head)) << label << ": " << segment.text;
            EXPECT_EQ(shape.head_is_end, word_token_eq_ignore_case(tokens[*shape.head], "end")) << label;
            EXPECT_EQ(shape.head_is_use, word_token_eq_ignore_case(tokens[*shape.head], "use")) << label;
            EXPECT_EQ(shape.branch_words_end, reference_branch_end(tokens, shape)) << label << ": " << segment.text;
            const EndWords end = reference_end_words(tokens, *shape.head);
            EXPECT_EQ(shape.end_construct, end.construct) << label << ": " << segment.text;
            if (end.construct) {
                EXPECT_EQ(shape.end_name_at, end.name_at) << label << ": " << segment.text;
            }
        }
    }
}

TEST(SegmentShapeHead, KeepsWhatEachWordReadAgain) {
    for_each_case_text([](const std::string& label, const std::string& text) { expect_same_head_words(label, text); });
    const char* const shapes[] = {
        "end\n",
        "end function f\n",
        "END SUBROUTINE s\n",
        "endfunction g\n",
        "EndBlockData b\n",
        "end type t\n",
        "endif\n",
        "10 end program p\n",
        "lab: select type (p => q%r)\n",
        "selectrank (s)\n",
        "select case (k)\n",
        "integer function f(x) result(y)\n",
        "Implicit Real (A-H, O-Z)\n",
        "type is (point)\n",
        "CLASS IS (t)\n",
        "class default\n",
        "rank (2)\n",
        "Rank Default\n",
        "rank = 3\n",
        "type :: t\n",
        "Use m, only: a\n",
        "class\n",
    };
    for (const char* shape : shapes) expect_same_head_words(shape, shape);
}

// The shape asks for an END keyword's construct only of words that begin
// with END: every fused keyword whose spaced form begins with "end " does.
TEST(EndCompoundTarget, EveryFusedEndKeywordBeginsWithEnd) {
    for (const std::span<const SplitKeyword> entries : {split_keyword_entries(), compound_keyword_entries()}) {
        for (const SplitKeyword& entry : entries) {
            if (!starts_with_folded(entry.spaced, "end ")) continue;
            EXPECT_TRUE(starts_with_folded(entry.fused, "end")) << entry.fused;
            EXPECT_TRUE(end_compound_target(entry.fused).has_value()) << entry.fused;
        }
    }
    for (const char* word : {"end", "en", "", "e", "xendif", "endx", "ENDDO", "EndIf"}) {
        std::optional<std::string_view> spaced = compound_keyword_spaced_form(word);
        if (!spaced) spaced = split_keyword_spaced_form(word);
        const bool expected = spaced && spaced->size() >= 4 && spaced->substr(0, 4) == "end ";
        EXPECT_EQ(end_compound_target(word).has_value(), expected) << word;
    }
}

TEST(HoldsFolded, FindsTheWordInAnyLetterCase) {
    struct Row {
        const char* text;
        const char* word;
        bool held;
    };
    const Row rows[] = {
        {"integer function f()", "function", true},
        {"INTEGER FUNCTION F()", "function", true},
        {"x = funct + ion", "function", false},
        {"fUnCtIoN", "function", true},
        {"func", "function", false},
        {"", "function", false},
        {"implicit none", "implicit", true},
        {"x = 1 ! IMPLICIT", "implicit", true},  // a comment's bytes count too: only a filter
        {"anything", "", true},
        {"\xC3\x89" "FUNCTION", "function", true},
    };
    for (const Row& row : rows) EXPECT_EQ(holds_folded(row.text, row.word), row.held) << row.text;
}

}  // namespace
}  // namespace kelvarine::test

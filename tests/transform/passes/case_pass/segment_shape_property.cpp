// The words of a segment's head that the shape reads once (the SELECT TYPE /
// RANK opener and its selector, the construct an END line closes and where
// its name stands, whether an END head and the word after it stay, the type
// words told by their length) are what each word used to read from the tokens
// again, over the corpus and the case fixtures; and a segment whose text lacks
// a word has no token that is that word, so the case pass may skip tokenizing
// it. The per-token counts, which tell words, commas and brackets by their
// kind alone, are what a loop asking every token's text counts, and a segment
// that leaves them unwritten has no depth-0 `::` and no type word at its head,
// the only places the entity test reads them; the first-letter search of
// `holds_folded` finds what a scan of every position finds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "classify/recognizers.hpp"
#include "classify/words.hpp"
#include "source/syntax.hpp"
#include "support/case_texts.hpp"
#include "support/fixtures.hpp"
#include "support/random_picks.hpp"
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

// The head's type words as the shape found them before it told them by
// their length: one past them, none when the head is no type word.
std::optional<std::size_t> reference_type_words_end(std::span<const LineToken> tokens, std::size_t head) {
    for (const char* word : {"type", "real", "class", "complex", "logical", "integer", "character"}) {
        if (word_token_eq_ignore_case(tokens[head], word)) return head + 1;
    }
    if (word_token_eq_ignore_case(tokens[head], "double") && head + 1 < tokens.size() &&
        word_token_eq_ignore_case(tokens[head + 1], "precision")) {
        return head + 2;
    }
    return std::nullopt;
}

// Each word asked whether it, or the word before it, is an END that closes
// a statement, at the head and the word after it.
void expect_end_words_stay_alike(const std::string& label, std::span<const LineToken> tokens,
                                 const SegmentShape& shape) {
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const bool asked = shape.head && (index == *shape.head || index == *shape.head + 1) &&
                           (is_end_statement(tokens, index) || (index > 0 && is_end_statement(tokens, index - 1)));
        const bool kept = shape.end_statement && (index == *shape.head || index == *shape.head + 1);
        EXPECT_EQ(kept, asked) << label << " token " << index;
    }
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
            expect_end_words_stay_alike(label + ": " + segment.text, tokens, shape);
            const SelectorAssociation selector = parse_selector_association(tokens, shape.head);
            EXPECT_EQ(shape.selector.form, selector.form) << label << ": " << segment.text;
            EXPECT_EQ(shape.selector.name, selector.name) << label << ": " << segment.text;
            EXPECT_EQ(shape.selector.name_index, selector.name_index) << label << ": " << segment.text;
            EXPECT_EQ(shape.selector.rank, selector.rank) << label << ": " << segment.text;
            EXPECT_EQ(shape.selector.selector.data(), selector.selector.data()) << label << ": " << segment.text;
            EXPECT_EQ(shape.selector.selector.size(), selector.selector.size()) << label << ": " << segment.text;
            if (!shape.head) {
                EXPECT_FALSE(shape.select) << label << ": " << segment.text;
                EXPECT_FALSE(shape.end_construct) << label << ": " << segment.text;
                EXPECT_FALSE(shape.type_spec_head) << label << ": " << segment.text;
                EXPECT_FALSE(shape.end_statement) << label << ": " << segment.text;
                continue;
            }
            const std::optional<std::size_t> type_words_end = reference_type_words_end(tokens, *shape.head);
            EXPECT_EQ(shape.type_spec_head, type_words_end.has_value()) << label << ": " << segment.text;
            if (type_words_end) {
                EXPECT_EQ(shape.type_words_end, *type_words_end) << label << ": " << segment.text;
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
        "end\n",
        "10 20 END DO\n",
        "end = 3\n",
        "end(1) = 2\n",
        "endif\n",
        "Double Precision :: d\n",
        "double x\n",
        "doubleprecision y\n",
        "CHARACTER(len=*) c\n",
        "Logical l\n",
        "types = 1\n",
        "reals(2) = 1\n",
        "select type (x)\n",
        "SELECT RANK (a => b(1))\n",
        "lab : SelectType (q)\n",
        "selector = 1\n",
    };
    for (const char* shape : shapes) expect_same_head_words(shape, shape);
}

// ---- The per-token counts against the loop that asked every token's text ----

struct TokenCounts {
    std::optional<std::size_t> first_double_colon;
    std::optional<std::size_t> first_associate;
    std::vector<TokenPlace> places;
};

std::uint32_t index_or_none(std::optional<std::size_t> index) {
    return index ? static_cast<std::uint32_t>(*index) : TokenPlace::kNone;
}

// Every token asked for `::`, `=`, `=>`, words and commas in turn, whatever
// its kind.
TokenCounts reference_counts(std::span<const LineToken> tokens) {
    TokenCounts counts;
    std::optional<std::size_t> colons;
    std::optional<std::size_t> comma;
    std::size_t assignments = 0;
    std::size_t non_intent = 0;
    std::size_t functions = 0;
    std::uint64_t square = 0;
    bool initializer = false;
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
        counts.places.push_back(TokenPlace{index_or_none(colons), index_or_none(comma),
                                           static_cast<std::uint32_t>(assignments),
                                           static_cast<std::uint32_t>(non_intent),
                                           static_cast<std::uint32_t>(functions), !initializer && square == 0});
        if (i == tokens.size()) break;
        const LineToken& token = tokens[i];
        const bool assigns = token.text == "=" || token.text == "=>";
        if (!counts.first_double_colon && token.text == "::") counts.first_double_colon = i;
        if (!counts.first_associate && word_token_eq_ignore_case(token, "associate")) counts.first_associate = i;
        if (token.depth == 0 && assigns) ++assignments;
        if (token.depth == 0 && token.kind == TokenKind::Word && token.text != "intent") ++non_intent;
        if (word_token_eq_ignore_case(token, "function")) ++functions;
        if (token.depth == 0 && token.kind == TokenKind::Comma) comma = i;
        if (token.depth == 0 && token.text == "::") {
            colons = i;
            square = 0;
            initializer = false;
            continue;
        }
        if (token.kind == TokenKind::OpenBracket) {
            ++square;
        } else if (token.kind == TokenKind::CloseBracket) {
            if (square > 0) --square;
        } else if (token.depth == 0 || square > 0) {
            if (assigns) {
                initializer = true;
            } else if (token.kind == TokenKind::Comma) {
                initializer = false;
            }
        }
    }
    return counts;
}

void expect_counts_of_reference(const std::string& label, std::span<const LineToken> tokens, SegmentShape& reused) {
    segment_shape_into(tokens, reused);
    const TokenCounts expected = reference_counts(tokens);
    EXPECT_EQ(reused.first_double_colon, expected.first_double_colon) << label;
    EXPECT_EQ(reused.first_associate, expected.first_associate) << label;
    if (reused.places.empty()) {
        // Unwritten only where no token stands after a depth-0 `::` and the
        // head is no type word: the entity test then reads none of them.
        for (const TokenPlace& place : expected.places) EXPECT_FALSE(place.has_colons()) << label;
        const std::optional<std::size_t> head = statement_head(tokens);
        EXPECT_FALSE(head && reference_type_words_end(tokens, *head)) << label;
        EXPECT_FALSE(reused.type_spec_head) << label;
        return;
    }
    ASSERT_EQ(reused.places.size(), expected.places.size()) << label;
    for (std::size_t i = 0; i < expected.places.size(); ++i) {
        const TokenPlace& got = reused.places[i];
        const TokenPlace& want = expected.places[i];
        EXPECT_EQ(got.colons, want.colons) << label << " token " << i;
        EXPECT_EQ(got.entity_after_colons, want.entity_after_colons) << label << " token " << i;
        EXPECT_EQ(got.assignments, want.assignments) << label << " token " << i;
        EXPECT_EQ(got.non_intent_words, want.non_intent_words) << label << " token " << i;
        EXPECT_EQ(got.function_words, want.function_words) << label << " token " << i;
        EXPECT_EQ(got.comma, want.comma) << label << " token " << i;
    }
}

TEST(SegmentShapeCounts, EqualTheLoopThatAskedEveryTokensTextOverTextsAndSoup) {
    SegmentShape reused;
    for_each_case_text([&](const std::string& label, const std::string& text) {
        auto view = build_syntax_view(text);
        ASSERT_TRUE(view.ok()) << label;
        for (const LogicalStatement& statement : view->statements) {
            for (const StatementSegment& segment : statement.segments) {
                TokenizerState state;
                expect_counts_of_reference(label + ": " + segment.text, tokenize_line(segment.text, state), reused);
            }
        }
    });
    // Soups of the pieces the counts react to, at every depth and inside
    // brackets, the text tokenized as one segment.
    const char* const pieces[] = {"::", "=",  "=>", "==", ",",  "[",      "]",        "(",   ")",     "(/",
                                  "/)", "x",  "intent", "INTENT", "Function", "function", "'='", "\"::\"", "1", "%",
                                  ":",  ";",  ".eq.", "*", "&", "associate", "Associate"};
    Random random(38);
    const auto expect_soup_counted = [&](std::string text, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            text += pieces[pick(random, std::size(pieces))];
            if (chance(random, 50)) text += ' ';
        }
        TokenizerState state;
        expect_counts_of_reference(text, tokenize_line(text, state), reused);
    };
    for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
        expect_soup_counted("", 1 + pick(random, 14));
    }
    // The same soups after a head of type words, a label or another word,
    // so that written and unwritten places follow one another.
    const char* const heads[] = {"real ",     "Integer(8) ", "double precision ", "character(len=*) ", "TYPE(t) ",
                                 "class(*) ", "complex ",    "logical",           "10 real ",          "doublex ",
                                 "call ",     "",            "reals ",            "types = "};
    for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
        const char* const head = heads[pick(random, std::size(heads))];
        expect_soup_counted(head, pick(random, 10));
    }
}

// The byte search for the first letter finds what a scan of every position
// finds, over the texts' segments and over short texts of the word's letters.
// The same for every place of the word, as the search of a whole text finds them.
TEST(HoldsFolded, FindsWhatAScanOfEveryPositionFinds) {
    const auto scanned = [](std::string_view text, std::string_view word) {
        if (word.empty()) return true;
        for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
            if (equals_folded(text.substr(i, word.size()), word)) return true;
        }
        return false;
    };
    // Every place, overlapping ones included, as `folded_places` gives them.
    const auto scanned_places = [](std::string_view text, std::string_view word) {
        std::vector<std::size_t> places;
        for (std::size_t i = 0; !word.empty() && i + word.size() <= text.size(); ++i) {
            if (equals_folded(text.substr(i, word.size()), word)) places.push_back(i);
        }
        return places;
    };
    const char* const words[] = {"function", "implicit", "end", "f", "_x", "in"};
    std::size_t held = 0;
    for_each_case_text([&](const std::string& label, const std::string& text) {
        auto view = build_syntax_view(text);
        ASSERT_TRUE(view.ok()) << label;
        for (const LogicalStatement& statement : view->statements) {
            for (const StatementSegment& segment : statement.segments) {
                for (const char* word : words) {
                    const bool found = holds_folded(segment.text, word);
                    EXPECT_EQ(found, scanned(segment.text, word)) << label << ": " << segment.text << " / " << word;
                    EXPECT_EQ(folded_places(segment.text, word), scanned_places(segment.text, word)) << label;
                    held += found ? 1 : 0;
                }
            }
        }
    });
    EXPECT_GT(held, 0U);
    const std::string letters = "fFuUnNiI_x";
    Random random(39);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = pick(random, 12);
        for (std::size_t i = 0; i < length; ++i) text += letters[pick(random, letters.size())];
        for (const char* word : {"fun", "f", "in", "ff", "_x", "uni"}) {
            ASSERT_EQ(holds_folded(text, word), scanned(text, word)) << text << " / " << word;
            ASSERT_EQ(folded_places(text, word), scanned_places(text, word)) << text << " / " << word;
        }
    }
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

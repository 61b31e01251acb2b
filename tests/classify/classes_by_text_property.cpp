// A reader that classifies each segment text once must get, for every text
// it asks about, the class the classifier gives that text: on the first ask
// and on every later one, texts differing only in letter case or blanks
// kept apart, and across the growth of its table.
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "classify/classifier.hpp"
#include "support/case_texts.hpp"
#include "support/random_picks.hpp"

namespace kelvarine {
namespace {

// The number of asks whose answer is not the classifier's.
int differences(ClassesByText& memo, std::string_view text) {
    if (memo.of(text) == classify_statement_without_text(text)) return 0;
    ADD_FAILURE() << "class of [" << text << "]";
    return 1;
}

TEST(ClassesByText, AnswerAsTheClassifierOverTheCorpusAndTheFixtures) {
    // One reader for every line, as one for a whole text, asked twice: the
    // second ask of a line is answered from what the first kept.
    ClassesByText memo;
    std::size_t lines = 0;
    int found = 0;
    test::for_each_case_line(
        [&](std::string_view line) {
            found += differences(memo, line);
            found += differences(memo, line);
            ++lines;
        },
        [&] { return found < 20; });
    EXPECT_GT(lines, 1000u);
    EXPECT_EQ(found, 0);
}

// Statements that repeat, differ only in case, blanks or a name, and draw
// every kind of class: ends, openers with names, labels, DO targets,
// construct names, Hollerith counts.
std::string generated_text(std::mt19937& rng) {
    static constexpr std::string_view pieces[] = {
        "end",      "END",      "end ",   " if",   "do",        "10",      " 10 ",       "continue", "subroutine",
        " s",       " S",       "(x)",    "type",  " :: t",     "module",  " procedure", "function", "Outer:",
        " = 1",     "3habc",    "block",  " data", "interface", "contains", ",",         "select",   " case",
        "program", " p",        "'end'",  "!c",    "associate", "(a => b)", "entry",     " e",       "",
    };
    return test::joined_pieces(rng, pieces, 5);
}

TEST(ClassesByText, AnswerAsTheClassifierOnRepeatedGeneratedTexts) {
    std::mt19937 rng(715);
    int found = 0;
    for (int reader = 0; reader < 20 && found < 20; ++reader) {
        ClassesByText memo;
        std::vector<std::string> asked;
        for (int round = 0; round < 3000 && found < 20; ++round) {
            // About half the asks repeat an earlier text.
            const bool repeat = !asked.empty() && test::chance(rng, 50);
            const std::string text = repeat ? asked[test::pick(rng, asked.size())] : generated_text(rng);
            asked.push_back(text);
            found += differences(memo, text);
        }
    }
    EXPECT_EQ(found, 0);
}

TEST(ClassesByText, KeepsTextsApartThatDifferInCaseOrBlanks) {
    ClassesByText memo;
    const std::string_view texts[] = {"subroutine Bump(by)", "subroutine bump(by)", "SUBROUTINE Bump(by)",
                                      "subroutine  Bump(by)", "subroutine Bump(by) ", "end", "END", " end", ""};
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string_view text : texts) EXPECT_EQ(differences(memo, text), 0) << text;
    }
    EXPECT_EQ(memo.of("subroutine Bump(by)").unit_name, std::optional<std::string>("Bump"));
    EXPECT_EQ(memo.of("subroutine bump(by)").unit_name, std::optional<std::string>("bump"));
}

}  // namespace
}  // namespace kelvarine

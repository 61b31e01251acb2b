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
#include "support/random_picks.hpp"
#include "support/segment_texts.hpp"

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
    const auto [lines, found] =
        test::wrong_answers_over_case_lines([&](std::string_view line) { return differences(memo, line); });
    EXPECT_GT(lines, 1000u);
    EXPECT_EQ(found, 0);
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
            const std::string text =
                repeat ? asked[test::pick(rng, asked.size())] : test::generated_segment_text(rng, 5);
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

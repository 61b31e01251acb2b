// The engine's walk keeps the classes of a few short segment texts it met;
// for every text it asks about it must get the class the classifier gives
// that text: on the first ask and on every later one, after another text
// took the slot, texts differing only in letter case or blanks kept apart,
// and long texts that are never kept.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "classify/classifier.hpp"
#include "format/engine.hpp"
#include "support/random_picks.hpp"
#include "support/segment_texts.hpp"

namespace kelvarine {
namespace {

// The number of asks whose answer is not the classifier's.
int differences(RecentClasses& recent, std::string_view text) {
    std::vector<StatementClass> classes;
    recent.classify_into(text, classes);
    if (classes.size() == 1 && classes.front() == classify_statement_without_text(text)) return 0;
    ADD_FAILURE() << "class of [" << text << "]";
    return 1;
}

TEST(RecentClasses, AnswerAsTheClassifierOverTheCorpusAndTheFixtures) {
    // One walk's classes for every line, as for a whole text: the second ask
    // of a short line is answered from its slot.
    RecentClasses recent;
    const auto [lines, found] =
        test::wrong_answers_over_case_lines([&](std::string_view line) { return differences(recent, line); });
    EXPECT_GT(lines, 1000u);
    EXPECT_EQ(found, 0);
}

TEST(RecentClasses, AnswerAsTheClassifierOnRepeatedGeneratedTexts) {
    // Far more short texts than there are slots: texts keep taking each
    // other's slots, and most repeats are of a text met a few asks before.
    std::mt19937 rng(2719);
    int found = 0;
    for (int walk = 0; walk < 20 && found < 20; ++walk) {
        RecentClasses recent;
        std::vector<std::string> asked;
        for (int round = 0; round < 3000 && found < 20; ++round) {
            // About half the asks repeat an earlier text, most of them a recent one.
            const bool repeat = !asked.empty() && test::chance(rng, 50);
            const std::size_t back = std::min<std::size_t>(asked.size(), test::chance(rng, 80) ? 8 : asked.size());
            const std::string text =
                repeat ? asked[asked.size() - 1 - test::pick(rng, back)] : test::generated_segment_text(rng, 4);
            asked.push_back(text);
            found += differences(recent, text);
        }
    }
    EXPECT_EQ(found, 0);
}

TEST(RecentClasses, KeepsTextsApartThatDifferInCaseOrBlanksOrLength) {
    RecentClasses recent;
    const std::string_view texts[] = {"subroutine Bump(by)",
                                      "subroutine bump(by)",
                                      "SUBROUTINE Bump(by)",
                                      "subroutine  Bump(by)",
                                      "subroutine Bump(by) ",
                                      "end",
                                      "END",
                                      " end",
                                      "",
                                      "subroutine long_name_past_the_kept_length(a, b)",
                                      "subroutine Long_Name_Past_The_Kept_Length(a, b)"};
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string_view text : texts) EXPECT_EQ(differences(recent, text), 0) << text;
    }
    std::vector<StatementClass> classes;
    recent.classify_into("subroutine Bump(by)", classes);
    recent.classify_into("subroutine bump(by)", classes);
    recent.classify_into("subroutine Long_Name_Past_The_Kept_Length(a, b)", classes);
    ASSERT_EQ(classes.size(), 3u);
    EXPECT_EQ(classes[0].unit_name, std::optional<std::string>("Bump"));
    EXPECT_EQ(classes[1].unit_name, std::optional<std::string>("bump"));
    EXPECT_EQ(classes[2].unit_name, std::optional<std::string>("Long_Name_Past_The_Kept_Length"));
}

}  // namespace
}  // namespace kelvarine

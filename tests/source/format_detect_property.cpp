// Generated texts of fixed-form and free-form fragments (no preprocessor
// lines of their own): wrapped in "#if 0" they give no evidence at all, and
// wrapped in "#ifdef" their evidence becomes weak; the verdict never
// contradicts definite evidence.
#include "source/format_detect.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

std::string generated_text(std::mt19937& rng) {
    static const char* const lines[] = {
        "C     comment",   "* star",         "c$omp do",          "      x = a +",   "     &    b",
        "     1    c",     "     b = 1",      "x = 1 + &",         "  y = 2",          "100   continue",
        "10 continue",     "     12 x = 1",   "\tz = 3",           "! note",           "      print *",
        "     a, x",       "",                "   ",               "d = 1",            "      s = 'a ! b' &",
        "     !c",         "\xc3\xa9 = 1",    "call s(x)",         "     $ q",         "end",
    };
    static const char* const endings[] = {"\n", "\r\n", "\n", "  \n"};
    std::uniform_int_distribution<std::size_t> pick_line(0, std::size(lines) - 1);
    std::uniform_int_distribution<std::size_t> pick_ending(0, std::size(endings) - 1);
    const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 8)(rng);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += lines[pick_line(rng)];
        text += endings[pick_ending(rng)];
    }
    return text;
}

TEST(FormatDetectProperty, BranchesWeakenOrHideEvidence) {
    std::mt19937 rng(77);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = generated_text(rng);
        const FormatEvidence plain = detect_format_from_text(text);

        const FormatEvidence hidden = detect_format_from_text("#if 0\n" + text + "#endif\n");
        ASSERT_FALSE(hidden.definite_fixed) << text;
        ASSERT_FALSE(hidden.free) << text;

        const FormatEvidence weak = detect_format_from_text("#ifdef X\n" + text + "#endif\n");
        ASSERT_FALSE(weak.definite_fixed) << text;
        ASSERT_EQ(weak.free, plain.free && !plain.definite_fixed) << text;

        const bool fixed_f90 = detect_format("a.f90", text);
        const bool fixed_f = detect_format("a.f", text);
        ASSERT_EQ(fixed_f90, plain.definite_fixed) << text;
        ASSERT_EQ(fixed_f, plain.definite_fixed || !plain.free) << text;
    }
}

}  // namespace
}  // namespace kelvarine

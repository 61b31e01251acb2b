// Generated texts of fixed-form and free-form fragments (no preprocessor
// lines of their own): wrapped in "#if 0" they give no evidence at all, and
// wrapped in "#ifdef" their evidence becomes weak; the verdict never
// contradicts definite evidence. The evidence, which asks whether the line
// before ends with '&' only of a line with fixed evidence, equals a reading
// that cuts the code of every line as it goes; and the verdict, which stops
// at the first definite fixed evidence, equals the one read off the
// evidence of the whole text: over generated texts, the corpus and the fuzz
// seeds.
#include "source/format_detect.hpp"

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"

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

// The evidence of a text without preprocessor lines (every line active),
// read as the judgment read it before: the code of each line that is no '!'
// comment cut out as the walk passes it, to know whether it continues.
FormatEvidence evidence_read_line_by_line(std::string_view text) {
    FormatEvidence evidence;
    std::optional<std::string_view> previous;
    bool previous_continues = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && is_blank_or_tab(line.back())) line.remove_suffix(1);
        if (line.empty()) continue;
        std::size_t first = 0;
        while (first < line.size() && is_blank_or_tab(line[first])) ++first;
        if (!previous_continues && (fixed_comment_evidence(line) || fixed_continuation_evidence(line, previous))) {
            evidence.definite_fixed = true;
        }
        if (line[first] == '!') continue;
        if (free_evidence(line)) evidence.free = true;
        previous = line;
        const std::string_view code = code_of_line(line);
        previous_continues = !code.empty() && code.back() == '&';
    }
    return evidence;
}

// `text` without its lines that begin, after blanks and tabs, with '#' or
// "??": what is left holds no preprocessor or template line.
std::string without_directive_lines(std::string_view text) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(start, end - start);
        start = end;
        const std::string_view content = line.substr(past_blanks_and_tabs(line, 0));
        if (!content.starts_with('#') && !content.starts_with("??")) kept.append(line);
    }
    return kept;
}

// The number of ways in which the judgment of `text` differs from the
// readings above.
int judgment_differences(const std::string& text) {
    int found = 0;
    const std::string plain = without_directive_lines(text);
    const FormatEvidence evidence = detect_format_from_text(plain);
    const FormatEvidence read = evidence_read_line_by_line(plain);
    if (evidence.definite_fixed != read.definite_fixed || evidence.free != read.free) {
        ADD_FAILURE() << "evidence of [" << plain << "]";
        ++found;
    }
    const FormatEvidence whole = detect_format_from_text(text);
    for (const char* path : {"a.f90", "a.f", "a"}) {
        const bool free_suffix = std::string_view(path) == "a.f90";
        const bool expected = whole.definite_fixed || (!free_suffix && !whole.free);
        if (detect_format(path, text) != expected) {
            ADD_FAILURE() << "verdict under " << path << " of [" << text << "]";
            ++found;
        }
    }
    return found;
}

TEST(FormatDetectProperty, EvidenceAndVerdictEqualTheWholeReading) {
    std::mt19937 rng(78);
    int found = 0;
    for (int round = 0; round < 5000 && found < 20; ++round) {
        std::string text = generated_text(rng);
        found += judgment_differences(text);
        // Behind a directive group too, so that the verdict's walk meets it.
        found += judgment_differences("#ifdef X\n" + generated_text(rng) + "#endif\n" + text);
    }
    std::size_t texts = 0;
    for (const std::string& name : test::corpus_file_names()) {
        found += judgment_differences(test::read_file(test::test_dir() + "/corpus/" + name));
        ++texts;
    }
    for (const std::string dir : {"/../fuzz/corpus/", "/../fuzz/regressions/"}) {
        for (const auto& entry : std::filesystem::directory_iterator(test::test_dir() + dir)) {
            if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
            found += judgment_differences(test::read_file(entry.path().string()));
            ++texts;
        }
    }
    EXPECT_GT(texts, 50u);
    EXPECT_EQ(found, 0);
}

}  // namespace
}  // namespace kelvarine

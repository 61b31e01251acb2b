// The checks between roads over every corpus file: the full output is a
// fixed point of indent-only, a text whose lines all fit comes out of the
// wrap road as it comes out without it, and the planner places each code
// statement where the engine writes it (in the file as written, in the text
// the reflow sees after the transform passes, and in the full output). The
// fixtures go through the first and the last check as well.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/corpus_files.hpp"
#include "support/cross_checks.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/test_paths.hpp"

namespace kelvarine::test {
namespace {

// Full mode with the defaults but for wrap; the wrapping rows differ only in
// their line length.
Settings full_settings(bool wrap, std::uint64_t line_length = Settings{}.line_length) {
    Settings settings = mode_settings(FormatMode::Full);
    settings.wrap = wrap;
    settings.line_length = line_length;
    return settings;
}

std::string join_failures(const std::vector<std::string>& failures) {
    std::string joined;
    for (const std::string& failure : failures) joined += "\n  " + failure;
    return joined;
}

class CrossCheck : public testing::TestWithParam<std::string> {
protected:
    std::string input() const { return read_file(test_dir() + "/corpus/" + GetParam()); }
};

std::string file_case_name(const testing::TestParamInfo<std::string>& info) { return test_name_of(info.param); }

TEST_P(CrossCheck, IndentOnlyGivesTheFullOutputBack) {
    const std::string text = input();
    // The default settings too, once full mode wraps in this build.
    std::vector<Settings> rows{full_settings(false)};
    if (!full_wrap_refusal()) rows.push_back(full_settings(true));
    for (const Settings& settings : rows) {
        const std::vector<std::string> failures = check_indent_only_keeps_full_output(text, settings);
        EXPECT_TRUE(failures.empty()) << "wrap " << settings.wrap << join_failures(failures);
    }
}

TEST_P(CrossCheck, LinesThatFitComeOutOfTheWrapRoadUnchanged) {
    if (const auto refusal = full_wrap_refusal()) {
        GTEST_SKIP() << "full mode does not wrap in this build: " << format_error_display(*refusal);
    }
    const std::string text = input();
    for (const std::uint64_t length : {120, 80, 60}) {
        const std::vector<std::string> failures = check_short_lines_need_no_wrap(text, full_settings(true, length));
        EXPECT_TRUE(failures.empty()) << "line-length " << length << join_failures(failures);
    }
}

TEST_P(CrossCheck, PlannerIndentIsTheEngineColumn) {
    const std::string text = input();
    const Settings settings = full_settings(false);
    EXPECT_TRUE(check_plans_match_engine_columns(text, settings).empty())
        << "as written" << join_failures(check_plans_match_engine_columns(text, settings));

    const auto transformed = transformed_text(text, settings);
    ASSERT_TRUE(transformed.ok()) << format_error_display(transformed.error());
    const std::vector<std::string> after_passes = check_plans_match_engine_columns(*transformed, settings);
    EXPECT_TRUE(after_passes.empty()) << "after the transform passes" << join_failures(after_passes);

    // The full output, wrapped at a short line length too once full mode wraps.
    std::vector<Settings> outputs{settings};
    if (!full_wrap_refusal()) outputs.push_back(full_settings(true, 60));
    for (const Settings& full : outputs) {
        const auto laid_out = format_in_mode(text, full);
        ASSERT_TRUE(laid_out.ok()) << format_error_display(laid_out.error());
        const std::vector<std::string> in_output = check_plans_match_engine_columns(laid_out->text, settings);
        EXPECT_TRUE(in_output.empty()) << "in the full output, wrap " << full.wrap << join_failures(in_output);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CrossCheck, testing::ValuesIn(corpus_file_names()), file_case_name);

// The free-form fixtures, as written. Some of them are meant to fail in full
// mode (facts of a missing INCLUDE, say); a formatting error there is left to
// their own tests.
std::vector<std::string> free_form_fixtures() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test_dir() + "/fixtures")) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".f90" || extension == ".F90")) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CrossCheckFixtures, IndentOnlyGivesTheFullOutputBackAndPlansMatchTheEngine) {
    const Settings settings = full_settings(false);
    for (const std::string& path : free_form_fixtures()) {
        const std::string text = read_file(path);
        const std::vector<std::string> kept = check_indent_only_keeps_full_output(text, settings);
        EXPECT_TRUE(kept.empty()) << path << join_failures(kept);
        const std::vector<std::string> placed = check_plans_match_engine_columns(text, settings);
        EXPECT_TRUE(placed.empty()) << path << join_failures(placed);
    }
}

}  // namespace
}  // namespace kelvarine::test

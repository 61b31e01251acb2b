// The directive and continuation-marker steps over every corpus file, with
// the markers on (normalize-only and full) and off (the canonicalize modes):
// lines, endings and literals kept, a second run changes nothing, and
// gfortran compiles the result to the same program as the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "support/corpus_files.hpp"
#include "support/directive_steps.hpp"
#include "support/fixtures.hpp"
#include "support/gfortran_check.hpp"
#include "support/test_paths.hpp"

namespace kelvarine::test {
namespace {

struct StepsCase {
    std::string file;  // name under tests/corpus/
    FormatMode mode;

    friend void PrintTo(const StepsCase& c, std::ostream* out) {
        *out << format_mode_name(c.mode) << " " << c.file;
    }
};

std::vector<StepsCase> steps_cases() {
    const std::vector<std::string> files = corpus_file_names();
    std::vector<StepsCase> cases;
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly}) {
        for (const std::string& file : files) cases.push_back(StepsCase{file, mode});
    }
    return cases;
}

std::string case_name(const testing::TestParamInfo<StepsCase>& info) {
    return test_name_of(std::string(format_mode_name(info.param.mode)) + "_" + info.param.file);
}

class DirectiveStepsProperty : public testing::TestWithParam<StepsCase> {
protected:
    std::string input() const { return read_file(test_dir() + "/corpus/" + GetParam().file); }
    Settings settings() const {
        Settings settings;
        settings.mode = GetParam().mode;
        return settings;
    }
};

TEST_P(DirectiveStepsProperty, KeepLinesAndLiteralsAndAreIdempotent) {
    const auto failure = check_directive_steps(input(), settings());
    EXPECT_FALSE(failure.has_value()) << *failure;
}

TEST_P(DirectiveStepsProperty, GfortranCompilesTheResultAsTheFile) {
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const std::string text = input();
    const std::string output = run_directive_steps(text, settings());
    if (output == text) return;  // nothing to judge
    bool checked = false;
    const auto failure = check_gfortran_equivalence(GetParam().file, text, output, &checked);
    EXPECT_TRUE(checked) << GetParam().file << ": every corpus file must be accepted by gfortran";
    EXPECT_FALSE(failure.has_value()) << *failure;
}

INSTANTIATE_TEST_SUITE_P(Corpus, DirectiveStepsProperty, testing::ValuesIn(steps_cases()), case_name);

}  // namespace
}  // namespace kelvarine::test

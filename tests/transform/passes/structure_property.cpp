// Every corpus file through the structure passes of normalize-only and of
// canonicalize-only, as the pass sequence runs them: each pass keeps its own
// properties (pass_checks), literals stay, the canonicalize passes keep every
// line and its ending, and gfortran compiles the result to the same program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/gfortran_check.hpp"
#include "support/pass_checks.hpp"
#include "support/test_paths.hpp"

namespace kelvarine::test {
namespace {

std::string case_name(const testing::TestParamInfo<std::string>& info) {
    return test_name_of(info.param);
}

class StructurePasses : public testing::TestWithParam<std::string> {
protected:
    std::string input() const { return read_file(test_dir() + "/corpus/" + GetParam()); }
};

TEST_P(StructurePasses, EachPassKeepsItsProperties) {
    for (const std::string& failure : check_structure_passes(input())) ADD_FAILURE() << failure;
}

TEST_P(StructurePasses, NormalizeStepsKeepLiteralsAndTheProgram) {
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const std::string text = input();
    const std::optional<std::string> output = run_structure_steps(text, FormatMode::NormalizeOnly);
    ASSERT_TRUE(output.has_value());
    const GainedEnding gained = gained_ending_of(FormatMode::NormalizeOnly);
    if (const auto failure = check_literals_preserved(text, *output, gained)) ADD_FAILURE() << *failure;
    bool checked = false;
    if (const auto failure = check_gfortran_equivalence(GetParam(), text, *output, &checked)) ADD_FAILURE() << *failure;
    EXPECT_TRUE(checked) << "every corpus file must be accepted by gfortran";
}

TEST_P(StructurePasses, CanonicalizeStepsKeepLinesEndingsLiteralsAndTheProgram) {
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const std::string text = input();
    const std::optional<std::string> output = run_structure_steps(text, FormatMode::CanonicalizeOnly);
    ASSERT_TRUE(output.has_value());
    if (const auto failure = check_line_structure(text, *output)) ADD_FAILURE() << *failure;
    if (const auto failure = check_literals_preserved(text, *output)) ADD_FAILURE() << *failure;
    if (const auto failure = check_gfortran_equivalence(GetParam(), text, *output)) ADD_FAILURE() << *failure;
}

INSTANTIATE_TEST_SUITE_P(Corpus, StructurePasses, testing::ValuesIn(corpus_file_names()), case_name);

}  // namespace
}  // namespace kelvarine::test

// Replays the fuzz target's seeds (fuzz/corpus/ and the test corpus, which
// seeds the fuzzer too) and every regression it found (fuzz/regressions/)
// through the same checks, under every settings variant, through the line
// wrapper, through the declaration analysis, through the directive and marker
// steps, through each structure pass and through the case steps, so a fixed
// fault stays fixed without running the fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/case_checks.hpp"
#include "support/corpus_files.hpp"
#include "support/directive_steps.hpp"
#include "support/facts_dump.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/pass_checks.hpp"
#include "support/test_paths.hpp"
#include "support/wrap_properties.hpp"

namespace kelvarine::test {
namespace {

std::string fuzz_dir() { return test_dir() + "/../fuzz"; }

// Paths relative to the fuzz directory.
std::vector<std::string> replay_files() {
    std::vector<std::string> files;
    for (const std::string dir : {"corpus", "regressions", "../tests/corpus"}) {
        for (const auto& entry : std::filesystem::directory_iterator(fuzz_dir() + "/" + dir)) {
            if (entry.is_regular_file() && entry.path().filename() != "README.md") {
                files.push_back(dir + "/" + entry.path().filename().string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string case_name(const testing::TestParamInfo<std::string>& info) {
    return test_name_of(info.param);
}

class FuzzReplay : public testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, HoldsEveryPropertyUnderEverySettingsVariant) {
    const std::string data = read_file(fuzz_dir() + "/" + GetParam());
    // The variants whose wrapping idempotence is still open for this file
    // run apart, with that one check left out.
    const std::vector<Settings> variants = fuzz_settings_variants();
    std::vector<std::size_t> settled;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        (wrapping_idempotence_open(GetParam(), variants[i]) ? open : settled).push_back(i);
    }
    for (const std::string& failure : check_any_input(data, settled)) ADD_FAILURE() << GetParam() << ": " << failure;
    if (!open.empty()) {
        for (const std::string& failure : check_any_input(data, open, true)) {
            ADD_FAILURE() << GetParam() << ": " << failure;
        }
    }
    if (const auto failure = check_wrap_input(data)) ADD_FAILURE() << GetParam() << ": " << *failure;
    for (const std::string& failure : check_declaration_analysis(data)) ADD_FAILURE() << GetParam() << ": " << failure;
    if (const auto failure = check_directive_steps_input(data)) ADD_FAILURE() << GetParam() << ": " << *failure;
    for (const std::string& failure : check_structure_passes(data)) ADD_FAILURE() << GetParam() << ": " << failure;
    if (const auto failure = check_case_steps_input(data)) ADD_FAILURE() << GetParam() << ": " << *failure;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzReplay, testing::ValuesIn(replay_files()), case_name);

}  // namespace
}  // namespace kelvarine::test

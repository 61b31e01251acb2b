// The helpers that rule tables and fixture tests are written with:
// `verify_format` checks one case three ways at once, goldens can be
// rewritten from the current output by one environment variable, and a
// fixture can carry its settings beside it in the program's own
// configuration format, read through the configuration reader. Test code only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings.hpp"

namespace kelvarine::test {

// Formats `input` with `settings` and checks that the result is `expected`,
// that formatting `expected` again changes nothing, and that the shared
// content properties (format_properties) hold for `input`. A table row then
// reads `EXPECT_TRUE(verify_format(c.expected, c.input, settings)) << c.name;`.
::testing::AssertionResult verify_format(std::string_view expected, std::string_view input,
                                         const Settings& settings);

// The environment variable that rewrites goldens: with it set to anything but
// "" or "0", `matches_golden` writes the current output into the golden file
// and passes, so that the change is reviewed in the diff, not made by hand.
inline constexpr const char* kUpdateGoldensVariable = "KELVARINE_UPDATE_GOLDENS";

// `actual` equals the fixture file `golden_name` (under tests/fixtures/).
::testing::AssertionResult matches_golden(const std::string& golden_name, std::string_view actual);
// The same for a golden file named by its full path.
::testing::AssertionResult matches_golden_file(const std::string& path, std::string_view actual);

// One option set of a fixture `dir/x.f90`: `dir/x.toml` goes with the golden
// `dir/x.golden`, and each `dir/x.NAME.toml` with `dir/x.NAME.golden`.
struct FixtureCase {
    std::string input;        // the fixture, under tests/fixtures/
    std::string config;       // the configuration file beside it
    std::string golden;       // the expected output
    Settings settings;        // the defaults with the configuration applied
};

// Every option set beside the fixture `name` (under tests/fixtures/), in
// name order. A configuration the reader refuses fails the calling test.
std::vector<FixtureCase> fixture_cases(const std::string& name);

// The settings a configuration file gives: the defaults with its entries
// applied as a run would apply them. A refused file fails the calling test.
Settings settings_from_configuration(const std::string& path);

}  // namespace kelvarine::test

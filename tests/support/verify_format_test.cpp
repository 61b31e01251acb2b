/*
 * Tests the helpers against their own promises. verify_format must fail on a wrong result and in a
 * mode without a formatter. Golden matching must obey the update variable, in both directions.
 * fixture_cases must find each configuration beside a fixture and read it through the
 * configuration reader.
 */
#include "support/verify_format.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine::test {
namespace {

// The indent-only settings, whose three-space indent the first expectation below spells out.
const Settings kIndentOnly = mode_settings(FormatMode::IndentOnly);

TEST(VerifyFormat, PassesOnlyWhenResultRepeatAndPropertiesAllHold) {
    const std::string input = "if (a) then\nx = 1\nend if\n";
    EXPECT_TRUE(verify_format("if (a) then\n   x = 1\nend if\n", input, kIndentOnly));
    // The wrong result.
    EXPECT_FALSE(verify_format("if (a) then\n  x = 1\nend if\n", input, kIndentOnly));
    // A mode without a formatter.
    EXPECT_FALSE(verify_format(input, input, mode_settings(FormatMode::Full)));
}

// Sets an environment variable for one scope.
struct ScopedVariable {
    // Saves any earlier value before overwriting it, so the destructor can put it back; an
    // overwrite flag of 1 replaces an existing value.
    explicit ScopedVariable(const char* value) {
        if (const char* old = std::getenv(kUpdateGoldensVariable)) saved = old;
        ::setenv(kUpdateGoldensVariable, value, 1);
    }
    // Restores the saved value, or removes the variable if it was unset before, so later tests see
    // the environment unchanged.
    ~ScopedVariable() {
        if (saved) {
            ::setenv(kUpdateGoldensVariable, saved->c_str(), 1);
        } else {
            ::unsetenv(kUpdateGoldensVariable);
        }
    }
    std::optional<std::string> saved;
};

TEST(MatchesGolden, TheSwitchRewritesTheGoldenFromTheOutput) {
    const ScratchDir dir;
    const std::string golden = dir.write("x.golden", "old\n");
    {
        // With "0" the switch is off: a mismatch and a missing file both fail, and nothing is
        // written.
        const ScopedVariable off("0");
        EXPECT_FALSE(matches_golden_file(golden, "new\n"));
        EXPECT_TRUE(matches_golden_file(golden, "old\n"));
        EXPECT_FALSE(matches_golden_file(dir / "missing.golden", "new\n"));
    }
    {
        // With "1" every call passes and writes its output, including to a file that did not exist
        // before.
        const ScopedVariable on("1");
        EXPECT_TRUE(matches_golden_file(golden, "new\n"));
        EXPECT_TRUE(matches_golden_file(dir / "made.golden", "made\n"));
    }
    // Read after both scopes have ended, which shows that the writes stayed on disk.
    EXPECT_EQ(read_file(golden), "new\n");
    EXPECT_EQ(read_file(dir / "made.golden"), "made\n");
}

TEST(FixtureCases, EachConfigurationBesideAFixtureIsOneOptionSet) {
    // Relies on the fixtures directory holding exactly engine/faults.toml and
    // engine/faults.wide.toml beside faults.f90.
    const std::vector<FixtureCase> cases = fixture_cases("engine/faults.f90");
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0].config, "engine/faults.toml");
    EXPECT_EQ(cases[0].golden, "engine/faults.golden");
    EXPECT_EQ(cases[1].config, "engine/faults.wide.toml");
    EXPECT_EQ(cases[1].golden, "engine/faults.wide.golden");
    EXPECT_EQ(cases[0].settings.mode, FormatMode::IndentOnly);
    EXPECT_EQ(cases[0].settings.indent, 3u);
    EXPECT_EQ(cases[1].settings.indent, 6u);
    EXPECT_EQ(cases[1].settings.indent_case, 3u);  // `indent` sets the construct widths as the command line does
    // A fixture with no .toml beside it gives no cases at all.
    EXPECT_TRUE(fixture_cases("engine/preprocessor_joins.F90").empty());
}

TEST(FixtureCases, SettingsComeThroughTheConfigurationReader) {
    const ScratchDir dir;
    const Settings read = settings_from_configuration(dir.write("x.toml", "mode = \"indent-only\"\nline-length = 80\n"));
    EXPECT_EQ(read.mode, FormatMode::IndentOnly);
    EXPECT_EQ(read.line_length, 80u);
    EXPECT_EQ(read.indent, 3u);
    const std::string refused = dir.write("bad.toml", "no-such-key = 1\n");
    // The failure is nonfatal, which is what EXPECT_NONFATAL_FAILURE catches, and its message must
    // name the file.
    EXPECT_NONFATAL_FAILURE(settings_from_configuration(refused), "bad.toml");
}

}  // namespace
}  // namespace kelvarine::test

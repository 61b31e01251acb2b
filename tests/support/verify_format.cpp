/*
 * Implements the test helpers. verify_format formats once and compares the result with the
 * expectation, then checks that the expectation is settled and that the content properties hold,
 * stopping at the first failure. Golden matching either reads or rewrites a file, depending on the
 * update variable. fixture_cases lists the .toml files beside a fixture and reads each one through
 * the program's configuration loader, so a fixture's settings are the ones a run would use.
 */
#include "support/verify_format.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/format_error.hpp"
#include "cli/config.hpp"
#include "cli/entry.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/test_paths.hpp"

namespace kelvarine::test {
namespace {

namespace fs = std::filesystem;

// Unset, empty and "0" all mean off; any other value, such as "1" or "no", means on.
bool updating_goldens() {
    const char* value = std::getenv(kUpdateGoldensVariable);
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// "dir/x.f90" without its suffix: "dir/x".
std::string stem_of(const std::string& name) {
    // generic_string keeps forward slashes, so the result matches the "dir/x" form of fixture
    // names; a bare "x.f90" gives "x", since its parent path is empty.
    const fs::path path(name);
    return (path.parent_path() / path.stem()).generic_string();
}

}  // namespace

::testing::AssertionResult verify_format(std::string_view expected, std::string_view input,
                                         const Settings& settings) {
    // The checks run in order and the first failure is returned, so a wrong result hides any
    // idempotence or property failure.
    auto once = format_in_mode(input, settings);
    if (!once) return ::testing::AssertionFailure() << "formatting failed: " << format_error_display(once.error());
    if (once->text != expected) {
        return ::testing::AssertionFailure() << "formatted " << show_bytes(input) << "\n  gave     "
                                             << show_bytes(once->text) << "\n  expected " << show_bytes(expected);
    }
    // Idempotence is checked on `expected`, which at this point equals the produced text.
    if (auto failure = check_idempotent(expected, settings)) {
        return ::testing::AssertionFailure() << "the expected text is not settled: " << *failure;
    }
    if (auto failure = check_format_properties(input, settings)) return ::testing::AssertionFailure() << *failure;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matches_golden(const std::string& golden_name, std::string_view actual) {
    return matches_golden_file(fixture_path(golden_name), actual);
}

::testing::AssertionResult matches_golden_file(const std::string& path, std::string_view actual) {
    // In update mode the file is written even when it does not exist yet, and the check passes, so
    // a missing golden is created rather than reported.
    if (updating_goldens()) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(actual.data(), static_cast<std::streamsize>(actual.size()));
        // The stream state after the write covers both a path that cannot be opened and a write
        // that failed.
        if (!out) return ::testing::AssertionFailure() << "cannot rewrite " << path;
        return ::testing::AssertionSuccess() << "rewrote " << path;
    }
    if (!fs::exists(path)) {
        return ::testing::AssertionFailure() << path << " does not exist; set " << kUpdateGoldensVariable
                                             << "=1 to write it";
    }
    const std::string golden = read_file(path);
    if (golden == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " differs from the output (set " << kUpdateGoldensVariable
                                         << "=1 to rewrite it)\n  output " << show_bytes(actual) << "\n  golden "
                                         << show_bytes(golden);
}

// Loads with no override and layers the file's options over an empty layer, so the result is the
// defaults plus the file's entries. On failure it returns default settings, which lets the test go
// on after the recorded failure.
Settings settings_from_configuration(const std::string& path) {
    auto loaded = load_configuration(path, std::nullopt);
    if (!loaded) {
        ADD_FAILURE() << path << ": " << format_error_display(loaded.error());
        return Settings{};
    }
    return layer_settings(loaded->layer, OptionLayer{});
}

std::vector<FixtureCase> fixture_cases(const std::string& name) {
    const std::string stem = stem_of(name);
    const fs::path directory = fs::path(fixture_path(name)).parent_path();
    const std::string base = fs::path(stem).filename().string();
    std::vector<std::string> variants;  // "" for x.toml, "NAME" for x.NAME.toml
    // Scans the fixture's directory; `base` has no directory part, for example "faults" for
    // "engine/faults.f90".
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".toml") continue;
        if (file == base + ".toml") {
            variants.push_back("");
            continue;
        }
        const std::string prefix = base + ".";
        // Five is the length of ".toml". The check demands at least one byte between the prefix
        // and the suffix, so "faults..toml" is skipped, while "faults.wide.toml" gives the middle
        // "wide".
        if (file.size() <= prefix.size() + 5 || file.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string middle = file.substr(prefix.size(), file.size() - prefix.size() - 5);
        // A middle that contains a dot, as in x.a.b.toml, is not a variant of x.
        if (middle.find('.') == std::string::npos) variants.push_back(middle);
    }
    // Directory iteration order is unspecified; sorting makes the order stable and puts "" first,
    // so x.toml comes before every x.NAME.toml.
    std::sort(variants.begin(), variants.end());
    std::vector<FixtureCase> cases;
    for (const std::string& variant : variants) {
        const std::string suffix = variant.empty() ? std::string() : "." + variant;
        // Configuration and golden share stem and suffix: the variant "wide" of
        // "engine/faults.f90" gives engine/faults.wide.toml and engine/faults.wide.golden.
        FixtureCase c{name, stem + suffix + ".toml", stem + suffix + ".golden", Settings{}};
        c.settings = settings_from_configuration(fixture_path(c.config));
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace kelvarine::test

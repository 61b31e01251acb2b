/*
 * Checks that every FormatMode has its hyphenated name, and that clone_settings yields a copy
 * equal to its source that shares nothing with it.
 */
#include "base/settings.hpp"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(FormatModeName, NamesEveryMode) {
    EXPECT_EQ(format_mode_name(FormatMode::IndentOnly), "indent-only");
    EXPECT_EQ(format_mode_name(FormatMode::NormalizeOnly), "normalize-only");
    EXPECT_EQ(format_mode_name(FormatMode::CanonicalizeOnly), "canonicalize-only");
    EXPECT_EQ(format_mode_name(FormatMode::CanonicalizeAndIndent), "canonicalize-and-indent");
    EXPECT_EQ(format_mode_name(FormatMode::Full), "full");
}

TEST(CloneSettings, IsAnIndependentCopy) {
    Settings original;
    original.define.push_back(Define{"A", "1"});
    // Changing a flag, an element's value and the list length on the copy must all leave the
    // original untouched, which shows that the define list was duplicated and not shared.
    Settings copy = clone_settings(original);
    EXPECT_EQ(copy, original);
    copy.array_brackets = false;
    copy.define[0].value = "2";
    copy.define.push_back(Define{"B", std::nullopt});
    EXPECT_TRUE(original.array_brackets);
    ASSERT_EQ(original.define.size(), 1u);
    EXPECT_EQ(original.define[0].value, std::optional<std::string>("1"));
}

}  // namespace
}  // namespace kelvarine

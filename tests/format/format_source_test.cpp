#include "format/format_source.hpp"

#include <string>

#include <gtest/gtest.h>

#include "format/engine.hpp"

namespace kelvarine {
namespace {

Settings in_mode(FormatMode mode) {
    Settings settings;
    settings.mode = mode;
    return settings;
}

TEST(FormatSource, IndentOnlyModeIsTheIndentOnlyFormatter) {
    const std::string text = "program p\nif (a) then\nx = 1\nend if\nend program p\n";
    const Settings settings = in_mode(FormatMode::IndentOnly);
    auto formatted = format_source(text, new_project_context(), nullptr, settings);
    auto direct = format_indent_only(text, settings);
    ASSERT_TRUE(formatted.ok());
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(formatted->text, direct->text);
    EXPECT_EQ(formatted->last_indent, direct->last_indent);
    EXPECT_EQ(formatted->last_usable, direct->last_usable);
    EXPECT_EQ(formatted->declined, direct->declined);
}

TEST(FormatSource, TheOtherModesAreNotAvailableYet) {
    struct Case {
        FormatMode mode;
        const char* message;
    };
    const Case cases[] = {
        {FormatMode::NormalizeOnly, "unsupported: mode normalize-only is not available yet"},
        {FormatMode::CanonicalizeOnly, "unsupported: mode canonicalize-only is not available yet"},
        {FormatMode::CanonicalizeAndIndent, "unsupported: mode canonicalize-and-indent is not available yet"},
        {FormatMode::Full, "unsupported: mode full is not available yet"},
    };
    for (const Case& c : cases) {
        auto formatted = format_source("x = 1\n", new_project_context(), nullptr, in_mode(c.mode));
        ASSERT_FALSE(formatted.ok()) << c.message;
        EXPECT_EQ(format_error_display(formatted.error()), c.message);
    }
}

}  // namespace
}  // namespace kelvarine

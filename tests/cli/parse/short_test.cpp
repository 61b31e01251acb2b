/*
 * Checks take_short_option_value: it returns attached text without moving the cursor, and with
 * empty attached text it takes each following argument in turn, "-x" and "--" included; with none
 * left it reports that the option requires a value.
 */
#include "cli/parse/short.hpp"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(TakeShortOptionValue, AttachedTextElseTheNextArgument) {
    ArgumentCursor rest{{"-x", "--"}, 0};
    EXPECT_EQ(take_short_option_value(rest, "4", 'i').value(), "4");
    EXPECT_EQ(rest.next, 0u);
    // With empty attached text, each call returns rest at next and advances, so two calls use up
    // both arguments.
    EXPECT_EQ(take_short_option_value(rest, "", 'i').value(), "-x");
    EXPECT_EQ(take_short_option_value(rest, "", 'i').value(), "--");
    auto missing = take_short_option_value(rest, "", 'i');
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(format_error_display(missing.error()), "invalid option: -i requires a value");
}

}  // namespace
}  // namespace kelvarine

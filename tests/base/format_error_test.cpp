/*
 * Fixes the user-facing text of each FormatError kind and of IoError values: each kind has its own
 * prefix followed by the inner message, and system errors also show their errno number.
 */
#include "base/format_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(FormatErrorDisplay, EachKindHasItsText) {
    struct Case {
        FormatError error;
        const char* text;
    };
    const Case cases[] = {
        {FormatError::input_too_large(), "input exceeds the 4 GiB limit"},
        {FormatError::invalid_option("unknown option '--x'"), "invalid option: unknown option '--x'"},
        {FormatError::unsupported("tabs"), "unsupported: tabs"},
        {FormatError::write(io_error_from_message("disk full")), "write error: disk full"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_error_display(c.error), c.text);
}

TEST(IoErrorDisplay, SystemErrorsShowTheirCode) {
    // An errno-based error shows the system's message followed by its number in parentheses, while
    // a message-based error shows the message alone.
    EXPECT_EQ(io_error_display(io_error_from_errno(ENOENT)), "No such file or directory (os error 2)");
    EXPECT_EQ(io_error_display(io_error_from_message("fatal: not a git repository")),
              "fatal: not a git repository");
}

}  // namespace
}  // namespace kelvarine

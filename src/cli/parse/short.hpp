// Short options: one letter after a single dash with an optional attached
// value ("-i4", "-d 2", "-i-", "-Rr"). Relies on the value parsers; each
// letter maps to one option of the schema.
#pragma once

#include <string>
#include <string_view>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "cli/parse/command_line.hpp"

namespace kelvarine {

// `argument` starts with "-" followed by a byte other than "-".
Status<FormatError> parse_short_option(std::string_view argument, ArgumentCursor& rest, CommandLineState& state);

// The value of option letter `letter`: `attached` when not empty, else the next
// argument (consumed, whatever it looks like); with neither, "-{letter}
// requires a value".
Result<std::string, FormatError> take_short_option_value(ArgumentCursor& rest, std::string_view attached,
                                                         char letter);

}  // namespace kelvarine

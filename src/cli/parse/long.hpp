// Long options ("--name", "--name=value", "--name value") and the check that
// refuses a long option written with one dash. Relies on the option schema for
// names and value kinds; formatting options become ParsedOption records of the
// command line's layer, workflow options go to the draft.
#pragma once

#include <string_view>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "cli/parse/command_line.hpp"

namespace kelvarine {

// `argument` starts with "--" and is longer; a required value may be taken
// from `rest`.
Status<FormatError> parse_long_option(std::string_view argument, ArgumentCursor& rest, CommandLineState& state);

// `argument` starts with one "-" and a byte that is not "-": refused with the
// did-you-mean text when what follows the dash names a long option (or looks
// like "indent-..."); success means it is to be read as a short option.
Status<FormatError> check_single_dash_long_option(std::string_view argument);

}  // namespace kelvarine

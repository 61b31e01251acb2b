// Command lines for the parser's tests: arguments without the program name,
// parsed as the program would parse them.
#pragma once

#include <string>
#include <vector>

#include "cli/parse/command_line.hpp"

namespace kelvarine::test {

using Args = std::vector<std::string>;

// Parses "kelvarine" followed by `args`.
ParsedCommandLine parse(const Args& args);
// "[a][b]" for diagnostics.
std::string joined(const Args& args);
// The display text of a refusal, or "" when the command line was accepted.
std::string refusal(const Args& args);
// The run request of an accepted command line; a test failure otherwise.
RunRequest accepted_request(const Args& args);

}  // namespace kelvarine::test

/*
 * Wraps the command-line parser for tests. parse prepends the program name the parser expects as
 * its first argument. refusal and accepted_request inspect the resulting variant, turning a
 * FormatError into display text or, in accepted_request, into a non-fatal gtest failure plus a
 * default RunRequest so the test goes on.
 */
#include "support/command_lines.hpp"

#include <variant>

#include <gtest/gtest.h>

namespace kelvarine::test {

ParsedCommandLine parse(const Args& args) {
    Args full{"kelvarine"};
    full.insert(full.end(), args.begin(), args.end());
    return parse_command_line(std::move(full));
}

std::string joined(const Args& args) {
    std::string text;
    for (const std::string& arg : args) text += "[" + arg + "]";
    return text;
}

std::string refusal(const Args& args) {
    ParsedCommandLine parsed = parse(args);
    if (const FormatError* error = std::get_if<FormatError>(&parsed)) return format_error_display(*error);
    return "";
}

RunRequest accepted_request(const Args& args) {
    ParsedCommandLine parsed = parse(args);
    if (const FormatError* error = std::get_if<FormatError>(&parsed)) {
        ADD_FAILURE() << joined(args) << " refused: " << format_error_display(*error);
        return RunRequest{};
    }
    // A parse that yields neither a refusal nor a run request is also a failure here.
    if (!std::holds_alternative<RunRequest>(parsed)) {
        ADD_FAILURE() << joined(args) << " is no run request";
        return RunRequest{};
    }
    return std::get<RunRequest>(parsed);
}

}  // namespace kelvarine::test

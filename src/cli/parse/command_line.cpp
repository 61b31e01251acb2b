/*
 * Walks the argument list once and sends each argument to the literal-word matcher, the
 * single-dash or long-option parser, or the path list, all writing into one CommandLineState.
 * After the loop it checks the rewrap rule on the command line alone, then finishes the draft.
 * Only after that does it answer help or version, so a finish_draft error is returned even when
 * help was asked for. A run request keeps a copy of the parsed option layer, which the entry
 * merges with the configuration.
 */
#include "cli/parse/command_line.hpp"

#include <string_view>
#include <utility>

#include "cli/parse/long.hpp"
#include "cli/parse/short.hpp"
#include "cli/settings.hpp"

namespace kelvarine {

std::optional<std::string> ArgumentCursor::take() {
    // Moves the argument out and advances, so a parser handed the cursor can consume the following
    // argument as its value.
    if (next >= arguments.size()) return std::nullopt;
    return std::move(arguments[next++]);
}

namespace {

// The literal words, matched byte for byte. Returns none when `argument` is
// none of them.
std::optional<Status<FormatError>> parse_literal_word(std::string_view argument, CommandLineState& state) {
    // Literal words are tested before the dash check, so forms like -ifree and -lastindent are not
    // split up as short-option clusters.
    if (argument == "-h" || argument == "--help") {
        state.help = true;
        return Status<FormatError>(Ok{});
    }
    if (argument == "-v" || argument == "--version") {
        state.version = true;
        return Status<FormatError>(Ok{});
    }
    if (argument == "-ifree" || argument == "--input-format=free") {
        state.draft.layer.force_free_input = TriState::True;
        return Status<FormatError>(Ok{});
    }
    if (argument == "-ofree" || argument == "-osame" || argument == "--output-format=free") {
        return Status<FormatError>(Ok{});
    }
    if (argument == "-ifixed" || argument == "-ofixed" || argument == "--input-format=fixed" ||
        argument == "--output-format=fixed") {
        return Status<FormatError>(fail(FormatError::unsupported("fixed-form input/output is not supported")));
    }
    if (argument == "-lastindent") {
        draft_add_last_indent(state.draft);
        return Status<FormatError>(Ok{});
    }
    if (argument == "-lastusable") {
        draft_add_last_usable(state.draft);
        return Status<FormatError>(Ok{});
    }
    return std::nullopt;
}

Status<FormatError> parse_argument(std::string argument, ArgumentCursor& rest, CommandLineState& state) {
    if (argument == "--") {
        state.after_separator = true;
        return Ok{};
    }
    // After the separator every argument is a path, even one that starts with a dash.
    if (state.after_separator) return draft_add_path(state.draft, std::move(argument));
    if (auto literal = parse_literal_word(argument, state)) return std::move(*literal);
    if (argument.empty() || argument[0] != '-') return draft_add_path(state.draft, std::move(argument));
    if (argument == "-") return fail(FormatError::invalid_option("-"));
    // Reached only with at least two bytes, so argument[1] exists.
    if (argument[1] != '-') {
        if (auto checked = check_single_dash_long_option(argument); !checked) return checked;
        return parse_short_option(argument, rest, state);
    }
    return parse_long_option(argument, rest, state);
}

// The command line alone must not ask for rewrap outside full mode; the entry
// repeats the test once the configuration is layered in.
Settings command_line_settings(const OptionLayer& layer) {
    Settings settings;
    for (const ParsedOption& option : layer.options) apply_setting(option.value, settings);
    return settings;
}

}  // namespace

ParsedCommandLine parse_command_line(std::vector<std::string> arguments) {
    // Index 1 skips the program name.
    ArgumentCursor rest{std::move(arguments), 1};
    CommandLineState state;
    while (std::optional<std::string> argument = rest.take()) {
        // The first failing argument ends parsing; later arguments are never looked at.
        if (auto parsed = parse_argument(std::move(*argument), rest, state); !parsed) {
            return std::move(parsed.error());
        }
    }

    Settings settings = command_line_settings(state.draft.layer);
    if (settings.rewrap && settings.mode != FormatMode::Full) {
        return FormatError::invalid_option(std::string(kRewrapNeedsFullModeText));
    }

    // Copied before the draft is moved into finish_draft, since the run request needs the layer as
    // parsed.
    OptionLayer layer = state.draft.layer;
    auto finished = finish_draft(std::move(state.draft), std::move(settings));
    if (!finished) return std::move(finished.error());
    if (state.help) return HelpRequest{};
    if (state.version) return VersionRequest{};
    return RunRequest{std::move(finished.value()), std::move(state.config_values), state.no_config,
                      std::move(layer)};
}

}  // namespace kelvarine

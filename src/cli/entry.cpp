/*
 * Turns a raw argument list into an exit status: it refuses non-UTF-8 arguments, parses the
 * command line, answers help and version, settles the configuration, merges defaults,
 * configuration and command line into the run's options and calls the supplied run. layer_settings
 * and complete_run_options both take the configuration layer first and the command line second.
 * Refusals before the run exit 2. Run errors are mapped by kind, and a broken pipe counts as a
 * reader that stopped, not as a failure.
 */
#include "cli/entry.hpp"

#include <cerrno>
#include <utility>
#include <variant>

#include "base/paths.hpp"
#include "cli/config.hpp"
#include "cli/options.hpp"
#include "cli/parse/command_line.hpp"
#include "cli/settings.hpp"
#include "cli/toml.hpp"
#include "io/git.hpp"

namespace kelvarine {
namespace {

// Appends rather than replaces, so an error and its consequence pile up in order in the captured
// stream.
void print_error(EntryIo& io, const std::string& text) { io.err += "kelvarine: " + text + "\n"; }

// Every refusal before the run shares status 2.
int refuse(EntryIo& io, const FormatError& error) {
    print_error(io, format_error_display(error));
    return 2;
}

bool is_broken_pipe_io(const IoError& error) { return error.code && *error.code == EPIPE; }

// Only a write failure can come from a closed output; the other kinds describe the input or the
// options.
bool is_broken_pipe_write(const FormatError& error) {
    switch (error.kind) {
        case FormatErrorKind::Write:
            return is_broken_pipe_io(error.io);
        case FormatErrorKind::InputTooLarge:
        case FormatErrorKind::InvalidOption:
        case FormatErrorKind::Unsupported:
            return false;
    }
    // Reached only for a kind value outside the listed enumerators.
    return false;
}

// The first argument that is not UTF-8, shown with replacement characters.
std::optional<std::string> first_invalid_argument(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Stops at the first offender, so only one argument is named even when several are
        // invalid.
        if (!is_valid_utf8(argument)) return utf8_lossy(argument);
    }
    return std::nullopt;
}

}  // namespace

bool is_broken_pipe(const RunError& error) {
    switch (error.kind) {
        case RunErrorKind::Io:
            return is_broken_pipe_io(error.io);
        case RunErrorKind::Located:
        case RunErrorKind::Format:
            return is_broken_pipe_write(error.format);
        case RunErrorKind::Message:
            return false;
    }
    return false;
}

Settings layer_settings(const OptionLayer& configuration, const OptionLayer& command_line) {
    Settings settings;
    // Two passes over the configuration: entries marked first_pass (only indent in the schema)
    // apply before every other entry, wherever they sit in the file. For example, a file listing
    // line-length and then indent still applies indent first.
    for (const bool first_pass : {true, false}) {
        for (const ParsedOption& option : configuration.options) {
            if (option_row(option.option).first_pass == first_pass) apply_setting(option.value, settings);
        }
    }
    // Command-line options apply in one pass after the whole configuration, so each overrides the
    // configuration, and a later argument overrides an earlier one.
    for (const ParsedOption& option : command_line.options) apply_setting(option.value, settings);
    return settings;
}

RunOptions complete_run_options(RunOptions options, Settings settings, const OptionLayer& configuration,
                                const OptionLayer& command_line) {
    options.settings = std::move(settings);
    options.no_submodules = tri_state_bool(merge_tri_state(command_line.no_submodules, configuration.no_submodules));
    options.force_free_input =
        tri_state_bool(merge_tri_state(command_line.force_free_input, configuration.force_free_input));
    // A command-line exclude list replaces the configuration's list. Extend-exclude lists are
    // joined instead, configuration entries first.
    options.exclude = command_line.exclude ? command_line.exclude : configuration.exclude;
    options.extend_exclude = configuration.extend_exclude;
    options.extend_exclude.insert(options.extend_exclude.end(), command_line.extend_exclude.begin(),
                                  command_line.extend_exclude.end());
    // Context paths come from the command line when it gives them. Otherwise isolated runs and the
    // query and file-listing modes drop them, and only a normal run with configured paths inherits
    // the configuration's.
    if (command_line.context_paths) {
        options.context_paths = *command_line.context_paths;
    } else if (options.isolated || options.query_format || options.show_files || !configuration.context_paths) {
        options.context_paths.clear();
    } else {
        options.context_paths = *configuration.context_paths;
    }
    return options;
}

int run_entry(std::vector<std::string> arguments, EntryIo& io, const RunFn& run) {
    if (std::optional<std::string> invalid = first_invalid_argument(arguments)) {
        return refuse(io, FormatError::invalid_option("argument is not valid UTF-8: " + *invalid));
    }

    ParsedCommandLine parsed = parse_command_line(std::move(arguments));
    if (const FormatError* error = std::get_if<FormatError>(&parsed)) return refuse(io, *error);
    if (std::holds_alternative<HelpRequest>(parsed)) {
        io.out += build_help_text() + "\n";
        return 0;
    }
    if (std::holds_alternative<VersionRequest>(parsed)) {
        io.out += std::string(kVersionText) + "\n";
        return 0;
    }
    RunRequest& request = std::get<RunRequest>(parsed);

    // Git is asked only when the search finds a configuration that is a link.
    const CheckoutTopFn checkout_top = [](const std::string& directory) -> std::optional<std::string> {
        auto top = git_toplevel(directory);
        if (!top) return std::nullopt;
        return std::move(*top);
    };
    auto configuration = settle_configuration(ConfigurationChoice{request.config_values, request.no_config},
                                              request.options, io.current_directory, checkout_top);
    if (!configuration) return refuse(io, configuration.error());

    Settings settings = layer_settings(configuration.value(), request.layer);
    // Repeated after layering because the configuration can turn on rewrap or pick a mode that the
    // command line alone did not.
    if (settings.rewrap && settings.mode != FormatMode::Full) {
        return refuse(io, FormatError::invalid_option(std::string(kRewrapNeedsFullModeText)));
    }
    RunOptions options =
        complete_run_options(std::move(request.options), std::move(settings), configuration.value(), request.layer);

    // With --check or --diff, standard output carries nothing but the changes
    // found, so output that breaks off means a change was found: the status
    // must stay 1 rather than turn into success.
    const bool reports_changes = options.check || options.diff;
    Result<int, RunError> outcome = run(std::move(options));
    if (outcome) return outcome.value();
    const RunError& error = outcome.error();
    // A closed output is not reported: a changes-reporting run exits 1, any other run exits 0.
    if (is_broken_pipe(error)) return reports_changes ? 1 : 0;
    print_error(io, run_error_display(error));
    if (!error.consequence.empty()) print_error(io, error.consequence);
    // Message errors count as usage errors (2); I/O and formatting errors of the run give 1.
    return error.kind == RunErrorKind::Message ? 2 : 1;
}

}  // namespace kelvarine

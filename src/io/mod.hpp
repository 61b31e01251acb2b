// The records that the roads of a run share (selection, paths, clock), the
// run's error record with its display texts, and the small output operations
// every road uses. Relies on the path module for display names. Output goes
// to the process's standard streams; nothing here keeps state of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"

namespace kelvarine {

// The resolved locations of a run, built once by the main road.
struct RunSelection {
    std::vector<std::string> context_dirs;           // canonical context directories, in option order
    std::optional<std::string> checkout_root;        // canonical top level of the Git checkout; base for display
    std::optional<std::string> project_context_dir;  // canonical --project-context directory
    std::optional<std::string> stdin_path;           // --stdin-filename as resolve_stdin_filename gave it
    std::optional<std::string> all_dir;              // canonical --all / --all-files directory
};

// The two path lists of a run.
struct SelectedPaths {
    std::vector<std::string> targets;  // files to format, in target order
    std::vector<std::string> project;  // sources whose declarations make up the project context
};

struct RunClock {
    std::chrono::steady_clock::time_point start;  // taken when the main road starts
    bool profiling = false;                       // KELVARINE_PROFILE_IO present in the environment
};

// Takes the start instant now and reads KELVARINE_PROFILE_IO once: present
// with any value, also empty, switches profiling on.
RunClock start_run_clock();

enum class RunErrorKind : std::uint8_t {
    Located,  // a FormatError of one input, with that input's display name
    Message,  // a finished message
    Io,       // an operating-system I/O error
    Format,   // a FormatError without an input name
};

struct RunError {
    RunErrorKind kind = RunErrorKind::Message;
    std::string text;    // Located: the input's display name; Message: the message
    FormatError format;  // Located and Format
    IoError io;          // Io
    // What the failure left undone, when that is not plain from the error
    // itself ("write-back stopped: 2 more changed files left unwritten"): a
    // second line the entry prints after the error; empty when none.
    std::string consequence;

    static RunError located(FormatError error, std::string display_name);
    static RunError message(std::string text);
    static RunError io_error(IoError error);
    static RunError format_error(FormatError error);

    bool operator==(const RunError&) const = default;
};

// A view of an optional text, for the helpers that take optional views.
inline std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// Writes every byte to the descriptor, retrying interrupted and partial
// writes; 0, or the errno of the first real failure (EIO when the system
// accepts no bytes, so a stuck descriptor cannot spin forever).
int write_all_to_fd(int fd, std::string_view bytes);

// "{name}: {format error}", the message, the I/O error text, or the format
// error text. The consequence is not part of it.
std::string run_error_display(const RunError& error);

// The system's error `error` met on the file shown as `name`: its text reads
// "{name}: {description} (os error {code})", and the code is kept.
IoError io_error_at(std::string_view name, IoError error);

// Writes all bytes to standard output while holding the process's stdout
// lock, so that no other output of the process interleaves, and flushes.
// A closed pipe gives an `Io` error whose code is EPIPE (SIGPIPE is expected
// to be ignored by the process).
Status<RunError> write_stdout(std::string_view bytes);

// "<stdin>" without a path; with a base the path lies under (component-wise),
// the rest after the base (empty when equal); otherwise the path itself;
// shown as lossy UTF-8.
std::string input_display_name(std::optional<std::string_view> path, std::optional<std::string_view> base);

// The notice for a fixed-form input, which is left untouched:
// "kelvarine: {name}: fixed-form source, skipped\n" (no path: "<stdin>").
std::string fixed_form_notice(std::optional<std::string_view> path, std::optional<std::string_view> base);

}  // namespace kelvarine

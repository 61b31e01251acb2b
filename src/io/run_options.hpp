// The complete request of one run as the command line and the configuration
// leave it: the settings, what to read, and what to do with the results. The
// run driver only reads it; the command line builds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.hpp"

namespace kelvarine {

// One directory that limits the project context.
struct ContextPath {
    std::string path;                 // as written
    std::optional<std::string> base;  // a relative path is taken against it: the configuration file's
                                      // directory; none for the command line

    bool operator==(const ContextPath&) const = default;
};

// Which last-indentation values to print instead of the text.
enum class LastQuery : std::uint8_t {
    LastIndent = 0,
    LastUsable = 1,
    Both = 2,
};

// The complete request of one run; the run only reads it.
struct RunOptions {
    Settings settings;
    std::vector<std::string> targets;  // explicit paths, or the one --all/--all-files directory
    std::vector<ContextPath> context_paths;
    std::vector<std::string> extend_exclude;
    std::optional<std::string> stdin_filename;
    std::optional<std::string> project_context;
    std::optional<std::vector<std::string>> exclude;  // replaces the default exclusions
    bool all = false;
    bool all_files = false;
    bool no_submodules = false;
    bool stdin = false;  // a Stdin selection was made
    bool stdout = false;
    bool force_free_input = false;
    bool query_format = false;
    bool isolated = false;
    bool check = false;
    bool diff = false;
    bool show_files = false;
    std::optional<LastQuery> last_query;

    bool operator==(const RunOptions&) const = default;
};

// `exclude` (nothing when absent) followed by `extend_exclude`.
std::vector<std::string> effective_exclusions(const RunOptions& options);

}  // namespace kelvarine

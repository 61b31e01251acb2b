/*
 * Builds a run's exclusion globs: the replacing list if present, else nothing, with the extending
 * globs appended after.
 */
#include "io/run_options.hpp"

namespace kelvarine {

std::vector<std::string> effective_exclusions(const RunOptions& options) {
    std::vector<std::string> globs;
    if (options.exclude) globs = *options.exclude;
    globs.insert(globs.end(), options.extend_exclude.begin(), options.extend_exclude.end());
    return globs;
}

}  // namespace kelvarine

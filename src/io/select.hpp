// Target selection: decides which files a run formats (targets) and which
// feed the project's declarations (project), from explicit paths, the Git
// listing or a walk of context directories, filtered by the exclusion globs.
// Owns the suffix rule for Fortran sources. Symbolic links met by a listing
// or a walk are never selected; a path the user names is taken as given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "io/mod.hpp"
#include "io/run_options.hpp"

namespace kelvarine {

// Whether the last component is a normal name whose suffix (after its last
// '.', a leading '.' not counting) is one of the free-form suffixes, compared
// without regard to ASCII case.
bool has_free_form_suffix(std::string_view path);
// The same test as a refusal naming the path.
Status<RunError> check_free_form_suffix(std::string_view path);

// Stable sort in path order (component by component, bytes within one).
void sort_paths(std::vector<std::string>& paths);
// The list without repeats (component-wise equality), first occurrence and
// order kept.
std::vector<std::string> dedup_paths(const std::vector<std::string>& paths);

// Appends, depth first in path order, every regular file with a free-form
// suffix under `directory`; symbolic links and other file types are passed
// over. The first I/O failure is returned.
Status<IoError> collect_free_form_sources(const std::string& directory, std::vector<std::string>& out);

// "--all requires a valid Git checkout".
RunError all_requires_checkout_error();

// The run's targets and project, from its options and resolved locations.
// Errors: "--all requires a valid Git checkout", "--all-files requires a valid
// Git checkout", or the I/O error of a listing or a walk.
Result<SelectedPaths, RunError> select_paths(const RunOptions& options, const RunSelection& selection);

}  // namespace kelvarine

// Target selection: decides which files a run formats (targets) and which
// feed the project's declarations (project), from explicit paths, the Git
// listing or a walk of context directories, filtered by the exclusion globs.
// Owns the suffix rule for Fortran sources. Symbolic links met by a listing
// or a walk are never selected; a path the user names is taken as given.
#pragma once

#include <future>
#include <optional>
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

// The listings `select_paths` asks of the checkout's top level, asked of git
// at a directory before its top level is known: a run from the top of its
// checkout (the usual directory run) then waits on one git process, not on
// two one after the other. Taken only for the top level they were made at;
// a listing made elsewhere is left unread, so what the run sees is the same.
class ListingsAhead {
public:
    using Listing = Result<std::vector<std::string>, IoError>;

    ListingsAhead() = default;
    ListingsAhead(const ListingsAhead&) = delete;
    ListingsAhead& operator=(const ListingsAhead&) = delete;
    ~ListingsAhead() = default;  // waits for any listing still running

    // Starts, at `directory`, the listings `select_paths` will ask for under
    // `options`, each on a thread of its own; nothing when the system
    // refuses the threads (the selection then lists as it would have).
    void start(const RunOptions& options, const std::string& directory);

    // The listing (with the submodules' files or without) made at `root`;
    // none when it was not started there.
    std::optional<Listing> take(const std::string& root, bool recurse_submodules);

private:
    std::string directory_;
    bool project_recursed_ = true;  // whether the project's listing has the submodules' files
    std::future<Listing> project_;
    std::future<Listing> plain_;
};

// The run's targets and project, from its options and resolved locations.
// Errors: "--all requires a valid Git checkout", "--all-files requires a valid
// Git checkout", or the I/O error of a listing or a walk. With `ahead`, a
// listing it holds for the checkout root is taken rather than asked again.
Result<SelectedPaths, RunError> select_paths(const RunOptions& options, const RunSelection& selection,
                                             ListingsAhead* ahead = nullptr);

}  // namespace kelvarine

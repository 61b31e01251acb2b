/*
 * Chooses the files of a run: the targets to format and the project list that gives them context.
 * Paths come either from git listings of the checkout, which ListingsAhead may start early on
 * threads of their own, or from a walk of context directories that keeps only free-form Fortran
 * suffixes. select_paths compiles the exclusions and takes or starts the listings. It then builds
 * the project list, picks targets by mode (--all, --all-files, explicit paths), and finally
 * settles the project from the isolation and context options, dropping the standard-input path.
 * Path order and equality come from PathLess, PathEqual and compare_paths.
 */
#include "io/select.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <future>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "io/context.hpp"
#include "io/exclude.hpp"
#include "io/git.hpp"

namespace kelvarine {
namespace {

// Free-form suffixes without their '.', lower case, sorted for bisection.
constexpr std::array<std::string_view, 9> kFreeFormSuffixes = {"f", "f03", "f08", "f18", "f23",
                                                               "f90", "f95", "fpp", "pf"};
// binary_search in is_free_form_suffix is only correct on an ascending table, so a misordered edit
// fails the build instead of silently missing suffixes.
static_assert(std::is_sorted(kFreeFormSuffixes.begin(), kFreeFormSuffixes.end()) &&
                  std::adjacent_find(kFreeFormSuffixes.begin(), kFreeFormSuffixes.end()) == kFreeFormSuffixes.end(),
              "suffix table must be sorted and free of duplicates");

bool is_free_form_suffix(std::string_view suffix) {
    // Every entry is short ASCII, so a longer or non-ASCII suffix cannot match.
    if (suffix.size() > 3) return false;
    // The table holds lower case only, so the lookup relies on the folded copy: "F90" passes the
    // length check and is searched as its folded form.
    const std::string lower = fold_ascii(suffix);
    return std::binary_search(kFreeFormSuffixes.begin(), kFreeFormSuffixes.end(), std::string_view(lower));
}

// One name from a directory listing, kept with the type the listing reported so most entries need
// no further system call.
struct DirectoryEntry {
    std::string path;        // the directory joined with the name
    unsigned char type = 0;  // d_type as the directory gave it
};

// Closes a directory stream on every way out.
struct DirectoryStream {
    DIR* dir = nullptr;
    DirectoryStream() = default;
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (dir != nullptr) ::closedir(dir);
    }
};

// Lists a directory's entries in the order the system returns them, without "." and ".."; any open
// or read failure returns an IoError and no partial list.
Result<std::vector<DirectoryEntry>, IoError> read_directory(const std::string& directory) {
    // O_NOFOLLOW: a directory swapped for a link after it was listed is not walked.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(io_error_from_errno(errno));
    DirectoryStream stream;
    stream.dir = ::fdopendir(fd);
    // fdopendir did not take the descriptor, so it is closed here; errno is saved first because
    // close may change it.
    if (stream.dir == nullptr) {
        const int code = errno;
        ::close(fd);
        return fail(io_error_from_errno(code));
    }
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream.dir);
        if (entry == nullptr) {
            if (errno != 0) return fail(io_error_from_errno(errno));
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        entries.push_back(DirectoryEntry{join_path(directory, name), entry->d_type});
    }
    return entries;
}

// The entry's type, asked of lstat only when the listing left it DT_UNKNOWN; lstat does not follow
// a link, so a link to a directory is never entered.
Result<unsigned char, IoError> entry_type(const DirectoryEntry& entry) {
    if (entry.type != DT_UNKNOWN) return entry.type;
    struct stat status;
    if (::lstat(entry.path.c_str(), &status) != 0) return fail(io_error_from_errno(errno));
    if (S_ISREG(status.st_mode)) return static_cast<unsigned char>(DT_REG);
    if (S_ISDIR(status.st_mode)) return static_cast<unsigned char>(DT_DIR);
    return static_cast<unsigned char>(DT_LNK);  // anything else is passed over alike
}

bool lies_under_any(std::string_view path, const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        if (path_lies_under(path, directory)) return true;
    }
    return false;
}

// True when the path is excluded relative to at least one of the roots, so patterns written
// against any context directory apply to the walk.
bool excluded_by_any_root(std::span<const ExclusionPattern> patterns, const std::vector<std::string>& roots,
                          std::string_view path) {
    for (const std::string& root : roots) {
        if (is_excluded(patterns, root, path)) return true;
    }
    return false;
}

// Ends the process for a broken internal precondition; it never returns to the caller.
[[noreturn]] void invariant_failure(const char* text) {
    std::fprintf(stderr, "kelvarine: internal error: %s\n", text);
    std::abort();
}

// Standard input is read when asked for, or when nothing names files: no targets and neither --all
// nor --all-files.
bool in_stdin_mode(const RunOptions& options) {
    return options.stdin || (options.targets.empty() && !options.all && !options.all_files);
}

// The project list of a run: the filtered listing, or the context-directory
// walk when there is no listing; none when neither applies.
Result<std::optional<std::vector<std::string>>, RunError> project_list(
    const std::optional<std::vector<std::string>>& listing, std::span<const ExclusionPattern> patterns,
    const RunSelection& selection) {
    // A listing is only made when a checkout root exists, which the dereference of checkout_root
    // below relies on.
    if (listing) {
        std::vector<std::string> kept;
        for (const std::string& path : *listing) {
            // With context directories, listed paths outside all of them are dropped; without any,
            // the whole listing stays.
            if (!selection.context_dirs.empty() && !lies_under_any(path, selection.context_dirs)) continue;
            if (is_excluded(patterns, *selection.checkout_root, path)) continue;
            kept.push_back(path);
        }
        return std::optional<std::vector<std::string>>(std::move(kept));
    }
    // Neither a listing nor context directories: no project list, and select_paths then falls back
    // to the targets.
    if (selection.context_dirs.empty()) return std::optional<std::vector<std::string>>();
    std::vector<std::string> walked;
    for (const std::string& directory : selection.context_dirs) {
        if (auto status = collect_free_form_sources(directory, walked); !status) {
            return fail(RunError::io_error(status.error()));
        }
    }
    // The walk has no checkout root, so exclusions are tested against each context directory as
    // root.
    std::vector<std::string> kept;
    for (std::string& path : walked) {
        if (!excluded_by_any_root(patterns, selection.context_dirs, path)) kept.push_back(std::move(path));
    }
    // Overlapping context directories, such as a and a/b, both yield a/b/x.f90; sorting makes such
    // repeats adjacent so unique drops them.
    sort_paths(kept);
    kept.erase(std::unique(kept.begin(), kept.end(), PathEqual{}), kept.end());
    return std::optional<std::vector<std::string>>(std::move(kept));
}

// Whether the selection lists the checkout for its project (or --all targets).
bool lists_checkout(const RunOptions& options) {
    // Only an isolated run with no project context and neither --all flag skips the listing.
    return options.project_context.has_value() || options.all || options.all_files || !options.isolated;
}

// Whether --all-files lists the checkout a second time, without the
// submodules' files, for its targets.
bool lists_plain_checkout(const RunOptions& options) { return options.all_files && !options.no_submodules; }

// The listing of the checkout, with the submodules' files or without, made
// on a thread of its own; none when the system refuses the thread (the
// caller then lists).
std::future<ListingsAhead::Listing> start_listing(const std::string& root, bool recurse_submodules) {
    // std::async with launch::async throws system_error when no thread can be started; the default
    // future returned then is invalid, which callers test with valid().
    try {
        // root is captured by copy because the thread may outlive the caller's string.
        return std::async(std::launch::async, [root, recurse_submodules] {
            return git_ls_files(root, recurse_submodules);
        });
    } catch (const std::system_error&) {
        return {};
    }
}

// The listing `ahead` holds for `root`, else one made now.
ListingsAhead::Listing list_checkout(const std::string& root, bool recurse_submodules, ListingsAhead* ahead) {
    // A listing made ahead for another root, or already handed out, is not reused; git is run here
    // instead.
    if (ahead != nullptr) {
        if (std::optional<ListingsAhead::Listing> taken = ahead->take(root, recurse_submodules)) {
            return std::move(*taken);
        }
    }
    return git_ls_files(root, recurse_submodules);
}

// Keeps only paths under dir, in their order; with no dir the list passes through unchanged.
std::vector<std::string> limit_to_directory(std::vector<std::string> paths, const std::optional<std::string>& dir) {
    if (!dir) return paths;
    std::vector<std::string> kept;
    for (std::string& path : paths) {
        if (path_lies_under(path, *dir)) kept.push_back(std::move(path));
    }
    return kept;
}

}  // namespace

bool has_free_form_suffix(std::string_view path) {
    const std::optional<std::string_view> name = path_file_name(path);
    if (!name) return false;
    // The suffix is the text after the last dot of the file name: "a.b.F90" gives "F90"; a name
    // without a dot, or whose only dot leads it as in ".f90", has none.
    const std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return is_free_form_suffix(name->substr(dot + 1));
}

Status<RunError> check_free_form_suffix(std::string_view path) {
    if (has_free_form_suffix(path)) return Ok{};
    return fail(RunError::message(
        "expected a free-form Fortran source (suffix match is case-insensitive: .f, .f03, .f08, .f18, .f23, .f90, "
        ".f95, .fpp, .pf): " +
        display_path(path)));
}

void sort_paths(std::vector<std::string>& paths) {
    // Git lists a checkout nearly in this order already: a list in order is
    // left as it is, as the stable sort would leave it, after one pass.
    if (std::is_sorted(paths.begin(), paths.end(), PathLess{})) return;
    std::stable_sort(paths.begin(), paths.end(), PathLess{});
}

// Keeps the first occurrence of each path under PathEqual, order otherwise unchanged; the set
// holds views into `paths`, which outlives it.
std::vector<std::string> dedup_paths(const std::vector<std::string>& paths) {
    std::unordered_set<std::string_view, PathHash, PathEqual> seen;
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    for (const std::string& path : paths) {
        if (seen.insert(path).second) kept.push_back(path);
    }
    return kept;
}

// Appends every regular file under directory with a free-form suffix, depth-first with each
// directory's entries in compare_paths order; links are not followed, and the first failing open,
// read or lstat ends the walk, leaving earlier finds in `out`.
Status<IoError> collect_free_form_sources(const std::string& directory, std::vector<std::string>& out) {
    // One level per open directory, each with its entries in path order and
    // the next one to visit: a depth-first walk whose depth costs heap, not
    // stack, however deep the tree.
    struct Level {
        std::vector<DirectoryEntry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    const auto enter = [&levels](const std::string& path) -> Status<IoError> {
        auto entries = read_directory(path);
        if (!entries) return fail(entries.error());
        std::stable_sort(entries->begin(), entries->end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
            return compare_paths(a.path, b.path) < 0;
        });
        levels.push_back(Level{std::move(*entries), 0});
        return Ok{};
    };
    if (auto entered = enter(directory); !entered) return entered;
    while (!levels.empty()) {
        Level& level = levels.back();
        // A finished directory is popped, returning to its parent's next entry.
        if (level.next == level.entries.size()) {
            levels.pop_back();
            continue;
        }
        // The entry is taken out of its level before enter may push a new one, since that push can
        // reallocate `levels` and leave `level` dangling.
        const DirectoryEntry entry = std::move(level.entries[level.next++]);
        auto type = entry_type(entry);
        if (!type) return fail(type.error());
        if (*type == DT_REG) {
            if (has_free_form_suffix(entry.path)) out.push_back(entry.path);
        } else if (*type == DT_DIR) {
            if (auto entered = enter(entry.path); !entered) return entered;
        }
    }
    return Ok{};
}

RunError all_requires_checkout_error() { return RunError::message("--all requires a valid Git checkout"); }

// Starts the listings select_paths will want for directory: the project's, with submodules unless
// --no-submodules, and under --all-files a second one without them.
void ListingsAhead::start(const RunOptions& options, const std::string& directory) {
    directory_ = directory;
    project_recursed_ = !options.no_submodules;
    if (lists_checkout(options)) project_ = start_listing(directory_, project_recursed_);
    if (lists_plain_checkout(options)) plain_ = start_listing(directory_, false);
}

// Hands out a listing started for root with the asked submodule setting, waiting for it; get()
// leaves the future invalid, so each listing is handed out once and a later request gets none.
std::optional<ListingsAhead::Listing> ListingsAhead::take(const std::string& root, bool recurse_submodules) {
    if (root != directory_) return std::nullopt;
    // With --no-submodules the project listing already lacks submodules, so it also answers a
    // request for the plain listing.
    if (project_.valid() && project_recursed_ == recurse_submodules) return project_.get();
    if (plain_.valid() && !recurse_submodules) return plain_.get();
    return std::nullopt;
}

// A failing git listing or walk ends the selection with an Io RunError; --all or --all-files
// without a checkout ends it with a message.
Result<SelectedPaths, RunError> select_paths(const RunOptions& options, const RunSelection& selection,
                                             ListingsAhead* ahead) {
    const std::vector<ExclusionPattern> patterns = compile_exclusions(effective_exclusions(options));
    const std::optional<std::string>& root = selection.checkout_root;

    // Under --all-files the targets come from a listing without submodules:
    // the project's own listing when that is one, else a second git run,
    // started beside the first, as both only wait on git.
    std::optional<ListingsAhead::Listing> plain_taken;
    std::future<ListingsAhead::Listing> plain_listing;
    if (root && lists_plain_checkout(options)) {
        // Taking the plain listing waits for it, while the project listing may still be running
        // ahead.
        if (ahead != nullptr) plain_taken = ahead->take(*root, false);
        if (!plain_taken) plain_listing = start_listing(*root, false);
    }

    std::optional<std::vector<std::string>> listing;
    if (root && lists_checkout(options)) {
        auto listed = list_checkout(*root, !options.no_submodules, ahead);
        if (!listed) return fail(RunError::io_error(listed.error()));
        listing = std::move(*listed);
    }

    // project_list copies from `listing` rather than moving it, so the --all branches below can
    // still move it out.
    auto project = project_list(listing, patterns, selection);
    if (!project) return fail(project.error());

    SelectedPaths selected;
    if (options.all) {
        if (!root) return fail(all_requires_checkout_error());
        // --all implies lists_checkout, so with a root the listing exists; targets are the
        // unexcluded listed files, narrowed to all_dir when set.
        selected.targets = limit_to_directory(retain_not_excluded(std::move(*listing), patterns, *root),
                                              selection.all_dir);
    } else if (options.all_files) {
        if (!root) return fail(RunError::message("--all-files requires a valid Git checkout"));
        // Tried in order: the project listing when it already lacks submodules, the one taken
        // ahead, the one started above, and last a listing made here when no thread could be
        // started.
        Result<std::vector<std::string>, IoError> listed =
            options.no_submodules   ? Result<std::vector<std::string>, IoError>(std::move(*listing))
            : plain_taken           ? std::move(*plain_taken)
            : plain_listing.valid() ? plain_listing.get()
                                    : git_ls_files(*root, false);
        if (!listed) return fail(RunError::io_error(listed.error()));
        selected.targets = selection.all_dir
                               ? retain_selected_in_directory(std::move(*listed), patterns, *root, *selection.all_dir)
                               : retain_not_excluded(std::move(*listed), patterns, *root);
    } else if (!in_stdin_mode(options)) {
        std::optional<std::string_view> base;
        if (root) base = std::string_view(*root);
        std::vector<std::string> resolved;
        resolved.reserve(options.targets.size());
        // Explicit targets are resolved against the checkout root when there is one, then
        // duplicates are dropped keeping the first.
        for (const std::string& target : options.targets) resolved.push_back(resolve_input_path(target, base));
        selected.targets = dedup_paths(resolved);
    }

    if (options.isolated) {
        // No project: the targets stand alone.
    } else if (options.project_context) {
        // A project context needs a project list; reaching here with neither a listing nor context
        // directories aborts the run.
        if (!project->has_value()) invariant_failure("project-context requires tracked sources");
        selected.project = std::move(**project);
    } else if (!project->has_value()) {
        // No listing and no context directories: the targets form the project by themselves.
        selected.project = selected.targets;
    } else if (!selection.context_dirs.empty()) {
        // Context directories bound the project, so targets outside them are not added.
        selected.project = std::move(**project);
    } else {
        // Otherwise the listing comes first and targets not already listed follow it.
        std::vector<std::string> joined = std::move(**project);
        joined.insert(joined.end(), selected.targets.begin(), selected.targets.end());
        selected.project = dedup_paths(joined);
    }
    // The standard-input path is taken out of the project, with paths_equal deciding which entries
    // match it.
    if (selection.stdin_path) {
        std::erase_if(selected.project,
                      [&](const std::string& path) { return paths_equal(path, *selection.stdin_path); });
    }
    return selected;
}

}  // namespace kelvarine

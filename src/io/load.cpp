#include "io/load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "base/file_read.hpp"
#include "base/threads.hpp"
#include "io/select.hpp"
#include "source/format_detect.hpp"

namespace kelvarine {
namespace {

// Why a file could not be taken as a source: the error a target reports,
// and, when the file itself could not be read (rather than its name breaking
// the suffix rule, or memory running out), the reason a project source is
// skipped for.
struct SourceRefusal {
    RunError error;
    std::optional<std::string> unreadable;
};

using SourceRead = Result<std::optional<LoadedSource>, SourceRefusal>;

Failure<SourceRefusal> refused(RunError error) { return fail(SourceRefusal{std::move(error), std::nullopt}); }

// The system refused the file `path`: the error names it.
Failure<SourceRefusal> refused_by_system(std::string_view path, int code) {
    const IoError io = io_error_from_errno(code);
    return fail(SourceRefusal{RunError::io_error(io_error_at(display_path(path), io)), io_error_display(io)});
}

// A refusal of the file reader for the file `path`.
Failure<SourceRefusal> read_refusal(const FileReadError& error, std::string_view path) {
    switch (error.failure) {
        case FileReadFailure::TooLarge: {
            const FormatError too_large = FormatError::input_too_large();
            return fail(
                SourceRefusal{RunError::located(too_large, display_path(path)), format_error_display(too_large)});
        }
        case FileReadFailure::NotRegular:
            return fail(SourceRefusal{
                RunError::message("Fortran source file is not a regular file: " + display_path(path)),
                std::string("not a regular file")});
        case FileReadFailure::Missing:
        case FileReadFailure::Io:
            break;
    }
    return refused_by_system(path, error.code);
}

[[noreturn]] void invariant_failure(const char* text) {
    std::fprintf(stderr, "kelvarine: internal error: %s\n", text);
    std::abort();
}

// The real paths of the directories one reader has met, by the directory
// as written in the paths it read.
using RealDirectories = std::unordered_map<std::string, std::string>;

std::optional<std::string> resolved_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The real path of a regular file that is no link itself is its directory's
// real path joined with its name: one status query, and the directory's
// resolved once, instead of a link query for every component of every
// path. None when that does not hold or the directory cannot be resolved.
std::optional<std::string> real_path_beside_known_directory(const std::string& path, RealDirectories& directories) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return std::nullopt;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string directory = slash == 0 ? std::string("/") : path.substr(0, slash);
    auto known = directories.find(directory);
    if (known == directories.end()) {
        std::optional<std::string> real = resolved_path(directory);
        if (!real) return std::nullopt;
        known = directories.emplace(std::move(directory), std::move(*real)).first;
    }
    std::string real = known->second == "/" ? std::string() : known->second;
    real += '/';
    real.append(path, slash + 1, std::string::npos);
    return real;
}

// As realpath resolves `path` (none with errno set when it fails); with
// `directories`, through the real paths of the directories met before.
std::optional<std::string> real_path(const std::string& path, RealDirectories* directories) {
    if (directories != nullptr) {
        if (std::optional<std::string> real = real_path_beside_known_directory(path, *directories)) return real;
    }
    return resolved_path(path);
}

SourceRead read_source(std::string_view path, bool force_free, RealDirectories* directories = nullptr) {
    if (auto suffix = check_free_form_suffix(path); !suffix) return refused(suffix.error());
    std::optional<std::string> resolved = real_path(std::string(path), directories);
    if (!resolved) {
        if (errno == ENOENT) return std::optional<LoadedSource>();
        return refused_by_system(path, errno);
    }
    LoadedSource source;
    source.path = std::move(*resolved);

    // Opened without waiting and checked on the descriptor: a FIFO put in
    // the file's place is refused, never waited on.
    auto file = open_regular_file(source.path);
    if (!file) {
        if (file.error().failure == FileReadFailure::Missing) return std::optional<LoadedSource>();
        return read_refusal(file.error(), path);
    }
    source.identity = file_identity(file->status);
    auto text = read_opened_file(*file, kInputLimit);
    if (!text) return read_refusal(text.error(), path);
    source.text = std::move(*text);

    source.fixed = force_free ? false : detect_format(path, source.text);
    return std::optional<LoadedSource>(std::move(source));
}

}  // namespace

Status<RunError> read_descriptor(int fd, std::uint64_t limit, std::string_view display_name, std::string& text) {
    auto read = read_to_end(fd, limit, text);
    if (read) return Ok{};
    if (read.error().failure == FileReadFailure::TooLarge) {
        return fail(RunError::located(FormatError::input_too_large(), std::string(display_name)));
    }
    return fail(RunError::io_error(io_error_from_errno(read.error().code)));
}

Result<std::optional<LoadedSource>, RunError> read_source_file(std::string_view path, bool force_free) {
    SourceRead read = read_source(path, force_free);
    if (!read) return fail(std::move(read.error().error));
    return std::move(*read);
}

namespace {

using ReadOutcome = SourceRead;

// A reading thread must not end by an exception: memory running out while
// a file is read or judged is that file's error, and no reason to skip it.
ReadOutcome read_guarded(const std::string& path, bool force_free, RealDirectories& directories) {
    try {
        return read_source(path, force_free, &directories);
    } catch (const std::bad_alloc&) {
        return refused(RunError::io_error(io_error_from_errno(ENOMEM)));
    }
}

// Reads every path on `readers` threads (the calling one among them) and
// returns each outcome at its path's position. Reading, and the page faults
// of keeping a whole tree, would otherwise leave the formatting workers
// waiting on one thread. After a failure no further path is claimed: every
// path before it was claimed already, so the outcomes still hold the first
// failure in path order, and nothing after it is needed.
std::vector<std::optional<ReadOutcome>> read_all(const std::vector<std::string>& paths,
                                                 const std::vector<bool>& skippable, bool force_free,
                                                 std::size_t readers, const ReadFollowUp& follow_up) {
    std::vector<std::optional<ReadOutcome>> outcomes(paths.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto read_claimed = [&] {
        // Each reader's own: the files of a tree share few directories.
        RealDirectories directories;
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= paths.size()) return;
            ReadOutcome& outcome = outcomes[index].emplace(read_guarded(paths[index], force_free, directories));
            if (!outcome.ok() && !skippable[index]) failed.store(true, std::memory_order_relaxed);
            if (follow_up && outcome.ok() && outcome->has_value()) follow_up(index, **outcome);
        }
    };
    run_claiming_threads(readers, read_claimed, [&] { failed.store(true, std::memory_order_relaxed); });
    return outcomes;
}

}  // namespace

Result<LoadedSet, RunError> load_sources(const SelectedPaths& selected, bool force_free, bool tolerate_missing,
                                         std::size_t readers, const ReadFollowUp& follow_up) {
    // Each distinct path once, the targets first, so a path is a target
    // exactly when its first occurrence is one. Only a target's failure ends
    // the load; a project source that cannot be read is left out of the
    // context, and the run goes on without it.
    std::vector<std::string> distinct;
    std::vector<bool> skippable;
    {
        std::unordered_set<std::string_view, PathHash, PathEqual> seen;
        seen.reserve(selected.targets.size() + selected.project.size());
        for (const std::vector<std::string>* list : {&selected.targets, &selected.project}) {
            for (const std::string& path : *list) {
                if (!seen.insert(path).second) continue;
                distinct.push_back(path);
                skippable.push_back(list == &selected.project);
            }
        }
    }

    std::vector<std::optional<ReadOutcome>> outcomes =
        read_all(distinct, skippable, force_free, std::min(std::max<std::size_t>(readers, 1), distinct.size()),
                 follow_up);
    LoadedSet set;
    set.sources.reserve(distinct.size());
    set.positions.reserve(distinct.size());
    set.by_path.reserve(distinct.size());
    for (std::size_t index = 0; index < distinct.size(); ++index) {
        const std::string& path = distinct[index];
        if (!outcomes[index]) invariant_failure("a path after the first failure was judged");
        ReadOutcome& read = *outcomes[index];
        if (!read) {
            SourceRefusal& refusal = read.error();
            if (!skippable[index] || !refusal.unreadable) return fail(std::move(refusal.error));
            set.skipped.push_back(SkippedSource{path, std::move(*refusal.unreadable)});
            continue;
        }
        if (!read->has_value()) {
            if (!tolerate_missing && !skippable[index]) {
                return fail(RunError::message("Fortran source file does not exist: " + display_path(path)));
            }
            continue;
        }
        set.by_path.emplace(path, set.sources.size());
        set.sources.push_back(std::move(**read));
        set.positions.push_back(index);
    }
    return set;
}

std::string skipped_source_notice(const SkippedSource& skipped, std::optional<std::string_view> base) {
    return "kelvarine: " + input_display_name(std::string_view(skipped.path), base) +
           ": skipped for the project context: " + skipped.reason + "\n";
}

std::optional<std::size_t> find_source_id(const LoadedSet& set, std::string_view path) {
    const auto found = set.by_path.find(path);
    if (found == set.by_path.end()) return std::nullopt;
    return found->second;
}

bool is_loaded_free_form(const LoadedSet& set, std::string_view path) {
    const std::optional<std::size_t> id = find_source_id(set, path);
    return id && !set.sources[*id].fixed;
}

void retain_loaded_paths(SelectedPaths& selected, const LoadedSet& set) {
    std::erase_if(selected.targets, [&](const std::string& path) { return !find_source_id(set, path); });
    std::erase_if(selected.project, [&](const std::string& path) { return !is_loaded_free_form(set, path); });
}

std::vector<std::size_t> map_paths_to_source_ids(const std::vector<std::string>& paths, const LoadedSet& set) {
    std::vector<std::size_t> ids;
    for (const std::string& path : paths) {
        const std::optional<std::size_t> id = find_source_id(set, path);
        if (!id) invariant_failure("no entry found for key");
        if (!set.sources[*id].fixed) ids.push_back(*id);
    }
    return ids;
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    const std::uint64_t ns = elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
    struct Unit {
        std::uint64_t size;  // nanoseconds in one unit
        int digits;          // decimal digits of the remainder
        const char* name;
    };
    const Unit units[] = {{1000000000, 9, "s"}, {1000000, 6, "ms"}, {1000, 3, "\xC2\xB5s"}};
    for (const Unit& unit : units) {
        if (ns < unit.size) continue;
        std::string text = std::to_string(ns / unit.size);
        const std::uint64_t remainder = ns % unit.size;
        if (remainder != 0) {
            std::string fraction = std::to_string(remainder);
            fraction.insert(0, static_cast<std::size_t>(unit.digits) - fraction.size(), '0');
            while (fraction.back() == '0') fraction.pop_back();
            text += "." + fraction;
        }
        return text + unit.name;
    }
    return std::to_string(ns) + "ns";
}

std::string discovery_profile_text(std::chrono::nanoseconds elapsed, const SelectedPaths& selected) {
    std::vector<std::string> all = selected.targets;
    all.insert(all.end(), selected.project.begin(), selected.project.end());
    return "discovery=" + format_elapsed(elapsed) + " targets=" + std::to_string(selected.targets.size()) +
           " project=" + std::to_string(selected.project.size()) +
           " loaded-set=" + std::to_string(dedup_paths(all).size());
}

std::string read_profile_text(std::chrono::nanoseconds elapsed, std::size_t loaded_sources) {
    return "read=" + format_elapsed(elapsed) + " sources=" + std::to_string(loaded_sources);
}

std::string analysis_profile_text(std::chrono::nanoseconds elapsed) { return "analysis=" + format_elapsed(elapsed); }

std::chrono::nanoseconds elapsed_since(const RunClock& clock) {
    const auto now = std::chrono::steady_clock::now();
    if (now < clock.start) return std::chrono::nanoseconds(0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - clock.start);
}

}  // namespace kelvarine

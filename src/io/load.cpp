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
#include <thread>
#include <unordered_set>

#include "base/memory.hpp"
#include "io/select.hpp"
#include "source/format_detect.hpp"

namespace kelvarine {
namespace {

struct OpenFile {
    int fd = -1;
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void invariant_failure(const char* text) {
    std::fprintf(stderr, "kelvarine: internal error: %s\n", text);
    std::abort();
}

// The bytes one read asks for: a buffer that stays in the processor's cache.
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// The bytes left to read from a regular file, from its current position;
// none for anything else (a pipe, a terminal, a socket).
std::optional<std::uint64_t> remaining_file_bytes(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t start = position > 0 ? static_cast<std::uint64_t>(position) : 0;
    return size > start ? size - start : 0;
}

// Moves `text` into room for `capacity` bytes. The room is advised before
// the text is copied in, so that the copy lands in huge pages too.
void grow_text(std::string& text, std::size_t capacity) {
    std::string grown;
    grown.reserve(capacity);
    advise_huge_pages(grown.data(), grown.capacity());
    grown.append(text);
    text.swap(grown);
}

}  // namespace

Status<RunError> read_descriptor(int fd, std::uint64_t limit, std::string_view display_name, std::string& text) {
    // Each read lands in a small buffer in the processor's cache and is
    // appended to the text, so each byte is written into the text once:
    // reading into the text's own room would first zero-fill that room. A
    // regular file's text is reserved from its size, with its pages mapped
    // in one call; a text of unknown size grows by doubling, which keeps the
    // copies of a growing text to about its final size in all.
    const std::optional<std::uint64_t> remaining = remaining_file_bytes(fd);
    if (remaining) {
        if (static_cast<std::uint64_t>(text.size()) + *remaining >= limit) {
            return fail(RunError::located(FormatError::input_too_large(), std::string(display_name)));
        }
        text.reserve(text.size() + static_cast<std::size_t>(*remaining));
        advise_huge_pages(text.data(), text.capacity());
        populate_pages(text.data() + text.size(), text.capacity() - text.size());
    }
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(RunError::io_error(io_error_from_errno(errno)));
        }
        if (got == 0) return Ok{};
        const auto bytes = static_cast<std::size_t>(got);
        if (static_cast<std::uint64_t>(text.size()) + bytes >= limit) {
            return fail(RunError::located(FormatError::input_too_large(), std::string(display_name)));
        }
        if (text.capacity() - text.size() < bytes) grow_text(text, std::max(2 * text.capacity(), text.size() + bytes));
        text.append(chunk, bytes);
    }
}

Result<std::optional<LoadedSource>, RunError> read_source_file(std::string_view path, bool force_free) {
    if (auto suffix = check_free_form_suffix(path); !suffix) return fail(suffix.error());
    const std::string given(path);
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (resolved == nullptr) {
        if (errno == ENOENT) return std::optional<LoadedSource>();
        return fail(RunError::io_error(io_error_from_errno(errno)));
    }
    LoadedSource source;
    source.path = resolved;
    std::free(resolved);

    // O_NONBLOCK: opening a FIFO must not wait for a writer; the file type is
    // checked before anything is read.
    OpenFile file;
    file.fd = ::open(source.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status;
    if (file.fd < 0) {
        const int code = errno;
        if (code == ENOENT) return std::optional<LoadedSource>();
        // A socket cannot be opened at all (ENXIO here, EOPNOTSUPP elsewhere):
        // it is refused like every other file that is not a regular one.
        if (::stat(source.path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            return fail(RunError::message("Fortran source file is not a regular file: " + display_path(path)));
        }
        return fail(RunError::io_error(io_error_from_errno(code)));
    }
    if (::fstat(file.fd, &status) != 0) return fail(RunError::io_error(io_error_from_errno(errno)));
    if (!S_ISREG(status.st_mode)) {
        return fail(RunError::message("Fortran source file is not a regular file: " + display_path(path)));
    }
    source.identity = file_identity(status);
    // Sized from the file's status and refused there when too large.
    if (auto read = read_descriptor(file.fd, kInputLimit, display_path(path), source.text); !read) {
        return fail(read.error());
    }

    source.fixed = force_free ? false : detect_format(path, source.text);
    return std::optional<LoadedSource>(std::move(source));
}

namespace {

using ReadOutcome = Result<std::optional<LoadedSource>, RunError>;

// A reading thread must not end by an exception: memory running out while
// a file is read or judged is that file's error.
ReadOutcome read_guarded(const std::string& path, bool force_free) {
    try {
        return read_source_file(path, force_free);
    } catch (const std::bad_alloc&) {
        return fail(RunError::io_error(io_error_from_errno(ENOMEM)));
    }
}

// Reads every path on `readers` threads (the calling one among them) and
// returns each outcome at its path's position. Reading, and the page faults
// of keeping a whole tree, would otherwise leave the formatting workers
// waiting on one thread. After a failure no further path is claimed: every
// path before it was claimed already, so the outcomes still hold the first
// failure in path order, and nothing after it is needed.
std::vector<std::optional<ReadOutcome>> read_all(const std::vector<std::string>& paths, bool force_free,
                                                 std::size_t readers) {
    std::vector<std::optional<ReadOutcome>> outcomes(paths.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto read_claimed = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= paths.size()) return;
            outcomes[index].emplace(read_guarded(paths[index], force_free));
            if (!outcomes[index]->ok()) failed.store(true, std::memory_order_relaxed);
        }
    };
    std::vector<std::jthread> threads;
    for (std::size_t k = 1; k < readers; ++k) threads.emplace_back(read_claimed);
    read_claimed();
    threads.clear();  // joins
    return outcomes;
}

}  // namespace

Result<LoadedSet, RunError> load_sources(const SelectedPaths& selected, bool force_free, bool tolerate_missing,
                                         std::size_t readers) {
    std::vector<std::string> all = selected.targets;
    all.insert(all.end(), selected.project.begin(), selected.project.end());
    const std::vector<std::string> distinct = dedup_paths(all);
    std::unordered_set<std::string_view, PathHash, PathEqual> targets;
    if (!tolerate_missing) targets.insert(selected.targets.begin(), selected.targets.end());

    std::vector<std::optional<ReadOutcome>> outcomes =
        read_all(distinct, force_free, std::min(std::max<std::size_t>(readers, 1), distinct.size()));
    LoadedSet set;
    set.sources.reserve(distinct.size());
    for (std::size_t index = 0; index < distinct.size(); ++index) {
        const std::string& path = distinct[index];
        if (!outcomes[index]) invariant_failure("a path after the first failure was judged");
        ReadOutcome& read = *outcomes[index];
        if (!read) return fail(std::move(read).error());
        if (!read->has_value()) {
            if (!tolerate_missing && targets.contains(path)) {
                return fail(RunError::message("Fortran source file does not exist: " + display_path(path)));
            }
            continue;
        }
        set.by_path.emplace(path, set.sources.size());
        set.sources.push_back(std::move(**read));
    }
    return set;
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

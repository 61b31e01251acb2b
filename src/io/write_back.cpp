#include "io/write_back.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/paths.hpp"
#include "io/mod.hpp"
#include "io/temporary_files.hpp"

namespace kelvarine {
namespace {

// How far the writing of temporary files runs ahead of the renames: enough
// files to keep the disk's queue full while each waits for its sync, few
// enough bytes that a tree of large files never needs twice its size on disk.
constexpr std::size_t kWindowFiles = 256;
constexpr std::uint64_t kWindowBytes = std::uint64_t{64} << 20;

constexpr std::size_t kMinHeldFiles = 16;
constexpr std::size_t kMaxHeldFiles = 1024;

// Writers per run. A writer spends most of its time waiting for a sync, not
// on a processor, so there are more of them than processors.
constexpr std::size_t kMinWriters = 16;

WriteBackError io_failure(int code) { return WriteBackError{WriteBackErrorKind::Io, io_error_from_errno(code)}; }
WriteBackError changed_file() { return WriteBackError{WriteBackErrorKind::Changed, {}}; }

// Full sync: on systems that have it, F_FULLFSYNC also flushes the drive's
// cache; fsync is the portable fallback.
int full_sync(int fd) {
#ifdef F_FULLFSYNC
    if (fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    return fsync(fd);
}

void before(const WriteBackFaults& faults, WriteBackStep step, const std::string& path) {
    if (faults.before_step) faults.before_step(step, path);
}

// The file at `path` (not followed if it is a link) is the file that was read.
bool is_file_as_read(const struct stat& now, const FileIdentity& read_as) {
    return S_ISREG(now.st_mode) && file_identity(now) == read_as;
}

// A temporary file written, synced and closed, waiting for its rename; or
// why it could not be.
struct Prepared {
    std::string temporary;  // empty when none remains
    std::optional<WriteBackError> error;
    // The target, held open: when the rename drops the old file, the system
    // frees it only once this closes, which the writers do in parallel
    // instead of the renames one by one. -1 when none is held.
    int old_file = -1;
};

// What every writer of one call shares.
struct WriteBackRun {
    std::span<const WriteBackItem> items;
    TemporaryFileCounter& counter;
    const WriteBackFaults& faults;
    TemporaryFiles& files;
    long pid = 0;  // of this process, for the temporary names
};

// Creates the temporary file beside `path`: its descriptor and name, or the
// error. A name that exists is left alone and the next number tried.
Result<std::pair<int, std::string>, WriteBackError> create_temporary(const WriteBackRun& run, const std::string& path) {
    const std::string_view dir = parent_path(path).value_or(".");
    const std::string_view name = path_file_name(path).value_or("");
    for (int attempt = 1;; ++attempt) {
        const std::uint64_t n = run.counter.next.fetch_add(1);
        std::string temporary = join_path(dir, temporary_file_name(name, run.pid, n));
        const int fd = run.files.create(temporary);
        if (fd >= 0) return std::pair<int, std::string>(fd, std::move(temporary));
        if (-fd != EEXIST || attempt == kTemporaryNameTries) return fail(io_failure(-fd));
    }
}

// The first look at the target: still the file that was read, and one its
// user may write. Its status, or why it is left alone.
Result<struct stat, WriteBackError> check_target(const WriteBackItem& item) {
    struct stat now {};
    if (::lstat(item.path.c_str(), &now) != 0) {
        return fail(errno == ENOENT && item.read_as ? changed_file() : io_failure(errno));
    }
    if (item.read_as && !is_file_as_read(now, *item.read_as)) return fail(changed_file());
    // Renaming needs only the directory, so a file its user made read-only
    // would be replaced all the same; it is left as its user asked.
    if (::faccessat(AT_FDCWD, item.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return fail(WriteBackError{WriteBackErrorKind::NotWritable, io_error_from_errno(errno)});
    }
    return now;
}

Prepared prepare(const WriteBackRun& run, const WriteBackItem& item) {
    const WriteBackFaults& faults = run.faults;
    before(faults, WriteBackStep::Create, item.path);
    auto checked = check_target(item);
    if (!checked) return Prepared{{}, checked.error()};
    const struct stat& old = *checked;

    if (faults.failure == WriteBackStep::Create) return Prepared{{}, io_failure(EIO)};
    auto created = create_temporary(run, item.path);
    if (!created) return Prepared{{}, created.error()};
    const int fd = created->first;
    const std::string temporary = std::move(created->second);
    const auto abandon = [&](int code) {
        ::close(fd);
        run.files.remove(temporary);
        return Prepared{{}, io_failure(code)};
    };

    // The new file belongs to whom the old one did. Where that cannot be, the
    // set-user-ID and set-group-ID bits would lend the runner's rights to
    // whoever runs the file, so they go.
    before(faults, WriteBackStep::Chown, item.path);
    mode_t mode = old.st_mode & 07777;
    const bool owned_as_before = faults.failure != WriteBackStep::Chown && ::fchown(fd, old.st_uid, old.st_gid) == 0;
    if (!owned_as_before) mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));

    before(faults, WriteBackStep::Chmod, item.path);
    if (faults.failure == WriteBackStep::Chmod) return abandon(EIO);
    if (::fchmod(fd, mode) != 0) return abandon(errno);

    before(faults, WriteBackStep::Write, item.path);
    if (faults.failure == WriteBackStep::Write) return abandon(EIO);
    if (const int code = write_all_to_fd(fd, item.text); code != 0) return abandon(code);

    before(faults, WriteBackStep::Sync, item.path);
    if (faults.failure == WriteBackStep::Sync) return abandon(EIO);
    if (full_sync(fd) != 0) return abandon(errno);
    ::close(fd);  // synced: a failure to close loses nothing
    return Prepared{temporary, std::nullopt};
}

Prepared prepare_guarded(const WriteBackRun& run, const WriteBackItem& item) {
    try {
        return prepare(run, item);
    } catch (const std::bad_alloc&) {
        return Prepared{{}, io_failure(ENOMEM)};
    }
}

// Renames the prepared file over its target, the last look at the target
// first; on failure the temporary file is the caller's to remove.
std::optional<WriteBackError> commit(const WriteBackRun& run, const WriteBackItem& item, const Prepared& prepared) {
    before(run.faults, WriteBackStep::Rename, item.path);
    if (item.read_as) {
        struct stat now {};
        if (::lstat(item.path.c_str(), &now) != 0) return errno == ENOENT ? changed_file() : io_failure(errno);
        if (!is_file_as_read(now, *item.read_as)) return changed_file();
    }
    if (run.faults.failure == WriteBackStep::Rename) return io_failure(EIO);
    if (const int code = run.files.rename_over(prepared.temporary, item.path); code != 0) return io_failure(code);
    return std::nullopt;
}

// How many old files may be held open: a quarter of the descriptors the
// process may open, within bounds. Closed in batches of about half of it
// once replaced, they are freed while the renames go on.
std::size_t replaced_files_limit() {
    rlimit limit{};
    const rlim_t open_files = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 256;
    if (open_files == RLIM_INFINITY) return kMaxHeldFiles;
    return std::clamp<std::size_t>(static_cast<std::size_t>(open_files / 4), kMinHeldFiles, kMaxHeldFiles);
}

std::size_t writer_count(std::size_t items) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::size_t processors = online > 0 ? static_cast<std::size_t>(online) : 1;
    return std::min(items, std::max(processors, kMinWriters));
}

// The writers' claims and results, and the renames' progress. A writer
// claims the next item and waits until the window ahead of the renames has
// room for it; the renames wait for each item's file in turn. Each waits on
// its own atomic, so a finished file wakes only the one that waits for it.
// The writers also close, in batches, the old files the renames replaced.
struct Window {
    explicit Window(std::span<const WriteBackItem> items)
        : slots(items.size()), bytes_before(items.size() + 1), held_limit(replaced_files_limit()) {
        for (std::size_t i = 0; i < items.size(); ++i) bytes_before[i + 1] = bytes_before[i] + items[i].text.size();
    }

    std::atomic<std::size_t> claimed{0};   // items handed to a writer
    std::atomic<std::size_t> renamed{0};   // items the renames are done with (more once stopped)
    std::atomic<std::size_t> released{0};  // items whose replaced file is closed
    std::atomic<bool> stopped{false};      // nothing more is prepared or waited for
    struct Slot {
        std::atomic<bool> ready{false};  // `prepared` is filled in
        Prepared prepared;               // the writer's, until the renames take it
        int replaced = -1;               // the old file, held open; set by the renames
    };
    std::vector<Slot> slots;                  // by item index
    std::vector<std::uint64_t> bytes_before;  // text bytes of the items before each index
    std::size_t held_limit;                   // replaced files held open at most, about

    // Item `index` may be written once `done` items are renamed.
    bool has_room(std::size_t index, std::size_t done) const {
        if (index == done) return true;  // one item at least, however large
        return index - done < kWindowFiles && bytes_before[index + 1] - bytes_before[done] <= kWindowBytes;
    }

    std::atomic<std::size_t> held{0};  // old files open, at most `held_limit` (never more descriptors)

    // The target of a prepared file, opened and held, or -1 when as many are
    // held as may be (the rename then frees the old file itself).
    int hold_old_file(const std::string& path) {
        if (held.fetch_add(1) >= held_limit) {
            held.fetch_sub(1);
            return -1;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) held.fetch_sub(1);
        return fd;
    }

    void close_old_file(int fd) {
        if (fd < 0) return;
        ::close(fd);
        held.fetch_sub(1);
    }

    // Replaced files of renamed items not yet closed.
    std::size_t replaced_open() const {
        return std::min(renamed.load(), slots.size()) - std::min(released.load(), slots.size());
    }

    // Closes the replaced files of the items renamed so far, each once.
    void release_replaced() {
        const std::size_t done = std::min(renamed.load(), slots.size());
        for (std::size_t next = released.load(); next < done;) {
            if (released.compare_exchange_weak(next, next + 1)) {
                close_old_file(slots[next].replaced);
                ++next;
            }
        }
    }

    // Waits until the renames move on from `done`, or stop.
    void wait_for_renames(std::size_t done) {
        if (!stopped.load()) renamed.wait(done);
    }
};

void write_temporaries(const WriteBackRun& run, Window& window) {
    const std::size_t count = run.items.size();
    for (std::size_t index = window.claimed.fetch_add(1); index < count; index = window.claimed.fetch_add(1)) {
        if (window.replaced_open() > window.held_limit / 2) window.release_replaced();
        for (std::size_t done = window.renamed.load(); !window.has_room(index, done) && !window.stopped.load();
             done = window.renamed.load()) {
            window.release_replaced();
            window.wait_for_renames(done);
        }
        Window::Slot& slot = window.slots[index];
        if (!window.stopped.load()) {
            slot.prepared = prepare_guarded(run, run.items[index]);
            if (!slot.prepared.error) slot.prepared.old_file = window.hold_old_file(run.items[index].path);
        }
        slot.ready.store(true);
        slot.ready.notify_one();
    }
    // Nothing left to write: the replaced files are closed as the renames go.
    for (std::size_t done = window.renamed.load(); done < count && !window.stopped.load();
         done = window.renamed.load()) {
        window.release_replaced();
        window.wait_for_renames(done);
    }
    window.release_replaced();
}

// The prepared file of item `index`, prepared here when no writer runs.
Prepared take_prepared(const WriteBackRun& run, Window& window, std::size_t index, bool writers) {
    if (!writers) return prepare_guarded(run, run.items[index]);
    Window::Slot& slot = window.slots[index];
    slot.ready.wait(false);
    return std::exchange(slot.prepared, Prepared{});
}

// However the renames end, the writers stop waiting before they are joined.
struct StopClaims {
    Window& window;
    explicit StopClaims(Window& claims) : window(claims) {}
    StopClaims(const StopClaims&) = delete;
    StopClaims& operator=(const StopClaims&) = delete;
    ~StopClaims() { stop(window); }

    static void stop(Window& window) {
        window.stopped.store(true);
        window.renamed.fetch_add(1);  // a change, so that every waiting writer looks again
        window.renamed.notify_all();
    }
};

}  // namespace

FileIdentity file_identity(const struct stat& status) {
#ifdef __APPLE__
    const struct timespec& modified = status.st_mtimespec;
#else
    const struct timespec& modified = status.st_mtim;
#endif
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(modified.tv_sec),
                        static_cast<std::int64_t>(modified.tv_nsec)};
}

std::string temporary_file_name(std::string_view last_component, long pid, std::uint64_t counter) {
    std::string name = utf8_lossy(last_component);
    const std::string tail = ".kelvarine-" + std::to_string(pid) + "-" + std::to_string(counter);
    // A file whose own name is near the system's limit (or grows past it once
    // invalid bytes are shown as U+FFFD) must still get a temporary name that
    // can be created; only then is the name shortened, on a character boundary.
    if (1 + name.size() + tail.size() > kMaxFileNameBytes) {
        std::size_t keep = kMaxFileNameBytes > 1 + tail.size() ? kMaxFileNameBytes - 1 - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    return "." + name + tail;
}

Status<WriteBackFailure> write_back_files(std::span<const WriteBackItem> items, TemporaryFileCounter& counter,
                                          const WriteBackFaults& faults) {
    if (items.empty()) return Ok{};
    TemporaryFiles files;
    InterruptCleanup cleanup(files);  // declared after `files`, so it ends first
    const WriteBackRun run{items, counter, faults, files, static_cast<long>(::getpid())};
    Window window(items);

    std::vector<std::jthread> writers;
    const std::size_t wanted = writer_count(items.size());
    writers.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            writers.emplace_back([&run, &window] { write_temporaries(run, window); });
        } catch (const std::system_error&) {
            break;  // the writers started carry the work; with none, the renames prepare each file
        }
    }
    // Declared after the writers: ends, and releases them, before they are joined.
    const StopClaims stop(window);

    std::optional<WriteBackFailure> failure;
    for (std::size_t index = 0; index < items.size() && !failure; ++index) {
        Prepared prepared = take_prepared(run, window, index, !writers.empty());
        std::optional<WriteBackError> error = prepared.error;
        if (!error) error = commit(run, items[index], prepared);
        if (error) {
            if (!prepared.temporary.empty()) files.remove(prepared.temporary);
            failure = WriteBackFailure{index, std::move(*error)};
        }
        if (writers.empty()) continue;
        window.slots[index].replaced = prepared.old_file;
        window.renamed.store(index + 1);
        window.renamed.notify_all();
    }
    if (!writers.empty()) {
        if (failure) StopClaims::stop(window);
        writers.clear();  // joins
        window.release_replaced();
        // After a failure, the files written ahead of the renames go.
        for (Window::Slot& slot : window.slots) {
            if (!slot.prepared.temporary.empty()) files.remove(slot.prepared.temporary);
            window.close_old_file(slot.prepared.old_file);
        }
    }
    if (failure) return fail(std::move(*failure));
    return Ok{};
}

Status<IoError> write_back_file(const std::string& path, std::string_view text, TemporaryFileCounter& counter,
                                WriteBackStep injected_failure) {
    // The file replaced is the one a symbolic link points to, so the link stays.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(io_error_from_errno(errno));
    const WriteBackItem item{resolved.get(), std::nullopt, text};
    WriteBackFaults faults;
    faults.failure = injected_failure;
    auto written = write_back_files(std::span<const WriteBackItem>(&item, 1), counter, faults);
    if (!written) return fail(std::move(written.error().error.io));
    return Ok{};
}

}  // namespace kelvarine

#include "io/write_back.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "base/paths.hpp"
#include "io/mod.hpp"

namespace kelvarine {
namespace {

IoError injected_error() { return io_error_from_errno(EIO); }

// Full sync: on systems that have it, F_FULLFSYNC also flushes the drive's
// cache; fsync is the portable fallback.
int full_sync(int fd) {
#ifdef F_FULLFSYNC
    if (fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    return fsync(fd);
}

}  // namespace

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

Status<IoError> write_back_file(const std::string& path, std::string_view text, TemporaryFileCounter& counter,
                                WriteBackStep injected_failure) {
    // The file replaced is the one a symbolic link points to, so the link stays.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(io_error_from_errno(errno));
    const std::string target(resolved.get());

    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return fail(io_error_from_errno(errno));
    const mode_t mode = info.st_mode & 07777;

    const std::string_view dir = parent_path(target).value_or(".");
    const std::uint64_t n = counter.next++;
    const std::string temp = join_path(
        dir, temporary_file_name(path_file_name(target).value_or(""), static_cast<long>(::getpid()), n));

    // Exclusive create with owner-only bits: nobody else can open the file
    // before it has the target's mode, and an existing name is never reused.
    if (injected_failure == WriteBackStep::Create) return fail(injected_error());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(io_error_from_errno(errno));  // not ours: never removed

    auto abandon = [&](IoError error) -> Status<IoError> {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(std::move(error));
    };

    if (injected_failure == WriteBackStep::Chmod) return abandon(injected_error());
    if (::fchmod(fd, mode) != 0) return abandon(io_error_from_errno(errno));

    if (injected_failure == WriteBackStep::Write) return abandon(injected_error());
    if (const int code = write_all_to_fd(fd, text); code != 0) return abandon(io_error_from_errno(code));

    if (injected_failure == WriteBackStep::Sync) return abandon(injected_error());
    if (full_sync(fd) != 0) return abandon(io_error_from_errno(errno));
    ::close(fd);

    if (injected_failure == WriteBackStep::Rename || ::rename(temp.c_str(), target.c_str()) != 0) {
        const IoError error = injected_failure == WriteBackStep::Rename ? injected_error() : io_error_from_errno(errno);
        ::unlink(temp.c_str());
        return fail(error);
    }
    return Ok{};
}

}  // namespace kelvarine

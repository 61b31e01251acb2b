#include "base/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "base/memory.hpp"

namespace kelvarine {
namespace {

FileId id_of(const struct stat& status) {
    return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FileReadError system_error(int code) {
    return FileReadError{code == ENOENT ? FileReadFailure::Missing : FileReadFailure::Io, code};
}

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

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

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), id(other.id), remaining(other.remaining), status(other.status) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        id = other.id;
        remaining = other.remaining;
        status = other.status;
    }
    return *this;
}

OpenedFile::~OpenedFile() {
    if (fd >= 0) ::close(fd);
}

Result<OpenedFile, FileReadError> open_regular_file(std::string_view path) {
    // A name with a NUL inside cannot reach the system: no file has it.
    if (has_nul(path)) return fail(FileReadError{FileReadFailure::Missing, ENOENT});
    const std::string c_path(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the file type is
    // checked on the descriptor before anything is read.
    OpenedFile file;
    file.fd = ::open(c_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat& status = file.status;
    if (file.fd < 0) {
        const int code = errno;
        // A socket cannot be opened at all (ENXIO here, EOPNOTSUPP elsewhere):
        // it is refused like every other file that is not a regular one.
        if (code != ENOENT && ::stat(c_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            return fail(FileReadError{FileReadFailure::NotRegular, 0});
        }
        return fail(system_error(code));
    }
    if (::fstat(file.fd, &status) != 0) return fail(system_error(errno));
    if (!S_ISREG(status.st_mode)) return fail(FileReadError{FileReadFailure::NotRegular, 0});
    file.id = id_of(status);
    const off_t position = ::lseek(file.fd, 0, SEEK_CUR);
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t start = position > 0 ? static_cast<std::uint64_t>(position) : 0;
    file.remaining = size > start ? size - start : 0;
    return file;
}

Status<FileReadError> read_to_end(int fd, std::uint64_t limit, std::string& text) {
    // Each read lands in a small buffer in the processor's cache and is
    // appended to the text, so each byte is written into the text once:
    // reading into the text's own room would first zero-fill that room. A
    // regular file's text is reserved from its size, with its pages mapped
    // in one call; a text of unknown size grows by doubling, which keeps the
    // copies of a growing text to about its final size in all.
    const std::optional<std::uint64_t> remaining = remaining_file_bytes(fd);
    if (remaining) {
        if (static_cast<std::uint64_t>(text.size()) + *remaining >= limit) {
            return fail(FileReadError{FileReadFailure::TooLarge, 0});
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
            return fail(FileReadError{FileReadFailure::Io, errno});
        }
        if (got == 0) return Ok{};
        const auto bytes = static_cast<std::size_t>(got);
        if (static_cast<std::uint64_t>(text.size()) + bytes >= limit) {
            return fail(FileReadError{FileReadFailure::TooLarge, 0});
        }
        if (text.capacity() - text.size() < bytes) grow_text(text, std::max(2 * text.capacity(), text.size() + bytes));
        text.append(chunk, bytes);
    }
}

Result<std::string, FileReadError> read_opened_file(OpenedFile& file, std::uint64_t limit) {
    if (file.remaining >= limit) return fail(FileReadError{FileReadFailure::TooLarge, 0});
    std::string text;
    if (auto read = read_to_end(file.fd, limit, text); !read) return fail(read.error());
    return text;
}

Result<FileContents, FileReadError> read_regular_file(std::string_view path, std::uint64_t limit) {
    auto opened = open_regular_file(path);
    if (!opened) return fail(opened.error());
    auto bytes = read_opened_file(*opened, limit);
    if (!bytes) return fail(bytes.error());
    return FileContents{std::move(*bytes), opened->id};
}

std::optional<FileId> file_id_at(std::string_view path) {
    if (has_nul(path)) return std::nullopt;
    const std::string c_path(path);
    struct stat status;
    if (::stat(c_path.c_str(), &status) != 0) return std::nullopt;
    return id_of(status);
}

}  // namespace kelvarine

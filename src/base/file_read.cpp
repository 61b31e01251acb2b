#include "base/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace kelvarine {
namespace {

FileId id_of(const struct stat& status) {
    return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FileReadError system_error(int code) {
    return FileReadError{code == ENOENT ? FileReadFailure::Missing : FileReadFailure::Io, code};
}

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), id(other.id), remaining(other.remaining) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        id = other.id;
        remaining = other.remaining;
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
    if (file.fd < 0) return fail(system_error(errno));
    struct stat status;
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
    // Reads go straight into the text's free room, so a file read into a text
    // reserved from its size is copied once, by the kernel. Without room a
    // small probe comes first: it finds the end without growing the text.
    char probe[4096];
    for (;;) {
        const std::size_t kept = text.size();
        const std::size_t room = std::min<std::size_t>(text.capacity() - kept, std::numeric_limits<std::int32_t>::max());
        ssize_t got = 0;
        if (room == 0) {
            got = ::read(fd, probe, sizeof probe);
            if (got > 0) text.append(probe, static_cast<std::size_t>(got));
        } else {
            text.resize(kept + room);
            got = ::read(fd, text.data() + kept, room);
            text.resize(kept + (got > 0 ? static_cast<std::size_t>(got) : 0));
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(FileReadError{FileReadFailure::Io, errno});
        }
        if (got == 0) return Ok{};
        if (static_cast<std::uint64_t>(text.size()) >= limit) {
            text.resize(kept);
            return fail(FileReadError{FileReadFailure::TooLarge, 0});
        }
    }
}

Result<std::string, FileReadError> read_opened_file(OpenedFile& file, std::uint64_t limit) {
    if (file.remaining >= limit) return fail(FileReadError{FileReadFailure::TooLarge, 0});
    std::string text;
    text.reserve(static_cast<std::size_t>(file.remaining));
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

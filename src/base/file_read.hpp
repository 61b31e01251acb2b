// Reading whole files safely: a file is opened without waiting (a FIFO with
// no writer), must be a regular file by the status of the opened descriptor,
// and is refused before it is read when it would reach the caller's limit, as
// is any input that grows past it while read. Returns the bytes with the
// file's device and inode. Errors are values; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kelvarine {

// A file's identity: two paths name one file exactly when these agree.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
        return std::hash<std::uint64_t>{}(id.inode) ^ (std::hash<std::uint64_t>{}(id.device) << 1);
    }
};

enum class FileReadFailure : std::uint8_t {
    Missing,     // no file at the path
    NotRegular,  // a directory, FIFO, device or socket
    TooLarge,    // the bytes would reach the limit
    Io,          // any other system error
};

struct FileReadError {
    FileReadFailure failure = FileReadFailure::Io;
    int code = 0;  // errno for Missing and Io

    bool operator==(const FileReadError&) const = default;
};

// An open regular file; closed when the record goes away.
struct OpenedFile {
    int fd = -1;
    FileId id;
    std::uint64_t remaining = 0;  // bytes from the current position to the end, by the status

    OpenedFile() = default;
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();
};

// Opens `path` (following symbolic links) read-only, non-blocking, closed on
// exec; refuses anything but a regular file.
Result<OpenedFile, FileReadError> open_regular_file(std::string_view path);

// Appends everything `fd` yields until its end to `text`; TooLarge when the
// text would reach `limit` bytes (nothing of the overflowing read is kept), Io
// on a failed read; an interrupted read is repeated.
Status<FileReadError> read_to_end(int fd, std::uint64_t limit, std::string& text);

// The rest of an opened file; TooLarge before any read when its status
// already reaches `limit`.
Result<std::string, FileReadError> read_opened_file(OpenedFile& file, std::uint64_t limit);

struct FileContents {
    std::string bytes;
    FileId id;
};

// open_regular_file, then read_opened_file.
Result<FileContents, FileReadError> read_regular_file(std::string_view path, std::uint64_t limit);

// The identity of the file at `path` (links followed); none when there is none.
std::optional<FileId> file_id_at(std::string_view path);

}  // namespace kelvarine

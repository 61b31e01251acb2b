// Safe replacement of files' contents: each new text goes to a temporary
// file beside its target, which is given the target's owner and mode, synced
// and renamed over it, so a crash or a failed step leaves either the old file
// or the new one, never a mix. The temporary files of many targets are
// written and synced in parallel; the renames happen one by one in list
// order. A target that is no longer the file that was read, or that the
// running user may not write, is left alone. A signal that ends the process
// (an interrupt, a closed terminal, a timer: kEndingSignals) removes the
// temporary files before the process ends.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/format_error.hpp"
#include "base/result.hpp"

namespace kelvarine {

// A step of the write-back of one file. Tests name one to make it fail as
// the system would (EIO; a refused change of owner, EPERM), so that the
// clean-up paths can be shown to keep the target, or to hold a run there.
enum class WriteBackStep : std::uint8_t {
    None,
    Create,
    Chown,
    Chmod,
    Write,
    Sync,
    Rename,
};

// What a file was when it was read; it is replaced only while it still is.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;  // bytes
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity file_identity(const struct stat& status);

// The longest file name, in bytes, that the file systems we write to accept.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// How many temporary names one file tries before it gives up: a name left
// by an earlier run (a process in a container has the same id every time)
// is passed over for the next number.
inline constexpr int kTemporaryNameTries = 64;

// ".{name}.kelvarine-{pid}-{counter}" for the last path component `name`
// shown as lossy UTF-8; `name` is cut short (on a character boundary) only
// when the whole would exceed kMaxFileNameBytes.
std::string temporary_file_name(std::string_view last_component, long pid, std::uint64_t counter);

// Numbers the temporary files of one run, so that two write-backs never pick
// the same name; shared by the threads that write them.
struct TemporaryFileCounter {
    std::atomic<std::uint64_t> next{0};
};

// Test seams; a real run passes the empty record.
struct WriteBackFaults {
    WriteBackStep failure = WriteBackStep::None;  // the step at which every file fails
    // Called with the step and the target's path before that step of every
    // file runs (on the thread that runs it), also when it is about to fail.
    std::function<void(WriteBackStep, const std::string&)> before_step;
};

// One file to replace.
struct WriteBackItem {
    std::string path;  // the file as resolved when it was read; no link in it is followed again
    std::optional<FileIdentity> read_as;  // when present, the file must still be this
    std::string_view text;                // the new contents
};

enum class WriteBackErrorKind : std::uint8_t {
    Io,           // a step failed: `io` is the system's error
    Changed,      // not the file that was read any more (edited, replaced, a link now)
    NotWritable,  // the running user may not write it: `io` says why
};

struct WriteBackError {
    WriteBackErrorKind kind = WriteBackErrorKind::Io;
    IoError io;
};

// The first item, in list order, that was not replaced, and why.
struct WriteBackFailure {
    std::size_t index = 0;
    WriteBackError error;
};

// Replaces the files of `items`, renaming in list order. On a failure the
// items before it hold their new texts, it and every later item keep their
// old ones, and no temporary file remains.
Status<WriteBackFailure> write_back_files(std::span<const WriteBackItem> items, TemporaryFileCounter& counter,
                                          const WriteBackFaults& faults = {});

// Replaces the contents of the file `path` names, through its symbolic links,
// with `text`. On failure the target is unchanged and no temporary file of
// this call remains; a target the user may not write fails with its errno.
Status<IoError> write_back_file(const std::string& path, std::string_view text, TemporaryFileCounter& counter,
                                WriteBackStep injected_failure = WriteBackStep::None);

}  // namespace kelvarine

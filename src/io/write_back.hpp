// Safe replacement of a file's contents: the new text goes to a temporary
// file beside the target, which is synced and renamed over it, so a crash or
// a failed step leaves either the old file or the new one, never a mix.
// Symbolic links are resolved first, so a link keeps pointing to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/format_error.hpp"
#include "base/result.hpp"

namespace kelvarine {

// A step of the write-back; tests name one to make it fail as the system
// would (EIO), so that the clean-up paths can be shown to keep the target.
enum class WriteBackStep : std::uint8_t {
    None,
    Create,
    Chmod,
    Write,
    Sync,
    Rename,
};

// The longest file name, in bytes, that the file systems we write to accept.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// ".{name}.kelvarine-{pid}-{counter}" for the last path component `name`
// shown as lossy UTF-8; `name` is cut short (on a character boundary) only
// when the whole would exceed kMaxFileNameBytes.
std::string temporary_file_name(std::string_view last_component, long pid, std::uint64_t counter);

// Numbers the temporary files of one run, so that two write-backs never pick
// the same name; owned by the run's main thread.
struct TemporaryFileCounter {
    std::uint64_t next = 0;
};

// Replaces the contents of the file `path` names with `text`. On failure the
// target is unchanged and no temporary file of this call remains.
Status<IoError> write_back_file(const std::string& path, std::string_view text, TemporaryFileCounter& counter,
                                WriteBackStep injected_failure = WriteBackStep::None);

}  // namespace kelvarine

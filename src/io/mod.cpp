/*
 * Implements the run's shared helpers: the start clock, the RunError factories and their display
 * texts, errno-prefixed I/O errors, and output to standard output. write_stdout holds the C
 * library's stdout lock, flushes whatever stdio still buffers, then hands the raw bytes to
 * write_all_to_fd, so the stream's earlier output and this text stay in order. Nothing here keeps
 * state between calls.
 */
#include "io/mod.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/paths.hpp"

namespace kelvarine {

RunClock start_run_clock() {
    return RunClock{std::chrono::steady_clock::now(), std::getenv("KELVARINE_PROFILE_IO") != nullptr};
}

// Each factory fills only the fields run_error_display reads for that kind, and leaves the
// consequence empty.
RunError RunError::located(FormatError error, std::string display_name) {
    return RunError{RunErrorKind::Located, std::move(display_name), std::move(error), {}, {}};
}
RunError RunError::message(std::string text) { return RunError{RunErrorKind::Message, std::move(text), {}, {}, {}}; }
RunError RunError::io_error(IoError error) { return RunError{RunErrorKind::Io, {}, {}, std::move(error), {}}; }
RunError RunError::format_error(FormatError error) {
    return RunError{RunErrorKind::Format, {}, std::move(error), {}, {}};
}

std::string run_error_display(const RunError& error) {
    switch (error.kind) {
        case RunErrorKind::Located:
            return error.text + ": " + format_error_display(error.format);
        case RunErrorKind::Message:
            return error.text;
        case RunErrorKind::Io:
            return io_error_display(error.io);
        case RunErrorKind::Format:
            return format_error_display(error.format);
    }
    // Reached only by a kind value outside the four enumerators.
    return {};
}

IoError io_error_at(std::string_view name, IoError error) {
    // The prefix goes in front of the copy's message and the code is kept, e.g. "Permission denied
    // (os error 13)" becomes "a.f90: Permission denied (os error 13)".
    error.message.insert(0, std::string(name) + ": ");
    return error;
}

int write_all_to_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            // errno is read at once, before another call can overwrite it.
            return errno;
        }
        if (written == 0) return EIO;
        // A partial write drops only what was accepted: 10 bytes with 4 written loops again on the
        // last 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

namespace {

// The C library's lock on a stream: the one lock every writer of the
// process's standard output already honours, so none of ours is needed.
class StreamLock {
public:
    // The lock is held from construction to destruction, so every return from write_stdout
    // releases it; copies are deleted so it is never unlocked twice.
    explicit StreamLock(std::FILE* stream) : stream_(stream) { flockfile(stream_); }
    ~StreamLock() { funlockfile(stream_); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    std::FILE* stream_;
};

}  // namespace

Status<RunError> write_stdout(std::string_view bytes) {
    StreamLock lock(stdout);
    // Whatever the stream still buffers was written before this text.
    if (std::fflush(stdout) != 0) {
        // errno is saved before clearerr, so the reported code is the flush's own.
        const int code = errno;
        std::clearerr(stdout);
        return fail(RunError::io_error(io_error_from_errno(code)));
    }
    // The bytes bypass stdio's buffer and go straight to the descriptor.
    if (const int code = write_all_to_fd(STDOUT_FILENO, bytes); code != 0) {
        return fail(RunError::io_error(io_error_from_errno(code)));
    }
    return Ok{};
}

std::string input_display_name(std::optional<std::string_view> path, std::optional<std::string_view> base) {
    if (!path) return "<stdin>";
    if (base) {
        if (std::optional<std::string> rest = path_rest_after(*path, *base)) return utf8_lossy(*rest);
    }
    return utf8_lossy(*path);
}

std::string fixed_form_notice(std::optional<std::string_view> path, std::optional<std::string_view> base) {
    return "kelvarine: " + input_display_name(path, base) + ": fixed-form source, skipped\n";
}

}  // namespace kelvarine

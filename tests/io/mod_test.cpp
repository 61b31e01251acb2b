/*
 * Checks the shared I/O helpers: display names relative to a base, the text of each RunError kind,
 * the profiling switch read from the environment, writes to standard output, and the fixed-form
 * notice. The output tests point descriptor 1 elsewhere through Redirect, either to capture what
 * is written or to hand it a pipe with no reader, and put it back when the scope ends.
 */
#include "io/mod.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// A base with or without a trailing slash gives the same name; /rx is not under /r, so matching is
// by whole components; a path equal to the base gives an empty name; no path gives <stdin>.
TEST(InputDisplayName, RelativeToTheBaseWhenUnderIt) {
    struct Case {
        std::optional<std::string_view> path;
        std::optional<std::string_view> base;
        const char* name;
    };
    const Case cases[] = {
        {std::nullopt, "/r", "<stdin>"},
        {std::nullopt, std::nullopt, "<stdin>"},
        {"/r/sub/a.f90", "/r", "sub/a.f90"},
        {"/r/sub/a.f90", "/r/", "sub/a.f90"},
        {"/r", "/r", ""},
        {"/other/a.f90", "/r", "/other/a.f90"},
        {"/rx/a.f90", "/r", "/rx/a.f90"},
        {"/r/a.f90", std::nullopt, "/r/a.f90"},
        {"/r/\xFF.f90", "/r", "\xEF\xBF\xBD.f90"},
    };
    for (const Case& c : cases) EXPECT_EQ(input_display_name(c.path, c.base), c.name) << c.name;
}

// A located error prefixes its name and a colon even when the name is empty; an errno error adds
// the code in parentheses, while a message error passes its text through unchanged.
TEST(RunErrorDisplay, EachKindHasItsText) {
    struct Case {
        RunError error;
        const char* text;
    };
    const Case cases[] = {
        {RunError::located(FormatError::input_too_large(), "a.f90"), "a.f90: input exceeds the 4 GiB limit"},
        {RunError::located(FormatError::unsupported("x"), ""), ": unsupported: x"},
        {RunError::message("--context-path requires a directory: x"), "--context-path requires a directory: x"},
        {RunError::io_error(io_error_from_errno(ENOENT)), "No such file or directory (os error 2)"},
        {RunError::io_error(io_error_from_message("fatal: not a git repository")), "fatal: not a git repository"},
        {RunError::format_error(FormatError::invalid_option("bad")), "invalid option: bad"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_error_display(c.error), c.text);
}

// Only the variable's presence switches profiling on, not its value. The saved value is restored
// so later tests see the environment as it was.
TEST(RunClock, ProfilingFollowsThePresenceOfTheVariable) {
    const char* saved = std::getenv("KELVARINE_PROFILE_IO");
    const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("KELVARINE_PROFILE_IO");
    EXPECT_FALSE(start_run_clock().profiling);
    ::setenv("KELVARINE_PROFILE_IO", "", 1);
    EXPECT_TRUE(start_run_clock().profiling);
    if (restore) {
        ::setenv("KELVARINE_PROFILE_IO", restore->c_str(), 1);
    } else {
        ::unsetenv("KELVARINE_PROFILE_IO");
    }
}

// Points standard output or error at another descriptor for the lifetime of
// the object.
class Redirect {
public:
    // saved_ duplicates the original descriptor for the destructor to restore. Flushing all stdio
    // streams first sends bytes already buffered to the old target before the swap.
    Redirect(int target, int replacement) : target_(target), saved_(::dup(target)) {
        std::fflush(nullptr);
        ::dup2(replacement, target_);
    }
    ~Redirect() {
        std::fflush(nullptr);
        ::dup2(saved_, target_);
        ::close(saved_);
    }
    // Copying is deleted because two objects would each restore and close the same saved_
    // descriptor.
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int target_;
    int saved_;
};

// mkstemp creates the file and rewrites the X characters in place, so the returned name is the
// file's; only the descriptor is closed.
std::string temp_file_path() {
    char name[] = "/tmp/kelvarine-mod-test-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return name;
}

std::string read_whole(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

TEST(WriteStdout, WritesEveryByteInOrder) {
    const std::string path = temp_file_path();
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string large(20000, 'x');  // past any 8 KiB buffer
    large.back() = '\n';
    {
        Redirect redirect(STDOUT_FILENO, fd);
        std::fputs("buffered first\n", stdout);  // written before the text that follows it
        EXPECT_TRUE(write_stdout("one\n").ok());
        EXPECT_TRUE(write_stdout(large).ok());
        // The view holds four bytes starting with a NUL, so the write must go by the view's length
        // rather than stop at the NUL.
        EXPECT_TRUE(write_stdout(std::string_view("\0two", 4)).ok());
    }
    ::close(fd);
    EXPECT_EQ(read_whole(path), "buffered first\none\n" + large + std::string("\0two", 4));
    ::unlink(path.c_str());
}

TEST(WriteStdout, ClosedPipeIsAnIoErrorWithEpipe) {
    int fds[2];
    // The read end is closed at once, so any write to the other end meets a pipe with no reader.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    // SIGPIPE is ignored so the failed write returns EPIPE instead of ending the test process; the
    // previous action is restored afterwards.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    Status<RunError> status = Ok{};
    {
        Redirect redirect(STDOUT_FILENO, fds[1]);
        status = write_stdout("lost\n");
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(fds[1]);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, RunErrorKind::Io);
    EXPECT_EQ(status.error().io.code, EPIPE);
}

TEST(FixedFormNotice, NamesTheInputRelativeToTheBase) {
    // The notice follows the display-name rule: relative under the base, absolute elsewhere,
    // <stdin> without a path.
    EXPECT_EQ(fixed_form_notice("/r/old/legacy.f", "/r"), "kelvarine: old/legacy.f: fixed-form source, skipped\n");
    EXPECT_EQ(fixed_form_notice("/elsewhere/x.f", "/r"), "kelvarine: /elsewhere/x.f: fixed-form source, skipped\n");
    EXPECT_EQ(fixed_form_notice(std::nullopt, "/r"), "kelvarine: <stdin>: fixed-form source, skipped\n");
}

}  // namespace
}  // namespace kelvarine

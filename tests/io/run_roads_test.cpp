// The formatting roads of a whole run, end to end: the built program in a
// scratch Git checkout, and `run` in-process where a test needs its fault
// seams. Indent-only mode throughout.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/entry.hpp"
#include "io/run.hpp"
#include "io/scratch.hpp"
#include "support/child_process.hpp"
#include "support/fixtures.hpp"
#include "support/gfortran_check.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

using test::git_command;
using test::read_file;
using test::read_fixture;
using test::ScopedCwd;
using test::ScratchDir;
using test::shell;
using test::shell_quote;
using test::write_text;

using test::fixed_form;
using test::indented;
using test::unindented;

// Outcome of one run of the built program. A status of -1 means the child did not exit normally,
// for example because a signal killed it.
struct Exit {
    int status = -1;
    std::string out;
    std::string err;
};

// Everything that sets up one child run. Tests build it with aggregate initialisation in field
// order: arguments, working directory, standard input text, extra environment, optional umask,
// then the broken-pipe switch.
struct Invocation {
    std::vector<std::string> args;
    std::string cwd;
    std::string input;
    std::vector<std::pair<std::string, std::string>> env;
    // Applied in the child before exec when set; std::nullopt leaves the inherited umask.
    std::optional<mode_t> umask;
    bool closed_stdout = false;  // standard output is a pipe whose reader is gone
};

// Runs the built program; standard output and error go to files in `scratch`.
// `in_child` runs in the child just before the program starts (a resource
// limit, another user); the child ends with 126 when it returns false.
Exit run_program(const Invocation& call, const std::function<bool()>& in_child = {}) {
    // The child's input and output files live in their own scratch directory, not in the checkout,
    // so `leftovers` and the tests' directory scans never see them.
    ScratchDir io;
    write_text(io / "in", call.input);
    // The read end is closed before the fork, so neither process can read the pipe. Any write by
    // the program to standard output then meets a pipe with no reader.
    int pipe_fds[2] = {-1, -1};
    if (call.closed_stdout) {
        if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
        ::close(pipe_fds[0]);
    }
    // Looked up before the fork so that the child calls no test helpers before exec.
    const std::string binary = test::kelvarine_binary();
    const pid_t child = ::fork();
    if (child == 0) {
        // A failed chdir ends the child with 126, the same status a failed `in_child` gives. Tests
        // that expect the program's own statuses (0, 1, 2) therefore fail visibly instead of
        // passing by accident.
        if (::chdir(call.cwd.c_str()) != 0) ::_exit(126);
        if (call.umask) ::umask(*call.umask);
        // Each pair overrides any inherited variable of that name. The rest of the test process's
        // environment passes through unchanged.
        for (const auto& [name, value] : call.env) ::setenv(name.c_str(), value.c_str(), 1);
        const int in = ::open((io / "in").c_str(), O_RDONLY);
        // With `closed_stdout` the program writes into the reader-less pipe. Otherwise it writes
        // to a fresh file that the parent reads after the child ends.
        const int out = call.closed_stdout ? pipe_fds[1] : ::open((io / "out").c_str(), O_WRONLY | O_CREAT, 0600);
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The argument vector points into `binary` and `call.args`. The fork gives the child its
        // own copy of both, and they stay alive until execv replaces the image.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // The hook runs after the descriptors are in place, so a resource limit or a change of
        // user applies only to the program. It is checked before exec, so a refused hook never
        // starts the binary.
        if (in_child && !in_child()) ::_exit(126);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent drops its copy of the write end, so the program is left as the pipe's only
    // writer.
    if (call.closed_stdout) ::close(pipe_fds[1]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    Exit exit;
    // A death by signal, such as SIGPIPE on the broken pipe, becomes -1. An expected status of 1
    // therefore also proves the program exited on its own.
    exit.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    // In broken-pipe runs nothing was written to a file, so only standard error is read back.
    if (!call.closed_stdout) exit.out = read_file(io / "out");
    exit.err = read_file(io / "err");
    return exit;
}

// A committed checkout: two sources to re-indent, one already indented, one
// fixed-form source (free suffix, fixed columns) in a subdirectory.
struct Checkout {
    // The scratch directory owns the checkout; the files and the repository go when the Checkout
    // does.
    ScratchDir dir;
    // Four files are written and committed, so the program sees them all as tracked. Later tests
    // edit the working tree on top of this commit.
    Checkout() {
        write_text(dir / "a.f90", unindented());
        write_text(dir / "sub/b.f90", unindented());
        write_text(dir / "done.f90", indented());
        write_text(dir / "sub/old.f90", fixed_form());
        shell(git_command(dir.path()) + " init -q");
        shell(git_command(dir.path()) + " add -A");
        shell(git_command(dir.path()) + " commit -q -m scratch");
    }
    // Joins a relative path onto the checkout root as a string, e.g. `c / "sub/b.f90"`.
    std::string operator/(const std::string& rest) const { return dir / rest; }
    // No extra environment, the inherited umask and an ordinary standard output, with the checkout
    // root as working directory.
    Exit program(std::vector<std::string> args, std::string input = {}) const {
        return run_program(Invocation{std::move(args), dir.path(), std::move(input), {}, std::nullopt, false});
    }
    // Names of temporary files of a write-back left anywhere in the checkout.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // The scan is recursive, so a temporary file left in `sub/` counts too. Any name
        // containing `.kelvarine-` is reported, whatever it looks like otherwise.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".kelvarine-") != std::string::npos) names.push_back(name);
        }
        return names;
    }
};

// Every directory run over the checkout writes this notice for the one fixed-form file, whatever
// else happens.
const char* const kFixedNotice = "kelvarine: sub/old.f90: fixed-form source, skipped\n";

// The run with `input` on standard input and output captured in `streams`,
// its wrapping giving up at once as wrapping that never settles would: a
// real formatting error of every full-mode text, located like any other.
RunFn failing_wrapping_run(const std::string& input, RunStreams& streams) {
    // `input` is copied into the closure, but `streams` is captured by reference. The caller's
    // RunStreams must outlive every call of the returned function, and it receives that call's
    // output.
    return [input, &streams](RunOptions options) {
        streams.captured = true;
        streams.input = input;
        RunFaults faults;
        // A cap of zero rounds stops wrapping at its first round. The run then reports the same
        // error that a cycle would, without needing a text that really cycles.
        faults.limits.reflow_round_cap = 0;
        return run(std::move(options), streams, faults);
    };
}

// Three runs over the same checkout in order: check, rewrite, check again. Each step relies on the
// files the previous one left.
TEST(RunRoads, CheckListsWhatWouldChangeThenAPlainRunRewritesThenCheckIsQuiet) {
    Checkout c;
    const Exit check = c.program({"--indent-only", "--check", "."});
    // Status 1 from --check means something would change. The list holds the two unindented files
    // in path order and leaves out done.f90, which is already indented.
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "a.f90\nsub/b.f90\n");
    EXPECT_EQ(check.err, kFixedNotice);
    // --check must not touch the file.
    EXPECT_EQ(read_file(c / "a.f90"), unindented());

    // The plain run lists the same two paths it rewrites and ends with status 0. The fixed-form
    // file is skipped unchanged.
    const Exit rewrite = c.program({"--indent-only", "."});
    EXPECT_EQ(rewrite.status, 0) << rewrite.err;
    EXPECT_EQ(rewrite.out, "a.f90\nsub/b.f90\n");
    EXPECT_EQ(read_file(c / "a.f90"), indented());
    EXPECT_EQ(read_file(c / "sub/b.f90"), indented());
    EXPECT_EQ(read_file(c / "sub/old.f90"), fixed_form());
    // No temporary file of the write-back may survive a successful run.
    EXPECT_TRUE(c.leftovers().empty());

    // After the rewrite nothing is left to change, so --check is quiet and returns 0; only the
    // fixed-form notice remains.
    const Exit again = c.program({"--indent-only", "--check", "."});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, kFixedNotice);
}

TEST(RunRoads, DiffPrintsUnifiedDiffsWithoutAPathList) {
    Checkout c;
    const Exit diff = c.program({"--indent-only", "--diff", "."});
    EXPECT_EQ(diff.status, 1);
    // rfind at position 0 is a prefix test: the output must open with a.f90's diff header and
    // first hunk marker.
    EXPECT_EQ(diff.out.rfind("--- a/a.f90\n+++ b/a.f90\n@@ ", 0), 0u) << diff.out;
    EXPECT_NE(diff.out.find("--- a/sub/b.f90\n+++ b/sub/b.f90\n"), std::string::npos);
    // No bare "a.f90" line may appear, which is how the path list of --check and plain runs would
    // show.
    EXPECT_EQ(diff.out.find("\na.f90\n"), std::string::npos);
    EXPECT_EQ(read_file(c / "a.f90"), unindented());

    // Applying the diff gives the formatted text.
    write_text(c / "patch.diff", diff.out);
    // `git apply` accepts only well-formed unified diffs against the committed text. Applying it
    // and getting the indented text proves the hunks are exact.
    shell(git_command(c.dir.path()) + " apply patch.diff");
    EXPECT_EQ(read_file(c / "a.f90"), indented());
    EXPECT_EQ(read_file(c / "sub/b.f90"), indented());
}

// Umask 077 would give a newly created file mode 0600, so keeping 0640 shows the write-back
// carries the old mode over. The link is given as a target by its own name.
TEST(RunRoads, WriteBackKeepsModeUnderARestrictiveUmaskAndKeepsLinks) {
    Checkout c;
    ::chmod((c / "a.f90").c_str(), 0640);
    // The link is relative, so it resolves inside the checkout to sub/b.f90.
    shell("ln -s sub/b.f90 " + shell_quote(c / "link.f90"));
    const Exit exit = run_program(Invocation{{"--indent-only", "a.f90", "link.f90"}, c.dir.path(), {}, {}, 077, false});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "a.f90\nlink.f90\n");
    struct stat info {};
    ASSERT_EQ(::stat((c / "a.f90").c_str(), &info), 0);
    // Only the permission bits are compared; the file-type bits are masked off.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // lstat, not stat, so the check is on the link itself: it is still a link after the
    // write-back.
    ASSERT_EQ(::lstat((c / "link.f90").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The formatted text went to the file the link points at.
    EXPECT_EQ(read_file(c / "sub/b.f90"), indented());
    EXPECT_TRUE(c.leftovers().empty());
}

// With no path arguments the program reads standard input and writes the result to standard
// output. Nothing is listed and there is no notice for free-form input.
TEST(RunRoads, StandardInputIsFormattedToStandardOutput) {
    Checkout c;
    const Exit plain = c.program({"--indent-only"}, unindented());
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, indented());
    EXPECT_EQ(plain.err, "");

    // Fixed-form input comes back unchanged with status 0. The notice names `<stdin>` because no
    // file name was given.
    const Exit fixed = c.program({"--indent-only"}, fixed_form());
    EXPECT_EQ(fixed.status, 0);
    EXPECT_EQ(fixed.out, fixed_form());
    EXPECT_EQ(fixed.err, "kelvarine: <stdin>: fixed-form source, skipped\n");
}

TEST(RunRoads, LastIndentationQueriesPrintOneNumber) {
    Checkout c;
    // The do loop is never closed, so the text ends inside two open blocks.
    const std::string open_do = "program p\ndo i = 1, 3\nx = i\n";
    const Exit indent = c.program({"--indent-only", "-lastindent"}, open_do);
    EXPECT_EQ(indent.status, 0) << indent.err;
    EXPECT_EQ(indent.out, "6\n");
    // A blank line and a trailing comment follow the open loop. The expected answer, 3, differs
    // from the 6 printed for the bare text.
    const Exit usable = c.program({"--indent-only", "-lastusable"}, open_do + "\n! trailing comment\n");
    EXPECT_EQ(usable.status, 0) << usable.err;
    EXPECT_EQ(usable.out, "3\n");
}

TEST(RunRoads, StdoutPrintsTheFormattedFileAndLeavesItAlone) {
    Checkout c;
    // --stdout sends the formatted file to standard output instead of writing it back, so the file
    // on disk stays as it was.
    const Exit exit = c.program({"--indent-only", "--stdout", "a.f90"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, indented());
    EXPECT_EQ(read_file(c / "a.f90"), unindented());
}

TEST(RunRoads, StdinFilenameNamesTheInputRelativeToTheCheckoutRoot) {
    Checkout c;
    // The program runs from `sub/`, and the name given is plain "x.f90". The notice below
    // nevertheless reads "sub/x.f90", relative to the checkout root and not to the working
    // directory.
    const Invocation call{{"--indent-only", "--stdin-filename", "x.f90"}, c / "sub", fixed_form(), {}, std::nullopt,
                          false};
    const Exit fixed = run_program(call);
    EXPECT_EQ(fixed.status, 0);
    EXPECT_EQ(fixed.err, "kelvarine: sub/x.f90: fixed-form source, skipped\n");
    EXPECT_EQ(fixed.out, fixed_form());

    // A formatting error names the input the same way.
    ScopedCwd cwd(c / "sub");
    EntryIo io;
    RunStreams streams;
    const RunFn failing = failing_wrapping_run(unindented(), streams);
    // No mode flag is given, so the run uses the default mode. In that mode the seam makes
    // wrapping fail, and the entry turns the error into status 1.
    EXPECT_EQ(run_entry({"kelvarine", "--stdin-filename", "x.f90"}, io, failing), 1);
    EXPECT_EQ(io.err, "kelvarine: sub/x.f90: unsupported: wrapping entered a cycle before reaching a fixed point\n");
    // The failure leaves standard output empty; no partly formatted text leaks out.
    EXPECT_EQ(streams.out, "");
}

TEST(RunRoads, AFormattingErrorEndsWithStatusOneAndWritesNothing) {
    Checkout c;
    ScopedCwd cwd(c.dir.path());
    EntryIo io;
    RunStreams streams;
    // With "." as target the first file in path order, a.f90, is the one named. Nothing reaches
    // standard output, and the file keeps its unformatted text.
    EXPECT_EQ(run_entry({"kelvarine", "--full", "."}, io, failing_wrapping_run({}, streams)), 1);
    EXPECT_EQ(streams.out, "");
    EXPECT_EQ(io.err, "kelvarine: a.f90: unsupported: wrapping entered a cycle before reaching a fixed point\n");
    EXPECT_EQ(read_file(c / "a.f90"), unindented());

    EntryIo stdin_io;
    RunStreams stdin_streams;
    // The same failure on standard input names `<stdin>` and also ends with status 1.
    EXPECT_EQ(run_entry({"kelvarine"}, stdin_io, failing_wrapping_run(unindented(), stdin_streams)), 1);
    EXPECT_EQ(stdin_io.err, "kelvarine: <stdin>: unsupported: wrapping entered a cycle before reaching a fixed point\n");
    EXPECT_EQ(stdin_streams.out, "");
}

TEST(RunRoads, ProfileLinesForFileRunsOnlyNotForPlainStandardInput) {
    Checkout c;
    const Exit files =
        run_program(Invocation{{"--indent-only", "--check", "."}, c.dir.path(), {}, {{"KELVARINE_PROFILE_IO", ""}},
                               std::nullopt, false});
    EXPECT_EQ(files.status, 1);
    for (const char* line : {"kelvarine profile: discovery=", "kelvarine profile: read=",
                             "kelvarine profile: analysis=", "kelvarine profile: formatting="}) {
        EXPECT_NE(files.err.find(line), std::string::npos) << line << "\n" << files.err;
    }
    // The analysis phase is reported before the formatting phase.
    EXPECT_LT(files.err.find("analysis="), files.err.find("formatting="));

    const Exit plain = run_program(
        Invocation{{"--indent-only"}, c.dir.path(), unindented(), {{"KELVARINE_PROFILE_IO", "1"}}, std::nullopt, false});
    EXPECT_EQ(plain.status, 0);
    // Formatting plain standard input prints no profile lines at all, whatever the variable holds.
    EXPECT_EQ(plain.err, "");
}

TEST(RunRoads, ABrokenPipeKeepsAFoundChangeAtStatusOne) {
    Checkout c;
    // Both flags find changes in the checkout and write them to the reader-less pipe.
    for (const char* flag : {"--check", "--diff"}) {
        const Exit exit =
            run_program(Invocation{{"--indent-only", flag, "."}, c.dir.path(), {}, {}, std::nullopt, true});
        // The broken pipe must not hide the finding: the status stays 1, the same as when the
        // output is read.
        EXPECT_EQ(exit.status, 1) << flag;
        // The write error on the closed pipe is not reported as a system error.
        EXPECT_EQ(exit.err.find("os error"), std::string::npos) << exit.err;  // ends quietly
    }
    EXPECT_EQ(read_file(c / "a.f90"), unindented());
}

TEST(RunRoads, RepeatedDiffRunsOverManyFilesAreByteIdentical) {
    ScratchDir dir;
    // 200 modules with different amounts of nested code. The count of if blocks is (i * 37) % 40:
    // i = 0 gives 0, i = 1 gives 37, i = 2 gives 74 % 40 = 34. Every file still changes, because
    // its subroutine is unindented.
    for (int i = 0; i < 200; ++i) {
        std::string text = "module m" + std::to_string(i) + "\ncontains\nsubroutine s\n";
        for (int j = 0; j < (i * 37) % 40; ++j) text += "if (x > " + std::to_string(j) + ") then\ny = 1\nend if\n";
        text += "end subroutine s\nend module m" + std::to_string(i) + "\n";
        write_text(dir / ("src/m" + std::to_string(i) + ".f90"), text);
    }
    shell(git_command(dir.path()) + " init -q");
    shell(git_command(dir.path()) + " add -A");
    shell(git_command(dir.path()) + " commit -q -m many");
    const Invocation call{{"--indent-only", "--diff", "."}, dir.path(), {}, {}, std::nullopt, false};
    const Exit first = run_program(call);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, "");
    // The last module's diff is present, so the output covers the whole set.
    EXPECT_NE(first.out.find("+++ b/src/m199.f90"), std::string::npos);
    // Three more runs must give byte-identical output. Any dependence on run order, such as the
    // order in which files finish, would show up as a mismatch.
    for (int round = 0; round < 3; ++round) EXPECT_EQ(run_program(call).out, first.out);
}

TEST(RunRoads, AwkwardFileNamesAreRewrittenAndListedRelativeToTheRoot) {
    ScratchDir dir;
    // A leading dash, an embedded newline, a blank, a byte that is not valid text, and a 255-byte
    // name (251 letters plus ".f90").
    const std::vector<std::string> names = {"-dash.f90", "new\nline.f90", "with blank.f90", "bad\xff.f90",
                                            std::string(251, 'n') + ".f90"};
    for (const std::string& name : names) write_text(dir / name, unindented());
    shell(git_command(dir.path()) + " init -q");
    shell(git_command(dir.path()) + " add -A");
    shell(git_command(dir.path()) + " commit -q -m names");
    // --all formats every tracked file; here that means the five awkward names.
    const Exit exit = run_program(Invocation{{"--indent-only", "--all"}, dir.path(), {}, {}, std::nullopt, false});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.err, "");
    // Names are listed in byte order of the file names. The newline is printed as is, and the
    // invalid byte appears in the list as the three bytes shown, while the file on disk keeps its
    // own name.
    EXPECT_EQ(exit.out, "-dash.f90\nbad\xEF\xBF\xBD.f90\nnew\nline.f90\n" + std::string(251, 'n') +
                            ".f90\nwith blank.f90\n");
    for (const std::string& name : names) EXPECT_EQ(read_file(dir / name), indented()) << name;
    // Only the top directory is scanned, which is where all five targets live.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".kelvarine-"), std::string::npos);
    }
}

// A socket bound at `path`; it stays in the file system after the descriptor closes.
void make_socket(const std::string& path) {
    // Bound to an absolute scratch path, so the socket file appears at `path` in the file system.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL that the copy below includes (size + 1
    // bytes).
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A FIFO with no writer, a link to a character device and a socket. Each would block or give no
// file content on an ordinary read.
TEST(RunRoads, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
    Checkout c;
    shell("mkfifo " + shell_quote(c / "pipe.f90"));
    // The link makes the target look like a source file while it resolves to a device.
    shell("ln -s /dev/null " + shell_quote(c / "null.f90"));
    make_socket(c / "sock.f90");
    for (const char* name : {"pipe.f90", "null.f90", "sock.f90"}) {
        for (const char* flag : {"--check", "--stdout"}) {
            const Exit exit = c.program({"--indent-only", flag, name});
            // Status 2 and the same message for every kind and both flags. The run returning at
            // all shows that nothing blocked reading the FIFO.
            EXPECT_EQ(exit.status, 2) << name << " " << flag;
            EXPECT_EQ(exit.err, std::string("kelvarine: Fortran source file is not a regular file: ") + name + "\n");
            EXPECT_EQ(exit.out, "");
        }
    }
}

// Tracked files that cannot be read any more (a FIFO or a directory in a
// tracked file's place, a file its user may not read) are left out of the
// project context of a run on another file, each named once; as a target,
// such a file ends the run with an error that names it. Run as an ordinary
// user, whom git is told to trust with the checkout.
TEST(RunRoads, AnUnreadableTrackedFileIsSkippedForTheContextAndNamedAsATarget) {
    // The drop to an ordinary user happens only in the child, so the scratch directory's own mode
    // must let that user enter and list the checkout.
    Checkout c;
    ASSERT_EQ(::chmod(c.dir.path().c_str(), 0755), 0);
    for (const char* name : {"pipe.f90", "dir.f90", "secret.f90"}) write_text(c / name, unindented());
    shell(git_command(c.dir.path()) + " add -A");
    shell(git_command(c.dir.path()) + " commit -q -m more");
    // The tracked path stays in the index while a FIFO takes its place, and the next line does the
    // same with a directory.
    shell("rm " + shell_quote(c / "pipe.f90") + " && mkfifo " + shell_quote(c / "pipe.f90"));
    shell("rm " + shell_quote(c / "dir.f90") + " && mkdir " + shell_quote(c / "dir.f90"));
    // Mode 0 only bites once the child has left root, which is why these runs use
    // drop_root_privileges.
    ASSERT_EQ(::chmod((c / "secret.f90").c_str(), 0), 0);
    // Every run here is made as the dropped user. HOME points into the checkout, and the git
    // environment config trusts every directory, so git accepts a repository owned by another
    // user.
    const auto program = [&](std::vector<std::string> args) {
        const Invocation call{std::move(args),
                              c.dir.path(),
                              {},
                              {{"HOME", c.dir.path()},
                               {"GIT_CONFIG_COUNT", "1"},
                               {"GIT_CONFIG_KEY_0", "safe.directory"},
                               {"GIT_CONFIG_VALUE_0", "*"}},
                              std::nullopt,
                              false};
        // A failed privilege drop ends the child with 126 before exec, so none of the expected
        // statuses below can appear by mistake.
        return run_program(call, [] { return test::drop_root_privileges(); });
    };

    // a.f90 still needs formatting, so --check lists it with status 1. The three unusable tracked
    // files each get one notice on standard error, in name order, naming why they were skipped.
    const Exit check = program({"--check", "a.f90"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(check.out, "a.f90\n");
    EXPECT_EQ(check.err,
              "kelvarine: dir.f90: skipped for the project context: not a regular file\n"
              "kelvarine: pipe.f90: skipped for the project context: not a regular file\n"
              "kelvarine: secret.f90: skipped for the project context: Permission denied (os error 13)\n");

    // As a target, the unreadable file is a read error with the system's text and status 1, and
    // nothing is listed.
    const Exit secret = program({"--check", "secret.f90"});
    EXPECT_EQ(secret.status, 1);
    EXPECT_EQ(secret.err, "kelvarine: secret.f90: Permission denied (os error 13)\n");
    EXPECT_EQ(secret.out, "");
    // The FIFO as a target is refused like any non-regular file, with status 2, and the program
    // does not wait on it.
    const Exit pipe = program({"--check", "pipe.f90"});
    EXPECT_EQ(pipe.status, 2);
    EXPECT_EQ(pipe.err, "kelvarine: Fortran source file is not a regular file: pipe.f90\n");
}

// In-process runs: the fault seams reach the workers and the write-back.
struct InProcess {
    // A fresh committed checkout for each InProcess, so every test case starts from the same
    // unformatted files.
    Checkout checkout;
    RunStreams streams;
    // Captured streams keep the in-process run's output in `streams.out` and `streams.err` instead
    // of the test's own standard output.
    InProcess() { streams.captured = true; }
    Result<int, RunError> run_with(const RunFaults& faults) {
        // Target paths are relative, so the run needs the checkout as its working directory.
        ScopedCwd cwd(checkout.dir.path());
        RunOptions options;
        options.settings.mode = FormatMode::IndentOnly;
        // The target order matters to the fault tests. Job numbers seen in the expectations match
        // these positions counted from 0: a.f90 is 0, done.f90 is 1, sub/b.f90 is 2, sub/old.f90
        // is 3.
        options.targets = {"a.f90", "done.f90", "sub/b.f90", "sub/old.f90"};
        return run(options, streams, faults);
    }
};

TEST(RunRoads, AFailedRenameOrSyncKeepsTheTargetAndLeavesNoTemporaryFile) {
    // The injected failure hits the first write-back. a.f90 is left as it was, and sub/b.f90,
    // which comes after it, is never written.
    for (const WriteBackStep step : {WriteBackStep::Sync, WriteBackStep::Rename}) {
        InProcess p;
        RunFaults faults;
        faults.write_back_failure = step;
        auto result = p.run_with(faults);
        ASSERT_FALSE(result.ok());
        // An Io error, which the entry turns into status 1.
        EXPECT_EQ(result.error().kind, RunErrorKind::Io);  // the entry's status 1
        EXPECT_EQ(read_file(p.checkout / "a.f90"), unindented());
        EXPECT_EQ(read_file(p.checkout / "sub/b.f90"), unindented());
        // The failing step must leave no temporary file behind in either place.
        EXPECT_TRUE(p.checkout.leftovers().empty());
        EXPECT_EQ(p.streams.out, "");

        // Through the entry the failure is status 1 with the system's text.
        ScopedCwd cwd(p.checkout.dir.path());
        EntryIo io;
        // Captures `faults` by reference; it lives until the end of this loop iteration, which
        // outlasts the call below. The run's own streams are local and thrown away.
        const RunFn faulty_run = [&faults](RunOptions options) {
            RunStreams streams;
            streams.captured = true;
            return run(std::move(options), streams, faults);
        };
        EXPECT_EQ(run_entry({"kelvarine", "--indent-only", "a.f90"}, io, faulty_run), 1);
        // The entry's message names the file, says it was not written back, and carries the
        // system's error text.
        EXPECT_EQ(io.err, "kelvarine: a.f90: not written back: Input/output error (os error 5)\n");
        EXPECT_EQ(read_file(p.checkout / "a.f90"), unindented());
        EXPECT_TRUE(p.checkout.leftovers().empty());
    }
}

TEST(RunRoads, FailingJobsReportTheFirstInTargetOrderAndWriteNothing) {
    InProcess p;
    RunFaults faults;
    // Jobs 2 and 1 both fail, listed out of order here. The report names job 1, done.f90, which
    // comes first among the targets, even though done.f90 has nothing to change.
    faults.failing_jobs = {2, 1};
    auto result = p.run_with(faults);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(run_error_display(result.error()), "done.f90: unsupported: injected failure of job 1");
    EXPECT_EQ(read_file(p.checkout / "a.f90"), unindented());
    EXPECT_EQ(p.streams.out, "");
    // A failing job stops the run before any write-back or listing, so both captured streams stay
    // empty.
    EXPECT_EQ(p.streams.err, "");
}

// A fixed-form file whose string is continued with its '&' in column 6 and
// an '&' ending the line before inside the string: judged fixed, left alone.
TEST(RunRoads, AFixedFormContinuedStringIsJudgedFixedAndLeftAlone) {
    // Outside any Git checkout: the single file is given by name and its format is queried
    // directly.
    ScratchDir dir;
    const std::string text = read_fixture("io/continued_string.f");
    write_text(dir / "salt.f", text);
    // --query-format prints only the judged form of the file.
    const Invocation query{{"--query-format", "salt.f"}, dir.path(), {}, {}, std::nullopt, false};
    const Exit answer = run_program(query);
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out, "fixed\n");
    const Exit run = run_program(Invocation{{"--indent-only", "salt.f"}, dir.path(), {}, {}, std::nullopt, false});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "kelvarine: salt.f: fixed-form source, skipped\n");
    // The file is byte for byte unchanged after the run that skipped it.
    EXPECT_EQ(read_file(dir / "salt.f"), text);
}

// A unit-test file whose directives stand with their `@` in column 6 is free
// form: a directory run formats it, and still skips the fixed-form file beside it.
TEST(RunRoads, ATestDirectiveInColumnSixKeepsItsFileInADirectoryRun) {
    ScratchDir dir;
    const std::string tests = read_fixture("io/column_six_directives.pf");
    const std::string fixed = read_fixture("io/fixed_source.f");
    write_text(dir / "tests/sum.pf", tests);
    write_text(dir / "tests/legacy.f", fixed);
    shell(git_command(dir.path()) + " init -q");
    shell(git_command(dir.path()) + " add -A");
    shell(git_command(dir.path()) + " commit -q -m scratch");
    // The directives at column 6 do not make this file fixed form.
    const Exit answer = run_program(Invocation{{"--query-format", "tests/sum.pf"}, dir.path(), {}, {}, std::nullopt, false});
    EXPECT_EQ(answer.out, "free\n") << answer.err;
    // A run over the `tests` directory formats sum.pf, lists it, and names the fixed-form file
    // beside it as skipped.
    const Exit run = run_program(Invocation{{"--indent-only", "tests"}, dir.path(), {}, {}, std::nullopt, false});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "kelvarine: tests/legacy.f: fixed-form source, skipped\n");
    EXPECT_EQ(run.out, "tests/sum.pf\n");
    std::string indented_tests = tests;
    // The expected result shifts each directive one column to the right: the five blanks before it
    // become six. Only the first occurrence of each directive is shifted, and a missing directive
    // makes find return npos, on which replace throws.
    for (const std::string directive : {"@assertEqual", "@assertTrue"}) {
        indented_tests.replace(indented_tests.find("     " + directive), 5, "      ");
    }
    EXPECT_EQ(read_file(dir / "tests/sum.pf"), indented_tests);
    // The fixed-form neighbour keeps its bytes.
    EXPECT_EQ(read_file(dir / "tests/legacy.f"), fixed);
}

// A tracked directory now a link out of the checkout: --all does not follow
// it, so the file outside is not rewritten.
TEST(RunRoads, AllDoesNotFollowADirectoryLinkOutOfTheCheckout) {
    // The checkout is `top`, and `outside` is a sibling directory in the same scratch directory,
    // out of the repository.
    ScratchDir outer;
    const std::string top = outer / "top";
    write_text(top + "/a.f90", unindented());
    write_text(top + "/sub/x.f90", unindented());
    shell(git_command(top) + " init -q");
    shell(git_command(top) + " add -A");
    shell(git_command(top) + " commit -q -m tree");
    write_text(outer / "outside/x.f90", unindented());
    // The tracked directory `sub` is replaced by a relative link that resolves to the outside
    // directory, which holds an x.f90 of the same name.
    shell("rm -r " + shell_quote(top + "/sub") + " && ln -s ../outside " + shell_quote(top + "/sub"));
    const Exit exit = run_program(Invocation{{"--indent-only", "--all"}, top, {}, {}, std::nullopt, false});
    EXPECT_EQ(exit.status, 0) << exit.err;
    // Only a.f90 is listed. x.f90, reachable through the link, is neither formatted nor listed.
    EXPECT_EQ(exit.out, "a.f90\n");
    EXPECT_EQ(read_file(top + "/a.f90"), indented());
    EXPECT_EQ(read_file(outer / "outside/x.f90"), unindented());
}

// Under a file-size limit the write fails with its error (the signal the
// limit sends is ignored): the message, status 1, no temporary file.
TEST(RunRoads, AFileSizeLimitEndsWithItsMessageAndNoTemporaryFile) {
    Checkout c;
    std::string large;
    while (large.size() < 8192) large += unindented();
    write_text(c / "a.f90", large);
    const Exit exit = run_program(Invocation{{"--indent-only", "a.f90"}, c.dir.path(), {}, {}, std::nullopt, false}, [] {
        // Soft and hard limit are both 4096 bytes and are set in the child only, so the test
        // process can still write its files.
        const rlimit limit{4096, 4096};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    EXPECT_EQ(exit.status, 1);
    // The write failure is reported with the system's text and status 1, and nothing is listed on
    // standard output.
    EXPECT_EQ(exit.err, "kelvarine: a.f90: not written back: File too large (os error 27)\n");
    EXPECT_EQ(exit.out, "");
    // The original, larger than the limit, survives whole, and the partly written temporary file
    // is gone.
    EXPECT_EQ(read_file(c / "a.f90"), large);
    EXPECT_TRUE(c.leftovers().empty());
}

// Run by a user who may not write one of the targets: the targets before it
// are written, it is named and left alone, the run ends there with status 1.
TEST(RunRoads, ATargetTheUserMayNotWriteIsNamedAndLeftAlone) {
    ScratchDir dir;
    // Mode 0777 lets the dropped user create files in the directory. The refusal for ro.f90 below
    // therefore rests on the file's own mode.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    for (const char* name : {"a.f90", "ro.f90", "z.f90"}) write_text(dir / name, unindented());
    ::chmod((dir / "a.f90").c_str(), 0666);
    ::chmod((dir / "z.f90").c_str(), 0666);
    ::chmod((dir / "ro.f90").c_str(), 0444);
    // Targets in order a.f90, ro.f90, z.f90. Only HOME is set, as no git config is needed outside
    // a checkout.
    const Invocation call{{"--indent-only", "a.f90", "ro.f90", "z.f90"}, dir.path(), {}, {{"HOME", dir.path()}},
                          std::nullopt, false};
    const Exit exit = run_program(call, [] { return test::drop_root_privileges(); });
    EXPECT_EQ(exit.status, 1);
    // a.f90 is written; ro.f90 fails and is named; z.f90, the one changed file after it, is
    // counted as left unwritten.
    EXPECT_EQ(exit.err,
              "kelvarine: ro.f90: not written back: Permission denied (os error 13)\n"
              "kelvarine: write-back stopped: 1 more changed file left unwritten\n");
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(read_file(dir / "a.f90"), indented());
    EXPECT_EQ(read_file(dir / "ro.f90"), unindented());
    EXPECT_EQ(read_file(dir / "z.f90"), unindented());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".kelvarine-"), std::string::npos);
    }
}

// A target edited, or swapped for a link, after it was read and before its
// rename: it is named and left as it now is; the link's file is untouched.
TEST(RunRoads, ATargetChangedDuringTheRunIsNamedAndLeftAlone) {
    // Each case names the change for messages, picks the target, and makes the change given the
    // target's full path.
    struct Case {
        const char* what;
        const char* target;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"an edit saved", "a.f90", [](const std::string& path) { std::ofstream(path, std::ios::app) << "! edit\n"; }},
        {"swapped for a link", "sub/b.f90",
         [](const std::string& path) {
             ::unlink(path.c_str());
             // The new link is relative to sub/, so it points at the checkout's done.f90.
             shell("ln -s ../done.f90 " + shell_quote(path));
         }},
    };
    for (const Case& c : cases) {
        InProcess p;
        const std::string target = p.checkout / c.target;
        RunFaults faults;
        // The hook fires just before the rename of the chosen target, which is after the target
        // was read and formatted. Captures the current case and `target` by reference; both
        // outlive the run below.
        faults.before_write_back_step = [&](WriteBackStep step, const std::string& path) {
            if (step == WriteBackStep::Rename && path == target) c.change(path);
        };
        auto result = p.run_with(faults);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(run_error_display(result.error()),
                  std::string(c.target) + ": changed since it was read, not written back");
        EXPECT_EQ(result.error().kind, RunErrorKind::Io);  // the entry's status 1
        // a.f90 is followed by sub/b.f90 among the changed files; sub/b.f90 is the last.
        EXPECT_EQ(result.error().consequence,
                  std::string(c.target) == "a.f90" ? "write-back stopped: 1 more changed file left unwritten" : "")
            << c.what;
        // done.f90, which the swapped link points at, keeps its indented text; the write-back does
        // not go through the new link.
        EXPECT_EQ(read_file(p.checkout / "done.f90"), indented()) << c.what;
        EXPECT_TRUE(p.checkout.leftovers().empty()) << c.what;
        EXPECT_EQ(p.streams.out, "");
    }
    // A separate run of the edit case checks the file contents, which the loop does not.
    InProcess edited;
    const std::string a = edited.checkout / "a.f90";
    RunFaults faults;
    faults.before_write_back_step = [&](WriteBackStep step, const std::string& path) {
        if (step == WriteBackStep::Rename && path == a) std::ofstream(path, std::ios::app) << "! edit\n";
    };
    ASSERT_FALSE(edited.run_with(faults).ok());
    // The edit made during the run stays, and no formatted text replaces it.
    EXPECT_EQ(read_file(a), unindented() + "! edit\n");
    // The stop on a.f90 means sub/b.f90 keeps its unformatted text.
    EXPECT_EQ(read_file(edited.checkout / "sub/b.f90"), unindented());  // after it: not handled
}

// Memory running out while a text is formatted ends the run with a message
// and status 1 before anything is written.
TEST(RunRoads, RunningOutOfMemoryEndsTheRunBeforeAnythingIsWritten) {
    InProcess p;
    RunFaults faults;
    // Job 1 is done.f90 in run_with's target order. The memory failure is injected there although
    // that file needs no change.
    faults.exhausted_jobs = {1};
    auto result = p.run_with(faults);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, RunErrorKind::Io);
    // The display carries only the system's text, with no file name before it.
    EXPECT_EQ(run_error_display(result.error()), "Cannot allocate memory (os error 12)");
    EXPECT_EQ(read_file(p.checkout / "a.f90"), unindented());
    EXPECT_EQ(p.streams.out, "");
    EXPECT_EQ(p.streams.err, "");
}

}  // namespace
}  // namespace kelvarine

namespace kelvarine {
namespace {

// What the transform steps make of small texts on standard input, in the
// modes that run them.
TEST(RunRoads, TheTransformStepsThroughTheCommandLine) {
    // A loop with a parallel-do directive in lower case, whose clauses are separated by a blank
    // only.
    const std::string omp =
        "program p\n  integer :: i\n  !$omp parallel do private(i) schedule(static)\n  do i = 1, 3\n  end do\n"
        "  !$omp end parallel do\nend program p\n";
    // The module declares an array named Size and splits the name alpha over four continuation
    // lines; the subroutine after the module calls SIZE in upper case.
    const std::string stale =
        "module m\n  integer :: Size(3)\ncontains\n  subroutine s\n    x = a&\n    &l&\n    &p&\n    &ha\n"
        "  end subroutine s\nend module m\nsubroutine t\n  real :: v(4)\n  n = SIZE(v)\nend subroutine t\n";
    // The final `100 end` carries a label, and the goto jumps to it.
    const std::string labelled = "subroutine s(i)\n  integer :: i\n  if (i > 0) goto 100\n  print *, i\n100 end\n";
    const std::string returned = "subroutine s\n  x = 1\n  return\nend subroutine s\n";
    // Declarations with old-style slash initialisers mixed with a plain declaration that has extra
    // blanks.
    const std::string initialised =
        "subroutine s\n  integer x /5/\n  real a /1.0/, b /2.0/\n  integer   y\nend subroutine s\n";
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string expected;
    } cases[] = {
        {{"--normalize-only"}, "x = ((a+b))\n", "x = (a + b)\n"},
        {{"--normalize-only"}, "n = number((k))\ny = size((a))\n", "n = number((k))\ny = size((a))\n"},
        {{"--normalize-only"}, "subroutine Solve\nend subroutine SOLVE\n", "subroutine Solve\nend subroutine Solve\n"},
        {{"--normalize-only"}, "subroutine Solve\nendsubroutine solve\n", "subroutine Solve\nend subroutine Solve\n"},
        {{"--normalize-only"}, "x = 1;; y = 2\n", "x = 1; y = 2\n"},
        {{"--canonicalize-only"}, "x = 1\r\ny = 2\n;", "x = 1\r\ny = 2\n"},
        {{"--normalize-only"}, returned, "subroutine s\n  x = 1\nend subroutine s\n"},
        {{"--canonicalize-only"}, returned, returned},
        {{"--canonicalize-only", "--refactor-end"}, labelled,
         labelled.substr(0, labelled.size() - 4) + "end subroutine s\n"},
        {{"--canonicalize-only", "--modernize-decls"}, initialised,
         "subroutine s\n  integer x /5/\n  real a /1.0/, b /2.0/\n  integer   :: y\nend subroutine s\n"},
        {{"--normalize-only"}, stale,
         "module m\n  integer :: Size(3)\ncontains\n  subroutine s\n    x = alpha\n  end subroutine s\nend module m\n"
         "subroutine t\n  real :: v(4)\n  n = size(v)\nend subroutine t\n"},
        {{"--normalize-only"}, omp,
         "program p\n  integer :: i\n  !$OMP PARALLEL DO PRIVATE(i), SCHEDULE(STATIC)\n  do i = 1, 3\n  end do\n"
         "  !$OMP END PARALLEL DO\nend program p\n"},
        {{"--canonicalize-only"}, omp,
         "program p\n  integer :: i\n  !$OMP PARALLEL DO PRIVATE(i) SCHEDULE(STATIC)\n  do i = 1, 3\n  end do\n"
         "  !$OMP END PARALLEL DO\nend program p\n"},
        {{"--normalize-only", "--openmp-case=false"}, omp,
         "program p\n  integer :: i\n  !$omp parallel do private(i), schedule(static)\n  do i = 1, 3\n  end do\n"
         "  !$omp end parallel do\nend program p\n"},
        {{"--normalize-only"}, "program p\n  !$omp parallel do &\n  !$omp& private(i)\nend program p\n",
         "program p\n  !$OMP PARALLEL DO &\n  !$OMP PRIVATE(i)\nend program p\n"},
        {{"--normalize-only"}, "program p\n  x = a+&\n      b\nend program p\n",
         "program p\n  x = a + &\n      b\nend program p\n"},
        {{"--normalize-only"}, "program p\n  x = a + &\n    &   b\nend program p\n",
         "program p\n  x = a + &\n    b\nend program p\n"},
    };
    // One checkout serves all rows, since standard-input runs never write files.
    Checkout c;
    for (const auto& row : cases) {
        const Exit run = c.program(row.args, row.input);
        EXPECT_EQ(run.status, 0) << row.input << run.err;
        // The first argument, the mode flag, labels a failure.
        EXPECT_EQ(run.out, row.expected) << row.args.front() << "\n" << row.input;
        EXPECT_EQ(run.err, "");
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    // Splits on '\n' and drops the newline. A final newline adds no empty last line, while an
    // empty line in the middle is kept: "x\n\ny\n" gives {"x", "", "y"}, and "" gives no lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // find returns npos on the last line when it has no newline; the min turns that into the
        // text's end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether the line opens and ends with '&' (blanks aside), and its commas.
std::string marker_shape(const std::string& line) {
    // First and last characters other than blanks or tabs; both are npos on a blank line, which
    // then has no markers.
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t");
    const bool opens = first != std::string::npos && line[first] == '&';
    const bool ends = last != std::string::npos && line[last] == '&';
    // Every comma on the line is counted, inside strings and comments too.
    const auto commas = static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
    // Example: "  x = f(a, b) &" gives ",&" and "  &  c" gives "&"; a blank line gives "".
    return std::string(opens ? "&" : "") + std::string(commas, ',') + (ends ? "&" : "");
}

// The faults the passes keep away from: each fixture comes out as written
// but for letter case, in every mode that runs the passes, and gfortran
// reads the same program before and after.
TEST(RunRoads, SplitTokensAndDirectivesWithoutClauseListsComeOutAsWritten) {
    // The test fails outright, instead of skipping, when gfortran is not installed.
    ASSERT_TRUE(test::gfortran_available()) << "gfortran is needed; `make deps` installs it";
    Checkout c;
    for (const std::string fixture : {"continuations/split_tokens.f90", "openmp/clause_commas.f90"}) {
        const std::string input = test::read_fixture(fixture);
        // The three modes that run the passes, each on the same fixture input through standard
        // input.
        for (const std::string mode : {"--normalize-only", "--canonicalize-only", "--canonicalize-and-indent"}) {
            const Exit run = c.program({mode}, input);
            ASSERT_EQ(run.status, 0) << fixture << " " << mode << run.err;
            bool checked = false;
            const std::string name = std::filesystem::path(fixture).filename().string();
            // The helper sets `checked` once gfortran has compiled the input; the failure value
            // holds the difference it found, if any.
            const auto failure = test::check_gfortran_equivalence(name, input, run.out, &checked);
            EXPECT_TRUE(checked) << fixture << ": gfortran must accept the fixture";
            EXPECT_FALSE(failure.has_value()) << fixture << " " << mode << ": " << *failure;
            // Both continuation markers of every pair stay, and no comma comes in.
            const std::vector<std::string> before = lines_of(input);
            const std::vector<std::string> after = lines_of(run.out);
            ASSERT_EQ(before.size(), after.size()) << fixture << " " << mode;
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(marker_shape(after[i]), marker_shape(before[i])) << mode << ": " << after[i];
            }
        }
    }
}

}  // namespace
}  // namespace kelvarine

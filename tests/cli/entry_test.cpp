/*
 * Tests the command-line entry point in two ways. run_in calls run_entry in-process with a
 * captured EntryIo and a callback that records the RunOptions it receives and returns a chosen
 * outcome. run_program forks and execs the built binary with standard output on a pipe whose
 * reader is already closed. The in-process tests check that help and version skip the
 * configuration, that refusals print one "kelvarine: " line to standard error with status 2 before
 * any run, that the command line is layered over the configuration, and how run outcomes and
 * closed pipes become exit statuses. The process tests cover SIGPIPE and a deleted working
 * directory.
 */
#include "cli/entry.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/options.hpp"
#include "io/scratch.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

using Args = std::vector<std::string>;

using test::ScratchDir;

// One in-process run of the entry: its status, its output, and the options
// the run received (none when the run was not called).
struct EntryRun {
    int status = -1;
    std::string out;
    std::string err;
    std::optional<RunOptions> options;
};

// Prepends "kelvarine" as argv[0] so callers pass only the options, runs run_entry from cwd, then
// copies out the status and both captured streams. options stays empty unless run_entry reached
// the callback, which is how the tests tell a refusal before the run from a run outcome. The
// default outcome 0 makes the callback report success.
EntryRun run_in(const std::string& cwd, const Args& args, Result<int, RunError> outcome = 0) {
    EntryRun result;
    EntryIo io;
    io.current_directory = cwd;
    Args full{"kelvarine"};
    full.insert(full.end(), args.begin(), args.end());
    // The lambda captures result by reference and must run before result is returned. It only
    // stores the options and hands back the chosen outcome unchanged.
    result.status = run_entry(std::move(full), io, [&](RunOptions options) -> Result<int, RunError> {
        result.options = std::move(options);
        return outcome;
    });
    result.out = io.out;
    result.err = io.err;
    return result;
}

// A directory holding a configuration that every run would refuse.
class EntryTest : public ::testing::Test {
protected:
    // Fresh for each test, so a configuration written by one test never reaches another.
    ScratchDir dir_;
};

TEST_F(EntryTest, HelpAndVersionReadNoConfiguration) {
    // An unknown key makes this configuration invalid. Help and version must still succeed because
    // they return before the configuration is read; the plain run at the end shows the file really
    // is refused.
    dir_.write(".kelvarine.toml", "no-such-key = 1\n");
    EntryRun version = run_in(dir_.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelvarine 0.1.5\n");
    EXPECT_EQ(version.err, "");
    EXPECT_FALSE(version.options.has_value());

    EntryRun help = run_in(dir_.path(), {"-h"});
    EXPECT_EQ(help.status, 0);
    // The printed help is the built text plus one newline, since build_help_text ends without one.
    EXPECT_EQ(help.out, build_help_text() + "\n");
    EXPECT_EQ(help.out.rfind("Usage: kelvarine [OPTIONS] [PATH ...]\n", 0), 0u);
    EXPECT_EQ(help.out.substr(help.out.size() - 6), " DIR.\n");
    EXPECT_EQ(help.err, "");

    // A configuration refusal gives status 2 and never reaches the callback, so options stays
    // empty.
    EntryRun refused = run_in(dir_.path(), {});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "kelvarine: invalid option: configuration key `no-such-key` in " + dir_.path() +
                               "/.kelvarine.toml is not a known option\n");
    EXPECT_FALSE(refused.options.has_value());
}

TEST_F(EntryTest, RefusalsGoToStandardErrorWithStatus2) {
    struct Case {
        Args args;
        std::string err;
    };
    // Each case is refused before the run: status 2, nothing on standard output, and no call to
    // the callback. --help with --stdout shows the whole line is validated before help is
    // honoured. -ifixed uses the "unsupported:" prefix instead of "invalid option:". The two UTF-8
    // cases show the message echoing the argument with its rejected bytes replaced.
    const Case cases[] = {
        {{"--help", "--stdout"},
         "kelvarine: invalid option: --stdout requires exactly one path and cannot be combined with --all, "
         "--all-files, --check, --diff, or --show-files\n"},
        {{"-stdout"}, "kelvarine: invalid option: -stdout (did you mean --stdout? Long options use two dashes.)\n"},
        {{"-ifixed"}, "kelvarine: unsupported: fixed-form input/output is not supported\n"},
        {{"--config="}, "kelvarine: invalid option: --config requires a path\n"},
        {{"--config=a", "--no-config"}, "kelvarine: invalid option: --config cannot be combined with --no-config\n"},
        {{"a\xFF" "b"}, "kelvarine: invalid option: argument is not valid UTF-8: a\xEF\xBF\xBD" "b\n"},
        {{"--line-length=\xC0\x80"},
         "kelvarine: invalid option: argument is not valid UTF-8: --line-length=\xEF\xBF\xBD\xEF\xBF\xBD\n"},
    };
    for (const Case& c : cases) {
        EntryRun run = run_in(dir_.path(), c.args);
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(run.options.has_value());
    }
    EntryIo io;
    io.current_directory = dir_.path();
    // argv[0] is validated as well: an invalid program name refuses even --version with status 2
    // and prints nothing on standard output.
    const int status = run_entry({"kelvarine\xFE", "--version"}, io, [](RunOptions) -> Result<int, RunError> {
        return 0;
    });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(io.out, "");
}

// A checkout whose configuration is a link to the environment, or to a file
// outside it: the run is refused with status 2, and standard error holds the
// file's name and the checkout's, nothing of what the file holds.
TEST_F(EntryTest, AConfigurationLinkedOutOfTheCheckoutIsRefusedWithoutItsText) {
    // The same marker value is put in the environment and in the linked file, so the find below
    // shows the message echoes neither.
    const std::string secret = "s3cr3t-token-value";
    test::ScopedEnv token("KELVARINE_TEST_TOKEN", secret);
    ScratchDir outside;
    const std::string shadow = outside.write("shadow", "root:" + secret + ":19000:0:99999:7:::\n");
    dir_.write("env/a.f90", "end\n");
    dir_.write("key/a.f90", "end\n");
    // One link points at the process environment and the other at a file in a different scratch
    // directory; both targets lie outside dir_. git init makes dir_ a checkout, so the message
    // names dir_ even though each run starts in a subdirectory.
    dir_.make_link("/proc/self/environ", "env/.kelvarine.toml");
    dir_.make_link(shadow, "key/pyproject.toml");
    test::shell(test::git_command(dir_.path()) + " init -q");
    for (const std::string& name : {std::string("env/.kelvarine.toml"), std::string("key/pyproject.toml")}) {
        // The part before the first slash, "env" or "key", is the directory holding the link and
        // a.f90, and each run starts there.
        const std::string sub = name.substr(0, name.find('/'));
        const EntryRun run = run_in(dir_ / sub, {"--check", "a.f90"});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.err, "kelvarine: invalid option: configuration " + (dir_ / name) +
                               ": a symbolic link to a file outside " + dir_.path() + "\n");
        EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        EXPECT_FALSE(run.options.has_value());
    }
}

TEST_F(EntryTest, RewrapIsCheckedOnTheLayeredSettings) {
    const std::string rewrap =
        "kelvarine: invalid option: --rewrap requires full mode: --indent-only, --normalize-only, "
        "--canonicalize-only, and --canonicalize-and-indent do not run the wrapper\n";
    // Directory a puts rewrap in the file and the mode on the command line, and directory b does
    // the reverse. Both are refused, so the check runs on the merged settings rather than on
    // either layer alone. The last run adds --full, which overrides the file's mode, so it reaches
    // the callback with rewrap still set.
    dir_.write("a/.kelvarine.toml", "rewrap = true\n");
    EntryRun from_file = run_in(dir_.path() + "/a", {"--indent-only"});
    EXPECT_EQ(from_file.status, 2);
    EXPECT_EQ(from_file.err, rewrap);
    dir_.write("b/.kelvarine.toml", "mode = \"indent-only\"\n");
    EntryRun from_line = run_in(dir_.path() + "/b", {"--rewrap"});
    EXPECT_EQ(from_line.status, 2);
    EXPECT_EQ(from_line.err, rewrap);
    EntryRun overridden = run_in(dir_.path() + "/b", {"--rewrap", "--full"});
    EXPECT_EQ(overridden.status, 0);
    ASSERT_TRUE(overridden.options.has_value());
    EXPECT_TRUE(overridden.options->settings.rewrap);
}

TEST_F(EntryTest, CommandLineIsLayeredOverTheConfiguration) {
    dir_.write(".kelvarine.toml",
               "indent = 4\nindent-do = 2\nline-length = 100\nexclude = [\"conf-ex\"]\n"
               "extend-exclude = [\"conf-ext\"]\nno-submodules = true\ndefine = \"CONF\"\n"
               "context-paths = [\"lib\"]\ninput-format = \"free\"\n");
    EntryRun plain = run_in(dir_.path(), {});
    ASSERT_TRUE(plain.options.has_value()) << plain.err;
    const RunOptions& base = *plain.options;
    // The general indent = 4 fills every construct width, and indent-do then overrides the do
    // width. That gives do 2 and if 4.
    EXPECT_EQ(base.settings.indent_do, 2u);
    EXPECT_EQ(base.settings.indent_if, 4u);
    EXPECT_EQ(base.settings.line_length, 100u);
    EXPECT_EQ(base.exclude, (Args{"conf-ex"}));
    EXPECT_EQ(base.extend_exclude, (Args{"conf-ext"}));
    EXPECT_TRUE(base.no_submodules);
    EXPECT_TRUE(base.force_free_input);
    // A context path from the file carries the configuration's directory, here dir_, as its base.
    // One from the command line carries none.
    EXPECT_EQ(base.context_paths, (std::vector<ContextPath>{{"lib", dir_.path()}}));
    // effective_exclusions lists exclude first, then extend-exclude.
    EXPECT_EQ(effective_exclusions(base), (Args{"conf-ex", "conf-ext"}));

    EntryRun layered = run_in(dir_.path(), {"-i3", "--line-length=90", "--exclude=cli-ex", "--extend-exclude=cli-ext",
                                            "--no-submodules=false", "-DCLI", "--context-path=src", "-iauto"});
    ASSERT_TRUE(layered.options.has_value()) << layered.err;
    const RunOptions& options = *layered.options;
    EXPECT_EQ(options.settings.indent_do, 3u);  // the command line comes after both passes
    EXPECT_EQ(options.settings.line_length, 90u);
    // --exclude replaces the file's list, while --extend-exclude and -D append after the file's
    // entries. -iauto clears the file's free input, and the command-line context path replaces the
    // file's.
    EXPECT_EQ(options.exclude, (Args{"cli-ex"}));
    EXPECT_EQ(options.extend_exclude, (Args{"conf-ext", "cli-ext"}));
    EXPECT_FALSE(options.no_submodules);
    EXPECT_FALSE(options.force_free_input);
    EXPECT_EQ(options.settings.define, (std::vector<Define>{{"CONF", std::nullopt}, {"CLI", std::nullopt}}));
    EXPECT_EQ(options.context_paths, (std::vector<ContextPath>{{"src", std::nullopt}}));
}

TEST_F(EntryTest, ConfigurationContextPathsAreDroppedForSomeRuns) {
    dir_.write(".kelvarine.toml", "context-paths = [\"lib\"]\n");
    dir_.write("a.f90", "end\n");
    // --isolated, --query-format and --show-files each drop the file's context paths. A plain run
    // keeps the one path, and --no-config never reads it.
    for (const Args& args : {Args{"--isolated", "a.f90"}, Args{"--query-format", "a.f90"},
                             Args{"--show-files", "a.f90"}}) {
        EntryRun run = run_in(dir_.path(), args);
        ASSERT_TRUE(run.options.has_value()) << run.err;
        EXPECT_TRUE(run.options->context_paths.empty()) << args.front();
    }
    EntryRun kept = run_in(dir_.path(), {"a.f90"});
    ASSERT_TRUE(kept.options.has_value());
    EXPECT_EQ(kept.options->context_paths.size(), 1u);
    EntryRun none = run_in(dir_.path(), {"--no-config", "a.f90"});
    ASSERT_TRUE(none.options.has_value());
    EXPECT_TRUE(none.options->context_paths.empty());
}

TEST_F(EntryTest, RunOutcomesBecomeStatuses) {
    // The same closed-pipe errno, EPIPE, wrapped in each of the three RunError shapes.
    const RunError broken_io = RunError::io_error(io_error_from_errno(EPIPE));
    const RunError broken_write = RunError::format_error(FormatError::write(io_error_from_errno(EPIPE)));
    const RunError broken_located = RunError::located(FormatError::write(io_error_from_errno(EPIPE)), "a.f90");
    struct Case {
        Args args;
        Result<int, RunError> outcome;
        int status;
        std::string err;
    };
    // Status 1 is passed through, a message error gives 2, and io, located and format errors give
    // 1 with their display text. With --check or --diff and a failed outcome, the status 1 comes
    // from the options alone.
    const Case cases[] = {
        {{"a.f90"}, 0, 0, ""},
        {{"--check", "a.f90"}, 1, 1, ""},
        {{"a.f90"}, fail(RunError::message("--all requires a valid Git checkout")), 2,
         "kelvarine: --all requires a valid Git checkout\n"},
        {{"a.f90"}, fail(RunError::io_error(io_error_from_errno(EACCES))), 1,
         "kelvarine: Permission denied (os error 13)\n"},
        {{"a.f90"}, fail(RunError::located(FormatError::input_too_large(), "a.f90")), 1,
         "kelvarine: a.f90: input exceeds the 4 GiB limit\n"},
        {{"a.f90"}, fail(RunError::format_error(FormatError::write(io_error_from_errno(ENOSPC)))), 1,
         "kelvarine: write error: No space left on device (os error 28)\n"},
        // A closed pipe ends quietly ...
        {{"a.f90"}, fail(broken_io), 0, ""},
        {{"--stdout", "a.f90"}, fail(broken_write), 0, ""},
        {{"a.f90"}, fail(broken_located), 0, ""},
        // ... but never turns a change found by --check or --diff into success.
        {{"--check", "a.f90"}, fail(broken_io), 1, ""},
        {{"--diff", "a.f90"}, fail(broken_write), 1, ""},
        {{"--check", "--diff", "--all"}, fail(broken_located), 1, ""},
    };
    for (const Case& c : cases) {
        EntryRun run = run_in(dir_.path(), c.args, c.outcome);
        EXPECT_EQ(run.status, c.status) << c.args.front() << " " << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

// The test goes by the error code inside each RunError shape. An io error built from the text
// "Broken pipe", or a plain message that reads like one, does not count, and neither do other
// codes or format errors.
TEST(IsBrokenPipe, OnlyTheClosedPipeCounts) {
    EXPECT_TRUE(is_broken_pipe(RunError::io_error(io_error_from_errno(EPIPE))));
    EXPECT_TRUE(is_broken_pipe(RunError::format_error(FormatError::write(io_error_from_errno(EPIPE)))));
    EXPECT_TRUE(is_broken_pipe(RunError::located(FormatError::write(io_error_from_errno(EPIPE)), "x")));
    EXPECT_FALSE(is_broken_pipe(RunError::io_error(io_error_from_errno(EIO))));
    EXPECT_FALSE(is_broken_pipe(RunError::io_error(io_error_from_message("Broken pipe"))));
    EXPECT_FALSE(is_broken_pipe(RunError::message("Broken pipe (os error 32)")));
    EXPECT_FALSE(is_broken_pipe(RunError::format_error(FormatError::invalid_option("x"))));
}

// The program itself, with standard output a pipe whose reader has gone and
// a chosen working directory; its exit status and standard error.
struct ProgramRun {
    int status = -1;
    std::string err;
};

// The parent closes the read end before fork, so any write to standard output in the child hits a
// pipe with no reader; standard error goes to a second pipe the parent drains. Exit codes 120, 121
// and 122 mark a failed chdir, rmdir or exec in the child before the program starts.
ProgramRun run_program(const Args& args, const std::string& cwd, bool remove_cwd) {
    int closed_out[2];
    int err_pipe[2];
    if (::pipe(closed_out) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    ::close(closed_out[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(closed_out[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(closed_out[1]);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        if (::chdir(cwd.c_str()) != 0) ::_exit(120);
        // rmdir after chdir removes the directory the child is standing in, so the program starts
        // with a current directory that no longer exists.
        if (remove_cwd && ::rmdir(cwd.c_str()) != 0) ::_exit(121);
        std::vector<char*> argv;
        const std::string binary = test::kelvarine_binary();
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(122);
    }
    ::close(closed_out[1]);
    ::close(err_pipe[1]);
    ProgramRun result;
    char buffer[4096];
    // Reads until end of file, which comes once the child exits because the parent closed its own
    // write ends first. Draining before waitpid keeps a child that fills the pipe from blocking.
    for (ssize_t n; (n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, n);
    ::close(err_pipe[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    // A death by signal is reported as 1000 plus the signal number, so it can never equal an exit
    // status.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1000 + WTERMSIG(wait_status);
    return result;
}

TEST(Program, ClosedStandardOutputEndsQuietly) {
    ScratchDir dir;
    // --help writes into the closed pipe; status 0 with empty standard error shows that write
    // ended quietly.
    ProgramRun help = run_program({"--help"}, dir.path(), false);
    EXPECT_EQ(help.status, 0);  // not killed by SIGPIPE
    EXPECT_EQ(help.err, "");
}

TEST(Program, MissingCurrentDirectoryIsAConfigurationError) {
    ScratchDir dir;
    const std::string gone = dir.path() + "/gone";
    std::filesystem::create_directory(gone);
    // With no current directory the configuration cannot be located, so the run is refused with
    // status 2 before a.f90 is looked at.
    ProgramRun run = run_program({"a.f90"}, gone, true);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "kelvarine: invalid option: cannot determine current directory: No such file or directory (os error "
              "2)\n");
    std::ofstream(dir.path() + "/a.f90") << "program p\nend program p\n";
    // Run in a directory that exists, with --no-config, the program gets past that step and
    // --check ends with status 0 on the small program.
    ProgramRun skipped = run_program({"--no-config", "--indent-only", "--check", "a.f90"}, dir.path(), false);
    EXPECT_EQ(skipped.status, 0) << skipped.err;
}

}  // namespace
}  // namespace kelvarine

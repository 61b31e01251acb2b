#include "io/git.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/scratch.hpp"

namespace kelvarine {
namespace {

using test::git_command;
using test::ScopedEnv;
using test::ScratchDir;
using test::shell;
using test::write_text;

TEST(RunGit, CapturesBothStreamsAndTheExitStatus) {
    ScratchDir dir;
    auto output = run_git({"rev-parse", "--show-toplevel"}, dir.path());
    ASSERT_TRUE(output.ok()) << io_error_display(output.error());
    EXPECT_NE(output->status, 0);
    EXPECT_TRUE(output->stdout_bytes.empty());
    EXPECT_NE(output->stderr_bytes.find("not a git repository"), std::string::npos) << output->stderr_bytes;
}

TEST(RunGit, LargeOutputOnBothStreamsDoesNotDeadlock) {
    ScratchDir dir;
    // An alias makes git itself write a megabyte to each stream, far beyond
    // what a pipe holds, stderr first.
    auto output = run_git({"-c", "alias.spill=!head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero", "spill"},
                          dir.path());
    ASSERT_TRUE(output.ok()) << io_error_display(output.error());
    EXPECT_EQ(output->status, 0);
    EXPECT_EQ(output->stdout_bytes.size(), 1048576u);
    EXPECT_EQ(output->stderr_bytes.size(), 1048576u);
}

TEST(RunGit, StandardInputIsTheNullDevice) {
    ScratchDir dir;
    auto output = run_git({"-c", "alias.echo-input=!cat; echo end", "echo-input"}, dir.path());
    ASSERT_TRUE(output.ok()) << io_error_display(output.error());
    EXPECT_EQ(output->stdout_bytes, "end\n");
}

TEST(RunGit, RepositoryVariablesAreNotPassedOn) {
    ScratchDir dir;
    ScopedEnv git_dir("GIT_DIR", "/nonexistent/elsewhere.git");
    ScopedEnv work_tree("GIT_WORK_TREE", "/nonexistent");
    ScopedEnv index("GIT_INDEX_FILE", "/nonexistent/index");
    ScopedEnv common("GIT_COMMON_DIR", "/nonexistent/common");
    ScopedEnv kept("KELVARINE_TEST_KEPT", "yes");
    auto output = run_git(
        {"-c", "alias.show-env=!echo \"[${GIT_DIR-}][${GIT_WORK_TREE-}][${GIT_INDEX_FILE-}][${GIT_COMMON_DIR-}]"
               "[$KELVARINE_TEST_KEPT]\"",
         "show-env"},
        dir.path());
    ASSERT_TRUE(output.ok()) << io_error_display(output.error());
    EXPECT_EQ(output->stdout_bytes, "[][][][][yes]\n");
}

TEST(RunGit, GitMissingFromThePathIsAClearError) {
    ScratchDir dir;
    ScopedEnv path("PATH", dir.path());
    auto output = run_git({"--version"}, dir.path());
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(io_error_display(output.error()), "No such file or directory (os error 2)");
}

TEST(GitToplevel, FindsTheCanonicalRootFromASubdirectoryWhateverGitDirSays) {
    ScratchDir dir;
    shell(git_command(dir.path()) + " init -q");
    write_text(dir / "sub/deeper/a.f90", "end\n");
    ScopedEnv git_dir("GIT_DIR", dir / "nowhere");
    auto top = git_toplevel(dir / "sub//deeper/.");
    ASSERT_TRUE(top.ok()) << io_error_display(top.error());
    ASSERT_TRUE(top->has_value());
    EXPECT_EQ(**top, dir.path());
}

TEST(GitToplevel, OutsideACheckoutThereIsNone) {
    ScratchDir dir;
    auto top = git_toplevel(dir.path());
    ASSERT_TRUE(top.ok()) << io_error_display(top.error());
    EXPECT_FALSE(top->has_value());
}

TEST(GitLsFiles, ListsTrackedFreeFormSourcesInPathOrderWithoutLinks) {
    ScratchDir dir;
    shell(git_command(dir.path()) + " init -q");
    const std::vector<std::string> files = {"b.f90", "a-b.f90", "a/b.f90", "with blank.F90", "caf\xC3\xA9.fpp",
                                            "raw\xFF.f", "notes.txt", ".f90", "untracked.f90"};
    for (const std::string& name : files) write_text(dir / name, "end\n");
    shell("ln -s b.f90 " + test::shell_quote(dir / "link.f90"));
    shell(git_command(dir.path()) + " add -- b.f90 a-b.f90 a/b.f90 'with blank.F90' " +
          test::shell_quote("caf\xC3\xA9.fpp") + " " + test::shell_quote("raw\xFF.f") + " notes.txt .f90 link.f90");
    auto listed = git_ls_files(dir.path(), false);
    ASSERT_TRUE(listed.ok()) << io_error_display(listed.error());
    const std::vector<std::string> expected = {dir / "a/b.f90", dir / "a-b.f90", dir / "b.f90",
                                               dir / "caf\xC3\xA9.fpp", dir / "raw\xFF.f",
                                               dir / "with blank.F90"};
    EXPECT_EQ(*listed, expected);
}

// A tracked directory replaced by a link since (Git reports its files
// deleted): its files are not listed, wherever the link leads, inside the
// checkout or out of it.
TEST(GitLsFiles, FilesBehindADirectoryNowALinkAreNotListed) {
    ScratchDir outer;
    const std::string top = outer / "top";
    shell("mkdir -p " + test::shell_quote(top));
    shell(git_command(top) + " init -q");
    for (const char* name : {"keep/a.f90", "out/x.f90", "in/deep/y.f90", "in/deep/z.f90"}) write_text(top + "/" + name, "end\n");
    shell(git_command(top) + " add -A");
    write_text(outer / "outside/x.f90", "end\n");
    shell("rm -r " + test::shell_quote(top + "/out") + " && ln -s ../outside " + test::shell_quote(top + "/out"));
    shell("rm -r " + test::shell_quote(top + "/in/deep") + " && ln -s ../keep " + test::shell_quote(top + "/in/deep"));
    auto listed = git_ls_files(top, false);
    ASSERT_TRUE(listed.ok()) << io_error_display(listed.error());
    EXPECT_EQ(*listed, std::vector<std::string>{top + "/keep/a.f90"});
}

TEST(GitLsFiles, AFailedListingCarriesGitsTrimmedError) {
    ScratchDir dir;
    auto listed = git_ls_files(dir.path(), true);
    ASSERT_FALSE(listed.ok());
    const std::string text = io_error_display(listed.error());
    EXPECT_EQ(text.rfind("fatal: not a git repository", 0), 0u) << text;
    EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace kelvarine

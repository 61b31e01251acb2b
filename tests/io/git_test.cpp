/*
 * Tests the Git helpers against scratch directories and a real git. run_git must return stdout,
 * stderr and exit status, with a nonzero status not treated as an error, drain both streams
 * together, give the child a null standard input, drop repository variables and report a missing
 * git as an OS error. git_toplevel finds the canonical checkout root or reports none. git_ls_files
 * lists tracked free-form sources in path order, skipping links and files reached through links,
 * and passes on git's trimmed error; listed_one_by_one is a sequential reference for its threaded
 * link checks.
 */
#include "io/git.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/scratch.hpp"
#include "io/select.hpp"

namespace kelvarine {
namespace {

using test::git_command;
using test::ScopedEnv;
using test::ScratchDir;
using test::shell;
using test::write_text;

// Outside a repository git fails, yet run_git still succeeds and returns the nonzero status
// together with git's message on stderr.
TEST(RunGit, CapturesBothStreamsAndTheExitStatus) {
    ScratchDir dir;
    auto output = run_git({"rev-parse", "--show-toplevel"}, dir.path());
    ASSERT_TRUE(output.ok()) << io_error_display(output.error());
    EXPECT_NE(output->status, 0);
    EXPECT_TRUE(output->stdout_bytes.empty());
    EXPECT_NE(output->stderr_bytes.find("not a git repository"), std::string::npos) << output->stderr_bytes;
}

// One mebibyte on each stream, stderr first: reading one stream to its end before the other would
// leave the child blocked on a full pipe.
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

// cat copies whatever is on standard input; output of just "end" shows it read nothing.
TEST(RunGit, StandardInputIsTheNullDevice) {
    ScratchDir dir;
    auto output = run_git({"-c", "alias.echo-input=!cat; echo end", "echo-input"}, dir.path());
    ASSERT_TRUE(output.ok()) << io_error_display(output.error());
    EXPECT_EQ(output->stdout_bytes, "end\n");
}

// ${VAR-} expands to empty when unset, so four empty brackets mean the repository variables were
// removed while the unrelated variable still reached the child.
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

// PATH points at an empty directory, so git cannot be found and the failure reads as ENOENT.
TEST(RunGit, GitMissingFromThePathIsAClearError) {
    ScratchDir dir;
    ScopedEnv path("PATH", dir.path());
    auto output = run_git({"--version"}, dir.path());
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(io_error_display(output.error()), "No such file or directory (os error 2)");
}

// GIT_DIR points nowhere, and the start path holds a double slash and a trailing dot, yet the
// result equals the scratch path exactly.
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

// Outside a checkout the call succeeds with an empty optional; no root is not an error.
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
    // out leads outside the checkout and in/deep to keep inside it; files under either are
    // dropped, leaving only keep/a.f90.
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

// The files a listing keeps, one by one in listing order: the reference the
// listing's shared-out link checks must equal.
std::vector<std::string> listed_one_by_one(const std::string& root) {
    // The NUL-separated listing is filtered one entry at a time: entries without a free-form
    // suffix, links themselves and paths under any component that is not a real directory are
    // dropped, then the rest is sorted.
    auto output = run_git({"ls-files", "-z", "--"}, root);
    EXPECT_TRUE(output.ok() && output->status == 0);
    std::vector<std::string> paths;
    if (!output.ok()) return paths;
    const std::string& listing = output->stdout_bytes;
    const auto is_real_directory = [](const std::string& path) {
        struct stat status;
        return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    };
    // end is the next NUL or the listing's size; start = end + 1 moves past that NUL, and a
    // trailing NUL ends the loop without an empty piece.
    for (std::size_t start = 0, end = 0; start < listing.size(); start = end + 1) {
        end = std::min(listing.find('\0', start), listing.size());
        const std::string piece = listing.substr(start, end - start);
        if (piece.empty() || !has_free_form_suffix(piece)) continue;
        const std::string path = root + "/" + piece;
        struct stat status;
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) continue;
        bool through_link = false;
        // Each slash ends one directory prefix; for d7/m0.f90 the prefix d7 is a link, so the file
        // is dropped.
        for (std::size_t slash = piece.find('/'); slash != std::string::npos; slash = piece.find('/', slash + 1)) {
            through_link = through_link || !is_real_directory(root + "/" + piece.substr(0, slash));
        }
        if (!through_link) paths.push_back(path);
    }
    sort_paths(paths);
    return paths;
}

// Enough files that their link checks are shared among threads: links and
// directories turned links fall in several threads' shares, and the listing
// keeps path order whichever thread ends first.
TEST(GitLsFiles, ManyFilesAreCheckedAsOneByOne) {
    // Twelve directories of 90 names each; f % 7 == 3 holds for 13 of them, which become .txt,
    // leaving 77 sources per directory.
    ScratchDir dir;
    shell(git_command(dir.path()) + " init -q");
    for (int d = 0; d < 12; ++d) {
        for (int f = 0; f < 90; ++f) {
            write_text(dir / ("d" + std::to_string(d) + "/m" + std::to_string(f) + (f % 7 == 3 ? ".txt" : ".f90")),
                       "end\n");
        }
    }
    shell(git_command(dir.path()) + " add -A");
    shell("cd " + test::shell_quote(dir.path()) +
          " && for n in 5 41 77; do rm d2/m$n.f90 && ln -s m0.f90 d2/m$n.f90; done" +
          " && rm -r d7 && ln -s d1 d7 && rm -r d10 && mkdir d10 && ln -s ../d3 d10/m1.f90");
    auto listed = git_ls_files(dir.path(), false);
    ASSERT_TRUE(listed.ok()) << io_error_display(listed.error());
    const std::vector<std::string> expected = listed_one_by_one(dir.path());
    EXPECT_EQ(*listed, expected);
    // Files of d10 deleted from disk still count, since only d10/m1.f90 is subtracted, because
    // only links cause an entry to be dropped.
    EXPECT_EQ(listed->size(), 12u * 77u - 77u - 1u - 3u);  // d7 a link, d10/m1.f90 a link, three in d2
}

// Outside a repository the listing fails, and the error text starts with git's fatal message with
// its trailing newline removed.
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

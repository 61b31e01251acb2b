#include "io/write_back.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine {
namespace {

class WriteBackTest : public ::testing::Test {
protected:
    std::string make_file(const std::string& name, const std::string& text, mode_t mode) {
        return tmp_.write(name, text, mode);
    }
    std::vector<std::string> entries() const { return tmp_.entries(); }

    test::ScratchDir tmp_;
    std::string dir_ = tmp_.created_path();
};

mode_t mode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(TemporaryFileName, FollowsTheDocumentedPattern) {
    EXPECT_EQ(temporary_file_name("a.f90", 321, 0), ".a.f90.kelvarine-321-0");
    EXPECT_EQ(temporary_file_name("", 7, 12), "..kelvarine-7-12");
    EXPECT_EQ(temporary_file_name("b\xff.f90", 1, 2), ".b\xEF\xBF\xBD.f90.kelvarine-1-2");
}

TEST(TemporaryFileName, ANameNearTheLimitIsShortenedOnACharacterBoundary) {
    const std::string long_name = std::string(250, 'a') + ".f90";
    const std::string temp = temporary_file_name(long_name, 321, 0);
    EXPECT_EQ(temp.size(), kMaxFileNameBytes);
    EXPECT_EQ(temp, "." + std::string(238, 'a') + ".kelvarine-321-0");
    // Invalid bytes triple in size as U+FFFD; the cut never splits one.
    const std::string replaced = temporary_file_name(std::string(100, '\xff') + ".f90", 321, 0);
    EXPECT_LE(replaced.size(), kMaxFileNameBytes);
    std::string expected = ".";
    for (int i = 0; i < 79; ++i) expected += "\xEF\xBF\xBD";
    EXPECT_EQ(replaced, expected + ".kelvarine-321-0");
}

TEST_F(WriteBackTest, FilesWithNamesAtTheSystemLimitAreReplaced) {
    for (const std::string& name : {std::string(251, 'b') + ".f90", std::string(100, '\xfe') + ".f90"}) {
        const std::string path = make_file(name, "old\n", 0644);
        TemporaryFileCounter counter;
        const auto result = write_back_file(path, "new\n", counter);
        ASSERT_TRUE(result.ok()) << io_error_display(result.error());
        EXPECT_EQ(test::read_file(path), "new\n");
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

TEST_F(WriteBackTest, ReplacesContentAndKeepsModeWhateverTheUmask) {
    const std::string path = make_file("a.f90", "old\n", 0640);
    const mode_t old_umask = ::umask(077);
    TemporaryFileCounter counter;
    const auto result = write_back_file(path, "new text\n", counter);
    ::umask(old_umask);
    ASSERT_TRUE(result.ok()) << io_error_display(result.error());
    EXPECT_EQ(test::read_file(path), "new text\n");
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.f90"});
    EXPECT_EQ(counter.next.load(), 1u);
}

TEST_F(WriteBackTest, ASymbolicLinkKeepsPointingToTheRewrittenFile) {
    const std::string target = make_file("real.f90", "old\n", 0644);
    const std::string link = dir_ + "/link.f90";
    ASSERT_EQ(::symlink("real.f90", link.c_str()), 0);
    TemporaryFileCounter counter;
    ASSERT_TRUE(write_back_file(link, "new\n", counter).ok());
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(test::read_file(target), "new\n");
}

TEST_F(WriteBackTest, AFailedStepLeavesTheTargetAndNoTemporaryFile) {
    for (WriteBackStep step : {WriteBackStep::Create, WriteBackStep::Chmod, WriteBackStep::Write,
                               WriteBackStep::Sync, WriteBackStep::Rename}) {
        const std::string path = make_file("a.f90", "old\n", 0644);
        TemporaryFileCounter counter;
        const auto result = write_back_file(path, "new\n", counter, step);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, EIO);
        EXPECT_EQ(test::read_file(path), "old\n");
        EXPECT_EQ(entries(), std::vector<std::string>{"a.f90"});
    }
}

// A name left by an earlier run of a process with the same id (as in a
// container, where the id repeats) is passed over for the next number, a
// bounded number of times; whoever's file it is stays as it was.
TEST_F(WriteBackTest, AnExistingTemporaryNameIsNeitherReusedNorRemoved) {
    const long pid = static_cast<long>(::getpid());
    const std::string path = make_file("a.f90", "old\n", 0644);
    const std::string squatter = temporary_file_name("a.f90", pid, 0);
    make_file(squatter, "someone else's\n", 0600);
    TemporaryFileCounter counter;
    const auto result = write_back_file(path, "new\n", counter);
    ASSERT_TRUE(result.ok()) << io_error_display(result.error());
    EXPECT_EQ(test::read_file(dir_ + "/" + squatter), "someone else's\n");
    EXPECT_EQ(test::read_file(path), "new\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{squatter, "a.f90"}));
    EXPECT_EQ(counter.next.load(), 2u);

    // Every name it may try is taken: the write-back fails and touches none.
    TemporaryFileCounter taken;
    for (int n = 0; n < kTemporaryNameTries; ++n) make_file(temporary_file_name("a.f90", pid, n), "x\n", 0600);
    const auto refused = write_back_file(path, "newer\n", taken);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(test::read_file(path), "new\n");
    EXPECT_EQ(test::read_file(dir_ + "/" + squatter), "x\n");
    EXPECT_EQ(entries().size(), static_cast<std::size_t>(kTemporaryNameTries) + 1);
}

TEST_F(WriteBackTest, AMissingTargetIsAnErrorWithoutTouchingTheDirectory) {
    TemporaryFileCounter counter;
    const auto result = write_back_file(dir_ + "/missing.f90", "x\n", counter);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ENOENT);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(counter.next.load(), 0u);
}

FileIdentity identity_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return file_identity(info);
}

WriteBackItem item_as_read(const std::string& path, std::string_view text) {
    return WriteBackItem{path, identity_of(path), text};
}

// A target that is no longer the file that was read, when the write-back
// looks first (before its temporary file) or last (before the rename), is
// left as it now is, and so is everything the change brought.
TEST_F(WriteBackTest, ATargetChangedSinceItWasReadIsLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        std::string kept;  // the target's text afterwards
    };
    const std::string other = make_file("other.f90", "someone else's\n", 0644);
    const Case cases[] = {
        {"a line appended", [](const std::string& p) { std::ofstream(p, std::ios::app) << "edit\n"; }, "old\nedit\n"},
        {"rewritten, same size", [](const std::string& p) {
             std::ofstream(p) << "odl\n";
             const struct timespec later[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), later, 0);
         }, "odl\n"},
        {"replaced by another file", [this](const std::string& p) {
             make_file("swap.f90", "replacement\n", 0644);
             ::rename((dir_ + "/swap.f90").c_str(), p.c_str());
         }, "replacement\n"},
        {"swapped for a link", [](const std::string& p) {
             ::unlink(p.c_str());
             ::symlink("other.f90", p.c_str());
         }, "someone else's\n"},
    };
    for (const WriteBackStep step : {WriteBackStep::Create, WriteBackStep::Rename}) {
        for (const Case& c : cases) {
            const std::string path = make_file("a.f90", "old\n", 0644);
            const std::vector<WriteBackItem> items = {item_as_read(path, "new\n")};
            WriteBackFaults faults;
            faults.before_step = [&](WriteBackStep at, const std::string& target) {
                if (at == step) c.change(target);
            };
            TemporaryFileCounter counter;
            const auto result = write_back_files(items, counter, faults);
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error().index, 0u);
            EXPECT_EQ(result.error().error.kind, WriteBackErrorKind::Changed) << c.what;
            EXPECT_EQ(test::read_file(path), c.kept) << c.what;
            EXPECT_EQ(test::read_file(other), "someone else's\n") << c.what;
            EXPECT_EQ(entries(), (std::vector<std::string>{"a.f90", "other.f90"})) << c.what;
            ASSERT_EQ(::unlink(path.c_str()), 0);
        }
    }
}

// Renames follow list order: the files before a failing one hold their new
// texts, it and those after it their old ones, and the temporary files
// written ahead of the renames are gone.
TEST_F(WriteBackTest, AFailureStopsTheRenamesInListOrder) {
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) paths.push_back(make_file("f" + std::to_string(1000 + i) + ".f90", "old\n", 0644));
    std::vector<WriteBackItem> items;
    for (const std::string& path : paths) items.push_back(item_as_read(path, "new\n"));
    std::ofstream(paths[7], std::ios::app) << "edit\n";
    TemporaryFileCounter counter;
    const auto result = write_back_files(items, counter);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().index, 7u);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(test::read_file(paths[i]), i < 7 ? "new\n" : i == 7 ? "old\nedit\n" : "old\n") << i;
    }
    EXPECT_EQ(entries().size(), paths.size());

    // Without the edit, all of them, more than the writers run ahead.
    for (WriteBackItem& item : items) item.read_as = identity_of(item.path);
    TemporaryFileCounter fresh;
    ASSERT_TRUE(write_back_files(items, fresh).ok());
    for (const std::string& path : paths) EXPECT_EQ(test::read_file(path), "new\n");
    EXPECT_EQ(entries().size(), paths.size());
    EXPECT_EQ(fresh.next.load(), paths.size());
}

// Many files under a low limit of open descriptors: the old files held
// open while they are replaced never use them all up.
TEST_F(WriteBackTest, ManyFilesFitALowLimitOfOpenFiles) {
    std::vector<WriteBackItem> items;
    for (int i = 0; i < 600; ++i) {
        const std::string path = make_file("f" + std::to_string(1000 + i) + ".f90", "old\n", 0644);
        items.push_back(item_as_read(path, "new\n"));
    }
    const test::ChildEnd end = test::run_child([&] {
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 90;
        TemporaryFileCounter counter;
        const auto result = write_back_files(items, counter);
        if (result.ok()) return 0;
        return result.error().error.io.code.value_or(91);
    });
    ASSERT_TRUE(end.finished);
    ASSERT_TRUE(WIFEXITED(end.wait_status));
    EXPECT_EQ(WEXITSTATUS(end.wait_status), 0);
    for (const WriteBackItem& item : items) EXPECT_EQ(test::read_file(item.path), "new\n");
    EXPECT_EQ(entries().size(), items.size());
}

struct Owner {
    uid_t user;
    gid_t group;
    mode_t mode;
};

Owner owner_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return Owner{info.st_uid, info.st_gid, info.st_mode & 07777};
}

// Run as root, the new file belongs to whom the old one did, so its owner
// can still read it; where the owner cannot be kept, the set-user-ID and
// set-group-ID bits are not handed to the runner.
TEST_F(WriteBackTest, TheNewFileKeepsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file for another user";
    struct Case {
        mode_t mode;
        WriteBackStep failure;
        mode_t expected_mode;
        bool owner_kept;
    };
    const Case cases[] = {
        {0640, WriteBackStep::None, 0640, true},
        {06755, WriteBackStep::None, 06755, true},
        {06755, WriteBackStep::Chown, 0755, false},
        {0640, WriteBackStep::Chown, 0640, false},
    };
    for (const Case& c : cases) {
        const std::string path = make_file("a.f90", "old\n", 0600);
        ASSERT_EQ(::chown(path.c_str(), 12345, 23456), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        TemporaryFileCounter counter;
        const auto result = write_back_file(path, "new\n", counter, c.failure);
        ASSERT_TRUE(result.ok()) << io_error_display(result.error());
        EXPECT_EQ(test::read_file(path), "new\n");
        const Owner now = owner_of(path);
        EXPECT_EQ(now.mode, c.expected_mode) << std::oct << c.mode;
        EXPECT_EQ(now.user == 12345 && now.group == 23456, c.owner_kept) << std::oct << c.mode;
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// Renaming needs only a writable directory; a file its user may not write
// is left alone all the same (run as an ordinary user: root may write it).
TEST_F(WriteBackTest, AFileTheUserMayNotWriteIsLeftAlone) {
    const std::string path = make_file("ro.f90", "old\n", 0444);
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    const test::ChildEnd end = test::run_child([&] {
        if (!test::drop_root_privileges()) return 90;
        TemporaryFileCounter counter;
        const auto result = write_back_file(path, "new\n", counter);
        return result.ok() ? 0 : *result.error().code == EACCES ? 13 : 91;
    });
    ASSERT_TRUE(end.finished);
    ASSERT_TRUE(WIFEXITED(end.wait_status));
    EXPECT_EQ(WEXITSTATUS(end.wait_status), 13);
    EXPECT_EQ(test::read_file(path), "old\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"ro.f90"});
}

// A signal that ends the process (an interrupt, a closed terminal, a quit
// key, a timer, a limit) while temporary files are being written: they are
// removed, and the process ends by the signal. The child is held at a known
// point (a temporary file written, not yet synced) until the signal comes.
TEST_F(WriteBackTest, AnEndingSignalRemovesTheTemporaryFilesAndEndsByTheSignal) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                    SIGXCPU}) {
        std::vector<std::string> paths;
        for (const char* name : {"a.f90", "b.f90", "c.f90"}) paths.push_back(make_file(name, "old\n", 0644));
        int ready[2];
        int hold[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(hold), 0);
        const pid_t child = test::start_child([&] {
            ::close(ready[0]);
            ::close(hold[1]);
            const rlimit no_core{0, 0};  // SIGQUIT and SIGXCPU would dump one
            ::setrlimit(RLIMIT_CORE, &no_core);
            std::vector<WriteBackItem> items;
            for (const std::string& path : paths) items.push_back(WriteBackItem{path, std::nullopt, "new\n"});
            WriteBackFaults faults;
            faults.before_step = [&](WriteBackStep step, const std::string& target) {
                if (step != WriteBackStep::Sync || target != paths[0]) return;
                char byte = 1;
                if (::write(ready[1], &byte, 1) != 1) return;
                while (::read(hold[0], &byte, 1) != 0) {
                }
            };
            TemporaryFileCounter counter;
            return write_back_files(items, counter, faults).ok() ? 0 : 1;
        });
        ::close(ready[1]);
        ::close(hold[0]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_GE(entries().size(), 4u);  // a temporary file at least
        ASSERT_EQ(::kill(child, signal_number), 0);
        const test::ChildEnd end = test::wait_child(child);
        ::close(ready[0]);
        ::close(hold[1]);
        ASSERT_TRUE(end.finished);
        ASSERT_TRUE(WIFSIGNALED(end.wait_status)) << end.wait_status;
        EXPECT_EQ(WTERMSIG(end.wait_status), signal_number);
        EXPECT_EQ(entries(), (std::vector<std::string>{"a.f90", "b.f90", "c.f90"})) << strsignal(signal_number);
        for (const std::string& path : paths) EXPECT_EQ(test::read_file(path), "old\n");
    }
}

}  // namespace
}  // namespace kelvarine

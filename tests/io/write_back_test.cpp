#include "io/write_back.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    EXPECT_EQ(counter.next, 1u);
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

TEST_F(WriteBackTest, AnExistingTemporaryNameIsNeitherReusedNorRemoved) {
    const std::string path = make_file("a.f90", "old\n", 0644);
    const std::string squatter = temporary_file_name("a.f90", static_cast<long>(::getpid()), 0);
    make_file(squatter, "someone else's\n", 0600);
    TemporaryFileCounter counter;
    const auto result = write_back_file(path, "new\n", counter);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, EEXIST);
    EXPECT_EQ(test::read_file(dir_ + "/" + squatter), "someone else's\n");
    EXPECT_EQ(test::read_file(path), "old\n");
}

TEST_F(WriteBackTest, AMissingTargetIsAnErrorWithoutTouchingTheDirectory) {
    TemporaryFileCounter counter;
    const auto result = write_back_file(dir_ + "/missing.f90", "x\n", counter);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ENOENT);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(counter.next, 0u);
}

}  // namespace
}  // namespace kelvarine

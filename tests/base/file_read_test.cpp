/*
 * Exercises reading a whole regular file under a byte limit. read_regular_file returns the bytes
 * together with a file identity that matches whether the file is reached directly or through a
 * symlinked directory. On failure it reports a FileReadFailure kind: missing paths, files that are
 * not regular, and sizes at or over the limit each have their own kind. The lower-level
 * open_regular_file and read_to_end steps are also driven directly, to show that a file growing
 * after it was opened is still cut off.
 */
#include "base/file_read.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace kelvarine {
namespace {

using test::ScratchDir;

TEST(ReadRegularFile, BytesAndIdentityAgreeThroughLinks) {
    ScratchDir dir;
    const std::string path = dir.write("src/a.inc", "integer :: n\r\n");
    dir.make_link("src", "via");
    auto direct = read_regular_file(path, 1 << 20);
    auto linked = read_regular_file(dir / "via/a.inc", 1 << 20);
    ASSERT_TRUE(direct.ok());
    ASSERT_TRUE(linked.ok());
    EXPECT_EQ(direct->bytes, "integer :: n\r\n");
    EXPECT_EQ(direct->id, linked->id);
    EXPECT_EQ(file_id_at(dir / "via/a.inc"), direct->id);
    // A directory has an identity distinct from a file inside it, and a path that does not exist
    // yields no identity rather than an error.
    EXPECT_NE(file_id_at(dir / "src"), direct->id);
    EXPECT_EQ(file_id_at(dir / "absent"), std::nullopt);
}

TEST(ReadRegularFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    ScratchDir dir;
    dir.make_dir("a_directory");
    const std::string fifo = dir / "a_fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        FileReadFailure failure;
    };
    // A missing name and a missing parent directory both count as Missing; a directory, a FIFO and
    // a device all count as NotRegular; a name with an embedded NUL byte, which no file can have,
    // also comes back as Missing.
    const Case cases[] = {
        {dir / "absent.inc", FileReadFailure::Missing},
        {dir / "absent/under.inc", FileReadFailure::Missing},
        {dir / "a_directory", FileReadFailure::NotRegular},
        {fifo, FileReadFailure::NotRegular},  // no writer: opening must not wait for one
        {"/dev/zero", FileReadFailure::NotRegular},
        {std::string("a\0b", 3), FileReadFailure::Missing},
    };
    for (const Case& c : cases) {
        auto read = read_regular_file(c.path, 1 << 20);
        ASSERT_FALSE(read.ok()) << c.path;
        EXPECT_EQ(read.error().failure, c.failure) << c.path;
    }
}

TEST(ReadRegularFile, ALimitRefusesBeforeReadingAndWhileReading) {
    ScratchDir dir;
    const std::string path = dir.write("big.inc", std::string(100, 'x'));
    // The limit is exclusive: the 100-byte file passes with a limit of 101 and fails with a limit
    // of 100.
    EXPECT_TRUE(read_regular_file(path, 101).ok());
    auto at_limit = read_regular_file(path, 100);
    ASSERT_FALSE(at_limit.ok());
    EXPECT_EQ(at_limit.error().failure, FileReadFailure::TooLarge);

    // A file that grew after its status was taken is cut off by the reading.
    auto opened = open_regular_file(path);
    ASSERT_TRUE(opened.ok());
    opened->remaining = 0;
    std::string text;
    // read_to_end gets a 50-byte limit on a 100-byte file, so it must stop partway, report
    // TooLarge, and leave fewer than 50 bytes in text.
    auto grown = read_to_end(opened->fd, 50, text);
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.error().failure, FileReadFailure::TooLarge);
    EXPECT_LT(text.size(), 50u);
}

}  // namespace
}  // namespace kelvarine

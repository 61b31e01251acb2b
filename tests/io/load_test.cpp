/*
 * Exercises the loading layer: reading one Fortran file with its resolved path and source form,
 * reading a descriptor up to a byte limit, and loading target and project paths into one source
 * set. Each test builds real files in a ScratchDir, using shell commands for links, FIFOs and
 * sparse files, then checks the result or the rendered error text. The set tests rely on targets
 * being taken before project paths, on each resolved file loading once, and on ids and positions
 * following that order for one reader or several. The last tests pin the elapsed-time text and the
 * profile lines built from it.
 */
#include <filesystem>
#include "io/load.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "io/scratch.hpp"
#include "support/fixtures.hpp"

namespace kelvarine {
namespace {

using test::ScratchDir;
using test::shell;
using test::shell_quote;
using test::write_text;

TEST(ReadSourceFile, ReadsBytesCanonicalPathAndForm) {
    ScratchDir dir;
    const std::string free_text = test::read_fixture("io/free_source.f90");
    const std::string fixed_text = test::read_fixture("io/fixed_source.f");
    write_text(dir / "src/a.f90", free_text);
    write_text(dir / "src/old.f", fixed_text);
    // The link is relative, so dir/via/./a.f90 reaches src/a.f90 through a linked directory and a
    // dot component, and the expected path is the resolved one.
    shell("ln -s src " + shell_quote(dir / "via"));

    auto free_source = read_source_file(dir / "via/./a.f90", false);
    ASSERT_TRUE(free_source.ok()) << run_error_display(free_source.error());
    // An ok result may still hold no value, which is how a missing file is reported, so presence
    // is asserted separately.
    ASSERT_TRUE(free_source->has_value());
    EXPECT_EQ((*free_source)->path, dir / "src/a.f90");
    EXPECT_EQ((*free_source)->text, free_text);
    EXPECT_FALSE((*free_source)->fixed);

    auto fixed_source = read_source_file(dir / "src/old.f", false);
    ASSERT_TRUE(fixed_source.ok());
    ASSERT_TRUE(fixed_source->has_value());
    EXPECT_TRUE((*fixed_source)->fixed);

    // The second argument set to true overrides the suffix: old.f, reported fixed a moment
    // earlier, now comes back free-form.
    auto forced = read_source_file(dir / "src/old.f", true);
    ASSERT_TRUE(forced.ok());
    EXPECT_FALSE((*forced)->fixed);
}

// Missing files, even under missing directories, are not errors but ok results holding nothing,
// while an existing non-regular file with a Fortran suffix is an error.
TEST(ReadSourceFile, RefusalsAndMissingFiles) {
    ScratchDir dir;
    shell("mkdir " + shell_quote(dir / "src.f90"));
    shell("mkfifo " + shell_quote(dir / "pipe.f90"));
    write_text(dir / "notes.txt", "text\n");

    auto missing = read_source_file(dir / "absent.f90", false);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());

    auto missing_under_missing = read_source_file(dir / "no/such/dir/x.f90", false);
    ASSERT_TRUE(missing_under_missing.ok());
    EXPECT_FALSE(missing_under_missing->has_value());

    auto directory = read_source_file(dir / "src.f90", false);
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(run_error_display(directory.error()), "Fortran source file is not a regular file: " + dir / "src.f90");

    // A FIFO without a writer: refused at once instead of waiting forever.
    auto fifo = read_source_file(dir / "pipe.f90", false);
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(run_error_display(fifo.error()), "Fortran source file is not a regular file: " + dir / "pipe.f90");

    // The suffix rule comes first, even for a file that does not exist.
    for (const std::string& path : {dir / "notes.txt", dir / "absent.txt"}) {
        auto wrong = read_source_file(path, false);
        ASSERT_FALSE(wrong.ok());
        EXPECT_EQ(run_error_display(wrong.error()),
                  "expected a free-form Fortran source (suffix match is case-insensitive: .f, .f03, .f08, .f18, "
                  ".f23, .f90, .f95, .fpp, .pf): " +
                      path);
    }
}

TEST(ReadSourceFile, AFileOfFourGibibytesIsRefusedUnread) {
    ScratchDir dir;
    // A sparse file takes no space; the size alone refuses it.
    shell("truncate -s 4G " + shell_quote(dir / "huge.f90"));
    auto huge = read_source_file(dir / "huge.f90", false);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(run_error_display(huge.error()), dir / "huge.f90" + ": input exceeds the 4 GiB limit");
}

// Standard input has no size to check first: reading itself stops at the
// limit, so an endless stream cannot exhaust memory.
TEST(ReadDescriptor, AStreamThatReachesTheLimitIsRefusedAsItIsRead) {
    // Ten bytes go through the pipe. A limit of 11 lets them through, a limit of 10 is refused, so
    // reaching the limit exactly already counts as exceeding it, and a limit of 4 stops partway.
    // The message names 4 GiB whatever limit is passed.
    struct Case {
        std::uint64_t limit;
        bool refused;
    };
    for (const Case c : {Case{11, false}, Case{10, true}, Case{4, true}}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], "0123456789", 10), 10);
        ::close(fds[1]);
        std::string text;
        auto read = read_descriptor(fds[0], c.limit, "<stdin>", text);
        ::close(fds[0]);
        EXPECT_EQ(!read.ok(), c.refused) << c.limit;
        if (c.refused) {
            EXPECT_EQ(run_error_display(read.error()), "<stdin>: input exceeds the 4 GiB limit");
            EXPECT_EQ(read.error().kind, RunErrorKind::Located);  // the entry's status 1
        } else {
            EXPECT_EQ(text, "0123456789");
        }
    }
}

// A regular file is sized first and read from where the descriptor stands;
// a pipe is read in steps until it ends, however much it holds.
TEST(ReadDescriptor, RegularFilesFromTheirPositionAndPipesOfAnyLength) {
    ScratchDir dir;
    std::string big;
    // Lines "x = 0", "x = 1" and so on are appended until the text reaches 300000 bytes, so the
    // pipe half of the test needs many writes and reads.
    for (int i = 0; big.size() < 300000; ++i) big += "x = " + std::to_string(i) + "\n";
    write_text(dir / "a.f90", big);

    // Offsets 0, 5 and the file's end; at the end the expected text is empty, so the read must
    // begin at the descriptor's current offset and not at the start of the file.
    for (const off_t position : {off_t{0}, off_t{5}, static_cast<off_t>(big.size())}) {
        const int fd = ::open((dir / "a.f90").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, position, SEEK_SET), position);
        std::string text;
        auto read = read_descriptor(fd, kInputLimit, "<stdin>", text);
        ::close(fd);
        ASSERT_TRUE(read.ok());
        EXPECT_TRUE(text == big.substr(static_cast<std::size_t>(position))) << position;
    }

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The writer runs on its own thread because a pipe holds only a bounded amount: written from
    // this thread before reading, it would block once full. It sends at most 1000 bytes per write
    // and closes its end so the read ends.
    std::thread writer([&] {
        for (std::size_t done = 0; done < big.size();) {
            const ssize_t wrote = ::write(fds[1], big.data() + done, std::min<std::size_t>(big.size() - done, 1000));
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        ::close(fds[1]);
    });
    std::string text;
    auto read = read_descriptor(fds[0], kInputLimit, "<stdin>", text);
    // Joined only after read_descriptor returns, since the read is what drains the pipe and lets
    // the writer finish.
    writer.join();
    ::close(fds[0]);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(text == big);
}

// The same size refusal through an open descriptor; text stays empty, showing nothing was read
// into it.
TEST(ReadDescriptor, ARegularFileOfFourGibibytesIsRefusedUnread) {
    ScratchDir dir;
    shell("truncate -s 4G " + shell_quote(dir / "huge.f90"));
    const int fd = ::open((dir / "huge.f90").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string text;
    auto read = read_descriptor(fd, kInputLimit, "<stdin>", text);
    ::close(fd);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(run_error_display(read.error()), "<stdin>: input exceeds the 4 GiB limit");
    EXPECT_TRUE(text.empty());
}

// Two free-form sources, a.f90 and b.f90, and the fixed-form old.f.
void write_mixed_sources(const ScratchDir& dir) {
    write_text(dir / "a.f90", "program a\nend program a\n");
    write_text(dir / "b.f90", "module b\nend module b\n");
    write_text(dir / "old.f", test::read_fixture("io/fixed_source.f"));
}

// Targets come first and each resolved file loads once: ./b.f90 and the doubled separator reach
// b.f90, and the repeat of old.f adds nothing. The missing project path gone.f90 is dropped
// without error, so ids run 0, 1, 2 in first-seen order.
TEST(LoadSources, EachDistinctPathOnceTargetsFirst) {
    ScratchDir dir;
    write_mixed_sources(dir);
    SelectedPaths selected;
    selected.targets = {dir / "b.f90", dir / "old.f", dir / "./b.f90"};
    selected.project = {dir / "a.f90", dir.path() + "//b.f90", dir / "gone.f90", dir / "old.f"};

    auto set = load_sources(selected, false, false);
    ASSERT_TRUE(set.ok()) << run_error_display(set.error());
    ASSERT_EQ(set->sources.size(), 3u);
    EXPECT_EQ(set->sources[0].path, dir / "b.f90");
    EXPECT_EQ(set->sources[1].path, dir / "old.f");
    EXPECT_EQ(set->sources[2].path, dir / "a.f90");
    EXPECT_EQ(find_source_id(*set, dir / "./b.f90"), 0u);
    EXPECT_EQ(find_source_id(*set, dir / "a.f90"), 2u);
    EXPECT_FALSE(find_source_id(*set, dir / "gone.f90").has_value());

    // Targets keep every written spelling. The project list loses gone.f90 and also old.f, and the
    // mapping gives no id for old.f, so targets map to {0, 0} for b.f90 and ./b.f90 while the
    // project maps to {2, 0}.
    retain_loaded_paths(selected, *set);
    EXPECT_EQ(selected.targets, (std::vector<std::string>{dir / "b.f90", dir / "old.f", dir / "./b.f90"}));
    EXPECT_EQ(selected.project, (std::vector<std::string>{dir / "a.f90", dir.path() + "//b.f90"}));
    EXPECT_EQ(map_paths_to_source_ids(selected.targets, *set), (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(map_paths_to_source_ids(selected.project, *set), (std::vector<std::size_t>{2, 0}));
}

// Each source read goes to the follow-up once, on whichever reader read it,
// with the position its id's entry in `positions` names.
TEST(LoadSources, TheFollowUpSeesEachSourceReadAtItsPosition) {
    ScratchDir dir;
    write_mixed_sources(dir);
    SelectedPaths selected;
    selected.targets = {dir / "b.f90", dir / "old.f", dir / "./b.f90"};
    selected.project = {dir / "gone.f90", dir / "a.f90", dir.path() + "//b.f90", dir / "old.f"};
    // With several readers the follow-up may run on different threads, so the map is guarded; a
    // second call for one position makes emplace return false and fails the expectation.
    for (std::size_t readers : {1u, 4u}) {
        std::mutex guard;
        std::map<std::size_t, std::string> seen;
        const ReadFollowUp follow_up = [&](std::size_t position, const LoadedSource& source) {
            const std::lock_guard<std::mutex> lock(guard);
            EXPECT_TRUE(seen.emplace(position, source.path).second) << position;
        };
        auto set = load_sources(selected, false, false, readers, follow_up);
        ASSERT_TRUE(set.ok()) << run_error_display(set.error());
        EXPECT_EQ(set->positions, (std::vector<std::size_t>{0, 1, 3}));
        const std::map<std::size_t, std::string> expected = {
            {0, dir / "b.f90"}, {1, dir / "old.f"}, {3, dir / "a.f90"}};
        EXPECT_EQ(seen, expected);
    }
}

// The third argument tolerates a missing target: the strict load fails with a plain message, the
// tolerant one drops gone.f90 and keeps a.f90.
TEST(LoadSources, AMissingTargetIsAnErrorUnlessTolerated) {
    ScratchDir dir;
    write_text(dir / "a.f90", "end\n");
    SelectedPaths selected;
    selected.targets = {dir / "a.f90", dir / "gone.f90"};

    auto strict = load_sources(selected, false, false);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(run_error_display(strict.error()), "Fortran source file does not exist: " + dir / "gone.f90");
    EXPECT_EQ(strict.error().kind, RunErrorKind::Message);

    auto tolerant = load_sources(selected, false, true);
    ASSERT_TRUE(tolerant.ok());
    EXPECT_EQ(tolerant->sources.size(), 1u);
}

// A project source that cannot be read (a directory or a FIFO where a
// tracked file was, a loop of links, a path through a file) is left out and
// recorded with its reason, on one reader or many; the same path as a target
// ends the load, and a refusal of the system names the path.
TEST(LoadSources, AnUnreadableProjectSourceIsSkippedAndAnUnreadableTargetIsNamed) {
    ScratchDir dir;
    write_text(dir / "a.f90", "program a\nend program a\n");
    write_text(dir / "z.f90", "module z\nend module z\n");
    write_text(dir / "file.f90", "end\n");
    std::filesystem::create_directory(dir / "dir.f90");
    shell("mkfifo " + shell_quote(dir / "pipe.f90"));
    // The link names itself, so resolving it fails with the too-many-links error instead of
    // reaching any file.
    shell("ln -s loop.f90 " + shell_quote(dir / "loop.f90"));
    struct Case {
        std::string path;
        std::string reason;        // as the project source is skipped for
        std::string target_error;  // as the target ends the load
    };
    const Case cases[] = {
        {dir / "dir.f90", "not a regular file", "Fortran source file is not a regular file: " + dir / "dir.f90"},
        {dir / "pipe.f90", "not a regular file", "Fortran source file is not a regular file: " + dir / "pipe.f90"},
        {dir / "loop.f90", "Too many levels of symbolic links (os error 40)",
         dir / "loop.f90" + ": Too many levels of symbolic links (os error 40)"},
        {dir / "file.f90/x.f90", "Not a directory (os error 20)",
         dir / "file.f90/x.f90" + ": Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        SelectedPaths selected;
        selected.targets = {dir / "a.f90"};
        // a.f90 is both target and project path, so it loads once and z.f90 becomes source 1
        // whatever happens to the bad path between them.
        selected.project = {dir / "a.f90", c.path, dir / "z.f90"};
        for (const std::size_t readers : {1u, 4u}) {
            auto set = load_sources(selected, false, false, readers);
            ASSERT_TRUE(set.ok()) << c.path << ": " << run_error_display(set.error());
            ASSERT_EQ(set->sources.size(), 2u) << c.path;
            EXPECT_EQ(set->sources[1].path, dir / "z.f90");
            ASSERT_EQ(set->skipped.size(), 1u) << c.path;
            EXPECT_EQ(set->skipped[0].path, c.path);
            EXPECT_EQ(set->skipped[0].reason, c.reason);
            EXPECT_FALSE(find_source_id(*set, c.path).has_value());
        }
        SelectedPaths as_target;
        as_target.targets = {dir / "a.f90", c.path};
        as_target.project = {dir / "z.f90"};
        // Tolerating missing targets does not cover these: an unreadable target still fails the
        // whole load.
        auto failed = load_sources(as_target, false, true);
        ASSERT_FALSE(failed.ok()) << c.path;
        EXPECT_EQ(run_error_display(failed.error()), c.target_error);
    }
    // The notice shows the path relative to the given base, after the program prefix.
    const SkippedSource skipped{dir / "sub/pipe.f90", "not a regular file"};
    EXPECT_EQ(skipped_source_notice(skipped, std::string_view(dir.path())),
              "kelvarine: sub/pipe.f90: skipped for the project context: not a regular file\n");
}

// Each loaded source's path is the one the system resolves for the path as
// written, however it reaches the file: through linked directories, dot
// components, repeated separators, file links, relative to the current
// directory; a dangling link is a missing file. Readers that met a directory
// before resolve it the same way again.
TEST(LoadSources, EachPathIsResolvedAsTheSystemResolvesIt) {
    ScratchDir dir;
    write_text(dir / "src/a.f90", "program a\nend program a\n");
    write_text(dir / "src/deep/b.f90", "module b\nend module b\n");
    shell("ln -s src " + shell_quote(dir / "via"));
    shell("ln -s src/a.f90 " + shell_quote(dir / "l.f90"));
    shell("ln -s l.f90 " + shell_quote(dir / "ll.f90"));
    shell("ln -s nowhere.f90 " + shell_quote(dir / "dangling.f90"));
    // The relative entries in the list below resolve against the current directory, so the test
    // moves into the scratch directory for its duration.
    test::ScopedCwd cwd(dir.path());
    const std::vector<std::string> paths = {
        dir / "src/a.f90",      dir / "via/a.f90",       dir / "via/./deep/../a.f90", dir.path() + "//src///deep/b.f90",
        dir / "l.f90",          dir / "ll.f90",          dir / "src/deep/../a.f90",   dir / "via/deep/b.f90",
        "src/a.f90",            "via/deep/b.f90",        "./l.f90",                   "l.f90",
        "src/../src/a.f90",     dir / "dangling.f90",    "dangling.f90",
    };
    SelectedPaths selected;
    selected.targets = {dir / "src/deep/b.f90"};
    selected.project = paths;
    for (const std::size_t readers : {1u, 3u}) {
        auto set = load_sources(selected, false, false, readers);
        ASSERT_TRUE(set.ok()) << run_error_display(set.error());
        for (const std::string& path : paths) {
            // The system's realpath is the reference: it returns null for the dangling links, and
            // then no id may exist. Its buffer is heap-allocated and freed here.
            char* real = ::realpath(path.c_str(), nullptr);
            const std::optional<std::size_t> id = find_source_id(*set, path);
            if (real == nullptr) {
                EXPECT_FALSE(id.has_value()) << path;
                continue;
            }
            const std::string expected(real);
            std::free(real);
            ASSERT_TRUE(id.has_value()) << path;
            EXPECT_EQ(set->sources[*id].path, expected) << path;
        }
    }
}

// Several readers must give the set and the error of one reader: sources in
// path order, and of several failures the first in that order.
TEST(LoadSources, SeveralReadersGiveWhatOneReaderGives) {
    ScratchDir dir;
    std::vector<std::string> paths;
    // Forty targets give each of eight readers several files, so result order cannot depend on
    // which reader finishes first.
    for (int i = 0; i < 40; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i) + ".f90"));
        write_text(paths.back(), "program p" + std::to_string(i) + "\nend program\n");
    }
    SelectedPaths selected;
    selected.targets = paths;
    auto one = load_sources(selected, false, false, 1);
    auto many = load_sources(selected, false, false, 8);
    ASSERT_TRUE(one.ok() && many.ok());
    ASSERT_EQ(many->sources.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(many->sources[i].path, one->sources[i].path);
        EXPECT_EQ(many->sources[i].text, one->sources[i].text);
        // Ids follow target order, so the i-th path maps to id i.
        EXPECT_EQ(find_source_id(*many, paths[i]), i);
    }

    // A missing target at 5 comes before the directory at 30; without the
    // missing one, the directory is the error.
    std::filesystem::create_directory(dir / "dir.f90");
    selected.targets[5] = dir / "gone.f90";
    selected.targets[30] = dir / "dir.f90";
    // Strict, the missing file at index 5 is the first failure in path order. Tolerant, it is
    // skipped, and the directory at 30 becomes the error.
    for (const std::size_t readers : {1u, 3u, 8u}) {
        auto failed = load_sources(selected, false, false, readers);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(run_error_display(failed.error()), "Fortran source file does not exist: " + dir / "gone.f90");
        auto tolerated = load_sources(selected, false, true, readers);
        ASSERT_FALSE(tolerated.ok());
        EXPECT_EQ(run_error_display(tolerated.error()),
                  "Fortran source file is not a regular file: " + dir / "dir.f90");
    }
}

// Below 1000 ns the count stays in nanoseconds; from there the largest whole unit is used with
// trailing fraction zeros trimmed. So 3250 ns gives 3.25 of the next unit up, 61000000001 ns keeps
// all nine digits since the last one is nonzero, and -5 ns clamps to 0ns.
TEST(FormatElapsed, LargestWholeUnitWithoutTrailingZeros) {
    using std::chrono::nanoseconds;
    struct Case {
        long long ns;
        const char* text;
    };
    const Case cases[] = {
        {0, "0ns"},
        {250, "250ns"},
        {999, "999ns"},
        {1000, "1\xC2\xB5s"},
        {3000, "3\xC2\xB5s"},
        {3250, "3.25\xC2\xB5s"},
        {12345678, "12.345678ms"},
        {1000000, "1ms"},
        {1500000000, "1.5s"},
        {61000000001, "61.000000001s"},
        {-5, "0ns"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_elapsed(nanoseconds(c.ns)), c.text) << c.ns;
}

TEST(ProfileTexts, CountsAndNames) {
    SelectedPaths selected;
    selected.targets = {"a.f90", "b.f90"};
    selected.project = {"b.f90", "c.f90", "a.f90/"};
    // Targets and project are counted as written: 2 and 3 entries.
    EXPECT_EQ(discovery_profile_text(std::chrono::nanoseconds(1500), selected),
              "discovery=1.5\xC2\xB5s targets=2 project=3 loaded-set=3");
    // 2000000 ns is a whole number of milliseconds, so no fraction follows 2ms; sources=4 echoes
    // the count passed.
    EXPECT_EQ(read_profile_text(std::chrono::nanoseconds(2000000), 4), "read=2ms sources=4");
    EXPECT_EQ(analysis_profile_text(std::chrono::nanoseconds(7)), "analysis=7ns");
}

}  // namespace
}  // namespace kelvarine

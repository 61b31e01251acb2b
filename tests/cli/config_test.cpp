/*
 * Tests configuration discovery, the explicit --config choice and the loading of one configuration
 * file, each in a fresh ScratchDir so no test sees another's files. settle_configuration picks a
 * start directory from the targets or the stdin filename and walks upward, trying .kelvarine.toml,
 * .quindle.toml and pyproject.toml in each directory; the tests check which file wins, which files
 * end or stop the walk, and how links are bounded by the checkout top. load_configuration is
 * checked against every refusal message, against unreadable or non-regular files, and for the
 * order in which keys apply and the value forms it accepts.
 */
#include "cli/config.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "cli/entry.hpp"
#include "support/child_process.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine {
namespace {

using test::ScratchDir;

// Expectations compare the whole user-facing text that format_error_display renders, not the
// error's fields, so a wording change shows up here.
std::string message(const FormatError& error) { return format_error_display(error); }

// The settings a layer gives on its own.
Settings settings_of(const OptionLayer& layer) { return layer_settings(layer, OptionLayer{}); }

// On failure this records a non-fatal test failure with the message and returns an empty layer, so
// the test goes on and its later comparisons fail as well.
OptionLayer settle(const ScratchDir& tree, const std::string& cwd, RunOptions options = {},
                   ConfigurationChoice choice = {}) {
    // With cwd "" the start is the scratch root itself; the last check of the first discovery test
    // relies on that.
    auto layer = settle_configuration(choice, options, tree / cwd);
    if (!layer) {
        ADD_FAILURE() << message(layer.error());
        return OptionLayer{};
    }
    return std::move(layer.value());
}

// Returns "" when the configuration is accepted, so comparing it with an expected message fails
// visibly instead of passing on an empty text.
std::string settle_refusal(const ScratchDir& tree, const std::string& cwd, RunOptions options = {},
                           ConfigurationChoice choice = {}) {
    auto layer = settle_configuration(choice, options, tree / cwd);
    if (layer) return "";
    return message(layer.error());
}

// In each directory the first existing name wins: a holds all three names and gives 1, b lacks
// .kelvarine.toml and gives 2, c has only pyproject.toml and gives 3, and the root gives 4.
TEST(ConfigurationDiscovery, FileNamesAreTriedInOrderInEachDirectory) {
    ScratchDir tree;
    tree.write("a/.kelvarine.toml", "line-length = 1\n");
    tree.write("a/.quindle.toml", "line-length = 2\n");
    tree.write("a/pyproject.toml", "[tool.kelvarine]\nline-length = 3\n");
    tree.write("b/.quindle.toml", "line-length = 2\n");
    tree.write("b/pyproject.toml", "[tool.kelvarine]\nline-length = 3\n");
    tree.write("c/pyproject.toml", "[tool.kelvarine]\nline-length = 3\n");
    // The empty .keep file only makes the directories d and e exist, so c/d/e finds nothing
    // locally and walks up to c.
    tree.write("c/d/e/.keep", "");
    tree.write(".kelvarine.toml", "line-length = 4\n");
    EXPECT_EQ(settings_of(settle(tree, "a")).line_length, 1u);
    EXPECT_EQ(settings_of(settle(tree, "b")).line_length, 2u);
    EXPECT_EQ(settings_of(settle(tree, "c")).line_length, 3u);
    EXPECT_EQ(settings_of(settle(tree, "c/d/e")).line_length, 3u);  // the nearest directory wins
    EXPECT_EQ(settings_of(settle(tree, "")).line_length, 4u);
}

// A .kelvarine.toml holding only a comment is still a found configuration: the result is the empty
// layer, and neither sub's pyproject value 3 nor the root's 4 is taken.
TEST(ConfigurationDiscovery, EmptyKelvarineFileEndsTheSearch) {
    ScratchDir tree;
    tree.write(".kelvarine.toml", "line-length = 4\n");
    tree.write("sub/.kelvarine.toml", "# only a comment\n");
    tree.write("sub/pyproject.toml", "[tool.kelvarine]\nline-length = 3\n");
    EXPECT_EQ(settle(tree, "sub"), OptionLayer{});
}

TEST(ConfigurationDiscovery, PyprojectWithoutEntriesIsPassedOver) {
    // Each document lacks usable [tool.kelvarine] entries: no table, an empty table, empty arrays,
    // a false flag, or a `tool` that is no table at all. The walk then goes on to the root's
    // .quindle.toml and gets 7.
    const char* empty_tables[] = {
        "[project]\nname = \"x\"\n",
        "[tool.kelvarine]\n",
        "[tool.kelvarine]\nexclude = []\n",
        "[tool.kelvarine]\nno-submodules = false\n",
        "[tool.kelvarine]\ndefine = []\n",
        "tool = 3\n",
    };
    for (const char* document : empty_tables) {
        ScratchDir tree;
        tree.write(".quindle.toml", "line-length = 7\n");
        tree.write("sub/pyproject.toml", document);
        EXPECT_EQ(settings_of(settle(tree, "sub")).line_length, 7u) << document;
    }
    // By contrast, a true flag counts as an entry, so this pyproject.toml is used and its
    // no_submodules is set.
    ScratchDir used;
    used.write(".quindle.toml", "line-length = 7\n");
    used.write("sub/pyproject.toml", "[tool.kelvarine]\nno-submodules = true\n");
    EXPECT_EQ(settle(used, "sub").no_submodules, TriState::True);
}

// Only regular files count: a directory, a FIFO (which would block a
// reader), a dangling link or a loop of links under a configuration name is
// passed over, while a link to a regular file is followed.
TEST(ConfigurationDiscovery, NamesThatAreNoRegularFilesArePassedOver) {
    ScratchDir tree;
    tree.write(".kelvarine.toml", "line-length = 4\n");
    tree.make_dir("sub/.kelvarine.toml");
    // The FIFO must really exist, or the walk would not meet it and the expectation below would
    // prove nothing.
    ASSERT_EQ(::mkfifo((tree / "sub/.quindle.toml").c_str(), 0644), 0);
    std::filesystem::create_symlink("missing.toml", tree / "sub/pyproject.toml");
    // sub holds a directory, a FIFO and a dangling link under the three names; all are skipped,
    // and the root's 4 is found.
    EXPECT_EQ(settings_of(settle(tree, "sub")).line_length, 4u);

    tree.make_dir("looped");
    // These two links point at each other, so resolving either never reaches a file; both are
    // passed over.
    std::filesystem::create_symlink(".quindle.toml", tree / "looped/.kelvarine.toml");
    std::filesystem::create_symlink(".kelvarine.toml", tree / "looped/.quindle.toml");
    tree.write("looped/real.toml", "[tool.kelvarine]\nline-length = 5\n");
    std::filesystem::create_symlink("real.toml", tree / "looped/pyproject.toml");
    // pyproject.toml is a link to a regular file in the same directory, so it is followed and
    // gives 5.
    EXPECT_EQ(settings_of(settle(tree, "looped")).line_length, 5u);
}

// A configuration the search finds as a symbolic link must lead inside the
// checkout that holds its directory, or, outside any checkout, inside that
// directory; one that leads out is refused (the search does not go on), and
// the refusal names the file and the bound, nothing of the file's text. A
// file named with --config is the user's choice and may lie anywhere.
TEST(ConfigurationDiscovery, LinksOutOfTheCheckoutAreRefused) {
    ScratchDir tree;
    tree.write("outside/k.toml", "line-length = 9\n");
    tree.write("repo/shared/k.toml", "line-length = 8\n");
    // This value 7 would be found by walking up from repo/out or repo/environ; the refusals below
    // show that a refused link ends the walk instead.
    tree.write("repo/.quindle.toml", "line-length = 7\n");
    tree.make_dir("repo/out");
    std::filesystem::create_symlink("../../outside/k.toml", tree / "repo/out/.kelvarine.toml");
    tree.make_dir("repo/in");
    std::filesystem::create_symlink("../shared/k.toml", tree / "repo/in/.kelvarine.toml");
    tree.make_dir("repo/environ");
    std::filesystem::create_symlink("/proc/self/environ", tree / "repo/environ/pyproject.toml");
    tree.make_dir("repo/shared/near");
    std::filesystem::create_symlink("../k.toml", tree / "repo/shared/near/.kelvarine.toml");
    tree.write("repo/shared/here.toml", "line-length = 6\n");
    std::filesystem::create_symlink("here.toml", tree / "repo/shared/.kelvarine.toml");

    const std::string repo = tree / "repo";
    // Reports repo as the checkout top for repo itself and for any directory under it, and no
    // checkout for anything else.
    const CheckoutTopFn in_repo = [&](const std::string& directory) -> std::optional<std::string> {
        if (path_lies_under(directory, repo) || paths_equal(directory, repo)) return repo;
        return std::nullopt;
    };
    // Renders either the refusal message or "line-length N", so accepted and refused outcomes
    // compare as one string.
    const auto found = [&](const std::string& cwd, const CheckoutTopFn& top) -> std::string {
        auto layer = settle_configuration({}, RunOptions{}, tree / cwd, top);
        if (!layer) return message(layer.error());
        return "line-length " + std::to_string(settings_of(*layer).line_length);
    };
    const std::string outside_repo = ": a symbolic link to a file outside " + repo;
    // In the checkout: bounded by its top.
    EXPECT_EQ(found("repo/out", in_repo),
              "invalid option: configuration " + (tree / "repo/out/.kelvarine.toml") + outside_repo);
    // /proc/self/environ is an absolute target outside repo, so it is refused by its location, and
    // the message names only the link's path.
    EXPECT_EQ(found("repo/environ", in_repo),
              "invalid option: configuration " + (tree / "repo/environ/pyproject.toml") + outside_repo);
    // ../shared/k.toml resolves to a file inside repo, so the link is followed and gives 8.
    EXPECT_EQ(found("repo/in", in_repo), "line-length 8");
    EXPECT_EQ(found("repo/shared", in_repo), "line-length 6");
    // Without a checkout: bounded by the directory where the file was found.
    EXPECT_EQ(found("repo/in", {}), "invalid option: configuration " + (tree / "repo/in/.kelvarine.toml") +
                                        ": a symbolic link to a file outside " + (tree / "repo/in"));
    // here.toml lies in repo/shared itself, inside the bound, so it is still accepted.
    EXPECT_EQ(found("repo/shared", {}), "line-length 6");
    // ../k.toml climbs from near to shared, out of near, so it is refused.
    EXPECT_EQ(found("repo/shared/near", {}), "invalid option: configuration " +
                                                 (tree / "repo/shared/near/.kelvarine.toml") +
                                                 ": a symbolic link to a file outside " + (tree / "repo/shared/near"));

    // The false marks --no-config as absent, as ConfigValueRefusals shows. Naming the outgoing
    // link explicitly skips the bound and reads outside/k.toml, giving 9.
    ConfigurationChoice named{{tree / "repo/out/.kelvarine.toml"}, false};
    auto chosen = settle_configuration(named, RunOptions{}, tree / "repo", in_repo);
    ASSERT_TRUE(chosen.ok()) << message(chosen.error());
    EXPECT_EQ(settings_of(*chosen).line_length, 9u);
}

TEST(ConfigurationDiscovery, BrokenFilesStopTheSearch) {
    ScratchDir tree;
    tree.write(".kelvarine.toml", "line-length = 4\n");
    // An unclosed table header makes sub's pyproject.toml unparsable; the walk stops with that
    // error instead of falling back to the root's 4.
    tree.write("sub/pyproject.toml", "[tool.kelvarine\n");
    const std::string text = settle_refusal(tree, "sub");
    // rfind at position 0 tests for a prefix, because the parser's column number and further text
    // follow.
    EXPECT_EQ(text.rfind("invalid option: configuration " + (tree / "sub/pyproject.toml") +
                             ": TOML parse error at line 1, column ",
                         0),
              0u)
        << text;
}

// A file target starts from its directory p/src and walks up to p; a directory target starts in
// that directory; an absolute target is taken as written from p/src.
TEST(ConfigurationDiscovery, StartDirectoryFollowsTheTargets) {
    ScratchDir tree;
    tree.write("p/.kelvarine.toml", "line-length = 1\n");
    tree.write("p/src/a.f90", "end\n");
    tree.write("q/.kelvarine.toml", "line-length = 2\n");
    tree.make_dir("q/sub");

    RunOptions file;
    file.targets = {"src/a.f90"};
    EXPECT_EQ(settings_of(settle(tree, "p", file)).line_length, 1u);
    RunOptions directory;
    directory.targets = {"../q/sub"};
    EXPECT_EQ(settings_of(settle(tree, "p", directory)).line_length, 2u);
    RunOptions absolute;
    absolute.targets = {tree / "q"};
    EXPECT_EQ(settings_of(settle(tree, "p/src", absolute)).line_length, 2u);
    RunOptions missing;
    missing.targets = {"../q/none.f90"};
    EXPECT_EQ(settings_of(settle(tree, "p", missing)).line_length, 1u);  // the current directory
    RunOptions several;
    several.targets = {"../q/sub", "../q"};
    // With two targets the walk starts from the current directory p, although both targets lie in
    // q.
    EXPECT_EQ(settings_of(settle(tree, "p", several)).line_length, 1u);
    RunOptions stdin_file;
    stdin_file.stdin = true;
    stdin_file.stdin_filename = "../q/sub/new.f90";  // need not exist
    // The stdin filename's directory, q/sub, is the start even though the file itself does not
    // exist.
    EXPECT_EQ(settings_of(settle(tree, "p", stdin_file)).line_length, 2u);
}

TEST(ConfigurationDiscovery, StartDirectoryIsNormalisedBeforeWalkingUp) {
    // From p, the target ../other must not find p's configuration on the way up.
    ScratchDir tree;
    tree.write("p/.kelvarine.toml", "line-length = 11\n");
    tree.make_dir("other");
    RunOptions options;
    options.targets = {"../other"};
    // The returned start keeps the ".." as written, so it is settle_configuration that must
    // normalise it before walking up.
    EXPECT_EQ(configuration_start_directory(options, tree / "p"), (tree / "p") + "/../other");
    EXPECT_EQ(settle(tree, "p", options), OptionLayer{});
    // A trailing "./" and slash must normalise to the same directory, other, and likewise find
    // nothing.
    options.targets = {"../other/./"};
    EXPECT_EQ(settle(tree, "p", options), OptionLayer{});
}

// A relative --config path is resolved against the start directory, not the current one: "k.toml"
// gives 1 from the root, but with the target sub/a.f90 the start is sub and it gives 2.
TEST(ConfigurationChoice, ExplicitFileIsTakenAgainstTheStartDirectory) {
    ScratchDir tree;
    tree.write("k.toml", "line-length = 1\n");
    tree.write("sub/k.toml", "line-length = 2\n");
    tree.write("sub/a.f90", "end\n");
    tree.write("sub/pyproject.toml", "[project]\n");
    tree.write(".kelvarine.toml", "line-length = 9\n");

    ConfigurationChoice named{{"k.toml"}, false};
    EXPECT_EQ(settings_of(settle(tree, "", {}, named)).line_length, 1u);
    RunOptions file;
    file.targets = {"sub/a.f90"};
    EXPECT_EQ(settings_of(settle(tree, "", file, named)).line_length, 2u);
    ConfigurationChoice absolute{{tree / "sub/k.toml"}, false};
    EXPECT_EQ(settings_of(settle(tree, "", {}, absolute)).line_length, 2u);
    ConfigurationChoice pyproject{{"sub/pyproject.toml"}, false};
    // A named pyproject.toml without a kelvarine table gives the empty layer; the root's 9 is not
    // used as a fallback.
    EXPECT_EQ(settle(tree, "", {}, pyproject), OptionLayer{});
    ConfigurationChoice none{{}, true};
    // --no-config gives the empty layer even though the root holds a .kelvarine.toml with 9.
    EXPECT_EQ(settle(tree, "", {}, none), OptionLayer{});
}

TEST(ConfigurationChoice, ConfigValueRefusals) {
    ScratchDir tree;
    // k.toml exists, so each refusal comes only from the choice itself.
    tree.write("k.toml", "");
    struct Case {
        ConfigurationChoice choice;
        std::string text;
    };
    // {"k.toml", ""} yields "requires a path" rather than "only once", so an empty or dash-led
    // value is refused before the count is checked. The missing file's path is shown resolved
    // against the start directory.
    const Case cases[] = {
        {{{""}, false}, "invalid option: --config requires a path"},
        {{{"-k.toml"}, false}, "invalid option: --config requires a path"},
        {{{"k.toml", ""}, false}, "invalid option: --config requires a path"},
        {{{"k.toml", "k.toml"}, false}, "invalid option: --config may be specified only once"},
        {{{"k.toml"}, true}, "invalid option: --config cannot be combined with --no-config"},
        {{{"missing.toml"}, false},
         "invalid option: configuration " + (tree / "missing.toml") + ": No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(settle_refusal(tree, "", {}, c.choice), c.text);
}

// load rewrites the same .kelvarine.toml on each call, so within one test a second load replaces
// the first document.
class LoadConfiguration : public ::testing::Test {
protected:
    // The layer of a ".kelvarine.toml" holding `document`.
    Result<ConfigurationLayer, FormatError> load(const std::string& document) {
        tree_.write(".kelvarine.toml", document);
        // With no table name the whole document is the key table; pyproject.toml files instead
        // pass "tool.kelvarine".
        return load_configuration(file(), std::nullopt);
    }
    std::string refusal(const std::string& document) {
        auto loaded = load(document);
        if (loaded) return "";
        return message(loaded.error());
    }
    std::string file() const { return tree_ / ".kelvarine.toml"; }

    ScratchDir tree_;
};

TEST_F(LoadConfiguration, EveryMessage) {
    // The spaces on both sides let this text be spliced between the key name and the reason.
    const std::string in = " in " + file() + " ";
    struct Case {
        std::string document;
        std::string text;
    };
    // Key names are reported normalised: Context_Path becomes context-path, Line_Length becomes
    // line-length, and LineLength only lowercases to linelength. Some messages carry no file path:
    // context-path, workflow options and the string-to-integer conversions.
    const Case cases[] = {
        {"mode = 1\n", "configuration key `mode`" + in + "must be a string"},
        {"mode = \"Indent-Only\"\n", "configuration key `mode`" + in + "has unknown value `Indent-Only`"},
        {"context-path = \"src\"\n",
         "configuration key `context-path` is not supported; use `context-paths = [\"...\"]`"},
        {"Context_Path = [\"src\"]\n",
         "configuration key `context-path` is not supported; use `context-paths = [\"...\"]`"},
        {"check = true\n", "configuration key `check` is a command-line workflow option"},
        {"stdin-filename = \"x\"\n", "configuration key `stdin-filename` is a command-line workflow option"},
        {"help = true\n", "configuration key `help`" + in + "is not a known option"},
        {"full = true\n", "configuration key `full`" + in + "is not a known option"},
        {"no-such-key = 1\n", "configuration key `no-such-key`" + in + "is not a known option"},
        {"LineLength = 80\n", "configuration key `linelength`" + in + "is not a known option"},
        {"[foo]\n", "configuration key `foo`" + in + "is not a known option"},
        {"exclude = \"a\"\n", "configuration key `exclude`" + in + "must be an array of strings"},
        {"[exclude]\n", "configuration key `exclude`" + in + "must be an array of strings"},
        {"exclude = [1]\n", "configuration key `exclude`" + in + "must contain strings"},
        {"extend-exclude = [\"\"]\n", "configuration key `extend-exclude`" + in + "must not contain empty patterns"},
        {"exclude = [\"a\", \"\"]\n", "configuration key `exclude`" + in + "must not contain empty patterns"},
        {"context-paths = [\"\"]\n", "configuration key `context-paths`" + in + "must not contain empty paths"},
        {"context-paths = \"src\"\n", "configuration key `context-paths`" + in + "must be an array of strings"},
        {"define = 1\n", "configuration key `define`" + in + "must be a string or array of strings"},
        {"defines = [\"A\", 2]\n", "configuration key `defines`" + in + "must contain strings"},
        {"Line_Length = -1\n", "configuration key `line-length`" + in + "must be non-negative"},
        {"line-length = 1.5\n", "configuration key `line-length`" + in + "must be a string, integer, or boolean"},
        {"line-length = 1979-05-27\n",
         "configuration key `line-length`" + in + "must be a string, integer, or boolean"},
        {"line-length = [1]\n", "configuration key `line-length`" + in + "must be a string, integer, or boolean"},
        {"no-submodules = \"yes\"\n", "configuration key `no-submodules`" + in + "must be a boolean"},
        {"line-length = \"x\"\n", "expected non-negative integer, got x"},
        {"line-length = true\n", "expected non-negative integer, got true"},
    };
    // Fixed-form formats are refused under the "unsupported" category instead of "invalid option".
    for (const Case& c : cases) EXPECT_EQ(refusal(c.document), "invalid option: " + c.text) << c.document;
    EXPECT_EQ(refusal("input-format = \"fixed\"\n"), "unsupported: fixed-form input/output is not supported");
    EXPECT_EQ(refusal("output-format = \"fixed\"\n"), "unsupported: fixed-form input/output is not supported");
}

TEST_F(LoadConfiguration, UnreadableDocuments) {
    // The \xFF byte cannot occur in UTF-8, so the document is refused before any parsing.
    EXPECT_EQ(refusal("a = \"\xFF\"\n"),
              "invalid option: configuration " + file() + ": stream did not contain valid UTF-8");
    const std::string parse_error = refusal("line-length = = 3\n");
    // Only the prefix is fixed; the parser's own text follows after the newline.
    EXPECT_EQ(parse_error.rfind("invalid option: configuration " + file() + ": TOML parse error at line 1, column 15\n",
                                0),
              0u)
        << parse_error;
    tree_.make_dir("dir.toml");
    auto directory = load_configuration(tree_ / "dir.toml", std::nullopt);
    ASSERT_FALSE(directory.ok());
    // A directory named directly is refused with the operating system's error text.
    EXPECT_EQ(message(directory.error()),
              "invalid option: configuration " + (tree_ / "dir.toml") + ": Is a directory (os error 21)");
}

// A device without end is no regular file, and a file far too large to be a
// configuration is refused by its size: neither is read until memory runs out.
TEST_F(LoadConfiguration, EndlessOrHugeFilesAreRefused) {
    auto endless = load_configuration("/dev/zero", std::nullopt);
    ASSERT_FALSE(endless.ok());
    // /dev/zero never ends; it is refused by its kind before any read.
    EXPECT_EQ(message(endless.error()), "invalid option: configuration /dev/zero: not a regular file");
    // The document is one comment line of over 9 MiB, valid TOML that is refused by its size
    // alone.
    tree_.write("huge.toml", "# " + std::string(std::size_t{9} << 20, 'x') + "\n");
    auto huge = load_configuration(tree_ / "huge.toml", std::nullopt);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(message(huge.error()),
              "invalid option: configuration " + (tree_ / "huge.toml") + ": File too large (os error 27)");
}

// A configuration is a regular file. A FIFO without a writer is refused at
// once, never waited on; so is a pipe with a writer (--config <(...)), and so
// are the files the kernel makes up as they are read: /proc/self/environ
// holds the environment, whose tokens a parse error would print. Run in a
// child: a hang must end the test.
TEST_F(LoadConfiguration, FifosPipesAndKernelMadeFilesAreRefusedWithoutWaiting) {
    const std::string fifo = tree_ / "fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const std::string document = "line-length = 100\n";
    // The whole document is written and the write end closed, so a reader of the pipe would see a
    // valid document and then end of file; the refusal therefore comes from the file's kind, not
    // its content.
    ASSERT_EQ(::write(pipe_fds[1], document.data(), document.size()), static_cast<ssize_t>(document.size()));
    ::close(pipe_fds[1]);
    // /dev/fd/N names the pipe's read end through a path, as a shell's <(...) would.
    std::vector<std::string> paths = {fifo, "/dev/fd/" + std::to_string(pipe_fds[0])};
#ifdef __linux__
    paths.push_back("/proc/self/environ");
    paths.push_back("/proc/self/status");
    paths.push_back("/sys/kernel/mm/transparent_hugepage/enabled");
#endif
    for (const std::string& path : paths) {
        // Paths this system lacks are skipped rather than failed.
        if (::access(path.c_str(), F_OK) != 0) continue;  // a /sys file this kernel lacks
        // Each load runs in a child with a ten-second limit, so one that blocks shows up as
        // finished being false instead of hanging the test run. Exit 1 means the file loaded, 2 a
        // different message, 0 the expected refusal.
        const test::ChildEnd end = test::run_child(
            [&] {
                auto loaded = load_configuration(path, std::nullopt);
                if (loaded.ok()) return 1;
                return message(loaded.error()) == "invalid option: configuration " + path + ": not a regular file" ? 0
                                                                                                               : 2;
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(end.finished) << path << ": reading did not end";
        EXPECT_TRUE(WIFEXITED(end.wait_status) && WEXITSTATUS(end.wait_status) == 0) << path << " " << end.wait_status;
    }
    ::close(pipe_fds[0]);
}

TEST_F(LoadConfiguration, TableNameMustReachATable) {
    tree_.write("pyproject.toml", "[tool]\nkelvarine = 1\n");
    // tool.kelvarine reaches the integer 1, not a table, so loading fails.
    auto loaded = load_configuration(tree_ / "pyproject.toml", "tool.kelvarine");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(message(loaded.error()),
              "invalid option: configuration " + (tree_ / "pyproject.toml") + " must contain a TOML table");
    tree_.write("pyproject.toml", "tool = \"text\"\n");
    // Here `tool` is a string, so the table name does not reach anything; this counts as absent,
    // and the load succeeds with no entries.
    auto missing = load_configuration(tree_ / "pyproject.toml", "tool.kelvarine");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_entries);
}

// Keys apply in byte order of their names as written, with a later one overriding: "Line_Length"
// sorts before "line-length", so 80 is applied last and wins.
TEST_F(LoadConfiguration, KeysApplyInByteOrder) {
    auto lengths = load("line-length = 80\nLine_Length = 90\n");
    ASSERT_TRUE(lengths.ok());
    EXPECT_EQ(settings_of(lengths->layer).line_length, 80u);  // "Line_Length" sorts first
    auto wraps = load("wrap = true\nno-wrap = true\n");
    ASSERT_TRUE(wraps.ok());
    // "no-wrap" sorts before "wrap", so wrap = true is applied last and wrap ends true.
    EXPECT_TRUE(settings_of(wraps->layer).wrap);  // "no-wrap" before "wrap"
    auto unwrapped = load("wrap = false\nno-wrap = false\n");
    ASSERT_TRUE(unwrapped.ok());
    EXPECT_FALSE(settings_of(unwrapped->layer).wrap);
}

TEST_F(LoadConfiguration, IndentIsAppliedBeforeTheOtherKeys) {
    // indent is applied first whatever its place, so indent-do = 2 still overrides the 4 it would
    // carry to indent_do, while indent_if keeps 4.
    auto loaded = load("indent-do = 2\nindent = 4\n");
    ASSERT_TRUE(loaded.ok());
    const Settings settings = settings_of(loaded->layer);
    EXPECT_EQ(settings.indent, 4u);
    EXPECT_EQ(settings.indent_do, 2u);  // wins though "indent" would set it
    EXPECT_EQ(settings.indent_if, 4u);
    EXPECT_EQ(settings.indent_case, 2u);
}

TEST_F(LoadConfiguration, ValueForms) {
    // Covers the accepted forms: underscores in names and values, booleans for numeric levels
    // (true gives 1, false gives 0), case-insensitive words such as "FREE" and "Auto", and
    // "preserve" for max-blank-lines, which leaves no limit.
    auto loaded = load(
        "mode = \"indent_only\"\nalign-paren = true\nws_remred = false\nindent-continuation = false\n"
        "modernize-declarations = true\nrefactor-procedures = \"upcase\"\ncontext-paths = [\"src\"]\n"
        "exclude = [\"a*\"]\nextend-exclude = [\"b*\", \"c*\"]\ninput-format = \"FREE\"\n"
        "output-format = \"same\"\nmax-blank-lines = \"preserve\"\nstart-indent = \"Auto\"\n");
    ASSERT_TRUE(loaded.ok()) << message(loaded.error());
    EXPECT_TRUE(loaded->has_entries);
    const OptionLayer& layer = loaded->layer;
    const Settings settings = settings_of(layer);
    EXPECT_EQ(settings.mode, FormatMode::IndentOnly);
    EXPECT_EQ(settings.align_paren, 1u);
    EXPECT_EQ(settings.reduce_whitespace, 0u);
    EXPECT_FALSE(settings.continuation_enabled);
    EXPECT_TRUE(settings.modernize_decls);
    EXPECT_TRUE(settings.refactor_end_upcase);
    EXPECT_FALSE(settings.max_blank_lines.has_value());
    EXPECT_TRUE(settings.start_indent_auto);
    // A context path is stored with the configuration file's directory as its base.
    EXPECT_EQ(layer.context_paths, (std::vector<ContextPath>{{"src", tree_.path()}}));
    EXPECT_EQ(layer.exclude, (std::vector<std::string>{"a*"}));
    EXPECT_EQ(layer.extend_exclude, (std::vector<std::string>{"b*", "c*"}));
    EXPECT_EQ(layer.force_free_input, TriState::True);
}

TEST_F(LoadConfiguration, DefineAndDefinesAreOneOption) {
    // "define" takes a string and "defines" an array, and both build the same layer.
    auto single = load("define = \"X=1\"\n");
    auto list = load("defines = [\"X=1\"]\n");
    ASSERT_TRUE(single.ok());
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(settings_of(single->layer).define, (std::vector<Define>{{"X", "1"}}));
    EXPECT_EQ(single->layer, list->layer);
    // In one document both keys feed one list: "define" sorts first, so A comes before B and C.
    // "B" has no value, and "C=" has an empty value.
    auto both = load("defines = [\"B\", \"C=\"]\ndefine = \"A\"\n");
    ASSERT_TRUE(both.ok());
    EXPECT_EQ(settings_of(both->layer).define,
              (std::vector<Define>{{"A", std::nullopt}, {"B", std::nullopt}, {"C", ""}}));
}

TEST(ConfigurationScalarText, BooleansFollowTheValueKind) {
    const TomlValue yes{true};
    const TomlValue no{false};
    // One boolean becomes different texts by kind: "1" or "0" for levels, "default" or "none" for
    // continuation indent, "false" for a plain flag. Integers print in decimal; "k" and "p" only
    // fill messages.
    EXPECT_EQ(configuration_scalar_text(yes, "k", "p", ValueKind::CountOrBool).value(), "1");
    EXPECT_EQ(configuration_scalar_text(no, "k", "p", ValueKind::WhitespaceLevel).value(), "0");
    EXPECT_EQ(configuration_scalar_text(yes, "k", "p", ValueKind::ContinuationIndent).value(), "default");
    EXPECT_EQ(configuration_scalar_text(no, "k", "p", ValueKind::ContinuationIndent).value(), "none");
    EXPECT_EQ(configuration_scalar_text(no, "k", "p", ValueKind::Bool).value(), "false");
    EXPECT_EQ(configuration_scalar_text(TomlValue{std::int64_t{12}}, "k", "p", ValueKind::Count).value(), "12");
}

TEST(FindConfigurationOption, KeysAliasesListsAndModes) {
    EXPECT_EQ(find_configuration_option("ws-remred", std::nullopt)->id, OptionId::ReduceWhitespace);
    EXPECT_EQ(find_configuration_option("defines", std::nullopt)->id, OptionId::Define);
    EXPECT_EQ(find_configuration_option("context-paths", std::nullopt)->id, OptionId::ContextPath);
    // context-path and check are not options here; EveryMessage shows the dedicated messages they
    // get instead.
    EXPECT_EQ(find_configuration_option("context-path", std::nullopt), nullptr);
    EXPECT_EQ(find_configuration_option("check", std::nullopt), nullptr);
    // mode resolves to an option only through its value, so without one it finds nothing.
    EXPECT_EQ(find_configuration_option("mode", "canonicalize-and-indent")->id, OptionId::CanonicalizeAndIndent);
    EXPECT_EQ(find_configuration_option("mode", std::nullopt), nullptr);
    EXPECT_EQ(find_configuration_option("full", std::nullopt), nullptr);
}

}  // namespace
}  // namespace kelvarine

#include "io/context.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace kelvarine {
namespace {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempTree : public ::testing::Test {
protected:
    void make_dir(const std::string& rel) { tmp_.make_dir(rel); }
    void make_file(const std::string& rel) { tmp_.write(rel, ""); }
    void make_link(const std::string& target, const std::string& rel) { tmp_.make_link(target, rel); }
    bool exists(const std::string& rel) const {
        struct stat info {};
        return ::lstat((dir_ + "/" + rel).c_str(), &info) == 0;
    }

    test::ScratchDir tmp_;
    std::string dir_ = tmp_.created_path();  // as created
    std::string real_ = tmp_.path();         // its canonical form
};

// Runs the body with the current directory changed, then changes back.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir) {
        char buffer[PATH_MAX];
        saved_ = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        ok_ = ::chdir(dir.c_str()) == 0;
    }
    ~WorkingDir() { (void)::chdir(saved_.c_str()); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

std::string message_of(const Result<std::string, RunError>& result) {
    if (result.ok()) return "ok: " + result.value();
    return run_error_display(result.error());
}

using ResolveInputPath = TempTree;

TEST_F(ResolveInputPath, CurrentDirectoryFirstThenBaseElseAsWritten) {
    make_dir("cwd");
    make_dir("base");
    make_file("cwd/both.f90");
    make_file("base/both.f90");
    make_file("base/only_base.f90");
    const WorkingDir cwd(dir_ + "/cwd");
    ASSERT_TRUE(cwd.ok());
    const std::string base = dir_ + "/base";
    EXPECT_EQ(resolve_input_path("both.f90", base), "both.f90");
    EXPECT_EQ(resolve_input_path("only_base.f90", base), base + "/only_base.f90");
    EXPECT_EQ(resolve_input_path("nowhere.f90", base), "nowhere.f90");
    EXPECT_EQ(resolve_input_path("only_base.f90", std::nullopt), "only_base.f90");
    EXPECT_EQ(resolve_input_path("/abs/missing.f90", base), "/abs/missing.f90");
    EXPECT_EQ(resolve_input_path(std::string_view("a\0b", 3), base), std::string("a\0b", 3));
}

using ResolveStdinFilename = TempTree;

TEST_F(ResolveStdinFilename, RefusalsCarryTheirTexts) {
    make_dir("sub");
    make_file("x.f90");
    make_link("missing-target.f90", "dangling.f90");
    const std::string enoent = "No such file or directory (os error 2)";
    struct Case {
        std::string name;
        std::string text;
    };
    const Case cases[] = {
        {"..", "--stdin-filename requires a filename: .."},
        {"sub/..", "--stdin-filename requires a filename: sub/.."},
        {"/", "--stdin-filename requires a filename: /"},
        {"nodir/x.f90", "--stdin-filename parent directory does not exist: " + dir_ + "/nodir (" + enoent + ")"},
        {"x.f90/y.f90", "--stdin-filename parent is not a directory: " + dir_ + "/x.f90"},
        {"sub", "--stdin-filename requires a regular file when the path exists: " + dir_ + "/sub"},
        {"dangling.f90", "--stdin-filename path could not be resolved: " + dir_ + "/dangling.f90 (" + enoent + ")"},
        {std::string("a\0b.f90", 7), "file name contained an unexpected NUL byte"},
        {"\xFF/x.f90", "--stdin-filename parent directory does not exist: " + dir_ + "/\xEF\xBF\xBD (" + enoent + ")"},
    };
    for (const Case& c : cases) EXPECT_EQ(message_of(resolve_stdin_filename(c.name, dir_)), c.text) << c.name;
}

TEST_F(ResolveStdinFilename, MessagesAndIoErrorsHaveTheirKinds) {
    make_file("x.f90");
    const auto refused = resolve_stdin_filename("x.f90/y.f90", dir_);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, RunErrorKind::Message);
    const auto nul = resolve_stdin_filename(std::string("a\0b", 3), dir_);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().kind, RunErrorKind::Io);
}

TEST_F(ResolveStdinFilename, ExistingOrCreatableFilesResolveCanonically) {
    make_dir("sub");
    make_file("sub/notes.txt");
    make_link("sub/notes.txt", "link.txt");
    EXPECT_EQ(message_of(resolve_stdin_filename("sub/notes.txt", dir_)), "ok: " + real_ + "/sub/notes.txt");
    EXPECT_EQ(message_of(resolve_stdin_filename("link.txt", dir_)), "ok: " + real_ + "/sub/notes.txt");
    EXPECT_EQ(message_of(resolve_stdin_filename(dir_ + "/sub/../sub/new.f90", "/unused")),
              "ok: " + real_ + "/sub/new.f90");
    EXPECT_EQ(message_of(resolve_stdin_filename("sub//new.f90", dir_)), "ok: " + real_ + "/sub/new.f90");
    EXPECT_FALSE(exists("sub/new.f90"));  // never created
}

using CheckContextPaths = TempTree;

struct Entry {
    std::string path;
    std::optional<std::string> base;
};

TEST_F(CheckContextPaths, RelativePathsTakeBaseThenRootThenCurrentDirectory) {
    make_dir("root");
    make_dir("root/lib");
    make_dir("conf");
    make_dir("conf/lib");
    make_dir("cwd");
    make_dir("cwd/lib");
    const std::string root = real_ + "/root";
    const std::vector<Entry> from_config{{"lib", dir_ + "/conf"}};
    const std::vector<Entry> from_command_line{{"lib", std::nullopt}};
    const auto with_base = check_context_paths(from_config, std::nullopt, dir_ + "/cwd");
    ASSERT_TRUE(with_base.ok());
    EXPECT_EQ(with_base.value(), std::vector<std::string>{real_ + "/conf/lib"});
    const auto with_root = check_context_paths(from_command_line, root, dir_ + "/cwd");
    ASSERT_TRUE(with_root.ok());
    EXPECT_EQ(with_root.value(), std::vector<std::string>{root + "/lib"});
    const auto with_cwd = check_context_paths(from_command_line, std::nullopt, dir_ + "/cwd");
    ASSERT_TRUE(with_cwd.ok());
    EXPECT_EQ(with_cwd.value(), std::vector<std::string>{real_ + "/cwd/lib"});
}

TEST_F(CheckContextPaths, RefusalsCarryTheirTexts) {
    make_dir("root");
    make_dir("root/lib");
    make_dir("rootx");
    make_dir("outside");
    make_file("root/file.f90");
    const std::string root = real_ + "/root";
    const std::string enoent = "No such file or directory (os error 2)";
    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {"missing", "--context-path does not exist: " + root + "/missing (" + enoent + ")"},
        {"file.f90", "--context-path requires a directory: " + root + "/file.f90"},
        {dir_ + "/outside", "--context-path must be inside the Git checkout: " + dir_ + "/outside"},
        {dir_ + "/rootx", "--context-path must be inside the Git checkout: " + dir_ + "/rootx"},
        {"lib/../..", "--context-path must be inside the Git checkout: " + root + "/lib/../.."},
        {".", "ok: " + root},  // the root itself counts as inside
        {dir_ + "/outside/../root/lib", "ok: " + root + "/lib"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(check_context_path(c.path, std::nullopt, root, "/unused")), c.text) << c.path;
    }
    // Outside any checkout every existing directory is accepted.
    EXPECT_EQ(message_of(check_context_path(dir_ + "/outside", std::nullopt, std::nullopt, "/unused")),
              "ok: " + real_ + "/outside");
}

TEST_F(CheckContextPaths, TheFirstRefusalEndsTheCheck) {
    make_dir("a");
    const std::vector<Entry> entries{{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt}};
    const auto result = check_context_paths(entries, std::nullopt, dir_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), RunError::message("--context-path does not exist: " + dir_ +
                                                "/b (No such file or directory (os error 2))"));
}

TEST(AnalysisSourceIds, TargetsThenProjectEachIdOnce) {
    EXPECT_EQ(analysis_source_ids({4, 1, 4}, {2, 1, 0, 2}), (std::vector<std::size_t>{4, 1, 2, 0}));
    EXPECT_TRUE(analysis_source_ids({}, {}).empty());
}

TEST(BuildProjectContext, IndentOnlyAndIsolatedRunsHoldOnlyTheDefineNames) {
    for (const bool isolated : {false, true}) {
        RunOptions options;
        options.isolated = isolated;
        options.settings.mode = isolated ? FormatMode::Full : FormatMode::IndentOnly;
        options.settings.define = {Define{"USE_MPI", std::nullopt}, Define{"Width", "8"}, Define{"use_mpi", "1"}};
        const ProjectContext context = build_project_context(options, RunSelection{}, LoadedSet{}, {}, FactsTable{},
                                                             std::nullopt);
        EXPECT_FALSE(context.has_project);
        EXPECT_TRUE(context.sources.empty());
        EXPECT_EQ(context.macro_names.size(), 2u);
        EXPECT_TRUE(context.macro_names.contains("use_mpi"));
        EXPECT_TRUE(context.macro_names.contains("width"));
    }
}

}  // namespace
}  // namespace kelvarine

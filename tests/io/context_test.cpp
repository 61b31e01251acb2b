/*
 * Tests for the path and context helpers: how input names, --stdin-filename values and
 * --context-path values are resolved or refused, how analysis ids are chosen, and how per-source
 * facts and the project context are built. Path tests run in a TempTree scratch directory, and
 * some switch the current directory with WorkingDir. message_of turns any result into one string,
 * so a success and each refusal text can be checked with a single expectation. Facts tests load
 * the sorted corpus directory and compare runs with one and eight threads, runs that keep
 * analyses, and runs whose facts were made while reading.
 */
#include "io/context.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "support/facts_dump.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempTree : public ::testing::Test {
protected:
    // Paths are relative to the scratch directory; make_file writes an empty file, and make_link
    // makes rel a link to target as written, which is how the dangling and followed links below
    // are built.
    void make_dir(const std::string& rel) { tmp_.make_dir(rel); }
    void make_file(const std::string& rel) { tmp_.write(rel, ""); }
    void make_link(const std::string& target, const std::string& rel) { tmp_.make_link(target, rel); }
    // Uses lstat rather than stat, so a dangling symlink still counts as existing; only a missing
    // entry gives false.
    bool exists(const std::string& rel) const {
        struct stat info {};
        return ::lstat((dir_ + "/" + rel).c_str(), &info) == 0;
    }

    // tmp_ must stay declared before dir_ and real_: members are initialised in declaration order,
    // so both strings read the directory only after it has been made.
    test::ScratchDir tmp_;
    // Expected refusal texts quote dir_ because the code echoes the path it was given, while
    // successes are compared against real_ because results are canonical; the two can differ when
    // the scratch directory is reached through a symlink.
    std::string dir_ = tmp_.created_path();  // as created
    std::string real_ = tmp_.path();         // its canonical form
};

// Runs the body with the current directory changed, then changes back.
class WorkingDir {
public:
    // Saves the current directory first, falling back to "/" when getcwd fails, so the destructor
    // always has somewhere to return to; ok_ reports whether the switch itself worked, and callers
    // assert it before relying on relative paths.
    explicit WorkingDir(const std::string& dir) {
        char buffer[PATH_MAX];
        saved_ = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        ok_ = ::chdir(dir.c_str()) == 0;
    }
    ~WorkingDir() { (void)::chdir(saved_.c_str()); }
    // Copying is deleted so only one object ever restores the saved directory.
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

// Success becomes "ok: " followed by the value and failure becomes the displayed error text, so
// one table of cases can mix accepted and refused inputs.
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
    // The WorkingDir must outlive every call below, because each relative name is looked up in the
    // current directory before the base.
    const WorkingDir cwd(dir_ + "/cwd");
    ASSERT_TRUE(cwd.ok());
    const std::string base = dir_ + "/base";
    // both.f90 exists in cwd and in base; the current directory wins and the name comes back
    // exactly as written, not joined to anything.
    EXPECT_EQ(resolve_input_path("both.f90", base), "both.f90");
    // Found only under base, the name comes back joined to base with a slash.
    EXPECT_EQ(resolve_input_path("only_base.f90", base), base + "/only_base.f90");
    // A name found nowhere, a call without a base, a missing absolute path and a name with an
    // embedded NUL all come back unchanged rather than as errors.
    EXPECT_EQ(resolve_input_path("nowhere.f90", base), "nowhere.f90");
    EXPECT_EQ(resolve_input_path("only_base.f90", std::nullopt), "only_base.f90");
    EXPECT_EQ(resolve_input_path("/abs/missing.f90", base), "/abs/missing.f90");
    EXPECT_EQ(resolve_input_path(std::string_view("a\0b", 3), base), std::string("a\0b", 3));
}

using ResolveStdinFilename = TempTree;

// Every name here is refused when resolved against dir_: names with no final file component (..,
// sub/.., /), a missing parent, a parent that is a file, an existing directory, a dangling link
// and a NUL byte. Texts for missing entries append the OS error description and number.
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
    // The case name is streamed into the failure message so a broken row can be identified.
    for (const Case& c : cases) EXPECT_EQ(message_of(resolve_stdin_filename(c.name, dir_)), c.text) << c.name;
}

// A refusal decided by inspecting the path is a Message error, while the NUL-byte case comes back
// as an Io error, so callers can tell the two apart by kind.
TEST_F(ResolveStdinFilename, MessagesAndIoErrorsHaveTheirKinds) {
    make_file("x.f90");
    const auto refused = resolve_stdin_filename("x.f90/y.f90", dir_);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, RunErrorKind::Message);
    const auto nul = resolve_stdin_filename(std::string("a\0b", 3), dir_);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().kind, RunErrorKind::Io);
}

// Results are canonical: relative names are joined to dir_ but reported under real_, a symlink is
// followed to its target, an absolute name ignores the base argument, and ".." and "//" collapse.
// A file that does not exist yet is accepted when its parent exists, and resolving it never
// creates it.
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

// One context path entry: the path text plus an optional directory that a relative path is taken
// against; the tests use nullopt for entries given on the command line.
struct Entry {
    std::string path;
    std::optional<std::string> base;
};

// root, conf and cwd each hold a lib directory, so the returned path shows which base was used:
// the entry's own base comes first, then the checkout root, then the current directory passed as
// the last argument.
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

// Each path is checked with root as the checkout and no entry base, so relative ones resolve under
// root. rootx starts with the same text as root yet is refused, so a shared leading string is not
// enough. lib/../.. is refused with the path quoted as written, while outside/../root/lib resolves
// back inside and is accepted.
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

// Entries are checked in order and the result is the first error: a is accepted and b is missing
// and reported; c is missing too, but its absence does not appear in the result.
TEST_F(CheckContextPaths, TheFirstRefusalEndsTheCheck) {
    make_dir("a");
    const std::vector<Entry> entries{{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt}};
    const auto result = check_context_paths(entries, std::nullopt, dir_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), RunError::message("--context-path does not exist: " + dir_ +
                                                "/b (No such file or directory (os error 2))"));
}

// Targets come first in their own order, then project ids, each id once: {4,1,4} gives 4,1 and
// {2,1,0,2} adds 2,0, so the result is 4,1,2,0. Empty inputs give an empty list.
TEST(AnalysisSourceIds, TargetsThenProjectEachIdOnce) {
    EXPECT_EQ(analysis_source_ids({4, 1, 4}, {2, 1, 0, 2}), (std::vector<std::size_t>{4, 1, 2, 0}));
    EXPECT_TRUE(analysis_source_ids({}, {}).empty());
}

// Neither an indent-only run nor an isolated full run builds a project, yet both still record the
// define names, lowercased and deduplicated: USE_MPI and use_mpi collapse into one, leaving
// use_mpi and width.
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

// The corpus as a loaded set: a project of a few dozen varied sources.
LoadedSet corpus_set() {
    // directory_iterator gives entries in no set order, so the paths are sorted below to give each
    // corpus file the same id in every run; tests depend on fixed ids such as 2, 6 and 9.
    SelectedPaths paths;
    for (const auto& entry : std::filesystem::directory_iterator(test::test_dir() + "/corpus")) {
        paths.project.push_back(entry.path().string());
    }
    std::sort(paths.project.begin(), paths.project.end());
    auto loaded = load_sources(paths, true, false);
    EXPECT_TRUE(loaded.ok());
    // On a load failure the expectation above records it and an empty set is returned, so callers
    // fail on their own size checks instead of reading a missing value.
    return loaded.ok() ? std::move(*loaded) : LoadedSet{};
}

// Ids are positions in loaded.sources, so the full list runs from 0 to size - 1.
std::vector<std::size_t> all_ids(const LoadedSet& loaded) {
    std::vector<std::size_t> ids(loaded.sources.size());
    for (std::size_t id = 0; id < ids.size(); ++id) ids[id] = id;
    return ids;
}

RunOptions full_mode() {
    RunOptions options;
    options.settings.mode = FormatMode::Full;
    return options;
}

TEST(ComputeSourceFacts, OneThreadAndEightGiveEqualTablesAndContexts) {
    const LoadedSet loaded = corpus_set();
    ASSERT_GT(loaded.sources.size(), 20u);
    std::vector<std::size_t> ids = all_ids(loaded);
    // After reversing, the last three ids are 2, 1 and 0, so dropping them leaves those sources
    // without facts.
    std::reverse(ids.begin(), ids.end());
    ids.resize(ids.size() - 3);  // some sources stay without facts
    auto serial = compute_source_facts(loaded, ids, 1);
    auto parallel = compute_source_facts(loaded, ids, 8);
    ASSERT_TRUE(serial.ok());
    ASSERT_TRUE(parallel.ok());
    // The table has one slot per loaded source, not per requested id, and is null exactly where no
    // id asked for facts.
    ASSERT_EQ(serial->size(), loaded.sources.size());
    for (std::size_t id = 0; id < loaded.sources.size(); ++id) {
        const bool analysed = std::find(ids.begin(), ids.end(), id) != ids.end();
        ASSERT_EQ((*serial)[id] != nullptr, analysed) << id;
        ASSERT_EQ((*parallel)[id] != nullptr, analysed) << id;
        if (!analysed) continue;
        EXPECT_EQ(*(*serial)[id], *(*parallel)[id]) << id;
        EXPECT_EQ(test::dump_source_facts(*(*serial)[id]), test::dump_source_facts(*(*parallel)[id])) << id;
        // Facts carry the normalized source path and the FNV-1a 64-bit hash of the raw text as
        // loaded.
        EXPECT_EQ((*serial)[id]->path, normalize_path(loaded.sources[id].path));
        EXPECT_EQ((*serial)[id]->content_hash, fnv1a_64(loaded.sources[id].text));
    }
    const ProjectContext from_serial = build_project_context(full_mode(), {}, loaded, ids, *serial, std::nullopt);
    const ProjectContext from_parallel = build_project_context(full_mode(), {}, loaded, ids, *parallel, std::nullopt);
    // The serial and parallel tables must give contexts equal by value and by dump, with one
    // listed source per analysed id.
    EXPECT_EQ(from_serial, from_parallel);
    EXPECT_EQ(test::dump_project_context(from_serial), test::dump_project_context(from_parallel));
    EXPECT_EQ(from_serial.sources.size(), ids.size());
    EXPECT_FALSE(from_serial.modules.empty());
}

// Only the first `keep` sources of the list keep the analysis their facts
// were made from, an analysis of their LF text equal to a fresh one; the
// facts are those of the run that keeps none.
TEST(ComputeSourceFacts, KeepsTheAnalysesOfTheFirstSourcesOnly) {
    // With ids {6,2,9,4} and a keep count of 2, only sources 6 and 2 keep their analyses at either
    // thread count; the kept table is sized to all sources, and the facts equal those of the run
    // that keeps nothing.
    const LoadedSet loaded = corpus_set();
    const std::vector<std::size_t> ids = {6, 2, 9, 4};
    auto plain = compute_source_facts(loaded, ids, 1);
    ASSERT_TRUE(plain.ok());
    for (std::size_t threads : {1u, 8u}) {
        KeptAnalyses kept;
        auto facts = compute_source_facts(loaded, ids, threads, {}, &kept, 2);
        ASSERT_TRUE(facts.ok());
        ASSERT_EQ(kept.size(), loaded.sources.size());
        for (std::size_t id = 0; id < loaded.sources.size(); ++id) {
            const bool keeps = id == 6 || id == 2;
            ASSERT_EQ(kept[id] != nullptr, keeps) << id;
            if ((*plain)[id]) {
                EXPECT_EQ(*(*facts)[id], *(*plain)[id]) << id;
            }
            if (!keeps) continue;
            const TextAnalysis fresh = analyse_source_text(loaded.sources[id].text).value();
            // A kept analysis holds the LF-converted text and must match a fresh analysis in its
            // statements and scope tree.
            EXPECT_EQ(kept[id]->syntax.text, source_lf_text(loaded.sources[id].text)) << id;
            EXPECT_EQ(kept[id]->syntax.statements, fresh.syntax.statements) << id;
            EXPECT_EQ(kept[id]->scope_tree, fresh.scope_tree) << id;
        }
    }
}

// Facts made on the readers' threads as each source is read are the facts
// made after the load, with the same analyses kept and the same first
// failure; sources whose facts were made but are not asked for change nothing.
TEST(ComputeSourceFacts, FactsMadeAsReadEqualFactsMadeAfterReading) {
    SelectedPaths paths;
    for (const auto& entry : std::filesystem::directory_iterator(test::test_dir() + "/corpus")) {
        paths.project.push_back(entry.path().string());
    }
    std::sort(paths.project.begin(), paths.project.end());
    paths.targets = {paths.project[6], paths.project[2], paths.project[9]};
    for (std::size_t threads : {1u, 8u}) {
        FactsAsRead as_read;
        // facts_as_read gathers facts into as_read while load_sources reads the files; its last
        // argument is 2 here and 0 in the second load, matching the keep count of the
        // compute_source_facts call that uses it.
        auto read = load_sources(paths, true, false, threads, facts_as_read(as_read, paths.project.size() + 3, 2));
        ASSERT_TRUE(read.ok());
        const LoadedSet& loaded = *read;
        std::vector<std::size_t> ids = all_ids(loaded);
        // The last four ids are dropped, so their facts exist in as_read but are not asked for and
        // must not show up in the result.
        ids.resize(ids.size() - 4);  // some sources' facts are made but not asked for
        KeptAnalyses kept_after;
        // The reference run computes facts after loading with one thread; the second run takes
        // them from as_read at the tested thread count; facts, kept flags and kept analyses must
        // agree for every id.
        auto after = compute_source_facts(loaded, ids, 1, {}, &kept_after, 2);
        KeptAnalyses kept_as_read;
        auto taken = compute_source_facts(loaded, ids, threads, {}, &kept_as_read, 2, &as_read);
        ASSERT_TRUE(after.ok());
        ASSERT_TRUE(taken.ok());
        ASSERT_EQ(taken->size(), after->size());
        for (std::size_t id = 0; id < loaded.sources.size(); ++id) {
            ASSERT_EQ((*taken)[id] != nullptr, (*after)[id] != nullptr) << id;
            if ((*after)[id]) {
                EXPECT_EQ(test::dump_source_facts(*(*taken)[id]), test::dump_source_facts(*(*after)[id])) << id;
            }
            ASSERT_EQ(kept_as_read[id] != nullptr, kept_after[id] != nullptr) << id;
            if (!kept_after[id]) continue;
            EXPECT_EQ(kept_as_read[id]->syntax.text, kept_after[id]->syntax.text) << id;
            EXPECT_EQ(kept_as_read[id]->syntax.statements, kept_after[id]->syntax.statements) << id;
            EXPECT_EQ(kept_as_read[id]->scope_tree, kept_after[id]->scope_tree) << id;
        }

        FactsAsRead again;
        auto reread = load_sources(paths, true, false, threads, facts_as_read(again, paths.project.size() + 3, 0));
        ASSERT_TRUE(reread.ok());
        // With failures injected for sources 1, 7 and 2, facts taken from the readers must give
        // the same first failure, source 2, as facts computed after loading.
        auto failed = compute_source_facts(*reread, {5, 9, 2, 7, 1, 3}, threads, {1, 7, 2}, nullptr, 0, &again);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), RunError::format_error(FormatError::unsupported("injected failure of source 2")));
    }
}

// Failures are injected for sources 1, 7 and 2; among ids {5,9,2,7,1,3} source 2 comes first, so
// its error is returned even if another thread fails sooner. Twenty rounds with eight threads give
// different thread schedules a chance to show up.
TEST(ComputeSourceFacts, TheFirstFailureInIdOrderIsTheOneReturned) {
    const LoadedSet loaded = corpus_set();
    const std::vector<std::size_t> ids = {5, 9, 2, 7, 1, 3};
    for (int round = 0; round < 20; ++round) {
        for (std::size_t threads : {1u, 8u}) {
            auto result = compute_source_facts(loaded, ids, threads, {1, 7, 2});
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), RunError::format_error(FormatError::unsupported("injected failure of source 2")));
        }
    }
    // Asking for no ids still yields a table of full size, with every entry null.
    auto none = compute_source_facts(loaded, {}, 8);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->size(), loaded.sources.size());
    EXPECT_TRUE(std::all_of(none->begin(), none->end(), [](const auto& facts) { return facts == nullptr; }));
}

// The project context must not depend on the order of the project ids. Module and submodule record
// lists may come in any order, so they are compared as permutations; those maps and the source
// list are then copied from the first context so every other field must match exactly. The define
// Use_Mpi is stored lowercased.
TEST(BuildProjectContext, ProjectSourcesInAnyOrderGiveEqualTables) {
    const LoadedSet loaded = corpus_set();
    const std::vector<std::size_t> ids = all_ids(loaded);
    auto facts = compute_source_facts(loaded, ids, 4);
    ASSERT_TRUE(facts.ok());
    RunOptions options = full_mode();
    options.settings.define = {Define{"Use_Mpi", std::nullopt}};
    ProjectContext first = build_project_context(options, {}, loaded, ids, *facts, std::nullopt);
    EXPECT_TRUE(first.has_project);
    EXPECT_TRUE(first.macro_names.contains("use_mpi"));
    std::vector<std::size_t> order = ids;
    // The fixed seed 11 makes the three shuffles the same in every run.
    std::mt19937 random(11);
    for (int round = 0; round < 3; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        ProjectContext shuffled = build_project_context(options, {}, loaded, order, *facts, std::nullopt);
        for (auto& [name, records] : shuffled.modules) {
            const auto listed = first.modules.find(name);
            ASSERT_NE(listed, first.modules.end()) << name;
            EXPECT_TRUE(std::is_permutation(records.begin(), records.end(), listed->second.begin(),
                                            listed->second.end()));
        }
        for (auto& [key, records] : shuffled.submodules) {
            const auto listed = first.submodules.find(key);
            ASSERT_NE(listed, first.submodules.end());
            EXPECT_TRUE(std::is_permutation(records.begin(), records.end(), listed->second.begin(),
                                            listed->second.end()));
        }
        shuffled.modules = first.modules;
        shuffled.submodules = first.submodules;
        shuffled.sources = first.sources;
        EXPECT_EQ(shuffled, first);
    }
}

// A source with no includes must be registered with the very pointer from the facts table, so
// comparing pointers checks that no copy was made; sources with includes only need to be
// registered.
TEST(BuildProjectContext, ASourceWhoseIncludesAddNothingIsRegisteredWithoutACopy) {
    const LoadedSet loaded = corpus_set();
    const std::vector<std::size_t> ids = all_ids(loaded);
    auto facts = compute_source_facts(loaded, ids, 2);
    ASSERT_TRUE(facts.ok());
    const ProjectContext context = build_project_context(full_mode(), {}, loaded, ids, *facts, std::nullopt);
    for (std::size_t id : ids) {
        const auto registered = context.path_registry.find(loaded.sources[id].path);
        ASSERT_NE(registered, context.path_registry.end());
        if ((*facts)[id]->includes.empty()) {
            EXPECT_EQ(registered->second.facts, (*facts)[id]);
        }
    }
}

// The stdin text is named src/new.f90 and includes sub/defs.inc relative to it. It joins the
// project when no context directories are given or when any listed directory contains its path,
// including the scratch root; it stays out only when every listed directory, here just other, lies
// elsewhere.
TEST(BuildProjectContext, TheNamedStandardInputJoinsOnlyInsideTheContextDirectories) {
    test::ScratchDir dir;
    dir.write("src/sub/defs.inc", "integer :: Count\n");
    const std::string stdin_path = dir / "src/new.f90";
    const std::string text = "module n\ninclude 'sub/defs.inc'\nend module n\n";
    auto own = facts_for_source(std::string_view(stdin_path), text);
    ASSERT_TRUE(own.ok());
    struct Case {
        std::vector<std::string> context_dirs;
        bool joins;
    };
    const Case cases[] = {
        {{}, true},
        {{dir / "src"}, true},
        {{dir.path()}, true},
        {{dir / "other"}, false},
        {{dir / "other", dir / "src/sub", dir / "src"}, true},
    };
    for (const Case& c : cases) {
        RunSelection selection;
        selection.stdin_path = stdin_path;
        selection.context_dirs = c.context_dirs;
        const ProjectContext context = build_project_context(full_mode(), selection, LoadedSet{}, {}, FactsTable{},
                                                             std::optional<SourceFacts>(*own));
        EXPECT_TRUE(context.has_project);
        const auto registered = context.path_registry.find(stdin_path);
        ASSERT_EQ(registered != context.path_registry.end(), c.joins);
        if (!c.joins) continue;
        // When it joins, it is the only source, listed under its own path.
        EXPECT_EQ(context.sources, std::vector<std::string>{stdin_path});
        // Registered with its INCLUDE lines expanded.
        ASSERT_TRUE(context.modules.contains("n"));
        // The included declaration reaches the module's local names, lowercased from Count to
        // count.
        EXPECT_TRUE(context.modules.find("n")->second.at(0).local_names.contains("count"));
    }
    // Without a name the text never joins.
    const ProjectContext unnamed = build_project_context(full_mode(), RunSelection{}, LoadedSet{}, {}, FactsTable{},
                                                         std::optional<SourceFacts>(*own));
    EXPECT_TRUE(unnamed.path_registry.empty());
}

}  // namespace
}  // namespace kelvarine

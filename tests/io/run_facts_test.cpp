// The facts and the context a whole run builds: a scratch Git project with an
// INCLUDE file, run through the run's own selection, loading, facts and
// context build, watched through the run's test seams; and the program itself
// on that project.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "io/run.hpp"
#include "io/scratch.hpp"
#include "io/stdio.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

using test::git_command;
using test::read_file;
using test::ScopedCwd;
using test::ScopedEnv;
using test::ScratchDir;
using test::shell;
using test::shell_quote;

const std::string kMain = "module m\ninclude 'sub/defs.inc'\nend module m\n";
const std::string kDefs = "integer :: Count\ninclude 'more.inc'\n";
const std::string kMore = "#define WIDTH 8\nreal :: Extra\n";
const std::string kUser = "program user\nuse m\nCount = 1\nend program user\n";

// src/main.f90 includes src/sub/defs.inc inside module m; defs.inc includes
// more.inc beside it; src/user.f90 uses m. Everything is tracked.
struct ScratchProject {
    ScratchDir dir;
    ScratchProject() {
        dir.write("src/main.f90", kMain);
        dir.write("src/sub/defs.inc", kDefs);
        dir.write("src/sub/more.inc", kMore);
        dir.write("src/user.f90", kUser);
        shell(git_command(dir.path()) + " init -q");
        shell(git_command(dir.path()) + " add -- src");
        shell(git_command(dir.path()) + " commit -q -m scratch");
    }
    std::string operator/(const std::string& rest) const { return dir / rest; }
};

// What a run built, copied out through its seams.
struct Watched {
    Result<int, RunError> result = 0;
    std::string out;
    std::string err;
    std::vector<std::string> loaded_paths;
    std::vector<bool> has_facts;  // by source id
    std::optional<ProjectContext> context;
    std::optional<SourceFacts> stdin_facts;
};

// Limits under which full mode fails at once, as wrapping that never
// settles would: a run that must end after its facts were built.
FormatLimits failing_at_once() {
    FormatLimits limits;
    limits.reflow_round_cap = 0;
    return limits;
}

Watched watched_run(RunOptions options, const std::string& input = {}, const FormatLimits& limits = {}) {
    RunStreams streams;
    streams.captured = true;
    streams.input = input;
    Watched watched;
    RunFaults seams;
    seams.limits = limits;
    seams.context_built = [&](const LoadedSet& loaded, const FactsTable& facts, const ProjectContext& context) {
        for (const LoadedSource& source : loaded.sources) watched.loaded_paths.push_back(source.path);
        for (const auto& record : facts) watched.has_facts.push_back(record != nullptr);
        watched.context = context;
    };
    seams.stdin_facts_used = [&](const SourceFacts& facts) { watched.stdin_facts = facts; };
    watched.result = run(std::move(options), streams, seams);
    watched.out = streams.out;
    watched.err = streams.err;
    return watched;
}

std::string error_of(const Watched& watched) {
    return watched.result.ok() ? "ok" : run_error_display(watched.result.error());
}

const ScopeFacts* module_record(const SourceFacts& facts, const std::string& name) {
    for (const auto& [key, scope] : facts.scopes) {
        const auto* module = std::get_if<ModuleIdentity>(&scope.unit->identity);
        if (module && module->name == name) return &scope;
    }
    return nullptr;
}

bool module_knows(const SourceFacts& facts, const std::string& module, const std::string& name) {
    const ScopeFacts* record = module_record(facts, module);
    return record && record->local_names.contains(name);
}

class RunFacts : public ::testing::Test {
protected:
    ScratchProject project;
    ScopedCwd cwd{project.dir.path()};
    ScopedEnv no_git_dir{"GIT_DIR", std::nullopt};
    ScopedEnv no_profile{"KELVARINE_PROFILE_IO", std::nullopt};
};

TEST_F(RunFacts, TheProjectContextHoldsTheExpandedFactsOfEveryTrackedSource) {
    RunOptions options;
    options.check = true;
    // Two targets: a run over one file analyses only what that file reaches.
    options.targets = {"src/main.f90", "src/user.f90"};
    const Watched watched = watched_run(options, {}, failing_at_once());
    // The run ends at the formatting, after the facts were built, and writes
    // nothing.
    EXPECT_EQ(error_of(watched), "src/main.f90: unsupported: wrapping entered a cycle before reaching a fixed point");
    EXPECT_EQ(read_file(project / "src/main.f90"), kMain);
    ASSERT_TRUE(watched.context.has_value());
    const ProjectContext& context = *watched.context;
    EXPECT_TRUE(context.has_project);
    // The relative target and the tracked name are two paths of one file: both
    // are project paths, loaded, analysed and added; the registry holds it once.
    EXPECT_EQ(context.sources, (std::vector<std::string>{project / "src/main.f90", project / "src/user.f90",
                                                         project / "src/main.f90", project / "src/user.f90"}));
    EXPECT_EQ(context.path_registry.size(), 2u);

    const auto m = context.modules.find("m");
    ASSERT_NE(m, context.modules.end());
    ASSERT_EQ(m->second.size(), 1u);
    const auto count = m->second[0].local_names.find("count");
    ASSERT_NE(count, m->second[0].local_names.end());
    EXPECT_EQ(count->second, (SpellingState{SpellingKind::Known, "Count"}));
    EXPECT_TRUE(m->second[0].local_names.contains("extra"));  // the nested INCLUDE, beside defs.inc
    EXPECT_TRUE(context.macro_names.contains("width"));

    const auto main = context.path_registry.find(project / "src/main.f90");
    ASSERT_NE(main, context.path_registry.end());
    EXPECT_EQ(main->second.content_hash, fnv1a_64(kMain));
    EXPECT_TRUE(module_knows(*main->second.facts, "m", "count"));
    EXPECT_TRUE(context.path_registry.contains(project / "src/user.f90"));
    const auto by_hash = context.hash_index.find(fnv1a_64(kMain));
    ASSERT_NE(by_hash, context.hash_index.end());
    EXPECT_EQ(by_hash->second, project / "src/main.f90");
    EXPECT_EQ(watched.has_facts, (std::vector<bool>{true, true, true, true}));
}

TEST_F(RunFacts, ARunOverOneFileAnalysesOnlyTheSourcesItsLookupsReach) {
    // main.f90 uses no other source: user.f90, which uses m, is left out.
    RunOptions one;
    one.check = true;
    one.targets = {"src/main.f90"};
    const Watched alone = watched_run(one, {}, failing_at_once());
    ASSERT_TRUE(alone.context.has_value());
    EXPECT_EQ(alone.context->sources, (std::vector<std::string>{project / "src/main.f90", project / "src/main.f90"}));
    EXPECT_FALSE(alone.context->path_registry.contains(project / "src/user.f90"));
    EXPECT_TRUE(alone.context->macro_names.contains("width"));  // through its INCLUDE files

    // A text named as user.f90 uses m, so main.f90 joins; the text joins as itself.
    RunOptions named;
    named.stdin = true;
    named.stdin_filename = "src/user.f90";
    const Watched edited = watched_run(named, "program user\nuse m\nCOUNT = 2\nend program user\n", failing_at_once());
    ASSERT_TRUE(edited.context.has_value());
    EXPECT_EQ(edited.context->sources.front(), project / "src/main.f90");
    EXPECT_TRUE(edited.context->modules.contains("m"));
}

TEST_F(RunFacts, IsolatedRunsAnalyseTheTargetsAndKeepOnlyTheDefineNames) {
    RunOptions options;
    options.check = true;
    options.isolated = true;
    options.targets = {"src/main.f90"};
    options.settings.define = {Define{"Use_Mpi", std::nullopt}};
    const Watched watched = watched_run(options, {}, failing_at_once());
    EXPECT_EQ(error_of(watched), "src/main.f90: unsupported: wrapping entered a cycle before reaching a fixed point");
    ASSERT_TRUE(watched.context.has_value());
    ProjectContext expected = new_project_context();
    record_spelling(expected.macro_names, "Use_Mpi");
    EXPECT_EQ(*watched.context, expected);
    EXPECT_EQ(watched.loaded_paths, std::vector<std::string>{project / "src/main.f90"});
    EXPECT_EQ(watched.has_facts, std::vector<bool>{true});
}

TEST_F(RunFacts, IndentOnlyRunsComputeNoFacts) {
    RunOptions options;
    options.check = true;
    options.settings.mode = FormatMode::IndentOnly;
    options.targets = {"src/main.f90"};
    const Watched watched = watched_run(options);
    EXPECT_EQ(error_of(watched), "ok");
    ASSERT_TRUE(watched.context.has_value());
    EXPECT_EQ(*watched.context, new_project_context());
    EXPECT_EQ(watched.has_facts, (std::vector<bool>{false, false, false}));
}

TEST_F(RunFacts, StandardInputIsFormattedWithTheFactsItsRoadChooses) {
    const std::string with_include = "module n\ninclude 'sub/defs.inc'\nend module n\n";
    struct Case {
        const char* name;
        std::optional<std::string> stdin_filename;
        std::vector<std::string> context_paths;
        std::string text;
        bool expanded;       // the facts used hold what the INCLUDE file declares
        bool registered;     // the text joined the context under its name
        std::string error;
    };
    const std::vector<Case> cases = {
        // Without context directories a named text joins the context, expanded,
        // so the registry holds its text and it is formatted with its own facts.
        {"a named text that joins the context",
         "src/new.f90", {}, with_include, false, true,
         "src/new.f90: unsupported: wrapping entered a cycle before reaching a fixed point"},
        {"a registered text with the same content",
         "src/main.f90", {}, kMain, false, true,
         "src/main.f90: unsupported: wrapping entered a cycle before reaching a fixed point"},
        {"a named text with INCLUDE lines that is not registered",
         "src/new.f90", {"src/sub"}, with_include, true, false,
         "src/new.f90: unsupported: wrapping entered a cycle before reaching a fixed point"},
        {"a named text inside one of the context directories",
         "src/new.f90", {"src/sub", "src"}, with_include, false, true,
         "src/new.f90: unsupported: wrapping entered a cycle before reaching a fixed point"},
        {"an unnamed text on the main road keeps the facts handed in",
         std::nullopt, {"src"}, "include 'src/sub/defs.inc'\n", false, false,
         "<stdin>: unsupported: wrapping entered a cycle before reaching a fixed point"},
        {"the plain road uses the text alone",
         std::nullopt, {}, "include 'src/sub/defs.inc'\n", false, false,
         "<stdin>: unsupported: wrapping entered a cycle before reaching a fixed point"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.stdin = true;
        options.stdin_filename = c.stdin_filename;
        for (const std::string& path : c.context_paths) options.context_paths.push_back(ContextPath{path, std::nullopt});
        const Watched watched = watched_run(options, c.text, failing_at_once());
        EXPECT_EQ(error_of(watched), c.error) << c.name;
        ASSERT_TRUE(watched.stdin_facts.has_value()) << c.name;
        const SourceFacts& used = *watched.stdin_facts;
        EXPECT_EQ(used.content_hash, fnv1a_64(c.text)) << c.name;
        const bool knows_count = module_knows(used, "n", "count") || used.scopes.at(0).local_names.contains("count");
        EXPECT_EQ(knows_count, c.expanded) << c.name;
        if (c.stdin_filename) {
            EXPECT_EQ(used.path, project / *c.stdin_filename) << c.name;
            ASSERT_TRUE(watched.context.has_value()) << c.name;
            const auto registered = watched.context->path_registry.find(project / *c.stdin_filename);
            ASSERT_EQ(registered != watched.context->path_registry.end(), c.registered) << c.name;
            if (c.registered) {
                const SourceFacts& facts = *registered->second.facts;
                EXPECT_TRUE(module_knows(facts, "n", "count") || module_knows(facts, "m", "count")) << c.name;
            }
        } else {
            EXPECT_EQ(used.path, std::nullopt) << c.name;
        }
    }
}

TEST(StdinFactsToFormat, ExpandsOnlyANamedTextTheProjectDidNotRegister) {
    ScratchDir dir;
    dir.write("src/sub/defs.inc", "integer :: Count\n");
    const std::string path = dir / "src/x.f90";
    const std::string text = "module n\ninclude 'sub/defs.inc'\nend module n\n";
    auto own = facts_for_source(std::string_view(path), text);
    ASSERT_TRUE(own.ok());

    ProjectContext empty = new_project_context();
    EXPECT_TRUE(module_knows(stdin_facts_to_format(path, empty, *own), "n", "count"));
    EXPECT_EQ(stdin_facts_to_format(std::nullopt, empty, *own), *own);

    // Registered with the same content: its own copy; with another: expanded.
    ProjectContext registered = new_project_context();
    add_source_to_context(registered, path, *own, *own);
    EXPECT_EQ(stdin_facts_to_format(path, registered, *own), *own);
    auto changed = facts_for_source(std::string_view(path), text + "! changed\n");
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(module_knows(stdin_facts_to_format(path, registered, *changed), "n", "count"));

    // No INCLUDE lines: nothing to expand.
    auto plain = facts_for_source(std::string_view(path), "module n\nend module n\n");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(stdin_facts_to_format(path, empty, *plain), *plain);
}

// A run in a process that ends after it may leave what it built to the
// system: what it writes, and its status, are those of a run that frees it.
TEST_F(RunFacts, ARunWhoseProcessEndsWritesWhatAnyRunWrites) {
    for (const bool check : {true, false}) {
        std::vector<std::string> seen;
        for (const bool process_ends : {false, true}) {
            ScratchProject fresh;
            ScopedCwd here{fresh.dir.path()};
            RunOptions options;
            options.check = check;
            options.all_files = true;
            options.targets = {"."};
            RunStreams streams;
            streams.captured = true;
            streams.process_ends = process_ends;
            const auto result = run(std::move(options), streams);
            ASSERT_TRUE(result.ok()) << run_error_display(result.error());
            seen.push_back(std::to_string(*result) + "|" + streams.out + "|" + streams.err + "|" +
                           read_file(fresh / "src/main.f90") + read_file(fresh / "src/user.f90"));
        }
        EXPECT_EQ(seen[0], seen[1]) << "check " << check;
    }
}

// The program itself, in full mode with rewrap, on the scratch project: the
// facts are built, the check runs to its end and nothing is written.
TEST(RunFactsProgram, CheckWithRewrapBuildsTheFactsAndWritesNothing) {
    ScratchProject project;
    ScratchDir io;
    const std::string command = "cd " + shell_quote(project.dir.path()) +
                                " && env -u GIT_DIR -u GIT_WORK_TREE KELVARINE_PROFILE_IO=1 " +
                                shell_quote(test::kelvarine_binary()) + " --rewrap --check src/main.f90 >" + shell_quote(io / "out") +
                                " 2>" + shell_quote(io / "err");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_LE(WEXITSTATUS(status), 1);
    const std::string err = read_file(io / "err");
    EXPECT_NE(err.find("kelvarine profile: analysis="), std::string::npos) << err;
    EXPECT_EQ(err.find("unsupported"), std::string::npos) << err;
    EXPECT_EQ(read_file(project / "src/main.f90"), kMain);
}

}  // namespace
}  // namespace kelvarine

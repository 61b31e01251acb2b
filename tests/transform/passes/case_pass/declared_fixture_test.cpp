// Declared-spelling lookups over small multi-file projects: every row names
// its line by a marker comment in a fixture under tests/fixtures/lookups.
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/gfortran_check.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/lookup_rows.hpp"

namespace kelvarine::test {
namespace {

using L = Lookup;

// The table every test here reads: each row names a fixture directory, the file, the marker
// comment that picks the line, the lookup kind, the name asked for, and the answer text expected.
// "none" is what describe prints for an empty optional. The table is a function-local static,
// built on the first call and shared afterwards. Its order is the order answer_all returns, so the
// parallel test can compare answers position by position. Rows with the same name but different
// kinds can disagree: at two-modules, UseNames gives Ambiguous for foo while Declared gives none.
const std::vector<LookupRow>& fixture_rows() {
    static const std::vector<LookupRow> rows = {
        // The names walk: plain USE, ONLY lists, renames.
        {"use_names", "b_users.f90", "plain-use", L::Declared, "foo", "Known Foo"},
        {"use_names", "b_users.f90", "plain-use", L::Declared, "FOO", "Known Foo"},
        {"use_names", "b_users.f90", "only-rename", L::Declared, "foo", "Known Foo"},
        {"use_names", "b_users.f90", "only-rename", L::UseNames, "bar", "Unset"},
        {"use_names", "b_users.f90", "only-rename", L::Declared, "bar", "none"},
        {"use_names", "b_users.f90", "only-list", L::UseNames, "foo", "Unset"},
        {"use_names", "b_users.f90", "only-list", L::Declared, "bar", "Known bAr"},
        {"use_names", "b_users.f90", "rename", L::Declared, "loc", "Known Loc"},
        {"use_names", "b_users.f90", "rename", L::UseNames, "rem", "Unset"},
        {"use_names", "b_users.f90", "rename", L::Declared, "other", "Known Other"},
        {"use_names", "b_users.f90", "same-name", L::Declared, "x", "Known X"},
        {"use_names", "b_users.f90", "intrinsic", L::UseNames, "compiler_shadow", "Unset"},
        {"use_names", "b_users.f90", "two-modules", L::UseNames, "foo", "Ambiguous"},
        {"use_names", "b_users.f90", "two-modules", L::Declared, "foo", "none"},
        {"use_names", "b_users.f90", "two-modules", L::UseNames, "bar", "Known bAr"},
        {"use_names", "b_users.f90", "two-modules", L::Declared, "other", "Known Other"},
        {"use_names", "b_users.f90", "outside-project", L::UseNames, "c_int", "Unset"},
        // A module two files define differently: both records, merged.
        {"duplicate_module", "c_user.f90", "user", L::UseNames, "shared_a", "Ambiguous"},
        {"duplicate_module", "c_user.f90", "user", L::Declared, "same", "Known Same"},
        {"duplicate_module", "c_user.f90", "user", L::Declared, "only_a", "Known Only_A"},
        {"duplicate_module", "c_user.f90", "user", L::Declared, "only_b", "Known Only_B"},
        {"duplicate_module", "c_user.f90", "user", L::TypeLocation, "point", "Known point @module m"},
        {"duplicate_module", "c_user.f90", "user", L::UseTypeSpelling, "point", "Known Point"},
        // Access: PRIVATE lists, a bare PRIVATE, submodules.
        {"access", "c_user.f90", "user", L::UseNames, "hidden_default", "Unset"},
        {"access", "c_user.f90", "user", L::Declared, "shown", "Known Shown"},
        {"access", "c_user.f90", "user", L::UseNames, "closed_name", "Unset"},
        {"access", "c_user.f90", "user", L::Declared, "open_name", "Known Open_Name"},
        {"access", "b_child.f90", "in-submodule", L::Declared, "secret", "Known Secret"},
        {"access", "b_child.f90", "in-submodule", L::Declared, "helper", "none"},
        {"access", "b_child.f90", "helper", L::Declared, "helper", "Known Helper"},
        // Re-export through a module that lists the used module's name.
        {"reexport", "c_user.f90", "wrapper", L::UseNames, "base_name", "Unset"},
        {"reexport", "c_user.f90", "wrapper", L::Declared, "base_kept", "Known Base_Kept"},
        {"reexport", "c_user.f90", "quiet-wrapper", L::UseNames, "base_name", "Unset"},
        {"reexport", "c_user.f90", "open-wrapper", L::Declared, "base_name", "Known Base_Name"},
        // IMPORT control of interface bodies.
        {"import", "a_host.f90", "import-none", L::Declared, "host_count", "none"},
        {"import", "a_host.f90", "import-only", L::Declared, "a_kept", "Known A_Kept"},
        {"import", "a_host.f90", "import-only", L::Declared, "host_count", "none"},
        {"import", "a_host.f90", "no-import", L::TypeLocation, "shape", "Unset"},
        {"import", "a_host.f90", "host-spec", L::TypeLocation, "shape", "Known shape @scope host"},
        {"import", "a_host.f90", "host-spec", L::Declared, "shape", "Known Shape"},
        {"import", "b_user.f90", "with-import", L::TypeLocation, "shape", "Known shape @module host"},
        // Walks that meet themselves again end.
        {"cycles", "c_user.f90", "user", L::UseNames, "z", "Unset"},
        {"cycles", "c_user.f90", "user", L::Declared, "z", "none"},
        {"cycles", "c_user.f90", "user", L::Declared, "b_only", "Known B_Only"},
        {"cycles", "c_user.f90", "user", L::VariableType, "looped", "Known ta @module loops"},
        {"cycles", "c_user.f90", "user", L::Component, "looped%missing", "none"},
        // Variable and component types.
        {"types", "a_shapes.f90", "host", L::VariableType, "origin", "Known point @scope shapes"},
        {"types", "a_shapes.f90", "host", L::Declared, "origin", "Known Origin"},
        {"types", "c_user.f90", "use", L::VariableType, "Origin", "Known point @module shapes"},
        {"types", "b_impl.f90", "submodule", L::VariableType, "origin", "Known point @module shapes"},
        {"types", "c_user.f90", "use", L::VariableType, "secret_point", "none"},
        {"types", "c_user.f90", "use", L::VariableType, "via_hidden", "Known hidden_t @module shapes"},
        {"types", "c_user.f90", "use", L::Component, "kid%corner", "Known point @module shapes"},
        {"types", "c_user.f90", "use", L::Component, "guard%open_comp", "Known point @module shapes"},
        {"types", "c_user.f90", "use", L::Component, "guard%locked", "none"},
        {"types", "b_impl.f90", "submodule", L::Component, "guard%locked", "Known point @module shapes"},
        {"types", "a_shapes.f90", "host", L::Component, "guard%locked", "Known point @scope shapes"},
        {"types", "b_impl.f90", "submodule", L::TypeLocation, "hidden_t", "Known hidden_t @module shapes"},
        {"types", "b_impl.f90", "deeper", L::TypeLocation, "Point", "Known point @module shapes"},
        {"types", "b_impl.f90", "deeper", L::TypeLocation, "impl_t", "Known impl_t @submodule shapes:shapes_impl"},
        {"types", "b_impl.f90", "deeper", L::Declared, "origin", "Known Origin"},
        {"types", "b_impl.f90", "deeper", L::VariableType, "guard", "Known guarded @module shapes"},
        // A rename's spelling counts for the spelling kinds only.
        {"types", "c_user.f90", "renamed", L::UseTypeSpelling, "pt", "Known Pt"},
        {"types", "c_user.f90", "renamed", L::TypeLocation, "pt", "Known point @module shapes"},
        {"types", "c_user.f90", "renamed", L::TypeLocation, "point", "Unset"},
        {"types", "c_user.f90", "renamed", L::VariableType, "place", "Known point @module shapes"},
        {"types", "c_user.f90", "renamed", L::VariableType, "here", "Known point @module shapes"},
        {"types", "c_user.f90", "renamed", L::Declared, "place", "Known Place"},
        {"private_inside", "a_owner.f90", "inside-owner", L::VariableType, "kept", "Known box @module owner"},
        {"private_inside", "a_owner.f90", "inside-owner", L::Component, "kept%inner", "Known box @module owner"},
        {"private_inside", "a_owner.f90", "inside-owner", L::Component, "kept%inner%inner", "Known box @module owner"},
        {"private_inside", "b_keeper.f90", "inside-keeper", L::Component, "kept%inner", "none"},
        // Declarations that disagree.
        {"conflicts", "b_user.f90", "user", L::VariableType, "twice", "none"},
        {"conflicts", "b_user.f90", "user", L::UseNames, "dup", "Ambiguous"},
        {"conflicts", "b_user.f90", "user", L::Declared, "dup", "none"},
        {"conflicts", "b_user.f90", "user", L::UseNames, "local_dup", "Known Local_Dup"},
        {"conflicts", "b_user.f90", "user", L::Declared, "local_dup", "none"},
        // A name declared in an INCLUDE file.
        {"include", "main.f90", "after-include", L::Declared, "counter", "Known Counter"},
    };
    // A reference to the single static vector is returned, so callers share it and never copy it.
    return rows;
}

// Maps a fixture directory name to its place under lookups; for example "types" becomes
// fixture_path("lookups/types").
std::string lookups_dir(const std::string& dir) { return fixture_path("lookups/" + dir); }

// Every fixture project, built once and then only read.
const std::map<std::string, FixtureProject>& fixture_projects() {
    // An immediately invoked lambda fills the function-local static once; the language makes that
    // first initialization thread-safe. The parallel test still calls this before it starts any
    // threads.
    static const std::map<std::string, FixtureProject> projects = [] {
        std::map<std::string, FixtureProject> built;
        for (const LookupRow& row : fixture_rows()) {
            // About ninety rows share ten directories, so the contains check loads each project
            // once rather than once per row.
            if (!built.contains(row.dir)) built.emplace(row.dir, load_fixture_project(lookups_dir(row.dir)));
        }
        return built;
    }();
    return projects;
}

// Answers come back in row order. projects.at throws for a directory that was never built, which
// cannot happen with the map from fixture_projects, since that map holds every row's directory.
std::vector<std::string> answer_all(const std::map<std::string, FixtureProject>& projects) {
    std::vector<std::string> answers;
    for (const LookupRow& row : fixture_rows()) answers.push_back(answer_row(projects.at(row.dir), row));
    return answers;
}

// Identifies a failing row in test output, for example "use_names/b_users.f90 @plain-use foo".
std::string row_label(const LookupRow& row) { return row.dir + "/" + row.file + " @" + row.marker + " " + row.name; }

TEST(DeclaredLookups, FixtureRowsGiveTheirAnswers) {
    const auto& projects = fixture_projects();
    for (const LookupRow& row : fixture_rows()) {
        // Each row is checked on its own, so one wrong answer does not hide the others.
        EXPECT_EQ(answer_row(projects.at(row.dir), row), row.expected) << row_label(row);
    }
}

// Every row is answered serially first. Eight threads then answer all rows again at the same time,
// reading the same const projects. Every thread must get the serial list exactly.
TEST(DeclaredLookups, EightThreadsOnOneSharedContextGiveTheSerialAnswers) {
    const auto& projects = fixture_projects();
    const std::vector<std::string> serial = answer_all(projects);
    // The eight result vectors are sized before any thread starts, so no reallocation can move the
    // element each thread holds a reference to.
    std::vector<std::vector<std::string>> parallel(8);
    {
        // std::jthread joins in its destructor, so leaving this inner block waits for all eight
        // threads before any result is compared below.
        std::vector<std::jthread> threads;
        for (std::vector<std::string>& answers : parallel) {
            // Each thread writes only its own element of parallel and only reads projects, so the
            // threads never write the same data.
            threads.emplace_back([&projects, &answers] { answers = answer_all(projects); });
        }
    }
    for (const std::vector<std::string>& answers : parallel) EXPECT_EQ(answers, serial);
}

// The directory list repeats the ten directories in fixture_rows. Only regular files count, so a
// subdirectory does not change the number.
TEST(DeclaredLookups, FixturesHoldTwoToFourFiles) {
    for (const char* dir : {"use_names", "duplicate_module", "access", "reexport", "import", "cycles", "types",
                            "private_inside", "conflicts", "include"}) {
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(lookups_dir(dir))) {
            if (entry.is_regular_file()) ++files;
        }
        EXPECT_GE(files, 2u) << dir;
        EXPECT_LE(files, 4u) << dir;
    }
}

// The valid fixtures compile, file by file in name order (their dependency
// order); the others are invalid on purpose or beyond this compiler.
TEST(DeclaredLookups, ValidFixturesCompileInDependencyOrder) {
    // Without gfortran the test is skipped rather than failed.
    if (!gfortran_available()) GTEST_SKIP() << "gfortran is not on the PATH";
    struct Fixture {
        const char* dir;
        const char* exempt_because;  // null: it must compile
    };
    // Only the four entries with a null reason are compiled. Each other entry names why the
    // compiler would reject it or cannot take it.
    const Fixture fixtures[] = {
        {"use_names", nullptr},
        {"access", nullptr},
        {"types", nullptr},
        {"include", nullptr},
        {"duplicate_module", "one module defined twice"},
        {"cycles", "modules that use each other"},
        {"private_inside", "modules that use each other"},
        {"reexport", "a module name in an access list"},
        {"import", "IMPORT, NONE and IMPORT, ONLY"},
        {"conflicts", "declarations that disagree"},
    };
    for (const Fixture& fixture : fixtures) {
        // An exempt fixture is skipped entirely, not compiled and expected to fail.
        if (fixture.exempt_because != nullptr) continue;
        // A new scratch directory for each fixture receives the module files that -J writes, plus
        // the log. One fixture's modules are therefore never visible while another compiles.
        const ScratchDir modules;
        // The command changes into the fixture directory so the file names can be relative.
        // -fsyntax-only checks the sources without producing objects. Every path is wrapped in
        // single quotes for the shell.
        std::string command =
            "cd '" + lookups_dir(fixture.dir) + "' && gfortran -fsyntax-only -J '" + modules.path() + "'";
        // Files are appended in the order read_fixture_dir returns them. The a_, b_ and c_
        // prefixes make that order follow the dependencies, so a_host.f90 is compiled before
        // b_user.f90, which needs its module.
        for (const FixtureFile& file : read_fixture_dir(lookups_dir(fixture.dir))) command += " '" + file.name + "'";
        // All compiler output goes to the log in the scratch directory, so the test output stays
        // quiet.
        command += " > '" + modules.path() + "/gfortran.log' 2>&1";
        // std::system returns 0 only when the shell command exits with 0. Any compile error fails
        // the check and reports the directory.
        EXPECT_EQ(std::system(command.c_str()), 0) << fixture.dir;
    }
}

}  // namespace
}  // namespace kelvarine::test

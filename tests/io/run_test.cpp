/*
 * Tests the top-level run driver end to end against a scratch Git checkout. They cover listing
 * files, answering the source format, error texts and kinds, runs outside a checkout or without
 * git, profile lines and fixed-form standard input. Each case builds RunOptions, changes into a
 * directory with ScopedCwd, and calls run_captured, which runs with captured streams and gathers
 * the status or error together with both streams. RunInCheckout builds the checkout before
 * changing the environment, so every test body runs with GIT_DIR pointing nowhere and profiling
 * off.
 */
#include "io/run.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/scratch.hpp"
#include "support/fixtures.hpp"

namespace kelvarine {
namespace {

using test::git_command;
using test::ScopedCwd;
using test::ScopedEnv;
using test::ScratchDir;
using test::shell;
using test::shell_quote;
using test::write_text;

// A tracked path with non-ASCII bytes; under byte order of components it sorts after "old.f" and
// before "src/deep/x.F90".
const std::string kCafe = "src/caf\xC3\xA9.f90";

// A checkout with tracked, untracked and ignored sources, names with blanks
// and non-ASCII bytes, a fixed-form source and a tracked symbolic link.
struct ScratchCheckout {
    ScratchDir dir;
    // Tracked are main.f90, "src/mod a.f90", kCafe, src/deep/x.F90, gen/g.f90, old.f, README.md,
    // .gitignore and both links; scratch.f90 stays untracked and build/out.f90 is ignored by
    // .gitignore.
    ScratchCheckout() {
        const std::string free_text = test::read_fixture("io/free_source.f90");
        for (const std::string& name : {std::string("main.f90"), std::string("src/mod a.f90"), kCafe,
                                        std::string("src/deep/x.F90"), std::string("gen/g.f90"),
                                        std::string("scratch.f90"), std::string("build/out.f90")}) {
            write_text(dir / name, free_text);
        }
        write_text(dir / "old.f", test::read_fixture("io/fixed_source.f"));
        write_text(dir / "README.md", "notes\n");
        write_text(dir / ".gitignore", "build/\n");
        // A directory whose name carries a source suffix, used to check that a named directory is
        // refused as "not a regular file".
        shell("mkdir " + shell_quote(dir / "dir.f90"));
        // Tracked file link, so a listing of the checkout must leave it out while an explicit
        // target may still name it.
        shell("ln -s main.f90 " + shell_quote(dir / "link.f90"));
        // Link to a directory; naming it as a target lists the files under their real src/ paths.
        shell("ln -s src " + shell_quote(dir / "linkdir"));
        // git_command drops GIT_DIR and related variables, so set-up works no matter what the
        // environment holds.
        shell(git_command(dir.path()) + " init -q");
        shell(git_command(dir.path()) + " add -- main.f90 'src/mod a.f90' " + shell_quote(kCafe) +
              " src/deep/x.F90 gen/g.f90 old.f README.md .gitignore link.f90 linkdir");
        shell(git_command(dir.path()) + " commit -q -m scratch");
    }
    // Lets tests write repo / "src" or repo / "" for paths inside the checkout.
    std::string operator/(const std::string& rest) const { return dir / rest; }
};

struct Outcome {
    int status = -1;         // run's status when it succeeded
    std::string error;       // run_error_display when it failed
    // Only meaningful when error is non-empty; it keeps its default after a successful run.
    RunErrorKind kind = RunErrorKind::Message;
    std::string out;
    std::string err;
};

// The streams are copied out whether the run succeeds or fails, so a test can check output that
// was written before an error. The query case with a missing file relies on this and sees "free\n"
// next to the error.
Outcome run_captured(RunOptions options, std::string input = {}, const RunFaults& faults = {}) {
    RunStreams streams;
    streams.captured = true;
    streams.input = std::move(input);
    auto result = run(std::move(options), streams, faults);
    Outcome outcome;
    if (result.ok()) {
        outcome.status = *result;
    } else {
        outcome.error = run_error_display(result.error());
        outcome.kind = result.error().kind;
    }
    outcome.out = std::move(streams.out);
    outcome.err = std::move(streams.err);
    return outcome;
}

// Ends each item with a newline, so an empty list gives "" and matches a run that prints nothing.
std::string lines(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += item + "\n";
    return text;
}

RunOptions show_files(std::vector<std::string> targets) {
    RunOptions options;
    options.show_files = true;
    options.targets = std::move(targets);
    return options;
}

// Replaces each well-formed duration after "discovery=" or "read=" by "D".
std::string mask_durations(const std::string& text) {
    std::string masked;
    std::size_t k = 0;
    while (k < text.size()) {
        const std::size_t eq = text.find('=', k);
        if (eq == std::string::npos) break;
        masked += text.substr(k, eq + 1 - k);
        k = eq + 1;
        const std::string key = masked.substr(masked.rfind(' ') == std::string::npos ? 0 : masked.rfind(' ') + 1);
        // Handles three keys: "discovery=", "read=" and "analysis=". Any other "key=value" is
        // copied unchanged.
        if (key != "discovery=" && key != "read=" && key != "analysis=") continue;
        // If no blank or newline follows, end is npos: the rest of the text is the value, and the
        // loop stops.
        std::size_t end = text.find_first_of(" \n", k);
        const std::string value = text.substr(k, end - k);
        std::size_t digits = 0;
        while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
        std::string unit = value.substr(digits);
        // A fraction needs at least one digit and must not end in '0'. "12.5ms" becomes "ms" and
        // is masked, while "3.0s" and "1.ms" keep their dot, stay malformed and are copied as
        // written.
        if (!unit.empty() && unit[0] == '.') {
            std::size_t more = 1;
            while (more < unit.size() && unit[more] >= '0' && unit[more] <= '9') ++more;
            if (more > 1 && unit[more - 1] != '0') unit = unit.substr(more);
        }
        // One of the accepted units is written as raw bytes; the others are s, ms and ns.
        const bool well_formed =
            digits > 0 && (unit == "s" || unit == "ms" || unit == "\xC2\xB5s" || unit == "ns");
        masked += well_formed ? "D" : value;
        k = end;
    }
    // Clamping k covers the npos left by a value that ran to the end of the text.
    return masked + text.substr(std::min(k, text.size()));
}

class RunInCheckout : public ::testing::Test {
protected:
    ScratchCheckout repo;
    // Git must find the checkout from the working directory, not from here.
    ScopedEnv wrong_git_dir{"GIT_DIR", std::string("/nonexistent/elsewhere.git")};
    // Clearing the variable keeps profile lines off the error stream, which these tests expect to
    // be empty.
    ScopedEnv no_profile{"KELVARINE_PROFILE_IO", std::nullopt};
};

TEST_F(RunInCheckout, ShowFilesListsTheExpectedSortedTargets) {
    struct Case {
        const char* name;
        std::string cwd;  // relative to the checkout root
        RunOptions options;
        std::vector<std::string> expected;
    };
    // Only tracked regular sources appear here: no README.md, untracked scratch.f90, ignored
    // build/out.f90, link.f90 or dir.f90.
    const std::vector<std::string> everything = {"gen/g.f90", "main.f90", "old.f", kCafe, "src/deep/x.F90",
                                                 "src/mod a.f90"};
    const std::vector<std::string> under_src = {kCafe, "src/deep/x.F90", "src/mod a.f90"};
    std::vector<Case> cases;
    {
        RunOptions o = show_files({});
        o.all = true;
        // Run from src/deep, yet the listing covers the whole checkout and stays relative to the
        // root.
        cases.push_back({"--all from a subdirectory covers the checkout", "src/deep", o, everything});
    }
    {
        RunOptions o = show_files({});
        o.all_files = true;
        cases.push_back({"--all-files", "", o, everything});
    }
    {
        RunOptions o = show_files({"src"});
        o.all = true;
        cases.push_back({"--all with a directory", "", o, under_src});
    }
    // Without --all or --all-files, a directory target is still expanded into its sources.
    cases.push_back({"a directory path behaves as --all-files", "", show_files({"src"}), under_src});
    cases.push_back({"a link to a directory is promoted too", "", show_files({"linkdir"}), under_src});
    // From gen, "../src/deep" is listed as the root-relative "src/deep/x.F90".
    cases.push_back({"a relative directory from a subdirectory", "gen", show_files({"../src/deep"}),
                     {"src/deep/x.F90"}});
    {
        RunOptions o = show_files({});
        o.all = true;
        // Here "*.F90" drops x.F90 but not main.f90, and "/old.f" drops only the old.f at the
        // root.
        o.exclude = std::vector<std::string>{"gen/"};
        o.extend_exclude = {"*.F90", "/old.f"};
        cases.push_back({"--exclude and --extend-exclude together", "", o,
                         {"main.f90", kCafe, "src/mod a.f90"}});
    }
    {
        RunOptions o = show_files({"src"});
        o.extend_exclude = {"src/mod a.f90"};
        cases.push_back({"exclusions apply under a directory target", "", o, {kCafe, "src/deep/x.F90"}});
    }
    {
        // Explicit targets bypass the git listing and the exclusions. They are printed in the
        // given order. The repeated "scratch.f90" is dropped, but "./scratch.f90" stays as a path
        // of its own.
        RunOptions o = show_files({"src/mod a.f90", "scratch.f90", "build/out.f90", "link.f90", "./scratch.f90",
                                   "scratch.f90"});
        o.exclude = std::vector<std::string>{"*.f90"};
        cases.push_back({"explicit paths: untracked, ignored, linked, never excluded, no repeats", "", o,
                         {"src/mod a.f90", "scratch.f90", "build/out.f90", "link.f90", "./scratch.f90"}});
    }
    // src holds no main.f90, yet the case expects it listed as written, with no error.
    cases.push_back({"an explicit path found under the root from a subdirectory", "src",
                     show_files({"main.f90", "deep/x.F90", "../old.f"}),
                     {"main.f90", "deep/x.F90", "../old.f"}});
    for (const Case& c : cases) {
        // Each case runs in its own directory, and the scope puts the old one back before the next
        // case.
        ScopedCwd cwd(repo / c.cwd);
        const Outcome outcome = run_captured(c.options);
        EXPECT_EQ(outcome.error, "") << c.name;
        EXPECT_EQ(outcome.status, 0) << c.name;
        EXPECT_EQ(outcome.out, lines(c.expected)) << c.name;
        EXPECT_EQ(outcome.err, "") << c.name;
    }
}

TEST_F(RunInCheckout, QueryFormatAnswersPerInput) {
    ScopedCwd cwd(repo / "");
    {
        RunOptions o;
        o.query_format = true;
        // Answers come in target order, one line each; old.f is judged fixed form.
        o.targets = {"main.f90", "old.f", "src/mod a.f90"};
        const Outcome outcome = run_captured(o);
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        EXPECT_EQ(outcome.out, "free\nfixed\nfree\n");
    }
    {
        RunOptions o;
        o.query_format = true;
        o.all = true;
        o.extend_exclude = {"src/"};
        const Outcome outcome = run_captured(o);
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        EXPECT_EQ(outcome.out, "free\nfree\nfixed\n");  // gen/g.f90, main.f90, old.f
    }
    {
        RunOptions o;
        o.query_format = true;
        // The existing target is answered before the missing one ends the run with a message
        // error.
        o.targets = {"main.f90", "nothere.f90"};
        const Outcome outcome = run_captured(o);
        EXPECT_EQ(outcome.out, "free\n");
        EXPECT_EQ(outcome.error, "Fortran source file does not exist: nothere.f90");
        EXPECT_EQ(outcome.kind, RunErrorKind::Message);
    }
}

TEST(RunQueryFormat, StandardInputIsJudgedByTextAndOptionalName) {
    ScratchDir dir;
    ScopedCwd cwd(dir.path());
    struct Case {
        std::optional<std::string> name;
        std::string text;
        const char* answer;
    };
    // The text decides when it gives evidence; the name only settles the empty case, where
    // "new.f90" leans free.
    const Case cases[] = {
        {std::nullopt, "program p\nend program p\n", "free\n"},
        {std::nullopt, "C     comment\n      X = 1\n", "fixed\n"},
        {std::nullopt, "\n", "fixed\n"},  // no evidence and no name leans fixed
        {std::string("new.f90"), "\n", "free\n"},
        {std::string("new.f90"), "C     comment\n      X = 1\n", "fixed\n"},
    };
    for (const Case& c : cases) {
        RunOptions o;
        o.query_format = true;
        o.stdin = true;
        o.stdin_filename = c.name;
        const Outcome outcome = run_captured(o, c.text);
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        EXPECT_EQ(outcome.out, c.answer) << c.text;
    }
}

TEST_F(RunInCheckout, ErrorsCarryTheirTextsAndKinds) {
    ScopedCwd cwd(repo / "");
    ScratchDir outside;
    struct Case {
        const char* name;
        RunOptions options;
        std::string error;
        RunErrorKind kind;
    };
    std::vector<Case> cases;
    cases.push_back({"missing file", [] {
                         RunOptions o;
                         o.targets = {"main.f90", "nothere.f90"};
                         return o;
                     }(),
                     "Fortran source file does not exist: nothere.f90", RunErrorKind::Message});
    cases.push_back({"not a regular file", [] {
                         RunOptions o;
                         o.targets = {"main.f90", "dir.f90"};
                         return o;
                     }(),
                     "Fortran source file is not a regular file: dir.f90", RunErrorKind::Message});
    cases.push_back({"wrong suffix", [] {
                         RunOptions o;
                         o.targets = {"README.md"};
                         return o;
                     }(),
                     "expected a free-form Fortran source (suffix match is case-insensitive: .f, .f03, .f08, .f18, "
                     ".f23, .f90, .f95, .fpp, .pf): README.md",
                     RunErrorKind::Message});
    // Captures outside by reference because the context path must be the scratch directory made in
    // this test.
    cases.push_back({"context path outside the checkout", [&] {
                         RunOptions o;
                         o.targets = {"main.f90"};
                         o.context_paths = {ContextPath{outside.path(), std::nullopt}};
                         return o;
                     }(),
                     "--context-path must be inside the Git checkout: " + outside.path(), RunErrorKind::Message});
    // The message carries the operating-system text of the failed lookup.
    cases.push_back({"--all directory that does not exist", [] {
                         RunOptions o;
                         o.all = true;
                         o.targets = {"nowhere"};
                         return o;
                     }(),
                     "--all/--all-files directory does not exist: nowhere (No such file or directory (os error 2))",
                     RunErrorKind::Message});
    cases.push_back({"--all on a file", [] {
                         RunOptions o;
                         o.all_files = true;
                         o.targets = {"main.f90"};
                         return o;
                     }(),
                     "--all/--all-files requires a directory: main.f90", RunErrorKind::Message});
    for (const Case& c : cases) {
        const Outcome outcome = run_captured(c.options);
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        // A failing run prints nothing to standard output in any of these cases.
        EXPECT_EQ(outcome.out, "") << c.name;
    }
}

TEST(RunOutsideACheckout, WholeCheckoutRequestsNeedOne) {
    ScratchDir dir;
    write_text(dir / "a.f90", "end\n");
    ScopedCwd cwd(dir.path());
    struct Case {
        bool all;
        bool all_files;
        bool query;
        const char* error;
    };
    // When query_format is set, the message names --all even if only --all-files was given.
    const Case cases[] = {
        {true, false, false, "--all requires a valid Git checkout"},
        {false, true, false, "--all-files requires a valid Git checkout"},
        {false, true, true, "--all requires a valid Git checkout"},
        {true, false, true, "--all requires a valid Git checkout"},
    };
    for (const Case& c : cases) {
        RunOptions o;
        o.all = c.all;
        o.all_files = c.all_files;
        o.query_format = c.query;
        const Outcome outcome = run_captured(o);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.kind, RunErrorKind::Message);
    }
    // Explicit paths need no checkout: the project is the targets themselves.
    const Outcome listed = run_captured(show_files({"a.f90", "./a.f90"}));
    // Both spellings are listed because they are different paths.
    EXPECT_EQ(listed.out, "a.f90\n./a.f90\n");
}

TEST(RunWithoutGit, GitMissingFromThePathEndsTheRunWithAnIoError) {
    ScratchDir dir;
    write_text(dir / "a.f90", "end\n");
    ScopedCwd cwd(dir.path());
    // PATH points at a directory that is never made, so git cannot be started.
    ScopedEnv path("PATH", dir / "empty");
    RunOptions o;
    o.targets = {"a.f90"};
    const Outcome outcome = run_captured(o);
    EXPECT_EQ(outcome.error, "No such file or directory (os error 2)");
    // The failure is an I/O error that carries the OS text, not a message error.
    EXPECT_EQ(outcome.kind, RunErrorKind::Io);
}

TEST_F(RunInCheckout, ProfileLinesFollowDiscoveryAndReading) {
    ScopedCwd cwd(repo / "");
    // Setting the variable, even to an empty value, turns profiling on.
    ScopedEnv profiling("KELVARINE_PROFILE_IO", std::string());
    RunOptions o;
    o.targets = {"main.f90", "old.f"};
    RunFaults faults;
    faults.limits.reflow_round_cap = 0;  // wrapping gives up at once: the run ends when formatting starts
    const Outcome outcome = run_captured(o, {}, faults);
    // The project is the six listed sources plus the two relative targets,
    // which are other paths than their listed forms.
    EXPECT_EQ(mask_durations(outcome.err),
              "kelvarine profile: discovery=D targets=2 project=8 loaded-set=8\n"
              "kelvarine profile: read=D sources=8\n"
              "kelvarine profile: analysis=D\n")
        << outcome.err;
    EXPECT_EQ(outcome.out, "");

    // Profiling is still on here, yet listing files writes no profile lines.
    const Outcome listed = run_captured(show_files({"main.f90"}));
    EXPECT_EQ(listed.err, "");
}

TEST_F(RunInCheckout, FixedFormStandardInputIsPassedThroughUnderItsName) {
    ScopedCwd cwd(repo / "src");
    const std::string text = test::read_fixture("io/fixed_source.f");
    RunOptions o;
    o.stdin = true;
    // The name is taken relative to the working directory src, so messages call it src/new.f.
    o.stdin_filename = "new.f";
    const Outcome outcome = run_captured(o, text);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    // Fixed-form input is reported on the error stream, and its text is copied unchanged to
    // standard output with status 0.
    EXPECT_EQ(outcome.err, "kelvarine: src/new.f: fixed-form source, skipped\n");
    EXPECT_EQ(outcome.out, text);
}

}  // namespace
}  // namespace kelvarine

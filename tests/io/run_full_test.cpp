// Full mode through the whole program, without and with wrapping: the built
// program on hand-written modules in a scratch Git checkout, and `run`
// in-process where a test lowers a loop's bound.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/entry.hpp"
#include "io/run.hpp"
#include "io/scratch.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/gfortran_check.hpp"
#include "support/test_paths.hpp"
#include "support/verify_format.hpp"

namespace kelvarine {
namespace {

using test::git_command;
using test::read_file;
using test::read_fixture;
using test::ScopedCwd;
using test::ScratchDir;
using test::shell;
using test::shell_quote;
using test::write_text;

struct Exit {
    int status = -1;
    std::string out;
    std::string err;
};

using Files = std::vector<std::pair<std::string, std::string>>;  // name, text

// A committed checkout holding `files`.
struct Checkout {
    ScratchDir dir;
    ScratchDir io;
    explicit Checkout(const Files& files) {
        for (const auto& [name, text] : files) write_text(dir / name, text);
        shell(git_command(dir.path()) + " init -q");
        shell(git_command(dir.path()) + " add -A");
        shell(git_command(dir.path()) + " commit -q -m scratch");
    }
    std::string operator/(const std::string& rest) const { return dir / rest; }

    // The built program in the checkout, `input` on its standard input.
    Exit program(const std::vector<std::string>& args, const std::string& input = {}) const {
        write_text(io / "in", input);
        std::string command = "cd " + shell_quote(dir.path()) + " && " + shell_quote(test::kelvarine_binary());
        for (const std::string& arg : args) command += " " + shell_quote(arg);
        command += " <" + shell_quote(io / "in") + " >" + shell_quote(io / "out") + " 2>" + shell_quote(io / "err");
        const int wait_status = std::system(command.c_str());
        Exit exit;
        exit.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        exit.out = read_file(io / "out");
        exit.err = read_file(io / "err");
        return exit;
    }
};

TEST(RunFull, NoWrapLaysAHandWrittenModuleOutAsItsGolden) {
    const std::string input = read_fixture("run/no_wrap_layout.F90");
    Checkout c(Files{{"f.F90", input}});
    const std::vector<std::string> options = {"--no-wrap", "--align-comments=true", "--stdout"};

    std::vector<std::string> args = options;
    args.push_back("f.F90");
    const Exit once = c.program(args);
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.err, "");
    EXPECT_TRUE(test::matches_golden("run/no_wrap_layout.golden", once.out));
    EXPECT_FALSE(test::check_literals_preserved(input, once.out, test::GainedEnding::Majority).has_value());
    EXPECT_EQ(read_file(c / "f.F90"), input);  // --stdout writes nothing back

    // Formatting the golden again changes nothing.
    write_text(c / "g.F90", once.out);
    args.back() = "g.F90";
    const Exit twice = c.program(args);
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.out, once.out);
}

TEST(RunFull, NoWrapRewritesTheFileAndCheckIsQuietAfterwards) {
    const std::string input = read_fixture("run/no_wrap_layout.F90");
    Checkout c(Files{{"f.F90", input}});
    const Exit check = c.program({"--no-wrap", "--check", "."});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(check.out, "f.F90\n");
    EXPECT_EQ(read_file(c / "f.F90"), input);

    const Exit rewrite = c.program({"--no-wrap", "."});
    EXPECT_EQ(rewrite.status, 0) << rewrite.err;
    EXPECT_NE(read_file(c / "f.F90"), input);
    const Exit quiet = c.program({"--no-wrap", "--check", "."});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
}

TEST(RunFull, TheLastUsableLineIsNumberedInTheOutput) {
    // Four blank lines after the first END become two: the last statement
    // stands on line 7 of the output, not on line 9 of the input.
    const std::string text =
        "subroutine a\nend subroutine a\n\n\n\n\nsubroutine b\nx = 1\nend subroutine b\n";
    Checkout c(Files{{"keep.f90", "x = 1\n"}});
    const Exit usable = c.program({"--no-wrap", "--last-usable"}, text);
    EXPECT_EQ(usable.status, 0) << usable.err;
    EXPECT_EQ(usable.out, "7\n");
    const Exit indent = c.program({"--no-wrap", "--last-indent"}, text);
    EXPECT_EQ(indent.out, "0\n");
}

// The output line of the first line that starts with `prefix` after its
// indentation, numbered from 1 as the diagnostics number it.
std::string line_number_of(const std::string& text, const std::string& prefix) {
    std::size_t number = 1;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t first = text.find_first_not_of(' ', start);
        if (first != std::string::npos && text.compare(first, prefix.size(), prefix) == 0) {
            return std::to_string(number);
        }
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        start = end + 1;
        ++number;
    }
    return "none";
}

TEST(RunFull, WrapsAHandWrittenModuleAt60ColumnsAsItsGolden) {
    const std::string input = read_fixture("wrap/reflow_60.f90");
    const std::string golden = read_fixture("wrap/reflow_60.golden");
    Checkout c(Files{{"f.f90", input}});
    const Exit once = c.program({"--line-length=60", "f.f90"});
    EXPECT_EQ(once.status, 0) << once.err;
    const std::string written = read_file(c / "f.f90");
    EXPECT_TRUE(test::matches_golden("wrap/reflow_60.golden", written));
    // The Hollerith DATA statement stays long and is named at its line in
    // the file as written.
    EXPECT_EQ(once.err, "kelvarine: f.f90:" + line_number_of(golden, "data words") + ": declined wrap: Hollerith\n");

    // A second run changes nothing and says the same.
    const Exit twice = c.program({"--line-length=60", "f.f90"});
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.err, once.err);
    EXPECT_EQ(read_file(c / "f.f90"), written);

    bool checked = false;
    const auto differs = test::check_gfortran_equivalence("f.f90", input, written, &checked,
                                                          test::LineLimit::AsInputNeeds);
    EXPECT_TRUE(checked) << "gfortran must accept the fixture";
    EXPECT_FALSE(differs.has_value()) << *differs;

    // Literals, the line-length bound both ways, the same report again.
    for (const test::FixtureCase& fixture : test::fixture_cases("wrap/reflow_60.f90")) {
        const auto failure = test::check_format_properties(input, fixture.settings);
        EXPECT_FALSE(failure.has_value()) << fixture.config << ": " << *failure;
    }
}

TEST(RunFull, ADeclinedWrapIsNamedAtItsLineInTheNewText) {
    // Before the DATA statement: a split name joined, a terminal RETURN
    // removed, a statement wrapped and a blank line put after a unit END, so
    // its line in the input, in the text the wrapping starts from and in the
    // output all differ.
    const std::string text =
        "subroutine first(n)\n"
        "integer :: n\n"
        "call bump_the_cou&\n"
        "&nter(n)\n"
        "n = n + first_long_name * second_long_name + third_long_name\n"
        "return\n"
        "end subroutine first\n"
        "subroutine second\n"
        "character(len=4) :: w(6)\n"
        "data w /4habcd, 4hefgh, 4hijkl, 4hmnop, 4hqrst, 4huvwx, 4hyzab/\n"
        "end subroutine second\n";
    Checkout c(Files{{"f.f90", text}});
    const Exit shown = c.program({"--line-length=60", "--stdout", "f.f90"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.find("return"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("call bump_the_counter(n)"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("end subroutine first\n\nsubroutine second"), std::string::npos) << shown.out;
    const std::string data_line = line_number_of(shown.out, "data w");
    EXPECT_EQ(data_line, "10") << shown.out;
    EXPECT_EQ(shown.err, "kelvarine: f.f90:" + data_line + ": declined wrap: Hollerith\n");

    // Written back, the file holds the statement at that line.
    const Exit written = c.program({"--line-length=60", "f.f90"});
    EXPECT_EQ(written.err, shown.err);
    EXPECT_EQ(read_file(c / "f.f90"), shown.out);
}

// The author's continuation lines go: the statement is joined, and it stays
// on one line because it fits.
TEST(RunFull, RewrapJoinsTheLinesTheAuthorBroke) {
    const std::string text = "program p\n  x = a + &\n      b\nend program p\n";
    Checkout c(Files{{"a.f90", text}});
    const Exit joined = c.program({"--rewrap"}, text);
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, "program p\n   x = a + b\nend program p\n");
    EXPECT_EQ(joined.err, "");
    const Exit kept = c.program({}, text);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find("x = a + &\n"), std::string::npos) << kept.out;  // without rewrap the lines stay

    const Exit rewritten = c.program({"--rewrap", "."});
    EXPECT_EQ(rewritten.status, 0) << rewritten.err;
    EXPECT_EQ(read_file(c / "a.f90"), "program p\n   x = a + b\nend program p\n");
}

TEST(RunFull, TheDefaultRunFormatsInFullModeWithWrapping) {
    Checkout c(Files{{"a.f90", "program p\nx=1\n\n\n\nend program p\n"}});
    const Exit exit = c.program({"."});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.err, "");
    EXPECT_EQ(read_file(c / "a.f90"), "program p\n   x = 1\n\nend program p\n");
}

TEST(RunFull, AnAlignmentThatDoesNotSettleEndsTheRunWithStatusOneAndWritesNothing) {
    // With one pass allowed, a text that alignment changes cannot be
    // confirmed settled: the file's error ends the run before any write.
    const std::string text = "integer      :: a\nreal(kind=8)   :: b\n";
    Checkout c(Files{{"a.f90", text}, {"b.f90", "x = 1\n\n\n\n"}});
    ScopedCwd cwd(c.dir.path());
    RunFaults faults;
    faults.limits.alignment_pass_cap = 1;
    const RunFn bounded_run = [&faults](RunOptions options) {
        RunStreams streams;
        streams.captured = true;
        return run(std::move(options), streams, faults);
    };
    EntryIo io;
    EXPECT_EQ(run_entry({"kelvarine", "--no-wrap", "."}, io, bounded_run), 1);
    EXPECT_EQ(io.err, "kelvarine: a.f90: unsupported: declaration alignment entered a cycle before reaching a fixed "
                      "point\n");
    EXPECT_EQ(read_file(c / "a.f90"), text);
    EXPECT_EQ(read_file(c / "b.f90"), "x = 1\n\n\n\n");

    // With the bound as a run has it, the same files are formatted.
    faults.limits = FormatLimits{};
    EntryIo settled;
    EXPECT_EQ(run_entry({"kelvarine", "--no-wrap", "."}, settled, bounded_run), 0);
    EXPECT_EQ(read_file(c / "a.f90"), "integer      :: a\nreal(kind=8) :: b\n");
    EXPECT_EQ(read_file(c / "b.f90"), "x = 1\n");
}

}  // namespace
}  // namespace kelvarine

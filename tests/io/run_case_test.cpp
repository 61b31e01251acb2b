// Identifier case through the whole program: a scratch Git project of
// otherwise canonical sources, run as a user runs it (a directory, explicit
// paths, standard input), in every mode that respells names.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "io/scratch.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

using test::git_command;
using test::read_file;
using test::ScratchDir;
using test::shell;
using test::shell_quote;

const std::string kModule = "module m\n   implicit none\n   integer :: MyVar\nend module m\n";
const std::string kUser = "program use_it\n   use m\n   implicit none\n   myvar = 1\nend program use_it\n";

// The cases beside the two-file project, in a preprocessed source.
const std::string kMoreModule =
    "module more_m\n"
    "   implicit none\n"
    "   real :: Energy\n"
    "   dimension ENERGY(10)\n"
    "   integer :: Total\n"
    "   type :: Point\n"
    "      real :: Mass\n"
    "   end type Point\n"
    "end module more_m\n";
const std::string kMore =
    "subroutine more(pts)\n"
    "   use more_m\n"
    "   use m\n"
    "   implicit real (A-H)\n"
    "   type(Point) :: pts(3)\n"
    "   real :: a\n"
    "   character(len=5) :: c\n"
    "   data c /5Hmyvar/\n"
    "   energy(1) = 1.0\n"
    "   Energy(2) = 2.0\n"
    "   ENERGY(3) = tot&\n"
    "      &al\n"
    "   A = 2.0\n"
    "   associate (Pt => pts(1))\n"
    "      pt%mass = PT%MASS + 1.0\n"
    "   end associate\n"
    "   print *, 'myvar', myvar ! myvar\n"
    "#if MYVAR\n"
    "   myvar = 2\n"
    "#endif\n"
    "end subroutine more\n";
const std::string kMoreRespelled =
    "subroutine more(pts)\n"
    "   use more_m\n"
    "   use m\n"
    "   implicit real (A-H)\n"
    "   type(Point) :: pts(3)\n"
    "   real :: a\n"
    "   character(len=5) :: c\n"
    "   data c /5Hmyvar/\n"
    "   energy(1) = 1.0\n"
    "   Energy(2) = 2.0\n"
    "   ENERGY(3) = Tot&\n"
    "      &al\n"
    "   a = 2.0\n"
    "   associate (Pt => pts(1))\n"
    "      Pt%Mass = Pt%Mass + 1.0\n"
    "   end associate\n"
    "   print *, 'myvar', MyVar ! myvar\n"
    "#if MYVAR\n"
    "   MyVar = 2\n"
    "#endif\n"
    "end subroutine more\n";

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// src/m.f90 declares MyVar, src/use.f90 writes it myvar; all tracked.
class CaseProgram : public ::testing::Test {
protected:
    ScratchDir project;
    ScratchDir io;

    void SetUp() override {
        project.write("src/m.f90", kModule);
        project.write("src/use.f90", kUser);
        shell(git_command(project.path()) + " init -q");
        shell(git_command(project.path()) + " add -- src");
        shell(git_command(project.path()) + " commit -q -m scratch");
    }

    void add_more_sources() {
        project.write("src/more_m.f90", kMoreModule);
        project.write("src/more.F90", kMore);
        shell(git_command(project.path()) + " add -- src");
        shell(git_command(project.path()) + " commit -q -m more");
    }

    // The program in the project with `arguments` (already quoted), standard
    // input from `input` (a path in the project) when given.
    Ran run(const std::string& arguments, const std::string& input = {}) const {
        std::string command = "cd " + shell_quote(project.path()) + " && env -u GIT_DIR -u GIT_WORK_TREE " +
                              shell_quote(test::kelvarine_binary()) + " --no-config " + arguments;
        if (!input.empty()) command += " <" + shell_quote(input);
        command += " >" + shell_quote(io / "out") + " 2>" + shell_quote(io / "err");
        const int status = std::system(command.c_str());
        Ran ran;
        if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
        ran.out = read_file(io / "out");
        ran.err = read_file(io / "err");
        return ran;
    }
};

TEST_F(CaseProgram, TheDiffOfTheProjectShowsOnlyTheRespelledUse) {
    const Ran ran = run("--canonicalize-only --diff .");
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_EQ(ran.out,
              "--- a/src/use.f90\n+++ b/src/use.f90\n@@ -1,5 +1,5 @@\n program use_it\n    use m\n"
              "    implicit none\n-   myvar = 1\n+   MyVar = 1\n end program use_it\n");
    EXPECT_EQ(read_file(project / "src/use.f90"), kUser);
}

TEST_F(CaseProgram, AnIsolatedRunSeesNoOtherSource) {
    const Ran ran = run("--canonicalize-only --diff --isolated src/m.f90 src/use.f90");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "");
}

TEST_F(CaseProgram, StandardInputNamedAsATrackedSourceIsRespelledInEveryCaseMode) {
    const std::string respelled = "program use_it\n   use m\n   implicit none\n   MyVar = 1\nend program use_it\n";
    for (const char* mode : {"--canonicalize-only", "--normalize-only", "--canonicalize-and-indent"}) {
        const Ran ran = run(std::string(mode) + " --stdin-filename src/use.f90", project / "src/use.f90");
        EXPECT_EQ(ran.status, 0) << mode << ": " << ran.err;
        EXPECT_EQ(ran.out, respelled) << mode;
    }
}

// Two spellings of one name, a name split over lines, IMPLICIT letters, an
// associate name, and words in strings, comments, a Hollerith constant and
// a #if line.
TEST_F(CaseProgram, RespellsOnlyWhatOneDeclarationSpellsAndOnlyInCode) {
    add_more_sources();
    const Ran ran = run("--canonicalize-only --stdin-filename src/more.F90", project / "src/more.F90");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, kMoreRespelled);
}

// A macro another source defines protects the word where it stands but
// never respells it; where the preprocessor may know the macro (the define
// option names it, or the text includes a header), a word of another case is
// another name and stays too.
TEST_F(CaseProgram, MacroNamesOfAnotherSourceRespellNoWord) {
    const std::string text = "x = myflag\ns = 'myflag'  ! myflag\n#if MYFLAG\ny = MY&\n&FLAG\n#endif\n";
    project.write("src/flags.F90", "#define MyFlag 1\n");
    shell(git_command(project.path()) + " add -- src");
    shell(git_command(project.path()) + " commit -q -m flags");
    project.write("in.f90", text);
    const Ran ran = run("--canonicalize-only --stdin-filename in.f90", project / "in.f90");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, text);

    const Ran defined = run("--canonicalize-only --define=MyFlag --stdin-filename in.f90", project / "in.f90");
    EXPECT_EQ(defined.status, 0) << defined.err;
    EXPECT_EQ(defined.out, text);

    project.write("in.F90", "#include \"flags.h\"\n" + text);
    const Ran included = run("--canonicalize-only --stdin-filename in.F90", project / "in.F90");
    EXPECT_EQ(included.status, 0) << included.err;
    EXPECT_EQ(included.out, "#include \"flags.h\"\n" + text);
}

// One #define of NONE and of a template's T in one source: implicit none
// and a variable t elsewhere keep their spelling, in the keyword case of
// the run too, since cpp would expand NONE or T where the macro reaches.
TEST_F(CaseProgram, AMacroOfOneSourceRespellsNothingInTheOthers) {
    const std::string defs = "#define NONE 0\n#define T real\nprogram defs\n   implicit none\nend program defs\n";
    const std::string other =
        "subroutine other(t)\n   implicit none\n   real :: t\n   t = 1.0\nend subroutine other\n";
    const auto write_sources = [&] {
        project.write("src/defs.F90", defs);
        project.write("src/other.f90", other);
    };
    write_sources();
    shell(git_command(project.path()) + " add -- src");
    shell(git_command(project.path()) + " commit -q -m macros");
    const Ran ran = run(".");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(read_file(project / "src/defs.F90"), defs);
    EXPECT_EQ(read_file(project / "src/other.f90"), other);

    write_sources();
    const Ran upper = run("--keyword-case=upper .");
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_EQ(read_file(project / "src/defs.F90"),
              "#define NONE 0\n#define T real\nPROGRAM defs\n   IMPLICIT none\nEND PROGRAM defs\n");
    EXPECT_EQ(read_file(project / "src/other.f90"),
              "SUBROUTINE other(t)\n   IMPLICIT none\n   REAL :: t\n   t = 1.0\nEND SUBROUTINE other\n");
}

// The build finds params.h on an include path, where nothing reads it: any
// word of solve.F90 may be one of its macros, so none is respelled, not even
// to the declared spelling NX, which cpp would expand to 16.
TEST_F(CaseProgram, ATextIncludingAHeaderNotReadKeepsEveryWord) {
    const std::string grid = "module Grid\n   integer :: NX = 4\nend module Grid\n";
    const std::string solve = "#include \"params.h\"\nsubroutine Solve\n   use grid\n   nx = 2\nend subroutine Solve\n";
    const auto write_sources = [&] {
        project.write("src/grid.f90", grid);
        project.write("src/solve.F90", solve);
        project.write("include/params.h", "#define NX 16\n");
    };
    write_sources();
    shell(git_command(project.path()) + " add -- src include");
    shell(git_command(project.path()) + " commit -q -m params");
    const Ran ran = run(".");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(read_file(project / "src/solve.F90"), solve);
    EXPECT_EQ(read_file(project / "src/use.f90"),
              "program use_it\n   use m\n   implicit none\n   MyVar = 1\nend program use_it\n");

    write_sources();
    const Ran upper = run("--keyword-case=upper .");
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_EQ(read_file(project / "src/solve.F90"), solve);
    EXPECT_EQ(read_file(project / "src/grid.f90"), "MODULE Grid\n   INTEGER :: NX = 4\nEND MODULE Grid\n");
}

// A macro of a header the source includes is known there: a declared name
// of another case does not respell it.
TEST_F(CaseProgram, AMacroOfAnIncludedHeaderKeepsItsSpelling) {
    const std::string text =
        "#include \"grid.h\"\nsubroutine s(u, nx)\n   integer :: nx\n   real :: u(nx), w(NX)\nend subroutine s\n";
    project.write("src/grid.h", "#define NX 16\n");
    project.write("src/b.F90", text);
    shell(git_command(project.path()) + " add -- src");
    shell(git_command(project.path()) + " commit -q -m grid");
    for (const char* mode : {"--canonicalize-only", "--full"}) {
        const Ran ran = run(std::string(mode) + " --stdin-filename src/b.F90", project / "src/b.F90");
        EXPECT_EQ(ran.status, 0) << mode << ": " << ran.err;
        EXPECT_EQ(ran.out, text) << mode;
    }
}

// A word cpp expands keeps its spelling even when it folds to a declared
// name and no project is scanned; a comment inside a continued string closes
// nothing.
TEST_F(CaseProgram, TheTwoMendedFaultsGiveTheSoundOutput) {
    const std::string own_define =
        "#define NX 10\nprogram p\n  implicit none\n  integer, parameter :: nx = 5\n  integer :: a(NX)\n"
        "  print *, size(a)\nend program p\n";
    project.write("src/own.F90", own_define);
    const Ran isolated = run("--isolated --canonicalize-only --stdin-filename src/own.F90", project / "src/own.F90");
    EXPECT_EQ(isolated.status, 0) << isolated.err;
    EXPECT_EQ(isolated.out, own_define);
    // With the project scanned too: the macro is defined in the text itself,
    // so the declared name of another case stays another name.
    const Ran scanned = run("--canonicalize-only --stdin-filename src/own.F90", project / "src/own.F90");
    EXPECT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_EQ(scanned.out, own_define);

    const std::string split_string = "program q\n  print *, 'abc&\n! don't\n  &myflag'\nend program q\n";
    project.write("q.f90", split_string);
    const Ran macro = run("--canonicalize-only --define=MyFlag", project / "q.f90");
    EXPECT_EQ(macro.status, 0) << macro.err;
    EXPECT_EQ(macro.out, split_string);
}

}  // namespace
}  // namespace kelvarine

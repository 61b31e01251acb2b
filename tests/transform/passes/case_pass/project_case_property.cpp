// The case steps over whole projects: a generated project of module chains
// whose every name has exactly one declared spelling comes out with every
// name in that spelling, a consumer re-cased at random comes out as before,
// the order in which sources enter the context changes nothing, and gfortran
// compiles a respelled project to the program it compiled before.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "support/corpus_files.hpp"
#include "support/facts_dump.hpp"
#include "support/fixtures.hpp"
#include "support/gfortran_check.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/case_run.hpp"

namespace kelvarine::test {
namespace {

// ---- A generated project of module chains ----

// Module `index` of a chain uses the one before it (and, at index 2, a
// module of the chain before); its type extends the previous module's type.
// Every name is declared in one spelling; uses are written in other cases,
// and procedure headers name their dummy arguments in lower case.
struct ChainProject {
    std::vector<FixtureFile> files;           // in dependency order
    std::map<std::string, std::string> declared;  // folded name -> its one declared spelling
    std::set<std::string> consumer_own;       // folded names the consumer declares itself
};

std::string module_name(int chain, int index) { return "C" + std::to_string(chain) + "_M" + std::to_string(index); }

std::string lower(std::string text) { return fold_ascii(text); }

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void declare(ChainProject& project, const std::string& spelling) { project.declared[lower(spelling)] = spelling; }

std::string chain_module(ChainProject& project, int chain, int index) {
    const std::string m = module_name(chain, index);
    const std::string root = "Root_C" + std::to_string(chain);
    for (const std::string& name : {m, "T_" + m, "Val_" + m, "Count_" + m, "Work_" + m, root}) declare(project, name);
    std::string text = "module " + m + "\n";
    if (index > 0) text += "  use " + lower(module_name(chain, index - 1)) + "\n";
    if (chain > 0 && index == 2) {
        text += "  use " + upper(module_name(chain - 1, 2)) + ", only: count_" + lower(module_name(chain - 1, 2)) + "\n";
    }
    text += "  implicit none\n";
    if (index == 0) {
        text += "  type :: T_" + m + "\n    real :: " + root + " = 0.0\n";
    } else {
        text += "  type, extends(t_" + lower(module_name(chain, index - 1)) + ") :: T_" + m + "\n";
    }
    text += "    real :: Val_" + m + " = 1.0\n  end type T_" + m + "\n";
    text += "  integer :: Count_" + m + " = " + std::to_string(index) + "\n";
    text += "contains\n";
    text += "  subroutine Work_" + m + "(obj, other)\n";
    text += "    type(t_" + lower(m) + "), intent(inout) :: Obj\n";
    text += "    class(T_" + upper(m) + "), intent(in) :: Other\n";
    text += "    real :: Total\n";
    text += "    total = OBJ%VAL_" + upper(m) + " + obj%" + lower(root) + "\n";
    if (index > 0) {
        const std::string previous = module_name(chain, index - 1);
        text += "    total = total + obj%val_" + lower(previous) + "\n";
        text += "    count_" + lower(previous) + " = COUNT_" + upper(previous) + " + 1\n";
    }
    text += "    associate (V => obj%val_" + lower(m) + ", R => OBJ%" + upper(root) + ")\n";
    text += "      v = v + r + TOTAL\n    end associate\n";
    text += "    select type (O => other)\n    type is (t_" + lower(m) + ")\n";
    text += "      total = total + o%VAL_" + upper(m) + " + O%" + lower(root) + "\n";
    text += "    class default\n      count_" + lower(m) + " = COUNT_" + upper(m) + " + 1\n    end select\n";
    text += "  end subroutine Work_" + m + "\nend module " + m + "\n";
    return text;
}

ChainProject chain_project() {
    ChainProject project;
    for (const char* local : {"Obj", "Other", "Total", "V", "R", "O"}) declare(project, local);
    for (int chain = 0; chain < 2; ++chain) {
        for (int index = 0; index < 4; ++index) {
            const std::string text = chain_module(project, chain, index);
            project.files.push_back(FixtureFile{"c" + std::to_string(chain) + "_m" + std::to_string(index) + ".f90", text});
        }
    }
    for (const char* own : {"Consumer", "Item", "Extra"}) {
        declare(project, own);
        project.consumer_own.insert(lower(own));
    }
    project.files.push_back(FixtureFile{
        "z_consumer.f90",
        "program Consumer\n  use c0_m3\n  use C1_M3\n  implicit none\n  type(t_c0_m3) :: Item\n  real :: Extra\n"
        "  item%val_c0_m3 = 2.0\n  item%ROOT_C0 = item%Val_C0_M1 + 1.0\n  call work_c0_m3(item, item)\n"
        "  count_c1_m3 = count_c0_m2 + COUNT_C1_M0\n  extra = item%val_C0_M2\n  print *, Item%VAL_C0_M3, extra\n"
        "end program Consumer\n"});
    return project;
}

// The words of a line of generated code (no strings or comments there).
struct Word {
    std::size_t start = 0;
    std::size_t end = 0;
};

std::vector<Word> words_of(std::string_view line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (!is_ascii_letter(line[i])) {
            // Digits and the letters after them (1.0e0, a kind suffix) are no name.
            while (i < line.size() && is_name_byte(line[i])) ++i;
            if (i < line.size() && !is_ascii_letter(line[i])) ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && is_name_byte(line[i])) ++i;
        words.push_back(Word{start, i});
    }
    return words;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string recase_at_random(std::string_view word, std::mt19937& random) {
    std::string out(word);
    for (char& c : out) {
        if (!is_ascii_letter(c)) continue;
        c = random() % 2 ? static_cast<char>(c | 0x20) : static_cast<char>(c & ~0x20);
    }
    return out;
}

// Every use comes out byte for byte as its declaration, declaration sites
// included; the header's dummy arguments take their declaration's spelling.
TEST(ProjectCase, EveryNameComesOutInItsOneDeclaredSpelling) {
    const ChainProject generated = chain_project();
    const FixtureProject project = case_run_project(generated.files);
    for (const FixtureFile& file : generated.files) {
        const std::string output = case_steps_output(project, file.name);
        for (const std::string& line : lines_of(output)) {
            for (const Word& word : words_of(line)) {
                const std::string text = line.substr(word.start, word.end - word.start);
                const auto declared = generated.declared.find(lower(text));
                if (declared == generated.declared.end()) continue;
                EXPECT_EQ(text, declared->second) << file.name << ": " << line;
            }
        }
    }
}

TEST(ProjectCase, AConsumerReCasedAtRandomComesOutAsBefore) {
    ChainProject generated = chain_project();
    const FixtureProject original = case_run_project(generated.files);
    const std::string expected = case_steps_output(original, "z_consumer.f90");
    std::mt19937 random(25);
    for (int round = 0; round < 20; ++round) {
        std::string recased;
        for (const std::string& line : lines_of(generated.files.back().text)) {
            std::size_t cursor = 0;
            for (const Word& word : words_of(line)) {
                const std::string text = line.substr(word.start, word.end - word.start);
                recased += line.substr(cursor, word.start - cursor);
                const bool use = generated.declared.contains(lower(text)) && !generated.consumer_own.contains(lower(text));
                recased += use ? recase_at_random(text, random) : text;
                cursor = word.end;
            }
            recased += line.substr(cursor) + "\n";
        }
        std::vector<FixtureFile> files = generated.files;
        files.back().text = recased;
        const FixtureProject project = case_run_project(files);
        ASSERT_EQ(case_steps_output(project, "z_consumer.f90"), expected) << recased;
    }
}

// ---- Order independence ----

struct NamedProject {
    std::string dir;
    std::vector<FixtureFile> files;
};

std::vector<NamedProject> every_project() {
    std::vector<NamedProject> projects;
    NamedProject corpus{test_dir() + "/corpus", {}};
    for (const std::string& name : corpus_file_names()) {
        corpus.files.push_back(FixtureFile{name, read_file(test_dir() + "/corpus/" + name)});
    }
    projects.push_back(std::move(corpus));
    for (const char* group : {"lookups", "case_pass"}) {
        std::vector<std::string> dirs;
        for (const auto& entry : std::filesystem::directory_iterator(test_dir() + "/fixtures/" + group)) {
            if (entry.is_directory()) dirs.push_back(entry.path().string());
        }
        std::sort(dirs.begin(), dirs.end());
        for (const std::string& dir : dirs) projects.push_back(NamedProject{dir, read_fixture_dir(dir)});
    }
    projects.push_back(NamedProject{std::string(kCaseRunDir), chain_project().files});
    return projects;
}

// Each source's output by name.
std::map<std::string, std::string> outputs_of(const FixtureProject& project) {
    std::map<std::string, std::string> outputs;
    for (const FixtureSource& source : project.sources) {
        outputs[source.name] = run_case_steps(source.text, *source.facts, project.context).text;
    }
    return outputs;
}

// The context without what records the order sources were added in: the
// list of sources and the module records (each module's records are the same
// set in another order). The name tables and everything else must be equal.
std::string order_free_dump(const ProjectContext& context) {
    ProjectContext tables = context;
    tables.sources.clear();
    tables.modules.clear();
    tables.submodules.clear();
    return dump_project_context(tables);
}

TEST(ProjectCase, SourcesAddedInShuffledOrdersGiveTheSameTablesAndOutput) {
    std::mt19937 random(2025);
    for (const NamedProject& named : every_project()) {
        const FixtureProject first = build_fixture_project(named.dir, named.files);
        const std::map<std::string, std::string> expected = outputs_of(first);
        std::vector<FixtureFile> files = named.files;
        for (int round = 0; round < 3; ++round) {
            std::shuffle(files.begin(), files.end(), random);
            const FixtureProject shuffled = build_fixture_project(named.dir, files);
            EXPECT_EQ(order_free_dump(shuffled.context), order_free_dump(first.context)) << named.dir;
            EXPECT_EQ(outputs_of(shuffled), expected) << named.dir;
        }
    }
}

// ---- gfortran on respelled projects ----

std::vector<ProjectSource> sources_of(const std::vector<FixtureFile>& files) {
    std::vector<ProjectSource> sources;
    for (const FixtureFile& file : files) sources.push_back(ProjectSource{file.name, file.text});
    return sources;
}

// The fixtures compile file by file in name order, their dependency order;
// those gfortran refuses on purpose are skipped by the check itself.
TEST(ProjectCase, ARespelledProjectCompilesToTheSameProgram) {
    if (!gfortran_available()) GTEST_SKIP() << "gfortran is not on the PATH";
    std::size_t checked_projects = 0;
    for (const NamedProject& named : every_project()) {
        if (named.dir == test_dir() + "/corpus") continue;  // independent files, judged one by one elsewhere
        const FixtureProject project = build_fixture_project(named.dir, named.files);
        std::vector<ProjectSource> output;
        for (const FixtureFile& file : named.files) {
            const FixtureSource& source = project.source(file.name);
            output.push_back(ProjectSource{file.name, run_case_steps(source.text, *source.facts, project.context).text});
        }
        bool checked = false;
        const std::optional<std::string> verdict =
            check_gfortran_project_equivalence(sources_of(named.files), output, {}, &checked);
        EXPECT_EQ(verdict, std::nullopt) << named.dir;
        if (checked) ++checked_projects;
    }
    EXPECT_GE(checked_projects, 3u);
}

TEST(ProjectCase, ARespelledProjectWithDefineNamesCompilesToTheSameProgram) {
    if (!gfortran_available()) GTEST_SKIP() << "gfortran is not on the PATH";
    const std::vector<FixtureFile> files = {
        {"a_m.F90", "module a_m\n  implicit none\n  integer :: Width = 3\nend module a_m\n"},
        {"b_user.F90",
         "subroutine b_user(out)\n  use a_m\n  implicit none\n  integer :: out\n#ifdef MyFlag\n"
         "  out = width + MyFlag\n#else\n  out = WIDTH\n#endif\nend subroutine b_user\n"},
    };
    const std::vector<std::string> defines = {"MyFlag=2"};
    const FixtureProject project = case_run_project(files, false, {"MyFlag"});
    std::vector<ProjectSource> output;
    for (const FixtureFile& file : files) {
        const FixtureSource& source = project.source(file.name);
        output.push_back(ProjectSource{file.name, run_case_steps(source.text, *source.facts, project.context).text});
    }
    EXPECT_EQ(output[1].text,
              "subroutine b_user(out)\n  use a_m\n  implicit none\n  integer :: out\n#ifdef MyFlag\n"
              "  out = Width + MyFlag\n#else\n  out = Width\n#endif\nend subroutine b_user\n");
    bool checked = false;
    EXPECT_EQ(check_gfortran_project_equivalence(sources_of(files), output, defines, &checked), std::nullopt);
    EXPECT_TRUE(checked);
}

// The preprocessor expands NX but not nx: a variable of the other case stays
// a variable in every source the define option reaches.
TEST(ProjectCase, ADefineNameBesideAVariableOfAnotherCaseCompilesToTheSameProgram) {
    if (!gfortran_available()) GTEST_SKIP() << "gfortran is not on the PATH";
    const std::vector<FixtureFile> files = {
        {"a_m.F90", "module a_m\n  implicit none\n  integer :: nx = 3\nend module a_m\n"},
        {"b_user.F90", "subroutine b_user(out)\n  use a_m\n  implicit none\n  integer :: out(NX)\n  out = nx\n"
                       "end subroutine b_user\n"},
    };
    const std::vector<std::string> compiler_defines = {"NX=4"};
    const FixtureProject project = case_run_project(files, false, {"NX"});
    std::vector<ProjectSource> output;
    for (const FixtureFile& file : files) {
        const FixtureSource& source = project.source(file.name);
        output.push_back(ProjectSource{file.name, run_case_steps(source.text, *source.facts, project.context).text});
        EXPECT_EQ(output.back().text, file.text) << file.name;
    }
    bool checked = false;
    EXPECT_EQ(check_gfortran_project_equivalence(sources_of(files), output, compiler_defines, &checked), std::nullopt);
    EXPECT_TRUE(checked);
}

// A header the build finds on an include path is never read here, so any
// word of a text including it may be its macro: nx stays nx, which cpp
// leaves alone, rather than NX, which it would expand to 16. A header beside
// the text is read: its macro keeps its spelling, and another name is
// respelled.
TEST(ProjectCase, AWordAHeaderMayDefineKeepsItsSpellingAndTheProjectCompiles) {
    if (!gfortran_available()) GTEST_SKIP() << "gfortran is not on the PATH";
    const std::vector<FixtureFile> files = {
        {"grid.F90", "module Grid\n  implicit none\n  integer :: NX = 4\n  integer :: Steps = 1\nend module Grid\n"},
        {"solve.F90", "#include \"params.h\"\nsubroutine Solve\n  use grid\n  implicit none\n  nx = 2\n"
                      "  steps = 3\nend subroutine Solve\n"},
    };
    const struct {
        const char* header;    // where params.h lies beside src/, the sources' directory
        const char* compiled;  // where it lies beside the sources when gfortran compiles them
        std::string solved;    // solve.F90 through the case steps
    } cases[] = {
        {"include/params.h", "include/params.h", files[1].text},
        {"src/params.h", "params.h",
         "#include \"params.h\"\nsubroutine Solve\n  use Grid\n  implicit none\n  nx = 2\n"
         "  Steps = 3\nend subroutine Solve\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write(c.header, "#define NX 16\n");
        const FixtureProject project = build_fixture_project(dir / "src", files);
        std::vector<ProjectSource> output;
        for (const FixtureFile& file : files) {
            const FixtureSource& source = project.source(file.name);
            const std::string text = run_case_steps(source.text, *source.facts, project.context).text;
            output.push_back(ProjectSource{file.name, text});
        }
        EXPECT_EQ(output[1].text, c.solved) << c.header;
        const std::vector<ProjectSource> headers = {{c.compiled, "#define NX 16\n"}};
        bool checked = false;
        EXPECT_EQ(check_gfortran_project_equivalence(sources_of(files), output, {}, &checked, headers), std::nullopt)
            << c.header;
        EXPECT_TRUE(checked) << c.header;
    }
}

}  // namespace
}  // namespace kelvarine::test

// The context of the sources one file can reach answers that file's lookups
// as the whole project's would: over generated projects (USE chains and
// diamonds, renames, submodules, derived types extended across files,
// external procedures, INCLUDE files, modules defined twice, macros, names
// written in several spellings) and over the lookup fixtures, every file
// formats to the same bytes with either context, saved or edited.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "analysis/project/reachable.hpp"
#include "base/ascii.hpp"
#include "format/format_source.hpp"
#include "io/context.hpp"
#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

using test::ScratchDir;

struct Project {
    LoadedSet loaded;
    FactsTable facts;
    std::vector<std::size_t> ids;  // every source, in load order
};

// Reads each path in order, so the position of a path in `paths` is its id. It stops the test with
// an exception if facts cannot be computed for the whole set.
Project load_project(const std::vector<std::string>& paths) {
    Project project;
    for (const std::string& path : paths) {
        const std::string text = test::read_file(path);
        project.loaded.sources.push_back(LoadedSource{path, text, false, {}});
    }
    // The ids are just 0..n-1. For four files that is {0,1,2,3}, the full context every narrowed
    // set is compared against.
    for (std::size_t id = 0; id < paths.size(); ++id) project.ids.push_back(id);
    // Facts are computed once over all sources and indexed by id; `format_with` later reads
    // `facts[id]` for the saved case.
    auto facts = compute_source_facts(project.loaded, project.ids);
    if (!facts) throw std::runtime_error("facts of a generated project");
    project.facts = std::move(*facts);
    return project;
}

// The text of `path` formatted in full mode against the context of the
// project sources `ids`, with `unsaved` standing for the file's text when given.
std::string format_with(const Project& project, const std::vector<std::size_t>& ids, const std::string& path,
                        const std::optional<std::string>& unsaved) {
    // Default options and selection, so both calls of a comparison differ only in the ids they
    // pass.
    RunOptions options;
    RunSelection selection;
    std::optional<SourceFacts> unsaved_facts;
    // For an edited text, `stdin_path` names the target, and facts are computed from the edited
    // text. Those facts go to `build_project_context` beside the saved project facts.
    if (unsaved) {
        selection.stdin_path = path;
        auto facts = facts_for_source(std::string_view(path), *unsaved);
        if (!facts) throw std::runtime_error("facts of an edited text");
        unsaved_facts = std::move(*facts);
    }
    const ProjectContext context =
        build_project_context(options, selection, project.loaded, ids, project.facts, unsaved_facts);
    // The edited case formats the edited text with its own facts. The saved case takes the loaded
    // source whose path equals `path`; if none matches, `facts` stays null and `text` stays empty.
    const SourceFacts* facts = nullptr;
    std::string text;
    if (unsaved) {
        facts = &*unsaved_facts;
        text = *unsaved;
    } else {
        for (std::size_t id = 0; id < project.loaded.sources.size(); ++id) {
            if (project.loaded.sources[id].path == path) {
                facts = project.facts[id].get();
                text = project.loaded.sources[id].text;
            }
        }
    }
    auto formatted = format_source(text, context, facts, options.settings);
    // An error becomes a string rather than failing, so two contexts that both reject a file still
    // compare equal only if their errors read alike.
    if (!formatted) return "error: " + format_error_display(formatted.error());
    std::string result = formatted->text;
    // Each declined wrap is appended with its line, so the comparison also requires the same wraps
    // to be declined.
    for (const DeclinedWrap& declined : formatted->declined) result += "\ndeclined at " + std::to_string(declined.line);
    return result;
}

// Counters summed over every project a test checks, saved and edited passes both counted.
struct Checked {
    int files = 0;
    int narrowed = 0;  // files whose reachable set left a source out
};

// Every file of the project, as saved and with one word respelled, formats
// alike against the reachable sources and against all of them.
void check_project(const std::vector<std::string>& paths, Checked& checked, const std::string& label) {
    const Project project = load_project(paths);
    std::vector<ReachableSource> sources;
    // The scanner gets the same path and text pairs, in the same order, so its indices are project
    // ids.
    for (const LoadedSource& source : project.loaded.sources) sources.push_back({source.path, source.text});
    for (const LoadedSource& target : project.loaded.sources) {
        std::string edited = target.text;
        // Only the first lowercase ASCII letter in the whole text is raised. For example, "module
        // m" becomes "Module m". A text with no lowercase letter gives an edited pass identical to
        // the saved one.
        if (const std::size_t at = edited.find_first_of("abcdefghijklmnopqrstuvwxyz"); at != std::string::npos) {
            edited[at] = static_cast<char>(edited[at] - 'a' + 'A');
        }
        // Two passes per file: an empty optional for the saved text, then the edited text.
        for (const std::optional<std::string>& unsaved : {std::optional<std::string>{}, std::optional<std::string>{edited}}) {
            const std::string_view text = unsaved ? std::string_view(*unsaved) : std::string_view(target.text);
            const auto reached = reachable_sources(sources, target.path, text, 2);
            // When `reachable_sources` gives no value, every source is used, and that pass can
            // never count as narrowed.
            const std::vector<std::size_t> ids = reached ? *reached : project.ids;
            ++checked.files;
            if (ids.size() < project.ids.size()) ++checked.narrowed;
            // ASSERT rather than EXPECT, so the first mismatch leaves `check_project`; callers
            // test `HasFatalFailure` to stop their loops.
            ASSERT_EQ(format_with(project, ids, target.path, unsaved),
                      format_with(project, project.ids, target.path, unsaved))
                << label << ": " << target.path << (unsaved ? " (edited)" : "") << " reached " << ids.size() << " of "
                << project.ids.size();
        }
    }
}

// ---- Generated projects ----

class Generator {
public:
    // A fixed seed makes each round's project the same on every run.
    explicit Generator(unsigned seed) : random_(seed) {}

    // A name of the shared pool, in one of its spellings: most are always
    // written alike, some in two ways.
    std::string spelled(const std::string& name) {
        // Three calls in four keep the name as written. The fourth picks upper case, lower case or
        // unchanged, a third each, so "Mod_" may come out as "MOD_" or "mod_".
        if (random_() % 4 != 0) return name;
        std::string out = name;
        switch (random_() % 3) {
            case 0: std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_upper(c); }); break;
            case 1: std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); }); break;
            default: break;
        }
        return out;
    }

    // The bound must be nonzero; every call here passes at least 1, the `k`-bounded ones only when
    // k > 0.
    std::size_t pick(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }

    std::vector<std::string> write(const ScratchDir& dir) {
        // Between 3 and 8 modules and 0 to 2 include files.
        const std::size_t modules = 3 + pick(6);
        std::vector<std::string> paths;
        const std::size_t includes = pick(3);
        for (std::size_t k = 0; k < includes; ++k) {
            std::string text = "integer :: " + spelled("Inc_Count") + std::to_string(k) + "\n";
            text += "type :: " + spelled("Inc_Type") + std::to_string(k) + "\n  real :: " + spelled("Inc_Field") +
                    "\nend type\n";
            // An include file only ever includes the next-numbered one, so include chains run
            // forward and cannot loop.
            if (k + 1 < includes && pick(2) == 0) text += "include 'defs_" + std::to_string(k + 1) + ".inc'\n";
            // Include files are written but not returned, so they are never project sources;
            // modules reach them only through INCLUDE lines.
            dir.write("inc/defs_" + std::to_string(k) + ".inc", text);
        }
        for (std::size_t k = 0; k < modules; ++k) {
            paths.push_back(dir.write("src/mod_" + std::to_string(k) + ".f90", module_text(k, includes)));
            if (pick(4) == 0) {  // the same module once more, declared otherwise
                // A second file declaring module k again, built from fresh random draws.
                paths.push_back(dir.write("src/dup_" + std::to_string(k) + ".f90", module_text(k, includes)));
            }
            if (pick(3) == 0) paths.push_back(dir.write("src/sub_" + std::to_string(k) + ".f90", submodule_text(k)));
        }
        const std::size_t externals = 1 + pick(3);
        for (std::size_t k = 0; k < externals; ++k) {
            paths.push_back(dir.write("src/ext_" + std::to_string(k) + ".f90", external_text(k, modules)));
        }
        // The main program and loose.f90 come last, after every module and external.
        paths.push_back(dir.write("src/main.f90", main_text(modules, externals)));
        paths.push_back(dir.write("src/loose.f90", loose_text()));
        return paths;
    }

private:
    // Module k uses only modules with lower numbers, so USE chains and diamonds never form a
    // cycle. Its two uses may name the same module.
    std::string module_text(std::size_t k, std::size_t includes) {
        const std::string n = std::to_string(k);
        std::string text = "module " + spelled("Mod_") + n + "\n";
        if (pick(3) == 0) text += "#define " + spelled("FLAG_") + n + " 1\n";
        // Chains and diamonds: each module uses up to two earlier ones.
        for (int u = 0; u < 2 && k > 0; ++u) {
            const std::string used = std::to_string(pick(k));
            if (pick(2) == 0) {
                text += "  use " + spelled("mod_") + used + "\n";
            } else {
                // The renaming form makes `Loc_n` a local name for the used module's `Val_`.
                text += "  use " + spelled("mod_") + used + ", only: " + spelled("Loc_") + n + " => " +
                        spelled("Val_") + used + "\n";
            }
        }
        text += "  implicit none\n";
        // The path climbs out of src/ into inc/, where `write` put the include files.
        if (includes > 0 && pick(2) == 0) text += "  include '../inc/defs_" + std::to_string(pick(includes)) + ".inc'\n";
        text += "  integer, parameter :: " + spelled("Val_") + n + " = " + n + "\n";
        text += "  real :: " + spelled("Shared_X") + ", " + spelled("Total") + "\n";
        text += "  type :: " + spelled("Point_") + n + "\n    real :: " + spelled("X_Coord") + "\n  end type " +
                spelled("Point_") + n + "\n";
        if (k > 0) {
            // The parent type comes from a random earlier module, which this module does not
            // necessarily use.
            const std::string parent = std::to_string(pick(k));
            text += "  type, extends(" + spelled("point_") + parent + ") :: " + spelled("Pt_") + n + "\n    integer :: " +
                    spelled("Tag") + "\n  end type\n";
        }
        text += "  type(" + spelled("point_") + n + ") :: " + spelled("Origin_") + n + "\n";
        text += "contains\n  subroutine " + spelled("Work_") + n + "(a)\n    real :: a\n";
        text += "    a = " + spelled("val_") + n + " + " + spelled("origin_") + n + "%" + spelled("x_coord") + "\n";
        text += "    call " + spelled("Ext_") + std::to_string(pick(3)) + "(a)\n";
        if (k > 0) text += "    a = a + " + spelled("loc_") + n + " * " + spelled("FLAG_") + std::to_string(pick(k)) + "\n";
        text += "  end subroutine " + spelled("work_") + n + "\nend module " + spelled("mod_") + n + "\n";
        return text;
    }

    // The submodule's procedure refers to `total`, `val_n` and `origin_n%x_coord`, all declared in
    // its parent `mod_n`.
    std::string submodule_text(std::size_t k) {
        const std::string n = std::to_string(k);
        return "submodule (" + spelled("mod_") + n + ") " + spelled("Sub_") + n + "\ncontains\n  subroutine " +
               spelled("Helper_") + n + "()\n    " + spelled("total") + " = " + spelled("VAL_") + n + " + " +
               spelled("Origin_") + n + "%" + spelled("X_COORD") + "\n  end subroutine\nend submodule\n";
    }

    std::string external_text(std::size_t k, std::size_t modules) {
        const std::string n = std::to_string(k);
        // Any module may be chosen, so external procedures can depend on the highest-numbered
        // module.
        const std::string used = std::to_string(pick(modules));
        return "subroutine " + spelled("Ext_") + n + "(x)\n  use " + spelled("mod_") + used + "\n  real :: x\n  x = x + " +
               spelled("val_") + used + " + " + spelled("Shared_x") + "\n  call " + spelled("work_") + used +
               "(x)\nend subroutine " + spelled("ext_") + n + "\n";
    }

    std::string main_text(std::size_t modules, std::size_t externals) {
        std::string text = "program " + spelled("Main_Prog") + "\n";
        // The two modules may be the same one; `b` is reached through `only`, with `val_b` renamed
        // to `my_val`.
        const std::string a = std::to_string(pick(modules));
        const std::string b = std::to_string(pick(modules));
        text += "  use " + spelled("mod_") + a + "\n  use " + spelled("MOD_") + b + ", only: " + spelled("My_Val") +
                " => " + spelled("val_") + b + "\n  implicit none\n";
        text += "  type(" + spelled("point_") + a + ") :: " + spelled("P") + "\n  real :: " + spelled("Q") + "\n";
        text += "  " + spelled("q") + " = " + spelled("my_val") + " + " + spelled("p") + "%" + spelled("x_coord") + " + " +
                spelled("origin_") + a + "%" + spelled("X_coord") + " + " + spelled("shared_x") + "\n";
        text += "  call " + spelled("ext_") + std::to_string(pick(externals)) + "(" + spelled("q") + ")\n";
        // `Loose_Var` and `size` are declared only in loose.f90, which the main program does not
        // use.
        text += "  " + spelled("q") + " = " + spelled("size") + "([1, 2]) + " + spelled("Loose_Var") + "%" +
                spelled("x_coord") + "\nend program\n";
        return text;
    }

    // Declarations outside any named unit: the project's entity types.
    std::string loose_text() {
        // `mod_0` always exists because at least three modules are written.
        return "module " + spelled("Loose_Mod") + "\n  use " + spelled("mod_0") + "\n  type(" + spelled("point_0") + ") :: " +
               spelled("Loose_Var") + "\n  integer :: " + spelled("Size") + "\nend module\n";
    }

    // One generator feeds every draw, so the order of calls fixes each project; inserting a draw
    // changes everything written after it.
    std::mt19937 random_;
};

TEST(ReachableContextProperty, GeneratedProjectsFormatAlikeWithTheReachableSources) {
    Checked checked;
    // Seeds 7100 to 7123, a fresh scratch directory per round.
    for (unsigned round = 0; round < 24; ++round) {
        ScratchDir dir;
        Generator generator(7100 + round);
        check_project(generator.write(dir), checked, "round " + std::to_string(round));
        // Stops at the first round whose comparison failed, instead of piling up later rounds.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // The property means something only where sources were left out.
    EXPECT_GT(checked.narrowed, checked.files / 4);
}

TEST(ReachableContextProperty, LookupFixturesFormatAlikeWithTheReachableSources) {
    Checked checked;
    // Each subdirectory of the lookup fixtures is one project.
    for (const auto& entry : std::filesystem::directory_iterator(test::fixture_path("lookups"))) {
        std::vector<std::string> paths;
        for (const auto& file : std::filesystem::directory_iterator(entry.path())) {
            // Canonical paths, sorted on the next line, give ids that do not depend on the order
            // in which the directory is listed.
            if (file.path().extension() == ".f90") paths.push_back(std::filesystem::canonical(file.path()).string());
        }
        std::sort(paths.begin(), paths.end());
        check_project(paths, checked, entry.path().filename().string());
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(checked.files, 0);
}

// A project of the target's own file reaches that file, saved or edited,
// even where the target names what no source defines; a project with another
// file is still scanned, and an empty one reaches nothing.
TEST(ReachableSources, AProjectOfTheTargetAloneReachesItWithoutAScan) {
    // `saved` uses a module that no source here defines, and `edited` uses a missing module and
    // includes a missing file.
    const std::string saved = "module a\n  use b\nend module a\n";
    const std::string edited = "program p\n  use nowhere\n#include \"missing.inc\"\nend program p\n";
    const std::string other = "module c\nend module c\n";
    const std::vector<ReachableSource> alone{{"/w/a.f90", saved}};
    const std::vector<ReachableSource> with_other{{"/w/a.f90", saved}, {"/w/c.f90", other}};
    EXPECT_EQ(reachable_sources(alone, "/w/a.f90", saved), std::vector<std::size_t>{0});
    EXPECT_EQ(reachable_sources(alone, "/w/a.f90", edited), std::vector<std::size_t>{0});
    // A path spelled with "." still matches the target, so the comparison is not plain string
    // equality.
    EXPECT_EQ(reachable_sources(alone, "/w/./a.f90", saved), std::vector<std::size_t>{0});
    // The other file declares a module that `a` does not use, so only `a` is reached.
    EXPECT_EQ(reachable_sources(with_other, "/w/a.f90", saved), std::vector<std::size_t>{0});
    // An empty project gives an empty list rather than no value.
    EXPECT_EQ(reachable_sources({}, "/w/a.f90", saved), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace kelvarine

/*
 * Tests path selection for runs: the free-form suffix check and its error text, component-wise
 * dedup and sorting of paths, the recursive walk for sources, and select_paths. select_paths joins
 * explicit targets, the Git listing, context directories and listings made ahead into the targets
 * and the project. The walk and selection tests build scratch trees or an index-only checkout,
 * then compare results with exact vectors. PathLess serves as the oracle for sort_paths' order and
 * stability.
 */
#include "io/select.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "io/scratch.hpp"

namespace kelvarine {
namespace {

using test::ScratchDir;
using test::shell;
using test::write_text;

TEST(FreeFormSuffix, AcceptedAndRefusedNames) {
    struct Case {
        const char* path;
        bool accepted;
    };
    // Matching is on the last component and ignores case and a trailing slash. A bare ".f90", a
    // last component of "..", and suffixes like ".f77" or ".f9" are refused.
    const Case cases[] = {
        {"a.f90", true},       {"dir/b.F90", true},   {"c.FPP", true},      {"x.f", true},
        {"t.pf", true},        {"u.f03", true},       {"v.f08", true},      {"w.f18", true},
        {"y.f23", true},       {"z.f95", true},       {"a.b.f90/", true},   {"sub/./m.f90", true},
        {".f90", false},       {"x.", false},         {"x", false},         {"x.for", false},
        {"x.f77", false},      {"x.f9", false},       {"..", false},        {"a/..", false},
        {"/", false},          {"", false},           {"x.f90.txt", false}, {"x.\xC3\xA9", false},
        {"dir.f90/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_free_form_suffix(c.path), c.accepted) << c.path;
}

TEST(FreeFormSuffix, TheRefusalNamesThePath) {
    auto refused = check_free_form_suffix("src/notes.txt");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(run_error_display(refused.error()),
              "expected a free-form Fortran source (suffix match is case-insensitive: .f, .f03, .f08, .f18, .f23, "
              ".f90, .f95, .fpp, .pf): src/notes.txt");
    EXPECT_EQ(refused.error().kind, RunErrorKind::Message);
}

TEST(DedupPaths, EqualComponentsAreOnePathAndTheFirstIsKept) {
    // "a/./b.f90", "a//b.f90" and "a/b.f90/" share their components and collapse to the first.
    // "./c.f90" keeps its leading "." and stays apart from "c.f90".
    const std::vector<std::string> paths = {"a/./b.f90", "c.f90", "a//b.f90", "a/b.f90/", "./c.f90", "c.f90"};
    EXPECT_EQ(dedup_paths(paths), (std::vector<std::string>{"a/./b.f90", "c.f90", "./c.f90"}));
}

TEST(SortPaths, ComponentsCompareAsBytes) {
    // Whole-string order would put "a-b" before "a/b", since '-' is below '/'. Here "a" is
    // compared with "a-b" as a component, so everything under "a" comes first. "A" leads because
    // 0x41 < 0x61.
    std::vector<std::string> paths = {"a-b", "a/b", "a", "a/a/z", "A"};
    sort_paths(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"A", "a", "a/a/z", "a/b", "a-b"}));
}

// Every order of a few paths, some equal component by component though
// written otherwise, sorts as the stable sort does, those already in order
// included: equal paths keep their order.
TEST(SortPaths, EveryOrderSortsAsTheStableSort) {
    // Starting sorted lets next_permutation visit all 5040 orders of the seven paths.
    std::vector<std::string> paths = {"a-b", "a/b", "a//b", "a", "a/./b", "A/z", "b"};
    std::sort(paths.begin(), paths.end());
    std::size_t already_sorted = 0;
    do {
        std::vector<std::string> expected = paths;
        std::stable_sort(expected.begin(), expected.end(), PathLess{});
        std::vector<std::string> sorted = paths;
        sort_paths(sorted);
        ASSERT_EQ(sorted, expected);
        if (sorted == paths) ++already_sorted;
    } while (std::next_permutation(paths.begin(), paths.end()));
    // Three paths compare equal, so six orders are already sorted; counting more than one checks
    // that sorted input is left as is.
    EXPECT_GT(already_sorted, 1u);
}

TEST(CollectFreeFormSources, WalksDepthFirstInPathOrderAndSkipsLinks) {
    ScratchDir dir;
    for (const char* name : {"b.f90", "a-b.f90", "a/z.f90", "a/sub/y.F90", "notes.txt", "c.f"}) {
        write_text(dir / name, "end\n");
    }
    shell("mkdir " + test::shell_quote(dir / "empty.f90"));
    shell("ln -s b.f90 " + test::shell_quote(dir / "link.f90"));
    shell("ln -s a " + test::shell_quote(dir / "linked-dir"));
    shell("mkfifo " + test::shell_quote(dir / "pipe.f90"));
    // Starts non-empty to show that found sources are appended and earlier entries are kept.
    std::vector<std::string> found = {"kept"};
    auto walked = collect_free_form_sources(dir.path(), found);
    ASSERT_TRUE(walked.ok()) << io_error_display(walked.error());
    // Both links, the FIFO, the empty directory with a source suffix, and notes.txt are left out.
    // Within "a", "sub" sorts before "z.f90", and all of "a" comes before "a-b.f90".
    EXPECT_EQ(found, (std::vector<std::string>{"kept", dir / "a/sub/y.F90", dir / "a/z.f90", dir / "a-b.f90",
                                               dir / "b.f90", dir / "c.f"}));
}

TEST(CollectFreeFormSources, ATreeAsDeepAsPathsAllowIsWalked) {
    ScratchDir dir;
    std::string deep = dir.path();
    std::size_t levels = 0;
    // Each level adds two bytes, and nesting stops while the deepest file's path is still under
    // 4000 bytes.
    while (deep.size() + 2 + std::string("/x.f90").size() < 4000) {
        deep += "/d";
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << levels;
        ++levels;
    }
    ASSERT_GT(levels, 1900u);
    write_text(deep + "/x.f90", "end\n");
    write_text(dir / "top.f90", "end\n");
    std::vector<std::string> found;
    auto walked = collect_free_form_sources(dir.path(), found);
    ASSERT_TRUE(walked.ok()) << io_error_display(walked.error());
    // The deep file comes first because component "d" sorts before "top.f90".
    EXPECT_EQ(found, (std::vector<std::string>{deep + "/x.f90", dir / "top.f90"}));
}

TEST(CollectFreeFormSources, AMissingDirectoryIsAnError) {
    ScratchDir dir;
    std::vector<std::string> found;
    auto walked = collect_free_form_sources(dir / "missing", found);
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(io_error_display(walked.error()), "No such file or directory (os error 2)");
}

// A checkout holding lib/ and app/ sources, plus a file outside lib/ and app/.
struct ProjectCheckout {
    ScratchDir dir;
    ProjectCheckout() {
        for (const char* name : {"lib/m.f90", "lib/gen/g.f90", "app/main.f90", "top.f90"}) {
            write_text(dir / name, "end\n");
        }
        shell(test::git_command(dir.path()) + " init -q");
        // The files are only staged, never committed; the listing tests still see them.
        shell(test::git_command(dir.path()) + " add -- lib app top.f90");
    }
};

TEST(SelectPaths, ProjectOfExplicitTargetsInACheckoutIsTheListingThenTheTargets) {
    ProjectCheckout repo;
    test::ScopedCwd cwd(repo.dir.path());
    RunOptions options;
    options.targets = {"app/main.f90", "app/main.f90", "extra.f90"};
    options.extend_exclude = {"gen/"};
    RunSelection selection;
    selection.checkout_root = repo.dir.path();
    auto selected = select_paths(options, selection);
    ASSERT_TRUE(selected.ok()) << run_error_display(selected.error());
    EXPECT_EQ(selected->targets, (std::vector<std::string>{"app/main.f90", "extra.f90"}));
    // The listing comes first as root-joined paths, without lib/gen under "gen/". Then the
    // deduplicated targets follow as written, so app/main.f90 appears in two forms.
    EXPECT_EQ(selected->project, (std::vector<std::string>{repo.dir / "app/main.f90", repo.dir / "lib/m.f90",
                                                           repo.dir / "top.f90", "app/main.f90", "extra.f90"}));

    options.isolated = true;
    auto isolated = select_paths(options, selection);
    ASSERT_TRUE(isolated.ok());
    EXPECT_TRUE(isolated->project.empty());
}

// Listings made ahead at the checkout root are taken, each once; made at
// another directory they are left unread: the selection is the one made
// without them, for every way a run lists the checkout.
TEST(SelectPaths, ListingsMadeAheadChangeNothing) {
    ProjectCheckout repo;
    write_text(repo.dir / "lib/gen/untracked.f90", "end\n");
    test::ScopedCwd cwd(repo.dir.path());
    for (int variant = 0; variant < 5; ++variant) {
        RunOptions options;
        options.targets = {"app/main.f90"};
        options.extend_exclude = {"gen/"};
        // Variants 0 to 4 are: --all-files, --all-files without submodules, --all, plain targets
        // and isolated.
        options.all_files = variant == 0 || variant == 1;
        options.no_submodules = variant == 1;
        options.all = variant == 2;
        options.isolated = variant == 4;
        RunSelection selection;
        selection.checkout_root = repo.dir.path();
        auto reference = select_paths(options, selection);
        ASSERT_TRUE(reference.ok()) << run_error_display(reference.error());
        // Listings are made ahead both at the root and at lib; only those made at the root may be
        // taken.
        for (const std::string& directory : {repo.dir.path(), repo.dir / "lib"}) {
            SCOPED_TRACE("variant " + std::to_string(variant) + " ahead at " + directory);
            ListingsAhead ahead;
            ahead.start(options, directory);
            auto selected = select_paths(options, selection, &ahead);
            ASSERT_TRUE(selected.ok()) << run_error_display(selected.error());
            EXPECT_EQ(selected->targets, reference->targets);
            EXPECT_EQ(selected->project, reference->project);
            // Whatever was made at the root was taken; nothing is taken twice.
            EXPECT_FALSE(ahead.take(repo.dir.path(), true).has_value());
            EXPECT_FALSE(ahead.take(repo.dir.path(), false).has_value());
        }
    }
}

TEST(SelectPaths, ContextDirectoriesLimitTheListedProject) {
    ProjectCheckout repo;
    test::ScopedCwd cwd(repo.dir.path());
    RunOptions options;
    options.targets = {"top.f90"};
    RunSelection selection;
    selection.checkout_root = repo.dir.path();
    selection.context_dirs = {repo.dir / "lib"};
    auto selected = select_paths(options, selection);
    ASSERT_TRUE(selected.ok()) << run_error_display(selected.error());
    // Only lib's files form the project; the target top.f90 and app are left out.
    EXPECT_EQ(selected->project, (std::vector<std::string>{repo.dir / "lib/gen/g.f90", repo.dir / "lib/m.f90"}));
}

TEST(SelectPaths, WithoutACheckoutContextDirectoriesAreWalked) {
    ScratchDir dir;
    for (const char* name : {"one/a.f90", "one/skip/b.f90", "one/two/c.f90", "x.f90"}) write_text(dir / name, "end\n");
    shell("ln -s ../x.f90 " + test::shell_quote(dir / "one/link.f90"));
    test::ScopedCwd cwd(dir.path());
    RunOptions options;
    options.targets = {"x.f90"};
    options.extend_exclude = {"/skip/"};
    RunSelection selection;
    // The second directory lies inside the first: its files are walked twice
    // and kept once; "/skip/" is anchored at each context directory.
    selection.context_dirs = {dir / "one", dir / "one/two"};
    // The stdin path is dropped from the walked project, so c.f90 does not appear.
    selection.stdin_path = dir / "one/two/c.f90";
    auto selected = select_paths(options, selection);
    ASSERT_TRUE(selected.ok()) << run_error_display(selected.error());
    EXPECT_EQ(selected->targets, (std::vector<std::string>{"x.f90"}));
    EXPECT_EQ(selected->project, (std::vector<std::string>{dir / "one/a.f90"}));
}

}  // namespace
}  // namespace kelvarine

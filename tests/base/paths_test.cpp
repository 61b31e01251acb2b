/*
 * Tests the lexical path helpers, which treat a path as a list of components rather than as a byte
 * string. path_components splits on separators, drops empty parts and inner '.' parts, and tags
 * each part as root, current, parent or normal. Comparison, equality and hashing are all defined
 * on those lists, so different spellings of one path collide in hashed and ordered containers.
 * Lying under, joining, parent, file name and normalization follow the same view, and only
 * normalize_path folds '..'.
 */
#include "base/paths.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// Keeps only the component texts, so cases compare as plain string vectors with kinds ignored.
std::vector<std::string> component_texts(std::string_view path) {
    std::vector<std::string> texts;
    for (const PathComponent& component : path_components(path)) texts.emplace_back(component.text);
    return texts;
}

TEST(PathComponents, SeparatorsAndInnerDotsDoNotCount) {
    struct Case {
        const char* path;
        std::vector<std::string> components;
    };
    // A run of separators counts as one, and only a leading '.' survives; for example "/a/./b/."
    // gives the root, then a, then b.
    const Case cases[] = {
        {"", {}},
        {"/", {"/"}},
        {"//", {"/"}},
        {"a", {"a"}},
        {"a//b///", {"a", "b"}},
        {"/a/./b/.", {"/", "a", "b"}},
        {"./a", {".", "a"}},
        {"././a", {".", "a"}},
        {"a/../b", {"a", "..", "b"}},
        {"/..", {"/", ".."}},
    };
    for (const Case& c : cases) EXPECT_EQ(component_texts(c.path), c.components) << c.path;
}

TEST(PathComponents, KindsTellRootCurrentParentAndNames) {
    std::vector<PathComponentKind> kinds;
    // A leading '.' is reported as CurDir ahead of the ParentDir and the name.
    for (const PathComponent& component : path_components("./../x")) kinds.push_back(component.kind);
    EXPECT_EQ(kinds, (std::vector<PathComponentKind>{PathComponentKind::CurDir, PathComponentKind::ParentDir,
                                                      PathComponentKind::Normal}));
    kinds.clear();
    // After a root, a trailing '.' is dropped, leaving the Root component alone.
    for (const PathComponent& component : path_components("/.")) kinds.push_back(component.kind);
    EXPECT_EQ(kinds, std::vector<PathComponentKind>{PathComponentKind::Root});
}

TEST(ComparePaths, ComponentWiseEqualityAndOrder) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of compare_paths(a, b)
    };
    // Each sign is checked against compare_paths, paths_equal must agree with a zero sign, and
    // paths that compare equal must also hash alike, which the container test below relies on.
    const Case cases[] = {
        {"a/b", "a//b", 0},
        {"a/b/", "a/b", 0},
        {"a/./b", "a/b", 0},
        {"/x//y/", "/x/y", 0},
        {"a/b", "a-b", -1},  // '/' is a larger byte than '-', but "a" < "a-b" as components
        {"a", "a/b", -1},
        {"/a", "a", -1},  // the root sorts before any name
        {"a/c", "a/b/z", 1},
        {"./a", "a", -1},  // a leading "." is a component of its own
        {"a/..", "", 1},   // no lexical folding in comparison
        {"a\xff", "a\x7f", 1},  // bytes compare unsigned
    };
    for (const Case& c : cases) {
        const std::strong_ordering order = compare_paths(c.a, c.b);
        const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(paths_equal(c.a, c.b), c.order == 0) << c.a << " vs " << c.b;
        if (c.order == 0) {
            EXPECT_EQ(path_hash(c.a), path_hash(c.b)) << c.a << " vs " << c.b;
        }
    }
}

TEST(ComparePaths, ContainersDeduplicateSpellingsOfOnePath) {
    std::unordered_set<std::string, PathHash, PathEqual> set{"src/a.f90", "src//a.f90", "src/./a.f90/", "src/b.f90"};
    // The three spellings of src/a.f90 collapse into one element, leaving it and src/b.f90.
    EXPECT_EQ(set.size(), 2U);
    std::map<std::string, int, PathLess> sorted{{"a-b", 1}, {"a/b", 2}, {"a", 3}};
    std::vector<std::string> order;
    for (const auto& [path, value] : sorted) order.push_back(path);
    // "a/b" starts with the component a, which is a prefix of the single component "a-b", so it
    // sorts first even though '-' is a smaller byte than '/'.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a/b", "a-b"}));
}

// Every path of up to three pieces over names, dots and separators: the order
// and the hash read off the component lists, as the containers rely on them.
TEST(ComparePaths, OrderAndHashAreThoseOfTheComponentLists) {
    // Eight pieces joined up to three times give 1 + 8 + 64 + 512 = 585 paths, so the pairwise
    // loop runs 585 × 585 = 342,225 comparisons.
    const std::vector<std::string> pieces{"a", "ab", "a-b", ".", "..", "/", "//", ".a"};
    std::vector<std::string> paths{""};
    std::vector<std::string> round{""};
    for (int step = 0; step < 3; ++step) {
        std::vector<std::string> next;
        for (const std::string& path : round) {
            for (const std::string& piece : pieces) next.push_back(path + piece);
        }
        paths.insert(paths.end(), next.begin(), next.end());
        round = std::move(next);
    }
    // Lists of (kind, text) pairs compared with <=> give the reference order: element by element,
    // kind before text, with a list that is a prefix of another sorting first.
    const auto components = [](std::string_view path) {
        std::vector<std::pair<PathComponentKind, std::string_view>> list;
        for (const PathComponent& component : path_components(path)) list.emplace_back(component.kind, component.text);
        return list;
    };
    // A byte-at-a-time xor-then-multiply hash over each component's kind byte, its text and a 0xff
    // terminator; path_hash must match it exactly, and the terminator keeps "ab" apart from the
    // components "a" and "b".
    const auto component_hash = [](std::string_view path) {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        const auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3ULL; };
        for (const PathComponent& component : path_components(path)) {
            mix(static_cast<unsigned char>(component.kind));
            for (const char byte : component.text) mix(static_cast<unsigned char>(byte));
            mix(0xff);
        }
        return static_cast<std::size_t>(hash);
    };
    std::vector<std::vector<std::pair<PathComponentKind, std::string_view>>> lists;
    for (const std::string& path : paths) lists.push_back(components(path));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& a = paths[i];
        EXPECT_EQ(path_hash(a), component_hash(a)) << a;
        for (std::size_t j = 0; j < paths.size(); ++j) {
            const std::string& b = paths[j];
            const std::strong_ordering expected = lists[i] <=> lists[j];
            // ASSERT stops at the first mismatch, so one fault does not print hundreds of
            // thousands of failures.
            ASSERT_EQ(compare_paths(a, b), expected) << a << " vs " << b;
            ASSERT_EQ(paths_equal(a, b), expected == 0) << a << " vs " << b;
        }
    }
}

TEST(PathLiesUnder, ComponentPrefixOnly) {
    struct Case {
        const char* path;
        const char* base;
        std::optional<std::string> rest;  // none: does not lie under
    };
    // The rest comes back without doubled separators or '.' parts, an equal path leaves an empty
    // rest, an empty base holds any relative path, and a relative path never lies under an
    // absolute base.
    const Case cases[] = {
        {"/r/sub/a.f90", "/r", "sub/a.f90"},
        {"/r//sub/./a.f90", "/r/", "sub/a.f90"},
        {"/r", "/r", ""},
        {"/r/", "//r", ""},
        {"/rx/a.f90", "/r", std::nullopt},  // a byte prefix is not a component prefix
        {"/r", "/r/sub", std::nullopt},
        {"r/a", "/r", std::nullopt},
        {"/anything", "/", "anything"},
        {"a/b", "", "a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_lies_under(c.path, c.base), c.rest.has_value()) << c.path << " under " << c.base;
        EXPECT_EQ(path_rest_after(c.path, c.base), c.rest) << c.path << " under " << c.base;
    }
}

TEST(JoinPath, OneSeparatorAndAbsoluteRestWins) {
    EXPECT_EQ(join_path("/base", "a.f90"), "/base/a.f90");
    EXPECT_EQ(join_path("/base/", "a.f90"), "/base/a.f90");
    EXPECT_EQ(join_path("/", "a.f90"), "/a.f90");
    // A rest that starts with a separator replaces the base instead of being appended to it.
    EXPECT_EQ(join_path("/base", "/abs/a.f90"), "/abs/a.f90");
    EXPECT_EQ(join_path("", "a.f90"), "a.f90");
}

TEST(ParentPath, DropsTheLastComponent) {
    struct Case {
        const char* path;
        std::optional<std::string_view> parent;
    };
    // The parent ends before the last component, with trailing separators dropped and a lone root
    // kept as "/"; the root and the empty path have no parent, and "a/.." gives "a" because '..'
    // is not folded.
    const Case cases[] = {
        {"/a/b", "/a"}, {"/a/b/", "/a"}, {"a//b", "a"}, {"/a", "/"}, {"a", ""},
        {"a/..", "a"},  {"/", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
}

TEST(PathFileName, OnlyANormalLastComponent) {
    EXPECT_EQ(path_file_name("/a/b.f90"), "b.f90");
    EXPECT_EQ(path_file_name("a/b.f90/"), "b.f90");
    // A trailing '.' is not a component, so the name is b; a last component of '..', the root, or
    // nothing at all gives no name.
    EXPECT_EQ(path_file_name("a/b/."), "b");
    EXPECT_EQ(path_file_name("a/.."), std::nullopt);
    EXPECT_EQ(path_file_name("/"), std::nullopt);
    EXPECT_EQ(path_file_name(""), std::nullopt);
}

TEST(NormalizePath, FoldsLexically) {
    struct Case {
        const char* path;
        const char* normal;
    };
    // Folding acts like a stack of names: '.' and empty parts vanish, '..' pops a name when one is
    // there, stays as a leading '..' on a relative path, and is dropped right after the root; for
    // example "../x/../../y" goes ../x, then .., then ../../y.
    const Case cases[] = {
        {"a/./b", "a/b"},
        {"./a//b/", "a/b"},
        {"a/b/../c", "a/c"},
        {"a/../../b", "../b"},  // nothing left to fold into: kept
        {"../../a", "../../a"},
        {"/..", "/"},  // ".." right after the root is dropped
        {"/a/../../b", "/b"},
        {"/a/b/..", "/a"},
        {"a/..", ""},
        {".", ""},
        {"/", "/"},
        {"./a/../b", "b"},
        {"../x/../../y", "../../y"},
        {"/../a", "/a"},
        {"a/./b/../c", "a/c"},
        {"src/./a.f90", "src/a.f90"},
        {"src/sub/../sub/defs.inc", "src/sub/defs.inc"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_path(c.path), c.normal) << c.path;
}

TEST(DisplayPath, ShowsInvalidBytesAsReplacements) {
    // An invalid byte is shown as the three-byte replacement encoding, while the valid parts of
    // the path stay as they are.
    EXPECT_EQ(display_path("/r/\xFE.f90"), "/r/\xEF\xBF\xBD.f90");
}

}  // namespace
}  // namespace kelvarine

#include "io/exclude.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(CompileExclusions, OneLeadingAndOneTrailingSlashSetTheFlags) {
    const auto patterns = compile_exclusions({"/build/", "//x//", "gen/**", "", "/"});
    ASSERT_EQ(patterns.size(), 5u);
    EXPECT_EQ(patterns[0].chars, to_chars("build"));
    EXPECT_TRUE(patterns[0].anchored);
    EXPECT_TRUE(patterns[0].directory_only);
    EXPECT_EQ(patterns[1].chars, to_chars("/x/"));
    EXPECT_TRUE(patterns[1].anchored);
    EXPECT_TRUE(patterns[1].directory_only);
    EXPECT_EQ(patterns[2].chars, to_chars("gen/**"));
    EXPECT_FALSE(patterns[2].anchored);
    EXPECT_FALSE(patterns[2].directory_only);
    EXPECT_TRUE(patterns[3].chars.empty());
    EXPECT_TRUE(patterns[4].anchored);
    EXPECT_FALSE(patterns[4].directory_only);
}

TEST(ToChars, DecodesUtf8AndReplacesEachBrokenSequenceOnce) {
    EXPECT_EQ(to_chars("a\xC3\xA9"), (std::vector<char32_t>{U'a', U'\u00E9'}));
    EXPECT_EQ(to_chars("\xF0\x9F\x98\x80"), (std::vector<char32_t>{U'\U0001F600'}));
    // A truncated three-byte sequence is one replacement; a lone byte another.
    EXPECT_EQ(to_chars("\xE2\x82x\xFF"), (std::vector<char32_t>{0xFFFD, U'x', 0xFFFD}));
    // Surrogates and overlong forms are invalid from their first byte.
    EXPECT_EQ(to_chars("\xED\xA0\x80"), (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(to_chars("\xC0\xAF"), (std::vector<char32_t>{0xFFFD, 0xFFFD}));
}

TEST(IsExcluded, GlobRules) {
    struct Case {
        const char* glob;
        const char* rel;  // path under the root /r
        bool excluded;
    };
    const Case cases[] = {
        // No flag: tried from the start of every component; '*' stays inside one.
        {"*.f90", "a.f90", true},
        {"*.f90", "sub/a.f90", true},
        {"sub/*.f90", "x/sub/a.f90", true},
        {"src/*/x.f90", "src/a/b/x.f90", false},
        {"*.f90", "a.f95", false},
        // Anchored: from the start of the relative path only.
        {"/*.f90", "a.f90", true},
        {"/*.f90", "sub/a.f90", false},
        {"/sub/a.f90", "sub/a.f90", true},
        {"/a.f90", "sub/a.f90", false},
        // Directory only: whole directory components, never the file itself.
        {"build/", "build/x.f90", true},
        {"build/", "src/build/y.f90", true},
        {"build/", "build", false},
        {"build/", "rebuild/x.f90", false},
        {"a/b/", "x/a/b/c.f90", true},
        {"a/b/", "a/bc/d.f90", false},
        {"/build/", "build/x.f90", true},
        {"/build/", "src/build/y.f90", false},
        {"b*/", "src/bin/deep/z.f90", true},
        // Double star crosses '/'; the '/' after it may vanish with it.
        {"gen/**", "gen/a.f90", true},
        {"gen/**", "gen/x/b.f90", true},
        {"**/gen/*.f90", "gen/a.f90", true},
        {"**/gen/*.f90", "x/gen/a.f90", true},
        {"**/gen/*.f90", "xgen/a.f90", true},
        {"/**/deep.f90", "a/b/c/deep.f90", true},
        {"**", "any/thing.f90", true},
        // '?' is one character but never '/'.
        {"src/?.f90", "src/a.f90", true},
        {"src/?.f90", "src/ab.f90", false},
        {"a?b.f90", "a/b.f90", false},
        {"?.f90", "\xC3\xA9.f90", true},
        {"?.f90", "\xFF.f90", true},
        // Case matters, unlike the suffix rule.
        {"A.F90", "a.f90", false},
        {"a.f90", "a.f90", true},
        // A backslash in the path reads as '/'.
        {"sub/x.f90", "sub\\x.f90", true},
        {"/sub/", "sub\\x.f90", true},
        // Non-ASCII names match value for value.
        {"\xC3\xA9t\xC3\xA9/", "\xC3\xA9t\xC3\xA9/n.f90", true},
        {"*\xC3\xA9.f90", "caf\xC3\xA9.f90", true},
    };
    for (const Case& c : cases) {
        const auto patterns = compile_exclusions({c.glob});
        EXPECT_EQ(is_excluded(patterns, "/r", std::string("/r/") + c.rel), c.excluded)
            << "glob '" << c.glob << "' on '" << c.rel << "'";
    }
}

TEST(IsExcluded, PathsOutsideTheRootAreNeverExcluded) {
    const auto patterns = compile_exclusions({"**", "*.f90"});
    EXPECT_FALSE(is_excluded(patterns, "/r", "/other/a.f90"));
    EXPECT_FALSE(is_excluded(patterns, "/r/sub", "/r/a.f90"));
    EXPECT_TRUE(is_excluded(patterns, "/r//", "/r/./a.f90"));
}

TEST(IsExcluded, TheFirstMatchingPatternOfAListDecides) {
    const auto patterns = compile_exclusions({"/nothing.f90", "keep/", "*.fpp"});
    EXPECT_TRUE(is_excluded(patterns, "/r", "/r/x/keep/a.f90"));
    EXPECT_TRUE(is_excluded(patterns, "/r", "/r/b.fpp"));
    EXPECT_FALSE(is_excluded(patterns, "/r", "/r/b.f90"));
}

TEST(GlobMatches, ManyStarsStayCheapThroughTheMemo) {
    // Without the memo this pattern needs exponential time on a long text.
    std::string pattern;
    for (int k = 0; k < 40; ++k) pattern += "*a";
    pattern += "b";
    const std::string text(400, 'a');
    EXPECT_FALSE(glob_matches(to_chars(pattern), to_chars(text)));
    EXPECT_TRUE(glob_matches(to_chars(pattern), to_chars(text + "b")));
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text += piece;
    return text;
}

// A glob of any length (a configuration file may hold one) is matched without
// exhausting the stack, and long and short matches follow the same rules.
TEST(GlobMatches, GlobsAndPathsOfAnyLengthFollowTheSameRules) {
    const std::string deep = "gen/" + repeated("x/", 600) + "a.f90";
    const std::string long_name(5000, 'n');
    struct Case {
        std::string pattern;
        std::string text;
        bool matches;
    };
    const Case cases[] = {
        {repeated("**/", 70000) + "x.f90", "a/b/x.f90", true},
        {repeated("**/", 70000) + "x.f90", "a/b/y.f90", false},
        {repeated("*", 300000) + "z", "abcz", true},
        {repeated("*a", 100000), "aaa", false},
        {"*a*a*z", "aaa/az", false},
        {repeated("?", 200000), "abc", false},
        {"gen/**", deep, true},
        {"gen/*", deep, false},
        {"gem/**", deep, false},
        {"**/a.f90", deep, true},
        {long_name, long_name, true},
        {long_name + "?", long_name, false},
        {"*", long_name, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glob_matches(to_chars(c.pattern), to_chars(c.text)), c.matches)
            << c.pattern.substr(0, 20) << " against " << c.text.substr(0, 20);
    }
}

TEST(RetainSelectedInDirectory, KeepsOrderAndOnlyPathsUnderTheDirectory) {
    const auto patterns = compile_exclusions({"skip/"});
    const std::vector<std::string> paths = {"/r/src/b.f90", "/r/src/skip/c.f90", "/r/other/d.f90", "/r/src/a.f90"};
    EXPECT_EQ(retain_selected_in_directory(paths, patterns, "/r", "/r/src"),
              (std::vector<std::string>{"/r/src/b.f90", "/r/src/a.f90"}));
    EXPECT_EQ(retain_not_excluded(paths, patterns, "/r"),
              (std::vector<std::string>{"/r/src/b.f90", "/r/other/d.f90", "/r/src/a.f90"}));
}

}  // namespace
}  // namespace kelvarine

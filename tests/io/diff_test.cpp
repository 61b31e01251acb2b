/*
 * Tests for the line diff and the unified-diff writer: splitting text into lines that keep their
 * terminators, the numbered edit scripts of diff_lines, and the exact hunks unified_diff prints.
 * The scripts include the search bound, past which diff_lines deletes and then inserts the whole
 * changed block. replay checks any script against both texts, and apply_with_git confirms that the
 * printed patch applies with git apply and rebuilds the new text; this needs git and a shell.
 */
#include <algorithm>
#include "io/diff.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine {
namespace {

// The views point into lines, so the vector must outlive them; every caller keeps it alive for the
// whole test.
std::vector<std::string_view> views(const std::vector<std::string>& lines) {
    return std::vector<std::string_view>(lines.begin(), lines.end());
}

// Each line already carries its terminator, so plain concatenation rebuilds the text.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// Numbered lines "<prefix><i>\n" for i in [from, to).
std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i < to; ++i) lines.push_back(prefix + std::to_string(i) + "\n");
    return lines;
}

// a is taken by value, so the caller's vector is left alone and the extended copy is returned.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Replays an edit script: the old lines it consumes must be the old text in
// order, and the lines it produces are returned.
std::vector<std::string_view> replay(const std::vector<DiffOp>& script, const std::vector<std::string_view>& old_lines,
                                     const std::vector<std::string_view>& new_lines) {
    std::vector<std::string_view> produced;
    std::uint64_t old_position = 0;
    for (const DiffOp& op : script) {
        // Each op must carry an old index equal to the old lines consumed so far and a new index
        // equal to the lines produced so far; Equal consumes and produces, Delete only consumes,
        // Insert only produces. The final check requires every old line to be consumed.
        EXPECT_EQ(op.old_index, old_position);
        EXPECT_EQ(op.new_index, produced.size());
        switch (op.kind) {
            case DiffOpKind::Equal:
                EXPECT_EQ(old_lines[op.old_index], new_lines[op.new_index]);
                produced.push_back(old_lines[op.old_index]);
                ++old_position;
                break;
            case DiffOpKind::Delete:
                ++old_position;
                break;
            case DiffOpKind::Insert:
                produced.push_back(new_lines[op.new_index]);
                break;
        }
    }
    EXPECT_EQ(old_position, old_lines.size());
    return produced;
}

std::size_t count_kind(const std::vector<DiffOp>& script, DiffOpKind kind) {
    std::size_t count = 0;
    for (const DiffOp& op : script) count += op.kind == kind ? 1 : 0;
    return count;
}

std::size_t count_hunks(const std::string& diff) {
    std::size_t count = 0;
    // The search looks for "\n@@ " so only headers at the start of a line count; the first header
    // follows the newline of the "+++" line and is counted too.
    for (std::size_t at = diff.find("\n@@ "); at != std::string::npos; at = diff.find("\n@@ ", at + 1)) ++count;
    return count;
}

// Writes the old text to a file, applies our diff to it with git apply and
// returns what the file holds afterwards ("<git apply failed>" on refusal).
std::string apply_with_git(const std::string& old_text, const std::string& new_text) {
    // tmp is removed when the function returns, so the resulting file is read back before then.
    const test::ScratchDir tmp;
    const std::string& dir = tmp.created_path();
    tmp.write("src.f90", old_text);
    tmp.write("change.patch", unified_diff(old_text, new_text, "src.f90"));
    // core.autocrlf=false keeps CR bytes as written, so CRLF cases compare byte for byte, and
    // apply.whitespace=nowarn silences whitespace warnings. Output goes to git.log, whose text is
    // returned on refusal so it appears in the failure message.
    const std::string command = "cd '" + dir +
                                "' && git -c core.autocrlf=false -c apply.whitespace=nowarn apply "
                                "change.patch >git.log 2>&1";
    const bool applied = std::system(command.c_str()) == 0;
    std::string result = applied ? test::read_file(dir + "/src.f90") : "<git apply failed>\n" + test::read_file(dir + "/git.log");
    return result;
}

// Lines end after each \n, so \r\n stays with its line and a lone \r does not split. A missing
// final newline leaves a last line without a terminator, and an empty text gives no lines.
TEST(SplitLinesKeepEnds, LinesKeepTheirTerminators) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(split_lines_keep_ends(""), Lines{});
    EXPECT_EQ(split_lines_keep_ends("\n"), Lines{"\n"});
    EXPECT_EQ(split_lines_keep_ends("a\r\nb"), (Lines{"a\r\n", "b"}));
    EXPECT_EQ(split_lines_keep_ends("a\n\nb\n"), (Lines{"a\n", "\n", "b\n"}));
    EXPECT_EQ(split_lines_keep_ends("a\rb"), Lines{"a\rb"});
}

// Every op records where it applies in both texts: deleting b sits at old 1 and new 1, and
// inserting d comes at old 3, after the last old line, and new 2.
TEST(DiffLines, ScriptNumbersEveryStep) {
    const std::vector<std::string> old_lines{"a\n", "b\n", "c\n"};
    const std::vector<std::string> new_lines{"a\n", "c\n", "d\n"};
    const std::vector<DiffOp> expected{
        {0, 0, DiffOpKind::Equal},
        {1, 1, DiffOpKind::Delete},
        {2, 1, DiffOpKind::Equal},
        {3, 2, DiffOpKind::Insert},
    };
    EXPECT_EQ(diff_lines(views(old_lines), views(new_lines)), expected);
}

TEST(DiffLines, ReplayedScriptsRebuildTheNewText) {
    // Small texts over a three-line alphabet, from a fixed generator.
    std::uint32_t state = 12345;
    // A linear congruential step whose upper bits, taken modulo 3, give 0 to 2, so each text has 0
    // to 6 lines and mixes LF and CRLF lines.
    const auto next = [&state]() {
        state = state * 1103515245U + 12345U;
        return (state >> 16) % 3;
    };
    const std::string alphabet[] = {"x\n", "y\n", "z\r\n"};
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> old_lines, new_lines;
        const std::size_t old_size = next() + next() + next();
        const std::size_t new_size = next() + next() + next();
        for (std::size_t i = 0; i < old_size; ++i) old_lines.push_back(alphabet[next()]);
        for (std::size_t i = 0; i < new_size; ++i) new_lines.push_back(alphabet[next()]);
        const auto old_views = views(old_lines);
        const auto new_views = views(new_lines);
        EXPECT_EQ(replay(diff_lines(old_views, new_views), old_views, new_views), new_views) << "round " << round;
    }
}

TEST(DiffLines, TraceBoundDecidesBetweenSearchAndFallback) {
    // One common line C between unique blocks: the shortest script keeps C
    // (distance 2 * block), which a prefix/suffix match cannot find.
    const auto script_for = [](int old_block, int new_block) {
        const auto old_lines = concat(numbered("old ", 0, old_block), {"C\n"});
        const auto new_lines = concat({"C\n"}, numbered("new ", 0, new_block));
        const auto old_views = views(old_lines);
        const auto new_views = views(new_lines);
        const std::vector<DiffOp> script = diff_lines(old_views, new_views);
        EXPECT_EQ(replay(script, old_views, new_views), new_views);
        return script;
    };
    const std::vector<DiffOp> searched = script_for(1413, 1413);  // distance 2826: within the bound
    EXPECT_EQ(count_kind(searched, DiffOpKind::Equal), 1U);
    const std::vector<DiffOp> fallback = script_for(1414, 1413);  // distance 2827: past it
    EXPECT_EQ(count_kind(fallback, DiffOpKind::Equal), 0U);
    // The fallback deletes all 1415 old lines (1414 unique lines plus C) and then inserts all 1414
    // new ones (C plus 1413 unique lines), keeping nothing, since the texts share neither a first
    // nor a last line.
    ASSERT_EQ(fallback.size(), 1415U + 1414U);
    for (std::size_t i = 0; i < fallback.size(); ++i) {
        EXPECT_EQ(fallback[i].kind, i < 1415 ? DiffOpKind::Delete : DiffOpKind::Insert) << i;
    }
}

// Reordered lines have every line in common as a multiset, yet their script
// needs more than 2826 steps: the search itself runs out of its bound.
TEST(DiffLines, AReorderedTextOutgrowsTheSearchToo) {
    auto old_lines = numbered("line ", 0, 1500);
    auto new_lines = old_lines;
    std::reverse(new_lines.begin(), new_lines.end());
    old_lines.push_back("tail\n");
    new_lines.push_back("tail\n");
    const auto old_views = views(old_lines);
    const auto new_views = views(new_lines);
    const std::vector<DiffOp> script = diff_lines(old_views, new_views);
    // Only the shared tail survives as a suffix; the best script inside the reversed block keeps
    // one line at a distance of 2 * 1499 = 2998, past the bound, so all 1500 lines are deleted and
    // then inserted.
    ASSERT_EQ(script.size(), 1500U + 1500U + 1U);
    EXPECT_EQ(count_kind(script, DiffOpKind::Delete), 1500U);
    EXPECT_EQ(script.back().kind, DiffOpKind::Equal);
    EXPECT_EQ(replay(script, old_views, new_views), new_views);
}

TEST(DiffLines, FallbackKeepsCommonPrefixAndSuffix) {
    // The blocks between five shared head lines and four shared tail lines differ entirely, a
    // distance of 3000, so the fallback keeps the prefix and suffix as Equal and deletes and then
    // inserts the middle: 5 + 1500 + 1500 + 4 ops.
    const auto old_lines = concat(concat(numbered("head ", 0, 5), numbered("old ", 0, 1500)), numbered("tail ", 0, 4));
    const auto new_lines = concat(concat(numbered("head ", 0, 5), numbered("new ", 0, 1500)), numbered("tail ", 0, 4));
    const auto old_views = views(old_lines);
    const auto new_views = views(new_lines);
    const std::vector<DiffOp> script = diff_lines(old_views, new_views);
    ASSERT_EQ(script.size(), 5U + 1500U + 1500U + 4U);
    for (std::size_t i = 0; i < script.size(); ++i) {
        const DiffOpKind expected = i < 5 ? DiffOpKind::Equal
                                    : i < 1505 ? DiffOpKind::Delete
                                    : i < 3005 ? DiffOpKind::Insert
                                               : DiffOpKind::Equal;
        ASSERT_EQ(script[i].kind, expected) << i;
    }
    EXPECT_EQ(replay(script, old_views, new_views), new_views);
}

TEST(UnifiedDiff, GoldenHunks) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string new_text;
        std::string diff;
    };
    const Case cases[] = {
        {"missing final newline", "a\nb", "a\nb\n",
         "--- a/f.f90\n+++ b/f.f90\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
        {"empty old text", "", "x\n", "--- a/f.f90\n+++ b/f.f90\n@@ -0,0 +1,1 @@\n+x\n"},
        {"empty new text", "x\n", "", "--- a/f.f90\n+++ b/f.f90\n@@ -1,1 +0,0 @@\n-x\n"},
        {"first line", "A\nb\nc\nd\ne\nf\n", "a\nb\nc\nd\ne\nf\n",
         "--- a/f.f90\n+++ b/f.f90\n@@ -1,4 +1,4 @@\n-A\n+a\n b\n c\n d\n"},
        {"line ending only", "a\r\nb\r\nc\r\n", "a\r\nb\nc\r\n",
         "--- a/f.f90\n+++ b/f.f90\n@@ -1,3 +1,3 @@\n a\r\n-b\r\n+b\n c\r\n"},
        {"equal texts", "same\n", "same\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(unified_diff(c.old_text, c.new_text, "f.f90"), c.diff) << c.name;
}

TEST(UnifiedDiff, AbsoluteDisplayNameFollowsThePrefixes) {
    // The display name is put after a/ and b/ unchanged, so an absolute name yields a double
    // slash.
    EXPECT_EQ(unified_diff("a\n", "b\n", "/src/a.f90"), "--- a//src/a.f90\n+++ b//src/a.f90\n@@ -1,1 +1,1 @@\n-a\n+b\n");
}

TEST(UnifiedDiff, ChangesSixLinesApartShareAHunkSevenDoNot) {
    // Two changes are separated by gap unchanged lines. With three lines of context on each side,
    // a gap of 6 lets the contexts meet and forms one hunk, while a gap of 7 leaves one line
    // between them and gives two.
    for (const int gap : {6, 7}) {
        const auto old_lines = concat(concat(numbered("pre ", 0, 5), {"first\n"}),
                                      concat(numbered("mid ", 0, gap), concat({"second\n"}, numbered("post ", 0, 5))));
        auto new_lines = old_lines;
        new_lines[5] = "FIRST\n";
        new_lines[6 + static_cast<std::size_t>(gap)] = "SECOND\n";
        const std::string old_text = join(old_lines);
        const std::string new_text = join(new_lines);
        const std::string diff = unified_diff(old_text, new_text, "f.f90");
        EXPECT_EQ(count_hunks(diff), gap == 6 ? 1U : 2U) << diff;
        EXPECT_EQ(apply_with_git(old_text, new_text), new_text) << "gap " << gap;
    }
    // The exact layout of the split case.
    const auto old_lines = concat(concat({"first\n"}, numbered("mid ", 0, 7)), {"second\n"});
    auto new_lines = old_lines;
    new_lines.front() = "FIRST\n";
    new_lines.back() = "SECOND\n";
    EXPECT_EQ(unified_diff(join(old_lines), join(new_lines), "f.f90"),
              "--- a/f.f90\n+++ b/f.f90\n"
              "@@ -1,4 +1,4 @@\n-first\n+FIRST\n mid 0\n mid 1\n mid 2\n"
              "@@ -6,4 +6,4 @@\n mid 4\n mid 5\n mid 6\n-second\n+SECOND\n");
}

TEST(UnifiedDiff, GitApplyRebuildsTheNewText) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string new_text;
    };
    // The big case replaces 1500 lines with 1600 different ones, a distance of 3100, past the
    // search bound, so git must also accept a fallback patch.
    const std::string big_old = join(concat(concat(numbered("keep ", 0, 10), numbered("old ", 0, 1500)), {"end\n"}));
    const std::string big_new = join(concat(concat(numbered("keep ", 0, 10), numbered("new ", 0, 1600)), {"end\n"}));
    const Case cases[] = {
        {"no final newline in old", "a\nb", "a\nb\n"},
        {"no final newline in new", "a\nb\n", "a\nB"},
        {"no final newline in either", "a\nb\nc", "a\nB\nc"},
        {"empty old text", "", "program p\nend program p\n"},
        {"empty old, new without newline", "", "x"},
        {"line ending only", "a\r\nb\r\nc\r\n", "a\nb\r\nc\n"},
        {"insertions and deletions", "a\nb\nc\nd\ne\nf\ng\nh\n", "a\nc\nd\nX\ne\nf\nh\ni\n"},
        {"fallback", big_old, big_new},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_with_git(c.old_text, c.new_text), c.new_text) << c.name;
}

TEST(UnifiedDiff, GitApplyEmptiesAFile) {
    // git treats a patch that empties a file as its deletion; either way no
    // line of the old text may be left.
    const std::string result = apply_with_git("a\nb\n", "");
    EXPECT_TRUE(result.empty()) << result;
}

}  // namespace
}  // namespace kelvarine

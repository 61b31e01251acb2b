#include "transform/edit.hpp"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

struct Span {
    std::uint64_t start;
    std::uint64_t end;
    const char* replacement;
};

std::string apply_all(std::string_view line, std::initializer_list<Span> spans) {
    EditList list{line};
    for (const Span& s : spans) record_edit(list, s.start, s.end, s.replacement);
    return apply_edits(std::move(list));
}

TEST(RecordEdit, DropsEditsThatChangeNothingOrLeaveTheLine) {
    struct Case {
        Span span;
        bool recorded;
    };
    const Case cases[] = {
        {{0, 2, "ab"}, false},   // same bytes
        {{1, 1, ""}, false},     // empty insertion
        {{5, 5, "x"}, false},    // start beyond the 4-byte line
        {{3, 2, "x"}, false},    // start after end
        {{2, 5, "x"}, false},    // end beyond the line
        {{4, 4, "!"}, true},     // append at the very end
        {{0, 4, "ABCD"}, true},  // whole line
        {{1, 3, ""}, true},      // deletion
    };
    for (const Case& c : cases) {
        EditList list{"abcd"};
        record_edit(list, c.span.start, c.span.end, c.span.replacement);
        EXPECT_EQ(list.edits.size(), c.recorded ? 1u : 0u) << c.span.start << ".." << c.span.end;
    }
}

TEST(RecordEdit, CopiesTheReplacement) {
    EditList list{"abcd"};
    {
        std::string temporary = "XY";
        record_edit(list, 0, 1, temporary);
        temporary = "zz";
    }
    EXPECT_EQ(apply_edits(std::move(list)), "XYbcd");
}

TEST(ApplyEdits, AppliesInStartOrderAndSkipsOverlaps) {
    struct Case {
        const char* line;
        std::initializer_list<Span> spans;
        const char* expected;
    };
    const Case cases[] = {
        {"x = a+b", {}, "x = a+b"},
        {"abcdefgh", {{4, 6, "EF"}, {0, 2, "AB"}}, "ABcdEFgh"},
        {"abcdefgh", {{0, 3, "X"}, {2, 5, "Y"}}, "Xdefgh"},          // second overlaps the first
        {"abcdefgh", {{2, 5, "Y"}, {0, 3, "X"}}, "Xdefgh"},          // start order decides, not recording order
        {"abcdefgh", {{0, 2, "X"}, {2, 4, "Y"}}, "XYefgh"},          // touching edits both apply
        {"abcd", {{2, 2, "1"}, {2, 2, "2"}}, "ab12cd"},              // insertions keep their order
        {"abcd", {{2, 2, "1"}, {2, 3, "Z"}}, "ab1Zd"},               // insertion then replacement at one start
        {"abcd", {{2, 3, "Z"}, {2, 2, "1"}}, "abZd"},                // replacement then insertion: insertion overlaps
        {"a=b", {{1, 2, " = "}}, "a = b"},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_all(c.line, c.spans), c.expected) << c.line;
}

TEST(ApplyEdits, KeepsBytesAboveAsciiAndNul) {
    const std::string line("\xe9t\xe9\0x", 5);
    EXPECT_EQ(apply_all(line, {{1, 2, "T"}}), std::string("\xe9T\xe9\0x", 5));
}

}  // namespace
}  // namespace kelvarine

#include "analysis/project/context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

SpellingState known(std::string spelling) { return SpellingState{SpellingKind::Known, std::move(spelling)}; }
SpellingState ambiguous() { return SpellingState{SpellingKind::Ambiguous, {}}; }

TEST(RecordSpelling, FirstSpellingStaysASecondMakesItAmbiguousForGood) {
    struct Case {
        std::vector<std::string> names;
        std::string key;
        SpellingState expected;
    };
    const std::vector<Case> cases = {
        {{"Foo"}, "foo", known("Foo")},
        {{"Foo", "Foo"}, "foo", known("Foo")},
        {{"Foo", "FOO"}, "foo", ambiguous()},
        {{"x", "X", "x"}, "x", ambiguous()},
        // Only ASCII letters fold: the bytes of a non-ASCII letter stay.
        {{"\xC3\x84" "B", "\xC3\x84" "b"}, "\xC3\x84" "b", ambiguous()},
    };
    for (const Case& c : cases) {
        NameTable table;
        for (const std::string& name : c.names) record_spelling(table, name);
        ASSERT_EQ(table.size(), 1u) << c.names.front();
        auto entry = table.find(c.key);
        ASSERT_NE(entry, table.end()) << c.key;
        EXPECT_EQ(entry->second, c.expected) << c.key;
    }
}

TEST(RecordSpelling, ReservedTakesTheSpellingAndEmptyNamesAreIgnored) {
    NameTable table;
    table["mytype"] = SpellingState{SpellingKind::Reserved, {}};
    record_spelling(table, "MyType");
    record_spelling(table, "");
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table["mytype"], known("MyType"));
}

TEST(NewProjectContext, IsEmptyWithoutProject) {
    const ProjectContext context = new_project_context();
    EXPECT_TRUE(context.sources.empty());
    EXPECT_TRUE(context.macro_names.empty());
    EXPECT_FALSE(context.has_project);
}

}  // namespace
}  // namespace kelvarine

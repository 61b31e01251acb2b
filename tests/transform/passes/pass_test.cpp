#include "transform/passes/pass.hpp"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(PassOutcome, MergeKeepsTheLargerOutcome) {
    using O = PassOutcome;
    struct Case {
        O a;
        O b;
        O merged;
    };
    const Case cases[] = {
        {O::Unchanged, O::Unchanged, O::Unchanged},
        {O::Unchanged, O::LinesEdited, O::LinesEdited},
        {O::LinesEdited, O::Unchanged, O::LinesEdited},
        {O::LinesEdited, O::LinesAddedOrRemoved, O::LinesAddedOrRemoved},
        {O::LinesAddedOrRemoved, O::Unchanged, O::LinesAddedOrRemoved},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge(c.a, c.b), c.merged);
        EXPECT_EQ(merge(c.b, c.a), c.merged);
    }
    EXPECT_EQ(static_cast<int>(O::LinesEdited), 1);
    EXPECT_EQ(static_cast<int>(O::LinesAddedOrRemoved), 2);
}

TEST(PassOutcome, OnlyUnchangedLeavesTheTextAsItWas) {
    EXPECT_FALSE(text_changed(PassOutcome::Unchanged));
    EXPECT_TRUE(text_changed(PassOutcome::LinesEdited));
    EXPECT_TRUE(text_changed(PassOutcome::LinesAddedOrRemoved));
}

}  // namespace
}  // namespace kelvarine

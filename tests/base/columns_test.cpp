/*
 * Pins the column helpers: adding saturates at kMaxColumn, subtracting stops at zero, and
 * column_after moves a tab to the next multiple of eight.
 */
#include "base/columns.hpp"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(Columns, AdditionSaturatesAndSubtractionStopsAtZero) {
    EXPECT_EQ(add_columns(3, 4), 7u);
    EXPECT_EQ(add_columns(kMaxColumn - 1, 5), kMaxColumn);
    EXPECT_EQ(add_columns(kMaxColumn, kMaxColumn), kMaxColumn);
    EXPECT_EQ(sub_columns(7, 3), 4u);
    EXPECT_EQ(sub_columns(3, 7), 0u);
}

TEST(Columns, CapZeroHoldsNothing) {
    EXPECT_EQ(cap_columns(150, 100), 100u);
    EXPECT_EQ(cap_columns(50, 100), 50u);
    // A cap of zero sets no limit, so even kMaxColumn comes back unchanged.
    EXPECT_EQ(cap_columns(kMaxColumn, 0), kMaxColumn);
}

TEST(Columns, ATabMovesToTheNextMultipleOfEight) {
    EXPECT_EQ(column_after(0, '\t'), 8u);
    EXPECT_EQ(column_after(7, '\t'), 8u);
    EXPECT_EQ(column_after(8, '\t'), 16u);
    EXPECT_EQ(column_after(8, ' '), 9u);
    EXPECT_EQ(column_after(kMaxColumn, '\t'), kMaxColumn);
}

}  // namespace
}  // namespace kelvarine

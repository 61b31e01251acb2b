// The wrapper's memo gives what the wrapper gives, for every argument list it
// is asked, and tells apart argument lists that differ in one argument only.
#include "format/wrapping_memo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kelvarine {
namespace {

struct WrapArguments {
    std::string text;
    std::uint64_t first = 0;
    std::uint64_t continuation = 0;
    std::uint64_t width = 0;
    bool align = false;
};

TEST(WrapMemo, GivesTheWrappersResultForEveryArgumentList) {
    const std::string call = "call compute(alpha, beta(1:n, 2), gamma * delta + epsilon, 'a string, kept')";
    const std::vector<WrapArguments> rows = {
        {call, 4, 6, 40, false},
        // Each argument alone changed: the wrapper may answer otherwise.
        {call, 8, 6, 40, false},
        {call, 4, 12, 40, false},
        {call, 4, 6, 30, false},
        {call, 4, 6, 40, true},
        {call + " ", 4, 6, 40, false},
        // Fits, a literal left open, a Hollerith constant, no safe break.
        {"x = 1", 2, 4, 80, false},
        {"x = 'open", 2, 4, 8, false},
        {"call f(4habcd, y, zzzzzzzzzzzzz)", 2, 4, 12, false},
        {"x = aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 2, 4, 10, false},
    };
    WrapMemo memo;
    for (int pass = 0; pass < 2; ++pass) {
        for (const WrapArguments& row : rows) {
            const WrapResult expected = wrap_line(row.text, row.first, row.continuation, row.width, row.align);
            EXPECT_EQ(memo.wrap(row.text, row.first, row.continuation, row.width, row.align), expected)
                << row.text << " pass " << pass;
            EXPECT_EQ(wrap_line_through(&memo, row.text, row.first, row.continuation, row.width, row.align), expected)
                << row.text;
            EXPECT_EQ(wrap_line_through(nullptr, row.text, row.first, row.continuation, row.width, row.align),
                      expected)
                << row.text;
        }
        // Asked again, nothing new is held.
        EXPECT_EQ(memo.size(), rows.size());
    }
}

// Keeping breaks only, the memo still gives what the wrapper gives, holds
// only the argument lists the wrapper broke the text for, and hands those to
// a later ask of either kind.
TEST(WrapMemo, KeepingBreaksOnlyGivesTheWrappersResultAndHoldsTheBreaks) {
    const std::vector<WrapArguments> rows = {
        {"call compute(alpha, beta(1:n, 2), gamma * delta + epsilon)", 4, 6, 40, false},
        {"call compute(alpha, beta(1:n, 2), gamma * delta + epsilon)", 4, 6, 40, true},
        {"x = 1", 2, 4, 80, false},
        {"x = 'open", 2, 4, 8, false},
        {"call f(4habcd, y, zzzzzzzzzzzzz)", 2, 4, 12, false},
        {"x = aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 2, 4, 10, false},
    };
    WrapMemo memo;
    std::size_t breaks = 0;
    for (const WrapArguments& row : rows) {
        const WrapResult expected = wrap_line(row.text, row.first, row.continuation, row.width, row.align);
        if (std::holds_alternative<WrapPieces>(expected)) ++breaks;
        EXPECT_EQ(memo.wrap_keeping_breaks(row.text, row.first, row.continuation, row.width, row.align), expected)
            << row.text;
        EXPECT_EQ(wrap_line_through(&memo, row.text, row.first, row.continuation, row.width, row.align,
                                    WrapKeep::Breaks),
                  expected)
            << row.text;
        EXPECT_EQ(wrap_line_through(nullptr, row.text, row.first, row.continuation, row.width, row.align,
                                    WrapKeep::Breaks),
                  expected)
            << row.text;
    }
    EXPECT_EQ(breaks, 2u);
    EXPECT_EQ(memo.size(), breaks);
    for (const WrapArguments& row : rows) {
        EXPECT_EQ(memo.wrap(row.text, row.first, row.continuation, row.width, row.align),
                  wrap_line(row.text, row.first, row.continuation, row.width, row.align))
            << row.text;
    }
    EXPECT_EQ(memo.size(), rows.size());
}

}  // namespace
}  // namespace kelvarine

#include "format/format_source.hpp"
#include "format/wrapping.hpp"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(WrapDecision, DisplayNamesAndCodes) {
    EXPECT_EQ(wrap_decision_name(WrapDecision::Fits), "Fits");
    EXPECT_EQ(wrap_decision_name(WrapDecision::NoSafeBreak), "NoSafeBreak");
    EXPECT_EQ(wrap_decision_name(WrapDecision::ContinuedLiteral), "ContinuedLiteral");
    EXPECT_EQ(wrap_decision_name(WrapDecision::Hollerith), "Hollerith");
    EXPECT_EQ(static_cast<int>(WrapDecision::Hollerith), 3);
    EXPECT_EQ((DeclinedWrap{4, WrapDecision::Hollerith}), (DeclinedWrap{4, WrapDecision::Hollerith}));
    EXPECT_NE((DeclinedWrap{4, WrapDecision::Hollerith}), (DeclinedWrap{4, WrapDecision::NoSafeBreak}));
}

}  // namespace
}  // namespace kelvarine

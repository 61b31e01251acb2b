/*
 * Checks that effective_exclusions lists the exclude globs first and the extend_exclude globs
 * after them.
 */
#include "io/run_options.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

using Globs = std::vector<std::string>;

TEST(EffectiveExclusions, ExcludeListThenExtendList) {
    RunOptions options;
    options.extend_exclude = {"x*"};
    EXPECT_EQ(effective_exclusions(options), (Globs{"x*"}));
    options.exclude = Globs{"a*", "b*"};
    EXPECT_EQ(effective_exclusions(options), (Globs{"a*", "b*", "x*"}));
    // An empty exclude list adds nothing, so only the extend globs remain.
    options.exclude = Globs{};
    EXPECT_EQ(effective_exclusions(options), (Globs{"x*"}));
}

}  // namespace
}  // namespace kelvarine

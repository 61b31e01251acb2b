#include "analysis/project/context.hpp"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(NewProjectContext, IsEmptyWithoutProject) {
    const ProjectContext context = new_project_context();
    EXPECT_TRUE(context.sources.empty());
    EXPECT_TRUE(context.macro_names.empty());
    EXPECT_FALSE(context.has_project);
}

}  // namespace
}  // namespace kelvarine

// Reusing an expansion must never change the facts: over random INCLUDE
// graphs with cycles, files reached under two paths (a link to the
// directory), and tight depth and merge bounds, the expansion with the memo
// equals the one without it, file by file and through the project's cache.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "support/facts_dump.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine {
namespace {

using test::ScratchDir;

constexpr int kFiles = 6;

// Writes f0.inc .. f5.inc with random INCLUDE lines (some through the link
// "alias" to the same directory) and a USE each; returns the paths.
std::vector<std::string> write_graph(const ScratchDir& dir, std::mt19937& random) {
    dir.make_link(".", "alias");
    std::vector<std::string> paths;
    for (int k = 0; k < kFiles; ++k) {
        std::string text = "use mod_" + std::to_string(k) + "\ninteger :: V" + std::to_string(k) + "\n";
        const int lines = static_cast<int>(random() % 5);
        for (int i = 0; i < lines; ++i) {
            const int target = static_cast<int>(random() % kFiles);
            const std::string prefix = random() % 3 == 0 ? "alias/" : "";
            text += "include '" + prefix + "f" + std::to_string(target) + ".inc'\n";
        }
        paths.push_back(dir.write("f" + std::to_string(k) + ".inc", text));
    }
    return paths;
}

TEST(IncludeMemoProperty, ReusedExpansionsEqualFreshOnes) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 80; ++round) {
        ScratchDir dir;
        const std::vector<std::string> paths = write_graph(dir, random);
        ExpansionLimits limits;
        limits.max_depth = 1 + random() % 6;
        limits.max_merges = 1 + random() % 40;
        ExpansionLimits fresh = limits;
        fresh.memoize = false;

        ProjectIncludes shared;
        ProjectIncludes unshared;
        for (const std::string& path : paths) {
            const std::optional<SourceFacts> own = read_include_facts(path);
            ASSERT_TRUE(own.has_value());
            IncludeStack stack = include_stack_for(path);
            IncludeStack fresh_stack = include_stack_for(path);
            const SourceFacts with_memo = expand_includes(*own, path, stack, limits);
            const SourceFacts without_memo = expand_includes(*own, path, fresh_stack, fresh);
            ASSERT_EQ(test::dump_source_facts(with_memo), test::dump_source_facts(without_memo))
                << "round " << round << " " << path;

            // The project's variant, memo kept across the files, agrees too.
            auto facts = std::make_shared<const SourceFacts>(*own);
            IncludeStack project_stack = include_stack_for(path);
            IncludeStack unshared_stack = include_stack_for(path);
            const auto project = expand_project_includes(path, facts, shared, project_stack, limits);
            const auto project_fresh = expand_project_includes(path, facts, unshared, unshared_stack, fresh);
            ASSERT_EQ(*project, with_memo) << "round " << round << " " << path;
            ASSERT_EQ(*project_fresh, with_memo) << "round " << round << " " << path;
        }
    }
}

}  // namespace
}  // namespace kelvarine

// The walks of component types along the project's parent chains answer the
// same with a memo as without one, over generated forests of types (guarded
// parents, cycles, parents the tables never declare, components declared and
// guarded at any level), and the memo holds no more than the tables it
// answers from, however long the chains: a chain of types each declaring a
// name of its own, asked for every name from every type, once answered by
// remembering each type a walk passed.
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/random_picks.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/case_pass/members.hpp"

namespace kelvarine::test {
namespace {

std::string type_name(std::size_t index) { return "t" + std::to_string(index); }
std::string component_name(std::size_t index) { return "c" + std::to_string(index); }

// A forest of `types` types over `names` component names: most extend an
// earlier type, some a later one (cycles), some a type no table declares.
TypeMemberFacts generated_members(Random& random, std::size_t types, std::size_t names) {
    TypeMemberFacts members;
    for (std::size_t type = 0; type < types; ++type) {
        const std::string name = type_name(type);
        if (type > 0 && chance(random, 80)) {
            const std::size_t parent = chance(random, 8) ? pick(random, types) : pick(random, type);
            members.parent_types.emplace(name, type_name(parent));
        } else if (chance(random, 30)) {
            members.parent_types.emplace(name, "outside" + std::to_string(type));
        }
        if (chance(random, 6)) members.parent_type_guard.insert(name);
        for (std::size_t component = 0; component < names; ++component) {
            if (chance(random, 12)) {
                members.component_types.emplace(NamePair{name, component_name(component)}, type_name(pick(random, types)));
            } else if (chance(random, 4)) {
                members.component_type_guard.insert(NamePair{name, component_name(component)});
            }
        }
    }
    return members;
}

// Every type (and a few outside the tables) asked for every name, with the
// memo of the context, gives the uncached walk's answer.
void expect_walks_agree(const TypeMemberFacts& members, std::size_t types, std::size_t names,
                        const std::string& label) {
    ProjectContext context;
    context.type_members = members;
    const SourceFacts text;
    LookupMemo memo;
    begin_text(memo, context, text);
    const TypeMemberFacts empty;
    for (std::size_t type = 0; type < types + 2; ++type) {
        const std::string start = type < types ? type_name(type) : "outside" + std::to_string(type);
        for (std::size_t component = 0; component < names; ++component) {
            const std::vector<std::string> path = {component_name(component)};
            const std::optional<std::string> walked = component_type(context.type_members, start, path.front());
            const std::optional<std::string> remembered =
                follow_component_types(start, path, empty, context.type_members, &memo);
            ASSERT_EQ(walked, remembered) << label << ": " << start << "%" << path.front();
        }
    }
}

TEST(MembersProperty, ComponentTypeWalksAnswerAlikeWithTheMemo) {
    for (unsigned seed = 0; seed < 60; ++seed) {
        Random random(seed);
        const std::size_t types = 2 + pick(random, 40);
        const std::size_t names = 1 + pick(random, 6);
        expect_walks_agree(generated_members(random, types, names), types, names, "seed " + std::to_string(seed));
    }
}

TEST(MembersProperty, LongChainsOfOwnNamesKeepTheMemoAsSmallAsTheTables) {
    constexpr std::size_t depth = 1500;
    ProjectContext context;
    for (std::size_t type = 0; type < depth; ++type) {
        if (type > 0) context.type_members.parent_types.emplace(type_name(type), type_name(type - 1));
        context.type_members.component_types.emplace(NamePair{type_name(type), component_name(type)}, "real");
    }
    const SourceFacts text;
    LookupMemo memo;
    begin_text(memo, context, text);
    const TypeMemberFacts empty;
    for (std::size_t type = 0; type < depth; type += 7) {
        for (std::size_t component = 0; component < depth; component += 5) {
            const std::vector<std::string> path = {component_name(component)};
            const std::optional<std::string> expected =
                component <= type ? std::optional<std::string>("real") : std::nullopt;
            ASSERT_EQ(follow_component_types(type_name(type), path, empty, context.type_members, &memo), expected)
                << type_name(type) << "%" << path.front();
        }
    }
    ASSERT_TRUE(memo.own.component_types.has_value());
    std::size_t stops = 0;
    for (const auto& [name, list] : *memo.own.component_types) stops += list.size();
    EXPECT_LE(stops, depth);
}

}  // namespace
}  // namespace kelvarine::test

// Names after '%': the designator path, the local route's answer, the
// MemberPath binding it writes and what that binding resolves to, over the
// fixtures under tests/fixtures/case_pass.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transform/passes/case_pass/case_fixture.hpp"

namespace kelvarine::test {
namespace {

// One case of member_base_path: the marker picks a line of e_invalid.f90, the token and its
// occurrence pick the word after '%', and expected is the designator's names joined by commas, or
// "none" where the path is refused.
struct PathRow {
    std::string marker;
    std::string token;
    int occurrence;
    std::string expected;
};

// Subscripts drop out of the path, so a(i)%b(j, k)%c gives "a,b" just as a%b%c does. A bracketed
// subscript, a parenthesised base, a leading '%' or a word with no '%' before it give "none".
TEST(Members, BasePathSkipsSubscriptsAndRefusesOddDesignators) {
    const std::vector<PathRow> rows = {
        {"paths", "c", 1, "a,b"},         // a%b%c
        {"paths", "c", 2, "a,b"},         // a(i)%b(j, k)%c
        {"paths", "y", 1, "f"},           // f(x)%y
        {"odd-paths", "c", 1, "none"},    // x[2]%c
        {"odd-paths", "b", 1, "none"},    // (a)%b
        {"leading-percent", "b", 1, "none"},
        {"paths", "a", 1, "none"},        // no '%' before it
    };
    // Every row reads the same source, so the project, source and analysis are built once, outside
    // the loop.
    const FixtureProject& project = case_project("members");
    const FixtureSource& source = project.source("e_invalid.f90");
    const FixtureAnalysis analysis = analyse_fixture_source(source);
    for (const PathRow& row : rows) {
        const FixtureSegment segment = fixture_segment_at(analysis, marker_line(source.text, row.marker));
        // The occurrence counts from 1, so the second row takes the c of the second designator on
        // the "paths" line.
        const std::size_t index = fixture_token(segment, row.token, row.occurrence);
        EXPECT_EQ(describe_names(member_base_path(segment.tokens, index)), row.expected)
            << "@" << row.marker << " " << row.token;
    }
}

// One case of resolve_member_case. It checks three separate answers: the spelling the call
// returns, the binding it writes through the state, and what resolve_binding makes of that binding
// later.
struct MemberRow {
    std::string dir;
    std::string file;
    std::string marker;
    std::string token;
    int occurrence;
    std::string local;    // resolve_member_case's own answer
    std::string binding;  // the binding it wrote
    std::string outcome;  // resolve_binding of that binding
};

// An empty answer is shown as "none", so a refused lookup compares as a string in the rows.
std::string describe_spelling(const std::optional<std::string>& spelling) { return spelling ? *spelling : "none"; }

// The local answer and the binding's outcome may differ. At "private" the call still returns
// Hidden_Comp, but the binding it wrote resolves to Leave. At "generic-text" the local route gives
// none, while the binding gives Mix.
TEST(Members, LocalRouteAndMemberPathBindingAgreeOrStepAside) {
    const std::vector<MemberRow> rows = {
        {"members", "d_user.f90", "val", "VAL", 1, "Val", "MemberPath [] t@module m", "Spelling Val"},
        {"members", "d_user.f90", "deep", "DEEP", 1, "Deep", "MemberPath [] inner_t@module m", "Spelling Deep"},
        {"members", "d_user.f90", "deep", "INNER", 1, "Inner", "MemberPath [] outer@module m", "Spelling Inner"},
        {"members", "d_user.f90", "inherited", "BASE_COMP", 1, "Base_Comp", "MemberPath [] kid@module m",
         "Spelling Base_Comp"},
        // The parent of Twice is recorded twice, under preprocessor branches.
        {"members", "d_user.f90", "guarded", "DEEP", 1, "none", "MemberPath [] twice@module twice_mod", "Leave"},
        {"members", "d_user.f90", "generic-project", "COMBINE", 1, "Combine", "MemberPath [] t@module m",
         "Spelling Combine"},
        // A type of this text has a generic MIX of its own.
        {"members", "d_user.f90", "generic-text", "MIX", 1, "none", "MemberPath [] t@module m", "Spelling Mix"},
        {"members", "e_invalid.f90", "cycle", "MISSING", 1, "none", "MemberPath [] loop_a@module cycle_mod",
         "Leave"},
        {"members", "e_invalid.f90", "two-types", "DEEP", 1, "none", "MemberPath [shared_v] none", "Leave"},
        {"members", "e_invalid.f90", "private", "HIDDEN_COMP", 1, "Hidden_Comp", "MemberPath [] t@module m",
         "Leave"},
        // Through associate names in force.
        {"associate", "b_user.f90", "in-upper", "PTS", 1, "Pts", "MemberPath [] grid@module grid_mod",
         "Spelling Pts"},
        {"associate", "b_user.f90", "in-upper", "X", 1, "X", "MemberPath [] point@module grid_mod", "Spelling X"},
        {"associate", "b_user.f90", "in-inner-q", "x", 1, "X", "MemberPath [] point@module grid_mod", "Spelling X"},
        {"faults", "a_particles.f90", "after-case", "mass", 2, "Mass", "MemberPath [] particle@scope particles",
         "Spelling Mass"},
    };
    for (const MemberRow& row : rows) {
        // Each row loads its own project, because the rows span the members, associate and faults
        // fixtures.
        const FixtureProject& project = case_project(row.dir);
        const FixtureSource& source = project.source(row.file);
        const FixtureAnalysis analysis = analyse_fixture_source(source);
        const std::uint64_t line = marker_line(source.text, row.marker);
        // walk_frames walks the whole source, and tables_at picks the tables in force at the
        // marker's line. Only their handed part is lent to the state.
        const std::vector<SegmentTables> walk = walk_frames(project, source, analysis);
        const SegmentTables& tables = tables_at(walk, analysis, line);
        const FixtureSegment segment = fixture_segment_at(analysis, line);
        const std::size_t index = fixture_token(segment, row.token, row.occurrence);
        // The binding starts as binding::None, and the call overwrites it through the state's
        // third pointer. A row's binding column therefore shows only what resolve_member_case
        // itself wrote.
        AssociationBinding binding = binding::None{};
        // The state holds pointers to tables and binding, so both must outlive the call. They are
        // locals of the same loop iteration.
        const CaseStatementState state{&tables.handed, nullptr, &binding};
        const std::string label = row.file + " @" + row.marker + " " + row.token;
        // The binding names its type through these selected facts, which give strings such as
        // "t@module m".
        const SourceFacts& selected = project_facts_for(project.context, *source.facts);
        EXPECT_EQ(describe_spelling(resolve_member_case(segment.tokens, index, line, analysis.tree, project.context,
                                                        *source.facts, state)),
                  row.local)
            << label;
        EXPECT_EQ(describe(binding, selected), row.binding) << label;
        // resolve_binding gets the row's token as written, for example lower-case x at
        // "in-inner-q", and still answers Spelling X.
        EXPECT_EQ(describe(resolve_binding(binding, row.token, line, project.context, *source.facts)), row.outcome)
            << label;
    }
}

// A default CaseStatementState carries no binding slot. The call must still return its own answer
// and write nothing.
TEST(Members, WithoutABindingSlotTheAnswerStandsAlone) {
    const FixtureProject& project = case_project("members");
    const FixtureSource& source = project.source("d_user.f90");
    const FixtureAnalysis analysis = analyse_fixture_source(source);
    const std::uint64_t line = marker_line(source.text, "val");
    const FixtureSegment segment = fixture_segment_at(analysis, line);
    EXPECT_EQ(resolve_member_case(segment.tokens, fixture_token(segment, "VAL"), line, analysis.tree,
                                  project.context, *source.facts, CaseStatementState{}),
              "Val");
}

// SHARED_V has no single type through the uses, matching the "two-types" row whose binding names
// none. "looped" resolves to loop_a, and an unknown name gives nullopt.
TEST(Members, VariableTypesThroughUsesNeedOneAnswer) {
    const FixtureProject& project = case_project("members");
    const SourceFacts& text = *project.source("e_invalid.f90").facts;
    EXPECT_EQ(variable_type_through_uses(text, project.context.type_members, "SHARED_V"), std::nullopt);
    EXPECT_EQ(variable_type_through_uses(text, project.context.type_members, "looped"), "loop_a");
    EXPECT_EQ(variable_type_through_uses(text, project.context.type_members, "nothing"), std::nullopt);
}

TEST(Members, TypeWalksFollowComponentsAndParents) {
    const FixtureProject& project = case_project("members");
    const TypeMemberFacts& members = project.context.type_members;
    const TypeMemberFacts& user = project.source("d_user.f90").facts->type_members;
    const std::vector<std::string> inner_path = {"INNER"};
    EXPECT_EQ(component_type(members, "outer", "Inner"), "inner_t");
    // base_comp is a component of kid, but only a derived-type component has a type to follow.
    EXPECT_EQ(component_type(members, "kid", "base_comp"), std::nullopt);  // an integer, not a derived type
    EXPECT_EQ(component_type(members, "loop_a", "anything"), std::nullopt);
    EXPECT_EQ(follow_component_types("outer", inner_path, user, members), "inner_t");
    // An empty path returns the starting type unchanged.
    EXPECT_EQ(follow_component_types("outer", {}, user, members), "outer");
    EXPECT_EQ(variable_type_in_members(user, "Member_User", "O", {}), "outer");
    // The rest of the path is followed in the same members: Outer lives in another file.
    EXPECT_EQ(variable_type_in_members(user, "Member_User", "O", inner_path), std::nullopt);
    // Without a unit name, the lookup of o finds nothing even though "O" of Member_User gives
    // outer.
    EXPECT_EQ(variable_type_in_members(user, std::nullopt, "o", {}), std::nullopt);
    EXPECT_TRUE(is_unit_entity(user, "W"));
    // shared_v is not an entity of the unit in the user's own facts.
    EXPECT_FALSE(is_unit_entity(user, "shared_v"));
}

TEST(Members, ComponentLookupFindsInheritedAndGuardsPrivateOnes) {
    const FixtureProject& project = case_project("members");
    const SourceFacts& user = *project.source("d_user.f90").facts;
    const SourceFacts& selected = project_facts_for(project.context, user);
    const std::uint64_t line = marker_line(project.source("d_user.f90").text, "val");
    const Known kid{"kid", ModuleOrigin{"m"}};
    const Known t{"t", ModuleOrigin{"m"}};
    // visited is shared by every call below. A call records the type it walks, so it must be
    // cleared between independent lookups.
    VisitedTypes visited;
    // base_comp is declared in kid's parent, so the spelling is found by walking from kid up to
    // its parent.
    EXPECT_EQ(lookup_component_spelling(project.context, selected, line, kid, "base_comp", visited), "Base_Comp");
    // A type already visited by the caller's walk answers nothing.
    EXPECT_EQ(lookup_component_spelling(project.context, selected, line, kid, "base_comp", visited), std::nullopt);
    visited.clear();
    // hidden_comp exists in t but is private there, so the lookup from d_user.f90 answers nothing.
    EXPECT_EQ(lookup_component_spelling(project.context, selected, line, t, "hidden_comp", visited), std::nullopt);
    visited.clear();
    EXPECT_EQ(lookup_component_spelling(project.context, selected, line, t, "nothing", visited), std::nullopt);
}

}  // namespace
}  // namespace kelvarine::test

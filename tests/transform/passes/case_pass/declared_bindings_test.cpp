// Spelling bindings: the case pass's own rules over a token's binding, and
// what each binding resolves to across the project, over the fixtures under
// tests/fixtures/case_pass.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transform/passes/case_pass/case_fixture.hpp"

namespace kelvarine::test {
namespace {

// Table-driven tests check how the case pass binds a token's spelling, using fixture projects
// loaded by name. Each row names a marker, a token and a starting binding. The test finds the
// marker's line in a fixture source and compares the describe() text of the result with the row's
// expected string. The override tests analyse the source and walk its frames, then feed the merged
// tables at that line to override_binding, which rewrites the binding in place. The resolve test
// passes the binding, token, line and project context to resolve_binding instead, and a fourth
// test drives replace_binding directly.
struct OverrideRow {
    std::string marker;
    std::string token;
    int occurrence;
    AssociationBinding written;  // what the token resolution left in the slot
    std::string expected;
};

// Shared starting bindings: Declared{false} stands for what token resolution usually leaves, and
// None marks a token with nothing bound.
const AssociationBinding declared = binding::Declared{false};
const AssociationBinding none = binding::None{};

// All rows run against one analysis of b_user.f90 in the "override" project, and each row copies
// its written binding, so one row's in-place rewrite never reaches the next.
TEST(Bindings, OverrideRulesDecideInOrder) {
    // The same token can end differently: "points" at assoc-use stays a MemberPath rooted at grid
    // but becomes None when rooted at PT, so the result depends on the path as well as the token.
    const std::vector<OverrideRow> rows = {
        // USE statements.
        {"use-only", "use", 1, declared, "None"},
        {"use-only", "Geometry", 1, declared, "None"},
        {"use-only", "only", 1, declared, "None"},
        {"use-only", "Area", 1, declared, "ModuleExport Geometry"},
        {"use-only", "perim", 1, declared, "Spelling perim"},
        {"use-only", "Perimeter", 1, declared, "ModuleExport Geometry"},
        {"use-intrinsic", "iso_c_binding", 1, declared, "None"},
        {"use-intrinsic", "only", 1, declared, "None"},
        {"use-intrinsic", "c_int", 1, declared, "None"},
        {"use-colons", "Geometry", 1, declared, "None"},
        {"use-nonintrinsic", "non_intrinsic", 1, declared, "None"},
        {"use-nonintrinsic", "Geometry", 1, declared, "None"},
        // Associate names being bound.
        {"assoc-bind", "Pt", 1, declared, "Spelling Pt"},
        {"assoc-bind", "grid", 1, declared, "Declared"},
        {"assoc-bind", "points", 1, binding::MemberPath{{"grid"}, std::nullopt}, "MemberPath [grid] none"},
        {"select-bind", "Sh", 1, declared, "Spelling Sh"},
        {"select-bind", "obj", 1, declared, "Declared"},
        // Associate names in force, and components after them.
        {"assoc-use", "pt", 1, declared, "Spelling Pt"},
        {"assoc-use", "PT", 1, declared, "Spelling Pt"},
        {"assoc-use", "print", 1, none, "None"},
        {"assoc-use", "points", 1, binding::MemberPath{{"grid"}, std::nullopt}, "MemberPath [grid] none"},
        {"assoc-use", "points", 1, binding::MemberPath{{"PT"}, std::nullopt}, "None"},
        {"assoc-use", "points", 1, binding::MemberPath{{}, Known{"holder", ModuleOrigin{"x"}}},
         "MemberPath [] holder@module x"},
        {"select-use", "sh", 1, declared, "Spelling Sh"},
        {"select-use", "obj", 1, declared, "Declared"},
    };
    const FixtureProject& project = case_project("override");
    const FixtureSource& source = project.source("b_user.f90");
    const FixtureAnalysis analysis = analyse_fixture_source(source);
    // The walk is built once per source, and tables_at later picks from it the tables in force at
    // each marker line.
    const std::vector<SegmentTables> walk = walk_frames(project, source, analysis);
    for (const OverrideRow& row : rows) {
        // The marker's line selects both the segment whose tokens are searched and the tables
        // passed to the override.
        const std::uint64_t line = marker_line(source.text, row.marker);
        const FixtureSegment segment = fixture_segment_at(analysis, line);
        AssociationBinding binding = row.written;
        // The occurrence picks which appearance of the token in the segment is overridden; every
        // row here uses 1, the first.
        override_binding(segment.tokens, fixture_token(segment, row.token, row.occurrence),
                         tables_at(walk, analysis, line).merged, binding);
        EXPECT_EQ(describe(binding, *source.facts), row.expected) << "@" << row.marker << " " << row.token;
    }
}

struct ResolveRow {
    std::string marker;
    std::string token;
    AssociationBinding binding;
    std::string expected;
};

// resolve_binding needs no analysis or walk. The rows show that Declared{true} on helper_proc
// gives "Spelling Helper_Proc" while Declared{false} gives "Leave". A ModuleExport lookup matches
// "LIB" to Shown regardless of case, but a hidden name or an unknown module gives "Leave".
TEST(Bindings, ResolveEachVariantAcrossTheProject) {
    const std::vector<ResolveRow> rows = {
        {"names", "anything", none, "Unset"},
        {"names", "x", binding::Spelling{"Xy"}, "Spelling Xy"},
        {"names", "SHOWN", declared, "Spelling Shown"},
        {"call", "helper_proc", binding::Declared{true}, "Spelling Helper_Proc"},
        {"call", "helper_proc", declared, "Leave"},
        {"names", "nothing_here", binding::Declared{true}, "Leave"},
        {"type-use", "VEC3", binding::ScopeChain{}, "Spelling Vec3"},
        {"import-none", "vec3", binding::ScopeChain{}, "Leave"},
        {"names", "no_such_type", binding::ScopeChain{}, "Leave"},
        {"names", "shown", binding::ModuleExport{"LIB"}, "Spelling Shown"},
        {"names", "hidden", binding::ModuleExport{"lib"}, "Leave"},
        {"names", "shown", binding::ModuleExport{"nowhere"}, "Leave"},
        {"member", "x", binding::MemberPath{{}, Known{"vec3", ModuleOrigin{"lib"}}}, "Spelling X"},
        {"member", "x", binding::MemberPath{{"Origin"}, std::nullopt}, "Spelling X"},
        {"member", "x", binding::MemberPath{{"nothing"}, std::nullopt}, "Leave"},
        {"member", "y", binding::MemberPath{{}, Known{"vec3", ModuleOrigin{"lib"}}}, "Leave"},
        {"member", "x", binding::MemberPath{{}, std::nullopt}, "Unset"},
    };
    const FixtureProject& project = case_project("resolve");
    const FixtureSource& source = project.source("b_user.f90");
    for (const ResolveRow& row : rows) {
        const std::uint64_t line = marker_line(source.text, row.marker);
        // The failure message also describes the input binding, because several rows share a
        // marker and token and differ only in their binding.
        EXPECT_EQ(describe(resolve_binding(row.binding, row.token, line, project.context, *source.facts)),
                  row.expected)
            << "@" << row.marker << " " << row.token << " " << describe(row.binding, *source.facts);
    }
}

// replace_binding writes through the third pointer of CaseStatementState. A default-built state
// has no slot there, so the second call leaves slot holding ScopeChain.
TEST(Bindings, ReplaceBindingWritesOnlyAnExistingSlot) {
    AssociationBinding slot = binding::Declared{true};
    replace_binding(CaseStatementState{nullptr, nullptr, &slot}, binding::ScopeChain{});
    EXPECT_TRUE(std::holds_alternative<binding::ScopeChain>(slot));
    replace_binding(CaseStatementState{}, binding::Spelling{"dropped"});
    EXPECT_TRUE(std::holds_alternative<binding::ScopeChain>(slot));
}

// The faults: the associate name keeps its own spelling where the module
// variable it hides would have given another, and a leftover frame is gone
// in the next procedure.
TEST(Bindings, FaultFixturesGiveTheSoundSpellings) {
    // Each row analyses and walks its file afresh, so no tables carry over from one row to the
    // next.
    const FixtureProject& project = case_project("faults");
    struct Row {
        std::string file;
        std::string marker;
        std::string token;
        std::string expected;
    };
    // In b_grids.f90, G at print-g takes its own spelling, while g at real-g and assign-g stays
    // Declared, so the earlier frame's binding does not reach them.
    const std::vector<Row> rows = {
        {"a_particles.f90", "after-case", "p", "Spelling p"},
        {"a_particles.f90", "in-case", "p", "Spelling p"},
        {"b_grids.f90", "print-g", "G", "Spelling G"},
        {"b_grids.f90", "real-g", "g", "Declared"},
        {"b_grids.f90", "assign-g", "g", "Declared"},
    };
    for (const Row& row : rows) {
        const FixtureSource& source = project.source(row.file);
        const FixtureAnalysis analysis = analyse_fixture_source(source);
        const std::vector<SegmentTables> walk = walk_frames(project, source, analysis);
        const std::uint64_t line = marker_line(source.text, row.marker);
        const FixtureSegment segment = fixture_segment_at(analysis, line);
        // Every row starts from Declared{false}, and fixture_token is called without an occurrence
        // argument.
        AssociationBinding binding = declared;
        override_binding(segment.tokens, fixture_token(segment, row.token), tables_at(walk, analysis, line).merged,
                         binding);
        EXPECT_EQ(describe(binding, *source.facts), row.expected) << row.file << " @" << row.marker;
    }
}

}  // namespace
}  // namespace kelvarine::test

// Associate names: the construct parsers, the tables each construct
// statement hands its own tokens, and the tables in force after the frame
// bookkeeping, statement by statement over the fixtures under
// tests/fixtures/case_pass.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/gfortran_check.hpp"
#include "support/scratch_dir.hpp"
#include "transform/passes/case_pass/case_fixture.hpp"

namespace kelvarine::test {
namespace {

// Renders an association as one comparable string: form, associate name, the concatenated selector
// token texts, the name's token index, and rank or type. An example is "Named s <- shp @3 type".
// An index past the statement's tokens is marked "out of range".
std::string describe_selector(const SelectorAssociation& association, std::span<const LineToken> tokens) {
    if (association.form == SelectorForm::Absent) return "Absent";
    std::string selector;
    for (const LineToken& token : association.selector) selector += token.text;
    const bool bare = association.form == SelectorForm::Bare;
    return std::string(bare ? "Bare " : "Named ") + std::string(association.name) + " <- " + selector + " @" +
           std::to_string(association.name_index) + (association.rank ? " rank" : " type") +
           (association.name_index < tokens.size() ? "" : " out of range");
}

// Prints "none" when there is no select construct; otherwise its token position and whether it
// selects on rank or on type.
std::string describe_select(const std::optional<SelectConstruct>& select) {
    if (!select) return "none";
    return std::to_string(select->position) + (select->rank ? " rank" : " type");
}

// Each row names a fixture directory, a file and a marker in it. The statement on the marked line
// is parsed starting from its head token.
struct ParserRow {
    std::string dir;
    std::string file;
    std::string marker;
    std::string select;    // select_construct_at from the head
    std::string selector;  // parse_selector_association from the head
};

// The rows show that a statement can be a select construct yet have no association, as in
// "empty-select". A SELECT CASE is neither a select construct nor an association.
TEST(Associations, SelectStatementsAreParsedFromTheirHead) {
    const std::vector<ParserRow> rows = {
        {"select_type", "b_circles.f90", "select", "0 type", "Named s <- shp @3 type"},
        {"select_type", "b_circles.f90", "bare", "0 type", "Bare shp <- shp @3 type"},
        {"associate", "c_odd.f90", "construct-name", "2 type", "Named r <- obj @5 type"},
        {"associate", "c_odd.f90", "compact", "0 type", "Bare x <- x @2 type"},
        {"associate", "b_user.f90", "rank", "0 rank", "Bare arr <- arr @3 rank"},
        {"associate", "c_odd.f90", "select-case", "none", "Absent"},
        {"associate", "c_odd.f90", "empty-select", "0 type", "Absent"},
        {"associate", "b_user.f90", "assoc", "none", "Absent"},
    };
    for (const ParserRow& row : rows) {
        const FixtureProject& project = case_project(row.dir);
        const FixtureSource& source = project.source(row.file);
        const FixtureAnalysis analysis = analyse_fixture_source(source);
        const FixtureSegment segment = fixture_segment_at(analysis, marker_line(source.text, row.marker));
        const std::optional<std::size_t> head = statement_head(segment.tokens);
        // An ASSERT inside the loop ends the whole test, not just this row, when a marked line has
        // no head token.
        ASSERT_TRUE(head) << row.marker;
        EXPECT_EQ(describe_select(select_construct_at(segment.tokens, *head)), row.select) << row.marker;
        EXPECT_EQ(describe_selector(parse_selector_association(segment.tokens, head), segment.tokens), row.selector)
            << row.marker;
    }
}

// A run is found as the nth token with the given text plus a length in tokens. Each row's trailing
// comment shows the tokens it covers.
struct DesignatorRow {
    std::string start;  // the first token of the run
    int occurrence;     // which token of that text, from 1
    std::size_t length;
    std::string expected;
};

// Only the part names of a designator come back; subscripts and coarray brackets are skipped. A
// run holding an operator, an unclosed group, a trailing '%' or no tokens at all gives no names.
TEST(Associations, DesignatorNamesSkipSubscriptsAndRefuseExpressions) {
    const std::vector<DesignatorRow> rows = {
        {"a", 1, 11, "a,b,c"},  // a(i)%b[2]%c
        {"a", 2, 11, "a,b"},    // a(i,j)%b(k)
        {"a", 3, 3, "none"},    // a+b
        {"a", 2, 2, "none"},    // a(
        {"a", 4, 2, "none"},    // a%
        {"a", 1, 0, "none"},    // an empty run
        {"a", 1, 10, "none"},   // a(i)%b[2]% : a '%' without its word
        {"a", 2, 10, "none"},   // a(i,j)%b(k : an unclosed group
    };
    const FixtureProject& project = case_project("members");
    const FixtureSource& source = project.source("e_invalid.f90");
    const FixtureAnalysis analysis = analyse_fixture_source(source);
    const FixtureSegment segment = fixture_segment_at(analysis, marker_line(source.text, "designators"));
    for (const DesignatorRow& row : rows) {
        const std::size_t start = fixture_token(segment, row.start, row.occurrence);
        // Keeps the subspan inside the segment, so a row whose length reaches past the tokens
        // fails instead of reading beyond them.
        ASSERT_LE(start + row.length, segment.tokens.size());
        const std::span<const LineToken> run = std::span<const LineToken>(segment.tokens).subspan(start, row.length);
        EXPECT_EQ(describe_names(designator_names(run)), row.expected) << row.start << row.occurrence << "+"
                                                                       << row.length;
    }
}

struct WalkRow {
    std::string marker;
    // For a statement that binds names, this table already lists the new names but not their types
    // or spellings. Those appear only in the after table.
    std::string handed;  // the tables the statement's own tokens see; empty: not checked
    std::string after;   // the tables in force after its bookkeeping
};

// Walks every statement of one fixture file through the frame stack, then compares the described
// tables at each marked line. Types are described through the facts selected for the project's
// context, so the expected strings name the module or scope that defines each type.
void check_walk(const std::string& dir, const std::string& file, const std::vector<WalkRow>& rows) {
    const FixtureProject& project = case_project(dir);
    const FixtureSource& source = project.source(file);
    const FixtureAnalysis analysis = analyse_fixture_source(source);
    const std::vector<SegmentTables> walk = walk_frames(project, source, analysis);
    // At every segment, the tables kept up to date by push and pop must equal a fresh merge of all
    // frames.
    for (const SegmentTables& tables : walk) EXPECT_TRUE(tables.kept_matches_pure) << file << " line " << tables.line;
    const SourceFacts& selected = project_facts_for(project.context, *source.facts);
    for (const WalkRow& row : rows) {
        const SegmentTables& tables = tables_at(walk, analysis, marker_line(source.text, row.marker));
        // An empty handed string skips that comparison for the row.
        if (!row.handed.empty()) {
            EXPECT_EQ(describe(tables.handed, selected), row.handed) << "@" << row.marker;
        }
        EXPECT_EQ(describe(tables.after, selected), row.after) << "@" << row.marker;
    }
}

// What every row expects when no associating construct is open.
const std::string no_tables = "names=[] types={} spellings={} resolutions={}";

// A TYPE IS branch retypes s to circle for its body, and CLASS DEFAULT returns it to the declared
// shape. END SELECT drops the binding. In the bare form, shp is bound under its own name and
// records no spelling.
TEST(Associations, SelectTypeBranchesRetypeTheAssociateName) {
    const std::string as_shape = "names=[s] types={s:shape} spellings={s:s} resolutions={s:shape@module shapes_base}";
    const std::string as_circle = "names=[s] types={s:circle} spellings={s:s} resolutions={s:circle@scope circles}";
    check_walk("select_type", "b_circles.f90",
               {
                   {"select", "names=[s] types={} spellings={} resolutions={}", as_shape},
                   {"type-is", as_shape, as_circle},
                   {"in-circle", as_circle, as_circle},
                   {"class-default", as_circle, as_shape},
                   {"in-default", as_shape, as_shape},
                   {"end-select", as_shape, no_tables},
                   {"after", no_tables, no_tables},
                   {"bare", no_tables,
                    "names=[shp] types={shp:shape} spellings={} resolutions={shp:shape@module shapes_base}"},
                   {"bare-circle", "",
                    "names=[shp] types={shp:circle} spellings={} resolutions={shp:circle@scope circles}"},
               });
}

TEST(Associations, AssociateAndSelectRankConstructsNestAndReset) {
    const std::string outer =
        "names=[n,p] types={p:point} spellings={n:n,p:p} resolutions={p:point@module grid_mod}";
    const std::string outer_q =
        "names=[n,p,q] types={p:point,q:grid} spellings={n:n,p:p,q:q} "
        "resolutions={p:point@module grid_mod,q:grid@module grid_mod}";
    const std::string inner_q =
        "names=[n,p,q] types={p:point,q:point} spellings={n:n,p:p,q:q} "
        "resolutions={p:point@module grid_mod,q:point@module grid_mod}";
    const std::string rank = "names=[arr] types={} spellings={} resolutions={}";
    // The inner q shadows the outer q's type, grid, with point until its END ASSOCIATE restores
    // outer_q. SELECT RANK binds arr without a type, and each RANK branch keeps it. The "upper"
    // row records the written spelling UP for up.
    check_walk("associate", "b_user.f90",
               {
                   {"assoc", "names=[n,p] types={} spellings={} resolutions={}", outer},
                   {"in-assoc", outer, outer},
                   {"outer-q",
                    "names=[n,p,q] types={p:point} spellings={n:n,p:p} resolutions={p:point@module grid_mod}",
                    outer_q},
                   {"inner-q", outer_q, inner_q},
                   {"in-inner-q", inner_q, inner_q},
                   {"end-inner-q", inner_q, outer_q},
                   {"in-outer-q", outer_q, outer_q},
                   {"end-assoc", outer, no_tables},
                   {"upper", "names=[up] types={} spellings={} resolutions={}",
                    "names=[up] types={up:grid} spellings={up:UP} resolutions={up:grid@module grid_mod}"},
                   {"rank", no_tables, rank},
                   {"rank-2", rank, rank},
                   {"rank-default", rank, rank},
                   {"end-rank", rank, no_tables},
               });
}

TEST(Associations, BareAssociateAndStrayEndsLeaveTheRightFrames) {
    const std::string select_s = "names=[s] types={} spellings={s:s} resolutions={}";
    // A bare ASSOCIATE leaves the tables empty. The stray END closes nothing, so s stays bound
    // through the lines after it.
    check_walk("associate", "c_odd.f90",
               {
                   {"bare-assoc", no_tables, no_tables},
                   {"end-bare-assoc", no_tables, no_tables},
                   {"odd-select", "names=[s] types={} spellings={} resolutions={}", select_s},
                   {"stray-end", select_s, select_s},
                   {"after-stray", select_s, select_s},
                   {"select-case", no_tables, no_tables},
               });
}

TEST(Associations, BareAssociatePushesAnEmptyFrame) {
    const FixtureProject& project = case_project("associate");
    const FixtureSource& source = project.source("c_odd.f90");
    const FixtureAnalysis analysis = analyse_fixture_source(source);
    const std::vector<SegmentTables> walk = walk_frames(project, source, analysis);
    // A bare ASSOCIATE still pushes one frame, so its END has a frame to pop. After the stray END
    // one frame remains, and the select case there leaves one frame too.
    EXPECT_EQ(tables_at(walk, analysis, marker_line(source.text, "bare-assoc")).frames_after, 1u);
    EXPECT_EQ(tables_at(walk, analysis, marker_line(source.text, "end-bare-assoc")).frames_after, 0u);
    EXPECT_EQ(tables_at(walk, analysis, marker_line(source.text, "stray-end")).frames_after, 1u);
    EXPECT_EQ(tables_at(walk, analysis, marker_line(source.text, "select-case")).frames_after, 1u);
}

TEST(Associations, SelectCaseInsideATypeBranchKeepsTheAssociateName) {
    const std::string particle =
        "names=[p] types={p:particle} spellings={p:p} resolutions={p:particle@scope particles}";
    // A SELECT CASE inside a type branch adds no names, so p keeps its branch type, particle,
    // inside and after the case.
    check_walk("faults", "a_particles.f90", {{"in-case", particle, particle}, {"after-case", particle, particle}});
}

TEST(Associations, ClassIsAfterAnInnerSelectCaseResetsOnlyTheInnerFrame) {
    const std::string outer = "names=[u] types={u:node} spellings={u:u} resolutions={u:node@scope nesting}";
    const std::string leaf =
        "names=[u,v] types={u:node,v:leaf} spellings={u:u,v:v} "
        "resolutions={u:node@scope nesting,v:leaf@scope nesting}";
    const std::string node =
        "names=[u,v] types={u:node,v:node} spellings={u:u,v:v} "
        "resolutions={u:node@scope nesting,v:node@scope nesting}";
    // The inner CLASS IS retypes only v, from leaf to node. Closing the inner select leaves just
    // the outer binding of u.
    check_walk("faults", "c_nesting.f90",
               {
                   {"outer-class-is", "", outer},
                   {"inner-type-is", "", leaf},
                   {"inner-case", leaf, leaf},
                   {"in-case", leaf, leaf},
                   {"end-case", leaf, leaf},
                   {"after-case", leaf, leaf},
                   {"inner-class-is", leaf, node},
                   {"inner-node", node, node},
                   {"end-inner", node, outer},
                   {"outer-after", outer, outer},
                   {"end-outer", outer, no_tables},
               });
}

TEST(Associations, NoFrameOutlivesItsProgramUnit) {
    const std::string bound = "names=[g] types={} spellings={g:G} resolutions={}";
    // The binding of g ends with its program unit, so later rows that declare or assign g see no
    // tables.
    check_walk("faults", "b_grids.f90",
               {
                   {"print-g", bound, bound},
                   {"real-g", no_tables, no_tables},
                   {"assign-g", no_tables, no_tables},
               });
}

TEST(Associations, MergedTablesLetAnInnerBindingHideEverythingOuter) {
    AssociationTables outer;
    outer.names = {"q", "r"};
    outer.types = {{"q", "grid"}, {"r", "point"}};
    outer.spellings = {{"q", "Q"}};
    AssociationTables inner;
    inner.names = {"q"};
    inner.spellings = {{"q", "q"}};
    // Merging runs from outer to inner frames. The inner q drops the outer q's type and replaces
    // its spelling, while r keeps its outer entry. The select case frame in between contributes
    // nothing.
    const std::vector<ConstructFrame> frames = {frame::Associate{outer}, frame::SelectCase{},
                                                frame::Select{"q", inner, inner, false}};
    AssociationTables expected;
    expected.names = {"q", "r"};
    expected.types = {{"r", "point"}};
    expected.spellings = {{"q", "q"}};
    EXPECT_EQ(merged_tables(frames), expected);
    // A query spelled Q still finds the entry for q. r has no spelling entry, so its lookup gives
    // nullopt.
    EXPECT_EQ(association_spelling(expected, "Q"), "q");
    EXPECT_EQ(association_spelling(expected, "r"), std::nullopt);

    FrameStack stack;
    for (const ConstructFrame& frame : frames) push_frame(stack, frame);
    EXPECT_EQ(tables_in_force(stack), expected);
    pop_frame(stack, StatementKind::EndAssociate);  // the top is a SELECT: nothing closes
    EXPECT_EQ(stack.frames.size(), 3u);
    // END SELECT pops the Select frame, and then the SelectCase frame beneath it.
    pop_frame(stack, StatementKind::EndSelect);
    pop_frame(stack, StatementKind::EndSelect);
    EXPECT_EQ(tables_in_force(stack), outer);
    pop_frame(stack, StatementKind::EndAssociate);
    EXPECT_EQ(tables_in_force(stack), AssociationTables{});
}

// Ten thousand nested constructs: each push and pop costs one frame's names,
// and the kept tables match the pure merge at the deepest point.
TEST(Associations, DeepNestingKeepsTheTablesUpToDate) {
    FrameStack stack;
    constexpr int depth = 10000;
    for (int level = 0; level < depth; ++level) {
        AssociationTables tables;
        // Names repeat every 100 levels, so each deeper frame shadows a shallower one of the same
        // name. n99 is last bound at level 9999, which gives t9999.
        const std::string name = "n" + std::to_string(level % 100);
        tables.names = {name};
        tables.types = {{name, "t" + std::to_string(level)}};
        push_frame(stack, frame::Associate{tables});
    }
    // At the deepest point, the incrementally kept tables must still match a merge over all 10000
    // frames.
    EXPECT_EQ(tables_in_force(stack), merged_tables(stack.frames));
    EXPECT_EQ(tables_in_force(stack).types.at("n99"), "t9999");
    // Ten thousand END ASSOCIATE pops empty the stack, which must leave empty tables.
    for (int level = 0; level < depth; ++level) pop_frame(stack, StatementKind::EndAssociate);
    EXPECT_EQ(tables_in_force(stack), AssociationTables{});
}

// The fixtures that stand for valid code compile, in name order (their
// dependency order), under each preprocessor branch they hold; the others
// (e_invalid.f90, c_odd.f90, the IMPORT, NONE of resolve) are invalid on
// purpose.
TEST(Associations, ValidCaseFixturesCompile) {
    if (!gfortran_available()) GTEST_SKIP() << "gfortran is not on the PATH";
    struct Compile {
        const char* dir;
        const char* files;
        const char* defines;
    };
    const Compile runs[] = {
        {"members", "a_base.f90 b_m.f90 c_twice.f90 d_user.f90", ""},
        {"members", "a_base.f90 b_m.f90 c_twice.f90", "-DWIDE"},
        {"select_type", "a_shapes.f90 b_circles.f90", ""},
        {"associate", "a_grid.f90 b_user.f90", ""},
        {"override", "a_geometry.f90 b_user.f90", ""},
        {"faults", "a_particles.f90 b_grids.f90 c_nesting.f90", ""},
        {"faults", "b_grids.f90", "-DDOUBLE_GRID"},
    };
    for (const Compile& run : runs) {
        // Each run gets its own scratch directory for module files and the log, so no run sees
        // another run's modules.
        const ScratchDir modules;
        // The command changes into the fixture directory, compiles the files in the listed order
        // with the preprocessor on and the run's defines, and sends all output to the log. The
        // test expects a zero status from std::system.
        const std::string command = "cd '" + fixture_path(std::string("case_pass/") + run.dir) +
                                    "' && gfortran -cpp -fsyntax-only " + run.defines + " -J '" + modules.path() +
                                    "' " + run.files + " > '" + modules.path() + "/gfortran.log' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << run.dir << " " << run.defines;
    }
}

}  // namespace
}  // namespace kelvarine::test

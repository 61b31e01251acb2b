/*
 * Checks how pass outcomes combine, when an analysis snapshot is built or rebuilt, and what a case
 * context points at. Merging two outcomes keeps the larger in either order, and only Unchanged
 * counts as leaving the text as it was. A snapshot is built only while it is empty, so a pass that
 * edits the text must call drop_analysis before the next ensure_analysis sees the new text. The
 * case context refers to the snapshot's syntax and scope tree and to the run's settings, project
 * and facts by address.
 */
#include "transform/passes/pass.hpp"

#include <gtest/gtest.h>

#include "transform/document.hpp"

namespace kelvarine {
namespace {

TEST(PassOutcome, MergeKeepsTheLargerOutcome) {
    using O = PassOutcome;
    struct Case {
        O a;
        O b;
        O merged;
    };
    const Case cases[] = {
        {O::Unchanged, O::Unchanged, O::Unchanged},
        {O::Unchanged, O::LinesEdited, O::LinesEdited},
        {O::LinesEdited, O::Unchanged, O::LinesEdited},
        {O::LinesEdited, O::LinesAddedOrRemoved, O::LinesAddedOrRemoved},
        {O::LinesAddedOrRemoved, O::Unchanged, O::LinesAddedOrRemoved},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge(c.a, c.b), c.merged);
        EXPECT_EQ(merge(c.b, c.a), c.merged);
    }
    // These pin the order the merge cases rely on: LinesEdited ranks above Unchanged, and
    // LinesAddedOrRemoved ranks above both.
    EXPECT_EQ(static_cast<int>(O::LinesEdited), 1);
    EXPECT_EQ(static_cast<int>(O::LinesAddedOrRemoved), 2);
}

TEST(PassOutcome, OnlyUnchangedLeavesTheTextAsItWas) {
    EXPECT_FALSE(text_changed(PassOutcome::Unchanged));
    EXPECT_TRUE(text_changed(PassOutcome::LinesEdited));
    EXPECT_TRUE(text_changed(PassOutcome::LinesAddedOrRemoved));
}

TEST(AnalysisSnapshot, IsBuiltOnceAndDroppedOnRequest) {
    // The CRLF endings are dropped in the analysed text, which equals document_lf_text, and the
    // five lines stay five.
    Document document = document_from_text("module m\r\ncontains\r\nsubroutine s\r\nend subroutine\r\nend module\r\n");
    AnalysisSnapshot snapshot;
    EXPECT_TRUE(snapshot.empty());
    ASSERT_TRUE(ensure_analysis(snapshot, document).ok());
    ASSERT_FALSE(snapshot.empty());
    const TextAnalysis& built = *snapshot.current;
    EXPECT_EQ(built.syntax.text, document_lf_text(document));
    EXPECT_EQ(built.syntax.lines.size(), 5u);
    EXPECT_EQ(built.scope_tree, build_scope_tree(built.syntax));

    // A snapshot already there is kept, even when the text moved on: dropping
    // it is the business of the pass that changed the text.
    document.lines[0] = "module other";
    // The snapshot is still not empty, so nothing is rebuilt and the old "module m" text stays.
    ASSERT_TRUE(ensure_analysis(snapshot, document).ok());
    EXPECT_EQ(snapshot.current->syntax.text.substr(0, 8), "module m");

    drop_analysis(snapshot);
    EXPECT_TRUE(snapshot.empty());
    ASSERT_TRUE(ensure_analysis(snapshot, document).ok());
    EXPECT_EQ(snapshot.current->syntax.text.substr(0, 12), "module other");
}

TEST(CaseContext, RefersToTheSnapshotAndTheRunsRecords) {
    Document document = document_from_text("x = 1\n");
    Settings settings;
    ProjectContext project;
    SourceFacts facts;
    // The address checks below hold only if both PassState and the context refer to these objects
    // rather than copies.
    PassState state{AnalysisSnapshot{}, project, facts, settings};
    ASSERT_TRUE(ensure_analysis(state.analysis, document).ok());
    const CaseContext context = case_context_of(*state.analysis.current, state.settings, state.project, state.facts);
    EXPECT_EQ(&context.analysis, &state.analysis.current->syntax);
    EXPECT_EQ(&context.scope_tree, &state.analysis.current->scope_tree);
    EXPECT_EQ(&context.settings, &settings);
    EXPECT_EQ(&context.project, &project);
    EXPECT_EQ(&context.facts, &facts);
}

}  // namespace
}  // namespace kelvarine

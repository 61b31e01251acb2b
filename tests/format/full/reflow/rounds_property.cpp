// The wrapping stage handed the transform passes' last analysis gives what it
// gives when it parses its entry text itself, on every corpus file: when the
// analysis is of that very text, and when it is of another text (the file as
// read), whose segments a rebuild may take over.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/project/includes.hpp"
#include "format/full/reflow/rounds.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

class ReflowEntryAnalysisProperty : public testing::TestWithParam<std::string> {};

// The stage's result and the settled lines it leaves in its document.
struct StageRun {
    Result<ReflowRoundsResult, FormatError> result;
    std::vector<std::string> settled;
};

StageRun stage_of(Document document, const SourceFacts& facts, const Settings& settings,
                  AnalysisSnapshot* earlier) {
    Result<ReflowRoundsResult, FormatError> result =
        run_reflow_rounds(document, new_project_context(), facts, settings, {}, earlier);
    return StageRun{std::move(result), std::move(document.lines)};
}

void expect_same_stage(const StageRun& slow, const StageRun& quick, const std::string& what) {
    ASSERT_EQ(slow.result.ok(), quick.result.ok()) << what;
    if (!slow.result.ok()) {
        EXPECT_EQ(slow.result.error(), quick.result.error()) << what;
        return;
    }
    EXPECT_EQ(slow.settled, quick.settled) << what;
    EXPECT_EQ(slow.result->rounds, quick.result->rounds) << what;
    const LayoutPostResult& a = slow.result->laid_out;
    const LayoutPostResult& b = quick.result->laid_out;
    EXPECT_EQ(a.document.lines, b.document.lines) << what;
    EXPECT_EQ(a.document.ends_with_newline, b.document.ends_with_newline) << what;
    EXPECT_EQ(a.declined, b.declined) << what;
    EXPECT_EQ(a.last_indent, b.last_indent) << what;
    EXPECT_EQ(a.last_usable, b.last_usable) << what;
    EXPECT_EQ(a.line_map, b.line_map) << what;
}

TEST_P(ReflowEntryAnalysisProperty, AHandedAnalysisChangesNothing) {
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    ASSERT_TRUE(facts.ok());
    for (const std::uint64_t width : {std::uint64_t{132}, std::uint64_t{40}}) {
        Settings settings;
        settings.line_length = width;
        const std::string what = GetParam() + " at width " + std::to_string(width);
        Document document = document_from_text(text);
        AnalysisSnapshot last;
        ASSERT_TRUE(
            run_transform_passes(document, new_project_context(), *facts, settings, nullptr, nullptr, &last).ok());
        const StageRun slow = stage_of(document, *facts, settings, nullptr);
        // Whatever the passes left: of the current text, or of one before.
        expect_same_stage(slow, stage_of(document, *facts, settings, &last), what + ", the passes' analysis");
        // Of the text as read, which the passes changed (or not).
        AnalysisSnapshot as_read;
        ASSERT_TRUE(ensure_analysis(as_read, document_from_text(text)).ok());
        expect_same_stage(slow, stage_of(document, *facts, settings, &as_read), what + ", the text as read");
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReflowEntryAnalysisProperty, testing::ValuesIn(corpus_file_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return test_name_of(info.param); });

}  // namespace
}  // namespace kelvarine::test

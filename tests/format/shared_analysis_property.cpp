// The analysis a text's facts were made from, handed to the formatting, gives
// exactly what formatting with an analysis of its own gives, in every mode
// that analyses, over the corpus and the case fixtures; and the transform
// passes do take it rather than parse the text again.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "analysis/project/includes.hpp"
#include "format/format_source.hpp"
#include "support/case_texts.hpp"
#include "support/format_properties.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

// The rows of formatting_modes that read an analysis (all but indent-only),
// but for the narrower line lengths, which take no other road here.
bool analysed_row(const ModeCase& row) {
    return row.mode != FormatMode::IndentOnly && (row.mode != FormatMode::Full || row.line_length == 120);
}

std::string describe(const Result<FormatOutput, FormatError>& result) {
    if (!result) return "error: " + format_error_display(result.error());
    std::string out = result->text;
    out += "\n-- declined " + std::to_string(result->declined.size()) + " indent " +
           std::to_string(result->last_indent) + " usable " + std::to_string(result->last_usable) + " rounds " +
           std::to_string(result->reflow_rounds) + " settlement " + std::to_string(result->settlement_rounds);
    for (const DeclinedWrap& declined : result->declined) {
        out += "\n   line " + std::to_string(declined.line) + " reason " +
               std::to_string(static_cast<int>(declined.reason));
    }
    return out;
}

TEST(SharedAnalysis, TheSharedRoadFormatsAsTheRebuiltRoad) {
    const ProjectContext project = new_project_context();
    for_each_case_text([&](const std::string& label, const std::string& text) {
        const Result<TextAnalysis, FormatError> analysis = analyse_source_text(text);
        ASSERT_TRUE(analysis.ok()) << label;
        const SourceFacts facts = facts_of_analysis(std::nullopt, text, analysis->syntax, analysis->scope_tree);
        for (const ModeCase& row : formatting_modes) {
            if (!analysed_row(row)) continue;
            const Settings settings = mode_settings(row);
            const auto rebuilt = format_source(text, project, &facts, settings);
            // A copy per mode: the formatting takes the one it is given.
            const auto shared = format_source(text, project, &facts, settings, {}, nullptr, *analysis);
            EXPECT_EQ(describe(shared), describe(rebuilt)) << label << " in " << row.name;
        }
    });
}

TEST(SharedAnalysis, TheTransformPassesTakeTheFactsAnalysis) {
    const ProjectContext project = new_project_context();
    std::uint64_t taken = 0;
    std::uint64_t texts = 0;
    for_each_case_text([&](const std::string& label, const std::string& text) {
        Result<TextAnalysis, FormatError> analysis = analyse_source_text(text);
        ASSERT_TRUE(analysis.ok()) << label;
        const SourceFacts facts = facts_of_analysis(std::nullopt, text, analysis->syntax, analysis->scope_tree);
        const Settings settings = mode_settings(FormatMode::Full);
        Document plain = document_from_text(text);
        TransformProbe plain_probe;
        ASSERT_TRUE(run_transform_passes(plain, project, facts, settings, &plain_probe).ok()) << label;
        Document document = document_from_text(text);
        AnalysisSnapshot last;
        last.offered = std::move(analysis).value();
        TransformProbe probe;
        ASSERT_TRUE(run_transform_passes(document, project, facts, settings, &probe, nullptr, &last).ok()) << label;
        EXPECT_EQ(document.lines, plain.lines) << label;
        EXPECT_EQ(probe.snapshot_builds + probe.offers_taken, plain_probe.snapshot_builds) << label;
        taken += probe.offers_taken;
        ++texts;
    });
    // Only a text the conditional markers change refuses it.
    EXPECT_GE(taken * 10, texts * 9) << taken << " of " << texts;
}

}  // namespace
}  // namespace kelvarine::test

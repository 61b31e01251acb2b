// The indentation after the canonical text takes the classes of the
// transform passes' last view (a view of that text, or of one before the
// passes' last edits): over the corpus and the fixtures, in a few settings of
// canonicalize-and-indent, the engine told those classes writes and reports
// what it writes and reports classifying every statement itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/project/includes.hpp"
#include "format/engine.hpp"
#include "support/corpus_files.hpp"
#include "transform/document.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/layout_post/output.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

std::vector<Settings> canonicalize_and_indent_rows() {
    Settings plain;
    plain.mode = FormatMode::CanonicalizeAndIndent;
    Settings upper = clone_settings(plain);
    upper.keyword_case = KeywordCase::Upper;
    Settings completed = clone_settings(plain);
    completed.refactor_end = true;
    std::vector<Settings> rows;
    rows.push_back(std::move(plain));
    rows.push_back(std::move(upper));
    rows.push_back(std::move(completed));
    return rows;
}

TEST(CanonicalClasses, ThePassesLastClassesChangeNothingInTheIndentation) {
    const ProjectContext project = new_project_context();
    std::uint64_t hinted = 0;
    for (const auto& [name, text] : corpus_and_fixture_texts()) {
        const Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
        if (!facts.ok()) continue;
        for (const Settings& settings : canonicalize_and_indent_rows()) {
            // The road's first run: the canonical passes with the guard after
            // the indentation, their last view kept.
            Settings canonical = clone_settings(settings);
            canonical.mode = FormatMode::CanonicalizeOnly;
            Document document = document_from_text(text);
            LineStepGuard guard;
            guard.in_place = false;
            AnalysisSnapshot last;
            LookupMemo memo;
            begin_text(memo, project, *facts);
            if (!run_transform_passes(document, project, *facts, canonical, nullptr, &guard, &last, &memo).ok()) {
                continue;
            }
            std::optional<EarlierClasses> classes = earlier_classes(last);
            EXPECT_TRUE(last.empty() && !last.earlier.has_value()) << name;
            ASSERT_TRUE(classes.has_value()) << name;
            trim_trailing_whitespace(document.lines);
            const std::string canonical_text = render_document(document);

            Settings indent = clone_settings(settings);
            indent.mode = FormatMode::IndentOnly;
            std::vector<std::uint64_t> every(document.lines.size());
            for (std::uint64_t line = 0; line < every.size(); ++line) every[line] = line;
            IndentProbe walked{every, {}};
            const auto plain = format_indent_only(canonical_text, indent, &walked);
            IndentProbe taken{every, {}};
            const auto told = format_indent_only(canonical_text, indent, &taken, classes->hints());
            const auto road = indent_with_earlier_classes(canonical_text, indent, *classes);
            ASSERT_EQ(told.ok(), plain.ok()) << name;
            ASSERT_EQ(road.ok(), plain.ok()) << name;
            if (!plain.ok()) {
                EXPECT_EQ(format_error_display(told.error()), format_error_display(plain.error())) << name;
                continue;
            }
            EXPECT_TRUE(told->text == plain->text) << name;
            EXPECT_TRUE(road->text == plain->text) << name;
            EXPECT_EQ(road->last_indent, plain->last_indent) << name;
            EXPECT_EQ(road->last_usable, plain->last_usable) << name;
            EXPECT_EQ(told->last_indent, plain->last_indent) << name;
            EXPECT_EQ(told->last_usable, plain->last_usable) << name;
            EXPECT_TRUE(taken.found == walked.found) << name;
            if (!classes->segments.empty()) ++hinted;
        }
    }
    EXPECT_GT(hinted, 0u);
}

}  // namespace
}  // namespace kelvarine::test

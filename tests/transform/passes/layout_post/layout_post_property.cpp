// Every corpus file through the layout post-pass with wrap off (the road of
// full mode without wrapping), with and without comment alignment: literals
// stay byte for byte, nothing but blanks and blank lines changes, a second
// layout changes nothing, and gfortran compiles the output to the same tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/gfortran_check.hpp"
#include "support/test_paths.hpp"
#include "transform/document.hpp"
#include "transform/passes/layout_post/output.hpp"

namespace kelvarine::test {
namespace {

struct LayoutCase {
    std::string file;  // name under tests/corpus/
    bool align_comments = false;

    friend void PrintTo(const LayoutCase& c, std::ostream* out) {
        *out << c.file << (c.align_comments ? " align-comments" : "");
    }
};

std::vector<LayoutCase> layout_cases(std::vector<bool> comment_rows) {
    const std::vector<std::string> files = corpus_file_names();
    std::vector<LayoutCase> cases;
    for (const bool comments : comment_rows) {
        for (const std::string& file : files) cases.push_back(LayoutCase{file, comments});
    }
    return cases;
}

std::string case_name(const testing::TestParamInfo<LayoutCase>& info) {
    return test_name_of((info.param.align_comments ? "comments_" : "plain_") + info.param.file);
}

// The text with blanks and tabs outside literals, carriage returns and form
// feeds (lines of whitespace are blank lines) and empty lines taken out, and
// every line ended: what the layout may not change.
std::string layout_skeleton(std::string_view text) {
    const std::string stripped = strip_blanks_outside_literals(std::string(text) + "\n");
    std::string skeleton;
    bool line_empty = true;
    for (const char c : stripped) {
        if (c == '\r' || c == '\f') continue;
        if (c == '\n') {
            if (!line_empty) skeleton += '\n';
            line_empty = true;
            continue;
        }
        skeleton += c;
        line_empty = false;
    }
    return skeleton;
}

class LayoutPostProperty : public testing::TestWithParam<LayoutCase> {
protected:
    std::string input() const { return read_file(test_dir() + "/corpus/" + GetParam().file); }
    Settings settings() const {
        Settings settings;
        settings.wrap = false;
        settings.align_comments = GetParam().align_comments;
        return settings;
    }
    std::string laid_out(std::string_view text) const {
        Result<LayoutPostResult, FormatError> result = run_layout_post(document_from_text(text), settings());
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : format_error_display(result.error()));
        return result.ok() ? render_document(result->document) : std::string(text);
    }
};

TEST_P(LayoutPostProperty, KeepsLiteralsAndCodeAndIsIdempotent) {
    const std::string text = input();
    const std::string once = laid_out(text);
    const auto literals = check_literals_preserved(text, once, GainedEnding::Majority);
    EXPECT_FALSE(literals.has_value()) << *literals;
    EXPECT_EQ(layout_skeleton(once), layout_skeleton(text));
    EXPECT_EQ(laid_out(once), once);
}

// The road of full mode without wrapping: the layout re-indents from the
// analysis the transform passes leave, and gives what it gives from the text.
TEST_P(LayoutPostProperty, FromTheTextsAnalysisGivesWhatItGivesFromTheText) {
    const Document document = document_from_text(input());
    Result<LayoutPostResult, FormatError> plain = run_layout_post(document, settings());
    AnalysisSnapshot analysis;
    ASSERT_TRUE(ensure_analysis(analysis, document_lf_text(document)).ok());
    Result<LayoutPostResult, FormatError> from_analysis = run_layout_post(document, analysis, settings());
    ASSERT_TRUE(plain.ok() && from_analysis.ok());
    EXPECT_EQ(render_document(from_analysis->document), render_document(plain->document));
    EXPECT_EQ(from_analysis->line_map, plain->line_map);
    EXPECT_EQ(from_analysis->declined, plain->declined);
    EXPECT_EQ(from_analysis->last_indent, plain->last_indent);
    EXPECT_EQ(from_analysis->last_usable, plain->last_usable);
}

// The re-indentation that takes the classes of a view of another text (the
// text before a few edits: here the text with its blanks doubled, and the
// text itself, dropped as the passes drop a view) gives what it gives alone.
TEST_P(LayoutPostProperty, TheClassesOfAnEarlierViewChangeNothing) {
    const Document document = document_from_text(input());
    Result<LayoutPostResult, FormatError> plain = run_layout_post(document, settings());
    ASSERT_TRUE(plain.ok());
    std::string spaced;
    for (const char c : input()) spaced += c == ' ' ? std::string("  ") : std::string(1, c);
    for (const std::string& earlier_text : {document_lf_text(document), spaced}) {
        AnalysisSnapshot analysis;
        ASSERT_TRUE(ensure_analysis(analysis, earlier_text).ok());
        drop_analysis(analysis);
        ASSERT_TRUE(analysis.earlier.has_value());
        Result<LayoutPostResult, FormatError> from_earlier = run_layout_post(document, analysis, settings());
        ASSERT_TRUE(from_earlier.ok());
        EXPECT_TRUE(analysis.empty() && !analysis.earlier.has_value());
        EXPECT_EQ(render_document(from_earlier->document), render_document(plain->document));
        EXPECT_EQ(from_earlier->line_map, plain->line_map);
        EXPECT_EQ(from_earlier->declined, plain->declined);
        EXPECT_EQ(from_earlier->last_indent, plain->last_indent);
        EXPECT_EQ(from_earlier->last_usable, plain->last_usable);
    }
}

// One compiler check per file, with both alignments on.
class LayoutPostCompiler : public LayoutPostProperty {};

TEST_P(LayoutPostCompiler, GfortranCompilesOutputAsInput) {
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const std::string text = input();
    const std::string once = laid_out(text);
    bool checked = false;
    const auto failure = check_gfortran_equivalence(GetParam().file, text, once, &checked);
    EXPECT_TRUE(checked) << GetParam().file << ": every corpus file must be accepted by gfortran";
    EXPECT_FALSE(failure.has_value()) << *failure;
}

INSTANTIATE_TEST_SUITE_P(Corpus, LayoutPostProperty, testing::ValuesIn(layout_cases({false, true})), case_name);
INSTANTIATE_TEST_SUITE_P(Corpus, LayoutPostCompiler, testing::ValuesIn(layout_cases({true})), case_name);

}  // namespace
}  // namespace kelvarine::test

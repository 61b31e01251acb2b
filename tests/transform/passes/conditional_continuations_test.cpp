/*
 * These tests check add_sentinel_blank, which puts a blank between a "!$" sentinel and a '&' that
 * follows it directly. The first test uses listed cases. The second compares the pass with
 * with_blanks_by_the_line_scan, which finds conditional lines through the SourceBuffer line
 * records, over small named texts and every corpus and fixture text. Both tests require
 * LinesEdited exactly when some line changed, and Unchanged otherwise.
 */
#include "transform/passes/conditional_continuations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "source/buffer.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/pass_documents.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(AddSentinelBlank, SeparatesTheSentinelFromAContinuationMarker) {
    const Case cases[] = {
        {"!$ x = a + &\n!$&  b\n", "!$ x = a + &\n!$ &  b\n"},
        {"  !$ x = a + &\r\n  !$&b\r\n", "  !$ x = a + &\r\n  !$ &b\r\n"},
        // A blank or tab already there, an OpenMP directive, and text on a
        // line that is no "!$" line stay.
        {"!$ x = a + &\n!$ &b\n", "!$ x = a + &\n!$ &b\n"},
        {"!$ x = a + &\n!$\t&b\n", "!$ x = a + &\n!$\t&b\n"},
        {"!$omp parallel &\n!$omp& private(i)\n", "!$omp parallel &\n!$omp& private(i)\n"},
        {"x = '!$&'\n", "x = '!$&'\n"},
        {"! !$&\n", "! !$&\n"},
    };
    for (const Case& c : cases) {
        // Line endings are kept and rendered per line, so the CRLF case also checks that the
        // "\r\n" endings survive the edit.
        Document document = test::document_keeping_endings(c.input);
        Result<PassOutcome, FormatError> outcome = add_sentinel_blank(document);
        ASSERT_TRUE(outcome.ok()) << c.input;
        EXPECT_EQ(test::render_with_own_endings(document), c.expected) << c.input;
        EXPECT_EQ(*outcome, c.input == c.expected ? PassOutcome::Unchanged : PassOutcome::LinesEdited) << c.input;
    }
}

// The pass as it ran before it looked for a "!$&" line first: the line scan of
// the whole text tells the conditional lines, and each of those that starts
// with "!$&" takes the blank.
Document with_blanks_by_the_line_scan(Document document) {
    // The buffer is built from the LF form of the text, and its line records are read by the same
    // index as the document's lines. Taking the smaller of the two counts keeps both indexings in
    // range.
    const std::string text = document_lf_text(document);
    Result<SourceBuffer, FormatError> buffer = source_buffer_new(text);
    EXPECT_TRUE(buffer.ok());
    if (!buffer) return document;
    const std::size_t count = std::min(buffer->lines.size(), document.lines.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!buffer->lines[i].conditional) continue;
        std::string line(document.lines[i].view());
        std::size_t at = 0;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (line.compare(at, 3, "!$&") == 0) line.insert(at + 2, 1, ' ');
        document.lines[i] = line;
    }
    return document;
}

TEST(AddSentinelBlank, EditsAsTheScanOfTheWholeTextOverTheCorpusAndTheFixtures) {
    // The named texts cover an empty text, a "!$&" line after no continued line, and a "!$&"
    // inside a string carried over two lines. In each, the model leaves the answer to the buffer's
    // conditional flag.
    std::vector<std::pair<std::string, std::string>> texts = {
        {"empty", ""},
        {"no sentinel", "x = 1\n"},
        {"sentinel line after a continued one", "!$ x = a + &\n!$&  b\n"},
        {"sentinel line after no continued one", "x = 1\n!$& b\n!$ y = 2\n"},
        {"sentinel inside a carried string", "s = 'ab&\n!$& c'\n"},
    };
    for (auto& named : test::corpus_and_fixture_texts()) texts.push_back(std::move(named));
    for (const auto& [name, text] : texts) {
        Document document = test::document_keeping_endings(text);
        const Document expected = with_blanks_by_the_line_scan(document);
        Result<PassOutcome, FormatError> outcome = add_sentinel_blank(document);
        ASSERT_TRUE(outcome.ok()) << name;
        EXPECT_EQ(document.lines, expected.lines) << name;
        // The pass edited `document` in place, so the unchanged lines are rebuilt from the
        // original text to decide what outcome to expect.
        const bool changed = test::document_keeping_endings(text).lines != expected.lines;
        EXPECT_EQ(*outcome, changed ? PassOutcome::LinesEdited : PassOutcome::Unchanged) << name;
    }
}

}  // namespace
}  // namespace kelvarine

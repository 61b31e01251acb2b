/*
 * Checks how text becomes a Document and back again. document_from_text splits the text into lines
 * and records each line's ending. render_document and document_lf_text rebuild text from those
 * lines, and remove_document_lines drops lines by index. The lines and endings vectors run in
 * parallel. Each line's own ending is written only while keep_line_endings is set and both vectors
 * have the same length; otherwise the lines are joined with the majority ending. Removal indices
 * that are out of order or past the end are expected to abort with an internal error.
 */
#include "transform/document.hpp"

#include <gtest/gtest.h>

#include "support/pass_documents.hpp"

namespace kelvarine {
namespace {

TEST(DocumentFromText, SplitsLinesAndRecordsTheirEndings) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        std::vector<LineEnding> endings;
        // True only when the text ends in a newline; that final newline does not add an empty last
        // line, so "\n" parses to one empty line ended by LF.
        bool ends_with_newline;
        // Set only when CRLF endings outnumber LF ones; "a\r\nb\n" has one of each, and a tie
        // counts as LF.
        bool majority_crlf;
    };
    using E = LineEnding;
    // Empty text still yields one empty line with no ending. A CR that is not followed by LF stays
    // part of the line's text, as the "a\rb" row shows.
    const Case cases[] = {
        {"", {""}, {E::None}, false, false},
        {"\n", {""}, {E::Lf}, true, false},
        {"\r\n", {""}, {E::Crlf}, true, true},
        {"a\nb", {"a", "b"}, {E::Lf, E::None}, false, false},
        {"a\r\nb\r\nc\n", {"a", "b", "c"}, {E::Crlf, E::Crlf, E::Lf}, true, true},
        {"a\r\nb\n", {"a", "b"}, {E::Crlf, E::Lf}, true, false},  // a tie is LF
        {"a\rb\n\r", {"a\rb", "\r"}, {E::Lf, E::None}, false, false},  // a lone CR stays in its line
        {"\n\r\n\n", {"", "", ""}, {E::Lf, E::Crlf, E::Lf}, true, false},
    };
    for (const Case& c : cases) {
        const Document d = document_from_text(c.text);
        EXPECT_EQ(test::line_texts(d.lines), c.lines) << c.text;
        EXPECT_EQ(d.endings, c.endings) << c.text;
        EXPECT_EQ(d.ends_with_newline, c.ends_with_newline) << c.text;
        EXPECT_EQ(d.majority_crlf, c.majority_crlf) << c.text;
        // Parsing never turns on per-line endings; the tests set the flag themselves.
        EXPECT_FALSE(d.keep_line_endings);
    }
}

TEST(RenderDocument, UsesTheMajorityEndingUnlessKeepingEachLinesOwn) {
    struct Case {
        const char* text;
        const char* rendered;
        const char* kept;
        const char* lf_text;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"a\r\nb\r\nc\n", "a\r\nb\r\nc\r\n", "a\r\nb\r\nc\n", "a\nb\nc\n"},
        {"a\r\nb\n", "a\nb\n", "a\r\nb\n", "a\nb\n"},
        {"a\r\nb\r\nc", "a\r\nb\r\nc", "a\r\nb\r\nc", "a\nb\nc"},
        {"x = 1\ny = 2", "x = 1\ny = 2", "x = 1\ny = 2", "x = 1\ny = 2"},
        {"\r\n", "\r\n", "\r\n", "\n"},
    };
    for (const Case& c : cases) {
        Document d = document_from_text(c.text);
        EXPECT_EQ(render_document(d), c.rendered) << c.text;
        // The LF text does not depend on keep_line_endings. For example, "a\r\nb\r\nc\n" renders
        // with CRLF throughout, because two CRLF endings beat one LF, yet its LF text is
        // "a\nb\nc\n" both ways.
        EXPECT_EQ(document_lf_text(d), c.lf_text) << c.text;
        d.keep_line_endings = true;
        EXPECT_EQ(render_document(d), c.kept) << c.text;
        EXPECT_EQ(document_lf_text(d), c.lf_text) << c.text;
    }
}

TEST(RenderDocument, IgnoresKeptEndingsOnceLinesAndEndingsDisagree) {
    Document d = document_from_text("a\r\nb\n");
    d.keep_line_endings = true;
    // Inserting a line without an ending leaves three lines against two endings. The kept endings
    // are then ignored and the tied majority, LF, joins every line.
    d.lines.insert(d.lines.begin() + 1, DocumentLine("inserted"));
    EXPECT_EQ(render_document(d), "a\ninserted\nb\n");
    // Once the endings match the lines again, each line is rendered with its own ending.
    d.endings.insert(d.endings.begin() + 1, LineEnding::Crlf);
    EXPECT_EQ(render_document(d), "a\r\ninserted\r\nb\n");
}

TEST(RenderDocument, EditedLinesKeepTheirPlace) {
    Document d = document_from_text("program p\r\nx=1\r\nend\r\n");
    // Replacing a line's text leaves the endings vector alone, so the edited line still ends in
    // CRLF.
    d.lines[1] = "  x = 1";
    EXPECT_EQ(render_document(d), "program p\r\n  x = 1\r\nend\r\n");
    d.lines.clear();
    d.endings.clear();
    // With no lines at all, both renderings are empty. A document parsed from "" differs, because
    // it holds one empty line.
    EXPECT_EQ(render_document(d), "");
    EXPECT_EQ(document_lf_text(d), "");
}

TEST(RemoveDocumentLines, TakesEachLinesEndingAlongInOnePass) {
    struct Case {
        const char* text;
        std::vector<std::uint64_t> removed;
        // Each line's ending travels with its line, as traced below.
        const char* kept;  // rendered with each line's own ending
    };
    // On "a\r\nb\nc\r\nd", removing {0, 3} keeps b with its LF and c with its CRLF. The endless d
    // is gone, so the output ends in CRLF.
    const Case cases[] = {
        {"a\r\nb\nc\r\nd", {}, "a\r\nb\nc\r\nd"},
        {"a\r\nb\nc\r\nd", {1}, "a\r\nc\r\nd"},
        {"a\r\nb\nc\r\nd", {0, 3}, "b\nc\r\n"},
        {"a\r\nb\nc\r\nd", {1, 2, 3}, "a\r\n"},
        {"a\nb\r\n", {0}, "b\r\n"},
    };
    for (const Case& c : cases) {
        Document d = document_from_text(c.text);
        d.keep_line_endings = true;
        remove_document_lines(d, c.removed);
        // Endings are removed together with their lines, so the two vectors stay equal in length
        // and the kept endings remain in effect.
        EXPECT_EQ(d.lines.size(), d.endings.size()) << c.text;
        EXPECT_TRUE(d.keep_line_endings) << c.text;
        EXPECT_EQ(render_document(d), c.kept) << c.text;
    }
}

TEST(RemoveDocumentLines, StopsOnIndicesOutOfOrder) {
    Document d = document_from_text("a\nb\nc\n");
    const std::vector<std::uint64_t> unordered{2, 1};
    // The indices must ascend and lie inside the document. Breaking either rule stops the process
    // with a message containing "internal error".
    EXPECT_DEATH(remove_document_lines(d, unordered), "internal error");
    const std::vector<std::uint64_t> past_end{5};
    EXPECT_DEATH(remove_document_lines(d, past_end), "internal error");
}

}  // namespace
}  // namespace kelvarine

/*
 * Tests normalize_semicolons. A ';' with no statement on one side is dropped. One between
 * statements, or inside a string, comment or directive comment, is kept. A last line holding only
 * separators goes with its ending. The normalized helper keeps each line's own ending, analyses
 * the document as written, runs the pass and renders with those endings, so mixed CRLF and LF are
 * checked too.
 */
#include "transform/passes/semicolons.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/pass_documents.hpp"

namespace kelvarine {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

// The outcome is written only when a pointer is given. The analysis is taken before the pass, so
// its syntax view describes the unedited text.
std::string normalized(const std::string& text, PassOutcome* outcome = nullptr) {
    Document document = test::document_keeping_endings(text);
    const test::DocumentAnalysis analysis = test::analyse_document(document);
    const PassOutcome result = normalize_semicolons(document, analysis.syntax);
    if (outcome) *outcome = result;
    return test::render_with_own_endings(document);
}

TEST(NormalizeSemicolons, DropsSeparatorsThatSeparateNothing) {
    // Only the ';' bytes go and their blanks stay: "x = 1 ; ; ; y = 2" keeps one separator and
    // becomes "x = 1 ;   y = 2".
    const Case cases[] = {
        {"x = 1;; y = 2\n", "x = 1; y = 2\n"},
        {"x = 1 ; ; ; y = 2\n", "x = 1 ;   y = 2\n"},
        {"x = 1;\n", "x = 1\n"},
        {";x = 1\n", "x = 1\n"},
        {";\n", "\n"},
        {"x = 1; &\n  ; y = 2\n", "x = 1; &\n   y = 2\n"},
        {"s = 'a;b';; t = \"c;;d\" ! e;;f\n", "s = 'a;b'; t = \"c;;d\" ! e;;f\n"},
        {"x = 1;; y = 2;;\r\nz = 3\r\n", "x = 1; y = 2\r\nz = 3\r\n"},
    };
    for (const Case& c : cases) {
        PassOutcome outcome = PassOutcome::Unchanged;
        EXPECT_EQ(normalized(c.input, &outcome), c.expected) << c.input;
        // Every case here edits within lines and keeps the line count, so LinesEdited and never
        // LinesAddedOrRemoved.
        EXPECT_EQ(outcome, PassOutcome::LinesEdited) << c.input;
    }
}

TEST(NormalizeSemicolons, LeavesSeparatorsThatSeparateAndDirectiveStatements) {
    const std::string cases[] = {
        "x = 1; y = 2\n",
        "x = 1 ; y = 2 ; z = 3\n",
        "s = ';'\n",
        "! ;;\n",
        "!quindlefix: x = 1;; y = 2\n",
        // ';' inside a plain string carried past "!$" lines, or into a
        // statement a "!$" line begins, are string bytes.
        "x = 'b&\n!$ y = 1\nif;;c'\n",
        "x = 'b&\n!$ y = 1\n;c'\n",
        "!$ x = 'a&\ns = 'b&\nif (a) then;d i=2;;c'\n",
    };
    for (const std::string& text : cases) {
        // The outcome starts as LinesEdited, so reading Unchanged proves the pass wrote it.
        PassOutcome outcome = PassOutcome::LinesEdited;
        EXPECT_EQ(normalized(text, &outcome), text) << text;
        EXPECT_EQ(outcome, PassOutcome::Unchanged) << text;
    }
}

TEST(NormalizeSemicolons, ALastLineOfOnlyASeparatorGoesWithItsEnding) {
    PassOutcome outcome = PassOutcome::Unchanged;
    // Every other line keeps its own ending.
    EXPECT_EQ(normalized("x = 1\r\ny = 2\n;", &outcome), "x = 1\r\ny = 2\n");
    // The whole last line is removed, so the count changes, while "y = 2" keeps its LF.
    EXPECT_EQ(outcome, PassOutcome::LinesAddedOrRemoved);
    EXPECT_EQ(normalized("x = 1\n;;", &outcome), "x = 1\n");
    EXPECT_EQ(outcome, PassOutcome::LinesAddedOrRemoved);
    // A lone ';' that ends in a line break leaves an empty line; so does one
    // that is the whole text.
    EXPECT_EQ(normalized("x = 1\n;\n", &outcome), "x = 1\n\n");
    // The line stays as an empty line, so only an edit is reported.
    EXPECT_EQ(outcome, PassOutcome::LinesEdited);
    EXPECT_EQ(normalized(";", &outcome), "");
    EXPECT_EQ(outcome, PassOutcome::LinesEdited);

    // Built with plain document_from_text and rendered with render_document, the two remaining
    // lines still end in CRLF.
    Document document = document_from_text("x = 1\r\ny = 2\r\n;");
    const test::DocumentAnalysis analysis = test::analyse_document(document);
    normalize_semicolons(document, analysis.syntax);
    EXPECT_EQ(render_document(document), "x = 1\r\ny = 2\r\n");
}

}  // namespace
}  // namespace kelvarine

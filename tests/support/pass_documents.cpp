/*
 * Helpers that build, analyse and render a Document as the pass sequence would. Setup problems are
 * reported through non-fatal gtest expectations instead of exceptions, so the calling test goes on
 * after one fails.
 */
#include "support/pass_documents.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace kelvarine::test {

DocumentAnalysis analyse_document(const Document& document) {
    Result<SyntaxView, FormatError> view = build_syntax_view(document_lf_text(document));
    EXPECT_TRUE(view.ok());
    // After the failed expectation, gives an empty analysis so the caller can continue.
    if (!view.ok()) return {};
    ScopeTree scopes = build_scope_tree(*view);
    return DocumentAnalysis{std::move(view).value(), std::move(scopes)};
}

Document document_keeping_endings(std::string_view text) {
    Document document = document_from_text(text);
    document.keep_line_endings = true;
    return document;
}

std::string render_with_own_endings(const Document& document) {
    // Both checks are non-fatal; the document is rendered even when one fails.
    EXPECT_TRUE(document.keep_line_endings);
    EXPECT_EQ(document.lines.size(), document.endings.size());
    return render_document(document);
}

std::vector<std::string> line_texts(const std::vector<DocumentLine>& lines) {
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const DocumentLine& line : lines) texts.emplace_back(line.view());
    return texts;
}

}  // namespace kelvarine::test

// Running one transform pass on a text the way the pass sequence will: the
// Document of the text, an analysis of it as it stands where the pass reads
// one, and the rendered result with every line's own ending. Test code only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/scope.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"

namespace kelvarine::test {

// The analysis a pass reads: the syntax view of the Document's LF text and
// its scope tree. Fails the calling test when the view cannot be built.
struct DocumentAnalysis {
    SyntaxView syntax;
    ScopeTree scopes;
};
DocumentAnalysis analyse_document(const Document& document);

// The Document of `text` with keep_line_endings set, so the rendering shows
// what each pass does to the ending list.
Document document_keeping_endings(std::string_view text);

// The document's lines as plain strings, for comparing with expected lists.
std::vector<std::string> line_texts(const std::vector<DocumentLine>& lines);

// Each line with its own ending; the keep-line-endings flag must be set and
// the ending list must hold one entry per line (checked with gtest).
std::string render_with_own_endings(const Document& document);

}  // namespace kelvarine::test

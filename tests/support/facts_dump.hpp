// Test helpers for the declaration analysis: the whole analysis of one text in
// one call, and canonical dumps of a SourceFacts and a DeclarationIndex that
// tests compare with goldens. A dump has one line per table entry, sorted
// within each table (hash order never shows), scope records in ascending
// index and lists in their order; bytes outside printable ASCII show as \xHH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/extract.hpp"
#include "analysis/declarations/index.hpp"
#include "analysis/scope.hpp"
#include "source/syntax.hpp"

namespace kelvarine::test {

struct AnalysedText {
    SyntaxView view;
    ScopeTree tree;
    SourceFacts facts;
    DeclarationIndex index;
};

// View (of the LF text of the document), tree, facts and index; the text must
// stay below 4 GiB.
AnalysedText analyse_text(std::string_view text);

// Runs the whole analysis of any bytes (nothing for a text too large to take
// apart) and returns a description of every broken invariant: one scope per
// line, parents below children, one table per scope and one entry per line in
// the index, scope records keyed by their index, and equal results when
// computed twice. Shared by the fuzz target and its replay test.
std::vector<std::string> check_declaration_analysis(std::string_view data);

std::string dump_source_facts(const SourceFacts& facts);
std::string dump_declaration_index(const DeclarationIndex& index);
std::string dump_scope_tree(const ScopeTree& tree);

}  // namespace kelvarine::test

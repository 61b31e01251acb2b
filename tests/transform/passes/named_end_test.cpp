/*
 * Tests the pass that respells the name after an end statement to match the spelling on the unit's
 * opening statement, and two helpers it relies on, one mapping a unit word to a scope kind and one
 * splitting a compact end word. Each pass case builds a document that keeps its own line endings,
 * analyses that same document for syntax and scopes, runs name_end_statements with that analysis,
 * then renders the text with its original endings. The result is checked both as text and as the
 * PassOutcome the pass reports.
 */
#include "transform/passes/named_end.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/pass_documents.hpp"
#include "transform/passes/case_pass/syntax.hpp"

namespace kelvarine {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

// The outcome pointer is optional; with null the outcome is dropped. The analysis is taken from
// the document before the pass edits it, so the syntax and scopes describe the text as written.
std::string named(const std::string& text, PassOutcome* outcome = nullptr) {
    Document document = test::document_keeping_endings(text);
    const test::DocumentAnalysis analysis = test::analyse_document(document);
    const PassOutcome result = name_end_statements(document, analysis.syntax, analysis.scopes);
    if (outcome) *outcome = result;
    return test::render_with_own_endings(document);
}

// Each end name is compared with the unit name regardless of case and then takes the unit's
// spelling. The cases cover spaced and compact end forms, a statement label, a trailing comment
// whose text is left alone, a CRLF ending that is kept, and type and interface names. A name split
// over continuation lines is respelled piece by piece: "long&" / "&name" takes "Long" and "Name"
// from "LongName".
TEST(NameEndStatements, RespellsTheNameAsTheUnitWroteIt) {
    const Case cases[] = {
        {"subroutine Solve\nend subroutine SOLVE\n", "subroutine Solve\nend subroutine Solve\n"},
        {"subroutine Solve\nendsubroutine solve\n", "subroutine Solve\nendsubroutine Solve\n"},
        {"subroutine Solve\n10 END SUBROUTINE solve\n", "subroutine Solve\n10 END SUBROUTINE Solve\n"},
        {"block data Init\nend block data INIT\n", "block data Init\nend block data Init\n"},
        {"block data Init\nendblockdata init\n", "block data Init\nendblockdata Init\n"},
        {"subroutine Solve\nend subroutine SOLVE ! SOLVE\n", "subroutine Solve\nend subroutine Solve ! SOLVE\n"},
        {"module Geo\ncontains\n  function f()\n  end function f\nend module GEO\r\n",
         "module Geo\ncontains\n  function f()\n  end function f\nend module Geo\r\n"},
        {"program Main\nend program main\n", "program Main\nend program Main\n"},
        {"module m\ntype :: Point\nend type POINT\ninterface Norm\nend interface norm\nend module m\n",
         "module m\ntype :: Point\nend type Point\ninterface Norm\nend interface Norm\nend module m\n"},
        {"submodule (p) Kid\nend submodule KID\n", "submodule (p) Kid\nend submodule Kid\n"},
        // The function nested in a subroutine of the same name finds its own scope first.
        {"module m\ncontains\nsubroutine F\ncontains\nfunction f()\nend function F\nend subroutine f\nend module m\n",
         "module m\ncontains\nsubroutine F\ncontains\nfunction f()\nend function f\nend subroutine F\nend module m\n"},
        // A name continued over lines, respelled piece by piece.
        {"subroutine LongName\nend subroutine long&\n&name\n", "subroutine LongName\nend subroutine Long&\n&Name\n"},
        {"subroutine s_Ab\nend subroutine S_&\n   &AB ! done\n",
         "subroutine s_Ab\nend subroutine s_&\n   &Ab ! done\n"},
    };
    for (const Case& c : cases) {
        // The outcome starts as Unchanged, so the LinesEdited check below only passes if the pass
        // itself reported the edit.
        PassOutcome outcome = PassOutcome::Unchanged;
        EXPECT_EQ(named(c.input, &outcome), c.expected) << c.input;
        EXPECT_EQ(outcome, PassOutcome::LinesEdited) << c.input;
    }
}

// Left alone: a name already spelled as declared, a name that is not the unit's, an end with no
// name, a do construct's name (not a unit), and a name that is not the last token.
TEST(NameEndStatements, LeavesEveryOtherEnd) {
    const std::string cases[] = {
        "subroutine Solve\nend subroutine Solve\n",
        "subroutine Solve\nend subroutine other\n",
        "subroutine Solve\nend\n",
        "subroutine Solve\nend subroutine\n",
        "subroutine Solve\nOuter: do i = 1, 2\nend do OUTER\nend subroutine Solve\n",
        "subroutine Solve\nend subroutine SOLVE x\n",     // the name is not the last token
        "subroutine Solve\nx = 1; end subroutine SOLVE\n",  // respelled: a segment of its own
    };
    for (const std::string& input : cases) {
        PassOutcome outcome = PassOutcome::Unchanged;
        const std::string output = named(input, &outcome);
        // The "x = 1;" input is in this list but is respelled, because the end statement is a
        // segment of its own. It is checked against its own expected text, and the Unchanged
        // checks are skipped for it.
        if (input.find("x = 1;") != std::string::npos) {
            EXPECT_EQ(output, "subroutine Solve\nx = 1; end subroutine Solve\n");
            continue;
        }
        EXPECT_EQ(output, input);
        EXPECT_EQ(outcome, PassOutcome::Unchanged) << input;
    }
}

// Matching ignores case. Function, subroutine, procedure and blockdata all give Procedure; do,
// block and the prefix "modul" give no kind.
TEST(UnitKindFromWord, NamesTheScopeKindOfAUnitWord) {
    const struct {
        std::string word;
        std::optional<ScopeKind> kind;
    } cases[] = {
        {"module", ScopeKind::Module},        {"SubModule", ScopeKind::Submodule},
        {"PROGRAM", ScopeKind::Program},      {"function", ScopeKind::Procedure},
        {"subroutine", ScopeKind::Procedure}, {"procedure", ScopeKind::Procedure},
        {"blockdata", ScopeKind::Procedure},  {"interface", ScopeKind::Interface},
        {"Type", ScopeKind::DerivedType},     {"do", std::nullopt},
        {"block", std::nullopt},              {"modul", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(unit_kind_from_word(c.word), c.kind) << c.word;
}

// The result is the lower-case word after "end" when it is a word an end can close, e.g.
// "ENDSUBROUTINE" gives "subroutine". Plain "end", an unknown tail as in "endx", and words that do
// not start with end give nothing.
TEST(EndCompoundTarget, GivesTheWordACompactEndCloses) {
    const struct {
        std::string word;
        std::optional<std::string> target;
    } cases[] = {
        {"ENDSUBROUTINE", "subroutine"}, {"endblockdata", "blockdata"}, {"EndIf", "if"},
        {"endfile", "file"},             {"endteam", "team"},           {"endprocedure", "procedure"},
        {"endsubmodule", "submodule"},   {"selecttype", std::nullopt},  {"elseif", std::nullopt},
        {"elsewhere", std::nullopt},     {"end", std::nullopt},         {"endx", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(end_compound_target(c.word), c.target) << c.word;
}

}  // namespace
}  // namespace kelvarine

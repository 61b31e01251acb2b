/*
 * Checks the statement recognizers one at a time against tables of texts and expected answers.
 * Each test builds a vector of cases and streams the text into the failure message, so a failing
 * case names itself. Most recognizers take raw statement text; is_end_statement instead reads
 * tokens from tokenize_line, with a fresh TokenizerState for each line.
 */
#include "classify/recognizers.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// Only the first '=' outside parentheses decides. Followed by '=' it is a comparison; followed by
// '>' it is a pointer assignment unless what stands before rules that out, as in the USE and
// PROCEDURE cases or a target that is missing or starts with a digit. An '=' found only in
// parentheses, a string or the comment leaves the probe Undecided.
TEST(AssignmentProbe, DecidesAtTheFirstEqualsSignOutsideParentheses) {
    using P = AssignmentProbe;
    struct Case {
        std::string text;
        P probe;
    };
    // In "CALL G(3H)=1)" the Hollerith count takes the three bytes ")=1" as text, so the last ')'
    // closes G( and no '=' stands outside.
    const std::vector<Case> cases = {
        {"X = 1", P::Assignment},
        {"X(I) = 2", P::Assignment},
        {"X%Y = 3", P::Assignment},
        {"INTEGER :: N = 3", P::Assignment},
        {"IF (A == B) C = 1", P::Assignment},
        {"X =", P::Assignment},
        {"A == B", P::NotAssignment},
        {"CALL F(A=1)", P::Undecided},
        {"CHARACTER(LEN=8) :: S", P::Undecided},
        {"A[1] = 2", P::Assignment},  // brackets do not hide the equals sign
        {"P => Q", P::Assignment},
        {"A(1)%P => T", P::Assignment},
        {"A(I, J)%P => T", P::Assignment},
        {"USE M, ONLY: A => B", P::NotAssignment},
        {"PROCEDURE(I), POINTER :: P => NULL()", P::NotAssignment},
        {"=> Q", P::NotAssignment},
        {"1P => Q", P::NotAssignment},
        {"PRINT *, 'A = B'", P::Undecided},
        {"CALL F ! X = 1", P::Undecided},
        {"Y = 3HA=B", P::Assignment},
        {"CALL G(3H)=1)", P::Undecided},  // the `)` inside the Hollerith constant does not close
        {"", P::Undecided},
    };
    for (const Case& c : cases) EXPECT_EQ(assignment_probe(c.text), c.probe) << c.text;
}

// The position is a byte offset: "RECURSIVE " is 10 bytes, so FUNCTION starts at 10; in
// "X%FUNCTION F; SUBROUTINE T" the first keyword is a component and SUBROUTINE at 14 is the
// answer.
TEST(FindProcedureKeyword, AcceptsOnlyAKeywordFollowedByAName) {
    struct Case {
        std::string text;
        std::optional<ProcedureKeyword> keyword;
    };
    const std::vector<Case> cases = {
        {"RECURSIVE FUNCTION F(N)", ProcedureKeyword{10, StatementKind::Function}},
        {"SUBROUTINE S", ProcedureKeyword{0, StatementKind::Subroutine}},
        {"pure subroutine s()", ProcedureKeyword{5, StatementKind::Subroutine}},
        {"X%FUNCTION = 1", std::nullopt},
        {"X % function f", std::nullopt},
        {"CALL G(FUNCTION)", std::nullopt},
        {"CALL G(FUNCTION F)", std::nullopt},
        {"END FUNCTION", std::nullopt},
        {"FUNCTION (X)", std::nullopt},
        {"PRINT *, 'FUNCTION F'", std::nullopt},
        {"X%FUNCTION F; SUBROUTINE T", ProcedureKeyword{14, StatementKind::Subroutine}},
        {"FUNCTION ! F", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_procedure_keyword(c.text), c.keyword) << c.text;
}

// A result is the depth left at the end and whether a comma stood at depth zero. ") , (" shows
// that an unmatched ')' keeps the depth at zero, so the comma counts and the final '(' leaves
// depth 1. Brackets in strings and after '!' are not counted.
TEST(BracketDepth, CountsBracketsAndCommasOutsideThem) {
    struct Case {
        std::string text;
        BracketDepth result;
    };
    const std::vector<Case> cases = {
        {"A(1, [2, 3]), B", {0, true}},
        {"F(X, Y", {1, false}},
        {") , (", {1, true}},
        {"A(1) B", {0, false}},
        {"'(', X", {0, true}},
        {"X ! (, ", {0, false}},
        {"", {0, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(bracket_depth(c.text), c.result) << c.text;
}

// keyword_length is the length of WHERE or FORALL. The header in parentheses must close, and a ')'
// inside a string does not close it; some action must follow, with or without a blank. A text
// shorter than the keyword length is not a one-line construct.
TEST(IsOneLineConstruct, NeedsAnActionAfterTheHeader) {
    struct Case {
        std::string text;
        std::size_t keyword_length;
        bool one_line;
    };
    const std::vector<Case> cases = {
        {"WHERE (A(I) > 0) B = 1", 5, true},
        {"FORALL (I = 1:N) A(I) = 0", 6, true},
        {"WHERE (A > 0)", 5, false},
        {"WHERE (S == ')')", 5, false},
        {"WHERE A > 0", 5, false},
        {"WHERE (A > 0   ", 5, false},
        {"WHERE", 5, false},
        {"WHER", 5, false},
        {"where(m)call f()", 5, true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_one_line_construct(c.text, c.keyword_length), c.one_line) << c.text;
}

// Only plain names may follow PROCEDURE; an attribute comma, an interface in parentheses, or "::"
// anywhere makes the answer false.
TEST(IsModuleProcedureStmt, OnlyAPlainNameAfterProcedure) {
    struct Case {
        std::string text;
        bool module_procedure;
    };
    const std::vector<Case> cases = {
        {"PROCEDURE F", true},
        {"procedure foo, bar", true},
        {"PROCEDURE", false},
        {"PROCEDURE   ", false},
        {"PROCEDURE, PUBLIC :: F", false},
        {"PROCEDURE(IFACE) :: P", false},
        {"PROCEDURE :: F", false},
        {"PROCEDURE F :: G", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_module_procedure_stmt(c.text), c.module_procedure) << c.text;
}

// IS and DEFAULT as whole words after TYPE mark a guard, while names that merely begin with them,
// such as ISOTOPE and defaults, are type names; TYPE followed by '(' is a declaration.
TEST(IsTypeDefinition, TellsDefinitionsFromDeclarationsAndGuards) {
    struct Case {
        std::string text;
        bool definition;
    };
    const std::vector<Case> cases = {
        {"TYPE T", true},
        {"TYPE :: T", true},
        {"TYPE, PUBLIC :: T", true},
        {"TYPE ISOTOPE", true},
        {"type defaults", true},
        {"TYPE _T", true},
        {"TYPE(T) :: X", false},
        {"TYPE (T) X", false},
        {"TYPE IS (INTEGER)", false},
        {"TYPE IS(INTEGER)", false},
        {"TYPE IS", false},
        {"TYPE DEFAULT", false},
        {"TYPE", false},
        {"TYPE   ", false},
        {"TYPE : T", false},
        {"TYPE *", false},
        {"TIPE T", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_type_definition(c.text), c.definition) << c.text;
}

// THEN counts as a whole code word anywhere, even inside the condition, but not inside a string, a
// comment, a Hollerith constant or a longer name.
TEST(IsIfThen, FindsTheWordThenInCode) {
    struct Case {
        std::string text;
        bool then;
    };
    const std::vector<Case> cases = {
        {"if (x) then", true},
        {"IF (X) THEN", true},
        {"if (x) thenx = 1", false},
        {"if (x) print *, 'then'", false},
        {"if (then) y = 1", true},
        {"if (x) then_1 = 2", false},
        {"if (x) then ! then", true},
        {"if (x) y = 1 ! then", false},
        {"if (x)then", true},
        {"if (x) 4hthen", false},
        {"  if (x) then  ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_if_then(c.text), c.then) << c.text;
}

// Tokens keep their case and their byte offset: "Call F(x, " is 10 bytes, so the string starts at
// 10, and the '!' inside it does not start the comment. statement_words keeps only tokens that
// start with a letter or '_'.
TEST(StatementTokens, StopAtTheTrailingCommentAndKeepWordsAsWritten) {
    const std::vector<ScannerToken> tokens = scan_statement_tokens("Call F(x, 'a!b') ! c");
    std::vector<std::string> texts;
    for (const ScannerToken& token : tokens) texts.emplace_back(token.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Call", "F", "(", "x", ",", "'a!b'", ")"}));
    EXPECT_EQ(tokens[5].start, 10u);
    EXPECT_EQ(statement_words("Call F(x, 'a!b', 1, _y, .and.) ! Z"),
              (std::vector<std::string>{"Call", "F", "x", "_y"}));
    EXPECT_TRUE(statement_words("").empty());
}

// index is the token index of END; only numeric labels may stand before it, END FILE and END = 5
// are not end statements, and an index past the last token answers false.
TEST(IsEndStatement, AcceptsOnlyTheEndVocabulary) {
    struct Case {
        std::string line;
        std::size_t index;
        bool end;
    };
    const std::vector<Case> cases = {
        {"10 END DO", 1, true},
        {"end", 0, true},
        {"End Subroutine s", 0, true},
        {"END BLOCKDATA", 0, true},
        {"END ENUMERATION TYPE", 0, true},
        {"END = 5", 0, false},
        {"X END IF", 1, false},
        {"END FILE", 0, false},
        {"END X", 0, false},
        {"ENDDO", 0, false},
        {"10 20 END", 2, true},
        {"END DO", 1, false},
        {"END", 1, false},
        {"(END) DO", 1, false},
    };
    for (const Case& c : cases) {
        TokenizerState state;
        const std::vector<LineToken> tokens = tokenize_line(c.line, state);
        EXPECT_EQ(is_end_statement(tokens, c.index), c.end) << c.line << " at " << c.index;
    }
}

}  // namespace
}  // namespace kelvarine

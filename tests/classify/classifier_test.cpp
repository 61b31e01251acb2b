/*
 * Drives the Fortran statement classifier with a table of statement texts and their expected
 * results. Each row gives a kind and a category, plus the label, construct name, unit name, DO
 * target labels and procedure-kind markers taken from the text. The table is reused three ways:
 * checked as written, checked under letter-case changes and surrounding blanks, and checked with a
 * "10 " label in front. Further tests pin name case, the blank statement, the Hollerith flag,
 * END-word classification and unit_name by kind.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classify/classifier.hpp"
#include "classify/recognizers.hpp"

namespace kelvarine {
namespace {

using K = StatementKind;
using C = StatementCategory;
// Short alias for the value meaning no procedure kind, which is the default of both procedure-kind
// fields in Row.
constexpr std::uint8_t none = no_procedure_kind;

// One expected classification. Designated initializers let a row name only the fields it sets, so
// a field left out asserts that the classifier reports nothing for it.
struct Row {
    std::string text;
    K kind;
    C category;
    // Expected label value with leading zeros gone, so "00010" reports 10.
    std::optional<std::uint32_t> label = std::nullopt;
    // Name before a leading ':' in its source case; it is reported even when the rest is no
    // construct, as in "OUTER:".
    std::optional<std::string> construct_name = std::nullopt;
    // Name of the unit, procedure or type the statement opens; for INTERFACE OPERATOR(+) it is the
    // keyword OPERATOR itself.
    std::optional<std::string> unit_name = std::nullopt;
    // Labels a DO statement targets; empty when the label runs into the variable, as in "DO 10I",
    // or when it overflows 32 bits.
    std::vector<std::uint32_t> do_labels = {};
    // Procedure kind named by an END statement; the table has 5 after SUBROUTINE, 6 after
    // FUNCTION, and none otherwise, including END PROCEDURE.
    std::uint8_t end_procedure_kind = none;
    // Kind of a SUBROUTINE or FUNCTION word after a comma-separated prefix, as in "REAL, POINTER
    // FUNCTION F(X)", while the statement itself stays Other.
    std::uint8_t comma_procedure_kind = none;
};

// Builds the table once on first use and hands back the same vector on every call; the tests only
// read it.
const std::vector<Row>& rows() {
    // Rows pair look-alikes that must come apart: "DO = 1" and "DOX = 1" are assignments while
    // "DO" alone is a loop; "END FILE" is not a unit end; "END BLOCK" closes a construct while
    // "END BLOCK DATA" closes a unit; and a bare "MODULE" or "ENUMERATION" is Other.
    // ConstructStatement also covers assignments and one-line WHERE and FORALL, not only construct
    // openers.
    static const std::vector<Row> table = {
        // Blank statements.
        {.text = "", .kind = K::Blank, .category = C::Other},
        {.text = " \t\f", .kind = K::Blank, .category = C::Other},
        // Labels: digits, then a blank byte or `&`, within 32 bits.
        {.text = "100", .kind = K::Other, .category = C::Other},
        {.text = "4294967296 CONTINUE", .kind = K::Other, .category = C::Other},
        {.text = "4294967295 CONTINUE", .kind = K::Continue, .category = C::Other, .label = 4294967295u},
        {.text = "10 CONTINUE", .kind = K::Continue, .category = C::Other, .label = 10},
        {.text = "00010\tCONTINUE", .kind = K::Continue, .category = C::Other, .label = 10},
        {.text = "10&CONTINUE", .kind = K::Continue, .category = C::Other, .label = 10},
        {.text = "10CONTINUE", .kind = K::Other, .category = C::Other},
        {.text = "10 END DO", .kind = K::EndDo, .category = C::Other, .label = 10},
        {.text = "100 FORMAT (I3)", .kind = K::Other, .category = C::Other, .label = 100},
        // Construct names.
        {.text = "OUTER: DO I = 1, N", .kind = K::Do, .category = C::ConstructStatement, .construct_name = "OUTER"},
        {.text = "Outer : If (x) Then", .kind = K::IfThen, .category = C::ConstructStatement,
         .construct_name = "Outer"},
        {.text = "OUTER:", .kind = K::Other, .category = C::Other, .construct_name = "OUTER"},
        {.text = "X(1:2) = 3", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "A :: B", .kind = K::Other, .category = C::Other},
        {.text = "1X: DO", .kind = K::Other, .category = C::Other},
        // DO loops and their target labels.
        {.text = "DO 10, I = 1, N", .kind = K::Do, .category = C::ConstructStatement, .do_labels = {10}},
        {.text = "DO 10 I = 1, N", .kind = K::Do, .category = C::ConstructStatement, .do_labels = {10}},
        {.text = "DO 10I = 1, 5", .kind = K::Do, .category = C::ConstructStatement},
        {.text = "DO 4294967296 I = 1, 5", .kind = K::Do, .category = C::ConstructStatement},
        {.text = "DO WHILE (X)", .kind = K::Do, .category = C::ConstructStatement},
        {.text = "DO CONCURRENT (I = 1:N)", .kind = K::Do, .category = C::ConstructStatement},
        {.text = "DO", .kind = K::Do, .category = C::ConstructStatement},
        {.text = "DO = 1", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "DO(3) = 1", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "DOX = 1", .kind = K::Other, .category = C::ConstructStatement},
        // Assignments and what is not one.
        {.text = "IF (A == B) C = 1", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "IF (X) CALL F", .kind = K::Other, .category = C::Other},
        {.text = "P => Q", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "X%P => NULL()", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "USE M, ONLY: A => B", .kind = K::Other, .category = C::Other},
        {.text = "INTEGER :: N = 3", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "CHARACTER(LEN=8) :: S", .kind = K::Other, .category = C::Other},
        {.text = "CALL F(A=1)", .kind = K::Other, .category = C::Other},
        {.text = "PROGRAM = 1", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "END = 5", .kind = K::Other, .category = C::ConstructStatement},
        // IF, ELSE, WHERE, FORALL.
        {.text = "IF (X) THEN", .kind = K::IfThen, .category = C::ConstructStatement},
        {.text = "IF (X) PRINT *, 'THEN'", .kind = K::Other, .category = C::Other},
        {.text = "ELSE IF (X) THEN", .kind = K::ElseIf, .category = C::ConstructStatement},
        {.text = "ELSEIF (X) THEN", .kind = K::ElseIf, .category = C::ConstructStatement},
        {.text = "ELSE", .kind = K::Else, .category = C::ConstructStatement},
        {.text = "ELSE WHERE", .kind = K::ElseWhere, .category = C::ConstructStatement},
        {.text = "ELSEWHERE (M)", .kind = K::ElseWhere, .category = C::ConstructStatement},
        {.text = "WHERE (M) A = 0", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "WHERE (M) CALL F()", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "WHERE (M)", .kind = K::Where, .category = C::ConstructStatement},
        {.text = "FORALL (I = 1:N)", .kind = K::Forall, .category = C::ConstructStatement},
        {.text = "FORALL (I = 1:N) A(I) = 0", .kind = K::Other, .category = C::ConstructStatement},
        // END statements.
        {.text = "END", .kind = K::Other, .category = C::UnitEnd},
        {.text = "END SUBROUTINE S", .kind = K::Other, .category = C::UnitEnd, .end_procedure_kind = 5},
        {.text = "ENDSUBROUTINE", .kind = K::Other, .category = C::UnitEnd, .end_procedure_kind = 5},
        {.text = "END FUNCTION", .kind = K::Other, .category = C::UnitEnd, .end_procedure_kind = 6},
        {.text = "ENDFUNCTION F", .kind = K::Other, .category = C::UnitEnd, .end_procedure_kind = 6},
        {.text = "END PROCEDURE", .kind = K::EndProcedure, .category = C::UnitEnd},
        {.text = "END PROCEDURE P", .kind = K::EndProcedure, .category = C::UnitEnd},
        {.text = "ENDPROCEDURE", .kind = K::Other, .category = C::UnitEnd},
        {.text = "END TYPE", .kind = K::Other, .category = C::UnitEnd},
        {.text = "ENDTYPE POINT", .kind = K::Other, .category = C::UnitEnd},
        {.text = "END MODULE M", .kind = K::Other, .category = C::UnitEnd},
        {.text = "ENDINTERFACE", .kind = K::Other, .category = C::UnitEnd},
        {.text = "END FILE", .kind = K::Other, .category = C::Other},
        {.text = "END FILE 10", .kind = K::Other, .category = C::Other},
        {.text = "ENDFILE 10", .kind = K::Other, .category = C::Other},
        {.text = "END BLOCK DATA", .kind = K::Other, .category = C::UnitEnd},
        {.text = "ENDBLOCKDATA", .kind = K::Other, .category = C::UnitEnd},
        {.text = "END BLOCK", .kind = K::EndBlock, .category = C::Other},
        {.text = "END DO", .kind = K::EndDo, .category = C::Other},
        {.text = "ENDDO OUTER", .kind = K::EndDo, .category = C::Other},
        {.text = "END IF", .kind = K::EndIf, .category = C::Other},
        {.text = "ENDIF", .kind = K::EndIf, .category = C::Other},
        {.text = "END SELECT", .kind = K::EndSelect, .category = C::Other},
        {.text = "ENDSELECT", .kind = K::EndSelect, .category = C::Other},
        {.text = "END WHERE", .kind = K::EndWhere, .category = C::Other},
        {.text = "ENDWHERE", .kind = K::EndWhere, .category = C::Other},
        {.text = "END FORALL", .kind = K::EndForall, .category = C::Other},
        {.text = "ENDFORALL", .kind = K::EndForall, .category = C::Other},
        {.text = "END ASSOCIATE", .kind = K::EndAssociate, .category = C::Other},
        {.text = "ENDASSOCIATE", .kind = K::EndAssociate, .category = C::Other},
        {.text = "ENDBLOCK", .kind = K::EndBlock, .category = C::Other},
        {.text = "END CRITICAL", .kind = K::EndCritical, .category = C::Other},
        {.text = "ENDCRITICAL", .kind = K::EndCritical, .category = C::Other},
        {.text = "END TEAM (STAT=S)", .kind = K::EndTeam, .category = C::Other},
        {.text = "ENDTEAM", .kind = K::EndTeam, .category = C::Other},
        {.text = "END ENUM", .kind = K::EndEnum, .category = C::Other},
        {.text = "ENDENUM", .kind = K::EndEnum, .category = C::Other},
        {.text = "END ENUMERATION TYPE", .kind = K::EndEnum, .category = C::Other},
        {.text = "END ENUMERATION", .kind = K::Other, .category = C::UnitEnd},
        {.text = "END STRUCTURE", .kind = K::EndStructure, .category = C::Other},
        {.text = "ENDSTRUCTURE", .kind = K::EndStructure, .category = C::Other},
        {.text = "END UNION", .kind = K::EndUnion, .category = C::Other},
        {.text = "ENDUNION", .kind = K::EndUnion, .category = C::Other},
        {.text = "END MAP", .kind = K::EndMap, .category = C::Other},
        {.text = "ENDMAP", .kind = K::EndMap, .category = C::Other},
        // Derived types, SELECT and CASE.
        {.text = "TYPE :: POINT", .kind = K::TypeDefinition, .category = C::UnitOpener, .unit_name = "POINT"},
        {.text = "TYPE, EXTENDS(BASE) :: CHILD", .kind = K::TypeDefinition, .category = C::UnitOpener,
         .unit_name = "CHILD"},
        {.text = "TYPE POINT", .kind = K::TypeDefinition, .category = C::UnitOpener, .unit_name = "POINT"},
        {.text = "TYPE(POINT) :: P", .kind = K::Other, .category = C::Other},
        {.text = "TYPE IS (INTEGER)", .kind = K::Case, .category = C::ConstructStatement},
        {.text = "TYPE DEFAULT", .kind = K::Case, .category = C::ConstructStatement},
        {.text = "CLASS IS (T)", .kind = K::Case, .category = C::ConstructStatement},
        {.text = "CLASS DEFAULT", .kind = K::Case, .category = C::ConstructStatement},
        {.text = "CLASS(T), POINTER :: P", .kind = K::Other, .category = C::Other},
        {.text = "SELECT CASE (I)", .kind = K::Select, .category = C::ConstructStatement},
        {.text = "SELECTCASE (I)", .kind = K::Select, .category = C::ConstructStatement},
        {.text = "SELECT TYPE (A)", .kind = K::Select, .category = C::ConstructStatement},
        {.text = "SELECTRANK (A)", .kind = K::Select, .category = C::ConstructStatement},
        {.text = "CASE (1:3)", .kind = K::Case, .category = C::ConstructStatement},
        {.text = "CASE DEFAULT", .kind = K::Case, .category = C::ConstructStatement},
        {.text = "RANK (2)", .kind = K::Case, .category = C::ConstructStatement},
        // Program units and procedures.
        {.text = "PROGRAM MAIN", .kind = K::Program, .category = C::UnitOpener, .unit_name = "MAIN"},
        {.text = "PROGRAM", .kind = K::Program, .category = C::UnitOpener},
        {.text = "MODULE M", .kind = K::Module, .category = C::UnitOpener, .unit_name = "M"},
        {.text = "MODULE", .kind = K::Other, .category = C::Other},
        {.text = "MODULE PROCEDURE F", .kind = K::ModuleProcedure, .category = C::UnitOpener, .unit_name = "F"},
        {.text = "MODULE FUNCTION G(X)", .kind = K::Function, .category = C::UnitOpener, .unit_name = "G"},
        {.text = "MODULE SUBROUTINE S", .kind = K::Subroutine, .category = C::UnitOpener, .unit_name = "S"},
        {.text = "SUBMODULE (PARENT) CHILD", .kind = K::Submodule, .category = C::UnitOpener, .unit_name = "CHILD"},
        {.text = "SUBMODULE (ANCESTOR:PARENT) CHILD", .kind = K::Submodule, .category = C::UnitOpener,
         .unit_name = "CHILD"},
        {.text = "submodule(a : b)c ! (x) y", .kind = K::Submodule, .category = C::UnitOpener, .unit_name = "c"},
        {.text = "PROCEDURE F", .kind = K::ModuleProcedure, .category = C::UnitOpener, .unit_name = "F"},
        {.text = "PROCEDURE(IFACE), POINTER :: P", .kind = K::Other, .category = C::Other},
        {.text = "PROCEDURE :: F", .kind = K::Other, .category = C::Other},
        {.text = "FUNCTION F(X)", .kind = K::Function, .category = C::UnitOpener, .unit_name = "F"},
        {.text = "SUBROUTINE S", .kind = K::Subroutine, .category = C::UnitOpener, .unit_name = "S"},
        {.text = "SUBROUTINE", .kind = K::Subroutine, .category = C::UnitOpener},
        {.text = "RECURSIVE FUNCTION F(N) RESULT(R)", .kind = K::Function, .category = C::UnitOpener,
         .unit_name = "F"},
        {.text = "PURE INTEGER(KIND=8) FUNCTION G(X)", .kind = K::Function, .category = C::UnitOpener,
         .unit_name = "G"},
        {.text = "CHARACTER(LEN=8, KIND=1) FUNCTION NAME()", .kind = K::Function, .category = C::UnitOpener,
         .unit_name = "NAME"},
        {.text = "SU BROUTINE S", .kind = K::Subroutine, .category = C::UnitOpener},
        {.text = "REAL, POINTER FUNCTION F(X)", .kind = K::Other, .category = C::Other,
         .comma_procedure_kind = 6},
        {.text = "INTEGER, SAVE :: SUBROUTINE S", .kind = K::Other, .category = C::Other,
         .comma_procedure_kind = 5},
        {.text = "X%FUNCTION F", .kind = K::Other, .category = C::Other},
        {.text = "BLOCK DATA INIT", .kind = K::BlockData, .category = C::UnitOpener, .unit_name = "INIT"},
        {.text = "BLOCK DATA", .kind = K::BlockData, .category = C::UnitOpener},
        {.text = "BLOCK", .kind = K::Block, .category = C::ConstructStatement},
        {.text = "INTERFACE OPERATOR(+)", .kind = K::Interface, .category = C::UnitOpener,
         .unit_name = "OPERATOR"},
        {.text = "INTERFACE ASSIGNMENT(=)", .kind = K::Interface, .category = C::UnitOpener,
         .unit_name = "ASSIGNMENT"},
        {.text = "INTERFACE", .kind = K::Interface, .category = C::UnitOpener},
        {.text = "ABSTRACT INTERFACE", .kind = K::AbstractInterface, .category = C::UnitOpener},
        {.text = "ABSTRACT", .kind = K::Other, .category = C::Other},
        {.text = "CONTAINS", .kind = K::Contains, .category = C::Other},
        // Other constructs and statements.
        {.text = "ASSOCIATE (A => B)", .kind = K::Associate, .category = C::ConstructStatement},
        {.text = "CRITICAL", .kind = K::Critical, .category = C::ConstructStatement},
        {.text = "CHANGE TEAM (T)", .kind = K::ChangeTeam, .category = C::ConstructStatement},
        {.text = "CHANGE X", .kind = K::Other, .category = C::Other},
        {.text = "ENUM, BIND(C)", .kind = K::Enum, .category = C::UnitOpener},
        {.text = "ENUMERATION TYPE :: COLOR", .kind = K::Enum, .category = C::UnitOpener},
        {.text = "ENUMERATION", .kind = K::Other, .category = C::Other},
        {.text = "STRUCTURE /POINT/", .kind = K::Structure, .category = C::UnitOpener},
        {.text = "UNION", .kind = K::Union, .category = C::UnitOpener},
        {.text = "MAP", .kind = K::Map, .category = C::UnitOpener},
        {.text = "ENTRY E(X)", .kind = K::Entry, .category = C::ConstructStatement},
        {.text = "INCLUDE 'A.INC'", .kind = K::Include, .category = C::Other},
        {.text = "CONTINUE", .kind = K::Continue, .category = C::Other},
        {.text = "CALL S(X)", .kind = K::Other, .category = C::Other},
        {.text = "PRINT *, 'IF (X) THEN'", .kind = K::Other, .category = C::Other},
        {.text = "'END'", .kind = K::Other, .category = C::Other},
        {.text = "\xC3\xA9t\xC3\xA9 = 1", .kind = K::Other, .category = C::ConstructStatement},
        {.text = "DO\xFF", .kind = K::Do, .category = C::ConstructStatement},
    };
    return table;
}

// ASCII-only upper-casing: bytes outside a to z, including the non-ASCII rows, pass through
// unchanged, so a variant changes nothing but letters.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// ASCII-only lower-casing, the mirror of upper.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Every field of the result is compared, so a row that leaves a field out demands that the
// classifier leave it empty.
TEST(ClassifyStatement, TableOfStatements) {
    for (const Row& row : rows()) {
        // Tags each failure with the statement text, since one test walks every row.
        SCOPED_TRACE(row.text);
        const StatementClass got = classify_statement(row.text);
        EXPECT_EQ(got.kind, row.kind);
        EXPECT_EQ(got.category, row.category);
        EXPECT_EQ(got.label, row.label);
        EXPECT_EQ(got.construct_name, row.construct_name);
        EXPECT_EQ(got.unit_name, row.unit_name);
        EXPECT_EQ(got.do_target_labels, row.do_labels);
        EXPECT_EQ(got.end_procedure_kind, row.end_procedure_kind);
        EXPECT_EQ(got.comma_prefixed_procedure_kind, row.comma_procedure_kind);
    }
}

TEST(ClassifyStatement, KindAndCategoryIgnoreLetterCaseAndSurroundingBlanks) {
    for (const Row& row : rows()) {
        // Three variants per row: all lower case, all upper case, and wrapped in blanks that
        // include form feed, carriage return and newline. Only kind and category are compared,
        // because reported names follow the variant's case.
        for (const std::string& variant : {lower(row.text), upper(row.text), " \t" + row.text + " \t\f\r\n"}) {
            SCOPED_TRACE("'" + variant + "' from '" + row.text + "'");
            const StatementClass got = classify_statement(variant);
            EXPECT_EQ(got.kind, row.kind);
            EXPECT_EQ(got.category, row.category);
        }
    }
}

// Putting "10 " in front must add the label without changing what the rest of the statement is or
// names.
TEST(ClassifyStatement, ALabelKeepsTheKindAndIsReported) {
    for (const Row& row : rows()) {
        // Rows that begin with digits are about labels themselves; a blank row becomes "10".
        if (row.kind == K::Blank || (row.text[0] >= '0' && row.text[0] <= '9')) continue;
        SCOPED_TRACE(row.text);
        // DO target labels and procedure kinds are not rechecked here; only the kind, category,
        // label and the two names are.
        const StatementClass got = classify_statement("10 " + row.text);
        EXPECT_EQ(got.kind, row.kind);
        EXPECT_EQ(got.category, row.category);
        EXPECT_EQ(got.label, std::optional<std::uint32_t>(10));
        EXPECT_EQ(got.construct_name, row.construct_name);
        EXPECT_EQ(got.unit_name, row.unit_name);
    }
}

// Keywords match regardless of case, yet reported names keep the source spelling.
TEST(ClassifyStatement, NamesKeepTheirLetterCase) {
    const StatementClass module = classify_statement("module Mixed_Case");
    EXPECT_EQ(module.unit_name, std::optional<std::string>("Mixed_Case"));
    const StatementClass loop = classify_statement("Outer_1: do i = 1, n");
    EXPECT_EQ(loop.construct_name, std::optional<std::string>("Outer_1"));
    // The text field is the statement trimmed of outer blanks, with the label and inner spacing
    // kept as written.
    EXPECT_EQ(classify_statement("  10 Outer: x = 1 \t").text, "10 Outer: x = 1");
}

// A blank statement must equal a default StatementClass apart from its kind. Because whole objects
// are compared, any other field set from whitespace fails the test.
TEST(ClassifyStatement, BlankStatementCarriesNothing) {
    const StatementClass blank = classify_statement(" \r\n");
    StatementClass expected;
    expected.kind = K::Blank;
    EXPECT_EQ(blank, expected);
}

// The cases show the flag rising for a digit run followed by h or H, even after an underscore
// inside a name (A_1H), at the end of a line (12h) and inside a quoted string ('2H'). It stays
// down when a letter comes right before the digits (X1H) and on empty text.
TEST(ClassifyStatement, HollerithFlag) {
    struct Case {
        std::string text;
        bool hollerith;
    };
    const std::vector<Case> cases = {
        {"A_1H = 2", true},
        {"X1H = 2", false},
        {"10 FORMAT (3HABC)", true},
        {"Y = 12h", true},
        {"X = 12", false},
        {"PRINT *, '2H'", true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_statement(c.text).hollerith, c.hollerith) << c.text;
}

// classify_end_words takes an END statement already split into words and decides from the words
// after END. A bare END and unit words give UnitEnd with kind Other, while construct words give
// their own End kind with category Other.
TEST(ClassifyEndWords, SecondAndThirdWordDecide) {
    struct Case {
        std::vector<std::string_view> words;
        EndClass end;
    };
    // Some second words cannot decide alone: "block" needs a third word "data" to be a unit end,
    // and "enumeration" needs "type" to close an enum instead of a unit.
    const std::vector<Case> cases = {
        {{"end"}, {K::Other, C::UnitEnd}},
        {{"end", "subroutine"}, {K::Other, C::UnitEnd}},
        {{"end", "do"}, {K::EndDo, C::Other}},
        {{"end", "file"}, {K::Other, C::Other}},
        {{"end", "block"}, {K::EndBlock, C::Other}},
        {{"end", "block", "data"}, {K::Other, C::UnitEnd}},
        {{"end", "enumeration"}, {K::Other, C::UnitEnd}},
        {{"end", "enumeration", "type"}, {K::EndEnum, C::Other}},
        {{"end", "procedure"}, {K::EndProcedure, C::UnitEnd}},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_end_words(c.words), c.end) << c.words.size();
}

// unit_name gets the kind along with the text and returns a name only when the text holds one past
// the keywords; keyword-only openers give none.
TEST(UnitName, OnlyForKindsThatNameAUnit) {
    EXPECT_EQ(unit_name("associate (a => b)", K::Associate), std::nullopt);
    EXPECT_EQ(unit_name("abstract interface", K::AbstractInterface), std::nullopt);
    EXPECT_EQ(unit_name("block data", K::BlockData), std::nullopt);
    // For BlockData the name is the word after DATA, so "block x data y" gives y and skips x.
    EXPECT_EQ(unit_name("block x data y", K::BlockData), std::optional<std::string>("y"));
    EXPECT_EQ(unit_name("submodule m", K::Submodule), std::optional<std::string>("m"));
    EXPECT_EQ(unit_name("module procedure", K::ModuleProcedure), std::nullopt);
    EXPECT_EQ(unit_name("type", K::TypeDefinition), std::nullopt);
    // A TYPE with nothing after it, or with only the double colon, has no name to report.
    EXPECT_EQ(unit_name("type ::", K::TypeDefinition), std::nullopt);
}

}  // namespace
}  // namespace kelvarine

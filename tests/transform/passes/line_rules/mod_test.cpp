// The line rules over whole Documents through the driver, and the rule
// sequence of one joined statement without a line context.
#include "transform/passes/line_rules/mod.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/project/includes.hpp"
#include "base/ascii.hpp"
#include "support/format_properties.hpp"
#include "support/verify_format.hpp"
#include "transform/passes/line_rules/case.hpp"
#include "transform/passes/line_rules/write_spacing.hpp"

namespace kelvarine {
namespace {

// Only the mode and the keyword case are set here; every other field keeps the default of
// Settings. A test that needs another field, such as modernize_decls or compact_multiplicative,
// sets it on the returned copy.
Settings settings_with(FormatMode mode, KeywordCase keyword_case = KeywordCase::Lower) {
    Settings settings;
    settings.mode = mode;
    settings.keyword_case = keyword_case;
    return settings;
}

// The document after one run of the line-rule pass.
std::string formatted(std::string_view text, const Settings& settings, const ProjectContext& project) {
    // The document and its source facts come from the same text, and the facts are built with no
    // file path given.
    Document document = document_from_text(text);
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    EXPECT_TRUE(facts.ok());
    // When the facts fail, the failure is already recorded and an empty string is returned, so the
    // caller's comparison fails too instead of dereferencing an error.
    if (!facts) return {};
    // The pass starts from an empty AnalysisSnapshot, so it has to build its own view of the
    // document before any rule runs.
    PassState state{AnalysisSnapshot{}, project, *facts, settings};
    Result<PassOutcome, FormatError> outcome = run_line_rules_pass(state, document);
    EXPECT_TRUE(outcome.ok());
    const std::string once = render_document(document);
    // The outcome must agree with the bytes: Unchanged exactly when the rendered text equals the
    // input. show_bytes prints the input bytes in a failure message.
    EXPECT_EQ(*outcome == PassOutcome::Unchanged, once == text) << test::show_bytes(text);
    // The snapshot must be empty exactly when the pass reports an edit, so an edited document is
    // never left paired with analysis of the text it had before.
    EXPECT_EQ(state.analysis.empty(), *outcome != PassOutcome::Unchanged);
    return once;
}

// Overload for the many cases that need nothing recorded in the project context; each call gets a
// fresh context.
std::string formatted(std::string_view text, const Settings& settings) {
    return formatted(text, settings, new_project_context());
}

// The rules on one text without a line context, as the reflow calls them.
std::string joined(std::string_view text, const Settings& settings) {
    // Everything here is built from the one statement alone: its view, scope tree and declaration
    // index. The facts are an empty SourceFacts.
    const ProjectContext project = new_project_context();
    const SourceFacts facts;
    Result<SyntaxView, FormatError> view = build_syntax_view(std::string(text));
    EXPECT_TRUE(view.ok());
    const ScopeTree tree = build_scope_tree(*view);
    const CaseContext context{settings, project, facts, *view, tree};
    const DeclarationIndex index = build_declaration_index(*view, tree);
    // Offset 0, a fresh TokenizerState and nullopt for the line context call the rules as on a
    // joined statement. Tests compare this with the same text split over lines.
    return apply_line_rules(text, context, index, 0, TokenizerState{}, std::nullopt);
}

// Both strings are written without their final newline; expect_lines appends one to each.
struct Case {
    const char* input;
    const char* expected;
};

void expect_lines(const Settings& settings, std::span<const Case> cases, const ProjectContext& project) {
    for (const Case& c : cases) {
        // The appended newline ends the last line, so the document holds one terminated line. A
        // failure message shows the raw input.
        const std::string input = std::string(c.input) + "\n";
        EXPECT_EQ(formatted(input, settings, project), std::string(c.expected) + "\n") << c.input;
    }
}

// Overload that runs the cases against a fresh project context.
void expect_lines(const Settings& settings, std::span<const Case> cases) {
    expect_lines(settings, cases, new_project_context());
}

// Example: "IF(a.EQ.b)THEN" becomes "if (a == b) then". The keywords are lowered, .EQ. becomes ==,
// and blanks are set around the condition. Fused words such as "endif" and "endblockdata" are
// split. "enddo = 1" stays as written because there enddo is assigned to, not a keyword. "type
// is(integer)" and "type is (integer)" each keep their own spacing.
TEST(LineRules, NormalizeOnly) {
    const Case cases[] = {
        {"IF(a.EQ.b)THEN", "if (a == b) then"},
        {"endif", "end if"},
        {"go to 10", "goto 10"},
        {"selecttype(x)", "select type (x)"},
        {"x = (/ 1, 2 /)", "x = [1, 2]"},
        {"x = (/ /)", "x = []"},
        {"common/blk/x, y", "common /blk/ x, y"},
        {"x = 1   !c", "x = 1   ! c"},
        {"write(*,*)x", "write(*, *) x"},
        {"type is(integer)", "type is(integer)"},
        {"type is (integer)", "type is (integer)"},
        {"select type(x)", "select type (x)"},
        {"if (a)b = 1", "if (a) b = 1"},
        {"if(a)(/1/)", "if (a) [1]"},
        {"ElseIf(a)b = 1", "else if (a) b = 1"},
        {"x=1; if(a)(/1/)", "x = 1; if (a) [1]"},
        {"x=1; if(a)go to 10", "x = 1; if (a) goto 10"},
        {"x = f( a )", "x = f(a)"},
        {"else if(x) then", "else if (x) then"},
        {"use   mod, only  : a", "use mod, only: a"},
        {"end   subroutine   foo", "end subroutine foo"},
        {"endblockdata", "end blockdata"},
        {"double   precision x", "double precision x"},
        {"do   while(x)", "do while (x)"},
        {"allocate (a(3))", "allocate(a(3))"},
        {"enddo = 1", "enddo = 1"},
        {"write(*,*) (x(select), select=1,n)", "write(*, *) (x(select), select = 1, n)"},
        {"y = [(i, i=1,n)]", "y = [(i, i = 1, n)]"},
        {"read(5, fmt=*) ((a(i, j), i=1, n), j=1, m)", "read(5, fmt=*) ((a(i, j), i = 1, n), j = 1, m)"},
        {"data (a(i), i=1, 3) /3*0/", "data (a(i), i = 1, 3) /3*0/"},
        {"call s(x, n = 1)", "call s(x, n=1)"},
        {"save /blk/", "save /blk/"},
        {"namelist /nl/ a, b", "namelist /nl/ a, b"},
        {"integer :: a; REAL :: b", "integer :: a; real :: b"},
        {"x = 1; CALL Exit(x)", "x = 1; call Exit(x)"},
        {"! x=a+b", "! x = a + b"},
        {"!   text", "! text"},
    };
    expect_lines(settings_with(FormatMode::NormalizeOnly), cases);
}

// Spellings change here but blanks do not. "IF(a.EQ.b)THEN" becomes "if(a==b)then" with no blank
// added, and "use   mod, only  : a" and "x = 1   !c" stay exactly as written. In the last two
// cases the dotted form is kept, only lowered: ".EQ." beside a slash becomes ".eq.", and ".LT."
// before "=" becomes ".lt.".
TEST(LineRules, CanonicalizeOnly) {
    const Case cases[] = {
        {"IF(a.EQ.b)THEN", "if(a==b)then"},
        {"x = (/ 1, 2 /)", "x = [ 1, 2 ]"},
        {"x = (/ /)", "x = [ ]"},
        {"ELSEIF(X) THEN", "else if (X) then"},
        {"use   mod, only  : a", "use   mod, only  : a"},
        {"x = 1   !c", "x = 1   !c"},
        {"else if(x) then", "else if (x) then"},
        // Without a blank a symbol would run into the operator it touches.
        {"l = a.EQ.b", "l = a==b"},
        {"l = a /.EQ. b", "l = a /.eq. b"},
        {"l = a.LT.= b", "l = a.lt.= b"},
    };
    expect_lines(settings_with(FormatMode::CanonicalizeOnly), cases);
}

// apply_case_rule runs alone on the raw line with an empty LineRuleLineContext. The expected "if(a
// == b)then" shows the keywords lowered and the comparison spaced, while IF and THEN get no blank
// before or after their parentheses.
TEST(LineRules, CaseRuleAloneKeepsTheBlanksOfTheKeywordRules) {
    const Settings settings = settings_with(FormatMode::NormalizeOnly);
    const ProjectContext project = new_project_context();
    const SourceFacts facts;
    Result<SyntaxView, FormatError> view = build_syntax_view("IF(a.EQ.b)THEN\n");
    ASSERT_TRUE(view.ok());
    const ScopeTree tree = build_scope_tree(*view);
    const CaseContext context{settings, project, facts, *view, tree};
    const DeclarationIndex index = build_declaration_index(*view, tree);
    TokenizerState state{};
    EXPECT_EQ(apply_case_rule("IF(a.EQ.b)THEN", context, index, 0, state, LineRuleLineContext{}), "if(a == b)then");
}

// Through joined in Full mode, the keyword argument "a = 1" is tightened to "a=1" and the
// implied-DO control "i=1, n" is spaced to "i = 1, n". "subroutine cb() bind(c)" keeps its empty
// parentheses because code follows them.
TEST(LineRules, JoinedStatementsWithoutContext) {
    const Settings settings = settings_with(FormatMode::Full);
    EXPECT_EQ(joined("call f(a = 1, b=2)", settings), "call f(a=1, b=2)");
    EXPECT_EQ(joined("write(u, fmt=f) (x(i), i=1, n)", settings), "write(u, fmt=f) (x(i), i = 1, n)");
    EXPECT_EQ(joined("x = 1", settings), "x = 1");
    EXPECT_EQ(joined("subroutine cb() bind(c)", settings), "subroutine cb() bind(c)");
}

// With Upper case, keywords and intrinsics such as SIZE and BIND(C) are raised, and so is the
// undeclared component in "x%re" (RE). The exponent letters e and d become E and D, but q stays.
// Names in procedure positions keep their spelling: print, stop, exit, close, and bind after CALL.
// Yet "procedure(real)" gives "PROCEDURE(REAL)", while "procedure(print)" keeps print.
TEST(LineRules, UpperCase) {
    const Case cases[] = {
        {"integer, parameter :: n = size(a)", "INTEGER, PARAMETER :: n = SIZE(a)"},
        {"y = x%re", "y = x%RE"},
        {"subroutine f() bind(c)", "SUBROUTINE f() BIND(C)"},
        {"call bind(c)", "CALL bind(c)"},
        {"end do", "END DO"},
        {"x = 1.0e-5 + 1.d0 + .5E3 + 1.0q0", "x = 1.0E-5 + 1.D0 + .5E3 + 1.0q0"},
        {"EndIf", "END IF"},
        {"common /blk/ x", "COMMON /blk/ x"},
        {"GO  TO 10", "GOTO 10"},
        {"integer :: a; real :: b", "INTEGER :: a; REAL :: b"},
        // A procedure's name, whatever its spelling, is no keyword.
        {"subroutine print(this)", "SUBROUTINE print(this)"},
        {"end subroutine print", "END SUBROUTINE print"},
        {"module function stop(x)", "MODULE FUNCTION stop(x)"},
        {"procedure(print), deferred :: print", "PROCEDURE(print), DEFERRED :: print"},
        {"procedure(real), pointer :: f", "PROCEDURE(REAL), POINTER :: f"},
        {"interface print", "INTERFACE print"},
        {"interface write(formatted)", "INTERFACE WRITE(FORMATTED)"},
        {"procedure :: show => print", "PROCEDURE :: show => print"},
        {"generic :: out => print, close", "GENERIC :: out => print, close"},
        {"module procedure print, exit", "MODULE PROCEDURE print, exit"},
        {"end procedure print", "END PROCEDURE print"},
        {"call print(x)", "CALL print(x)"},
        {"if (x) call exit", "IF (x) CALL exit"},
        {"print *, x", "PRINT *, x"},
    };
    expect_lines(settings_with(FormatMode::Full, KeywordCase::Upper), cases);
}

// Whole texts through the default mode: each comes out as written here in one
// run, and a second run keeps it.
TEST(LineRules, NamesBetweenSlashesAfterSemicolonsAndInProcedurePositionsSettleInOneRun) {
    // A copy of the Full settings with modernize_decls on. The second case expects "save :: /blk/"
    // and "bind(c) :: /blk/", where the plain Full settings keep "SAVE /blk/" and "bind(c) /blk/".
    Settings modernize = settings_with(FormatMode::Full);
    modernize.modernize_decls = true;
    // Each case carries its own settings and a label that is printed when the case fails.
    struct WholeCase {
        const char* what;
        Settings settings;
        const char* input;
        const char* expected;
    };
    const WholeCase cases[] = {
        {"slashes of block names keep their blanks", settings_with(FormatMode::Full),
         "module m\ninteger :: cnt\ncommon /blk/ cnt\nSAVE /blk/\nbind(c) /blk/\nend module m\n",
         "module m\n   integer :: cnt\n   common /blk/ cnt\n   SAVE /blk/\n   bind(c) /blk/\nend module m\n"},
        {"and take the double colon", modernize,
         "module m\ninteger :: cnt\ncommon /blk/ cnt\nsave /blk/\nbind(c) /blk/\nend module m\n",
         "module m\n   integer :: cnt\n   common /blk/ cnt\n   save :: /blk/\n   bind(c) :: /blk/\nend module m\n"},
        {"a declaration after a semicolon, and an implied-DO", settings_with(FormatMode::Full),
         "subroutine s(n)\ninteger :: n, select; REAL :: x(8)\nwrite(*,*) (x(select), select=1,n)\nend subroutine s\n",
         "subroutine s(n)\n   integer :: n, select; real :: x(8)\n   write(*, *) (x(select), select = 1, n)\n"
         "end subroutine s\n"},
        {"a procedure named PRINT", settings_with(FormatMode::Full, KeywordCase::Upper),
         "module shapes\ntype, abstract :: shape\ncontains\nprocedure(print), deferred :: print\nend type shape\n"
         "abstract interface\nsubroutine print(this)\nimport :: shape\nclass(shape), intent(in) :: this\n"
         "end subroutine print\nend interface\nend module shapes\n",
         "MODULE shapes\n   TYPE, ABSTRACT :: shape\n   CONTAINS\n      PROCEDURE(print), DEFERRED :: print\n"
         "   END TYPE shape\n   ABSTRACT INTERFACE\n      SUBROUTINE print(this)\n         IMPORT :: shape\n"
         "         CLASS(shape), INTENT(IN) :: this\n      END SUBROUTINE print\n   END INTERFACE\nEND MODULE shapes\n"},
    };
    // verify_format takes the expected text first and then the input. Its expected texts also
    // carry three-blank indentation per nesting level.
    for (const WholeCase& c : cases) EXPECT_TRUE(test::verify_format(c.expected, c.input, c.settings)) << c.what;
}

// Preserve keeps the case of each word as written but still splits fused keywords ("EndIf" becomes
// "End If") and folds runs of blanks to one.
TEST(LineRules, PreserveCase) {
    const Case cases[] = {
        {"EndProcedure", "End Procedure"},
        {"EndIf", "End If"},
        {"Double   Precision x", "Double Precision x"},
    };
    expect_lines(settings_with(FormatMode::Full, KeywordCase::Preserve), cases);
}

// The component Re is declared in type t, so "x%Re" and "x%Re()" keep that spelling under Upper.
// The undeclared "x%re" in UpperCase became "x%RE".
TEST(LineRules, MembersKeepTheirDeclaredSpelling) {
    const std::string text =
        "module m\n  type t\n    real :: Re\n  end type\ncontains\n  subroutine s(x)\n    type(t) :: x\n"
        "    y = x%Re\n    y = x%Re()\n  end subroutine\nend module\n";
    const std::string out = formatted(text, settings_with(FormatMode::Full, KeywordCase::Upper));
    EXPECT_NE(out.find("y = x%Re\n"), std::string::npos) << out;
    EXPECT_NE(out.find("y = x%Re()\n"), std::string::npos) << out;
}

// Data declared in the module keeps its spelling in the contained subroutine. The same declaration
// in a host subroutine does not count, and "Data = 1" there becomes "DATA = 1".
TEST(LineRules, HostDeclarationsAndUnitNames) {
    const Settings upper = settings_with(FormatMode::Full, KeywordCase::Upper);
    const std::string module_text =
        "module m\n  integer :: Data\ncontains\n  subroutine s\n    Data = 1\n  end subroutine\nend module\n";
    EXPECT_NE(formatted(module_text, upper).find("    Data = 1\n"), std::string::npos);
    const std::string host_text = "subroutine h\n  integer :: Data\ncontains\n  subroutine s\n    Data = 1\n"
                                  "  end subroutine\nend subroutine\n";
    EXPECT_NE(formatted(host_text, upper).find("    DATA = 1\n"), std::string::npos) << formatted(host_text, upper);
}

// Past the statement's first word, a two-word keyword's first word that the
// scope declares is that name: given keyword case where the declaration
// stands, it would give the case steps of the next run another spelling for
// every use. At the statement's start it is the keyword.
TEST(LineRules, ATwoWordKeywordPastTheStatementStartLeavesADeclaredName) {
    // In "real DO CONCURRENT do", DO keeps its spelling and only CONCURRENT is lowered. With
    // "integer :: do" declared, "lbl: DO CONCURRENT" and "10 DO CONCURRENT" still begin their
    // statements after the label, so both lower fully. "IMPLICIT DOUBLE PRECISION" is lowered
    // throughout, and its letter range gets blanks, "a - h".
    const Settings lower = settings_with(FormatMode::NormalizeOnly);
    const Case cases[] = {
        {"module x\nreal DO CONCURRENT do", "module x\nreal DO concurrent do"},
        {"module x\nreal :: Select Case", "module x\nreal :: Select Case"},
        {"module x\ninteger :: do\nlbl: DO CONCURRENT (i=1:2)", "module x\ninteger :: do\nlbl: do concurrent (i=1:2)"},
        {"module x\ninteger :: do\n10 DO CONCURRENT (i=1:2)", "module x\ninteger :: do\n10 do concurrent (i=1:2)"},
        {"module x\nreal DOUBLE PRECISION", "module x\nreal DOUBLE precision"},
        {"module x\nIMPLICIT DOUBLE PRECISION (a-h)", "module x\nimplicit double precision (a - h)"},
    };
    expect_lines(lower, cases);
}

// An interface body sees no host name, so its header is the one place where
// a procedure named like an intrinsic stands without a declaration in view.
TEST(LineRules, AProcedureNamedLikeAnIntrinsicKeepsItsNameInAnInterfaceBody) {
    // Scale and Max are named like intrinsics and stand in interface bodies with no declaration of
    // them in view.
    const std::string text = "program p\ninterface\npure subroutine Scale(a, n)\ninteger, intent(in) :: n\n"
                             "real, intent(inout) :: a(n)\nend subroutine\nreal function Max(x)\nreal :: x\n"
                             "end function\nend interface\nreal :: a(3)\ncall Scale(a, 3)\nend\n";
    const std::string once = formatted(text, settings_with(FormatMode::NormalizeOnly));
    EXPECT_NE(once.find("pure subroutine Scale(a, n)\n"), std::string::npos) << once;
    EXPECT_NE(once.find("real function Max(x)\n"), std::string::npos) << once;
    // A second run over the first run's output must return it unchanged.
    EXPECT_EQ(formatted(once, settings_with(FormatMode::NormalizeOnly)), once);
}

TEST(LineRules, AComponentAfterAContinuedPercentKeepsItsCase) {
    // The string 'ab&...&c' is continued, and so is the component reference "p%& ... &max". Under
    // Upper, max after the continued percent must stay lower case.
    const std::string text = "x = f('ab&\n&c', p%&\n&max)\n";
    const std::string out = formatted(text, settings_with(FormatMode::Full, KeywordCase::Upper));
    EXPECT_NE(out.find("&max)"), std::string::npos) << out;
}

TEST(LineRules, WriteSpacingAlone) {
    // The rule alone only puts a blank after the closing parenthesis of the control list when code
    // follows it. A comment or "&" right after gets none. The nested "f(1)" does not end the list
    // early, and the commas keep their spacing.
    EXPECT_EQ(write_spacing_rule("write(*,*)x", TokenizerState{}), "write(*,*) x");
    EXPECT_EQ(write_spacing_rule("write(*,*)! done", TokenizerState{}), "write(*,*)! done");
    EXPECT_EQ(write_spacing_rule("write(*,*)&", TokenizerState{}), "write(*,*)&");
    EXPECT_EQ(write_spacing_rule("write(*,f(1))x", TokenizerState{}), "write(*,f(1)) x");
}

// The empty parentheses after a subroutine name go only when nothing but a comment follows. The
// blank before them stays, so "subroutine s ( )" becomes "subroutine s " with a trailing blank. An
// END statement, and a header continued onto a bind(c) line, keep them.
TEST(LineRules, EmptySubroutineArgumentsGoOnlyWhereNothingFollows) {
    const Case cases[] = {
        {"subroutine s ( )", "subroutine s "},
        {"subroutine t() ! c", "subroutine t ! c"},
        {"subroutine cb() bind(c)", "subroutine cb() bind(c)"},
        {"end subroutine s()", "end subroutine s()"},
        {"subroutine t() &\n  bind(c)", "subroutine t() &\n  bind(c)"},
    };
    expect_lines(settings_with(FormatMode::NormalizeOnly), cases);
}

// Every two-word keyword and each pair of the case rule's gap rule, written
// in mixed case with blanks and a tab between its words, keeps one blank
// there, at the line's start and after a `;`.
TEST(LineRules, EveryKeywordPairGetsOneBlank) {
    // Each pair is written with capitalised words, so the check below sees whether the words stay
    // apart, not how they are cased.
    const std::pair<std::string_view, std::string_view> pairs[] = {
        {"Abstract", "Interface"}, {"Change", "Team"},    {"Class", "Default"},  {"Class", "Is"},
        {"Do", "Concurrent"},      {"Double", "Precision"}, {"Event", "Post"},   {"Event", "Wait"},
        {"Fail", "Image"},         {"Form", "Team"},      {"Impure", "Elemental"}, {"Pure", "Elemental"},
        {"Rank", "Default"},       {"Select", "Case"},    {"Select", "Rank"},    {"Sync", "All"},
        {"Sync", "Images"},        {"Sync", "Memory"},    {"Sync", "Team"},      {"Type", "Default"},
        {"Type", "Is"},            {"Enumeration", "Type"}, {"Notify", "Wait"},
    };
    const Settings settings = settings_with(FormatMode::NormalizeOnly);
    for (const auto& [first, second] : pairs) {
        // Both the expected pair and the output are passed through fold_ascii, so only the single
        // blank between the words is compared, not their case.
        const std::string expected = fold_ascii(first) + " " + fold_ascii(second);
        for (const std::string_view before : {"", "x = 1; "}) {
            // Two blanks, a tab and a blank stand between the words. Each pair goes through joined
            // twice, once alone and once after "x = 1; ".
            const std::string text = std::string(before) + std::string(first) + "  \t " + std::string(second);
            const std::string out = fold_ascii(joined(text, settings));
            EXPECT_NE(out.find(expected), std::string::npos) << text << " -> " << out;
        }
    }
}

// In "operator(/)" the slash is an operator name, so no "(/ ... /)" constructor is read and no
// brackets appear. "operator( / )" only loses its inner blanks. A real "(/ /)" still becomes "[]".
TEST(LineRules, SlashOperatorNamesAreNoArrayConstructors) {
    const Case cases[] = {
        {"interface operator(/)", "interface operator(/)"},
        {"public :: operator( / )", "public :: operator(/)"},
        {"generic :: operator(/) => div", "generic :: operator(/) => div"},
        {"x = (/ /)", "x = []"},
    };
    expect_lines(settings_with(FormatMode::NormalizeOnly), cases);
}

TEST(LineRules, MacroNamesAreNeverRewritten) {
    const Settings upper = settings_with(FormatMode::Full, KeywordCase::Upper);
    const Settings lower = settings_with(FormatMode::Full);
    // Because REAL is #defined, "REAL :: x" keeps its case in lower mode, including after a
    // semicolon. ENDDO is not split, and with go defined, "go to 10" is not fused to GOTO, though
    // "to" still becomes TO.
    EXPECT_EQ(formatted("#define REAL real(8)\nREAL :: x\n", lower), "#define REAL real(8)\nREAL :: x\n");
    EXPECT_EQ(formatted("#define REAL real(8)\ninteger :: n; REAL :: x\n", lower),
              "#define REAL real(8)\ninteger :: n; REAL :: x\n");
    EXPECT_EQ(formatted("#define ENDDO end do\nENDDO\n", lower), "#define ENDDO end do\nENDDO\n");
    EXPECT_EQ(formatted("#define go stop\ngo to 10\n", upper), "#define go stop\ngo TO 10\n");
    ProjectContext project = new_project_context();
    // size and common are recorded as macro names in the project context. Under Upper, "size(a)",
    // the component "x%size" and "common/blk/x" keep every byte, even the blanks otherwise set
    // around /blk/.
    record_spelling(project.macro_names, "size");
    record_spelling(project.macro_names, "common");
    const Case cases[] = {
        {"n = size(a)", "n = size(a)"},
        {"common/blk/x", "common/blk/x"},
        {"x%size = 1", "x%size = 1"},
    };
    expect_lines(upper, cases, project);
}

// cpp matches names by case: a word it may know keeps its spelling, the
// word inside a dotted operator too, and where a header of the text was not
// read any word may be its macro. Blanks are still set.
TEST(LineRules, WordsThePreprocessorMayKnowKeepTheirSpelling) {
    const Settings upper = settings_with(FormatMode::NormalizeOnly, KeywordCase::Upper);
    const Settings lower = settings_with(FormatMode::NormalizeOnly);
    // The struct holds a reference to Settings; upper and lower outlive the loop that reads it.
    const struct {
        const char* input;
        const Settings& settings;
        const char* expected;
    } cases[] = {
        {"#define NONE 0\nimplicit none\n", upper, "#define NONE 0\nIMPLICIT none\n"},
        {"#define NONE 0\nIMPLICIT NONE\n", lower, "#define NONE 0\nimplicit NONE\n"},
        {"#define EQ ==\nif(a.eq.b)x=1\n", upper, "#define EQ ==\nIF (a .eq. b) x = 1\n"},
        {"#define AND .or.\nif(a.AND.b)x=1\n", lower, "#define AND .or.\nif (a .AND. b) x = 1\n"},
        {"#include <params.h>\nif(a.EQ.b)then\nx=size(y)\nendif\ncommon/blk/z\n", upper,
         "#include <params.h>\nif (a .EQ. b) then\nx = size(y)\nendif\ncommon/blk/z\n"},
        {"#include \"params.h\"\nimplicit none\nx=1.0e5.and..true.\n", upper,
         "#include \"params.h\"\nimplicit none\nx = 1.0E5 .and. .true.\n"},
        // Without a header, the same lines.
        {"if(a.EQ.b)then\nx=size(y)\nendif\n", upper, "IF (a == b) THEN\nx = SIZE(y)\nEND IF\n"},
    };
    // #define NONE and #define EQ keep those words as written, and ".eq." stays dotted, only
    // spaced. After an #include, words such as EQ, size and endif keep their spelling, and
    // "common/blk/z" gets no blanks. 1.0e5 still becomes 1.0E5, because a number is no word a
    // macro could name. Without the header, the same lines are converted in full.
    for (const auto& c : cases) EXPECT_EQ(formatted(c.input, c.settings), c.expected) << c.input;
}

TEST(LineRules, DirectiveAndDocumentationCommentsStay) {
    // Directive prefixes and documentation markers. Each must stay byte for byte, alone and after
    // code, and is_plain_comment must reject each of them.
    const char* comments[] = {"!pgi$ ivdep", "!nec$ ivdep", "!acc$ x", "!omp$ x", "!cdir$ x", "!ibm* x", "!DIR$ x",
                              "!gcc$ x",     "!dec$ x",     "!> doc", "!< doc", "!* x",    "!!   x",  "!$omp parallel"};
    const Settings settings = settings_with(FormatMode::Full);
    for (const char* comment : comments) {
        const std::string alone = std::string(comment) + "\n";
        EXPECT_EQ(formatted(alone, settings), alone);
        const std::string after_code = "x = 1 " + std::string(comment) + "\n";
        EXPECT_EQ(formatted(after_code, settings), after_code);
        EXPECT_FALSE(is_plain_comment(comment)) << comment;
    }
    // A lone "!" and an indented "! note" are plain comments. "!pgi ivdep" is plain too, because
    // it lacks the "$" of its directive form. A comment after code and the empty string are not.
    EXPECT_TRUE(is_plain_comment("!"));
    EXPECT_TRUE(is_plain_comment("  ! note"));
    EXPECT_TRUE(is_plain_comment("!pgi ivdep"));
    EXPECT_FALSE(is_plain_comment("x = 1 ! note"));
    EXPECT_FALSE(is_plain_comment(""));
}

TEST(LineRules, PlainCommentNeighbours) {
    // Two plain comments in a row keep their inner blanks. A single one collapses to "! text",
    // even between a "!$" directive line and a "!!" documentation comment.
    const Settings settings = settings_with(FormatMode::Full);
    EXPECT_EQ(formatted("!   a\n!   b\n", settings), "!   a\n!   b\n");
    EXPECT_EQ(formatted("!   text\n", settings), "! text\n");
    EXPECT_EQ(formatted("!$omp parallel\n!   text\n!!   doc\n", settings), "!$omp parallel\n! text\n!!   doc\n");
}

TEST(LineRuleDriver, EdgeCasesOfTheBuffer) {
    const Settings settings = settings_with(FormatMode::Full);
    // An empty document stays empty.
    EXPECT_EQ(formatted("", settings), "");
    // A preprocessor line ends the continuation for the rules, and is never
    // rewritten itself.
    EXPECT_EQ(formatted("call f(a, &\n  key = 1)\n", settings), "call f(a, &\n  key=1)\n");
    // Without the #if line, "key = 1" on the continuation tightens to "key=1"; with it, the line
    // stays spaced. The directive keeps its double blank and its dotted .EQ.
    EXPECT_EQ(formatted("call f(a, &\n#if  (A .EQ. B)\n  key = 1)\n", settings),
              "call f(a, &\n#if  (A .EQ. B)\n  key = 1)\n");
    // A comment line between continuation lines keeps the continuation facts.
    const Settings upper = settings_with(FormatMode::Full, KeywordCase::Upper);
    // "unit" after the comment line stays lower under Upper, read as one more name in the
    // declaration list.
    EXPECT_EQ(formatted("integer :: a, &\n! c\n  unit\n", upper), "INTEGER :: a, &\n! c\n  unit\n");
    // A "!$" line keeps its prefix byte for byte.
    EXPECT_EQ(formatted("   !$ x=1\n", settings), "   !$ x = 1\n");
    EXPECT_EQ(formatted("!$\tcall f( a )\n", settings), "!$\tcall f(a)\n");
}

// `name=` after a comma inside brackets is tight on the joined statement; a
// line that starts after that comma, inside a bracket an earlier line left
// open (a `[` too, in any statement), reads it the same, or a wrap would
// space it on the next run.
TEST(LineRuleDriver, KeywordEqualsAtTheStartOfALineAfterACarriedComma) {
    const Settings settings = settings_with(FormatMode::NormalizeOnly);
    const struct {
        const char* continued;
        const char* expected;
    } cases[] = {
        {"y = a[b, &\n  stat = s]", "y = a[b, &\n  stat=s]"},
        {"y = [b, &\n  c = 1]", "y = [b, &\n  c=1]"},
        {"x = max(a[b, &\n  i = n)]", "x = max(a[b, &\n  i=n)]"},
        {"y = a[b, &\n  & stat = s]", "y = a[b, &\n  & stat=s]"},
        {"real :: a(2) = [b, &\n  c = 1]", "real :: a(2) = [b, &\n  c=1]"},
        // Outside every bracket an `=` there stays an assignment's.
        {"call s(b) + &\n  d = 1", "call s(b) + &\n  d = 1"},
    };
    for (const auto& c : cases) {
        // Each continued case must come out as expected in one run and stay unchanged on a second.
        const std::string once = formatted(std::string(c.continued) + "\n", settings);
        EXPECT_EQ(once, std::string(c.expected) + "\n") << c.continued;
        EXPECT_EQ(formatted(once, settings), once) << c.continued;
        std::string one_line = c.expected;
        const std::size_t cut = one_line.find(" &\n");
        // One-line form: the text is cut at " &\n", and the blanks and ampersands that follow are
        // skipped before joining with a single blank. For example, "y = a[b, &\n  & stat=s]"
        // becomes "y = a[b, stat=s]".
        one_line = one_line.substr(0, cut) + " " + one_line.substr(one_line.find_first_not_of(" &", cut + 3));
        // The joined statement must already be in its final form, so the line-by-line and joined
        // readings agree on "name=".
        EXPECT_EQ(joined(one_line, settings), one_line) << c.continued;
    }
}

// The statement's facts end at a preprocessor line, a string that runs on
// past it does not: its text is no code to re-case.
TEST(LineRuleDriver, AStringRunsOnPastAPreprocessorLine) {
    const Settings upper = settings_with(FormatMode::NormalizeOnly, KeywordCase::Upper);
    const char* texts[] = {
        "x = ' a&\n#if defined(A)\ncontains'\n#endif\n",
        "x = ' a&\n! note\n#else\n  &contains' // 'b'\n",
        "!$ x = ' a&\n#if defined(A)\n!$&contains'\n",
    };
    // Each text stays byte for byte, and "contains" inside the string carried past the directive
    // is not raised to upper case.
    for (const char* text : texts) EXPECT_EQ(formatted(text, upper), text);
    // After a closed string, the directive is followed by ordinary code, and "end do" becomes "END
    // DO".
    EXPECT_EQ(formatted("x = 'a'\n#if A\nend do\n", upper), "x = 'a'\n#if A\nEND DO\n");
}

// A continuation line begins no statement: a name spelled like a fused
// keyword there stays one word, or the program would no longer compile.
TEST(LineRuleDriver, AFusedKeywordOnAContinuationLineIsAName) {
    const char* texts[] = {
        "call f(a, &\nendif)\n",
        "x = a + &\n  enddo*2\n",
        "call f(a, &\n  &endif, b)\n",
        "!$ call f(a, &\n!$ endif)\n",
    };
    // All four texts must stay unchanged in each of the three modes.
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly, FormatMode::Full}) {
        for (const char* text : texts) EXPECT_EQ(formatted(text, settings_with(mode)), text) << text;
    }
    const Settings upper = settings_with(FormatMode::NormalizeOnly, KeywordCase::Upper);
    // The "endif" on the continuation becomes ENDIF, still one word, while the one that begins its
    // own statement becomes "END IF".
    EXPECT_EQ(formatted("call f(a, &\nendif)\nendif\n", upper), "CALL f(a, &\nENDIF)\nEND IF\n");
}

// Ordinary and "!$" lines each carry their own open string. A "!$" line
// that does not go on with '&' leaves the string carried to it for a later
// "!$" line and is code from its start; an ordinary line takes up the string
// of the ordinary line before it whatever "!$" lines stand between.
TEST(LineRuleDriver, EachKindOfLineCarriesItsOwnString) {
    const Settings settings = settings_with(FormatMode::Full);
    // Some cases: a "!$" line that does not begin with "&" is formatted as code, "if (a == b)",
    // even while an earlier "!$" string is open. "!$ & a,b'" takes up that string and stays as
    // written. Between ordinary lines of a string, a "!$" line is still formatted. Keyword
    // arguments before a continued string tighten ("x='a&"), while the string's text on the next
    // line is left alone.
    const Case cases[] = {
        {"!$ x = 'a&\n!$ y = 'a,b'", "!$ x = 'a&\n!$ y = 'a,b'"},
        {"!$ x = 'a&\n!$ if(a.eq.b) y = 1", "!$ x = 'a&\n!$ if (a == b) y = 1"},
        {"!$ x = 'a&\ns = 'b&\n   c'\n!$ x = 'a,b &\n  & c'", "!$ x = 'a&\ns = 'b&\n   c'\n!$ x = 'a,b &\n  & c'"},
        {"!$ x = 'a&\ns = 'b&\n   c'\n!$ call f( 1,2 )", "!$ x = 'a&\ns = 'b&\n   c'\n!$ call f(1, 2)"},
        {"!$ x = 'a&\n!$ y = 1\n!$ & a,b'", "!$ x = 'a&\n!$ y = 1\n!$ & a,b'"},
        {"s = 'b&\n!$ if(a.eq.b) y = 1\n a,b'", "s = 'b&\n!$ if (a == b) y = 1\n a,b'"},
        {"s = 'b&\n!$ x = 'a&\n a,b'\n!$ & c,d'", "s = 'b&\n!$ x = 'a&\n a,b'\n!$ & c,d'"},
        {"call f(x = 'a&\ns = 'b&\n   c')", "call f(x='a&\ns = 'b&\n   c')"},
        {"call f(x = 1, &\n  y = 'a&\ns = 'b')", "call f(x=1, &\n  y='a&\ns = 'b')"},
    };
    expect_lines(settings, cases);
}

// A continued line reads each word as the joined statement does: outside
// every bracket only once the brackets earlier lines left open are closed.
// Otherwise a wrap, which joins and splits again, would change a word's case
// on the next run.
TEST(LineRuleDriver, AContinuedLineReadsTheEntityListAsTheJoinedStatement) {
    const Settings upper = settings_with(FormatMode::NormalizeOnly, KeywordCase::Upper);
    // Each case pairs a continued declaration or header with the text expected from one Upper run.
    struct Split {
        const char* continued;
        const char* expected;
    };
    const Split cases[] = {
        {"real :: a(n, &\n  m), len", "REAL :: a(n, &\n  m), len"},
        {"real :: a(n, &\n  f(), m), len", "REAL :: a(n, &\n  f(), m), len"},
        {"x = max(a[b, c, &\n  ()(), i=n)]", "x = MAX(a[b, c, &\n  ()(), i=n)]"},
        {"real :: a(n, &\n  m, len)", "REAL :: a(n, &\n  m, LEN)"},
        {"real :: a = f(x, &\n  y), len", "REAL :: a = f(x, &\n  y), len"},
        {"real :: a = &\n  1, len", "REAL :: a = &\n  1, len"},
        {"real :: a(n, &\n  m), then, result", "REAL :: a(n, &\n  m), then, result"},
        {"real :: a = &\n  1, then", "REAL :: a = &\n  1, then"},
        {"real :: a = &\n  len(s)", "REAL :: a = &\n  LEN(s)"},
        {"integer :: k(2) = [1, &\n  2], m = kind(x)", "INTEGER :: k(2) = [1, &\n  2], m = KIND(x)"},
        {"subroutine w :: e(a, &\n  b > 0.0) then", "SUBROUTINE w :: e(a, &\n  b > 0.0) then"},
        {"r%end = &\n  end", "r%end = &\n  END"},
        {"pure subroutine &\n  scale(a, n)", "PURE SUBROUTINE &\n  scale(a, n)"},
        {"character(len=8) &\n  function tag(i)", "CHARACTER(LEN=8) &\n  FUNCTION tag(i)"},
        {"character( &\n  len=8) function tag(i)", "CHARACTER( &\n  LEN=8) FUNCTION tag(i)"},
        {"character( &\n  len=8) function", "CHARACTER( &\n  LEN=8) function"},
    };
    for (const Split& c : cases) {
        const std::string input = std::string(c.continued) + "\n";
        const std::string once = formatted(input, upper);
        EXPECT_EQ(once, std::string(c.expected) + "\n") << c.continued;
        // A second run must leave the first run's output unchanged.
        EXPECT_EQ(formatted(once, upper), once) << c.continued;
        std::string one_line = c.expected;
        const std::size_t cut = one_line.find(" &\n");
        // Only blanks are skipped after the cut here, not ampersands, since no continued line in
        // these cases begins with "&".
        std::size_t resume = cut + 3;
        while (one_line[resume] == ' ') ++resume;
        one_line = one_line.substr(0, cut) + " " + one_line.substr(resume);
        // Blanks outside literals are stripped before the comparison, so only the case of each
        // word has to match between the joined and split readings. In "a(n, &\n  m, len)" LEN is
        // raised inside the open bracket, while in "a(n, &\n  m), len" the bracket has closed and
        // len stays a name.
        EXPECT_EQ(test::strip_blanks_outside_literals(joined(one_line, upper)),
                  test::strip_blanks_outside_literals(one_line))
            << c.continued;
    }
}

// The wrapper breaks a joined statement after SELECT or between the slashes
// of a COMMON block name; the next run reads the pieces line by line and
// must leave them as the rules left the joined statement, in either setting
// of compact-multiplicative. A TYPE that follows no SELECT still loses its
// blank, and a COMMON statement on one line is still spaced.
TEST(LineRuleDriver, APieceOfACutStatementReadsTheWordsAndSlashesBeforeIt) {
    for (const bool compact : {true, false}) {
        Settings settings = settings_with(FormatMode::Full);
        // Each case runs once with compact_multiplicative on and once with it off.
        settings.compact_multiplicative = compact;
        const Case cases[] = {
            {"select &\n  type (s)", "select &\n  type (s)"},
            {"select &\n  & type (v &\n  => x)", "select &\n  & type (v &\n  => x)"},
            {"allocate( &\n  type (point) :: p)", "allocate( &\n  type(point) :: p)"},
            {"common / &\n  blk/ &\n  a", "common / &\n  blk/ &\n  a"},
            {"common /blk/ a, &\n  /b2/ b", "common /blk/ a, &\n  /b2/ b"},
            {"common/blk/x", "common /blk/ x"},
            {"10 common /a/ x, /b/ y", "10 common /a/ x, /b/ y"},
            {"common = a/b", compact ? "common = a/b" : "common = a / b"},
        };
        // Tags every failure with the compact value of this round.
        SCOPED_TRACE(compact);
        expect_lines(settings, cases);
        // The unsplit forms must also pass through joined unchanged.
        for (const char* joined_text : {"select type (v => x)", "common /blk/ a, /b2/ b"}) {
            EXPECT_EQ(joined(joined_text, settings), joined_text);
        }
    }
}

// Control bytes in code become blanks unless the line would read otherwise;
// a form feed before a leading `&` reads the same as a blank.
TEST(LineRuleDriver, ControlBytesInCodeBecomeBlanks) {
    const Settings settings = settings_with(FormatMode::NormalizeOnly);
    // "1 +\f2" becomes "1 + 2". A form feed before a leading "&" becomes one blank. Inside a
    // continued string, or before "#define", it stays, since a blank there would change how the
    // line reads.
    const Case cases[] = {
        {"x = 1 +\f2", "x = 1 + 2"},
        {"x = 1 + &\n\f&2", "x = 1 + &\n &2"},
        {"y = 'a&\n\f&b'", "y = 'a&\n\f&b'"},
        {"\f#define A", "\f#define A"},
    };
    expect_lines(settings, cases);
}

TEST(LineRuleDriver, AnOperatorWrittenOverTwoLinesStaysWhole) {
    const Settings settings = settings_with(FormatMode::Full);
    // The "**" split over two lines loses the blanks on both sides, giving "alpha*&" and "&*2".
    // The "//" loses only the blank after it. The split "<=" keeps its blank after "=".
    EXPECT_EQ(formatted("x = alpha *&\n&* 2\n", settings), "x = alpha*&\n&*2\n");
    EXPECT_EQ(formatted("s = 'a' /&\n&/ 'b'\n", settings), "s = 'a' /&\n&/'b'\n");
    EXPECT_EQ(formatted("l = a <&\n&= b\n", settings), "l = a <&\n&= b\n");
}

TEST(LineRuleDriver, ALineBeyondTheViewIsProcessedWithoutFacts) {
    const Settings settings = settings_with(FormatMode::Full);
    const ProjectContext project = new_project_context();
    const SourceFacts facts;
    Result<SyntaxView, FormatError> view = build_syntax_view("x=1\n");
    ASSERT_TRUE(view.ok());
    const ScopeTree tree = build_scope_tree(*view);
    const CaseContext context{settings, project, facts, *view, tree};
    std::vector<std::string> lines{"x=1", "", "y=2"};
    Result<bool, FormatError> changed = apply_line_rules_to_buffer(lines, context);
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(*changed);
    EXPECT_EQ(lines, (std::vector<std::string>{"x = 1", "", "y = 2"}));
}

// The carry after one line of code, from an empty carry.
LineRuleCarry carry_after(std::string_view line) {
    // A line "  x)" is appended, so a line ending in "&" has a line after it in the view.
    Result<SyntaxView, FormatError> view = build_syntax_view(std::string(line) + "\n  x)\n");
    EXPECT_TRUE(view.ok());
    LineRuleCarry carry;
    const SourceLine& v = view->lines[0];
    const std::string_view code = std::string_view(view->text).substr(v.content_start, v.code_end - v.content_start);
    advance_line_rule_carry(carry, code, v.continues, TokenizerState{}, *view, 0);
    return carry;
}

TEST(LineRuleDriver, OperandBeforeAmpersand) {
    const struct {
        const char* line;
        bool operand;
    } cases[] = {
        {"x = a .and. &", false}, {"x = 1. &", true}, {"x = .true. &", true},
        {"call f(a) &", true},    {"x = a + &", false}, {"x = b_ &", true},
    };
    // Before the "&" an operand ends the text in "1.", ".true.", "f(a)" and "b_". An operator ends
    // it in ".and." and "+".
    for (const auto& c : cases) EXPECT_EQ(carry_after(c.line).operand_before_ampersand, c.operand) << c.line;
}

TEST(LineRuleDriver, OpenBracketKinds) {
    // One entry per bracket still open, outermost first. Round brackets give 1, while "(/" (even
    // written with a blank) and "[" give 0. "a(1)" before the ";" is closed, so only "d(" remains
    // open.
    EXPECT_EQ(carry_after("a(1) = b; c = d(2, &").open_bracket_kinds, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(carry_after("x = (/ 1, &").open_bracket_kinds, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(carry_after("x = ( / 1, &").open_bracket_kinds, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(carry_after("x = [f(1, &").open_bracket_kinds, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_TRUE(carry_after("x = f(1)").open_bracket_kinds.empty());
    // In "integer :: a = 1, &" the double colon is recorded, but the comma after the initializer
    // leaves initializer_seen false. A line ending at "= &" leaves it true.
    const LineRuleCarry declaration = carry_after("integer :: a = 1, &");
    EXPECT_TRUE(declaration.double_colon_seen);
    EXPECT_FALSE(declaration.initializer_seen);
    EXPECT_TRUE(carry_after("integer :: a = &").initializer_seen);
    EXPECT_TRUE(carry_after("y = p%&").ends_with_percent);
}

TEST(LineRuleDriver, TheContextViewsTheCarrysOpenLists) {
    const LineRuleCarry carry = carry_after("x = f(a @ [1, &");
    ASSERT_FALSE(carry.open_bracket_kinds.empty());
    ASSERT_FALSE(carry.open_at_levels.empty());
    Result<SyntaxView, FormatError> view = build_syntax_view("x = f(a @ [1, &\n  2])\n");
    ASSERT_TRUE(view.ok());
    const std::vector<std::string> lines{"x = f(a @ [1, &", "  2])"};
    const LineRuleLineContext context = build_line_rule_context(carry, lines, 1, *view);
    EXPECT_TRUE(std::ranges::equal(context.open_bracket_kinds, carry.open_bracket_kinds));
    EXPECT_TRUE(std::ranges::equal(context.open_at_levels, carry.open_at_levels));
    EXPECT_TRUE(context.continues);
}

TEST(LineRuleDriver, ALineThatEndsItsStatementEmptiesTheCarryButItsLiteral) {
    // Both roads are checked. A line that ends its statement (continues false) with an open quote
    // must leave a carry equal to a default one except for that quote: the open brackets of the
    // earlier line are gone.
    for (const LineRuleRoad road : {LineRuleRoad::Full, LineRuleRoad::Shortcuts}) {
        LineRuleCarry carry = carry_after("x = f(a @ [1, &");
        Result<SyntaxView, FormatError> view = build_syntax_view("y = 'ab&\n");
        ASSERT_TRUE(view.ok());
        const SourceLine& v = view->lines[0];
        const std::string_view code =
            std::string_view(view->text).substr(v.content_start, v.code_end - v.content_start);
        advance_line_rule_carry(carry, code, false, TokenizerState{}, *view, 0, road);
        LineRuleCarry expected;
        expected.tokenizer_state.open_quote = '\'';
        EXPECT_TRUE(carry == expected);
    }
}

TEST(LineRuleDriver, DottedOperatorEnds) {
    const struct {
        const char* text;
        bool operator_end;
    } cases[] = {
        {"a .and.", true},  {"a .eq.", true},     {"x = .true.", false}, {"x = .FALSE.", false},
        {"x = 1.", false},  {".and.", true},    {"and.", false},     {"x = .cross.", true}, {"x = a.", false},
        {"x = ..", false},  {"x = .truex.", true},
    };
    // Each text is checked up to its full length.
    for (const auto& c : cases) {
        const std::string_view text = c.text;
        // ".and.", ".eq." and defined operators such as ".cross." and ".truex." count as dotted
        // operators. The logical literals ".true." and ".FALSE." do not, nor do "1." and "a." with
        // a trailing dot, "and." without a leading dot, or "..".
        EXPECT_EQ(ends_with_dotted_operator(text, text.size()), c.operator_end) << c.text;
    }
    EXPECT_FALSE(ends_with_dotted_operator("a", 1));
    EXPECT_FALSE(ends_with_dotted_operator("", 0));
}

TEST(LineRuleDriver, StatementFactsOfALine) {
    Result<SyntaxView, FormatError> view = build_syntax_view("x = 1; integer :: n\ncall f(a, &\n  b)\n! c\n");
    ASSERT_TRUE(view.ok());
    EXPECT_FALSE(statement_fact_at_line(*view, 0, false).declaration);
    EXPECT_TRUE(statement_fact_at_line(*view, 0, true).declaration);
    EXPECT_TRUE(statement_fact_at_line(*view, 1, false).call_or_keyword_argument);
    EXPECT_TRUE(statement_fact_at_line(*view, 2, true).call_or_keyword_argument);
    // A comment line and an index past the last line both give default StatementFacts.
    EXPECT_EQ(statement_fact_at_line(*view, 3, false), StatementFacts{});
    EXPECT_EQ(statement_fact_at_line(*view, 99, false), StatementFacts{});
}

TEST(LineRuleDriver, AFailedParseLeavesTheDocumentAlone) {
    // The view is rebuilt only when the snapshot is empty; a snapshot there
    // already is used as it is.
    const Settings settings = settings_with(FormatMode::Full);
    const ProjectContext project = new_project_context();
    const SourceFacts facts;
    Document document = document_from_text("x=1\n");
    PassState state{AnalysisSnapshot{}, project, facts, settings};
    // ensure_analysis fills the snapshot before the pass runs.
    ASSERT_TRUE(ensure_analysis(state.analysis, document).ok());
    Result<PassOutcome, FormatError> outcome = run_line_rules_pass(state, document);
    ASSERT_TRUE(outcome.ok());
    // "x=1" is spaced on the first run, and the snapshot is emptied with it.
    EXPECT_EQ(*outcome, PassOutcome::LinesEdited);
    EXPECT_TRUE(state.analysis.empty());
    // On the second run the text is already "x = 1", so the pass reports Unchanged and leaves a
    // filled snapshot.
    outcome = run_line_rules_pass(state, document);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, PassOutcome::Unchanged);
    EXPECT_FALSE(state.analysis.empty());
}

}  // namespace
}  // namespace kelvarine

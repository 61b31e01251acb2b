/*
 * Tests the OpenMP directive passes. The case pass recases sentinels, directive words, clause
 * names and keyword arguments. The spacing pass lays out a directive's body, adding commas between
 * clauses and dropping the leading '&' of continuations. The file also tests two helpers: one
 * tells whether a "!$omp&" line continues anything, and one tells whether code ends with a
 * continuation marker. Each helper below builds a Document from text, runs one pass, and renders
 * the document back to text. The final tests run case, continuation markers and spacing in that
 * order on one document, and check with gfortran that a fixture still compiles afterwards.
 */
#include "transform/passes/openmp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "analysis/project/includes.hpp"
#include "base/ascii.hpp"
#include "source/buffer.hpp"
#include "support/fixtures.hpp"
#include "support/gfortran_check.hpp"
#include "transform/document.hpp"
#include "transform/passes/continuations.hpp"

namespace kelvarine {
namespace {

// The rendered text together with the outcome the pass reported; the outcome starts as Unchanged
// until a run sets it.
struct DirectiveRun {
    std::string text;
    PassOutcome outcome = PassOutcome::Unchanged;
};

// The full overload: it takes a project context and, optionally, per-source facts, with null
// meaning no facts.
DirectiveRun run_case_pass(std::string_view text, const Settings& settings, const ProjectContext& project,
                           const SourceFacts* facts) {
    Document document = document_from_text(text);
    DirectiveRun run;
    run.outcome = normalize_openmp_directives(document, settings, project, facts);
    run.text = render_document(document);
    return run;
}

// Runs with a fresh project context and no source facts, so no macro names are known.
DirectiveRun run_case_pass(std::string_view text, const Settings& settings = Settings{}) {
    return run_case_pass(text, settings, new_project_context(), nullptr);
}

// The spacing pass takes only the settings; it needs no project context or source facts.
DirectiveRun run_spacing_pass(std::string_view text, const Settings& settings = Settings{}) {
    Document document = document_from_text(text);
    DirectiveRun run;
    run.outcome = normalize_directive_spacing(document, settings);
    run.text = render_document(document);
    return run;
}

// The three directive and marker steps in their order: directive case, then
// the markers and the directive layout, the markers reading the line records
// of the text as it was before.
std::string run_directive_steps(std::string_view text, const Settings& settings = Settings{}) {
    Document document = document_from_text(text);
    // The snapshot and buffer are made before any step edits the document, so the marker step's
    // line records describe the unedited text.
    const std::string analysed = document_lf_text(document);
    const auto buffer = source_buffer_new(analysed);
    EXPECT_TRUE(buffer.ok());
    // The outcomes of the three steps are dropped; only the final rendered text is compared.
    normalize_openmp_directives(document, settings, new_project_context(), nullptr);
    normalize_continuation_markers(document, buffer->lines);
    normalize_directive_spacing(document, settings);
    return render_document(document);
}

struct TextCase {
    const char* name;
    const char* input;
    const char* expected;
};

TEST(OpenMpDirectiveCase, WritesReservedWordsAndClauseKeywordsInTheDirectiveCase) {
    // Clause keyword arguments are upper-cased only before a colon or as the first argument; later
    // arguments, variable lists, deeper parentheses, strings and comments are copied as written. A
    // continued directive carries its clause state onto the "!$omp&" line, but a code line in
    // between ends the directive. A directive that does not continue passes no state on, so the
    // next line's "static" is not read as a schedule argument. Lines that are not directives ("!$
    // ", "! $omp", "!$omparallel") are left alone, as is a word that begins with a digit.
    const TextCase cases[] = {
        {"directive, clauses and keywords", "  !$omp parallel do private(i) schedule(static) default(none)\n",
         "  !$OMP PARALLEL DO PRIVATE(i) SCHEDULE(STATIC) DEFAULT(NONE)\n"},
        {"ompx sentinel", "!$ompx unroll partial\n", "!$OMPX unroll partial\n"},
        {"modifier and kind before the colon, chunk after the comma",
         "!$omp do schedule(monotonic: dynamic, static)\n", "!$OMP DO SCHEDULE(MONOTONIC: DYNAMIC, static)\n"},
        {"only the first argument without a colon", "!$omp do schedule(static, dynamic)\n",
         "!$OMP DO SCHEDULE(STATIC, dynamic)\n"},
        {"keywords named as variables in a list", "!$omp parallel private(shared, none) proc_bind(close)\n",
         "!$OMP PARALLEL PRIVATE(shared, none) PROC_BIND(CLOSE)\n"},
        {"deeper brackets are copied", "!$omp parallel if(f(static)) num_threads(n)\n",
         "!$OMP PARALLEL IF(f(static)) NUM_THREADS(n)\n"},
        {"a named critical section", "!$omp critical (update) hint(2)\n", "!$OMP CRITICAL (update) HINT(2)\n"},
        {"strings and the comment stay", "!$omp critical ('do') ! private do\n",
         "!$OMP CRITICAL ('do') ! private do\n"},
        {"a continued directive keeps its clause state", "!$omp parallel do schedule(&\n!$omp& static)\n",
         "!$OMP PARALLEL DO SCHEDULE(&\n!$OMP& STATIC)\n"},
        {"a line in between ends the directive", "!$omp parallel do schedule(&\nx = 1\n!$omp& static)\n",
         "!$OMP PARALLEL DO SCHEDULE(&\nx = 1\n!$omp& static)\n"},
        {"a directive that does not continue passes nothing on", "!$omp do schedule(\n!$omp static)\n",
         "!$OMP DO SCHEDULE(\n!$OMP static)\n"},
        {"no directive lines", "!$ x = 1\n! $omp do\n!$omparallel\nprint *, 'do'\n",
         "!$ x = 1\n! $omp do\n!$omparallel\nprint *, 'do'\n"},
        {"a digit run is no word", "!$omp do collapse(2) 2do\n", "!$OMP DO COLLAPSE(2) 2do\n"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(run_case_pass(c.input).text, c.expected) << c.name;
}

// "!$omp&" opens a continuation line; where no directive line continues onto
// it, the compiler reads the line as a comment, and it stays a comment.
const TextCase stray_continuations[] = {
    {"alone", "  !$omp& parallel do private(i)\n", "  !$omp& parallel do private(i)\n"},
    {"after a code line", "x = 1\n!$omp& parallel do private(i)\n", "x = 1\n!$omp& parallel do private(i)\n"},
    {"after a directive that does not continue", "!$OMP BARRIER\n!$omp& parallel  private(i)\n",
     "!$OMP BARRIER\n!$omp& parallel  private(i)\n"},
    {"after a stray line that ends with '&'", "!$omp& parallel &\n!$omp& do\n", "!$omp& parallel &\n!$omp& do\n"},
    {"after a code line continued with '&'", "x = 1 + &\n!$omp& do private(i)\n  2\n",
     "x = 1 + &\n!$omp& do private(i)\n  2\n"},
};

// The same stray-line table serves both passes. The last case shows that a comment line between a
// continued directive and its "!$omp&" line does not break the continuation.
TEST(OpenMpDirectiveCase, LeavesAnOmpAmpersandLineThatContinuesNothingAsWritten) {
    for (const TextCase& c : stray_continuations) {
        const DirectiveRun run = run_case_pass(c.input);
        EXPECT_EQ(run.text, c.expected) << c.name;
    }
    EXPECT_EQ(run_case_pass("!$omp& parallel do\n").outcome, PassOutcome::Unchanged);
    // A continuation line after a comment line is one all the same.
    EXPECT_EQ(run_case_pass("!$omp parallel &\n! note\n!$omp& do\n").text, "!$OMP PARALLEL &\n! note\n!$OMP& DO\n");
}

TEST(OpenMpDirectiveCase, FollowsTheCaseSettings) {
    Settings lower;
    lower.openmp_case = false;
    EXPECT_EQ(run_case_pass("!$OMP PARALLEL DO PRIVATE(I) SCHEDULE(STATIC)\n", lower).text,
              "!$omp parallel do private(I) schedule(static)\n");
    Settings upper = lower;
    upper.keyword_case = KeywordCase::Upper;
    EXPECT_EQ(run_case_pass("!$omp parallel do private(i)\n", upper).text, "!$OMP PARALLEL DO PRIVATE(i)\n");
    Settings preserve = lower;
    preserve.keyword_case = KeywordCase::Preserve;
    const DirectiveRun kept = run_case_pass("!$Omp Parallel Do schedule(Static)\n", preserve);
    EXPECT_EQ(kept.text, "!$Omp Parallel Do schedule(Static)\n");
    EXPECT_EQ(kept.outcome, PassOutcome::Unchanged);
}

// Macro names recorded in the project context and in the source facts both keep their spelling.
// The match ignores case: "NOWAIT" protects "nowait" and "Static" protects "static". Other words
// are still recased.
TEST(OpenMpDirectiveCase, LeavesMacroNamesAsWritten) {
    ProjectContext project = new_project_context();
    record_spelling(project.macro_names, "NOWAIT");
    SourceFacts facts;
    record_spelling(facts.macro_names, "Static");
    const DirectiveRun run =
        run_case_pass("!$omp do schedule(static) nowait\n!$omp end do\n", Settings{}, project, &facts);
    EXPECT_EQ(run.text, "!$OMP DO SCHEDULE(static) nowait\n!$OMP END DO\n");
}

// To cpp the sentinel's letters and a directive's words are words: where a
// header of the text was not read, any of them may be its macro.
TEST(OpenMpDirectiveCase, LeavesEveryDirectiveOfATextIncludingAHeaderNotRead) {
    const std::string text = "#include \"omp_names.h\"\n!$omp do schedule(static) nowait\n!$omp end do\n";
    // The facts come from a path with the .F90 extension and from this text. Because the include
    // is not read, headers_read stays false and every directive of the text is left as written.
    const SourceFacts facts = facts_for_source(std::string_view("src/u.F90"), text).value();
    const DirectiveRun run = run_case_pass(text, Settings{}, new_project_context(), &facts);
    EXPECT_EQ(run.text, text);
    EXPECT_EQ(run.outcome, PassOutcome::Unchanged);
    // Read, the header names no macro here: the directives are recased.
    SourceFacts read = facts;
    // Marking the header as read, with no macro recorded from it, lets every word be recased.
    read.headers_read = true;
    EXPECT_EQ(run_case_pass(text, Settings{}, new_project_context(), &read).text,
              "#include \"omp_names.h\"\n!$OMP DO SCHEDULE(STATIC) NOWAIT\n!$OMP END DO\n");
}

TEST(OpenMpDirectiveCase, ReportsWhetherItChangedALine) {
    EXPECT_EQ(run_case_pass("!$OMP BARRIER\n").outcome, PassOutcome::Unchanged);
    EXPECT_EQ(run_case_pass("!$omp barrier\n").outcome, PassOutcome::LinesEdited);
    EXPECT_EQ(run_case_pass("x = 1\n").outcome, PassOutcome::Unchanged);
}

// A run of blanks between a closing parenthesis and the next clause becomes ", ". There is no
// comma before a clause without arguments, and none where no blank follows. A blank between a
// clause name and its '(' is kept. The body gets one blank after the sentinel, and an empty body
// still gets that blank. The leading '&' of a continuation becomes that blank unless another '&'
// follows. Comments and strings are not touched, and a "!$ " conditional-compilation line is not a
// directive.
TEST(DirectiveSpacing, LaysOutTheBodyAfterTheSentinel) {
    const TextCase cases[] = {
        {"a comma between clauses with arguments", "!$OMP PARALLEL DO PRIVATE(i)   SCHEDULE (STATIC)\n",
         "!$OMP PARALLEL DO PRIVATE(i), SCHEDULE (STATIC)\n"},
        {"no comma before a clause without arguments", "!$omp do private(i) nowait\n",
         "!$omp do private(i) nowait\n"},
        {"no comma when no blank follows the parenthesis", "!$omp do private(i)shared(j)\n",
         "!$omp do private(i)shared(j)\n"},
        {"one blank after the sentinel", "  !$omp    parallel\n", "  !$omp parallel\n"},
        {"the leading '&' of a continuation goes", "!$omp parallel do &\n!$omp&   private(i)\n",
         "!$omp parallel do &\n!$omp private(i)\n"},
        {"the leading '&' stays before another '&'", "!$omp do &\n!$omp& & private(i)\n",
         "!$omp do &\n!$omp & & private(i)\n"},
        {"the comment stays", "!$omp parallel private(a) ! shared(b)  firstprivate(c)\n",
         "!$omp parallel private(a) ! shared(b)  firstprivate(c)\n"},
        {"an empty body leaves one blank", "!$omp\n", "!$omp \n"},
        {"strings are data", "!$omp error at(execution) message(\"f(x)  g(y)\")  severity(warning)\n",
         "!$omp error at(execution), message(\"f(x)  g(y)\"), severity(warning)\n"},
        {"not a directive", "!$ call f(a)   g(b)\n", "!$ call f(a)   g(b)\n"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(run_spacing_pass(c.input).text, c.expected) << c.name;
}

TEST(DirectiveSpacing, LeavesAnOmpAmpersandLineThatContinuesNothingAsWritten) {
    for (const TextCase& c : stray_continuations) {
        const DirectiveRun run = run_spacing_pass(c.input);
        EXPECT_EQ(run.text, c.expected) << c.name;
    }
    EXPECT_EQ(run_spacing_pass("!$omp& parallel do\n").outcome, PassOutcome::Unchanged);
    // A continuation line after a comment line is one all the same.
    EXPECT_EQ(run_spacing_pass("!$omp parallel &\n! note\n!$omp&   do\n").text, "!$omp parallel &\n! note\n!$omp do\n");
}

// The walk goes back over blank and comment lines to the previous line. The "!$omp&" line is stray
// unless that previous line is a directive ending with '&': a code line ending with '&', or a
// stray line ending with '&', opens nothing. A blank after the sentinel makes a directive, not a
// continuation, and other sentinels such as "!$acc&" and "!$&" are never stray.
TEST(IsStrayDirectiveContinuation, FollowsTheDirectiveBackOverCommentLines) {
    struct Case {
        std::vector<std::string> lines;
        bool stray;
    };
    const Case cases[] = {
        {{"!$omp& do"}, true},
        {{"  !$OMPX&do"}, true},
        {{"x = 1 &", "!$omp& do"}, true},
        {{"!$omp parallel", "!$omp& do"}, true},
        {{"!$omp& parallel &", "!$omp& do"}, true},
        {{"!$omp parallel &", "!$omp& do"}, false},
        {{"!$omp parallel &", "", "! note", "!$omp& do"}, false},
        {{"!$omp parallel &", "!$omp& do &", "!$omp& private(i)"}, false},
        {{"!$omp parallel &", "x = 1", "!$omp& do"}, true},
        {{"!$omp & do"}, false},  // a blank after the sentinel opens a directive
        {{"!$omp do"}, false},
        {{"!$acc& kernels"}, false},
        {{"!$& x = 1"}, false},
    };
    for (const Case& c : cases) {
        // The line checked is always the last of the case; the earlier lines are its context.
        EXPECT_EQ(is_stray_directive_continuation(c.lines, c.lines.size() - 1), c.stray) << c.lines.back();
    }
}

// Declare and depobj directives take no clause commas. This holds across continuation and comment
// lines, and it holds when the directive's first word appears only on the continuation line. The
// next directive is a clause list again. A stray "!$omp&" line after a directive that does not
// continue stays as written.
TEST(DirectiveSpacing, PutsNoClauseCommasIntoDeclareAndDepobjDirectives) {
    const TextCase cases[] = {
        {"declare simd", "!$omp declare simd(f) uniform(n)\n", "!$omp declare simd(f) uniform(n)\n"},
        {"declare reduction",
         "!$omp declare reduction(mx: integer: omp_out = max(omp_out, omp_in)) initializer(omp_priv = 0)\n",
         "!$omp declare reduction(mx: integer: omp_out = max(omp_out, omp_in)) initializer(omp_priv = 0)\n"},
        {"declare variant", "!$omp declare variant(g) match(construct={parallel})\n",
         "!$omp declare variant(g) match(construct={parallel})\n"},
        {"depobj in upper case", "!$OMP DEPOBJ(o) DEPEND(IN: a)\n", "!$OMP DEPOBJ(o) DEPEND(IN: a)\n"},
        {"followed over continuation lines", "!$omp declare simd(f) &\n!$omp& linear(i) uniform(n)\n",
         "!$omp declare simd(f) &\n!$omp linear(i) uniform(n)\n"},
        {"followed over a comment line", "!$omp declare simd(f) &\n! note\n!$omp& linear(i) uniform(n)\n",
         "!$omp declare simd(f) &\n! note\n!$omp linear(i) uniform(n)\n"},
        {"the first word on the continuation", "!$omp &\n!$omp& declare simd(f) uniform(n)\n",
         "!$omp \n!$omp declare simd(f) uniform(n)\n"},
        {"the next directive is a clause list again",
         "!$omp declare simd(f) uniform(n)\n!$omp parallel private(i) shared(j)\n",
         "!$omp declare simd(f) uniform(n)\n!$omp parallel private(i), shared(j)\n"},
        {"a directive that does not continue ends it",
         "!$omp declare simd(f) uniform(n)\n!$omp& parallel private(i) shared(j)\n",
         "!$omp declare simd(f) uniform(n)\n!$omp& parallel private(i) shared(j)\n"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(run_spacing_pass(c.input).text, c.expected) << c.name;
}

// A body that is already laid out reports Unchanged, and so does a code line that has blanks
// between parentheses.
TEST(DirectiveSpacing, ReportsWhetherItChangedALine) {
    EXPECT_EQ(run_spacing_pass("!$omp parallel private(a, b)\n").outcome, PassOutcome::Unchanged);
    EXPECT_EQ(run_spacing_pass("!$omp  parallel\n").outcome, PassOutcome::LinesEdited);
    EXPECT_EQ(run_spacing_pass("x = f(a)   g\n").outcome, PassOutcome::Unchanged);
}

// True when the last non-blank code before any comment is '&'. A '!' inside a string is no
// comment, and a '&' ending a string that is still open counts. A '&' that is the last character
// of a Hollerith constant (3Hab&) is data. "!$ " conditional-compilation code counts as code:
// "!$&" continues, while "!$& x" ends with x.
TEST(TrailingContinuationAmpersand, TellsWhetherTheCodeEndsWithTheMarker) {
    struct Case {
        const char* text;
        bool continues;
    };
    const Case cases[] = {
        {"", false},
        {"   ", false},
        {"parallel do &", true},
        {"parallel do&  \t", true},
        {"parallel do & ! comment", true},
        {"& ! comment", true},
        {"parallel do ! comment &", false},
        {"! comment &", false},
        {"critical ('a&", true},     // the '&' ending a string left open
        {"critical ('a&')", false},  // a closed string
        {"x = 3Hab&", false},        // the '&' ends a Hollerith constant
        {"!$ x = a &", true},
        {"  !$\tx = a &", true},
        {"!$&", true},
        {"!$& x", false},
        {"private(i)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(trailing_continuation_ampersand(c.text), c.continues) << c.text;
}

TEST(DirectiveSteps, GiveTheDirectivesTheirCaseLayoutAndCommas) {
    // Together the steps recase the directive, put a comma between the two clauses, and replace
    // the continuation's leading '&' with a blank.
    EXPECT_EQ(run_directive_steps("program p\n  integer :: i\n  !$omp parallel do private(i) schedule(static)\n"
                                  "  do i = 1, 3\n  end do\n  !$omp end parallel do\nend program p\n"),
              "program p\n  integer :: i\n  !$OMP PARALLEL DO PRIVATE(i), SCHEDULE(STATIC)\n"
              "  do i = 1, 3\n  end do\n  !$OMP END PARALLEL DO\nend program p\n");
    EXPECT_EQ(run_directive_steps("  !$omp parallel do &\n  !$omp& private(i)\n"),
              "  !$OMP PARALLEL DO &\n  !$OMP PRIVATE(i)\n");
    Settings lower;
    lower.openmp_case = false;
    // With openmp_case off the words come out lower case, but the comma is still added.
    EXPECT_EQ(run_directive_steps("  !$OMP PARALLEL DO PRIVATE(i) SCHEDULE(STATIC)\n", lower),
              "  !$omp parallel do private(i), schedule(static)\n");
}

TEST(DirectiveSteps, ClauseCommasFixtureKeepsItsDirectivesAndCompiles) {
    const std::string input = test::read_fixture("openmp/clause_commas.f90");
    const std::string output = run_directive_steps(input);
    // Folded to one ASCII case, the output equals the input, so on this fixture the steps changed
    // only letter case. The check that the texts differ proves that some recasing happened.
    EXPECT_EQ(fold_ascii(output), fold_ascii(input));
    EXPECT_NE(output, input);  // the directives were recased

    // The test stops here if gfortran is missing. The flags come from the fixture's name and text,
    // and they must turn OpenMP on, so that the syntax checks read the directives rather than
    // treating them as comments.
    ASSERT_TRUE(test::gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const test::GfortranFlags flags = test::gfortran_flags_for("clause_commas.f90", input);
    ASSERT_TRUE(flags.openmp);
    const test::GfortranRun before = test::gfortran_syntax("clause_commas.f90", input, flags);
    EXPECT_TRUE(before.accepted) << before.diagnostics;
    const test::GfortranRun after = test::gfortran_syntax("clause_commas.f90", output, flags);
    EXPECT_TRUE(after.accepted) << after.diagnostics;
}

}  // namespace
}  // namespace kelvarine

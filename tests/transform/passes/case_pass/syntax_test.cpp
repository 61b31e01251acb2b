/*
 * These tests exercise the case pass's syntax helpers. They check the compact END words, several
 * token queries over one tokenized line, whether a text calls a function-like macro defined by the
 * text or by the project, and `resolve_token_case` over a two-file fixture project. For the
 * resolver tests, kModule declares names and kUser uses them in other spellings, so each row shows
 * whether a use takes the declared spelling or stays as written. Rows find their statement through
 * a trailing "! @marker" comment, then a token in it by text and occurrence.
 */
#include "transform/passes/case_pass/syntax.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "analysis/scope.hpp"
#include "source/syntax.hpp"
#include "transform/passes/case_pass/case_run.hpp"

namespace kelvarine {
namespace {

// The tokens view their text: keep it alive as long as they are read.
std::vector<LineToken> tokens_of(std::string_view text) {
    // A fresh state for each call means the text is tokenized as a lone line, with no state
    // carried in from any earlier line.
    TokenizerState state;
    return tokenize_line(text, state);
}

// The upper, mixed and lower case rows all give the same lower-case construct word. A word that is
// no END form ("selecttype", "elseif") or whose rest names no construct ("endx") gives nullopt.
TEST(EndCompoundTarget, GivesTheConstructWordOfCompactEnds) {
    EXPECT_EQ(end_compound_target("ENDIF"), "if");
    EXPECT_EQ(end_compound_target("EndBlockData"), "blockdata");
    EXPECT_EQ(end_compound_target("endfile"), "file");
    EXPECT_EQ(end_compound_target("ENDTEAM"), "team");
    EXPECT_EQ(end_compound_target("selecttype"), std::nullopt);
    EXPECT_EQ(end_compound_target("elseif"), std::nullopt);
    EXPECT_EQ(end_compound_target("endx"), std::nullopt);
}

TEST(TokenTests, AnswerOverOneSegment) {
    // The tokens are real(0) ::(1) a(2) ((3) 2(4) )(5) =(6). So the ')' that closes the '(' at
    // index 3 is token 5, and "real :: a(2)" ends just before the '='.
    const std::string text = "real :: a(2) = (/ 1, 2 /), intent b => c";
    const std::vector<LineToken> t = tokens_of(text);
    ASSERT_EQ(t[3].text, "(");
    EXPECT_EQ(next_close_paren_at_depth(t, 3, 0), std::optional<std::size_t>(5));
    EXPECT_EQ(next_close_paren_at_depth(t, 3, 5), std::nullopt);
    EXPECT_TRUE(has_assignment_between(t, 0, t.size()));
    // The end index is exclusive: with 6 as the end, the range covers only "real :: a(2)" and
    // stops before the '=' at index 6.
    EXPECT_FALSE(has_assignment_between(t, 0, 6));
    const std::vector<LineToken> intent = tokens_of("x, intent, INTENT");
    // The range from 1 to 3 holds only ',' and "intent", so no word other than intent is found.
    EXPECT_FALSE(has_non_intent_word_between(intent, 1, 3));
    EXPECT_TRUE(has_non_intent_word_between(intent, 1, 5));  // the test is exact: INTENT is another word
    // The tokens are call(0) s(1) ((2) f(3) ((4) x(5) )(6) ,(7) g(8) )(9). The names s and f come
    // before '(' and count as call-like; g comes before ')' and does not.
    const std::vector<LineToken> call = tokens_of("call s(f(x), g)");
    EXPECT_TRUE(is_call_like(word_neighbours(call, 1)));
    EXPECT_TRUE(is_call_like(word_neighbours(call, 3)));
    EXPECT_FALSE(is_call_like(word_neighbours(call, 8)));
    // A statement label before USE still makes a USE statement. An assignment to a name that
    // merely begins with "use" does not.
    EXPECT_TRUE(is_use_statement(tokens_of("10 USE m")));
    EXPECT_FALSE(is_use_statement(tokens_of("user = 1")));
    // The tokens are call(0) a(1) %(2) b(3) ((4). The name a, followed by '%', gives false; b,
    // after '%' and before '(', gives true. A bare name with nothing after it also gives false.
    const std::vector<LineToken> percent = tokens_of("call a%b(c)");
    EXPECT_FALSE(implicit_check_applies(word_neighbours(percent, 1)));
    EXPECT_TRUE(implicit_check_applies(word_neighbours(percent, 3)));
    EXPECT_FALSE(implicit_check_applies(word_neighbours(tokens_of("call s"), 1)));
}

// Rows of one file: the statement holding the marker, a token of it by text
// and occurrence, and the spelling (none: left as written).
struct TokenRow {
    const char* marker;
    const char* token;
    int occurrence;
    std::optional<std::string> expected;
};

// These are the declared spellings (Geo, DP, IK, Point, Mass, Total) that the kUser rows expect
// their differently spelled uses to take.
const char* const kModule =
    "module Geo\n"
    "  implicit none\n"
    "  integer, parameter :: DP = 8, IK = 4\n"
    "  type :: Point\n"
    "    real :: Mass\n"
    "  end type Point\n"
    "  integer :: Total\n"
    "end module Geo\n";

// Each statement that a row reads carries a "! @name" comment, and marker_line finds its line by
// that name. The names Work and WORK, and main and Main, pair a use with its declaration inside
// this file.
const char* const kUser =
    "program Main\n"
    "  use GEO   ! @use\n"
    "  implicit none\n"
    "  integer(ik) :: N = 3, M   ! @init\n"
    "  real :: x(n), rank(2)   ! @oldstyle\n"
    "  type(POINT) :: p   ! @type\n"
    "  x = 1.0_dp   ! @kind\n"
    "  n = TOTAL + m   ! @use_of\n"
    "  p%MASS = 1.0   ! @member\n"
    "  RANK (2) = 1   ! @rank\n"
    "  call Work(p)   ! @call\n"
    "contains\n"
    "  subroutine WORK(q)\n"
    "    type(point) :: q\n"
    "    select type (Y => q)   ! @select\n"
    "    end select   ! @endselect\n"
    "  end subroutine work   ! @endsub\n"
    "end program main   ! @endprog\n";

// A call of a function-like macro is a name the text's own #define lines or
// the project define, followed by '('; a text and project that define none
// call none.
TEST(CallsFunctionLikeMacro, AnswersByTheNamesTheTextAndTheProjectDefine) {
    const std::string defining = "#define SQ(x) ((x)*(x))\nprogram p\nend program p\n";
    const std::string plain = "program p\nend program p\n";
    // The defining text's own #define line gives SQ; the plain text defines nothing. value()
    // assumes both analyses succeed.
    const SourceFacts own = facts_for_source(std::nullopt, defining).value();
    const SourceFacts none = facts_for_source(std::nullopt, plain).value();
    ProjectContext project_defining = new_project_context();
    // The project stores "cube" in lower case, yet the row "x = CUBE(z)" expects true; the text
    // defines SQ, and "sq(y)" expects true. So a match does not depend on case.
    project_defining.macro_names.emplace("cube", SpellingState{});
    const ProjectContext project_plain = new_project_context();
    // The view and the scope tree are built once from the plain text and shared by every row; only
    // the project and the facts differ between rows.
    const SyntaxView view = build_syntax_view(plain).value();
    const ScopeTree tree = build_scope_tree(view);
    Settings settings;
    struct Row {
        const char* what;
        // Each row holds references to objects declared above, and those objects outlive the loop
        // that reads the rows.
        const ProjectContext& project;
        const SourceFacts& facts;
        const char* text;
        bool expected;
    };
    const Row rows[] = {
        {"nothing defined", project_plain, none, "x = sq(y) + cube(z)", false},
        {"the text defines SQ", project_plain, own, "x = sq(y)", true},
        {"the text's macro without '('", project_plain, own, "x = sq + y", false},
        {"the text's macro, another name called", project_plain, own, "x = f(y)", false},
        {"the project defines CUBE", project_defining, none, "x = CUBE(z)", true},
        {"the project's macro without '('", project_defining, none, "cube = 1", false},
    };
    for (const Row& row : rows) {
        const CaseContext context{settings, row.project, row.facts, view, tree};
        EXPECT_EQ(calls_function_like_macro(context, row.text), row.expected) << row.what;
    }
}

TEST(ResolveTokenCase, ByPositionAndDeclaration) {
    using test::FixtureFile;
    const test::FixtureProject project = test::case_run_project({{"geo.f90", kModule}, {"main.f90", kUser}});
    const test::FixtureSource& source = project.source("main.f90");
    const test::FixtureAnalysis analysis = test::analyse_fixture_source(source);
    Settings settings;
    // The context combines the project-wide context with this source's facts and its own view and
    // scope tree, so lookups can reach both geo.f90 and main.f90.
    const CaseContext context{settings, project.context, *source.facts, analysis.view, analysis.tree};
    const TokenRow rows[] = {
        {"use", "GEO", 1, "Geo"},           // a module name after USE
        {"use", "use", 1, std::nullopt},
        {"init", "N", 1, std::nullopt},     // declared here: stays
        {"init", "M", 1, std::nullopt},
        {"init", "ik", 1, "IK"},            // a kind name in INTEGER( )
        {"oldstyle", "x", 1, std::nullopt}, // declared without '::'... after it too
        {"type", "POINT", 1, "Point"},      // a derived-type name
        {"kind", "dp", 1, "DP"},            // a kind after a number
        {"use_of", "TOTAL", 1, "Total"},
        {"use_of", "n", 1, "N"},
        {"member", "MASS", 1, "Mass"},      // a component after '%'
        {"rank", "RANK", 1, std::nullopt},  // RANK ( ... ) stays, even as an array
        {"call", "Work", 1, "WORK"},
        {"select", "select", 1, std::nullopt},
        {"select", "type", 1, std::nullopt},
        {"endselect", "end", 1, std::nullopt},
        {"endselect", "select", 1, std::nullopt},
        {"endsub", "work", 1, "WORK"},      // a procedure name after END SUBROUTINE
        {"endsub", "subroutine", 1, std::nullopt},
        {"endprog", "main", 1, "Main"},     // a unit name after END PROGRAM
    };
    for (const TokenRow& row : rows) {
        // Each row first locates its statement's line from its marker, then the segment of the
        // analysis at that line, then the index of the wanted token within that segment.
        const std::uint64_t line = test::marker_line(source.text, row.marker);
        const test::FixtureSegment segment = test::fixture_segment_at(analysis, line);
        const std::size_t index = test::fixture_token(segment, row.token, row.occurrence);
        // Every reference of the state absent, as the statement reflow asks.
        EXPECT_EQ(resolve_token_case(segment.tokens, index, line, analysis.index, context, CaseStatementState{}),
                  row.expected)
            << row.marker << " " << row.token;
    }
}

TEST(ResolveTokenCase, WritesTheBindingSlotAtMostOnce) {
    // Each row gets a fresh binding set to None and a fresh empty NameTable, so the variant read
    // afterwards comes only from that one call.
    const test::FixtureProject project = test::case_run_project({{"geo.f90", kModule}, {"main.f90", kUser}});
    const test::FixtureSource& source = project.source("main.f90");
    const test::FixtureAnalysis analysis = test::analyse_fixture_source(source);
    Settings settings;
    const CaseContext context{settings, project.context, *source.facts, analysis.view, analysis.tree};
    const struct {
        const char* marker;
        const char* token;
        std::string binding;
    } rows[] = {
        {"type", "POINT", "ScopeChain"},
        {"kind", "dp", "Declared"},
        {"use_of", "TOTAL", "Declared"},  // not declared here: looked up again project-wide
        {"use_of", "n", "None"},          // found in the file's scopes: no binding
        {"call", "Work", "Declared"},
        {"init", "N", "None"},
        {"use", "GEO", "None"},
    };
    for (const auto& row : rows) {
        const std::uint64_t line = test::marker_line(source.text, row.marker);
        const test::FixtureSegment segment = test::fixture_segment_at(analysis, line);
        const std::size_t index = test::fixture_token(segment, row.token);
        AssociationBinding binding = binding::None{};
        const NameTable results;
        // The state carries a null first member, the results table and the binding slot.
        const CaseStatementState state{nullptr, &results, &binding};
        resolve_token_case(segment.tokens, index, line, analysis.index, context, state);
        // An alternative other than the three tested leaves "None", which is also the answer for
        // the initial binding::None.
        std::string described = "None";
        if (std::holds_alternative<binding::ScopeChain>(binding)) described = "ScopeChain";
        if (std::holds_alternative<binding::Declared>(binding)) described = "Declared";
        if (std::holds_alternative<binding::MemberPath>(binding)) described = "MemberPath";
        EXPECT_EQ(described, row.binding) << row.marker << " " << row.token;
    }
}

}  // namespace
}  // namespace kelvarine

// Rewrap: which statements the author broke are joined onto one line, and
// what the joined line carries in the sequence's step and in the settlement.
#include "transform/passes/rewrap.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "support/pass_documents.hpp"
#include "transform/passes/line_rules/mod.hpp"

namespace kelvarine {
namespace {

Settings rewrap_settings(std::uint64_t line_length = 120) {
    Settings settings;
    settings.mode = FormatMode::Full;
    settings.rewrap = true;
    settings.line_length = line_length;
    return settings;
}

struct Rewrapped {
    PassOutcome outcome = PassOutcome::Unchanged;
    std::string text;
    Document document;
};

// The text after `rewrap_statements` over an analysis of it.
Rewrapped rewrap(const std::string& text, const Settings& settings, bool settlement) {
    Rewrapped result{PassOutcome::Unchanged, {}, document_from_text(text)};
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    const ProjectContext project = new_project_context();
    PassState state{AnalysisSnapshot{}, project, facts, settings};
    EXPECT_TRUE(ensure_analysis(state.analysis, result.document).ok());
    result.outcome = rewrap_statements(result.document, case_context_for(state, result.document), settlement);
    result.text = render_document(result.document);
    EXPECT_EQ(result.outcome == PassOutcome::Unchanged, result.text == text) << text;
    EXPECT_EQ(result.document.endings.size(), result.document.lines.size()) << text;
    return result;
}

struct Case {
    std::string input;
    std::string as_written;  // in the sequence: the joined text, a blank where each line break was
    std::string ruled;       // in the settlement: the joined text after the line rules
    std::uint64_t line_length = 120;
};

TEST(RewrapStatements, JoinsAPlainStatementWithItsFirstLinesIndentation) {
    const Case cases[] = {
        {"x = a + &\n    b\n", "x = a +  b\n", "x = a + b\n"},
        {"  x = a + &\n      b\ny = 1\n", "  x = a +  b\ny = 1\n", "  x = a + b\ny = 1\n"},
        {"\tx = a + &\n b + &\n c\n", "\tx = a +  b +  c\n", "\tx = a + b + c\n"},
        // Longer than the width, but the wrapper can break it: the reflow will.
        {"x = aaaaa + bbbbb + &\n    ccccc + ddddd\n", "x = aaaaa + bbbbb +  ccccc + ddddd\n",
         "x = aaaaa + bbbbb + ccccc + ddddd\n", 20},
        // A leading '&' resumes a string exactly where it stopped.
        {"x = 'abc&\n   &def'\n", "x = 'abcdef'\n", "x = 'abcdef'\n"},
        {"program p\n  call s(a, &\n         b)\nend program p\n", "program p\n  call s(a,  b)\nend program p\n",
         "program p\n  call s(a, b)\nend program p\n"},
        // A string left open on a "!$" line could go on only on a "!$" line.
        {"!$ y = 'abc&\n!$ z = 1\nx = a + &\n    b\n", "!$ y = 'abc&\n!$ z = 1\nx = a +  b\n",
         "!$ y = 'abc&\n!$ z = 1\nx = a + b\n"},
        // A macro call is joined when the whole statement fits.
        {"#define F(x) (x)\ny = F(a) + &\n    b\n", "#define F(x) (x)\ny = F(a) +  b\n",
         "#define F(x) (x)\ny = F(a) + b\n"},
    };
    for (const Case& c : cases) {
        for (const bool settlement : {false, true}) {
            const Rewrapped result = rewrap(c.input, rewrap_settings(c.line_length), settlement);
            EXPECT_EQ(result.outcome, PassOutcome::LinesAddedOrRemoved) << c.input;
            EXPECT_EQ(result.text, settlement ? c.ruled : c.as_written) << c.input << " settlement " << settlement;
        }
    }
}

TEST(RewrapStatements, StatementsTheWrapperWouldNotPlaceKeepTheirLines) {
    const struct {
        std::string input;
        std::uint64_t line_length = 120;
    } cases[] = {
        {"call f(5Habcde, &\n       b)\n"},              // a Hollerith constant
        {"x = a + & ! why\n    b\n"},                   // a trailing comment on the first line
        {"x = a + &\n    b ! why\n"},                   // or on the last
        {"x = a + &\n! between\n    b\n"},              // a comment line inside
        {"!$ x = a + &\n!$   b\n"},                     // "!$" lines
        {"x = a + &\n!$   b\n"},                        // one "!$" line
        {"10 x = a + &\n    b\n"},                      // a statement label
        {"a = 1; b = &\n2\n"},                          // two segments
        {"x = 'abc&\n   def'\n"},                       // a string continued without '&'
        {"x = \"abc&\n   def\" // &\n  'g'\n"},        // the same with the other quote
        {"x = a + b\n"},                                // one line
        {"x = &\n    aaaaaaaaaaaaaaaaaaaaaaaa\n", 12},  // no safe break within the width
        // Too long for one line, and the reflow never breaks a macro call anew.
        {"#define F(x) (x)\ny = F(aaaaa) + &\n    bbbbbb + ccccc\n", 20},
    };
    for (const auto& c : cases) {
        for (const bool settlement : {false, true}) {
            const Rewrapped result = rewrap(c.input, rewrap_settings(c.line_length), settlement);
            EXPECT_EQ(result.outcome, PassOutcome::Unchanged) << c.input;
            EXPECT_EQ(result.text, c.input) << c.input;
        }
    }
}

TEST(RewrapStatements, OnlyTheEligibleStatementsOfATextAreJoined) {
    const std::string text =
        "program p\n  x = a + &\n      b\n  y = 'abc&\n  def'\n  z = c * &\n      d ! kept\n  w = e - &\n"
        "      f\nend program p\n";
    const Rewrapped result = rewrap(text, rewrap_settings(), true);
    EXPECT_EQ(result.outcome, PassOutcome::LinesAddedOrRemoved);
    EXPECT_EQ(result.text,
              "program p\n  x = a + b\n  y = 'abc&\n  def'\n  z = c * &\n      d ! kept\n  w = e - f\n"
              "end program p\n");
}

// In the sequence the line rules run over the whole text afterwards; in the
// settlement the joined line is the only place they can still reach.
TEST(RewrapStatements, TheStepJoinsTheTextAsWrittenTheSettlementTheRuledText) {
    const std::string text = "X=A+&\n  B .EQ. C\n";
    EXPECT_EQ(rewrap(text, rewrap_settings(), false).text, "X=A+ B .EQ. C\n");
    EXPECT_EQ(rewrap(text, rewrap_settings(), true).text, "X = A + B == C\n");
}

TEST(RewrapStatements, AJoinedLineStandsForTheFirstLineItReplaces) {
    Document document = document_from_text("a = 1\nx = a + &\n    b\ny = 1\n");
    document.keep_line_endings = true;
    const Settings settings = rewrap_settings();
    const std::string text = render_document(document);
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    const ProjectContext project = new_project_context();
    PassState state{AnalysisSnapshot{}, project, facts, settings};
    ASSERT_TRUE(ensure_analysis(state.analysis, document).ok());
    EXPECT_EQ(rewrap_statements(document, case_context_for(state, document), false),
              PassOutcome::LinesAddedOrRemoved);
    EXPECT_EQ(test::line_texts(document.lines), (std::vector<std::string>{"a = 1", "x = a +  b", "y = 1"}));
    EXPECT_EQ(document.source_lines, (std::vector<std::uint64_t>{0, 1, 3}));
    EXPECT_FALSE(document.keep_line_endings);
}

TEST(RunRewrapStep, KeepsTheAnalysisOnlyWhenNothingWasJoined) {
    const struct {
        std::string input;
        PassOutcome outcome;
        bool analysis_kept;
    } cases[] = {
        {"x = a + b\ny = 'abc&\n   def'\n", PassOutcome::Unchanged, true},
        {"x = a + &\n    b\n", PassOutcome::LinesAddedOrRemoved, false},
    };
    for (const auto& c : cases) {
        Document document = document_from_text(c.input);
        const Settings settings = rewrap_settings();
        const SourceFacts facts = facts_for_source(std::nullopt, c.input).value();
        const ProjectContext project = new_project_context();
        PassState state{AnalysisSnapshot{}, project, facts, settings};
        Result<PassOutcome, FormatError> outcome = run_rewrap_step(state, document);
        ASSERT_TRUE(outcome.ok()) << c.input;
        EXPECT_EQ(*outcome, c.outcome) << c.input;
        EXPECT_EQ(!state.analysis.empty(), c.analysis_kept) << c.input;
    }
}

// The lines the rewrap joined stand for the first line of each statement:
// the line rules after it ask the facts about the second subroutine, where
// COUNT is the intrinsic, not about the line of the first one that now has
// its number.
TEST(RunRewrapStep, TheLineRulesAfterItAskTheLinesTheFactsDescribe) {
    std::string text = "subroutine first\n  integer :: Count(3)\n";
    for (int i = 0; i < 8; ++i) text += "  Count(1) = &\n    " + std::to_string(i) + "\n";
    text += "end subroutine first\nsubroutine second\n  logical :: m(3)\n  n = COUNT(m)\nend subroutine second\n";
    Document document = document_from_text(text);
    const Settings settings = rewrap_settings();
    const SourceFacts facts = facts_for_source(std::nullopt, text).value();
    const ProjectContext project = new_project_context();
    PassState state{AnalysisSnapshot{}, project, facts, settings};
    ASSERT_EQ(run_rewrap_step(state, document).value(), PassOutcome::LinesAddedOrRemoved);
    ASSERT_EQ(document.lines[13], "  n = COUNT(m)");
    ASSERT_TRUE(run_line_rules_pass(state, document).ok());
    EXPECT_EQ(document.lines[2], "  Count(1) = 0");
    EXPECT_EQ(document.lines[13], "  n = count(m)");
}


// The line rules after the rewrap step over the joined lines only give those
// lines what the whole-text pass gives them and leave every other line as it
// stands; a joined line the driver would reach with a continued statement
// carried (no rewrap joins one there) has the whole text ruled instead.
TEST(RunJoinedLineRules, RulesTheJoinedLinesAsTheWholeTextPassDoes) {
    struct JoinedCase {
        std::string text;
        std::vector<std::uint64_t> joined;
        bool whole;  // the whole text is ruled
    };
    const JoinedCase cases[] = {
        {"X=1\ny=a+b\nZ=2\n", {1}, false},
        {"program p\nX=1\n  if(a.EQ.b)Y=A+B\n! keep\nZ=MAX(1,2)\nend program p\n", {2, 4}, false},
        // The literal left open on the line before is carried into the joined line.
        {"print *, 'abc\ny=a+b\n", {1}, false},
        {"#define M 1\ny=a+b\nZ=2\n", {1}, false},
        {"x=a+&\n b\nZ=2\n", {1}, true},
    };
    const Settings settings = rewrap_settings();
    const ProjectContext project = new_project_context();
    for (const JoinedCase& c : cases) {
        const SourceFacts facts = facts_for_source(std::nullopt, c.text).value();
        Document whole = document_from_text(c.text);
        PassState whole_state{AnalysisSnapshot{}, project, facts, settings};
        ASSERT_TRUE(run_line_rules_pass(whole_state, whole).ok()) << c.text;
        Document joined = document_from_text(c.text);
        PassState state{AnalysisSnapshot{}, project, facts, settings};
        const Result<PassOutcome, FormatError> outcome = run_joined_line_rules(state, joined, c.joined);
        ASSERT_TRUE(outcome.ok()) << c.text;
        const Document original = document_from_text(c.text);
        bool changed = false;
        for (std::size_t i = 0; i < joined.lines.size(); ++i) {
            const bool is_joined = std::find(c.joined.begin(), c.joined.end(), i) != c.joined.end();
            const std::string_view expected = c.whole || is_joined ? whole.lines[i] : original.lines[i];
            EXPECT_EQ(joined.lines[i], expected) << c.text << " line " << i;
            changed = changed || joined.lines[i] != original.lines[i];
        }
        EXPECT_EQ(*outcome, changed ? PassOutcome::LinesEdited : PassOutcome::Unchanged) << c.text;
        EXPECT_EQ(state.analysis.empty(), changed) << c.text;
    }
}

}  // namespace
}  // namespace kelvarine

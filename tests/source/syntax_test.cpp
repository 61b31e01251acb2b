#include "source/syntax.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

// Facts written as letters: D declaration, F FORMAT, : double colon, I I/O,
// A DATA, K call or keyword argument, B bind.
std::string facts_letters(const StatementFacts& f) {
    std::string out;
    if (f.declaration) out += 'D';
    if (f.format) out += 'F';
    if (f.double_colon) out += ':';
    if (f.io_statement) out += 'I';
    if (f.data) out += 'A';
    if (f.call_or_keyword_argument) out += 'K';
    if (f.bind) out += 'B';
    return out;
}

StatementFacts facts_of(std::string_view text) {
    TokenizerState state{};
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    return statement_facts(tokens);
}

TEST(BuildSyntaxView, StatementsClassesAndFactsOfAFixture) {
    Result<SyntaxView, FormatError> built = build_syntax_view(test::read_fixture("syntax_view.f90"));
    ASSERT_TRUE(built.ok());
    const SyntaxView& view = *built;

    struct Expected {
        std::uint64_t first_line;
        std::uint64_t end_line;
        std::vector<StatementKind> kinds;  // one per segment
        std::vector<std::string> facts;    // one per segment
    };
    using K = StatementKind;
    const std::vector<Expected> expected = {
        {0, 1, {K::Module}, {""}},
        {1, 2, {K::Other}, {""}},
        {2, 3, {K::Other}, {"D:"}},
        {3, 4, {K::Contains}, {""}},
        {4, 5, {K::Subroutine}, {""}},
        {5, 8, {K::Other}, {"D:"}},         // continued over a comment line
        {8, 9, {K::Other}, {"F"}},
        {9, 10, {K::Other}, {"A"}},
        {10, 11, {K::Other}, {""}},          // data = 5 assigns to a variable
        {11, 12, {K::Other}, {"I"}},
        {12, 13, {K::Other, K::Other}, {"K", ""}},
        {13, 15, {K::Other}, {"K"}},
        {15, 16, {K::Other}, {"I"}},
        {16, 17, {K::Other}, {"K"}},
        {17, 18, {K::Other}, {""}},          // format = 1 assigns to a variable
        {18, 19, {K::Other}, {""}},
        {19, 20, {}, {}},                    // blank line
        {20, 21, {}, {}},                    // #ifdef
        {21, 22, {K::Function}, {"KB"}},    // a type before FUNCTION declares no entity
        {22, 23, {K::Other}, {""}},
        {23, 24, {}, {}},                    // #endif
        {24, 25, {K::Other}, {""}},
    };
    ASSERT_EQ(view.lines.size(), 25u);
    ASSERT_EQ(view.statements.size(), expected.size());
    ASSERT_EQ(view.classes.size(), expected.size());
    ASSERT_EQ(view.facts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const LogicalStatement& statement = view.statements[i];
        EXPECT_EQ(statement.first_line, expected[i].first_line) << "statement " << i;
        EXPECT_EQ(statement.end_line, expected[i].end_line) << "statement " << i;
        ASSERT_EQ(view.classes[i].size(), statement.segments.size()) << "statement " << i;
        ASSERT_EQ(view.facts[i].size(), statement.segments.size()) << "statement " << i;
        ASSERT_EQ(statement.segments.size(), expected[i].kinds.size()) << "statement " << i;
        for (std::size_t s = 0; s < statement.segments.size(); ++s) {
            EXPECT_EQ(view.classes[i][s].kind, expected[i].kinds[s]) << "statement " << i << " segment " << s;
            EXPECT_EQ(view.classes[i][s], classify_statement_without_text(statement.segments[s].text))
                << "statement " << i << " segment " << s;
            EXPECT_EQ(facts_letters(view.facts[i][s]), expected[i].facts[s]) << "statement " << i << " segment " << s;
        }
        for (std::uint64_t line = statement.first_line; line < statement.end_line; ++line) {
            EXPECT_EQ(view.statement_of_line[line], i) << "line " << line;
        }
    }
    EXPECT_EQ(view.classes[18][0].unit_name, std::optional<std::string>("g"));
    EXPECT_EQ(view.classes[15][0].category, StatementCategory::UnitEnd);
    EXPECT_EQ(view.classes[6][0].label, std::optional<std::uint32_t>(100));
}

TEST(BuildSyntaxView, OwnsItsTextAndSurvivesAMove) {
    std::string text = "x = 1\r\ny = 2";
    Result<SyntaxView, FormatError> built = build_syntax_view(text);
    ASSERT_TRUE(built.ok());
    text.assign(text.size(), '?');
    SyntaxView view = std::move(*built);
    ASSERT_EQ(view.lines.size(), 2u);
    EXPECT_EQ(view.lines[0].ending, LineEnding::Crlf);
    const SourceLine& second = view.lines[1];
    EXPECT_EQ(view.text.substr(second.line_start, second.line_end - second.line_start), "y = 2");
    EXPECT_EQ(view.statement_of_line, (std::vector<std::uint32_t>{0, 1}));
}

TEST(BuildSyntaxView, EmptyTextIsOneBlankStatement) {
    Result<SyntaxView, FormatError> built = build_syntax_view("");
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->lines.size(), 1u);
    ASSERT_EQ(built->statements.size(), 1u);
    EXPECT_TRUE(built->statements[0].segments.empty());
    EXPECT_EQ(built->statement_of_line, std::vector<std::uint32_t>{0});
}

// A view built from an earlier one equals a view built afresh, whatever the
// two texts share: the same segments, edited ones, repeated ones, ones taken
// in another order, none.
TEST(BuildSyntaxView, FromAnEarlierViewEqualsAFreshView) {
    struct Case {
        std::string_view name;
        std::string_view earlier;
        std::string_view text;
    };
    const Case cases[] = {
        {"same text", "program p\n  x = 1; y = 2\nend program p\n", "program p\n  x = 1; y = 2\nend program p\n"},
        {"one statement edited", "PROGRAM P\n  CALL S(A = 1)\nEND PROGRAM P\n",
         "program p\n  CALL S(A = 1)\nend program p\n"},
        {"a segment repeated", "module m\ncontains\n  subroutine s\n  end subroutine s\nend module m\n",
         "module m\ncontains\n  subroutine s\n  end subroutine s\n  subroutine s\n  end subroutine s\n"
         "end module m\n"},
        {"lines joined", "x = a + &\n    b\ny = 1; y = 1\n", "x = a + b\ny = 1; y = 1; y = 1\n"},
        {"nothing shared", "integer :: i\n", "data a /1/\nformat (a)\n"},
        {"segments taken out of order, then again", "x = 1; y = 2\nz = 3\ny = 2\n",
         "y = 2\nz = 3\nx = 1\nx = 1; y = 2; z = 3\n"},
        {"a statement taken whole while its twin is not", "x = 1\nx = 1\ny = 2\n", "y = 2\nx = 1\nx = 1\nx = 1\n"},
        {"empty texts", "", ""},
    };
    for (const Case& c : cases) {
        Result<SyntaxView, FormatError> earlier = build_syntax_view(std::string(c.earlier));
        ASSERT_TRUE(earlier.ok()) << c.name;
        Result<SyntaxView, FormatError> reused = build_syntax_view(std::string(c.text), *earlier);
        Result<SyntaxView, FormatError> fresh = build_syntax_view(std::string(c.text));
        ASSERT_TRUE(reused.ok() && fresh.ok()) << c.name;
        EXPECT_EQ(reused->text, fresh->text) << c.name;
        EXPECT_EQ(reused->lines, fresh->lines) << c.name;
        EXPECT_EQ(reused->statements, fresh->statements) << c.name;
        EXPECT_EQ(reused->classes, fresh->classes) << c.name;
        EXPECT_EQ(reused->facts, fresh->facts) << c.name;
        EXPECT_EQ(reused->statement_of_line, fresh->statement_of_line) << c.name;
    }
}

// The earlier view gives up each statement's segments as soon as the new one
// has taken all of them, so the two views do not both hold them; a statement
// with a segment the new text lacks keeps its own.
TEST(BuildSyntaxView, FromAnEarlierViewReleasesTheSegmentsItTook) {
    Result<SyntaxView, FormatError> earlier = build_syntax_view("x = 1; y = 2\nz = 3\nw = 4\n");
    ASSERT_TRUE(earlier.ok());
    Result<SyntaxView, FormatError> reused = build_syntax_view("z = 3\nx = 1; y = 2\nw = 5\n", *earlier);
    ASSERT_TRUE(reused.ok());
    ASSERT_EQ(earlier->statements.size(), 3u);
    EXPECT_TRUE(earlier->statements[0].segments.empty());
    EXPECT_TRUE(earlier->statements[1].segments.empty());
    ASSERT_EQ(earlier->statements[2].segments.size(), 1u);
    EXPECT_EQ(earlier->statements[2].segments[0].text, "w = 4");
    EXPECT_EQ(reused->classes[1].size(), 2u);
}

// Once the new view's statements are collected, the earlier view keeps only
// the segments whose text the new one may still take: its text, lines and
// pieces go, and so do the segments of a statement whose every text repeats
// one of a statement before it.
TEST(BuildSyntaxView, FromAnEarlierViewKeepsOnlyTheSegmentsItMayTake) {
    Result<SyntaxView, FormatError> earlier = build_syntax_view("x = 1\nx = 1\nw = 4\n");
    ASSERT_TRUE(earlier.ok());
    Result<SyntaxView, FormatError> reused = build_syntax_view("w = 5\nv = 6\n", *earlier);
    ASSERT_TRUE(reused.ok());
    EXPECT_TRUE(earlier->text.empty());
    EXPECT_TRUE(earlier->lines.empty());
    EXPECT_TRUE(earlier->statement_of_line.empty());
    ASSERT_EQ(earlier->statements.size(), 3u);
    for (const LogicalStatement& statement : earlier->statements) EXPECT_TRUE(statement.pieces.empty());
    ASSERT_EQ(earlier->statements[0].segments.size(), 1u);
    EXPECT_TRUE(earlier->statements[1].segments.empty());
    ASSERT_EQ(earlier->statements[2].segments.size(), 1u);
    Result<SyntaxView, FormatError> fresh = build_syntax_view("w = 5\nv = 6\n");
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(reused->statements, fresh->statements);
    EXPECT_EQ(reused->classes, fresh->classes);
    EXPECT_EQ(reused->facts, fresh->facts);
}

// Every class and facts record of a view is the classifier's and the
// tokens' own for its segment, wherever the class is held.
void expect_classes_and_facts_of_segments(const SyntaxView& view, const std::string& name) {
    ASSERT_EQ(view.classes.size(), view.statements.size()) << name;
    ASSERT_EQ(view.facts.size(), view.statements.size()) << name;
    for (std::size_t s = 0; s < view.statements.size(); ++s) {
        const OneInPlace<StatementSegment>& segments = view.statements[s].segments;
        ASSERT_EQ(view.classes[s].size(), segments.size()) << name << " statement " << s;
        ASSERT_EQ(view.facts[s].size(), segments.size()) << name << " statement " << s;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            EXPECT_EQ(view.classes[s][k], classify_statement_without_text(segments[k].text))
                << name << " statement " << s << " segment " << k;
            EXPECT_EQ(view.facts[s][k], facts_of(segments[k].text)) << name << " statement " << s << " segment " << k;
        }
    }
}

// Segments with no label, name or DO target share one held class per kind,
// however many of them a text has.
TEST(BuildSyntaxView, SegmentsOfOneKindWithNoLabelOrNameShareOneClass) {
    std::string text = "subroutine s\n";
    for (int i = 0; i < 200; ++i) text += "  x" + std::to_string(i) + " = " + std::to_string(i) + "; call f(x)\n";
    text += "100 continue\nend subroutine s\n";
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    ASSERT_TRUE(view.ok());
    expect_classes_and_facts_of_segments(*view, "generated");
    // SUBROUTINE s, an assignment, a CALL, the labelled CONTINUE, the END.
    EXPECT_EQ(view->classes.distinct_count(), 5u);
}

// Over the corpus, the classes and facts of a view built afresh, and of one
// built from the view of another text (whose held classes it takes over),
// are those of its segments.
TEST(BuildSyntaxView, SharedClassesAreTheSegmentsOwnOverTheCorpus) {
    std::string before;
    for (const std::string& name : test::corpus_file_names()) {
        const std::string text = test::read_file(test::test_dir() + "/corpus/" + name);
        Result<SyntaxView, FormatError> fresh = build_syntax_view(text);
        ASSERT_TRUE(fresh.ok()) << name;
        expect_classes_and_facts_of_segments(*fresh, name);
        Result<SyntaxView, FormatError> earlier = build_syntax_view(before + text.substr(0, text.size() / 2));
        ASSERT_TRUE(earlier.ok()) << name;
        Result<SyntaxView, FormatError> reused = build_syntax_view(text, *earlier);
        ASSERT_TRUE(reused.ok()) << name;
        expect_classes_and_facts_of_segments(*reused, name + " from an earlier view");
        before = text;
    }
}

// A statement whose joined text would read a literal otherwise than its
// lines do is flagged: ordinary and "!$" lines carry their literals apart.
TEST(BuildSyntaxView, FlagsStatementsThatMisreadALiteral) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<bool> flags;  // per statement
    };
    const Case cases[] = {
        {"plain string continued", "x = 'b&\n&c'\ny = 1\n", {false, false}},
        {"plain string past a !$ line", "x = 'b&\n!$ y = 1\n(A)'\nz = 2\n", {true, true, false}},
        {"!$ string past a plain line", "!$ x = 'b&\ny = 1\n!$& c'\n", {true, true}},
        {"!$ line restarting", "x = 'b&\n!$ y = 'c'\n&d'\n", {true, true}},
        {"a plain string inside a statement begun by a !$ line", "!$ x = 'a&\ns = 'b&\nif;;c'\nz = 1\n",
         {true, false}},
        {"!$ and plain lines without a literal", "x = 1 + &\n!$ y + &\n2\n", {false}},
        {"a comment line between", "x = 'b&\n! note\n&c'\n", {false}},
        {"!$ lines alone", "!$ x = 'b&\n!$& c'\n", {false}},
    };
    for (const Case& c : cases) {
        Result<SyntaxView, FormatError> built = build_syntax_view(std::string(c.text));
        ASSERT_TRUE(built.ok()) << c.name;
        EXPECT_EQ(built->statements.size(), c.flags.size()) << c.name;
        for (std::size_t s = 0; s < c.flags.size(); ++s) {
            EXPECT_EQ(statement_misreads_literal(*built, s), c.flags[s]) << c.name << " " << s;
        }
        EXPECT_FALSE(statement_misreads_literal(*built, c.flags.size())) << c.name;
    }
}

TEST(StatementFacts, FromTheTokensOfOneSegment) {
    struct Case {
        const char* text;
        const char* facts;
    };
    const Case cases[] = {
        {"100 format(i5)", "F"},
        {"FORMAT (a)", "F"},
        {"format = 1", ""},
        {"formatted(1) = 2", ""},
        {"integer :: a(2) = [1, 2]", "D:"},
        {"x(1:n) = 0", ""},
        {"y = a(:, ::2)", ""},                      // "::" inside brackets
        {"data x /1/, y /2/", "A"},
        {"DATA = 5", ""},
        {"data x(1) /1/", "A"},
        {"print *, x", "I"},
        {"10 read(5, *) n", "I"},
        {"if (x) write(*, *) y", "I"},
        {"call write(u)", "K"},
        {"10 call s", "K"},
        {"if (x) call s", ""},                      // the first word is IF
        {"y = f(k=2)", "K"},
        {"y = f(a, k=2)", "K"},
        {"a(i) = b", ""},
        {"if (x) c = 1", ""},
        {"x = 1, y = 2", ""},                       // comma at depth 0
        {"type(t), bind(c) :: v", "D:B"},
        {"subroutine s() bind (c)", "B"},
        {"x = bind", ""},
        {"real = 1", ""},
        {"dimension a(3)", "D"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(facts_letters(facts_of(c.text)), c.facts) << c.text;
}

}  // namespace
}  // namespace kelvarine

// Operator spacing classes and dotted words, through the edits the case rule
// records for a line's operators and dotted words.
#include "transform/passes/line_rules/case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/line_rule_checks.hpp"

namespace kelvarine {
namespace {

// Starts from a default Settings and changes only the mode. Each test therefore sees that mode's
// default spacing, case and symbol choices unless it sets a field afterwards.
Settings settings_in(FormatMode mode) {
    Settings settings;
    settings.mode = mode;
    return settings;
}

// Runs the operator edits on one line from a fresh TokenizerState, so no open string or earlier
// tokenizer state leaks from one case into the next. The default context is the empty one that the
// flag-free cases use.
std::string edited(std::string_view line, const Settings& settings, const LineRuleLineContext& context = {}) {
    return test::operator_edits_result(line, TokenizerState{}, settings, context);
}

struct Case {
    const char* line;
    const char* expected;
};

TEST(OperatorEdits, NormalizeOnlyDefaults) {
    const Settings settings = settings_in(FormatMode::NormalizeOnly);
    // These cases pin the default NormalizeOnly spacing. Assignment, additive and relational
    // operators and `//` get one blank on each side. `*`, `/`, `**`, signs, kinds like `*8` and
    // keyword-argument `=` are made tight. Slashes in DATA, SAVE, COMMON, NAMELIST, BIND and
    // FORMAT, the list-directed `*`, strings and trailing comments are left as written. `save = a
    // / b` shows that SAVE as a plain variable gets ordinary division.
    const Case cases[] = {
        {"x=a*b+c", "x = a*b + c"},
        {"x = a * b / c ** 2", "x = a*b/c**2"},
        {"x = - y", "x = -y"},
        {"x = -y", "x = -y"},
        {"x = a - - b", "x = a - -b"},
        {"real * 8 x", "real*8 x"},
        {"10 integer * 4 n", "10 integer*4 n"},
        {"call p(n = 1)", "call p(n=1)"},
        {"call p(a, n = 1)", "call p(a, n=1)"},
        {"x(i = 1)", "x(i=1)"},
        {"s1//s2", "s1 // s2"},
        {"read (5, *) x", "read (5, *) x"},
        {"write(*, *) x", "write(*, *) x"},
        {"print *, x", "print *, x"},
        {"print *  , x", "print *, x"},
        {"if (x) print * , y", "if (x) print *, y"},
        {"data a /1/, b /2/", "data a /1/, b /2/"},
        {"save /blk/", "save /blk/"},
        {"SAVE a, /blk/ , b", "SAVE a, /blk/ , b"},
        {"common /a/ x, /b/ y", "common /a/ x, /b/ y"},
        {"namelist /nl/ a, b", "namelist /nl/ a, b"},
        {"10 bind(c) /blk/", "10 bind(c) /blk/"},
        {"save = a / b", "save = a/b"},
        {"100 format(i5 / f8.2)", "100 format(i5 / f8.2)"},
        {"f(1.)+b", "f(1.) + b"},
        {"x = 1.e+3", "x = 1.e+3"},
        {"if (a.EQ.b) then", "if (a == b) then"},
        {"if (a.lt.b .Or. c>d) x=1", "if (a < b .or. c > d) x = 1"},
        {"x = a.and..not.b", "x = a .and. .not. b"},
        {"a<-b", "a < -b"},
        {"a=<b", "a = < b"},
        {"p=>q", "p => q"},
        {"x = a(:) % b", "x = a(:) % b"},
        {"x = - &", "x = - &"},
        {"x = a* &", "x = a* &"},
        {"x=1 ! y=2", "x = 1 ! y=2"},
        {"s = 'a+b'//\"c=d\"", "s = 'a+b' // \"c=d\""},
        {"   y = 2", "   y = 2"},
        {"=1", "= 1"},
    };
    // The streamed line names the failing input, because every case goes through this one
    // assertion.
    for (const Case& c : cases) EXPECT_EQ(edited(c.line, settings), c.expected) << c.line;
}

TEST(OperatorEdits, MultiplicativeOperatorsSpacedWhenNotCompact) {
    Settings settings = settings_in(FormatMode::NormalizeOnly);
    // With compact_multiplicative off, `*`, `/` and `**` are spaced like `+`. A type kind such as
    // `real*8`, the list-directed `*`, and NAMELIST or SAVE slashes still keep their tight or
    // written form.
    settings.compact_multiplicative = false;
    const Case cases[] = {
        {"a*b", "a * b"},           {"a/b", "a / b"},           {"a**2", "a ** 2"},
        {"a+b", "a + b"},           {"s1//s2", "s1 // s2"},      {"real * 8 x", "real*8 x"},
        {"print *, x", "print *, x"},
        {"namelist /nl/ a", "namelist /nl/ a"}, {"save /blk/", "save /blk/"},
    };
    for (const Case& c : cases) EXPECT_EQ(edited(c.line, settings), c.expected) << c.line;
}

TEST(OperatorEdits, SpellingOnlyModesTouchNoBlank) {
    // Both canonicalizing modes change spellings only. Dotted relationals become symbols and
    // dotted words are recased, yet every blank stays where it was, including the missing one in
    // `a .AND.b`.
    for (const FormatMode mode : {FormatMode::CanonicalizeOnly, FormatMode::CanonicalizeAndIndent}) {
        const Settings settings = settings_in(mode);
        const Case cases[] = {
            {"if (a.EQ.b) then", "if (a==b) then"},
            {"if (a .ne. b) then", "if (a /= b) then"},
            {"x=a*b+c", "x=a*b+c"},
            {"x = - y", "x = - y"},
            {"l = a .AND.b", "l = a .and.b"},
        };
        for (const Case& c : cases) EXPECT_EQ(edited(c.line, settings), c.expected) << c.line;
    }
}

TEST(OperatorEdits, DottedWordsInKeywordCase) {
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly}) {
        Settings settings = settings_in(mode);
        // Upper keyword case with relational_symbols off keeps `.eq.` dotted and uppercases it.
        // Known dotted names such as `.true.`, `.max.` and `.nil.` are recased, while `.cross.`
        // and `.eqq.` pass through unchanged.
        settings.keyword_case = KeywordCase::Upper;
        settings.relational_symbols = false;
        // Blanks are added around dotted operators only in NormalizeOnly, so CanonicalizeOnly
        // expects `a.EQ.b` to stay packed.
        const bool spacing = mode == FormatMode::NormalizeOnly;
        const Case cases[] = {
            {"l = a.eq.b", spacing ? "l = a .EQ. b" : "l = a.EQ.b"},
            {"l = a.and.b", spacing ? "l = a .AND. b" : "l = a.AND.b"},
            {"l = .True.", "l = .TRUE."},
            {"l = a .max. b", "l = a .MAX. b"},
            {"l = a .cross. b", "l = a .cross. b"},
            {"l = a.eQ.b", spacing ? "l = a .EQ. b" : "l = a.EQ.b"},
            {"l = a .eqq. b", "l = a .eqq. b"},
            {"l = .Nil.", "l = .NIL."},
        };
        for (const Case& c : cases) EXPECT_EQ(edited(c.line, settings), c.expected) << c.line;
    }
}

TEST(OperatorEdits, NilTakesKeywordCaseWithoutTouchingBlanks) {
    // .NIL. follows the default keyword case, which is lower here. The blanks around it, including
    // the double blanks before `)`, survive in all three modes tested, Full among them.
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly, FormatMode::Full}) {
        const Settings settings = settings_in(mode);
        EXPECT_EQ(edited("call f(a,  .NIL.  )", settings), "call f(a,  .nil.  )");
    }
}

TEST(OperatorEdits, PreserveKeepsDottedWordsButWritesSymbols) {
    Settings settings = settings_in(FormatMode::CanonicalizeOnly);
    // Preserve leaves each dotted word's letters as written, but a dotted relational still turns
    // into its symbol. CanonicalizeOnly adds no blanks, so `a.Eq.b` becomes `a==b`.
    settings.keyword_case = KeywordCase::Preserve;
    EXPECT_EQ(edited("l = a.Eq.b .And. .tRue.", settings), "l = a==b .And. .tRue.");
}

TEST(OperatorEdits, ContinuationLines) {
    const Settings settings = settings_in(FormatMode::NormalizeOnly);
    // A plain `(` carried from an earlier line means the `=` on this line sits inside the call's
    // argument list. It is therefore a keyword argument and is kept tight.
    const std::vector<std::uint8_t> open_call{kOpenBracketParen};
    LineRuleLineContext call;
    call.continues = true;
    call.keyword_argument_statement = true;
    call.open_bracket_kinds = open_call;
    EXPECT_EQ(edited("& n = 1)", settings, call), "& n=1)");
    EXPECT_EQ(edited("key = value, other = 2)", settings, call), "key=value, other=2)");

    LineRuleLineContext declaration = call;
    // A declaration continuation treats the `=` as an initialization and spaces it. Also marking
    // the line as part of a BIND statement returns it to the tight keyword form.
    declaration.declaration_continuation = true;
    EXPECT_EQ(edited("& n = 1)", settings, declaration), "& n = 1)");
    declaration.bind_statement = true;
    EXPECT_EQ(edited("& n = 1)", settings, declaration), "& n=1)");

    LineRuleLineContext operand;
    operand.continues = true;
    EXPECT_EQ(edited("& - b", settings, operand), "& -b");
    // Once the previous line is marked as ending with an operand, the leading `-` is binary and
    // keeps its blank. Without that flag it was joined to `b` as a sign. A leading `*` is pulled
    // back against the `&`.
    operand.operand_before_ampersand = true;
    EXPECT_EQ(edited("& - b", settings, operand), "& - b");
    EXPECT_EQ(edited("&   *b", settings, operand), "&*b");

    LineRuleLineContext format;
    format.continues = true;
    // A FORMAT continuation keeps the edit-descriptor slash with its blanks, just as a complete
    // FORMAT line does.
    format.format_continuation = true;
    EXPECT_EQ(edited("& i5 / f8.2)", settings, format), "& i5 / f8.2)");

    LineRuleLineContext data;
    data.continues = true;
    // DATA value slashes on a continuation line are left exactly as written.
    data.data_statement = true;
    EXPECT_EQ(edited("& b /2/", settings, data), "& b /2/");

    LineRuleLineContext common;
    common.continues = true;
    // With slash_names_statement set, the `/b/` group on a continued COMMON-style line keeps its
    // written blanks.
    common.slash_names_statement = true;
    EXPECT_EQ(edited("& /b/ y", settings, common), "& /b/ y");
    // A continued expression whose line begins with a name like SAVE divides.
    LineRuleLineContext expression;
    expression.continues = true;
    EXPECT_EQ(edited("& save / b", settings, expression), "& save/b");

    LineRuleLineContext io;
    io.continues = true;
    // io_statement lets the `*` after PRINT be read as list-directed even on a continued line, so
    // only the blank before the comma is removed.
    io.io_statement = true;
    EXPECT_EQ(edited("print * , x", settings, io), "print *, x");
}

// Renders the operator classes chosen for a line as digits, one per token in token order. It uses
// default NormalizeOnly settings and the bracket view built from the context's carried brackets.
std::string class_string(std::string_view line, const LineRuleLineContext& context = {}) {
    TokenizerState state{};
    const std::vector<LineToken> tokens = tokenize_line(line, state);
    const std::vector<std::uint8_t> view = bracket_context_view(line, context.open_bracket_kinds, tokens);
    std::string out;
    for (const OperatorClass c : operator_classes(line, tokens, settings_in(FormatMode::NormalizeOnly), context, view,
                                                  line_token_facts(tokens))) {
        // Each class's underlying value becomes one character. The expected strings therefore rely
        // on every value staying below 10.
        out.push_back(static_cast<char>('0' + static_cast<int>(c)));
    }
    return out;
}

// Expected strings are compared digit for digit. `a=<b` and `a= <b` must agree, so whether `=` and
// `<` touch changes neither class.
TEST(OperatorClasses, ByRule) {
    const Case cases[] = {
        {"a<-b", "2352"},
        {"a=<b", "2332"},          // the odd pair: `<` reconsidered in a run with a spaced `=`
        {"a= <b", "2332"},         // not touching: each on its own
        {"x = -y", "2352"},
        {"x = a*b", "23202"},
        {"real*8 x", "2022"},
        {"f(k=1)", "222122"},
        {"print *, x", "2522"},
        {"write(*, *) x", "2252522"},
        {"read (5, *) x", "2222522"},
        {"data a /1/", "22222"},
        {"100 format(i5/f8.2)", "22222222"},
        {"x = a .eq. b", "23222"},
        {"y = a(:)", "232222"},
        {"a>>b", "2222"},
        {"a<", "23"},
    };
    for (const Case& c : cases) EXPECT_EQ(class_string(c.line), c.expected) << c.line;
}

// Checks is_keyword_argument_equals on the `=` at a given token index. The cases accept an `=` in
// a bracket that follows a name, or one leading a continued keyword-argument statement inside a
// carried plain `(`. Implied-DO controls and depth-0 assignments are rejected.
TEST(OperatorClasses, KeywordArgumentEquals) {
    struct KwCase {
        const char* line;
        std::size_t index;
        bool continues;
        bool keyword_statement;
        std::vector<std::uint8_t> open;
        bool expected;
    };
    const KwCase cases[] = {
        {"call p(n = 1)", 4, false, false, {}, true},
        {"x(a, n = 1)", 5, false, false, {}, true},
        {"x, n = 1", 3, false, false, {}, false},   // a comma at depth 0
        {"n = 1", 1, false, false, {}, false},
        {"n = 1", 1, true, true, {1}, true},
        {"n = 1", 1, true, true, {0}, false},       // inside "(/": no argument list
        {"& & n = 1", 3, true, true, {1}, true},
        {"a + n = 1", 3, true, true, {1}, false},
        {"n = 1", 1, true, false, {1}, false},
        // The control of an implied-DO, in a bracket that follows no name.
        {"write(*, *) (x(i), i = 1, n)", 13, false, false, {}, false},
        {"y = [(i, i = 1, n)]", 7, false, false, {}, false},
        {"data (a(i), i = 1, 3) /1/", 8, false, false, {}, false},
        {"i = 1, n)", 1, true, true, {2}, false},
        {"write(*, *) f(x(i), i = 1)", 14, false, false, {}, true},
    };
    // The context and the bracket view are both built from the same carried kinds, so the two
    // never disagree about the open brackets.
    for (const KwCase& c : cases) {
        TokenizerState state{};
        const std::vector<LineToken> tokens = tokenize_line(c.line, state);
        LineRuleLineContext context;
        context.continues = c.continues;
        context.keyword_argument_statement = c.keyword_statement;
        context.open_bracket_kinds = c.open;
        const std::vector<std::uint8_t> view = bracket_context_view(c.line, c.open, tokens);
        // Aborts the test if the index no longer lands on `=`, so a tokenizer change cannot
        // silently move the check to another token.
        ASSERT_EQ(tokens[c.index].text, "=") << c.line;
        EXPECT_EQ(is_keyword_argument_equals(tokens, c.index, view, context, line_token_facts(tokens)), c.expected)
            << c.line;
    }
}

// leads_continuation_line accepts the `*` right after the leading `&`. The `-` further on and a
// `//` claimed at index 1 both give false.
TEST(OperatorClasses, LeadsContinuationLine) {
    TokenizerState state{};
    const std::vector<LineToken> tokens = tokenize_line("& * b - c", state);
    const LineTokenFacts facts = line_token_facts(tokens);
    EXPECT_TRUE(leads_continuation_line(tokens, 1, "*", facts));
    EXPECT_FALSE(leads_continuation_line(tokens, 3, "-", facts));
    EXPECT_FALSE(leads_continuation_line(tokens, 1, "//", facts));
}

// .NEQV. and .Or. are logical in any letter case, while .eq. and the unknown .nor. are not.
// dotted_word_case recases letters per KeywordCase and leaves `..` alone. dotted_name_case returns
// text only for known dotted names, and nullopt for unknown, undotted or bare-dot input.
TEST(DottedWords, Helpers) {
    EXPECT_TRUE(is_logical_dotted_operator(".NEQV."));
    EXPECT_TRUE(is_logical_dotted_operator(".Or."));
    EXPECT_FALSE(is_logical_dotted_operator(".eq."));
    EXPECT_FALSE(is_logical_dotted_operator(".nor."));
    EXPECT_EQ(dotted_word_case(".And.", KeywordCase::Upper), ".AND.");
    EXPECT_EQ(dotted_word_case(".And.", KeywordCase::Lower), ".and.");
    EXPECT_EQ(dotted_word_case(".And.", KeywordCase::Preserve), ".And.");
    EXPECT_EQ(dotted_word_case("..", KeywordCase::Upper), "..");
    EXPECT_EQ(dotted_name_case(".true.", KeywordCase::Upper), std::optional<std::string>(".TRUE."));
    EXPECT_EQ(dotted_name_case(".Max.", KeywordCase::Lower), std::optional<std::string>(".max."));
    EXPECT_EQ(dotted_name_case(".cross.", KeywordCase::Upper), std::nullopt);
    EXPECT_EQ(dotted_name_case("true", KeywordCase::Upper), std::nullopt);
    EXPECT_EQ(dotted_name_case("..", KeywordCase::Upper), std::nullopt);
}

}  // namespace
}  // namespace kelvarine

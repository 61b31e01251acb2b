// Line-rule contexts, the keyword context tests and the operator text routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transform/passes/line_rules/common.hpp"

namespace kelvarine {
namespace {

// Tokenizes one line from a fresh state. The token lists hold no blank tokens, which is why
// indices such as 13 and 8 below count only words and punctuation.
std::vector<LineToken> tokens_of(std::string_view text) {
    TokenizerState state{};
    return tokenize_line(text, state);
}

// Writes each view byte as one digit, giving one character per token.
std::string view_string(const std::vector<std::uint8_t>& view) {
    std::string out;
    for (const std::uint8_t byte : view) out.push_back(static_cast<char>('0' + byte));
    return out;
}

// Each digit is the bracket context in force at that token, taken from the carried open kinds plus
// brackets opened on the line. A `)` with nothing open shows 0, as the lone `)` case does.
TEST(BracketContextView, MarksTokensDirectlyInsidePlainParentheses) {
    struct Case {
        const char* line;
        std::vector<std::uint8_t> open;
        const char* view;            // one digit per token
        bool name_before_line = false;  // the line before ends with a name
    };
    const Case cases[] = {
        {"f(a, b)", {}, "001110"},                   // `(` takes the top before it pushes, `)` after it pops
        {"x = (/ 1, 2 /)", {}, "000000000"},         // "(/" opens an array constructor
        {"x = ( \t/ 1 /)", {}, "0000000"},           // blanks and tabs between `(` and `/`
        {"x = (// 'a')", {}, "000220"},              // "//" is no constructor slash; no name before `(`
        {"[a, (b)]", {}, "0000200"},
        {"a, b)", {1}, "1110"},                      // carried plain `(`
        {"a, (b))", {0}, "000200"},                 // carried "(/": only the inner pair counts
        {"))", {1, 1}, "10"},
        {")", {}, "0"},                              // nothing to pop
        // A `(` after no name groups: an implied-DO, or DATA's.
        {"write(*, *) (x(i), i = 1, n)", {}, "001110022122222220"},
        {"data (a(i), i = 1, 3) /1/", {}, "0022122222220000"},
        {"i = 1, n)", {2}, "222220"},
        {"(x(i), i = 1, n)", {}, "022122222220"},
        {"(x(i), i = 1, n)", {}, "011111111110", true},  // `f &` before it: arguments
        {"& (b, i = 1, 2)", {}, "0022222220"},
    };
    // The line text is passed as well as its tokens. Blanks between `(` and `/` are not tokens,
    // yet the tab case shows they are still seen.
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokens_of(c.line);
        EXPECT_EQ(view_string(bracket_context_view(c.line, c.open, tokens, c.name_before_line)), c.view) << c.line;
    }
}

TEST(OnlyBlanksBetween, BlanksAndTabsOnly) {
    // The range is half-open from start to end, so `ab` from 1 to 1 is empty and true. Only blanks
    // and tabs qualify, and a reversed range or one past the text's end gives false.
    EXPECT_TRUE(only_blanks_between("a \t b", 1, 4));
    EXPECT_TRUE(only_blanks_between("ab", 1, 1));
    EXPECT_FALSE(only_blanks_between("a \fb", 1, 3));
    EXPECT_FALSE(only_blanks_between("a  b", 3, 1));
    EXPECT_FALSE(only_blanks_between("a  ", 1, 9));
}

TEST(CanAbut, TwoTokensStayTwo) {
    struct Case {
        const char* first;
        const char* second;
        bool abut;
    };
    const Case cases[] = {
        {"=", "1", true},   {"*", "*", false}, {"/", "/", false},  {"=", "=", false},   {"<", "=", false},
        {"-", "y", true},   {"", "x", true},   {"x", "", true},    {"a", "b", false},   {"=", ".true.", true},
        {".", "5", false},  {"*", "'a'", true}, {"=", ">", false}, {"x", "3habc", false},
    };
    // can_abut asks whether the two texts, written with no blank between them, would still read as
    // the same two tokens. `*` `*` would form `**`, `a` `b` one name, and `.` `5` a number, while
    // an empty side abuts in both cases shown.
    for (const Case& c : cases) EXPECT_EQ(can_abut(c.first, c.second), c.abut) << c.first << " " << c.second;
}

// The token index of the n-th (0-based) word `word` in the line.
std::size_t index_of(const std::vector<LineToken>& tokens, std::string_view word, int nth = 0) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // The post-decrement counts matches down, so the match seen while nth is 0 is returned.
        // Matching ignores letter case.
        if (word_token_eq_ignore_case(tokens[i], word) && nth-- == 0) return i;
    }
    // A missing word records a non-fatal failure and falls back to index 0, so the rest of the
    // test still runs.
    ADD_FAILURE() << "no " << word;
    return 0;
}

TEST(KeywordContext, KeywordsOnlyWhereTheyStandAsKeywords) {
    struct Case {
        const char* line;
        const char* word;
        bool attributes_before_double_colon;
        bool ok;
    };
    // The cases accept PUBLIC before `::`, KIND before `=` or `(`, ONLY in a USE, BIND after a
    // procedure header and PRECISION after DOUBLE. attributes_before_double_colon accepts an
    // attribute on a declaration line whose `::` comes later.
    const Case cases[] = {
        {"public", "public", false, false},
        {"public :: f", "public", false, true},
        {"external x", "external", false, false},
        {"integer, intent(in) :: x", "intent", false, true},
        {"pointer, &", "pointer", true, true},  // the middle line of a declaration whose :: comes later
        {"pointer, &", "pointer", false, false},
        {"kind=8", "kind", false, true},
        {"x = kind(y)", "kind", false, true},
        {"k = kind", "kind", false, false},
        {"use m, only: a", "only", false, true},
        {"only = 3", "only", false, false},
        {"call bind(c)", "bind", false, false},
        {"function f() bind(c, name='f')", "bind", false, true},
        {"subroutine s() bind(C)", "bind", false, true},
        {"subroutine s() bind(c) &", "bind", false, true},
        {"x = bind(c + 1)", "bind", false, false},
        {"bind", "bind", false, false},
        {"if (x) call bind(c)", "bind", false, false},
        {"double precision x", "precision", false, true},
        {"p = precision(x)", "precision", false, false},
        {"end do", "end", false, true},
    };
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokens_of(c.line);
        const LineTokenFacts facts = line_token_facts(tokens);
        EXPECT_EQ(keyword_context_ok(tokens, index_of(tokens, c.word), c.attributes_before_double_colon, facts), c.ok)
            << c.line;
    }
}

TEST(KeywordContext, CallTargets) {
    struct Case {
        const char* line;
        std::size_t index;
        bool target;
    };
    // The index names the token after CALL. A label, or an IF or ELSE IF condition before CALL,
    // still makes a target. Index 0, a CALL not at statement start and the single word `callp` do
    // not.
    const Case cases[] = {
        {"call random_number(x)", 1, true},
        {"10 call p", 2, true},
        {"if (x) call p", 5, true},
        {"else if (x) call p", 6, true},
        {"x = call(p)", 3, false},
        {"call p", 0, false},
        {"a call p", 2, false},
        {"callp", 0, false},
    };
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokens_of(c.line);
        EXPECT_EQ(is_call_target(tokens, c.index, line_token_facts(tokens)), c.target) << c.line;
    }
}

TEST(LineTokenFacts, OnePassOverTheLine) {
    // One pass gathers the line facts: the count of leading ampersands and the index of the last
    // `::`. It also finds the statement start after a label, the I/O keyword with the `)` that
    // ends its control list, and whether DATA opens a DATA statement rather than naming an
    // assigned variable.
    const std::vector<LineToken> tokens = tokens_of("& & write (u, fmt=*) a :: b :: c");
    const LineTokenFacts facts = line_token_facts(tokens);
    EXPECT_EQ(facts.leading_ampersands, 2u);
    EXPECT_EQ(facts.last_double_colon, std::optional<std::size_t>(13));
    EXPECT_EQ(facts.io_keyword, std::nullopt);  // WRITE after `&` is no statement keyword

    const LineTokenFacts write = line_token_facts(tokens_of("10 write (u, fmt=*) a"));
    EXPECT_EQ(write.statement_start, 1u);
    EXPECT_EQ(write.io_keyword, std::optional<std::size_t>(1));
    EXPECT_EQ(write.io_control_close, std::optional<std::size_t>(8));
    EXPECT_TRUE(line_token_facts(tokens_of("data a /1/")).data_first_word);
    EXPECT_FALSE(line_token_facts(tokens_of("data = 1")).data_first_word);
    EXPECT_TRUE(line_token_facts(tokens_of("data a(i) /1/")).data_first_word);
}

TEST(RespaceOperatorText, CommentedOutAssignments) {
    struct Case {
        const char* body;
        const char* expected;
    };
    // Respacing a commented-out body gives `=`, `+`, relationals and `=>` blanks, while `-`, `**`
    // and `//` stay as written. Keyword `=` inside calls is tightened and dotted relationals
    // become symbols. Strings and Hollerith constants are copied unchanged.
    const Case cases[] = {
        {"! x=a+b", "! x = a + b"},
        {"! x=a-b", "! x = a-b"},
        {"! y(i)=a.EQ.b", "! y(i) = a == b"},
        {"! f(a, key=1)", "! f(a, key=1)"},
        {"! f(a, key = 1)", "! f(a, key=1)"},
        {"! s='a+b'", "! s = 'a+b'"},
        {"! s=\"it\"\"s=1\"", "! s = \"it\"\"s=1\""},
        {"! p=>q", "! p => q"},
        {"! f(a, p=>q)", "! f(a, p=>q)"},
        {"! x = a.and.b .Or.c", "! x = a .and. b .Or. c"},
        {"! x=a<b", "! x = a < b"},
        {"! x=a<=b", "! x = a <= b"},
        {"! x = a->b", "! x = a->b"},
        {"! x = 1.e+3", "! x = 1.e+3"},
        {"! x = 1. + b", "! x = 1. + b"},
        {"! x = f(1.)+b", "! x = f(1.) + b"},
        {"! x = 2h+ +b", "! x = 2h+ +b"},  // a Hollerith constant is copied whole
        {"! x = 3hab  .or.b", "! x = 3hab  .or. b"},  // with the blank that ends it
        {"! x=a**2//b", "! x = a**2//b"},
        {"! x = a >>=b", "! x = a >>= b"},  // kept pieces stay together
        {"! f(k= =1)", "! f(k= = 1)"},      // a tight `=` never fuses with the next one
        {"! f(k= <1)", "! f(k= < 1)"},
        {"! f(k=<1)", "! f(k=<1)"},
        {"! x=a.eq.b.+c", "! x = a == b. + c"},
        {"! x", "! x"},
        {"!", "!"},
    };
    for (const Case& c : cases) EXPECT_EQ(respace_operator_text(c.body), c.expected) << c.body;
}

TEST(OperatorText, AppendAndExtend) {
    std::string out = "x  \t";
    // append_operator first drops trailing blanks and tabs from out, then writes the operator,
    // with a blank on each side when spaced. On empty out no blank goes before it.
    append_operator(out, "=", true);
    EXPECT_EQ(out, "x = ");
    out = "k ";
    append_operator(out, "=", false);
    EXPECT_EQ(out, "k=");
    out.clear();
    append_operator(out, "==", true);
    EXPECT_EQ(out, "== ");
    out = "ab";
    // extend_with_blanks pads with blanks up to the length, and cuts out back to that length when
    // it is longer.
    extend_with_blanks(out, 5);
    EXPECT_EQ(out, "ab   ");
    extend_with_blanks(out, 1);
    EXPECT_EQ(out, "a");
}

TEST(OperatorText, BinaryOperators) {
    struct Case {
        const char* text;
        std::size_t position;
        const char* op;
        bool binary;
    };
    // position is the byte offset of the operator. A sign inside a real literal's exponent, a sign
    // with no operand before it, and an operator with nothing after it before `)`, `,`, `]` or the
    // end are not binary. A name ending in `e`, or in digits and `e`, still makes a binary sign.
    const Case cases[] = {
        {"x = -y", 4, "-", false},
        {"x = 1.0e-5", 8, "-", false},
        {"x = 1.e+3", 7, "+", false},
        {"x = 1.5D+3", 8, "+", false},
        {"x = 1q-3", 6, "-", false},
        {"a(1) - b", 5, "-", true},
        {"f(a -)", 4, "-", false},
        {"f(a -, b)", 4, "-", false},
        {"[a +]", 3, "+", false},
        {"// b", 0, "//", true},
        {"a //", 2, "//", false},
        {"x = 1. + b", 7, "+", true},  // no exponent letter: a sum
        {"f(1.)+b", 5, "+", true},
        {"x = ae+3", 6, "+", true},    // a name ending in e
        {"x = x1e+3", 7, "+", true},   // a name ending in digits and e
        {"x = .true.+1", 10, "+", false},
        {"x = a.eq.b.+1", 11, "+", true},   // `.eq.`, `b`, then a lone `.`
        {"x = .a.b.c.+1", 11, "+", false},
        {"x = a_ - 1", 7, "-", true},
        {"x = - 1", 4, "-", false},
        {"-1", 0, "-", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_binary_operator_at(c.text, c.position, c.op), c.binary) << c.text;
}

TEST(OperatorText, ExponentSigns) {
    struct Case {
        const char* text;
        std::size_t position;
        bool sign;
    };
    // A sign right after d, e or q that follows a number's digits or point is an exponent sign. A
    // blank before the sign, names such as `ae` and `x1e`, a bare `e` and an empty text give
    // false.
    const Case cases[] = {
        {"1e-5", 2, true},   {"1.e+3", 3, true},  {".5E+1", 3, true}, {"2.5d-3", 4, true}, {"1q+1", 2, true},
        {"1. +b", 3, false}, {"1.+b", 2, false},  {"ae-1", 2, false}, {"x1e-1", 3, false}, {"e-", 1, false},
        {"", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_exponent_sign_at(c.text, c.position), c.sign) << c.text;
}

std::string respaced(std::string_view line, const std::vector<std::tuple<std::uint64_t, std::uint64_t, const char*, bool>>& ops,
                     std::size_t* edit_count = nullptr) {
    EditList edits{line};
    OperatorEditState state;
    const std::vector<LineToken> tokens = tokens_of(line);
    // Each tuple holds start, end, replacement and spaced for one operator. floor becomes the end
    // of the last token ending at or before start, and next the text of the first token starting
    // at or after end.
    for (const auto& [start, end, replacement, spaced] : ops) {
        std::optional<std::string_view> next;
        std::uint64_t floor = 0;
        for (const LineToken& token : tokens) {
            if (token.end <= start) floor = token.end;
            if (token.start >= end) {
                next = token.text;
                break;
            }
        }
        // One OperatorEditState spans every call, so each edit is made knowing the edit recorded
        // before it.
        respace_operator(edits, start, end, floor, replacement, spaced, next, state);
    }
    // Reports how many edits were recorded before they are applied.
    if (edit_count) *edit_count = edits.edits.size();
    return apply_edits(std::move(edits));
}

TEST(RespaceOperator, OneEditPerOperator) {
    std::size_t count = 0;
    EXPECT_EQ(respaced("a=b", {{1, 2, "=", true}}, &count), "a = b");
    // The count shows that inserting both blanks around `=` takes a single recorded edit.
    EXPECT_EQ(count, 1u);
    // Two spaced operators that touch share one blank.
    EXPECT_EQ(respaced("a=.not.b", {{1, 2, "=", true}, {2, 7, ".not.", true}}), "a = .not. b");
    EXPECT_EQ(respaced("a  =  b", {{3, 4, "=", true}}), "a = b");
    // Tight operators; blanks after stay when the next token would fuse.
    EXPECT_EQ(respaced("a * b", {{2, 3, "*", false}}), "a*b");
    EXPECT_EQ(respaced("a * *b", {{2, 3, "*", false}}), "a* *b");
    // A line-ending `&` keeps a blank before it.
    EXPECT_EQ(respaced("a *  & ! c", {{2, 3, "*", false}}), "a* & ! c");
    // At the start of the line the leading blanks stay.
    EXPECT_EQ(respaced("   = b", {{3, 4, "=", true}}), "   = b");
    EXPECT_EQ(respaced("  =b", {{2, 3, "=", false}}), "  =b");
    // Never back past the previous edit: a tight keyword `=` then a spaced operator.
    EXPECT_EQ(respaced("f(k=.not.x)", {{3, 4, "=", false}, {4, 9, ".not.", true}}), "f(k= .not. x)");
    // The replacement may differ from the source span: `.EQ.` is replaced by `==` with blanks.
    EXPECT_EQ(respaced("a.EQ.b", {{1, 5, "==", true}}), "a == b");
    // The blanks that end a Hollerith constant belong to it.
    EXPECT_EQ(respaced("x = 3hab  * 2", {{10, 11, "*", false}}), "x = 3hab *2");
}

TEST(RespaceOperator, KeywordArgumentFlagJoinsTheNextSpacedOperator) {
    const std::string_view line = "f(k=.not.x)";
    EditList edits{line};
    OperatorEditState state;
    // floor equals start, so there are no blanks to remove before the tight `=`.
    respace_operator(edits, 3, 4, 3, "=", false, ".not.", state);
    // Setting keyword_argument after the tight `=` stops the spaced `.not.` from gaining a left
    // blank. Without it the result is `f(k= .not. x)`.
    state.keyword_argument = true;
    respace_operator(edits, 4, 9, 4, ".not.", true, "x", state);
    EXPECT_EQ(apply_edits(std::move(edits)), "f(k=.not. x)");
    // The state records that an edit exists, its end, its replacement and that it ended with a
    // blank. It clears keyword_argument once that flag has been used.
    EXPECT_TRUE(state.present);
    EXPECT_EQ(state.end, 9u);
    EXPECT_EQ(state.replacement, ".not.");
    EXPECT_TRUE(state.ended_with_blank);
    EXPECT_FALSE(state.keyword_argument);
}

TEST(WhitespaceEdits, NotInTheSpellingOnlyModes) {
    // NormalizeOnly and Full allow blank changes, while both canonicalizing modes allow none.
    EXPECT_TRUE(whitespace_edits_allowed(FormatMode::NormalizeOnly));
    EXPECT_TRUE(whitespace_edits_allowed(FormatMode::Full));
    EXPECT_FALSE(whitespace_edits_allowed(FormatMode::CanonicalizeOnly));
    EXPECT_FALSE(whitespace_edits_allowed(FormatMode::CanonicalizeAndIndent));
}

}  // namespace
}  // namespace kelvarine

/*
 * Tests the word helpers used to classify tokenized lines: case-folded set and map lookups,
 * keyword-case rewriting, whole-word token comparison, and statement-shape queries for FORMAT,
 * logical IF, declarations and I/O keywords, followed by the word-table checks. Each shape case
 * tokenizes its line with tokens_of from a fresh TokenizerState, so no case depends on another.
 * Lookups fold only ASCII letters of the probe and expect keys stored in lower case. The last
 * table test cross-checks word_table_contains against a linear equals_folded scan over many
 * generated near-miss probes.
 */
#include "classify/words.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// The state is local to each call, so nothing carries from one test line to the next.
std::vector<LineToken> tokens_of(std::string_view text) {
    TokenizerState state{};
    return tokenize_line(text, state);
}

// A stand-in for the spelling states of the name tables.
struct TestSpelling {
    // Only Known carries a spelling a lookup may hand back; Reserved and Ambiguous entries exist
    // but give no spelling.
    enum class State { Reserved, Known, Ambiguous } state;
    std::string spelling;
};
// Returns the stored spelling only for Known values and nullopt for the other two states, which is
// the rule the MapGetLowercase results below follow.
std::optional<std::string_view> known_spelling_of(const TestSpelling& value) {
    if (value.state != TestSpelling::State::Known) return std::nullopt;
    return value.spelling;
}

TEST(SetContainsLowercase, FoldsTheProbeOnly) {
    // One plain ASCII key and one holding bytes above 0x7F, to show which bytes of the probe the
    // fold leaves untouched.
    const std::unordered_set<std::string> set{"foo", "\xc3\x89t\xc3\xa9"};
    const std::map<std::string, int> map{{"foo", 1}};
    struct Case {
        const char* probe;
        bool found;
    };
    const Case cases[] = {
        {"FOO", true}, {"Foo", true}, {"foo", true}, {"foo_", false}, {"fo", false}, {"", false},
        {"\xc3\x89T\xc3\xa9", true},   // only A-Z fold; the other bytes must match as they are
        {"\xc3\xa9t\xc3\xa9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(set_contains_lowercase(set, c.probe), c.found) << c.probe;
    // The helper also accepts a map, matching on its keys the same way.
    EXPECT_TRUE(set_contains_lowercase(map, "FOO"));
    // An empty container matches nothing.
    EXPECT_FALSE(set_contains_lowercase(std::set<std::string>{}, "foo"));
    // Keys are expected in lower case: an upper-case key is never matched.
    EXPECT_FALSE(set_contains_lowercase(std::set<std::string>{"Foo"}, "Foo"));
}

TEST(MapGetLowercase, GivesOnlyKnownSpellings) {
    using S = TestSpelling::State;
    // Keys are lower case; the probe is folded to find the key, and only the Known entry yields
    // its spelling, so ALPHA gives Alpha while beta, Gamma and the absent delta give nullopt.
    const std::unordered_map<std::string, TestSpelling> table{
        {"alpha", {S::Known, "Alpha"}},
        {"beta", {S::Reserved, ""}},
        {"gamma", {S::Ambiguous, "Gamma"}},
    };
    EXPECT_EQ(map_get_lowercase(table, "ALPHA"), std::optional<std::string_view>("Alpha"));
    EXPECT_EQ(map_get_lowercase(table, "beta"), std::nullopt);
    EXPECT_EQ(map_get_lowercase(table, "Gamma"), std::nullopt);
    EXPECT_EQ(map_get_lowercase(table, "delta"), std::nullopt);
}

TEST(ApplyWordCase, ChangesOnlyAsciiLetters) {
    struct Case {
        const char* word;
        KeywordCase keyword_case;
        const char* expected;
    };
    // Lower and Upper change only ASCII letters, leaving digits, underscores and bytes above 0x7F
    // as they are; Preserve returns the word unchanged, and an empty word stays empty.
    const Case cases[] = {
        {"Do_10", KeywordCase::Lower, "do_10"},
        {"Do_10", KeywordCase::Upper, "DO_10"},
        {"Do_10", KeywordCase::Preserve, "Do_10"},
        {"", KeywordCase::Upper, ""},
        {"\xc3\xa9t\xc3\xa9", KeywordCase::Upper, "\xc3\xa9T\xc3\xa9"},
        {"\xc3\x89T\xc3\x89", KeywordCase::Lower, "\xc3\x89t\xc3\x89"},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_word_case(c.word, c.keyword_case), c.expected) << c.word;
}

TEST(WordTokenEqIgnoreCase, MatchesWholeWordTokensOnly) {
    struct Case {
        const char* line;
        std::size_t index;
        const char* keyword;
        bool equal;
    };
    // index picks the token compared: in "a .AND. b" token 1 is the dotted operator and in "x =
    // 'end'" token 2 is the quoted string; neither is a word token, so neither matches even when
    // the text is the same.
    const Case cases[] = {
        {"END", 0, "end", true},
        {"end", 0, "END", true},
        {"ENDDO", 0, "end", false},
        {"1", 0, "1", false},          // a number is no word
        {"a .AND. b", 1, "and", false},  // nor is a dotted word
        {"x = 'end'", 2, "'end'", false},
    };
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokens_of(c.line);
        // ASSERT ends the whole test, not only this case, before tokens[c.index] could read past
        // the end.
        ASSERT_LT(c.index, tokens.size()) << c.line;
        EXPECT_EQ(word_token_eq_ignore_case(tokens[c.index], c.keyword), c.equal) << c.line;
    }
}

TEST(StatementShape, FormatStatements) {
    struct Case {
        const char* line;
        bool format;
    };
    // These cases accept format only after an optional label and when an opening parenthesis
    // follows; an assignment, the bare word, a use inside an expression and the longer word
    // formats are rejected.
    const Case cases[] = {
        {"100 format(i5)", true}, {"FORMAT (A)", true}, {"format = 1", false},
        {"format", false},       {"x = format(1)", false}, {"100 formats(i5)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_format_statement(tokens_of(c.line)), c.format) << c.line;
}

TEST(StatementShape, LogicalIfClose) {
    struct Case {
        const char* line;
        std::optional<std::size_t> close;
    };
    // close is the token index of the parenthesis ending the IF condition. In "10 IF (a(i) > f(b,
    // (c))) print *, i" the tokens run 10, IF, (, a, (, i, ), >, f, (, b, ",", (, c, ), ), ), so
    // the outer close is index 16. A spaced else if shifts the index by one, but fused elseif, an
    // unclosed or a missing parenthesis give nullopt.
    const Case cases[] = {
        {"if (x) y = 1", 3},
        {"else if (x) then", 4},
        {"elseif (x) then", std::nullopt},
        {"10 IF (a(i) > f(b, (c))) print *, i", 16},
        {"if (x", std::nullopt},
        {"if x", std::nullopt},
        {"x = 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokens_of(c.line);
        const std::optional<std::size_t> close = logical_if_close(tokens);
        EXPECT_EQ(close, c.close) << c.line;
        if (close) {
            // Confirms the reported index really lands on a closing-parenthesis token.
            EXPECT_EQ(tokens[*close].text, ")") << c.line;
        }
    }
}

TEST(StatementShape, Declarations) {
    struct Case {
        const char* line;
        bool declaration;
        std::optional<std::size_t> type_spec;  // match_type_spec at the first word
    };
    // type_spec is the number of tokens the type name spans from the start word: 1 for integer,
    // real, type, class or fused doubleprecision, 2 for spaced double precision or double complex.
    // It can be set while the line is no declaration, as in "real = 1", and a declaration can lack
    // one, as with dimension or save.
    const Case cases[] = {
        {"integer :: n", true, 1},
        {"10 integer x", true, 1},
        {"REAL(8), intent(in) :: x", true, 1},
        {"double precision x", true, 2},
        {"double complex x", true, 2},
        {"Double Precision :: y", true, 2},
        {"doublecomplex x", false, std::nullopt},
        {"double x", false, std::nullopt},
        {"doubleprecision z", true, 1},
        {"type(t) :: v", true, 1},
        {"class(*), pointer :: p", true, 1},
        {"dimension a(3)", true, std::nullopt},
        {"allocatable :: w(:)", true, std::nullopt},
        {"procedure(f), pointer :: g", true, std::nullopt},
        {"real = 1", false, 1},
        {"type => p", false, 1},
        {"save", true, std::nullopt},
        {"x = 1", false, std::nullopt},
        {"call s(real=1)", false, std::nullopt},
        {"external f", false, std::nullopt},
        {"10", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokens_of(c.line);
        EXPECT_EQ(is_declaration_statement(tokens), c.declaration) << c.line;
        // Skips a leading statement label, so "10 integer x" is matched from the word integer.
        const std::size_t first = !tokens.empty() && tokens[0].kind == TokenKind::Number ? 1 : 0;
        EXPECT_EQ(match_type_spec(tokens, first), c.type_spec) << c.line;
    }
    // Any start index works: at integer in "x, integer" one token matches, and a start past the
    // last token gives nullopt.
    EXPECT_EQ(match_type_spec(tokens_of("x, integer"), 2), std::optional<std::size_t>(1));
    EXPECT_EQ(match_type_spec(tokens_of("integer"), 5), std::nullopt);
}

TEST(StatementShape, IoKeywordPosition) {
    struct Case {
        const char* line;
        std::optional<std::size_t> position;
    };
    // position is the token index of the I/O keyword: 0 at the start, 1 after a label, and just
    // past a logical IF's close, e.g. 4 in "if (x) print *, y" and 5 with else if. A called name,
    // an assigned value, an IF condition or a longer word such as printer gives nullopt.
    const Case cases[] = {
        {"print *, y", 0},
        {"10 WRITE(6, *) y", 1},
        {"read(5, *) n", 0},
        {"if (x) print *, y", 4},
        {"else if (x) write(*, *) y", 5},
        {"call write(u)", std::nullopt},
        {"x = read", std::nullopt},
        {"if (read) y = 1", std::nullopt},
        {"printer = 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(io_keyword_position(tokens_of(c.line)), c.position) << c.line;
}

// The tables every loop below visits; one missing here is skipped by all of them.
constexpr std::array kAllTables = {
    WordTable::Keyword,     WordTable::FusedKeyword, WordTable::IntrinsicProcedure, WordTable::CommonWord,
    WordTable::IntrinsicModule, WordTable::IoSpecifier,  WordTable::ExtraWord,          WordTable::Attribute,
};

TEST(WordTables, HaveTheirSizes) {
    struct Case {
        WordTable table;
        std::size_t size;
    };
    // Exact entry counts; any table edit must change its count here as well.
    const Case cases[] = {
        {WordTable::Keyword, 153},        {WordTable::FusedKeyword, 13}, {WordTable::IntrinsicProcedure, 265},
        {WordTable::CommonWord, 74},      {WordTable::IntrinsicModule, 5}, {WordTable::IoSpecifier, 45},
        {WordTable::ExtraWord, 3},        {WordTable::Attribute, 18},
    };
    for (const Case& c : cases) EXPECT_EQ(word_table_entries(c.table).size(), c.size);
    EXPECT_EQ(split_keyword_entries().size(), 7u);
}

// Each entry must match itself and its all-capitals form, but not with a trailing space or extra
// characters appended.
TEST(WordTables, EveryEntryFindsItselfInAnyCase) {
    for (const WordTable table : kAllTables) {
        for (const std::string_view entry : word_table_entries(table)) {
            std::string upper(entry);
            for (char& c : upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            EXPECT_TRUE(word_table_contains(table, entry)) << entry;
            EXPECT_TRUE(word_table_contains(table, upper)) << upper;
            EXPECT_FALSE(word_table_contains(table, std::string(entry) + " ")) << entry;
            EXPECT_FALSE(word_table_contains(table, std::string(entry) + "q_")) << entry;
        }
    }
}

TEST(WordTables, Lookups) {
    struct Case {
        WordTable table;
        const char* probe;
        bool found;
    };
    // Includes underscore words, a digit-bearing name, a near-miss prefix and a byte above 0x7F
    // that must not fold.
    const Case cases[] = {
        {WordTable::Keyword, "INTEGER", true},
        {WordTable::Keyword, "Integer", true},
        {WordTable::Keyword, "integer ", false},
        {WordTable::Keyword, "integers", false},
        {WordTable::Keyword, "intege", false},
        {WordTable::Keyword, "", false},
        {WordTable::Keyword, "local_init", true},
        {WordTable::Keyword, "Until_Count", true},
        {WordTable::IntrinsicProcedure, "log10", true},
        {WordTable::IntrinsicProcedure, "LOG_GAMMA", true},
        {WordTable::IntrinsicProcedure, "log_", false},
        {WordTable::IntrinsicProcedure, "Random_Number", true},
        {WordTable::IoSpecifier, "new_index", true},
        {WordTable::IoSpecifier, "NEWUNIT", true},
        {WordTable::IoSpecifier, "newunits", false},
        {WordTable::CommonWord, "True", true},
        {WordTable::CommonWord, "neqv", true},
        {WordTable::CommonWord, "cross", false},
        {WordTable::IntrinsicModule, "Iso_C_Binding", true},
        {WordTable::ExtraWord, "IOLENGTH", true},
        {WordTable::Attribute, "Public", true},
        {WordTable::Attribute, "kind", false},
        {WordTable::FusedKeyword, "SelectType", true},
        {WordTable::Keyword, "\xc9nd", false},  // only A-Z fold
    };
    for (const Case& c : cases) EXPECT_EQ(word_table_contains(c.table, c.probe), c.found) << c.probe;
}

// The lookup finds exactly what a scan of every entry with folded
// comparison finds, for the entries, their neighbours and odd probes.
TEST(WordTables, LookupsAgreeWithAScanOfEveryEntry) {
    // Edge probes: empty, a lone underscore, a leading digit, the first and last lower-case
    // letters, runs of 64 and 65 letters, bytes above 0x7F, mixed-case two-letter words, and the
    // ASCII characters next to the letter ranges ({ after z, ` before a, @ before A).
    std::vector<std::string> probes = {"", "_", "_a", "1abc", "9", "a", "z", "zz", "Z_9", std::string(64, 'a'),
                                       std::string(65, 'a'), "\xc9nd", "end\xc9", "In", "iN", "{", "`x", "@x"};
    for (const WordTable table : kAllTables) {
        for (const std::string_view entry : word_table_entries(table)) {
            const std::string word(entry);
            // Near misses for each entry: one character shorter, one longer at either end, and the
            // last character bumped, where z becomes y instead of {.
            probes.push_back(word.substr(0, word.size() - 1));
            probes.push_back(word + "a");
            probes.push_back("a" + word);
            std::string changed = word;
            changed.back() = changed.back() == 'z' ? 'y' : static_cast<char>(changed.back() + 1);
            probes.push_back(changed);
            changed[0] = static_cast<char>(changed[0] ^ 0x20);  // a letter in the other case, any other byte another
            probes.push_back(changed);
        }
    }
    // The reference answer is a linear scan with equals_folded, so any disagreement pins a probe
    // on which word_table_contains and plain folded comparison differ.
    for (const WordTable table : kAllTables) {
        const std::span<const std::string_view> entries = word_table_entries(table);
        for (const std::string& probe : probes) {
            const bool scanned = std::any_of(entries.begin(), entries.end(),
                                             [&](std::string_view entry) { return equals_folded(probe, entry); });
            EXPECT_EQ(word_table_contains(table, probe), scanned) << probe;
        }
    }
}

// Neither spelling of doublecomplex may be found in any table, and it has no spaced form.
TEST(WordTables, DoubleComplexIsInNoTable) {
    for (const WordTable table : kAllTables) {
        EXPECT_FALSE(word_table_contains(table, "doublecomplex"));
        EXPECT_FALSE(word_table_contains(table, "DoubleComplex"));
    }
    EXPECT_FALSE(split_keyword_spaced_form("doublecomplex"));
}

// Fused spellings in any case give the lower-case spaced form, e.g. elsewhere gives "else where";
// enddo, a trailing space and the empty string give nullopt.
TEST(WordTables, SplitForms) {
    EXPECT_EQ(split_keyword_spaced_form("DoublePrecision"), std::optional<std::string_view>("double precision"));
    EXPECT_EQ(split_keyword_spaced_form("ENDTEAM"), std::optional<std::string_view>("end team"));
    EXPECT_EQ(split_keyword_spaced_form("elsewhere"), std::optional<std::string_view>("else where"));
    EXPECT_EQ(split_keyword_spaced_form("enddo"), std::nullopt);
    EXPECT_EQ(split_keyword_spaced_form("endteam "), std::nullopt);
    EXPECT_EQ(split_keyword_spaced_form(""), std::nullopt);
}

}  // namespace
}  // namespace kelvarine

// The classifier's searches for a Hollerith count and for the procedure
// words leap from one H or U to the next; the roads below read every byte, as
// the classifier did before. Both must answer alike on generated texts, on
// every line of the corpus and the case fixtures, and on a few hand-written
// statements. The classifier looks for the procedure keyword of an END
// statement only when a comma stands in it, and decides an assignment or a
// statement with plain digits ahead before it reads the words of a text that
// holds no procedure word; past a first word that decides no kind, and past
// its first three words, it reads no more words where the bytes left hold no
// procedure word. The kind it records for a keyword after a comma, and for a
// statement that opens a procedure after a prefix, must be the one the
// keyword search gives. A view reads no facts off the tokens of a segment
// in which the search for what a fact reads finds nothing: every fact read
// off them must be false. The assignment probe leaps from bracket to '='
// in the code of a text; it must stop at the '=' that a reading of every
// byte of that code stops at, on generated texts, on every tail of the lines
// of the corpus and the case fixtures, and on the lines of the fuzz seeds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "classify/classifier.hpp"
#include "classify/recognizers.hpp"
#include "classify/words.hpp"
#include "source/regions.hpp"
#include "source/scanner.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "support/case_texts.hpp"
#include "support/fixtures.hpp"
#include "support/random_picks.hpp"

namespace kelvarine {
namespace {

bool read_hollerith_count(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_ascii_digit(text[i])) continue;
        if (i > 0 && (is_ascii_letter(text[i - 1]) || is_ascii_digit(text[i - 1]))) continue;
        std::size_t j = i;
        while (j < text.size() && is_ascii_digit(text[j])) ++j;
        if (j < text.size() && (text[j] == 'h' || text[j] == 'H')) return true;
        i = j;
    }
    return false;
}

bool read_procedure_word(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_with_folded(text.substr(i), "subroutine") || starts_with_folded(text.substr(i), "function")) {
            return true;
        }
    }
    return false;
}

// The number of texts on which a search answers otherwise than its reading.
int differences(std::string_view text) {
    int found = 0;
    if (holds_hollerith_count(text) != read_hollerith_count(text)) {
        ADD_FAILURE() << "Hollerith count of [" << text << "]";
        ++found;
    }
    if (may_hold_procedure_word(text) != read_procedure_word(text)) {
        ADD_FAILURE() << "procedure word of [" << text << "]";
        ++found;
    }
    return found;
}

// Pieces that make and unmake both finds: digits beside letters, H and U in
// either case, the words whole, cut and in mixed case.
std::string generated_text(std::mt19937& rng) {
    static constexpr std::string_view pieces[] = {
        "1",   "42",       "0",          "h",        "H",        "u",        "U",   "s",  "S",  "f",  "x",
        "_",   " ",        "(",          ",",        "'",        "\xff",     "su", "fu", "nc", "3h", "12H",
        "a9h", "function", "SUBROUTINE", "SubRouTine", "fUnCtIoN", "subroutin", "unction", "broutine",
    };
    return test::joined_pieces(rng, pieces, 16);
}

TEST(LetterLeapingSearches, AnswerAsTheByteReadingOnGeneratedTexts) {
    std::mt19937 rng(1216);
    int found = 0;
    for (int round = 0; round < 20000 && found < 20; ++round) found += differences(generated_text(rng));
    EXPECT_EQ(found, 0);
}

TEST(LetterLeapingSearches, AnswerAsTheByteReadingOverTheCorpusAndTheFixtures) {
    std::size_t lines = 0;
    int found = 0;
    test::for_each_case_line(
        [&](std::string_view line) {
            // Every tail of the line too: a find may stand at its first byte.
            for (std::size_t from = 0; from < line.size() && found < 20; ++from) {
                found += differences(line.substr(from));
            }
            ++lines;
        },
        [&] { return found < 20; });
    EXPECT_GT(lines, 1000u);
    EXPECT_EQ(found, 0);
}

TEST(LetterLeapingSearches, AnswerOnHandWrittenTexts) {
    const std::pair<std::string_view, bool> holleriths[] = {
        {"", false},          {"h", false},        {"1h", true},     {"1H", true},  {"x1h", false},
        {"_1h", true},        {"(12hab", true},    {"a12h", false},  {"12 h", false}, {"9", false},
        {"x9 9h", true},      {"x99h", false},     {"h1h", false},   {"1.2h", true},
    };
    for (const auto& [text, expected] : holleriths) {
        EXPECT_EQ(holds_hollerith_count(text), expected) << text;
        EXPECT_EQ(differences(text), 0) << text;
    }
    const std::pair<std::string_view, bool> words[] = {
        {"", false},
        {"u", false},
        {"function", true},
        {"FUNCTION", true},
        {"pure elemental integer FuNcTiOn f(x)", true},
        {"a b c sUbRoUtInE s", true},
        {"subroutin", false},
        {"unction", false},
        {"fu nction", false},
        {"x = functions", true},
    };
    for (const auto& [text, expected] : words) {
        EXPECT_EQ(may_hold_procedure_word(text), expected) << text;
        EXPECT_EQ(differences(text), 0) << text;
    }
}

// The kind of a SUBROUTINE or FUNCTION keyword after a prefix with a comma
// outside brackets, as the keyword search finds it in a statement that has
// no label and no construct name.
std::uint8_t keyword_kind_after_comma(std::string_view text) {
    const std::optional<ProcedureKeyword> keyword = find_procedure_keyword(text);
    if (!keyword || keyword->position == 0) return no_procedure_kind;
    const std::string_view prefix = text.substr(0, keyword->position);
    if (is_all_line_whitespace(prefix) || !bracket_depth(prefix).comma_at_depth_zero) return no_procedure_kind;
    return static_cast<std::uint8_t>(keyword->kind);
}

// The number of statements, a head and up to six pieces drawn at random,
// whose recorded kind after a comma is not the keyword search's.
int comma_kind_differences(std::span<const std::string_view> heads, std::span<const std::string_view> pieces,
                           std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> head(0, heads.size() - 1);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    int found = 0;
    for (int round = 0; round < 20000 && found < 20; ++round) {
        std::string text(heads[head(rng)]);
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 6)(rng);
        for (std::size_t i = 0; i < count; ++i) text += pieces[piece(rng)];
        if (classify_statement(text).comma_prefixed_procedure_kind != keyword_kind_after_comma(text)) {
            ADD_FAILURE() << "kind after a comma of [" << text << "]";
            ++found;
        }
    }
    return found;
}

TEST(LetterLeapingSearches, EndStatementsKeepTheKindOfAKeywordAfterAComma) {
    static constexpr std::string_view heads[] = {"end", "END", "End", "end,", "end ,", "end("};
    static constexpr std::string_view pieces[] = {
        " subroutine", " FUNCTION", " s", " f", ",", " (", ")", " x%", " 'a,b'", " function f", " pure",
    };
    EXPECT_EQ(comma_kind_differences(heads, pieces, 1217), 0);
    EXPECT_EQ(classify_statement("end, subroutine s").comma_prefixed_procedure_kind,
              static_cast<std::uint8_t>(StatementKind::Subroutine));
    EXPECT_EQ(classify_statement("end subroutine s").comma_prefixed_procedure_kind, no_procedure_kind);
}

// The classifier decides a statement with plain digits ahead, or an
// assignment, before it reads its words when the text holds neither
// procedure word: no word token of such a text is either word.
TEST(LetterLeapingSearches, NoWordTokenIsAProcedureWordWhereTheSearchFindsNone) {
    const auto word_token_is_procedure_word = [](std::string_view text) {
        Scanner scanner = statement_scanner(text);
        while (const std::optional<ScannerToken> token = next_word_token(scanner)) {
            if (equals_folded(token->text, "subroutine") || equals_folded(token->text, "function")) return true;
        }
        return false;
    };
    std::size_t lines = 0;
    int found = 0;
    const auto check = [&](std::string_view text) {
        if (!may_hold_procedure_word(text) && word_token_is_procedure_word(text)) {
            ADD_FAILURE() << "a procedure word unseen in [" << text << "]";
            ++found;
        }
    };
    test::for_each_case_line(
        [&](std::string_view line) {
            for (std::size_t from = 0; from < line.size() && found < 20; ++from) check(line.substr(from));
            ++lines;
        },
        [&] { return found < 20; });
    std::mt19937 rng(1218);
    for (int round = 0; round < 20000 && found < 20; ++round) check(generated_text(rng));
    EXPECT_GT(lines, 1000u);
    EXPECT_EQ(found, 0);
}

// An assignment or a statement with plain digits ahead records the kind of a
// procedure keyword after a comma as the keyword search finds it, whether
// the text holds a procedure word or not.
TEST(LetterLeapingSearches, AssignmentsAndPlainDigitsKeepTheKindOfAKeywordAfterAComma) {
    static constexpr std::string_view heads[] = {"x", "x(i)", "5", "12ab", "a%b", "x(1, 2)", "do"};
    static constexpr std::string_view pieces[] = {
        " = 1", " =", "=>", " = f(a, b)", ",", " subroutine s", " FUNCTION f", " function", " (", ")",
        " 'a,b'", " x%", " pure", " = function_value", " == 2",
    };
    EXPECT_EQ(comma_kind_differences(heads, pieces, 1219), 0);
    EXPECT_EQ(classify_statement("x = 1, function f").comma_prefixed_procedure_kind,
              static_cast<std::uint8_t>(StatementKind::Function));
    EXPECT_EQ(classify_statement("x = 1").category, StatementCategory::ConstructStatement);
}

// The kind of a statement that no word of the classifier's table begins,
// as the keyword search decides it: a procedure opener when SUBROUTINE or
// FUNCTION follows a prefix with no comma outside brackets, else Other.
StatementKind kind_after_prefix(std::string_view text) {
    const std::optional<ProcedureKeyword> keyword = find_procedure_keyword(text);
    if (!keyword || keyword->position == 0) return StatementKind::Other;
    const std::string_view prefix = text.substr(0, keyword->position);
    if (is_all_line_whitespace(prefix) || bracket_depth(prefix).comma_at_depth_zero) return StatementKind::Other;
    return keyword->kind;
}

// A first word that decides no kind (a type, a prefix, a call, a name, or
// the head of a split SUBROUTINE) leaves the statement to its procedure
// keyword, wherever it stands: after one word, after three, or further on,
// and whatever words, strings and brackets lie between.
TEST(LetterLeapingSearches, StatementsOfAnUndecidingFirstWordTakeTheKindOfTheKeywordSearch) {
    static constexpr std::string_view heads[] = {
        "real", "INTEGER", "pure", "call", "x", "recursive", "elemental", "a b c", "character(len=8)",
        "double precision", "impure elemental", "Su", "subroutines", "funct",
    };
    static constexpr std::string_view pieces[] = {
        " subroutine s", " FUNCTION f", " function", " subroutine", ",", " (", ")", " x", " y z",
        " 'function'", " \"subroutine s\"", " x%", " pure", " ! function f", " (a, b)", " ::", " g(function f)",
        " broutine s",
    };
    std::mt19937 rng(1220);
    std::uniform_int_distribution<std::size_t> head(0, std::size(heads) - 1);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    int found = 0;
    for (int round = 0; round < 20000 && found < 20; ++round) {
        std::string text(heads[head(rng)]);
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 6)(rng);
        for (std::size_t i = 0; i < count; ++i) text += pieces[piece(rng)];
        const StatementClass statement_class = classify_statement(text);
        // SU BROUTINE, its first two words, is the one split opener a first
        // word outside the table begins.
        const auto word = [&](std::size_t index) { return statement_word_at(text, index).value_or(""); };
        const bool split = equals_folded(word(0), "su") && equals_folded(word(1), "broutine");
        const StatementKind expected = split ? StatementKind::Subroutine : kind_after_prefix(text);
        if (statement_class.kind != expected) {
            ADD_FAILURE() << "kind of [" << text << "]";
            ++found;
        }
    }
    EXPECT_EQ(found, 0);
    EXPECT_EQ(classify_statement("pure elemental recursive integer function f(x)").kind, StatementKind::Function);
    EXPECT_EQ(classify_statement("a b c d subroutine s").kind, StatementKind::Subroutine);
    EXPECT_EQ(classify_statement("real :: x ! function f").kind, StatementKind::Other);
    EXPECT_EQ(classify_statement("integer :: subroutine_count").kind, StatementKind::Other);
    EXPECT_EQ(classify_statement("su broutine s").kind, StatementKind::Subroutine);
}

// Every fact of a text for which `may_hold_statement_facts` answers no is
// false when read off its tokens; the number of texts that answer no.
std::size_t plain_texts_with_facts(std::string_view text, int& found) {
    if (may_hold_statement_facts(text)) return 0;
    std::vector<LineToken> tokens;
    TokenizerState state{};
    tokenize_line_into(text, state, tokens);
    if (!(statement_facts(tokens) == StatementFacts{})) {
        ADD_FAILURE() << "a fact holds of [" << text << "]";
        ++found;
    }
    return 1;
}

TEST(LetterLeapingSearches, NoStatementFactHoldsWhereTheSearchFindsNone) {
    std::size_t lines = 0;
    std::size_t plain = 0;
    int found = 0;
    test::for_each_case_line(
        [&](std::string_view line) {
            // Every tail of the line, so that any of its words stands first.
            for (std::size_t from = 0; from < line.size() && found < 20; ++from) {
                plain += plain_texts_with_facts(line.substr(from), found);
            }
            ++lines;
        },
        [&] { return found < 20; });
    static constexpr std::string_view heads[] = {
        "x", "y_1", " w(i)", "call", "CALL", "real", "if", "else", "b", "bind", "Bind", "data", "save",
        "10 x", "(x)", "print", "s%a", "format", "type", "typed", "doubled", "k",
    };
    static constexpr std::string_view pieces[] = {
        " = 1", " =", "=>", " = f(a, k = 1)", "(", ")", ",", " k", "=", "[", "]", "::", ":", " bind(c)", " BIND",
        "'('", "\"=\"", "%b", " .and.", " 3h(a", " 2h,k", " call", " print", "==", " (k) = 2", ", j =",
    };
    std::mt19937 rng(1221);
    std::uniform_int_distribution<std::size_t> head(0, std::size(heads) - 1);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::size_t generated_plain = 0;
    for (int round = 0; round < 20000 && found < 20; ++round) {
        std::string text(heads[head(rng)]);
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 6)(rng);
        for (std::size_t i = 0; i < count; ++i) text += pieces[piece(rng)];
        generated_plain += plain_texts_with_facts(text, found);
    }
    EXPECT_GT(lines, 1000u);
    EXPECT_GT(plain, 10000u);
    EXPECT_GT(generated_plain, 1000u);
    EXPECT_EQ(found, 0);
    for (const std::string_view text : {"x = 1", " w(i) = a(k) + b(i, j)", "s = s + a(i)*y(i)", "y = f(x) ! k = 1"}) {
        EXPECT_FALSE(may_hold_statement_facts(text)) << text;
    }
    for (const std::string_view text : {"call s", "x = f(a, k = 1)", "x = f(k=1)", "x = [a, k = 1]", "real :: x",
                                        "integer x", "if (a) print *, x", "10 x = 1", "common /c/ a", "x = 1, bind"}) {
        EXPECT_TRUE(may_hold_statement_facts(text)) << text;
    }
}

// Where the assignment probe decides, read byte by byte as it read before:
// the first '=' outside brackets in the code of the text (strings,
// Hollerith constants and the comment left out), or none.
std::optional<std::size_t> first_equals_outside_brackets(std::string_view text) {
    TokenizerState state;
    std::size_t depth = 0;
    for (const Region& region : split_regions(state, text)) {
        if (region.kind == RegionKind::Comment) break;
        if (region.kind != RegionKind::Code) continue;
        for (std::size_t i = region.start; i < region.end; ++i) {
            if (text[i] == '(') {
                ++depth;
            } else if (text[i] == ')') {
                if (depth > 0) --depth;
            } else if (text[i] == '=' && depth == 0) {
                return i;
            }
        }
    }
    return std::nullopt;
}

// 1 when the probe answers otherwise than the byte reading allows: no '='
// found is undecided; an '=' at the end or before a byte other than '=' and
// '>' is an assignment, "==" is none; "=>" is decided either way by what
// stands before it.
int probe_differences(std::string_view text) {
    const AssignmentProbe probe = assignment_probe(text);
    const std::optional<std::size_t> equals = first_equals_outside_brackets(text);
    bool right = false;
    if (!equals) {
        right = probe == AssignmentProbe::Undecided;
    } else if (*equals + 1 == text.size() || (text[*equals + 1] != '=' && text[*equals + 1] != '>')) {
        right = probe == AssignmentProbe::Assignment;
    } else if (text[*equals + 1] == '=') {
        right = probe == AssignmentProbe::NotAssignment;
    } else {
        right = probe != AssignmentProbe::Undecided;
    }
    if (right) return 0;
    ADD_FAILURE() << "assignment probe of [" << text << "]";
    return 1;
}

TEST(LetterLeapingSearches, TheAssignmentProbeStopsWhereTheByteReadingStops) {
    static constexpr std::string_view pieces[] = {
        "x",  "a(i)", "(",   ")",    "=",   "==",   "=>", " ",   "\t", "\b",  "\x1d", "'='", "\"(\"", "'a",
        "!",  "3h=(", "2h)", "p%q",  ",",   "/=",   "<=", "do",  "if", "=1",  "[",     "]",   "\xff",   "0123456789",
    };
    std::mt19937 rng(1222);
    int found = 0;
    for (int round = 0; round < 20000 && found < 20; ++round) {
        found += probe_differences(test::joined_pieces(rng, pieces, 24));
    }
    std::size_t lines = 0;
    test::for_each_case_line(
        [&](std::string_view line) {
            for (std::size_t from = 0; from < line.size() && found < 20; ++from) {
                found += probe_differences(line.substr(from));
            }
            ++lines;
        },
        [&] { return found < 20; });
    for (const std::string dir : {"/../fuzz/corpus/", "/../fuzz/regressions/"}) {
        for (const auto& entry : std::filesystem::directory_iterator(test::test_dir() + dir)) {
            if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
            const std::string text = test::read_file(entry.path().string());
            std::size_t start = 0;
            while (start < text.size() && found < 20) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                found += probe_differences(std::string_view(text).substr(start, end - start));
                start = end + 1;
            }
        }
    }
    EXPECT_GT(lines, 1000u);
    EXPECT_EQ(found, 0);
}

}  // namespace
}  // namespace kelvarine

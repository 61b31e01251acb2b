// The classifier's procedure keyword, statement words and unit names (those
// it records and those `unit_name` finds) read the scanner's tokens one at a
// time; the roads below make the whole token and word lists first, as the
// classifier did before. Both must answer alike on
// every line of the corpus and the case fixtures, on each of those lines cut
// after every token, and on a few hand-written statements.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "classify/classifier.hpp"
#include "classify/recognizers.hpp"
#include "support/case_texts.hpp"

namespace kelvarine {
namespace {

// Goes over the whole token list from scan_statement_tokens and returns the first FUNCTION or
// SUBROUTINE token (case folded) that passes the checks below, else nullopt. For "x%function f;
// subroutine t" the FUNCTION at byte 2 is skipped for the '%' before it, and SUBROUTINE at byte 14
// is returned as {14, Subroutine}.
std::optional<ProcedureKeyword> listed_procedure_keyword(std::string_view text) {
    const std::vector<ScannerToken> tokens = scan_statement_tokens(text);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        StatementKind kind = StatementKind::Other;
        if (equals_folded(tokens[i].text, "function")) {
            kind = StatementKind::Function;
        } else if (equals_folded(tokens[i].text, "subroutine")) {
            kind = StatementKind::Subroutine;
        } else {
            continue;
        }
        const std::string_view before = text.substr(0, tokens[i].start);
        const std::string_view trimmed = trim_line_whitespace(before);
        // A keyword right after '%', even with blanks between, is a component name, as in "x %
        // function f".
        if (!trimmed.empty() && trimmed.back() == '%') continue;
        // A keyword inside an open bracket, as in "call g(function f)", is an argument and opens
        // nothing.
        if (bracket_depth(before).depth != 0) continue;
        // With no token after it the keyword names nothing, so the search goes on to later tokens.
        if (i + 1 >= tokens.size()) continue;
        const std::string_view next = tokens[i + 1].text;
        // The name must start with a letter or '_', so "subroutine 1", "function 'f'" and
        // "function .and. f" give no keyword.
        if (next.empty() || !(is_ascii_letter(next[0]) || next[0] == '_')) continue;
        return ProcedureKeyword{tokens[i].start, kind};
    }
    return std::nullopt;
}

// Gives nullopt past the end instead of indexing out of range, so differences can ask for places
// beyond the last word.
std::optional<std::string> listed_word_at(const std::vector<std::string>& words, std::size_t index) {
    if (index >= words.size()) return std::nullopt;
    return words[index];
}

// The name is the token right after the keyword, found again by matching its start offset in a
// fresh scan of the same text; the keyword search already required that such a token exists.
std::optional<std::string> listed_procedure_name(std::string_view text) {
    const std::optional<ProcedureKeyword> keyword = listed_procedure_keyword(text);
    if (!keyword) return std::nullopt;
    const std::vector<ScannerToken> tokens = scan_statement_tokens(text);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].start == keyword->position) return std::string(tokens[i + 1].text);
    }
    return std::nullopt;
}

// Each kind reads its name off the word list of statement_words, which keeps only name-like tokens
// and stops at the trailing comment.
std::optional<std::string> listed_unit_name(std::string_view text, StatementKind kind) {
    using K = StatementKind;
    switch (kind) {
        case K::Program:
        case K::Module:
        case K::Interface:
            // The second word: "program p ! comment" gives "p", and a lone "program" gives
            // nullopt.
            return listed_word_at(statement_words(text), 1);
        case K::Submodule: {
            // The first word after the first ')' names a submodule: "submodule (a:b) c" gives "c".
            const std::size_t close = text.find(')');
            if (close != std::string_view::npos) return listed_word_at(statement_words(text.substr(close + 1)), 0);
            const std::vector<std::string> words = statement_words(text);
            // Without parentheses the third word is taken when there are three, else the second:
            // "submodule a b c" gives "c", "submodule a" gives "a", a lone "submodule" nothing.
            return words.size() >= 3 ? listed_word_at(words, 2) : listed_word_at(words, 1);
        }
        case K::Subroutine:
        case K::Function:
            return listed_procedure_name(text);
        case K::BlockData: {
            const std::vector<std::string> words = statement_words(text);
            // The word after the first DATA word: "block data data" gives the second "data", while
            // "blockdata bd" holds no DATA word and gives nullopt.
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (equals_folded(words[i], "data")) return listed_word_at(words, i + 1);
            }
            return std::nullopt;
        }
        case K::TypeDefinition: {
            // "type, extends(base) :: child" gives "child" from the words after "::"; "type t"
            // falls back to the second word.
            const std::size_t colons = text.find("::");
            if (colons != std::string_view::npos) return listed_word_at(statement_words(text.substr(colons + 2)), 0);
            return listed_word_at(statement_words(text), 1);
        }
        case K::ModuleProcedure: {
            const std::vector<std::string> words = statement_words(text);
            // "module procedure p" gives "p"; when the second word is not PROCEDURE, that second
            // word is taken as the name.
            if (words.size() >= 2 && equals_folded(words[1], "procedure")) return listed_word_at(words, 2);
            return listed_word_at(words, 1);
        }
        default:
            return std::nullopt;
    }
}

// The kinds that listed_unit_name names, plus Other, so that the nullopt branch is compared too.
constexpr StatementKind kNamedKinds[] = {
    StatementKind::Program,   StatementKind::Module,         StatementKind::Interface,
    StatementKind::Submodule, StatementKind::Subroutine,     StatementKind::Function,
    StatementKind::BlockData, StatementKind::TypeDefinition, StatementKind::ModuleProcedure,
    StatementKind::Other,
};

// Compares every answer on one statement text; the number of differences.
int differences(std::string_view text) {
    int found = 0;
    if (find_procedure_keyword(text) != listed_procedure_keyword(text)) {
        ADD_FAILURE() << "procedure keyword of [" << text << "]";
        ++found;
    }
    const std::vector<std::string> words = statement_words(text);
    // The bound includes words.size() + 1, so two indices past the last word are asked and both
    // roads must answer nullopt there.
    for (std::size_t i = 0; i <= words.size() + 1; ++i) {
        const std::optional<std::string_view> word = statement_word_at(text, i);
        const std::optional<std::string> listed = listed_word_at(words, i);
        // Two answers match only when both are absent or both hold the same text.
        if (word.has_value() != listed.has_value() || (word && *word != *listed)) {
            ADD_FAILURE() << "word " << i << " of [" << text << "]";
            ++found;
        }
    }
    for (const StatementKind kind : kNamedKinds) {
        if (unit_name(text, kind) != listed_unit_name(text, kind)) {
            ADD_FAILURE() << "unit name (kind " << static_cast<int>(kind) << ") of [" << text << "]";
            ++found;
        }
    }
    // The classifier takes a unit name from the words it read to decide the
    // kind: the name must be the one the word lists give for that kind.
    const StatementClass statement_class = classify_statement_without_text(text);
    // Statements with a label or a construct name are left out of this check; for the rest the
    // recorded name must equal the listing of the trimmed text for the recorded kind.
    if (!statement_class.label && !statement_class.construct_name &&
        statement_class.unit_name != listed_unit_name(trim_line_whitespace(text), statement_class.kind)) {
        ADD_FAILURE() << "recorded unit name of [" << text << "]";
        ++found;
    }
    return found;
}

// Each corpus and fixture line is compared whole and then cut after each of its tokens.
TEST(StreamedStatementWords, AnswerAsTheTokenListsOverTheCorpusAndTheFixtures) {
    std::size_t statements = 0;
    int found = 0;
    test::for_each_case_line(
        [&](std::string_view line) {
            found += differences(line);
            ++statements;
            // The same line cut after each of its tokens ends a statement
            // where the keyword, a name or a word may be the last token.
            Scanner scanner = statement_scanner(line);
            while (const std::optional<ScannerToken> token = next_token(scanner)) {
                // token->end is the offset just past the token, so the cut keeps that token whole
                // as the last one.
                found += differences(line.substr(0, token->end));
                ++statements;
            }
        },
        [&] { return found < 20; });
    // A floor on the number of statements shows that the corpus was found and read.
    EXPECT_GT(statements, 10000u);
    EXPECT_EQ(found, 0);
}

TEST(StreamedStatementWords, AnswerAsTheTokenListsOnHandWrittenStatements) {
    // Edge cases: empty and blank texts, keywords with no name or a non-name after them, keywords
    // hidden by '%', brackets, strings or comments, extra blanks and tabs, and mixed case.
    const char* const texts[] = {
        "",
        "   ",
        "block data",
        "block data data",
        "BLOCK DATA Init",
        "blockdata bd",
        "data",
        "module procedure",
        "module procedure p",
        "MODULE PROCEDURE :: P",
        "submodule (a) b",
        "submodule (a:b) c",
        "submodule a b c",
        "submodule a",
        "submodule",
        "type :: t",
        "type, extends(base) :: child",
        "type t",
        "type",
        "program",
        "program p ! comment",
        "pure elemental function f(x) result(y)",
        "function",
        "function f",
        "x%function f; subroutine t",
        "call g(function f); subroutine s",
        "integer function f() ! subroutine s",
        "recursive subroutine s(a, 'b', \"c\")",
        "subroutine 1",
        "subroutine _s",
        "function .and. f",
        "function 'f'",
        "end function f",
        "module function f(x)",
        "interface operator(+)",
        "interface i",
        "MODULE Mixed_Case ! module other",
        "module procedure procedure",
        "module procedure a, b",
        "submodule (a) b ! c",
        "submodule a b",
        "type, bind(c) :: t",
        "type is (integer)",
        "abstract interface",
        "end module m",
        "SUBROUTINE  Upper",
        "subroutine\ts(x)",
        "function f ! g",
        "function 'f' g",
        "subroutine (x) s",
        "function, f",
        "subroutine s; function f",
    };
    for (const char* text : texts) EXPECT_EQ(differences(text), 0) << text;
}

}  // namespace
}  // namespace kelvarine

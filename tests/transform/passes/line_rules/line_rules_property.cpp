// The line rules over every line of the test corpus, over generated token
// soup and over arbitrary bytes: strings and Hollerith constants stay, only
// blanks change outside them (besides the named rewrites), a second run
// changes nothing, and nothing crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/project/includes.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/gfortran_check.hpp"
#include "support/line_rule_checks.hpp"
#include "support/pass_documents.hpp"
#include "support/test_paths.hpp"
#include "transform/document.hpp"
#include "transform/passes/line_rules/case.hpp"
#include "transform/passes/line_rules/delimiter_spacing.hpp"
#include "transform/passes/line_rules/mod.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine::test {
namespace {

// Reads each corpus file and reports every failure from check_line_rules_on_text, prefixed with
// the file name. The assertion above it stops an empty corpus from passing with nothing checked.
TEST(LineRulesProperty, EveryCorpusLine) {
    const std::vector<std::string> files = corpus_file_names();
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        for (const std::string& failure : check_line_rules_on_text(read_file(test_dir() + "/corpus/" + file))) {
            ADD_FAILURE() << file << ": " << failure;
        }
    }
}

// Pieces of Fortran-looking lines: keywords in mixed case, names, operators,
// dotted words, strings, Hollerith constants, brackets, "::", at signs, `&`
// and comments.
constexpr std::string_view kPieces[] = {
    "REAL", "Integer", "character", "double", "Precision", "type", "optional", "Optional", "intent", "(in)",
    "kind", "only", "bind", "c", "C", "call", "Call", "if", "IF", "then", "print", "WRITE", "read", "data",
    "format", "100", "10", "x", "y1", "Data", "n_2", "key", "ae", "x1e",
    "=", "==", "/=", "<", ">", "<=", ">=", "=>", "+", "-", "*", "/", "**", "//", "%", ":", "::", "@", ";",
    ".eq.", ".NE.", ".lt.", ".And.", ".OR.", ".not.", ".EQV.", ".neqv.", ".True.", ".false.", ".nil.",
    ".max.", ".cross.", ".eqq.", ".",
    "1", "1.", "1.e+3", "2.5d-3", ".5E1", "1q0", "3", "0",
    "'a+b'", "\"x,y\"", "'it''s'", "'", "\"", "'::@,'",
    "3habc", "2h+ ", "1h,", "0h", "99999999999999999999h",
    "(", ")", "[", "]", "(/", "/)", ",", ",", "&", "! x=a.eq.b", "! c", "!",
};

// Statement starts that make a line a declaration, with or without "::".
constexpr std::string_view kDeclarationStarts[] = {
    "integer", "REAL(8)", "character(len=*)", "double precision", "Type(t)", "10 real", "dimension", "Optional",
    "real*8", "logical,",
};

// One time in three the line opens with a declaration start. It then takes 0 to 14 pieces, and
// each piece is preceded by a gap drawn from six outcomes: nothing for two, one blank for two,
// three blanks for one, a tab for one.
std::string soup_line(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> count(0, 14);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> gap(0, 5);
    std::string line;
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        line += kDeclarationStarts[std::uniform_int_distribution<std::size_t>(0, std::size(kDeclarationStarts) - 1)(rng)];
    }
    const std::size_t n = count(rng);
    for (std::size_t i = 0; i < n; ++i) {
        switch (gap(rng)) {
        case 0:
        case 1:
            break;
        case 2:
        case 3:
            line += ' ';
            break;
        case 4:
            line += "   ";
            break;
        default:
            line += '\t';
            break;
        }
        line += kPieces[piece(rng)];
    }
    return line;
}

// A context with random flags and carried brackets.
struct RandomContext {
    // One byte per carried open bracket, each 0 or 1. Its size is the depth handed to
    // check_delimiter_spacing.
    std::vector<std::uint8_t> kinds;
    // A random subset of the levels 0 to depth, in ascending order.
    std::vector<std::uint64_t> levels;
    LineRuleLineContext context;
};

// Depth is 0 to 3, and each level from 0 up to and including the depth is kept on a coin flip:
// with depth 2, levels can be any subset of {0, 1, 2}. Every flag is an independent coin.
RandomContext random_context(std::mt19937& rng) {
    RandomContext random;
    std::uniform_int_distribution<int> bit(0, 1);
    std::uniform_int_distribution<int> depth(0, 3);
    for (int i = depth(rng); i > 0; --i) random.kinds.push_back(static_cast<std::uint8_t>(bit(rng)));
    LineRuleLineContext& c = random.context;
    c.open_bracket_kinds = random.kinds;
    for (std::uint64_t level = 0; level <= random.kinds.size(); ++level) {
        if (bit(rng) != 0) random.levels.push_back(level);
    }
    c.open_at_levels = random.levels;
    c.continues = bit(rng) != 0;
    c.operand_before_ampersand = bit(rng) != 0;
    c.declaration_continuation = bit(rng) != 0;
    c.keyword_argument_statement = bit(rng) != 0;
    c.bind_statement = bit(rng) != 0;
    // Needs two heads in a row, so it is set one time in four.
    c.format_continuation = bit(rng) != 0 && bit(rng) != 0;
    c.statement_has_double_colon = bit(rng) != 0;
    c.io_statement = bit(rng) != 0;
    c.data_statement = bit(rng) != 0;
    return random;
}

// One time in eight the line starts inside a single-quoted string, one in eight with 1 to 6
// Hollerith characters still owed. Otherwise the state is fresh.
TokenizerState random_state(std::mt19937& rng) {
    TokenizerState state;
    switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
    case 0:
        state.open_quote = '\'';
        break;
    case 1:
        state.hollerith_owed = std::uniform_int_distribution<std::uint64_t>(1, 6)(rng);
        break;
    default:
        break;
    }
    return state;
}

// Runs operator-edit and delimiter-spacing checks under each setting from line_rule_settings. For
// delimiter spacing, the continues flag is the continuation argument, statement_has_double_colon
// the legacy flag, and the number of bracket kinds the depth.
void check_line(std::string_view line, const TokenizerState& state, const RandomContext& random) {
    const LineRuleLineContext& context = random.context;
    for (const Settings& settings : line_rule_settings()) {
        if (auto failure = check_operator_edits(line, state, settings, context)) {
            ADD_FAILURE() << *failure;
        }
        if (auto failure = check_delimiter_spacing(line, state, settings, context.continues,
                                                   context.statement_has_double_colon, random.kinds.size(),
                                                   context.open_at_levels)) {
            ADD_FAILURE() << *failure;
        }
    }
    // The comment check runs once, outside the settings loop, on the line turned into a comment by
    // a leading "!".
    if (auto failure = check_comment_respacing("!" + std::string(line))) ADD_FAILURE() << *failure;
}

TEST(LineRulesProperty, TokenSoup) {
    // A fixed seed makes a failing round repeat exactly. The loop stops after the first round that
    // fails, and every fifth round starts from a random tokenizer state.
    std::mt19937 rng(20260112);
    for (int round = 0; round < 4000 && !HasFailure(); ++round) {
        const std::string line = soup_line(rng);
        check_line(line, round % 5 == 0 ? random_state(rng) : TokenizerState{}, random_context(rng));
    }
}

TEST(LineRulesProperty, ArbitraryBytes) {
    std::mt19937 rng(77);
    // The alphabet holds NUL, control bytes, bytes above 0x7f, quotes, Hollerith letters and every
    // delimiter the rules look at, so lines of 0 to 40 bytes reach edge cases.
    constexpr char alphabet[] = {'\0', '\v', '\f', '\r', '\t', ' ', '\x80', '\xff', '\'', '"', 'h', 'H', '1',
                                 '9',  '=',  '*',  '+',  '-',  '/', '<',    '>',    '.',  'e', 'q', 'a', '(',
                                 ')',  '[',  ']',  ',',  ':',  '@', '&',    '!',    ';',  '%', 'R', 'L'};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    for (int round = 0; round < 4000 && !HasFailure(); ++round) {
        std::string line;
        for (std::size_t i = length(rng); i > 0; --i) line.push_back(alphabet[pick(rng)]);
        // Every seventh line ends in a Hollerith count with more digits than a 64-bit value can
        // hold.
        if (round % 7 == 0) line += "99999999999999999999h";
        check_line(line, random_state(rng), random_context(rng));
    }
}

// A long line of one repeated pattern: every rule stays linear in it (a
// quadratic walk would not finish here).
TEST(LineRulesProperty, LongLinesFinish) {
    // Each pattern is repeated past 50000 bytes, so any rule that rescans the line per token would
    // run far too long.
    const std::string patterns[] = {
        "a = b, ", "(@ : ", "call call ", "if (x ", "x.eq.y ", "& ", "public :: ", "print * , ", "a = - ",
        "k = kind ", "real, optional ", "1.e+3 ", "f(k = .not. x) ", "'a,b' ",
    };
    Settings settings;
    settings.mode = FormatMode::NormalizeOnly;
    for (const std::string& pattern : patterns) {
        std::string line;
        while (line.size() < 50000) line += pattern;
        // Each rule must hand back a non-empty line.
        const std::string edited = operator_edits_result(line, TokenizerState{}, settings, LineRuleLineContext{});
        const std::string spaced = delimiter_spacing_rule(line, TokenizerState{}, settings, false, false, 0, {});
        const std::string comment = respace_operator_text("!" + line);
        EXPECT_FALSE(edited.empty() || spaced.empty() || comment.empty()) << pattern;
        TokenizerState state{};
        const std::vector<LineToken> tokens = tokenize_line(line, state);
        const LineTokenFacts facts = line_token_facts(tokens);
        // Calls both word predicates on every word token of the long line. Each word adds at most
        // two to the count.
        std::size_t keywords = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind != TokenKind::Word) continue;
            keywords += keyword_context_ok(tokens, i, false, facts) ? 1 : 0;
            keywords += is_call_target(tokens, i, facts) ? 1 : 0;
        }
        EXPECT_LE(keywords, 2 * tokens.size()) << pattern;
    }
}

// Keeps regular files only and sorts them, because directory_iterator gives no fixed order. This
// keeps failures and parameter names in the same order on every run.
std::vector<std::filesystem::path> corpus_paths() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(test_dir() + "/corpus")) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every failure from check_line_rule_driver is reported under the file's name.
TEST(LineRuleDriverProperty, EveryCorpusText) {
    for (const auto& file : corpus_paths()) {
        for (const std::string& failure : check_line_rule_driver(read_file(file.string()))) {
            ADD_FAILURE() << file.filename().string() << ": " << failure;
        }
    }
}

// Documents of soup lines, some continued, some "!$" lines, comments and
// preprocessor lines between them.
TEST(LineRuleDriverProperty, GeneratedDocuments) {
    // 150 documents of 1 to 12 lines. Per line, one chance in six of an extra line (directive,
    // comment, preprocessor or empty), one in six of a soup line ending in " &", otherwise a plain
    // soup line. Every fourth line ends in "\r\n".
    std::mt19937 rng(4101);
    constexpr std::string_view kExtraLines[] = {"#if defined(X)", "!   note",     "!$ x=1",  "!$omp parallel",
                                                "",               "   ! c",       "#endif",  "!pgi$ ivdep",
                                                "!> doc",         "!quindlefix: call f( a )", "#else", "!$&x' ) &"};
    for (int round = 0; round < 150 && !HasFailure(); ++round) {
        std::string text;
        const int lines = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int i = 0; i < lines; ++i) {
            switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0:
                text += kExtraLines[std::uniform_int_distribution<std::size_t>(0, std::size(kExtraLines) - 1)(rng)];
                break;
            case 1:
                text += soup_line(rng) + " &";
                break;
            default:
                text += soup_line(rng);
                break;
            }
            text += i % 4 == 3 ? "\r\n" : "\n";
        }
        for (const std::string& failure : check_line_rule_driver(text)) ADD_FAILURE() << failure << "\n" << show_bytes(text);
    }
}

// Both roads over every driver setting, with comment spacing on and off. The
// analysis depends on the text alone, so it is built once and each run takes
// a copy of the lines.
void expect_same_roads(std::string_view text, const std::string& label) {
    // Source facts and the analysis come from the text alone. If either cannot be built, the
    // function returns before comparing anything.
    const ProjectContext project = new_project_context();
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    if (!facts) return;  // neither road runs on a text that cannot be analysed
    const Document document = document_from_text(text);
    Settings settings;
    PassState state{AnalysisSnapshot{}, project, *facts, settings};
    if (!ensure_analysis(state.analysis, document)) return;
    // Each call starts from a fresh copy of the document's lines, so the shortcut run and the full
    // run never see each other's edits. It returns nullopt when the buffer pass fails.
    const auto rules_on_road = [&](LineRuleRoad road) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> lines = test::line_texts(document.lines);
        if (!apply_line_rules_to_buffer(lines, case_context_for(state, document), road)) return std::nullopt;
        return lines;
    };
    for (const Settings& variant : line_rule_driver_settings()) {
        for (const bool comment_spacing : {true, false}) {
            // Each settings variant is tried with comment spacing both on and off, and both roads
            // run under the same values.
            settings = variant;
            settings.comment_spacing = comment_spacing;
            const auto shortcuts = rules_on_road(LineRuleRoad::Shortcuts);
            const auto full = rules_on_road(LineRuleRoad::Full);
            // Both roads must fail together. When their lines differ, the loop below reports each
            // differing line with its index and mode.
            ASSERT_EQ(shortcuts.has_value(), full.has_value()) << label;
            if (shortcuts && *shortcuts != *full) {
                for (std::size_t i = 0; i < shortcuts->size() && i < full->size(); ++i) {
                    EXPECT_EQ((*shortcuts)[i], (*full)[i])
                        << label << " line " << i << " mode " << format_mode_name(settings.mode);
                }
            }
        }
    }
}

// Blank and comment lines skip the rules that cannot change them: the text
// comes out as when every rule runs over every line.
TEST(LineRuleDriverProperty, BlankAndCommentLinesGetWhatEveryRuleGives) {
    for (const auto& file : corpus_paths()) expect_same_roads(read_file(file.string()), file.filename().string());
    // Texts that mix continued statements with comment lines, blank lines holding tabs or form
    // feeds, a string continued across a comment, and "!$" and "!>" lines.
    constexpr std::string_view kTexts[] = {
        "x = f(a, &\n  ! a, b :: c @ d\n\n   b)\n   !x=a.eq.b\n!x=1\n! y = 2\n",
        "call g(k = 1, &\n!   note, x = 2\n\t! x ,y\n  &  m = 2)\n",
        "s = 'a&\n! inside\n&b'\n  \t\n\f! form feed\n!\f x\n!! kept\n!>doc\n!$ x=1\n",
        "integer :: a, & ! tail\n! c\n  b\nend\n   \n!x = y .and. z\n!quindlefix: x\n",
    };
    for (const std::string_view text : kTexts) expect_same_roads(text, show_bytes(text));
}

// One test per corpus file name, so every file passes or fails on its own.
class LineRuleDriverCorpus : public testing::TestWithParam<std::string> {};

TEST_P(LineRuleDriverCorpus, GfortranCompilesTheSameProgram) {
    // The test fails rather than skips when gfortran is missing.
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly, FormatMode::Full}) {
        Settings settings;
        settings.mode = mode;
        const std::optional<std::string> output = run_line_rule_driver(text, settings, new_project_context());
        ASSERT_TRUE(output.has_value());
        bool checked = false;
        // checked says whether gfortran compiled the file at all. The failure text says how the
        // two programs differ.
        const auto failure = check_gfortran_equivalence(GetParam(), text, *output, &checked, LineLimit::None);
        EXPECT_TRUE(checked) << GetParam() << ": every corpus file must be accepted by gfortran";
        EXPECT_FALSE(failure.has_value()) << format_mode_name(mode) << ": " << *failure << "\n" << *output;
    }
}

std::vector<std::string> corpus_names() {
    std::vector<std::string> names;
    for (const auto& path : corpus_paths()) names.push_back(path.filename().string());
    return names;
}

// Replaces every byte that is not a name byte with '_', because a test parameter name may hold
// only such characters.
std::string corpus_case_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace_if(name.begin(), name.end(), [](char c) { return !is_name_byte(c); }, '_');
    return name;
}

// The list is built once from the sorted corpus file names.
INSTANTIATE_TEST_SUITE_P(Corpus, LineRuleDriverCorpus, testing::ValuesIn(corpus_names()), corpus_case_name);

}  // namespace
}  // namespace kelvarine::test

namespace kelvarine::test {
namespace {

// A wrap joins a statement, runs the rules on the joined text and cuts it
// again; the next run reads the pieces line by line. Where the two readings
// differ, the second run changes what the first wrote. So a statement the
// rules have settled, cut before any of its words or where the wrapper
// cuts, reads the same.
TEST(LineRuleDriverProperty, ACutStatementReadsAsTheWholeOne) {
    for (const auto& file : corpus_paths()) {
        const std::string original = read_file(file.string());
        // Files with "!$" or '#' anywhere are skipped whole.
        if (original.find("!$") != std::string::npos || original.find('#') != std::string::npos) continue;
        for (const KeywordCase keyword_case : {KeywordCase::Upper, KeywordCase::Lower}) {
            Settings settings;
            settings.mode = FormatMode::Full;
            settings.keyword_case = keyword_case;
            // Each file is first settled by one Full run with upper, then lower, keyword case, and
            // all cuts are made in that settled text.
            const std::optional<std::string> settled = run_line_rule_driver(original, settings, new_project_context());
            ASSERT_TRUE(settled.has_value());
            std::vector<std::string> lines;
            std::size_t from = 0;
            // Splits on '\n'. A text ending in a newline gives no empty last line, and a last line
            // without one is still kept.
            while (from < settled->size()) {
                const std::size_t end = settled->find('\n', from);
                lines.push_back(settled->substr(from, end == std::string::npos ? std::string::npos : end - from));
                from = end == std::string::npos ? settled->size() : end + 1;
            }
            int cuts = 0;
            // At most 2000 cuts per file and keyword case.
            for (std::size_t l = 0; l < lines.size() && cuts < 2000; ++l) {
                const std::string& line = lines[l];
                // Skips lines that continue or are continued, and lines with a comment or a ';'.
                // Only a single whole statement on one line is cut.
                const bool continued_before = l > 0 && lines[l - 1].find('&') != std::string::npos;
                if (continued_before || line.find('&') != std::string::npos || line.find('!') != std::string::npos ||
                    line.find(';') != std::string::npos) {
                    continue;
                }
                TokenizerState state{};
                const std::vector<LineToken> tokens = tokenize_line(line, state);
                // A line that ends inside a string or with Hollerith characters owed is not cut.
                if (state != TokenizerState{}) continue;
                // Before every word, and where the wrapper cuts: after a
                // comma or an opening bracket, before an operator.
                std::vector<std::size_t> words;
                // Starting at token 2 keeps at least the first two tokens on the first piece.
                for (std::size_t t = 2; t < tokens.size(); ++t) {
                    const TokenKind before = tokens[t - 1].kind;
                    if (before == TokenKind::OpenParen && tokens[t].text == "/") continue;  // "(/" is one token
                    if (tokens[t].kind == TokenKind::Word || tokens[t].kind == TokenKind::Operator ||
                        before == TokenKind::Comma || before == TokenKind::OpenParen ||
                        before == TokenKind::OpenBracket) {
                        words.push_back(t);
                    }
                }
                for (std::size_t w = 0; w < words.size(); ++w) {
                    const std::size_t at = tokens[words[w]].start;
                    std::string cut_text;
                    for (std::size_t k = 0; k < lines.size(); ++k) {
                        if (k == l) {
                            // The chosen line becomes "head&" plus a second line of six blanks and
                            // the rest. Every other line is copied unchanged.
                            cut_text += line.substr(0, at) + "&\n      " + line.substr(at) + "\n";
                        } else {
                            cut_text += lines[k] + "\n";
                        }
                    }
                    ++cuts;
                    const std::optional<std::string> again = run_line_rule_driver(cut_text, settings, new_project_context());
                    ASSERT_TRUE(again.has_value());
                    // Blanks outside literals are removed on both sides, so the run on the cut
                    // text may only move blanks. Any other change means the cut pieces read
                    // differently from the whole statement.
                    EXPECT_EQ(strip_blanks_outside_literals(*again), strip_blanks_outside_literals(cut_text))
                        << file.filename().string() << " cut before token " << words[w] << " of: " << line;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvarine::test

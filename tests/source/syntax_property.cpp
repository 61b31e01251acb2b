// A view built from an earlier one (statements whose lines recur taken over
// and moved, the rest collected, classes and facts of recurring segment texts
// taken) equals the view built afresh of the same text, field by field: over
// the corpus and the fixtures edited as the passes edit texts (lines changed,
// added, removed, joined, split at ';'), and over generated token and
// statement soup. The facts of a segment, read in one walk over its tokens,
// equal the rules read one by one. The literal flags the view reads once
// from its own line scan equal the checks that scanned the lines again.
#include <algorithm>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/buffer.hpp"
#include "source/regions.hpp"
#include "source/syntax.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

void expect_same_view(const SyntaxView& built, const SyntaxView& fresh, const std::string& what) {
    EXPECT_EQ(built.text, fresh.text) << what;
    EXPECT_EQ(built.lines, fresh.lines) << what;
    ASSERT_EQ(built.statements.size(), fresh.statements.size()) << what;
    for (std::size_t s = 0; s < fresh.statements.size(); ++s) {
        ASSERT_EQ(built.statements[s], fresh.statements[s]) << what << " statement " << s;
    }
    EXPECT_EQ(built.classes, fresh.classes) << what;
    EXPECT_EQ(built.facts, fresh.facts) << what;
    EXPECT_EQ(built.statement_of_line, fresh.statement_of_line) << what;
    EXPECT_EQ(built.carried_literals, fresh.carried_literals) << what;
}

// Every class and facts record is the classifier's and the tokens' own for
// its segment, wherever the view took it from.
void expect_own_classes_and_facts(const SyntaxView& view, const std::string& what) {
    ASSERT_EQ(view.classes.size(), view.statements.size()) << what;
    ASSERT_EQ(view.facts.size(), view.statements.size()) << what;
    std::vector<LineToken> tokens;
    for (std::size_t s = 0; s < view.statements.size(); ++s) {
        const OneInPlace<StatementSegment>& segments = view.statements[s].segments;
        ASSERT_EQ(view.classes[s].size(), segments.size()) << what << " statement " << s;
        ASSERT_EQ(view.facts[s].size(), segments.size()) << what << " statement " << s;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            EXPECT_EQ(view.classes[s][k], classify_statement_without_text(segments[k].text)) << what << " " << s;
            TokenizerState state{};
            tokenize_line_into(segments[k].text, state, tokens);
            EXPECT_EQ(view.facts[s][k], statement_facts(tokens)) << what << " " << s;
        }
    }
}

// A segment that views bytes views those of its own statement in the view's
// own text (or, once the view is released, in the bytes it kept).
void expect_segments_view_their_bytes(const SyntaxView& view, const std::string& what) {
    const std::string_view within = view.text.empty() ? view.segment_bytes : view.text;
    for (std::size_t s = 0; s < view.statements.size(); ++s) {
        const LogicalStatement& statement = view.statements[s];
        for (const StatementSegment& segment : statement.segments) {
            if (!segment.text.views()) continue;
            ASSERT_GE(segment.text.data(), within.data()) << what << " statement " << s;
            const auto at = static_cast<std::size_t>(segment.text.data() - within.data());
            ASSERT_LE(at + segment.text.size(), within.size()) << what << " statement " << s;
            if (view.text.empty()) continue;
            const bool in_a_piece = std::any_of(statement.pieces.begin(), statement.pieces.end(), [&](auto& piece) {
                return piece.source_start + (segment.offset - piece.joined_start) == at;
            });
            EXPECT_TRUE(in_a_piece) << what << " statement " << s << ": " << segment.text;
        }
    }
}

// Builds `text` from the view of `earlier_text` and afresh, and compares.
// The earlier view is released as a build from it releases it, so its
// segments (which the fresh view's own copies stand for) must keep reading
// as they did.
void expect_built_from_earlier(const std::string& earlier_text, const std::string& text, const std::string& what) {
    Result<SyntaxView, FormatError> earlier = build_syntax_view(earlier_text);
    ASSERT_TRUE(earlier.ok()) << what;
    expect_segments_view_their_bytes(*earlier, what + " (earlier)");
    Result<SyntaxView, FormatError> built = build_syntax_view(text, *earlier);
    Result<SyntaxView, FormatError> fresh = build_syntax_view(text);
    ASSERT_TRUE(built.ok() && fresh.ok()) << what;
    expect_same_view(*built, *fresh, what);
    expect_own_classes_and_facts(*built, what);
    expect_segments_view_their_bytes(*built, what);
    expect_segments_view_their_bytes(*fresh, what + " (fresh)");
    // A view moved keeps what its segments view; released, it keeps their
    // bytes, and another build from it still equals the fresh view.
    const std::vector<LogicalStatement> statements = fresh->statements;
    SyntaxView moved = std::move(fresh).value();
    release_all_but_segments(moved);
    ASSERT_EQ(moved.statements.size(), statements.size()) << what;
    for (std::size_t s = 0; s < statements.size(); ++s) {
        ASSERT_EQ(moved.statements[s].segments, statements[s].segments) << what << " statement " << s;
    }
    expect_segments_view_their_bytes(moved, what + " (released)");
    Result<SyntaxView, FormatError> again = build_syntax_view(text, moved);
    ASSERT_TRUE(again.ok()) << what;
    expect_same_view(*again, *built, what + " (from the released view)");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// The text with edits of the kinds the passes make, at places `random` picks.
std::string edited(const std::string& text, std::mt19937& random) {
    std::vector<std::string> lines = lines_of(text);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::size_t edits = 1 + pick(6);
    for (std::size_t e = 0; e < edits && !lines.empty(); ++e) {
        const std::size_t at = pick(lines.size());
        std::string& line = lines[at];
        switch (pick(10)) {
            case 0: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at)); break;
            case 1: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line); break;
            case 2: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "  x = 1; y = 2"); break;
            case 3: line += " &"; break;  // a continuation that reaches the next line
            case 4:                       // a continuation taken away
                if (!line.empty() && line.back() == '&') line.pop_back();
                break;
            case 5:  // joined with the next line
                if (at + 1 < lines.size()) {
                    line += " " + lines[at + 1];
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1);
                }
                break;
            case 6:  // split at its first ';'
                if (const std::size_t semicolon = line.find(';'); semicolon != std::string::npos) {
                    std::string rest = line.substr(semicolon + 1);
                    line.resize(semicolon);
                    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, rest);
                }
                break;
            case 7:  // a quote opened or closed: the literals of every line after it move
                line.insert(pick(line.size() + 1), 1, pick(2) == 0 ? '\'' : '"');
                break;
            case 8:  // a byte of the line respelt, its length kept
                if (!line.empty()) {
                    char& c = line[pick(line.size())];
                    c = is_ascii_letter(c) ? static_cast<char>(c ^ 0x20) : ' ';
                }
                break;
            default:  // a block of lines moved
                if (at + 3 < lines.size()) {
                    std::rotate(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                lines.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                lines.begin() + static_cast<std::ptrdiff_t>(at) + 4);
                }
                break;
        }
    }
    return text_of(lines);
}

std::vector<std::pair<std::string, std::string>> named_texts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string& name : test::corpus_file_names()) {
        texts.emplace_back(name, test::read_file(test::test_dir() + "/corpus/" + name));
    }
    std::vector<std::string> fixtures;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::test_dir() + "/fixtures")) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".f90" || extension == ".F90" || extension == ".f" ||
                                        extension == ".inc" || extension == ".pf")) {
            fixtures.push_back(entry.path().string());
        }
    }
    std::sort(fixtures.begin(), fixtures.end());
    for (const std::string& path : fixtures) texts.emplace_back(path, test::read_file(path));
    return texts;
}

TEST(SyntaxViewFromEarlier, EqualsAFreshViewOverEditedCorpusAndFixtures) {
    std::mt19937 random(38);
    for (const auto& [name, text] : named_texts()) {
        expect_built_from_earlier(text, text, name + " unchanged");
        for (int round = 0; round < 6; ++round) {
            const std::string changed = edited(text, random);
            expect_built_from_earlier(text, changed, name + " edited, round " + std::to_string(round));
            expect_built_from_earlier(changed, text, name + " edit undone, round " + std::to_string(round));
            if (::testing::Test::HasFailure()) return;
        }
        // CR LF endings against LF endings, and a text cut short.
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        expect_built_from_earlier(text, crlf, name + " with CR LF");
        expect_built_from_earlier(text, text.substr(0, text.size() / 3), name + " cut");
        expect_built_from_earlier(text.substr(0, text.size() / 3), text, name + " grown");
    }
}

const std::vector<std::string> kTokens = {
    "module", "program", "subroutine", "function", "end", "contains", "interface", "type", "integer", "real",
    "character", "data", "format", "call", "print", "do", "if", "then", "else", "select", "case", "bind", "common",
    "x", "Y", "a", "10", "4Habc", "1.5e3", "(", ")", "[", "]", ",", "::", "=", "=>", "/", "*", "%", ";", "&",
    "! note", "'str'", "'open", "\"s\"\"q\"", ".and.", "!$", "!$omp parallel", "#define N 1", "\\",
};

std::string token_soup(std::mt19937& random) {
    std::string text;
    const std::size_t lines = 1 + random() % 30;
    for (std::size_t l = 0; l < lines; ++l) {
        const std::size_t tokens = random() % 9;
        text += std::string(random() % 3, ' ');
        for (std::size_t t = 0; t < tokens; ++t) {
            text += kTokens[random() % kTokens.size()];
            if (random() % 4 != 0) text += ' ';
        }
        text += random() % 8 == 0 ? "\r\n" : "\n";
    }
    if (random() % 4 == 0) text.pop_back();
    return text;
}

const std::vector<std::string> kStatements = {
    "module M", "end module", "contains", "subroutine S(a, b)", "end subroutine", "integer :: i, j",
    "real, dimension(3) :: v", "x = 1; y = 2", "call f(a = 1, &", "  & b = 2)", "print *, 'a&", "&b'",
    "if (x > 0) then", "end if", "do i = 1, 10", "end do", "10 continue", "data a /1/", "format (a)",
    "#ifdef X", "#endif", "!$ x = 'a&", "!$& b'", "! comment", "", "common /c/ x", "s = 'it''s'; t = 1",
    "!quindlefix: x = 1", "character(len=*), parameter :: c = \"q;r\"", "y = a + &", "    b",
};

std::string statement_soup(std::mt19937& random) {
    std::string text;
    const std::size_t count = 1 + random() % 40;
    for (std::size_t i = 0; i < count; ++i) text += kStatements[random() % kStatements.size()] + "\n";
    return text;
}

TEST(SyntaxViewFromEarlier, EqualsAFreshViewOverSoup) {
    std::mt19937 random(3838);
    for (int seed = 0; seed < 400; ++seed) {
        const std::string earlier = seed % 2 == 0 ? token_soup(random) : statement_soup(random);
        const std::string edit = edited(earlier, random);
        // Another soup as the earlier text: little or nothing recurs.
        const std::string other = seed % 2 == 0 ? statement_soup(random) : token_soup(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + earlier + "\n-- edited --\n" + edit);
        expect_built_from_earlier(earlier, edit, "edited");
        expect_built_from_earlier(edit, earlier, "edit undone");
        expect_built_from_earlier(other, edit, "from another soup");
        if (::testing::Test::HasFailure()) return;
    }
}

// The facts as first written, one rule after another, each with its own walk
// over the tokens: the reference the one-walk reading must equal.
StatementFacts facts_rule_by_rule(std::span<const LineToken> tokens) {
    const auto is_operator = [](const LineToken& token, std::string_view text) {
        return token.kind == TokenKind::Operator && token.text == text;
    };
    StatementFacts facts;
    const std::size_t first = !tokens.empty() && tokens[0].kind == TokenKind::Number ? 1 : 0;
    const bool has_first = first < tokens.size();
    facts.declaration = is_declaration_statement(tokens) && !is_typed_function_statement(tokens);
    facts.format = has_first && word_token_eq_ignore_case(tokens[first], "format") && first + 1 < tokens.size() &&
                   tokens[first + 1].kind == TokenKind::OpenParen;
    for (const LineToken& token : tokens) {
        if (token.depth == 0 && is_operator(token, "::")) facts.double_colon = true;
    }
    facts.io_statement = io_keyword_position(tokens).has_value();
    bool assignment_after = false;
    for (std::size_t i = first + 1; i < tokens.size(); ++i) {
        if (tokens[i].depth == 0 && (is_operator(tokens[i], "=") || is_operator(tokens[i], "=>"))) {
            assignment_after = true;
        }
    }
    facts.data = has_first && word_token_eq_ignore_case(tokens[first], "data") && !assignment_after;
    facts.slash_names = slashes_enclose_names(tokens);
    for (const LineToken& token : tokens) {
        if (token.kind != TokenKind::Word) continue;
        facts.call_or_keyword_argument = word_token_eq_ignore_case(token, "call");
        break;
    }
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        if (!is_operator(tokens[i], "=") || tokens[i - 1].kind != TokenKind::Word) continue;
        const LineToken& before = tokens[i - 2];
        if (before.kind == TokenKind::OpenParen || (before.kind == TokenKind::Comma && before.depth != 0)) {
            facts.call_or_keyword_argument = true;
        }
    }
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (word_token_eq_ignore_case(tokens[i], "bind") && tokens[i + 1].kind == TokenKind::OpenParen) {
            facts.bind = true;
        }
    }
    return facts;
}

void expect_facts_as_rule_by_rule(std::string_view text, const std::string& what) {
    std::vector<LineToken> tokens;
    TokenizerState state{};
    tokenize_line_into(text, state, tokens);
    EXPECT_EQ(statement_facts(tokens), facts_rule_by_rule(tokens)) << what << ": " << text;
}

// Every segment of the corpus, the fixtures and the soups, and every line of
// the soups read as one segment (labels, stray brackets and operators
// anywhere).
TEST(StatementFacts, OneWalkEqualsTheRulesReadOneByOne) {
    for (const auto& [name, text] : named_texts()) {
        Result<SyntaxView, FormatError> view = build_syntax_view(text);
        ASSERT_TRUE(view.ok()) << name;
        for (const LogicalStatement& statement : view->statements) {
            for (const StatementSegment& segment : statement.segments) expect_facts_as_rule_by_rule(segment.text, name);
        }
        if (::testing::Test::HasFailure()) return;
    }
    std::mt19937 random(3839);
    for (int seed = 0; seed < 2000; ++seed) {
        const std::string soup = seed % 2 == 0 ? token_soup(random) : statement_soup(random);
        for (const std::string& line : lines_of(soup)) expect_facts_as_rule_by_rule(line, "soup line");
        std::string joined = soup;
        std::replace(joined.begin(), joined.end(), '\n', ' ');
        expect_facts_as_rule_by_rule(joined, "soup joined");
        if (::testing::Test::HasFailure()) return;
    }
}

// A statement whose lines recur is taken over whole, moved to where its lines
// stand now: lines added before it shift its pieces.
TEST(SyntaxViewFromEarlier, TakesStatementsWhoseLinesRecurMovedToTheirNewPlace) {
    const std::string earlier_text = "x = a + &\n    b\ny = 1; z = 2\n";
    Result<SyntaxView, FormatError> earlier = build_syntax_view(earlier_text);
    ASSERT_TRUE(earlier.ok());
    Result<SyntaxView, FormatError> built = build_syntax_view("! new\n\n" + earlier_text, *earlier);
    ASSERT_TRUE(built.ok());
    // Taken: the earlier view no longer holds their segments.
    EXPECT_TRUE(earlier->statements[0].segments.empty());
    EXPECT_TRUE(earlier->statements[1].segments.empty());
    ASSERT_EQ(built->statements.size(), 4u);
    EXPECT_EQ(built->statements[2].first_line, 2u);
    EXPECT_EQ(built->statements[2].pieces[1].line_index, 3u);
    EXPECT_EQ(built->statements[2].pieces[1].source_start, 7u + 14u);
}

// Statements joined onto one line each leave the walk a line further behind
// the earlier text, among lines that recur everywhere (here `info = 0`), so
// that counting from the end points at a copy far away: the view is still
// the one built afresh, at every count of joins.
TEST(SyntaxViewFromEarlier, EqualsAFreshViewAfterManyJoins) {
    for (const int blocks : {1, 5, 17, 40, 41, 42, 43}) {
        std::string earlier_text;
        std::string text;
        for (int k = 0; k < blocks; ++k) {
            const std::string unique = "y" + std::to_string(k) + " = " + std::to_string(k) + "\n";
            earlier_text += "x = a + &\n    b\ninfo = 0\n" + unique;
            text += "x = a + b\ninfo = 0\n" + unique;
        }
        expect_built_from_earlier(earlier_text, text, std::to_string(blocks) + " joined");
        expect_built_from_earlier(text, earlier_text, std::to_string(blocks) + " split");
    }
}

// A segment text met again takes the class the first one got: a labelled
// class, held for its segment alone, is held once however often it recurs.
TEST(SyntaxViewFromEarlier, ARepeatedSegmentTextTakesTheClassOfItsFirst) {
    Result<SyntaxView, FormatError> view =
        build_syntax_view("10 continue\nx = 1\n10 continue\n10 continue; x = 1\nloop: do\nloop: do\n");
    ASSERT_TRUE(view.ok());
    expect_own_classes_and_facts(*view, "repeated");
    // The labelled CONTINUE, the assignment, the named DO.
    EXPECT_EQ(view->classes.distinct_count(), 3u);
}


// The checks for literals carried across lines as each scanned the view's
// lines again (the view reads all three once, from the scan that made its
// line records): the references its flags must equal.
struct CarriedLiteralRoads {
    std::vector<bool> misread;    // per statement
    std::vector<bool> continued;  // per statement
    std::vector<bool> resuming;   // per line
};

// Per line of the view as the buffer scans it: code, "!$", starts and ends
// inside a literal.
struct RescannedLine {
    bool code = false;
    bool conditional = false;
    bool starts_inside = false;
    bool ends_inside = false;
};

bool misreads_as_rescanned(const LogicalStatement& statement, const std::vector<RescannedLine>& literals) {
    if (statement.first_line >= literals.size()) return false;
    if (literals[statement.first_line].starts_inside) return true;
    bool conditional = false;
    bool ordinary = false;
    bool crossing = false;
    for (std::uint64_t i = statement.first_line; i < statement.end_line && i < literals.size(); ++i) {
        const RescannedLine& line = literals[i];
        if (!line.code) continue;
        (line.conditional ? conditional : ordinary) = true;
        crossing = crossing || line.starts_inside || line.ends_inside;
    }
    return conditional && ordinary && crossing;
}

CarriedLiteralRoads rescanned_roads(const SyntaxView& view) {
    CarriedLiteralRoads roads;
    const std::string_view text = view.text;
    LineScanState ordinary;
    LineScanState conditional;
    std::vector<RescannedLine> literals;
    for (const SourceLine& record : view.lines) {
        const std::string_view line = text.substr(record.line_start, record.line_end - record.line_start);
        const std::string_view content = text.substr(record.content_start, record.line_end - record.content_start);
        RescannedLine facts;
        facts.code = record.kind == LineKind::Code || record.kind == LineKind::DirectiveComment;
        facts.conditional = record.conditional;
        const TokenizerState carried = record.conditional ? conditional.tokenizer : ordinary.tokenizer;
        const TokenizerState entry = line_tokens_entry_state(carried, content, record.conditional);
        const bool ordinary_carried = ordinary.tokenizer.carries_literal();
        classify_line(line, record.line_start, record.line_end, record.ending, ordinary, conditional);
        facts.starts_inside = facts.code && entry.carries_literal();
        const TokenizerState& left = record.conditional ? conditional.tokenizer : ordinary.tokenizer;
        facts.ends_inside = facts.code && left.carries_literal();
        literals.push_back(facts);
        const std::string_view trimmed = trim_line_whitespace(line);
        roads.resuming.push_back(ordinary_carried && record.kind == LineKind::Code && !record.conditional &&
                                 (trimmed.empty() || trimmed.front() != '&'));
    }
    // The statements' own walk: the states run on from statement to
    // statement, and a "!$" line that does not go on with '&' drops a
    // carried string.
    LineScanState walk_ordinary;
    LineScanState walk_conditional;
    for (const LogicalStatement& statement : view.statements) {
        roads.misread.push_back(misreads_as_rescanned(statement, literals));
        bool continues = false;
        for (std::uint64_t i = statement.first_line; i < statement.end_line && i < view.lines.size(); ++i) {
            const SourceLine& record = view.lines[i];
            const std::string_view line = text.substr(record.line_start, record.line_end - record.line_start);
            const bool scanned = record.kind == LineKind::Code || record.kind == LineKind::DirectiveComment;
            const TokenizerState& state = record.conditional ? walk_conditional.tokenizer : walk_ordinary.tokenizer;
            if (scanned && state.carries_literal()) {
                const std::string_view content =
                    text.substr(record.content_start, record.line_end - record.content_start);
                std::size_t lead = 0;
                while (lead < content.size() && is_line_whitespace(content[lead])) ++lead;
                const bool ampersand = lead < content.size() && content[lead] == '&';
                const bool restarts = record.conditional && conditional_line_restarts(state, content);
                continues = continues || (!restarts && (i == statement.first_line || !ampersand));
            }
            classify_line(line, record.line_start, record.line_end, record.ending, walk_ordinary, walk_conditional);
        }
        roads.continued.push_back(continues);
    }
    return roads;
}

void expect_carried_literals_as_rescanned(const SyntaxView& view, const std::string& what) {
    const CarriedLiteralRoads roads = rescanned_roads(view);
    for (std::size_t s = 0; s < view.statements.size(); ++s) {
        const LogicalStatement& statement = view.statements[s];
        bool resumes = false;
        for (std::uint64_t i = statement.first_line; i < statement.end_line && i < roads.resuming.size(); ++i) {
            resumes = resumes || roads.resuming[i];
        }
        EXPECT_EQ(statement_misreads_literal(view, s), roads.misread[s]) << what << " statement " << s;
        EXPECT_EQ(statement_continues_literal(view, s), roads.continued[s]) << what << " statement " << s;
        EXPECT_EQ(statement_resumes_literal(view, s), resumes) << what << " statement " << s;
    }
    EXPECT_FALSE(statement_misreads_literal(view, view.statements.size())) << what;
    EXPECT_FALSE(statement_continues_literal(view, view.statements.size())) << what;
    EXPECT_FALSE(statement_resumes_literal(view, view.statements.size())) << what;
}

// Lines that open, carry, go on with and drop literals of both kinds.
const std::vector<std::string> kLiteralLines = {
    "x = 'a&", "&b'", "b'", "  & c' // 'd&", "!$ y = 'c&", "!$& d'", "!$ e'", "!$   &f&", "!$omp parallel &",
    "z = 1 + &", "  w", "", "! note 'q&", "\f", "h = 4Hab&", "&cd", "s = \"p&", "&\"\" q\"", "#define N 1",
    "t = 'u'; v = 'w&", "&&", "  \t& x'", "print *, 'r&  ! not a comment",
};

std::string literal_soup(std::mt19937& random) {
    std::string text;
    const std::size_t count = 1 + random() % 24;
    for (std::size_t i = 0; i < count; ++i) {
        text += std::string(random() % 3, ' ') + kLiteralLines[random() % kLiteralLines.size()];
        text += random() % 6 == 0 ? "\r\n" : "\n";
    }
    return text;
}

TEST(SyntaxViewCarriedLiterals, EqualTheChecksThatScannedTheLinesAgain) {
    for (const auto& [name, text] : named_texts()) {
        Result<SyntaxView, FormatError> view = build_syntax_view(text);
        ASSERT_TRUE(view.ok()) << name;
        expect_carried_literals_as_rescanned(*view, name);
    }
    std::mt19937 random(1938);
    for (int seed = 0; seed < 600; ++seed) {
        const std::string text =
            seed % 3 == 0 ? literal_soup(random) : (seed % 3 == 1 ? token_soup(random) : statement_soup(random));
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + text);
        Result<SyntaxView, FormatError> view = build_syntax_view(text);
        ASSERT_TRUE(view.ok());
        expect_carried_literals_as_rescanned(*view, "soup");
        // Built from an earlier text, the flags are those of its own lines.
        Result<SyntaxView, FormatError> earlier = build_syntax_view(literal_soup(random) + text);
        ASSERT_TRUE(earlier.ok());
        Result<SyntaxView, FormatError> patched = build_syntax_view(text, *earlier);
        ASSERT_TRUE(patched.ok());
        expect_carried_literals_as_rescanned(*patched, "soup from an earlier text");
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace kelvarine

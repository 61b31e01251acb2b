// The line rules' shortcuts against their slow roads: the keyword rules
// asked only at candidate tokens edit as when asked at every token, and the
// carry reading the tokens the rules made of a line reads what it would read
// tokenizing the code part afresh, over the corpus, the case fixtures,
// every cut of their lines and generated documents; the case rule asking only
// the words it could change rules as when asking every word; a joined
// statement's keyword arguments read from the rules' tokens as afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "analysis/project/context.hpp"
#include "analysis/project/includes.hpp"
#include "analysis/scope.hpp"
#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "support/case_texts.hpp"
#include "support/format_properties.hpp"
#include "support/line_rule_checks.hpp"
#include "support/pass_documents.hpp"
#include "transform/document.hpp"
#include "transform/edit.hpp"
#include "transform/passes/line_rules/case.hpp"
#include "transform/passes/line_rules/common.hpp"
#include "transform/passes/line_rules/delimiter_spacing.hpp"
#include "transform/passes/line_rules/keyword_spacing.hpp"
#include "transform/passes/line_rules/mod.hpp"
#include "transform/passes/line_rules/write_spacing.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/scoped_case.hpp"

namespace kelvarine::test {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.emplace_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        from = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

// Every word of the corpus and the case fixtures.
std::set<std::string> case_text_words() {
    std::set<std::string> words;
    for_each_case_text([&](const std::string&, const std::string& text) {
        TokenizerState state{};
        for (const std::string& line : lines_of(text)) {
            for (const LineToken& token : tokenize_line(line, state)) {
                if (token.kind == TokenKind::Word) words.emplace(token.text);
            }
            scan_line_regions(state, line);
        }
    });
    return words;
}

TEST(KeywordParenCandidate, AWordBeforeAWordAParenOrAColon) {
    struct Case {
        std::string_view line;
        std::vector<bool> candidates;  // one per token
    };
    const Case cases[] = {
        {"call f(x)", {true, true, false, false, false}},
        {"use m, only : a", {true, false, false, true, false, false}},
        {"x = a + b", {false, false, false, false, false}},
        {"select type (p)", {true, true, false, false, false}},
        {"only :: a", {false, false, false}},
        {"10 end do", {false, true, false}},
        {"if", {false}},
    };
    for (const Case& c : cases) {
        TokenizerState state{};
        const std::vector<LineToken> tokens = tokenize_line(c.line, state);
        ASSERT_EQ(tokens.size(), c.candidates.size()) << c.line;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(keyword_paren_candidate(tokens, i), c.candidates[i]) << c.line << " token " << i;
        }
    }
}

// Both roads of the keyword rule over every line of a text, under the
// settings that change what it asks; the declarations are the text's own.
void expect_keyword_paren_roads(std::string_view text, const std::string& label) {
    const ProjectContext project = new_project_context();
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    if (!facts) return;
    const Document document = document_from_text(text);
    Settings settings;
    PassState state{AnalysisSnapshot{}, project, *facts, settings};
    if (!ensure_analysis(state.analysis, document)) return;
    const CaseContext context = case_context_for(state, document);
    std::optional<DeclarationIndex> own;
    const DeclarationIndex& index = declarations_of(context, own);
    for (const bool whitespace : {true, false}) {
        for (const bool split : {true, false}) {
            settings.split_compound_keywords = split;
            TokenizerState carried{};
            for (std::size_t l = 0; l < document.lines.size(); ++l) {
                const std::string_view line = document.lines[l];
                const std::vector<LineToken> tokens = tokenize_line(line, carried);
                for (const bool continues : {false, true}) {
                    const LineRuleContext rules{line,     tokens,     l,     index, settings, whitespace, false,
                                                MacroNames{}, continues, continues};
                    EditList gated{line};
                    EditList every{line};
                    keyword_paren_rule(rules, gated);
                    keyword_paren_rule_every_token(rules, every);
                    ASSERT_EQ(gated.edits.size(), every.edits.size()) << label << " line " << l << ": " << line;
                    EXPECT_EQ(apply_edits(std::move(gated)), apply_edits(std::move(every)))
                        << label << " line " << l << ": " << line;
                }
            }
        }
    }
}

TEST(KeywordParenShortcutProperty, EditsAsWhenAskedAtEveryToken) {
    for_each_case_text([](const std::string& label, const std::string& text) { expect_keyword_paren_roads(text, label); });
    constexpr std::string_view kTexts[] = {
        "select type(p)\ntype is(t)\nclass default\nend select\nsync team (t)\nform team(1, t)\nchange team(t)\n",
        "module m\nuse n , only :x\ncontains\nsubroutine s ()\nend subroutine s\nend module m\n",
        "program p\nif(x) then\nelseif (y)then\ndowhile(z)\nenddo\nwrite (*,*) x\nread(5 ,*) y\nend\n",
        "program p\ninteger :: type, only, select\ntype = 1\nonly = 2\ncall select (type)\nend program p\n",
        "program p\nselecttype (p)\nselectcase (i)\nELSEIF (x)THEN\nDeAllocate (x)\n10 ALLOCATE (y(2))\nEndFile (1)\n"
        "typeis (t)\nclassis (c)\ngoto (10, 20) i\nx = f (1) + dimension (2) ; Rewind (3)\nEND\n",
    };
    for (const std::string_view text : kTexts) expect_keyword_paren_roads(text, std::string(text));
}

// The compound keyword a statement begins with is looked up only for a word
// that shares its first letter and length with a fused form: for every word
// of the corpus and the case fixtures and every fused form in three letter
// cases and cut short or run on, it is the one the table finds.
TEST(CompoundKeywordGateProperty, FindsWhatTheTableFinds) {
    std::set<std::string> words = case_text_words();
    for (const SplitKeyword& entry : compound_keyword_entries()) {
        const std::string fused(entry.fused);
        std::string mixed = fused;
        mixed[0] = ascii_upper(mixed[0]);
        words.insert({fused, mixed, fused + "x", fused.substr(0, fused.size() - 1)});
        std::string upper = fused;
        for (char& c : upper) c = ascii_upper(c);
        words.insert(upper);
    }
    std::string text;
    std::vector<std::string> listed;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        text += word + " (x)\n";
        listed.push_back(word);
    }
    const ProjectContext project = new_project_context();
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    ASSERT_TRUE(facts);
    const Document document = document_from_text(text);
    Settings settings;
    PassState state{AnalysisSnapshot{}, project, *facts, settings};
    ASSERT_TRUE(ensure_analysis(state.analysis, document));
    const CaseContext context = case_context_for(state, document);
    std::optional<DeclarationIndex> own;
    const DeclarationIndex& index = declarations_of(context, own);
    std::size_t found = 0;
    for (std::size_t l = 0; l < document.lines.size() && l < listed.size(); ++l) {
        const std::string_view line = document.lines[l];
        TokenizerState fresh{};
        const std::vector<LineToken> tokens = tokenize_line(line, fresh);
        const LineRuleContext rules{line, tokens, l, index, settings, true, false, MacroNames{}, false, false};
        std::optional<std::string_view> expected = compound_keyword_spaced_form(listed[l]);
        if (expected && declared_at_line(index, l, listed[l])) expected.reset();
        EXPECT_EQ(find_compound_keyword(rules), expected) << line;
        if (expected) ++found;
    }
    EXPECT_GE(found, compound_keyword_entries().size());
}

// Every cut of the line after its leading blanks, read from `state`: where
// the line's tokens are said to be the cut's, they are, shifted back.
void expect_code_tokens(std::string_view line, const TokenizerState& state, const std::string& label) {
    TokenizerState line_state = state;
    const std::vector<LineToken> line_tokens = tokenize_line(line, line_state);
    std::size_t blanks = 0;
    while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t')) ++blanks;
    for (const std::size_t lead : {std::size_t{0}, blanks}) {
        for (std::size_t end = lead; end <= line.size(); ++end) {
            const std::string_view code = line.substr(lead, end - lead);
            const std::optional<std::size_t> count = code_tokens_in_line(line, line_tokens, code, lead);
            if (!count) continue;
            TokenizerState fresh = state;
            const std::vector<LineToken> expected = tokenize_line(code, fresh);
            ASSERT_EQ(*count, expected.size()) << label << ": [" << code << "] of [" << line << "]";
            for (std::size_t t = 0; t < expected.size(); ++t) {
                const LineToken& token = line_tokens[t];
                EXPECT_EQ(token.start - lead, expected[t].start) << label << ": " << line;
                EXPECT_EQ(token.end - lead, expected[t].end) << label << ": " << line;
                EXPECT_EQ(token.depth, expected[t].depth) << label << ": " << line;
                EXPECT_EQ(token.kind, expected[t].kind) << label << ": " << line;
                EXPECT_EQ(token.text, expected[t].text) << label << ": " << line;
            }
        }
    }
}

TEST(CodeTokensInLine, TakesTheLinesTokensOnlyWhereTheCodeReadsAlike) {
    struct Case {
        std::string_view line;
        TokenizerState state;
        std::size_t lead;
        std::size_t code_size;
        std::optional<std::size_t> count;
    };
    const Case cases[] = {
        {"   x = f(a) ! c", {}, 3, 9, 6},            // the comment after the code
        {"x = 1", {}, 0, 5, 3},                      // no comment
        {"   x = 1  ", {}, 3, 7, 3},                 // trailing blanks: no token
        {"   abc' // x", {0, '\''}, 3, 9, std::nullopt},  // a string carried through the blanks
        {"  4habcd", {}, 2, 4, std::nullopt},        // a Hollerith constant cut by the end
        {"x = 'a!b' ! c", {}, 0, 6, std::nullopt},  // the cut inside a string, no comment there
        {"x = 1 ! c", {}, 0, 4, std::nullopt},      // bytes after the code that are no comment from its end
    };
    for (const Case& c : cases) {
        TokenizerState state = c.state;
        const std::vector<LineToken> tokens = tokenize_line(c.line, state);
        EXPECT_EQ(code_tokens_in_line(c.line, tokens, c.line.substr(c.lead, c.code_size), c.lead), c.count) << c.line;
        expect_code_tokens(c.line, c.state, std::string(c.line));
    }
    // Another text at the same place is refused.
    TokenizerState state{};
    const std::vector<LineToken> tokens = tokenize_line("x = 1", state);
    EXPECT_EQ(code_tokens_in_line("x = 1", tokens, "y = 1", 0), std::nullopt);
}

TEST(CodeTokensInLineProperty, EveryCutOfEveryLineReadsAsTheCutItself) {
    for_each_case_text([](const std::string& label, const std::string& text) {
        TokenizerState state{};
        for (const std::string& line : lines_of(text)) {
            if (line.size() <= 160) expect_code_tokens(line, state, label);
            scan_line_regions(state, line);
        }
    });
    // Literals carried into lines with and without leading blanks.
    const TokenizerState carried[] = {{}, {0, '\''}, {0, '"'}, {3, 0}, {40, 0}};
    constexpr std::string_view kLines[] = {"   abc' x = 1 ! c", "  & 'd' , e", "\t2hab ! x", "   x(1) = 'a''b' ;y=2",
                                           "  ab&", "  ! only a comment", "  1.e5 + .5d0!x"};
    for (const TokenizerState& state : carried) {
        for (const std::string_view line : kLines) expect_code_tokens(line, state, std::string(line));
    }
}

// The carry scans a line for at-sign levels only when it has an at sign or
// one is open: without either, the scan opens none.
TEST(AtMarkerGateProperty, ALineWithoutAnAtSignOpensNoLevel) {
    for_each_case_text([](const std::string& label, const std::string& text) {
        TokenizerState state{};
        for (const std::string& line : lines_of(text)) {
            const std::vector<LineToken> tokens = tokenize_line(line, state);
            if (line.find('@') != std::string::npos) continue;
            for (const std::uint64_t depth : {0, 1, 3}) {
                EXPECT_TRUE(scan_at_markers(tokens, depth, {}).open_levels.empty()) << label << ": " << line;
            }
        }
    });
    // The scan does see the levels an at sign opens.
    TokenizerState state{};
    const std::vector<LineToken> tokens = tokenize_line("x(a @ 1:2 &", state);
    EXPECT_EQ(scan_at_markers(tokens, 0, {}).open_levels, std::vector<std::uint64_t>{1});
}

// The delimiter rule writes its spaced text only where the check finds
// something to change: the check answers exactly whether it changes, from
// the tokens the line rules hold of the text.
void expect_delimiter_check(std::string_view text, const TokenizerState& state, const std::string& label) {
    TokenizerState scan = state;
    const std::vector<LineToken> tokens = tokenize_line(text, scan);
    for (const std::uint64_t depth : {0, 1, 2}) {
        const bool changes = space_after_delimiters(text, state, depth) != text;
        EXPECT_EQ(delimiters_may_change(text, tokens, depth), changes)
            << label << ": [" << text << "] depth " << depth << " quote " << int{state.open_quote};
    }
}

TEST(DelimiterCheckProperty, FindsAChangeExactlyWhereTheRuleMakesOne) {
    for_each_case_text([](const std::string& label, const std::string& text) {
        TokenizerState state{};
        for (const std::string& line : lines_of(text)) {
            expect_delimiter_check(line, state, label);
            // Windows of the line: every cut after a comma or a colon.
            for (std::size_t cut = 1; cut < line.size() && cut < 160; ++cut) {
                if (line[cut - 1] == ',' || line[cut - 1] == ':') expect_delimiter_check(line.substr(0, cut), state, label);
            }
            scan_line_regions(state, line);
        }
    });
    constexpr std::string_view kTexts[] = {
        "a,b", "a, b", "a,  b", "a ,b", "   , b", "a,\tb", "a, 'x'", "a,'x'", "a, ! c", "a,! c", "a,",
        "a, ", "x::y", "x :: y", "x(a::b)", "x::", "a, , b", "'s', b", "  'p' ,q", "a,\nb", "a, \n",
        "3habc, d", "2h  ,e", "a,\f b", "call f(a,b) ! x, y", "x ::\ty", "x:::y",
        "x::'s'", "x::!c", "x::2hab", "x::\vy", "a,\vb", "  , b", "a(b,c)::d", "x)::y", "x::::y", "a,  \r", "(a ,b",
    };
    for (const std::string_view text : kTexts) {
        for (const TokenizerState& state : {TokenizerState{}, TokenizerState{0, '\''}, TokenizerState{2, 0}}) {
            expect_delimiter_check(text, state, std::string(text));
        }
    }
}

// The driver with every shortcut against the driver with none.
void expect_same_driver_roads(std::string_view text, const std::string& label,
                              const std::vector<Settings>& variants = line_rule_driver_settings()) {
    const ProjectContext project = new_project_context();
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    if (!facts) return;
    const Document document = document_from_text(text);
    Settings settings;
    PassState state{AnalysisSnapshot{}, project, *facts, settings};
    if (!ensure_analysis(state.analysis, document)) return;
    for (const Settings& variant : variants) {
        settings = variant;
        std::vector<std::string> shortcuts = test::line_texts(document.lines);
        std::vector<std::string> full = test::line_texts(document.lines);
        const auto a = apply_line_rules_to_buffer(shortcuts, case_context_for(state, document), LineRuleRoad::Shortcuts);
        const auto b = apply_line_rules_to_buffer(full, case_context_for(state, document), LineRuleRoad::Full);
        ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b)) << label;
        EXPECT_EQ(shortcuts, full) << label << " mode " << format_mode_name(settings.mode);
    }
}

// A text of one to ten lines drawn from `lines`.
std::string text_of_drawn_lines(std::mt19937& rng, std::span<const std::string_view> lines) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(1, 10)(rng);
    for (int i = 0; i < count; ++i) {
        text += lines[std::uniform_int_distribution<std::size_t>(0, lines.size() - 1)(rng)];
        text += '\n';
    }
    return text;
}

// The bytes of a text as the driver's gates searched for them, each alone.
unsigned searched_line_bytes(std::string_view text) {
    const auto holds = [&](std::string_view bytes) { return text.find_first_of(bytes) != std::string_view::npos; };
    unsigned bits = 0;
    if (holds(std::string_view("\v\f\r"))) bits |= kControlByte;
    if (holds(";")) bits |= kSemicolonByte;
    if (holds("/")) bits |= kSlashByte;
    if (holds("gG")) bits |= kLetterG;
    if (holds("bB")) bits |= kLetterB;
    if (holds("wW")) bits |= kLetterW;
    return bits;
}

// The one look at a line finds what the searches for each byte find, over
// the lines of the corpus and the case fixtures and generated texts of every
// length around the blocks the look reads, of bytes near the ones it looks
// for (their other case, their neighbours, bytes with the high bit set).
TEST(LineBytesProperty, OneLookFindsWhatEachSearchFinds) {
    for_each_case_line([](std::string_view line) { EXPECT_EQ(line_bytes(line), searched_line_bytes(line)) << line; },
                       [] { return !::testing::Test::HasFailure(); });
    constexpr std::string_view kBytes =
        "gGbBwW;/\v\f\r\t\n aAfFhHvVxX:.,!'\"0123\x0a\x0e\x2b\x2f\x3b\x3c\x47\x67\x80\x8b\xc7\xe7\xff";
    std::mt19937 rng(5109);
    for (int round = 0; round < 4000 && !HasFailure(); ++round) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 70)(rng);
        // Mostly blanks, as code is, so that a text often holds one byte looked for, or none.
        std::string text(size, ' ');
        const int found = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int k = 0; k < found && size > 0; ++k) {
            text[std::uniform_int_distribution<std::size_t>(0, size - 1)(rng)] =
                kBytes[std::uniform_int_distribution<std::size_t>(0, kBytes.size() - 1)(rng)];
        }
        EXPECT_EQ(line_bytes(text), searched_line_bytes(text)) << show_bytes(text);
    }
}

// Every joined statement of a text by the rules without a line context, with
// every shortcut and with none: the shortcuts hand the keyword arguments the
// tokens the rules keep, the full road reads the statement again for them.
void expect_same_joined_roads(std::string_view text, const std::string& label) {
    Result<SyntaxView, FormatError> view = build_syntax_view(std::string(text));
    if (!view) return;
    const ScopeTree tree = build_scope_tree(*view);
    const DeclarationIndex index = build_declaration_index(*view, tree);
    const ProjectContext project = new_project_context();
    const SourceFacts facts;
    for (const Settings& settings : line_rule_driver_settings()) {
        const CaseContext context{settings, project, facts, *view, tree};
        for (const LogicalStatement& statement : view->statements) {
            for (const StatementSegment& segment : statement.segments) {
                const auto rules = [&](LineRuleRoad road) {
                    return apply_line_rules(segment.text, context, index, statement.first_line, TokenizerState{},
                                            std::nullopt, road);
                };
                EXPECT_EQ(rules(LineRuleRoad::Shortcuts), rules(LineRuleRoad::Full))
                    << label << " mode " << format_mode_name(settings.mode) << ": " << segment.text;
            }
        }
    }
}

TEST(JoinedLineRulesShortcutProperty, TheKeywordArgumentsReadTheTokensTheRulesKeep) {
    for_each_case_text([](const std::string& label, const std::string& text) {
        if (!::testing::Test::HasFailure()) expect_same_joined_roads(text, label);
    });
    constexpr std::string_view kTexts[] = {
        "call f(a = 1, b=2, c =  3)\n",
        "call g(k = 'a = b', l = 3habc , m = x(i = 1))\n",
        "open(unit = 10, file = \"x\", status = 'old') ; read(10, fmt = *) (a(i), i = 1, n)\n",
        "else if(x == 1) call h(n = 2)\n",
        "x = f(a = 1.e5, b = .5d0) ! k = 1\n",
        "print *, [(i, i = 1, 3)], y(z = 1) @ w\n",
        "call p(q = 1, &\n  & r = 2)\n",
        "s = 'abc&\n  &def' ; call t(u = 1)\n",
        "if (a) call v(w = 2hxy , x = 1)\n",
    };
    for (const std::string_view text : kTexts) expect_same_joined_roads(text, std::string(text));
    std::mt19937 rng(4213);
    constexpr std::string_view kLines[] = {
        "call f(a = 1, &", "  b= g(c =2), &", "  d)", "x = y(k = 1) + z", "write(*, fmt = '(a)') 'k = v'",
        "s = 'ab&", "   &cd' ; call h(e = 1)", "h = 3habc + f(x = 2)", "do i = 1, n", "end do",
        "if (q) then", "else if(r) then", "  t = u(v = [(j, j = 1, 2)])", "end if", "allocate(a(n), stat = s)",
    };
    for (int round = 0; round < 120 && !HasFailure(); ++round) {
        const std::string text = text_of_drawn_lines(rng, kLines);
        expect_same_joined_roads(text, text);
    }
}

TEST(LineRuleDriverShortcutProperty, TheCarryReadsTheRulesTokensAsItsOwn) {
    constexpr std::string_view kTexts[] = {
        "x = 'abc&\n   def' // f(a, &\n      b) ! c\n   y = g(k = 1, &\n  m = 2)\n",
        "data x /4habcd/, y /2h  /\n   call f(a, 3habc, &\n  2hxy)\n",
        "x = f(a) ; call g(k = 1, &\n  & l = 2) ! tail\nselect &\n  type (p)\nend select\n",
        "integer :: a = 1, &\n   b, & ! c\n   c = 2\ns = \"a\"\"b&\n    c\" ! d\n",
        "  x = 1.e5 + .5d0!x\n\ty(1) = a(1) @ b ! z\ncall h(p%&\n  q(1), r = 3)\n",
    };
    for (const std::string_view text : kTexts) expect_same_driver_roads(text, std::string(text));
    std::mt19937 rng(3807);
    constexpr std::string_view kLines[] = {
        "   x = f(a, &", "  b) ! c", "call g(k = 1, &", "   & m = 2)", "s = 'ab&", "   cd' // e",
        "h = 3habc + 1", "#if defined(X)", "#endif", "!$ y = 1", "! note", "", "select &", "  type(p)",
        "  integer :: a = 1, &", " b ; c = 2", "\tz(1) = w @ v", "   write(*,*) 'x', &", "  5hab  c",
    };
    for (int round = 0; round < 120 && !HasFailure(); ++round) {
        const std::string text = text_of_drawn_lines(rng, kLines);
        expect_same_driver_roads(text, text);
    }
}

// Each line's carry by both roads from the carry the full road left after
// the line before, and from carried literals: the same carry after it.
void expect_same_carry_roads(std::string_view text, const std::string& label) {
    Result<SyntaxView, FormatError> view = build_syntax_view(std::string(text));
    if (!view) return;
    LineRuleCarry carry;
    for (std::uint64_t i = 0; i < view->lines.size(); ++i) {
        const SourceLine& v = view->lines[i];
        if (v.kind == LineKind::Preprocessor) {
            carry = LineRuleCarry{};
            continue;
        }
        if (v.kind != LineKind::Code && v.kind != LineKind::DirectiveComment && !v.conditional) continue;
        const std::uint32_t start = std::min(v.content_start, v.code_end);
        const std::string_view code = std::string_view(view->text).substr(start, v.code_end - start);
        const TokenizerState carried[] = {carry.tokenizer_state, {0, '\''}, {0, '"'}, {2, 0}};
        for (const TokenizerState& state : carried) {
            LineRuleCarry full = carry;
            LineRuleCarry shortcuts = carry;
            advance_line_rule_carry(full, code, v.continues, state, *view, i, LineRuleRoad::Full);
            advance_line_rule_carry(shortcuts, code, v.continues, state, *view, i, LineRuleRoad::Shortcuts);
            EXPECT_TRUE(shortcuts == full) << label << " line " << i << ": [" << code << "] quote "
                                           << int{state.open_quote} << " owed " << state.hollerith_owed;
        }
        advance_line_rule_carry(carry, code, v.continues, carry.tokenizer_state, *view, i, LineRuleRoad::Full);
    }
}

TEST(LineRuleCarryShortcutProperty, ALineThatEndsItsStatementLeavesTheCarryOfTheFullRoad) {
    for_each_case_text([](const std::string& label, const std::string& text) { expect_same_carry_roads(text, label); });
    std::mt19937 rng(4411);
    constexpr std::string_view kLines[] = {
        "x = f(a, &", "  b) ! c", "call g(k = 1, &", "   & m = 2)", "s = 'ab&", "   cd' // e", "s = \"ab&",
        "h = 3habc + 1", "h = 12Hab", "y1h = x2h", "x = a1 h", "data q /2h  /", "#if defined(X)", "#endif",
        "!$ y = 1", "!$ s = 'ab &", "!$& cd'", "! note", "", "select &", "  type(p)", "x = 'it''s' ; y = 2",
        "  integer :: a = 1, &", " b ; c = 2", "\tz(1) = w @ v", "   write(*,*) 'x', &", "  5hab  c",
        "print *, \"a'b\"", "x = 1 ! 'not a string", "x(1:2) = [1, 2]", "y = 3h!ab",
    };
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        const std::string text = text_of_drawn_lines(rng, kLines);
        expect_same_carry_roads(text, text);
    }
}

// The WRITE spacing's edits as recorded walking every token from the first,
// each `)` looked at whether or not a WRITE( came before it.
std::string write_spacing_walking_every_token(std::string_view text, std::span<const LineToken> tokens) {
    EditList edits{text};
    std::vector<std::vector<std::size_t>> waiting;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        if (token.kind == TokenKind::CloseParen && token.depth < waiting.size() && !waiting[token.depth].empty()) {
            waiting[token.depth].clear();
            const char after = token.end < text.size() ? text[token.end] : ' ';
            if (!is_line_whitespace(after) && after != '!' && after != '&' && after != ';') {
                record_edit(edits, token.end, token.end, " ");
            }
        }
        if (i + 1 < tokens.size() && word_token_eq_ignore_case(token, "write") &&
            tokens[i + 1].kind == TokenKind::OpenParen) {
            if (waiting.size() <= tokens[i + 1].depth) waiting.resize(tokens[i + 1].depth + 1);
            waiting[tokens[i + 1].depth].push_back(i + 1);
        }
    }
    return apply_edits(std::move(edits));
}

void expect_write_spacing_as_walked(std::string_view text, const std::string& label) {
    TokenizerState state{};
    for (const std::string& line : lines_of(text)) {
        TokenizerState start = state;
        const std::vector<LineToken> tokens = tokenize_line(line, start);
        EditList edits{line};
        record_write_spacing_edits(edits, tokens);
        EXPECT_EQ(apply_edits(std::move(edits)), write_spacing_walking_every_token(line, tokens))
            << label << ": " << line;
        scan_line_regions(state, line);
    }
}

TEST(WriteSpacingShortcutProperty, StartingAtTheFirstWriteEditsAsWalkingEveryToken) {
    for_each_case_text(
        [](const std::string& label, const std::string& text) { expect_write_spacing_as_walked(text, label); });
    std::mt19937 rng(7303);
    constexpr std::string_view kPieces[] = {
        "write(*,*)", "WRITE (u, '(a)')", "x", " ", ")", "(", "f(1)", "! c", "&", ";", "write", "y)z",
        "read(5,*)", "'s)'", "2h)(", ",", "Write(", "w(1)",
    };
    for (int round = 0; round < 400 && !HasFailure(); ++round) {
        std::string line;
        const int count = std::uniform_int_distribution<int>(1, 8)(rng);
        std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
        for (int k = 0; k < count; ++k) line += kPieces[piece(rng)];
        expect_write_spacing_as_walked(line, line);
    }
}

// The facts of the first or last segment overlapping line `i`, found by
// walking every piece and segment of its statement: the road the driver's
// bisection, and its answer for a statement of one segment, are held to.
StatementFacts statement_fact_by_walk(const SyntaxView& view, std::uint64_t i, bool last) {
    if (i >= view.statement_of_line.size()) return StatementFacts{};
    const std::uint64_t s = view.statement_of_line[i];
    if (s >= view.statements.size() || s >= view.facts.size()) return StatementFacts{};
    const LogicalStatement& statement = view.statements[s];
    const std::span<const StatementFacts> facts = view.facts[s];
    for (const StatementPiece& piece : statement.pieces) {
        if (piece.line_index != i) continue;
        std::optional<std::size_t> found;
        for (std::size_t k = 0; k < statement.segments.size(); ++k) {
            const StatementSegment& segment = statement.segments[k];
            const bool overlaps = segment.offset < piece.joined_end &&
                                  segment.offset + segment.text.size() > piece.joined_start;
            if (overlaps && (last || !found)) found = k;
        }
        if (found && *found < facts.size()) return facts[*found];
        break;
    }
    return facts.empty() ? StatementFacts{} : facts.front();
}

void expect_statement_facts_as_walked(std::string_view text, const std::string& label) {
    Result<SyntaxView, FormatError> view = build_syntax_view(std::string(text));
    if (!view) return;
    for (std::uint64_t i = 0; i <= view->lines.size(); ++i) {
        for (const bool last : {false, true}) {
            EXPECT_EQ(statement_fact_at_line(*view, i, last), statement_fact_by_walk(*view, i, last))
                << label << " line " << i << (last ? " last" : " first");
        }
    }
}

TEST(StatementFactAtLineProperty, GivesTheFactsOfTheSegmentAWalkFinds) {
    for_each_case_text(
        [](const std::string& label, const std::string& text) { expect_statement_facts_as_walked(text, label); });
    std::mt19937 rng(5102);
    constexpr std::string_view kLines[] = {
        "integer :: a ; call f(k = 1, &", "  b) ; x = 1", "x = 1 ; y = 2 ; z = 3", "data q /1/ ; common /c/ r",
        "  & , s) ; bind(c) :: t", "print *, x ; write(*,*) y", "! note", "", "#if X", "#endif", ";",
        "format(a) ; y = 2 &", " ; real :: w", "if (x) then ; y = 1 ; end if", "!$ x = 1 ; y = 2",
    };
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        const std::string text = text_of_drawn_lines(rng, kLines);
        expect_statement_facts_as_walked(text, text);
    }
}

// What the carry's shortcut reads from a line's bytes: where it finds that
// no literal stays open, the line scan from an empty state leaves it empty.
void expect_scan_leaves_nothing_open(std::string_view code, const std::string& label) {
    if (!leaves_no_literal_open(code)) return;
    TokenizerState state{};
    scan_line_regions(state, code);
    EXPECT_EQ(state, TokenizerState{}) << label << ": [" << code << "]";
}

TEST(LeavesNoLiteralOpen, ReadsTheLineEndQuotesAndHollerithCounts) {
    const struct {
        std::string_view code;
        bool none;
    } cases[] = {
        {"x = a + b", true},        {"s = 'a", true},        {"s = 'a &", false},    {"s = \"a&  ", false},
        {"h = 3habc &", false},     {"h = 3Habc&", false},   {"if (x) then &", true}, {"x1 h &", true},
        {"y = x1h &", false},       {"", true},              {"&", true},            {"! 'c &", false},
        {"x = 'a!b' // 'c&", false}, {"x = a ! b &", true},  {"x = 1 &\t", true},    {"s = 'ab' &", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leaves_no_literal_open(c.code), c.none) << c.code;
        expect_scan_leaves_nothing_open(c.code, "table");
    }
    for_each_case_text([](const std::string& label, const std::string& text) {
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            const std::string_view line = std::string_view(text).substr(from, end - from);
            expect_scan_leaves_nothing_open(line, label);
            // Every cut of the line that ends in '&'.
            for (std::size_t cut = 1; cut < line.size() && cut < 200; ++cut) {
                if (line[cut - 1] == '&') expect_scan_leaves_nothing_open(line.substr(0, cut), label);
            }
            from = end + 1;
        }
    });
}

// Lines with form feeds, vertical tabs and carriage returns in their code,
// strings and comments, beside words and operators the case rule rewrites:
// both roads of the driver write the same lines.
TEST(LineRuleDriverShortcutProperty, ControlBytesRuleAlikeOnBothRoads) {
    std::mt19937 rng(5203);
    constexpr std::string_view kLines[] = {
        "X = A\f+ B", "\fIF (x .EQ. y)\vTHEN", "s = 'a\fb' // \"\v\"", "y = 1.5D0\r", "! c\f d",
        "CALL F(K\v= 1, &", "  \f& M = 2)", "h = 3H\f\va + 1", "\v\fEND IF", "x = a ! \f", "DO I = 1,\fN",
        "x=a.AND.b\f", "INTEGER :: a\f, b", "s = 'ab&", "  \fcd'", "print *,\v x", "ENDDO",
    };
    for (int round = 0; round < 150 && !HasFailure(); ++round) {
        std::string text;
        const int lines = std::uniform_int_distribution<int>(1, 8)(rng);
        for (int i = 0; i < lines; ++i) {
            text += kLines[std::uniform_int_distribution<std::size_t>(0, std::size(kLines) - 1)(rng)];
            text += '\n';
        }
        expect_same_driver_roads(text, text);
    }
}

// The eight-bytes-at-once test for a vertical tab, form feed or carriage
// return answers as a look at every byte: each byte value at each place of
// texts of every length up to three words and a bit, among bytes next to
// the control bytes in value and with the high bit set.
TEST(HoldsControlByteProperty, AnswersAsEveryByteLookedAt) {
    const auto every_byte = [](std::string_view text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return c == '\v' || c == '\f' || c == '\r'; });
    };
    std::mt19937 rng(7411);
    constexpr char kFill[] = {'\n', '\x0e', '\t', ' ', '\x8b', '\x8c', '\x8d', '\xff', '\x7f', 'a', '&'};
    for (std::size_t length = 0; length <= 27 && !HasFailure(); ++length) {
        for (std::size_t at = 0; at < std::max<std::size_t>(length, 1) && !HasFailure(); ++at) {
            for (int value = 0; value < 256; ++value) {
                std::string text;
                for (std::size_t k = 0; k < length; ++k) {
                    text += kFill[std::uniform_int_distribution<std::size_t>(0, std::size(kFill) - 1)(rng)];
                }
                if (length > 0) text[at] = static_cast<char>(value);
                EXPECT_EQ(holds_control_byte(text), every_byte(text)) << length << ' ' << at << ' ' << value;
            }
        }
    }
}

// The rules keep a line's tokens across an edit that only respelled letters
// and read them again after any other: lines whose operator respacing keeps
// their length (a blank moved from one side to the other), followed by rules
// that read the tokens after it, rule alike on both roads; so do "else if("
// lines, whose blank only the full road looks for on every line.
TEST(LineRuleDriverShortcutProperty, TokensKeptAcrossARespellingAreThoseReadAfresh) {
    std::mt19937 rng(6121);
    constexpr std::string_view kLines[] = {
        "x  =a( 1 )", "IF  (x)THEN", "y  =b .AND.c", "k  =f( i) ! c", "CALL  g(a  ,b)", "z  =-1 ;w=2",
        "ELSE  IF(p)  x  =1", "else if(q) y = 2", "  else if (r)", "r  =s  +t ,u", "DO  i  =1,n", "END  DO",
        "p  =>q", "Integer  ::a  =1", "a(i  )=b .EQ.c", "s  ='a''b' //t", "WRITE(*,*)  x  =1",
    };
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        const std::string text = text_of_drawn_lines(rng, kLines);
        expect_same_driver_roads(text, text);
    }
}

// The case rule walks only the tokens it may act on (operators, dotted
// words, numbers and the words it asks about): lines thick with operators in
// runs, signs, stars of I/O lists, exponents, dotted words and keyword
// arguments beside implied-DO controls, some after a `;` or on a
// continuation line, rule alike on both roads, which walk every token and
// read every line's bracket view.
TEST(LineRuleDriverShortcutProperty, TheCaseRuleWalkingOnlyWhatItMayActOnRulesAsWalkingEveryToken) {
    std::mt19937 rng(8093);
    constexpr std::string_view kLines[] = {
        "x = a*-b + c**-2 - 1.5d-3*y", "y=2*a/b .EQ. c.and..not.d", "print *, -x, 2.E+5 ; z = a//b",
        "CALL f(k=1, m =-2, &", "  & n= a*b, p=>q)", "IF (a.LT.b .OR. c/=d) x = -(1.0Q0)", "real*8 :: v = -1",
        "w = (/ 1, -2, 3 /) * .5e1", "READ (*, *) a ; b = +a**2", "s = 'a*b' // \"c=d\" ! x = -1",
        "i = j <= k .neqv. l>=m", "DO i = -1, n*2, +1", "z=a.eq.b;w=c .ne.d", "q = 3H*=- + 1",
        "x = (/ (j, j=1, n) /)", "y = f(a, (b(i), i = 1, 2), c)", "  & (k, k =1, 3), m= 2)",
    };
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        const std::string text = text_of_drawn_lines(rng, kLines);
        expect_same_driver_roads(text, text);
    }
}

// An operator of symbols before a name, a run of digits or an opening
// bracket abuts it without a tokenizing: the answer the tokens of the two
// written together give, for every name of the corpus and fixtures, for
// generated names and digit runs, and for the brackets and their neighbours.
TEST(CanAbutShortcutProperty, AnOperatorBeforeANameAbutsAsTheTokensSay) {
    std::set<std::string> names{"a",   "Z9",   "x_y", "e",   "E5",  "d0", "D",  "h",  "H1", "q0", "and", "true",
                                "eq",  "nil",  "1",   "07",  "123", "1h", "2H", "1e", "1.", "(",  "[",   ")",
                                "]",   "(/",   "((",  "(a",  "[1",  "0",  "9x", "1_", "",   "'",  "!",   ".5"};
    names.merge(case_text_words());
    std::mt19937 rng(6029);
    constexpr std::string_view kBytes = "abcdehqxyzDEHQ_0123456789";
    for (int n = 0; n < 3000; ++n) {
        std::string name(1, kBytes[std::uniform_int_distribution<std::size_t>(0, 13)(rng)]);
        const int more = std::uniform_int_distribution<int>(0, 5)(rng);
        std::uniform_int_distribution<std::size_t> byte(0, kBytes.size() - 1);
        for (int k = 0; k < more; ++k) name += kBytes[byte(rng)];
        names.insert(name);
        names.insert(std::to_string(std::uniform_int_distribution<int>(0, 99999)(rng)));
    }
    constexpr std::string_view kOperators[] = {"=", "==", "/=", "<", "<=", ">", ">=", "=>", "+", "-", "*", "/",
                                               "**", "//", "%", ".", ":", "::", "&", "(", "'", "1"};
    for (const std::string_view first : kOperators) {
        for (const std::string& name : names) {
            ASSERT_EQ(can_abut(first, name), can_abut_by_tokens(first, name)) << "[" << first << "][" << name << "]";
            ASSERT_EQ(can_abut(name, first), can_abut_by_tokens(name, first)) << "[" << name << "][" << first << "]";
        }
    }
}

// An operator of symbols before a sign or a decimal number abuts it without a
// tokenizing: the answer the tokens of the two written together give, for
// every pair of symbols and signs, and for generated decimals and their near
// misses (an exponent, a kind, a second point, a leading point) either way.
TEST(CanAbutShortcutProperty, AnOperatorBeforeASignOrADecimalAbutsAsTheTokensSay) {
    std::set<std::string> seconds{"+", "-", "1.", "0.5", "12.25", "1.5e3", "1.5d0", "2.0_dp", "1.2.3", ".5",
                                  "1.e", "1.eq.", "3.h", "1.0h", "2.x", "+1", "-1.0", "1..", "7.0d", "4.5q"};
    std::mt19937 rng(3173);
    constexpr std::string_view kBytes = "0123456789.";
    for (int n = 0; n < 3000; ++n) {
        std::string number(1, kBytes[std::uniform_int_distribution<std::size_t>(0, 9)(rng)]);
        const int more = std::uniform_int_distribution<int>(0, 7)(rng);
        std::uniform_int_distribution<std::size_t> byte(0, kBytes.size() - 1);
        for (int k = 0; k < more; ++k) number += kBytes[byte(rng)];
        seconds.insert(number);
    }
    constexpr std::string_view kOperators[] = {"=",  "==", "/=", "<", "<=", ">", ">=", "=>", "+", "-", "*",
                                               "/",  "**", "//", "%", ".",  ":", "::", "&",  "(", "'", "1",
                                               "a",  ".eq.", "e", "1e"};
    for (const std::string_view first : kOperators) {
        for (const std::string& second : seconds) {
            ASSERT_EQ(can_abut(first, second), can_abut_by_tokens(first, second))
                << "[" << first << "][" << second << "]";
            ASSERT_EQ(can_abut(second, first), can_abut_by_tokens(second, first))
                << "[" << second << "][" << first << "]";
        }
    }
}

// The line's facts find the I/O keyword from the statement's start and the
// logical IF close they hold: where io_keyword_position finds it, for every
// line of the corpus and the case fixtures and for a few written here.
TEST(LineTokenFactsProperty, TheIoKeywordIsWhereTheClassifierFindsIt) {
    const std::string written = "print *, x\n10 read (5, *) y\nif (a > b) write (*, *) a\nif (ok) print*, 'x'\n"
                                "  99 if (x) read *, y\nwrite = 3\nif (a) then\nelse if (b) print *, c\n"
                                "x = read(1)\nif (f(a, (b))) WRITE(6,'(a)') s\n";
    std::size_t found = 0;
    const auto check = [&](const std::string& label, const std::string& text) {
        TokenizerState state{};
        for (const std::string& line : lines_of(text)) {
            const std::vector<LineToken> tokens = tokenize_line(line, state);
            const std::optional<std::size_t> expected = io_keyword_position(tokens);
            ASSERT_EQ(line_token_facts(tokens).io_keyword, expected) << label << ": " << line;
            found += expected ? 1 : 0;
        }
    };
    for_each_case_text(check);
    check("written", written);
    EXPECT_GE(found, 6U);
}

// The operators' facts of a line are the line's facts but for the last
// "::", which they leave empty: for every line of the corpus and the case
// fixtures.
TEST(LineTokenFactsProperty, TheOperatorsFactsAreTheLinesFactsButTheLastDoubleColon) {
    std::size_t double_colons = 0;
    for_each_case_text([&](const std::string& label, const std::string& text) {
        TokenizerState state{};
        for (const std::string& line : lines_of(text)) {
            const std::vector<LineToken> tokens = tokenize_line(line, state);
            const LineTokenFacts all = line_token_facts(tokens);
            const LineTokenFacts operators = line_operator_facts(tokens);
            ASSERT_FALSE(operators.last_double_colon.has_value()) << label << ": " << line;
            ASSERT_EQ(operators.statement_start, all.statement_start) << label << ": " << line;
            ASSERT_EQ(operators.leading_ampersands, all.leading_ampersands) << label << ": " << line;
            ASSERT_EQ(operators.if_close, all.if_close) << label << ": " << line;
            ASSERT_EQ(operators.io_keyword, all.io_keyword) << label << ": " << line;
            ASSERT_EQ(operators.io_control_close, all.io_control_close) << label << ": " << line;
            ASSERT_EQ(operators.data_first_word, all.data_first_word) << label << ": " << line;
            ASSERT_EQ(operators.slash_names, all.slash_names) << label << ": " << line;
            double_colons += all.last_double_colon ? 1 : 0;
        }
    });
    EXPECT_GT(double_colons, 0U);
}

// The driver's settings, and each keyword case again with a lone L written
// "L" and fused keywords left fused: the word rules' other two edits.
std::vector<Settings> case_word_settings() {
    std::vector<Settings> all = line_rule_driver_settings();
    for (const KeywordCase keyword_case : {KeywordCase::Lower, KeywordCase::Upper, KeywordCase::Preserve}) {
        for (const bool split : {true, false}) {
            Settings settings;
            settings.keyword_case = keyword_case;
            settings.uppercase_single_l = true;
            settings.split_compound_keywords = split;
            all.push_back(settings);
        }
    }
    return all;
}

// The text as the case pass (which runs before the rules) leaves it, in the
// keyword case of `settings`; none when it cannot be analysed.
std::optional<std::string> after_case_pass(std::string_view text, const Settings& settings) {
    const ProjectContext project = new_project_context();
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    if (!facts) return std::nullopt;
    Document document = document_from_text(text);
    PassState state{AnalysisSnapshot{}, project, *facts, settings};
    if (!ensure_analysis(state.analysis, document)) return std::nullopt;
    run_scoped_case(document, case_context_for(state, document));
    std::string out;
    for (const std::string& line : test::line_texts(document.lines)) out += line + "\n";
    return out;
}

// Small texts of the growth shapes the case benchmark generates (declared
// names in mixed case, uses in lower case), with keywords, intrinsics, fused
// keywords and lone Ls written in every case.
std::vector<std::string> case_shape_texts() {
    std::vector<std::string> texts;
    std::string entities = "subroutine Shape()\n  implicit none\n  integer :: ";
    std::string sum = "  total = ";
    for (int i = 0; i < 12; ++i) {
        entities += (i > 0 ? ", Ve" : "Ve") + std::to_string(i);
        sum += (i > 0 ? " + ve" : "ve") + std::to_string(i);
    }
    texts.push_back(entities + "\n  integer :: Total\n" + sum + "\nend subroutine Shape\n");
    texts.push_back(
        "module Shape_Mod\n  implicit none\n  integer :: Ue0, Ue1, L\nend module Shape_Mod\n"
        "subroutine Shape()\n  use shape_mod, only: ue0, ue1, l\n  l = ue0 + UE1\nend subroutine Shape\n");
    std::string continued = "subroutine Shape(Arg)\n  implicit none\n  integer :: Arg\n  call Other(arg, &\n";
    for (int i = 0; i < 4; ++i) continued += "    arg + ARG, &\n";
    texts.push_back(continued + "    arg)\nend subroutine Shape\n");
    std::string nested = "subroutine Shape(Arg)\n  implicit none\n  integer :: Arg\n";
    for (int i = 0; i < 3; ++i) nested += "  associate (A" + std::to_string(i) + " => arg)\n";
    nested += "  a2 = arg + 1\n";
    for (int i = 0; i < 3; ++i) nested += "  end associate\n";
    for (int i = 0; i < 3; ++i) nested += "  block\n  integer :: B" + std::to_string(i) + "\n  b0 = arg\n";
    for (int i = 0; i < 3; ++i) nested += "  EndBlock\n";
    texts.push_back(nested + "end subroutine Shape\n");
    std::string contains;
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        contains += "subroutine P" + n + "(Arg)\n  integer :: Arg, V" + n + "\n  v" + n + " = arg\ncontains\n";
    }
    contains += "subroutine Last()\n  v2 = v0\nend subroutine Last\n";
    for (int i = 2; i >= 0; --i) contains += "end subroutine P" + std::to_string(i) + "\n";
    texts.push_back(contains);
    texts.push_back(
        "Program Main\n  Implicit None\n  Real(Kind=8) :: x, L, l2\n  INTEGER :: i, Do\n"
        "  DO i = 1, 3\n    If (x .GT. 1.0d0) Then\n      x = SQRT(x) + Max(l, L)\n    ElseIf (x < 0) THEN\n"
        "      x = abs(x); l = 1.5E0\n    EndIf\n  EndDo\n  do = Size([1, 2])\n  Write (*, *) x, L\n"
        "  Call Sub(x, Bind=1)\nContains\n  Subroutine Sub(a, bind)\n    Real(8), Intent(In) :: a\n"
        "    Integer :: bind\n    Print *, a%Re, bind\n  End Subroutine Sub\nEnd Program Main\n");
    return texts;
}

// The case rule's word shortcut asks for a split form only of a word of the
// keyword tables.
TEST(CaseRuleWordShortcut, EveryFusedKeywordItSplitsIsAWordOfTheKeywordTables) {
    for (const SplitKeyword& entry : split_keyword_entries()) {
        EXPECT_TRUE(word_table_contains(WordTable::Keyword, entry.fused) ||
                    word_table_contains(WordTable::FusedKeyword, entry.fused))
            << entry.fused;
    }
}

// The case rule that asks only the words it could change rules every line as
// the rule asking every word does, on the texts as written and as the case
// pass leaves them.
TEST(LineRuleDriverShortcutProperty, TheCaseRuleSkipsOnlyWordsItWouldLeave) {
    const std::vector<Settings> variants = case_word_settings();
    std::vector<std::pair<std::string, std::string>> texts;
    for_each_case_text([&](const std::string& label, const std::string& text) { texts.emplace_back(label, text); });
    for (const std::string& text : case_shape_texts()) texts.emplace_back(text, text);
    for (const auto& [label, text] : texts) {
        expect_same_driver_roads(text, label, variants);
        for (const KeywordCase keyword_case : {KeywordCase::Lower, KeywordCase::Upper, KeywordCase::Preserve}) {
            Settings settings;
            settings.keyword_case = keyword_case;
            if (const std::optional<std::string> cased = after_case_pass(text, settings)) {
                expect_same_driver_roads(*cased, label + " after the case pass", variants);
            }
        }
        if (HasFailure()) return;
    }
}

// A word in keyword case is asked about only where a statement may begin
// (the line's first word, past a label, after a `;`), the one place where a
// fused keyword is split: fused keywords in any letter case, at a statement's
// start and elsewhere, on lines whose letters are all in one case or mixed,
// rule alike on both roads.
TEST(LineRuleDriverShortcutProperty, AWordInKeywordCaseIsAskedOnlyWhereAStatementMayBegin) {
    std::mt19937 rng(4127);
    constexpr std::string_view kLines[] = {
        "enddo", "ENDDO", "10 enddo", "10 ENDIF", "x = 1 ; endif", "X = 1; 20 ENDDO", "call enddo(x)",
        "CALL ENDDO(X)", "if (a) goto 10", "IF (A) GOTO 10", "selectcase (i)", "SELECTCASE (I)", "endselect",
        "y = endif + elseif", "Y = ENDIF + ELSEIF", "a = 1 ; b = 2 ; enddo", "doubleprecision :: d",
        "DOUBLEPRECISION D ; INOUT = 1", "l = 1 ; L = 2", "print *, l", "endif = 3", "END IF", "x = Goto",
    };
    for (int round = 0; round < 150 && !HasFailure(); ++round) {
        const std::string text = text_of_drawn_lines(rng, kLines);
        expect_same_driver_roads(text, text, case_word_settings());
    }
}

}  // namespace
}  // namespace kelvarine::test

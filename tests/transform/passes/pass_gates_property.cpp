// The cheap looks that spare the small passes work against the roads they
// replaced, over the corpus, the case fixtures and generated texts: the
// parentheses trigger that jumps from '(' to '(' against the byte-at-a-time
// scan; the continuation markers that pass over a line without '&' no
// literal or continued line reaches, the directive spacing that looks at a
// line without a sentinel only while a directive continues, and the
// separators that pass over a statement without ';', each against the same
// pass looking at every line or statement; the directive sweeps told which
// lines are directive lines against the sweeps over every line, and that
// list kept up to date against a new one; the split-name trigger against the
// rejoin finding nothing to join, and the RETURN trigger against the line
// trimmed at both ends. A continued line's scan against a walk of its own
// for what it leaves open.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "base/settings.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "source/buffer.hpp"
#include "source/regions.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "support/case_texts.hpp"
#include "support/pass_documents.hpp"
#include "transform/document.hpp"
#include "transform/passes/continuations.hpp"
#include "transform/passes/openmp.hpp"
#include "transform/passes/semicolons.hpp"
#include "transform/passes/sequence.hpp"
#include "transform/passes/structure.hpp"

namespace kelvarine::test {
namespace {

// The scan as it was: every byte looked at, a '(' or not.
bool may_nest_parentheses_byte_by_byte(std::span<const std::string> lines) {
    bool after_open = false;
    for (const std::string& line : lines) {
        const std::size_t size = line.size();
        for (std::size_t i = 0; i < size; ++i) {
            const char c = line[i];
            if (!after_open) {
                after_open = c == '(';
                continue;
            }
            switch (c) {
                case ' ': case '\t': case '\f': case '\r': case '&': continue;
                case '(': case '!': case '#': case '?': return true;
                case '\'': case '"': {
                    const std::size_t close = line.find(c, i + 1);
                    if (close == std::string::npos) return true;
                    i = close;
                    continue;
                }
                default: break;
            }
            if (is_ascii_digit(c)) {
                std::size_t j = i;
                while (j < size && is_ascii_digit(line[j])) ++j;
                if (j == size || is_blank_or_tab(line[j]) || line[j] == 'h' || line[j] == 'H') return true;
                i = j - 1;
            }
            after_open = false;
        }
    }
    return false;
}

// The split test as it was: the next line's prefix and whitespace read byte
// by byte before its marker is looked at.
std::size_t blanks_end_byte_by_byte(std::string_view line, std::size_t i) {
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    return i;
}

std::size_t prefix_end_byte_by_byte(std::string_view line) {
    const std::size_t i = blanks_end_byte_by_byte(line, 0);
    if (line.size() - i >= 3 && line[i] == '!' && line[i + 1] == '$') {
        if (is_blank_or_tab(line[i + 2])) return i + 3;
        if (line[i + 2] == '&') return i + 2;
    }
    return 0;
}

bool continuation_splits_token_as_was(std::string_view a, std::string_view b) {
    const std::string_view code_b = b.substr(prefix_end_byte_by_byte(b));
    std::size_t lead = 0;
    while (lead < code_b.size() && is_line_whitespace(code_b[lead])) ++lead;
    if (lead + 1 >= code_b.size() || code_b[lead] != '&' || is_line_whitespace(code_b[lead + 1])) return false;

    const std::string_view code_a = a.substr(prefix_end_byte_by_byte(a));
    if (code_a.empty()) return false;
    TokenizerState state_a;
    const std::size_t comment = find_comment_start(state_a, code_a).value_or(code_a.size());
    if (state_a.carries_literal()) return false;
    std::size_t marker = comment;
    while (marker > 0 && is_line_whitespace(code_a[marker - 1])) --marker;
    if (marker == 0) return false;
    const std::size_t join = marker - 1;
    if (code_a[join] != '&' || join == 0 || is_line_whitespace(code_a[join - 1])) return false;
    if (is_name_byte(code_a[join - 1]) && is_name_byte(code_b[lead + 1])) return true;
    std::string joined(code_a.substr(0, join));
    joined += code_b.substr(lead + 1);
    TokenizerState fresh;
    for (const LineToken& token : tokenize_line(joined, fresh)) {
        if (token.start < join && token.end > join) return true;
        if (token.start == join && token.kind == TokenKind::String && joined[join - 1] == '_') return true;
        if (token.start >= join) break;
    }
    return false;
}

// The RETURN trigger as it was: the line trimmed at both ends.
bool may_hold_terminal_return_trimmed(std::span<const std::string> lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return starts_with_folded(trim_line_whitespace(line), "return");
    });
}

void expect_same_gates(std::string_view text, const std::string& label) {
    const Document document = document_from_text(text);
    const std::vector<std::string> all = test::line_texts(document.lines);
    EXPECT_EQ(may_nest_parentheses(all), may_nest_parentheses_byte_by_byte(all)) << label;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::span<const std::string> one(all.data() + i, 1);
        ASSERT_EQ(may_hold_terminal_return(one), may_hold_terminal_return_trimmed(one)) << label << " line " << i;
    }
    if (!may_rejoin_split_names(all)) {
        Document joined = document;
        EXPECT_EQ(rejoin_split_names(joined), PassOutcome::Unchanged) << label;
        EXPECT_EQ(joined.lines, document.lines) << label;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The directive sweeps ask for no sentinel where "!$" does not follow the indentation.
        const std::string_view line = all[i];
        const std::size_t lead = blanks_end_byte_by_byte(line, 0);
        if (line.substr(lead).substr(0, 2) != "!$") {
            ASSERT_EQ(parse_openmp_sentinel(line).kind, OpenMpSentinelKind::None) << label << " line " << i;
        }
        for (const std::string& next : all) {
            ASSERT_EQ(continuation_splits_token(all[i], next), continuation_splits_token_as_was(all[i], next))
                << label << " line " << i << " before " << next;
        }
    }
    for (std::size_t first = 0; first < all.size(); ++first) {
        const std::span<const std::string> window(all.data() + first, std::min<std::size_t>(3, all.size() - first));
        ASSERT_EQ(may_nest_parentheses(window), may_nest_parentheses_byte_by_byte(window))
            << label << " line " << first;
    }
    // Each pass by both roads from the same document: the same lines, the
    // same ending and the same outcome.
    const auto expect_same_roads = [&](const char* pass, const auto& run) {
        Document shortcuts = document;
        Document full = document;
        const PassOutcome a = run(shortcuts, PassRoad::Shortcuts);
        const PassOutcome b = run(full, PassRoad::Full);
        EXPECT_EQ(a, b) << pass << ": " << label;
        EXPECT_EQ(shortcuts.lines, full.lines) << pass << ": " << label;
        EXPECT_EQ(shortcuts.ends_with_newline, full.ends_with_newline) << pass << ": " << label;
    };
    const std::string analysed = document_lf_text(document);
    const Result<SourceBuffer, FormatError> buffer = source_buffer_new(analysed);
    const Settings settings;
    expect_same_roads("directive spacing", [&](Document& d, PassRoad road) {
        return normalize_directive_spacing(d, settings, road);
    });
    // The directive sweeps told the directive lines against the sweeps over
    // every line, and the list kept up to date against a new one.
    std::vector<std::size_t> sentinels;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (parse_openmp_sentinel(all[i]).kind != OpenMpSentinelKind::None) sentinels.push_back(i);
    }
    const std::vector<std::size_t> directive_lines = directive_line_indices(all);
    EXPECT_EQ(directive_lines, sentinels) << label;
    expect_same_roads("directive spacing told the directive lines", [&](Document& d, PassRoad road) {
        return road == PassRoad::Full ? normalize_directive_spacing(d, settings, road)
                                      : normalize_directive_spacing(d, settings, directive_lines);
    });
    for (const KeywordCase word_case : {KeywordCase::Lower, KeywordCase::Upper}) {
        Settings cased;
        cased.keyword_case = word_case;
        cased.openmp_case = word_case == KeywordCase::Upper;
        const ProjectContext project = new_project_context();
        expect_same_roads("directive case told the directive lines", [&](Document& d, PassRoad road) {
            return road == PassRoad::Full ? normalize_openmp_directives(d, cased, project, nullptr)
                                          : normalize_openmp_directives(d, cased, project, nullptr, directive_lines);
        });
    }
    if (buffer) {
        Document remarked = document;
        std::vector<std::size_t> changed;
        normalize_continuation_markers(remarked, buffer->lines, PassRoad::Shortcuts, &changed);
        std::vector<std::size_t> changed_lines;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (remarked.lines[i] != all[i]) changed_lines.push_back(i);
        }
        EXPECT_EQ(changed, changed_lines) << label;
        std::vector<std::size_t> kept = directive_lines;
        recheck_directive_lines(remarked.lines, changed, kept);
        EXPECT_EQ(kept, directive_line_indices(remarked.lines)) << label;
    }
    // Lines turned into directive lines and out of them, looked at again.
    Document turned = document;
    std::vector<std::size_t> touched;
    for (std::size_t i = 0; i < turned.lines.size(); i += 2) {
        DocumentLine& line = turned.lines[i];
        line = parse_openmp_sentinel(line).kind == OpenMpSentinelKind::None ? "!$omp barrier" : "x = 1";
        touched.push_back(i);
    }
    std::vector<std::size_t> rechecked = directive_lines;
    recheck_directive_lines(turned.lines, touched, rechecked);
    EXPECT_EQ(rechecked, directive_line_indices(turned.lines)) << label;
    if (buffer) {
        expect_same_roads("continuation markers", [&](Document& d, PassRoad road) {
            return normalize_continuation_markers(d, buffer->lines, road);
        });
    }
    if (const Result<SyntaxView, FormatError> view = build_syntax_view(analysed)) {
        expect_same_roads("separators",
                          [&](Document& d, PassRoad road) { return normalize_semicolons(d, *view, road); });
    }
}

TEST(PassGateProperty, TheCheapLooksDecideAsTheFullWalks) {
    for_each_case_text([](const std::string& label, const std::string& text) { expect_same_gates(text, label); });
    std::mt19937 rng(6113);
    // Directives continued over comment lines, nested parentheses beside
    // literals, separators, and lines with and without '&' inside and
    // between continued statements, strings and Hollerith constants left
    // open, and "!$" lines of both kinds.
    constexpr std::string_view kLines[] = {
        "!$omp parallel do private(i) &", "!$omp& shared(a)",   "!$omp   & reduction(+:s)", "!$omp end parallel do",
        "!$omp declare reduction(r:t:omp_out=omp_in) &",        "! between",        "",       "x = (a)",
        "  y = ((b) + 1)", "z = ( 2habc)", "w = (12 + b)", "s = '(('", "t = (\"a\" )", "#if X", "(",
        "  & (c)", "!$ x = 1", "!$omp barrier", "call f( & ! c", "  (d))", "v = (1)h", "x = 1;; y = 2;",
        ";", "  a = 'b;c' ; ! d;", "call g(1, &", "  2);", "; z = 3", "s = 'x&", "  ;y'", "x = a+&",
        "  &b", "  b", "s = 'abc&", "  def'", "s = 'abc", "  &def' //&", "call f(6Habcd&", "&ef)",
        "call f(6Habc", "y = 1", "!$ z = 2 +&", "!$ & 3", "!$ 3", "!$&4", "!$ s = 'q&", "!$ r'", "#endif",
        "  x = al&", "&pha", "t = \"a\"\"b", "  c\" ! d &", "  8Habc     &", "  , 1)", "   & ! c", "w = 1 ! a & b",
        "  & #b", "return", "  RETURN  ", " \tReturn x", "\freturn", "retur", "x = 1; return", "  name_&  ",
        "  &more", "  call f(a1&", "#define R x&", "\f &pha", " \t&pha", "\r&b", "!$ &pha", "  !$& b",
        "      result = compute(alpha, ( beta), gamma(1)) + f(( &", "   values(12345678) = (((x)))",
        "  y = 4Habc &", "  s = 'ab' &", "  t = 2h &", "!$OMP Parallel Do Schedule(Dynamic) &",
        "  !$Omp& Default(None) Private(x)", "!$ompx  Target", "!$omp&", "!$OMP END PARALLEL",
    };
    for (int round = 0; round < 600 && !HasFailure(); ++round) {
        std::string text;
        const int count = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int i = 0; i < count; ++i) {
            text += kLines[std::uniform_int_distribution<std::size_t>(0, std::size(kLines) - 1)(rng)];
            text += '\n';
        }
        expect_same_gates(text, text);
    }
}

// A continued line keeps in its kind's state what its scan left open: the
// continuation markers read that state where they walked the line again
// from the state it came with. Lines of strings, Hollerith constants,
// comments and markers, from every carried state, plain and "!$".
TEST(PassGateProperty, AContinuedScanKeepsWhatTheLineLeftOpen) {
    std::mt19937 rng(6115);
    constexpr std::string_view kPieces[] = {"x = ", "'ab", "\"c", "'", "\"", "''", "3Habc", "2h&", "12H", " ",
                                            "&", "! c &", "!", "a", "#", "\t", "1", ",", "(", "H"};
    const TokenizerState carried[] = {TokenizerState{}, TokenizerState{0, '\''}, TokenizerState{0, '"'},
                                      TokenizerState{2, 0}, TokenizerState{9, 0}};
    for (int round = 0; round < 4000 && !HasFailure(); ++round) {
        std::string code;
        const int count = std::uniform_int_distribution<int>(0, 8)(rng);
        for (int i = 0; i < count; ++i) {
            code += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(rng)];
        }
        for (const TokenizerState& start : carried) {
            for (const bool conditional : {false, true}) {
                TokenizerState scanned = start;
                const LineScanResult scan = scan_conditional_line_regions(scanned, code, conditional);
                if (!scan.continues || scan.restarted) continue;
                TokenizerState walked = start;
                RegionCursor cursor = region_cursor(code);
                while (next_region(cursor, walked)) {
                }
                ASSERT_EQ(scanned.carries_literal(), walked.carries_literal())
                    << '"' << code << "\" conditional " << conditional;
            }
        }
    }
}

// Where the indentation ends, eight bytes at a time against one at a time:
// runs of blanks and tabs of every length about the word size, from every
// start, before bytes that are neither and at the end of the text.
TEST(PassGateProperty, IndentationEndsWhereTheByteWalkEnds) {
    std::mt19937 rng(6114);
    constexpr std::string_view kBytes[] = {" ", "        ", "\t", "!",  "$",
                                           "&", "a",        "\f", "\r", std::string_view("\0", 1)};
    for (int round = 0; round < 3000 && !HasFailure(); ++round) {
        std::string text;
        const int count = std::uniform_int_distribution<int>(0, 10)(rng);
        for (int i = 0; i < count; ++i) {
            text += kBytes[std::uniform_int_distribution<std::size_t>(0, std::size(kBytes) - 1)(rng)];
        }
        for (std::size_t from = 0; from <= text.size(); ++from) {
            ASSERT_EQ(past_blanks_and_tabs(text, from), blanks_end_byte_by_byte(text, from))
                << '"' << text << "\" from " << from;
        }
    }
}

}  // namespace
}  // namespace kelvarine::test

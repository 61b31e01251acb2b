// Properties of the line wrapper over seeded generated statements and over the
// statements of tests/corpus at several widths, indentations and both align
// flags; and gfortran's verdict on every corpus file whose one-line statements
// are replaced by their wrapped pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "format/wrapping.hpp"
#include "source/buffer.hpp"
#include "source/syntax.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/gfortran_check.hpp"
#include "support/test_paths.hpp"
#include "support/wrap_properties.hpp"

namespace kelvarine::test {
namespace {

// Statements made of the pieces the wrapper treats specially: every break
// candidate, brackets, literals with and without blanks, kind prefixes and
// substrings, the statements whose literals stay whole, and the bytes that
// must never start a continuation line.
std::string generated_statement(std::mt19937& random) {
    static constexpr const char* heads[] = {"", "x = ", "call s(", "print *, ", "100 format(", "data d /",
                                            "character*8 c /", "integer, intent(in) :: ", "include ",
                                            "if (a) y(i) = ", "s = ", "associate (p => "};
    static constexpr const char* parts[] = {
        "alpha", "b(i)", "f(a, b)", "1", "2.5e3", "'aaa bbb'", "\"it''s a b\"", "'x y z w v u'", "::", "=", "=>",
        ",", "+", "-", "*", "**", "/", "//", ".and.", ".OR.", ".eqv.", "<", ">", "<=", "==", "(", ")", "[", "]",
        "@", "&", "#", "??", "!$omp x", "! note", "_", "ucs4_'k l m'", "(1:2)", "%", ";", "name=", "/)", "(/",
        "'a b c d e f g h i j'", ".up.", "3Hxyz"};
    std::uniform_int_distribution<std::size_t> head_pick(0, std::size(heads) - 1);
    std::uniform_int_distribution<std::size_t> part_pick(0, std::size(parts) - 1);
    std::uniform_int_distribution<int> count(1, 14);
    std::uniform_int_distribution<int> gap(0, 3);
    std::string text = heads[head_pick(random)];
    const int n = count(random);
    for (int i = 0; i < n; ++i) {
        const std::string_view part = parts[part_pick(random)];
        // Comments and Holleriths rarely, so most statements get wrapped.
        if ((part.starts_with('!') || part == "3Hxyz") && i + 1 < n && gap(random) != 0) continue;
        text += part;
        const int blanks = gap(random);
        if (blanks > 0 && i + 1 < n) text.append(static_cast<std::size_t>(blanks == 3 ? 2 : 1), ' ');
    }
    return text;
}

TEST(WrapLineProperty, GeneratedStatements) {
    std::mt19937 random(20240611);
    for (int i = 0; i < 600; ++i) {
        const std::string text = generated_statement(random);
        const auto failure = check_wrap_properties_at_several_widths(text);
        ASSERT_FALSE(failure.has_value()) << *failure;
    }
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_line_whitespace(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_line_whitespace(text.back())) text.remove_suffix(1);
    return text;
}

TEST(WrapLineProperty, CorpusStatements) {
    std::size_t wrapped = 0;
    for (const std::string& file : corpus_file_names()) {
        auto view = build_syntax_view(read_file(test_dir() + "/corpus/" + file));
        ASSERT_TRUE(view.ok()) << file;
        for (const LogicalStatement& statement : view->statements) {
            for (const StatementSegment& segment : statement.segments) {
                const std::string_view text = trimmed(segment.text);
                if (text.empty()) continue;
                const auto failure = check_wrap_properties_at_several_widths(text);
                ASSERT_FALSE(failure.has_value()) << file << ": " << *failure;
                if (std::holds_alternative<WrapPieces>(wrap_line(text, 0, 3, 20, false))) ++wrapped;
            }
        }
    }
    EXPECT_GT(wrapped, 100u) << "the corpus should give the wrapper work";
}

// The names of the text's `#define` lines.
std::vector<std::string> macro_names(const SourceBuffer& buffer) {
    std::vector<std::string> names;
    for (const SourceLine& line : buffer.lines) {
        if (line.kind != LineKind::Preprocessor) continue;
        std::string_view rest = trimmed(content_text(buffer, line));
        if (!rest.starts_with("#define")) continue;
        rest = trimmed(rest.substr(7));
        std::size_t end = 0;
        while (end < rest.size() && is_name_byte(rest[end])) ++end;
        if (end > 0) names.emplace_back(rest.substr(0, end));
    }
    return names;
}

// Statements the check leaves as written, as the pipeline must: a macro call
// broken over lines reaches the preprocessor with the '&' inside its
// arguments; and gfortran keeps the blanks of a continued FORMAT in the format
// text it stores (the same edit list, but another tree).
bool left_to_the_pipeline(std::string_view statement, const std::vector<std::string>& macros) {
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(statement, state);
    if (statement_facts(tokens).format) return true;
    return std::any_of(tokens.begin(), tokens.end(), [&](const LineToken& token) {
        return token.kind == TokenKind::Word && std::find(macros.begin(), macros.end(), token.text) != macros.end();
    });
}

// Every one-line code statement of `text` without a trailing comment (not a
// "!$" line, not a continuation line) replaced by its pieces, each at the
// column the wrapper assumed. Counts the statements wrapped.
std::string wrap_one_line_statements(std::string_view text, std::uint64_t width, bool align,
                                     std::size_t& wrapped) {
    auto made = source_buffer_new(text);
    if (!made.ok()) return std::string(text);
    const SourceBuffer& buffer = *made;
    const std::vector<std::string> macros = macro_names(buffer);
    std::string out;
    bool continued = false;  // the last ordinary code line ends with '&'
    for (std::size_t i = 0; i < buffer.lines.size(); ++i) {
        const SourceLine& line = buffer.lines[i];
        const std::size_t next_start = i + 1 < buffer.lines.size() ? buffer.lines[i + 1].line_start : text.size();
        const std::string_view whole = text.substr(line.line_start, line.line_end - line.line_start);
        const std::string_view ending = text.substr(line.line_end, next_start - line.line_end);
        const bool continuation = continued;
        if (line.kind == LineKind::Code && !line.conditional) continued = line.continues;
        const bool one_line = line.kind == LineKind::Code && !line.conditional && !line.comment() &&
                              !line.continues && !continuation;
        const std::uint64_t indentation = line.content_start - line.line_start;
        const std::string_view statement = trimmed(whole.substr(indentation));
        const WrapResult result = one_line && !left_to_the_pipeline(statement, macros)
                                      ? wrap_line(statement, indentation, indentation + 3, width, align)
                                      : WrapResult{WrapDecision::Fits};
        const auto* pieces = std::get_if<WrapPieces>(&result);
        if (pieces == nullptr) {
            out.append(whole);
            out.append(ending);
            continue;
        }
        ++wrapped;
        const std::vector<std::uint64_t> columns = piece_indentations(*pieces, indentation, indentation + 3, align);
        for (std::size_t p = 0; p < pieces->size(); ++p) {
            if (p == 0) {
                out.append(whole.substr(0, indentation));
            } else {
                out.append(columns[p], ' ');
            }
            out.append((*pieces)[p]);
            out.append(ending.empty() ? std::string_view("\n") : ending);
        }
        if (ending.empty()) out.pop_back();
    }
    return out;
}

class WrappedCorpus : public testing::TestWithParam<std::string> {};

TEST_P(WrappedCorpus, GfortranCompilesTheWrappedStatementsAsWritten) {
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    // Width 40, and a narrower width with aligned pieces so that nearly every
    // file has statements to wrap.
    for (const bool align : {false, true}) {
        std::size_t wrapped = 0;
        const std::string output = wrap_one_line_statements(text, align ? 24 : 40, align, wrapped);
        bool checked = false;
        const auto failure = check_gfortran_equivalence(GetParam(), text, output, &checked);
        EXPECT_TRUE(checked) << GetParam() << ": every corpus file must be accepted by gfortran";
        EXPECT_FALSE(failure.has_value()) << (align ? "aligned: " : "") << *failure << "\n" << output;
    }
}

std::string corpus_case_name(const testing::TestParamInfo<std::string>& info) {
    return test_name_of(info.param);
}

INSTANTIATE_TEST_SUITE_P(Corpus, WrappedCorpus, testing::ValuesIn(corpus_file_names()), corpus_case_name);

}  // namespace
}  // namespace kelvarine::test

// The operator classes of a line ask only its operator tokens for their
// class (every other token's class is Leave, as asking it gives) and look
// for runs only on a line where two operators touch. Over every line of the
// corpus, the case fixtures and a few runs written here, in each spacing
// setting, the classes equal those of asking every token.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings.hpp"
#include "source/tokens.hpp"
#include "support/case_texts.hpp"
#include "transform/passes/line_rules/case.hpp"
#include "transform/passes/line_rules/common.hpp"

namespace kelvarine::test {
namespace {

// The classes as asked of every token, runs of touching operators with a
// spaced one asked again.
std::vector<OperatorClass> asked_of_every_token(std::string_view line, std::span<const LineToken> tokens,
                                                const Settings& settings, std::span<const std::uint8_t> view,
                                                const LineTokenFacts& facts) {
    const LineRuleLineContext context{};
    std::vector<OperatorClass> classes(tokens.size(), OperatorClass::Leave);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        classes[i] = operator_spacing_class(line, tokens, i, settings, context, view, false, facts);
    }
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (tokens[i].kind != TokenKind::Operator) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < tokens.size() && tokens[end].kind == TokenKind::Operator && tokens[end].start == tokens[end - 1].end) {
            ++end;
        }
        bool spaced = false;
        for (std::size_t j = i; j < end; ++j) spaced = spaced || classes[j] == OperatorClass::Spaced;
        if (end - i >= 2 && spaced) {
            for (std::size_t j = i; j < end; ++j) {
                if (classes[j] != OperatorClass::Leave) continue;
                classes[j] = operator_spacing_class(line, tokens, j, settings, context, view, true, facts);
            }
        }
        i = end;
    }
    return classes;
}

// Calls `visit` with each line of `text` and its tokens, read on from the
// line before.
template <class Visit>
void for_each_tokenized_line(const std::string& text, const Visit& visit) {
    TokenizerState state{};
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(begin, end - begin);
        visit(line, tokenize_line(line, state));
        begin = end + 1;
    }
}

TEST(OperatorClassesProperty, EqualTheClassesAskedOfEveryToken) {
    std::size_t lines = 0;
    const std::string runs =
        "x = -1\ny=a**-b\nz = a*-b + c/-d\nif (a /= -b .and. c<=-d) y=+1\np => q\nr=>s\nc = a//-b\n"
        "w = a <-b\nv = a>=+ b\nu = (/ 1, -2 /)\nt = a - -b\ns = a-+-b\nread (*,*) -x\n";
    const auto check = [&](const std::string& label, const std::string& text) {
        for (const bool compact : {false, true}) {
            Settings settings;
            settings.mode = FormatMode::NormalizeOnly;
            settings.compact_multiplicative = compact;
            for_each_tokenized_line(text, [&](std::string_view line, const std::vector<LineToken>& tokens) {
                const std::vector<std::uint8_t> view = bracket_context_view(line, {}, tokens);
                const LineTokenFacts facts = line_token_facts(tokens);
                EXPECT_EQ(operator_classes(line, tokens, settings, LineRuleLineContext{}, view, facts),
                          asked_of_every_token(line, tokens, settings, view, facts))
                    << label << ": " << line;
                ++lines;
            });
        }
    };
    for_each_case_text(check);
    check("written runs", runs);
    EXPECT_GT(lines, 0U);
}

// The case rule leaves the bracket view empty on a line where no bracket is
// carried in and no lone `=` stands inside a bracket: there the classes equal
// those read with the view, in a line's own context and in that of a call's
// continuation after a comma.
TEST(OperatorClassesProperty, AnEmptyBracketViewClassesAsTheViewWhereEveryEqualsStandsOutsideBrackets) {
    std::size_t lines = 0;
    const std::string written =
        "x = 1\nk=2\na(i) = b(j) + c\ns = 'a=b'\nn = 1, m = 2\ny = f(x) == g(y)\nz=>p\n"
        "do i = 1, n\nkind = 4\n& len= 3\nz = (1, 2)\nr = a .eq. b\nif (a) b = 1\n";
    LineRuleLineContext continuation;
    continuation.continues = true;
    continuation.keyword_argument_statement = true;
    continuation.ends_with_comma = true;
    const auto check = [&](const std::string& label, const std::string& text) {
        Settings settings;
        settings.mode = FormatMode::NormalizeOnly;
        for_each_tokenized_line(text, [&](std::string_view line, const std::vector<LineToken>& tokens) {
            const bool equals_inside = std::any_of(tokens.begin(), tokens.end(), [](const LineToken& token) {
                return token.depth > 0 && token.kind == TokenKind::Operator && token.text == "=";
            });
            if (equals_inside) return;
            const LineTokenFacts facts = line_token_facts(tokens);
            for (const LineRuleLineContext& context : {LineRuleLineContext{}, continuation}) {
                for (const bool name_before : {false, true}) {
                    const std::vector<std::uint8_t> view = bracket_context_view(line, {}, tokens, name_before);
                    EXPECT_EQ(operator_classes(line, tokens, settings, context, {}, facts),
                              operator_classes(line, tokens, settings, context, view, facts))
                        << label << ": " << line;
                }
            }
            ++lines;
        });
    };
    for_each_case_text(check);
    check("written lines", written);
    EXPECT_GT(lines, 0U);
}

}  // namespace
}  // namespace kelvarine::test

// Growth shapes of the line rules built so far: one very long line of each
// pattern that makes a rule look across the line (commas, at signs and
// colons, CALL after CALL, an IF condition that never closes, dotted
// operators, leading `&`, attributes and `::`, I/O stars, unary signs, KIND,
// deep brackets, literals), through the operator edits of the case rule, the
// delimiter rule, comment respacing and the keyword-context tests. Each line
// is timed at 1 MB and at half that; a ratio near 2 means time linear in the
// line's length; each figure is the fastest of three runs. Not a test; bench/run_line_rules_bench.sh builds it against
// the release library and runs it on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "transform/passes/line_rules/case.hpp"
#include "transform/passes/line_rules/delimiter_spacing.hpp"

using namespace kelvarine;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string repeated(const std::string& pattern, std::size_t bytes) {
    std::string line;
    line.reserve(bytes + pattern.size());
    while (line.size() < bytes) line += pattern;
    return line;
}

struct Times {
    double operators = 0;
    double delimiters = 0;
    double comment = 0;
    double keywords = 0;
};

Times time_line(const std::string& line) {
    Settings settings;
    settings.mode = FormatMode::NormalizeOnly;
    Times times;
    Clock::time_point start = Clock::now();
    {
        TokenizerState state{};
        const std::vector<LineToken> tokens = tokenize_line(line, state);
        const std::vector<std::uint8_t> view = bracket_context_view(line, {}, tokens);
        const LineTokenFacts facts = line_token_facts(tokens);
        EditList edits{line};
        record_operator_edits(edits, tokens, settings, LineRuleLineContext{}, view, facts);
        (void)apply_edits(std::move(edits));
    }
    times.operators = seconds_since(start);
    start = Clock::now();
    (void)delimiter_spacing_rule(line, TokenizerState{}, settings, false, false, 0, {});
    times.delimiters = seconds_since(start);
    start = Clock::now();
    (void)respace_operator_text("!" + line);
    times.comment = seconds_since(start);
    start = Clock::now();
    {
        TokenizerState state{};
        const std::vector<LineToken> tokens = tokenize_line(line, state);
        const LineTokenFacts facts = line_token_facts(tokens);
        std::size_t hits = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            hits += keyword_context_ok(tokens, i, false, facts) ? 1 : 0;
            hits += is_call_target(tokens, i, facts) ? 1 : 0;
        }
        if (hits == 0) std::printf(" ");
    }
    times.keywords = seconds_since(start);
    return times;
}

// The fastest of three runs of each rule: a shared machine only ever adds time.
Times best_of_three(const std::string& line) {
    Times best = time_line(line);
    for (int run = 0; run < 2; ++run) {
        const Times again = time_line(line);
        best.operators = std::min(best.operators, again.operators);
        best.delimiters = std::min(best.delimiters, again.delimiters);
        best.comment = std::min(best.comment, again.comment);
        best.keywords = std::min(best.keywords, again.keywords);
    }
    return best;
}

}  // namespace

int main() {
    const std::vector<std::string> patterns = {
        "a = b, ",       "(@ : ",        "call call ",      "if (x ",     "x.eq.y .and. ",  "& ",
        "public :: ",    "print * , ",   "a = - ",          "k = kind ",  "real, optional ", "1.e+3 + ",
        "f(k = .not. x) ", "'a,b' // ",  "3habc + ",        "(((",        ")))",             "@ : ",
        "a,   ",         "x*y+ ",        "bind(c, ",        "data a /1/ ",
    };
    constexpr std::size_t full = 1 << 20;
    std::printf("%-18s %28s %28s %28s %28s\n", "pattern", "operator edits s (ratio)", "delimiters s (ratio)",
                "comment s (ratio)", "keyword context s (ratio)");
    for (const std::string& pattern : patterns) {
        const Times big = best_of_three(repeated(pattern, full));
        const Times half = best_of_three(repeated(pattern, full / 2));
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("%-18s %20.4f (%4.1f) %20.4f (%4.1f) %20.4f (%4.1f) %20.4f (%4.1f)\n", pattern.c_str(),
                    big.operators, ratio(big.operators, half.operators), big.delimiters,
                    ratio(big.delimiters, half.delimiters), big.comment, ratio(big.comment, half.comment),
                    big.keywords, ratio(big.keywords, half.keywords));
    }
}

// Throughput of the line-rule driver: the line-rule pass over whole texts
// (its syntax view and scope tree built inside the pass, as the pipeline does
// on an empty snapshot) and, beside it, the driver alone over a context built
// beforehand. MB/s over the generated tree file by file, and the growth shapes
// at full and half size: 1,000,000 lines, one 1 MB line (also as one joined
// statement without a line context), one statement of 100,000 continuation
// lines, brackets left open over 100,000 lines, and many tiny texts. A ratio
// near 2 means time linear in size; each figure is the best of three rounds.
// Not a test; bench/run_line_rule_driver_bench.sh builds it against the
// release library and runs it on one core:
//   bench/run_line_rule_driver_bench.sh [FILES] [LINES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analysis/project/includes.hpp"
#include "analysis/scope.hpp"
#include "bench_texts.hpp"
#include "io/context.hpp"
#include "source/syntax.hpp"
#include "transform/passes/line_rules/mod.hpp"

using kelvarine::bench::tiny_texts;
using kelvarine::bench::tree_texts;
using namespace kelvarine;

namespace {

using Clock = std::chrono::steady_clock;

// A text with what the pass reads besides it, made before the clock starts.
struct Job {
    std::string text;
    SourceFacts facts;
    SyntaxView view;
    ScopeTree tree;
};

std::vector<Job> jobs_of(std::vector<std::string> texts) {
    std::vector<Job> jobs;
    jobs.reserve(texts.size());
    for (std::string& text : texts) {
        SourceFacts facts = facts_for_source(std::nullopt, text).value();
        SyntaxView view = build_syntax_view(text).value();
        ScopeTree tree = build_scope_tree(view);
        jobs.push_back(Job{std::move(text), std::move(facts), std::move(view), std::move(tree)});
    }
    return jobs;
}

std::size_t bytes_of(const std::vector<Job>& jobs) {
    std::size_t bytes = 0;
    for (const Job& job : jobs) bytes += job.text.size();
    return bytes;
}

// The whole pass, from an empty snapshot.
void run_pass(const Job& job, const ProjectContext& project, const Settings& settings) {
    Document document = document_from_text(job.text);
    PassState state{AnalysisSnapshot{}, project, job.facts, settings};
    if (!run_line_rules_pass(state, document)) std::fprintf(stderr, "the pass failed\n");
}

// The driver alone, over the view and tree made beforehand.
void run_driver(const Job& job, const ProjectContext& project, const Settings& settings) {
    std::vector<std::string> lines = document_from_text(job.text).lines;
    const CaseContext context{settings, project, job.facts, job.view, job.tree};
    (void)apply_line_rules_to_buffer(lines, context);
}

// The rules on the whole text as one joined statement, without a context.
void run_joined(const Job& job, const ProjectContext& project, const Settings& settings) {
    const CaseContext context{settings, project, job.facts, job.view, job.tree};
    const DeclarationIndex index = build_declaration_index(job.view, job.tree);
    (void)apply_line_rules(job.text, context, index, 0, TokenizerState{}, std::nullopt);
}

using Runner = std::function<void(const Job&, const ProjectContext&, const Settings&)>;

double best_seconds(const std::vector<Job>& jobs, const Runner& run, const ProjectContext& project,
                    const Settings& settings) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const Clock::time_point start = Clock::now();
        for (const Job& job : jobs) run(job, project, settings);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void report(const char* name, std::vector<std::string> full_texts, std::vector<std::string> half_texts,
            const Runner& run, const ProjectContext& project, const Settings& settings) {
    const std::vector<Job> full = jobs_of(std::move(full_texts));
    const std::vector<Job> half = jobs_of(std::move(half_texts));
    const double t_full = best_seconds(full, run, project, settings);
    const double t_half = best_seconds(half, run, project, settings);
    const std::size_t bytes = bytes_of(full);
    std::printf("%-36s %10zu bytes %9.4f s %8.1f MB/s   half-size ratio %.2f\n", name, bytes, t_full,
                static_cast<double>(bytes) / 1e6 / t_full, t_full / t_half);
}

std::string many_lines(std::size_t lines) {
    std::string text = "program p\n";
    for (std::size_t i = 2; i < lines; ++i) text += i % 2 == 0 ? "x=x+1 .AND. y\n" : "IF(a.EQ.b)CALL f( a,b )\n";
    text += "end program p\n";
    return text;
}

std::string one_long_line(std::size_t bytes) {
    std::string text = "x = f(0";
    while (text.size() + 12 < bytes) text += ",a.EQ.b +1.0";
    text += ")\n";
    return text;
}

std::string long_statement(std::size_t continuations) {
    std::string text = "call f(a, &\n";
    for (std::size_t i = 0; i < continuations; ++i) text += "  key = b.EQ.c, &\n";
    text += "  c)\n";
    return text;
}

// Every line opens one more bracket; the last closes them all.
std::string open_brackets(std::size_t lines) {
    std::string text = "x = f( &\n";
    for (std::size_t i = 0; i < lines; ++i) text += i % 3 == 0 ? "  (/ a, &\n" : "  g(a.EQ.b, &\n";
    text += "  0";
    for (std::size_t i = 0; i < lines; ++i) text += i % 3 == 0 ? "/)" : ")";
    text += ")\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.mode = FormatMode::NormalizeOnly;
    Settings canonical;
    canonical.mode = FormatMode::CanonicalizeOnly;
    const ProjectContext project = define_only_context(settings);

    if (argc > 1) {
        const std::vector<Job> tree = jobs_of(tree_texts(argv[1]));
        const double mb = static_cast<double>(bytes_of(tree)) / 1e6;
        std::printf("tree %s: %zu files, %.1f MB\n", argv[1], tree.size(), mb);
        std::printf("normalize-only     pass %8.1f MB/s   driver alone %8.1f MB/s\n",
                    mb / best_seconds(tree, run_pass, project, settings),
                    mb / best_seconds(tree, run_driver, project, settings));
        std::printf("canonicalize-only  pass %8.1f MB/s   driver alone %8.1f MB/s\n",
                    mb / best_seconds(tree, run_pass, project, canonical),
                    mb / best_seconds(tree, run_driver, project, canonical));
    }
    std::printf("normalize-only, the whole pass:\n");
    report("1,000,000 lines", {many_lines(1000000)}, {many_lines(500000)}, run_pass, project, settings);
    report("one 1 MB line", {one_long_line(1u << 20)}, {one_long_line(1u << 19)}, run_pass, project, settings);
    report("one 1 MB joined statement, no context", {one_long_line(1u << 20)}, {one_long_line(1u << 19)},
           run_joined, project, settings);
    report("100,000 continuation lines", {long_statement(100000)}, {long_statement(50000)}, run_pass, project,
           settings);
    report("brackets open over 100,000 lines", {open_brackets(100000)}, {open_brackets(50000)}, run_pass, project,
           settings);
    report("100,000 tiny texts", tiny_texts(100000), tiny_texts(50000), run_pass, project, settings);
    return 0;
}

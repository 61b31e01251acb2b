// Throughput of the pipeline in normalize-only mode and in full mode without
// and with wrapping (format_source with the text's facts computed beforehand,
// as the run driver does) beside the indent engine's on the same texts in the
// same run, over the generated tree file by file, and the growth shapes at
// full and half size: 1,000,000 lines, one 1 MB line, 10,000 nested DO loops,
// one statement of 100,000 continuation lines and many tiny texts; in full
// mode also one declaration block of 1,000,000 lines and 1,000,000 trailing
// comments at one column (comment alignment on); with wrapping 1,000,000
// lines with a long statement every hundred, one array constructor on one
// 1 MB line, and a statement of 100,000 continuation lines with one line too
// long. The most reflow rounds any text took is printed last. A ratio near 2
// means time linear in size. Not a
// test; bench/run_pipeline_bench.sh builds it against the release library and
// runs it on one core:
//   bench/run_pipeline_bench.sh [FILES] [LINES]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench_texts.hpp"
#include "analysis/project/includes.hpp"
#include "format/engine.hpp"
#include "format/format_source.hpp"
#include "io/context.hpp"

using kelvarine::bench::declaration_block;
using kelvarine::bench::tree_texts;
using namespace kelvarine;

namespace {

// A text with its facts, computed before the clock starts.
struct Job {
    std::string text;
    SourceFacts facts;
};

std::vector<Job> jobs_of(std::vector<std::string> texts) {
    std::vector<Job> jobs;
    jobs.reserve(texts.size());
    for (std::string& text : texts) {
        SourceFacts facts = facts_for_source(std::nullopt, text).value();
        jobs.push_back(Job{std::move(text), std::move(facts)});
    }
    return jobs;
}

std::string many_lines(std::size_t lines) {
    std::string text = "program p\n";
    for (std::size_t i = 2; i < lines; ++i) text += "x=x+1 .AND. y\n";
    text += "end program p\n";
    return text;
}

std::string one_long_line(std::size_t bytes) {
    std::string text = "x = 0";
    while (text.size() + 4 < bytes) text += "+1.0";
    text += "\n";
    return text;
}

std::string nested_do(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "do i = 1, n\n";
    text += "x = 1\n";
    for (std::size_t i = 0; i < depth; ++i) text += "enddo\n";
    return text;
}

std::string long_statement(std::size_t continuations) {
    std::string text = "call f(a, &\n";
    for (std::size_t i = 0; i < continuations; ++i) text += "  b.EQ.c, &\n";
    text += "  c)\n";
    return text;
}

// Short statements with a statement longer than the default line-length
// every hundred lines.
std::string long_every_hundred(std::size_t lines) {
    std::string text = "program p\n";
    for (std::size_t i = 2; i < lines; ++i) {
        if (i % 100 == 0) {
            text += "call update_the_state(first_argument, second_argument, third_argument, fourth_argument, "
                    "fifth_argument, sixth_argument)\n";
        } else {
            text += "x=x+1 .AND. y\n";
        }
    }
    text += "end program p\n";
    return text;
}

// One array constructor on one line of about `bytes` bytes.
std::string one_long_constructor(std::size_t bytes) {
    std::string text = "x = [1.0";
    while (text.size() + 7 < bytes) text += ", 1.0";
    text += "]\n";
    return text;
}

// A continued statement with one line past the default line-length.
std::string long_statement_with_long_line(std::size_t continuations) {
    std::string text = "call f(a, &\n";
    for (std::size_t i = 0; i < continuations; ++i) {
        if (i == continuations / 2) {
            text += "  b.EQ.c, " + std::string(60, 'd') + ", " + std::string(60, 'e') + ", &\n";
        } else {
            text += "  b.EQ.c, &\n";
        }
    }
    text += "  c)\n";
    return text;
}

// Trailing comments that all start in one column and move left together.
std::string trailing_comments(std::size_t lines) {
    std::string text = "subroutine s()\n";
    for (std::size_t i = 0; i + 2 < lines; ++i) {
        text += (i % 2 == 0) ? "x = 1                ! one\n" : "yy = 22              ! two\n";
    }
    text += "end subroutine s\n";
    return text;
}

std::vector<std::string> tiny_texts(std::size_t count) {
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        texts.push_back("subroutine s" + std::to_string(i) + "(x)\nreal :: x\nIF(x>0)THEN\nx=1\nendif\nend\n");
    }
    return texts;
}

// The best of `repeats` rounds over every job, in the pipeline or the engine.
// `most_rounds`, when given, keeps the most reflow rounds one text took.
double seconds_for_all(const std::vector<Job>& jobs, const ProjectContext& context, const Settings& settings,
                       bool engine, int repeats, std::uint64_t* most_rounds = nullptr) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (const Job& job : jobs) {
            auto result = engine ? format_indent_only(job.text, settings)
                                 : format_source(job.text, context, &job.facts, settings);
            if (!result.ok()) {
                std::fprintf(stderr, "format failed: %s\n", format_error_display(result.error()).c_str());
                return 0;
            }
            if (most_rounds != nullptr) *most_rounds = std::max(*most_rounds, result->reflow_rounds);
        }
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

std::size_t total_size(const std::vector<Job>& jobs) {
    std::size_t bytes = 0;
    for (const Job& job : jobs) bytes += job.text.size();
    return bytes;
}

void report(const char* name, std::vector<std::string> full_texts, std::vector<std::string> half_texts,
            const ProjectContext& context, const Settings& settings, std::uint64_t* most_rounds = nullptr) {
    const std::vector<Job> full = jobs_of(std::move(full_texts));
    const std::vector<Job> half = jobs_of(std::move(half_texts));
    const double t_full = seconds_for_all(full, context, settings, false, 3, most_rounds);
    const double t_half = seconds_for_all(half, context, settings, false, 3, most_rounds);
    const std::size_t bytes = total_size(full);
    std::printf("%-30s %10zu bytes %9.4f s %8.1f MB/s   half-size ratio %.2f\n", name, bytes, t_full,
                static_cast<double>(bytes) / 1e6 / t_full, t_full / t_half);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.mode = FormatMode::NormalizeOnly;
    Settings indent_only;
    indent_only.mode = FormatMode::IndentOnly;
    Settings laid_out;
    laid_out.mode = FormatMode::Full;
    laid_out.wrap = false;
    Settings comments = laid_out;
    comments.align_comments = true;
    Settings wrapped;  // the default run
    wrapped.mode = FormatMode::Full;
    std::uint64_t most_rounds = 0;
    const ProjectContext context = define_only_context(settings);

    if (argc > 1) {
        const std::vector<Job> tree = jobs_of(tree_texts(argv[1]));
        const double pipeline = seconds_for_all(tree, context, settings, false, 3);
        const double full = seconds_for_all(tree, context, laid_out, false, 3);
        const double full_wrapped = seconds_for_all(tree, context, wrapped, false, 3, &most_rounds);
        const double engine = seconds_for_all(tree, context, indent_only, true, 3);
        const double mb = static_cast<double>(total_size(tree)) / 1e6;
        std::printf("tree %s: %zu files, %.1f MB\n", argv[1], tree.size(), mb);
        std::printf("normalize-only pipeline %8.1f MB/s   engine %8.1f MB/s   ratio %.2f\n", mb / pipeline,
                    mb / engine, engine / pipeline);
        std::printf("full mode, wrap off     %8.1f MB/s   engine %8.1f MB/s   ratio %.2f\n", mb / full, mb / engine,
                    engine / full);
        std::printf("full mode, wrap on      %8.1f MB/s   engine %8.1f MB/s   ratio %.2f\n", mb / full_wrapped,
                    mb / engine, engine / full_wrapped);
    }
    report("1,000,000 lines", {many_lines(1000000)}, {many_lines(500000)}, context, settings);
    report("one 1 MB line", {one_long_line(1u << 20)}, {one_long_line(1u << 19)}, context, settings);
    report("10,000 nested DO loops", {nested_do(10000)}, {nested_do(5000)}, context, settings);
    report("100,000 continuation lines", {long_statement(100000)}, {long_statement(50000)}, context, settings);
    report("100,000 tiny texts", tiny_texts(100000), tiny_texts(50000), context, settings);
    std::printf("full mode, wrap off:\n");
    report("1,000,000 lines", {many_lines(1000000)}, {many_lines(500000)}, context, laid_out);
    report("declaration block, 1,000,000 lines", {declaration_block(1000000)}, {declaration_block(500000)}, context,
           laid_out);
    report("1,000,000 trailing comments", {trailing_comments(1000000)}, {trailing_comments(500000)}, context,
           comments);
    report("100,000 continuation lines", {long_statement(100000)}, {long_statement(50000)}, context, laid_out);
    std::printf("full mode, wrap on:\n");
    report("1,000,000 lines", {many_lines(1000000)}, {many_lines(500000)}, context, wrapped, &most_rounds);
    report("1,000,000 lines, 1% long", {long_every_hundred(1000000)}, {long_every_hundred(500000)}, context, wrapped,
           &most_rounds);
    report("one 1 MB constructor", {one_long_constructor(1u << 20)}, {one_long_constructor(1u << 19)}, context,
           wrapped, &most_rounds);
    report("100,000 lines, one long", {long_statement_with_long_line(100000)},
           {long_statement_with_long_line(50000)}, context, wrapped, &most_rounds);
    std::printf("most reflow rounds of one text: %llu\n", static_cast<unsigned long long>(most_rounds));
    return 0;
}

// Time of the OpenMP directive steps and the continuation-marker sweep on
// the shapes that could make them grow faster than the text: one directive
// continued over 100,000 lines, one directive line of 1 MB, and a statement
// continued over 1,000,000 lines (operators right before the '&', leading
// '&' on every continuation, so every line is rewritten). Each shape runs at
// full and half size; a ratio near 2 means time linear in size. Not a test;
// bench/run_directive_bench.sh builds it against the release library and
// runs it on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "analysis/project/context.hpp"
#include "base/settings.hpp"
#include "source/buffer.hpp"
#include "transform/document.hpp"
#include "transform/passes/continuations.hpp"
#include "transform/passes/openmp.hpp"

using namespace kelvarine;

namespace {

std::string continued_directive(std::size_t lines) {
    std::string text = "!$omp parallel do schedule(static) &\n";
    for (std::size_t i = 1; i + 1 < lines; ++i) {
        text += "!$omp&   private(a" + std::to_string(i) + ") shared(b" + std::to_string(i) + ",c) &\n";
    }
    text += "!$omp& default(none)\n";
    return text;
}

std::string long_directive_line(std::size_t bytes) {
    std::string text = "!$omp parallel do";
    const std::string clause = " private(a,b)  schedule(dynamic, 4)  reduction(+:s)";
    while (text.size() + clause.size() < bytes) text += clause;
    return text + "\n";
}

std::string continued_statement(std::size_t lines) {
    std::string text = "x = a0+&\n";
    for (std::size_t i = 1; i + 1 < lines; ++i) text += "    &   a" + std::to_string(i % 1000) + "+&\n";
    text += "    & z\n";
    return text;
}

struct Timing {
    double directive_case = 1e300;
    double markers = 1e300;
    double directive_spacing = 1e300;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Timing time_steps(const std::string& text) {
    const Settings settings;
    const ProjectContext project = new_project_context();
    Timing best;
    for (int r = 0; r < 3; ++r) {
        Document document = document_from_text(text);
        const std::string analysed = document_lf_text(document);
        const auto buffer = source_buffer_new(analysed);
        if (!buffer) return best;
        auto start = std::chrono::steady_clock::now();
        normalize_openmp_directives(document, settings, project, nullptr);
        best.directive_case = std::min(best.directive_case, seconds_since(start));
        start = std::chrono::steady_clock::now();
        normalize_continuation_markers(document, buffer->lines);
        best.markers = std::min(best.markers, seconds_since(start));
        start = std::chrono::steady_clock::now();
        normalize_directive_spacing(document, settings);
        best.directive_spacing = std::min(best.directive_spacing, seconds_since(start));
    }
    return best;
}

void report(const char* name, std::string (*make)(std::size_t), std::size_t full) {
    Timing previous;
    for (const std::size_t size : {full / 2, full}) {
        const std::string text = make(size);
        const Timing t = time_steps(text);
        std::printf("%-24s %9zu %-6s %9zu bytes  case %8.4f s  markers %8.4f s  spacing %8.4f s", name, size,
                    make == long_directive_line ? "bytes" : "lines", text.size(), t.directive_case, t.markers,
                    t.directive_spacing);
        if (size == full) {
            std::printf("   x2 ratios %.1f %.1f %.1f", t.directive_case / previous.directive_case,
                        t.markers / previous.markers, t.directive_spacing / previous.directive_spacing);
        }
        std::printf("\n");
        previous = t;
    }
}

}  // namespace

int main() {
    report("continued directive", continued_directive, 100000);
    report("one directive line", long_directive_line, 1000000);
    report("continued statement", continued_statement, 1000000);
    return 0;
}

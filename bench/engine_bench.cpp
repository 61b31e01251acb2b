// Throughput of the indent-only engine on a large generated text and on the
// growth shapes that must stay linear: many lines, one very long line, deep
// DO nesting and one statement with very many continuation lines. Each shape
// is timed at its full size and at half size; a ratio near 2 means linear.
// Given a directory (the tree of bench/gen_tree.py), it first reports the
// throughput over the tree's files, each formatted as its own text. Many tiny
// texts are timed the same way. Not a test; bench/run_engine_bench.sh builds it
// against the release library and runs it on one core:
//   bench/run_engine_bench.sh [TREE_DIR]
// With --text FILE... it only reports the best of five rounds on each file,
// the figure bench/large_text_bench.py sets the whole process against.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench_texts.hpp"
#include "format/engine.hpp"

using namespace kelvarine;
using namespace kelvarine::bench;

namespace {

std::string mixed_text(std::size_t target_bytes) {
    const std::string unit =
        "module m\n"
        "implicit none\n"
        "  type :: point\n"
        "real :: x, y   ! coordinates\n"
        "end type point\n"
        "contains\n"
        "subroutine s(n, v)\n"
        "integer, intent(in) :: n\n"
        "real :: v(n)\n"
        "do 10 i = 1, n\n"
        "if (v(i) > 0.0) then\n"
        "v(i) = f(v(i), &\n"
        "     & 'a   string', 4Habcd)\n"
        "else\n"
        "  ! comment\n"
        "v(i) = 0.0; call g(i)\n"
        "end if\n"
        "10 continue\n"
        "select case (n)\n"
        "case (1)\n"
        "!$ call omp_set_num_threads(2)\n"
        "case default\n"
        "#ifdef DEBUG\n"
        "print *, 'debug'\n"
        "#endif\n"
        "end select\n"
        "end subroutine s\n"
        "end module m\n";
    std::string text;
    text.reserve(target_bytes + unit.size());
    while (text.size() < target_bytes) text += unit;
    return text;
}

std::string many_lines(std::size_t lines) {
    std::string text = "program p\n";
    for (std::size_t i = 2; i < lines; ++i) text += "x = x + 1\n";
    text += "end program p\n";
    return text;
}

std::string one_long_line(std::size_t bytes) {
    std::string text = "x = 0";
    while (text.size() + 4 < bytes) text += " + 1";
    text += "\n";
    return text;
}

std::string nested_do(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "do i = 1, n\n";
    text += "x = 1\n";
    for (std::size_t i = 0; i < depth; ++i) text += "end do\n";
    return text;
}

std::string long_statement(std::size_t continuations) {
    std::string text = "call f(a, &\n";
    for (std::size_t i = 0; i < continuations; ++i) text += "  b, &\n";
    text += "  c)\n";
    return text;
}

double seconds_for(const std::string& text, const Settings& settings, int repeats) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        auto result = format_indent_only(text, settings);
        const auto stop = std::chrono::steady_clock::now();
        if (!result.ok()) {
            std::fprintf(stderr, "format failed\n");
            return 0;
        }
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

// Formats every text in turn; the best of `repeats` rounds.
double seconds_for_all(const std::vector<std::string>& texts, const Settings& settings, int repeats) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& text : texts) {
            auto result = format_indent_only(text, settings);
            if (!result.ok()) {
                std::fprintf(stderr, "format failed\n");
                return 0;
            }
        }
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

void report_texts(const char* name, const std::vector<std::string>& full, const std::vector<std::string>& half,
                  const Settings& settings) {
    const double t_full = seconds_for_all(full, settings, 3);
    const double t_half = seconds_for_all(half, settings, 3);
    const std::size_t bytes = total_size(full);
    std::printf("%-34s %10zu bytes %9.4f s %8.1f MB/s   half-size ratio %.2f\n", name, bytes, t_full,
                static_cast<double>(bytes) / 1e6 / t_full, t_full / t_half);
}

void report(const char* name, const std::string& full, const std::string& half, const Settings& settings) {
    const double t_full = seconds_for(full, settings, 3);
    const double t_half = seconds_for(half, settings, 3);
    std::printf("%-34s %10zu bytes %9.4f s %8.1f MB/s   half-size ratio %.2f\n", name, full.size(), t_full,
                static_cast<double>(full.size()) / 1e6 / t_full, t_full / t_half);
}

std::string file_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    Settings plain;
    plain.mode = FormatMode::IndentOnly;
    if (argc > 1 && std::string_view(argv[1]) == "--text") {
        for (int i = 2; i < argc; ++i) {
            const std::string text = file_text(argv[i]);
            const double seconds = seconds_for(text, plain, 5);
            std::printf("engine %s %zu bytes %.6f s %.1f MB/s\n", argv[i], text.size(), seconds,
                        static_cast<double>(text.size()) / 1e6 / seconds);
        }
        return 0;
    }
    Settings aligned = plain;
    aligned.align_paren = 1;
    aligned.reduce_whitespace = 1;

    if (argc > 1) {
        const std::vector<std::string> tree = tree_texts(argv[1]);
        const std::vector<std::string> half(tree.begin(), tree.begin() + static_cast<std::ptrdiff_t>(tree.size() / 2));
        std::printf("tree %s: %zu files\n", argv[1], tree.size());
        report_texts("generated tree, file by file", tree, half, plain);
    }

    report("mixed text 64 MB", mixed_text(64u << 20), mixed_text(32u << 20), plain);
    report("mixed text 64 MB, align+reduce", mixed_text(64u << 20), mixed_text(32u << 20), aligned);
    report("1,000,000 lines", many_lines(1000000), many_lines(500000), plain);
    report("one 1 MB line", one_long_line(1u << 20), one_long_line(1u << 19), plain);
    report("10,000 nested DO loops", nested_do(10000), nested_do(5000), plain);
    report("100,000 continuation lines", long_statement(100000), long_statement(50000), plain);
    report("100,000 continuation lines, align", long_statement(100000), long_statement(50000), aligned);
    report_texts("100,000 tiny texts", tiny_texts(100000), tiny_texts(50000), plain);
    return 0;
}

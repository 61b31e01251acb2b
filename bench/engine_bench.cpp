// Throughput of the indent-only engine on a large generated text and on the
// growth shapes that must stay linear: many lines, one very long line, deep
// DO nesting and one statement with very many continuation lines. Each shape
// is timed at its full size and at half size; a ratio near 2 means linear.
// Not a test. Build and run by hand from the repository root:
//   g++ -std=c++20 -O2 -Isrc bench/engine_bench.cpp \
//       $(find src -name '*.cpp' ! -name main.cpp) -o /tmp/engine_bench -lpthread
//   /tmp/engine_bench
#include <chrono>
#include <cstdio>
#include <string>

#include "format/engine.hpp"

using namespace kelvarine;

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

void report(const char* name, const std::string& full, const std::string& half, const Settings& settings) {
    const double t_full = seconds_for(full, settings, 3);
    const double t_half = seconds_for(half, settings, 3);
    std::printf("%-34s %10zu bytes %9.4f s %8.1f MB/s   half-size ratio %.2f\n", name, full.size(), t_full,
                static_cast<double>(full.size()) / 1e6 / t_full, t_full / t_half);
}

}  // namespace

int main() {
    Settings plain;
    plain.mode = FormatMode::IndentOnly;
    Settings aligned = plain;
    aligned.align_paren = 1;
    aligned.reduce_whitespace = 1;

    report("mixed text 64 MB", mixed_text(64u << 20), mixed_text(32u << 20), plain);
    report("mixed text 64 MB, align+reduce", mixed_text(64u << 20), mixed_text(32u << 20), aligned);
    report("1,000,000 lines", many_lines(1000000), many_lines(500000), plain);
    report("one 1 MB line", one_long_line(1u << 20), one_long_line(1u << 19), plain);
    report("10,000 nested DO loops", nested_do(10000), nested_do(5000), plain);
    report("100,000 continuation lines", long_statement(100000), long_statement(50000), plain);
    report("100,000 continuation lines, align", long_statement(100000), long_statement(50000), aligned);
    return 0;
}

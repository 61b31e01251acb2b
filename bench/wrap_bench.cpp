// Time of the line wrapper on single statements of 10 KB, 100 KB and 1 MB at
// width 120: a long sum, a long argument list of literals with blanks, one
// huge literal cut at every piece, and a long declaration list, each also
// with aligned pieces. Each step up is ten times the text; a ratio near 10
// means time linear in the statement's length. Not a test;
// bench/run_wrap_bench.sh builds it against the release library and runs it
// on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "format/wrapping.hpp"

using namespace kelvarine;

namespace {

std::string repeated(std::string text, const std::string& unit, const std::string& tail, std::size_t bytes) {
    while (text.size() + tail.size() < bytes) text += unit;
    return text + tail;
}

std::string long_sum(std::size_t bytes) { return repeated("total = first", " + alpha(i) * beta", " + omega", bytes); }
std::string literal_arguments(std::size_t bytes) {
    return repeated("call report(0", ", 'a short literal with blanks'", ")", bytes);
}
std::string huge_literal(std::size_t bytes) { return repeated("message = 'word", " word", "'", bytes); }
std::string declaration_list(std::size_t bytes) {
    return repeated("real(kind=8), dimension(:), allocatable :: v0", ", value_name", "", bytes);
}

struct Timing {
    double seconds = 0;
    std::size_t pieces = 0;
};

Timing time_wrap(const std::string& text, bool align) {
    Timing best{1e300, 0};
    for (int r = 0; r < 5; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const WrapResult result = wrap_line(text, 6, 9, 120, align);
        const auto stop = std::chrono::steady_clock::now();
        const auto* pieces = std::get_if<WrapPieces>(&result);
        best.pieces = pieces != nullptr ? pieces->size() : 0;
        best.seconds = std::min(best.seconds, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

void report(const char* name, std::string (*make)(std::size_t), bool align) {
    double previous = 0;
    for (const std::size_t bytes : {10000u, 100000u, 1000000u}) {
        const std::string text = make(bytes);
        const Timing timing = time_wrap(text, align);
        std::printf("%-28s %-8s %8zu bytes %7zu pieces %9.5f s %8.1f MB/s", name, align ? "aligned" : "", text.size(),
                    timing.pieces, timing.seconds, static_cast<double>(text.size()) / 1e6 / timing.seconds);
        if (previous > 0) std::printf("   x10 ratio %.1f", timing.seconds / previous);
        std::printf("\n");
        previous = timing.seconds;
    }
}

}  // namespace

int main() {
    // Wakes the core up before the first small statement is timed.
    const std::string warm = long_sum(100000);
    for (int i = 0; i < 20; ++i) time_wrap(warm, false);
    for (const bool align : {false, true}) {
        report("long sum", long_sum, align);
        report("literal arguments", literal_arguments, align);
        report("one huge literal", huge_literal, align);
        report("declaration list", declaration_list, align);
    }
    return 0;
}

// Time of the layout post-pass of full mode (re-indentation, declaration and
// comment alignment, program-unit spacing, blank-line cap, trim) beside the
// indent engine alone on the same text, over the growth shapes that must stay
// linear: 1,000,000 varied lines, one declaration block of 1,000,000 lines,
// 1,000,000 trailing comments at one column (comment alignment on), and a
// statement of 100,000 continuation lines. Each shape is timed at full and
// half size; a ratio near 2 means time linear in size. Given a directory (the
// tree of bench/gen_tree.py), it first reports both over the tree's files.
// Not a test; bench/run_layout_bench.sh builds it against the release library
// and runs it on one core:
//   bench/run_layout_bench.sh [FILES] [LINES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_texts.hpp"
#include "format/engine.hpp"
#include "transform/document.hpp"
#include "transform/passes/layout_post/output.hpp"

using namespace kelvarine;
using namespace kelvarine::bench;

namespace {

// A module with declarations, trailing comments, blank lines and procedures,
// repeated to `lines` lines.
std::string varied_lines(std::size_t lines) {
    const std::string unit =
        "module m\n"
        "implicit none\n"
        "integer          :: count   ! how many\n"
        "real(kind=8)     :: total   ! their sum\n"
        "\n"
        "\n"
        "\n"
        "! flags\n"
        "logical::ready\n"
        "contains\n"
        "subroutine s(n, v)\n"
        "integer, intent(in)   :: n\n"
        "real, intent(inout)   :: v(n)\n"
        "v = v + 1.0          ! shift\n"
        "if (n > 0) then\n"
        "v(1) = f(v(1), &\n"
        "     & 'a   string')\n"
        "end if\n"
        "end subroutine s\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "end module m\n";
    const std::size_t unit_lines = static_cast<std::size_t>(std::count(unit.begin(), unit.end(), '\n'));
    std::string text;
    for (std::size_t n = 0; n + unit_lines <= lines; n += unit_lines) text += unit;
    return text;
}

// Trailing comments that all start in one column and move left together.
std::string trailing_comments(std::size_t lines) {
    std::string text = "subroutine s()\n";
    for (std::size_t i = 0; i + 2 < lines; ++i) text += (i % 2 == 0) ? "x = 1                ! one\n" : "yy = 22              ! two\n";
    text += "end subroutine s\n";
    return text;
}

std::string long_statement(std::size_t continuations) {
    std::string text = "integer, dimension(3)   :: a = [1, &\n";
    for (std::size_t i = 0; i < continuations; ++i) text += "  2, &\n";
    text += "  3]\nreal                    :: b\n";
    return text;
}

template <class Run>
double best_seconds(Run run, int repeats) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            std::fprintf(stderr, "formatting failed\n");
            return 0;
        }
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return best;
}

double layout_seconds(const std::vector<std::string>& texts, const Settings& settings) {
    std::vector<Document> documents;
    for (const std::string& text : texts) documents.push_back(document_from_text(text));
    return best_seconds(
        [&] {
            for (const Document& document : documents) {
                if (!run_layout_post(document, settings).ok()) return false;
            }
            return true;
        },
        3);
}

double engine_seconds(const std::vector<std::string>& texts, const Settings& settings) {
    return best_seconds(
        [&] {
            for (const std::string& text : texts) {
                if (!format_indent_only(text, settings).ok()) return false;
            }
            return true;
        },
        3);
}

void report(const char* name, const std::vector<std::string>& full, const std::vector<std::string>& half,
            const Settings& settings) {
    const double layout_full = layout_seconds(full, settings);
    const double layout_half = layout_seconds(half, settings);
    const double engine_full = engine_seconds(full, settings);
    const double mb = static_cast<double>(total_size(full)) / 1e6;
    std::printf("%-36s %8.1f MB  post-pass %8.3f s %7.1f MB/s (half-size ratio %.2f)   engine %7.3f s %7.1f MB/s\n",
                name, mb, layout_full, mb / layout_full, layout_full / layout_half, engine_full, mb / engine_full);
}

void report_one(const char* name, const std::string& full, const std::string& half, const Settings& settings) {
    report(name, std::vector<std::string>{full}, std::vector<std::string>{half}, settings);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;  // full mode
    settings.wrap = false;
    Settings comments = settings;
    comments.align_comments = true;

    if (argc > 1) {
        const std::vector<std::string> tree = tree_texts(argv[1]);
        const std::vector<std::string> half(tree.begin(), tree.begin() + static_cast<std::ptrdiff_t>(tree.size() / 2));
        std::printf("tree %s: %zu files\n", argv[1], tree.size());
        report("generated tree, file by file", tree, half, settings);
        report("generated tree, align-comments", tree, half, comments);
    }
    report_one("1,000,000 lines", varied_lines(1000000), varied_lines(500000), settings);
    report_one("declaration block of 1,000,000 lines", declaration_block(1000000), declaration_block(500000),
               settings);
    report_one("1,000,000 trailing comments", trailing_comments(1000000), trailing_comments(500000), comments);
    report_one("100,000 continuation lines", long_statement(100000), long_statement(50000), settings);
    return 0;
}

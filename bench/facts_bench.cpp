// Throughput of the declaration analysis of one text: the syntax view alone;
// view, scope tree and declaration facts together (what every project source
// costs before formatting); and scope tree and declarations index alone (what
// the pipeline rebuilds after each change of a text). Given a directory (the
// tree of bench/gen_tree.py) it first reports MB/s over the tree's files, each
// analysed as its own text; then the growth shapes that must stay linear
// (many lines, one very long line, deep DO and BLOCK nesting, one statement of
// very many continuation lines, many tiny texts), each at full and half size:
// a ratio near 2 means time linear in size. Not a test;
// bench/run_facts_bench.sh builds it against the release library and runs it
// on one core:
//   bench/run_facts_bench.sh [FILES] [LINES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_texts.hpp"
#include "analysis/declarations/extract.hpp"
#include "analysis/declarations/index.hpp"
#include "analysis/scope.hpp"
#include "source/syntax.hpp"

using namespace kelvarine;
using namespace kelvarine::bench;

namespace {

using Clock = std::chrono::steady_clock;

SyntaxView view_of(const std::string& text) {
    Result<SyntaxView, FormatError> view = build_syntax_view(text);
    if (!view.ok()) {
        std::fprintf(stderr, "the text could not be taken apart\n");
        std::exit(1);
    }
    return std::move(view).value();
}

// What one measurement does with one text; the result is kept alive so the
// work cannot be dropped.
enum class Stage { View, ViewTreeFacts, TreeIndex };

std::size_t run_stage(Stage stage, const std::string& text, const SyntaxView* prebuilt) {
    switch (stage) {
        case Stage::View:
            return view_of(text).statements.size();
        case Stage::ViewTreeFacts: {
            const SyntaxView view = view_of(text);
            const ScopeTree tree = build_scope_tree(view);
            return extract_declaration_facts(view, tree).scopes.size();
        }
        case Stage::TreeIndex: {
            const ScopeTree tree = build_scope_tree(*prebuilt);
            return build_declaration_index(*prebuilt, tree).implicit_tables.size();
        }
    }
    return 0;
}

// The best of `repeats` rounds over every text in turn.
double seconds_for(Stage stage, const std::vector<std::string>& texts, int repeats) {
    std::vector<SyntaxView> views;
    if (stage == Stage::TreeIndex) {
        for (const std::string& text : texts) views.push_back(view_of(text));
    }
    double best = 1e300;
    std::size_t sink = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < texts.size(); ++i) sink += run_stage(stage, texts[i], views.empty() ? nullptr : &views[i]);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    volatile std::size_t keep = sink;
    (void)keep;
    return best;
}

const char* stage_name(Stage stage) {
    switch (stage) {
        case Stage::View:
            return "view";
        case Stage::ViewTreeFacts:
            return "view+tree+facts";
        case Stage::TreeIndex:
            return "tree+index";
    }
    return "?";
}

void report(const std::string& name, const std::vector<std::string>& full, const std::vector<std::string>& half) {
    for (Stage stage : {Stage::View, Stage::ViewTreeFacts, Stage::TreeIndex}) {
        const double t_full = seconds_for(stage, full, 3);
        const double t_half = seconds_for(stage, half, 3);
        const std::size_t bytes = total_size(full);
        std::printf("%-30s %-16s %10zu bytes %9.4f s %8.1f MB/s   half-size ratio %.2f\n", name.c_str(),
                    stage_name(stage), bytes, t_full, static_cast<double>(bytes) / 1e6 / t_full, t_full / t_half);
    }
}

std::string many_lines(std::size_t lines) {
    std::string text = "program p\ninteger :: x\n";
    for (std::size_t i = 3; i < lines; ++i) text += "x = x + 1\n";
    return text + "end program p\n";
}

std::string one_long_line(std::size_t bytes) {
    std::string text = "integer :: x0";
    for (std::size_t i = 1; text.size() + 12 < bytes; ++i) text += ", x" + std::to_string(i) + " = 1";
    return text + "\n";
}

std::string nested(std::size_t depth, const char* open, const char* close) {
    std::string text = "subroutine s(a, b)\ninteger :: a, b, c\n";
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "c = a + b\n";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text + "end subroutine s\n";
}

std::string long_statement(std::size_t continuations) {
    std::string text = "real :: a, &\n";
    for (std::size_t i = 0; i < continuations; ++i) text += "  b" + std::to_string(i) + ", &\n";
    return text + "  c\n";
}

std::vector<std::string> one(std::string text) { return {std::move(text)}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::vector<std::string> tree = tree_texts(argv[1]);
        const std::vector<std::string> half(tree.begin(), tree.begin() + static_cast<std::ptrdiff_t>(tree.size() / 2));
        std::printf("tree %s: %zu files\n", argv[1], tree.size());
        report("generated tree, file by file", tree, half);
    }
    report("1,000,000 lines", one(many_lines(1000000)), one(many_lines(500000)));
    report("one 1 MB line", one(one_long_line(1u << 20)), one(one_long_line(1u << 19)));
    report("10,000 nested DO loops", one(nested(10000, "do i = 1, n\n", "end do\n")),
           one(nested(5000, "do i = 1, n\n", "end do\n")));
    report("10,000 nested BLOCKs", one(nested(10000, "block\n", "end block\n")),
           one(nested(5000, "block\n", "end block\n")));
    report("100,000 continuation lines", one(long_statement(100000)), one(long_statement(50000)));
    report("100,000 tiny texts", tiny_texts(100000), tiny_texts(50000));
    return 0;
}

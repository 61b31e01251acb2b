// The rewrap settlement, which leaves out the rewrap of a stage that laid out
// what the stage before laid out, against the plain loop that rewraps after
// every stage: the same laid-out text, declined list, stage count, settled
// lines and error on every corpus file and the wrapping fixtures, at line
// lengths from 20 to 132, with and without align-paren; and so does the
// settlement that carries one analysis snapshot from the passes through every
// stage and rewrap (whose stages analyse a long entry before realigning it)
// and remembers the wrapper's results across them, from the breaks of the
// passes' rewrap step on, and hands each stage the lines the rewrap before it
// joined with their ruled text, for its rebuilds to take that text unruled,
// and hands the first stage the lines the passes' rewrap step joined that
// still hold their ruled text (with the passes' edits given back in place,
// and withheld on every other line as read); those passes end as the passes
// without the memo. The fuzz target's inputs and generated texts of long
// statements broken by hand settle alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/project/includes.hpp"
#include "format/format_source.hpp"
#include "format/full/reflow/rounds.hpp"
#include "format/wrapping_memo.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/random_picks.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

// The settlement as a loop that runs the rewrap after every stage.
Result<RewrapSettlement, FormatError> settle_plainly(Document& document, const RewrapSettlementSteps& steps) {
    const FormatError cycle =
        FormatError::unsupported("rewrap settlement entered a cycle before reaching a fixed point");
    std::vector<std::string> history{render_document(document)};
    Result<ReflowRoundsResult, FormatError> current = steps.reflow(document);
    if (!current) return fail(std::move(current).error());
    std::uint64_t reflows = 1;
    for (;;) {
        const std::string reflowed = render_document(current->laid_out.document);
        Document rewrapped = document_from_text(reflowed);
        // The lines as read, as the settlement traces them through the layout.
        const std::size_t count = current->laid_out.document.lines.size();
        std::vector<std::optional<std::uint64_t>> sources(count);
        for (std::size_t i = 0; i < current->laid_out.line_map.size() && i < document.lines.size(); ++i) {
            const std::optional<std::uint64_t> target = current->laid_out.line_map[i];
            if (!target || *target >= count || sources[*target]) continue;
            const bool known = document.source_lines.empty() || i < document.source_lines.size();
            sources[*target] = known ? source_line_of(document, i) : i;
        }
        for (std::size_t j = 0; j < count; ++j) {
            rewrapped.source_lines.push_back(sources[j] ? *sources[j] : (j > 0 ? rewrapped.source_lines[j - 1] : 0));
        }
        if (Status<FormatError> joined = steps.rewrap(rewrapped); !joined) return fail(std::move(joined).error());
        const std::string text = render_document(rewrapped);
        if (text == reflowed || text == history.back()) {
            return RewrapSettlement{std::move(current).value(), reflows, {}, {}, {}};
        }
        if (std::find(history.begin(), history.end(), text) != history.end()) return fail(cycle);
        if (reflows == kRewrapSettlementCap) return fail(cycle);
        history.push_back(text);
        document = std::move(rewrapped);
        current = steps.reflow(document);
        if (!current) return fail(std::move(current).error());
        ++reflows;
    }
}

// What differs between the settlement `fast` and the plain loop `slow`, each
// with the settled lines it left in its document.
void compare_settlements(const std::string& where, const Result<RewrapSettlement, FormatError>& fast,
                         const Document& fast_document, const Result<RewrapSettlement, FormatError>& slow,
                         const Document& slow_document, std::vector<std::string>& faults) {
    if (fast.ok() != slow.ok()) {
        faults.push_back(where + "one road failed and the other did not");
        return;
    }
    if (!fast.ok()) {
        if (format_error_display(fast.error()) != format_error_display(slow.error())) {
            faults.push_back(where + "the errors differ");
        }
        return;
    }
    const LayoutPostResult& a = fast->current.laid_out;
    const LayoutPostResult& b = slow->current.laid_out;
    if (fast->text != render_document(b.document)) faults.push_back(where + "the texts differ");
    if (fast->sources != laid_out_source_lines(slow_document, b)) faults.push_back(where + "the line origins differ");
    if (a.declined != b.declined) faults.push_back(where + "the declined lists differ");
    if (a.line_map != b.line_map) faults.push_back(where + "the line maps differ");
    if (fast->reflows != slow->reflows) faults.push_back(where + "the stage counts differ");
    if (fast->current.rounds != slow->current.rounds) faults.push_back(where + "the round counts differ");
    if (fast_document.lines != slow_document.lines || fast_document.source_lines != slow_document.source_lines) {
        faults.push_back(where + "the settled lines differ");
    }
}

// The line lengths and align-paren settings the settlement is checked at.
struct SettlementRow {
    std::uint64_t line_length = 132;
    bool align_paren = false;
};

constexpr SettlementRow kSettlementRows[] = {{20, false}, {60, false}, {60, true}, {80, false}, {132, false},
                                             {132, true}};

// The faults of the settlement as the pipeline runs it after passes under
// `guard` (none: in place), against the plain loop over the same passed text.
std::vector<std::string> carried_settlement_faults(const std::string& text, const Settings& settings,
                                                   const ProjectContext& project, const SourceFacts& facts,
                                                   LineStepGuard* guard, const std::string& where) {
    Document passed = document_from_text(text);
    AnalysisSnapshot last;
    WrapMemo wraps;
    std::vector<std::uint64_t> ruled_joins;
    if (!run_transform_passes(passed, project, facts, settings, nullptr, guard, &last, nullptr, &wraps, &ruled_joins)
             .ok()) {
        return {};
    }
    std::vector<std::string> faults;
    Document without_memo = document_from_text(text);
    if (guard != nullptr) guard->changed.clear();
    if (!run_transform_passes(without_memo, project, facts, settings, nullptr, guard).ok() ||
        without_memo.lines != passed.lines || without_memo.source_lines != passed.source_lines ||
        without_memo.endings != passed.endings) {
        faults.push_back(where + "the passes differ with the wrapper's memo");
    }
    const RewrapSettlementSteps steps{
        [&](Document& stage) { return run_reflow_rounds(stage, project, facts, settings); },
        [&](Document& laid_out) { return rewrap_in_settlement(laid_out, project, facts, settings); },
    };
    Document fast_document = passed;
    Document slow_document = passed;
    const Result<RewrapSettlement, FormatError> fast = run_rewrap_settlement(fast_document, steps);
    const Result<RewrapSettlement, FormatError> slow = settle_plainly(slow_document, steps);
    // As the pipeline runs it: one snapshot carried from the passes through
    // every stage and rewrap, each analysis rebuilt from the one before, the
    // wrapper's results remembered from one stage and rewrap to the next, and
    // the lines each rewrap joined with their ruled text handed to the stage
    // after it, whose rebuilds take that text without the rules; the first
    // stage takes the passes' joined lines that hold their ruled text.
    AnalysisSnapshot carried = std::move(last);
    std::vector<std::uint64_t> joined = std::move(ruled_joins);
    const RewrapSettlementSteps carrying{
        [&](Document& stage) {
            return run_reflow_rounds(stage, project, facts, settings, {}, &carried, &wraps, joined);
        },
        [&](Document& laid_out) {
            return rewrap_in_settlement(laid_out, project, facts, settings, &carried, &wraps, &joined);
        },
    };
    Document carried_document = passed;
    const Result<RewrapSettlement, FormatError> carried_run = run_rewrap_settlement(carried_document, carrying);
    compare_settlements(where, fast, fast_document, slow, slow_document, faults);
    compare_settlements(where + "carrying the analysis: ", carried_run, carried_document, slow, slow_document, faults);
    return faults;
}

// The faults found in `text` with `row`: after passes that give edits back in
// place, and after passes that withhold the edits of every other line as read.
std::vector<std::string> settlement_faults(const std::string& text, const SettlementRow& row) {
    Settings settings = mode_settings({"rewrap", FormatMode::Full, true, row.line_length, true});
    settings.align_paren = row.align_paren ? 1 : 0;
    const ProjectContext project = new_project_context();
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    if (!facts) return {};
    const std::string where =
        "at line length " + std::to_string(row.line_length) + (row.align_paren ? " align-paren" : "") + ": ";
    std::vector<std::string> faults = carried_settlement_faults(text, settings, project, *facts, nullptr, where);
    LineStepGuard guard;
    guard.in_place = false;
    const std::uint64_t lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (std::uint64_t line = 1; line < lines; line += 2) guard.withheld.push_back(line);
    for (std::string& fault : carried_settlement_faults(text, settings, project, *facts, &guard, where + "guarded: ")) {
        faults.push_back(std::move(fault));
    }
    return faults;
}

// The corpus files and the fuzz target's seeds and regressions, as paths
// from the tests' directory.
std::vector<std::string> corpus_paths() {
    std::vector<std::string> paths;
    for (const std::string& name : corpus_file_names()) paths.push_back("corpus/" + name);
    return paths;
}

std::vector<std::string> fuzz_input_paths() {
    std::vector<std::string> paths;
    for (const std::string dir : {"../fuzz/corpus/", "../fuzz/regressions/"}) {
        for (const auto& entry : std::filesystem::directory_iterator(test_dir() + "/" + dir)) {
            if (entry.is_regular_file() && entry.path().filename() != "README.md") {
                paths.push_back(dir + entry.path().filename().string());
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A test's name: its path past "corpus/" or "../fuzz/".
std::string path_test_name(const testing::TestParamInfo<std::string>& info) {
    std::string_view path = info.param;
    for (const std::string_view top : {"corpus/", "../fuzz/"}) {
        if (path.starts_with(top)) path.remove_prefix(top.size());
    }
    return test_name_of(std::string(path));
}

class RewrapSettlementProperty : public testing::TestWithParam<std::string> {};

TEST_P(RewrapSettlementProperty, EndsAsTheLoopThatRewrapsAfterEveryStage) {
    const std::string text = read_file(test_dir() + "/" + GetParam());
    for (const SettlementRow& row : kSettlementRows) {
        for (const std::string& fault : settlement_faults(text, row)) ADD_FAILURE() << fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RewrapSettlementProperty, testing::ValuesIn(corpus_paths()), path_test_name);
INSTANTIATE_TEST_SUITE_P(Fuzz, RewrapSettlementProperty, testing::ValuesIn(fuzz_input_paths()), path_test_name);

TEST(RewrapSettlementFixtures, EndAsTheLoopThatRewrapsAfterEveryStage) {
    for (const char* name : {"wrap/reflow_60.f90", "wrap/continued_unit_end.f90", "wrap/crlf_open_string_last_line.f90",
                             "wrap/string_open_past_form_feed.bin", "layout_post/module_layout.F90"}) {
        const std::string text = read_fixture(name);
        for (const SettlementRow& row : kSettlementRows) {
            for (const std::string& fault : settlement_faults(text, row)) ADD_FAILURE() << name << " " << fault;
        }
    }
}

// A module procedure of long assignments and calls, each broken by hand
// after some of its terms (now and then with a leading '&'), over names
// spelt in mixed case, component references and uneven blanks: texts whose
// joined statements the rules respace and recase.
std::string generated_text(Random& random) {
    static constexpr std::string_view kTerms[] = {"A_val(i)", "b%Comp(k)", "sqrt(x(i ,j))", "2.5_dp*Y(k)",
                                                  "abs( a_val(i) )", "self % d(i)", "MAX(x(i,j),b%comp(j))",
                                                  "'a ,b'", "0.125e-3_dp", "foo( i+1 )"};
    static constexpr std::string_view kOperators[] = {" + ", "-", " * ", "/", "  +  ", "**2 - "};
    std::string text =
        "module gen_m\n  use iso_fortran_env, only: dp => real64\n  implicit none\n  type :: t_t\n"
        "    real(dp) :: comp(9), d(9)\n  end type t_t\ncontains\n  subroutine Work(self, a_val, x, y, b)\n"
        "    type(t_t), intent(inout) :: self, b\n    real(dp), intent(inout) :: a_val(9), x(9, 9), y(9)\n"
        "    integer :: i, j, k\n    do i = 1, 9\n";
    const std::size_t statements = 3 + pick(random, 6);
    for (std::size_t s = 0; s < statements; ++s) {
        const bool call = chance(random, 25);
        std::string line = call ? "      call foo(" : "      y(i) = ";
        const std::size_t terms = 3 + pick(random, 12);
        for (std::size_t t = 0; t < terms; ++t) {
            line += kTerms[pick(random, std::size(kTerms))];
            if (t + 1 == terms) break;
            line += call ? ", " : kOperators[pick(random, std::size(kOperators))];
            if (!chance(random, 30)) continue;
            text += line + " &\n";
            line = chance(random, 30) ? "        & " : std::string(pick(random, 12), ' ');
        }
        text += line + (call ? ")\n" : "\n");
    }
    text += "    end do\n  end subroutine work\nend module gen_m\n";
    return text;
}

TEST(RewrapSettlementGenerated, EndsAsTheLoopThatRewrapsAfterEveryStage) {
    Random random(19);
    for (int round = 0; round < 40; ++round) {
        const std::string text = generated_text(random);
        for (const SettlementRow& row : kSettlementRows) {
            for (const std::string& fault : settlement_faults(text, row)) ADD_FAILURE() << text << fault;
        }
    }
}

}  // namespace
}  // namespace kelvarine::test

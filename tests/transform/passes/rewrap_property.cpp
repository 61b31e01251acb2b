// The line rules after the rewrap step rule the joined lines only: the
// sequence ends, on every corpus file and the wrapping fixtures, at a narrow
// and the usual line length, with the lines, origins, changed lines and
// error it ends with when they rule the whole text again, in place and with
// a guard that withholds nothing or every changed line. And the rewrap,
// which plans each statement from the classes the view holds, joins what it
// joins when the planner classifies every segment itself; the lines it does
// not join go over to its document with their endings and origins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/project/includes.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/rewrap.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {
namespace {

struct SequenceEnd {
    bool ok = false;
    std::string error;
    Document document;
    std::vector<std::uint64_t> changed;
};

SequenceEnd run_sequence(const std::string& text, const ProjectContext& project, const SourceFacts& facts,
                         const Settings& settings, LineStepGuard* guard, bool whole) {
    SequenceEnd end;
    end.document = document_from_text(text);
    TransformProbe probe;
    probe.rule_whole_text_after_rewrap = whole;
    Status<FormatError> run = run_transform_passes(end.document, project, facts, settings, &probe, guard);
    end.ok = run.ok();
    if (!end.ok) end.error = format_error_display(run.error());
    if (guard != nullptr) end.changed = guard->changed;
    return end;
}

std::vector<std::string> joined_rule_faults(const std::string& text) {
    const ProjectContext project = new_project_context();
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    if (!facts) return {};
    std::vector<std::string> faults;
    for (const std::uint64_t line_length : {60u, 132u}) {
        const Settings settings = mode_settings({"rewrap", FormatMode::Full, true, line_length, true});
        const std::string where = "at line length " + std::to_string(line_length) + ", ";
        const auto compare = [&](const std::string& road, LineStepGuard* fast_guard, LineStepGuard* slow_guard) {
            const SequenceEnd fast = run_sequence(text, project, *facts, settings, fast_guard, false);
            const SequenceEnd slow = run_sequence(text, project, *facts, settings, slow_guard, true);
            if (fast.ok != slow.ok || fast.error != slow.error) faults.push_back(where + road + ": the results differ");
            if (fast.document.lines != slow.document.lines) faults.push_back(where + road + ": the lines differ");
            if (fast.document.endings != slow.document.endings ||
                fast.document.source_lines != slow.document.source_lines ||
                fast.document.keep_line_endings != slow.document.keep_line_endings) {
                faults.push_back(where + road + ": the endings or origins differ");
            }
            if (fast.changed != slow.changed) faults.push_back(where + road + ": the changed lines differ");
            return fast.changed;
        };
        compare("in place", nullptr, nullptr);
        LineStepGuard fast_guard;
        LineStepGuard slow_guard;
        fast_guard.in_place = slow_guard.in_place = false;
        const std::vector<std::uint64_t> changed = compare("guarded", &fast_guard, &slow_guard);
        fast_guard.withheld = slow_guard.withheld = changed;
        compare("every change withheld", &fast_guard, &slow_guard);
    }
    return faults;
}

class JoinedLineRulesProperty : public testing::TestWithParam<std::string> {};

TEST_P(JoinedLineRulesProperty, EndAsTheWholeTextRuledAgain) {
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    for (const std::string& fault : joined_rule_faults(text)) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Corpus, JoinedLineRulesProperty, testing::ValuesIn(corpus_file_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return test_name_of(info.param); });

TEST(JoinedLineRulesFixtures, EndAsTheWholeTextRuledAgain) {
    for (const char* name : {"wrap/reflow_60.f90", "wrap/continued_unit_end.f90", "wrap/crlf_open_string_last_line.f90",
                             "wrap/string_open_past_form_feed.bin", "layout_post/module_layout.F90"}) {
        for (const std::string& fault : joined_rule_faults(read_fixture(name))) ADD_FAILURE() << name << " " << fault;
    }
}

// The rewrap of `text` (its statements planned from the view's classes, or,
// with `classifying`, from an analysis whose view holds none) with the
// document it leaves and the joined lines.
struct RewrapRun {
    PassOutcome outcome = PassOutcome::Unchanged;
    Document document;
    std::vector<std::uint64_t> joined;
};

RewrapRun rewrap_of(const std::string& text, const ProjectContext& project, const SourceFacts& facts,
                    const Settings& settings, const TextAnalysis& analysis, bool settlement) {
    RewrapRun run{PassOutcome::Unchanged, document_from_text(text), {}};
    PassState state{AnalysisSnapshot{}, project, facts, settings};
    state.analysis.current.emplace(analysis);
    run.outcome = rewrap_statements(run.document, case_context_for(state, run.document), settlement, &run.joined);
    return run;
}

TEST(RewrapPlansFromTheViewsClasses, JoinWhatThePlannerClassifyingEverySegmentJoins) {
    const ProjectContext project = new_project_context();
    const struct {
        std::uint64_t line_length;
        bool align_paren;
    } rows[] = {{20, false}, {60, false}, {60, true}, {80, false}, {132, false}, {132, true}};
    std::size_t joined = 0;
    for (const auto& [name, raw] : corpus_and_fixture_texts()) {
        Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, raw);
        if (!facts) continue;
        const std::string text = render_document(document_from_text(raw));
        AnalysisSnapshot snapshot;
        if (!ensure_analysis(snapshot, document_from_text(text)).ok()) continue;
        TextAnalysis& knowing = *snapshot.current;
        ensure_declaration_index(knowing);
        TextAnalysis classifying = knowing;
        classifying.syntax.classes = StatementClasses{};
        for (const auto& row : rows) {
            Settings settings = mode_settings({"rewrap", FormatMode::Full, true, row.line_length, true});
            settings.align_paren = row.align_paren ? 1 : 0;
            for (const bool settlement : {false, true}) {
                const std::string what = name + " at line length " + std::to_string(row.line_length) +
                                         (row.align_paren ? " align-paren" : "") +
                                         (settlement ? " in the settlement" : "");
                const RewrapRun fast = rewrap_of(text, project, *facts, settings, knowing, settlement);
                const RewrapRun slow = rewrap_of(text, project, *facts, settings, classifying, settlement);
                EXPECT_EQ(fast.outcome, slow.outcome) << what;
                EXPECT_EQ(fast.document.lines, slow.document.lines) << what;
                EXPECT_EQ(fast.document.endings, slow.document.endings) << what;
                EXPECT_EQ(fast.document.source_lines, slow.document.source_lines) << what;
                EXPECT_EQ(fast.joined, slow.joined) << what;
                joined += fast.joined.size();
            }
        }
    }
    EXPECT_GT(joined, 100U);
}

// Where the rewrap's document, which `after` is, came from: each of its
// lines stands for the lines of `before` from the one its origin names up to
// the one the next line's origin names (each line of `before` is its own
// origin). Faults when a line the rewrap did
// not join is not its line of `before` with that line's ending, or a joined
// line does not stand for two lines at least, with the indentation of the
// first and the ending of the last.
std::vector<std::string> hand_over_faults(const Document& before, const Document& after,
                                          const std::vector<std::uint64_t>& joined) {
    std::vector<std::string> faults;
    if (after.lines.size() != after.endings.size() || after.lines.size() != after.source_lines.size()) {
        return {"the lines, endings and origins differ in count"};
    }
    if (after.keep_line_endings) faults.push_back("the own endings are still kept");
    std::size_t next_joined = 0;
    for (std::size_t k = 0; k < after.lines.size(); ++k) {
        const std::uint64_t first = after.source_lines[k];
        const std::uint64_t end = k + 1 < after.lines.size() ? after.source_lines[k + 1] : before.lines.size();
        const std::string where = "line " + std::to_string(k) + ": ";
        if (first >= end || end > before.lines.size()) {
            faults.push_back(where + "its origin is out of order");
            break;
        }
        const bool is_joined = next_joined < joined.size() && joined[next_joined] == k;
        if (is_joined) ++next_joined;
        if (after.endings[k] != before.endings[end - 1]) faults.push_back(where + "not the ending of its last line");
        if (!is_joined) {
            if (end != first + 1 || after.lines[k] != before.lines[first]) faults.push_back(where + "not its line");
            continue;
        }
        const std::string head(before.lines[first].view());
        const std::string indentation = head.substr(0, head.find_first_not_of(" \t"));
        if (end < first + 2) faults.push_back(where + "joined from one line");
        if (!after.lines[k].view().starts_with(indentation)) {
            faults.push_back(where + "not indented as its first line");
        }
    }
    if (next_joined != joined.size()) faults.push_back("a joined line past the document");
    return faults;
}

TEST(RewrapHandsOverLines, KeepsEveryLineItDoesNotJoinWithItsEndingAndOrigin) {
    const ProjectContext project = new_project_context();
    std::size_t joined = 0;
    for (const auto& [name, raw] : corpus_and_fixture_texts()) {
        Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, raw);
        if (!facts) continue;
        Document before = document_from_text(raw);
        before.keep_line_endings = true;
        for (std::uint64_t i = 0; i < before.lines.size(); ++i) before.source_lines.push_back(i);
        AnalysisSnapshot snapshot;
        if (!ensure_analysis(snapshot, before).ok()) continue;
        for (const std::uint64_t line_length : {40u, 132u}) {
            Settings settings = mode_settings({"rewrap", FormatMode::Full, true, line_length, true});
            for (const bool settlement : {false, true}) {
                PassState state{AnalysisSnapshot{}, project, *facts, settings};
                state.analysis.current.emplace(*snapshot.current);
                Document after = before;
                std::vector<std::uint64_t> lines;
                const PassOutcome outcome =
                    rewrap_statements(after, case_context_for(state, after), settlement, &lines);
                const std::string what = name + " at line length " + std::to_string(line_length) +
                                         (settlement ? " in the settlement: " : ": ");
                if (outcome == PassOutcome::Unchanged) {
                    EXPECT_TRUE(lines.empty()) << what;
                    EXPECT_EQ(after.lines, before.lines) << what;
                    EXPECT_EQ(after.source_lines, before.source_lines) << what;
                    EXPECT_TRUE(after.keep_line_endings) << what;
                    continue;
                }
                EXPECT_EQ(outcome, PassOutcome::LinesAddedOrRemoved) << what;
                EXPECT_FALSE(lines.empty()) << what;
                for (const std::string& fault : hand_over_faults(before, after, lines)) ADD_FAILURE() << what << fault;
                joined += lines.size();
            }
        }
    }
    EXPECT_GT(joined, 100U);
}

}  // namespace
}  // namespace kelvarine::test

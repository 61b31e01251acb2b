// Every statement of every corpus file rebuilt as a marked statement at a
// few widths: a statement that is declined keeps its lines, a rebuilt one
// reads back as its trailing comment (when it moved) and one statement of
// one segment, and the text with every statement rebuilt compiles to the
// same program.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "analysis/project/includes.hpp"
#include "format/full/reflow/mod.hpp"
#include "format/full/reflow/rounds.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/gfortran_check.hpp"
#include "support/test_paths.hpp"

namespace kelvarine::test {
namespace {

class ReflowCorpusProperty : public testing::TestWithParam<std::string> {};

// The faults found at `width`; `rebuilt_text` receives the text with every
// statement's lines replaced by its reflow.
std::vector<std::string> failures_at(const std::string& text, std::uint64_t width, std::string& rebuilt_text) {
    std::vector<std::string> failures;
    rebuilt_text.clear();
    Settings settings;
    settings.line_length = width;
    const Document entry = document_from_text(text);
    Result<SyntaxView, FormatError> built = build_syntax_view(document_lf_text(entry));
    if (!built) return failures;
    const SyntaxView& view = *built;
    const ScopeTree tree = build_scope_tree(view);
    const DeclarationIndex index = build_declaration_index(view, tree);
    const ProjectContext project = new_project_context();
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, text);
    if (!facts) return failures;
    const std::vector<bool> continued = statements_continuing_literal(view);
    const ReflowContext context{entry, settings, view, tree, index, project, *facts, continued, {}, nullptr};
    const SourceBuffer buffer{view.lines, view.text};
    EngineState state = new_engine_state(settings);
    for (const LogicalStatement& statement : view.statements) {
        const ReflowPlan plan = reflow_plan_of(plan_statement(state, buffer, statement, settings));
        const ReflowResult result = reflow_statement(
            context, statement, plan, ReflowRange{statement.first_line, statement.end_line}, entry.lines, true);
        const std::vector<std::string> own(entry.lines.begin() + static_cast<std::ptrdiff_t>(statement.first_line),
                                           entry.lines.begin() + static_cast<std::ptrdiff_t>(statement.end_line));
        for (const std::string& line : result.lines) rebuilt_text += line + "\n";
        const std::string where = "line " + std::to_string(statement.first_line + 1) + " at width " +
                                  std::to_string(width) + ": ";
        if (result.reason != kNoDeclinedReason) {
            if (result.lines != own) failures.push_back(where + "a declined statement lost its lines");
            continue;
        }
        if (result.lines == own || !plan.code) continue;

        std::string rebuilt;
        for (const std::string& line : result.lines) rebuilt += line + "\n";
        Result<SyntaxView, FormatError> back = build_syntax_view(rebuilt);
        if (!back) {
            failures.push_back(where + "the rebuilt lines do not parse");
            continue;
        }
        std::uint64_t code_statements = 0;
        for (const LogicalStatement& read : back->statements) {
            if (read.segments.empty()) continue;
            ++code_statements;
            if (read.segments.size() != 1 || read.end_line != result.lines.size()) {
                failures.push_back(where + "the rebuilt lines read as another statement: " + rebuilt);
            }
        }
        if (code_statements != 1) failures.push_back(where + "the rebuilt lines are not one statement: " + rebuilt);
    }
    return failures;
}

TEST_P(ReflowCorpusProperty, RebuiltStatementsReadBackAsOneStatementAndTheSameProgram) {
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    for (const std::uint64_t width : {40u, 60u, 120u}) {
        std::string rebuilt;
        for (const std::string& failure : failures_at(text, width, rebuilt)) ADD_FAILURE() << failure;
        if (width != 40 || !gfortran_available()) continue;
        if (const auto verdict = check_gfortran_equivalence(GetParam(), text, rebuilt, nullptr, LineLimit::None)) {
            ADD_FAILURE() << "at width " << width << ": " << *verdict << "\n" << rebuilt;
        }
    }
}

// A corpus text as a stage's entry: its view, scope tree, declaration index,
// facts and the reflow context over them; `ready` is false when the text
// cannot be analysed.
struct EntryFixture {
    explicit EntryFixture(const std::string& text)
        : entry(document_from_text(text)),
          built(build_syntax_view(document_lf_text(entry))),
          facts(facts_for_source(std::nullopt, text)),
          ready(built.ok() && facts.ok()),
          tree(ready ? build_scope_tree(*built) : ScopeTree{}),
          index(ready ? build_declaration_index(*built, tree) : DeclarationIndex{}),
          continued(ready ? statements_continuing_literal(*built) : std::vector<bool>{}) {}

    ReflowContext context(const Settings& settings) const {
        return ReflowContext{entry, settings, *built, tree, index, project, *facts, continued, {}, nullptr};
    }

    Document entry;
    Result<SyntaxView, FormatError> built;
    Result<SourceFacts, FormatError> facts;
    bool ready = false;
    ScopeTree tree;
    DeclarationIndex index;
    ProjectContext project = new_project_context();
    std::vector<bool> continued;
};

// A marked statement rebuilt against two realigned texts of the same line
// count, the text itself and its re-indented, realigned version: wherever
// `realigned_anchor` finds the same anchor in both, the rebuilds agree, and
// each equals the rebuild given that anchor. The rounds reuse a statement's
// last rebuild on that ground.
TEST_P(ReflowCorpusProperty, AMarkedRebuildReadsTheRealignedTextOnlyThroughItsAnchor) {
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    for (const std::uint64_t width : {40u, 60u}) {
        Settings settings;
        settings.line_length = width;
        const EntryFixture fixture(text);
        const Document& entry = fixture.entry;
        Result<Document, FormatError> realigned = reparse_and_realign(document_lf_text(entry), settings);
        if (!fixture.ready || !realigned) continue;
        ASSERT_EQ(realigned->lines.size(), entry.lines.size());
        const SyntaxView& view = *fixture.built;
        const ReflowContext context = fixture.context(settings);
        const SourceBuffer buffer{view.lines, view.text};
        EngineState state = new_engine_state(settings);
        std::uint64_t same_anchor = 0;
        for (const LogicalStatement& statement : view.statements) {
            const ReflowPlan plan = reflow_plan_of(plan_statement(state, buffer, statement, settings));
            const ReflowRange range{statement.first_line, statement.end_line};
            const std::optional<DeclarationAnchor> own = realigned_anchor(range, entry.lines);
            const ReflowResult against_own = reflow_statement(context, statement, plan, range, entry.lines, true);
            EXPECT_EQ(against_own, reflow_statement(context, statement, plan, own, true))
                << "line " << statement.first_line + 1 << " at width " << width;
            if (realigned_anchor(range, realigned->lines) != own) continue;
            ++same_anchor;
            EXPECT_EQ(against_own, reflow_statement(context, statement, plan, range, realigned->lines, true))
                << "line " << statement.first_line + 1 << " at width " << width;
        }
        EXPECT_GT(same_anchor, 0u);
    }
}

// The stages build the entry's declaration index on the first read: every
// marked rebuild against an index built that way equals the rebuild against
// one built beforehand, and rebuilds that take the ruled text of one-line
// statements never build it.
TEST_P(ReflowCorpusProperty, AMarkedRebuildReadsTheIndexBuiltOnFirstReadAsOneBuiltBefore) {
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    const EntryFixture fixture(text);
    if (!fixture.ready) return;
    const Document& entry = fixture.entry;
    const SyntaxView& view = *fixture.built;
    std::vector<std::uint64_t> one_line_starts;
    for (const LogicalStatement& statement : view.statements) {
        if (statement.end_line == statement.first_line + 1) one_line_starts.push_back(statement.first_line);
    }
    for (const std::uint64_t width : {40u, 60u}) {
        Settings settings;
        settings.line_length = width;
        const ReflowContext built_before = fixture.context(settings);
        std::optional<DeclarationIndex> storage;
        const ReflowContext built_on_read{entry,   settings, view, fixture.tree, {view, fixture.tree, storage},
                                          fixture.project, *fixture.facts, fixture.continued, {}, nullptr};
        std::optional<DeclarationIndex> ruled_storage;
        ReflowContext ruled{entry,   settings, view, fixture.tree, {view, fixture.tree, ruled_storage},
                            fixture.project, *fixture.facts, fixture.continued, {}, nullptr};
        ruled.ruled_lines = one_line_starts;
        const SourceBuffer buffer{view.lines, view.text};
        EngineState state = new_engine_state(settings);
        for (const LogicalStatement& statement : view.statements) {
            const ReflowPlan plan = reflow_plan_of(plan_statement(state, buffer, statement, settings));
            const ReflowRange range{statement.first_line, statement.end_line};
            EXPECT_EQ(reflow_statement(built_on_read, statement, plan, range, entry.lines, true),
                      reflow_statement(built_before, statement, plan, range, entry.lines, true))
                << "line " << statement.first_line + 1 << " at width " << width;
            if (statement.end_line != statement.first_line + 1) continue;
            reflow_statement(ruled, statement, plan, range, entry.lines, true);
        }
        if (storage) {
            EXPECT_EQ(&built_on_read.index.get(), &*storage);
        }
        EXPECT_FALSE(ruled_storage.has_value()) << "at width " << width;
    }
}

// The scan from fresh states finds no anchor in a line without "::", with or
// without a "!$ " prefix: the reflow gives such a line none without scanning
// it.
TEST_P(ReflowCorpusProperty, ALineWithoutADoubleColonHasNoAnchor) {
    const Document document = document_from_text(read_file(test_dir() + "/corpus/" + GetParam()));
    for (const DocumentLine& document_line : document.lines) {
        const std::string line(document_line.view());
        if (line.find("::") != std::string::npos) continue;
        for (const std::string& variant : {line, "!$ " + line}) {
            TokenizerState tokenizer;
            ColonContext colons;
            EXPECT_EQ(find_alignment_anchors(variant, tokenizer, colons), DeclarationAnchor{}) << variant;
            EXPECT_EQ(declaration_anchor_after_cond_sentinel(variant), DeclarationAnchor{}) << variant;
        }
    }
}

// An unmarked statement rebuilt: its entry lines and no declined reason,
// unless its first line opens with "!$" after blanks and tabs and it reads as
// a one-line directive. The rounds copy such a statement's entry lines
// without the rebuild on that ground.
TEST_P(ReflowCorpusProperty, AnUnmarkedStatementThatIsNoDirectiveKeepsItsEntryLines) {
    const std::string text = read_file(test_dir() + "/corpus/" + GetParam());
    Settings settings;
    settings.line_length = 60;
    const EntryFixture fixture(text);
    if (!fixture.ready) return;
    const Document& entry = fixture.entry;
    const SyntaxView& view = *fixture.built;
    const ReflowContext context = fixture.context(settings);
    const SourceBuffer buffer{view.lines, view.text};
    EngineState state = new_engine_state(settings);
    for (const LogicalStatement& statement : view.statements) {
        const ReflowPlan plan = reflow_plan_of(plan_statement(state, buffer, statement, settings));
        const std::string_view first = entry.lines[statement.first_line];
        const std::size_t lead = std::min(first.find_first_not_of(" \t"), first.size());
        const bool opens_with_sentinel = first.substr(lead).starts_with("!$");
        if (opens_with_sentinel && normalize_sentinel_statement(entry.lines, view.lines, statement.first_line,
                                                                statement.end_line)) {
            continue;
        }
        ReflowResult kept;
        kept.line = statement.first_line;
        copy_line_range(kept.lines, entry.lines, statement.first_line, statement.end_line);
        EXPECT_EQ(reflow_statement(context, statement, plan, std::nullopt, false), kept)
            << "line " << statement.first_line + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReflowCorpusProperty, testing::ValuesIn(corpus_file_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return test_name_of(info.param); });

}  // namespace
}  // namespace kelvarine::test

#include "transform/passes/rewrap.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "format/engine.hpp"
#include "format/planner.hpp"
#include "format/wrapping.hpp"
#include "format/wrapping_memo.hpp"
#include "source/buffer.hpp"
#include "source/regions.hpp"
#include "transform/passes/case_pass/syntax.hpp"
#include "transform/passes/line_rules/mod.hpp"

namespace kelvarine {
namespace {

// Whether statement `index` of the view could be one line: a code plan
// without a completed END, two lines at least, one segment, every line a
// plain code line of the view without a trailing comment, and none resuming
// a literal without '&' (the joined text would spell another constant).
bool is_eligible(const SyntaxView& view, std::size_t index, const StatementPlan& plan, const Document& document) {
    const LogicalStatement& statement = view.statements[index];
    const auto* code = std::get_if<CodePlan>(&plan.code);
    if (code == nullptr || code->end_text) return false;
    if (statement.end_line < statement.first_line + 2 || statement.segments.size() != 1) return false;
    if (statement.end_line > view.lines.size() || statement.end_line > document.lines.size()) return false;
    for (std::uint64_t i = statement.first_line; i < statement.end_line; ++i) {
        const SourceLine& line = view.lines[i];
        if (line.kind != LineKind::Code || line.conditional || line.comment()) return false;
    }
    return !statement_resumes_literal(view, index);
}

// A statement label: digits, then a blank, a tab or '&'.
bool starts_with_label(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
    if (digits == 0 || digits == text.size()) return false;
    const char after = text[digits];
    return is_blank_or_tab(after) || after == '&';
}

std::string_view leading_blanks_and_tabs(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && is_blank_or_tab(line[end])) ++end;
    return line.substr(0, end);
}

// Whether the wrapper would place `ruled` again: it fits, or it breaks. The
// reflow never breaks a statement that calls a function-like macro, so such
// a statement must fit. Outside the settlement the stages after the step ask
// again only for the statements they break: `wraps` keeps only breaks then.
bool wrapper_places(std::string_view ruled, const CodePlan& plan, const CaseContext& context, bool settlement,
                    WrapMemo* wraps) {
    const Settings& settings = context.settings;
    const std::uint64_t continuation =
        settings.continuation_enabled ? add_columns(plan.indent, settings.indent_continuation) : plan.indent;
    const WrapResult wrapped = wrap_line_through(wraps, ruled, plan.indent, continuation, settings.line_length,
                                                 plan.align_paren, settlement ? WrapKeep::Every : WrapKeep::Breaks);
    if (std::holds_alternative<WrapPieces>(wrapped)) return !calls_function_like_macro(context, ruled);
    switch (std::get<WrapDecision>(wrapped)) {
        case WrapDecision::Fits: return true;
        case WrapDecision::NoSafeBreak:
        case WrapDecision::ContinuedLiteral:
        case WrapDecision::Hollerith: return false;
    }
    return false;
}

// The one line an eligible statement becomes, or none when it keeps its lines.
std::optional<std::string> joined_line(const LogicalStatement& statement, const CodePlan& plan,
                                       const Document& document, const CaseContext& context,
                                       const DeclarationIndex& index, bool settlement, WrapMemo* wraps) {
    const std::string_view text = trim_line_whitespace(statement.segments.front().text);
    if (starts_with_label(text)) return std::nullopt;
    const std::string ruled_text =
        apply_line_rules(text, context, index, statement.first_line, TokenizerState{}, std::nullopt);
    const std::string_view ruled = trim_line_whitespace(ruled_text);
    if (!wrapper_places(ruled, plan, context, settlement, wraps)) return std::nullopt;
    std::string line(leading_blanks_and_tabs(document.lines[statement.first_line]));
    line += settlement ? ruled : text;
    return line;
}

// A statement the walk joins: its lines in the document and the line it becomes.
struct JoinedStatement {
    std::uint64_t first_line = 0;
    std::uint64_t end_line = 0;
    std::string line;
};

// The lines, endings and origins of the rewrapped document.
struct RebuiltLines {
    std::vector<DocumentLine> lines;
    std::vector<LineEnding> endings;
    std::vector<std::uint64_t> source_lines;
};

LineEnding ending_of(const Document& document, std::uint64_t line) {
    return line < document.endings.size() ? document.endings[line] : LineEnding::Lf;
}

// The document's lines from `start` to `end` go over to `rebuilt` whole, text moved rather than copied.
void move_lines(RebuiltLines& rebuilt, Document& document, std::uint64_t start, std::uint64_t end) {
    for (std::uint64_t i = start; i < end; ++i) {
        rebuilt.lines.push_back(std::move(document.lines[i]));
        rebuilt.endings.push_back(ending_of(document, i));
        rebuilt.source_lines.push_back(source_line_of(document, i));
    }
}

// The document with every statement of `joins` (in line order) on its one line.
void rebuild_with_joins(Document& document, std::vector<JoinedStatement>& joins,
                        std::vector<std::uint64_t>* joined_lines) {
    RebuiltLines rebuilt;
    std::uint64_t joined_away = 0;
    for (const JoinedStatement& join : joins) joined_away += join.end_line - join.first_line - 1;
    const std::size_t count = document.lines.size() - joined_away;
    rebuilt.lines.reserve(count);
    rebuilt.endings.reserve(count);
    rebuilt.source_lines.reserve(count);
    std::uint64_t next = 0;  // the first document line not yet handed over
    for (JoinedStatement& join : joins) {
        move_lines(rebuilt, document, next, join.first_line);
        if (joined_lines != nullptr) joined_lines->push_back(rebuilt.lines.size());
        rebuilt.lines.emplace_back(join.line);
        rebuilt.endings.push_back(ending_of(document, join.end_line - 1));
        rebuilt.source_lines.push_back(source_line_of(document, join.first_line));
        next = join.end_line;
    }
    move_lines(rebuilt, document, next, document.lines.size());
    document.lines = std::move(rebuilt.lines);
    document.endings = std::move(rebuilt.endings);
    document.source_lines = std::move(rebuilt.source_lines);
    document.keep_line_endings = false;
}

}  // namespace

PassOutcome rewrap_statements(Document& document, const CaseContext& context, bool settlement,
                              std::vector<std::uint64_t>* joined_lines, WrapMemo* wraps) {
    const SyntaxView& view = context.analysis;
    const Settings& settings = context.settings;
    std::optional<DeclarationIndex> own;
    const DeclarationIndex& index = declarations_of(context, own);
    const SourceBuffer buffer{view.lines, view.text};
    EngineState state = new_engine_state(settings);

    // The document is read, never changed, until the walk has seen every statement.
    std::vector<JoinedStatement> joins;
    // The view classified every segment already: the planner takes its classes.
    std::vector<const StatementClass*> known;
    for (std::size_t s = 0; s < view.statements.size(); ++s) {
        const LogicalStatement& statement = view.statements[s];
        known.clear();
        if (s < view.classes.size()) {
            for (const StatementClass& statement_class : view.classes[s]) known.push_back(&statement_class);
        }
        const StatementPlan plan = known.size() == statement.segments.size()
                                       ? plan_statement(state, buffer, statement, settings, known)
                                       : plan_statement(state, buffer, statement, settings);
        if (!is_eligible(view, s, plan, document)) continue;
        std::optional<std::string> joined =
            joined_line(statement, std::get<CodePlan>(plan.code), document, context, index, settlement, wraps);
        if (!joined) continue;
        joins.push_back(JoinedStatement{statement.first_line, statement.end_line, std::move(*joined)});
    }
    if (joins.empty()) return PassOutcome::Unchanged;
    rebuild_with_joins(document, joins, joined_lines);
    return PassOutcome::LinesAddedOrRemoved;
}

Result<PassOutcome, FormatError> run_rewrap_step(PassState& state, Document& document,
                                                 std::vector<std::uint64_t>* joined, WrapMemo* wraps) {
    if (Status<FormatError> built = ensure_analysis(state.analysis, document); !built) {
        return fail(std::move(built).error());
    }
    if (joined != nullptr) joined->clear();
    const PassOutcome outcome = rewrap_statements(document, case_context_for(state, document), false, joined, wraps);
    if (text_changed(outcome)) drop_analysis(state.analysis);
    return outcome;
}

Result<PassOutcome, FormatError> run_joined_line_rules(PassState& state, Document& document,
                                                       std::span<const std::uint64_t> joined) {
    if (Status<FormatError> built = ensure_analysis(state.analysis, document); !built) {
        return fail(std::move(built).error());
    }
    const CaseContext context = case_context_for(state, document);
    const SyntaxView& view = context.analysis;
    std::vector<std::pair<std::uint64_t, std::string>> ruled;
    ruled.reserve(joined.size());
    {
        std::optional<DeclarationIndex> own;
        const DeclarationIndex& index = declarations_of(context, own);
        // What the driver carries in its walk of the ordinary lines up to each
        // joined line: the literal state of their code, and whether the last
        // code line continues (a preprocessor line ends that, literal kept).
        TokenizerState literal;
        bool continued = false;
        std::uint64_t line = 0;
        for (const std::uint64_t target : joined) {
            if (target >= view.lines.size() || target >= document.lines.size()) {
                return run_line_rules_pass(state, document);
            }
            for (; line < target; ++line) {
                const SourceLine& record = view.lines[line];
                if (record.conditional) continue;
                if (record.kind == LineKind::Preprocessor) {
                    continued = false;
                } else if (record.kind == LineKind::Code || record.kind == LineKind::DirectiveComment) {
                    const std::uint32_t start = std::min(record.content_start, record.code_end);
                    const std::string_view code = std::string_view(view.text).substr(start, record.code_end - start);
                    scan_conditional_line_regions(literal, code, false);
                    continued = record.continues;
                }
            }
            const SourceLine& record = view.lines[target];
            if (continued || record.conditional || record.kind != LineKind::Code) {
                return run_line_rules_pass(state, document);
            }
            LineRuleCarry carry;
            carry.tokenizer_state = literal;
            const LineRuleLineContext line_context = build_line_rule_context(carry, document.lines, target, view);
            std::string result =
                apply_line_rules(document.lines[target], context, index, target, literal, line_context);
            if (result != document.lines[target]) ruled.emplace_back(target, std::move(result));
        }
    }
    if (ruled.empty()) return PassOutcome::Unchanged;
    for (const auto& [target, text] : ruled) document.lines[target] = text;
    drop_analysis(state.analysis);
    return PassOutcome::LinesEdited;
}

}  // namespace kelvarine

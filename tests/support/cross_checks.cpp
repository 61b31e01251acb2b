#include "support/cross_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "analysis/project/includes.hpp"
#include "base/columns.hpp"
#include "classify/classifier.hpp"
#include "format/engine.hpp"
#include "format/format_source.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "format/planner.hpp"
#include "io/context.hpp"
#include "source/buffer.hpp"
#include "source/syntax.hpp"
#include "support/format_properties.hpp"
#include "transform/document.hpp"
#include "transform/passes/sequence.hpp"

namespace kelvarine::test {

namespace {

// The lines of `text` without their endings (a CR before the LF goes too).
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The 1-based number and a view of the first line where two texts differ.
std::string first_differing_line(std::string_view expected, std::string_view actual) {
    const std::vector<std::string_view> a = split_lines(expected);
    const std::vector<std::string_view> b = split_lines(actual);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const auto shown = [](const std::vector<std::string_view>& lines, std::size_t at) {
        return at < lines.size() ? show_bytes(lines[at]) : std::string("no line");
    };
    if (i == a.size() && i == b.size()) return "the line endings differ";
    return "line " + std::to_string(i + 1) + ": " + shown(a, i) + " became " + shown(b, i);
}

// The columns of the blanks and tabs that open `line`.
std::uint64_t leading_columns(std::string_view line) {
    std::uint64_t column = 0;
    for (const char c : line) {
        if (!is_blank_or_tab(c)) break;
        column = column_after(column, c);
    }
    return column;
}

// Where the code of a line ends, blanks and tabs before it dropped.
std::uint64_t code_end_without_blanks(const SourceBuffer& buffer, const SourceLine& line) {
    std::uint64_t end = line.code_end;
    while (end > line.line_start && is_blank_or_tab(buffer.text[end - 1])) --end;
    return end;
}

// Whether the preprocessor splices line `index` onto the line before, whose
// code ends in a backslash: its blanks may lie inside a string or a token
// once joined, so the engine leaves them as written.
bool follows_backslash_splice(const SourceBuffer& buffer, std::uint64_t index) {
    if (index == 0) return false;
    const SourceLine& before = buffer.lines[index - 1];
    if (before.kind != LineKind::Code) return false;
    const std::uint64_t end = code_end_without_blanks(buffer, before);
    return end > before.line_start && buffer.text[end - 1] == '\\';
}

// Whether the engine keeps the line where it stands because its code fits
// the free-form line length as written and would not at `indent`.
bool kept_within_free_form_length(const SourceBuffer& buffer, const SourceLine& line, std::uint64_t indent,
                                  const Settings& settings) {
    const std::uint64_t end = code_end_without_blanks(buffer, line);
    if (end <= line.content_start) return false;
    const std::uint64_t as_written = end - line.line_start;
    const std::uint64_t placed = add_columns(cap_columns(indent, settings.max_indent), end - line.content_start);
    return as_written <= kLongestFreeFormLine && placed > kLongestFreeFormLine;
}

// Whether the planner's indent is meant to be the column of the statement's
// first line: a labelled statement is placed after its label, INCLUDE may
// go to column 1, "!$" lines are placed after their sentinel and directive
// comment lines keep theirs; the cap places deeper statements at max-indent.
// The engine keeps two kinds of line where they stand: one spliced onto the
// line before by the preprocessor, and one that would be pushed past the
// free-form line length.
bool placed_at_plan_indent(const SourceBuffer& buffer, const LogicalStatement& statement,
                           const StatementClass& opening, std::uint64_t indent, const Settings& settings) {
    const SourceLine& first = buffer.lines[statement.first_line];
    if (first.kind != LineKind::Code || first.conditional) return false;
    if (opening.label || opening.kind == StatementKind::Include) return false;
    if (settings.max_indent != 0 && indent >= settings.max_indent) return false;
    if (follows_backslash_splice(buffer, statement.first_line)) return false;
    return !kept_within_free_form_length(buffer, first, indent, settings);
}

// Whether an OpenMP directive of `text` written from column 1, where the
// engine leaves a comment, is longer than `line-length` once placed at the
// level of its statement, where the reflow measures and writes it.
bool column_one_directive_outgrows_level(std::string_view text, const Settings& settings) {
    auto buffer = source_buffer_new(text);
    if (!buffer) return false;
    EngineState state = new_engine_state(settings);
    std::string joined;
    std::uint64_t line = 0;
    bool outgrows = false;
    while (line < buffer->lines.size()) {
        const StatementStep step = collect_next_statement(*buffer, line, joined);
        line = step.next_line;
        const StatementPlan plan = plan_statement(state, *buffer, step.statement, settings);
        const NonCodePlan* non_code = std::get_if<NonCodePlan>(&plan.code);
        const SourceLine& first = buffer->lines[step.statement.first_line];
        if (non_code == nullptr || first.kind != LineKind::Comment) continue;
        std::string_view written = line_text(*buffer, first);
        if (!written.starts_with('!') || parse_openmp_sentinel(written).kind == OpenMpSentinelKind::None) continue;
        while (!written.empty() && is_line_whitespace(written.back())) written.remove_suffix(1);
        outgrows = outgrows || add_columns(non_code->line_indent, written.size()) > settings.line_length;
    }
    return outgrows;
}

}  // namespace

std::vector<std::string> check_indent_only_keeps_full_output(std::string_view input, const Settings& full) {
    auto laid_out = format_in_mode(input, full);
    if (!laid_out) return {"full mode failed: " + format_error_display(laid_out.error())};
    Settings indent_only = clone_settings(full);
    indent_only.mode = FormatMode::IndentOnly;
    auto again = format_in_mode(laid_out->text, indent_only);
    if (!again) return {"indent-only over the full output failed: " + format_error_display(again.error())};
    if (again->text == laid_out->text) return {};
    return {"indent-only changes the full output at " + first_differing_line(laid_out->text, again->text)};
}

std::vector<std::string> check_short_lines_need_no_wrap(std::string_view input, const Settings& wrapping) {
    Settings unwrapped = clone_settings(wrapping);
    unwrapped.wrap = false;
    auto plain = format_in_mode(input, unwrapped);
    if (!plain) return {"full mode without wrap failed: " + format_error_display(plain.error())};
    for (const std::string_view line : split_lines(plain->text)) {
        if (line.size() > wrapping.line_length) return {};
    }
    if (column_one_directive_outgrows_level(plain->text, wrapping)) return {};
    auto wrapped = format_in_mode(input, wrapping);
    if (!wrapped) return {"full mode with wrap failed: " + format_error_display(wrapped.error())};
    std::vector<std::string> failures;
    if (wrapped->text != plain->text) {
        failures.push_back("wrapping changes a text whose lines all fit, at " +
                           first_differing_line(plain->text, wrapped->text));
    }
    for (const DeclinedWrap& declined : wrapped->declined) {
        failures.push_back("a wrap is declined at line " + std::to_string(declined.line + 1) +
                           " though every line fits");
    }
    return failures;
}

std::vector<std::string> check_plans_match_engine_columns(std::string_view text, const Settings& settings) {
    Settings indent_only = clone_settings(settings);
    indent_only.mode = FormatMode::IndentOnly;
    auto indented = format_indent_only(text, indent_only);
    if (!indented) return {"indent-only failed: " + format_error_display(indented.error())};
    const std::vector<std::string_view> written = split_lines(indented->text);

    auto buffer = source_buffer_new(text);
    if (!buffer) return {"the text could not be split into lines: " + format_error_display(buffer.error())};
    std::vector<std::string> failures;
    EngineState state = new_engine_state(indent_only);
    std::string joined;
    std::uint64_t line = 0;
    while (line < buffer->lines.size()) {
        const StatementStep step = collect_next_statement(*buffer, line, joined);
        const LogicalStatement& statement = step.statement;
        line = step.next_line;
        const StatementPlan plan = plan_statement(state, *buffer, statement, indent_only);
        const CodePlan* code = std::get_if<CodePlan>(&plan.code);
        if (code == nullptr) continue;
        const StatementClass opening = classify_statement(statement.segments.front().text);
        if (!placed_at_plan_indent(*buffer, statement, opening, code->indent, indent_only)) continue;
        if (statement.first_line >= written.size()) {
            failures.push_back("the engine wrote no line " + std::to_string(statement.first_line + 1));
            break;
        }
        const std::string_view output_line = written[statement.first_line];
        const std::uint64_t column = leading_columns(output_line);
        if (column != code->indent) {
            failures.push_back("line " + std::to_string(statement.first_line + 1) + " is planned at " +
                               std::to_string(code->indent) + " but written at " + std::to_string(column) + ": " +
                               show_bytes(output_line));
        }
    }
    return failures;
}

Result<std::string, FormatError> transformed_text(std::string_view input, const Settings& settings) {
    const ProjectContext context = define_only_context(settings);
    Result<SourceFacts, FormatError> facts = facts_for_source(std::nullopt, input);
    if (!facts) return fail(std::move(facts).error());
    Document document = document_from_text(input);
    Settings fixed = clone_settings(settings);
    if (settings.start_indent_auto) {
        Result<std::uint64_t, FormatError> start = measure_start_indent(document, settings);
        if (!start) return fail(std::move(start).error());
        fixed.start_indent = *start;
        fixed.start_indent_auto = false;
    }
    Status<FormatError> passes = run_transform_passes(document, context, *facts, fixed);
    if (!passes) return fail(std::move(passes).error());
    return document_lf_text(document);
}

std::optional<FormatError> full_wrap_refusal() {
    Settings full;
    full.mode = FormatMode::Full;
    auto formatted = format_in_mode("program p\nend program p\n", full);
    if (!formatted && formatted.error().kind == FormatErrorKind::Unsupported) return formatted.error();
    return std::nullopt;
}

}  // namespace kelvarine::test

#include "transform/passes/layout_post/output.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "base/ascii.hpp"
#include "format/engine.hpp"
#include "source/regions.hpp"
#include "transform/passes/layout_post/blank_lines.hpp"
#include "transform/passes/layout_post/unit_spacing.hpp"

namespace kelvarine {
namespace {

// Where line `line`'s trailing blanks may start: past the last literal of its
// code, the states passing from line to line as the line scans pass them.
std::uint64_t protected_end(std::string_view line, TokenizerState& ordinary, TokenizerState& conditional) {
    if (const std::optional<std::size_t> prefix = conditional_prefix_length(line)) {
        const std::uint64_t end = last_conditional_literal_end(conditional, line.substr(*prefix));
        return end == 0 ? 0 : end + *prefix;
    }
    return last_literal_end(ordinary, line);
}

// A carriage return is the last byte of the line but for blanks and tabs.
bool ends_with_return(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && is_blank_or_tab(line[end - 1])) --end;
    return end > 0 && line[end - 1] == '\r';
}

// Whether trimming could shorten the line at all: it ends with a blank or a
// tab, or (with `returns`) holds a carriage return among its last blanks.
bool may_trim(std::string_view line, bool returns) {
    if (returns) return ends_with_return(line);
    return !line.empty() && is_blank_or_tab(line.back());
}

// Trailing blanks and tabs after the last literal of each line; with
// `returns`, only of the lines that end with a carriage return, and the
// returns among them too. The literal states reach a line only through the
// lines before it, and a line that cannot be trimmed is left as it is, so
// the lines are scanned only up to the last one that may be trimmed: most
// texts have none.
void trim_line_ends(EditableLines lines, bool returns) {
    TokenizerState ordinary;
    TokenizerState conditional;
    std::size_t scanned = 0;  // the lines before this one have passed the states
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const std::string_view line = lines[at];
        if (!may_trim(line, returns)) continue;
        for (; scanned < at; ++scanned) protected_end(lines[scanned], ordinary, conditional);
        const std::uint64_t keep = protected_end(line, ordinary, conditional);
        ++scanned;
        std::size_t end = line.size();
        while (end > keep && (is_blank_or_tab(line[end - 1]) || (returns && line[end - 1] == '\r'))) --end;
        // A CR left last would join the line's terminator (an LF after it
        // reads as CRLF): the blank after it stays.
        if (end < line.size() && end > 0 && line[end - 1] == '\r') ++end;
        lines.truncate(at, end);
    }
}

// The laid-out lines are written with one ending each. A carriage return at
// the end of a line's text (the last line of a text without a final newline,
// or a line that ended in two) would read back as part of that ending, and a
// second layout would see another text; so it goes, with the blanks before
// it, before any step judges the lines.
void trim_returns_at_line_ends(std::vector<DocumentLine>& lines) {
    if (std::any_of(lines.begin(), lines.end(), [](const DocumentLine& line) { return ends_with_return(line); })) {
        trim_line_ends(lines, true);
    }
}


// A line map left implicit while it takes its first `kept` lines each to
// itself and drops the rest, as a run's maps do until a step adds or drops
// lines: spelled out, a map costs 16 bytes a line of the text.
struct RunMap {
    std::uint64_t size = 0;          // the lines it maps
    std::uint64_t kept = 0;          // while implicit: lines [0, kept) go to themselves
    std::optional<LineMap> spelled;  // the map, once a step gave one

    std::optional<std::uint64_t> at(std::uint64_t line) const {
        if (spelled) return (*spelled)[static_cast<std::size_t>(line)];
        return line < kept ? std::optional<std::uint64_t>(line) : std::nullopt;
    }
};

RunMap implicit_map(std::uint64_t size, std::uint64_t kept) { return RunMap{size, std::min(kept, size), std::nullopt}; }

RunMap spelled_map(LineMap map) { return RunMap{map.size(), 0, std::move(map)}; }

bool is_identity(const RunMap& map, std::uint64_t count) {
    if (map.spelled) return is_identity_line_map(*map.spelled, count);
    return map.size == count && map.kept == count;
}

// The map spelled out; compose_line_maps reads the same from it.
LineMap spelled_out(RunMap map) {
    if (map.spelled) return std::move(*map.spelled);
    LineMap spelled = identity_line_map(map.kept);
    spelled.resize(static_cast<std::size_t>(map.size));
    return spelled;
}

// Every line the map takes to line `count` or past it is dropped instead.
void drop_lines_past(RunMap& map, std::uint64_t count) {
    if (!map.spelled) {
        map.kept = std::min(map.kept, count);
        return;
    }
    for (std::optional<std::uint64_t>& target : *map.spelled) {
        if (target && *target >= count) target.reset();
    }
}

// blank_changes_keep_declaration_runs over the map.
bool blank_changes_keep_runs(const RunMap& map, LineList lines) {
    if (map.spelled) return blank_changes_keep_declaration_runs(*map.spelled, lines);
    return blank_changes_keep_declaration_runs(spelled_out(map), lines);
}

// Where `first` and then `second` take each line, as compose_line_maps
// gives it.
RunMap compose(const RunMap& first, RunMap second) {
    if (!first.spelled && !second.spelled) return implicit_map(first.size, std::min(first.kept, second.kept));
    if (!first.spelled && first.kept == first.size && first.size == second.size) return second;
    LineMap map(static_cast<std::size_t>(first.size));
    for (std::uint64_t i = 0; i < first.size; ++i) {
        const std::optional<std::uint64_t> to = first.at(i);
        if (to && *to < second.size) map[static_cast<std::size_t>(i)] = second.at(*to);
    }
    return spelled_map(std::move(map));
}

// The text a run ends with, and what the pipeline reports beside it.
struct LaidOut {
    Document document;
    FormatOutput indented;       // the re-indentation's report (its text moved out)
    RunMap map;                  // the run's input lines to its output lines
    RunMap after_reindent;       // the re-indented lines to the output lines
    bool declarations_resized = false;
};

// Gives the document one ending per line again after lines were added or dropped.
void settle_endings(Document& document) {
    const LineEnding ending = document.majority_crlf ? LineEnding::Crlf : LineEnding::Lf;
    document.endings.assign(document.lines.size(), ending);
    if (!document.ends_with_newline && !document.endings.empty()) document.endings.back() = LineEnding::None;
    document.keep_line_endings = false;
}

void apply_mapped(Document& document, RunMap& map, MappedLines step) {
    document.lines = std::move(step.lines);
    map = compose(map, spelled_map(std::move(step.map)));
}

// A run's document takes the input's ending flags; the engine keeps every
// line where it was.
void start_run(LaidOut& run, std::uint64_t input_lines, const Document& input) {
    Document& document = run.document;
    document.ends_with_newline = input.ends_with_newline;
    document.majority_crlf = input.majority_crlf;
    document.keep_line_endings = false;
    run.map = implicit_map(input_lines, document.lines.size());
    run.after_reindent = implicit_map(document.lines.size(), document.lines.size());
}

// Declarations, then trailing comments, aligned in place; whether the
// declaration alignment changed a line's length.
Result<bool, FormatError> align_in_place(Document& document, const Settings& settings, std::uint64_t pass_cap) {
    Result<bool, FormatError> resized = align_declarations(document, settings, pass_cap);
    if (!resized) return fail(std::move(resized).error());
    if (Status<FormatError> comments = align_comments(document, settings, pass_cap); !comments) {
        return fail(std::move(comments).error());
    }
    return *resized;
}

// A re-indented text as a document beside the engine's report; the text
// itself goes as soon as the document holds it.
Result<RealignedText, FormatError> reindented(Result<FormatOutput, FormatError> indented) {
    if (!indented) return fail(std::move(indented).error());
    RealignedText out;
    out.document = document_from_text(indented->text);
    indented->text.clear();
    indented->text.shrink_to_fit();
    out.indented = std::move(indented).value();
    return out;
}

// document_from_text of a text handed on in pieces of whole lines and
// then the rest: each piece's lines as that text's document holds them.
// While the engine writes, the lines gather in blocks that fit the small
// gaps the heap has; the one list of the whole count is taken only at the
// end, after what the engine read beside the text has gone. Taken at the
// start, beside the text and all the engine reads, the list finds no gap as
// large and grows the heap.
class DocumentLines final : public OutputLines {
public:
    explicit DocumentLines(std::size_t lines) : expected_(lines) { document_.endings.reserve(lines); }
    void take(std::string_view lines) override { append(lines); }
    // The document, with `rest`, the text after the last piece.
    Document finish(std::string_view rest) && {
        // The pieces end with a newline: the text's last line is the rest's
        // when it has one, and an empty text is one empty line.
        if (!rest.empty() || document_.endings.empty()) append(rest);
        document_.lines.reserve(std::max(expected_, document_.endings.size()));
        for (std::vector<DocumentLine>& block : blocks_) {
            std::move(block.begin(), block.end(), std::back_inserter(document_.lines));
            std::vector<DocumentLine>().swap(block);
        }
        const auto count = [&](LineEnding ending) {
            return std::count(document_.endings.begin(), document_.endings.end(), ending);
        };
        document_.majority_crlf = count(LineEnding::Crlf) > count(LineEnding::Lf);
        document_.keep_line_endings = false;
        return std::move(document_);
    }

private:
    // Lines a block holds: 32 KiB of lines.
    static constexpr std::size_t kBlockLines = 2048;

    void add_line(std::string_view line, LineEnding ending) {
        if (room_ == 0) start_block();
        block_->emplace_back(line);
        --room_;
        document_.endings.push_back(ending);
    }

    // Kept out of add_line, which runs once a line and stays small.
    void start_block() {
        block_ = &blocks_.emplace_back();
        block_->reserve(kBlockLines);
        room_ = kBlockLines;
    }

    // The lines of `text` as document_from_text splits them, put straight
    // after those the document holds.
    void append(std::string_view text) {
        document_.ends_with_newline =
            split_document_lines(text, [&](std::string_view line, LineEnding ending) { add_line(line, ending); });
    }

    std::size_t expected_ = 0;  // the lines the whole text most likely has
    std::vector<std::vector<DocumentLine>> blocks_;
    std::vector<DocumentLine>* block_ = nullptr;  // the last of blocks_, with room_ lines left
    std::size_t room_ = 0;
    Document document_;
};

// reindented() of an output handed on to `lines` as the engine wrote it,
// but for the rest `indented` holds.
Result<RealignedText, FormatError> streamed(Result<FormatOutput, FormatError> indented, DocumentLines&& lines) {
    if (!indented) return fail(std::move(indented).error());
    RealignedText out;
    out.document = std::move(lines).finish(indented->text);
    indented->text.clear();
    indented->text.shrink_to_fit();
    out.indented = std::move(indented).value();
    return out;
}

// The re-indented text aligned.
Result<RealignedText, FormatError> aligned(Result<RealignedText, FormatError> indented, const Settings& settings,
                                           std::uint64_t alignment_pass_cap) {
    if (!indented) return fail(std::move(indented).error());
    RealignedText realigned = std::move(indented).value();
    Result<bool, FormatError> resized = align_in_place(realigned.document, settings, alignment_pass_cap);
    if (!resized) return fail(std::move(resized).error());
    realigned.declarations_resized = *resized;
    return realigned;
}

// The run's lines, re-indented into `reindentation`, aligned, before units
// are spaced.
Result<LaidOut, FormatError> indent_and_align(Result<RealignedText, FormatError> indented, std::uint64_t input_lines,
                                              const Document& input, const Settings& settings,
                                              std::uint64_t pass_cap) {
    if (!indented) return fail(std::move(indented).error());
    LaidOut run;
    run.document = std::move(indented->document);
    run.indented = std::move(indented->indented);
    start_run(run, input_lines, input);
    trim_returns_at_line_ends(run.document.lines);

    Result<bool, FormatError> resized = align_in_place(run.document, settings, pass_cap);
    if (!resized) return fail(std::move(resized).error());
    run.declarations_resized = *resized;
    return run;
}

// The rest of a run: units spaced, blank lines capped, declarations aligned
// again where lines moved, ends trimmed.
Result<LaidOut, FormatError> finish_run(LaidOut run, const Settings& settings, std::uint64_t pass_cap) {
    Document& document = run.document;
    RunMap& after = run.after_reindent;
    if (settings.program_unit_spacing) {
        apply_mapped(document, after, space_program_units(std::move(document.lines), settings.max_blank_lines));
    }
    // Most texts leave the cap nothing to drop: their map stays as it was.
    if (settings.max_blank_lines && !blank_runs_fit(document.lines, *settings.max_blank_lines)) {
        apply_mapped(document, after, cap_blank_lines(std::move(document.lines), *settings.max_blank_lines));
    }
    // Lines that are still those the first alignment settled would give it
    // nothing to do: spacing and cap only add and drop blank lines, and
    // those change the declaration runs only in a few places.
    const bool lines_as_aligned =
        !settings.align_comments &&
        (is_identity(after, document.lines.size()) || blank_changes_keep_runs(after, document.lines));
    if (!lines_as_aligned) {
        Result<bool, FormatError> resized = align_declarations(document, settings, pass_cap);
        if (!resized) return fail(std::move(resized).error());
        run.declarations_resized = run.declarations_resized || *resized;
    }

    // A return still ending the last line (inside a literal) would merge
    // with a newline put after it.
    const std::size_t count = document.lines.size();
    const bool gains_newline = count > 1 || (count == 1 && !document.lines[0].empty());
    if (gains_newline && !ends_with_return(document.lines.back())) document.ends_with_newline = true;
    trim_trailing_whitespace(document.lines);
    if (settings.wrap) cut_divider_comments(document.lines, settings.line_length);
    const std::size_t before_trim = document.lines.size();
    while (document.lines.size() >= 2 && document.lines.back().empty()) document.lines.pop_back();
    if (document.lines.size() < before_trim) {
        drop_lines_past(after, document.lines.size());
    }
    settle_endings(document);
    run.map = compose(run.map, after);
    return run;
}

// One run over the lines the engine re-indented into `reindentation`.
Result<LaidOut, FormatError> lay_out_once(Result<RealignedText, FormatError> reindentation, std::uint64_t input_lines,
                                          const Document& input, const Settings& settings, std::uint64_t pass_cap) {
    Result<LaidOut, FormatError> run =
        indent_and_align(std::move(reindentation), input_lines, input, settings, pass_cap);
    if (!run) return fail(std::move(run).error());
    return finish_run(std::move(run).value(), settings, pass_cap);
}

// The 1-based line `number` of the re-indented text, in the run's output:
// where it went, or where the nearest line before it that stayed went.
std::uint64_t map_line_number(const RunMap& after_reindent, std::uint64_t number) {
    if (number == 0 || after_reindent.size == 0) return number;
    std::uint64_t index = std::min<std::uint64_t>(number, after_reindent.size) - 1;
    for (;;) {
        if (const std::optional<std::uint64_t> target = after_reindent.at(index)) return *target + 1;
        if (index == 0) return 1;
        --index;
    }
}

// The second run, when alignment resized a declaration, and the result.
Result<LayoutPostResult, FormatError> complete_layout(const Document& document, LaidOut run, const Settings& settings,
                                                      std::uint64_t alignment_pass_cap) {
    RunMap map = std::move(run.map);
    if (run.declarations_resized) {
        // Alignment changed line lengths, so the re-indentation may place
        // continuation lines anew: once more, and never a third time.
        std::string text = document_lf_text(run.document);
        const std::uint64_t lines = run.document.lines.size();
        // Read again only through `text`: its lines go before the second run
        // builds its own, and it goes once the engine has read it.
        run.document = Document{};
        Result<FormatOutput, FormatError> indented = format_indent_only(text, settings);
        std::string().swap(text);
        Result<LaidOut, FormatError> second =
            lay_out_once(reindented(std::move(indented)), lines, document, settings, alignment_pass_cap);
        if (!second) return fail(std::move(second).error());
        run = std::move(second).value();
        map = compose(map, std::move(run.map));
    }
    LayoutPostResult result;
    result.declined = std::move(run.indented.declined);
    result.last_indent = run.indented.last_indent;
    result.last_usable = map_line_number(run.after_reindent, run.indented.last_usable);
    result.document = std::move(run.document);
    result.line_map = spelled_out(std::move(map));
    return result;
}

// The first run trims carriage returns before it aligns; lines realigned
// without that step stand for it only where the text has no return at all.
bool has_carriage_return(const Document& document) {
    return std::any_of(document.lines.begin(), document.lines.end(),
                       [](const DocumentLine& line) { return line.view().find('\r') != std::string_view::npos; });
}

// The post-pass over `document` (which holds no carriage return) from its
// realigned lines.
Result<LayoutPostResult, FormatError> lay_out_realigned(const Document& document, RealignedText realigned,
                                                        const Settings& settings, std::uint64_t alignment_pass_cap) {
    LaidOut run;
    run.document = std::move(realigned.document);
    run.indented = std::move(realigned.indented);
    run.declarations_resized = realigned.declarations_resized;
    start_run(run, document.lines.size(), document);
    Result<LaidOut, FormatError> finished = finish_run(std::move(run), settings, alignment_pass_cap);
    if (!finished) return fail(std::move(finished).error());
    return complete_layout(document, std::move(finished).value(), settings, alignment_pass_cap);
}

// The post-pass over `document` from the engine's re-indentation of its
// text.
Result<LayoutPostResult, FormatError> lay_out_reindented(const Document& document,
                                                         Result<RealignedText, FormatError> reindentation,
                                                         const Settings& settings, std::uint64_t alignment_pass_cap) {
    Result<LaidOut, FormatError> first =
        lay_out_once(std::move(reindentation), document.lines.size(), document, settings, alignment_pass_cap);
    if (!first) return fail(std::move(first).error());
    return complete_layout(document, std::move(first).value(), settings, alignment_pass_cap);
}

}  // namespace

bool is_divider_comment(std::string_view line, std::uint64_t line_length) {
    if (line.size() <= line_length) return false;
    std::size_t i = 0;
    while (i < line.size() && is_line_whitespace(line[i])) ++i;
    if (i == line.size() || line[i] != '!') return false;
    ++i;
    while (i < line.size() && is_line_whitespace(line[i])) ++i;
    if (i >= line_length || line.size() - i < 3) return false;
    const char repeated = line[i];
    return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(i), line.end(),
                       [&](char c) { return c == repeated; });
}

void trim_trailing_whitespace(EditableLines lines) { trim_line_ends(lines, false); }

void cut_divider_comments(EditableLines lines, std::uint64_t line_length) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_divider_comment(lines[i], line_length)) lines.truncate(i, static_cast<std::size_t>(line_length));
    }
}

std::optional<EarlierClasses> earlier_classes(AnalysisSnapshot& earlier) {
    std::optional<SyntaxView> view;
    if (earlier.current) {
        view = std::move(earlier.current->syntax);
    } else if (earlier.earlier) {
        view = std::move(earlier.earlier);
    }
    earlier = AnalysisSnapshot{};
    if (!view) return std::nullopt;
    // The hints read neither facts nor line records: they go before the view
    // keeps its segments' bytes, which then find room below rather than grow
    // the heap.
    view->facts = PerStatement<StatementFacts>{};
    std::vector<SourceLine>().swap(view->lines);
    std::vector<std::uint32_t>().swap(view->statement_of_line);
    release_all_but_segments(*view);
    // The lists are taken while the statements stand, whose room, the
    // largest block of the view, is then left whole for the texts after.
    EarlierClasses classes;
    classes.first_lines.reserve(view->statements.size());
    classes.segments.reserve(view->statements.size());
    for (LogicalStatement& statement : view->statements) {
        classes.first_lines.push_back(statement.first_line);
        classes.segments.push_back(std::move(statement.segments));
    }
    std::vector<LogicalStatement>().swap(view->statements);
    classes.kept = std::move(view).value();
    return classes;
}

Result<FormatOutput, FormatError> indent_with_earlier_classes(std::string_view text, const Settings& settings,
                                                              const EarlierClasses& classes) {
    return format_indent_only(text, settings, nullptr, classes.hints());
}

Result<RealignedText, FormatError> reindent_with_earlier_classes(const Document& document, AnalysisSnapshot& earlier,
                                                                 const Settings& settings, IndentProbe* report) {
    // The hints read the segments alone: the rest goes before the text the
    // engine reads is made, which then takes the room the view's own text
    // leaves rather than grow the heap past the passes' high point.
    std::optional<EarlierClasses> classes = earlier_classes(earlier);
    if (!classes) return reindented(format_indent_only(document_lf_text(document), settings, report));
    const std::string text = document_lf_text(document);
    // Nor is the engine's output held whole: its lines go into the document
    // as it writes them.
    DocumentLines lines(document.lines.size() + 1);
    Result<FormatOutput, FormatError> indented = format_indent_only(text, settings, report, classes->hints(), lines);
    // The list of the document's lines is taken in the room the hints leave,
    // while the text still holds its own: that text's room then takes the
    // layout's next list, and the output is later rendered where this one was.
    classes.reset();
    return streamed(std::move(indented), std::move(lines));
}

Result<LayoutPostResult, FormatError> run_layout_post(const Document& document, const Settings& settings,
                                                      std::uint64_t alignment_pass_cap) {
    Result<FormatOutput, FormatError> indented = format_indent_only(document_lf_text(document), settings);
    return lay_out_reindented(document, reindented(std::move(indented)), settings, alignment_pass_cap);
}

Result<RealignedText, FormatError> realign_text(std::string_view text, const Settings& settings,
                                                std::uint64_t alignment_pass_cap, IndentProbe* report) {
    return aligned(reindented(format_indent_only(text, settings, report)), settings, alignment_pass_cap);
}

Result<RealignedText, FormatError> realign_text(std::string_view text, const Settings& settings,
                                                std::uint64_t alignment_pass_cap, const ClassHints& hints) {
    // The output goes into the document as the engine writes it: never held
    // whole beside the text it is made from and the document it makes. The
    // list of its lines is taken at the end, of their count, which counting
    // the text's lines first would only foretell.
    DocumentLines lines(0);
    Result<FormatOutput, FormatError> indented = format_indent_only(text, settings, nullptr, hints, lines);
    return aligned(streamed(std::move(indented), std::move(lines)), settings, alignment_pass_cap);
}

Result<RealignedText, FormatError> realign_indented(Result<RealignedText, FormatError> indented,
                                                    const Settings& settings, std::uint64_t alignment_pass_cap) {
    return aligned(std::move(indented), settings, alignment_pass_cap);
}

Result<RealignedText, FormatError> realign_text(const CollectedText& collected, const Settings& settings,
                                                std::uint64_t alignment_pass_cap, IndentProbe* report) {
    return aligned(reindented(format_indent_only(collected, settings, report)), settings, alignment_pass_cap);
}

Result<LayoutPostResult, FormatError> run_layout_post(const Document& document, RealignedText realigned,
                                                      const Settings& settings, std::uint64_t alignment_pass_cap) {
    if (has_carriage_return(document)) return run_layout_post(document, settings, alignment_pass_cap);
    return lay_out_realigned(document, std::move(realigned), settings, alignment_pass_cap);
}

Result<LayoutPostResult, FormatError> run_layout_post(const Document& document, AnalysisSnapshot& analysis,
                                                      const Settings& settings, std::uint64_t alignment_pass_cap) {
    const bool of_text = analysis.current && !has_carriage_return(document) &&
                         document_has_lf_text(document, analysis.current->syntax.text);
    if (!of_text) {
        return lay_out_reindented(document, reindent_with_earlier_classes(document, analysis, settings), settings,
                                  alignment_pass_cap);
    }
    Result<FormatOutput, FormatError> indented = [&] {
        SyntaxView& view = analysis.current->syntax;
        const SourceBuffer buffer{std::move(view.lines), view.text};
        return format_indent_only(CollectedText{buffer, view.statements, view.classes}, settings, nullptr);
    }();
    // The engine was the analysis's last reader: it goes before the
    // re-indented text is split into lines.
    analysis = AnalysisSnapshot{};
    Result<RealignedText, FormatError> realigned =
        aligned(reindented(std::move(indented)), settings, alignment_pass_cap);
    if (!realigned) return fail(std::move(realigned).error());
    return lay_out_realigned(document, std::move(realigned).value(), settings, alignment_pass_cap);
}

}  // namespace kelvarine

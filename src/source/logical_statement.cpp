#include "source/logical_statement.hpp"

#include <algorithm>
#include <cassert>

#include "source/regions.hpp"

namespace kelvarine {

// A view keeps one for every statement of its text.
static_assert(sizeof(LogicalStatement) <= 72, "a statement record grew");

namespace {

// A byte span of the whole text: [start, end).
struct SourceSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

SourceSpan trim_whitespace_end(std::string_view text, SourceSpan span) {
    while (span.end > span.start && is_line_whitespace(text[span.end - 1])) --span.end;
    return span;
}

// A preprocessor line's content without surrounding whitespace.
std::string_view preprocessor_view(const SourceBuffer& buffer, const SourceLine& line) {
    SourceSpan span{line.content_start, line.code_end};
    while (span.start < span.end && is_line_whitespace(buffer.text[span.start])) ++span.start;
    span = trim_whitespace_end(buffer.text, span);
    return buffer.text.substr(span.start, span.end - span.start);
}

// A preprocessor line and the lines its continuation byte takes along, whatever their kind.
// "??" and "#:" lines continue with `&`, every other one with a backslash.
std::uint64_t preprocessor_end_line(const SourceBuffer& buffer, std::uint64_t first_line) {
    const std::string_view first = preprocessor_view(buffer, buffer.lines[first_line]);
    const char continuation = (first.starts_with("??") || first.starts_with("#:")) ? '&' : '\\';
    std::string_view last = first;
    std::uint64_t line = first_line;
    while (!last.empty() && last.back() == continuation && line + 1 < buffer.lines.size()) {
        ++line;
        last = preprocessor_view(buffer, buffer.lines[line]);
    }
    return line + 1;
}

// The code of a line as it joins a statement: blanks and tabs skipped at the start (and a
// leading `&` on a continuation line), whitespace trimmed at the end (but see
// with_hollerith_tail), and the final `&` of a continuing line dropped. `leading_ampersand`
// reports whether that `&` was there. Taken for every code line, inlined
// where it is called.
inline SourceSpan joinable_code(const SourceBuffer& buffer, const SourceLine& line, bool continuation,
                                bool& leading_ampersand) {
    const std::string_view text = buffer.text;
    SourceSpan span{line.content_start, line.code_end};
    while (span.start < span.end && is_blank_or_tab(text[span.start])) ++span.start;
    // A form feed before the leading '&' is whitespace to the compiler; read
    // as code, a string carried to the line would gain it and the '&'.
    std::uint64_t marker = span.start;
    while (continuation && marker < span.end && is_line_whitespace(text[marker])) ++marker;
    leading_ampersand = continuation && marker < span.end && text[marker] == '&';
    if (leading_ampersand) span.start = marker + 1;
    span = trim_whitespace_end(text, span);
    if (line.continues && span.end > span.start && text[span.end - 1] == '&') --span.end;
    return span;
}

// The span of the line that ends a statement, grown back over the trailing
// whitespace that a Hollerith constant of the joined text counts as its own
// bytes. `joined` holds the text before the piece, its separating blank
// included.
SourceSpan grown_over_hollerith_tail(const SourceBuffer& buffer, const SourceLine& line, SourceSpan span,
                                     std::string& joined) {
    const std::size_t before = joined.size();
    joined.append(buffer.text.substr(span.start, line.code_end - span.start));
    const std::uint64_t end = trimmed_end_keeping_hollerith(joined);
    joined.resize(before);
    if (end > before + (span.end - span.start)) span.end = span.start + static_cast<std::uint32_t>(end - before);
    return span;
}

// The same, for any line: only one that ends its statement with whitespace
// after its code may grow, and the rest are answered without a call.
inline SourceSpan with_hollerith_tail(const SourceBuffer& buffer, const SourceLine& line, SourceSpan span,
                                      std::string& joined) {
    if (line.continues || span.end >= line.code_end) return span;
    return grown_over_hollerith_tail(buffer, line, span, joined);
}

// Taken for every piece, inlined where it is called.
inline void append_piece(const SourceBuffer& buffer, std::uint64_t line_index, SourceSpan span,
                         std::string& joined, LogicalStatement& statement) {
    const auto joined_start = static_cast<std::uint32_t>(joined.size());
    joined.append(buffer.text.substr(span.start, span.end - span.start));
    statement.pieces.push_back(StatementPiece{joined_start, static_cast<std::uint32_t>(joined.size()),
                                              static_cast<std::uint32_t>(line_index), span.start, span.end});
}

// A code statement: the first line and every line its continuations reach. Blank, comment and
// preprocessor lines between them lie in the statement's range and give no piece.
std::uint64_t join_code_lines(const SourceBuffer& buffer, std::uint64_t first_line, std::string& joined,
                              LogicalStatement& statement) {
    bool leading_ampersand = false;
    const SourceLine& first = buffer.lines[first_line];
    const SourceSpan first_code = joinable_code(buffer, first, false, leading_ampersand);
    if (first_code.end > first_code.start) {
        append_piece(buffer, first_line, with_hollerith_tail(buffer, first, first_code, joined), joined, statement);
    }

    bool continues = first.continues;
    std::uint64_t line = first_line;
    while (continues && line + 1 < buffer.lines.size()) {
        ++line;
        const SourceLine& next = buffer.lines[line];
        switch (next.kind) {
            case LineKind::Blank:
            case LineKind::Comment:
            case LineKind::Preprocessor:
                continue;
            case LineKind::Code:
            case LineKind::DirectiveComment:
                break;
        }
        const SourceSpan code = joinable_code(buffer, next, true, leading_ampersand);
        if (code.end > code.start) {
            if (!leading_ampersand) joined.push_back(' ');
            append_piece(buffer, line, with_hollerith_tail(buffer, next, code, joined), joined, statement);
        }
        continues = next.continues;
    }
    return line + 1;
}

// Where the code statement that starts at `first_line` ends, as join_code_lines walks it.
std::uint64_t code_statement_end(const SourceBuffer& buffer, std::uint64_t first_line) {
    bool continues = buffer.lines[first_line].continues;
    std::uint64_t line = first_line;
    while (continues && line + 1 < buffer.lines.size()) {
        ++line;
        const SourceLine& next = buffer.lines[line];
        if (next.kind == LineKind::Code || next.kind == LineKind::DirectiveComment) continues = next.continues;
    }
    return line + 1;
}

// Calls `take` with each range that a ';' outside strings, Hollerith constants and the
// trailing comment ends, and then with the range after the last one.
template <typename Take>
void for_each_statement_range(std::string_view text, Take&& take) {
    // Only a ';' ends a range: a text without one is a single range, unwalked.
    if (text.find(';') == std::string_view::npos) {
        take(JoinedRange{0, text.size()});
        return;
    }
    std::uint64_t start = 0;
    TokenizerState state;
    // Walked region by region: nothing after the comment is needed, so no list of regions is built.
    RegionCursor cursor = region_cursor(text);
    while (const std::optional<Region> region = next_region(cursor, state)) {
        if (region->kind == RegionKind::Comment) break;
        if (region->kind != RegionKind::Code) continue;
        for (std::uint64_t i = region->start; i < region->end; ++i) {
            if (text[i] != ';') continue;
            take(JoinedRange{start, i});
            start = i + 1;
        }
    }
    take(JoinedRange{start, text.size()});
}

// Where a segment's bytes stand in the whole text when they came from one
// line, else null: a piece's bytes are those of its source span.
const char* source_bytes(const SourceBuffer& buffer, const LogicalStatement& statement, std::uint64_t offset,
                         std::size_t size) {
    for (const StatementPiece& piece : statement.pieces) {
        if (piece.joined_start <= offset && offset + size <= piece.joined_end) {
            return buffer.text.data() + piece.source_start + (offset - piece.joined_start);
        }
    }
    return nullptr;
}

// Fills the segment at `index`, reusing the record (and its text's storage) that an
// earlier statement left there.
void put_segment(const SourceBuffer& buffer, SegmentBytes bytes, LogicalStatement& statement, std::size_t index,
                 std::string_view text, std::uint64_t offset, bool directive) {
    const char* source = bytes == SegmentBytes::ViewingText ? source_bytes(buffer, statement, offset, text.size())
                                                             : nullptr;
    if (index >= statement.segments.size()) {
        statement.segments.push_back(StatementSegment{
            source != nullptr ? SegmentText::viewing(std::string_view(source, text.size())) : SegmentText(text),
            static_cast<std::uint32_t>(offset), directive});
        return;
    }
    StatementSegment& segment = statement.segments[index];
    if (source != nullptr) {
        segment.text = SegmentText::viewing(std::string_view(source, text.size()));
    } else {
        segment.text.assign(text);
    }
    segment.offset = static_cast<std::uint32_t>(offset);
    segment.directive = directive;
}

std::size_t add_code_segments(const SourceBuffer& buffer, SegmentBytes bytes, const std::string& joined,
                              LogicalStatement& statement) {
    std::size_t count = 0;
    for_each_statement_range(joined, [&](const JoinedRange& range) {
        const std::string_view text = std::string_view(joined).substr(range.start, range.end - range.start);
        if (!std::all_of(text.begin(), text.end(), is_line_whitespace)) {
            put_segment(buffer, bytes, statement, count++, text, range.start, false);
        }
    });
    return count;
}

// A directive comment line is a statement of its own: its joined text is the whole line, and
// its one segment (when any) is the statement after "quindlefix:".
std::size_t take_directive_line(const SourceBuffer& buffer, SegmentBytes bytes, std::uint64_t line_index,
                                std::string& joined, LogicalStatement& statement) {
    const SourceLine& line = buffer.lines[line_index];
    append_piece(buffer, line_index, SourceSpan{line.line_start, line.line_end}, joined, statement);
    const JoinedRange payload = quindlefix_payload(joined);
    if (payload.end <= payload.start) return 0;
    put_segment(buffer, bytes, statement, 0,
                std::string_view(joined).substr(payload.start, payload.end - payload.start), payload.start, true);
    return 1;
}

// The statement that starts at `first_line`, collected into `statement`,
// whose lists (and segment texts) keep their storage; returns the line where
// the next one starts.
std::uint64_t collect_statement_into(const SourceBuffer& buffer, std::uint64_t first_line, std::string& joined,
                                     LogicalStatement& statement, SegmentBytes bytes) {
    joined.clear();
    statement.pieces.clear();
    statement.first_line = first_line;
    // Callers walk from line 0 to the line count; a start past the end is a caller's fault and
    // yields an empty statement rather than a read outside the buffer.
    assert(first_line < buffer.lines.size());
    if (first_line >= buffer.lines.size()) {
        statement.segments.clear();
        statement.end_line = first_line;
        return first_line;
    }
    statement.end_line = first_line + 1;
    std::size_t segments = 0;
    switch (buffer.lines[first_line].kind) {
        case LineKind::Blank:
        case LineKind::Comment:
            break;
        case LineKind::Preprocessor:
            statement.end_line = preprocessor_end_line(buffer, first_line);
            break;
        case LineKind::DirectiveComment:
            segments = take_directive_line(buffer, bytes, first_line, joined, statement);
            break;
        case LineKind::Code:
            statement.end_line = join_code_lines(buffer, first_line, joined, statement);
            segments = add_code_segments(buffer, bytes, joined, statement);
            break;
    }
    statement.segments.resize(segments);
    return statement.end_line;
}

}  // namespace

void collect_next_statement(const SourceBuffer& buffer, std::uint64_t first_line, std::string& joined,
                            StatementStep& step, SegmentBytes bytes) {
    step.next_line = collect_statement_into(buffer, first_line, joined, step.statement, bytes);
}

StatementStep collect_next_statement(const SourceBuffer& buffer, std::uint64_t first_line,
                                     std::string& joined) {
    StatementStep step;
    collect_next_statement(buffer, first_line, joined, step);
    return step;
}

StatementStep collect_next_statement(const SourceBuffer& buffer, std::uint64_t first_line) {
    std::string joined;
    return collect_next_statement(buffer, first_line, joined);
}

std::size_t statement_count(const SourceBuffer& buffer) {
    std::size_t count = 0;
    std::uint64_t line = 0;
    while (line < buffer.lines.size()) {
        switch (buffer.lines[line].kind) {
            case LineKind::Blank:
            case LineKind::Comment:
            case LineKind::DirectiveComment:
                ++line;
                break;
            case LineKind::Preprocessor:
                line = preprocessor_end_line(buffer, line);
                break;
            case LineKind::Code:
                line = code_statement_end(buffer, line);
                break;
        }
        ++count;
    }
    return count;
}

std::vector<LogicalStatement> collect_statements(const SourceBuffer& buffer, SegmentBytes bytes) {
    std::vector<LogicalStatement> statements;
    // Counted first: growing to the count would move every record a few
    // times and leave freed blocks of their size behind.
    statements.reserve(statement_count(buffer));
    std::string joined;
    std::uint64_t line = 0;
    // Each statement is collected where it stays, not moved there.
    while (line < buffer.lines.size()) {
        line = collect_statement_into(buffer, line, joined, statements.emplace_back(), bytes);
    }
    return statements;
}

std::vector<JoinedRange> split_statements(std::string_view text) {
    std::vector<JoinedRange> ranges;
    for_each_statement_range(text, [&](const JoinedRange& range) { ranges.push_back(range); });
    return ranges;
}

JoinedRange quindlefix_payload(std::string_view text) {
    TokenizerState state;
    const std::optional<std::uint64_t> comment = find_comment_start(state, text);
    if (!comment) return JoinedRange{};
    std::uint64_t i = *comment + 1;
    while (i < text.size() && is_blank_or_tab(text[i])) ++i;
    constexpr std::string_view keyword = "quindlefix:";
    if (!starts_with_folded(text.substr(i), keyword)) return JoinedRange{};
    i += keyword.size();
    while (i < text.size() && is_blank_or_tab(text[i])) ++i;
    return JoinedRange{i, text.size()};
}

}  // namespace kelvarine

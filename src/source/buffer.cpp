#include "source/buffer.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvarine {

namespace {

constexpr std::uint64_t text_length_limit = std::uint64_t{1} << 32;

// Every line of a text carries one, and the later passes keep them all.
static_assert(sizeof(SourceLine) <= 20, "a line record grew");

std::uint32_t offset32(std::uint64_t offset) {
    assert(offset < text_length_limit);
    return static_cast<std::uint32_t>(offset);
}

// Where the content of a "!$" conditional line starts (offset in the line),
// when the line at `first` (its first non-blank byte) is one.
std::optional<std::size_t> conditional_content_start(std::string_view line, std::size_t first,
                                                     const LineScanState& conditional) {
    if (line.size() < first + 3 || line[first] != '!' || line[first + 1] != '$') return std::nullopt;
    const char after = line[first + 2];
    if (is_blank_or_tab(after)) return first + 3;
    if (after == '&' && conditional.previous_continued) return first + 2;
    return std::nullopt;
}

}  // namespace

std::size_t line_feed_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Lines are short, so a search per line pays its start-up on few bytes:
    // sixteen bytes are compared at once, each LF counting one down in its
    // byte lane, and the lanes are summed before any could wrap.
    constexpr std::size_t block = 16;
    constexpr std::size_t blocks_per_sum = 255;
    const __m128i line_feed = _mm_set1_epi8('\n');
    while (i + block <= text.size()) {
        const std::size_t blocks = std::min((text.size() - i) / block, blocks_per_sum);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t b = 0; b < blocks; ++b, i += block) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, line_feed));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_extract_epi16(sums, 0) + _mm_extract_epi16(sums, 4));
    }
#endif
    count += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), '\n'));
    return count;
}

Status<FormatError> check_text_length(std::size_t length) {
    if (static_cast<std::uint64_t>(length) >= text_length_limit) return fail(FormatError::input_too_large());
    return Ok{};
}

Result<SourceBuffer, FormatError> source_buffer_new(std::string_view text) {
    Result<LineCursor, FormatError> cursor = line_cursor_new(text);
    if (!cursor) return fail(std::move(cursor).error());

    SourceBuffer buffer;
    buffer.text = text;
    // Counting first spares the repeated copies of a growing list on large texts.
    buffer.lines.reserve(line_feed_count(text) + 1);
    take_lines(*cursor, std::numeric_limits<std::size_t>::max(), buffer.lines);
    return buffer;
}

Result<LineCursor, FormatError> line_cursor_new(std::string_view text) {
    if (auto checked = check_text_length(text.size()); !checked) return fail(std::move(checked).error());
    LineCursor cursor;
    cursor.text = text;
    return cursor;
}

std::size_t take_lines(LineCursor& cursor, std::size_t count, std::vector<SourceLine>& lines) {
    const std::string_view text = cursor.text;
    std::size_t taken = 0;
    while (taken < count && !cursor.done) {
        const std::size_t line_start = cursor.next;
        const void* found = line_start < text.size()
                                ? std::memchr(text.data() + line_start, '\n', text.size() - line_start)
                                : nullptr;
        if (found == nullptr) {
            // Bytes after the last LF form a last line without terminator; a
            // text that ends with LF has no empty line after it, an empty
            // text has one blank line.
            cursor.done = true;
            if (line_start < text.size() || text.empty()) {
                lines.push_back(classify_line(text.substr(line_start), offset32(line_start), offset32(text.size()),
                                              LineEnding::None, cursor.ordinary, cursor.conditional));
                ++taken;
            }
            break;
        }
        const auto i = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        std::size_t line_end = i;
        LineEnding ending = LineEnding::Lf;
        if (line_end > line_start && text[line_end - 1] == '\r') {
            --line_end;
            ending = LineEnding::Crlf;
        }
        lines.push_back(classify_line(text.substr(line_start, line_end - line_start), offset32(line_start),
                                      offset32(line_end), ending, cursor.ordinary, cursor.conditional));
        cursor.next = i + 1;
        ++taken;
    }
    return taken;
}

SourceLine classify_line(std::string_view line, std::uint32_t line_start, std::uint32_t line_end, LineEnding ending,
                         LineScanState& ordinary, LineScanState& conditional) {
    assert(line.size() == static_cast<std::size_t>(line_end - line_start));
    SourceLine record;
    record.line_start = line_start;
    record.line_end = line_end;
    record.code_end = line_end;
    record.ending = ending;

    const std::size_t first = past_blanks_and_tabs(line, 0);
    if (first == line.size()) {
        record.content_start = line_end;
        record.kind = LineKind::Blank;
        return record;
    }
    record.content_start = line_start + offset32(first);

    LineScanState* used = &ordinary;
    LineScanResult scan;
    std::uint32_t scanned_from = 0;  // byte offset in the text where the scanned part of the line starts
    if (const auto content = conditional_content_start(line, first, conditional)) {
        record.conditional = true;
        record.kind = LineKind::Code;
        record.content_start = line_start + offset32(*content);
        scanned_from = record.content_start;
        used = &conditional;
        scan = scan_conditional_line_regions(conditional.tokenizer, line.substr(*content), true);
    } else {
        const std::string_view rest = line.substr(first);
        // Inside a string continued from the line before, a '#' or "??" after
        // blanks belongs to the string: the traditional preprocessor that
        // Fortran compilers run, and the compilers themselves, take a
        // directive only from column 1. Taken for a directive, the line would
        // be moved to column 1 and become one.
        const bool directive_mark = rest[0] == '#' || rest.starts_with("??");
        if (directive_mark && !string_takes_directive_mark(ordinary.tokenizer, line)) {
            record.kind = LineKind::Preprocessor;
            return record;
        }
        if (rest[0] == '!') {
            if (!is_quindlefix_comment(rest)) {
                record.kind = LineKind::Comment;
                return record;
            }
            record.kind = LineKind::DirectiveComment;
        } else {
            record.kind = LineKind::Code;
        }
        // A '#' line inside a string is scanned from its first column, which
        // tells the scan that its '#' follows blanks.
        const std::size_t scan_from = directive_mark ? 0 : first;
        scanned_from = line_start + offset32(scan_from);
        scan = scan_line_regions(ordinary.tokenizer, line.substr(scan_from));
    }

    record.continues = scan.continues;
    if (scan.restarted) return record;
    used->previous_continued = scan.continues;
    if (scan.comment_start) {
        const std::uint32_t start = scanned_from + offset32(*scan.comment_start);
        record.code_end = start;
    }
    return record;
}

bool is_quindlefix_comment(std::string_view text) {
    constexpr std::string_view keyword = "quindlefix:";
    std::size_t i = past_blanks_and_tabs(text, 0);
    if (i >= text.size() || text[i] != '!') return false;
    i = past_blanks_and_tabs(text, i + 1);
    return starts_with_folded(text.substr(i), keyword);
}

std::string_view line_text(const SourceBuffer& buffer, const SourceLine& line) {
    return buffer.text.substr(line.line_start, line.line_end - line.line_start);
}

std::string_view content_text(const SourceBuffer& buffer, const SourceLine& line) {
    return buffer.text.substr(line.content_start, line.line_end - line.content_start);
}

std::string_view code_text(const SourceBuffer& buffer, const SourceLine& line) {
    return buffer.text.substr(line.content_start, line.code_end - line.content_start);
}

bool ends_in_backslash_splice(std::string_view text, const SourceLine& line) {
    if (line.kind != LineKind::Code) return false;
    std::string_view code = text.substr(line.content_start, line.code_end - line.content_start);
    while (!code.empty() && is_line_whitespace(code.back())) code.remove_suffix(1);
    return !code.empty() && code.back() == '\\';
}

}  // namespace kelvarine

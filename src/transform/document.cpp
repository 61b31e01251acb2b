/*
 * Builds a Document from text, renders it back, removes lines and reads LF-joined text against its
 * lines. document_of_text passes split_document_lines' callback output into parallel lines and
 * endings vectors and counts LF against CRLF endings to pick the terminator render_document falls
 * back to. remove_document_lines compacts lines, endings and the source_lines record together so
 * their counts stay equal. The LF-text helpers join lines with LF alone, check a text against a
 * document's lines in place, and split such a text back into views.
 */
#include "transform/document.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/result.hpp"

namespace kelvarine {
namespace {

// None maps to no bytes; the return after the switch covers a value outside the three enumerators.
std::string_view ending_bytes(LineEnding ending) {
    switch (ending) {
        case LineEnding::Lf:
            return "\n";
        case LineEnding::Crlf:
            return "\r\n";
        case LineEnding::None:
            return "";
    }
    return "";
}

// Own endings are used only while both vectors line up; otherwise render_document joins with the
// majority terminator.
bool keeps_own_endings(const Document& document) {
    return document.keep_line_endings && document.endings.size() == document.lines.size();
}

Document document_of_text(std::string_view text, bool viewing) {
    Document document;
    // One more than the LF count is the most lines the split can give: "a\nb" has one LF and
    // splits into two lines.
    const std::size_t count = line_feed_count(text) + 1;
    document.lines.reserve(count);
    document.endings.reserve(count);
    std::size_t lf_count = 0;
    std::size_t crlf_count = 0;
    document.ends_with_newline = split_document_lines(text, [&](std::string_view line, LineEnding ending) {
        document.lines.push_back(viewing ? DocumentLine::viewing(line) : DocumentLine(line));
        document.endings.push_back(ending);
        lf_count += ending == LineEnding::Lf ? 1 : 0;
        crlf_count += ending == LineEnding::Crlf ? 1 : 0;
    });
    // A tie goes to LF: one CRLF line and one LF line leave this false.
    document.majority_crlf = crlf_count > lf_count;
    document.keep_line_endings = false;
    return document;
}

}  // namespace

Document document_from_text(std::string_view text) { return document_of_text(text, false); }

Document document_viewing_text(std::string_view text) { return document_of_text(text, true); }

std::string render_document(const Document& document) {
    std::string out;
    const std::size_t count = document.lines.size();
    // Lines "a","b" with endings Crlf, None render as "a\r\nb"; ends_with_newline plays no part on
    // this path.
    if (keeps_own_endings(document)) {
        std::size_t size = 0;
        for (std::size_t i = 0; i < count; ++i) {
            size += document.lines[i].size() + ending_bytes(document.endings[i]).size();
        }
        out.reserve(size);
        for (std::size_t i = 0; i < count; ++i) {
            out += document.lines[i];
            out += ending_bytes(document.endings[i]);
        }
        return out;
    }
    const std::string_view separator = document.majority_crlf ? "\r\n" : "\n";
    // With no lines the result is empty even when ends_with_newline is set.
    if (count == 0) return out;
    std::size_t size = 0;
    for (const DocumentLine& line : document.lines) size += line.size();
    // Three lines ending with a newline need three separators, six bytes reserved when the
    // majority is CRLF.
    const std::size_t separators = count - 1 + (document.ends_with_newline ? 1 : 0);
    out.reserve(size + separators * separator.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        out += document.lines[i];
    }
    if (document.ends_with_newline) out += separator;
    return out;
}

void remove_document_lines(Document& document, std::span<const std::uint64_t> indices) {
    if (indices.empty()) return;
    const std::size_t count = document.lines.size();
    const bool with_endings = document.endings.size() == count;
    // The first removal starts the record of where the lines came from.
    if (document.source_lines.empty()) {
        document.source_lines.resize(count);
        for (std::size_t i = 0; i < count; ++i) document.source_lines[i] = i;
    }
    // When source_lines was already filled with a count other than the line count, it is left as
    // it is.
    const bool with_sources = document.source_lines.size() == count;
    std::size_t next_removed = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (next_removed < indices.size() && indices[next_removed] == i) {
            ++next_removed;
            continue;
        }
        // A line kept before any removal stays where it is, sparing a self-move.
        if (kept != i) {
            document.lines[kept] = std::move(document.lines[i]);
            if (with_endings) document.endings[kept] = document.endings[i];
            if (with_sources) document.source_lines[kept] = document.source_lines[i];
        }
        ++kept;
    }
    if (next_removed != indices.size()) invariant_failed("remove_document_lines: indices not ascending or past the end");
    document.lines.resize(kept);
    if (with_endings) document.endings.resize(kept);
    if (with_sources) document.source_lines.resize(kept);
}

std::uint64_t source_line_of(const Document& document, std::uint64_t line) {
    // An empty record means no line was added or removed, so each line is its own source.
    if (document.source_lines.empty()) return line;
    if (line >= document.source_lines.size()) invariant_failed("source_line_of: line past the document");
    return document.source_lines[line];
}

std::string lf_text_of_lines(LineList lines, bool ends_with_newline) {
    std::string out;
    if (lines.empty()) return out;
    std::size_t size = 0;
    for (const std::string_view line : lines) size += line.size();
    // One extra byte per line covers the count minus one separators plus the optional final LF.
    out.reserve(size + lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    if (ends_with_newline) out += '\n';
    return out;
}

std::string document_lf_text(const Document& document) {
    return lf_text_of_lines(document.lines, document.ends_with_newline);
}

bool document_has_lf_text(const Document& document, std::string_view lf_text) {
    const std::size_t count = document.lines.size();
    // A document with no lines matches only an empty text.
    if (count == 0) return lf_text.empty();
    std::size_t at = 0;  // never past lf_text's end: each step reads what it skips
    const auto take_newline = [&] {
        if (at >= lf_text.size() || lf_text[at] != '\n') return false;
        ++at;
        return true;
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && !take_newline()) return false;
        const std::string_view line = document.lines[i];
        // substr stops at the text's end, so a text too short yields a shorter view that fails the
        // comparison instead of reading past it.
        if (lf_text.substr(at, line.size()) != line) return false;
        at += line.size();
    }
    if (document.ends_with_newline && !take_newline()) return false;
    // Bytes left after the last line or final LF mean the text holds more than the document.
    return at == lf_text.size();
}

std::vector<std::string_view> lines_of_lf_text(std::string_view lf_text, std::size_t count) {
    std::vector<std::string_view> lines;
    lines.reserve(count);
    std::size_t start = 0;
    while (lines.size() < count) {
        if (start > lf_text.size()) invariant_failed("lines_of_lf_text: fewer lines than asked");
        // A missing LF is clamped to the text's size, so the last line runs to the end and start
        // then lands one past it; "a\nb\n" with count 2 gives "a","b" and start 4, the text's
        // size.
        const std::size_t end = std::min(lf_text.find('\n', start), lf_text.size());
        lines.push_back(lf_text.substr(start, end - start));
        start = end + 1;
    }
    // What may follow is the final LF alone.
    if (start < lf_text.size()) invariant_failed("lines_of_lf_text: more lines than asked");
    return lines;
}

RecordedLines recorded_lines_of(std::string_view lf_text, std::span<const SourceLine> records, std::size_t count) {
    // The records hold every line but an empty one after a final LF.
    const bool ends_in_lf = !lf_text.empty() && lf_text.back() == '\n';
    // Zero lines of an empty text need no records; "a\n" with one record also passes the next test
    // for count 2, its second line being the empty one past the records.
    const bool one_each = count == records.size() || (count == 0 && lf_text.empty());
    if (!one_each && !(ends_in_lf && count == records.size() + 1)) {
        invariant_failed("recorded_lines_of: the records are not the lines asked");
    }
    return RecordedLines{lf_text, records, count};
}

}  // namespace kelvarine

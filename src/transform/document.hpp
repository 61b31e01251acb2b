// A text as an editable list of lines, each with the terminator it came with,
// so that passes can replace, insert or remove whole lines and the text can be
// rendered back. Relies on nothing but the bytes (no encoding is assumed).
// Promises: with keep_line_endings set, rendering a freshly built document
// gives back the original bytes exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/buffer.hpp"

namespace kelvarine {

struct Document {
    std::vector<std::string> lines;    // each line without its terminator
    std::vector<LineEnding> endings;   // one per line, same count as lines
    bool ends_with_newline = false;    // the source text ended with LF
    // Render every line with its own ending. Honoured only while endings and
    // lines have the same count; a pass that adds or removes lines without
    // their endings must clear it.
    bool keep_line_endings = false;
    bool majority_crlf = false;        // more CRLF than LF lines in the source (a tie is LF)
    // For each line, the 0-based line of the text the document was built from
    // that it stands for: what a lookup by line in that text's facts must be
    // asked. Empty while no line was added or removed (each line is its own).
    // A pass that inserts lines gives each the entry of the line it came from.
    std::vector<std::uint64_t> source_lines;
};

// The document of a text; keep_line_endings starts clear. An empty text gives
// one empty line with ending none.
Document document_from_text(std::string_view text);

// Calls `take(line, ending)` for each line of `text` as document_from_text
// splits it (the line without its ending; a CR before an LF is part of the
// ending); returns whether the text ends with a newline.
template <typename Take>
bool split_document_lines(std::string_view text, Take&& take) {
    std::size_t line_start = 0;
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        std::string_view line = text.substr(line_start, i - line_start);
        const bool crlf = !line.empty() && line.back() == '\r';
        if (crlf) line.remove_suffix(1);
        take(line, crlf ? LineEnding::Crlf : LineEnding::Lf);
        line_start = i + 1;
    }
    if (text.empty() || line_start < text.size()) take(text.substr(line_start), LineEnding::None);
    return !text.empty() && text.back() == '\n';
}

// The text of a document: each line with its own ending when keep_line_endings
// applies, else the lines joined by the majority terminator, with a final one
// only when the source ended with a newline.
std::string render_document(const Document& document);

// Removes the lines at `indices` (strictly ascending, each below the line
// count) with their entries of the ending list, in one pass over the lines,
// so the list keeps one entry per line and the keep-line-endings flag stays
// true to the text, and the record of where each line came from goes
// along. Every pass that removes lines goes through here.
void remove_document_lines(Document& document, std::span<const std::uint64_t> indices);

// The line of the text the document was built from that line `line` stands
// for (see Document::source_lines).
std::uint64_t source_line_of(const Document& document, std::uint64_t line);

// The lines joined with LF only (a final LF when the source ended with a
// newline); the text that analysis offsets refer to.
std::string document_lf_text(const Document& document);

// Whether `lf_text` is the document's document_lf_text, read against its
// lines where they stand rather than against a copy of them joined.
bool document_has_lf_text(const Document& document, std::string_view lf_text);

// The `count` lines of a document whose document_lf_text is `lf_text`, as
// views of that text (which must outlive them): what the lines were when the
// text was taken, without a copy of each.
std::vector<std::string_view> lines_of_lf_text(std::string_view lf_text, std::size_t count);

// The same `count` lines read through the records a source buffer holds of
// that text (both must outlive them), without a list of views: line `i` is
// what lines_of_lf_text gives, a CR before its LF included. A text ending in
// LF has no record of the empty line a document may have after it, nor
// needs one: the line past the records is empty.
struct RecordedLines {
    std::string_view text;
    std::span<const SourceLine> records;
    std::size_t count = 0;

    std::size_t size() const { return count; }
    std::string_view operator[](std::size_t i) const {
        if (i >= records.size()) return {};
        const SourceLine& line = records[i];
        const std::size_t cr = line.ending == LineEnding::Crlf ? 1 : 0;
        return text.substr(line.line_start, line.line_end - line.line_start + cr);
    }
};

// The `count` lines of `lf_text` through `records`, the buffer's lines of it;
// fails as lines_of_lf_text does when the text holds other than `count` lines.
RecordedLines recorded_lines_of(std::string_view lf_text, std::span<const SourceLine> records, std::size_t count);

}  // namespace kelvarine

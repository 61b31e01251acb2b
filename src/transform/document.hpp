// A text as an editable list of lines, each with the terminator it came with,
// so that passes can replace, insert or remove whole lines and the text can be
// rendered back. Relies on nothing but the bytes (no encoding is assumed).
// Promises: with keep_line_endings set, rendering a freshly built document
// gives back the original bytes exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/buffer.hpp"

namespace kelvarine {

// A line of a document: a view of the text the document was built from
// until a pass changes it, then bytes of its own. Reads see a string_view
// either way; a pass changes a line by assigning it whole. Copying a line
// copies only what it owns.
class DocumentLine {
public:
    DocumentLine() noexcept = default;
    explicit DocumentLine(std::string_view text) { own(text); }
    // A line that reads `text` where it stands; the text must outlive it.
    static DocumentLine viewing(std::string_view text) noexcept {
        DocumentLine line;
        line.data_ = text.data();
        line.size_ = text.size();
        return line;
    }
    DocumentLine(const DocumentLine& other) { copy(other); }
    DocumentLine(DocumentLine&& other) noexcept { take(other); }
    DocumentLine& operator=(const DocumentLine& other) {
        if (this != &other) {
            DocumentLine copied(other);
            release();
            take(copied);
        }
        return *this;
    }
    DocumentLine& operator=(DocumentLine&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    // `text` may be this line's own bytes: the new ones are taken first.
    DocumentLine& operator=(std::string_view text) { return *this = DocumentLine(text); }
    ~DocumentLine() { release(); }

    std::string_view view() const noexcept { return {data_, size_ & ~owned_bit}; }
    operator std::string_view() const noexcept { return view(); }
    bool is_owned() const noexcept { return (size_ & owned_bit) != 0; }
    // Keeps the first `count` bytes (no more than the line has), in place.
    void truncate(std::size_t count) noexcept {
        if (count < size()) size_ = count | (size_ & owned_bit);
    }

    std::size_t size() const noexcept { return size_ & ~owned_bit; }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return data_; }
    const char* begin() const noexcept { return data_; }
    const char* end() const noexcept { return data_ + size(); }
    char operator[](std::size_t i) const noexcept { return data_[i]; }
    char front() const noexcept { return data_[0]; }
    char back() const noexcept { return data_[size() - 1]; }
    std::string_view substr(std::size_t start, std::size_t count = std::string_view::npos) const {
        return view().substr(start, count);
    }

    friend bool operator==(const DocumentLine& line, std::string_view text) noexcept { return line.view() == text; }
    friend bool operator==(const DocumentLine& a, const DocumentLine& b) noexcept { return a.view() == b.view(); }

private:
    static constexpr std::size_t owned_bit = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);
    void own(std::string_view text) {
        if (text.empty()) return;
        char* bytes = new char[text.size()];
        text.copy(bytes, text.size());
        data_ = bytes;
        size_ = text.size() | owned_bit;
    }
    void copy(const DocumentLine& other) {
        if (other.is_owned()) {
            own(other.view());
        } else {
            data_ = other.data_;
            size_ = other.size_;
        }
    }
    void release() noexcept {
        if (is_owned()) delete[] data_;
        data_ = nullptr;
        size_ = 0;
    }
    void take(DocumentLine& other) noexcept {
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    const char* data_ = nullptr;
    std::size_t size_ = 0;  // the byte count, with owned_bit set while the bytes are the line's own
};

// Read access to a list of lines held either as a document's or as plain
// strings, for the checks that serve both.
class LineList {
public:
    LineList(const std::vector<std::string>& lines) noexcept : strings_(lines.data()), count_(lines.size()) {}
    LineList(std::span<const std::string> lines) noexcept : strings_(lines.data()), count_(lines.size()) {}
    LineList(const std::vector<DocumentLine>& lines) noexcept : lines_(lines.data()), count_(lines.size()) {}
    LineList(std::span<const DocumentLine> lines) noexcept : lines_(lines.data()), count_(lines.size()) {}

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    std::string_view operator[](std::size_t i) const noexcept {
        return strings_ != nullptr ? std::string_view(strings_[i]) : lines_[i].view();
    }
    std::string_view back() const noexcept { return (*this)[count_ - 1]; }

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        Iterator() noexcept = default;
        Iterator(const LineList* list, std::size_t at) noexcept : list_(list), at_(at) {}
        std::string_view operator*() const noexcept { return (*list_)[at_]; }
        Iterator& operator++() noexcept {
            ++at_;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const Iterator& other) const noexcept { return at_ == other.at_; }

    private:
        const LineList* list_ = nullptr;
        std::size_t at_ = 0;
    };
    Iterator begin() const noexcept { return {this, 0}; }
    Iterator end() const noexcept { return {this, count_}; }

private:
    const std::string* strings_ = nullptr;
    const DocumentLine* lines_ = nullptr;
    std::size_t count_ = 0;
};

// The same lines for a pass that replaces some of them: a plain string takes
// the new text, a document's line a copy of it of its own.
class EditableLines {
public:
    EditableLines(std::vector<std::string>& lines) noexcept : strings_(&lines) {}
    EditableLines(std::vector<DocumentLine>& lines) noexcept : lines_(&lines) {}

    std::size_t size() const noexcept { return strings_ != nullptr ? strings_->size() : lines_->size(); }
    std::string_view operator[](std::size_t i) const noexcept {
        return strings_ != nullptr ? std::string_view((*strings_)[i]) : (*lines_)[i].view();
    }
    LineList read() const noexcept { return strings_ != nullptr ? LineList(*strings_) : LineList(*lines_); }
    void set(std::size_t i, std::string_view text) {
        if (strings_ != nullptr) {
            (*strings_)[i].assign(text);
        } else {
            (*lines_)[i] = text;
        }
    }
    // Keeps the first `count` bytes of line `i`.
    void truncate(std::size_t i, std::size_t count) {
        if (strings_ != nullptr) {
            if (count < (*strings_)[i].size()) (*strings_)[i].resize(count);
        } else {
            (*lines_)[i].truncate(count);
        }
    }

private:
    std::vector<std::string>* strings_ = nullptr;
    std::vector<DocumentLine>* lines_ = nullptr;
};

struct Document {
    std::vector<DocumentLine> lines;   // each line without its terminator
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

// The same document with its lines reading `text` where they stand, which
// must outlive the document and every copy of it: the text held only once
// while the passes change few of its lines.
Document document_viewing_text(std::string_view text);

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

// The same join of any list of lines, ending in LF when `ends_with_newline`
// and the list is not empty.
std::string lf_text_of_lines(LineList lines, bool ends_with_newline);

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

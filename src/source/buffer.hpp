// Splits a text into classified physical lines: indentation, "!$" conditional
// lines, directive comments, trailing comments and continuation '&'. Relies on
// the line scans of regions.hpp. Promises: every line's offsets are 32-bit
// byte offsets into the caller's text, which is never copied and must outlive
// the buffer; a text of 4 GiB or more is refused, any other is accepted.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "source/regions.hpp"

namespace kelvarine {

enum class LineKind : std::uint8_t {
    Blank = 0,             // empty, or only blanks and tabs
    Comment = 1,           // first non-blank '!', not "!$" conditional, not a directive
    Code = 2,              // everything else, every "!$" conditional line included
    Preprocessor = 3,      // first non-blank '#', or first two non-blank bytes "??"
    DirectiveComment = 4,  // '!', blanks and tabs, then "quindlefix:" in any case
};

enum class LineEnding : std::uint8_t {
    Lf = 0,
    Crlf = 1,
    None = 2,  // only the last line of a text that does not end with LF
};

// The trailing comment of a line: from its '!' to the line end.
struct CommentSpan {
    std::uint32_t start = 0;  // byte offset of the '!' in the whole text
    std::uint32_t end = 0;    // byte offset of the line end in the whole text

    bool operator==(const CommentSpan&) const = default;
};

// A CommentSpan or none, read and written like std::optional<CommentSpan> but
// in the room of the span alone: a comment holds at least its '!', so the
// empty span never is one and stands for none.
class OptionalCommentSpan {
public:
    constexpr OptionalCommentSpan() = default;
    constexpr OptionalCommentSpan(std::nullopt_t) {}
    constexpr OptionalCommentSpan(const CommentSpan& span) : span_(span) { assert(span.start < span.end); }
    constexpr OptionalCommentSpan(const std::optional<CommentSpan>& span) : span_(span.value_or(CommentSpan{})) {
        assert(!span || span->start < span->end);
    }

    constexpr bool has_value() const { return span_.start < span_.end; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr const CommentSpan& operator*() const { return span_; }
    constexpr const CommentSpan* operator->() const { return &span_; }
    constexpr const CommentSpan& value() const {
        assert(has_value());
        return span_;
    }
    constexpr CommentSpan value_or(const CommentSpan& other) const { return has_value() ? span_ : other; }
    constexpr void reset() { span_ = CommentSpan{}; }
    constexpr operator std::optional<CommentSpan>() const {
        return has_value() ? std::optional<CommentSpan>(span_) : std::nullopt;
    }

    constexpr bool operator==(const OptionalCommentSpan& other) const {
        return has_value() == other.has_value() && (!has_value() || span_ == other.span_);
    }
    constexpr bool operator==(std::nullopt_t) const { return !has_value(); }
    constexpr bool operator==(const CommentSpan& span) const { return has_value() && span_ == span; }

private:
    CommentSpan span_;  // empty when there is no comment
};

// One physical line; all offsets are byte offsets into the whole text, and
// line_start <= content_start <= code_end <= line_end.
struct SourceLine {
    std::uint32_t line_start = 0;     // first byte of the line
    std::uint32_t line_end = 0;       // one past the last byte, terminator (LF or CR LF) excluded
    std::uint32_t content_start = 0;  // first byte after blanks and tabs (after the sentinel of a "!$" line)
    std::uint32_t code_end = 0;       // the trailing comment's '!', else line_end
    bool continues = false;           // the code ends with a continuation '&'
    bool conditional = false;         // a "!$" conditional-compilation line
    LineEnding ending = LineEnding::None;
    LineKind kind = LineKind::Blank;

    // The trailing comment, from its '!' to the line end; only code and
    // directive comment lines have one. Worked out from the code's end,
    // which stands before the line's end exactly when a comment follows,
    // rather than kept: every line of a text carries a record.
    constexpr OptionalCommentSpan comment() const {
        if (code_end >= line_end) return std::nullopt;
        return CommentSpan{code_end, line_end};
    }

    bool operator==(const SourceLine&) const = default;
};

// The lines of one text, in order; never empty.
struct SourceBuffer {
    std::vector<SourceLine> lines;
    std::string_view text;  // the caller's bytes; every offset indexes into it
};

// The line-to-line state of the buffer's scans. The buffer keeps one for
// ordinary lines and one for "!$" lines, both starting zeroed.
struct LineScanState {
    TokenizerState tokenizer;
    bool previous_continued = false;  // the last line scanned with this state continued

    bool operator==(const LineScanState&) const = default;
};

// How many LF bytes the text holds: one fewer than the lines of a text that
// does not end with LF, for reserving the lists of a whole text's lines.
std::size_t line_feed_count(std::string_view text);

// Refuses a text length of 2^32 bytes or more with "input exceeds the 4 GiB limit".
Status<FormatError> check_text_length(std::size_t length);

Result<SourceBuffer, FormatError> source_buffer_new(std::string_view text);

// Where a line-by-line walk over a text stands: the buffer's own walk, for a
// caller that keeps only some of the lines at a time. The walk gives every
// line exactly the record source_buffer_new gives it. Views the caller's text.
struct LineCursor {
    std::string_view text;
    std::size_t next = 0;  // byte offset where the next line starts
    bool done = false;     // every line of the text has been given
    LineScanState ordinary;
    LineScanState conditional;
};

// A walk from the first line; refuses a text as source_buffer_new does.
Result<LineCursor, FormatError> line_cursor_new(std::string_view text);

// Appends the records of up to `count` further lines to `lines` and returns
// how many it appended; 0 only when the text is used up (`done` is then set).
std::size_t take_lines(LineCursor& cursor, std::size_t count, std::vector<SourceLine>& lines);

// The record of one line whose bytes (terminator excluded) are `line` and lie
// at [line_start, line_end) of the whole text; advances the state it scans with.
SourceLine classify_line(std::string_view line, std::uint32_t line_start, std::uint32_t line_end,
                         LineEnding ending, LineScanState& ordinary, LineScanState& conditional);

// True when the text is blanks and tabs, '!', blanks and tabs, then
// "quindlefix:" (letters in any ASCII case, colon exact).
bool is_quindlefix_comment(std::string_view text);

// Views of one line of the buffer: the whole line (terminator excluded), its
// content (content start to line end) and its code (content start to code end).
std::string_view line_text(const SourceBuffer& buffer, const SourceLine& line);
std::string_view content_text(const SourceBuffer& buffer, const SourceLine& line);
std::string_view code_text(const SourceBuffer& buffer, const SourceLine& line);

// Whether the preprocessor splices the line after `line` onto it: `line` is
// code whose code part (of `text`, the bytes its offsets index) ends in a
// backslash, blanks after it allowed. A backslash in a trailing comment or on
// a comment line only takes the next line into the comment.
bool ends_in_backslash_splice(std::string_view text, const SourceLine& line);

}  // namespace kelvarine

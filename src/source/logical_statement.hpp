// Logical statements: groups the classified lines of a SourceBuffer into statements joined from
// their `&` continuation lines, cut at `;` into segments, with pieces that map the joined text
// back to the source. Relies on the buffer's line kinds, offsets and continuation flags and on
// the region splitter. Promises: a buffer's statements are consecutive and cover every line once,
// and each piece's bytes equal its source span. Never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "source/buffer.hpp"
#include "source/one_in_place.hpp"
#include "source/segment_text.hpp"

namespace kelvarine {

// Offsets and line indexes of a statement are 32 bits wide: a view's text is
// below 4 GiB (build_syntax_view refuses a longer one), its joined text holds
// no more bytes than its lines, and every line holds a byte or ends the text.

// One `;`-separated part of a statement's joined text.
struct StatementSegment {
    SegmentText text;          // the segment's bytes, copied from the joined text, untrimmed
    std::uint32_t offset = 0;  // byte offset of the segment's first byte in the joined text
    bool directive = false;    // the payload of a directive comment line ("!quindlefix: ...")

    bool operator==(const StatementSegment&) const = default;
};

// The part of the joined text that came from one physical line. The blank inserted between two
// pieces belongs to no piece.
struct StatementPiece {
    std::uint32_t joined_start = 0;  // byte offset in the joined text
    std::uint32_t joined_end = 0;    // byte offset in the joined text, exclusive
    std::uint32_t line_index = 0;    // 0-based index of the physical line in the buffer
    std::uint32_t source_start = 0;  // byte offset of the same bytes in the whole text
    std::uint32_t source_end = 0;    // byte offset in the whole text, exclusive

    bool operator==(const StatementPiece&) const = default;
};

struct LogicalStatement {
    // In text order; empty for blank, comment and preprocessor statements and for a statement
    // whose joined text holds only blanks.
    OneInPlace<StatementSegment> segments;
    // One per physical line that gave text to the joined statement, in joined-text order.
    OneInPlace<StatementPiece> pieces;
    std::uint32_t first_line = 0;  // 0-based index of the statement's first line
    std::uint32_t end_line = 0;    // 0-based index one past its last line

    bool operator==(const LogicalStatement&) const = default;
};

// A byte range of a joined statement text, end exclusive.
struct JoinedRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool operator==(const JoinedRange&) const = default;
};

// Where the bytes of a statement's segments are kept: a copy of its own for
// each, or, for a segment that lies whole in one line, a view of the buffer's
// text, which must then outlive the statement (a view keeps its text).
enum class SegmentBytes : std::uint8_t { Owned, ViewingText };

// The statement that starts at `first_line`, and the line where the next one starts.
struct StatementStep {
    LogicalStatement statement;
    std::uint64_t next_line = 0;  // 0-based; equals statement.end_line
};

// The next statement from `first_line` (which must be below the line count). Building the whole
// list with `collect_statements` takes exactly these steps, so both group identically.
StatementStep collect_next_statement(const SourceBuffer& buffer, std::uint64_t first_line);
// The same, reusing `joined` as the working buffer for the joined text (its content on return is
// the statement's joined text).
StatementStep collect_next_statement(const SourceBuffer& buffer, std::uint64_t first_line,
                                     std::string& joined);
// The same into `step`, whose lists (and segment texts) keep their storage from the statement
// before: a walk over a whole text allocates little beyond the first statements.
void collect_next_statement(const SourceBuffer& buffer, std::uint64_t first_line, std::string& joined,
                            StatementStep& step, SegmentBytes bytes = SegmentBytes::Owned);

// Every statement of the buffer, in order: the first starts at line 0, each one's end line is the
// next one's first line, and the last ends at the line count.
std::vector<LogicalStatement> collect_statements(const SourceBuffer& buffer,
                                                SegmentBytes bytes = SegmentBytes::Owned);

// How many statements `collect_statements` makes of the buffer, read off the line records alone
// (no text is joined): what a list of them all reserves.
std::size_t statement_count(const SourceBuffer& buffer);

// The ranges of a joined statement text between `;` separators outside strings, Hollerith
// constants and the trailing comment: always one more range than separators, empty ones included.
std::vector<JoinedRange> split_statements(std::string_view text);

// The range of the statement carried by a directive comment ("! quindlefix: <statement>"), or the
// empty range (0, 0) when the text holds none. When only blanks follow the keyword the range is
// empty at the text's end.
JoinedRange quindlefix_payload(std::string_view text);

}  // namespace kelvarine

// The wrapper's verdicts and the line wrapper: why a statement was left longer
// than the line length, and where one statement, given as a single joined
// text, is broken into continuation lines that fit a width. It relies on the
// tokenizer and on the line shapes and bracket alignment of
// format/full/reflow/sentinel; it never fails, and it never cuts a statement
// where the continuation would read as anything but code, or a literal where
// the cut would change the program. The declined-wrap records of a formatting
// result (format/format_source) carry its verdicts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "source/tokens.hpp"

namespace kelvarine {

// The wrapper's verdict on one statement.
enum class WrapDecision : std::uint8_t {
    Fits = 0,              // indentation plus text length is within the width
    NoSafeBreak = 1,       // some piece has no break point and no literal in it can be cut
    ContinuedLiteral = 2,  // the text ends inside an open character literal
    Hollerith = 3,         // the text holds a Hollerith constant
};

// "Fits", "NoSafeBreak", "ContinuedLiteral" or "Hollerith".
std::string_view wrap_decision_name(WrapDecision decision);

// The pieces of a wrapped statement, in order: at least two, every one but
// the last ending in " &", none carrying indentation.
using WrapPieces = std::vector<std::string>;
using WrapResult = std::variant<WrapPieces, WrapDecision>;

// Breaks `text` so that the first piece fits at `first_indentation` and every
// later one at `continuation_indentation` or, with `align`, at the column of
// the innermost bracket still open at the end of the piece before it. All
// lengths and columns are bytes.
WrapResult wrap_line(std::string_view text, std::uint64_t first_indentation,
                     std::uint64_t continuation_indentation, std::uint64_t width, bool align);

// Where the next piece of `text` starts when the piece before it may hold
// `budget` bytes, or none.
std::optional<std::uint64_t> find_break_point(std::string_view text, std::uint64_t budget);

// The pieces of a directive's body when every line starts with a prefix of
// `prefix_length` bytes (the indentation and the sentinel): each piece is
// `find_break_point` of what is left, trimmed at both ends, within the width
// less the prefix and the room for " &"; the last is what is left once it
// fits, the first one as given. None when some piece has no break. The body
// is tokenized once, so a long one costs time in proportion to its length.
std::optional<std::vector<std::string>> break_directive_body(std::string_view body, std::uint64_t prefix_length,
                                                             std::uint64_t width);

// The best break after a comma or an operator among `tokens` (those of
// `text`) that start at or after `lowest_start` and end within `limit`: at or
// past a quarter of the limit first, then outermost, then the stronger
// separator, then the latest. None when no such break leaves code to follow.
std::optional<std::uint64_t> scan_break_candidates(std::string_view text, std::span<const LineToken> tokens,
                                                   std::uint64_t lowest_start, std::uint64_t limit);

// A character literal cut in two at a blank: the head ends with the closing
// quote and " //", the tail opens with the same quote.
struct LiteralSplit {
    std::string head;
    std::string tail;

    bool operator==(const LiteralSplit&) const = default;
};

// Cuts the first literal of `text` that crosses `budget` so that the head fits
// the budget, or none: no blank to cut at, or a literal that must stay whole
// (in a FORMAT, DATA or INCLUDE statement or an old-style /.../ initialiser,
// with a kind prefix, followed by a substring, or an operand of an operator
// that binds more tightly than "//").
std::optional<LiteralSplit> split_string_literal(std::string_view text, std::uint64_t budget);

}  // namespace kelvarine

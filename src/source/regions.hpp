// Cuts the text of one line or one joined statement into code, character
// string, comment and Hollerith regions. Every scanner of the source model
// walks a text through the one `RegionCursor` below, so all of them agree on
// where strings, Hollerith constants and the trailing comment are. Positions are
// 64-bit byte offsets into the scanned text; nothing is copied; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"

namespace kelvarine {

// What one line hands the next: a Hollerith constant or a character string
// that ran past the line's end. A default-constructed state carries nothing.
struct TokenizerState {
    std::uint64_t hollerith_owed = 0;  // bytes of a Hollerith constant still to come; 0 when none
    std::uint8_t open_quote = 0;       // '\'' or '"' of a string left open; 0 when none

    bool carries_literal() const { return hollerith_owed != 0 || open_quote != 0; }
    bool operator==(const TokenizerState&) const = default;
};

enum class RegionKind : std::uint8_t {
    Code = 0,
    String = 1,
    Comment = 2,
    Hollerith = 4,
};

// One region of a text. Regions of a text are in order, do not overlap and
// cover the text; a comment region is last and runs to the end of the text.
struct Region {
    std::uint64_t start = 0;  // byte offset in the scanned text
    std::uint64_t end = 0;    // byte offset one past the region
    RegionKind kind = RegionKind::Code;

    bool operator==(const Region&) const = default;
};

// The walk shared by every scanner: hands out the regions of `text` one at a
// time, first the carried Hollerith bytes and carried string, then code,
// strings, Hollerith constants and, at the first '!' outside them, the
// comment, which ends the walk. The state is advanced as the walk goes and
// never reset.
struct RegionCursor {
    std::string_view text;
    std::uint64_t position = 0;   // byte offset of the next byte to walk
    bool carried_taken = false;   // the carried Hollerith bytes and string are behind us
};

RegionCursor region_cursor(std::string_view text);
// The next region, or none at the end of the text.
std::optional<Region> next_region(RegionCursor& cursor, TokenizerState& state);

// Where a character string whose body starts at `from` ends: one past its
// closing quote, or text.size() when it stays open. A doubled quote is one
// quote inside the string; a quote that is the text's last byte closes it.
struct StringEnd {
    std::uint64_t end = 0;  // byte offset one past the string's last byte
    bool closed = false;
};
StringEnd find_string_end(std::string_view text, std::uint64_t from, char quote);

// A Hollerith constant that starts at `at`, a digit after no name byte whose
// digits an H follows: its count (0 when the digits overflow 64 bits) and
// the position of its H. None anywhere else.
struct HollerithStart {
    std::uint64_t count = 0;
    std::uint64_t h_position = 0;
};
std::optional<HollerithStart> hollerith_at(std::string_view text, std::uint64_t at);

// The regions of `text`, in order; advances the state (never resets it).
std::vector<Region> split_regions(TokenizerState& state, std::string_view text);

// The position of the '!' that opens the trailing comment, or none; the state
// is advanced up to that point (to the end of the text when there is none).
std::optional<std::uint64_t> find_comment_start(TokenizerState& state, std::string_view text);
// The same position for `text` walked from an empty state, for a caller that
// keeps no state: a text without '!' is not walked.
std::optional<std::uint64_t> comment_start(std::string_view text);

// What a line scan reports. A restarted result (only from
// `scan_conditional_line_regions`) reports no comment position: the string
// carried into that "!$" line was dropped for it.
struct LineScanResult {
    bool restarted = false;
    std::optional<std::uint64_t> comment_start;  // byte offset of the '!' in the scanned text
    bool continues = false;                      // the line's code ends with a continuation '&'

    bool operator==(const LineScanResult&) const = default;
};

// Where `text`, scanned from an empty state as a joined statement is, ends
// once its trailing whitespace is dropped: never before the end of its last
// Hollerith constant outside the comment, which counts its blanks as text.
// (A closed string ends in its quote; a string no quote closes is no valid
// literal, and its trailing whitespace goes like any other.)
std::uint64_t trimmed_end_keeping_hollerith(std::string_view text);

// The line scans: unlike `split_regions` they reset the state at the end of a
// line that does not continue, and a blank or comment line leaves a carried
// literal for the next line.
LineScanResult scan_line_regions(TokenizerState& state, std::string_view text);
// With `conditional` set, the scan of a "!$" line's text after its sentinel:
// a carried string continues only when the text's first non-whitespace byte
// is '&', else the line is scanned afresh, reported restarted, and the state
// is left as it was.
LineScanResult scan_conditional_line_regions(TokenizerState& state, std::string_view text, bool conditional);
// Whether the text of a "!$" line after its sentinel starts afresh: a string
// is carried and the text's first non-whitespace byte is not '&'.
bool conditional_line_restarts(const TokenizerState& state, std::string_view text);
// The state the tokens of a line start from, given the state carried to it by
// lines of its kind: that state, except on a "!$" line that starts afresh,
// whose tokens start from an empty state (the carried string waits for a
// later "!$" line).
TokenizerState line_tokens_entry_state(const TokenizerState& carried, std::string_view text, bool conditional);
// The same scan and effect as `scan_line_regions`; returns the offset one past
// the last string or Hollerith region before the comment, or 0 when none.
std::uint64_t last_literal_end(TokenizerState& state, std::string_view text);
// The same for the text of a "!$" line after its sentinel, with the scan and
// effect of `scan_conditional_line_regions`: a line that starts afresh is
// measured from an empty state and leaves the state as it was.
std::uint64_t last_conditional_literal_end(TokenizerState& state, std::string_view text);

// True for an empty or whitespace-only text, a '#' or "??" line, and a '!'
// line other than "!$" followed by a blank or tab.
bool is_non_code_line(std::string_view text);

// Whether a string carried into `line` (from its first column) goes on
// through a '#' or "??" that follows blanks there: a directive is taken only
// from column 1, so such a line belongs to the string.
bool string_takes_directive_mark(const TokenizerState& state, std::string_view line);

// Whether the ordinary line scans pass over `line` (from its first column,
// indentation included) like a comment line, leaving the carried literal for
// the next line: a non-code line while a literal is carried, unless a string
// is open and the line is a '#' or "??" after blanks, which belongs to it.
bool line_scan_passes_over(const TokenizerState& state, std::string_view line);

}  // namespace kelvarine

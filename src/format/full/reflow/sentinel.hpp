// Small byte scanners shared by the wrapper, the reflow, the indentation
// engine and the passes: where a line's indentation ends, what a fragment
// would be if it began a physical line, the OpenMP sentinel at the start of
// a text, and the column that a
// continuation line aligns to when align-paren is on. They work on raw bytes
// (never assuming UTF-8), count columns in bytes and never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"

namespace kelvarine {

// What a fragment of text would be at the start of a physical line. Codes
// below LeadingAmpersand are the shapes a continuation line may have.
enum class LineShape : std::uint8_t {
    Ordinary = 0,          // code or a plain '!' comment
    Blank = 1,             // empty, or blanks and tabs only
    LeadingAmpersand = 2,  // begins with '&'
    Preprocessor = 3,      // begins with '#' or "??"
    ConditionalLine = 4,   // "!$" followed by a blank, a tab or '&'
    OpenMpDirective = 5,   // an OpenMP sentinel ("!$omp", "!$ompx")
    DirectiveComment = 6,  // any other "!$", or "!dir$", "!dec$", "!gcc$"
};

enum class OpenMpSentinelKind : std::uint8_t {
    Omp = 0,
    Ompx = 1,
    None = 2,  // no sentinel; the offsets are then meaningless
};

struct OpenMpSentinel {
    std::uint64_t sentinel_end = 0;  // byte offset just past "!$omp" / "!$ompx"
    std::uint64_t body_start = 0;    // first byte after it that is not blank/tab (text length when none)
    OpenMpSentinelKind kind = OpenMpSentinelKind::None;
};

// One open '(' or '[' of the statement being scanned.
struct ParenAlignEntry {
    std::uint64_t column = 0;  // byte column the next line aligns to
    bool settled = false;      // a content byte (or a nested bracket) fixed the column
};

// Carried from physical line to physical line of one statement; created empty.
struct ParenAlignState {
    bool started = false;
    std::uint64_t base = 0;                 // byte column of the statement's first scanned line
    std::vector<ParenAlignEntry> brackets;  // innermost last
    std::uint64_t column = 0;               // carried result column
    std::uint8_t quote = 0;                 // quote of a literal open at the end of the last scan, 0 if none
};

LineShape classify_line_shape(std::string_view text);
OpenMpSentinel parse_openmp_sentinel(std::string_view text);

// Scans one more physical line of a statement. `indentation` is the byte column
// at which `text` starts; it is used when no bracket was open before the call
// (a line after an open bracket starts at that bracket's column, which the
// state carries). Afterwards the innermost open bracket's column, when any
// bracket is open, is where the next line aligns.
void scan_paren_alignment(ParenAlignState& state, std::string_view text, std::uint64_t indentation);

// The sentinel as written, from the first byte of `text` that is not a blank
// or tab (from the start when there is none) up to `sentinel_end`, then one
// blank: what every piece of a broken directive starts with.
std::string sentinel_prefix(std::string_view text, std::uint64_t sentinel_end);

// With `conditional` set, `line` as a "!$" line: "!$ " takes the place of up
// to three columns of its leading whitespace. Unchanged otherwise.
std::string apply_cond_sentinel_prefix(std::string_view line, bool conditional);

}  // namespace kelvarine

// The line emitter: writes one physical line into the output at the column the
// indent engine computed (labels placed, "!$" sentinel kept in front, blanks
// optionally reduced, trailing blanks outside literals trimmed, a terminator
// always written). Bytes of strings and Hollerith constants never change.
// Fails only when indentation would grow the output past the 4 GiB limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "source/buffer.hpp"
#include "source/regions.hpp"
#include "transform/whitespace.hpp"

namespace kelvarine {

// Where one physical line goes.
struct LineLayout {
    std::optional<std::uint64_t> explicit_column;  // align-paren byte column of a continuation line
    std::uint64_t indentation = 0;                 // the statement's indentation in columns, not yet capped
    bool first_line = false;                       // the first line of its statement
    bool first_line_continues = false;             // the statement's first line ends with a continuation '&'
};

// What the emitter needs per statement; the carried state starts empty for
// every statement and is advanced line by line.
struct EmitSettings {
    const Settings& settings;
    bool indentation_enabled = true;    // clear: lines keep their own indentation
    bool whitespace_reduction = false;  // reduce runs of blanks in code
    TokenizerState carried;             // string or Hollerith constant open at the previous ordinary line's end
    TokenizerState carried_conditional; // the same for "!$" lines, which carry their literals apart
    std::uint64_t handed_on = 0;        // bytes of the output handed on already, written before `out`'s first
};

// A statement label at the start of a text.
struct SplitLabel {
    std::string_view digits;
    std::string_view rest;  // after the blanks and tabs behind the digits (from a directly following '&')
};

// Appends line `line_index` of `buffer` and its terminator to `out`.
// `replacement` (first line only) is written instead of the line's code.
Status<FormatError> emit_line(const SourceBuffer& buffer, std::uint64_t line_index, const LineLayout& layout,
                              EmitSettings& emit, std::optional<std::string_view> replacement, std::string& out);

// The literal state a code line's text starts in: the carried state of its
// kind, or an empty one for a "!$" line that starts afresh (a string is open
// but its text after the sentinel does not open with '&').
TokenizerState line_entry_state(const SourceBuffer& buffer, const SourceLine& line, const EmitSettings& emit);

// Writes the code part of one line (code and trailing comment, no indentation).
// `conditional`: the text is a "!$" line's text after its sentinel.
void emit_code_regions(std::string_view text, const Settings& settings, bool reduction, bool conditional,
                       TokenizerState& state, std::string& out);

// The terminator of the line: its own, or for a last line without one the
// terminator of the line before it (LF for a text of one line).
void write_line_ending(const SourceBuffer& buffer, std::uint64_t line_index, std::string& out);

// `line` without its trailing blanks and tabs, never cut below
// start + the end of the last literal of line[start..]; advances the state.
// (One blank after a CR stays, so that the CR never joins the terminator.)
std::string_view trim_end_outside_literals(std::string_view line, std::uint64_t start, TokenizerState& state);

// Digits followed by a blank, a tab or '&'; none for any other text and for digits alone.
std::optional<SplitLabel> split_label(std::string_view text);

// Whether `label`, split from `text`, is followed by an '&' with no blank between.
bool is_ampersand_right_after_label(std::string_view text, const SplitLabel& label);

// Digits followed by a final '&' and nothing else.
bool is_label_ampersand(std::string_view text);

// Appends n blanks; fails when the output, `handed_on` bytes of it written
// before `out`'s first, would exceed the 4 GiB text limit.
Status<FormatError> write_spaces(std::uint64_t n, std::string& out, std::uint64_t handed_on = 0);

// The whitespace options of the emitter: the alignment settings in full mode,
// both clear in every other mode.
WhitespaceOptions emitter_whitespace_options(const Settings& settings);

}  // namespace kelvarine

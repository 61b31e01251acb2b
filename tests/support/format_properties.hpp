// The content properties every formatting mode must keep, shared by the corpus
// property tests, the engine's property tests, the fuzz target and the replay of
// its regressions. Literals are found with the source model's own line and
// region scans. Plain functions over byte strings; no gtest here, so the fuzz
// build can link it. Each check returns the first violation as a sentence.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "format/format_source.hpp"
#include "source/regions.hpp"

namespace kelvarine::test {

// One character string or Hollerith constant with its value: the pieces of a
// literal continued over lines are joined without the closing '&' of a line
// and the opening '&' (and the blanks before it) of the next.
struct LiteralValue {
    RegionKind kind = RegionKind::String;  // String or Hollerith
    std::string bytes;                     // the literal as written, quotes or count included
    std::uint64_t line = 0;                // 0-based line where it starts

    bool operator==(const LiteralValue&) const = default;
};

// Every literal of the text's code lines, in text order. A line that starts
// inside a string carried from the line before and has no leading '&' gives
// all its bytes from column 1 to the string (they are part of it).
std::vector<LiteralValue> literal_values(std::string_view text);

// The text with every blank and tab outside literals removed (the
// continuation '&' and what follows it on a line count as outside).
std::string strip_blanks_outside_literals(std::string_view text);

// The checks; each gives none when the property holds. The line structure
// is the line count and each line's ending; a last line without one may gain
// the ending of the line before it (LF for a one-line text).
std::optional<std::string> check_line_structure(std::string_view input, std::string_view output);
// The line count kept and every line written with the input's majority
// ending (CRLF when CRLF lines outnumber LF lines), the last line without one
// when the input's had none.
std::optional<std::string> check_line_count_and_majority_ending(std::string_view input, std::string_view output);
// The same with fewer lines allowed: every line written with the input's
// majority ending, the last without one when the input's had none (or with
// the majority one when the input ended in a line of only ';').
std::optional<std::string> check_majority_endings(std::string_view input, std::string_view output);
// The text without its last line when that line holds only ';' and no
// ending, as the separators step leaves it; else the text itself.
std::string_view without_lone_separator_line(std::string_view text);
// The terminator a last line without one may gain: that of the line before
// it, where each line keeps its own ending (indent-only and the canonicalize
// modes), or the input's majority one, where every line is written with it
// (normalize-only and full mode). The checks below compare the output
// without it, so an input whose last LF is not of the majority kind is not
// misread.
enum class GainedEnding { OfLineBefore, Majority };
GainedEnding gained_ending_of(FormatMode mode);
std::optional<std::string> check_blanks_only_changed(std::string_view input, std::string_view output);
std::optional<std::string> check_literals_preserved(std::string_view input, std::string_view output,
                                                    GainedEnding gained = GainedEnding::OfLineBefore);
// The same, except that a string may come out cut into pieces joined by "//"
// (with only blanks, tabs, '&' and line breaks beside it) whose contents, put
// together, are the original's. The output is full mode's, whose gained
// terminator is the majority one.
std::optional<std::string> check_literals_preserved_up_to_cuts(std::string_view input, std::string_view output);
// The wrapping bound, both ways: every line of `output` longer than
// line-length lies in a statement that `declined` names by its first line,
// or is of a kind the wrapping leaves alone (comment lines but dividers and
// one-line OpenMP directives, preprocessor lines, directive comments, and
// statements the reflow never rebuilds: two or more segments, a comment,
// blank or preprocessor line among their lines, a comment before their last
// line or a directive-like one after it, a string continued without '&',
// "!$" lines while openmp is off or mixed with plain ones); and every
// declined statement has a line longer than line-length.
std::optional<std::string> check_line_length_bound(std::string_view output, const std::vector<DeclinedWrap>& declined,
                                                   const Settings& settings);
// Formatting `once` (the output of formatting some input) again gives it back.
std::optional<std::string> check_idempotent(std::string_view once, const Settings& settings);
// The same, and the second run reports the same declined wraps.
std::optional<std::string> check_idempotent(const FormatOutput& once, const Settings& settings);

// The modes the checks run over: one row for each mode that format_source
// formats, with the settings the row needs beside the mode.
struct ModeCase {
    std::string_view name;  // as the test names show it
    FormatMode mode;
    bool wrap = true;
    std::uint64_t line_length = 120;
    bool rewrap = false;  // the author's continuation lines joined and broken anew
};
inline constexpr std::array<ModeCase, 9> formatting_modes{{
    {"indent_only", FormatMode::IndentOnly},
    {"normalize_only", FormatMode::NormalizeOnly},
    {"canonicalize_only", FormatMode::CanonicalizeOnly},
    {"canonicalize_and_indent", FormatMode::CanonicalizeAndIndent},
    {"full_no_wrap", FormatMode::Full, false},
    {"full", FormatMode::Full},
    {"full_80", FormatMode::Full, true, 80},
    {"full_60", FormatMode::Full, true, 60},
    {"full_rewrap", FormatMode::Full, true, 120, true},
}};

// Corpus files (names under tests/corpus/) that full mode with wrapping does
// not yet format idempotently, left out of the idempotence check of the
// wrapping runs until the fault is mended; every other check still runs on
// them. There are none: a file enters with the fault that keeps it here.
inline constexpr std::array<std::string_view, 0> open_wrapping_idempotence_faults{};
bool wrapping_idempotence_open(std::string_view file_name, const Settings& settings);

// The settings of a mode: the defaults with the mode set.
Settings mode_settings(FormatMode mode);
// The settings of a mode row: the defaults with its mode and settings.
Settings mode_settings(const ModeCase& row);

// Formats `text` the way the program does in `settings.mode` (through
// format_source, as the plain standard-input road does: the `define` names as
// the context and the text's own facts), or the program's own error.
// `limits` bound the settling loops (lowered only to reach their failures).
Result<FormatOutput, FormatError> format_in_mode(std::string_view text, const Settings& settings,
                                                 const FormatLimits& limits = {});

// The properties of the mode for one input: formats it, then checks the
// output. Every mode keeps literals and gives its output back unchanged; the
// line structure (count and each line's ending) is kept except in
// normalize-only, which may remove lines and writes the majority ending, in
// full mode, which lays out blank lines anew, and except for a last line of
// only ';', which the modes but indent-only drop; full mode with wrap on may
// cut strings with "//", keeps the line-length bound and reports the same
// declined wraps again on its own output; only
// indent-only promises that nothing but blanks changed (refactor-end aside,
// which completes END words). A formatting error is a violation only when
// `error_allowed` is clear. `limits` bound the settling loops (lowered only
// to reach their failures).
std::optional<std::string> check_format_properties(std::string_view input, const Settings& settings,
                                                   bool error_allowed = false, bool idempotence_open = false,
                                                   const FormatLimits& limits = {});

// The settings variants the fuzz target and the regression replay use
// (index 0 is the defaults in indent-only mode; the pipeline's modes follow
// the indent-only variants; then the six that wrap in full mode: at the
// default line-length, at 60, with rewrap at 80, at 80, at 20 and at 132).
inline constexpr std::size_t kWrappingFuzzVariants = 6;
std::vector<Settings> fuzz_settings_variants();

// What the fuzz target checks for one input of arbitrary bytes, beyond not
// crashing: the statement joiner covers the lines, the classifier and form
// detection accept the text, the line rules keep their properties on every
// line, and the formatting properties hold for the variants whose
// index is listed (all of them when `variants` is empty). Gives every
// violation found.
// `idempotence_open` leaves the idempotence of the wrapping variants
// unchecked (see open_wrapping_idempotence_faults).
std::vector<std::string> check_any_input(std::string_view data, const std::vector<std::size_t>& variants = {},
                                         bool idempotence_open = false);

// A readable rendering of bytes for failure messages.
std::string show_bytes(std::string_view bytes, std::size_t limit = 200);

}  // namespace kelvarine::test

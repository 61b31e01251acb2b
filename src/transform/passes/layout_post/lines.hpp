// The line classes every step of the layout post-pass reads off one line's
// bytes: blank lines, comment lines, preprocessor lines and the backslash
// chains that continue them, "!$" conditional-compilation lines with their
// sentinel prefix, and the code part before a trailing comment; and the line
// maps of the steps that add or drop lines. Pure functions; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transform/document.hpp"

namespace kelvarine {

// Where the blanks and tabs that open `line` end. Every step asks this of
// every line, and laid-out lines open with their indentation: eight blanks
// are passed at a time while they last.
std::size_t blanks_and_tabs_end(std::string_view line);

// Empty, or blanks and tabs only: a blank line as the source buffer reads
// it. A line holding a form feed is not one (the indent engine may end a
// statement there), so the steps that drop blank lines keep it.
bool is_blank_line(std::string_view line);

// '#' or "??" first after blanks and tabs.
bool is_preprocessor_line(std::string_view line);

// With trailing ASCII whitespace removed, the line ends with a backslash: the
// next line continues the preprocessor line this one is (or continues).
bool ends_with_backslash(std::string_view line);

// For a "!$" conditional-compilation line ("!$" first after blanks and tabs,
// then a blank or a tab): the length of that prefix, blank or tab included.
std::optional<std::size_t> conditional_prefix_length(std::string_view line);

// What the steps ask of the start of one line, read in one pass over its
// indentation: the walks that judge every line read this once a line rather
// than find the indentation again for each question.
struct LineStart {
    std::size_t first = 0;      // blanks_and_tabs_end of the line
    bool blank = false;         // is_blank_line
    bool preprocessor = false;  // is_preprocessor_line
    std::optional<std::size_t> conditional_prefix;  // conditional_prefix_length
};

LineStart read_line_start(std::string_view line);

// '!' first after ASCII whitespace, and not a conditional-compilation line.
bool is_comment_line(std::string_view line);

// Where each line of a step's input went: its 0-based index in the step's
// output, or none when the step dropped it.
using LineMap = std::vector<std::optional<std::uint64_t>>;

// Each line to itself.
LineMap identity_line_map(std::uint64_t count);
// Whether `map` takes each of `count` lines to itself, and no more.
bool is_identity_line_map(const LineMap& map, std::uint64_t count);
// Where `first` and then `second` take each line (`second` maps the output of `first`).
LineMap compose_line_maps(const LineMap& first, const LineMap& second);

// Lines rebuilt by a step that adds or drops lines, with the map of the step.
struct MappedLines {
    std::vector<DocumentLine> lines;
    LineMap map;  // one entry per input line
};

// The line before its trailing comment, judged with a fresh scan state (no
// string carried in); the whole line when it has none.
std::string_view code_part(std::string_view line);

}  // namespace kelvarine

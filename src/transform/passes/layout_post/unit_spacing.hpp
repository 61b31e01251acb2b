// Program-unit spacing: canonical blank lines around the program units of a
// text. After a unit END the blank lines that followed it survive up to the
// cap (at least one is put in); CONTAINS of a unit gets exactly one blank line
// on each side; inside units and interface blocks runs of blank lines shrink
// to one. Lines are never altered, only dropped, and the lines put in are
// empty. Judges each line on its own bytes with the statement classifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transform/passes/layout_post/lines.hpp"

namespace kelvarine {

// The word (ASCII letters, digits and '_') that `text` starts with after its
// leading ASCII whitespace; none when the text is empty, only whitespace, or
// starts with another byte.
std::optional<std::string_view> leading_identifier(std::string_view text);

// Whether `code` holds a keyword of the statements the spacing tells apart
// (program units, derived types, CONTAINS, interfaces) anywhere, as folded
// letters; the spacing asks the classifier about a line only then, as it
// finds none of them without its keyword.
bool may_open_what_spacing_reads(std::string_view code);

// The code of `line` from byte `first` (past its indentation) without its
// comment and the blanks around it, as the spacing reads it; or empty when the
// spacing would read nothing of that code: it opens with a letter other than
// those of "end" and "module", and `may_open_what_spacing_reads` finds nothing
// in it.
std::string_view spacing_code(std::string_view line, std::size_t first);

// The lines with program-unit spacing; `max_blank_lines` none ("preserve")
// leaves the blank lines after a unit END uncapped.
MappedLines space_program_units(std::vector<DocumentLine> lines, std::optional<std::uint64_t> max_blank_lines);

}  // namespace kelvarine

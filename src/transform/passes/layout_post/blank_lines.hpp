// The blank-line cap: runs of blank lines longer than `max-blank-lines` are
// cut to it, except between the lines of a continued statement, where every
// blank line stays. Preprocessor lines and their backslash continuations are
// kept as they are. Which lines continue a statement is judged by the source
// buffer's line scans, strings and Hollerith constants included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transform/passes/layout_post/lines.hpp"

namespace kelvarine {

// Whether no run of blank lines is longer than `max_blank_lines`: the cap
// then keeps every line where it is, as it drops only blank lines past it.
bool blank_runs_fit(LineList lines, std::uint64_t max_blank_lines);

// The lines with every run of blank lines cut to `max_blank_lines` (0 drops
// them all) outside continued statements.
MappedLines cap_blank_lines(std::vector<DocumentLine> lines, std::uint64_t max_blank_lines);

}  // namespace kelvarine

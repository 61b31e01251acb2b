// What every result of the line wrapper must satisfy, shared by the property
// tests, the gfortran check over the corpus and the fuzz target: the pieces
// end in " &" but the last, none is empty, each fits the width where the
// wrapper assumed it stands, no continuation reads as anything but code, and
// joined back (each literal cut undone) they give the text up to blanks at
// the breaks. Plain functions, no gtest, so the fuzz build links them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/wrapping.hpp"

namespace kelvarine::test {

// The column each piece stands at: the first at `first`, each later one at
// `continuation` or, with `align`, at the innermost bracket left open by the
// pieces before it.
std::vector<std::uint64_t> piece_indentations(const WrapPieces& pieces, std::uint64_t first,
                                              std::uint64_t continuation, bool align);

// Runs `wrap_line` on the text and checks its result; the first violation as
// a sentence, or none.
std::optional<std::string> check_wrap_properties(std::string_view text, std::uint64_t first,
                                                 std::uint64_t continuation, std::uint64_t width, bool align);

// The checks over a few indentations, widths and both align flags.
std::optional<std::string> check_wrap_properties_at_several_widths(std::string_view text);

// What the fuzz target checks of the wrapper for one input of arbitrary
// bytes: the checks on every line of it, with indentations, width and align
// flag drawn from its first bytes. Gives the first violation.
std::optional<std::string> check_wrap_input(std::string_view data);

}  // namespace kelvarine::test

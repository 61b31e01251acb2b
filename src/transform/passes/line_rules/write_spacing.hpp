// One blank between the control list of a WRITE statement and its output
// list, so that `write(*,*)x` reads `write(*,*) x`. Relies on the tokenizer
// of the source model; strings and comments are never touched; linear in the
// line; never fails.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "source/regions.hpp"
#include "source/tokens.hpp"
#include "transform/edit.hpp"

namespace kelvarine {

// The text with one blank inserted after the `)` that closes the `(` right
// after each word WRITE, when something other than whitespace, `!`, `&` or
// `;` follows it directly. `state` is the tokenizer state at the text's start.
std::string write_spacing_rule(std::string_view text, const TokenizerState& state);

// The same rule recording its edits into `edits` (whose line is the text),
// from the text's tokens; applies nothing.
void record_write_spacing_edits(EditList& edits, std::span<const LineToken> tokens);

}  // namespace kelvarine

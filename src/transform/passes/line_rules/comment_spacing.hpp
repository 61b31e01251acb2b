// One blank between a comment's `!` and its text, and a gap before a
// trailing comment that absorbs what the earlier rules added to the code.
// Compiler directives, OpenMP and conditional lines and documentation
// markers stay byte for byte: a blank after their `!` would disable them.
// Relies on the region scan of the source model; never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "source/regions.hpp"

namespace kelvarine {

// The comment (from its `!`) is one a blank would change the meaning of:
// "!!", "!$...", documentation markers "!>", "!<", "!*", and directive
// sentinels: letters then `$` or `*` ("!dir$", "!gcc$", "!pgi$", "!ibm*").
bool is_protected_comment(std::string_view comment);

// The comment (from its `!`) is a commented-out assignment: a name, maybe
// `%` names and a bracketed part, then a lone `=`.
bool is_commented_assignment(std::string_view comment);

// What the comment rule needs beyond the text itself.
struct CommentSpacingInput {
    std::string_view before_rules;  // the line as it entered the case rule
    TokenizerState state;           // the tokenizer state at the line's start
    bool continues = false;         // the line continues a statement
    bool plain_comment_neighbour = false;
};

// The text with its comment respaced, written into `out` (whatever it held
// goes; it must not be the text), so that a walk over many lines reuses one
// room; unchanged when it has none or the comment is protected or empty.
void comment_spacing_rule_into(std::string& out, std::string_view text, const CommentSpacingInput& input);

}  // namespace kelvarine

// Implicit typing of one scope: which initial letters give a name an implicit
// type, read from the scope's IMPLICIT statements. An IMPLICIT statement that
// is not understood sets every letter and locks the table against later ones,
// so that nothing is ever taken for undeclared by mistake. Reads the tokens
// of `tokenize_line`; never fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "source/tokens.hpp"

namespace kelvarine {

struct ImplicitTable {
    std::array<bool, 26> letters = {true, true, true, true, true, true, true, true, true, true, true, true, true,
                                    true, true, true, true, true, true, true, true, true, true, true, true, true};
    bool locked = false;  // an IMPLICIT statement of the scope or of a host it copied from was not understood

    bool operator==(const ImplicitTable&) const = default;
};

// The positions of the '(' and ')' around the letter list of one IMPLICIT
// specification (such as `real (a-h, o-z)`).
struct LetterListBounds {
    std::size_t open = 0;
    std::size_t close = 0;  // the token that closes the letter list

    bool operator==(const LetterListBounds&) const = default;
};

// Lower-case letters, from <= to.
struct LetterRange {
    char from = 'a';
    char to = 'a';

    bool operator==(const LetterRange&) const = default;
};

// None when the tokens are not one type spec followed by a letter list.
std::optional<LetterListBounds> implicit_letter_spec(std::span<const LineToken> tokens);

// The ranges of a letter list (the tokens between its parentheses); none when
// the list is empty or malformed.
std::optional<std::vector<LetterRange>> parse_letter_ranges(std::span<const LineToken> tokens);

// Applies one IMPLICIT statement (the tokens of its segment) to a scope's
// table; a locked table ignores it.
void apply_implicit_statement(ImplicitTable& table, std::span<const LineToken> tokens);

}  // namespace kelvarine

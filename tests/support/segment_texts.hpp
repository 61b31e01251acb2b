// Segment texts for the readers that keep classes by text: every line of the
// case texts, and seeded short statements that repeat, differ only in case,
// blanks or a name, and draw every kind of class (ends, openers with names,
// labels, DO targets, construct names, Hollerith counts).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "support/case_texts.hpp"
#include "support/random_picks.hpp"

namespace kelvarine::test {

// Up to `most` statement pieces end to end.
inline std::string generated_segment_text(Random& random, std::size_t most) {
    static constexpr std::string_view pieces[] = {
        "end",      "END",      "end ",   " if",   "do",        "10",       " 10 ",       "continue", "subroutine",
        " s",       " S",       "(x)",    "type",  " :: t",     "module",   " procedure", "function", "Outer:",
        " = 1",     "3habc",    "block",  " data", "interface", "contains", ",",          "select",   " case",
        "program",  " p",       "'end'",  "!c",    "associate", "(a => b)", "entry",      " e",       "",
    };
    return joined_pieces(random, pieces, most);
}

// Asks `wrong(line)` (the number of wrong answers it found) twice for each
// line of the case texts, as one reader for a whole text would, until 20
// were found; returns {lines asked, wrong answers}.
template <typename Wrong>
std::pair<std::size_t, int> wrong_answers_over_case_lines(Wrong&& wrong) {
    std::size_t lines = 0;
    int found = 0;
    for_each_case_line(
        [&](std::string_view line) {
            found += wrong(line);
            found += wrong(line);
            ++lines;
        },
        [&] { return found < 20; });
    return {lines, found};
}

}  // namespace kelvarine::test

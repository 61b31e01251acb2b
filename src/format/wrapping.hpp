// The wrapper's verdicts: why a statement was left longer than the line
// length. Plain data; the declined-wrap records of a formatting result
// (format/format_source) carry them.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvarine {

// The wrapper's verdict on one statement.
enum class WrapDecision : std::uint8_t {
    Fits = 0,              // indentation plus text length is within the width
    NoSafeBreak = 1,       // some piece has no break point and no literal in it can be cut
    ContinuedLiteral = 2,  // the text ends inside an open character literal
    Hollerith = 3,         // the text holds a Hollerith constant
};

// "Fits", "NoSafeBreak", "ContinuedLiteral" or "Hollerith".
std::string_view wrap_decision_name(WrapDecision decision);

}  // namespace kelvarine

// The records of a formatting result: the text a formatter produced, the
// statements the wrapper left longer than the line length and why, and the two
// indentation values printed by --last-indent and --last-usable. Plain data;
// every formatter (indent-only included) fills a FormatOutput.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// A statement the wrapper left long; never recorded with reason Fits.
struct DeclinedWrap {
    std::uint64_t line = 0;  // 0-based index of the statement's first line
    WrapDecision reason = WrapDecision::NoSafeBreak;

    bool operator==(const DeclinedWrap&) const = default;
};

// The result of formatting one text.
struct FormatOutput {
    std::string text;                    // the new text (bytes)
    std::vector<DeclinedWrap> declined;  // in the order produced; empty in indent-only mode
    std::uint64_t last_indent = 0;       // indentation (columns) of the last statement
    std::uint64_t last_usable = 1;       // 1-based number of the last line of the last significant statement
};

}  // namespace kelvarine

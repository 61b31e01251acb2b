// The result of formatting one text, as every formatter hands it back: the
// new text, the statements the wrapper left long, and the last indentation
// values the run prints on request. Plain records; the indent engine, the
// passes and the formatting entry all fill them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/wrapping.hpp"

namespace kelvarine {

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
    // 1-based number of the last line of the last significant statement; 0
    // from the modes that do not indent (normalize-only, canonicalize-only)
    std::uint64_t last_usable = 1;
    // Rounds the wrapping stage of full mode took to settle; 0 where it did
    // not run. Never written to the output: benchmarks read it.
    std::uint64_t reflow_rounds = 0;
    // Wrapping stages the rewrap settlement ran before the text settled; 0
    // where it did not run. Never written to the output: benchmarks read it.
    std::uint64_t settlement_rounds = 0;
};

}  // namespace kelvarine

// The one formatting entry: `format_source` formats one text in the mode its
// settings name and returns the new text with what the run reports beside it
// (declined wraps, last indentation, last usable line). The workers, --stdout
// and standard input all call it. Reads its arguments only and keeps no state
// between calls, so workers call it at once on different texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/project/context.hpp"
#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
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
    std::uint64_t last_usable = 1;       // 1-based number of the last line of the last significant statement
};

// Formats `text` in `settings.mode`. Indent-only mode reads neither the
// project context nor the facts (`facts` is none there). The other modes need
// the pipeline, which is not part of this build: they fail with "unsupported:
// mode {} is not available yet", so a run in such a mode ends before anything
// is written instead of writing a text that was formatted the wrong way.
Result<FormatOutput, FormatError> format_source(std::string_view text, const ProjectContext& project,
                                                const SourceFacts* facts, const Settings& settings);

}  // namespace kelvarine

// Blanks after delimiters: one blank after each comma and after a depth-0
// "::", OPTIONAL moved to the end of a declaration's attribute list, tidy
// blanks in declarations written without "::", and no blanks around at-sign
// markers and the colons they govern. Relies on the tokenizer and region scan
// of the source model; everything a line carries to the next travels in the
// arguments. Strings, Hollerith constants and comments are never changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.hpp"
#include "source/tokens.hpp"

namespace kelvarine {

// What `scan_at_markers` finds in a line's tokens.
struct AtMarkerScan {
    std::vector<std::uint64_t> marker_tokens;  // token indices of the at signs
    std::vector<std::uint64_t> colon_tokens;   // ":" and "::" tokens at a level where an at sign is open
    std::vector<std::uint64_t> open_levels;    // bracket levels with an at sign still open after the last token
    std::uint64_t depth = 0;                   // bracket level after the last token
};

// Walks the tokens from a carried bracket depth and carried open levels: an
// at sign opens its level (replacing one already open there), a comma closes
// the levels at or above the current one, a closing bracket those above the
// level it returns to.
AtMarkerScan scan_at_markers(std::span<const LineToken> tokens, std::uint64_t depth,
                             std::span<const std::uint64_t> open_levels);

// The text without the blanks after an at sign, between an opening bracket
// and an at sign, and around the colons an at sign governs (blanks before a
// `&` or a comment stay). The whole rule when delimiter spacing is off.
std::string tighten_at_markers(std::string_view text, const TokenizerState& state, std::uint64_t depth,
                               std::span<const std::uint64_t> open_levels);

// One blank after every comma and after every "::" at depth 0, none before a
// comma (except a line's own leading blanks); `depth` is the bracket depth
// carried to the text's start.
std::string space_after_delimiters(std::string_view text, const TokenizerState& state, std::uint64_t depth);

// Whether space_after_delimiters writes anything else than `text`, found
// without writing it: every comma and "::" it spaces is checked where it
// stands, from `tokens`, the tokens of `text` from its starting state.
bool delimiters_may_change(std::string_view text, std::span<const LineToken> tokens, std::uint64_t depth);

// The delimiter rule on one line (or piece of a line) starting in `state`.
// `continuation`: the line continues a statement (no declaration rule);
// `legacy_declaration`: the statement has a "::" somewhere, so a line without
// one is not tidied as a declaration written without it; `depth` and
// `open_levels` are carried from the previous line (0 and none without one).
// Only `delimiter_spacing` of the settings is read.
std::string delimiter_spacing_rule(std::string_view text, const TokenizerState& state, const Settings& settings,
                                   bool continuation, bool legacy_declaration, std::uint64_t depth,
                                   std::span<const std::uint64_t> open_levels);

// The same rule rewriting `text` in place; `tokens` are its tokens from
// `state` on entry and are kept so (re-tokenized only when the text changes),
// so a caller holding them tokenizes the line no further when nothing changes.
void delimiter_spacing_in_place(std::string& text, std::vector<LineToken>& tokens, const TokenizerState& state,
                                const Settings& settings, bool continuation, bool legacy_declaration,
                                std::uint64_t depth, std::span<const std::uint64_t> open_levels);

}  // namespace kelvarine

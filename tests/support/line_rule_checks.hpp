// The properties of the line rules over single lines, shared by their
// property tests, the fuzz target and the replay of its findings: character
// strings and Hollerith constants stay byte for byte, outside them only
// blanks change (besides the rewrites a rule names: relational symbols, the
// case of dotted words, OPTIONAL moved), and a second run changes nothing.
// Plain functions over byte strings; no gtest here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/project/context.hpp"
#include "base/settings.hpp"
#include "source/regions.hpp"
#include "transform/passes/line_rules/common.hpp"

namespace kelvarine::test {

// The line after the operator and dotted-word edits of the case rule.
std::string operator_edits_result(std::string_view line, const TokenizerState& state, const Settings& settings,
                                  const LineRuleLineContext& context);

// The checks; each gives none when the properties hold.
std::optional<std::string> check_operator_edits(std::string_view line, const TokenizerState& state,
                                                const Settings& settings, const LineRuleLineContext& context);
std::optional<std::string> check_delimiter_spacing(std::string_view line, const TokenizerState& state,
                                                   const Settings& settings, bool continuation,
                                                   bool legacy_declaration, std::uint64_t depth,
                                                   std::span<const std::uint64_t> open_levels);
// `body` is a comment from its '!'.
std::optional<std::string> check_comment_respacing(std::string_view body);

// The settings the line-rule properties run under: normalize-only and
// canonicalize-only, with the defaults and with upper case and dotted
// relational operators kept.
std::vector<Settings> line_rule_settings();

// Every code line of a text, with the tokenizer state and context the lines
// before it give, and every comment, through the checks under every
// line-rule setting, and every word of a code line through the keyword
// context tests and the lookups in the text's declarations index; every
// violation found.
std::vector<std::string> check_line_rules_on_text(std::string_view text);

// ---- The line-rule driver over whole texts ----

// The settings the driver properties run under: normalize-only,
// canonicalize-only and full, each under lower, upper and preserve case.
std::vector<Settings> line_rule_driver_settings();

// The text after one run of the line-rule pass, with the text's own facts;
// none when the text cannot be analysed (too large).
std::optional<std::string> run_line_rule_driver(std::string_view text, const Settings& settings,
                                                const ProjectContext& project);

// The driver's properties on one text under every driver setting (or those
// listed by index): a second run changes nothing; the line count, line
// endings, preprocessor and blank lines and "!$" prefixes stay byte for byte;
// strings and Hollerith constants stay; with case folded, each line keeps its
// tokens but for the rewrites the rules name (relational symbols, array
// brackets, GOTO, split keywords, an empty SUBROUTINE list, OPTIONAL moved,
// control bytes blanked) and its comment but for blanks and relational
// symbols; outside canonicalize-only the output
// folded to lower case does not depend on the keyword case. Every violation.
std::vector<std::string> check_line_rule_driver(std::string_view text, const std::vector<std::size_t>& variants = {});

// The rules without a line context on every joined statement of the text, as
// the reflow runs them: literals kept, no line break added, and the
// shortcuts give what the full road gives. Every violation.
std::vector<std::string> check_joined_line_rules(std::string_view text);

}  // namespace kelvarine::test

// The directive and continuation-marker steps of the pass sequence, run on
// their own as the sequence runs them: the directive case in every mode; the
// markers, reading the line records of the text as it stood before, and then
// the directive layout, when continuation-markers is on outside the
// canonicalize modes. With their properties, shared by the property tests,
// the fuzz target and its replay. Plain functions, no gtest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/settings.hpp"

namespace kelvarine::test {

// Whether the marker and directive-layout steps run under these settings.
bool runs_marker_steps(const Settings& settings);

// The text after the steps, each line keeping its own ending.
std::string run_directive_steps(std::string_view text, const Settings& settings);

// The steps keep the line structure and every literal, the marker step
// changes nothing but blanks and '&' outside literals, and a second run
// changes nothing. The first violation as a sentence, or none.
std::optional<std::string> check_directive_steps(std::string_view text, const Settings& settings);

// What the fuzz target checks of the steps for one input of arbitrary bytes:
// the checks under the defaults, under directive case and delimiter spacing
// off, and in a canonicalize mode. The first violation, or none.
std::optional<std::string> check_directive_steps_input(std::string_view data);

}  // namespace kelvarine::test

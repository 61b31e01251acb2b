// What every transform pass must keep on any text, shared by the pass
// property tests, the fuzz target and the replay of its regressions: each
// pass run alone on the Document of the text keeps one ending entry per line,
// changes only the bytes it is about, reports its outcome truly, and changes
// nothing when run again on its own result; the parenthesis pass keeps the
// bracket balance of every statement. Plain functions, no gtest, so the
// fuzz build links them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.hpp"

namespace kelvarine::test {

// Runs every structure pass (split names, parentheses, separators, "::",
// terminal RETURN, "!$&" blank, END completion, named END) on the text under
// a normalize-only and a canonicalize-only setting and returns a description
// of every broken property. Nothing for a text too large to parse.
std::vector<std::string> check_structure_passes(std::string_view data);

// The text after the structure passes of a mode, in the order the pass
// sequence runs them, each on an analysis of the text as it then stands, with
// modernize-decls and refactor-end on: in normalize-only the "!$&" blank,
// split names, parentheses, named END, separators, "::" and terminal RETURN;
// in canonicalize-only (every line keeping its ending) parentheses, named
// END, separators, "::" and END completion. None for a text too large to parse.
std::optional<std::string> run_structure_steps(std::string_view text, FormatMode mode);

}  // namespace kelvarine::test

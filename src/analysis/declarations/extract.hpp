// The declaration facts of one text: scope records, names by category and by
// scope with their first spellings, USE, IMPORT, access and INCLUDE facts,
// variable, component and parent types, #define names. Reads a SyntaxView and
// its ScopeTree only; never fails. Each segment is tokenized at most once, and
// every chain-dependent value is derived once per scope.
#pragma once

#include <optional>
#include <string_view>

#include "analysis/declarations/facts.hpp"
#include "analysis/scope.hpp"
#include "source/syntax.hpp"

namespace kelvarine {

// Facts with no path, content hash 0 and no included scopes: those belong to
// whoever reads the source and expands its INCLUDE lines.
SourceFacts extract_declaration_facts(const SyntaxView& view, const ScopeTree& tree);

// The NAME of a `#define NAME ...` line; none for any other line.
std::optional<std::string_view> defined_macro_name(std::string_view line);

// What a `#include` line names: the FILE of `#include "FILE"`, which the
// preprocessor looks for beside the including file first, as the INCLUDE
// line's file is found; none for a header it finds only on an include path
// (`<FILE>`, a name it expands, `#include_next`, `#import`).
struct HeaderLine {
    std::optional<std::string_view> beside;
};

// The header of a `#include` line; none for any other line. The directive
// word is matched as cpp matches it, by case.
std::optional<HeaderLine> header_line(std::string_view line);

}  // namespace kelvarine

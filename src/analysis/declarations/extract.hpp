// The declaration facts of one text: scope records, names by category and by
// scope with their first spellings, USE, IMPORT, access and INCLUDE facts,
// variable, component and parent types, #define names. Reads a SyntaxView and
// its ScopeTree only; never fails. Each segment is tokenized at most once, and
// every chain-dependent value is derived once per scope. Also reads those
// facts of a text straight from its bytes, keeping no view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/declarations/facts.hpp"
#include "analysis/scope.hpp"
#include "base/format_error.hpp"
#include "base/result.hpp"
#include "source/syntax.hpp"

namespace kelvarine {

// Facts with no path, content hash 0 and no included scopes: those belong to
// whoever reads the source and expands its INCLUDE lines.
SourceFacts extract_declaration_facts(const SyntaxView& view, const ScopeTree& tree);

// Whether the class of a segment may open, close or divide a scope (a unit,
// interface, type, ASSOCIATE or BLOCK, or CONTAINS): every such class is
// decided by a keyword word, so a segment without one of those keywords
// anywhere in its bytes, in any case, shapes no scope. May answer yes for a
// segment that shapes none.
bool may_shape_scope(std::string_view segment);

// Whether a segment may record facts in an interface body though its first
// word allows none: there every segment is read whole, but only the separate
// module procedure form records more, and only at a SUBROUTINE or FUNCTION
// word. A reader that keeps segments for later drops those that neither
// their first word nor this lets record anything. Answers yes where either
// word begins at any byte, in any case.
bool may_record_facts_in_interface_body(std::string_view segment);

// The facts `extract_declaration_facts` gives for the view and tree of the
// LF text `text`, read at less cost: no view is kept, only the segments that
// `may_shape_scope` are classified (the others would open, close and divide
// no scope), and only the segments that may record facts are kept until the
// tree is whole. Refuses a text as `build_syntax_view` does.
Result<SourceFacts, FormatError> read_declaration_facts(std::string text);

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

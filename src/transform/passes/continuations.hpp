// Continuation markers in one form: a continued line ends with its code, one
// blank and '&' (then whatever followed the '&'), and a continuation line
// loses its optional leading '&'. Relies on the line records of the text's
// analysis (line kind and "!$" flag by line index) and on the source model's
// line scans and tokenizer. Promises: no line is added or removed, and both
// markers stay as written inside a continued string or Hollerith constant and
// where the two lines would join into one token.
#pragma once

#include <span>
#include <vector>
#include <string_view>

#include "source/buffer.hpp"
#include "transform/document.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/roads.hpp"

namespace kelvarine {

// One sweep over the document. `lines` are the line records of the analysis
// of the document's text as it stood before the line-rule step, one per
// document line (that step keeps the line count and the line kinds). Ordinary
// and "!$" lines continue only lines of their own kind; blank, comment and
// preprocessor lines between continuation lines change nothing.
// LinesEdited when some line changed. On the `Shortcuts` road a line without
// '&' that no literal and no continued line reaches is passed over after one
// look (it can neither continue nor be continued), any other plain line
// without '&' only empties its kind's literal state, and a continued line's
// scan also tells what it leaves open and where its comment starts; `Full`
// walks every line, and each line again for those, for the tests that hold
// the two roads alike. `changed`, when given, gets the indices of the lines
// it changed, ascending.
PassOutcome normalize_continuation_markers(Document& document, std::span<const SourceLine> lines,
                                           PassRoad road = PassRoad::Shortcuts,
                                           std::vector<std::size_t>* changed = nullptr);

// Whether re-marking the pair would break a token: `a` ends its code with '&'
// right after a non-blank byte, the next line `b` starts (after its "!$"
// sentinel and whitespace) with '&' right before a non-blank byte, and the
// code of `a` before its '&' joined to that of `b` after its '&' has a token
// across the join (a name, keyword, number, dotted word, "**", "//", "=>", a
// string with a doubled quote, or a kind prefix and its string) or two name
// bytes meeting there (a label and a keyword). A trailing comment on `a`
// changes nothing.
bool continuation_splits_token(std::string_view a, std::string_view b);

}  // namespace kelvarine

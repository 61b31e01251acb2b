// Token tests of the case resolution over one statement's words. Relies on
// the keyword tables of classify/words (the compound and split pairs, each
// defined once there). Pure functions of their arguments; nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvarine {

// The construct word a compact END keyword closes, its blanks removed:
// ENDSUBROUTINE gives "subroutine", ENDBLOCKDATA "blockdata", ENDIF "if",
// ENDTEAM "team". Any letter case; none for a word whose spaced form does not
// begin with "end " (SELECTTYPE, ELSEIF) and for every other word.
std::optional<std::string> end_compound_target(std::string_view word);

}  // namespace kelvarine

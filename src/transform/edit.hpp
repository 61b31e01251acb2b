// Replacements of byte ranges inside one line, collected from several rules
// and applied in one go so that no rule disturbs another's offsets. Relies on
// the line text outliving the list. Promises: an edit outside the line or one
// that changes nothing is never recorded, and an edit overlapping one already
// applied is dropped; applying never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine {

// One replacement in a line.
struct Edit {
    std::string replacement;
    std::uint64_t start = 0;  // byte position in the line
    std::uint64_t end = 0;    // byte position in the line, exclusive
};

// The edits of one line, in the order they were recorded. Create it with the
// line (`EditList{line}`), record edits, apply it once.
struct EditList {
    std::string_view line;  // the line's text, not copied
    std::vector<Edit> edits{};
};

// Records the replacement of bytes [start, end) of the line. Ignored when the
// range is not inside the line or when the bytes already equal `replacement`.
void record_edit(EditList& list, std::uint64_t start, std::uint64_t end, std::string_view replacement);

// The line with the edits applied in start order (stable for equal starts).
// An edit that starts before the end of one already applied is skipped.
std::string apply_edits(EditList list);

// The same line written into `out` (whatever it held goes; it must not be
// the line the list views), sorting the list's own edits: a caller that
// walks many lines reuses both rooms.
void apply_edits_into(EditList& list, std::string& out);

}  // namespace kelvarine

/*
 * Splices the recorded byte-range replacements into a new string, copying the untouched bytes
 * between them with a cursor that only moves forward.
 */
#include "transform/edit.hpp"

#include <algorithm>

namespace kelvarine {

void record_edit(EditList& list, std::uint64_t start, std::uint64_t end, std::string_view replacement) {
    if (start > end || end > list.line.size()) return;
    if (list.line.substr(start, end - start) == replacement) return;
    list.edits.push_back(Edit{std::string(replacement), start, end});
}

std::string apply_edits(EditList list) {
    std::string out;
    apply_edits_into(list, out);
    return out;
}

void apply_edits_into(EditList& list, std::string& out) {
    const std::string_view line = list.line;
    const auto by_start = [](const Edit& a, const Edit& b) { return a.start < b.start; };
    // Rules mostly record their edits left to right: the sort, and the room
    // it takes, are then not needed.
    if (!std::is_sorted(list.edits.begin(), list.edits.end(), by_start)) {
        std::stable_sort(list.edits.begin(), list.edits.end(), by_start);
    }
    out.clear();
    out.reserve(line.size() + 16);
    std::uint64_t cursor = 0;
    for (const Edit& edit : list.edits) {
        // Overlap test: with edits [2,5) and [4,6), the second starts at 4, which is below the
        // cursor of 5, so it is dropped. Two insertions at 3 are both applied, in the order they
        // were recorded, because 3 is not below 3.
        if (edit.start < cursor) continue;
        out.append(line.substr(cursor, edit.start - cursor));
        out.append(edit.replacement);
        cursor = edit.end;
    }
    // Copies the bytes after the last applied edit; for an empty list this is the whole line.
    out.append(line.substr(cursor));
}

}  // namespace kelvarine

#include "transform/edit.hpp"

#include <algorithm>

namespace kelvarine {

void record_edit(EditList& list, std::uint64_t start, std::uint64_t end, std::string_view replacement) {
    if (start > end || end > list.line.size()) return;
    if (list.line.substr(start, end - start) == replacement) return;
    list.edits.push_back(Edit{std::string(replacement), start, end});
}

std::string apply_edits(EditList list) {
    const std::string_view line = list.line;
    if (list.edits.empty()) return std::string(line);
    if (list.edits.size() > 1) {
        std::stable_sort(list.edits.begin(), list.edits.end(),
                         [](const Edit& a, const Edit& b) { return a.start < b.start; });
    }
    std::string out;
    out.reserve(line.size() + 16);
    std::uint64_t cursor = 0;
    for (const Edit& edit : list.edits) {
        if (edit.start < cursor) continue;
        out.append(line.substr(cursor, edit.start - cursor));
        out.append(edit.replacement);
        cursor = edit.end;
    }
    out.append(line.substr(cursor));
    return out;
}

}  // namespace kelvarine

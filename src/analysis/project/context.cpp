#include "analysis/project/context.hpp"

namespace kelvarine {

std::string lowercase_name(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

void record_spelling(NameTable& table, std::string_view name) {
    if (name.empty()) return;
    auto [entry, inserted] = table.try_emplace(lowercase_name(name));
    SpellingState& state = entry->second;
    if (inserted) {
        state = SpellingState{SpellingKind::Known, std::string(name)};
        return;
    }
    switch (state.kind) {
        case SpellingKind::Reserved:
            state = SpellingState{SpellingKind::Known, std::string(name)};
            return;
        case SpellingKind::Known:
            if (state.spelling != name) state = SpellingState{SpellingKind::Ambiguous, {}};
            return;
        case SpellingKind::Ambiguous:
            return;
    }
}

ProjectContext new_project_context() { return ProjectContext{}; }

}  // namespace kelvarine

#include "analysis/project/context.hpp"

#include "base/ascii.hpp"

namespace kelvarine {

void record_spelling(NameTable& table, std::string_view name) {
    if (name.empty()) return;
    auto [entry, inserted] = table.try_emplace(fold_ascii(name));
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

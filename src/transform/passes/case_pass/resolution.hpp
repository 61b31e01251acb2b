// The three-state answers of the case lookups (Unset, Known with the origin
// of its declaration, Ambiguous) and their one merge rule. Plain values that
// every case-pass module hands around; nothing here fails or keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kelvarine {

// ---- Answers ----

struct Unset {
    bool operator==(const Unset&) const = default;
};
struct Ambiguous {
    bool operator==(const Ambiguous&) const = default;
};

// Where a Known value was declared: two declarations with the same spelling
// are still two declarations.
struct LocalScopeOrigin {
    std::uint64_t scope_key = 0;  // the key of a ScopeFacts of the current source's facts

    bool operator==(const LocalScopeOrigin&) const = default;
};
struct ModuleOrigin {
    std::string module;  // folded

    bool operator==(const ModuleOrigin&) const = default;
};
struct SubmoduleOrigin {
    std::string ancestor;  // folded
    std::string name;      // folded

    bool operator==(const SubmoduleOrigin&) const = default;
};
using SpellingOrigin = std::variant<LocalScopeOrigin, ModuleOrigin, SubmoduleOrigin>;

// One consistent answer: a spelling as written at its declaration (or a
// folded type name, where the caller stores that) and its origin.
struct Known {
    std::string spelling;
    SpellingOrigin origin;

    bool operator==(const Known&) const = default;  // the same as `resolution_eq`
};
using Resolution = std::variant<Unset, Known, Ambiguous>;

// A spelling without an origin: the answer of the name and type-name walks.
struct KnownSpelling {
    std::string spelling;

    bool operator==(const KnownSpelling&) const = default;
};
using SpellingCandidate = std::variant<Unset, KnownSpelling, Ambiguous>;

// Equal origins (same alternative, equal payloads) and byte-equal spellings.
bool resolution_eq(const Known& a, const Known& b);

// Folds `incoming` into `target`: Ambiguous absorbs everything, Unset takes
// the other value, two Known values stay only when equal. Folding a list from
// Unset gives the same value in any order.
void merge_resolution(Resolution& target, Resolution incoming);
// The same rule, spellings compared byte for byte.
void merge_spelling_candidate(SpellingCandidate& target, SpellingCandidate incoming);

}  // namespace kelvarine

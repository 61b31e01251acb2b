// The project context of a run and the name tables it is made of: every
// table is keyed by the name folded to ASCII lower case and remembers the
// first spelling (a second, different spelling makes the name ambiguous for
// good). Built on the run's main thread, then shared read-only by every
// formatting worker. Today a context holds the `define` macro names only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvarine {

enum class SpellingKind : std::uint8_t {
    Known,      // every spelling recorded so far was `spelling`
    Ambiguous,  // two different spellings were recorded; final
    Reserved,   // the name belongs to the table's category, no spelling yet
};

// The value a name table holds for one folded name.
struct SpellingState {
    SpellingKind kind = SpellingKind::Reserved;
    std::string spelling;  // Known only: the bytes as first written

    bool operator==(const SpellingState&) const = default;
};

// Folded name (ASCII 'A'-'Z' lowered, every other byte kept) to its state.
using NameTable = std::unordered_map<std::string, SpellingState>;

// Records a written name: an absent or Reserved entry takes the spelling, the
// same spelling keeps it, a different one makes it Ambiguous; an empty name is
// ignored. Never fails.
void record_spelling(NameTable& table, std::string_view name);

// The declaration facts of one source. The declaration analysis fills in the
// name tables, scope records, INCLUDE list and content hash; until it exists
// no source is analysed, so no record of this type is ever made by a run.
struct SourceFacts {
    std::optional<std::string> path;  // lexically normalised source path; none for an unnamed text
    NameTable macro_names;            // NAME of every #define line
    std::uint64_t content_hash = 0;   // 64-bit FNV-1a of the text bytes

    bool operator==(const SourceFacts&) const = default;
};

// The united facts of the project sources. The unions of the declaration
// tables and the path registry join this record with the declaration
// analysis; `macro_names` and `has_project` are what a run fills today.
struct ProjectContext {
    std::vector<std::string> sources;  // normalised path of every added source, in the order added
    NameTable macro_names;             // `define` names and, with a project, its #define names
    bool has_project = false;          // the context was filled from the project's sources
};

// No sources, every table empty, `has_project` clear.
ProjectContext new_project_context();

}  // namespace kelvarine

// The sources one file's case resolution can reach. Formatting a single file
// inside a large project needs the facts of only those sources whose entries
// can answer one of that file's lookups; the others are never consulted, or
// could only answer with the spelling the word has everywhere anyway.
//
// A cheap index of every source (its statements' words, the modules,
// submodules, derived types and macros it defines, the names it declares,
// its INCLUDE and #include files) is enough to decide which:
// - a source that defines a module, submodule, derived type or macro whose
//   name is a word of a reached source (USE walks, submodule parents, type
//   members and parents, macro protection are keyed by those names);
// - the submodules of a module a reached source defines;
// - the files a reached source includes;
// - for a word of the target written in two spellings somewhere in the
//   project, every source that may declare it outside a procedure (the
//   project-wide names), or anywhere when it stands where a unit's name does
//   (after END, a unit keyword or USE: the project's names of all kinds);
// - for a word of the target written before '%', every source that may
//   declare it outside a procedure (the project's entity types name its
//   derived type, and so the spelling of the components after it).
// Only the target's words are respelled, and a word with one spelling in the
// whole project keeps it whatever a project table answers, so no other
// source is needed for it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelvarine {

struct ReachableSource {
    std::string_view path;  // as the project context registers it (normalised there)
    std::string_view text;
};

// The positions in `project` whose facts a context must hold so that every
// lookup made while formatting `target_text` (the text of the file at
// `target_path`, saved or not) answers as the whole project's context would;
// ascending. None when that cannot be told cheaply: the whole project is
// needed. Scans on `threads` threads (at least one).
std::optional<std::vector<std::size_t>> reachable_sources(std::span<const ReachableSource> project,
                                                         std::string_view target_path, std::string_view target_text,
                                                         std::size_t threads = 1);

}  // namespace kelvarine

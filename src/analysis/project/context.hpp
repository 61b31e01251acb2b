// The project context of a run: the declaration facts of every project source
// united. Built on the run's main thread, then shared read-only by every
// formatting worker. Today a context holds the `define` macro names only; the
// name tables and facts records it unites live in analysis/declarations/facts.
#pragma once

#include <string>
#include <vector>

#include "analysis/declarations/facts.hpp"

namespace kelvarine {

// The united facts of the project sources. The unions of the declaration
// tables and the path registry join this record with the project facts of a
// run; `macro_names` and `has_project` are what a run fills today.
struct ProjectContext {
    std::vector<std::string> sources;  // normalised path of every added source, in the order added
    NameTable macro_names;             // `define` names and, with a project, its #define names
    bool has_project = false;          // the context was filled from the project's sources
};

// No sources, every table empty, `has_project` clear.
ProjectContext new_project_context();

}  // namespace kelvarine

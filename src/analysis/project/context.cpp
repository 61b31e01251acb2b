#include "analysis/project/context.hpp"

namespace kelvarine {

ProjectContext new_project_context() { return ProjectContext{}; }

}  // namespace kelvarine

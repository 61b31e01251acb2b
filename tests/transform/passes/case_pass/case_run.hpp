// Running the case step over texts of a small in-memory project: each file's
// facts and the project context built as the run builds them, then the
// scoped case step over one file's Document, as the pass sequence runs it.
// Test code only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_checks.hpp"
#include "transform/document.hpp"
#include "transform/passes/case_pass/project_fixture.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/scoped_case.hpp"

namespace kelvarine::test {

inline constexpr std::string_view kCaseRunDir = "/nonexistent/case_run";

// The project of the files (an INCLUDE line finds nothing).
inline FixtureProject case_run_project(const std::vector<FixtureFile>& files, bool isolated = false,
                                       const std::vector<std::string>& defines = {}) {
    FixtureProject project = build_fixture_project(std::string(kCaseRunDir), files);
    for (const std::string& name : defines) record_spelling(project.context.macro_names, name);
    project.context.has_project = !isolated;
    return project;
}

// The file of that name in the project, through the case step.
inline std::string case_steps_output(const FixtureProject& project, std::string_view name) {
    const FixtureSource& source = project.source(name);
    return run_case_steps(source.text, *source.facts, project.context).text;
}

}  // namespace kelvarine::test

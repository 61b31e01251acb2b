// What scripts/ensure-deps.sh asks for, by build: the release program needs
// no GoogleTest and no gfortran, the test build needs both. The script runs
// with a search path of chosen tools and an `id` that answers an ordinary
// user, so it only names what is missing and never installs.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

// The first `name` on the search path; empty when there is none.
std::string on_search_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path == nullptr ? "" : path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const std::string candidate = directory + "/" + name;
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

struct ScriptEnd {
    int status = -1;
    std::string err;
};

// Runs the script for `build` with a search path holding only `tools` (taken
// from the real search path) and an `id` that answers 1000.
ScriptEnd ensure_deps(const std::string& build, const std::vector<std::string>& tools) {
    test::ScratchDir dir;
    dir.make_dir("bin");
    dir.write("bin/id", "#!/bin/sh\necho 1000\n", 0755);
    for (const std::string& tool : tools) {
        const std::string real = on_search_path(tool);
        if (real.empty()) ADD_FAILURE() << tool << " is not on the search path";
        dir.make_link(real, "bin/" + tool);
    }
    const std::string script = test::test_dir() + "/../scripts/ensure-deps.sh";
    const std::string command = "PATH='" + (dir / "bin") + "' /bin/sh '" + script + "' " + build + " >/dev/null 2>'" +
                                (dir / "err") + "'";
    const int raw = std::system(command.c_str());
    std::ifstream err_file(dir / "err");
    std::stringstream err;
    err << err_file.rdbuf();
    return ScriptEnd{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err.str()};
}

TEST(EnsureDeps, TheReleaseBuildAsksForNeitherGoogleTestNorGfortran) {
    const std::vector<std::string> without_gfortran = {"cmake", "g++", "make", "git"};
    const ScriptEnd release = ensure_deps("release", without_gfortran);
    EXPECT_EQ(release.status, 0) << release.err;
    EXPECT_EQ(release.err, "");

    const ScriptEnd without_cmake = ensure_deps("release", {"g++", "make", "git"});
    EXPECT_EQ(without_cmake.status, 1);
    EXPECT_NE(without_cmake.err.find("missing packages: cmake\n"), std::string::npos) << without_cmake.err;

    const ScriptEnd tests = ensure_deps("test", without_gfortran);
    EXPECT_EQ(tests.status, 1);
    EXPECT_NE(tests.err.find(" gfortran\n"), std::string::npos) << tests.err;
}

TEST(EnsureDeps, AnUnknownBuildIsAUsageError) {
    const ScriptEnd unknown = ensure_deps("demo", {});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "usage: ensure-deps.sh release|test\n");
}

}  // namespace
}  // namespace kelvarine

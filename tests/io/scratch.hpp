// Set-up helpers of the run-driver tests: files, Git checkouts, the
// environment and the working directory for one scope. Test code only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine::test {

// Writes `text` to `path`, making the parent directories.
inline void write_text(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Runs a shell command line for test set-up; throws when it fails.
inline void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// Sets or clears an environment variable for one scope.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> saved;
    ScopedEnv(std::string variable, const std::optional<std::string>& value) : name(std::move(variable)) {
        if (const char* old = std::getenv(name.c_str())) saved = old;
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (saved) {
            ::setenv(name.c_str(), saved->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
};

// Works in `directory` for one scope.
struct ScopedCwd {
    std::string saved;
    explicit ScopedCwd(const std::string& directory) : saved(std::filesystem::current_path().string()) {
        std::filesystem::current_path(directory);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
    ~ScopedCwd() { std::filesystem::current_path(saved); }
};

// Single-quoted for a POSIX shell.
inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// `git` with a fixed identity and no user or system configuration.
inline std::string git_command(const std::string& directory) {
    return "env -u GIT_DIR -u GIT_WORK_TREE -u GIT_INDEX_FILE -u GIT_COMMON_DIR GIT_CONFIG_NOSYSTEM=1 "
           "HOME=/nonexistent git -C " +
           shell_quote(directory) + " -c user.name=test -c user.email=test@example.com -c init.defaultBranch=main";
}

// The run fixtures: a program without indentation, the same indented, and a
// fixed-form source whose suffix says free form.
inline const std::string& unindented() {
    static const std::string text = read_fixture("run/unindented.f90");
    return text;
}
inline const std::string& indented() {
    static const std::string text = read_fixture("run/indented.f90");
    return text;
}
inline const std::string& fixed_form() {
    static const std::string text = read_fixture("run/fixed_form.f90");
    return text;
}

}  // namespace kelvarine::test

// The git child: runs git with a fixed argument list and captures what it
// prints, asks it for the checkout's top level and for the tracked sources.
// Relies on git being on the search path; git never sees a shell, standard
// input, or the GIT_DIR-style variables of our environment. Paths are bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"

namespace kelvarine {

// What one git run left behind.
struct GitOutput {
    int status = 0;           // exit code; -1 when git was ended by a signal
    std::string stdout_bytes;  // everything git wrote to standard output
    std::string stderr_bytes;  // everything git wrote to standard error
};

// Runs "git <arguments>" in `directory` and waits for it. Fails only when git
// cannot be started or waited for; a non-zero exit is in the output.
Result<GitOutput, IoError> run_git(const std::vector<std::string>& arguments, const std::string& directory);

// The canonical top level of the checkout holding `directory`, or none when
// the directory lies in no checkout.
Result<std::optional<std::string>, IoError> git_toplevel(const std::string& directory);

// The tracked free-form sources under `root` as root-joined paths in path
// order. Tracked symbolic links, and files whose directories are symbolic
// links now, are left out: following one could rewrite a file outside the
// checkout.
Result<std::vector<std::string>, IoError> git_ls_files(const std::string& root, bool recurse_submodules);
Result<std::vector<std::string>, IoError> git_ls_files_with_submodules(const std::string& root);
Result<std::vector<std::string>, IoError> git_ls_files_without_submodules(const std::string& root);

}  // namespace kelvarine

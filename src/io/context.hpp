// Turns the paths a user wrote into checked run paths: targets, the
// --stdin-filename value and context directories. Only asks the file system
// for real paths and statuses (realpath, stat, lstat); reads no contents and
// creates nothing. Refusals are RunError values whose texts are shown as is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/mod.hpp"
#include "io/result.hpp"

namespace kelvarine {

// An absolute path, or a relative one that exists from the current
// directory, as given; else base/path when that exists; else the path as
// given. Never fails: a failed status query counts as a missing path.
std::string resolve_input_path(std::string_view path, std::optional<std::string_view> base);

// The --stdin-filename value, joined to `base` (the current directory) when
// relative, made canonical: an existing regular file's real path, or the
// real path of an existing parent directory joined with the file name.
Result<std::string, RunError> resolve_stdin_filename(std::string_view name, std::string_view base);

// One context directory: `path` as written, `base` the directory of the
// configuration file it came from (none from the command line). Returns its
// canonical path, checked to be a directory inside `checkout_root` when given.
Result<std::string, RunError> check_context_path(std::string_view path, std::optional<std::string_view> base,
                                                 std::optional<std::string_view> checkout_root,
                                                 std::string_view current_dir);

// check_context_path for each entry in order (any records with `path` and an
// optional `base`); the first refusal ends the check and is returned alone.
template <class ContextPaths>
Result<std::vector<std::string>, RunError> check_context_paths(const ContextPaths& entries,
                                                              std::optional<std::string_view> checkout_root,
                                                              std::string_view current_dir) {
    std::vector<std::string> dirs;
    for (const auto& entry : entries) {
        std::optional<std::string_view> base;
        if (entry.base) base = std::string_view(*entry.base);
        auto dir = check_context_path(entry.path, base, checkout_root, current_dir);
        if (!dir) return fail(std::move(dir).error());
        dirs.push_back(std::move(dir).value());
    }
    return dirs;
}

}  // namespace kelvarine

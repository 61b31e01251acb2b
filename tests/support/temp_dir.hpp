// A scratch directory for tests that touch the file system: created fresh
// under /tmp, removed with everything in it when the object goes away.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvarine::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory as created, and with symbolic links resolved (/tmp may be one).
    const std::string& path() const { return path_; }
    const std::string& real_path() const { return real_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Each returns the full path; parent directories must exist.
    std::string write_file(const std::string& rel, const std::string& bytes, mode_t mode = 0644) const;
    std::string make_dir(const std::string& rel) const;
    std::string make_link(const std::string& target, const std::string& rel) const;

    // Names directly inside `rel` ("" for the directory itself), sorted.
    std::vector<std::string> entries(const std::string& rel = "") const;

private:
    std::string path_;
    std::string real_;
};

}  // namespace kelvarine::test

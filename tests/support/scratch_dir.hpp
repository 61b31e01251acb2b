// The one scratch directory of the tests: made fresh under /tmp, removed with
// everything in it when the object goes away. Paths are handed out through
// the directory's resolved form (realpath), which is how the run driver and
// the configuration reader report paths. Test code only; set-up failures throw.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvarine::test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory with symbolic links resolved (/tmp may be one), and as created.
    const std::string& path() const { return real_; }
    const std::string& created_path() const { return created_; }
    // `path()`, a '/' and `rest`; `rest` empty gives `path()`.
    std::string operator/(std::string_view rest) const;

    // Each returns the full path and makes the missing parent directories.
    std::string write(const std::string& rel, const std::string& bytes, mode_t mode = 0644) const;
    std::string make_dir(const std::string& rel) const;
    std::string make_link(const std::string& target, const std::string& rel) const;

    // Names directly inside `rel` ("" for the directory itself), sorted.
    std::vector<std::string> entries(const std::string& rel = "") const;

private:
    std::string created_;
    std::string real_;
};

}  // namespace kelvarine::test

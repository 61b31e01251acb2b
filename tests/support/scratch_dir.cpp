/*
 * Makes a unique directory from a mkdtemp pattern under /tmp and keeps both the created path and
 * its realpath; every path it returns is built from the resolved one. Writing, linking and making
 * directories first create any missing parents, and a failure throws std::runtime_error. The
 * destructor walks the tree depth first and removes every entry.
 */
#include "support/scratch_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kelvarine::test {
namespace {

// ::remove deletes both files and directories, which works because the depth-first walk reaches
// each directory after its contents. A nonzero return ends nftw's walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void make_parents(const std::string& full) {
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
}

}  // namespace

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/kelvarine-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the created name.
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    created_ = pattern;
    char resolved[PATH_MAX];
    // Resolved because /tmp may be a symbolic link, and the paths handed out must match the
    // resolved form.
    if (::realpath(created_.c_str(), resolved) == nullptr) throw std::runtime_error("realpath failed");
    real_ = resolved;
}

ScratchDir::~ScratchDir() {
    // Depth first, without following links, so a link to elsewhere is removed, not its target.
    ::nftw(real_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ScratchDir::operator/(std::string_view rest) const {
    if (rest.empty()) return real_;
    return real_ + "/" + std::string(rest);
}

std::string ScratchDir::write(const std::string& rel, const std::string& bytes, mode_t mode) const {
    const std::string full = *this / rel;
    make_parents(full);
    // fchmod below sets `mode` exactly, since the umask applies to open's mode argument but not to
    // fchmod.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + full);
    std::size_t done = 0;
    // write may write fewer bytes than asked, so the loop continues from `done`. A zero or
    // negative return stops it, and the shortfall is thrown only after the descriptor is closed.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, mode);
    ::close(fd);
    if (done != bytes.size()) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string ScratchDir::make_dir(const std::string& rel) const {
    const std::string full = *this / rel;
    std::error_code error;
    std::filesystem::create_directories(full, error);
    // Also throws when the path already exists but is not a directory.
    if (error || !std::filesystem::is_directory(full)) throw std::runtime_error("cannot create directory " + full);
    return full;
}

std::string ScratchDir::make_link(const std::string& target, const std::string& rel) const {
    const std::string full = *this / rel;
    make_parents(full);
    // The target is stored as given, not resolved, so it may be relative or point nowhere.
    if (::symlink(target.c_str(), full.c_str()) != 0) throw std::runtime_error("cannot link " + full);
    return full;
}

std::vector<std::string> ScratchDir::entries(const std::string& rel) const {
    std::vector<std::string> names;
    const std::string dir = *this / rel;
    DIR* d = ::opendir(dir.c_str());
    // A missing or unreadable directory gives an empty list, not an exception.
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir returns entries in no set order; sorting keeps comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kelvarine::test

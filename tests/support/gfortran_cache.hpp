// The gfortran judge's memory: what one gfortran call gave, kept on disk under
// a hash of everything the call depends on (gfortran's version, its options,
// the names and bytes of the files it reads), so a text judged by one test is
// not compiled again by another, in this process or in any other of the same
// test run. An entry holds its whole key and is used only when the key is
// equal, so a hash collision or a damaged entry costs a compile, never a
// verdict. Entries are written under a temporary name and renamed into place:
// processes running side by side read either a whole entry or none. Keeps
// gfortran's raw output; masking is the judge's business. Test code only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvarine::test {

// What one gfortran call left behind.
struct GfortranCall {
    bool accepted = false;  // gfortran exited with status 0
    std::string log;        // what it printed, standard output and error
    std::vector<std::pair<std::string, std::string>> dumps;  // tree dump files by name, sorted

    bool operator==(const GfortranCall&) const = default;
};

class GfortranCache {
public:
    // Keeps its entries in `directory` (made when missing); an empty one keeps nothing.
    explicit GfortranCache(std::string directory);

    // The call stored under `key`, if an entry with exactly that key is there.
    std::optional<GfortranCall> find(std::string_view key) const;
    // Stores the call under `key`; a failure to write only loses the entry.
    void store(std::string_view key, const GfortranCall& call) const;

    // The path of the entry for `key` (its hash as the name).
    std::string entry_path(std::string_view key) const;

private:
    std::string directory_;
};

// The cache of this build's test run (a folder in the build tree).
const GfortranCache& shared_gfortran_cache();

}  // namespace kelvarine::test

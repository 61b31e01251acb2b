/*
 * Returns paths fixed at build time through the KELVARINE_* macros; only the gfortran cache folder
 * can be replaced at run time, through its environment variable.
 */
#include "support/test_paths.hpp"

#include <cstdlib>

namespace kelvarine::test {

std::string test_dir() { return KELVARINE_TEST_DIR; }
std::string fixture_path(const std::string& name) { return test_dir() + "/fixtures/" + name; }
std::string kelvarine_binary() { return KELVARINE_BINARY; }
std::string gfortran_cache_dir() {
    if (const char* chosen = std::getenv("KELVARINE_GFORTRAN_CACHE")) return chosen;
    return KELVARINE_GFORTRAN_CACHE;
}

}  // namespace kelvarine::test

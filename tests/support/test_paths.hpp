// Where the test suite finds its fixtures and the built program. The paths
// are compiled into test_paths.cpp alone, so that no other test object
// depends on where the checkout lies and a compiler cache can share them.
#pragma once

#include <string>

namespace kelvarine::test {

std::string test_dir();
std::string fixture_path(const std::string& name);
std::string kelvarine_binary();
// Where the gfortran judge keeps its verdicts: a folder in the build tree,
// or what KELVARINE_GFORTRAN_CACHE names (empty: nothing is kept).
std::string gfortran_cache_dir();

}  // namespace kelvarine::test

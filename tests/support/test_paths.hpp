// Where the test suite finds its fixtures and the built program.
#pragma once

#include <string>

namespace kelvarine::test {

inline std::string test_dir() { return KELVARINE_TEST_DIR; }
inline std::string fixture_path(const std::string& name) { return test_dir() + "/fixtures/" + name; }
inline std::string kelvarine_binary() { return KELVARINE_BINARY; }

}  // namespace kelvarine::test

#include "support/test_paths.hpp"

namespace kelvarine::test {

std::string test_dir() { return KELVARINE_TEST_DIR; }
std::string fixture_path(const std::string& name) { return test_dir() + "/fixtures/" + name; }
std::string kelvarine_binary() { return KELVARINE_BINARY; }

}  // namespace kelvarine::test

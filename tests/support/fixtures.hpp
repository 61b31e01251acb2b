// Small helpers shared by the tests: reading fixture files as raw bytes.
#pragma once

#include <string>

namespace kelvarine::test {

// The whole file as bytes; throws (test code only) when it cannot be read.
std::string read_file(const std::string& path);
// A file under tests/fixtures/.
std::string read_fixture(const std::string& name);

}  // namespace kelvarine::test

/*
 * Reads test files whole in binary mode, so CR LF and other bytes arrive unchanged; read_fixture
 * resolves the name through fixture_path first.
 */
#include "support/fixtures.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/test_paths.hpp"

namespace kelvarine::test {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test file " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_fixture(const std::string& name) { return read_file(fixture_path(name)); }

}  // namespace kelvarine::test

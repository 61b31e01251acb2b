// Seeded draws for the tests that generate projects: a fixed engine, so a
// failing seed reproduces on every machine.
#pragma once

#include <cstddef>
#include <random>

namespace kelvarine::test {

using Random = std::mt19937;

// One of `count` (at least 1) places, uniformly.
inline std::size_t pick(Random& random, std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

// True `percent` times in a hundred.
inline bool chance(Random& random, int percent) { return static_cast<int>(pick(random, 100)) < percent; }

}  // namespace kelvarine::test

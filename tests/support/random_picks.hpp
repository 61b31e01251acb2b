// Seeded draws for the tests that generate projects: a fixed engine, so a
// failing seed reproduces on every machine.
#pragma once

#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace kelvarine::test {

using Random = std::mt19937;

// One of `count` (at least 1) places, uniformly.
inline std::size_t pick(Random& random, std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

// True `percent` times in a hundred.
inline bool chance(Random& random, int percent) { return static_cast<int>(pick(random, 100)) < percent; }

// Up to `most` of `pieces` (at least one), each drawn anew, end to end.
inline std::string joined_pieces(Random& random, std::span<const std::string_view> pieces, std::size_t most) {
    const std::size_t count = std::uniform_int_distribution<std::size_t>(0, most)(random);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pieces[pick(random, pieces.size())];
    return text;
}

}  // namespace kelvarine::test

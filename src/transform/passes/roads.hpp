// The two roads of a small pass: `Shortcuts` passes over the lines or
// statements one cheap look shows it would leave as they are; `Full` walks
// every one, and is kept for the tests that hold the two roads alike.
#pragma once

#include <cstdint>

namespace kelvarine {

enum class PassRoad : std::uint8_t { Shortcuts, Full };

}  // namespace kelvarine

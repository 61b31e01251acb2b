// The line wrapper's results remembered by their arguments, for a run that
// wraps the same statement text at the same place more than once: the rewrap
// settlement rewraps the statements its stages broke and breaks them again in
// the next stage. The wrapper reads nothing but its arguments, so the result
// remembered for equal arguments is the one it would give again. Not shared
// between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "format/wrapping.hpp"

namespace kelvarine {

class WrapMemo {
public:
    // wrap_line(text, first_indentation, continuation_indentation, width, align),
    // worked out on the first ask.
    const WrapResult& wrap(std::string_view text, std::uint64_t first_indentation,
                           std::uint64_t continuation_indentation, std::uint64_t width, bool align);

    // How many distinct argument lists it holds.
    std::size_t size() const { return results_.size(); }

private:
    struct Key {
        std::string text;
        std::uint64_t first_indentation = 0;
        std::uint64_t continuation_indentation = 0;
        std::uint64_t width = 0;
        bool align = false;

        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    std::unordered_map<Key, WrapResult, KeyHash> results_;
};

// wrap_line through `memo` when there is one, else wrap_line itself.
WrapResult wrap_line_through(WrapMemo* memo, std::string_view text, std::uint64_t first_indentation,
                             std::uint64_t continuation_indentation, std::uint64_t width, bool align);

}  // namespace kelvarine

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

    // As wrap, but a result that does not break the text (it fits, or the
    // wrapper declines it) is worked out afresh and not kept.
    WrapResult wrap_keeping_breaks(std::string_view text, std::uint64_t first_indentation,
                                   std::uint64_t continuation_indentation, std::uint64_t width, bool align);

    // How many distinct argument lists it holds.
    std::size_t size() const { return results_.size(); }

private:
    // Where an ask places its text.
    struct Placement {
        std::uint64_t first_indentation = 0;
        std::uint64_t continuation_indentation = 0;
        std::uint64_t width = 0;
        bool align = false;

        bool operator==(const Placement&) const = default;
    };
    // The arguments of one ask; `Key` holds its own copy of the text, taken
    // only when the ask is new.
    struct Arguments {
        std::string_view text;
        Placement placement;

        bool operator==(const Arguments&) const = default;
    };
    struct Key {
        std::string text;
        Placement placement;

        Arguments arguments() const { return Arguments{text, placement}; }
    };
    // Looks a key up by the arguments of an ask, without copying its text.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const Arguments& arguments) const;
        std::size_t operator()(const Key& key) const { return (*this)(key.arguments()); }
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const { return a.arguments() == b.arguments(); }
        bool operator()(const Arguments& a, const Key& b) const { return a == b.arguments(); }
        bool operator()(const Key& a, const Arguments& b) const { return a.arguments() == b; }
    };
    std::unordered_map<Key, WrapResult, KeyHash, KeyEqual> results_;
};

// What a memo keeps of the results it works out.
enum class WrapKeep : std::uint8_t {
    Every,   // WrapMemo::wrap
    Breaks,  // WrapMemo::wrap_keeping_breaks
};

// wrap_line through `memo` when there is one, keeping what `keep` says,
// else wrap_line itself.
WrapResult wrap_line_through(WrapMemo* memo, std::string_view text, std::uint64_t first_indentation,
                             std::uint64_t continuation_indentation, std::uint64_t width, bool align,
                             WrapKeep keep = WrapKeep::Every);

}  // namespace kelvarine

/*
 * Remembers wrap_line results by text and placement; lookups pass the text as a view through the
 * transparent hash and equality, and only a new ask copies it into a stored key. wrap_line_through
 * calls wrap_line directly or goes through one of the memo's two keeping rules.
 */
#include "format/wrapping_memo.hpp"

#include <functional>
#include <utility>
#include <variant>

namespace kelvarine {

std::size_t WrapMemo::KeyHash::operator()(const Arguments& arguments) const {
    const Placement& placement = arguments.placement;
    std::size_t hash = std::hash<std::string_view>{}(arguments.text);
    for (const std::uint64_t value : {placement.first_indentation, placement.continuation_indentation, placement.width,
                                      static_cast<std::uint64_t>(placement.align)}) {
        // Folds each placement field into the text's hash in turn, so the same text at another
        // indentation, width or alignment usually gets a different hash.
        hash ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    }
    return hash;
}

const WrapResult& WrapMemo::wrap(std::string_view text, std::uint64_t first_indentation,
                                 std::uint64_t continuation_indentation, std::uint64_t width, bool align) {
    const Placement placement{first_indentation, continuation_indentation, width, align};
    if (const auto found = results_.find(Arguments{text, placement}); found != results_.end()) return found->second;
    WrapResult result = wrap_line(text, first_indentation, continuation_indentation, width, align);
    Key key{std::string(text), placement};
    // The returned reference points into a map node, which stays put across rehashing and is never
    // erased, so it lasts as long as the memo.
    return results_.emplace(std::move(key), std::move(result)).first->second;
}

WrapResult WrapMemo::wrap_keeping_breaks(std::string_view text, std::uint64_t first_indentation,
                                         std::uint64_t continuation_indentation, std::uint64_t width, bool align) {
    const Placement placement{first_indentation, continuation_indentation, width, align};
    // A hit may be a Fits or declined verdict that wrap stored earlier; it is returned as a copy
    // like any other.
    if (const auto found = results_.find(Arguments{text, placement}); found != results_.end()) return found->second;
    WrapResult result = wrap_line(text, first_indentation, continuation_indentation, width, align);
    if (std::holds_alternative<WrapPieces>(result)) results_.emplace(Key{std::string(text), placement}, result);
    return result;
}

WrapResult wrap_line_through(WrapMemo* memo, std::string_view text, std::uint64_t first_indentation,
                             std::uint64_t continuation_indentation, std::uint64_t width, bool align, WrapKeep keep) {
    if (memo == nullptr) return wrap_line(text, first_indentation, continuation_indentation, width, align);
    if (keep == WrapKeep::Breaks) {
        return memo->wrap_keeping_breaks(text, first_indentation, continuation_indentation, width, align);
    }
    return memo->wrap(text, first_indentation, continuation_indentation, width, align);
}

}  // namespace kelvarine

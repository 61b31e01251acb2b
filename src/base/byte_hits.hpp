// The positions of a text whose bytes, each with its 0x20 bit set, equal one
// of a few given bytes: a letter in either case, or a punctuation byte (which
// has the bit already). Relies on nothing but the standard library and, where
// the machine has them, its sixteen-byte compares. Promises: positions come
// in order, each once, none outside the text; a byte that only its 0x20 bit
// makes equal (a control byte for punctuation) comes too, so a caller tests
// the byte it is handed. Never reads outside the text.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvarine {

// Calls `hit(position)` for each position at or after `from` whose byte,
// its 0x20 bit set, is one of `wanted`, until a call returns true; returns
// whether one did. The searches of the classifier and the view ask each
// statement for a few rare bytes: where sixteen bytes are compared at once,
// a statement of a few dozen bytes is looked at in two or three steps, and
// no library search is started once for each byte sought.
template <std::size_t N, class Hit>
bool any_byte_hit(std::string_view text, std::size_t from, const std::array<char, N>& wanted, Hit&& hit) {
    static_assert(N > 0);
    const std::size_t size = text.size();
#if defined(__SSE2__)
    constexpr std::size_t kBlock = 16;
    if (size >= kBlock) {
        const auto hits_in = [&](std::size_t at) {
            const __m128i bytes = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at)),
                                               _mm_set1_epi8(0x20));
            __m128i equal = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted[0]));
            for (std::size_t k = 1; k < N; ++k) {
                equal = _mm_or_si128(equal, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted[k])));
            }
            return static_cast<unsigned>(_mm_movemask_epi8(equal));
        };
        const auto visit = [&](std::size_t base, unsigned bits) {
            for (; bits != 0; bits &= bits - 1) {
                if (hit(base + static_cast<std::size_t>(std::countr_zero(bits)))) return true;
            }
            return false;
        };
        std::size_t block = from;
        for (; block + kBlock <= size; block += kBlock) {
            if (visit(block, hits_in(block))) return true;
        }
        if (block >= size) return false;
        // The last bytes in the block that ends the text, those before the
        // search masked out.
        const std::size_t last = size - kBlock;
        return visit(last, hits_in(last) & (~0u << (block - last)));
    }
#endif
    for (std::size_t at = from; at < size; ++at) {
        const char folded = static_cast<char>(text[at] | 0x20);
        for (const char c : wanted) {
            if (folded != c) continue;
            if (hit(at)) return true;
            break;
        }
    }
    return false;
}

}  // namespace kelvarine

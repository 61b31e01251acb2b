/*
 * Decodes by classifying the lead byte and then checking each continuation byte against its
 * allowed range. is_valid_utf8 and utf8_lossy both walk a string with decode_utf8: the first stops
 * at the first invalid step, the second copies valid sequences and writes U+FFFD for each invalid
 * step.
 */
#include "base/utf8.hpp"

namespace kelvarine {
namespace {

// What a lead byte opens: the sequence length (0 for a byte that opens
// nothing), the range its second byte must fall in, and its payload bits.
struct LeadByte {
    std::size_t length = 0;
    // Only the second byte gets a narrowed range; every later continuation byte must lie in 0x80
    // to 0xBF.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t bits = 0;
};

// Continuation bytes, 0xC0, 0xC1 and 0xF5 and above fall through to length 0, so they open
// nothing.
LeadByte classify_lead(unsigned char b) {
    if (b < 0x80) return {1, 0x80, 0xBF, b};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF, static_cast<char32_t>(b & 0x1Fu)};
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;   // overlong below
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;  // surrogates above
        return {3, low, high, static_cast<char32_t>(b & 0x0Fu)};
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;   // overlong below
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;  // past U+10FFFF above
        return {4, low, high, static_cast<char32_t>(b & 0x07u)};
    }
    return {};
}

}  // namespace

Utf8Step decode_utf8(std::string_view bytes, std::size_t i) {
    const LeadByte lead = classify_lead(static_cast<unsigned char>(bytes[i]));
    if (lead.length == 0) return Utf8Step{1, kReplacementCharacter, false};
    char32_t value = lead.bits;
    std::size_t taken = 1;
    while (taken < lead.length) {
        // A sequence cut off by the end reports the bytes taken so far; for example, a lone 0xE2
        // at the end gives length 1.
        if (i + taken >= bytes.size()) return Utf8Step{taken, kReplacementCharacter, false};
        const auto b = static_cast<unsigned char>(bytes[i + taken]);
        const unsigned char low = taken == 1 ? lead.second_low : 0x80;
        const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
        // The bad byte is not counted, so the next step starts at it: E2 41 gives a length-1
        // invalid step, then 'A' decodes on its own.
        if (b < low || b > high) return Utf8Step{taken, kReplacementCharacter, false};
        value = (value << 6) | (b & 0x3Fu);
        ++taken;
    }
    return Utf8Step{taken, value, true};
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII bytes skip the decoder call.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = decode_utf8(bytes, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Step step = decode_utf8(bytes, i);
        if (step.valid) {
            // Valid sequences are copied as their original bytes rather than re-encoded from the
            // code point.
            out.append(bytes.substr(i, step.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += step.length;
    }
    return out;
}

}  // namespace kelvarine

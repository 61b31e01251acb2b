/*
 * Covers the UTF-8 helpers: validation; lossy conversion, which substitutes a replacement for bad
 * input; and single-step decoding, which reports the code point, the bytes taken and validity.
 * Invalid input is replaced per maximal invalid sequence. A well-started sequence that is cut off
 * becomes one replacement, while bytes that cannot start or continue any valid sequence each get
 * one of their own.
 */
#include "base/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedText) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE0\x80\x80"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\x80"));
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // The replacement is spelled as its three-byte encoding, so expected results compare as plain
    // byte strings.
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"src/a.f90", "src/a.f90"},
        {"caf\xC3\xA9/\xF0\x9F\x98\x80", "caf\xC3\xA9/\xF0\x9F\x98\x80"},  // valid two- and four-byte sequences
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xC3", fffd},                               // truncated at the end
        {"\xE2\x82" "x", fffd + "x"},                 // one replacement for a cut three-byte sequence
        {"\xF0\x9F\x98", fffd},
        {"\xC0\xAF", fffd + fffd},                    // overlong: each byte on its own
        {"\xED\xA0\x80", fffd + fffd + fffd},         // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\x80\x80", fffd + fffd},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.shown) << c.bytes;
}

TEST(DecodeUtf8, GivesCodePointsAndTheBytesTaken) {
    struct Case {
        std::string bytes;
        std::size_t length;
        char32_t code_point;
        bool valid;
    };
    const Case cases[] = {
        {"a", 1, U'a', true},
        {"\xC3\xA9", 2, 0xE9, true},
        {"\xE2\x82\xAC", 3, 0x20AC, true},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, true},
        {"\xE2\x82x", 2, kReplacementCharacter, false},  // the maximal valid prefix
        {"\xFF", 1, kReplacementCharacter, false},
    };
    for (const Case& c : cases) {
        // Each case decodes from offset 0. An invalid step still reports a nonzero length, either
        // one byte or the valid prefix, so a caller stepping by length moves on.
        const Utf8Step step = decode_utf8(c.bytes, 0);
        EXPECT_EQ(step.length, c.length) << c.bytes;
        EXPECT_EQ(step.code_point, c.code_point) << c.bytes;
        EXPECT_EQ(step.valid, c.valid) << c.bytes;
    }
}

}  // namespace
}  // namespace kelvarine

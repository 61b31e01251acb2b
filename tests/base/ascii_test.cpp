#include "base/ascii.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(FoldAscii, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(fold_ascii("AbZ_9\xC3\x84"), "abz_9\xC3\x84");
    EXPECT_EQ(fold_ascii("@[`{"), "@[`{");  // the bytes next to A-Z and a-z stay
    EXPECT_EQ(fold_ascii(""), "");
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool upper = c >= 'A' && c <= 'Z';
        EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(c + 32) : c) << byte;
        EXPECT_EQ(ascii_upper(c), (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c) << byte;
    }
}

// Eight bytes folded at once equal each byte folded on its own: every byte
// value in every place, beside bytes of every class.
TEST(FoldAscii, EightBytesAtOnceFoldAsEachByte) {
    const std::string neighbours = "A@Z[a`z{\x80\xC1\xDA\xFF" "09_ ";
    for (std::size_t place = 0; place < 8; ++place) {
        for (int value = 0; value < 256; ++value) {
            for (std::size_t shift = 0; shift < neighbours.size(); ++shift) {
                std::uint64_t bytes = 0;
                for (std::size_t i = 0; i < 8; ++i) {
                    const char neighbour = neighbours[(i + shift) % neighbours.size()];
                    const auto byte = static_cast<unsigned char>(i == place ? static_cast<char>(value) : neighbour);
                    bytes |= static_cast<std::uint64_t>(byte) << (8 * i);
                }
                const std::uint64_t folded = fold_ascii_bytes(bytes);
                for (std::size_t i = 0; i < 8; ++i) {
                    const auto byte = static_cast<char>((bytes >> (8 * i)) & 0xff);
                    ASSERT_EQ(static_cast<unsigned char>((folded >> (8 * i)) & 0xff),
                              static_cast<unsigned char>(ascii_lower(byte)))
                        << "place " << place << " value " << value;
                }
            }
        }
    }
}

TEST(EqualsFolded, ComparesTheFoldedTextWithALowerCaseWord) {
    EXPECT_TRUE(equals_folded("END", "end"));
    EXPECT_TRUE(equals_folded("eNd", "end"));
    EXPECT_FALSE(equals_folded("ENDDO", "end"));
    EXPECT_FALSE(equals_folded("en", "end"));
    EXPECT_FALSE(equals_folded("\xC3\x84", "\xC3\xA4"));  // no fold outside A-Z
    EXPECT_TRUE(starts_with_folded("ENDDO", "end"));
    EXPECT_FALSE(starts_with_folded("EN", "end"));
}

TEST(ByteClasses, BytesFrom0x80AreInNoClass) {
    for (int byte = 0x80; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        EXPECT_FALSE(is_ascii_letter(c) || is_ascii_digit(c) || is_name_byte(c) || is_line_whitespace(c)) << byte;
    }
    EXPECT_TRUE(is_name_byte('_'));
    EXPECT_FALSE(is_blank_or_tab('\n'));
    EXPECT_TRUE(is_line_whitespace('\f'));
    EXPECT_EQ(trim_line_whitespace(" \t x y \r\n"), "x y");
    EXPECT_TRUE(is_all_line_whitespace(" \f\r\n"));
}

// Folding each load, a word in any letter case hashes as its folded key, at
// every length the loads cover differently (short, overlapping, eight-byte
// blocks with a last overlapping one).
TEST(LoadedWordHash, AWordInAnyLetterCaseHashesAsItsFolded) {
    const std::string letters = "module_procedure9Interface_Block";
    for (std::size_t length = 0; length <= letters.size(); ++length) {
        const std::string folded = fold_ascii(letters.substr(0, length));
        const std::uint64_t key = loaded_word_hash(7, folded, fold_ascii_bytes);
        for (std::size_t upper = 0; upper < length; ++upper) {
            std::string written = folded;
            for (std::size_t i = upper; i < length; i += 3) written[i] = ascii_upper(written[i]);
            EXPECT_EQ(loaded_word_hash(7, written, fold_ascii_bytes), key) << written;
        }
    }
}

}  // namespace
}  // namespace kelvarine

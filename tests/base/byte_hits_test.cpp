#include "base/byte_hits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "base/ascii.hpp"

namespace kelvarine {
namespace {

// The positions a byte-by-byte reading hands on, up to and including the
// `stop_after`-th (counted from 1; 0 for all).
std::vector<std::size_t> hits_read_bytewise(const std::string& text, std::size_t from,
                                            const std::array<char, 3>& wanted, std::size_t stop_after) {
    std::vector<std::size_t> hits;
    for (std::size_t at = from; at < text.size(); ++at) {
        const char folded = static_cast<char>(text[at] | 0x20);
        if (folded != wanted[0] && folded != wanted[1] && folded != wanted[2]) continue;
        hits.push_back(at);
        if (hits.size() == stop_after) break;
    }
    return hits;
}

// Whole blocks, the last block that overlaps the one before, and texts
// shorter than a block: every position comes once, in order, none before
// `from` or past the text, and the search stops where a call says so.
TEST(AnyByteHit, HandsOnThePositionsAByteByByteReadingFinds) {
    std::mt19937 random(11);
    const std::string alphabet = "eE=x(\t \x80\xe5\x45\x1d";
    const std::array<char, 3> wanted = {'e', '=', '('};
    for (std::size_t length = 0; length <= 50; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::string text(length, ' ');
            for (char& c : text) c = alphabet[random() % alphabet.size()];
            for (std::size_t from = 0; from <= length; ++from) {
                for (const std::size_t stop_after : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                    std::vector<std::size_t> hits;
                    const bool stopped = any_byte_hit(text, from, wanted, [&](std::size_t at) {
                        hits.push_back(at);
                        return hits.size() == stop_after;
                    });
                    const std::vector<std::size_t> expected = hits_read_bytewise(text, from, wanted, stop_after);
                    EXPECT_EQ(hits, expected) << text << " from " << from;
                    EXPECT_EQ(stopped, stop_after != 0 && expected.size() == stop_after) << text << " from " << from;
                }
            }
        }
    }
}

// Every byte value at every place of texts shorter and longer than eight
// bytes, among neighbours outside both ranges.
TEST(HoldsAsciiBetween, FindsAByteOfTheRangeWhereverItStands) {
    for (std::size_t length = 1; length <= 19; ++length) {
        for (std::size_t place = 0; place < length; ++place) {
            for (int value = 0; value < 256; ++value) {
                std::string text(length, '0');
                text[place] = static_cast<char>(value);
                const bool upper = value >= 'A' && value <= 'Z';
                const bool lower = value >= 'a' && value <= 'z';
                ASSERT_EQ(holds_ascii_between(text, 'A', 'Z'), upper) << "place " << place << " value " << value;
                ASSERT_EQ(holds_ascii_between(text, 'a', 'z'), lower) << "place " << place << " value " << value;
            }
        }
    }
    EXPECT_FALSE(holds_ascii_between("", 'A', 'Z'));
}

}  // namespace
}  // namespace kelvarine

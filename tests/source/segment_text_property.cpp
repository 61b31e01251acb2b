// A segment text reads as the std::string it stands for through every
// operation (made, assigned a longer or shorter text or one of its own bytes,
// copied, moved), whether its bytes are kept in place, in its own block or
// viewed where they lie; a copy owns its bytes, a move views what it viewed.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "source/segment_text.hpp"

namespace kelvarine {
namespace {

// Lengths on both sides of what fits in place.
std::string random_text(std::mt19937& rng) {
    // The lengths straddle 15, the most bytes a text keeps in place, as the viewing case below
    // expects. They also include 0 and lengths long enough to need their own block.
    const std::size_t lengths[] = {0, 1, 8, 14, 15, 16, 17, 40, 300};
    std::string text(lengths[rng() % std::size(lengths)], ' ');
    for (char& c : text) c = static_cast<char>('a' + rng() % 26);
    return text;
}

// The size is compared with ASSERT_EQ, so a mismatch returns before the index loop could read past
// the shorter side.
void expect_reads_as(const SegmentText& text, const std::string& reference) {
    ASSERT_EQ(text.size(), reference.size());
    EXPECT_EQ(text.empty(), reference.empty());
    EXPECT_EQ(text.view(), reference);
    EXPECT_EQ(std::string(text.begin(), text.end()), reference);
    EXPECT_TRUE(text == reference);
    EXPECT_TRUE(reference == text);
    for (std::size_t i = 0; i < reference.size(); ++i) EXPECT_EQ(text[i], reference[i]);
}

TEST(SegmentTextProperty, ReadsAsTheStringItStandsFor) {
    // Texts a record may view; they outlive every record below.
    std::vector<std::string> viewed;
    // The vector is filled before any text views into it, so no later push_back moves the strings
    // a record views. The lengths run from 16 to 79.
    for (int i = 0; i < 64; ++i) viewed.push_back(std::string(16 + i, static_cast<char>('A' + i % 26)));
    // Each seed gets its own generator, so a failure reported with its seed and step can be
    // replayed. Each seed runs 200 steps on four texts, each paired with the std::string it must
    // read as.
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        std::vector<SegmentText> texts(4);
        std::vector<std::string> references(4);
        for (int step = 0; step < 200; ++step) {
            const std::size_t a = rng() % texts.size();
            const std::size_t b = rng() % texts.size();
            // The operation is picked from seven: make, assign, assign own bytes, view, copy,
            // move, or move out and copy back. Copy and move are skipped when both picks hit the
            // same text.
            switch (rng() % 7) {
                case 0: {
                    const std::string text = random_text(rng);
                    texts[a] = SegmentText(text);
                    references[a] = text;
                    break;
                }
                case 1: {
                    const std::string text = random_text(rng);
                    texts[a].assign(text);
                    references[a] = text;
                    break;
                }
                case 2: {  // a stretch of its own bytes
                    // start lies in [0, size), or is 0 when the text is empty, and length lies in
                    // [0, size - start]. For size 10 and start 7, length is 0 to 3. The text is
                    // assigned from a view of its own bytes.
                    const std::size_t start = references[a].empty() ? 0 : rng() % references[a].size();
                    const std::size_t length = rng() % (references[a].size() - start + 1);
                    texts[a].assign(texts[a].view().substr(start, length));
                    references[a] = references[a].substr(start, length);
                    break;
                }
                case 3: {
                    const std::string& text = viewed[rng() % viewed.size()];
                    const std::size_t length = rng() % (text.size() + 1);
                    texts[a] = SegmentText::viewing(std::string_view(text).substr(0, length));
                    references[a] = text.substr(0, length);
                    // A viewed prefix of 15 bytes or fewer is kept in place rather than viewed.
                    EXPECT_EQ(texts[a].views(), length > 15);
                    break;
                }
                case 4:
                    if (a == b) break;
                    texts[a] = texts[b];
                    references[a] = references[b];
                    // A copy owns its bytes even when its source viewed them.
                    EXPECT_FALSE(texts[a].views());
                    break;
                case 5: {
                    if (a == b) break;
                    const bool viewing = texts[b].views();
                    texts[a] = std::move(texts[b]);
                    references[a] = std::move(references[b]);
                    // The moved-from std::string is left in an unspecified state, so the reference
                    // is cleared. The moved-from text must read empty.
                    references[b].clear();
                    EXPECT_TRUE(texts[b].empty());
                    EXPECT_EQ(texts[a].views(), viewing);
                    break;
                }
                default: {
                    // The text is moved out and a copy is put back. Its content is unchanged, so
                    // the reference stays as it is.
                    SegmentText moved(std::move(texts[a]));
                    texts[a] = SegmentText(moved);
                    break;
                }
            }
            for (std::size_t k = 0; k < texts.size(); ++k) expect_reads_as(texts[k], references[k]);
            for (std::size_t k = 0; k < texts.size(); ++k) {
                // Equality between texts must match equality between their references for every
                // pair, including a text with itself.
                EXPECT_EQ(texts[a] == texts[k], references[a] == references[k]);
            }
            // The run stops at the first step with a failure, and the seed and step are reported
            // to replay it.
            if (testing::Test::HasFailure()) {
                ADD_FAILURE() << "seed " << seed << " step " << step;
                return;
            }
        }
    }
}

TEST(SegmentTextProperty, JoinsAndPrintsAsItsBytes) {
    // The 31-byte text is longer than what fits in place. It is joined after a literal, streamed,
    // and converted to std::string.
    const SegmentText text(std::string_view("call long_subroutine_name(a, b)"));
    EXPECT_EQ("x: " + text, "x: call long_subroutine_name(a, b)");
    std::ostringstream out;
    out << text;
    EXPECT_EQ(out.str(), "call long_subroutine_name(a, b)");
    EXPECT_EQ(std::string(text), "call long_subroutine_name(a, b)");
}

}  // namespace
}  // namespace kelvarine

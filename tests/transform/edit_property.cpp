// Non-overlapping edits recorded in any order and applied together give the
// same line as applying them one at a time from right to left.
#include "transform/edit.hpp"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// The alphabet mixes letters, spaces, punctuation, a tab, a NUL and bytes above 0x7f, so edits are
// exercised on raw bytes rather than on printable text.
std::string random_bytes(std::mt19937& rng, std::size_t length) {
    static constexpr char alphabet[] = {'a', 'B', ' ', '=', '(', ')', ',', '&', '!', '\'', '\t', '\0', '\x80', '\xff'};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[pick(rng)]);
    return out;
}

TEST(EditProperty, TogetherEqualsOneByOneFromTheRight) {
    // The fixed seed makes every round reproducible, and a failing assertion reports its round
    // number.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 2000; ++round) {
        const std::string line = random_bytes(rng, std::uniform_int_distribution<std::size_t>(0, 40)(rng));
        // Disjoint ranges with distinct starts; touching ranges are allowed.
        std::vector<Edit> edits;
        std::uint64_t position = 0;
        while (position <= line.size() && edits.size() < 6) {
            std::uint64_t start = position + std::uniform_int_distribution<std::uint64_t>(0, 4)(rng);
            // A start past the line's end cannot be recorded, so generation stops there. A start
            // equal to line.size() is an append.
            if (start > line.size()) break;
            std::uint64_t end = start + std::uniform_int_distribution<std::uint64_t>(0, 3)(rng);
            end = std::min<std::uint64_t>(end, line.size());
            std::string replacement = random_bytes(rng, std::uniform_int_distribution<std::size_t>(0, 3)(rng));
            edits.push_back(Edit{std::move(replacement), start, end});
            // Advancing to at least start + 1 stops an empty insertion from sharing its start with
            // the next edit. Touching ranges stay possible.
            position = std::max(end, start + 1);
        }
        std::vector<Edit> recorded_order = edits;
        // Shuffling checks that the order in which edits are recorded has no effect on the result.
        std::shuffle(recorded_order.begin(), recorded_order.end(), rng);

        EditList together{line};
        for (const Edit& e : recorded_order) record_edit(together, e.start, e.end, e.replacement);
        const std::string applied_together = apply_edits(std::move(together));

        std::string stepwise = line;
        // Applying the rightmost edit first keeps the offsets of the edits to its left valid,
        // because a change to the right never shifts them.
        for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
            EditList one{stepwise};
            record_edit(one, it->start, it->end, it->replacement);
            stepwise = apply_edits(std::move(one));
        }
        ASSERT_EQ(applied_together, stepwise) << "round " << round;
    }
}

}  // namespace
}  // namespace kelvarine

// Properties of the list that keeps its first item in place: under seeded
// runs of every operation it holds exactly what a std::vector given the same
// operations holds, for items with their own heap bytes (long strings), items
// held in their own room (short strings) and plain records.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "source/logical_statement.hpp"
#include "source/one_in_place.hpp"

namespace kelvarine {
namespace {

// Checks one list against its vector from every side: size, emptiness, capacity never below size,
// each item by index, equality with the vector, and front and back only when there is an item. The
// size check is an ASSERT, so the index loop never runs past either container.
template <class T>
void expect_same(const OneInPlace<T>& list, const std::vector<T>& reference) {
    ASSERT_EQ(list.size(), reference.size());
    EXPECT_EQ(list.empty(), reference.empty());
    EXPECT_GE(list.capacity(), list.size());
    for (std::size_t i = 0; i < reference.size(); ++i) EXPECT_EQ(list[i], reference[i]) << i;
    EXPECT_TRUE(list == reference);
    if (!reference.empty()) {
        EXPECT_EQ(list.front(), reference.front());
        EXPECT_EQ(list.back(), reference.back());
    }
}

// Runs `steps` random operations on two lists and their two reference
// vectors, checking all four after each.
template <class T, class Make>
void run_against_vector(std::uint32_t seed, int steps, Make make) {
    std::mt19937 rng(seed);
    // Two lists, so that copying and moving between two live lists are exercised as well as
    // single-list operations; each step picks one of them at random and acts on it and its own
    // reference.
    OneInPlace<T> lists[2];
    std::vector<T> references[2];
    for (int step = 0; step < steps; ++step) {
        const std::size_t which = rng() % 2;
        OneInPlace<T>& list = lists[which];
        std::vector<T>& reference = references[which];
        OneInPlace<T>& other = lists[1 - which];
        std::vector<T>& other_reference = references[1 - which];
        // Cases 0 to 2 all push a fresh item, so pushing is three times as likely as any other
        // operation and the lists keep growing past their one in-place item.
        switch (rng() % 12) {
            case 0:
            case 1:
            case 2: {
                const T item = make(rng);
                list.push_back(item);
                reference.push_back(item);
                break;
            }
            case 3:
                // An item of the list itself, while the list may have to grow.
                if (!reference.empty()) {
                    const std::size_t at = rng() % reference.size();
                    list.push_back(list[at]);
                    reference.push_back(reference[at]);
                }
                break;
            case 4: {
                // Sizes 0 to 4 both shrink and grow, so resizing crosses size 1 in both
                // directions.
                const std::size_t count = rng() % 5;
                list.resize(count);
                reference.resize(count);
                break;
            }
            case 5:
                list.clear();
                reference.clear();
                break;
            case 6:
                if (!reference.empty()) {
                    list.pop_back();
                    reference.pop_back();
                }
                break;
            case 7:
                list = other;
                reference = other_reference;
                break;
            case 8:
                list = std::move(other);
                // A moved-from vector's contents are unspecified, so the reference is cleared
                // explicitly to match the list, which must be empty after the move.
                reference = std::move(other_reference);
                other_reference.clear();
                EXPECT_TRUE(other.empty());
                break;
            case 9: {
                // Move-constructs out of the list, expects it emptied, then copies the items back,
                // so contents end where they began and the reference needs no change.
                OneInPlace<T> moved(std::move(list));
                EXPECT_TRUE(list.empty());
                list = moved;
                break;
            }
            case 10:
                // Reserving 0 to 5 must change no contents; the reference is left untouched and
                // only capacity against size is checked afterwards.
                list.reserve(rng() % 6);
                break;
            case 11: {
                const T item = make(rng);
                // The list receives a moved copy, while the reference receives the untouched
                // original.
                T copy = item;
                list.emplace_back(std::move(copy));
                reference.push_back(item);
                break;
            }
        }
        expect_same(lists[0], references[0]);
        expect_same(lists[1], references[1]);
        // Equality between the two lists must agree with equality between their two references.
        EXPECT_EQ(lists[0] == lists[1], references[0] == references[1]);
        // Stops the run at the first failure and records the seed and step, so the failing
        // sequence can be replayed.
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " step " << step;
            return;
        }
    }
}

std::string random_text(std::mt19937& rng) {
    // Short texts live in the string itself, long ones on the heap.
    const std::size_t length = (rng() % 2 == 0) ? rng() % 8 : 20 + rng() % 40;
    std::string text(length, ' ');
    for (char& c : text) c = static_cast<char>('a' + rng() % 26);
    return text;
}

TEST(OneInPlaceProperty, StringsMatchVector) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) run_against_vector<std::string>(seed, 300, random_text);
}

TEST(OneInPlaceProperty, SegmentsMatchVector) {
    const auto make = [](std::mt19937& rng) {
        return StatementSegment{SegmentText(random_text(rng)), static_cast<std::uint32_t>(rng() % 100), rng() % 2 == 0};
    };
    for (std::uint32_t seed = 1; seed <= 100; ++seed) run_against_vector<StatementSegment>(seed, 300, make);
}

TEST(OneInPlaceProperty, PiecesMatchVector) {
    const auto make = [](std::mt19937& rng) {
        const auto value = static_cast<std::uint32_t>(rng() % 1000);
        // All five fields come from one value; the third is the line index, so value 8 gives {8,
        // 11, 1, 18, 21}.
        return StatementPiece{value, value + 3, value % 7, value + 10, value + 13};
    };
    for (std::uint32_t seed = 1; seed <= 100; ++seed) run_against_vector<StatementPiece>(seed, 300, make);
}

// Before any push, data() gives the in-place address. The first item stays there with capacity 1.
// The second item moves the storage elsewhere, and the back item must be the second one, with line
// index 1.
TEST(OneInPlaceProperty, SecondItemTakesTheHeapAndFirstDoesNot) {
    OneInPlace<StatementPiece> pieces;
    const StatementPiece* in_place = pieces.data();
    pieces.push_back(StatementPiece{0, 1, 0, 0, 1});
    EXPECT_EQ(pieces.data(), in_place);
    EXPECT_EQ(pieces.capacity(), 1U);
    pieces.push_back(StatementPiece{2, 3, 1, 4, 5});
    EXPECT_NE(pieces.data(), in_place);
    EXPECT_GE(pieces.capacity(), 2U);
    EXPECT_EQ(pieces.back().line_index, 1U);
}

}  // namespace
}  // namespace kelvarine

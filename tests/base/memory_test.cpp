#include "base/memory.hpp"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// Advice changes no byte, whatever the range: empty, smaller than a page,
// unaligned at both ends, or holding several huge pages.
TEST(MemoryAdvice, LeavesEveryByteAsItWas) {
    std::string text(std::size_t{9} << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::string before = text;
    advise_huge_pages(nullptr, 0);
    advise_huge_pages(text.data(), 0);
    advise_huge_pages(text.data() + 1, 4096);
    advise_huge_pages(text.data() + 3, text.size() - 7);
    advise_huge_pages(text.data(), text.size());
    populate_pages(nullptr, 0);
    populate_pages(text.data() + 5, 100);
    populate_pages(text.data() + 1, text.size() - 2);
    EXPECT_TRUE(text == before);
    text.append(text.size(), 'z');  // the advised pages are written over and grown past
    EXPECT_EQ(text.back(), 'z');
}

}  // namespace
}  // namespace kelvarine

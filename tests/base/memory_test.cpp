#include "base/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// A prepared thread fills several megabytes of small blocks without growing
// the heap again (the growth the allocator reports, summed over every
// thread's heap): each growth would be a call that locks the address map
// against every other thread. (A fresh thread's heap that is not prepared
// grows here; one taken over from an ended thread may already have room.)
TEST(PrepareThreadHeap, AThreadFillsItsRoomWithoutGrowingItsHeap) {
    keep_freed_blocks_for_reuse();  // as the program's start does
    std::size_t before = 0;
    std::size_t after = 0;
    std::thread([&] {
        prepare_thread_heap(std::size_t{16} << 20);
        before = ::mallinfo2().arena;
        std::vector<std::unique_ptr<char[]>> held;
        held.reserve(2000);
        for (std::size_t k = 0; k < 2000; ++k) {
            held.push_back(std::make_unique<char[]>(4000));
            held.back()[0] = 'x';
        }
        after = ::mallinfo2().arena;
    }).join();
    EXPECT_EQ(after, before);
}
#endif

// Whatever the size, the thread's allocations work as before.
TEST(PrepareThreadHeap, LeavesTheThreadsAllocationsWhole) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, std::size_t{16} << 20}) {
        std::thread([size] {
            prepare_thread_heap(size);
            std::string text(std::size_t{3} << 20, 'q');
            text.append(1000, 'r');
            EXPECT_EQ(text.front(), 'q');
            EXPECT_EQ(text.back(), 'r');
        }).join();
    }
}

}  // namespace
}  // namespace kelvarine

#include "base/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kelvarine {

void advise_huge_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    // The huge page of the common platforms; where it is larger the range
    // holds none, and where the kernel has none the call is refused.
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    if (size < 2 * huge_page) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + size) & ~(huge_page - 1);
    if (last <= first) return;
    // A refusal leaves the pages as they were: there is nothing to report.
    (void)::madvise(reinterpret_cast<void*>(first), static_cast<std::size_t>(last - first), MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

void populate_pages(void* data, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto page_size = static_cast<std::uintptr_t>(page);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page_size - 1) & ~(page_size - 1);
    const std::uintptr_t last = (begin + size) & ~(page_size - 1);
    if (last <= first) return;
    // Refused by kernels without it: the pages are then faulted in as before.
    (void)::madvise(reinterpret_cast<void*>(first), static_cast<std::size_t>(last - first), MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

void keep_freed_blocks_for_reuse() {
#if defined(__GLIBC__)
    // Above the blocks of any text short of a gigabyte, so none is mapped on
    // its own; and as high for the trim, so the top of the heap stays mapped
    // for the next whole-text block. A refusal leaves the allocator's own
    // thresholds.
    constexpr int threshold = 1 << 30;
    (void)::mallopt(M_MMAP_THRESHOLD, threshold);
    (void)::mallopt(M_TRIM_THRESHOLD, threshold);
#endif
}

void return_free_pages() noexcept {
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

void prepare_thread_heap(std::size_t size) noexcept {
#if defined(__GLIBC__)
    // One block of the whole size takes the heap's growth in one step; freed
    // at once, it joins the free top of the heap, which the trim threshold
    // set at start-up keeps. Only the block's first bytes and the header
    // after it are written.
    void* room = std::malloc(size);
    if (room == nullptr) return;
    advise_huge_pages(room, size);
    std::free(room);
#else
    (void)size;
#endif
}

}  // namespace kelvarine

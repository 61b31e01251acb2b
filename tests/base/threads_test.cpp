#include "base/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace kelvarine {
namespace {

TEST(RunClaimingThreads, EveryItemIsClaimedOnceWhateverTheThreadCount) {
    for (const std::size_t threads : {0u, 1u, 2u, 8u}) {
        std::vector<std::atomic<int>> claimed(200);
        std::atomic<std::size_t> next{0};
        const auto claim = [&] {
            for (std::size_t at = next.fetch_add(1); at < claimed.size(); at = next.fetch_add(1)) ++claimed[at];
        };
        run_claiming_threads(threads, claim, [] {});
        for (const std::atomic<int>& count : claimed) EXPECT_EQ(count.load(), 1) << threads << " threads";
    }
}

// Running out of memory on a helper thread must reach the caller, where the
// run turns it into its error, and not end the process.
TEST(RunClaimingThreads, AHelpersExceptionIsThrownOnTheCallingThreadAfterEveryJoin) {
    const std::thread::id caller = std::this_thread::get_id();
    constexpr std::size_t items = 1000;
    std::atomic<std::size_t> next{0};
    std::atomic<int> stops{0};
    std::atomic<int> running{0};
    const auto claim = [&] {
        if (std::this_thread::get_id() == caller) return;  // the helpers take every item
        ++running;
        for (std::size_t at = next.fetch_add(1); at < items; at = next.fetch_add(1)) {
            if (at % 7 == 3) {
                --running;
                throw std::bad_alloc();
            }
        }
        --running;
    };
    EXPECT_THROW(run_claiming_threads(4, claim,
                                      [&] {
                                          ++stops;
                                          next.store(items);
                                      }),
                 std::bad_alloc);
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(running.load(), 0);  // every helper had returned
}

TEST(RunClaimingThreads, TheCallersOwnExceptionStopsTheHelpersAndIsThrown) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    const std::thread::id caller = std::this_thread::get_id();
    const auto claim = [&] {
        if (std::this_thread::get_id() == caller) throw std::bad_alloc();
        while (!stopped.load()) std::this_thread::yield();
    };
    EXPECT_THROW(run_claiming_threads(3, claim, [&] { stopped.store(true); }), std::bad_alloc);
    EXPECT_TRUE(stopped.load());
}

}  // namespace
}  // namespace kelvarine

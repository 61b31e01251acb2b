#include "base/threads.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace kelvarine {
namespace {

// Held to fewer processors than are online (taskset, a cpuset), a run starts
// no more workers than it may run on; the mask is the calling thread's, and
// is put back before the test ends.
TEST(WorkerCount, FollowsTheProcessorsTheCallingThreadMayRunOn) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    ASSERT_GT(online, 0);
    const auto allowed = static_cast<std::size_t>(CPU_COUNT(&before));
    EXPECT_EQ(worker_count(1000), std::min(allowed, static_cast<std::size_t>(online)));
    EXPECT_EQ(worker_count(0), 1u);

    cpu_set_t held;
    CPU_ZERO(&held);
    std::size_t taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &before)) continue;
        CPU_SET(cpu, &held);
        ++taken;
        ASSERT_EQ(::sched_setaffinity(0, sizeof held, &held), 0);
        EXPECT_EQ(worker_count(1000), std::min(taken, static_cast<std::size_t>(online))) << taken << " allowed";
        EXPECT_EQ(worker_count(1), 1u);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}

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

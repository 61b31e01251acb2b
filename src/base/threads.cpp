#include "base/threads.hpp"

#include "base/memory.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvarine {

void run_claiming_threads(std::size_t threads, const std::function<void()>& claim,
                          const std::function<void()>& stop) {
    std::mutex guard;
    std::exception_ptr first;
    const auto guarded = [&] {
        try {
            claim();
        } catch (...) {
            const std::lock_guard<std::mutex> lock(guard);
            if (!first) {
                first = std::current_exception();
                stop();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t k = 1; k < threads; ++k) {
            try {
                helpers.emplace_back([&guarded] {
                    prepare_thread_heap(worker_heap_room);
                    guarded();
                });
            } catch (const std::system_error&) {
                break;  // the threads started, and this one, carry the work
            }
        }
        guarded();
    }  // joins
    if (first) std::rethrow_exception(first);
}

std::size_t worker_count(std::size_t jobs) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::size_t processors = online > 0 ? static_cast<std::size_t>(online) : 1;
    // A run held to fewer processors (taskset, a container's cpuset) gains
    // nothing from more workers, and each worker fills its own lookup memos.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) processors = std::min(processors, static_cast<std::size_t>(count));
    }
    return std::min(std::max<std::size_t>(jobs, 1), processors);
}

}  // namespace kelvarine

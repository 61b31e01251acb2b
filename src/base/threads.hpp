// Work shared by a few threads that each claim items until none are left.
// The threads the system refuses to start are not needed: the ones started,
// and the calling thread, claim every item. An exception on a helper thread
// would end the process; it is carried to the calling thread instead and
// thrown there once every helper has joined, as if the calling thread had
// met it (running out of memory is turned into the run's error there).
#pragma once

#include <cstddef>
#include <functional>

namespace kelvarine {

// Runs `claim` on the calling thread and on up to `threads - 1` helpers, and
// returns when every one of them has returned. `stop` is called once when
// any of them ends by an exception, so that the others claim nothing more;
// the first such exception is then thrown here.
void run_claiming_threads(std::size_t threads, const std::function<void()>& claim,
                          const std::function<void()>& stop);

// min(max(jobs, 1), processors): the online processors, or fewer where the
// calling thread may run on fewer; 1 processor when the system cannot say.
std::size_t worker_count(std::size_t jobs);

}  // namespace kelvarine

// Forked children for tests that must watch a process end: by a signal, by
// a resource limit, or not at all (a hang). The child runs a function of the
// test and ends with its value, never returning into the test runner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace kelvarine::test {

// The user an unprivileged child runs as when the tests run as root.
inline constexpr uid_t kUnprivilegedUser = 65534;

// Starts `body` in a forked child; the child ends with what it returns
// (an exception ends it with 125).
pid_t start_child(const std::function<int()>& body);

struct ChildEnd {
    bool finished = false;  // false: still running at the deadline, and killed
    int wait_status = 0;    // as waitpid gives it
};

// Waits for the child at most `deadline`; a child still running then is killed.
ChildEnd wait_child(pid_t child, std::chrono::milliseconds deadline = std::chrono::seconds(60));

// start_child and wait_child in one.
ChildEnd run_child(const std::function<int()>& body, std::chrono::milliseconds deadline = std::chrono::seconds(60));

// In a child: runs as kUnprivilegedUser from now on when it runs as root;
// false when that fails.
bool drop_root_privileges();

}  // namespace kelvarine::test

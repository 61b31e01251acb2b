/*
 * Runs test code in a forked child and reaps it. start_child has the child leave through _exit
 * with the body's result, so it never unwinds back into the test runner. wait_child polls with
 * WNOHANG every 2 ms until the child is reaped or the deadline passes, then kills and reaps it.
 */
#include "support/child_process.hpp"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace kelvarine::test {

pid_t start_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // An exception from body is swallowed, leaving 125 as the exit status.
        int status = 125;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    return child;
}

ChildEnd wait_child(pid_t child, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    ChildEnd result;
    for (;;) {
        const pid_t done = ::waitpid(child, &result.wait_status, WNOHANG);
        if (done == child) {
            result.finished = true;
            return result;
        }
        // A waitpid error also leads to the kill, with finished left false.
        if (done < 0 || std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &result.wait_status, 0);
    return result;
}

ChildEnd run_child(const std::function<int()>& body, std::chrono::milliseconds deadline) {
    return wait_child(start_child(body), deadline);
}

bool drop_root_privileges() {
    if (::geteuid() != 0) return true;
    const gid_t group = kUnprivilegedUser;
    // Groups are set first, since after setuid the process could no longer change them.
    return ::setgroups(1, &group) == 0 && ::setgid(kUnprivilegedUser) == 0 && ::setuid(kUnprivilegedUser) == 0;
}

}  // namespace kelvarine::test

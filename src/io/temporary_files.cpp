#include "io/temporary_files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kelvarine {

TemporaryFiles::~TemporaryFiles() {
    for (const std::string& path : live_) ::unlink(path.c_str());
}

int TemporaryFiles::create(const std::string& path) {
    std::shared_lock gate(gate_);
    if (cleared_) return -ECANCELED;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -errno;  // not ours: never recorded, never removed
    std::lock_guard lock(mutex_);
    live_.insert(path);
    return fd;
}

int TemporaryFiles::rename_over(const std::string& temporary, const std::string& target) {
    std::shared_lock gate(gate_);
    if (cleared_) return ECANCELED;
    if (::rename(temporary.c_str(), target.c_str()) != 0) return errno;
    std::lock_guard lock(mutex_);
    live_.erase(temporary);
    return 0;
}

void TemporaryFiles::remove(const std::string& temporary) {
    std::shared_lock gate(gate_);
    std::lock_guard lock(mutex_);
    if (live_.erase(temporary) != 0) ::unlink(temporary.c_str());
}

void TemporaryFiles::remove_all() {
    std::unique_lock gate(gate_);
    cleared_ = true;
    for (const std::string& path : live_) ::unlink(path.c_str());
    live_.clear();
}

namespace {

// The signal has its default action: nobody handles it, nobody ignores it.
bool is_default(int signal_number) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) != 0) return false;
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// A signal that the process ignores (nohup's SIGHUP, say), or that someone
// else handles (a profiler's SIGPROF), is left alone.
bool ends_the_process(int signal_number) { return is_default(signal_number); }

}  // namespace

InterruptCleanup::InterruptCleanup(TemporaryFiles& files) : files_(files) {
    sigemptyset(&watched_);
    bool any = false;
    for (const int signal_number : kEndingSignals) {
        if (!ends_the_process(signal_number)) continue;
        sigaddset(&watched_, signal_number);
        any = true;
    }
    // The watcher is stopped by SIGURG, sent to it alone: a signal whose
    // default is to be discarded, so holding it off changes nothing, and one
    // that can never be mistaken for an ending signal meant for the process.
    if (!any || !is_default(SIGURG)) return;
    sigaddset(&watched_, SIGURG);
    // A signal handler would need the registry in a static and could not
    // take its locks; a thread that waits for the signals can, so no state
    // outside this object is needed and the clearing is ordinary code.
    ::pthread_sigmask(SIG_BLOCK, &watched_, &previous_mask_);
    try {
        watcher_ = std::thread([this] { watch(); });
        watching_ = true;
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    }
}

InterruptCleanup::~InterruptCleanup() {
    if (!watching_) return;
    stopping_.store(true);
    ::pthread_kill(watcher_.native_handle(), SIGURG);
    watcher_.join();
    files_.remove_all();
    // An ending signal that came after the watcher stopped is pending and
    // acts now, with nothing left to remove.
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void InterruptCleanup::watch() {
    for (;;) {
        int taken = 0;
        if (::sigwait(&watched_, &taken) != 0) continue;
        if (taken == SIGURG) {
            if (stopping_.load()) return;
            continue;  // discarded, as it would have been
        }
        files_.remove_all();
        // End as the signal would have: its default action, now unblocked here.
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, taken);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(taken);
        std::_Exit(128 + taken);  // not reached: the default action ends the process
    }
}

}  // namespace kelvarine

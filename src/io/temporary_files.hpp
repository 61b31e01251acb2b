// The temporary files of a write-back and their removal when the process is
// ended by a signal. A registry records every temporary file from its
// exclusive creation until it is renamed or removed; while an
// InterruptCleanup lives, every signal that would end the process and can
// reach a run from outside (see kEndingSignals) waits for a watcher thread,
// which removes every recorded file and then ends the process by the same
// signal. Never fails.
#pragma once

#include <signal.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace kelvarine {

class TemporaryFiles {
public:
    TemporaryFiles() = default;
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;
    // Whatever is still recorded is removed.
    ~TemporaryFiles();

    // Creates `path` for writing, exclusively, owner-only, and records it:
    // the descriptor, or the errno negated (ECANCELED once every file was
    // removed for an interrupt). A name that exists is never touched.
    int create(const std::string& path);
    // Renames the recorded `temporary` over `target` and forgets it on
    // success: 0, or the errno of the rename (the file stays recorded).
    int rename_over(const std::string& temporary, const std::string& target);
    // Removes the recorded `temporary` and forgets it.
    void remove(const std::string& temporary);
    // Removes every recorded file; after this nothing is created or renamed.
    void remove_all();

private:
    // Held shared by a creation or a rename in progress, exclusively by the
    // clearing: a file being created is recorded before the clearing looks,
    // and no rename completes after it.
    std::shared_mutex gate_;
    std::mutex mutex_;  // guards `live_` among concurrent creators
    std::unordered_set<std::string> live_;
    bool cleared_ = false;
};

// The signals that end a process by default and reach a run from outside:
// an interrupt or a termination, a closed terminal (SIGHUP), a quit key, the
// user signals of a job controller, timers an exec keeps from the parent
// (alarm, setitimer) and the CPU-time limit. Left out: SIGPIPE and SIGXFSZ,
// which the program ignores so that a closed pipe or the file-size limit
// comes back as an error naming its file; the fault signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), which belong to the thread that
// caused them; and SIGKILL and SIGSTOP, which cannot be caught.
inline constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// While alive, the signals of kEndingSignals (each unless the process
// ignores or handles it) are held off in the constructing thread, and so in
// every thread it starts afterwards, and taken by a watcher thread: it clears
// `files` and ends the process by the signal, as the signal would have.
// Without a watcher (the system refused the thread) the signals act as before.
class InterruptCleanup {
public:
    explicit InterruptCleanup(TemporaryFiles& files);
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;
    // Stops the watcher, removes what `files` still records, and lets a
    // watched signal that came in the meantime act.
    ~InterruptCleanup();

private:
    void watch();

    TemporaryFiles& files_;
    sigset_t watched_{};
    sigset_t previous_mask_{};
    bool watching_ = false;  // the watcher runs and the signals are held off
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace kelvarine

// The program's entry: everything else lives in the library so that tests
// can run the entry in-process.
#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "base/format_error.hpp"
#include "base/memory.hpp"
#include "cli/entry.hpp"
#include "io/mod.hpp"
#include "io/run.hpp"

namespace {

// The run on the process's own standard streams.
kelvarine::Result<int, kelvarine::RunError> run_on_process_streams(kelvarine::RunOptions options) {
    kelvarine::RunStreams streams;
    streams.process_ends = true;
    return kelvarine::run(std::move(options), streams);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe must come back as an error from write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // So must a write past the file-size limit (ulimit -f): killed by SIGXFSZ,
    // the process would leave its temporary file behind.
    std::signal(SIGXFSZ, SIG_IGN);
    kelvarine::keep_freed_blocks_for_reuse();

    kelvarine::EntryIo io;
    int status = 1;
    try {
        std::vector<std::string> arguments;
        arguments.reserve(static_cast<std::size_t>(argc));
        for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
        status = kelvarine::run_entry(std::move(arguments), io, run_on_process_streams);
    } catch (const std::bad_alloc&) {
        // Every worker turns running out of memory into an error of its own;
        // this is the rest of the program. Nothing has been written that is
        // not whole: the write-back removes its temporary files as it unwinds.
        io.out.clear();
        io.err = "kelvarine: " + kelvarine::io_error_display(kelvarine::io_error_from_errno(ENOMEM)) + "\n";
        kelvarine::write_all_to_fd(STDERR_FILENO, io.err);
        return 1;
    }

    // Help or version cut off by a closed pipe ends quietly, as a run does.
    if (const int code = kelvarine::write_all_to_fd(STDOUT_FILENO, io.out); code != 0 && code != EPIPE) {
        io.err += "kelvarine: " + kelvarine::io_error_display(kelvarine::io_error_from_errno(code)) + "\n";
        if (status == 0) status = 1;
    }
    kelvarine::write_all_to_fd(STDERR_FILENO, io.err);
    return status;
}

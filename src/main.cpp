// The program's entry: everything else lives in the library so that tests
// can run the entry in-process.
#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cli/entry.hpp"
#include "io/format_error.hpp"
#include "io/run.hpp"

namespace {

// Writes all bytes to `fd`; the errno of a failure, else 0.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// The run on the process's own standard streams.
kelvarine::Result<int, kelvarine::RunError> run_on_process_streams(kelvarine::RunOptions options) {
    kelvarine::RunStreams streams;
    return kelvarine::run(std::move(options), streams);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe must come back as an error from write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);

    kelvarine::EntryIo io;
    int status = kelvarine::run_entry(std::move(arguments), io, run_on_process_streams);

    // Help or version cut off by a closed pipe ends quietly, as a run does.
    if (const int code = write_all(STDOUT_FILENO, io.out); code != 0 && code != EPIPE) {
        io.err += "kelvarine: " + kelvarine::io_error_display(kelvarine::io_error_from_errno(code)) + "\n";
        if (status == 0) status = 1;
    }
    write_all(STDERR_FILENO, io.err);
    return status;
}

/*
 * Runs git as a child process with standard input from /dev/null, the repository-redirecting
 * variables removed from its environment, and its standard output and standard error captured
 * through two close-on-exec pipes that are drained together with poll. run_git ties spawning,
 * draining and waiting together, and git_toplevel and git_ls_files build on it. git_ls_files
 * splits git's NUL-separated listing and keeps names that pass the free-form suffix check. It
 * drops symbolic links and files reached through one, checking them on a few threads in chunks,
 * and sorts what is left.
 */
#include "io/git.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "base/paths.hpp"
#include "base/threads.hpp"
#include "io/select.hpp"

extern char** environ;

namespace kelvarine {
namespace {

// Variables that would point git at another repository than the one holding
// the working directory.
constexpr std::string_view kRemovedVariables[] = {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE"};

// Matches only an entry whose name is exactly a listed one: "GIT_DIR=x" matches, but
// "GIT_DIRECTORY=x" does not, because the character right after the name must be '='. A bare
// "GIT_DIR" with no '=' is kept, since the entry must be longer than the name.
bool is_removed_variable(const char* entry) {
    const std::string_view text(entry);
    for (std::string_view name : kRemovedVariables) {
        if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=') return true;
    }
    return false;
}

// The vector holds the pointers from environ, not copies of the strings, so it must be used before
// the environment changes; the trailing null makes it a valid envp.
std::vector<char*> child_environment() {
    std::vector<char*> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!is_removed_variable(*entry)) entries.push_back(*entry);
    }
    entries.push_back(nullptr);
    return entries;
}

// Closes a descriptor once, whatever path leaves the scope.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    // Setting fd to -1 makes a second reset do nothing, so an early reset followed by the
    // destructor still closes the descriptor only once.
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

Status<IoError> open_pipe(Pipe& pipe) {
    int fds[2];
    // O_CLOEXEC keeps these ends out of git and out of any other child; dup2 in the file actions
    // creates descriptors 1 and 2 without the flag, so git still gets them.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(io_error_from_errno(errno));
    pipe.read_end.fd = fds[0];
    pipe.write_end.fd = fds[1];
    return Ok{};
}

// Spawn attributes and file actions freed on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actions_ready = false;
    bool attributes_ready = false;
    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    // Only what was initialized is destroyed, because each ready flag is set right after its init
    // succeeds.
    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready) posix_spawnattr_destroy(&attributes);
    }
};

Result<pid_t, IoError> spawn_git(const std::vector<std::string>& arguments, const std::string& directory,
                                 const Pipe& out, const Pipe& err) {
    SpawnSetup setup;
    int code = posix_spawn_file_actions_init(&setup.actions);
    if (code != 0) return fail(io_error_from_errno(code));
    setup.actions_ready = true;
    code = posix_spawnattr_init(&setup.attributes);
    if (code != 0) return fail(io_error_from_errno(code));
    setup.attributes_ready = true;

    // The run ignores SIGPIPE; git gets the default back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    code = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    if (code == 0) code = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);
    // The file actions run in this order in the child: standard input from /dev/null, then both
    // pipes' write ends onto 1 and 2, then the change of directory, which leaves the parent's
    // working directory alone.
    if (code == 0) code = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (code == 0) code = posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.fd, 1);
    if (code == 0) code = posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.fd, 2);
    if (code == 0) code = posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
    if (code != 0) return fail(io_error_from_errno(code));

    std::vector<char*> argv;
    // argv needs non-const char*, so the name lives in a static array and the argument strings
    // have const cast away; they outlive the spawn. posix_spawnp searches PATH for "git".
    static char program[] = "git";
    argv.push_back(program);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp = child_environment();

    pid_t pid = 0;
    // posix_spawnp returns its error number rather than setting errno, so code is what gets
    // converted.
    code = posix_spawnp(&pid, "git", &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (code != 0) return fail(io_error_from_errno(code));
    return pid;
}

// Reads both pipes until both are at end of file, so that git never blocks on
// a full pipe whichever stream it fills first.
Status<IoError> drain(Pipe& out, Pipe& err, GitOutput& output) {
    // The loop ends only when both read ends have been reset to -1. poll ignores an entry with a
    // negative descriptor, so a stream already at end of file can stay in the array.
    char buffer[65536];
    while (out.read_end.fd >= 0 || err.read_end.fd >= 0) {
        pollfd fds[2] = {{out.read_end.fd, POLLIN, 0}, {err.read_end.fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_from_errno(errno));
        }
        Descriptor* ends[2] = {&out.read_end, &err.read_end};
        std::string* sinks[2] = {&output.stdout_bytes, &output.stderr_bytes};
        for (int k = 0; k < 2; ++k) {
            // Any nonzero revents leads to a read, because a hangup may come without POLLIN; that
            // read then returns 0 and closes the end.
            if (ends[k]->fd < 0 || fds[k].revents == 0) continue;
            const ssize_t got = ::read(ends[k]->fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return fail(io_error_from_errno(errno));
            }
            if (got == 0) {
                ends[k]->reset();
                continue;
            }
            sinks[k]->append(buffer, static_cast<std::size_t>(got));
        }
    }
    return Ok{};
}

// Retries waitpid on EINTR and returns the exit code, or -1 when git did not exit normally, for
// example when it was killed by a signal.
Result<int, IoError> wait_for(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return fail(io_error_from_errno(errno));
    }
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    return -1;
}

Result<std::string, IoError> canonical_path(const std::string& path) {
    // With a null buffer realpath allocates the result, which is freed once it has been copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return fail(io_error_from_errno(errno));
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool is_symbolic_link(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Whether some directory between `root` and the tracked file `relative`
// is not a directory of its own: a symbolic link (to a directory inside or
// outside the checkout), or gone. Git itself follows no link in a tracked
// path and reports such a file deleted. Answers are kept per directory.
bool passes_through_link(const std::string& root, std::string_view relative,
                         std::unordered_map<std::string, bool>& real_directories) {
    // Checks each prefix that ends before a slash: for "a/b/c.f90" it checks root/a and root/a/b,
    // never the file itself. lstat does not follow a final link, so a linked directory fails
    // S_ISDIR. A negative answer is cached too.
    for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
         slash = relative.find('/', slash + 1)) {
        const std::string directory = join_path(root, relative.substr(0, slash));
        auto known = real_directories.find(directory);
        if (known == real_directories.end()) {
            struct stat status;
            const bool real = ::lstat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            known = real_directories.emplace(directory, real).first;
        }
        if (!known->second) return true;
    }
    return false;
}

// The tracked files, joined to `root`, in listing order, that are neither
// symbolic links themselves nor reached through one. Each asks the file
// system a status query or more, so a large checkout's are shared among a
// few threads, each keeping its own answers per directory.
std::vector<std::string> files_reached_without_links(const std::string& root,
                                                     const std::vector<std::string_view>& pieces) {
    // Enough files that a thread's start is small beside their queries.
    constexpr std::size_t chunk = 256;
    // This is a ceiling division: 600 pieces give 3 chunks of 256, 256 and 88, and no pieces give
    // no chunks, so no work is claimed.
    const std::size_t chunks = (pieces.size() + chunk - 1) / chunk;
    std::vector<std::string> joined(pieces.size());
    // kept uses char rather than bool because vector<bool> packs bits, and neighbouring slots
    // written by different threads must be distinct objects.
    std::vector<char> kept(pieces.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto check_claimed = [&] {
        std::unordered_map<std::string, bool> real_directories;
        // Threads claim whole chunks through the atomic counter; each writes only its own chunk's
        // slots of joined and kept, so no lock is needed.
        for (std::size_t at = next.fetch_add(1); at < chunks; at = next.fetch_add(1)) {
            for (std::size_t k = at * chunk; k < std::min(pieces.size(), (at + 1) * chunk); ++k) {
                joined[k] = join_path(root, pieces[k]);
                kept[k] = !is_symbolic_link(joined[k]) && !passes_through_link(root, pieces[k], real_directories);
            }
        }
    };
    // The last callable stores chunks into next, after which every further claim lies past the
    // last chunk and ends that thread's loop.
    run_claiming_threads(worker_count(chunks), check_claimed, [&] { next.store(chunks); });
    std::vector<std::string> paths;
    paths.reserve(pieces.size());
    // Results are gathered in listing order, whichever thread checked each file.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (kept[k]) paths.push_back(std::move(joined[k]));
    }
    return paths;
}

// Strips the six C-locale whitespace characters from both ends, so "fatal: x\n" becomes "fatal:
// x".
std::string trim_ascii_whitespace(std::string text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && blank(text[start])) ++start;
    return text.substr(start, end - start);
}

}  // namespace

Result<GitOutput, IoError> run_git(const std::vector<std::string>& arguments, const std::string& directory) {
    Pipe out;
    Pipe err;
    // Both pipes are opened before the spawn; on any early return the Descriptor destructors close
    // whatever was opened.
    if (auto opened = open_pipe(out); !opened) return fail(opened.error());
    if (auto opened = open_pipe(err); !opened) return fail(opened.error());
    auto pid = spawn_git(arguments, directory, out, err);
    if (!pid) return fail(pid.error());
    // Our copies of the write ends must go, or the reads never see end of file.
    out.write_end.reset();
    err.write_end.reset();

    GitOutput output;
    auto drained = drain(out, err, output);
    out.read_end.reset();
    err.read_end.reset();
    // Waits even when draining failed, so the child is always reaped; a drain error is reported
    // ahead of a wait error.
    auto status = wait_for(*pid);
    if (!drained) return fail(drained.error());
    if (!status) return fail(status.error());
    output.status = *status;
    return output;
}

Result<std::optional<std::string>, IoError> git_toplevel(const std::string& directory) {
    auto output = run_git({"rev-parse", "--show-toplevel"}, directory);
    if (!output) return fail(output.error());
    // A non-zero exit, as outside any checkout, means no top level rather than an error.
    if (output->status != 0) return std::optional<std::string>();
    std::string top = std::move(output->stdout_bytes);
    // Removes one trailing newline and then one carriage return, so "/w\r\n" becomes "/w".
    if (!top.empty() && top.back() == '\n') top.pop_back();
    if (!top.empty() && top.back() == '\r') top.pop_back();
    if (top.empty()) return std::optional<std::string>();
    auto canonical = canonical_path(top);
    if (!canonical) return fail(canonical.error());
    return std::optional<std::string>(std::move(*canonical));
}

Result<std::vector<std::string>, IoError> git_ls_files(const std::string& root, bool recurse_submodules) {
    std::vector<std::string> arguments = {"ls-files"};
    if (recurse_submodules) arguments.push_back("--recurse-submodules");
    // -z makes git print names unquoted and NUL-separated, so unusual bytes arrive raw. "--" ends
    // the options, with no pathspec after it.
    arguments.push_back("-z");
    arguments.push_back("--");
    auto output = run_git(arguments, root);
    if (!output) return fail(output.error());
    if (output->status != 0) {
        // When git fails, its standard error, decoded lossily and trimmed, becomes the error
        // message.
        return fail(io_error_from_message(trim_ascii_whitespace(utf8_lossy(output->stderr_bytes))));
    }
    std::vector<std::string_view> pieces;
    const std::string& listing = output->stdout_bytes;
    std::size_t start = 0;
    // Each piece views output->stdout_bytes, which lives until the function returns, after
    // files_reached_without_links has copied them. A final NUL adds no empty piece, because the
    // loop stops when start reaches the size.
    while (start < listing.size()) {
        std::size_t end = listing.find('\0', start);
        if (end == std::string::npos) end = listing.size();
        const std::string_view piece(listing.data() + start, end - start);
        start = end + 1;
        if (!piece.empty() && has_free_form_suffix(piece)) pieces.push_back(piece);
    }
    std::vector<std::string> paths = files_reached_without_links(root, pieces);
    // Sorting puts the result in path order, whatever order git listed the names in.
    sort_paths(paths);
    return paths;
}

Result<std::vector<std::string>, IoError> git_ls_files_with_submodules(const std::string& root) {
    return git_ls_files(root, true);
}

Result<std::vector<std::string>, IoError> git_ls_files_without_submodules(const std::string& root) {
    return git_ls_files(root, false);
}

}  // namespace kelvarine

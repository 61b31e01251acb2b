// The loaded set: every distinct selected path read once, whole, and judged
// fixed or free form as it is read. A source id is a position in the set.
// Reading never hangs or grows without bound: a non-regular file is refused
// before any read, and a file of 4 GiB or more is refused. A project source
// that cannot be read is left out and recorded; only a target that cannot be
// read ends the run. Also writes the run's profile lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/paths.hpp"
#include "base/result.hpp"
#include "io/mod.hpp"
#include "io/write_back.hpp"

namespace kelvarine {

// One file as read.
struct LoadedSource {
    std::string path;  // canonical path, symbolic links resolved
    std::string text;  // the whole contents, bytes as they are
    bool fixed = false;  // judged fixed form
    FileIdentity identity;  // the file as it was when read; write-back replaces only that file
};

// A project source (no target) that could not be read, and why.
struct SkippedSource {
    std::string path;    // as it stands in the SelectedPaths
    std::string reason;  // "not a regular file", the size limit, or the system's error text
};

struct LoadedSet {
    std::vector<LoadedSource> sources;  // load order; a source id is a 0-based index here
    // Per source id, the position of its path among the distinct paths read
    // (the targets, then the project paths, each once).
    std::vector<std::size_t> positions;
    // A path as it stands in the SelectedPaths (not the canonical path) to its
    // source id; keys compared component by component.
    std::unordered_map<std::string, std::size_t, PathHash, PathEqual> by_path;
    std::vector<SkippedSource> skipped;  // in load order; none of them is in `by_path`
};

// A text must stay below 4 GiB so that 32-bit offsets reach every byte.
inline constexpr std::uint64_t kInputLimit = std::uint64_t{1} << 32;

// Appends everything `fd` yields until its end to `text`. A text that would
// reach `limit` bytes is refused as too large (located at `display_name`)
// before it is kept, so an endless input cannot exhaust memory; a failed
// read is an Io error, an interrupted one is repeated.
Status<RunError> read_descriptor(int fd, std::uint64_t limit, std::string_view display_name, std::string& text);

// The file as a source, none when it does not exist, or the refusal: the
// suffix rule, "Fortran source file is not a regular file: {}" (a FIFO, a
// device, a socket, a directory), the 4 GiB limit, or the system's error
// naming the path ("{path}: Permission denied (os error 13)").
Result<std::optional<LoadedSource>, RunError> read_source_file(std::string_view path, bool force_free);

// What a reader does with a source it has read, on its own thread, before
// it claims the next path: given the position of the source's path among the
// distinct paths, and the source. Each position is given once at most.
using ReadFollowUp = std::function<void(std::size_t position, const LoadedSource& source)>;

// Reads the targets and then the project paths, each distinct path once. A
// missing target is "Fortran source file does not exist: {}" unless missing
// files are tolerated; a missing project path is skipped. A target that
// cannot be read ends the load with its refusal; a project path that cannot
// be read (not a regular file, too large, refused by the system) is recorded
// in `skipped` instead. The files are read on `readers` threads (at least
// one); the set and the error returned are those of reading them one by one
// in that order. Each source read is handed to `follow_up`, when given,
// whether or not the load as a whole succeeds.
Result<LoadedSet, RunError> load_sources(const SelectedPaths& selected, bool force_free, bool tolerate_missing,
                                         std::size_t readers = 1, const ReadFollowUp& follow_up = {});

// "kelvarine: {name}: skipped for the project context: {reason}\n" for one
// skipped source, named as `input_display_name` names it against `base`.
std::string skipped_source_notice(const SkippedSource& skipped, std::optional<std::string_view> base);

// Keeps the targets that were loaded (fixed form included) and the project
// paths loaded as free form.
void retain_loaded_paths(SelectedPaths& selected, const LoadedSet& set);

bool is_loaded_free_form(const LoadedSet& set, std::string_view path);
std::optional<std::size_t> find_source_id(const LoadedSet& set, std::string_view path);
// The ids of the free-form sources among `paths`, in list order. Every path
// must have been loaded (the lists were pruned by retain_loaded_paths).
std::vector<std::size_t> map_paths_to_source_ids(const std::vector<std::string>& paths, const LoadedSet& set);

// A duration as "1.5s", "12.345678ms", "3µs", "250ns": the largest unit that
// gives an integer part of at least one, remainder without trailing zeros.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// The texts of the profile lines, without the "kelvarine profile: " prefix.
std::string discovery_profile_text(std::chrono::nanoseconds elapsed, const SelectedPaths& selected);
std::string read_profile_text(std::chrono::nanoseconds elapsed, std::size_t loaded_sources);
std::string analysis_profile_text(std::chrono::nanoseconds elapsed);

// Monotonic now minus the run's start, 0 when the clock reads earlier.
std::chrono::nanoseconds elapsed_since(const RunClock& clock);

}  // namespace kelvarine

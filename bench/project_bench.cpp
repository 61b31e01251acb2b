// The project phase of a run over the generated tree, in process: the facts
// of every source (as the run computes them, on THREADS threads) and then the
// project context built from them, as for a run over a Git checkout of the
// tree. Prints the wall time of each phase and the peak resident memory of
// the process (texts included) beside the tree's size. One phase a process,
// so that the peak belongs to it:
//   project_bench TREE [THREADS]
// bench/run_facts_bench.sh runs it on one core and on every processor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/context.hpp"

using namespace kelvarine;

namespace {

using Clock = std::chrono::steady_clock;

// The high-water mark of the resident set, in KiB, from /proc.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

LoadedSet load_tree(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".f90") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    LoadedSet loaded;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        LoadedSource source;
        source.path = std::filesystem::absolute(path).lexically_normal().string();
        source.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        loaded.by_path.emplace(source.path, loaded.sources.size());
        loaded.sources.push_back(std::move(source));
    }
    return loaded;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: project_bench TREE [THREADS]\n");
        return 2;
    }
    const std::size_t threads = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 1;
    const LoadedSet loaded = load_tree(argv[1]);
    std::size_t bytes = 0;
    for (const LoadedSource& source : loaded.sources) bytes += source.text.size();
    const long loaded_kib = peak_rss_kib();

    std::vector<std::size_t> ids(loaded.sources.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i;
    const auto start = Clock::now();
    auto facts = compute_source_facts(loaded, ids, threads);
    if (!facts) {
        std::fprintf(stderr, "a source could not be analysed\n");
        return 1;
    }
    const auto facts_done = Clock::now();
    const long facts_kib = peak_rss_kib();
    RunOptions options;
    options.settings.mode = FormatMode::Full;
    RunSelection selection;
    const ProjectContext context =
        build_project_context(options, selection, loaded, ids, *facts, std::nullopt, threads);
    const auto context_done = Clock::now();
    const long peak_kib = peak_rss_kib();

    const double facts_s = std::chrono::duration<double>(facts_done - start).count();
    const double context_s = std::chrono::duration<double>(context_done - facts_done).count();
    std::printf("%zu files, %.1f MB, %zu threads: facts %.3f s, context %.3f s, together %.3f s; "
                "peak RSS %.1f MB (%.2f x the tree; texts loaded %.1f MB, with the facts %.1f MB); %zu modules\n",
                loaded.sources.size(), static_cast<double>(bytes) / 1e6, threads, facts_s, context_s,
                facts_s + context_s, static_cast<double>(peak_kib) / 1024.0,
                static_cast<double>(peak_kib) * 1024.0 / static_cast<double>(bytes),
                static_cast<double>(loaded_kib) / 1024.0, static_cast<double>(facts_kib) / 1024.0,
                context.modules.size());
    return 0;
}

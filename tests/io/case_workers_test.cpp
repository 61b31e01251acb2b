// The workers share one project context while they respell: one worker and
// eight give the same texts, over the corpus formatted as one project in
// every mode that respells names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "io/format_targets.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/project_fixture.hpp"

namespace kelvarine {
namespace {

using test::FixtureFile;
using test::FixtureProject;

// Loads each source of the project in order, runs `workers` threads of `format_worker` over one
// shared `JobState` and channel, and returns each job's text by job number, with "(unchanged)"
// standing for a job that formatted to no change.
std::vector<std::string> outputs_with_workers(const FixtureProject& project, FormatMode mode, std::size_t workers) {
    LoadedSet loaded;
    FactsTable facts;
    std::vector<std::size_t> jobs;
    for (const test::FixtureSource& source : project.sources) {
        // The job number is the slot the source is about to fill in `loaded.sources`, so the jobs
        // run 0 to n-1 and index `outputs` directly.
        jobs.push_back(loaded.sources.size());
        loaded.sources.push_back(LoadedSource{source.path, source.text, false, {}});
        facts.push_back(source.facts);
    }
    Settings settings;
    settings.mode = mode;
    const std::vector<std::uint64_t> no_faults;
    JobState state{{}, jobs, loaded, facts, project.context, settings, no_faults, no_faults, true};
    ResultChannel channel;
    // Set before any thread starts, one sender per worker.
    channel.senders = workers;
    {
        // Each `std::jthread` joins when the block ends, so every worker has finished before any
        // result is read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back([&] { format_worker(state, channel); });
    }
    std::vector<std::string> outputs(jobs.size());
    while (auto result = receive_result(channel)) {
        const auto* formatted = std::get_if<FormattedJob>(&result->outcome);
        // A failed job is reported and its slot stays empty, so the comparison of outputs fails
        // too.
        if (formatted == nullptr) {
            ADD_FAILURE() << "job " << result->job << " failed";
            continue;
        }
        // `at` throws on a job number past the list rather than writing out of range.
        outputs.at(result->job) = formatted->unchanged ? "(unchanged)" : formatted->output.text;
    }
    return outputs;
}

TEST(CaseWorkers, OneWorkerAndEightGiveTheSameOutput) {
    std::vector<FixtureFile> files;
    for (const std::string& name : test::corpus_file_names()) {
        files.push_back(FixtureFile{name, test::read_file(test::test_dir() + "/corpus/" + name)});
    }
    const FixtureProject project = test::build_fixture_project(test::test_dir() + "/corpus", files);
    for (const FormatMode mode :
         {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly, FormatMode::CanonicalizeAndIndent}) {
        // The one-worker texts are the reference that the eight-worker run must match, job for
        // job.
        const std::vector<std::string> one = outputs_with_workers(project, mode, 1);
        EXPECT_EQ(outputs_with_workers(project, mode, 8), one) << static_cast<int>(mode);
    }
}

}  // namespace
}  // namespace kelvarine

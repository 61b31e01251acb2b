// The entry of both test binaries. Run plainly, it is GoogleTest's own main.
// Run as one shard of the suite (tests/support/run_shard.sh sets the
// variables; ctest runs a few shards of each binary rather than one process
// per test, since a sanitizer binary takes most of a second to start):
//   KELVARINE_SHARD=I/N          runs the tests whose place in the binary's
//                                list, counted from 0, leaves I when divided
//                                by N (a test added anywhere joins a shard);
//   KELVARINE_RESUME_AFTER=NAME  leaves out this shard's tests up to and
//                                including NAME (the one a crash stopped in);
//   KELVARINE_PROGRESS=FILE      holds the name of the test running, and is
//                                emptied when it ends, so the runner can
//                                name a test that took the process down.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Writes the running test's name to the progress file, and empties it at the
// test's end.
class ProgressFile : public testing::EmptyTestEventListener {
public:
    explicit ProgressFile(std::string path) : path_(std::move(path)) {}

    void OnTestStart(const testing::TestInfo& info) override {
        write(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const testing::TestInfo&) override { write(""); }

private:
    void write(const std::string& text) const {
        if (FILE* file = std::fopen(path_.c_str(), "w")) {
            std::fputs(text.c_str(), file);
            std::fclose(file);
        }
    }

    std::string path_;
};

// The filter that selects this shard's tests, or none when the variable is
// absent or not of the form I/N with I < N.
bool shard_filter(std::string_view shard, std::string_view resume_after, std::string& filter) {
    const std::size_t slash = shard.find('/');
    if (slash == std::string_view::npos) return false;
    const unsigned long index = std::strtoul(std::string(shard.substr(0, slash)).c_str(), nullptr, 10);
    const unsigned long count = std::strtoul(std::string(shard.substr(slash + 1)).c_str(), nullptr, 10);
    if (count == 0 || index >= count) return false;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    bool resumed = resume_after.empty();
    unsigned long place = 0;
    filter.clear();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t, ++place) {
            if (place % count != index) continue;
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(t)->name();
            if (!resumed) {
                resumed = name == resume_after;
                continue;
            }
            if (!filter.empty()) filter += ':';
            filter += name;
        }
    }
    // A shard left without tests runs none: a pattern no test name has.
    if (filter.empty()) filter = "-*";
    return true;
}

bool death_test_child(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], "internal_run_death_test") != nullptr) return true;
    }
    return false;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!death_test_child(argc, argv)) {
        std::string filter;
        if (shard_filter(environment("KELVARINE_SHARD"), environment("KELVARINE_RESUME_AFTER"), filter)) {
            GTEST_FLAG_SET(filter, filter);
        }
        const std::string progress = environment("KELVARINE_PROGRESS");
        if (!progress.empty()) testing::UnitTest::GetInstance()->listeners().Append(new ProgressFile(progress));
    }
    return RUN_ALL_TESTS();
}

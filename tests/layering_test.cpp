// The include directions the layout relies on, checked over every
// `#include "..."` line under src/. Each direction is written once below,
// with the reason it holds; a new module that breaks one fails here, before
// the folders start to include each other in circles.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

namespace fs = std::filesystem;

// One `#include "target"` line of the file `from`; both paths relative to src/.
struct Include {
    // Written by scan_includes with forward slashes on every platform; the part before the first
    // slash is the folder that folder_of reports.
    std::string from;
    // Kept exactly as written between the quotes and never resolved against the including file's
    // folder, so every rule matches it as if it were relative to src/.
    std::string target;
};

// A direction: files under any of `from` (but none under `but_from`) may not
// include anything under `never` (but they may what lies under `but_to`).
// Paths are relative to src/; "" stands for every path.
struct Direction {
    // Each entry is a plain text prefix, not a folder name: "format/stack" also matches a file
    // such as format/stack_frame.hpp, and "source/syntax." takes in syntax.hpp and syntax.cpp but
    // not a file named source/syntax_view.hpp.
    std::vector<std::string_view> from;
    std::vector<std::string_view> but_from;
    std::vector<std::string_view> never;
    // A target counts against the direction only when it matches some prefix in never and none in
    // but_to.
    std::vector<std::string_view> but_to;
    // Appended to each fault line, so a failure message names the rule that was broken and not
    // just the include.
    std::string_view reason;
};

// The table is built once, on the first call, because it is a function-local static;
// layering_faults reads it again for every include. One include may break several directions and
// then gives one fault line for each.
const std::vector<Direction>& directions() {
    static const std::vector<Direction> table = {
        {{"base/"},
         {},
         {""},
         {"base/"},
         "base is the floor every other folder stands on: results, errors, paths, byte and column rules and the "
         "Settings record; anything it included would be included by everything"},
        {{"source/", "classify/"},
         {},
         {"transform/", "analysis/", "io/", "cli/", "format/"},
         {},
         "the source model and the classifier are read by every later stage; what they need of a later one "
         "belongs lower down"},
        {{"source/"},
         {"source/syntax."},
         {"classify/"},
         {},
         "the classifier stands on the source model's tokens and scans; only the syntax view, which records "
         "the classified statements, reads the classifier back"},
        {{"analysis/"},
         {},
         {"transform/passes/", "io/", "cli/"},
         {},
         "the passes read the analysis, and the run driver feeds it texts; an analysis that called back into "
         "either would run in circles with it"},
        {{"format/stack", "format/engine", "format/emitter", "format/planner", "format/wrapping"},
         {},
         {"transform/passes/"},
         {},
         "the passes use the planner, the emitter and the wrapper; only the formatting entry and the reflow "
         "stand above the passes"},
        {{"format/full/reflow/sentinel"},
         {},
         {"transform/"},
         {},
         "the line rules use the line shapes and sentinel scanners; the scanners stand below them and read "
         "nothing of the passes"},
        {{"transform/"},
         {},
         {"format/full/reflow/mod", "format/full/reflow/rounds"},
         {},
         "the reflow runs the line rules and case resolution again on the statements it rebuilds; a pass that "
         "read the reflow back would run in circles with it"},
        {{"transform/"},
         {},
         {"format/format_source"},
         {},
         "the formatting entry runs the transform passes; a pass that read the entry back would run in circles "
         "with it (the records every formatter fills are in format/format_output)"},
        {{"format/stack", "format/engine", "format/emitter", "format/planner", "format/wrapping",
          "format/format_output", "format/piece_tokens", "format/full/"},
         {},
         {"format/format_source"},
         {},
         "the engine, the planner and the wrapper stand below the formatting entry, which calls them"},
        {{""},
         {"io/", "main.cpp", "cli/"},
         {"io/"},
         {},
         "io is the run driver: only the program's main and the command line above it reach it"},
        {{"cli/"},
         {"cli/entry."},
         {"io/"},
         {"io/run_options."},
         "the command line fills the run's request (io/run_options); only the command-line entry starts a run"},
        {{"io/"},
         {},
         {"cli/"},
         {},
         "the run driver reads the finished request (io/run_options) and the Settings record; anything it read "
         "of the command line would bring the option schema and the configuration reader into every run"},
    };
    return table;
}

// Folder pairs that may include each other, each with its reason. Every
// other pair includes in one direction at most.
struct AllowedPair {
    // Top-level folder names, the part before the first slash. They are compared in either order,
    // so each pair is written once.
    std::string_view a;
    std::string_view b;
    std::string_view reason;
};

const std::vector<AllowedPair>& allowed_pairs() {
    static const std::vector<AllowedPair> table = {
        {"classify", "source",
         "the classifier reads the source model's tokens and region scans, and the syntax view "
         "(source/syntax) is the source model's record of the classified statements; only source/syntax "
         "includes classify"},
        {"format", "transform",
         "the core of format uses transform's whitespace rules and text edits, the passes use the core of format "
         "(planner, emitter), and the formatting entry and the reflow run the passes; the core-of-format "
         "direction above keeps that from closing into a circle"},
    };
    return table;
}

// An empty prefix matches every path, which is how "" stands for every path. A prefix longer than
// the path leaves substr returning the whole path, and that compares unequal. Example:
// "basement/x.hpp" is not under "base/", because of the slash.
bool under(std::string_view path, std::string_view prefix) { return path.substr(0, prefix.size()) == prefix; }

bool under_any(std::string_view path, const std::vector<std::string_view>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return under(path, p); });
}

// Example: "format/full/reflow/rounds.cpp" gives "format", while "main.cpp" has no slash and is
// its own folder.
std::string folder_of(std::string_view path) {
    const std::size_t slash = path.find('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(0, slash));
}

// Every include that breaks a direction or makes a folder pair include each
// other without an allowance, one line each.
std::vector<std::string> layering_faults(const std::vector<Include>& includes) {
    std::vector<std::string> faults;
    // Keyed by (including folder, included folder). try_emplace keeps the first include seen for a
    // pair, so the example in a message depends on scan order.
    std::map<std::pair<std::string, std::string>, std::string> folder_edges;  // first include of each pair
    for (const Include& include : includes) {
        for (const Direction& direction : directions()) {
            // Only files under some from prefix and under no but_from prefix are bound by this
            // direction.
            if (!under_any(include.from, direction.from) || under_any(include.from, direction.but_from)) continue;
            if (!under_any(include.target, direction.never) || under_any(include.target, direction.but_to)) continue;
            faults.push_back(include.from + " includes " + include.target + ": " + std::string(direction.reason));
        }
        const std::string from = folder_of(include.from);
        const std::string to = folder_of(include.target);
        // Includes within one folder never form an edge, so a folder may include itself freely.
        if (from != to) folder_edges.try_emplace({from, to}, include.from + " includes " + include.target);
    }
    // Both directions of a mutual pair are in the map, so the loop would meet such a pair twice.
    for (const auto& [edge, example] : folder_edges) {
        const auto& [from, to] = edge;
        // The pair is checked only from its alphabetically smaller folder, so it yields one fault
        // line. Example: format and analysis give two edges, but only (analysis, format) passes
        // this test, because "analysis" < "format". That is the single fault the pair test
        // expects.
        if (from > to || !folder_edges.contains({to, from})) continue;
        const bool allowed = std::any_of(allowed_pairs().begin(), allowed_pairs().end(), [&](const AllowedPair& p) {
            return (p.a == from && p.b == to) || (p.a == to && p.b == from);
        });
        if (!allowed) {
            // Shows one sample include for each direction, so both ends of the cycle can be found.
            faults.push_back(from + " and " + to + " include each other: " + example + ", " +
                             folder_edges.at({to, from}));
        }
    }
    return faults;
}

// The target of a `#include "target"` line; empty for any other line.
std::string quoted_include(std::string_view line) {
    // Only spaces and tabs are skipped, both before and after the '#', so "  #  include" is still
    // recognised.
    const auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (line.empty() || line.front() != '#') return {};
    line.remove_prefix(1);
    skip_blanks();
    // substr clips at the end of a short line, so a bare "#" returns empty here instead of reading
    // past the end.
    if (line.substr(0, 7) != "include") return {};
    line.remove_prefix(7);
    skip_blanks();
    // Angle-bracket includes end here with an empty result, so system and library headers never
    // take part in the rules.
    if (line.empty() || line.front() != '"') return {};
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    // A missing closing quote yields empty, and so does an empty pair of quotes; scan_includes
    // drops empty targets. Anything after the closing quote, such as a trailing comment, is
    // ignored.
    return close == std::string_view::npos ? std::string() : std::string(line.substr(0, close));
}

std::vector<Include> scan_includes(const fs::path& src) {
    std::vector<Include> includes;
    // The walk order of recursive_directory_iterator is unspecified, so the order of includes, and
    // which one becomes a folder pair's sample, may differ between systems.
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        // Only regular files ending in .cpp or .hpp are read; files with other extensions are
        // skipped even if they contain includes.
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
        const std::string from = fs::relative(entry.path(), src).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (std::string target = quoted_include(line); !target.empty()) {
                includes.push_back(Include{from, std::move(target)});
            }
        }
    }
    return includes;
}

TEST(Layering, TheSourcesKeepEveryIncludeDirection) {
    const std::vector<Include> includes = scan_includes(fs::path(test::test_dir()) / ".." / "src");
    // A wrong path makes the scan come back nearly empty and would pass vacuously; this floor
    // turns that into a failure.
    ASSERT_GT(includes.size(), 100u);  // the scan found the sources
    // Every fault is reported as its own failure, so one run lists all broken rules instead of
    // stopping at the first.
    for (const std::string& fault : layering_faults(includes)) ADD_FAILURE() << fault;
}

// Each case is run alone, and a single include can never close a folder pair, so only the
// directions are tested here. Trace for cli/config.cpp to io/run.hpp: the catch-all io rule skips
// it because cli/ is in its but_from, but the cli/ rule applies, since config is not cli/entry.
// and run is not io/run_options., so a fault is expected.
TEST(Layering, EachDirectionCatchesTheIncludeItForbids) {
    struct Case {
        Include include;
        bool fault;
    };
    const Case cases[] = {
        {{"base/ascii.hpp", "cli/settings.hpp"}, true},
        {{"base/paths.hpp", "base/utf8.hpp"}, false},
        {{"source/syntax.cpp", "transform/passes/line_rules/common.hpp"}, true},
        {{"classify/words.hpp", "base/settings.hpp"}, false},
        {{"analysis/scope.cpp", "transform/passes/pass.hpp"}, true},
        {{"analysis/scope.cpp", "classify/words.hpp"}, false},
        {{"format/planner.cpp", "transform/passes/pass.hpp"}, true},
        {{"format/format_source.cpp", "transform/passes/pass.hpp"}, false},
        {{"format/format_source.cpp", "transform/passes/sequence.hpp"}, false},
        {{"format/planner.hpp", "transform/passes/sequence.hpp"}, true},
        {{"format/engine.hpp", "format/format_source.hpp"}, true},
        {{"format/engine.hpp", "format/format_output.hpp"}, false},
        {{"transform/passes/sequence.cpp", "format/format_source.hpp"}, true},
        {{"transform/passes/layout_post/output.hpp", "format/format_output.hpp"}, false},
        {{"transform/passes/sequence.cpp", "transform/passes/pass.hpp"}, false},
        {{"format/full/reflow/rounds.cpp", "transform/passes/layout_post/output.hpp"}, false},
        {{"format/full/reflow/rounds.hpp", "format/format_source.hpp"}, true},
        {{"format/format_source.hpp", "format/full/reflow/rounds.hpp"}, false},
        {{"format/engine.hpp", "io/result.hpp"}, true},
        {{"source/buffer.cpp", "classify/words.hpp"}, true},
        {{"source/syntax.cpp", "classify/words.hpp"}, false},
        {{"cli/settings.hpp", "io/mod.hpp"}, true},
        {{"cli/entry.hpp", "io/mod.hpp"}, false},
        {{"main.cpp", "io/run.hpp"}, false},
        {{"cli/draft.hpp", "io/run_options.hpp"}, false},
        {{"cli/config.hpp", "io/run_options.hpp"}, false},
        {{"cli/config.cpp", "io/run.hpp"}, true},
        {{"format/format_source.hpp", "io/run_options.hpp"}, true},
        {{"io/run.hpp", "cli/draft.hpp"}, true},
        {{"io/stdio.cpp", "cli/settings.hpp"}, true},
    };
    for (const Case& c : cases) {
        // Only whether some fault is found is compared, not how many directions caught the
        // include.
        EXPECT_EQ(!layering_faults({c.include}).empty(), c.fault) << c.include.from << " -> " << c.include.target;
    }
}

TEST(Layering, FoldersThatIncludeEachOtherNeedAnAllowance) {
    EXPECT_EQ(layering_faults({{"format/a.cpp", "analysis/b.hpp"}, {"analysis/b.cpp", "format/a.hpp"}}).size(), 1u);
    // source and classify include each other, which the classify/source allowance permits;
    // source/syntax.hpp is exempt from the source-to-classify direction, so no fault at all is
    // expected.
    EXPECT_TRUE(layering_faults({{"source/syntax.hpp", "classify/classifier.hpp"},
                                 {"classify/recognizers.hpp", "source/tokens.hpp"}})
                    .empty());
}

}  // namespace
}  // namespace kelvarine

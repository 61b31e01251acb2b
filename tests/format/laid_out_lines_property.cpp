// The lines as read that the laid-out lines stand for, filled in one list in
// place, are those of the reading that keeps an optional entry a line and
// fills the gaps from a second list, over drawn line maps: lines dropped,
// lines added, two settled lines on one laid-out line, targets past the end,
// settled documents with and without a record of their lines' sources.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/format_source.hpp"
#include "support/random_picks.hpp"

namespace kelvarine::test {
namespace {

// The reading the run kept before: every laid-out line's source as an
// optional, then the unnamed lines take the line before's.
std::vector<std::uint64_t> two_pass_source_lines(const Document& settled, const LayoutPostResult& laid_out) {
    const std::size_t count = laid_out.document.lines.size();
    std::vector<std::optional<std::uint64_t>> sources(count);
    for (std::size_t i = 0; i < laid_out.line_map.size() && i < settled.lines.size(); ++i) {
        const std::optional<std::uint64_t> target = laid_out.line_map[i];
        if (!target || *target >= count || sources[*target]) continue;
        const bool known = settled.source_lines.empty() || i < settled.source_lines.size();
        sources[*target] = known ? source_line_of(settled, i) : i;
    }
    std::vector<std::uint64_t> lines(count, 0);
    for (std::size_t j = 0; j < count; ++j) {
        if (sources[j]) lines[j] = *sources[j];
        else if (j > 0) lines[j] = lines[j - 1];
    }
    return lines;
}

TEST(LaidOutSourceLines, FilledInPlaceAsReadInTwoPasses) {
    Random random(17);
    for (int round = 0; round < 400; ++round) {
        Document settled;
        settled.lines.assign(pick(random, 12), DocumentLine("x"));
        // No record, one for every line, or (as a pass that added lines
        // without their entries leaves it) one for the first lines only.
        const std::size_t recorded = chance(random, 40) ? 0 : pick(random, settled.lines.size() + 1);
        for (std::size_t i = 0; i < recorded; ++i) settled.source_lines.push_back(pick(random, 40));
        LayoutPostResult laid_out;
        laid_out.document.lines.assign(pick(random, 16), DocumentLine("y"));
        // A map may be shorter or longer than the settled text, and name a
        // line twice, a line past the laid-out text, or none.
        const std::size_t mapped = pick(random, settled.lines.size() + 3);
        for (std::size_t i = 0; i < mapped; ++i) {
            if (chance(random, 20)) {
                laid_out.line_map.emplace_back(std::nullopt);
            } else {
                laid_out.line_map.emplace_back(pick(random, laid_out.document.lines.size() + 2));
            }
        }
        EXPECT_EQ(laid_out_source_lines(settled, laid_out), two_pass_source_lines(settled, laid_out)) << round;
    }
}

TEST(LaidOutSourceLines, AnAddedLineStandsForTheLineBeforeIt) {
    Document settled;
    settled.lines = {DocumentLine("a"), DocumentLine("b")};
    settled.source_lines = {4, 9};
    LayoutPostResult laid_out;
    laid_out.document.lines = {DocumentLine("a"), DocumentLine("b1"), DocumentLine("b2"), DocumentLine("c")};
    laid_out.line_map = {0, 1};
    EXPECT_EQ(laid_out_source_lines(settled, laid_out), (std::vector<std::uint64_t>{4, 9, 9, 9}));
}

}  // namespace
}  // namespace kelvarine::test

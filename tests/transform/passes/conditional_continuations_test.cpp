#include "transform/passes/conditional_continuations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/pass_documents.hpp"

namespace kelvarine {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(AddSentinelBlank, SeparatesTheSentinelFromAContinuationMarker) {
    const Case cases[] = {
        {"!$ x = a + &\n!$&  b\n", "!$ x = a + &\n!$ &  b\n"},
        {"  !$ x = a + &\r\n  !$&b\r\n", "  !$ x = a + &\r\n  !$ &b\r\n"},
        // A blank or tab already there, an OpenMP directive, and text on a
        // line that is no "!$" line stay.
        {"!$ x = a + &\n!$ &b\n", "!$ x = a + &\n!$ &b\n"},
        {"!$ x = a + &\n!$\t&b\n", "!$ x = a + &\n!$\t&b\n"},
        {"!$omp parallel &\n!$omp& private(i)\n", "!$omp parallel &\n!$omp& private(i)\n"},
        {"x = '!$&'\n", "x = '!$&'\n"},
        {"! !$&\n", "! !$&\n"},
    };
    for (const Case& c : cases) {
        Document document = test::document_keeping_endings(c.input);
        Result<PassOutcome, FormatError> outcome = add_sentinel_blank(document);
        ASSERT_TRUE(outcome.ok()) << c.input;
        EXPECT_EQ(test::render_with_own_endings(document), c.expected) << c.input;
        EXPECT_EQ(*outcome, c.input == c.expected ? PassOutcome::Unchanged : PassOutcome::LinesEdited) << c.input;
    }
}

}  // namespace
}  // namespace kelvarine

#include "source/regions.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// Regions written as "kind:text" so that a case reads like the line.
std::vector<std::string> describe(std::string_view text, const std::vector<Region>& regions) {
    std::vector<std::string> out;
    for (const Region& r : regions) {
        std::string kind;
        switch (r.kind) {
        case RegionKind::Code: kind = "code"; break;
        case RegionKind::String: kind = "str"; break;
        case RegionKind::Comment: kind = "com"; break;
        case RegionKind::Hollerith: kind = "hol"; break;
        }
        out.push_back(kind + ":" + std::string(text.substr(r.start, r.end - r.start)));
    }
    return out;
}

TEST(SplitRegions, CutsCodeStringsHollerithAndComment) {
    struct Case {
        std::string text;
        std::vector<std::string> regions;
    };
    const Case cases[] = {
        {"", {}},
        {"x = 1", {"code:x = 1"}},
        {"s = 'a!b' ! c", {"code:s = ", "str:'a!b'", "code: ", "com:! c"}},
        {"s = \"it\"\"s\" // 'x''y'", {"code:s = ", "str:\"it\"\"s\"", "code: // ", "str:'x''y'"}},
        {"s = 'a\"b'", {"code:s = ", "str:'a\"b'"}},
        {"call f(3Ha!c, x) ! t", {"code:call f(", "hol:3Ha!c", "code:, x) ", "com:! t"}},
        {"4habc", {"hol:4habc"}},
        {"a3habc x_2hab 12x", {"code:a3habc x_2hab 12x"}},
        {"x=2H!!*1hz", {"code:x=", "hol:2H!!", "code:*", "hol:1hz"}},
        {"12", {"code:12"}},
        {"! all comment", {"com:! all comment"}},
        // A count that overflows 64 bits counts as 0.
        {"99999999999999999999999H!x", {"hol:99999999999999999999999H", "com:!x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TokenizerState state;
        EXPECT_EQ(describe(c.text, split_regions(state, c.text)), c.regions);
    }
}

TEST(SplitRegions, CarriesOpenStringsAndHollerithWithoutReset) {
    TokenizerState state;
    EXPECT_EQ(describe("s = 'ab", split_regions(state, "s = 'ab")), (std::vector<std::string>{"code:s = ", "str:'ab"}));
    EXPECT_EQ(state, (TokenizerState{0, '\''}));
    // No '&' and no closing quote: the state still reaches the next call.
    EXPECT_EQ(describe("cd", split_regions(state, "cd")), (std::vector<std::string>{"str:cd"}));
    EXPECT_EQ(state, (TokenizerState{0, '\''}));
    EXPECT_EQ(describe("&x'' y' ! z", split_regions(state, "&x'' y' ! z")),
              (std::vector<std::string>{"str:&x'' y'", "code: ", "com:! z"}));
    EXPECT_EQ(state, TokenizerState{});

    EXPECT_EQ(describe("h = 6Habc", split_regions(state, "h = 6Habc")),
              (std::vector<std::string>{"code:h = ", "hol:6Habc"}));
    EXPECT_EQ(state, (TokenizerState{3, 0}));
    EXPECT_EQ(describe("d", split_regions(state, "d")), (std::vector<std::string>{"hol:d"}));
    EXPECT_EQ(state, (TokenizerState{2, 0}));
    EXPECT_EQ(describe("!e x", split_regions(state, "!e x")), (std::vector<std::string>{"hol:!e", "code: x"}));
    EXPECT_EQ(state, TokenizerState{});
}

TEST(SplitRegions, QuoteThatEndsTheTextClosesTheString) {
    TokenizerState state{0, '"'};
    EXPECT_EQ(describe("ab\"", split_regions(state, "ab\"")), (std::vector<std::string>{"str:ab\""}));
    EXPECT_EQ(state, TokenizerState{});
    // A doubled quote at the end is one quote inside the string.
    state = TokenizerState{0, '"'};
    EXPECT_EQ(describe("ab\"\"", split_regions(state, "ab\"\"")), (std::vector<std::string>{"str:ab\"\""}));
    EXPECT_EQ(state.open_quote, '"');
}

TEST(FindCommentStart, SkipsStringsAndHollerith) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> comment;
    };
    const Case cases[] = {
        {"x = 1", std::nullopt},
        {"x = '!' // \"!\"", std::nullopt},
        {"x = 1h! ! c", 8},
        {"x = 'a''!' ! c", 11},
        {"! c", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TokenizerState state;
        EXPECT_EQ(find_comment_start(state, c.text), c.comment);
    }
    TokenizerState carried{0, '\''};
    EXPECT_EQ(find_comment_start(carried, "ab ! c' ! d"), 8u);
    EXPECT_EQ(carried, TokenizerState{});
}

TEST(ScanLineRegions, ContinuationAndStateReset) {
    struct Case {
        std::string text;
        LineScanResult result;
        TokenizerState after;
    };
    const Case cases[] = {
        {"s = 'a & b ! c'", {false, std::nullopt, false}, {}},
        {"x = y + &  ! more", {false, 11, true}, {}},
        {"s = 'ab &", {false, std::nullopt, true}, {0, '\''}},
        {"s = 'ab &  ", {false, std::nullopt, true}, {0, '\''}},
        {"s = 'ab", {false, std::nullopt, false}, {}},         // open without '&': dropped
        {"s = 'ab' &", {false, std::nullopt, true}, {}},
        {"y = 3Habc & ! h", {false, 12, true}, {}},
        {"y = 5Hab &", {false, std::nullopt, false}, {}},      // the '&' is the constant's
        {"y = 9Hab", {false, std::nullopt, false}, {}},        // owed bytes dropped
        {"x = 1 ! tail &", {false, 6, false}, {}},
        {"&", {false, std::nullopt, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TokenizerState state;
        EXPECT_EQ(scan_line_regions(state, c.text), c.result);
        EXPECT_EQ(state, c.after);
    }
}

TEST(ScanLineRegions, BlankAndCommentLinesKeepACarriedString) {
    for (const std::string text : {"", "   ", "\f", "! note", "#if X", "?\?=x", "!$omp do"}) {
        SCOPED_TRACE(text);
        TokenizerState state{0, '"'};
        EXPECT_EQ(scan_line_regions(state, text), LineScanResult{});
        EXPECT_EQ(state, (TokenizerState{0, '"'}));
        EXPECT_EQ(last_literal_end(state, text), 0u);
        EXPECT_EQ(state, (TokenizerState{0, '"'}));
    }
    // A "!$ " line is code to this test: the string closes in it.
    TokenizerState state{0, '"'};
    EXPECT_EQ(scan_line_regions(state, "!$ a\" ! b"), (LineScanResult{false, 6, false}));
    EXPECT_EQ(state, TokenizerState{});
}

TEST(ScanConditionalLineRegions, CarriedStringNeedsLeadingAmpersand) {
    // Continues the string from the start of the text.
    TokenizerState state{0, '\''};
    EXPECT_EQ(scan_conditional_line_regions(state, "  & ab' ! c", true), (LineScanResult{false, 8, false}));
    EXPECT_EQ(state, TokenizerState{});

    // Anything else: scanned afresh, reported restarted, state untouched.
    for (const auto& [text, continues] : std::vector<std::pair<std::string, bool>>{
             {"x = 'q' ! c", false}, {"x = 1 + &", true}, {"", false}, {"  ", false}}) {
        SCOPED_TRACE(text);
        TokenizerState carried{0, '\''};
        EXPECT_EQ(scan_conditional_line_regions(carried, text, true), (LineScanResult{true, std::nullopt, continues}));
        EXPECT_EQ(carried, (TokenizerState{0, '\''}));
    }

    // Conditional lines have no blank-line exception: the string is dropped.
    TokenizerState comment_like{0, '\''};
    EXPECT_TRUE(scan_conditional_line_regions(comment_like, "! x", true).restarted);

    // Not conditional: exactly the ordinary scan.
    TokenizerState ordinary{0, '\''};
    EXPECT_EQ(scan_conditional_line_regions(ordinary, "ab' ! c", false), (LineScanResult{false, 4, false}));
}

TEST(LastConditionalLiteralEnd, MeasuresAsTheConditionalScanDoes) {
    struct Case {
        std::string text;
        TokenizerState before;
        bool restarts;
        std::uint64_t end;
        TokenizerState after;
    };
    const Case cases[] = {
        {"x = 'ab'  ", {}, false, 8, {}},
        {"x = 'ab&  ", {}, false, 10, {0, '\''}},          // continues: the string stays open
        {"& cd'  ", {0, '\''}, false, 5, {}},               // goes on with the carried string
        {"b = ' a& ", {0, '\''}, true, 9, {0, '\''}},       // afresh: its own string, the carried one waits
        {"b = 1  ", {0, '\''}, true, 0, {0, '\''}},
        {"  ", {}, false, 0, {}},
        {"ab  ", {2, 0}, false, 2, {}},                     // a carried Hollerith constant: no blank-line exception
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TokenizerState state = c.before;
        EXPECT_EQ(conditional_line_restarts(c.before, c.text), c.restarts);
        EXPECT_EQ(last_conditional_literal_end(state, c.text), c.end);
        EXPECT_EQ(state, c.after);
        // The same judgement as the buffer's scan.
        TokenizerState scanned = c.before;
        EXPECT_EQ(scan_conditional_line_regions(scanned, c.text, true).restarted, c.restarts);
        EXPECT_EQ(scanned, c.after);
    }
}

TEST(LastLiteralEnd, EndOfTheLastLiteralBeforeTheComment) {
    struct Case {
        std::string text;
        TokenizerState before;
        std::uint64_t end;
    };
    const Case cases[] = {
        {"x = 1", {}, 0},
        {"x = 'ab'  ", {}, 8},
        {"x = 'ab' // 2Hcd  ! 'e'", {}, 16},
        {"x = 'ab   &", {}, 11},          // open string: to the end of the text
        {"cd'   ", {0, '\''}, 3},          // only the carried part
        {"   ", {0, '\''}, 0},             // blank line: nothing, state kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TokenizerState state = c.before;
        EXPECT_EQ(last_literal_end(state, c.text), c.end);
    }
}

TEST(TrimmedEndKeepingHollerith, DropsLayoutBlanksButNotTheBlanksAHollerithConstantCounts) {
    struct Case {
        std::string text;
        std::uint64_t end;
    };
    const Case cases[] = {
        {"x = 1   ", 5},
        {"h = 6Habc   ", 12},             // the three blanks are the constant's own
        {"h = 6Habc     ", 12},           // two more are layout
        {"call f(6Habc   )  ", 16},       // a constant inside brackets ends before them
        {"h = 9Habc   ", 12},             // a constant cut at the text end keeps all it has
        {"h = 6Habc   ! c  ", 15},        // the comment's blanks go; the constant ends before it
        {"x = a1h   ", 7},                // a count after a letter is no count
        {"s = 'abc   ", 8},               // a string no quote closes keeps nothing
        {"s = 'a  '  ", 9},
        {" \t ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimmed_end_keeping_hollerith(c.text), c.end);
    }
}

}  // namespace
}  // namespace kelvarine

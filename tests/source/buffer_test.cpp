#include "source/buffer.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "support/fixtures.hpp"

namespace kelvarine {
namespace {

SourceBuffer buffer_of(std::string_view text) {
    auto buffer = source_buffer_new(text);
    EXPECT_TRUE(buffer.ok());
    return std::move(buffer).value();
}

// One line of the fixture; columns count from the line's first byte, -1 when
// there is no comment.
struct Expected {
    LineKind kind;
    std::uint32_t content;
    std::uint32_t code_end;
    int comment;
    bool continues;
    bool conditional;
    LineEnding ending;
    std::uint32_t length;
};

TEST(SourceBuffer, ClassifiesEveryLineOfTheFixture) {
    using enum LineKind;
    const std::string text = test::read_fixture("line_classes.f90");
    const SourceBuffer buffer = buffer_of(text);
    const LineEnding lf = LineEnding::Lf;
    const Expected expected[] = {
        {Code, 0, 12, -1, false, false, LineEnding::Crlf, 12},  // program demo (CRLF)
        {Code, 0, 14, 14, false, false, lf, 23},                // a lone CR stays inside the line
        {Code, 3, 10, -1, true, true, lf, 10},                  // !$ x = 3 &
        {Comment, 0, 14, -1, false, false, lf, 14},             // !$omp parallel
        {Code, 2, 7, -1, false, true, lf, 7},                   // !$& after a continued "!$" line
        {Comment, 0, 9, -1, false, false, lf, 9},               // !$& after one that did not continue
        {DirectiveComment, 2, 2, 2, false, false, lf, 27},      // ! QuindleFix: ...
        {Preprocessor, 0, 12, -1, false, false, lf, 12},        // #ifdef
        {Preprocessor, 0, 11, -1, false, false, lf, 11},        // ??=define
        {Code, 0, 1, -1, false, false, lf, 1},                  // a form feed alone
        {Code, 0, 16, 16, false, false, lf, 22},                // '&' and '!' inside a string
        {Code, 0, 11, -1, true, false, lf, 11},                 // t = 'open &
        {Comment, 3, 32, -1, false, false, lf, 32},             // a comment inside the string
        {Code, 0, 7, 7, false, false, lf, 13},                  // &more' ! tail
        {Code, 0, 12, 12, true, false, lf, 15},                 // y = 3Habc & ! h
        {Code, 0, 10, -1, false, false, lf, 10},                // y = 5Hab &
        {Code, 0, 16, -1, false, false, LineEnding::None, 16},  // no final LF
    };
    ASSERT_EQ(buffer.lines.size(), std::size(expected));
    for (std::size_t i = 0; i < buffer.lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const SourceLine& line = buffer.lines[i];
        const Expected& want = expected[i];
        EXPECT_EQ(line.kind, want.kind);
        EXPECT_EQ(line.line_end - line.line_start, want.length);
        EXPECT_EQ(line.content_start - line.line_start, want.content);
        EXPECT_EQ(line.code_end - line.line_start, want.code_end);
        if (want.comment < 0) {
            EXPECT_FALSE(line.comment().has_value());
        } else {
            ASSERT_TRUE(line.comment().has_value());
            EXPECT_EQ(line.comment()->start - line.line_start, static_cast<std::uint32_t>(want.comment));
            EXPECT_EQ(line.comment()->end, line.line_end);
        }
        EXPECT_EQ(line.continues, want.continues);
        EXPECT_EQ(line.conditional, want.conditional);
        EXPECT_EQ(line.ending, want.ending);
    }
}

TEST(SourceBuffer, SplitsLinesOnlyAtLineFeeds) {
    struct Line {
        std::string text;
        LineEnding ending;
    };
    struct Case {
        std::string text;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"", {{"", LineEnding::None}}},
        {"\n", {{"", LineEnding::Lf}}},
        {"a\nb", {{"a", LineEnding::Lf}, {"b", LineEnding::None}}},
        {"a\r\n", {{"a", LineEnding::Crlf}}},
        {"\r\n\n", {{"", LineEnding::Crlf}, {"", LineEnding::Lf}}},
        {"a\rb\n", {{"a\rb", LineEnding::Lf}}},
        {"a\r", {{"a\r", LineEnding::None}}},
        {"a\r\r\n", {{"a\r", LineEnding::Crlf}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SourceBuffer buffer = buffer_of(c.text);
        ASSERT_EQ(buffer.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(line_text(buffer, buffer.lines[i]), c.lines[i].text);
            EXPECT_EQ(buffer.lines[i].ending, c.lines[i].ending);
        }
    }
}

TEST(SourceBuffer, EmptyTextIsOneBlankLine) {
    const SourceBuffer buffer = buffer_of("");
    ASSERT_EQ(buffer.lines.size(), 1u);
    EXPECT_EQ(buffer.lines[0], (SourceLine{0, 0, 0, 0, false, false, LineEnding::None, LineKind::Blank}));
}

TEST(SourceBuffer, RefusesTextsOf4GiBAndMore) {
    constexpr std::uint64_t limit = std::uint64_t{1} << 32;
    EXPECT_TRUE(check_text_length(0).ok());
    EXPECT_TRUE(check_text_length(static_cast<std::size_t>(limit - 1)).ok());
    for (const std::uint64_t length : {limit, limit + 1, std::uint64_t{std::numeric_limits<std::size_t>::max()}}) {
        const Status<FormatError> checked = check_text_length(static_cast<std::size_t>(length));
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), FormatError::input_too_large());
        EXPECT_EQ(format_error_display(checked.error()), "input exceeds the 4 GiB limit");
    }
}

TEST(SourceBuffer, RefusesA4GiBTextBeforeReadingIt) {
    // Reserved address space only: the buffer must refuse the text from its
    // length alone, so no page is ever touched or backed by memory.
    constexpr std::size_t size = std::size_t{1} << 32;
    void* reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    const auto buffer = source_buffer_new(std::string_view(static_cast<const char*>(reserved), size));
    munmap(reserved, size);
    ASSERT_FALSE(buffer.ok());
    EXPECT_EQ(format_error_display(buffer.error()), "input exceeds the 4 GiB limit");
}

TEST(ClassifyLine, ConditionalSentinelAndContentStart) {
    struct Case {
        std::string line;
        LineKind kind;
        bool conditional;
        std::uint32_t content;
    };
    const Case cases[] = {
        {"!$ x = 1", LineKind::Code, true, 3},
        {"!$  x = 1", LineKind::Code, true, 3},  // the second blank belongs to the content
        {"  !$\tx = 1", LineKind::Code, true, 5},
        {"!$ ", LineKind::Code, true, 3},
        {"!$omp parallel do", LineKind::Comment, false, 0},
        {"!$", LineKind::Comment, false, 0},
        {"!$&x", LineKind::Comment, false, 0},  // no continued "!$" line before it
        {"\f!$ x", LineKind::Code, false, 0},    // a form feed is not indentation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LineScanState ordinary, conditional;
        const SourceLine line = classify_line(c.line, 0, static_cast<std::uint32_t>(c.line.size()), LineEnding::None,
                                              ordinary, conditional);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.conditional, c.conditional);
        EXPECT_EQ(line.content_start, c.content);
    }
}

TEST(ClassifyLine, DirectiveCommentNeedsKeywordAndColon) {
    struct Case {
        std::string line;
        bool directive;
    };
    const Case cases[] = {
        {"   !  QUINDLEFIX: do i = 1, n", true},
        {"!\tquindleFix:", true},
        {"!quindlefix:", true},
        {"! quindlefix do i = 1, n", false},
        {"! quindlefix;", false},
        {"! quindlefi", false},
        {"!! quindlefix:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(is_quindlefix_comment(c.line), c.directive);
        LineScanState ordinary, conditional;
        const SourceLine line = classify_line(c.line, 0, static_cast<std::uint32_t>(c.line.size()), LineEnding::None,
                                              ordinary, conditional);
        EXPECT_EQ(line.kind, c.directive ? LineKind::DirectiveComment : LineKind::Comment);
        EXPECT_EQ(line.comment().has_value(), c.directive);
    }
}

// The comment start of each line, relative to the line, or -1.
std::vector<int> comment_columns(const SourceBuffer& buffer) {
    std::vector<int> columns;
    for (const SourceLine& line : buffer.lines) {
        columns.push_back(line.comment() ? static_cast<int>(line.comment()->start - line.line_start) : -1);
    }
    return columns;
}

TEST(SourceBuffer, StringsInsideAndOutsideConditionalLinesAreCarriedApart) {
    const std::string text =
        "!$ s = 'ab &\n"     // a string opens in a "!$" line
        "x = 1 ! plain\n"    // ordinary lines do not see it
        "!$ y = 2 ! c\n"     // not starting with '&': scanned afresh, restarted
        "!$& cd' ! end\n"    // the carried string reaches this line unchanged
        "z = 3 ! last\n";
    const SourceBuffer buffer = buffer_of(text);
    EXPECT_EQ(comment_columns(buffer), (std::vector<int>{-1, 6, -1, 8, 6}));
    EXPECT_TRUE(buffer.lines[0].continues);
    EXPECT_EQ(buffer.lines[2].code_end, buffer.lines[2].line_end);
    EXPECT_TRUE(buffer.lines[3].conditional);
    EXPECT_FALSE(buffer.lines[3].continues);
}

TEST(SourceBuffer, StringLeftOpenWithoutAmpersandEndsWithItsLine) {
    const SourceBuffer open = buffer_of("s = 'ab\nt = 1 ! c\n");
    EXPECT_EQ(comment_columns(open), (std::vector<int>{-1, 6}));
    const SourceBuffer continued = buffer_of("s = 'ab &\n\n\f\nt = 1 ! c' ! d\n");
    EXPECT_EQ(comment_columns(continued), (std::vector<int>{-1, -1, -1, 11}));
    EXPECT_EQ(continued.lines[1].kind, LineKind::Blank);
    EXPECT_EQ(continued.lines[2].kind, LineKind::Code);
}

TEST(SourceBuffer, AHashAfterBlanksInsideAContinuedStringIsPartOfIt) {
    struct Case {
        std::string text;
        LineKind second;  // the kind of the second line
    };
    const Case cases[] = {
        {"s = 'item &\n   #1 first'\n", LineKind::Code},
        {"s = \"item &\n\t?\?x\"\n", LineKind::Code},
        {"s = 'item &\n#1 first'\n", LineKind::Preprocessor},  // column 1: a directive all the same
        {"s = 'item' &\n   #if X\n", LineKind::Preprocessor},  // the string closed before the '&'
        {"s = 'item\n   #if X\n", LineKind::Preprocessor},      // a string left open ends with its line
        {"x = 1\n  # define X\n", LineKind::Preprocessor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SourceBuffer buffer = buffer_of(c.text);
        ASSERT_GE(buffer.lines.size(), 2u);
        EXPECT_EQ(buffer.lines[1].kind, c.second);
    }
}

TEST(IsNonCodeLine, WhitespacePreprocessorAndComments) {
    struct Case {
        std::string text;
        bool non_code;
    };
    const Case cases[] = {
        {"", true},         {" \t\f\r\n", true},   {"  # define X", true}, {"?\?=", true},
        {"?x", false},      {"! note", true},      {"!$omp do", true},     {"!$& x", true},
        {"!$ x = 1", false}, {"\f!$\tx", false},  {"!$", true},           {"x = 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_non_code_line(c.text), c.non_code);
    }
}

TEST(SourceBuffer, LineViews) {
    const std::string text = "  x = 1 ! c\n";
    const SourceBuffer buffer = buffer_of(text);
    EXPECT_EQ(line_text(buffer, buffer.lines[0]), "  x = 1 ! c");
    EXPECT_EQ(content_text(buffer, buffer.lines[0]), "x = 1 ! c");
    EXPECT_EQ(code_text(buffer, buffer.lines[0]), "x = 1 ");
}


// A walk that keeps a few lines at a time sees every line as the whole buffer
// does: the strings, continuations and "!$" lines carried from one step to
// the next included.
TEST(LineCursor, StepsGiveTheRecordsOfTheWholeBuffer) {
    const std::string texts[] = {
        "",
        "\n",
        "x = 1",
        "a\r\nb\r\n  c",
        "s = 'open &\n! comment\n&  still open'\n!$ y = 'x &\n!$& y'\ncall f(a, & ! c\n  b)\n#if X\n",
        test::read_fixture("line_classes.f90"),
    };
    for (const std::string& text : texts) {
        const SourceBuffer whole = buffer_of(text);
        for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
            SCOPED_TRACE(text.substr(0, 20) + " in steps of " + std::to_string(step));
            auto cursor = line_cursor_new(text);
            ASSERT_TRUE(cursor.ok());
            std::vector<SourceLine> lines;
            std::size_t taken = 0;
            while ((taken = take_lines(*cursor, step, lines)) != 0) EXPECT_LE(taken, step);
            EXPECT_TRUE(cursor->done);
            EXPECT_EQ(lines, whole.lines);
            EXPECT_EQ(take_lines(*cursor, step, lines), 0u);
        }
    }
}

TEST(LineCursor, RefusesTextsOf4GiBAndMore) {
    constexpr std::size_t size = std::size_t{1} << 32;
    void* reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    const auto cursor = line_cursor_new(std::string_view(static_cast<const char*>(reserved), size));
    munmap(reserved, size);
    ASSERT_FALSE(cursor.ok());
    EXPECT_EQ(format_error_display(cursor.error()), "input exceeds the 4 GiB limit");
}

// The trailing comment of a line is read and written like an optional span.
TEST(SourceLine, TheCommentIsAnOptionalSpan) {
    OptionalCommentSpan none;
    EXPECT_FALSE(none.has_value());
    EXPECT_FALSE(none);
    EXPECT_TRUE(none == std::nullopt);
    EXPECT_EQ(static_cast<std::optional<CommentSpan>>(none), std::nullopt);

    const CommentSpan span{4, 9};
    OptionalCommentSpan some = span;
    EXPECT_TRUE(some.has_value());
    EXPECT_EQ(some->start, 4u);
    EXPECT_EQ((*some).end, 9u);
    EXPECT_TRUE(some == span);
    EXPECT_FALSE(some == none);
    EXPECT_EQ(some.value_or(CommentSpan{1, 2}), span);
    EXPECT_EQ(none.value_or(CommentSpan{1, 2}), (CommentSpan{1, 2}));
    EXPECT_EQ(static_cast<std::optional<CommentSpan>>(some), std::optional<CommentSpan>(span));
    EXPECT_TRUE(OptionalCommentSpan(std::optional<CommentSpan>(span)) == some);

    some = std::nullopt;
    EXPECT_TRUE(some == none);
    some = span;
    some.reset();
    EXPECT_FALSE(some);

    // A comment at the very start of a text is still a comment.
    const SourceBuffer buffer = buffer_of("x!\n");
    ASSERT_TRUE(buffer.lines[0].comment());
    EXPECT_EQ(*buffer.lines[0].comment(), (CommentSpan{1, 2}));
}

}  // namespace
}  // namespace kelvarine

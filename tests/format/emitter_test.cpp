#include "format/emitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvarine {
namespace {

struct LineCase {
    std::string text;       // one statement's lines, with terminators
    std::uint64_t indentation;
    std::string expected;
};

LineLayout layout_for(std::uint64_t index, std::uint64_t indentation, bool first_continues,
                      std::optional<std::uint64_t> column = std::nullopt) {
    LineLayout layout;
    layout.indentation = indentation;
    layout.first_line = index == 0;
    layout.first_line_continues = first_continues;
    if (index > 0) layout.explicit_column = column;
    return layout;
}

// Emits every line of `text` as one statement at `indentation`.
std::string emit_all(const std::string& text, std::uint64_t indentation, const Settings& settings,
                     bool reduction = false, std::optional<std::uint64_t> column = std::nullopt,
                     std::optional<std::string_view> replacement = std::nullopt) {
    auto buffer = source_buffer_new(text);
    EXPECT_TRUE(buffer.ok());
    EmitSettings emit{settings, settings.indent_enabled, reduction, {}, {}};
    std::string out;
    const bool first_continues = buffer->lines[0].continues;
    for (std::uint64_t i = 0; i < buffer->lines.size(); ++i) {
        const auto status = emit_line(*buffer, i, layout_for(i, indentation, first_continues, column), emit,
                                      i == 0 ? replacement : std::nullopt, out);
        EXPECT_TRUE(status.ok());
    }
    return out;
}

void expect_cases(const std::vector<LineCase>& cases, const Settings& settings, bool reduction = false) {
    for (const LineCase& c : cases) {
        EXPECT_EQ(emit_all(c.text, c.indentation, settings, reduction), c.expected) << c.text;
    }
}

TEST(Emitter, CommentAndBlankLines) {
    expect_cases(
        {
            {"  ! note  \n", 6, "      ! note\n"},
            {"! column one\n", 6, "! column one\n"},
            {"    ! at zero\n", 0, " ! at zero\n"},
            {"   \t \n", 6, "\n"},
            {"  ! quindlefix: do i = 1, 2  \n", 9, "  ! quindlefix: do i = 1, 2\n"},
            {"   #  define X 1  \n", 9, "#  define X 1\n"},
        },
        Settings{});
}

TEST(Emitter, MaxIndentCapsTheColumn) {
    Settings capped;
    capped.max_indent = 4;
    EXPECT_EQ(emit_all("x = 1\n", 10, capped), "    x = 1\n");
    EXPECT_EQ(emit_all("   ! c\n", 10, capped), "    ! c\n");
    Settings unlimited;
    unlimited.max_indent = 0;
    EXPECT_EQ(emit_all("x = 1\n", 10, unlimited), "          x = 1\n");
}

TEST(Emitter, ConditionalLines) {
    Settings s;
    expect_cases(
        {
            {"  !$ x = 1\n", 6, "!$    x = 1\n"},
            {"!$ x = 1\n", 2, "!$ x = 1\n"},
            {"!$ x = 1\n", 0, "!$ x = 1\n"},
            // a bare "!$" would be a comment on the next run: the sentinel keeps one blank
            {"!$    \n", 6, "!$ \n"},
            {"  !$\t\n", 0, "!$ \n"},
        },
        s);
    Settings off;
    off.openmp = false;
    expect_cases(
        {
            {"  !$ x   = 1  \n", 6, "      !$ x   = 1\n"},
            {"!$ x = 1\n", 6, "!$ x = 1\n"},
            {"!$   \n", 6, "!$ \n"},
            {"  !$\t \n", 6, "      !$\t\n"},
        },
        off);
    Settings unindented;
    unindented.indent_enabled = false;
    expect_cases({{"  !$   \n", 6, "  !$ \n"}}, unindented);
    unindented.openmp = false;
    expect_cases({{"  !$   \n", 6, "  !$ \n"}}, unindented);
    Settings small;
    small.max_indent = 5;
    EXPECT_EQ(emit_all("!$ x = 1\n", 9, small), "!$   x = 1\n");
}

TEST(Emitter, ConditionalAmpersandLineKeepsItsTextInIndentOnlyMode) {
    Settings s;
    s.mode = FormatMode::IndentOnly;
    EXPECT_EQ(emit_all("!$ call f(a, &\n   !$&  b)  \n", 6, s), "!$    call f(a, &\n!$&  b)\n");
}

TEST(Emitter, LabelPlacement) {
    Settings left;
    expect_cases(
        {
            {"100 x = 1\n", 6, "100   x = 1\n"},
            {"12345678 x = 1\n", 6, "12345678 x = 1\n"},
            {"  10\tcontinue\n", 3, "10 continue\n"},
        },
        left);
    Settings inline_label;
    inline_label.label_left = false;
    expect_cases({{"100 x = 1\n", 6, "      100 x = 1\n"}}, inline_label);
}

TEST(Emitter, ContinuationColumns) {
    Settings s;
    // leading '&' stands at I; without one at I + indent-continuation
    EXPECT_EQ(emit_all("call f(a, &\n      & b)\n", 3, s), "   call f(a, &\n   & b)\n");
    EXPECT_EQ(emit_all("call f(a, &\nb)\n", 3, s), "   call f(a, &\n      b)\n");
    // the align-paren column wins over the continuation column
    EXPECT_EQ(emit_all("call f(a, &\nb)\n", 3, s, false, 10), "   call f(a, &\n          b)\n");
    Settings amp;
    amp.indent_ampersand = true;
    EXPECT_EQ(emit_all("call f(a, &\n& b)\n", 3, amp), "   call f(a, &\n      & b)\n");
    Settings none;
    none.continuation_enabled = false;
    EXPECT_EQ(emit_all("call f(a, &\n         b)\n", 3, none), "   call f(a, &\n         b)\n");
    // a first line that is a label and '&' alone is written in column 1
    EXPECT_EQ(emit_all("   10&\n  x = 1\n", 3, s), "10&\n      x = 1\n");
    // ... and so is a later one, trailing blanks or not
    EXPECT_EQ(emit_all("x = &\n  2& \n 1\n", 3, s), "   x = &\n2&\n      1\n");
    EXPECT_EQ(emit_all("   10& \n  x = 1\n", 3, s), "10&\n      x = 1\n");
}

TEST(Emitter, NoBlankComesBetweenALabelAndAnAmpersandRightAfterIt) {
    // The next line goes on right after its leading '&': "9else if" is no
    // labelled ELSE IF, and a blank put after the label would make one.
    const std::string text = "9&! c\n& else if (x) then\n";
    Settings left;
    EXPECT_EQ(emit_all(text, 6, left), "9&! c\n      & else if (x) then\n");
    Settings in_place;
    in_place.label_left = false;
    EXPECT_EQ(emit_all(text, 6, in_place), "      9&! c\n      & else if (x) then\n");
    // With a blank between them the label is placed as usual.
    EXPECT_EQ(emit_all("9 &! c\n& else if (x) then\n", 6, left), "9     &! c\n      & else if (x) then\n");
}

TEST(Emitter, IndentationDisabledKeepsLinesButTrims) {
    Settings s;
    s.indent_enabled = false;
    EXPECT_EQ(emit_all("     x = 1   \n", 3, s), "     x = 1\n");
    EXPECT_EQ(emit_all("  !  c  \n", 3, s), "  !  c\n");
    EXPECT_EQ(emit_all("  end  \n", 3, s, false, std::nullopt, std::string_view("end subroutine s  ")),
              "  end subroutine s\n");
}

TEST(Emitter, ReplacementTextTakesTheCodesPlace) {
    Settings s;
    EXPECT_EQ(emit_all("100 end\n", 3, s, false, std::nullopt, std::string_view("100 end subroutine s")),
              "100 end subroutine s\n");
}

TEST(Emitter, WhitespaceReduction) {
    Settings s;
    s.mode = FormatMode::IndentOnly;
    EXPECT_EQ(emit_all("x   =   'a   b'   ! note\n", 0, s, true), "x = 'a   b' ! note\n");
    EXPECT_EQ(emit_all("integer    ::   n\n", 0, s, true), "integer :: n\n");
    Settings full;
    full.mode = FormatMode::Full;
    full.align_declarations = true;
    full.align_comments = true;
    EXPECT_EQ(emit_all("integer    ::   n     ! c\n", 0, full, true), "integer    :: n     ! c\n");
    EXPECT_EQ(emit_all("x = 4Ha  b  +   1\n", 0, s, true), "x = 4Ha  b + 1\n");
}

TEST(Emitter, TrailingBlanksInsideAContinuedStringStay) {
    Settings s;
    EXPECT_EQ(emit_all("x = 'abc   &   \n  &def'   \n", 0, s), "x = 'abc   &   \n&def'\n");
    // an unterminated string keeps its blanks too; only code blanks go
    EXPECT_EQ(emit_all("x = 'abc   \n", 0, s), "x = 'abc   \n");
    EXPECT_EQ(emit_all("x = 'abc'  \t \n", 0, s), "x = 'abc'\n");
}

// The leading blanks of a line that starts inside a string carried from the
// line before belong to the string.
TEST(Emitter, LineStartingInsideAStringKeepsItsLeadingBytes) {
    Settings s;
    EXPECT_EQ(emit_all("x = 'abc&\n      def'\n", 3, s), "   x = 'abc&\n      def'\n");
    EXPECT_EQ(emit_all("x = 'abc&\n  def'\n", 9, s, true), "         x = 'abc&\n  def'\n");
    EXPECT_EQ(emit_all("x = 'abc&\n    & def'\n", 3, s), "   x = 'abc&\n   & def'\n");
}

TEST(Emitter, LineEndings) {
    Settings s;
    EXPECT_EQ(emit_all("x = 1\r\n", 0, s), "x = 1\r\n");
    // A CR inside a line stays followed by a blank, or the trimmed line would
    // end in CR LF instead of LF.
    EXPECT_EQ(emit_all("x = 1\r  \n", 0, s), "x = 1\r \n");
    EXPECT_EQ(emit_all("x = 1\r  \n", 0, s, true), "x = 1\r \n");
    EXPECT_EQ(emit_all("! c\r \n", 0, s), "! c\r \n");
    EXPECT_EQ(emit_all("x = 1 \r\n", 0, s), "x = 1\r\n");
    // A last line ending in a CR without LF: the LF written after it must not
    // turn the CR into a CR LF terminator.
    EXPECT_EQ(emit_all("& \r", 0, s), "& \r \n");
    EXPECT_EQ(emit_all("x = 1\n! c\r", 0, s), "x = 1\n! c\r \n");
    auto buffer = source_buffer_new("a\r\nb");
    ASSERT_TRUE(buffer.ok());
    std::string out;
    write_line_ending(*buffer, 1, out);
    EXPECT_EQ(out, "\r\n");
    auto single = source_buffer_new("a");
    out.clear();
    write_line_ending(*single, 0, out);
    EXPECT_EQ(out, "\n");
}

TEST(Emitter, HugeIndentationIsAnErrorNotACrash) {
    Settings s;
    s.max_indent = 0;
    auto buffer = source_buffer_new("x = 1\n  ! note\n");
    ASSERT_TRUE(buffer.ok());
    EmitSettings emit{s, true, false, {}, {}};
    std::string out;
    LineLayout layout;
    layout.indentation = UINT64_MAX;
    layout.first_line = true;
    // the code line keeps its place: written there it would pass column 132
    ASSERT_TRUE(emit_line(*buffer, 0, layout, emit, std::nullopt, out).ok());
    EXPECT_EQ(out, "x = 1\n");
    out.clear();
    const auto status = emit_line(*buffer, 1, layout, emit, std::nullopt, out);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, FormatErrorKind::Unsupported);
    EXPECT_TRUE(write_spaces(5, out).ok());
    EXPECT_EQ(out, "     ");
}

TEST(Emitter, SplitLabel) {
    auto label = split_label("100 \tx = 1");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->digits, "100");
    EXPECT_EQ(label->rest, "x = 1");
    label = split_label("10&x");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->rest, "&x");
    EXPECT_FALSE(split_label("100"));
    EXPECT_FALSE(split_label("10x"));
    EXPECT_FALSE(split_label("x 10"));
    EXPECT_TRUE(is_label_ampersand("10&"));
    EXPECT_FALSE(is_label_ampersand("&"));
    EXPECT_FALSE(is_label_ampersand("10 &"));
}

TEST(Emitter, TrimEndOutsideLiterals) {
    TokenizerState state;
    EXPECT_EQ(trim_end_outside_literals("x = 1   ", 0, state), "x = 1");
    EXPECT_EQ(trim_end_outside_literals("x = 'a  &  ", 0, state), "x = 'a  &  ");  // open string to the end
    TokenizerState fresh;
    EXPECT_EQ(trim_end_outside_literals("  ", 0, fresh), "");
}

}  // namespace
}  // namespace kelvarine

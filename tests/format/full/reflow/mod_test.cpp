/*
 * Unit tests for reflowing one Fortran statement and for the helpers it uses. A fixture builds,
 * from a small text, everything a single reflow_statement call reads: the syntax view, scope tree,
 * declaration index, source facts, continued-literal flags and one plan per statement.
 * Table-driven cases then compare three things with the expected values: the rebuilt lines, the
 * declined reason and the reported start line. The remaining tests call the helpers directly with
 * literal inputs: sentinel normalization, the flags for statements that start inside a literal,
 * whether a statement may be rebuilt, mixed conditional lines, and the small line and prefix
 * builders.
 */
#include "format/full/reflow/mod.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"

namespace kelvarine {
namespace {

// Everything one reflow call reads, built from a small text as the rounds
// build it from the text that enters the wrapping stage.
class ReflowFixture {
public:
    // Members are initialized in declaration order, and each later one reads earlier ones: tree_
    // needs view_, index_ needs view_ and tree_, and continued_ needs view_. Reordering the fields
    // would make a later initializer read an unbuilt member. Each .value() assumes the source text
    // parses.
    ReflowFixture(std::string text, Settings settings)
        : settings_(std::move(settings)),
          entry_(document_from_text(text)),
          view_(std::move(build_syntax_view(text).value())),
          tree_(build_scope_tree(view_)),
          index_(build_declaration_index(view_, tree_)),
          project_(new_project_context()),
          facts_(std::move(facts_for_source(std::nullopt, text).value())),
          continued_(statements_continuing_literal(view_)) {
        // One engine state is passed to plan_statement for every statement in source order. This
        // way a plan sees whatever earlier statements left in that state. The loop also keeps
        // plans_[s] paired with view_.statements[s].
        const SourceBuffer buffer{view_.lines, view_.text};
        EngineState state = new_engine_state(settings_);
        for (const LogicalStatement& statement : view_.statements) {
            plans_.push_back(reflow_plan_of(plan_statement(state, buffer, statement, settings_)));
        }
    }

    const SyntaxView& view() const { return view_; }
    const std::vector<DocumentLine>& lines() const { return entry_.lines; }

    // The statement that starts on `line`, rebuilt against `realigned` (the
    // entry lines when none), with its current range its entry range;
    // `initial_long` flags the entry lines the entry text realigned puts past
    // line-length.
    ReflowResult run(std::uint64_t line, bool marked, const std::vector<std::string>* realigned = nullptr,
                     const std::vector<bool>* initial_long = nullptr) const {
        // The context borrows every fixture member, so the fixture must outlive the returned
        // result's use of them; initial_long may be null.
        const ReflowContext context{entry_,   settings_, view_, tree_, index_, project_, facts_,
                                    continued_, {},      initial_long};
        // statement_of_line maps an entry line to its statement index; at() throws when the line
        // is past the map.
        const std::uint64_t s = view_.statement_of_line.at(line);
        const LogicalStatement& statement = view_.statements.at(s);
        // Cases must name a statement's first line, not a continuation line; a middle line would
        // still map to the statement but fail this check.
        EXPECT_EQ(statement.first_line, line);
        // Without realigned lines the statement is rebuilt against a copy of the entry lines, so
        // the fixture itself is never changed between runs.
        const LineList r = realigned != nullptr ? LineList(*realigned) : LineList(entry_.lines);
        // The range is half-open, [first_line, end_line), as check() also reads it when it gathers
        // a statement's entry lines.
        return reflow_statement(context, statement, plans_.at(s), ReflowRange{statement.first_line, statement.end_line},
                                r, marked);
    }

    // Asks the same question the reflow stage asks before rebuilding, with that statement's plan
    // and its continued-literal flag.
    bool may_be_rebuilt(std::uint64_t line) const {
        const std::uint64_t s = view_.statement_of_line.at(line);
        return statement_may_be_rebuilt(view_, view_.statements.at(s), plans_.at(s), continued_.at(s));
    }

private:
    Settings settings_;
    Document entry_;
    SyntaxView view_;
    ScopeTree tree_;
    DeclarationIndex index_;
    ProjectContext project_;
    SourceFacts facts_;
    // One flag per statement, indexed like view_.statements.
    std::vector<bool> continued_;
    // Filled in the constructor body, after every other member is built.
    std::vector<ReflowPlan> plans_;
};

// Every other setting keeps its default, so each case differs from the defaults only in what it
// sets explicitly.
Settings with_width(std::uint64_t width) {
    Settings settings;
    settings.line_length = width;
    return settings;
}

using Lines = std::vector<std::string>;

// One reflow expectation; reason defaults to the value meaning nothing was declined.
struct Case {
    std::string name;
    std::string text;
    Settings settings;
    std::uint64_t line = 0;  // the statement's first line
    bool marked = true;
    Lines expected;  // empty: the statement keeps its entry lines
    std::uint8_t reason = kNoDeclinedReason;
};

// The trace names the failing case, since every case in a table runs in the same test.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    const ReflowFixture fixture(c.text, c.settings);
    const ReflowResult result = fixture.run(c.line, c.marked);
    Lines expected = c.expected;
    if (expected.empty()) {
        const LogicalStatement& statement = fixture.view().statements.at(fixture.view().statement_of_line.at(c.line));
        for (std::uint64_t i = statement.first_line; i < statement.end_line; ++i) {
            expected.emplace_back(fixture.lines().at(i).view());
        }
    }
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(result.reason, c.reason);
    // The result must report the statement's first line whether or not it was rebuilt.
    EXPECT_EQ(result.line, c.line);
}

const std::string kLong = "program p\n  x = aaaa + bbbb + cccc + dddd + eeee + ffff + gggg + hhhh\nend program p\n";

// Unmarked statements keep their lines, but marked ones may be broken, joined, or have their
// trailing comment moved above them. Trailing "!$", !DIR$ and directive-like comments, strings
// continued without '&', and mixed "!$" lines all keep their entry lines; Hollerith constants and
// macro calls are declined with a reason.
TEST(ReflowStatement, KeepsOrRebuildsCodeStatements) {
    const Case cases[] = {
        {"an unmarked statement however long keeps its lines", kLong, with_width(20), 1, false, {}},
        {"a marked one is broken by the wrapper",
         kLong,
         with_width(40),
         1,
         true,
         {"x = aaaa + bbbb + cccc + dddd + &", "eeee + ffff + gggg + hhhh"}},
        {"a marked two-line statement that fits joined becomes one line, its comment above it",
         "program p\n  x = 1 + &\n      2 ! note\nend program p\n",
         with_width(40),
         1,
         true,
         {"   ! note", "   x = 1 + 2"}},
        {"a one-line statement too long only because of its comment keeps its code on its line",
         "program p\n  x = 1 ! a comment long enough to pass the width\nend program p\n",
         with_width(30),
         1,
         true,
         {"   ! a comment long enough to pass the width", "  x = 1"}},
        {"a one-line statement that fits without a comment keeps its line",
         "program p\n  x = 1\nend program p\n", with_width(30), 1, true, {}},
        {"a comment on a line but the last keeps the lines",
         "program p\n  x = aaaa + bbbb + & ! first\n      cccc + dddd + eeee\nend program p\n",
         with_width(20),
         1,
         true,
         {}},
        {"a trailing \"!$\" comment keeps the lines",
         "program p\n  x = aaaa + bbbb + cccc + dddd !$ omp_flag\nend program p\n",
         with_width(20),
         1,
         true,
         {}},
        {"a trailing !DIR$ comment keeps the lines",
         "program p\n  x = aaaa + bbbb + cccc + dddd !DIR$ IVDEP\nend program p\n",
         with_width(20),
         1,
         true,
         {}},
        {"a trailing comment that reads as a directive comment keeps the lines",
         "program p\n  x = aaaa + bbbb + cccc + dddd ! quindlefix: y = 2\nend program p\n",
         with_width(20),
         1,
         true,
         {}},
        {"a Hollerith constant declines the wrap",
         "program p\n  data h / 12habcdefghijkl, 12habcdefghijkl /\nend program p\n",
         with_width(30),
         1,
         true,
         {},
         static_cast<std::uint8_t>(WrapDecision::Hollerith)},
        {"a call of a preprocessor macro is not broken: its arguments would meet on one line",
         "#define LOG_VALUE(label, v) write (*, *) label, v\nprogram p\n  LOG_VALUE('a label long enough', total)\n"
         "end program p\n",
         with_width(30),
         2,
         true,
         {},
         static_cast<std::uint8_t>(WrapDecision::NoSafeBreak)},
        {"a macro call that fits once joined is joined",
         "#define LOG_VALUE(label, v) write (*, *) label, v\nprogram p\n  LOG_VALUE('a', &\n     total)\n"
         "end program p\n",
         with_width(30),
         2,
         true,
         {"   LOG_VALUE('a', total)"}},
        {"a marked directive comment stays a comment",
         "program p\n  ! quindlefix: call record_progress(total, 'a label long enough to need wrapping', 12345)\n"
         "end program p\n",
         with_width(60),
         1,
         true,
         {}},
        {"\"!$\" lines mixed with plain ones keep their lines",
         "program p\n  call foo(aaaa, bbbb &\n!$ , cccc &\n  )\nend program p\n",
         with_width(20),
         1,
         true,
         {}},
        {"a string continued without '&' keeps its lines",
         "program p\n  print *, 'abc&\n   def', aaaa, bbbb, cccc\nend program p\n",
         with_width(20),
         1,
         true,
         {}},
    };
    // Cases run in order, and each builds its own fixture, so no case depends on another.
    for (const Case& c : cases) check(c);
}

// `6Habc   ` is six bytes: the blanks after "abc" are the constant's own.
TEST(ReflowStatement, AHollerithConstantKeepsTheBlanksItCountsAtTheEnd) {
    // "6Habc   " holds exactly six bytes after the H. With five blanks before "! note" the rebuilt
    // line keeps only the three blanks that belong to the constant and drops the two before the
    // comment.
    Settings deep = with_width(40);
    deep.indent_continuation = 35;
    const Case cases[] = {
        {"a statement that fits joined", "program p\n  h(1) = &\n      6Habc   \nend program p\n", deep, 1, true,
         {"   h(1) = 6Habc   "}},
        {"its comment moved above it", "program p\n  h(1) = &\n      6Habc     ! note\nend program p\n", deep, 1,
         true, {"   ! note", "   h(1) = 6Habc   "}},
        {"a one-line statement whose comment moves above it",
         "program p\n  h(1) = 6Habc    ! a long comment that goes past forty\nend program p\n", with_width(40), 1,
         true, {"   ! a long comment that goes past forty", "  h(1) = 6Habc   "}},
        {"a \"!$\" line whose comment moves above it",
         "program p\n!$ h(1) = 6Habc    ! a long comment that goes past forty\nend program p\n", with_width(40), 1,
         true, {"   ! a long comment that goes past forty", "!$ h(1) = 6Habc   "}},
    };
    for (const Case& c : cases) check(c);
}

// Width 38: the first piece "x = aaaa + bbbb + cccc + dddd + &" is 33 bytes. Starting at column 4
// it ends at column 36, within 38; starting at column 7 it would end at 39. Dropping "dddd + "
// ends it at 32.
TEST(ReflowStatement, LabelStandsApartAndPlacesTheBody) {
    Settings left = with_width(38);
    Settings right = with_width(38);
    right.label_left = false;
    const std::string text = "program p\n100 x = aaaa + bbbb + cccc + dddd + eeee + ffff\nend program p\n";
    // At indentation 3 the body starts after the label at column 4 with
    // label-left on and at column 7 with it off, so the first piece holds
    // one term fewer with it off.
    const Case cases[] = {
        {"label-left on", text, left, 1, true, {"100 x = aaaa + bbbb + cccc + dddd + &", "eeee + ffff"}},
        {"label-left off", text, right, 1, true, {"100 x = aaaa + bbbb + cccc + &", "dddd + eeee + ffff"}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ReflowStatement, ComponentNamesCaseResolutionCannotSettleKeepTheirSpelling) {
    const std::string text =
        "subroutine t(a)\n  real :: re\n  call s(a% &\n     Re, Len, &\n     a%Len)\nend subroutine t\n";
    // The line rules run again on the joined text (the intrinsic `Len`
    // takes the keyword case), but the components after '%', which nothing
    // settles, stay as written.
    const Case c{"names after '%'", text, with_width(60), 2, true, {"   call s(a%  Re, len, a%Len)"}};
    check(c);
}

// Width 30 forces at least two pieces from the 46-byte "!$" line, and every piece must begin with
// the "!$ " sentinel.
TEST(ReflowStatement, ConditionalPiecesStartWithTheSentinel) {
    const std::string text = "program p\n!$ x = aaaa + bbbb + cccc + dddd + eeee + ffff\nend program p\n";
    const ReflowFixture fixture(text, with_width(30));
    const ReflowResult result = fixture.run(1, true);
    ASSERT_GE(result.lines.size(), 2u);
    for (const std::string& line : result.lines) EXPECT_EQ(line.substr(0, 3), "!$ ") << line;
    EXPECT_EQ(result.reason, kNoDeclinedReason);

    // Both lines carry the sentinel, so the joined line keeps a single "!$ " prefix.
    const std::string fits = "program p\n!$ x = 1 + &\n!$   2\nend program p\n";
    const Case c{"a joined \"!$\" statement", fits, with_width(30), 1, true, {"!$ x = 1 + 2"}};
    check(c);
}

// The second case: at width 19 the limit less 2 is 17, and 3 + 15 = 18 exceeds it, so the
// declaration breaks after "::".
TEST(ReflowStatement, DoubleColonSpacingAndWidth) {
    Settings wide = with_width(20);
    Settings tight = with_width(19);
    const Case cases[] = {
        // 3 + 15 bytes fit 20 less 2 for the two sides of "::" without a blank.
        {"fits once the blanks are counted", "program p\n  integer::abcdef\nend program p\n", wide, 1, true, {}},
        {"one byte less and it is broken", "program p\n  integer::abcdef\nend program p\n", tight, 1, true,
         {"integer:: &", "abcdef"}},
    };
    for (const Case& c : cases) check(c);

    // The blanks follow the first declaration line of the realigned text.
    const std::string text = "program p\n  integer :: &\n     x\n  real :: yy\nend program p\n";
    // The entry text has "integer ::", but the realigned text has four blanks before "::". The
    // joined line takes those blanks from the realigned first declaration line.
    const ReflowFixture fixture(text, with_width(40));
    const Lines realigned = {"program p", "   integer    :: &", "      x", "   real       :: yy", "end program p"};
    const ReflowResult result = fixture.run(1, true, &realigned);
    EXPECT_EQ(result.lines, (Lines{"   integer    :: x"}));
}

// The narrowed width holds for every piece, though only the piece with the
// "::" gains the blanks: a statement that finds no break at it is broken as
// the next run breaks it, with the blanks the alignment gives it, at the full
// width. Without the alignment nobody gives it those blanks: it keeps its line.
TEST(ReflowStatement, DeclinedAtTheNarrowedWidthBrokenWithTheAlignedBlanks) {
    // At width 21 the aligned case breaks into four pieces with "::" opening the last; without
    // alignment no break is found and the statement is declined with NoSafeBreak, keeping its
    // lines.
    const std::string text =
        "subroutine s(n)\n  integer :: n\n  real, dimension(n), intent(out)::a, b, c\nend subroutine s\n";
    Settings unaligned = with_width(21);
    unaligned.align_declarations = false;
    const std::uint8_t no_safe_break = static_cast<std::uint8_t>(WrapDecision::NoSafeBreak);
    const Case cases[] = {
        {"aligned", text, with_width(21), 2, true, {"real, &", "dimension(n), &", "intent(out) &", ":: a, b, c"}},
        {"not aligned", text, unaligned, 2, true, {}, no_safe_break},
    };
    for (const Case& c : cases) check(c);
}

// With blank reduction on, runs of blanks outside literals become one blank, while 'a  b' and "c
// d" keep their double blanks.
TEST(ReflowStatement, ReducedBlanksLeaveLiteralsAlone) {
    Settings settings = with_width(60);
    settings.reduce_whitespace = 1;
    const std::string text = "program p\n  s  =  'a  b'  //  &\n      \"c  d\"  //  t\nend program p\n";
    const Case c{"reduce-whitespace", text, settings, 1, true, {"   s = 'a  b' // \"c  d\" // t"}};
    check(c);
}

// The directive is run unmarked, yet it is still rebuilt, because it is longer than the width.
TEST(ReflowStatement, DirectivesAreBrokenWithTheirSentinel) {
    const std::string text =
        "program p\n  !$OMP parallel do private(aaaa, bbbb, cccc) shared(dddd, eeee) reduction(+:ffff)\n"
        "  do i = 1, 2\n  end do\nend program p\n";
    const ReflowFixture fixture(text, with_width(40));
    const ReflowResult result = fixture.run(1, false);
    ASSERT_GE(result.lines.size(), 2u);
    // Every piece must keep the indented sentinel and fit 40 bytes, and every piece except the
    // last must end in " &".
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        const std::string& line = result.lines[i];
        EXPECT_EQ(line.substr(0, 9), "   !$OMP ") << line;
        EXPECT_LE(line.size(), 40u) << line;
        const bool continued = line.size() >= 2 && line.substr(line.size() - 2) == " &";
        EXPECT_EQ(continued, i + 1 < result.lines.size()) << line;
    }
    EXPECT_EQ(result.lines.front(), "   !$OMP parallel do private(aaaa, &");
    EXPECT_EQ(result.reason, kNoDeclinedReason);

    // An unbreakable directive is reported with NoSafeBreak. A short one keeps its line, as does
    // one with a trailing comment even when marked. One that fits after blank reduction is
    // rewritten at indentation 3.
    const Case cases[] = {
        {"a directive that cannot be broken is reported",
         "program p\n!$omp aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nend program p\n", with_width(20), 1, false, {},
         static_cast<std::uint8_t>(WrapDecision::NoSafeBreak)},
        {"a directive within the width keeps its line",
         "program p\n  !$omp parallel\nend program p\n", with_width(20), 1, false, {}},
        {"a long entry line that fits once its blanks are reduced",
         "program p\n!$omp            parallel\nend program p\n", with_width(20), 1, false,
         {"   !$omp parallel"}},
        {"a directive with a trailing comment is no directive statement",
         "program p\n!$omp parallel ! a note that is long\nend program p\n", with_width(20), 1, true, {}},
    };
    for (const Case& c : cases) check(c);

    // A directive within the width whose line the entry text realigned puts
    // past it is rewritten; flagged within, it keeps its line.
    const ReflowFixture within("program p\n  !$omp parallel\nend program p\n", with_width(20));
    // The flags are indexed by entry line, and index 1 is the directive line. When it is flagged
    // as passing the width, the line is rewritten at indentation 3; when it is not flagged, the
    // two-blank entry line is kept.
    const std::vector<bool> passing = {false, true, false};
    EXPECT_EQ(within.run(1, false, nullptr, &passing).lines, Lines{"   !$omp parallel"});
    const std::vector<bool> fitting = {false, false, false};
    EXPECT_EQ(within.run(1, false, nullptr, &fitting).lines, Lines{"  !$omp parallel"});
}

// The rows show that blanks after the sentinel become one, with a tab counting as a blank, and
// that a lone sentinel gains a trailing blank. Leading and trailing whitespace is kept. Trailing
// comments, other sentinels, empty or out-of-range spans, sentinel continuations, conditional
// lines and continuation lines no directive reaches all yield nullopt.
TEST(NormalizeSentinelStatement, OneLineDirectivesOnly) {
    struct Row {
        std::string name;
        Lines lines;
        std::uint64_t first;
        std::uint64_t end;
        std::optional<std::string> expected;
        bool conditional = false;
    };
    const Row rows[] = {
        {"sentinel as written, one blank", {"  !$OMP   parallel do  "}, 0, 1, "  !$OMP parallel do  "},
        {"tab after the sentinel", {"\t!$omp\tdo"}, 0, 1, "\t!$omp do"},
        {"ompx", {"!$ompx target"}, 0, 1, "!$ompx target"},
        {"sentinel alone", {"!$omp"}, 0, 1, "!$omp "},
        {"trailing comment", {"!$omp parallel ! note"}, 0, 1, std::nullopt},
        {"a plain comment", {"! comment"}, 0, 1, std::nullopt},
        {"another directive", {"!$acc loop"}, 0, 1, std::nullopt},
        {"empty range", {"!$omp parallel"}, 0, 0, std::nullopt},
        {"range beyond the lines", {"!$omp parallel"}, 1, 2, std::nullopt},
        {"continued on a sentinel line", {"!$omp parallel &", "!$omp& private(x)"}, 0, 2, std::nullopt},
        {"a second line without a sentinel", {"!$omp parallel", "x = 1"}, 0, 2, "!$omp parallel"},
        {"a \"!$\" conditional line", {"!$omp parallel"}, 0, 1, std::nullopt, true},
        // An "!$omp&" line that no directive line continues onto is a
        // comment to the compiler.
        {"a stray continuation line", {"x = 1", "!$omp& parallel do"}, 1, 2, std::nullopt},
        {"one after a directive that does not continue", {"!$omp parallel", "!$omp& do"}, 1, 2, std::nullopt},
        {"one after a stray line", {"!$omp& parallel &", "!$omp& do"}, 1, 2, std::nullopt},
        {"a continuation line", {"!$omp parallel &", "! note", "!$omp& do"}, 2, 3, "!$omp & do"},
    };
    for (const Row& row : rows) {
        // One default record per line; only the conditional flag is set, the same for every line
        // of the row.
        std::vector<SourceLine> records(row.lines.size());
        for (SourceLine& record : records) record.conditional = row.conditional;
        // The span is half-open, [first, end): the "empty range" row passes 0, 0 and the "beyond"
        // row passes 1, 2 over one line.
        EXPECT_EQ(normalize_sentinel_statement(row.lines, records, row.first, row.end), row.expected) << row.name;
    }
}

// A statement is flagged when its lines begin inside a literal that the previous line left open
// without a leading '&'. A comment line in between does not clear the flag; a leading '&' or a
// "!$&" continuation does.
TEST(StatementsContinuingLiteral, LinesThatStartInsideALiteral) {
    struct Row {
        std::string text;
        std::size_t statement;
        bool expected;
    };
    const Row rows[] = {
        {"print *, 'abc&\n   def'\n", 0, true},
        {"print *, 'abc&\ndef'\n", 0, true},
        {"print *, 'abc&\n   &def'\n", 0, false},
        {"print *, 'abc&\n! between\n   def'\n", 0, true},
        {"x = 1 + &\n  2\n", 0, false},
        {"print *, 'abc'\n", 0, false},
        {"!$ print *, 'abc&\n!$&def'\n", 0, false},
        {"x = 'a'\ny = 'b&\n  &c'\n", 1, false},
        // A form feed line ends the statement and leaves its string open:
        // the next statement starts inside it, '&' or not, and read afresh
        // its quote would open a string instead of closing one.
        {"x = 'e&\n\f\n', f, g\n", 1, true},
        {"x = 'e&\n\f\n'&\n, f\n", 1, true},
        {"x = 'e&\n\f\n&b', f\n", 1, true},
        {"x = 'e&\n\f\n', f\ny = 1\n", 2, false},
    };
    for (const Row& row : rows) {
        const SyntaxView view = build_syntax_view(row.text).value();
        const std::vector<bool> flags = statements_continuing_literal(view);
        // There must be one flag per statement, so indexing by statement number is in range.
        ASSERT_EQ(flags.size(), view.statements.size()) << row.text;
        ASSERT_LT(row.statement, flags.size()) << row.text;
        EXPECT_EQ(flags[row.statement], row.expected) << row.text;
    }
}

// Cases that cannot be rebuilt: several statements on one line, comment and directive-comment
// lines, a comment between continuation lines, literals continued without '&', mixed "!$" lines,
// and backslash-spliced lines. A backslash inside a trailing comment does not count.
TEST(StatementMayBeRebuilt, OnlyStatementsWhoseJoinedTextMeansTheSame) {
    struct Row {
        std::string text;
        std::uint64_t line;
        bool expected;
    };
    const Row rows[] = {
        {"program p\n  x = 1 + &\n      2\nend program p\n", 1, true},
        {"program p\n  x = 1; y = 2\nend program p\n", 1, false},
        {"program p\n  ! a comment\nend program p\n", 1, false},
        {"program p\n  ! quindlefix: call s(a)\nend program p\n", 1, false},
        {"program p\n  x = 1 + &\n! between\n      2\nend program p\n", 1, false},
        {"program p\n  print *, 'abc&\n   def'\nend program p\n", 1, false},
        {"program p\n  call foo(a &\n!$ , b &\n  )\nend program p\n", 1, false},
        {"program p\n!$ x = 1 + &\n!$   2\nend program p\n", 1, true},
        // The preprocessor splices a line ending in a backslash with the next,
        // blanks and all: neither side may be rebuilt.
        {"program p\n  s = 'abc \\\n      def'\nend program p\n", 2, false},
        {"program p\n  x = 1 + &\n      2 \\\n  y = 3\nend program p\n", 1, false},
        {"program p\n  x = 1 + &\n      2 ! \\\n  y = 3\nend program p\n", 1, true},
    };
    for (const Row& row : rows) {
        const ReflowFixture fixture(row.text, Settings{});
        EXPECT_EQ(fixture.may_be_rebuilt(row.line), row.expected) << row.text;
    }
    Settings end_completed;
    end_completed.refactor_end = true;
    const ReflowFixture fixture("subroutine s\nend\n", end_completed);
    EXPECT_FALSE(fixture.may_be_rebuilt(1));
}

// A statement mixes conditional lines when some of its code lines begin with "!$" and others do
// not. A plain comment line between code lines does not count.
TEST(MixesConditionalLines, FlagsOfTheCodeLines) {
    struct Row {
        std::string text;
        bool expected;
    };
    const Row rows[] = {
        {"call foo(a &\n!$ , b &\n  )\n", true},
        {"!$ call foo(a, &\n     b)\n", true},
        {"!$ call foo(a, &\n!$   b)\n", false},
        {"call foo(a, &\n! note\n   b)\n", false},
        {"x = 1\n", false},
    };
    for (const Row& row : rows) {
        const SyntaxView view = build_syntax_view(row.text).value();
        EXPECT_EQ(mixes_conditional_lines(view, view.statements.front()), row.expected) << row.text;
    }
}

TEST(ReflowHelpers, SmallPieces) {
    // Position 7 is just past "!$OMP" after two blanks, and the prefix returned is the sentinel
    // followed by one blank. For a line with no sentinel, four blanks come back.
    EXPECT_EQ(sentinel_prefix("  !$OMP parallel", 7), "!$OMP ");
    EXPECT_EQ(sentinel_prefix("   ", 3), "    ");
    // With six leading blanks, "!$" takes the first two and four remain; with a single blank, "!$"
    // goes in front of that blank.
    EXPECT_EQ(apply_cond_sentinel_prefix("      x = 1", true), "!$    x = 1");
    EXPECT_EQ(apply_cond_sentinel_prefix(" x = 1", true), "!$ x = 1");
    EXPECT_EQ(apply_cond_sentinel_prefix(" x = 1", false), " x = 1");
    EXPECT_EQ(join_with_blank(std::string("100"), "x = 1"), "100 x = 1");
    EXPECT_EQ(join_with_blank(std::nullopt, "x = 1"), "x = 1");

    Lines out;
    // The first pushed line gets the "!$" prefix, since its conditional flag is set; the second is
    // indented by two blanks.
    push_indented_line(out, 6, "x = 1", true);
    push_indented_line(out, 2, "y = 2", false);
    const Lines source = {"a", "b", "c"};
    // The end index 5 is past the three source lines; only "b" and "c" are copied.
    copy_line_range(out, source, 1, 5);
    EXPECT_EQ(out, (Lines{"!$    x = 1", "  y = 2", "b", "c"}));

    // In "!$ integer  :: x" the first ':' is at byte 12, with two blanks before "::" and one
    // after.
    const DeclarationAnchor anchor = declaration_anchor_after_cond_sentinel("!$ integer  :: x");
    EXPECT_TRUE(anchor.present);
    EXPECT_EQ(anchor.position, 12u);
    EXPECT_EQ(anchor.blanks_before, 2u);
    EXPECT_EQ(anchor.blanks_after, 1u);

    // The same scan states are shared by every call below, so the order of the calls matters.
    CondScanStates states;
    // The '!' inside 'a!b' is skipped, and the code ends at byte 10, where the comment's '!'
    // stands.
    EXPECT_EQ(find_code_end_after_cond_sentinel(states, "x = 'a!b' ! c", false).end, 10u);
    EXPECT_TRUE(find_code_end_after_cond_sentinel(states, "!$ y = 1 ! c", true).has_comment);
    // The line ends inside an open literal continued with '&', so the code runs to its full 14
    // bytes and the literal stays open in states.
    EXPECT_EQ(find_code_end_after_cond_sentinel(states, "print *, 'abc&", false).end, 14u);
    // Because states still hold the open literal, the '!' in "d!ef'" is read as part of the
    // string, and no comment is found.
    const CodeEnd inside = find_code_end_after_cond_sentinel(states, "  d!ef'", false);
    EXPECT_FALSE(inside.has_comment);
    EXPECT_EQ(inside.end, 0u);
}

}  // namespace
}  // namespace kelvarine

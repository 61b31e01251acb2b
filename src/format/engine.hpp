// The indent-only formatter: recomputes the leading indentation of every line
// of one text, statement by statement, and reports the last indentation and
// the last usable line. Relies on the buffer, logical statements, classifier,
// format stack and emitter. Keeps no state between texts; fails only for a
// text of 4 GiB or more or an output that would pass that limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "format/format_output.hpp"
#include "format/stack.hpp"
#include "source/buffer.hpp"
#include "source/logical_statement.hpp"

namespace kelvarine {

struct StatementClass;
class StatementClasses;

// The classes of a few short segment texts the walk met, each in the slot
// its text's hash picks (a later text of that hash takes the slot): END DO,
// ELSE and END IF come back many times in a text, and a class depends on its
// segment's text alone. A bounded room, whatever the text's length.
class RecentClasses {
public:
    // Appends what `classify_statement_without_text(text)` gives.
    void classify_into(std::string_view text, std::vector<StatementClass>& classes);

private:
    struct Slot {
        std::string text;
        StatementClass statement_class;
        bool used = false;
    };
    std::vector<Slot> slots_;  // none until a short text is first asked for
};

// What the engine keeps from one statement to the next.
struct EngineState {
    FormatStack stack;
    std::vector<FormatStack> snapshots;  // one per open preprocessor conditional, innermost last
    bool seen = false;                   // a significant statement has been processed
    // A string or Hollerith constant still open where a directive comment line
    // or a "!$" line cut a continued statement short: the next ordinary line
    // starts inside it. Empty after every other statement.
    TokenizerState carried;
    // The same for "!$" lines, which carry their literals apart from ordinary
    // lines and across statements, as the source buffer scans them.
    TokenizerState carried_conditional;
    // Ids of the open preprocessor branches, outermost first; a branch gets a
    // fresh id at its #if, #elif or #else. Ids start at 1.
    std::vector<std::uint64_t> branch_path;
    std::uint64_t branches_opened = 0;
    // The last statement with segments ended in a Hollerith constant that took
    // the final '&' of its line: compilers read that '&' as a continuation,
    // so the next statement's blanks may still belong to the constant.
    bool hollerith_cut = false;
    // The classes of the statement walked last, when the walk classified
    // them itself: kept only so that the next statement's take no new block.
    std::vector<StatementClass> classes;
    RecentClasses recent;
};

// A fresh state for a text: the stack at `start-indent`, nothing seen.
EngineState new_engine_state(const Settings& settings);

// What a statement is to the walk.
enum class WalkedRole : std::uint8_t {
    Preprocessor,    // a '#' or "??" line: its directive moved the snapshots
    ConditionalOff,  // a "!$" line while openmp is off: the stack stays
    NoSegments,      // comment, blank and empty "!$" lines: the stack stays
    Code,            // its segments moved the stack
};

// What the walk found for one statement.
struct StatementWalk {
    WalkedRole role = WalkedRole::NoSegments;
    // Not Code: the level its lines are written at. Code: the clamped level
    // after the statement (where preprocessor lines inside it stand).
    std::uint64_t level = 0;
    std::uint64_t indentation = 0;  // Code: the first segment's indentation, not capped at max-indent
    bool significant = false;       // Code: a segment more than a comment or blank class
    // Code: a segment holds a Hollerith-like constant, or the statement
    // before left one open over its final '&'.
    bool hollerith = false;
    // Code: the completed END text (label, END words and name, text from its
    // first '(', trailing comment) when refactor-end completes the statement.
    std::optional<std::string> end_text;
};

// Moves `state` over one statement, as the engine does before it writes the
// statement: start-indent auto, preprocessor snapshots, the labelled DO
// loops, END completion and the stack, the seen flag, the Hollerith test.
// Every statement of the buffer must be walked, in order.
StatementWalk walk_statement(EngineState& state, const SourceBuffer& buffer, const LogicalStatement& statement,
                             const Settings& settings);

// walk_statement with the class of each of the statement's segments known
// (their text may be left out); none known (empty) classifies them.
StatementWalk walk_statement(EngineState& state, const SourceBuffer& buffer, const LogicalStatement& statement,
                             const Settings& settings, std::span<const StatementClass* const> known);

// What format_statement works with; the two slots and the output belong to
// the caller.
struct EngineContext {
    EngineState& state;
    const SourceBuffer& buffer;
    const Settings& settings;
    std::uint64_t& last_indent;  // byte columns, capped at max-indent
    std::uint64_t& last_usable;  // 1-based number of the last line of the last significant statement
    std::string& output;
    // When set, format_statement leaves here the completed END text of the
    // statement (refactor-end), or none.
    std::optional<std::string>* completed_end = nullptr;
    // When set, format_statement leaves here the statement's walk.
    StatementWalk* walked = nullptr;
    // Bytes of the output handed on already, written before `output`'s first.
    std::uint64_t handed_on = 0;
    // The buffer's text holds a backslash: only then may the preprocessor
    // splice a line onto the one before.
    bool may_splice = true;
};

// Lines that format_indent_only keeps classified at a time. Statements are
// formatted one after another, so the records of the whole text are never
// needed at once; a window of this many stays in the processor's caches. A
// statement longer than the window widens it.
inline constexpr std::size_t kIndentOnlyWindowLines = 8192;

// Re-indents `text`; the result's declined-wrap list is always empty.
Result<FormatOutput, FormatError> format_indent_only(std::string_view text, const Settings& settings);

// A statement the re-indentation walked, with the indentation a plan of it
// holds (plan_statement's): the first segment's for code, else the level its
// lines are written at; byte columns, not capped at max-indent.
struct WalkedIndent {
    std::uint64_t first_line = 0;  // 0-based, in the whole text
    std::uint64_t end_line = 0;    // one past its last line
    std::uint64_t indent = 0;
    bool conditional = false;      // its first line is a "!$" line

    bool operator==(const WalkedIndent&) const = default;
};

// The statements a re-indentation reports: those that start at one of
// `lines` (sorted), in text order; a line no statement starts at has none.
struct IndentProbe {
    std::span<const std::uint64_t> lines;
    std::vector<WalkedIndent> found;
};

// format_indent_only, also filling `probe` (when given) from the same walk.
Result<FormatOutput, FormatError> format_indent_only(std::string_view text, const Settings& settings,
                                                     IndentProbe* probe);

// A text whose statements and segment classes were collected already (an
// analysis of it): the buffer of all its lines, every statement in order and
// the classes of each one's segments (`classes[s]`, text left out or not).
struct CollectedText {
    const SourceBuffer& buffer;
    std::span<const LogicalStatement> statements;
    const StatementClasses& classes;
};

// format_indent_only of the text `collected` holds, from its statements and
// classes rather than collecting and classifying them again: the same output
// and probe.
Result<FormatOutput, FormatError> format_indent_only(const CollectedText& collected, const Settings& settings,
                                                     IndentProbe* probe);

// The segments of each statement of a list: a view's statements, or the
// segment lists alone that were taken out of them (a statement without its
// line pieces and bounds is less than half its size).
class StatementSegmentLists {
public:
    StatementSegmentLists(std::span<const LogicalStatement> statements) noexcept : statements_(statements) {}
    StatementSegmentLists(const std::vector<LogicalStatement>& statements) noexcept : statements_(statements) {}
    StatementSegmentLists(std::span<const OneInPlace<StatementSegment>> lists) noexcept : lists_(lists) {}
    StatementSegmentLists(const std::vector<OneInPlace<StatementSegment>>& lists) noexcept : lists_(lists) {}

    std::size_t size() const noexcept { return statements_.empty() ? lists_.size() : statements_.size(); }
    const OneInPlace<StatementSegment>& operator[](std::size_t k) const noexcept {
        return statements_.empty() ? lists_[k] : statements_[k].segments;
    }

private:
    std::span<const LogicalStatement> statements_;
    std::span<const OneInPlace<StatementSegment>> lists_;
};

// The segment classes of the statements of another text (an analysis of it),
// each with the line where a statement like it may start in the text walked:
// `first_lines[k]` for the segments `segments[k]`, whose classes are
// `classes[k]`; ascending.
struct ClassHints {
    std::span<const std::uint64_t> first_lines;
    StatementSegmentLists segments;
    const StatementClasses& classes;
};

// format_indent_only of `text`, where a statement collected at a hinted line
// whose segments hold the texts of the hinted statement's segments takes
// that statement's classes rather than classifying them again (a class
// depends on its segment's text alone): the same output and probe.
Result<FormatOutput, FormatError> format_indent_only(std::string_view text, const Settings& settings,
                                                     IndentProbe* probe, const ClassHints& hints);

// Takes the output of a re-indentation in pieces of whole lines, each with
// its terminator, in order, as the engine writes them.
class OutputLines {
public:
    virtual void take(std::string_view lines) = 0;

protected:
    ~OutputLines() = default;
};

// format_indent_only of `text` with `hints`, its output handed to `lines` as
// it is written but for the text after the last piece, which the result
// holds: the pieces and that text make the same output, and the report the
// same. A long text's output is then never held whole.
Result<FormatOutput, FormatError> format_indent_only(std::string_view text, const Settings& settings,
                                                     IndentProbe* probe, const ClassHints& hints,
                                                     OutputLines& lines);

// Classifies one statement, moves the stack and emits the statement's lines.
Status<FormatError> format_statement(EngineContext& context, const LogicalStatement& statement);

// format_statement with its segments' classes known (see walk_statement).
Status<FormatError> format_statement(EngineContext& context, const LogicalStatement& statement,
                                     std::span<const StatementClass* const> known);

// The text that replaces the code of each statement (by index) that is a bare
// program-unit END the engine completes with refactor-end on: the label as
// written, the END words and name of the unit it closes, the text from its
// first '(' and the trailing comment; none for every other statement.
// `statements` are all the statements of the buffer, in order; the walk is
// the engine's own, from a fresh stack at `start-indent`.
std::vector<std::optional<std::string>> completed_end_texts(const SourceBuffer& buffer,
                                                            std::span<const LogicalStatement> statements,
                                                            const Settings& settings);

}  // namespace kelvarine

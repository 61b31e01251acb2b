// Statement reflow: the lines that stand for one statement of the text that
// entered the wrapping stage in one round of the reflow. An unmarked
// statement keeps its entry lines; a marked code statement is rebuilt from
// its joined text (line rules again, label split off, blanks reduced, the
// trailing comment moved above) and put on one line or broken by the line
// wrapper; a one-line OpenMP directive is broken with its sentinel on every
// piece. Relies on the planner, the wrapper, the line rules and case
// resolution; reads its context only, so rounds may call it for any order of
// statements. A statement it cannot rebuild without changing the program (a
// directive comment, a string continued without '&', "!$" lines mixed with
// plain ones, a directive-like trailing comment) keeps its lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/declarations/index.hpp"
#include "analysis/project/context.hpp"
#include "analysis/scope.hpp"
#include "base/settings.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "format/planner.hpp"
#include "format/wrapping.hpp"
#include "format/wrapping_memo.hpp"
#include "source/logical_statement.hpp"
#include "source/regions.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"
#include "transform/passes/layout_post/alignment.hpp"

namespace kelvarine {

inline constexpr std::uint8_t kNoDeclinedReason = 0xFF;

// The declaration index of a stage's entry view. Only a rebuild that rules
// its joined text reads it, and a stage whose rebuilds all take a text the
// rules gave has none: it is built on the first read, for one stage and one
// thread.
class EntryDeclarations {
public:
    // An index built already.
    EntryDeclarations(const DeclarationIndex& index) : built_(&index) {}  // NOLINT(google-explicit-constructor)
    // The index of `view` and `tree`, which `storage` holds or takes on the first read.
    EntryDeclarations(const SyntaxView& view, const ScopeTree& tree, std::optional<DeclarationIndex>& storage)
        : view_(&view), tree_(&tree), storage_(&storage) {}

    const DeclarationIndex& get() const;

private:
    const DeclarationIndex* built_ = nullptr;
    const SyntaxView* view_ = nullptr;
    const ScopeTree* tree_ = nullptr;
    std::optional<DeclarationIndex>* storage_ = nullptr;
};

// What every statement of one stage is rebuilt against; all of it describes
// the text as it entered the stage (the entry text), never the current one.
struct ReflowContext {
    const Document& entry;                // its lines are the entry lines
    const Settings& settings;
    const SyntaxView& view;               // of the entry text
    const ScopeTree& scope_tree;          // of that view
    EntryDeclarations index;              // of that view and tree
    const ProjectContext& project;
    const SourceFacts& facts;             // of the text as read
    // Per statement of the view, its flag of statements_continuing_literal.
    const std::vector<bool>& continued_literals;
    // For each entry line, the line of the text the facts describe (the
    // entry Document's source_lines); empty: each line is its own.
    std::span<const std::uint64_t> source_lines = {};
    // Per entry line, whether the entry text re-indented and realigned puts it
    // past line-length, when that text holds a directive statement; none
    // otherwise.
    const std::vector<bool>* initial_long_lines = nullptr;
    // Where the wrapper's results are remembered across the stages of one
    // settlement; none: each statement is wrapped anew.
    WrapMemo* wraps = nullptr;
    // The entry lines (ascending) that each hold a whole one-line statement
    // whose text past its indentation the line rules gave: the rules give
    // such a text back as it is, so its rebuild takes it without them.
    std::span<const std::uint64_t> ruled_lines = {};
};

// The lines of one statement for one round.
struct ReflowResult {
    std::vector<std::string> lines;       // without terminators
    std::uint64_t line = 0;               // the statement's first entry line (read when reason is set)
    std::uint8_t reason = kNoDeclinedReason;  // a WrapDecision code 1-3, or none

    bool operator==(const ReflowResult&) const = default;
};

// A statement's current span of lines in the round's realigned text,
// end one past.
struct ReflowRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool operator==(const ReflowRange&) const = default;
};

// What the rebuild reads of a statement's plan: the plan without the text of
// a completed END, which a stage keeps for every statement of its entry text.
struct ReflowPlan {
    std::uint64_t indent = 0;  // a code plan's indent, else its line indent
    bool code = false;
    bool completes_end = false;  // a code plan with a completed END
    bool align_paren = false;
    bool reduce_whitespace = false;
};

ReflowPlan reflow_plan_of(const StatementPlan& plan);

ReflowResult reflow_statement(const ReflowContext& context, const LogicalStatement& statement,
                              const ReflowPlan& plan, ReflowRange current, LineList realigned,
                              bool marked);

// The "::" anchor of the first declaration line among the statement's
// current lines of the round's realigned text, when one has it: all that a
// marked statement's rebuild reads of the round (an unmarked one reads
// nothing of it).
std::optional<DeclarationAnchor> realigned_anchor(ReflowRange current, LineList realigned);

// The same rebuild, given the anchor `realigned_anchor` finds (none for an
// unmarked statement); equal anchors give equal results.
ReflowResult reflow_statement(const ReflowContext& context, const LogicalStatement& statement,
                              const ReflowPlan& plan, const std::optional<DeclarationAnchor>& line_anchor,
                              bool marked);

// The one-line OpenMP directive of lines [first, end) of the entry text with
// its sentinel as written followed by one blank, or none when the statement
// is not such a directive (an "!$omp&" line that continues no directive
// line is none: the compiler reads it as a comment).
std::optional<std::string> normalize_sentinel_statement(LineList lines,
                                                        std::span<const SourceLine> source_lines,
                                                        std::uint64_t first, std::uint64_t end);

// The length of the one-line directive `directive` (normalize_sentinel_statement's)
// placed at `indent`: how long the reflow would write it on one line.
std::uint64_t placed_directive_size(std::string_view directive, std::uint64_t indent);

// Whether a one-line directive of entry lines [first, end), `placed_size` long
// once placed, is rewritten: placed, or as written, it passes the line length.
// (The reflow also rewrites one whose realigned entry lines pass it.)
bool directive_needs_rewrite(std::uint64_t placed_size, LineList entry_lines,
                             std::uint64_t first, std::uint64_t end, std::uint64_t line_length);

// Whether a marked statement may be rebuilt from its joined text: a code
// plan without a completed END, one segment that is no directive comment's
// payload, only code lines (directive comments past the first), no "!$"
// lines mixed with plain ones, no literal it would not continue
// (`continues_literal`, its flag of `statements_continuing_literal`) and no
// line the preprocessor splices with a backslash. Any other statement keeps
// its lines, marked or not.
bool statement_may_be_rebuilt(const SyntaxView& view, const LogicalStatement& statement, const ReflowPlan& plan,
                              bool continues_literal);

// Per statement of the view, its flag of `statement_continues_literal`.
std::vector<bool> statements_continuing_literal(const SyntaxView& view);

// Whether some code line of the statement is a "!$" line and another is
// not: joined, the statement would take one flag for all of them, and a part
// compiled only with OpenMP would be compiled always, or never.
bool mixes_conditional_lines(const SyntaxView& view, const LogicalStatement& statement);

// `declaration_anchor_after_cond_sentinel`: the top-level "::" of one line
// scanned from fresh states after an optional "!$" prefix ("!$" and a blank
// or tab after leading blanks and tabs); offsets count from the line's start.
DeclarationAnchor declaration_anchor_after_cond_sentinel(std::string_view line);

// The literals a line scan carries to the next line, one state for ordinary
// lines and one for "!$" lines.
struct CondScanStates {
    TokenizerState plain;
    TokenizerState conditional;
};

// Where a line's code ends: at its trailing comment's '!', or at its end.
struct CodeEnd {
    bool has_comment = false;
    std::uint64_t end = 0;  // byte offset in the whole line
};

// The code end of one line of a statement, scanned after its "!$" prefix
// ("!$" and a blank or tab, or "!$&") when `conditional` is set. A line that
// starts inside a carried literal without a leading '&' is not scanned: it
// has no comment, and its code ends after the prefix.
CodeEnd find_code_end_after_cond_sentinel(CondScanStates& states, std::string_view line, bool conditional);

// Whether a trailing comment would be a directive of its own once it stood
// on a line: a compiler reads "!$..." lines and "!dir$"-like sentinels, and
// the indenter reads directive comments. The reflow leaves such a comment
// where it is, and the statement with it.
bool reads_as_directive(std::string_view comment);

// first + one blank + second, or second alone.
std::string join_with_blank(const std::optional<std::string>& first, std::string_view second);

// Appends `indent` blanks + `text` to `lines`, as a "!$" line when `conditional`.
void push_indented_line(std::vector<std::string>& lines, std::uint64_t indent, std::string_view text,
                        bool conditional);

// Appends copies of source[first, end) that exist.
void copy_line_range(std::vector<std::string>& lines, LineList source, std::uint64_t first,
                     std::uint64_t end);
// The same for a document's lines: a line that views its text still does.
void copy_line_range(std::vector<DocumentLine>& lines, std::span<const DocumentLine> source, std::uint64_t first,
                     std::uint64_t end);

}  // namespace kelvarine

// Statement reflow: the lines that stand for one statement of the text that
// entered the wrapping stage in one round of the reflow. An unmarked
// statement keeps its entry lines; a marked code statement is rebuilt from
// its joined text (line rules again, label split off, blanks reduced, the
// trailing comment moved above) and put on one line or broken by the line
// wrapper; a one-line OpenMP directive is broken with its sentinel on every
// piece. Relies on the planner, the wrapper, the line rules and case
// resolution; reads its context only, so rounds may call it for any order of
// statements.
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
#include "format/planner.hpp"
#include "format/wrapping.hpp"
#include "source/logical_statement.hpp"
#include "source/syntax.hpp"
#include "transform/document.hpp"

namespace kelvarine {

inline constexpr std::uint8_t kNoDeclinedReason = 0xFF;

// What every statement of one stage is rebuilt against; all of it describes
// the text as it entered the stage (the entry text), never the current one.
struct ReflowContext {
    const Document& entry;                // its lines are the entry lines
    const Settings& settings;
    const SyntaxView& view;               // of the entry text
    const ScopeTree& scope_tree;          // of that view
    const DeclarationIndex& index;        // of that view and tree
    const ProjectContext& project;
    const SourceFacts& facts;             // of the text as read
    // For each entry line, the line of the text the facts describe (the
    // entry Document's source_lines); empty: each line is its own.
    std::span<const std::uint64_t> source_lines = {};
    // The entry text re-indented and realigned, when it holds a directive
    // statement; none otherwise.
    const std::vector<std::string>* initial_realigned = nullptr;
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
struct LineRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool operator==(const LineRange&) const = default;
};

ReflowResult reflow_statement(const ReflowContext& context, const LogicalStatement& statement,
                              const StatementPlan& plan, LineRange current, std::span<const std::string> realigned,
                              bool marked);

// The one-line OpenMP directive of lines [first, end) of the entry text with
// its sentinel as written followed by one blank, or none when the statement
// is not such a directive.
std::optional<std::string> normalize_sentinel_statement(std::span<const std::string> lines,
                                                        std::span<const SourceLine> source_lines,
                                                        std::uint64_t first, std::uint64_t end);

}  // namespace kelvarine

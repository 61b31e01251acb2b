// The statement planner: walks the statements of one parsed text in order,
// carrying the indent engine's own state, and says of each whether it is code,
// the indentation its lines get, whether continuation lines may align with
// open brackets, whether blanks may be reduced, and the completed text of a
// bare program-unit END. The walk is the engine's, so a plan's indentation is
// the one the engine writes. Never fails; keeps no state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "base/settings.hpp"
#include "format/engine.hpp"
#include "source/buffer.hpp"
#include "source/logical_statement.hpp"

namespace kelvarine {

// A preprocessor line, a "!$" line while openmp is off, or a statement
// without segments (comment and blank lines).
struct NonCodePlan {
    std::uint64_t line_indent = 0;  // byte columns for the statement's lines
};

struct CodePlan {
    std::uint64_t indent = 0;             // of the first segment, not capped at max-indent
    std::optional<std::string> end_text;  // the completed END statement, when refactor-end completes it
    bool align_paren = false;             // align-paren on and no Hollerith-like constant
};

struct StatementPlan {
    std::variant<NonCodePlan, CodePlan> code;
    bool reduce_whitespace = false;  // reduce-whitespace on and, for code, no Hollerith-like constant

    bool is_code() const { return std::holds_alternative<CodePlan>(code); }
};

// Plans `statement` of `buffer` and moves `state` past it. `state` starts as
// `new_engine_state(settings)` and must see every statement of the text in
// order; skipping one leaves it wrong for the rest.
StatementPlan plan_statement(EngineState& state, const SourceBuffer& buffer, const LogicalStatement& statement,
                             const Settings& settings);

// plan_statement with the class of each of the statement's segments known
// (see walk_statement): the same plan, without classifying them again.
StatementPlan plan_statement(EngineState& state, const SourceBuffer& buffer, const LogicalStatement& statement,
                             const Settings& settings, std::span<const StatementClass* const> known);

}  // namespace kelvarine

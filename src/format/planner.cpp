/*
 * Reduces the indent engine's walk of one statement to a plan. Preprocessor lines, "!$" lines
 * while openmp is off, and statements without segments get only a line level. Code gets its
 * indentation, any completed END text and the align-paren flag. A Hollerith-like constant turns
 * off both alignment and blank reduction.
 */
#include "format/planner.hpp"

namespace kelvarine {

StatementPlan plan_statement(EngineState& state, const SourceBuffer& buffer, const LogicalStatement& statement,
                             const Settings& settings) {
    return plan_statement(state, buffer, statement, settings, {});
}

StatementPlan plan_statement(EngineState& state, const SourceBuffer& buffer, const LogicalStatement& statement,
                             const Settings& settings, std::span<const StatementClass* const> known) {
    StatementWalk walk = walk_statement(state, buffer, statement, settings, known);
    const bool reduce = settings.reduce_whitespace != 0;
    switch (walk.role) {
        case WalkedRole::Preprocessor:
        case WalkedRole::ConditionalOff:
        case WalkedRole::NoSegments: return StatementPlan{NonCodePlan{walk.level}, reduce};
        case WalkedRole::Code: break;
    }
    // walk.end_text is moved out here, so walk must not be read after this line.
    CodePlan plan{walk.indentation, std::move(walk.end_text), settings.align_paren != 0 && !walk.hollerith};
    return StatementPlan{std::move(plan), reduce && !walk.hollerith};
}

}  // namespace kelvarine

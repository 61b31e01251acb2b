// The format stack: one frame per open program unit or construct, the
// labelled DO loops waiting for their terminal label, and the starting level.
// It moves once per classified statement segment and returns the segment's
// indentation; unbalanced input is absorbed, nothing fails. Levels are byte
// columns; additions saturate at the 64-bit maximum, subtractions stop at 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.hpp"
#include "classify/classifier.hpp"

namespace kelvarine {

// One open program unit or construct.
struct StackFrame {
    std::optional<std::string> name;  // unit name of the opening statement, as written; constructs have none
    std::uint64_t level = 0;          // the clamped level pushed with the frame (byte column)
    StatementKind kind = StatementKind::Other;  // kind of the opening statement
    std::uint64_t branch = 0;  // preprocessor branch the opener stood in (FormatStack::branch at the push)
};

// A DO statement with a terminal label, waiting for that label.
struct LabelledDo {
    std::uint32_t label = 0;
    std::uint64_t frame_index = 0;  // 0-based index into FormatStack::frames
};

// Invariant: both level lists hold exactly one entry more than `frames`.
struct FormatStack {
    std::vector<std::uint64_t> clamped_levels;  // entry 0 the base, entry i + 1 frame i; capped at max-indent
    std::vector<std::uint64_t> raw_levels;      // parallel to clamped_levels, never capped
    std::vector<StackFrame> frames;             // innermost last
    std::vector<LabelledDo> labelled_dos;       // in registration order
    std::uint64_t base_level = 0;               // the starting indentation (byte column)
    std::uint8_t pending_procedure_kind = no_procedure_kind;  // 5, 6 or none
    // Id of the innermost preprocessor branch the next statements stand in, 0
    // outside every conditional; set by the owner of the stack, copied into
    // every frame pushed, so that a frame opened in one branch can be told apart.
    std::uint64_t branch = 0;
};

// The kind of a preprocessor line.
enum class DirectiveKind : std::uint8_t {
    None = 0,
    If = 1,  // if, ifdef, ifndef, "if(" written without a blank
    Elif = 2,
    Else = 3,
    Endif = 4,
};

// Whether an operation acted, and the level it produced.
struct StackStep {
    bool done = false;
    std::uint64_t level = 0;
};

// A stack whose level lists are [start] and whose base level is start.
FormatStack new_format_stack(std::uint64_t start);

// The last raw level (or the base level): where the next statement stands.
std::uint64_t current_level(const FormatStack& stack);
// The last clamped level (or the base level): where comments and preprocessor lines stand.
std::uint64_t current_clamped_level(const FormatStack& stack);

// Moves the stack for one statement segment and returns the segment's own
// indentation, not capped at max-indent.
std::uint64_t apply_statement_to_stack(FormatStack& stack, const StatementClass& statement, const Settings& settings);

void register_labelled_do(FormatStack& stack, std::uint32_t label);
// Removes every DO frame registered under `label`; frames inside them stay.
void close_labelled_do(FormatStack& stack, std::uint32_t label);

StackStep pop_if_top_kind(FormatStack& stack, StatementKind opener);
StackStep pop_unit_frame(FormatStack& stack);
StackStep close_pending_procedure(bool popped, std::uint64_t level, const StatementClass& statement,
                                  FormatStack& stack, const Settings& settings);
StackStep close_innermost_unit(FormatStack& stack, std::uint64_t indent_width, std::uint64_t max_indent);
StackStep dedent_top_level(bool done, std::uint64_t level, FormatStack& stack, std::uint64_t indent_width);

// "end subroutine", "end function", ... or "end", upper-cased on request,
// then one blank and the name (never converted) when a non-empty name is given.
std::string end_statement_text(StatementKind opener, const std::optional<std::string>& name, bool upcase);

// The conditional kind of a preprocessor line ('#', "#:" or "??" prefix).
DirectiveKind directive_kind(std::string_view text);

// If: save a copy of the stack; Elif/Else: restore the innermost copy (which
// stays); Endif: drop the innermost copy, keeping the stack as the last branch
// left it. Without a saved copy Elif, Else and Endif do nothing.
void apply_directive_snapshot(std::vector<FormatStack>& snapshots, DirectiveKind kind, FormatStack& stack);

}  // namespace kelvarine

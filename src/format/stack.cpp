/*
 * Moves a stack of open units and constructs one classified statement segment at a time and
 * returns where that segment is written. Openers push a frame that holds both a raw level and a
 * level capped at max-indent. ELSE, CASE, CONTAINS and the like stand one step out without
 * touching the stack. Construct ENDs pop only a matching innermost frame, and unit ENDs run
 * through a chain of fallback closers. Labelled DOs are tracked by frame index until a CONTINUE
 * with their label removes them, and whole-stack copies carry the state across preprocessor
 * branches.
 */
#include "format/stack.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "base/ascii.hpp"
#include "base/columns.hpp"

namespace kelvarine {

namespace {

// The level lists and the frame list move together; no input can break that.
void check_stack_invariant(bool holds, const char* what) {
    // A broken invariant ends the process with a message on stderr; no caller recovers from it.
    if (!holds) {
        std::fprintf(stderr, "kelvarine: internal error: format stack %s\n", what);
        std::abort();
    }
}

void push_frame(FormatStack& stack, std::uint64_t width, const StatementClass& statement, const Settings& settings,
                bool named) {
    // The raw level grows without a cap, so nesting past max-indent keeps counting and later
    // dedents land at the right depth. Example: raw level 40, width 3, max_indent 40 gives raw 43
    // and clamped 40.
    const std::uint64_t raw = add_columns(current_level(stack), width);
    const std::uint64_t clamped = cap_columns(raw, settings.max_indent);
    stack.raw_levels.push_back(raw);
    stack.clamped_levels.push_back(clamped);
    // Only unit openers pass named, so construct frames carry no name; every frame records the
    // branch id current at the push.
    stack.frames.push_back(
        StackFrame{named ? statement.unit_name : std::nullopt, clamped, statement.kind, stack.branch});
}

// Removes frame `index` and its level entries; registry entries above it move down.
void remove_frame_at(FormatStack& stack, std::size_t index) {
    // Level entry 0 is the base, so frame `index` owns level entry index + 1, and both entries
    // must exist.
    check_stack_invariant(index < stack.frames.size() && index + 1 < stack.raw_levels.size() &&
                              index + 1 < stack.clamped_levels.size(),
                          "lost the levels of a frame");
    // Removing the frame and its level entry together keeps both level lists exactly one entry
    // longer than frames.
    stack.frames.erase(stack.frames.begin() + static_cast<std::ptrdiff_t>(index));
    stack.clamped_levels.erase(stack.clamped_levels.begin() + static_cast<std::ptrdiff_t>(index + 1));
    stack.raw_levels.erase(stack.raw_levels.begin() + static_cast<std::ptrdiff_t>(index + 1));
    // Entries above the removed frame shift down by one so they still name the same frame. Entries
    // equal to `index` are not touched here.
    for (LabelledDo& entry : stack.labelled_dos) {
        if (entry.frame_index > index) --entry.frame_index;
    }
}

// Rewrites the current level; with no frames that is the base entry.
void set_last_levels(FormatStack& stack, std::uint64_t raw, std::uint64_t clamped) {
    // With no frames the last entry is the base entry, which is rewritten here; base_level itself
    // stays unchanged.
    if (!stack.raw_levels.empty()) stack.raw_levels.back() = raw;
    if (!stack.clamped_levels.empty()) stack.clamped_levels.back() = clamped;
}

// Removes the innermost frame and the registry entries that point to it;
// returns the new current level.
std::uint64_t pop_innermost(FormatStack& stack) {
    // The check runs before any pop, so the base entry can never be removed.
    check_stack_invariant(!stack.frames.empty() && stack.raw_levels.size() > 1 && stack.clamped_levels.size() > 1,
                          "lost the levels of a frame");
    const std::uint64_t index = stack.frames.size() - 1;
    stack.clamped_levels.pop_back();
    stack.raw_levels.pop_back();
    stack.frames.pop_back();
    // Example: with frames [Subroutine, Do] and a DO registered at index 1, popping the Do also
    // drops that registry entry.
    std::erase_if(stack.labelled_dos, [index](const LabelledDo& entry) { return entry.frame_index == index; });
    return current_level(stack);
}

bool is_unit_frame_kind(StatementKind kind) {
    // A unit END closes only frames of these kinds; construct frames such as Do or IfThen are
    // passed over by close_innermost_unit.
    constexpr StatementKind kUnitKinds[] = {
        StatementKind::Program,   StatementKind::Module,          StatementKind::Submodule,
        StatementKind::Subroutine, StatementKind::Function,       StatementKind::BlockData,
        StatementKind::Interface, StatementKind::AbstractInterface, StatementKind::TypeDefinition,
        StatementKind::ModuleProcedure, StatementKind::Structure, StatementKind::Union,
        StatementKind::Map,
    };
    return std::find(std::begin(kUnitKinds), std::end(kUnitKinds), kind) != std::end(kUnitKinds);
}

struct EndPair {
    StatementKind end;
    StatementKind opener;
};

// ModuleProcedure, Structure, Union and Map appear here as well as among the unit kinds, so their
// frames close either by their own END or by a unit END.
constexpr EndPair kConstructEnds[] = {
    {StatementKind::EndProcedure, StatementKind::ModuleProcedure},
    {StatementKind::EndIf, StatementKind::IfThen},
    {StatementKind::EndDo, StatementKind::Do},
    {StatementKind::EndSelect, StatementKind::Select},
    {StatementKind::EndWhere, StatementKind::Where},
    {StatementKind::EndForall, StatementKind::Forall},
    {StatementKind::EndAssociate, StatementKind::Associate},
    {StatementKind::EndBlock, StatementKind::Block},
    {StatementKind::EndCritical, StatementKind::Critical},
    {StatementKind::EndTeam, StatementKind::ChangeTeam},
    {StatementKind::EndEnum, StatementKind::Enum},
    {StatementKind::EndStructure, StatementKind::Structure},
    {StatementKind::EndUnion, StatementKind::Union},
    {StatementKind::EndMap, StatementKind::Map},
};

// The opener that an END of `kind` closes (kind must be a construct end).
StatementKind opener_of_end(StatementKind kind) {
    for (const EndPair& pair : kConstructEnds) {
        if (pair.end == kind) return pair.opener;
    }
    // apply_statement_to_stack only asks for kinds in this table; the return follows because
    // check_stack_invariant is not declared as never returning.
    check_stack_invariant(false, "asked for the opener of a statement that is no construct end");
    return kind;
}

// Each closer receives the previous step and passes it through once one has acted. First a unit
// frame on top is popped. Then a pending comma-prefixed procedure is closed. Then the nearest unit
// frame is removed wherever it sits. Finally, while any frame is open, the level drops by indent.
std::uint64_t unit_end_level(FormatStack& stack, const StatementClass& statement, const Settings& settings) {
    StackStep step = pop_unit_frame(stack);
    step = close_pending_procedure(step.done, step.level, statement, stack, settings);
    if (!step.done) step = close_innermost_unit(stack, settings.indent, settings.max_indent);
    step = dedent_top_level(step.done, step.level, stack, settings.indent);
    // When nothing acted, the END stands at the current level.
    return step.done ? step.level : current_level(stack);
}

}  // namespace

// One base entry in each list matches zero frames. base_level keeps `start` even after the base
// entry is rewritten.
FormatStack new_format_stack(std::uint64_t start) {
    FormatStack stack;
    stack.clamped_levels.push_back(start);
    stack.raw_levels.push_back(start);
    stack.base_level = start;
    return stack;
}

std::uint64_t current_level(const FormatStack& stack) {
    // The empty fallback cannot trigger for a stack built by new_format_stack, since pops stop at
    // the base entry.
    return stack.raw_levels.empty() ? stack.base_level : stack.raw_levels.back();
}

std::uint64_t current_clamped_level(const FormatStack& stack) {
    return stack.clamped_levels.empty() ? stack.base_level : stack.clamped_levels.back();
}

// An opener returns the level from before its push, and a closer the level after its pop. Example
// with indent_do 3 at level 6: DO returns 6 and leaves the current level at 9; its END DO pops and
// returns 6.
std::uint64_t apply_statement_to_stack(FormatStack& stack, const StatementClass& statement, const Settings& settings) {
    const std::uint64_t level = current_level(stack);
    auto push = [&](std::uint64_t width, bool named) {
        push_frame(stack, width, statement, settings, named);
        return level;
    };
    switch (statement.kind) {
        case StatementKind::Program:
        case StatementKind::Subroutine:
        case StatementKind::Function:
        case StatementKind::BlockData:
            return push(settings.indent_procedure, true);
        case StatementKind::Module:
        case StatementKind::Submodule:
            return push(settings.indent_module, true);
        case StatementKind::Interface:
        case StatementKind::AbstractInterface:
            return push(settings.indent_interface, true);
        case StatementKind::TypeDefinition:
        case StatementKind::Structure:
        case StatementKind::Union:
        case StatementKind::Map:
            return push(settings.indent_type, true);
        case StatementKind::ModuleProcedure: {
            // Directly inside an interface or a type definition, MODULE PROCEDURE opens no frame.
            // Elsewhere it opens one like a subroutine, which END PROCEDURE or a unit END later
            // closes.
            if (!stack.frames.empty()) {
                const StatementKind top = stack.frames.back().kind;
                if (top == StatementKind::Interface || top == StatementKind::AbstractInterface ||
                    top == StatementKind::TypeDefinition) {
                    return level;
                }
            }
            return push(settings.indent_procedure, true);
        }
        case StatementKind::IfThen: return push(settings.indent_if, false);
        case StatementKind::Do:
            // Pushing first means the registry entry gets the new DO frame's index; only the first
            // target label is registered.
            push(settings.indent_do, false);
            if (!statement.do_target_labels.empty()) register_labelled_do(stack, statement.do_target_labels.front());
            return level;
        case StatementKind::Select: return push(settings.indent_select, false);
        case StatementKind::Where: return push(settings.indent_where, false);
        case StatementKind::Forall: return push(settings.indent_forall, false);
        case StatementKind::Associate: return push(settings.indent_associate, false);
        case StatementKind::Block: return push(settings.indent_block, false);
        case StatementKind::Critical: return push(settings.indent_critical, false);
        case StatementKind::ChangeTeam: return push(settings.indent_changeteam, false);
        case StatementKind::Enum: return push(settings.indent_enum, false);
        case StatementKind::Contains:
            if (settings.indent_contains_restart) {
                // With indent_contains_restart, CONTAINS rewrites the current level (the last
                // entry of both lists) to the base while every frame stays open, so what follows
                // starts at the base.
                set_last_levels(stack, stack.base_level, cap_columns(stack.base_level, settings.max_indent));
                return stack.base_level;
            }
            // Otherwise only CONTAINS itself stands out, and the stack is unchanged. Example:
            // level 6 and indent_contains 3 give 3; sub_columns stops at 0.
            return sub_columns(level, settings.indent_contains);
        case StatementKind::Else:
        case StatementKind::ElseIf:
            return sub_columns(level, settings.indent_if);
        case StatementKind::Case: return sub_columns(level, settings.indent_case);
        case StatementKind::ElseWhere: return sub_columns(level, settings.indent_where);
        case StatementKind::Entry: return sub_columns(level, settings.indent_entry);
        // include_left puts INCLUDE at base_level, the starting level, even when the base entry
        // was rewritten.
        case StatementKind::Include: return settings.include_left ? stack.base_level : level;
        case StatementKind::Continue:
            // A labelled CONTINUE closes every DO waiting on its label and then stands at the
            // level left after those closes. An unmatched label changes nothing.
            if (statement.label) close_labelled_do(stack, *statement.label);
            return current_level(stack);
        case StatementKind::EndProcedure:
        case StatementKind::EndIf:
        case StatementKind::EndDo:
        case StatementKind::EndSelect:
        case StatementKind::EndWhere:
        case StatementKind::EndForall:
        case StatementKind::EndAssociate:
        case StatementKind::EndBlock:
        case StatementKind::EndCritical:
        case StatementKind::EndTeam:
        case StatementKind::EndEnum:
        case StatementKind::EndStructure:
        case StatementKind::EndUnion:
        case StatementKind::EndMap: {
            // An END whose opener is not the innermost frame's kind pops nothing and stands at the
            // current level. An END PROCEDURE inside an interface, where no frame was pushed, is
            // such a case.
            const StackStep step = pop_if_top_kind(stack, opener_of_end(statement.kind));
            return step.done ? step.level : level;
        }
        case StatementKind::Other:
            // A unit END goes through the closer chain; every other Other statement falls through
            // to the Blank handling.
            if (statement.category == StatementCategory::UnitEnd) return unit_end_level(stack, statement, settings);
            [[fallthrough]];
        case StatementKind::Blank:
            // No frame is pushed for a comma-prefixed procedure; its kind is only remembered for a
            // later unit END to match. A second one replaces the first.
            if (statement.comma_prefixed_procedure_kind != no_procedure_kind) {
                stack.pending_procedure_kind = statement.comma_prefixed_procedure_kind;
            }
            return level;
    }
    // Reached only for a kind value outside the listed enumerators.
    return level;
}

void register_labelled_do(FormatStack& stack, std::uint32_t label) {
    // With no frames the entry gets index 0, which names no frame; close_labelled_do skips indices
    // at or past the frame count.
    const std::uint64_t index = stack.frames.empty() ? 0 : stack.frames.size() - 1;
    stack.labelled_dos.push_back(LabelledDo{label, index});
}

void close_labelled_do(FormatStack& stack, std::uint32_t label) {
    std::vector<std::uint64_t> indices;
    for (const LabelledDo& entry : stack.labelled_dos) {
        if (entry.label == label) indices.push_back(entry.frame_index);
    }
    if (indices.empty()) return;
    // Indices are removed from the highest down, so each removal shifts only entries above it.
    // Example: DOs at frames 1 and 3 share a label; removing 3 first leaves frame 1 where its
    // index says.
    std::sort(indices.begin(), indices.end(), [](std::uint64_t a, std::uint64_t b) { return a > b; });
    for (const std::uint64_t index : indices) {
        // An index at or past the frame count is skipped.
        if (index < stack.frames.size()) remove_frame_at(stack, static_cast<std::size_t>(index));
    }
    // Every entry for the label goes afterwards, including those whose frame was skipped.
    std::erase_if(stack.labelled_dos, [label](const LabelledDo& entry) { return entry.label == label; });
}

StackStep pop_if_top_kind(FormatStack& stack, StatementKind opener) {
    // Only the innermost frame is compared; a matching opener further out is not searched for.
    if (stack.frames.empty() || stack.frames.back().kind != opener) return StackStep{false, current_level(stack)};
    return StackStep{true, pop_innermost(stack)};
}

StackStep pop_unit_frame(FormatStack& stack) {
    if (stack.frames.empty() || !is_unit_frame_kind(stack.frames.back().kind)) {
        return StackStep{false, current_level(stack)};
    }
    return StackStep{true, pop_innermost(stack)};
}

StackStep close_pending_procedure(bool popped, std::uint64_t level, const StatementClass& statement,
                                  FormatStack& stack, const Settings& settings) {
    if (popped) return StackStep{true, level};
    // Acts only when the END names the pending procedure kind; an END naming none never matches.
    if (statement.end_procedure_kind == no_procedure_kind ||
        statement.end_procedure_kind != stack.pending_procedure_kind) {
        return StackStep{false, level};
    }
    // Clearing the pending kind lets one END close it only once.
    stack.pending_procedure_kind = no_procedure_kind;
    // The current level drops by the plain indent without a pop. Example: current 6 and indent 3
    // store raw 3 and clamped 3 capped at max_indent.
    const std::uint64_t target = sub_columns(current_level(stack), settings.indent);
    set_last_levels(stack, target, cap_columns(target, settings.max_indent));
    return StackStep{true, target};
}

StackStep close_innermost_unit(FormatStack& stack, std::uint64_t indent_width, std::uint64_t max_indent) {
    // The search runs from innermost outward, and construct frames inside the unit stay open.
    // Example: levels [0, 3, 6] for [Subroutine, Do]; removing the Subroutine leaves [0, 6], and
    // indent 3 rewrites the Do's entry to 3.
    for (std::size_t i = stack.frames.size(); i-- > 0;) {
        if (!is_unit_frame_kind(stack.frames[i].kind)) continue;
        remove_frame_at(stack, i);
        const std::uint64_t target = sub_columns(current_level(stack), indent_width);
        set_last_levels(stack, target, cap_columns(target, max_indent));
        return StackStep{true, target};
    }
    return StackStep{false, current_level(stack)};
}

StackStep dedent_top_level(bool done, std::uint64_t level, FormatStack& stack, std::uint64_t indent_width) {
    if (done) return StackStep{true, level};
    // With no frames open there is nothing to dedent, so the step reports that it did not act.
    if (stack.frames.empty()) return StackStep{false, level};
    const std::uint64_t target = sub_columns(current_level(stack), indent_width);
    // Left uncapped on purpose; the emitter caps whatever it writes.
    set_last_levels(stack, target, target);
    return StackStep{true, target};
}

std::string end_statement_text(StatementKind opener, const std::optional<std::string>& name, bool upcase) {
    struct EndText {
        StatementKind opener;
        std::string_view text;
    };
    constexpr EndText kEndTexts[] = {
        {StatementKind::Program, "end program"},       {StatementKind::Module, "end module"},
        {StatementKind::Submodule, "end submodule"},   {StatementKind::Subroutine, "end subroutine"},
        {StatementKind::Function, "end function"},     {StatementKind::BlockData, "end block data"},
        {StatementKind::Interface, "end interface"},   {StatementKind::AbstractInterface, "end interface"},
        {StatementKind::TypeDefinition, "end type"},   {StatementKind::ModuleProcedure, "end procedure"},
    };
    // An opener missing from the table, such as a construct kind, keeps the bare "end".
    std::string text = "end";
    for (const EndText& entry : kEndTexts) {
        if (entry.opener == opener) text = entry.text;
    }
    if (upcase) {
        // Only the keyword is upper-cased; the name is appended afterwards as written.
        for (char& c : text) c = ascii_upper(c);
    }
    // An empty name adds nothing, not even the blank.
    if (name && !name->empty()) {
        text += ' ';
        text += *name;
    }
    return text;
}

DirectiveKind directive_kind(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && is_line_whitespace(text[pos])) ++pos;
    const std::string_view rest = text.substr(pos);
    if (rest.size() >= 2 && ((rest[0] == '?' && rest[1] == '?') || (rest[0] == '#' && rest[1] == ':'))) {
        pos += 2;
    } else if (!rest.empty() && rest[0] == '#') {
        pos += 1;
    } else {
        return DirectiveKind::None;
    }
    while (pos < text.size() && is_line_whitespace(text[pos])) ++pos;
    // The directive word runs up to the next blank and is compared without regard to case.
    std::size_t end = pos;
    while (end < text.size() && !is_line_whitespace(text[end])) ++end;
    const std::string_view word = text.substr(pos, end - pos);
    if (equals_folded(word, "if") || equals_folded(word, "ifdef") || equals_folded(word, "ifndef")) {
        return DirectiveKind::If;
    }
    // Catches a word such as "if(X)", which the blank-delimited scan leaves as a single word.
    if (word.size() >= 3 && equals_folded(word.substr(0, 2), "if") && word[2] == '(') return DirectiveKind::If;
    if (equals_folded(word, "elif")) return DirectiveKind::Elif;
    if (equals_folded(word, "else")) return DirectiveKind::Else;
    if (equals_folded(word, "endif")) return DirectiveKind::Endif;
    return DirectiveKind::None;
}

void apply_directive_snapshot(std::vector<FormatStack>& snapshots, DirectiveKind kind, FormatStack& stack) {
    switch (kind) {
        // Each If pushes a full copy, so nested conditionals stack their copies.
        case DirectiveKind::If: snapshots.push_back(stack); return;
        case DirectiveKind::Elif:
        case DirectiveKind::Else:
            // Every Elif or Else restores the same copy, discarding what the previous branch did
            // to the stack.
            if (!snapshots.empty()) stack = snapshots.back();
            return;
        case DirectiveKind::Endif:
            if (!snapshots.empty()) snapshots.pop_back();
            return;
        case DirectiveKind::None: return;
    }
}

}  // namespace kelvarine

/*
 * Tests the indentation stack that formatting keeps as it walks classified statements.
 * apply_statement_to_stack takes one statement and returns the indentation of that statement's own
 * line, while pushing or popping the frames that set the level of the lines after it. Small
 * builders make StatementClass values, and run_steps feeds them in order, checking each returned
 * indentation and level against a row. Later tests cover the registry of labelled DO loops, the
 * max_indent cap, saturation, the snapshots taken at conditional directives, the recognition of
 * those directives, and the text of END statements built from an opener kind.
 */
#include "format/stack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvarine {
namespace {

using K = StatementKind;
using C = StatementCategory;

// Sets only kind, category and unit name; every other field keeps its default, so a test that
// needs a label or procedure kind sets it afterwards.
StatementClass make(K kind, C category, std::optional<std::string> name = std::nullopt) {
    StatementClass c;
    c.kind = kind;
    c.category = category;
    c.unit_name = std::move(name);
    return c;
}
// A null name gives no unit name at all, not an empty one.
StatementClass opener(K kind, const char* name = nullptr) {
    return make(kind, C::UnitOpener, name ? std::optional<std::string>(name) : std::nullopt);
}
StatementClass construct(K kind) { return make(kind, C::ConstructStatement); }
StatementClass other(K kind) { return make(kind, C::Other); }
// By default the END names no procedure kind. The tests below show that a UNIT_END also closes a
// pending comma-prefixed procedure, and that happens only when the kinds match.
StatementClass unit_end(std::uint8_t end_procedure = no_procedure_kind) {
    StatementClass c = make(K::Other, C::UnitEnd);
    c.end_procedure_kind = end_procedure;
    return c;
}
// A DO that ends on a labelled statement: the label is recorded as a target, so the stack
// registers the loop in labelled_dos.
StatementClass labelled_do(std::uint32_t label) {
    StatementClass c = construct(K::Do);
    c.do_target_labels.push_back(label);
    return c;
}
// Takes the class by value, so it can wrap another builder's result in one expression.
StatementClass labelled(StatementClass c, std::uint32_t label) {
    c.label = label;
    return c;
}

// The default settings with every width 3 and case/entry 2.
Settings settings3() { return Settings{}; }

// One row for run_steps: the statement, the indentation expected for its own line, and the level
// expected for the lines after it.
struct Step {
    StatementClass statement;
    std::uint64_t indentation;  // what apply_statement_to_stack returns
    std::uint64_t level_after;  // current level afterwards
};

// Besides the two values per row, this checks that raw_levels and clamped_levels always hold one
// entry per frame plus the base entry.
void run_steps(FormatStack& stack, const std::vector<Step>& steps, const Settings& settings) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(apply_statement_to_stack(stack, steps[i].statement, settings), steps[i].indentation) << "step " << i;
        EXPECT_EQ(current_level(stack), steps[i].level_after) << "step " << i;
        EXPECT_EQ(stack.raw_levels.size(), stack.frames.size() + 1) << "step " << i;
        EXPECT_EQ(stack.clamped_levels.size(), stack.frames.size() + 1) << "step " << i;
    }
}

// With width 3 and case/entry 2, ELSE and ELSE IF sit one width left of the body (6 - 3 = 3), CASE
// sits 6 - 2 = 4, and ENTRY sits 3 - 2 = 1. None of them change the level.
TEST(FormatStack, OpenersStandOutsideTheirBody) {
    FormatStack stack = new_format_stack(0);
    run_steps(stack,
              {
                  {opener(K::Subroutine, "s"), 0, 3},
                  {construct(K::IfThen), 3, 6},
                  {construct(K::Else), 3, 6},
                  {construct(K::ElseIf), 3, 6},
                  {other(K::EndIf), 3, 3},
                  {construct(K::Select), 3, 6},
                  {construct(K::Case), 4, 6},
                  {other(K::EndSelect), 3, 3},
                  {construct(K::Where), 3, 6},
                  {construct(K::ElseWhere), 3, 6},
                  {other(K::EndWhere), 3, 3},
                  {construct(K::Entry), 1, 3},
                  {unit_end(5), 0, 0},
              },
              settings3());
    // The END of the subroutine removes the last frame, leaving only the base.
    EXPECT_TRUE(stack.frames.empty());
}

// The test sets one width to 7 at a time, so a wrong setting shows up as level 5 instead of 2 + 7
// = 9.
TEST(FormatStack, ConstructWidthsComeFromTheirOwnSetting) {
    struct Case {
        K opener_kind;
        K end_kind;
        std::uint64_t Settings::*width;
    };
    // STRUCTURE, UNION and MAP share indent_type, and a MODULE PROCEDURE construct uses
    // indent_procedure.
    const Case cases[] = {
        {K::Do, K::EndDo, &Settings::indent_do},
        {K::IfThen, K::EndIf, &Settings::indent_if},
        {K::Select, K::EndSelect, &Settings::indent_select},
        {K::Where, K::EndWhere, &Settings::indent_where},
        {K::Forall, K::EndForall, &Settings::indent_forall},
        {K::Associate, K::EndAssociate, &Settings::indent_associate},
        {K::Block, K::EndBlock, &Settings::indent_block},
        {K::Critical, K::EndCritical, &Settings::indent_critical},
        {K::ChangeTeam, K::EndTeam, &Settings::indent_changeteam},
        {K::Enum, K::EndEnum, &Settings::indent_enum},
        {K::Structure, K::EndStructure, &Settings::indent_type},
        {K::Union, K::EndUnion, &Settings::indent_type},
        {K::Map, K::EndMap, &Settings::indent_type},
        {K::ModuleProcedure, K::EndProcedure, &Settings::indent_procedure},
    };
    for (const Case& c : cases) {
        Settings s = settings3();
        s.*c.width = 7;
        FormatStack stack = new_format_stack(2);
        // An opener's own line stays at the level outside it (base 2), and its matching END
        // returns to that level.
        EXPECT_EQ(apply_statement_to_stack(stack, construct(c.opener_kind), s), 2u);
        EXPECT_EQ(current_level(stack), 9u) << static_cast<int>(c.opener_kind);
        EXPECT_EQ(apply_statement_to_stack(stack, other(c.end_kind), s), 2u);
        EXPECT_TRUE(stack.frames.empty()) << static_cast<int>(c.opener_kind);
    }
    struct UnitCase {
        K kind;
        std::uint64_t Settings::*width;
    };
    // Unit openers take their width from the group setting their kind belongs to.
    const UnitCase units[] = {
        {K::Program, &Settings::indent_procedure},   {K::Subroutine, &Settings::indent_procedure},
        {K::Function, &Settings::indent_procedure},  {K::BlockData, &Settings::indent_procedure},
        {K::Module, &Settings::indent_module},       {K::Submodule, &Settings::indent_module},
        {K::Interface, &Settings::indent_interface}, {K::AbstractInterface, &Settings::indent_interface},
        {K::TypeDefinition, &Settings::indent_type},
    };
    for (const UnitCase& c : units) {
        Settings s = settings3();
        s.*c.width = 5;
        FormatStack stack = new_format_stack(0);
        EXPECT_EQ(apply_statement_to_stack(stack, opener(c.kind, "u"), s), 0u);
        EXPECT_EQ(current_level(stack), 5u) << static_cast<int>(c.kind);
        // The unit's name is kept in its frame.
        EXPECT_EQ(stack.frames.back().name, std::optional<std::string>("u"));
        EXPECT_EQ(apply_statement_to_stack(stack, unit_end(), s), 0u);
        EXPECT_TRUE(stack.frames.empty());
    }
}

// Module plus subroutine at width 3 give level 6. Each dedenting statement then subtracts its own
// width: CASE 6 - 1 = 5, ENTRY 6 - 4 = 2, ELSEWHERE 6 - 2 = 4, CONTAINS 6 - 5 = 1.
TEST(FormatStack, DedentingStatementsUseTheirWidths) {
    Settings s = settings3();
    s.indent_case = 1;
    s.indent_entry = 4;
    s.indent_where = 2;
    s.indent_contains = 5;
    FormatStack stack = new_format_stack(0);
    apply_statement_to_stack(stack, opener(K::Module, "m"), s);
    apply_statement_to_stack(stack, opener(K::Subroutine, "s"), s);  // L = 6
    EXPECT_EQ(apply_statement_to_stack(stack, construct(K::Case), s), 5u);
    EXPECT_EQ(apply_statement_to_stack(stack, construct(K::Entry), s), 2u);
    EXPECT_EQ(apply_statement_to_stack(stack, construct(K::ElseWhere), s), 4u);
    EXPECT_EQ(apply_statement_to_stack(stack, other(K::Contains), s), 1u);
    EXPECT_EQ(current_level(stack), 6u);
    s.indent_contains = 10;
    // 6 - 10 would underflow; the result stops at 0 instead of wrapping.
    EXPECT_EQ(apply_statement_to_stack(stack, other(K::Contains), s), 0u);  // stops at 0
}

// Without the restart, CONTAINS is dedented one width inside the module (3 - 3 = 0) and the level
// stays 3.
TEST(FormatStack, ContainsRestartReturnsToTheBase) {
    Settings s = settings3();
    FormatStack plain = new_format_stack(0);
    apply_statement_to_stack(plain, opener(K::Module, "m"), s);
    EXPECT_EQ(apply_statement_to_stack(plain, other(K::Contains), s), 0u);
    EXPECT_EQ(current_level(plain), 3u);

    // With the restart, CONTAINS goes to the base (2) and the level drops to it, so the procedure
    // after it opens at 2 and its body sits at 5.
    s.indent_contains_restart = true;
    FormatStack stack = new_format_stack(2);
    apply_statement_to_stack(stack, opener(K::Module, "m"), s);
    EXPECT_EQ(apply_statement_to_stack(stack, other(K::Contains), s), 2u);
    EXPECT_EQ(current_level(stack), 2u);
    EXPECT_EQ(apply_statement_to_stack(stack, opener(K::Subroutine, "s"), s), 2u);
    EXPECT_EQ(current_level(stack), 5u);
}

// An END that does not match the top frame returns the current level (6) and pops nothing.
TEST(FormatStack, MismatchedEndChangesNothing) {
    FormatStack stack = new_format_stack(0);
    apply_statement_to_stack(stack, opener(K::Subroutine, "s"), settings3());
    apply_statement_to_stack(stack, construct(K::IfThen), settings3());
    EXPECT_EQ(apply_statement_to_stack(stack, other(K::EndDo), settings3()), 6u);
    EXPECT_EQ(stack.frames.size(), 2u);
    // On an empty stack with base 4, neither END removes anything, and the base entry stays the
    // only level.
    FormatStack empty = new_format_stack(4);
    EXPECT_EQ(apply_statement_to_stack(empty, unit_end(), settings3()), 4u);
    EXPECT_EQ(apply_statement_to_stack(empty, other(K::EndIf), settings3()), 4u);
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_EQ(empty.raw_levels, std::vector<std::uint64_t>{4});
}

// A unit END with an IF still open above the subroutine removes the unit frame but leaves the IF
// frame, now at level 3, and returns 3.
TEST(FormatStack, UnitEndRecoversAcrossOpenConstructs) {
    FormatStack stack = new_format_stack(0);
    apply_statement_to_stack(stack, opener(K::Subroutine, "s"), settings3());
    apply_statement_to_stack(stack, construct(K::IfThen), settings3());
    EXPECT_EQ(apply_statement_to_stack(stack, unit_end(5), settings3()), 3u);
    ASSERT_EQ(stack.frames.size(), 1u);
    EXPECT_EQ(stack.frames[0].kind, K::IfThen);
    EXPECT_EQ(current_level(stack), 3u);
    // No unit frame left: the top level is dedented.
    EXPECT_EQ(apply_statement_to_stack(stack, unit_end(), settings3()), 0u);
    EXPECT_EQ(stack.frames.size(), 1u);
}

// A statement carrying comma_prefixed_procedure_kind records that kind as pending without pushing
// a frame.
TEST(FormatStack, PendingCommaPrefixedProcedureIsClosedByItsEnd) {
    FormatStack stack = new_format_stack(0);
    apply_statement_to_stack(stack, construct(K::IfThen), settings3());  // L = 3, a construct only
    StatementClass odd = other(K::Other);
    odd.comma_prefixed_procedure_kind = 6;
    apply_statement_to_stack(stack, odd, settings3());
    EXPECT_EQ(stack.pending_procedure_kind, 6);
    // Not the pending kind, and no unit frame to close: the top level is dedented.
    EXPECT_EQ(apply_statement_to_stack(stack, unit_end(5), settings3()), 0u);
    // Here the END's kind (6) matches the pending kind. It is dedented one width from level 6
    // (returns 3), clears the pending kind, and keeps both construct frames.
    FormatStack again = new_format_stack(0);
    apply_statement_to_stack(again, construct(K::IfThen), settings3());
    apply_statement_to_stack(again, odd, settings3());
    apply_statement_to_stack(again, construct(K::Do), settings3());  // L = 6
    EXPECT_EQ(apply_statement_to_stack(again, unit_end(6), settings3()), 3u);
    EXPECT_EQ(again.pending_procedure_kind, no_procedure_kind);
    EXPECT_EQ(again.frames.size(), 2u);
}

// Frame 0 is the program, so the two loops sharing label 10 are frames 1 and 2. Closing label 10
// removes both, and the labelled CONTINUE then sits at the program's body level 3.
TEST(FormatStack, SharedTerminalLabelClosesNestedLoops) {
    FormatStack stack = new_format_stack(0);
    const Settings s = settings3();
    apply_statement_to_stack(stack, opener(K::Program, "p"), s);
    EXPECT_EQ(apply_statement_to_stack(stack, labelled_do(10), s), 3u);
    EXPECT_EQ(apply_statement_to_stack(stack, labelled_do(10), s), 6u);
    ASSERT_EQ(stack.labelled_dos.size(), 2u);
    EXPECT_EQ(stack.labelled_dos[0].frame_index, 1u);
    EXPECT_EQ(stack.labelled_dos[1].frame_index, 2u);
    close_labelled_do(stack, 10);
    EXPECT_EQ(apply_statement_to_stack(stack, labelled(other(K::Continue), 10), s), 3u);
    EXPECT_EQ(stack.frames.size(), 1u);
    EXPECT_TRUE(stack.labelled_dos.empty());
    // A label that names no loop changes nothing.
    close_labelled_do(stack, 99);
    EXPECT_EQ(stack.frames.size(), 1u);
}

// Closing label 20 removes only the outer loop's frame. The IF and inner DO keep their own levels
// (6 and 9), so raw_levels becomes {0, 6, 9} rather than being shifted down.
TEST(FormatStack, LabelledTerminationKeepsFramesInsideTheLoop) {
    FormatStack stack = new_format_stack(0);
    const Settings s = settings3();
    apply_statement_to_stack(stack, labelled_do(20), s);   // frame 0, level 3
    apply_statement_to_stack(stack, construct(K::IfThen), s);  // frame 1, level 6
    apply_statement_to_stack(stack, labelled_do(30), s);   // frame 2, level 9
    close_labelled_do(stack, 20);
    ASSERT_EQ(stack.frames.size(), 2u);
    EXPECT_EQ(stack.frames[0].kind, K::IfThen);
    EXPECT_EQ(stack.frames[0].level, 6u);
    EXPECT_EQ(stack.raw_levels, (std::vector<std::uint64_t>{0, 6, 9}));
    ASSERT_EQ(stack.labelled_dos.size(), 1u);
    // The registry holds frame indices, so removing a frame below renumbers the entries above it.
    EXPECT_EQ(stack.labelled_dos[0].frame_index, 1u);  // moved down with its frame
    close_labelled_do(stack, 30);
    EXPECT_EQ(stack.frames.size(), 1u);
}

// A labelled loop can also end with END DO; its registry entry must go with its frame.
TEST(FormatStack, EndDoDropsTheRegistryEntryOfItsLoop) {
    FormatStack stack = new_format_stack(0);
    apply_statement_to_stack(stack, labelled_do(10), settings3());
    apply_statement_to_stack(stack, other(K::EndDo), settings3());
    EXPECT_TRUE(stack.labelled_dos.empty());
}

// Inside an interface, MODULE PROCEDURE only names a procedure, so it pushes no frame. Inside a
// module it opens a body and pushes a named frame.
TEST(FormatStack, ModuleProcedureInsideInterfacePushesNothing) {
    FormatStack stack = new_format_stack(0);
    apply_statement_to_stack(stack, opener(K::Interface, "g"), settings3());
    EXPECT_EQ(apply_statement_to_stack(stack, opener(K::ModuleProcedure, "f"), settings3()), 3u);
    EXPECT_EQ(stack.frames.size(), 1u);
    FormatStack module = new_format_stack(0);
    apply_statement_to_stack(module, opener(K::Module, "m"), settings3());
    EXPECT_EQ(apply_statement_to_stack(module, opener(K::ModuleProcedure, "f"), settings3()), 3u);
    EXPECT_EQ(module.frames.size(), 2u);
    EXPECT_EQ(module.frames.back().name, std::optional<std::string>("f"));
}

// raw_levels keep growing by 3 while clamped_levels stop at max_indent 6.
TEST(FormatStack, MaxIndentCapsClampedLevelsOnly) {
    Settings s = settings3();
    s.max_indent = 6;
    FormatStack stack = new_format_stack(0);
    for (int i = 0; i < 4; ++i) apply_statement_to_stack(stack, construct(K::Do), s);
    EXPECT_EQ(stack.raw_levels, (std::vector<std::uint64_t>{0, 3, 6, 9, 12}));
    EXPECT_EQ(stack.clamped_levels, (std::vector<std::uint64_t>{0, 3, 6, 6, 6}));
    EXPECT_EQ(current_clamped_level(stack), 6u);
    EXPECT_EQ(apply_statement_to_stack(stack, construct(K::Do), s), 12u);  // uncapped; the caller caps
}

// With max_indent 0 nothing is capped. Here 5 + (UINT64_MAX - 1) and the next push both saturate
// at UINT64_MAX instead of wrapping.
TEST(FormatStack, LevelsSaturateAtTheLargestValue) {
    Settings s = settings3();
    s.max_indent = 0;
    s.indent_do = UINT64_MAX - 1;
    FormatStack stack = new_format_stack(5);
    apply_statement_to_stack(stack, construct(K::Do), s);
    apply_statement_to_stack(stack, construct(K::Do), s);
    EXPECT_EQ(current_level(stack), UINT64_MAX);
    EXPECT_EQ(current_clamped_level(stack), UINT64_MAX);
}

// Base 1 and the program body at 4. With include_left set, INCLUDE goes to the base instead of the
// body level.
TEST(FormatStack, IncludeLeftUsesTheBase) {
    Settings s = settings3();
    FormatStack stack = new_format_stack(1);
    apply_statement_to_stack(stack, opener(K::Program, "p"), s);
    EXPECT_EQ(apply_statement_to_stack(stack, other(K::Include), s), 4u);
    s.include_left = true;
    EXPECT_EQ(apply_statement_to_stack(stack, other(K::Include), s), 1u);
}

TEST(DirectiveKind, RecognisesConditionals) {
    struct Case {
        const char* text;
        DirectiveKind kind;
    };
    const Case cases[] = {
        {"#if X", DirectiveKind::If},       {"  #  IFDEF X", DirectiveKind::If},
        {"#ifndef X", DirectiveKind::If},   {"#if(defined(X))", DirectiveKind::If},
        {"#:if x", DirectiveKind::If},      {"??if", DirectiveKind::If},
        {"#elif X", DirectiveKind::Elif},   {"#else", DirectiveKind::Else},
        {"#Endif", DirectiveKind::Endif},   {"#define X", DirectiveKind::None},
        {"#include 'a'", DirectiveKind::None}, {"#elifdef X", DirectiveKind::None},
        {"#", DirectiveKind::None},         {"x = 1", DirectiveKind::None},
        {"#iff", DirectiveKind::None},      {"#endif // x", DirectiveKind::Endif},
    };
    for (const Case& c : cases) EXPECT_EQ(directive_kind(c.text), c.kind) << c.text;
}

// IF saves a copy of the stack. ELSE restores that copy, so each branch starts from the state
// before the IF. ENDIF drops the copy and keeps the state of the last branch.
TEST(DirectiveSnapshot, EveryBranchStartsFromTheIf) {
    const Settings s = settings3();
    FormatStack stack = new_format_stack(0);
    std::vector<FormatStack> snapshots;
    apply_statement_to_stack(stack, opener(K::Subroutine, "s"), s);  // L = 3
    apply_directive_snapshot(snapshots, DirectiveKind::If, stack);
    apply_statement_to_stack(stack, construct(K::Do), s);
    EXPECT_EQ(current_level(stack), 6u);
    apply_directive_snapshot(snapshots, DirectiveKind::Else, stack);
    EXPECT_EQ(current_level(stack), 3u);
    EXPECT_EQ(stack.frames.size(), 1u);
    apply_statement_to_stack(stack, construct(K::IfThen), s);
    apply_directive_snapshot(snapshots, DirectiveKind::Endif, stack);
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(current_level(stack), 6u);
    EXPECT_EQ(stack.frames.back().kind, K::IfThen);
    // Unmatched else and endif do nothing.
    apply_directive_snapshot(snapshots, DirectiveKind::Else, stack);
    apply_directive_snapshot(snapshots, DirectiveKind::Endif, stack);
    EXPECT_EQ(current_level(stack), 6u);
}

// The keyword follows the opener kind, a name is added only when present and non-empty, and the
// third argument selects upper case.
TEST(EndStatementText, CompletesByOpenerKind) {
    EXPECT_EQ(end_statement_text(K::Program, std::string("main"), true), "END PROGRAM main");
    EXPECT_EQ(end_statement_text(K::Subroutine, std::string("Solve"), false), "end subroutine Solve");
    EXPECT_EQ(end_statement_text(K::Function, std::nullopt, false), "end function");
    EXPECT_EQ(end_statement_text(K::BlockData, std::string(""), false), "end block data");
    EXPECT_EQ(end_statement_text(K::AbstractInterface, std::nullopt, false), "end interface");
    EXPECT_EQ(end_statement_text(K::TypeDefinition, std::string("t"), false), "end type t");
    EXPECT_EQ(end_statement_text(K::ModuleProcedure, std::string("f"), true), "END PROCEDURE f");
    EXPECT_EQ(end_statement_text(K::Structure, std::string("s"), false), "end s");
    EXPECT_EQ(end_statement_text(K::Do, std::nullopt, false), "end");
}

}  // namespace
}  // namespace kelvarine

/*
 * Checks the building blocks of declared-spelling lookup one at a time: merging candidate answers,
 * visited sets, name tables, enclosing procedures, the scoped fallback, the component-walk memo,
 * innermost-scope search, IMPORT control, USE renames, access, choosing registered project facts,
 * the direct walks, and the step budget. Some tests analyse inline Fortran text and find lines by
 * marker comments. Others build or load fixture projects, whose ProjectContext alone supplies the
 * modules a lookup can reach. Walks take a LookupBudget and a visited set from the caller. Once
 * the budget runs out, settled turns any answer into Unset.
 */
#include "transform/passes/case_pass/declared.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/facts_dump.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/case_pass/lookup_rows.hpp"

namespace kelvarine::test {
namespace {

// Builds Known values for the tables; in_module("Foo", "m") describes as "Known Foo @module m".
Known known(std::string spelling, SpellingOrigin origin) { return Known{std::move(spelling), std::move(origin)}; }
Known in_module(std::string spelling, std::string module) {
    return known(std::move(spelling), ModuleOrigin{std::move(module)});
}

// A Known is described against an empty SourceFacts, so origins print without facts from any
// source; LocalScopeOrigin{3} prints as "@scope #3". Any alternative other than Known or Ambiguous
// prints as "Unset".
std::string describe_plain(const Resolution& resolution) {
    if (const auto* value = std::get_if<Known>(&resolution)) {
        const SourceFacts none;
        return describe(*value, none);
    }
    return std::holds_alternative<Ambiguous>(resolution) ? "Ambiguous" : "Unset";
}

// ---- Merging ----

TEST(MergeResolution, TableOfVariantPairs) {
    struct Case {
        Resolution target;
        Resolution incoming;
        std::string expected;
    };
    // The rules the table fixes. Unset leaves the other side unchanged. Ambiguous wins over
    // everything. Two Knowns stay Known only when both spelling and origin are equal. Foo and FOO
    // from the same module merge to Ambiguous, and so does one spelling from modules m and n. A
    // submodule origin never equals a module origin, even when both use the name s.
    const std::vector<Case> cases = {
        {in_module("Foo", "m"), in_module("Foo", "n"), "Ambiguous"},
        {in_module("Foo", "m"), in_module("Foo", "m"), "Known Foo @module m"},
        {in_module("Foo", "m"), in_module("FOO", "m"), "Ambiguous"},
        {in_module("Foo", "m"), Unset{}, "Known Foo @module m"},
        {in_module("Foo", "m"), Ambiguous{}, "Ambiguous"},
        {Unset{}, Unset{}, "Unset"},
        {Unset{}, in_module("Foo", "m"), "Known Foo @module m"},
        {Unset{}, Ambiguous{}, "Ambiguous"},
        {Ambiguous{}, in_module("Foo", "m"), "Ambiguous"},
        {Ambiguous{}, Unset{}, "Ambiguous"},
        {known("t", LocalScopeOrigin{3}), known("t", LocalScopeOrigin{4}), "Ambiguous"},
        {known("t", LocalScopeOrigin{3}), known("t", LocalScopeOrigin{3}), "Known t @scope #3"},
        {known("t", SubmoduleOrigin{"a", "s"}), known("t", SubmoduleOrigin{"a", "r"}), "Ambiguous"},
        {known("t", SubmoduleOrigin{"a", "s"}), known("t", ModuleOrigin{"s"}), "Ambiguous"},
        {known("t", SubmoduleOrigin{"a", "s"}), known("t", SubmoduleOrigin{"a", "s"}), "Known t @submodule a:s"},
    };
    for (const Case& c : cases) {
        // merge_resolution changes its first argument in place, so each case works on a copy. The
        // failure message can then still show both original inputs.
        Resolution target = c.target;
        merge_resolution(target, c.incoming);
        EXPECT_EQ(describe_plain(target), c.expected)
            << describe_plain(c.target) << " + " << describe_plain(c.incoming);
    }
}

TEST(MergeSpellingCandidate, TableOfVariantPairs) {
    struct Case {
        SpellingCandidate target;
        SpellingCandidate incoming;
        std::string expected;
    };
    // The same rules as for Resolution, but these candidates carry no origin, so only the spelling
    // is compared.
    const std::vector<Case> cases = {
        {KnownSpelling{"Foo"}, KnownSpelling{"Foo"}, "Known Foo"},
        {KnownSpelling{"Foo"}, KnownSpelling{"FOO"}, "Ambiguous"},
        {KnownSpelling{"Foo"}, Unset{}, "Known Foo"},
        {KnownSpelling{"Foo"}, Ambiguous{}, "Ambiguous"},
        {Unset{}, Unset{}, "Unset"},
        {Unset{}, KnownSpelling{"Foo"}, "Known Foo"},
        {Unset{}, Ambiguous{}, "Ambiguous"},
        {Ambiguous{}, KnownSpelling{"Foo"}, "Ambiguous"},
        {Ambiguous{}, Unset{}, "Ambiguous"},
    };
    for (const Case& c : cases) {
        SpellingCandidate target = c.target;
        merge_spelling_candidate(target, c.incoming);
        EXPECT_EQ(describe(target), c.expected) << describe(c.target) << " + " << describe(c.incoming);
    }
}

// Folding from Unset gives the same answer in every order of the candidates.
TEST(MergeResolution, FoldingDoesNotDependOnTheOrder) {
    struct Case {
        std::vector<Resolution> candidates;
        std::string expected;
    };
    // The last case shows that a repeated Known does not cancel a conflict: a, b, a gives
    // Ambiguous in all six orders.
    const std::vector<Case> cases = {
        {{}, "Unset"},
        {{Unset{}, Unset{}}, "Unset"},
        {{Unset{}, in_module("Foo", "m"), Unset{}, in_module("Foo", "m")}, "Known Foo @module m"},
        {{Unset{}, in_module("Foo", "m"), in_module("Foo", "n")}, "Ambiguous"},
        {{in_module("Foo", "m"), Ambiguous{}, Unset{}}, "Ambiguous"},
        {{in_module("a", "m"), in_module("b", "m"), in_module("a", "m")}, "Ambiguous"},
    };
    for (const Case& c : cases) {
        // The order starts sorted, so next_permutation visits all n! orders before it returns
        // false. Four candidates give 24 folds. The empty case still runs once, because the loop
        // is do-while, and folds to Unset.
        std::vector<std::size_t> order(c.candidates.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        do {
            // Unset is the starting value because merging with it changes nothing.
            Resolution folded = Unset{};
            for (std::size_t i : order) merge_resolution(folded, c.candidates[i]);
            EXPECT_EQ(describe_plain(folded), c.expected);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(VisitType, ReportsAValueSeenBefore) {
    // visit_type records a type and returns true only when that exact spelling and origin were
    // already recorded. Four distinct values are added here: t in module m, t in module n, t in
    // local scope 0 and t in submodule m:t. The two repeats do not grow the set, hence a size of
    // 4.
    VisitedTypes visited;
    EXPECT_FALSE(visit_type(visited, in_module("t", "m")));
    EXPECT_TRUE(visit_type(visited, in_module("t", "m")));
    EXPECT_FALSE(visit_type(visited, in_module("t", "n")));
    EXPECT_FALSE(visit_type(visited, known("t", LocalScopeOrigin{0})));
    EXPECT_FALSE(visit_type(visited, known("t", SubmoduleOrigin{"m", "t"})));
    EXPECT_TRUE(visit_type(visited, known("t", SubmoduleOrigin{"m", "t"})));
    EXPECT_EQ(visited.size(), 4u);
}

TEST(HasSettledEntry, KnownAndAmbiguousEntriesAreSettled) {
    // The lookup folds the name it is given, so "KNOWN" finds the entry "known". Known and
    // Ambiguous entries count as settled; a Reserved entry or a missing one does not.
    const NameTable table = {{"known", {SpellingKind::Known, "Known"}},
                             {"twice", {SpellingKind::Ambiguous, {}}},
                             {"held", {SpellingKind::Reserved, {}}}};
    EXPECT_TRUE(has_settled_entry(table, "KNOWN"));
    EXPECT_TRUE(has_settled_entry(table, "twice"));
    EXPECT_FALSE(has_settled_entry(table, "held"));
    EXPECT_FALSE(has_settled_entry(table, "absent"));
}

// ---- Procedure names and function results ----

const char* const procedures_text =
    "module m\n"
    "  type :: t\n"
    "    integer :: c  ! @in-type\n"
    "  end type t\n"
    "contains\n"
    "  function F() result(r)\n"
    "    integer :: r\n"
    "    block\n"
    "      r = 1  ! @in-block\n"
    "    end block\n"
    "    associate (q => r)\n"
    "      r = q  ! @in-associate\n"
    "    end associate\n"
    "  end function F\n"
    "end module m\n"
    "program Main_P\n"
    "  print *, 1  ! @in-program\n"
    "end program Main_P\n";

TEST(EnclosingProcedureName, NearestProgramOrProcedureAroundTheLine) {
    const AnalysedText analysed = analyse_text(procedures_text);
    struct Case {
        const char* marker;
        std::optional<std::string_view> expected;
    };
    const std::vector<Case> cases = {
        {"in-type", std::nullopt},
        {"in-block", "F"},
        {"in-associate", "F"},
        {"in-program", "Main_P"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enclosing_procedure_name(analysed.tree, marker_line(procedures_text, c.marker)), c.expected)
            << c.marker;
    }
    EXPECT_EQ(enclosing_procedure_name(analysed.tree, 1000), std::nullopt);
}

TEST(FunctionResultSpelling, OnlyTheProcedureNameTakesTheResultTableSpelling) {
    const AnalysedText analysed = analyse_text(procedures_text);
    const std::uint64_t line = marker_line(procedures_text, "in-block");
    // A table holds a name's spelling under the name it folds to.
    const NameTable results = {{"f", {SpellingKind::Known, "F"}}};
    const NameTable unsettled = {{"f", {SpellingKind::Ambiguous, {}}}};
    // The name is matched against the enclosing function F after folding, so "f" and "F" both get
    // the table's spelling. "ff" is neither that name nor in the table, and "g" is also absent. A
    // null table, an Ambiguous entry, or a line outside any procedure (in-type) all give nothing.
    EXPECT_EQ(function_result_spelling(analysed.tree, line, "f", &results), "F");
    EXPECT_EQ(function_result_spelling(analysed.tree, line, "F", &results), "F");
    EXPECT_EQ(function_result_spelling(analysed.tree, line, "ff", &results), std::nullopt);
    EXPECT_EQ(function_result_spelling(analysed.tree, line, "g", &results), std::nullopt);
    EXPECT_EQ(function_result_spelling(analysed.tree, line, "f", nullptr), std::nullopt);
    EXPECT_EQ(function_result_spelling(analysed.tree, line, "f", &unsettled), std::nullopt);
    EXPECT_EQ(function_result_spelling(analysed.tree, marker_line(procedures_text, "in-type"), "f", &results),
              std::nullopt);
}

// ---- The scoped fallback lookup ----

const char* const scoped_text =
    "module m\n"
    "  implicit none\n"
    "  integer :: Dup\n"
    "  integer :: DUP\n"
    "  integer :: Mine\n"
    "  type :: Shape\n"
    "  contains\n"
    "    procedure :: Area\n"
    "  end type Shape\n"
    "contains\n"
    "  subroutine s()\n"
    "    x = 1  ! @no-implicit\n"
    "  end subroutine s\n"
    "end module m\n"
    "subroutine t()\n"
    "  x = 1  ! @default-implicit\n"
    "end subroutine t\n";

// The cases follow the order in the test name. First the source's own table: Dup and DUP conflict
// there, and a Reserved entry stops the search. Next, a visible binding name blocks the project
// spelling unless the second flag is set. Then implicit typing: under IMPLICIT NONE an undeclared
// name may take the project spelling, while under default typing it gets nothing unless the third
// flag is set. Finally the project's global names. Empty or odd names such as "9z" give nothing.
TEST(LookupScopedSpelling, OwnTableThenVisibleNamesThenImplicitTypingThenTheProject) {
    const AnalysedText analysed = analyse_text(scoped_text);
    ProjectContext context = new_project_context();
    // The project-wide spellings are placed straight into the context. Several of them, such as
    // DuP and MINE, differ from the source's own spellings, so the cases show which source wins.
    context.names.global_names = {{"dup", {SpellingKind::Known, "DuP"}},  {"mine", {SpellingKind::Known, "MINE"}},
                            {"far", {SpellingKind::Known, "Far"}},  {"area", {SpellingKind::Known, "AREA"}},
                            {"_x", {SpellingKind::Known, "_X"}},    {"9z", {SpellingKind::Known, "9Z"}},
                            {"held", {SpellingKind::Known, "Held"}}};
    // The facts are copied, so marking held as Reserved does not change analysed.facts.
    SourceFacts facts = analysed.facts;
    facts.names.global_names.insert_or_assign("held", SpellingState{SpellingKind::Reserved, {}});
    // The strict line is inside subroutine s, under the module's IMPLICIT NONE. The implicit line
    // is inside external subroutine t, which has default implicit typing.
    const std::uint64_t strict = marker_line(scoped_text, "no-implicit");
    const std::uint64_t implicit = marker_line(scoped_text, "default-implicit");
    struct Case {
        const char* name;
        ScopedLookupAt at;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"dup", {strict, false, false}, std::nullopt},  // two spellings in the source itself
        {"MINE", {strict, false, false}, "Mine"},
        {"held", {strict, false, false}, std::nullopt},   // Reserved in the source: nothing else is read
        {"far", {strict, false, false}, "Far"},           // undeclared under IMPLICIT NONE
        {"far", {implicit, false, false}, std::nullopt},  // f is implicitly typed there
        {"far", {implicit, false, true}, "Far"},
        {"far", {1000, false, false}, std::nullopt},     // past the end: the root's default typing
        {"area", {strict, false, false}, std::nullopt},  // visible as a binding name
        {"area", {strict, true, false}, "AREA"},         // an associate name is not blocked by it
        {"_x", {strict, false, false}, std::nullopt},
        {"_x", {strict, false, true}, "_X"},
        {"9z", {strict, false, false}, std::nullopt},
        {"", {strict, false, false}, std::nullopt},
        {"nowhere", {strict, false, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookup_scoped_spelling(analysed.index, context, facts, c.name, c.at), c.expected)
            << c.name << " at line " << c.at.line;
    }
}

// ---- Scopes, IMPORT and rename targets ----

ScopeFacts scope_record(std::uint64_t index, std::uint64_t first, std::uint64_t end) {
    // Only the index and the line span are set; tables, uses and the default access keep their
    // default values.
    ScopeFacts scope;
    scope.scope_index = index;
    scope.first_line = first;
    scope.end_line = end;
    return scope;
}

// A component walk that ran out of steps is remembered with the steps it had:
// taken again wherever no more are left, so that a chain deeper than the
// budget is not walked to its end by every lookup, and walked again wherever
// more are left; a walk that ended in time takes its place.
TEST(ComponentWalkMemo, AWalkThatRanOutStandsInWhereNoMoreStepsAreLeft) {
    // An empty context and empty facts are enough, because answers are only remembered here and
    // never computed. begin_text ties the memo to them before any remember or take.
    const ProjectContext context;
    const SourceFacts selected;
    LookupMemo memo;
    begin_text(memo, context, selected);
    ComponentWalk walk{&memo, 1};
    const Known type = in_module("t_leaf", "m_leaf");
    // Each call starts a fresh budget and returns whether a remembered walk was taken, the steps
    // left, and the exhausted flag.
    const auto take = [&](std::uint64_t remaining) {
        LookupBudget budget;
        budget.remaining = remaining;
        const bool taken =
            take_component_walk(walk, ComponentWalkKind::Type, type, "root", selected, budget).has_value();
        return std::tuple{taken, budget.remaining, budget.exhausted};
    };
    // A walk that ran out after 100 steps. Taking it with 100 or 40 steps left uses them all up
    // and marks the budget exhausted. With 101 left the record is not used and the budget is
    // untouched, so the walk is done again.
    remember_component_walk(walk, ComponentWalkKind::Type, type, "root", selected, 100,
                            ComponentAnswer{std::optional<Known>{}}, true);
    EXPECT_EQ(take(100), std::tuple(true, std::uint64_t{0}, true));
    EXPECT_EQ(take(40), std::tuple(true, std::uint64_t{0}, true));
    EXPECT_EQ(take(101), std::tuple(false, std::uint64_t{101}, false));
    // A later ran-out walk of 150 steps replaces the 100-step record: 120 left is taken as
    // exhausted, and 151 left is not taken.
    remember_component_walk(walk, ComponentWalkKind::Type, type, "root", selected, 150,
                            ComponentAnswer{std::optional<Known>{}}, true);
    EXPECT_EQ(take(120), std::tuple(true, std::uint64_t{0}, true));
    EXPECT_EQ(take(151), std::tuple(false, std::uint64_t{151}, false));
    // A walk that finished after 130 steps, with type as its answer. With 131 left it is taken and
    // costs 130, leaving 1 and no exhaustion. With 129 left it is still taken, but the budget ends
    // at 0 and exhausted, as if that walk had run out.
    remember_component_walk(walk, ComponentWalkKind::Type, type, "root", selected, 130,
                            ComponentAnswer{std::optional<Known>{type}});
    EXPECT_EQ(take(131), std::tuple(true, std::uint64_t{1}, false));
    EXPECT_EQ(take(129), std::tuple(true, std::uint64_t{0}, true));
}

TEST(InnermostScopeFacts, SmallestSpanThenLargerIndex) {
    SourceFacts facts;
    // Spans are half-open. Scope 4 covers [12,12), scopes 3 and 2 cover [5,10), scopes 1 and 0
    // cover [0,20), and scope 5 covers [15,14).
    for (const ScopeFacts& scope : {scope_record(4, 12, 12), scope_record(3, 5, 10), scope_record(2, 5, 10),
                                    scope_record(1, 0, 20), scope_record(0, 0, 20), scope_record(5, 15, 14)}) {
        // The scopes are stored by index, so entering them in reverse order must not change which
        // one is chosen.
        facts.scopes.emplace(scope.scope_index, scope);
    }
    struct Case {
        std::uint64_t line;
        std::optional<std::uint64_t> expected;
    };
    const std::vector<Case> cases = {
        {6, 3},              // equal spans: the larger index
        {0, 1},              // the root and a scope on the same lines
        {12, 1},             // an empty span holds no line
        {15, 1},             // a span ending before it starts holds none
        {20, std::nullopt},  // past every span
    };
    for (const Case& c : cases) {
        const ScopeFacts* found = innermost_scope_facts(facts, c.line);
        EXPECT_EQ(found ? std::optional<std::uint64_t>(found->scope_index) : std::nullopt, c.expected) << c.line;
    }
    // With no scope facts at all, every line gives nullptr.
    EXPECT_EQ(innermost_scope_facts(SourceFacts{}, 0), nullptr);
}

// A module of many procedures, with indexes missing where scopes keep no
// facts: each procedure's lines find the procedure, the lines between them
// the module, and the lines past the module the file.
TEST(InnermostScopeFacts, ManySiblingsWithGapsInTheIndexes) {
    SourceFacts facts;
    facts.scopes.emplace(0, scope_record(0, 0, 5000));
    facts.scopes.emplace(1, scope_record(1, 2, 4000));
    for (std::uint64_t p = 0; p < 1000; ++p) {
        const std::uint64_t index = 3 + 2 * p;  // a scope without facts between each two
        facts.scopes.emplace(index, scope_record(index, 3 + 3 * p, 5 + 3 * p));
    }
    for (std::uint64_t line = 0; line < 5001; ++line) {
        std::optional<std::uint64_t> expected;
        if (line >= 3 && line < 3002 && (line - 3) % 3 != 2) {
            expected = 3 + 2 * ((line - 3) / 3);
        } else if (line >= 2 && line < 4000) {
            expected = 1;
        } else if (line < 5000) {
            expected = 0;
        }
        const ScopeFacts* found = innermost_scope_facts(facts, line);
        // ASSERT stops at the first wrong line rather than reporting up to 5001 failures.
        ASSERT_EQ(found ? std::optional<std::uint64_t>(found->scope_index) : std::nullopt, expected) << line;
    }
}

TEST(ImportAllows, AllNoneAndOnly) {
    // A default ImportControl lets every name through. None blocks all names. Only matches folded
    // names, so "A" passes the list {"a"} and "b" does not.
    ImportControl all;
    ImportControl none{ImportTag::None, {}, true};
    ImportControl only{ImportTag::Only, {"a"}, true};
    EXPECT_TRUE(import_allows(all, "x"));
    EXPECT_FALSE(import_allows(none, "x"));
    EXPECT_TRUE(import_allows(only, "A"));
    EXPECT_FALSE(import_allows(only, "b"));
}

UseItem item(std::string local_as_written, std::string remote) {
    // The first field is the folded local name; item("B", "c") gives {"b", "c", "B"}.
    return UseItem{fold_ascii(local_as_written), std::move(remote), local_as_written};
}

TEST(UseRenameTargets, RenamesHideTheirRemoteNamesAndOnlyListsHideTheRest) {
    const UseRecord plain{"m", {}, false, UseNature::NotGiven};
    const UseRecord only{"m", {item("A", "a"), item("B", "c")}, true, UseNature::NotGiven};
    const UseRecord renamed{"m", {item("B", "c")}, false, UseNature::NotGiven};
    const UseRecord same_name{"m", {item("x", "x")}, false, UseNature::NotGiven};
    const UseRecord two_renames{"m", {item("X", "p"), item("Y", "p")}, false, UseNature::NotGiven};
    using T = RenameTarget;
    struct Case {
        const UseRecord* record;
        const char* name;
        std::vector<RenameTarget> expected;
    };
    // Each result lists what the folded local name refers to: the spelling as written when it is a
    // rename, and the remote name. A local name written the same as its remote, like A for a or x
    // for x, records no rename spelling. A renamed remote such as c or p can no longer be reached
    // by its own name. An ONLY list also hides every name it does not list, while a list without
    // ONLY lets other names through unchanged.
    const std::vector<Case> cases = {
        {&plain, "foo", {T{std::nullopt, "foo"}}},
        {&only, "a", {T{std::nullopt, "a"}}},
        {&only, "B", {T{"B", "c"}}},
        {&only, "c", {}},
        {&only, "other", {}},
        {&renamed, "b", {T{"B", "c"}}},
        {&renamed, "c", {}},
        {&renamed, "other", {T{std::nullopt, "other"}}},
        {&same_name, "X", {T{std::nullopt, "x"}}},
        {&two_renames, "x", {T{"X", "p"}}},
        {&two_renames, "y", {T{"Y", "p"}}},
        {&two_renames, "p", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(use_rename_targets(*c.record, c.name), c.expected) << c.name;
}

TEST(Access, ListsThenTheDefaultAndUsedModuleNamesHaveNone) {
    ScopeFacts record;
    record.tables.edit().access.edit().private_names = {"hidden", "n"};
    record.tables.edit().access.edit().public_names = {"shown"};
    record.uses.edit().push_back(UseRecord{"n", {}, false, UseNature::NotGiven});
    record.default_private = true;
    // Lookup folds the name: "Hidden" finds the private entry "hidden". A name that appears in
    // neither list has no access of its own.
    EXPECT_EQ(name_access_in_record(record, "Hidden"), Access::Private);
    EXPECT_EQ(name_access_in_record(record, "shown"), Access::Public);
    EXPECT_EQ(name_access_in_record(record, "other"), std::nullopt);
    // n is in the private list, but because it names a used module, its own access is reported as
    // none.
    EXPECT_EQ(name_access_in_record(record, "N"), std::nullopt);  // a used module's name
    // The effective access falls back to default_private when the lists say nothing.
    EXPECT_EQ(effective_access_in_record(record, "other"), Access::Private);
    record.default_private = false;
    EXPECT_EQ(effective_access_in_record(record, "other"), Access::Public);
    // Re-export: the name's access first, then the used module's, then the default.
    const UseRecord through_n{"n", {}, false, UseNature::NotGiven};
    const UseRecord through_k{"k", {}, false, UseNature::NotGiven};
    // Through n, a name without its own access takes the access of module n, which is in the
    // private list, so "other" is blocked. Through k, which has no entry, the default decides:
    // allowed while the default is public and blocked once it is private.
    EXPECT_TRUE(reexport_allows(record, through_n, "shown"));
    EXPECT_FALSE(reexport_allows(record, through_n, "other"));
    EXPECT_TRUE(reexport_allows(record, through_k, "other"));
    record.default_private = true;
    EXPECT_FALSE(reexport_allows(record, through_k, "other"));
}

// ---- Project facts and the context ----

TEST(ProjectFactsFor, RegisteredFactsOnlyForTheSameContent) {
    // The registered facts for main.f90 differ from its own facts, because the INCLUDE line added
    // the included file's declarations. So counter is known only when the registered facts are
    // chosen.
    const FixtureProject project = load_fixture_project(fixture_path("lookups/include"));
    const FixtureSource& main = project.source("main.f90");
    const std::uint64_t line = marker_line(main.text, "after-include");
    const SourceFacts& registered = *project.context.path_registry.find(main.path)->second.facts;
    ASSERT_NE(&registered, main.facts.get());  // the INCLUDE line added to the registered facts

    // Four kinds of facts to test against: the same path with changed text, no path, a path the
    // registry lacks, and an empty context.
    const SourceFacts changed = facts_for_source(std::string_view(main.path), main.text + "! changed\n").value();
    const SourceFacts pathless = facts_for_source(std::nullopt, main.text).value();
    const SourceFacts elsewhere = facts_for_source(std::string_view("/elsewhere/main.f90"), main.text).value();
    const ProjectContext empty = new_project_context();
    struct Case {
        const char* label;
        const ProjectContext* context;
        const SourceFacts* facts;
        bool registered;
        std::string counter;
    };
    // Registered facts are used only for a matching path and hash, or for a pathless text whose
    // hash matches exactly one registered source. Every other case uses its own facts and cannot
    // see counter.
    const std::vector<Case> cases = {
        {"a path with a matching hash", &project.context, main.facts.get(), true, "Known Counter"},
        {"a changed text", &project.context, &changed, false, "none"},
        {"a pathless text with a unique hash", &project.context, &pathless, true, "Known Counter"},
        {"a path the registry lacks", &project.context, &elsewhere, false, "none"},
        {"an empty registry", &empty, main.facts.get(), false, "none"},
        {"an empty registry, no path", &empty, &pathless, false, "none"},
    };
    for (const Case& c : cases) {
        const SourceFacts& chosen = project_facts_for(*c.context, *c.facts);
        // Comparing addresses checks which facts object was chosen, not merely that the contents
        // are equal.
        EXPECT_EQ(&chosen, c.registered ? &registered : c.facts) << c.label;
        EXPECT_EQ(describe(declared_spelling_at(*c.context, *c.facts, line, "counter")), c.counter) << c.label;
    }
}

TEST(ProjectFactsFor, APathlessTextWhoseContentTwoPathsShareUsesItsOwnFacts) {
    const std::string text = "program p\n  print *, 1\nend program p\n";
    // Both files have the same text, so the content hash cannot pick one registered source, and
    // the pathless facts stay in use.
    const FixtureProject project = build_fixture_project("/twins", {{"a.f90", text}, {"b.f90", text}});
    const SourceFacts pathless = facts_for_source(std::nullopt, text).value();
    EXPECT_EQ(&project_facts_for(project.context, pathless), &pathless);
}

TEST(DeclaredSpellingAt, ModulesComeOnlyFromTheContext) {
    const std::string text =
        "module m\n"
        "  integer :: Foo\n"
        "end module m\n"
        "program p\n"
        "  use m\n"
        "  print *, foo  ! @site\n"
        "end program p\n";
    const FixtureProject project = build_fixture_project("/one", {{"one.f90", text}});
    const FixtureSource& source = project.source("one.f90");
    const std::uint64_t line = marker_line(text, "site");
    EXPECT_EQ(declared_spelling_at(project.context, *source.facts, line, "foo"), "Foo");
    EXPECT_EQ(declared_spelling_at(new_project_context(), *source.facts, line, "foo"), std::nullopt);
    EXPECT_EQ(declared_spelling_at(project.context, *source.facts, 1000, "foo"), std::nullopt);
}

// The entry points that later callers start with a fresh visited set.
TEST(DirectWalks, ModuleExportAndParentUnitsFromOutsideAWalk) {
    // Each walk is called directly with a visited set it builds itself. Names are folded, so "M"
    // and "FOO" find Foo in module m.
    const FixtureProject names = load_fixture_project(fixture_path("lookups/use_names"));
    const FixtureProject types = load_fixture_project(fixture_path("lookups/types"));
    const UnitIdentity shapes = ModuleIdentity{"shapes"};
    const UnitIdentity impl = SubmoduleIdentity{"shapes", "shapes_impl"};
    struct Case {
        const char* label;
        std::function<SpellingCandidate(LookupBudget&)> walk;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"module export",
         [&](LookupBudget& budget) {
             VisitedUses visited;
             return module_export_spelling(names.context, "M", "FOO", visited, budget);
         },
         "Known Foo"},
        {"module export of an unknown module",
         [&](LookupBudget& budget) {
             VisitedUses visited;
             return module_export_spelling(names.context, "nowhere", "foo", visited, budget);
         },
         "Unset"},
        {"empty USE list",
         [&](LookupBudget& budget) {
             VisitedUses visited;
             return resolve_use_name_spelling(names.context, {}, "foo", nullptr, visited, budget);
         },
         "Unset"},
        {"a parent's private name",
         [&](LookupBudget& budget) {
             VisitedParents visited;
             // A parent unit's private names are visible here, so secret_point is found.
             return parent_unit_spelling(types.context, shapes, "secret_point", visited, budget);
         },
         "Known Secret_Point"},
        {"a parent submodule's type",
         [&](LookupBudget& budget) {
             // Starting from submodule shapes_impl, impl_t is found in the submodule itself, and
             // point one level further up, in module shapes.
             VisitedParents visited;
             return type_spelling_in_parent(types.context, impl, "IMPL_T", visited, budget);
         },
         "Known Impl_T"},
        {"a type of the parent's parent",
         [&](LookupBudget& budget) {
             VisitedParents visited;
             return type_spelling_in_parent(types.context, impl, "point", visited, budget);
         },
         "Known Point"},
        {"a private type of the parent",
         [&](LookupBudget& budget) {
             VisitedParents visited;
             return type_spelling_in_parent(types.context, shapes, "hidden_t", visited, budget);
         },
         "Known Hidden_T"},
        {"a pair met again",
         [&](LookupBudget& budget) {
             // The visited set already holds shapes and point, so the walk ends at once with Unset
             // even though Point exists.
             VisitedParents visited{UnitName{shapes, "point"}};
             return type_spelling_in_parent(types.context, shapes, "Point", visited, budget);
         },
         "Unset"},
    };
    for (const Case& c : cases) {
        LookupBudget budget;
        const SpellingCandidate answer = c.walk(budget);
        // settled turns any answer into Unset if the case ran out of budget.
        EXPECT_EQ(describe(settled(answer, budget)), c.expected) << c.label;
    }
}

TEST(DirectWalks, TypesFromAnOriginAndTheRecordsThatDefineThem) {
    const FixtureProject types = load_fixture_project(fixture_path("lookups/types"));
    const SourceFacts& facts = *types.source("a_shapes.f90").facts;
    // One budget is shared by every lookup below, and the last check confirms that together they
    // never ran it out.
    LookupBudget budget;
    const std::optional<Known> point =
        resolve_type_from_origin(types.context, facts, ModuleOrigin{"shapes"}, "Point", budget);
    ASSERT_TRUE(point);
    EXPECT_EQ(describe(*point, facts), "Known point @module shapes");
    EXPECT_EQ(type_definition_records(types.context, facts, *point).size(), 1u);
    // Starting from shapes_deeper, the walk reaches impl_t as defined in shapes_impl. Each found
    // type has exactly one defining record. An unknown module, or a local scope number that no
    // record has, yields none.
    const std::optional<Known> impl =
        resolve_type_from_origin(types.context, facts, SubmoduleOrigin{"shapes", "shapes_deeper"}, "impl_t", budget);
    ASSERT_TRUE(impl);
    EXPECT_EQ(describe(*impl, facts), "Known impl_t @submodule shapes:shapes_impl");
    EXPECT_EQ(type_definition_records(types.context, facts, *impl).size(), 1u);
    EXPECT_FALSE(resolve_type_from_origin(types.context, facts, ModuleOrigin{"shapes"}, "nowhere", budget));
    EXPECT_TRUE(type_definition_records(types.context, facts, in_module("t", "nowhere")).empty());
    EXPECT_TRUE(type_definition_records(types.context, facts, known("t", LocalScopeOrigin{999})).empty());
    EXPECT_FALSE(budget.exhausted);
}

// ---- Chains of modules that two files define differently ----

// Modules m1 ... m{depth}, each defined in a.f90 and, differently, in b.f90,
// m(i) using m(i+1); the deepest declares Deep_Name in a.f90 and DEEP_NAME in
// b.f90. c.f90 uses m1.
std::vector<FixtureFile> doubled_chain(int depth) {
    // With depth 2, a.f90 holds m1 (which uses m2 and declares A1) and m2 (which declares A2 and
    // Deep_Name). b.f90 holds the same modules with B1, B2 and DEEP_NAME.
    std::string first;
    std::string second;
    for (int i = 1; i <= depth; ++i) {
        const std::string module = "m" + std::to_string(i);
        const std::string use = i < depth ? "  use m" + std::to_string(i + 1) + "\n" : "";
        const std::string deep_a = i == depth ? "  integer :: Deep_Name\n" : "";
        const std::string deep_b = i == depth ? "  integer :: DEEP_NAME\n" : "";
        first += "module " + module + "\n" + use + "  integer :: A" + std::to_string(i) + "\n" + deep_a +
                 "end module " + module + "\n";
        second += "module " + module + "\n" + use + "  integer :: B" + std::to_string(i) + "\n" + deep_b +
                  "end module " + module + "\n";
    }
    return {
        {"a.f90", first}, {"b.f90", second}, {"c.f90", "program p\n  use m1\n  print *, 1  ! @site\nend program p\n"}};
}

TEST(DoubledModuleChain, ThirtyDeepAnswersAtOnceAndLeavesTheNameUnset) {
    // With each of thirty modules defined twice, the default budget runs out, so even a1, declared
    // right in m1, settles to Unset instead of giving a partial Known.
    const FixtureProject project = build_fixture_project("/chain", doubled_chain(30));
    const FixtureSource& user = project.source("c.f90");
    const std::uint64_t line = marker_line(user.text, "site");
    // The full lookup also gives nothing for a name found nowhere.
    EXPECT_EQ(declared_spelling_at(project.context, *user.facts, line, "z"), std::nullopt);
    const ScopeFacts* scope = innermost_scope_facts(*user.facts, line);
    ASSERT_NE(scope, nullptr);
    VisitedUses visited;
    LookupBudget budget;
    const SpellingCandidate walked =
        resolve_use_name_spelling(project.context, *scope->uses, "a1", nullptr, visited, budget);
    EXPECT_TRUE(budget.exhausted);
    EXPECT_EQ(describe(settled(walked, budget)), "Unset");  // never a Known found before the budget ran out
}

// Ten levels fit in the default budget. Each name is walked twice, once with an unbounded budget
// and once with the default. The two walks must agree, the default budget must not run out, and
// declared_spelling_at must match.
TEST(DoubledModuleChain, TenDeepGivesTheAnswersOfAnUnboundedWalk) {
    const FixtureProject project = build_fixture_project("/chain", doubled_chain(10));
    const FixtureSource& user = project.source("c.f90");
    const std::uint64_t line = marker_line(user.text, "site");
    const ScopeFacts* scope = innermost_scope_facts(*user.facts, line);
    ASSERT_NE(scope, nullptr);
    struct Case {
        const char* name;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"z", "Unset"}, {"a1", "Known A1"}, {"b7", "Known B7"}, {"a10", "Known A10"}, {"deep_name", "Ambiguous"},
    };
    for (const Case& c : cases) {
        VisitedUses visited;
        LookupBudget unbounded;
        // Setting remaining to the largest uint64_t value means this walk cannot run out.
        unbounded.remaining = std::numeric_limits<std::uint64_t>::max();
        const SpellingCandidate walked =
            resolve_use_name_spelling(project.context, *scope->uses, c.name, nullptr, visited, unbounded);
        EXPECT_EQ(describe(walked), c.expected) << c.name;
        VisitedUses bounded_visited;
        LookupBudget bounded;
        const SpellingCandidate bounded_walk =
            resolve_use_name_spelling(project.context, *scope->uses, c.name, nullptr, bounded_visited, bounded);
        EXPECT_FALSE(bounded.exhausted) << c.name;
        EXPECT_EQ(describe(bounded_walk), describe(walked)) << c.name;
        const std::optional<std::string> declared = declared_spelling_at(project.context, *user.facts, line, c.name);
        // Only a Known walk result gives a declared spelling; Ambiguous and Unset both give
        // nullopt.
        const std::optional<std::string> from_walk = std::holds_alternative<KnownSpelling>(walked)
                                                         ? std::optional(std::get<KnownSpelling>(walked).spelling)
                                                         : std::nullopt;
        EXPECT_EQ(declared, from_walk) << c.name;
    }
}

TEST(LookupBudget, AnExhaustedBudgetSettlesEveryAnswerAsUnset) {
    LookupBudget budget;
    // Two steps succeed. The third fails and marks the budget exhausted, and from then on settled
    // turns a Known or an Ambiguous answer into Unset.
    budget.remaining = 2;
    EXPECT_TRUE(spend_step(budget));
    EXPECT_TRUE(spend_step(budget));
    EXPECT_FALSE(budget.exhausted);
    EXPECT_EQ(describe(settled(SpellingCandidate{KnownSpelling{"Foo"}}, budget)), "Known Foo");
    EXPECT_FALSE(spend_step(budget));
    EXPECT_TRUE(budget.exhausted);
    EXPECT_EQ(describe(settled(SpellingCandidate{KnownSpelling{"Foo"}}, budget)), "Unset");
    EXPECT_EQ(describe_plain(settled(Resolution{Ambiguous{}}, budget)), "Unset");
}

}  // namespace
}  // namespace kelvarine::test

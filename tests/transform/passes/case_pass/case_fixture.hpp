// The case-resolution fixtures under tests/fixtures/case_pass: each project
// built once, the frame walk of the case pass over a file (tables per
// segment), and short texts for tables, bindings and outcomes. Test code only.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_paths.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/lookup_rows.hpp"
#include "transform/passes/case_pass/members.hpp"
#include "transform/passes/case_pass/project_fixture.hpp"

namespace kelvarine::test {

// The project of a fixture directory, built once per process and then only read.
inline const FixtureProject& case_project(const std::string& dir) {
    // A static local built by the lambda on the first call. C++ runs that initialisation once,
    // even across threads, and later calls share the same projects.
    static const std::map<std::string, FixtureProject> projects = [] {
        std::map<std::string, FixtureProject> built;
        // All six directories are loaded together, whichever one is asked for first.
        for (const char* name : {"members", "select_type", "associate", "override", "resolve", "faults"}) {
            built.emplace(name, load_fixture_project(fixture_path(std::string("case_pass/") + name)));
        }
        return built;
    }();
    // `at` throws `std::out_of_range` for a directory not in the list.
    return projects.at(dir);
}

// The tables around one segment of the walk.
struct SegmentTables {
    std::uint64_t line = 0;          // the statement's first line
    AssociationTables merged;        // in force before the segment
    AssociationTables handed;        // what the segment's own tokens see
    AssociationTables after;         // in force after its bookkeeping
    // The number of frames left on the stack once the segment is finished.
    std::size_t frames_after = 0;
    // Starts true and is ANDed with the check before the segment and the check after it, so one
    // failed check leaves it false.
    bool kept_matches_pure = true;   // the kept tables equal `merged_tables` of the frames, before and after
};

// The case pass's walk over every segment of the file, without the tokens.
inline std::vector<SegmentTables> walk_frames(const FixtureProject& project, const FixtureSource& source,
                                              const FixtureAnalysis& analysis) {
    std::vector<SegmentTables> walk;
    // One stack is carried across all statements in order, so each segment's tables come from the
    // constructs that earlier segments opened.
    FrameStack stack;
    for (const LogicalStatement& statement : analysis.view.statements) {
        for (const StatementSegment& segment : statement.segments) {
            const FixtureSegment fixture = fixture_segment(statement, segment);
            const FrameSegment frame_segment{fixture.tokens, statement_head(fixture.tokens), fixture.line,
                                             fixture.statement_class.kind, fixture.statement_class.category};
            SegmentTables tables;
            tables.line = fixture.line;
            // Read before `construct_statement`, then compared with the tables recomputed from the
            // frames.
            tables.merged = tables_in_force(stack);
            tables.kept_matches_pure = tables.merged == merged_tables(stack.frames);
            ConstructStep step =
                construct_statement(frame_segment, enclosing_procedure_name(analysis.tree, fixture.line),
                                    project.context, *source.facts, tables_in_force(stack));
            // Lending the step's handed names onto the stack makes `tables_in_force` read what the
            // segment's own tokens see. The expectation below checks this against `handed_tables`.
            lend_handed_names(stack, step);
            tables.handed = tables_in_force(stack);
            EXPECT_EQ(tables.handed, handed_tables(tables.merged, step)) << "line " << fixture.line;
            // `finish_segment` takes the step's frame by move, so `step.frame` is not read
            // afterwards.
            finish_segment(stack, std::move(step.frame), frame_segment, analysis.tree, project.context,
                           *source.facts);
            tables.after = tables_in_force(stack);
            tables.frames_after = stack.frames.size();
            tables.kept_matches_pure = tables.kept_matches_pure && tables.after == merged_tables(stack.frames);
            walk.push_back(std::move(tables));
        }
    }
    return walk;
}

// The walk's record of the (first segment of the) statement holding the line.
inline const SegmentTables& tables_at(const std::vector<SegmentTables>& walk, const FixtureAnalysis& analysis,
                                      std::uint64_t line) {
    // Maps the line to its statement's first line. Any line of a continued statement therefore
    // finds the record of the statement's first segment, the first pushed for it.
    const std::uint64_t first = analysis.view.statements[analysis.view.statement_of_line[line]].first_line;
    for (const SegmentTables& tables : walk) {
        if (tables.line == first) return tables;
    }
    ADD_FAILURE() << "no segment on line " << line;
    // After recording the failure, the first record is returned so the caller can go on.
    return walk.front();
}

template <class Map, class Describe>
std::string describe_map(const Map& map, Describe describe_value) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : map) entries.push_back(key + ":" + describe_value(value));
    // Entries are sorted as "key:value" strings, so the text does not depend on the map's order.
    // An empty map gives "{}".
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) text += (text.empty() ? "" : ",") + entry;
    return "{" + text + "}";
}

// "names=[p] types={p:point} spellings={p:P} resolutions={p:point@module m}".
inline std::string describe(const AssociationTables& tables, const SourceFacts& facts) {
    std::vector<std::string> names(tables.names.begin(), tables.names.end());
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : ",") + name;
    // Identity, for the maps whose values are already strings.
    const auto same = [](const std::string& value) { return value; };
    return "names=[" + listed + "] types=" + describe_map(tables.types, same) +
           " spellings=" + describe_map(tables.spellings, same) + " resolutions=" +
           describe_map(tables.resolutions,
                        [&](const Known& known) { return known.spelling + describe_origin(known.origin, facts); });
}

inline std::string describe(const AssociationBinding& binding, const SourceFacts& facts) {
    if (std::holds_alternative<binding::None>(binding)) return "None";
    if (const auto* spelling = std::get_if<binding::Spelling>(&binding)) return "Spelling " + spelling->text;
    if (const auto* declared = std::get_if<binding::Declared>(&binding)) {
        return declared->call_like ? "Declared call" : "Declared";
    }
    if (std::holds_alternative<binding::ScopeChain>(binding)) return "ScopeChain";
    if (const auto* exported = std::get_if<binding::ModuleExport>(&binding)) {
        return "ModuleExport " + exported->module;
    }
    // Reached when no earlier alternative matched. `std::get` throws `std::bad_variant_access` if
    // the binding holds something other than a member path.
    const auto& member = std::get<binding::MemberPath>(binding);
    std::string path;
    for (const std::string& name : member.path) path += (path.empty() ? "" : ",") + name;
    // For example, "MemberPath [a,b] none" when no answer is cached.
    return "MemberPath [" + path + "] " +
           (member.cached ? member.cached->spelling + describe_origin(member.cached->origin, facts) : "none");
}

inline std::string describe(const BindingOutcome& outcome) {
    if (const auto* spelling = std::get_if<binding_outcome::Spelling>(&outcome)) return "Spelling " + spelling->text;
    if (std::holds_alternative<binding_outcome::Leave>(outcome)) return "Leave";
    // Every other outcome reads "Unset".
    return "Unset";
}

inline std::string describe_names(const std::optional<std::vector<std::string>>& names) {
    // An absent list gives "none", while an empty list gives "", so the two stay apart.
    if (!names) return "none";
    std::string text;
    for (const std::string& name : *names) text += (text.empty() ? "" : ",") + name;
    return text;
}

}  // namespace kelvarine::test

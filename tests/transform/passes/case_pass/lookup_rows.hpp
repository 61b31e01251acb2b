// Rows of (file, marker, lookup, name) over a fixture project, each answer
// written as one short text: "Known Foo", "Known point @module m",
// "Ambiguous", "Unset" or "none". Test code only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/project_fixture.hpp"

namespace kelvarine::test {

// Writes where a spelling came from as a suffix. A local scope is written by its name when the
// facts hold a named scope for the key, else as "#" and the key, e.g. key 3 with no name gives
// "@scope #3". Anything that is neither a local scope nor a module falls to
// std::get<SubmoduleOrigin>, which throws std::bad_variant_access if the origin holds any other
// alternative.
inline std::string describe_origin(const SpellingOrigin& origin, const SourceFacts& facts) {
    if (const auto* local = std::get_if<LocalScopeOrigin>(&origin)) {
        const auto scope = facts.scopes.find(local->scope_key);
        if (scope != facts.scopes.end() && scope->second.name) return "@scope " + std::string(*scope->second.name);
        return "@scope #" + std::to_string(local->scope_key);
    }
    if (const auto* module = std::get_if<ModuleOrigin>(&origin)) return "@module " + module->module;
    const auto& submodule = std::get<SubmoduleOrigin>(origin);
    // A submodule is written as ancestor and name joined by a colon, e.g. "@submodule m:s".
    return "@submodule " + submodule.ancestor + ":" + submodule.name;
}

// Builds the full answer text, e.g. spelling "point" from module m gives "Known point @module m".
inline std::string describe(const Known& known, const SourceFacts& facts) {
    return "Known " + known.spelling + " " + describe_origin(known.origin, facts);
}

// Any resolution that is neither Known nor Ambiguous is written "Unset".
inline std::string describe(const Resolution& resolution, const SourceFacts& facts) {
    if (const auto* known = std::get_if<Known>(&resolution)) return describe(*known, facts);
    if (std::holds_alternative<Ambiguous>(resolution)) return "Ambiguous";
    return "Unset";
}

// A candidate carries only a spelling and no origin, so no facts are needed and the answer is just
// "Known <spelling>".
inline std::string describe(const SpellingCandidate& candidate) {
    if (const auto* known = std::get_if<KnownSpelling>(&candidate)) return "Known " + known->spelling;
    if (std::holds_alternative<Ambiguous>(candidate)) return "Ambiguous";
    return "Unset";
}

// An absent optional is written "none", which rows use for a lookup that found nothing.
inline std::string describe(const std::optional<std::string>& spelling) {
    return spelling ? "Known " + *spelling : "none";
}

inline std::string describe(const std::optional<Known>& known, const SourceFacts& facts) {
    return known ? describe(*known, facts) : "none";
}

// Chooses which call answer_row makes for a row; the trailing comments name the function each
// value reaches.
enum class Lookup : std::uint8_t {
    Declared,         // declared_spelling_at
    UseNames,         // the names walk over the innermost scope's USE statements
    UseTypeSpelling,  // the type-spellings walk over the same
    TypeLocation,     // locate_type_in_scope from the innermost scope
    VariableType,     // resolve_variable_type
    Component,        // "a%b%c": the variable's type, then each component's
};

// The marker is a text searched for in the file to pick the line a lookup runs at, and expected is
// the answer text the row must produce.
struct LookupRow {
    std::string dir;  // fixture directory under tests/fixtures/lookups
    std::string file;
    std::string marker;
    Lookup lookup;
    std::string name;
    std::string expected;
};

// One walk over the innermost scope's USE statements, as a lookup of its own.
template <class Walk>
std::string use_walk_answer(const FixtureProject& project, const SourceFacts& facts, std::uint64_t line,
                            std::string_view name, Walk walk) {
    // Scope search runs on the facts chosen by project_facts_for, not the file's own facts.
    const SourceFacts& selected = project_facts_for(project.context, facts);
    const ScopeFacts* scope = innermost_scope_facts(selected, line);
    // A line that no scope encloses answers "none" before any walk runs.
    if (scope == nullptr) return "none";
    VisitedUses visited;
    // Each walk gets a fresh visited set and budget, so no row inherits another row's history, and
    // settled sees the same budget the walk used.
    LookupBudget budget;
    return describe(settled(walk(project.context, *scope->uses, name, nullptr, visited, budget, nullptr), budget));
}

// Splits on every '%': "a%b%c" gives {"a","b","c"}, a text with no '%' gives one part, and "a%%b"
// gives an empty middle part. On the last part percent is npos, and substr clamps the oversized
// count to the end of the text.
inline std::vector<std::string_view> split_path(std::string_view designator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t percent = designator.find('%', start);
        parts.push_back(designator.substr(start, percent - start));
        if (percent == std::string_view::npos) return parts;
        start = percent + 1;
    }
}

inline std::string component_answer(const FixtureProject& project, const SourceFacts& facts, std::uint64_t line,
                                    std::string_view designator) {
    const SourceFacts& selected = project_facts_for(project.context, facts);
    const std::vector<std::string_view> parts = split_path(designator);
    // The first part is resolved as a variable against the file's own facts; each later part is
    // resolved as a component of the type found so far, against the selected facts.
    std::optional<Known> type = resolve_variable_type(project.context, facts, line, parts.front());
    // The loop stops as soon as a step finds no type, so an unknown link anywhere in the chain
    // answers "none".
    for (std::size_t i = 1; i < parts.size() && type; ++i) {
        // Each component step gets its own fresh visited set.
        VisitedTypes visited;
        type = resolve_component_type(project.context, selected, line, *type, parts[i], visited);
    }
    return describe(type, selected);
}

// Finds the line of the row's marker in the file's text, then runs the lookup the row names and
// turns its result into answer text.
inline std::string answer_row(const FixtureProject& project, const LookupRow& row) {
    const FixtureSource& source = project.source(row.file);
    const SourceFacts& facts = *source.facts;
    const std::uint64_t line = marker_line(source.text, row.marker);
    const SourceFacts& selected = project_facts_for(project.context, facts);
    switch (row.lookup) {
        case Lookup::Declared:
            return describe(declared_spelling_at(project.context, facts, line, row.name));
        case Lookup::UseNames:
            return use_walk_answer(project, facts, line, row.name, resolve_use_name_spelling);
        case Lookup::UseTypeSpelling:
            return use_walk_answer(project, facts, line, row.name, resolve_use_type_spelling);
        case Lookup::TypeLocation: {
            const ScopeFacts* scope = innermost_scope_facts(selected, line);
            if (scope == nullptr) return "none";
            LookupBudget budget;
            const Resolution located =
                locate_type_in_scope(project.context, selected, scope->scope_index, row.name, budget);
            return describe(settled(located, budget), selected);
        }
        case Lookup::VariableType:
            return describe(resolve_variable_type(project.context, facts, line, row.name), selected);
        case Lookup::Component:
            return component_answer(project, facts, line, row.name);
    }
    // Reached only when the lookup field holds a value outside the enum's named values.
    return "unknown lookup";
}

}  // namespace kelvarine::test

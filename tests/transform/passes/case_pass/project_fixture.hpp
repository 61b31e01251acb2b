// Small multi-file projects for the lookup tests: each file's facts from
// `facts_for_source`, then the context built as the run's project road builds
// it (INCLUDE expansion, then `add_source_to_context` for each file in order).
// Lines are named by marker comments ("! @name"), never by number. The file
// under test also gets its statement view, scope tree and declarations index,
// and a segment's tokens can be taken by line and text. Test code only;
// set-up failures are reported through GoogleTest.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/declarations/index.hpp"
#include "analysis/project/context.hpp"
#include "analysis/project/includes.hpp"
#include "analysis/scope.hpp"
#include "classify/classifier.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"

namespace kelvarine::test {

struct FixtureFile {
    std::string name;  // file name inside the project directory
    std::string text;
};

struct FixtureSource {
    std::string name;
    std::string path;  // the directory joined with the name, as the facts carry it
    std::string text;
    std::shared_ptr<const SourceFacts> facts;  // the file's own facts
};

struct FixtureProject {
    std::vector<FixtureSource> sources;  // in the order added to the context
    ProjectContext context;

    // The source of that file name; a missing one fails the test and gives the first.
    const FixtureSource& source(std::string_view name) const {
        for (const FixtureSource& source : sources) {
            if (source.name == name) return source;
        }
        ADD_FAILURE() << "no fixture source " << name;
        return sources.front();
    }
};

inline bool is_fixture_source_name(std::string_view name) { return name.ends_with(".f90"); }

// The Fortran sources of a directory, by name; other files there (INCLUDE
// files) are reached only through the sources.
inline std::vector<FixtureFile> read_fixture_dir(const std::string& dir) {
    std::vector<FixtureFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !is_fixture_source_name(name)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.push_back(FixtureFile{name, bytes.str()});
    }
    std::sort(files.begin(), files.end(), [](const FixtureFile& a, const FixtureFile& b) { return a.name < b.name; });
    return files;
}

// The project of `files` as if they stood in `dir` (which need exist only
// for INCLUDE lines to find their files), in the given order.
inline FixtureProject build_fixture_project(const std::string& dir, const std::vector<FixtureFile>& files) {
    FixtureProject project;
    project.context = new_project_context();
    ProjectIncludes includes;
    for (const FixtureFile& file : files) {
        const std::string path = normalize_path(dir + "/" + file.name);
        auto facts = facts_for_source(std::string_view(path), file.text);
        if (!facts.ok()) {
            ADD_FAILURE() << "no facts for " << path;
            continue;
        }
        auto shared = std::make_shared<const SourceFacts>(std::move(facts).value());
        includes.sources.insert_or_assign(path, shared);
        project.sources.push_back(FixtureSource{file.name, path, file.text, std::move(shared)});
    }
    for (const FixtureSource& source : project.sources) {
        IncludeStack stack = include_stack_for(source.path);
        std::shared_ptr<const SourceFacts> expanded =
            expand_project_includes(source.path, source.facts, includes, stack);
        add_source_to_context(project.context, source.path, *source.facts, std::move(expanded));
    }
    project.context.has_project = true;
    return project;
}

inline FixtureProject load_fixture_project(const std::string& dir) {
    return build_fixture_project(dir, read_fixture_dir(dir));
}

// The 0-based line holding the comment "! @marker" (the marker ends there or
// at a blank); it must stand on exactly one line.
inline std::uint64_t marker_line(std::string_view text, std::string_view marker) {
    const std::string comment = "! @" + std::string(marker);
    std::uint64_t line = 0;
    std::uint64_t found = 0;
    std::size_t matches = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view current = text.substr(start, end - start);
        const std::size_t at = current.find(comment);
        if (at != std::string_view::npos) {
            const std::size_t after = at + comment.size();
            if (after == current.size() || current[after] == ' ' || current[after] == '\r') {
                found = line;
                ++matches;
            }
        }
        start = end + 1;
        ++line;
    }
    EXPECT_EQ(matches, 1u) << "marker @" << marker;
    return found;
}

// The analysis of one fixture source, as the pipeline builds it for a text.
struct FixtureAnalysis {
    SyntaxView view;
    ScopeTree tree;
    DeclarationIndex index;
};

inline FixtureAnalysis analyse_fixture_source(const FixtureSource& source) {
    auto view = build_syntax_view(source.text);
    if (!view.ok()) {
        ADD_FAILURE() << "no syntax view for " << source.name;
        return {};
    }
    FixtureAnalysis analysis{std::move(view).value(), {}, {}};
    analysis.tree = build_scope_tree(analysis.view);
    analysis.index = build_declaration_index(analysis.view, analysis.tree);
    return analysis;
}

// One statement segment with its own copy of the text, so that its tokens
// stay valid however the record is moved.
struct FixtureSegment {
    std::shared_ptr<const std::string> text;
    std::vector<LineToken> tokens;  // from a fresh tokenizer state
    std::uint64_t line = 0;         // the statement's first line
    StatementClass statement_class;
};

inline FixtureSegment fixture_segment(const LogicalStatement& statement, const StatementSegment& segment) {
    FixtureSegment fixture;
    fixture.text = std::make_shared<const std::string>(segment.text);
    TokenizerState state;
    fixture.tokens = tokenize_line(*fixture.text, state);
    fixture.line = statement.first_line;
    fixture.statement_class = classify_statement(*fixture.text);
    return fixture;
}

// The first segment of the statement holding the line.
inline FixtureSegment fixture_segment_at(const FixtureAnalysis& analysis, std::uint64_t line) {
    for (const LogicalStatement& statement : analysis.view.statements) {
        if (line < statement.first_line || line >= statement.end_line || statement.segments.empty()) continue;
        return fixture_segment(statement, statement.segments.front());
    }
    ADD_FAILURE() << "no statement on line " << line;
    return {};
}

// The index of the `occurrence`-th token (from 1) written exactly `text`.
inline std::size_t fixture_token(const FixtureSegment& segment, std::string_view text, int occurrence = 1) {
    for (std::size_t index = 0; index < segment.tokens.size(); ++index) {
        if (segment.tokens[index].text == text && --occurrence == 0) return index;
    }
    ADD_FAILURE() << "no token " << text << " in " << (segment.text ? *segment.text : std::string());
    return 0;
}

}  // namespace kelvarine::test

// Turns the paths a user wrote into checked run paths (targets, the
// --stdin-filename value, context directories), asking the file system only
// for real paths and statuses; refusals are RunError values shown as is. Also
// chooses the sources a run analyses, computes their facts and builds its
// ProjectContext, before any worker starts; both are read-only afterwards.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/project/context.hpp"
#include "base/result.hpp"
#include "io/load.hpp"
#include "io/mod.hpp"
#include "io/run_options.hpp"
#include "transform/passes/pass.hpp"

namespace kelvarine {

// An absolute path, or a relative one that exists from the current
// directory, as given; else base/path when that exists; else the path as
// given. Never fails: a failed status query counts as a missing path.
std::string resolve_input_path(std::string_view path, std::optional<std::string_view> base);

// The --stdin-filename value, joined to `base` (the current directory) when
// relative, made canonical: an existing regular file's real path, or the
// real path of an existing parent directory joined with the file name.
Result<std::string, RunError> resolve_stdin_filename(std::string_view name, std::string_view base);

// One context directory: `path` as written, `base` the directory of the
// configuration file it came from (none from the command line). Returns its
// canonical path, checked to be a directory inside `checkout_root` when given.
Result<std::string, RunError> check_context_path(std::string_view path, std::optional<std::string_view> base,
                                                 std::optional<std::string_view> checkout_root,
                                                 std::string_view current_dir);

// check_context_path for each entry in order (any records with `path` and an
// optional `base`); the first refusal ends the check and is returned alone.
template <class ContextPaths>
Result<std::vector<std::string>, RunError> check_context_paths(const ContextPaths& entries,
                                                              std::optional<std::string_view> checkout_root,
                                                              std::string_view current_dir) {
    std::vector<std::string> dirs;
    for (const auto& entry : entries) {
        std::optional<std::string_view> base;
        if (entry.base) base = std::string_view(*entry.base);
        auto dir = check_context_path(entry.path, base, checkout_root, current_dir);
        if (!dir) return fail(std::move(dir).error());
        dirs.push_back(std::move(dir).value());
    }
    return dirs;
}

// One SourceFacts per loaded source, indexed by source id; a source that was
// not analysed has none (a null pointer). The records are never changed once
// made: the context registers a source's record itself when its INCLUDE lines
// add nothing.
using FactsTable = std::vector<std::shared_ptr<const SourceFacts>>;

// Analyses of sources kept beside their facts, by source id (none for most):
// each the view and scope tree its source's facts were made from, for the
// worker that formats that source to take rather than parse the text again.
using KeptAnalyses = std::vector<std::unique_ptr<TextAnalysis>>;

// The sources to analyse: the target ids, then the project ids, each id kept
// at its first occurrence. The run asks only outside indent-only mode.
std::vector<std::size_t> analysis_source_ids(const std::vector<std::size_t>& target_ids,
                                             const std::vector<std::size_t>& project_ids);

// Facts made as the sources were read, by the position of each source's path
// among the distinct paths read (LoadedSet::positions): its facts or the
// error of its analysis, and for the first positions the analysis the facts
// were made from. A run that analyses every source it reads so overlaps the
// analysis of one source with the reading of the next.
struct FactsAsRead {
    std::vector<std::optional<Result<std::shared_ptr<const SourceFacts>, RunError>>> facts;
    std::vector<std::unique_ptr<TextAnalysis>> analyses;
};

// The follow-up of reading that makes the facts of each free-form source into
// `made`, sized here for `positions` paths; the analyses of the paths at
// positions below `keep` stay there.
ReadFollowUp facts_as_read(FactsAsRead& made, std::size_t positions, std::size_t keep);

// The facts of the sources `ids` (each a position in `loaded`), computed on
// `threads` threads (at least one): the table and the error returned are those
// of computing them one by one in `ids` order, the first failure a Format
// error. `failing_ids` is a test seam: their analysis fails as a text too
// large to take apart would, with "unsupported: injected failure of source {id}".
// With `kept`, the analyses of the first `keep` of `ids` stay there (sized to
// `loaded`), the others go with their texts' facts made: a run keeps only
// those of the texts its workers format first, as every analysis kept holds
// several times its text. With `as_read`, a source's facts made there are
// taken (with its analysis, when it is among the first `keep`) rather than
// made again.
Result<FactsTable, RunError> compute_source_facts(const LoadedSet& loaded, const std::vector<std::size_t>& ids,
                                                  std::size_t threads = 1,
                                                  const std::vector<std::size_t>& failing_ids = {},
                                                  KeptAnalyses* kept = nullptr, std::size_t keep = 0,
                                                  FactsAsRead* as_read = nullptr);

// An empty context holding only the names of the `define` option, in order.
ProjectContext define_only_context(const Settings& settings);

// The run's context. In indent-only mode and with --isolated it holds only the
// `define` names. Otherwise each project source (project-id order) is added
// with its INCLUDE lines expanded, every included file read at most once for
// the whole build; then the named standard-input text, when it lies in the
// context directories (or none were given), expanded afresh; then the
// `define` names; and `has_project` is set. Every project source must have
// its facts in `facts`. The sources are united on `threads` threads (at
// least one), with the context adding them in order gives. Never fails.
ProjectContext build_project_context(const RunOptions& options, const RunSelection& selection,
                                     const LoadedSet& loaded, const std::vector<std::size_t>& project_ids,
                                     const FactsTable& facts, const std::optional<SourceFacts>& stdin_facts,
                                     std::size_t threads = 1);

}  // namespace kelvarine

#include "io/context.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <unordered_set>
#include <utility>

#include "analysis/project/includes.hpp"
#include "base/paths.hpp"
#include "base/threads.hpp"

namespace kelvarine {

namespace {

// The system calls below take C strings; a path with a NUL byte inside
// cannot name a file.
IoError nul_byte_error() { return io_error_from_message("file name contained an unexpected NUL byte"); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

struct FileStatus {
    bool is_regular = false;
    bool is_directory = false;
};

Result<FileStatus, IoError> query_status(std::string_view path, bool follow_links) {
    if (has_nul(path)) return fail(nul_byte_error());
    const std::string c_path(path);
    struct stat info {};
    const int rc = follow_links ? ::stat(c_path.c_str(), &info) : ::lstat(c_path.c_str(), &info);
    if (rc != 0) return fail(io_error_from_errno(errno));
    return FileStatus{S_ISREG(info.st_mode), S_ISDIR(info.st_mode)};
}

Result<std::string, IoError> canonicalize(std::string_view path) {
    if (has_nul(path)) return fail(nul_byte_error());
    const std::string c_path(path);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(c_path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(io_error_from_errno(errno));
    return std::string(resolved.get());
}

RunError message_with_io(const char* head, std::string_view path, const IoError& error) {
    return RunError::message(std::string(head) + display_path(path) + " (" + io_error_display(error) + ")");
}

RunError message_with_path(const char* head, std::string_view path) {
    return RunError::message(std::string(head) + display_path(path));
}

Result<std::string, RunError> resolve_existing_stdin_file(const std::string& joined) {
    auto canonical = canonicalize(joined);
    if (!canonical) return fail(message_with_io("--stdin-filename path could not be resolved: ", joined, canonical.error()));
    auto status = query_status(*canonical, true);
    if (!status) return fail(RunError::io_error(std::move(status).error()));
    if (!status->is_regular) {
        return fail(message_with_path("--stdin-filename requires a regular file when the path exists: ", joined));
    }
    return std::move(canonical).value();
}

Result<std::string, RunError> resolve_missing_stdin_file(const std::string& joined, std::string_view file_name,
                                                         std::string_view base) {
    std::string parent(parent_path(joined).value_or(std::string_view()));
    if (parent.empty()) parent = base.empty() ? std::string(".") : std::string(base);
    auto canonical = canonicalize(parent);
    if (!canonical) {
        return fail(message_with_io("--stdin-filename parent directory does not exist: ", parent, canonical.error()));
    }
    auto status = query_status(*canonical, true);
    if (!status) return fail(RunError::io_error(std::move(status).error()));
    if (!status->is_directory) return fail(message_with_path("--stdin-filename parent is not a directory: ", parent));
    return join_path(*canonical, file_name);
}

}  // namespace

std::string resolve_input_path(std::string_view path, std::optional<std::string_view> base) {
    if (path_is_absolute(path)) return std::string(path);
    if (query_status(path, true)) return std::string(path);
    if (base) {
        std::string joined = join_path(*base, path);
        if (query_status(joined, true)) return joined;
    }
    return std::string(path);
}

Result<std::string, RunError> resolve_stdin_filename(std::string_view name, std::string_view base) {
    const std::string joined = path_is_absolute(name) ? std::string(name) : join_path(base, name);
    const std::optional<std::string_view> file_name = path_file_name(joined);
    if (!file_name) return fail(message_with_path("--stdin-filename requires a filename: ", name));
    auto status = query_status(joined, false);
    if (status) return resolve_existing_stdin_file(joined);
    const IoError& error = status.error();
    // A missing name, or one below a file that is not a directory, may
    // still be created in its parent: the parent's checks tell which.
    if (error.code == ENOENT || error.code == ENOTDIR) return resolve_missing_stdin_file(joined, *file_name, base);
    return fail(RunError::io_error(std::move(status).error()));
}

Result<std::string, RunError> check_context_path(std::string_view path, std::optional<std::string_view> base,
                                                 std::optional<std::string_view> checkout_root,
                                                 std::string_view current_dir) {
    std::string joined;
    if (path_is_absolute(path)) {
        joined = std::string(path);
    } else {
        const std::string_view against = base ? *base : checkout_root ? *checkout_root : current_dir;
        joined = join_path(against, path);
    }
    auto canonical = canonicalize(joined);
    if (!canonical) return fail(message_with_io("--context-path does not exist: ", joined, canonical.error()));
    auto status = query_status(*canonical, true);
    if (!status) return fail(RunError::io_error(std::move(status).error()));
    if (!status->is_directory) return fail(message_with_path("--context-path requires a directory: ", joined));
    if (checkout_root && !path_lies_under(*canonical, *checkout_root)) {
        return fail(message_with_path("--context-path must be inside the Git checkout: ", joined));
    }
    return std::move(canonical).value();
}

}  // namespace kelvarine

namespace kelvarine {

std::vector<std::size_t> analysis_source_ids(const std::vector<std::size_t>& target_ids,
                                             const std::vector<std::size_t>& project_ids) {
    std::vector<std::size_t> ids;
    std::unordered_set<std::size_t> seen;
    for (const std::vector<std::size_t>* list : {&target_ids, &project_ids}) {
        for (std::size_t id : *list) {
            if (seen.insert(id).second) ids.push_back(id);
        }
    }
    return ids;
}

namespace {

// The facts of a text its worker formats first, made from the whole analysis
// of the text, which stays in `kept` for that worker.
Result<std::shared_ptr<const SourceFacts>, RunError> facts_keeping_analysis(const LoadedSource& source,
                                                                             std::unique_ptr<TextAnalysis>& kept) {
    Result<TextAnalysis, FormatError> analysis = analyse_source_text(source.text);
    if (!analysis) return fail(RunError::format_error(std::move(analysis).error()));
    auto facts = std::make_shared<const SourceFacts>(
        facts_of_analysis(std::string_view(source.path), source.text, analysis->syntax, analysis->scope_tree));
    kept = std::make_unique<TextAnalysis>(std::move(analysis).value());
    return std::shared_ptr<const SourceFacts>(std::move(facts));
}

// One source's facts, or the error of its analysis; memory running out on a
// facts thread is that source's error rather than the end of the process.
// With `kept`, the analysis the facts were made from stays there.
Result<std::shared_ptr<const SourceFacts>, RunError> analyse_source(const LoadedSource& source, std::size_t id,
                                                                     const std::vector<std::size_t>& failing_ids,
                                                                     std::unique_ptr<TextAnalysis>* kept) {
    if (std::find(failing_ids.begin(), failing_ids.end(), id) != failing_ids.end()) {
        return fail(RunError::format_error(FormatError::unsupported("injected failure of source " + std::to_string(id))));
    }
    try {
        if (kept != nullptr) return facts_keeping_analysis(source, *kept);
        auto facts = facts_for_source(std::string_view(source.path), source.text);
        if (!facts) return fail(RunError::format_error(std::move(facts).error()));
        return std::shared_ptr<const SourceFacts>(std::make_shared<const SourceFacts>(std::move(*facts)));
    } catch (const std::bad_alloc&) {
        return fail(RunError::io_error(io_error_from_errno(ENOMEM)));
    }
}

// The facts `as_read` holds for source `id`, taken out of it (with the
// analysis into `kept`, when given); none when it holds none.
std::optional<Result<std::shared_ptr<const SourceFacts>, RunError>> take_facts_as_read(
    const LoadedSet& loaded, std::size_t id, FactsAsRead* as_read, std::unique_ptr<TextAnalysis>* kept) {
    if (as_read == nullptr || id >= loaded.positions.size()) return std::nullopt;
    const std::size_t position = loaded.positions[id];
    if (position >= as_read->facts.size() || !as_read->facts[position]) return std::nullopt;
    if (kept != nullptr) *kept = std::move(as_read->analyses[position]);
    return std::move(as_read->facts[position]);
}

// Whether the named standard-input text joins the project's context.
bool stdin_takes_part(const RunSelection& selection, const std::optional<SourceFacts>& stdin_facts) {
    if (!stdin_facts || !selection.stdin_path) return false;
    if (selection.context_dirs.empty()) return true;
    return std::any_of(selection.context_dirs.begin(), selection.context_dirs.end(),
                       [&](const std::string& dir) { return path_lies_under(*selection.stdin_path, dir); });
}

}  // namespace

ReadFollowUp facts_as_read(FactsAsRead& made, std::size_t positions, std::size_t keep) {
    made.facts.resize(positions);
    made.analyses.resize(positions);
    return [&made, keep](std::size_t position, const LoadedSource& source) {
        // A fixed-form source is never analysed.
        if (source.fixed || position >= made.facts.size()) return;
        std::unique_ptr<TextAnalysis>* slot = position < keep ? &made.analyses[position] : nullptr;
        made.facts[position].emplace(analyse_source(source, position, {}, slot));
    };
}

Result<FactsTable, RunError> compute_source_facts(const LoadedSet& loaded, const std::vector<std::size_t>& ids,
                                                  std::size_t threads, const std::vector<std::size_t>& failing_ids,
                                                  KeptAnalyses* kept, std::size_t keep, FactsAsRead* as_read) {
    for (std::size_t id : ids) {
        if (id >= loaded.sources.size()) invariant_failed("a source id outside the loaded set");
    }
    // Sized before the threads start: each writes only its own sources' slots.
    if (kept != nullptr) kept->resize(loaded.sources.size());
    using Outcome = Result<std::shared_ptr<const SourceFacts>, RunError>;
    std::vector<std::optional<Outcome>> outcomes(ids.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // After a failure no further id is claimed: every id before it was claimed
    // already, so the outcomes still hold the first failure in `ids` order.
    const auto analyse_claimed = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= ids.size()) return;
            const std::size_t id = ids[index];
            std::unique_ptr<TextAnalysis>* slot = kept != nullptr && index < keep ? &(*kept)[id] : nullptr;
            const bool injected = std::find(failing_ids.begin(), failing_ids.end(), id) != failing_ids.end();
            auto made = injected ? std::nullopt : take_facts_as_read(loaded, id, as_read, slot);
            outcomes[index].emplace(made ? std::move(*made)
                                         : analyse_source(loaded.sources[id], id, failing_ids, slot));
            if (!outcomes[index]->ok()) failed.store(true, std::memory_order_relaxed);
        }
    };
    const std::size_t count = std::min(std::max<std::size_t>(threads, 1), std::max<std::size_t>(ids.size(), 1));
    run_claiming_threads(count, analyse_claimed, [&] { failed.store(true, std::memory_order_relaxed); });

    FactsTable table(loaded.sources.size());
    for (std::size_t index = 0; index < ids.size(); ++index) {
        if (!outcomes[index]) invariant_failed("a source after the first failure was analysed");
        Outcome& outcome = *outcomes[index];
        if (!outcome) return fail(std::move(outcome).error());
        table[ids[index]] = std::move(*outcome);
    }
    return table;
}

ProjectContext define_only_context(const Settings& settings) {
    ProjectContext context = new_project_context();
    for (const Define& define : settings.define) record_spelling(context.macro_names, define.name);
    return context;
}

namespace {

// Adds the sources to the context in their order, each part of it on one
// of `threads` threads: the parts touch separate fields, and each sees the
// sources in order, so the context is the one adding them one by one gives.
void unite_context_parts(ProjectContext& context, std::span<const ContextSource> sources, std::size_t threads) {
    // The parts that take longest first, so that no thread is left with one at the end.
    static constexpr std::array<ContextPart, context_part_count> order = {
        ContextPart::AllNames,       ContextPart::GlobalNames,        ContextPart::ModuleRecords,
        ContextPart::ComponentSpellings, ContextPart::UnitEntityTypes, ContextPart::ModuleEntityTypes,
        ContextPart::TypeNames,      ContextPart::ComponentTypes,     ContextPart::Registry,
        ContextPart::BindingSpellings, ContextPart::BindingNames,     ContextPart::GenericSpellings,
        ContextPart::GenericNames,   ContextPart::EntityTypes,        ContextPart::ParentTypes,
        ContextPart::ExternalProcedureNames, ContextPart::DefinedTypeNames, ContextPart::ModuleNames,
        ContextPart::MacroNames,
    };
    // A part left out of the list would be zero-filled into a second
    // ModuleNames and never united: each part stands in it exactly once.
    static_assert([] {
        std::array<bool, context_part_count> seen{};
        for (const ContextPart part : order) {
            const auto at = static_cast<std::size_t>(part);
            if (at >= seen.size() || seen[at]) return false;
            seen[at] = true;
        }
        return true;
    }());
    std::atomic<std::size_t> next{0};
    const auto unite_claimed = [&] {
        for (std::size_t at = next.fetch_add(1); at < order.size(); at = next.fetch_add(1)) {
            unite_context_part(context, order[at], sources);
            shrink_context_part(context, order[at]);
        }
    };
    const std::size_t count = std::min(std::max<std::size_t>(threads, 1), order.size());
    run_claiming_threads(count, unite_claimed, [&] { next.store(order.size()); });
}

}  // namespace

ProjectContext build_project_context(const RunOptions& options, const RunSelection& selection,
                                     const LoadedSet& loaded, const std::vector<std::size_t>& project_ids,
                                     const FactsTable& facts, const std::optional<SourceFacts>& stdin_facts,
                                     std::size_t threads) {
    if (options.isolated || options.settings.mode == FormatMode::IndentOnly) {
        return define_only_context(options.settings);
    }
    ProjectContext context = new_project_context();
    bool any_includes = false;
    for (std::size_t id : project_ids) {
        if (id >= facts.size() || !facts[id]) invariant_failed("every project source must have precomputed facts");
        any_includes = any_includes || !facts[id]->includes.empty();
    }
    // Only an expansion looks a project source up by its path: without an
    // INCLUDE line anywhere the map (a normalised path per source) would
    // never be read.
    ProjectIncludes includes;
    if (any_includes) {
        for (std::size_t id : project_ids) {
            includes.sources.insert_or_assign(normalize_path(loaded.sources.at(id).path), facts[id]);
        }
    }
    // Expansion stays on this thread, in project-id order (included files
    // are read once for the whole build); most sources have no INCLUDE line,
    // and those keep their own record without the chain an expansion starts
    // from (a normalised path and a status query each).
    std::vector<ContextSource> sources;
    sources.reserve(project_ids.size() + 1);
    for (std::size_t id : project_ids) {
        const std::string& path = loaded.sources.at(id).path;
        if (facts[id]->includes.empty()) {
            sources.push_back(ContextSource{path, facts[id].get(), facts[id]});
            continue;
        }
        IncludeStack stack = include_stack_for(path);
        sources.push_back(ContextSource{path, facts[id].get(), expand_project_includes(path, facts[id], includes, stack)});
    }
    if (stdin_takes_part(selection, stdin_facts)) {
        IncludeStack stack = include_stack_for(*selection.stdin_path);
        sources.push_back(ContextSource{*selection.stdin_path, &*stdin_facts,
                                        std::make_shared<const SourceFacts>(
                                            expand_includes(*stdin_facts, *selection.stdin_path, stack))});
    }
    unite_context_parts(context, sources, threads);
    for (const Define& define : options.settings.define) record_spelling(context.macro_names, define.name);
    context.has_project = true;
    return context;
}

}  // namespace kelvarine

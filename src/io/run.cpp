#include "io/run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/project/includes.hpp"
#include "analysis/project/reachable.hpp"
#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "format/format_source.hpp"
#include "io/context.hpp"
#include "io/exclude.hpp"
#include "io/format_targets.hpp"
#include "io/git.hpp"
#include "io/load.hpp"
#include "io/select.hpp"
#include "io/stdio.hpp"
#include "source/format_detect.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"

namespace kelvarine {
namespace {

Result<std::string, RunError> current_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE) return fail(RunError::io_error(io_error_from_errno(errno)));
        buffer.resize(buffer.size() * 2);
    }
}

Result<std::string, IoError> canonicalize(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return fail(io_error_from_errno(errno));
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Whether `path` is a directory; the status query follows symbolic links.
Result<bool, IoError> is_directory(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return fail(io_error_from_errno(errno));
    return S_ISDIR(status.st_mode);
}

bool in_stdin_mode(const RunOptions& options) {
    return options.stdin || (options.targets.empty() && !options.all && !options.all_files);
}

// A text without a usable name: fixed unless it shows only free evidence.
bool text_alone_is_fixed(std::string_view text) {
    const FormatEvidence evidence = detect_format_from_text(text);
    return evidence.definite_fixed || !evidence.free;
}

// A single directory path becomes the --all-files directory.
void promote_directory(RunOptions& options) {
    if (options.all || options.all_files || options.stdout || options.isolated || options.targets.size() != 1) {
        return;
    }
    struct stat status;
    if (::stat(options.targets.front().c_str(), &status) == 0 && S_ISDIR(status.st_mode)) options.all_files = true;
}

// The canonical --all/--all-files directory.
Result<std::string, RunError> resolve_all_directory(const std::string& target) {
    const std::string directory = resolve_input_path(target, std::nullopt);
    auto canonical = canonicalize(directory);
    if (!canonical) {
        return fail(RunError::message("--all/--all-files directory does not exist: " + display_path(directory) +
                                      " (" + io_error_display(canonical.error()) + ")"));
    }
    auto directory_status = is_directory(*canonical);
    if (!directory_status) return fail(RunError::io_error(directory_status.error()));
    if (!*directory_status) {
        return fail(RunError::message("--all/--all-files requires a directory: " + display_path(directory)));
    }
    return std::move(*canonical);
}

Result<std::optional<std::string>, RunError> find_checkout_root(const std::string& directory) {
    auto root = git_toplevel(directory);
    if (!root) return fail(RunError::io_error(root.error()));
    return std::move(*root);
}

Status<RunError> write_form_answer(RunStreams& streams, bool fixed) {
    return stream_write_out(streams, fixed ? "fixed\n" : "free\n");
}

// --query-format: "free" or "fixed" for each input; nothing is formatted.
Result<int, RunError> query_format(const RunOptions& options, RunStreams& streams) {
    auto cwd = current_directory();
    if (!cwd) return fail(cwd.error());

    if (in_stdin_mode(options)) {
        auto text = stream_read_input(streams);
        if (!text) return fail(text.error());
        bool fixed = false;
        if (options.stdin_filename) {
            auto path = resolve_stdin_filename(*options.stdin_filename, *cwd);
            if (!path) return fail(path.error());
            fixed = detect_format(*path, *text);
        } else {
            fixed = text_alone_is_fixed(*text);
        }
        if (auto written = write_form_answer(streams, fixed); !written) return fail(written.error());
        return 0;
    }

    const bool whole_checkout = options.all || options.all_files;
    std::optional<std::string> directory;
    std::optional<std::string> root;
    if (whole_checkout && !options.targets.empty()) {
        auto resolved = resolve_all_directory(options.targets.front());
        if (!resolved) return fail(resolved.error());
        directory = std::move(*resolved);
        auto found = find_checkout_root(*directory);
        if (!found) return fail(found.error());
        root = std::move(*found);
    } else {
        auto found = find_checkout_root(*cwd);
        if (!found) return fail(found.error());
        root = std::move(*found);
    }

    const std::vector<ExclusionPattern> patterns = compile_exclusions(effective_exclusions(options));
    std::vector<std::string> paths;
    if (whole_checkout) {
        if (!root) return fail(all_requires_checkout_error());
        auto listed = (options.all_files || options.no_submodules) ? git_ls_files_without_submodules(*root)
                                                                   : git_ls_files_with_submodules(*root);
        if (!listed) return fail(RunError::io_error(listed.error()));
        paths = directory ? retain_selected_in_directory(std::move(*listed), patterns, *root, *directory)
                          : retain_not_excluded(std::move(*listed), patterns, *root);
    } else {
        for (const std::string& target : options.targets) {
            paths.push_back(resolve_input_path(target, optional_view(root)));
        }
    }

    for (const std::string& path : paths) {
        auto source = read_source_file(path, false);
        if (!source) return fail(source.error());
        if (!source->has_value()) {
            return fail(RunError::message("Fortran source file does not exist: " + display_path(path)));
        }
        if (auto written = write_form_answer(streams, (*source)->fixed); !written) return fail(written.error());
    }
    return 0;
}

void profile_line(RunStreams& streams, const RunClock& clock, const std::string& text) {
    if (clock.profiling) stream_write_err(streams, "kelvarine profile: " + text + "\n");
}

// The --project-context directory, canonical.
Result<std::string, RunError> resolve_project_context(const std::string& written, const std::string& cwd) {
    const std::string joined = path_is_absolute(written) ? written : join_path(cwd, written);
    auto canonical = canonicalize(joined);
    if (!canonical) {
        return fail(RunError::message("--project-context path does not exist: " + display_path(joined) + " (" +
                                      io_error_display(canonical.error()) + ")"));
    }
    auto directory_status = is_directory(*canonical);
    if (!directory_status) return fail(RunError::io_error(directory_status.error()));
    if (!*directory_status) {
        return fail(RunError::message("--project-context requires a directory: " + display_path(joined)));
    }
    return std::move(*canonical);
}

// The paths a run works from: the standard-input name, the project and
// --all directories, the checkout root that names are shown against, and the
// context directories; each resolved and checked. With `ahead`, the
// listings the selection will need are started at the directory whose
// checkout root is asked for, while git is asked.
Result<RunSelection, RunError> resolve_run_selection(const RunOptions& options, const std::string& cwd,
                                                     ListingsAhead* ahead) {
    const auto root_of = [&](const std::string& directory) {
        if (ahead != nullptr) ahead->start(options, directory);
        return find_checkout_root(directory);
    };
    RunSelection selection;
    if (options.stdin_filename) {
        auto path = resolve_stdin_filename(*options.stdin_filename, cwd);
        if (!path) return fail(path.error());
        selection.stdin_path = std::move(*path);
    }
    if (options.project_context) {
        auto directory = resolve_project_context(*options.project_context, cwd);
        if (!directory) return fail(directory.error());
        selection.project_context_dir = std::move(*directory);
    }

    if ((options.all || options.all_files) && !options.targets.empty()) {
        auto directory = resolve_all_directory(options.targets.front());
        if (!directory) return fail(directory.error());
        selection.all_dir = std::move(*directory);
        auto root = root_of(*selection.all_dir);
        if (!root) return fail(root.error());
        selection.checkout_root = std::move(*root);
    } else {
        std::string start = cwd;
        if (selection.project_context_dir) {
            start = *selection.project_context_dir;
        } else if (selection.stdin_path) {
            if (auto parent = parent_path(*selection.stdin_path); parent && !parent->empty()) start = *parent;
        }
        auto root = root_of(start);
        if (!root) return fail(root.error());
        selection.checkout_root = std::move(*root);
    }

    if (options.project_context && !selection.checkout_root) {
        return fail(RunError::message("--project-context requires a valid Git checkout"));
    }
    if (!options.context_paths.empty()) {
        auto dirs = check_context_paths(options.context_paths, optional_view(selection.checkout_root), cwd);
        if (!dirs) return fail(dirs.error());
        selection.context_dirs = std::move(*dirs);
    }
    return selection;
}

// Standard input that needs no project: a fixed-form text goes out as it
// came, and indent-only mode formats with nothing loaded. None when the text
// must wait for the loaded sources and the context.
std::optional<Result<int, RunError>> answer_stdin_alone(const RunOptions& options, const RunSelection& selection,
                                                        const std::string& text, RunStreams& streams) {
    const bool judged = !options.last_query && !options.force_free_input && !is_all_line_whitespace(text);
    const bool fixed = judged && (selection.stdin_path ? detect_format(*selection.stdin_path, text)
                                                       : text_alone_is_fixed(text));
    if (fixed) {
        stream_write_err(streams, fixed_form_notice(optional_view(selection.stdin_path),
                                                    optional_view(selection.checkout_root)));
        if (auto written = stream_write_out(streams, text); !written) return fail(written.error());
        return 0;
    }
    if (options.settings.mode != FormatMode::IndentOnly) return std::nullopt;
    const std::optional<std::string_view> path = optional_view(selection.stdin_path);
    const std::optional<std::string_view> root = optional_view(selection.checkout_root);
    // Indent-only mode reads neither a project context nor facts.
    auto formatted = format_source(text, new_project_context(), nullptr, options.settings);
    if (!formatted) return fail(RunError::located(std::move(formatted).error(), input_display_name(path, root)));
    return emit_stdin_result(streams, options.last_query, *formatted, path, root);
}

// --show-files: the selected targets, one display name a line.
Result<int, RunError> list_selected_files(const SelectedPaths& selected, const RunSelection& selection,
                                          RunStreams& streams) {
    std::string listing;
    for (const std::string& target : selected.targets) {
        listing += input_display_name(target, optional_view(selection.checkout_root));
        listing += '\n';
    }
    if (auto written = stream_write_out(streams, listing); !written) return fail(written.error());
    return 0;
}

// The project sources the context of a run over one file needs: for the
// named standard-input text or a single target, those its lookups can reach
// (in project order); else, or when that cannot be told, every one.
std::vector<std::size_t> context_source_ids(const RunOptions& options, const RunSelection& selection,
                                            const LoadedSet& loaded, const std::vector<std::size_t>& target_ids,
                                            const std::vector<std::size_t>& project_ids,
                                            const std::optional<std::string>& text) {
    std::string_view path;
    std::string_view target_text;
    if (text) {
        if (!selection.stdin_path) return project_ids;
        path = *selection.stdin_path;
        target_text = *text;
    } else if (target_ids.size() == 1 && !options.all && !options.all_files) {
        path = loaded.sources.at(target_ids.front()).path;
        target_text = loaded.sources.at(target_ids.front()).text;
    } else {
        return project_ids;
    }
    std::vector<ReachableSource> sources;
    sources.reserve(project_ids.size());
    for (std::size_t id : project_ids) sources.push_back({loaded.sources.at(id).path, loaded.sources.at(id).text});
    const auto reached = reachable_sources(sources, path, target_text, worker_count(project_ids.size()));
    if (!reached) return project_ids;
    std::vector<std::size_t> ids;
    ids.reserve(reached->size());
    for (std::size_t position : *reached) ids.push_back(project_ids[position]);
    return ids;
}

// What a run over loaded sources builds for its own use: the texts, their
// facts and analyses, the context, the formatting workers' lookup memos.
// Nothing of it is written anywhere when it is freed.
struct RunBuilt {
    LoadedSet loaded;
    FactsTable facts;
    KeptAnalyses kept;
    std::optional<SourceFacts> stdin_facts;
    ProjectContext context;
    std::vector<LookupMemo> worker_memos;  // what the formatting workers' lookups found
};

// Whether this build checks for leaks at exit: everything is then freed, so
// that a real leak still shows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeaksChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kLeaksChecked = true;
#else
constexpr bool kLeaksChecked = false;
#endif
#else
constexpr bool kLeaksChecked = false;
#endif

// Frees what the run built, unless the process ends right after the run:
// then the system takes the memory back whole, where freeing the facts and
// the context of a large project record by record would hold the end of the
// run on one thread.
void dispose_run_built(std::unique_ptr<RunBuilt> built, const RunStreams& streams) {
    if (streams.process_ends && !kLeaksChecked) {
        (void)built.release();
    }
}

// Loads the selected sources, builds the run's context and formats: standard
// input, the --stdout target, or every target.
Result<int, RunError> format_loaded(const RunOptions& options, const RunSelection& selection,
                                    SelectedPaths& selected, const std::optional<std::string>& text,
                                    const RunClock& clock, RunStreams& streams, const RunFaults& faults,
                                    RunBuilt& built) {
    const bool stdin_mode = text.has_value();
    const bool tolerate_missing = options.all || options.all_files || stdin_mode;
    const bool analyse = options.settings.mode != FormatMode::IndentOnly;
    // The analyses of the targets formatted first stay for their workers
    // (the --stdout target's for its one formatting); the others are built
    // again when their turn comes, so a run over many files holds few.
    const auto kept_count = [&](std::size_t targets) {
        return std::min(targets, options.stdout ? std::size_t{1} : worker_count(targets));
    };
    // A run that analyses every source it reads (all but standard input and
    // a run over one target, whose context holds only the sources that
    // target reaches) makes each source's facts on the thread that read it,
    // as soon as it is read. Facts made for a source the run turns out not
    // to need are dropped unread, errors included.
    const bool facts_while_reading = analyse && !stdin_mode && (options.isolated || options.all ||
                                                                 options.all_files || selected.targets.size() != 1);
    const std::size_t paths = selected.targets.size() + selected.project.size();
    FactsAsRead as_read;
    auto loaded = load_sources(selected, options.force_free_input, tolerate_missing, worker_count(paths),
                               facts_while_reading ? facts_as_read(as_read, paths, kept_count(selected.targets.size()))
                                                   : ReadFollowUp{});
    if (!loaded) return fail(loaded.error());
    built.loaded = std::move(*loaded);
    for (const SkippedSource& skipped : built.loaded.skipped) {
        stream_write_err(streams, skipped_source_notice(skipped, optional_view(selection.checkout_root)));
    }
    retain_loaded_paths(selected, built.loaded);
    profile_line(streams, clock, read_profile_text(elapsed_since(clock), built.loaded.sources.size()));

    const std::vector<std::size_t> target_ids = map_paths_to_source_ids(selected.targets, built.loaded);
    // Indent-only mode analyses nothing; the other modes analyse every target
    // and every project source the context needs once, and a standard-input
    // text by itself.
    const std::vector<std::size_t> project_ids =
        analyse && !options.isolated
            ? context_source_ids(options, selection, built.loaded, target_ids,
                                 map_paths_to_source_ids(selected.project, built.loaded), text)
            : map_paths_to_source_ids(selected.project, built.loaded);
    const std::vector<std::size_t> ids = analyse ? analysis_source_ids(target_ids, project_ids) : std::vector<std::size_t>{};
    auto computed = compute_source_facts(built.loaded, ids, worker_count(ids.size()), {}, &built.kept,
                                         kept_count(target_ids.size()), &as_read);
    as_read = FactsAsRead{};  // what was not taken is not needed
    if (!computed) return fail(std::move(computed).error());
    built.facts = std::move(*computed);
    if (stdin_mode && analyse) {
        auto text_facts = facts_for_source(optional_view(selection.stdin_path), *text);
        if (!text_facts) return fail(RunError::format_error(std::move(text_facts).error()));
        built.stdin_facts = std::move(*text_facts);
    }
    built.context = build_project_context(options, selection, built.loaded, project_ids, built.facts,
                                          built.stdin_facts, worker_count(project_ids.size()));
    profile_line(streams, clock, analysis_profile_text(elapsed_since(clock)));
    if (faults.context_built) faults.context_built(built.loaded, built.facts, built.context);

    if (stdin_mode) {
        return format_stdin_full(options, selection, *text, built.context, built.stdin_facts, streams,
                                 faults.stdin_facts_used, faults.limits);
    }
    const RunInputs inputs{options,      selection,     selected,    built.loaded,
                           built.facts, built.context, &built.kept, &built.worker_memos};
    if (options.stdout) return format_stdout_target(inputs, streams, faults.limits);
    TemporaryFileCounter counter;
    return format_targets(inputs, target_ids, clock, streams, counter, faults);
}

Result<int, RunError> load_and_format(const RunOptions& options, const RunSelection& selection,
                                      SelectedPaths& selected, const std::optional<std::string>& text,
                                      const RunClock& clock, RunStreams& streams, const RunFaults& faults) {
    auto built = std::make_unique<RunBuilt>();
    Result<int, RunError> outcome = format_loaded(options, selection, selected, text, clock, streams, faults, *built);
    dispose_run_built(std::move(built), streams);
    return outcome;
}

// Everything that is not the query road or plain standard input.
Result<int, RunError> main_road(const RunOptions& options, RunStreams& streams, const RunFaults& faults) {
    const RunClock clock = start_run_clock();
    auto cwd = current_directory();
    if (!cwd) return fail(cwd.error());

    std::optional<std::string> text;
    if (in_stdin_mode(options)) {
        auto read = stream_read_input(streams);
        if (!read) return fail(read.error());
        text = std::move(*read);
    }

    // Standard input may be answered before anything is listed: git lists
    // ahead only for a run over files, which lists once it knows its root.
    ListingsAhead ahead;
    auto selection = resolve_run_selection(options, *cwd, text ? nullptr : &ahead);
    if (!selection) return fail(selection.error());
    if (text) {
        if (auto answered = answer_stdin_alone(options, *selection, *text, streams)) return std::move(*answered);
    }

    auto selected = select_paths(options, *selection, &ahead);
    if (!selected) return fail(selected.error());
    if (options.show_files) return list_selected_files(*selected, *selection, streams);

    // The text counts the distinct paths again: made only when it is shown.
    if (clock.profiling) profile_line(streams, clock, discovery_profile_text(elapsed_since(clock), *selected));
    return load_and_format(options, *selection, *selected, text, clock, streams, faults);
}

// Standard input without a name, project or context paths: no Git, no
// loading, no profile lines.
Result<int, RunError> plain_stdin_road(const RunOptions& options, RunStreams& streams, const RunFaults& faults) {
    auto text = stream_read_input(streams);
    if (!text) return fail(text.error());
    const bool judged = !options.last_query && !options.force_free_input && !is_all_line_whitespace(*text);
    if (judged && text_alone_is_fixed(*text)) {
        stream_write_err(streams, fixed_form_notice(std::nullopt, std::nullopt));
        if (auto written = stream_write_out(streams, *text); !written) return fail(written.error());
        return 0;
    }
    if (options.settings.mode == FormatMode::IndentOnly) {
        auto formatted = format_source(*text, new_project_context(), nullptr, options.settings);
        if (!formatted) return fail(RunError::located(std::move(formatted).error(), "<stdin>"));
        return emit_stdin_result(streams, options.last_query, *formatted, std::nullopt, std::nullopt);
    }
    // The other modes format with the `define` names as their context and the
    // facts of the text alone: no file is read.
    const ProjectContext context = define_only_context(options.settings);
    Result<TextAnalysis, FormatError> analysis = analyse_source_text(*text);
    if (!analysis) return fail(RunError::located(std::move(analysis).error(), "<stdin>"));
    const SourceFacts facts = facts_of_analysis(std::nullopt, *text, analysis->syntax, analysis->scope_tree);
    if (faults.stdin_facts_used) faults.stdin_facts_used(facts);
    auto formatted =
        format_source(*text, context, &facts, options.settings, faults.limits, nullptr,
                      std::move(analysis).value());
    if (!formatted) return fail(RunError::located(std::move(formatted).error(), "<stdin>"));
    return emit_stdin_result(streams, options.last_query, *formatted, std::nullopt, std::nullopt);
}

}  // namespace

Status<RunError> stream_write_out(RunStreams& streams, std::string_view bytes) {
    if (!streams.captured) return write_stdout(bytes);
    streams.out.append(bytes);
    return Ok{};
}

void stream_write_err(RunStreams& streams, std::string_view bytes) {
    if (streams.captured) {
        streams.err.append(bytes);
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

Result<std::string, RunError> stream_read_input(RunStreams& streams) {
    if (streams.captured) return std::move(streams.input);
    // No text of 4 GiB or more can be formatted, so an endless input ends
    // the run there instead of exhausting memory.
    std::string text;
    if (auto read = read_descriptor(STDIN_FILENO, kInputLimit, "<stdin>", text); !read) return fail(read.error());
    return text;
}

Result<int, RunError> run(RunOptions options, RunStreams& streams, const RunFaults& faults) {
    promote_directory(options);
    if (options.query_format) return query_format(options, streams);
    const bool plain_stdin = in_stdin_mode(options) && !options.stdin_filename && !options.project_context &&
                             options.context_paths.empty();
    if (plain_stdin) return plain_stdin_road(options, streams, faults);
    return main_road(options, streams, faults);
}

Result<int, RunError> run(RunOptions options) {
    RunStreams streams;
    return run(std::move(options), streams);
}

}  // namespace kelvarine

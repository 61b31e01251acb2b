/*
 * Builds the command line's option draft one option at a time, then checks it as a whole and turns
 * it into the run's RunOptions. Selection setters move the TargetSelection variant between Unset,
 * Stdin, Paths, All and AllFiles, and each refuses a step that cannot follow the selection so far.
 * Action setters only record an action, once. finish_draft runs check_combinations over the whole
 * draft, which catches the conflicts no single setter can see, and then moves the selection, the
 * layer and the actions into RunOptions. The draft is taken by value and consumed, so setters come
 * first during parsing and finish_draft comes last.
 */
#include "cli/draft.hpp"

#include <algorithm>
#include <utility>

namespace kelvarine {
namespace {

// These texts are shared by the setters and check_combinations, so a conflict gives the same
// message whichever order its options came in.
constexpr const char* kStdinText =
    "--stdin cannot be combined with paths, --all, --all-files, --stdout, --check, --diff, --show-files, or "
    "--isolated";
constexpr const char* kStdinFilenameText =
    "--stdin-filename cannot be combined with paths, --all, --all-files, --stdout, --check, --diff, or "
    "--show-files";
constexpr const char* kProjectContextText =
    "--project-context cannot be combined with paths, --all, --all-files, --stdout, --isolated, --check, "
    "--diff, or --show-files";
constexpr const char* kIsolatedNeedsPathsText =
    "--isolated requires one or more explicit paths and cannot be combined with --all or --all-files";
constexpr const char* kIsolatedContextText = "--isolated cannot be combined with --context-path";
constexpr const char* kAllOneDirectoryText = "--all and --all-files accept at most one directory path";
constexpr const char* kStdoutText =
    "--stdout requires exactly one path and cannot be combined with --all, --all-files, --check, --diff, or "
    "--show-files";
constexpr const char* kQueryCombinationText =
    "--query-format cannot be combined with output, check, diff, or other query modes";

// Every refusal in this file is an invalid-option FormatError built from one of these fixed texts
// or an inline literal.
Failure<FormatError> refuse(const char* text) { return fail(FormatError::invalid_option(text)); }

// A linear search keeps the list free of duplicates and in order of first appearance, so a
// repeated flag leaves the list unchanged.
void add_action(OptionDraft& draft, DraftAction action) {
    if (std::find(draft.actions.begin(), draft.actions.end(), action) == draft.actions.end()) {
        draft.actions.push_back(action);
    }
}

bool has_action(const OptionDraft& draft, DraftAction action) {
    return std::find(draft.actions.begin(), draft.actions.end(), action) != draft.actions.end();
}

// A list that was created but is empty counts as no context paths.
bool has_context_paths(const OptionLayer& layer) { return layer.context_paths && !layer.context_paths->empty(); }

// Paths or Stdin with the isolated flag.
bool selection_isolated(const TargetSelection& selection) {
    if (const auto* paths = std::get_if<selection::Paths>(&selection)) return paths->isolated;
    if (const auto* stdin_selection = std::get_if<selection::Stdin>(&selection)) return stdin_selection->isolated;
    return false;
}

// Unset, Stdin, or Paths without paths: nothing to check or diff.
bool selects_no_files(const TargetSelection& selection) {
    if (std::holds_alternative<selection::Unset>(selection)) return true;
    if (std::holds_alternative<selection::Stdin>(selection)) return true;
    if (const auto* paths = std::get_if<selection::Paths>(&selection)) return paths->paths.empty();
    return false;
}

}  // namespace

void draft_add_stdout(OptionDraft& draft) { add_action(draft, DraftAction::Stdout); }
void draft_add_check(OptionDraft& draft) { add_action(draft, DraftAction::Check); }
void draft_add_diff(OptionDraft& draft) { add_action(draft, DraftAction::Diff); }
void draft_add_show_files(OptionDraft& draft) { add_action(draft, DraftAction::ShowFiles); }
void draft_add_query_format(OptionDraft& draft) { add_action(draft, DraftAction::QueryFormat); }
void draft_add_last_indent(OptionDraft& draft) { add_action(draft, DraftAction::LastIndent); }
void draft_add_last_usable(OptionDraft& draft) { add_action(draft, DraftAction::LastUsable); }

// Project context is tested before the filename: Stdin{filename "a", project_context "d"} gives
// the --project-context text, and only a bare --stdin gives the --stdin text.
FormatError stdin_conflict_error(const selection::Stdin& stdin_selection) {
    if (stdin_selection.project_context) return FormatError::invalid_option(kProjectContextText);
    if (!stdin_selection.filename) return FormatError::invalid_option(kStdinText);
    return FormatError::invalid_option(kStdinFilenameText);
}

// A repeated --stdin is accepted as a no-op. Every other selection is refused, including the empty
// isolated Paths that a leading --isolated leaves.
Status<FormatError> draft_set_stdin(OptionDraft& draft) {
    TargetSelection& current = draft.selection;
    if (std::holds_alternative<selection::Unset>(current)) {
        current = selection::Stdin{};
        return Ok{};
    }
    if (std::holds_alternative<selection::Stdin>(current)) return Ok{};
    return refuse(kStdinText);
}

// Both --stdin-filename and --project-context can start a Stdin selection from Unset, and each may
// fill the slot the other left empty.
Status<FormatError> draft_set_stdin_filename(OptionDraft& draft, std::string file) {
    TargetSelection& current = draft.selection;
    if (std::holds_alternative<selection::Unset>(current)) {
        current = selection::Stdin{std::move(file), std::nullopt, false};
        return Ok{};
    }
    if (auto* stdin_selection = std::get_if<selection::Stdin>(&current)) {
        if (stdin_selection->filename) return refuse("--stdin-filename may be specified only once");
        stdin_selection->filename = std::move(file);
        return Ok{};
    }
    // An isolated Paths with no paths is what --isolated leaves when it comes first. It is turned
    // into an isolated Stdin, so "--isolated --stdin-filename f" ends the same as
    // "--stdin-filename f --isolated".
    if (auto* paths = std::get_if<selection::Paths>(&current)) {
        if (paths->paths.empty() && paths->isolated) {
            current = selection::Stdin{std::move(file), std::nullopt, true};
            return Ok{};
        }
    }
    return refuse(kStdinFilenameText);
}

Status<FormatError> draft_set_project_context(OptionDraft& draft, std::string directory) {
    TargetSelection& current = draft.selection;
    if (std::holds_alternative<selection::Unset>(current)) {
        current = selection::Stdin{std::nullopt, std::move(directory), false};
        return Ok{};
    }
    if (auto* stdin_selection = std::get_if<selection::Stdin>(&current)) {
        // An isolated Stdin cannot take a project context, and draft_set_isolated refuses the
        // reverse order, so either order refuses.
        if (stdin_selection->isolated) return refuse(kProjectContextText);
        if (stdin_selection->project_context) return refuse("--project-context may be specified only once");
        stdin_selection->project_context = std::move(directory);
        return Ok{};
    }
    return refuse(kProjectContextText);
}

Status<FormatError> draft_set_isolated(OptionDraft& draft) {
    // Context paths are checked before the selection, so this refusal wins regardless of the
    // selection so far.
    if (has_context_paths(draft.layer)) return refuse(kIsolatedContextText);
    TargetSelection& current = draft.selection;
    if (std::holds_alternative<selection::Unset>(current)) {
        // An empty isolated Paths waits for later paths or for --stdin-filename. If it is still
        // empty at the end, rule 3 in check_combinations refuses it.
        current = selection::Paths{{}, true};
        return Ok{};
    }
    if (auto* stdin_selection = std::get_if<selection::Stdin>(&current)) {
        if (stdin_selection->project_context) return refuse(kProjectContextText);
        if (!stdin_selection->filename) return refuse(kStdinText);
        stdin_selection->isolated = true;
        return Ok{};
    }
    if (auto* paths = std::get_if<selection::Paths>(&current)) {
        paths->isolated = true;
        return Ok{};
    }
    // This point is reached only for All or AllFiles.
    return refuse(kIsolatedNeedsPathsText);
}

Status<FormatError> draft_set_all(OptionDraft& draft, bool all_files) {
    TargetSelection& current = draft.selection;
    // Stdin is refused with its own message, chosen by stdin_conflict_error, so the text names the
    // stdin option that was given.
    if (const auto* stdin_selection = std::get_if<selection::Stdin>(&current)) {
        return fail(stdin_conflict_error(*stdin_selection));
    }
    std::string directory;
    bool has_directory = false;
    if (auto* paths = std::get_if<selection::Paths>(&current)) {
        if (paths->isolated) return refuse(kIsolatedNeedsPathsText);
        // Examples: "a b --all" is refused here, while "a --all" moves "a" into the directory slot
        // below.
        if (paths->paths.size() > 1) return refuse(kAllOneDirectoryText);
        if (paths->paths.size() == 1) {
            directory = std::move(paths->paths.front());
            has_directory = true;
        }
    } else if (!std::holds_alternative<selection::Unset>(current)) {
        const bool current_all_files = std::holds_alternative<selection::AllFiles>(current);
        // Repeating the same flag is a no-op, while mixing --all and --all-files is refused.
        if (current_all_files == all_files) return Ok{};
        return refuse("--all and --all-files cannot be combined");
    }
    // A path given before --all becomes its directory, as one given after it.
    if (all_files) {
        selection::AllFiles next;
        if (has_directory) next.directory = std::move(directory);
        current = std::move(next);
    } else {
        selection::All next;
        if (has_directory) next.directory = std::move(directory);
        current = std::move(next);
    }
    return Ok{};
}

Status<FormatError> draft_add_path(OptionDraft& draft, std::string path) {
    TargetSelection& current = draft.selection;
    // The first path starts a non-isolated Paths. An earlier --isolated has already made an
    // isolated Paths, which the branch below extends.
    if (std::holds_alternative<selection::Unset>(current)) {
        current = selection::Paths{{std::move(path)}, false};
        return Ok{};
    }
    if (const auto* stdin_selection = std::get_if<selection::Stdin>(&current)) {
        return fail(stdin_conflict_error(*stdin_selection));
    }
    if (auto* paths = std::get_if<selection::Paths>(&current)) {
        paths->paths.push_back(std::move(path));
        return Ok{};
    }
    // What is left is All or AllFiles: a path names their directory.
    auto* all = std::get_if<selection::All>(&current);
    // std::get cannot throw here, because the branches above leave only All or AllFiles.
    std::optional<std::string>* directory =
        all != nullptr ? &all->directory : &std::get<selection::AllFiles>(current).directory;
    // Example: "--all d1 d2" sets the directory to d1 and then refuses d2.
    if (directory->has_value()) return refuse(kAllOneDirectoryText);
    *directory = std::move(path);
    return Ok{};
}

Status<FormatError> draft_add_context_path(OptionDraft& draft, ContextPath path) {
    // Isolation and context paths refuse each other in either order. draft_set_isolated checks the
    // opposite direction, and rule 4 covers anything left.
    if (selection_isolated(draft.selection)) return refuse(kIsolatedContextText);
    if (!draft.layer.context_paths) draft.layer.context_paths.emplace();
    draft.layer.context_paths->push_back(std::move(path));
    return Ok{};
}

void push_exclude(OptionLayer& layer, std::string glob) {
    if (!layer.exclude) layer.exclude.emplace();
    layer.exclude->push_back(std::move(glob));
}

namespace {

// The nine combination rules, in order; the first that applies refuses.
Status<FormatError> check_combinations(const OptionDraft& draft) {
    const TargetSelection& current = draft.selection;
    const bool stdout_action = has_action(draft, DraftAction::Stdout);
    const bool check = has_action(draft, DraftAction::Check);
    const bool diff = has_action(draft, DraftAction::Diff);
    const bool show_files = has_action(draft, DraftAction::ShowFiles);
    const bool query_format = has_action(draft, DraftAction::QueryFormat);
    const bool last = has_action(draft, DraftAction::LastIndent) || has_action(draft, DraftAction::LastUsable);
    const auto* stdin_selection = std::get_if<selection::Stdin>(&current);
    const auto* paths = std::get_if<selection::Paths>(&current);

    // 1
    if (stdin_selection && (stdout_action || check || diff || show_files)) {
        return fail(stdin_conflict_error(*stdin_selection));
    }
    // 2
    if (stdout_action) {
        // Only a Paths selection with exactly one path passes. --all with a directory does not
        // count as one path.
        const bool one_path = paths && paths->paths.size() == 1;
        if (!one_path || show_files || diff || check) return refuse(kStdoutText);
    }
    // 3
    if (paths && paths->isolated && paths->paths.empty()) return refuse(kIsolatedNeedsPathsText);
    // 4
    if (selection_isolated(current) && has_context_paths(draft.layer)) return refuse(kIsolatedContextText);
    // 5, 6
    if (diff && selects_no_files(current)) return refuse("--diff requires paths, --all, or --all-files");
    if (check && selects_no_files(current)) return refuse("--check requires paths, --all, or --all-files");
    // 7
    if (show_files) {
        // Within rule 7 the order fixes the message. Example: "--show-files --check" with no
        // selection gets the requires-paths text, not the combination text.
        if (selects_no_files(current)) return refuse("--show-files requires paths, --all, or --all-files");
        if (check || diff || last) {
            return refuse("--show-files cannot be combined with --check, --diff, or query modes");
        }
        if (query_format) return refuse(kQueryCombinationText);
    }
    // 8
    if (query_format && !show_files) {
        // Rule 8 runs only without --show-files, because rule 7 has already refused query format
        // combined with show-files.
        if (check || diff || stdout_action || last) return refuse(kQueryCombinationText);
        const bool with_project_context = stdin_selection && stdin_selection->project_context;
        if (selection_isolated(current) || with_project_context || has_context_paths(draft.layer)) {
            return refuse("--query-format cannot be combined with --project-context, --context-path, or --isolated");
        }
    }
    // 9
    const bool selects_paths = paths || std::holds_alternative<selection::All>(current) ||
                               std::holds_alternative<selection::AllFiles>(current);
    // Last-query modes accept only Unset or Stdin. Any path, --all or --all-files selection is
    // refused, just as --check and --diff are.
    if (last && (check || diff || selects_paths)) {
        return refuse("-lastindent/-lastusable cannot be combined with path-update, --check, or --diff");
    }
    return Ok{};
}

}  // namespace

Result<RunOptions, FormatError> finish_draft(OptionDraft draft, Settings settings) {
    // The rules run before anything is moved out of the draft, so a refusal leaves no partly built
    // options.
    if (auto checked = check_combinations(draft); !checked) return fail(std::move(checked.error()));

    RunOptions options;
    options.settings = std::move(settings);
    // Unset matches no branch, which leaves targets empty and the stdin, all and all_files flags
    // at their defaults.
    if (auto* stdin_selection = std::get_if<selection::Stdin>(&draft.selection)) {
        options.stdin = true;
        options.stdin_filename = std::move(stdin_selection->filename);
        options.project_context = std::move(stdin_selection->project_context);
        options.isolated = stdin_selection->isolated;
    } else if (auto* paths = std::get_if<selection::Paths>(&draft.selection)) {
        options.targets = std::move(paths->paths);
        options.isolated = paths->isolated;
    } else if (auto* all = std::get_if<selection::All>(&draft.selection)) {
        options.all = true;
        // The optional --all directory becomes the only target. Without one, targets stays empty.
        if (all->directory) options.targets.push_back(std::move(*all->directory));
    } else if (auto* all_files = std::get_if<selection::AllFiles>(&draft.selection)) {
        options.all_files = true;
        if (all_files->directory) options.targets.push_back(std::move(*all_files->directory));
    }

    OptionLayer& layer = draft.layer;
    // When no context path was given, options.context_paths keeps its default. exclude stays
    // optional, so the absent and empty cases remain distinct.
    if (layer.context_paths) options.context_paths = std::move(*layer.context_paths);
    options.exclude = std::move(layer.exclude);
    options.extend_exclude = std::move(layer.extend_exclude);
    // An Unset switch reads as false here, because this layer is not merged with a configuration
    // layer at this point.
    options.no_submodules = tri_state_bool(layer.no_submodules);
    options.force_free_input = tri_state_bool(layer.force_free_input);

    options.query_format = has_action(draft, DraftAction::QueryFormat);
    options.show_files = has_action(draft, DraftAction::ShowFiles);
    options.stdout = has_action(draft, DraftAction::Stdout);
    options.diff = has_action(draft, DraftAction::Diff);
    options.check = has_action(draft, DraftAction::Check);
    const bool last_indent = has_action(draft, DraftAction::LastIndent);
    const bool last_usable = has_action(draft, DraftAction::LastUsable);
    // Both last-query actions together map to LastQuery::Both. With neither, last_query keeps its
    // default.
    if (last_indent && last_usable) {
        options.last_query = LastQuery::Both;
    } else if (last_indent) {
        options.last_query = LastQuery::LastIndent;
    } else if (last_usable) {
        options.last_query = LastQuery::LastUsable;
    }
    return options;
}

}  // namespace kelvarine

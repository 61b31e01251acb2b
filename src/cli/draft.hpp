// The option draft that the command-line parser fills, the layers of options
// that the command line and the configuration contribute, and the combination
// rules between workflow options; the draft ends as the run's RunOptions
// (io/run_options). Relies on the settings records;
// every refusal is an invalid-option FormatError with the user-facing text, and
// a refused draft is dropped whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "cli/settings.hpp"
#include "io/run_options.hpp"

namespace kelvarine {

// An output or query option, recorded once in order of first appearance.
enum class DraftAction : std::uint8_t {
    Stdout = 0,
    Check = 1,
    Diff = 2,
    ShowFiles = 3,
    QueryFormat = 4,
    LastIndent = 5,
    LastUsable = 6,
};

// A switch that one layer may leave to another.
enum class TriState : std::uint8_t {
    False = 0,
    True = 1,
    Unset = 2,
};

// True only for `True`.
constexpr bool tri_state_bool(TriState value) { return value == TriState::True; }
// `first` unless it is `Unset`, else `second`.
constexpr TriState merge_tri_state(TriState first, TriState second) {
    return first == TriState::Unset ? second : first;
}

// What one source (the command line, or one configuration file) contributes.
struct OptionLayer {
    std::vector<ParsedOption> options;                       // formatting settings in the order read
    std::vector<std::string> extend_exclude;                 // globs in the order read
    std::optional<std::vector<ContextPath>> context_paths;   // absent until the first entry
    std::optional<std::vector<std::string>> exclude;         // absent until the first entry
    TriState no_submodules = TriState::Unset;
    TriState force_free_input = TriState::Unset;  // True: input format free; False: auto

    bool operator==(const OptionLayer&) const = default;
};

// What the command line selects.
namespace selection {
struct Unset {
    bool operator==(const Unset&) const = default;
};
struct Stdin {
    std::optional<std::string> filename;         // --stdin-filename
    std::optional<std::string> project_context;  // --project-context
    bool isolated = false;
    bool operator==(const Stdin&) const = default;
};
struct Paths {
    std::vector<std::string> paths;  // in argument order
    bool isolated = false;
    bool operator==(const Paths&) const = default;
};
struct All {
    std::optional<std::string> directory;
    bool operator==(const All&) const = default;
};
struct AllFiles {
    std::optional<std::string> directory;
    bool operator==(const AllFiles&) const = default;
};
}  // namespace selection

using TargetSelection =
    std::variant<selection::Unset, selection::Stdin, selection::Paths, selection::All, selection::AllFiles>;

// Everything the command line gathers besides formatting settings.
struct OptionDraft {
    std::vector<DraftAction> actions;  // each at most once, in order of first appearance
    OptionLayer layer;                 // the command line's layer
    TargetSelection selection = selection::Unset{};
};

// Action setters: record the action once; they never refuse.
void draft_add_stdout(OptionDraft& draft);
void draft_add_check(OptionDraft& draft);
void draft_add_diff(OptionDraft& draft);
void draft_add_show_files(OptionDraft& draft);
void draft_add_query_format(OptionDraft& draft);
void draft_add_last_indent(OptionDraft& draft);
void draft_add_last_usable(OptionDraft& draft);

// Selection changes; each refuses what cannot combine with the selection so far.
Status<FormatError> draft_set_stdin(OptionDraft& draft);
Status<FormatError> draft_set_stdin_filename(OptionDraft& draft, std::string file);
Status<FormatError> draft_set_project_context(OptionDraft& draft, std::string directory);
Status<FormatError> draft_set_isolated(OptionDraft& draft);
// `all_files` false for "--all", true for "--all-files".
Status<FormatError> draft_set_all(OptionDraft& draft, bool all_files);
Status<FormatError> draft_add_path(OptionDraft& draft, std::string path);
Status<FormatError> draft_add_context_path(OptionDraft& draft, ContextPath path);

// Appends one "--exclude" glob, creating the list on first use.
void push_exclude(OptionLayer& layer, std::string glob);

// The refusal of a Stdin selection meeting something it cannot combine with.
FormatError stdin_conflict_error(const selection::Stdin& stdin_selection);

// Applies the combination rules in order and builds the run's options with
// `settings`; consumes the draft.
Result<RunOptions, FormatError> finish_draft(OptionDraft draft, Settings settings);

}  // namespace kelvarine

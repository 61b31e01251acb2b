/*
 * Reads the tool's settings from a TOML configuration file into an option layer.
 * settle_configuration is the entry point: it checks the --config and --no-config choices, finds
 * the current directory and picks a start directory from the run's stdin name or single target. It
 * then loads the named file, or walks upward from the start directory looking for .kelvarine.toml,
 * .quindle.toml and then the tool.kelvarine table of pyproject.toml. load_configuration reads the
 * file behind size and file-kind guards, parses it, descends to the table and passes each entry to
 * load_entry, which matches the key against the option schema and turns the value into layer
 * fields or parsed options. A file the search finds through a symbolic link must resolve inside
 * the checkout, or inside the directory it was found in.
 */
#include "cli/config.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "base/file_read.hpp"
#include "base/paths.hpp"
#include "cli/settings.hpp"

namespace kelvarine {
namespace {

// The search also reads pyproject.toml, but only its tool.kelvarine table. A missing or entry-less
// table lets the upward search go on.
constexpr std::string_view kPyproject = "pyproject.toml";
constexpr std::string_view kPyprojectTable = "tool.kelvarine";

// Every user-facing error in this file goes through here as an invalid-option failure carrying the
// given text.
Failure<FormatError> refuse(std::string text) { return fail(FormatError::invalid_option(std::move(text))); }

// For key "indent" and tail "must be a boolean" this gives "configuration key `indent` in
// <displayed path> must be a boolean".
std::string key_message(std::string_view key, std::string_view path, std::string_view tail) {
    return "configuration key `" + std::string(key) + "` in " + display_path(path) + " " + std::string(tail);
}

// Far beyond any real configuration; a file that large is refused rather
// than read into memory.
constexpr std::size_t kMaxConfigurationBytes = std::size_t{8} << 20;

// stat follows links, so a link to a directory counts as a directory, and a missing path gives
// false.
bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file the kernel makes up as it is read (/proc, /sys): its status says it
// is a regular file, but what it yields is the state of a process or of the
// system (/proc/self/environ holds the environment, tokens included).
bool is_kernel_made_file(int fd) {
#ifdef __linux__
    // The filesystem type is read from the open descriptor, not the path, so the file judged is
    // the one that will be read. On other systems no file is refused here.
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    return info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC;
#else
    (void)fd;
    return false;
#endif
}

// The whole file, which must be a regular file once links are followed; the
// reason why not as the text shown after "configuration {path}: ". Opened
// without waiting (a FIFO has no writer to wait for), checked on the
// descriptor, and refused past the size cap.
Result<std::string, std::string> read_configuration_file(const std::string& path) {
    // Open failures become user text. A directory is reported with the EISDIR message, and any
    // other non-regular file with a fixed phrase. Missing and Io fall through to the message for
    // their saved errno.
    auto file = open_regular_file(path);
    if (!file) {
        const FileReadError& error = file.error();
        switch (error.failure) {
            case FileReadFailure::NotRegular:
                if (is_directory(path)) return fail(io_error_display(io_error_from_errno(EISDIR)));
                return fail(std::string("not a regular file"));
            case FileReadFailure::TooLarge:
                return fail(io_error_display(io_error_from_errno(EFBIG)));
            case FileReadFailure::Missing:
            case FileReadFailure::Io:
                break;
        }
        return fail(io_error_display(io_error_from_errno(error.code)));
    }
    // The kernel-made check needs the descriptor, so it can only run after a successful open.
    if (is_kernel_made_file(file->fd)) return fail(std::string("not a regular file"));
    auto bytes = read_opened_file(*file, kMaxConfigurationBytes);
    if (!bytes) {
        // A file that passed the open but exceeds the cap while being read is reported with EFBIG,
        // the same as an oversized file at open.
        const int code = bytes.error().failure == FileReadFailure::TooLarge ? EFBIG : bytes.error().code;
        return fail(io_error_display(io_error_from_errno(code)));
    }
    return std::move(*bytes);
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// With a null buffer, realpath allocates the result; it is copied out and then freed. The result
// is none when any component fails to resolve, for example a missing file.
std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// A relative path is joined to the given directory; an absolute one is returned as it is.
std::string absolute_from(const std::string& path, const std::string& current_directory) {
    if (path_is_absolute(path)) return path;
    return join_path(current_directory, path);
}

// The configuration file's directory, "." when the path has no directory part.
std::string configuration_directory(const std::string& path) {
    // For "cfg/a.toml" this gives "cfg"; for "a.toml", whose parent is empty, it gives ".".
    std::optional<std::string_view> parent = parent_path(path);
    if (!parent || parent->empty()) return ".";
    return std::string(*parent);
}

// The strings of an array value that must hold non-empty strings.
Result<std::vector<std::string>, FormatError> string_array(const TomlValue& value, std::string_view key,
                                                           const std::string& path, std::string_view empty_word) {
    // The first non-string or empty string refuses the whole array. An empty array yields an empty
    // vector, which callers treat as setting nothing.
    const TomlArray* array = value.as_array();
    if (array == nullptr) return refuse(key_message(key, path, "must be an array of strings"));
    std::vector<std::string> items;
    for (const TomlValue& item : array->items) {
        const std::string* text = item.as_string();
        if (text == nullptr) return refuse(key_message(key, path, "must contain strings"));
        if (text->empty()) return refuse(key_message(key, path, "must not contain empty " + std::string(empty_word)));
        items.push_back(*text);
    }
    return items;
}

// Parsing may succeed yet produce no option, and then nothing is pushed. The caller decides
// has_entries.
Status<FormatError> add_define_text(const std::string& text, ConfigurationLayer& result) {
    auto parsed = parse_setting_value(OptionId::Define, std::string_view(text));
    if (!parsed) return fail(std::move(parsed.error()));
    if (parsed.value()) result.layer.options.push_back(ParsedOption{std::move(*parsed.value()), OptionId::Define});
    return Ok{};
}

Status<FormatError> load_mode(const TomlValue& value, const std::string& path, ConfigurationLayer& result) {
    const std::string* text = value.as_string();
    if (text == nullptr) return refuse("configuration key `mode` in " + display_path(path) + " must be a string");
    // Underscores are turned into dashes so that `a_b` and `a-b` pick the same mode row. The
    // unknown-value message still quotes the text as written.
    std::string mode_text = *text;
    for (char& byte : mode_text) {
        if (byte == '_') byte = '-';
    }
    const OptionSchemaRow* row = find_configuration_option("mode", mode_text);
    if (row == nullptr) {
        return refuse("configuration key `mode` in " + display_path(path) + " has unknown value `" + *text + "`");
    }
    // A mode row carries no value text, so it is parsed with none.
    auto parsed = parse_setting_value(row->id, std::nullopt);
    if (!parsed) return fail(std::move(parsed.error()));
    if (parsed.value()) result.layer.options.push_back(ParsedOption{std::move(*parsed.value()), row->id});
    result.has_entries = true;
    return Ok{};
}

// A key that no row accepts. One that is no option at all names the file, which
// the user may not know was read (it was found above the start directory).
FormatError unknown_key_error(const std::string& key, const std::string& path) {
    // The singular key gets its own message pointing to the plural array key, rather than the
    // generic unknown-key text.
    if (key == "context-path") {
        return FormatError::invalid_option(
            "configuration key `context-path` is not supported; use `context-paths = [\"...\"]`");
    }
    // Command-line-only options are named as such, except Help and Version, which fall through to
    // the generic "is not a known option" message with the file path.
    const OptionSchemaRow* row = find_option_row(key);
    if (row != nullptr && row->config_key_kind == ConfigKeyKind::CommandLineOnly && row->id != OptionId::Help &&
        row->id != OptionId::Version) {
        return FormatError::invalid_option("configuration key `" + key + "` is a command-line workflow option");
    }
    return FormatError::invalid_option(key_message(key, path, "is not a known option"));
}

Status<FormatError> load_entry(const std::string& key, const TomlValue& value, const std::string& path,
                               ConfigurationLayer& result) {
    // Mode is handled first because its row is chosen by the value, not by the key.
    if (key == "mode") return load_mode(value, path, result);
    const OptionSchemaRow* row = find_configuration_option(key, std::nullopt);
    if (row == nullptr) return fail(unknown_key_error(key, path));

    OptionLayer& layer = result.layer;
    // Each context path is stored with the configuration file's directory as its base, not the
    // current directory.
    if (row->id == OptionId::ContextPath) {
        auto items = string_array(value, key, path, "paths");
        if (!items) return fail(std::move(items.error()));
        // An empty array leaves the layer and has_entries untouched, so in pyproject.toml it alone
        // does not stop the upward search.
        if (items->empty()) return Ok{};
        if (!layer.context_paths) layer.context_paths.emplace();
        const std::string base = configuration_directory(path);
        for (std::string& item : items.value()) layer.context_paths->push_back(ContextPath{std::move(item), base});
        result.has_entries = true;
        return Ok{};
    }
    // Exclude items go through push_exclude, while ExtendExclude items are appended to their own
    // list as they are.
    if (row->id == OptionId::Exclude || row->id == OptionId::ExtendExclude) {
        auto items = string_array(value, key, path, "patterns");
        if (!items) return fail(std::move(items.error()));
        if (items->empty()) return Ok{};
        for (std::string& item : items.value()) {
            if (row->id == OptionId::Exclude) {
                push_exclude(layer, std::move(item));
            } else {
                layer.extend_exclude.push_back(std::move(item));
            }
        }
        result.has_entries = true;
        return Ok{};
    }
    // Only true is recorded. false is accepted but leaves the field unset rather than False, and
    // has_entries unchanged.
    if (row->id == OptionId::NoSubmodules) {
        const bool* flag = value.as_bool();
        if (flag == nullptr) return fail(configuration_bool(key, path));
        if (*flag) {
            layer.no_submodules = TriState::True;
            result.has_entries = true;
        }
        return Ok{};
    }
    // A single string counts as an entry even if its parse fails, in which case the whole load
    // fails anyway.
    if (row->id == OptionId::Define) {
        if (const std::string* text = value.as_string()) {
            result.has_entries = true;
            return add_define_text(*text, result);
        }
        const TomlArray* array = value.as_array();
        if (array == nullptr) return refuse(key_message(key, path, "must be a string or array of strings"));
        // Every item is type-checked before any is parsed, so a non-string anywhere refuses the
        // key before any define is added.
        for (const TomlValue& item : array->items) {
            if (item.as_string() == nullptr) return refuse(key_message(key, path, "must contain strings"));
        }
        for (const TomlValue& item : array->items) {
            if (auto added = add_define_text(*item.as_string(), result); !added) return added;
        }
        if (!array->items.empty()) result.has_entries = true;
        return Ok{};
    }
    // The input format is not stored as a parsed option; it sets force_free_input to True or False
    // directly.
    if (row->id == OptionId::InputFormat) {
        auto text = configuration_scalar_text(value, key, path, row->value_kind);
        if (!text) return fail(std::move(text.error()));
        auto free = parse_input_format(text.value());
        if (!free) return fail(std::move(free.error()));
        layer.force_free_input = free.value() ? TriState::True : TriState::False;
        result.has_entries = true;
        return Ok{};
    }
    // The output format is only validated here: nothing is stored in the layer, yet the key still
    // counts as an entry.
    if (row->id == OptionId::OutputFormat) {
        auto text = configuration_scalar_text(value, key, path, row->value_kind);
        if (!text) return fail(std::move(text.error()));
        if (auto checked = parse_output_format(text.value()); !checked) return checked;
        result.has_entries = true;
        return Ok{};
    }
    // Every other option arrives as scalar text and goes through the same parser as its
    // command-line form.
    auto text = configuration_scalar_text(value, key, path, row->value_kind);
    if (!text) return fail(std::move(text.error()));
    auto parsed = parse_setting_value(row->id, std::string_view(text.value()));
    if (!parsed) return fail(std::move(parsed.error()));
    if (parsed.value()) layer.options.push_back(ParsedOption{std::move(*parsed.value()), row->id});
    result.has_entries = true;
    return Ok{};
}

// The table named by the dotted `table_name`; none when a step is missing or
// not a table before the last one.
Result<const TomlTable*, FormatError> descend(const TomlTable& root, std::string_view table_name,
                                              const std::string& path) {
    // For "tool.kelvarine", a missing or non-table "tool" gives none, and a missing "kelvarine"
    // gives none. A "kelvarine" present but not a table is an error, because only the last step is
    // refused.
    const TomlTable* table = &root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = table_name.find('.', start);
        const bool last = dot == std::string_view::npos;
        const std::string_view step = table_name.substr(start, last ? std::string_view::npos : dot - start);
        const TomlValue* value = table->find(step);
        if (value == nullptr) return static_cast<const TomlTable*>(nullptr);
        const TomlTable* next = value->as_table();
        if (last) {
            if (next == nullptr) return refuse("configuration " + display_path(path) + " must contain a TOML table");
            return next;
        }
        if (next == nullptr) return static_cast<const TomlTable*>(nullptr);
        table = next;
        start = dot + 1;
    }
}

}  // namespace

// Used by other code checking boolean keys, so its message matches the rest of this file.
FormatError configuration_bool(std::string_view key, std::string_view path) {
    return FormatError::invalid_option(key_message(key, path, "must be a boolean"));
}

// The schema is scanned in order and the first match wins. CommandLineOnly rows never match, and
// ModeValue rows match only the key "mode" together with an equal mode value.
const OptionSchemaRow* find_configuration_option(std::string_view key, std::optional<std::string_view> mode_text) {
    for (const OptionSchemaRow& row : option_schema()) {
        switch (row.config_key_kind) {
            case ConfigKeyKind::CommandLineOnly:
                break;
            case ConfigKeyKind::NameOrAlias:
                if (row.name == key) return &row;
                for (std::string_view alias : row.aliases) {
                    if (alias == key) return &row;
                }
                break;
            case ConfigKeyKind::KeyList:
                for (std::string_view accepted : row.config_keys) {
                    if (accepted == key) return &row;
                }
                break;
            case ConfigKeyKind::ModeValue:
                if (key == "mode" && mode_text && *mode_text == row.mode_value) return &row;
                break;
        }
    }
    return nullptr;
}

// A string is returned as is, and an integer as decimal text, with negatives refused. A boolean
// becomes "1"/"0", "default"/"none" or "true"/"false" depending on the kind, and any other TOML
// type is refused.
Result<std::string, FormatError> configuration_scalar_text(const TomlValue& value, std::string_view key,
                                                           std::string_view path, ValueKind kind) {
    if (const std::string* text = value.as_string()) return *text;
    if (const std::int64_t* number = value.as_integer()) {
        if (*number < 0) return refuse(key_message(key, path, "must be non-negative"));
        return std::to_string(*number);
    }
    if (const bool* flag = value.as_bool()) {
        switch (kind) {
            case ValueKind::CountOrBool:
            case ValueKind::WhitespaceLevel:
                return std::string(*flag ? "1" : "0");
            case ValueKind::ContinuationIndent:
                return std::string(*flag ? "default" : "none");
            case ValueKind::Flag:
            case ValueKind::Bool:
            case ValueKind::OptionalBool:
            case ValueKind::Count:
            case ValueKind::IndentWidth:
            case ValueKind::StartIndent:
            case ValueKind::ContainsIndent:
            case ValueKind::CaseName:
            case ValueKind::StandardName:
            case ValueKind::BlankLineCap:
            case ValueKind::RefactorEnd:
            case ValueKind::Text:
            case ValueKind::Path:
            case ValueKind::InputFormat:
            case ValueKind::OutputFormat:
                break;
        }
        return std::string(*flag ? "true" : "false");
    }
    return refuse(key_message(key, path, "must be a string, integer, or boolean"));
}

Result<ConfigurationLayer, FormatError> load_configuration(const std::string& path,
                                                           std::optional<std::string_view> table_name) {
    // Read failures and TOML parse failures share the prefix "configuration <path>: ".
    auto bytes = read_configuration_file(path);
    if (!bytes) return refuse("configuration " + display_path(path) + ": " + bytes.error());
    auto document = parse_toml(bytes.value());
    if (!document) return refuse("configuration " + display_path(path) + ": " + document.error());

    const TomlTable* table = &document.value();
    if (table_name) {
        auto found = descend(document.value(), *table_name, path);
        if (!found) return fail(std::move(found.error()));
        // An absent table is not an error: the result is an empty layer with has_entries false.
        if (found.value() == nullptr) return ConfigurationLayer{};
        table = found.value();
    }

    ConfigurationLayer result;
    for (const TomlEntry& entry : table->entries) {
        // Keys are normalized before lookup, so the unknown-key message shows the normalized form.
        // The first failing entry stops the load.
        if (auto loaded = load_entry(normalize_option_key(entry.key), entry.value, path, result); !loaded) {
            return fail(std::move(loaded.error()));
        }
    }
    return result;
}

// With a stdin name, the start is the directory of its resolved path. When the file itself does
// not resolve, its parent is resolved and the name rejoined, and the current directory is used
// when no parent is left.
std::string configuration_start_directory(const RunOptions& options, const std::string& current_directory) {
    if (options.stdin_filename) {
        const std::string path = absolute_from(*options.stdin_filename, current_directory);
        std::string resolved = path;
        if (std::optional<std::string> real = real_path(path)) {
            resolved = std::move(*real);
        } else {
            std::optional<std::string_view> name = path_file_name(path);
            std::optional<std::string_view> parent = parent_path(path);
            if (name && parent) {
                if (std::optional<std::string> real_parent = real_path(std::string(*parent))) {
                    resolved = join_path(*real_parent, *name);
                }
            }
        }
        std::optional<std::string_view> parent = parent_path(resolved);
        if (!parent || parent->empty()) return current_directory;
        return std::string(*parent);
    }
    // For a single target, a directory is used as the start even with the all flags. Otherwise the
    // all flags, or a target that is neither directory nor regular file, fall back to the current
    // directory.
    if (options.targets.size() == 1) {
        const std::string path = absolute_from(options.targets.front(), current_directory);
        if (is_directory(path)) return path;
        if (options.all || options.all_files) return current_directory;
        if (is_regular_file(path)) {
            std::optional<std::string_view> parent = parent_path(path);
            if (!parent || parent->empty()) return current_directory;
            return std::string(*parent);
        }
    }
    return current_directory;
}

namespace {

Result<std::string, FormatError> current_directory_or_error(const std::optional<std::string>& current_directory) {
    if (current_directory) return *current_directory;
    // The buffer starts at PATH_MAX and doubles on ERANGE. Each failure with a size already above
    // 1 MiB is refused, so with a 4096 start the largest buffer tried is 2 MiB.
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // getcwd writes a NUL-terminated string into the larger buffer, so the string is cut
            // to that length.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() > (1U << 20)) {
            return refuse("cannot determine current directory: " + io_error_display(io_error_from_errno(errno)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// An explicit --config file named pyproject.toml is read from its tool.kelvarine table; any other
// name is read from its top level.
std::optional<std::string_view> table_for(std::string_view path) {
    std::optional<std::string_view> name = path_file_name(path);
    if (name && *name == kPyproject) return kPyprojectTable;
    return std::nullopt;
}

// A configuration file that the search found as a symbolic link must lead to
// a file inside the checkout that holds the directory it was found in, or,
// outside any checkout, inside that directory: a checkout must not make a run
// read a file elsewhere (a key file, the environment under /proc) and print
// what it makes of it.
Status<FormatError> check_found_link(const std::string& candidate, const std::string& directory,
                                     const CheckoutTopFn& checkout_top) {
    struct stat info {};
    // lstat does not follow links, so only a path that is itself a symbolic link is checked; plain
    // files pass at once.
    if (::lstat(candidate.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return Ok{};
    // The bound is the checkout top when the callback gives one, otherwise the resolved search
    // directory. If either the bound or the link target fails to resolve, the file is refused.
    std::optional<std::string> bound = checkout_top ? checkout_top(directory) : std::nullopt;
    if (!bound) bound = real_path(directory);
    const std::optional<std::string> target = real_path(candidate);
    if (bound && target && path_lies_under(*target, *bound)) return Ok{};
    return refuse("configuration " + display_path(candidate) + ": a symbolic link to a file outside " +
                  display_path(bound.value_or(directory)));
}

// The first configuration found from `start` upward; an empty layer when none.
Result<OptionLayer, FormatError> discover_configuration(const std::string& start, const CheckoutTopFn& checkout_top) {
    // Fold "." and ".." first: walking up "/p/../other" by dropping components
    // would pass through /p and pick up another project's configuration.
    std::string directory = normalize_path(start);
    for (;;) {
        // The two dotted names are tried in this order. The first regular file found is returned
        // even when it sets nothing, which ends the search.
        for (std::string_view whole : {std::string_view(".kelvarine.toml"), std::string_view(".quindle.toml")}) {
            const std::string candidate = join_path(directory, whole);
            if (!is_regular_file(candidate)) continue;
            auto inside = check_found_link(candidate, directory, checkout_top);
            if (!inside) return fail(inside.error());
            auto loaded = load_configuration(candidate, std::nullopt);
            if (!loaded) return fail(std::move(loaded.error()));
            return std::move(loaded->layer);
        }
        const std::string pyproject = join_path(directory, kPyproject);
        // pyproject.toml stops the search only when its table set something. Otherwise the walk
        // moves to the parent and ends with an empty layer once no parent is left.
        if (is_regular_file(pyproject)) {
            auto inside = check_found_link(pyproject, directory, checkout_top);
            if (!inside) return fail(inside.error());
            auto loaded = load_configuration(pyproject, kPyprojectTable);
            if (!loaded) return fail(std::move(loaded.error()));
            if (loaded->has_entries) return std::move(loaded->layer);
        }
        std::optional<std::string_view> parent = parent_path(directory);
        if (!parent || parent->empty()) return OptionLayer{};
        directory = std::string(*parent);
    }
}

}  // namespace

Result<OptionLayer, FormatError> settle_configuration(const ConfigurationChoice& choice, const RunOptions& options,
                                                      const std::optional<std::string>& current_directory,
                                                      const CheckoutTopFn& checkout_top) {
    std::optional<std::string> config_path;
    // Every --config value is checked. An empty one or one starting with '-' is refused as a
    // missing path, and a second value is refused.
    for (const std::string& value : choice.config_values) {
        if (value.empty() || value[0] == '-') return refuse("--config requires a path");
        if (config_path) return refuse("--config may be specified only once");
        config_path = value;
    }
    if (config_path && choice.no_config) return refuse("--config cannot be combined with --no-config");
    // --no-config alone returns an empty layer before the current directory is ever looked up.
    if (choice.no_config) return OptionLayer{};

    auto cwd = current_directory_or_error(current_directory);
    if (!cwd) return fail(std::move(cwd.error()));
    const std::string start = configuration_start_directory(options, cwd.value());

    if (config_path) {
        // A relative --config path is joined to the start directory, not to the current directory.
        const std::string path = path_is_absolute(*config_path) ? *config_path : join_path(start, *config_path);
        auto loaded = load_configuration(path, table_for(path));
        if (!loaded) return fail(std::move(loaded.error()));
        return std::move(loaded->layer);
    }
    return discover_configuration(start, checkout_top);
}

}  // namespace kelvarine

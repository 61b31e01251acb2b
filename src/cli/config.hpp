// Configuration files: which one a run uses (named by --config, ignored with
// --no-config, or found by walking up from a start directory) and how one is
// read into an OptionLayer. Relies on the TOML adapter, the option schema and
// the value parsers. Every refusal is a FormatError with the user-facing text;
// at most one file is read, and a refused file yields no layer at all. A
// configuration must be a regular file (not a device, FIFO or /proc entry),
// and one the search finds must not be a link out of its checkout; no
// refusal quotes the file beyond the key at fault and the values it checks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "cli/draft.hpp"
#include "cli/options.hpp"
#include "cli/toml.hpp"

namespace kelvarine {

// One configuration file as read.
struct ConfigurationLayer {
    OptionLayer layer;
    bool has_entries = false;  // at least one entry took effect
};

// Reads and checks the file at `path`, which must be a regular file once its
// links are followed ("configuration {path}: not a regular file"); with
// `table_name` ("tool.kelvarine") only that dotted table is read, and a
// missing table gives an empty layer.
Result<ConfigurationLayer, FormatError> load_configuration(const std::string& path,
                                                           std::optional<std::string_view> table_name);

// The first schema row that accepts the normalised `key`; for the key "mode"
// the row whose mode text equals `mode_text` ("_" already turned into "-").
const OptionSchemaRow* find_configuration_option(std::string_view key, std::optional<std::string_view> mode_text);

// A scalar as option text: a string unchanged, a non-negative integer in
// decimal, a boolean as the row's value kind spells it.
Result<std::string, FormatError> configuration_scalar_text(const TomlValue& value, std::string_view key,
                                                           std::string_view path, ValueKind kind);

// "configuration key `{key}` in {path} must be a boolean".
FormatError configuration_bool(std::string_view key, std::string_view path);

// What the command line says about the configuration file.
struct ConfigurationChoice {
    std::vector<std::string> config_values;  // "--config" values in argument order
    bool no_config = false;
};

// The canonical top of the Git checkout that holds a directory; none outside
// any checkout (or when that cannot be learnt).
using CheckoutTopFn = std::function<std::optional<std::string>(const std::string& directory)>;

// The configuration layer of a run: empty with --no-config, the named file
// with --config (a relative path taken against the start directory), else the
// first file found from the start directory upward. A file found that is a
// symbolic link must lead inside the checkout that `checkout_top` gives for
// its directory, or inside that directory when there is none (or no
// function): "configuration {path}: a symbolic link to a file outside {top}".
// `current_directory` replaces the process's current directory when given
// (absolute).
Result<OptionLayer, FormatError> settle_configuration(const ConfigurationChoice& choice, const RunOptions& options,
                                                      const std::optional<std::string>& current_directory,
                                                      const CheckoutTopFn& checkout_top = {});

// The directory the search starts from: that of the --stdin-filename file, a
// single target directory or a single file's directory, else `current_directory`.
std::string configuration_start_directory(const RunOptions& options, const std::string& current_directory);

}  // namespace kelvarine

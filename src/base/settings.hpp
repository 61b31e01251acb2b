// The `Settings` record: every formatting option as one plain field, with
// its defaults, and the enumerations it holds. Read by every subsystem (often
// by many workers at once, so only through const references); written only by
// `apply_setting` of the command line and by copies made with
// `clone_settings`. Includes nothing else of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine {

// What formatting does. The two canonicalize modes make no whitespace edits
// in the line rules.
enum class FormatMode : std::uint8_t {
    IndentOnly = 0,
    NormalizeOnly = 1,
    CanonicalizeOnly = 2,
    CanonicalizeAndIndent = 3,
    Full = 4,
};

// Case of recognised keywords; value texts "lower", "upper", "preserve".
enum class KeywordCase : std::uint8_t {
    Lower = 0,
    Upper = 1,
    Preserve = 2,
};

// The newest syntax that formatting may introduce; value texts "f95",
// "f2003", "f2008", "f2018", "f2023".
enum class TargetStandard : std::uint8_t {
    F95 = 0,
    F2003 = 1,
    F2008 = 2,
    F2018 = 3,
    F2023 = 4,
};

// One macro definition, from a NAME or NAME=VALUE text.
struct Define {
    std::string name;                  // never empty
    std::optional<std::string> value;  // absent without "="; may be empty ("N=")

    bool operator==(const Define&) const = default;
};

// Every formatting option as one field, named after the option. Widths,
// levels and lengths are byte columns. A plain value: copying it copies the
// define list too.
struct Settings {
    std::uint64_t indent = 3;               // global indentation width
    bool indent_enabled = true;             // "none" / "-i-" clears it
    std::uint64_t start_indent = 0;         // starting indentation
    bool start_indent_auto = false;         // starting indentation taken from the source
    std::uint64_t max_indent = 100;         // 0 = unlimited
    std::uint64_t indent_continuation = 3;  // continuation indentation
    bool continuation_enabled = true;       // "none" / "-" clears it
    std::uint64_t indent_contains = 3;      // indentation after CONTAINS
    bool indent_contains_restart = false;   // the value "restart" of indent-contains

    // Construct widths; `indent` n sets them (case and entry to n - n/2).
    std::uint64_t indent_associate = 3;
    std::uint64_t indent_block = 3;
    std::uint64_t indent_case = 2;
    std::uint64_t indent_changeteam = 3;
    std::uint64_t indent_critical = 3;
    std::uint64_t indent_do = 3;
    std::uint64_t indent_entry = 2;
    std::uint64_t indent_enum = 3;
    std::uint64_t indent_forall = 3;
    std::uint64_t indent_if = 3;
    std::uint64_t indent_interface = 3;
    std::uint64_t indent_module = 3;
    std::uint64_t indent_procedure = 3;
    std::uint64_t indent_select = 3;
    std::uint64_t indent_type = 3;
    std::uint64_t indent_where = 3;

    std::uint64_t align_paren = 0;        // non-zero: align continuations at parentheses
    std::uint64_t reduce_whitespace = 0;  // non-zero: reduce redundant whitespace
    bool indent_ampersand = false;        // indent leading continuation ampersands
    bool label_left = true;               // statement labels from the first column
    bool include_left = false;            // INCLUDE at the starting indent
    bool openmp = true;                   // "!$" lines are indented as code
    bool refactor_end = false;            // complete END definition statements
    bool refactor_end_upcase = false;     // completed END words in upper case
    bool align_declarations = true;
    bool align_comments = false;
    FormatMode mode = FormatMode::Full;
    TargetStandard target_standard = TargetStandard::F2003;
    bool wrap = true;
    bool rewrap = false;
    std::uint64_t line_length = 120;  // wrapping budget in bytes
    bool uppercase_single_l = false;
    KeywordCase keyword_case = KeywordCase::Lower;
    bool openmp_case = true;
    bool relational_symbols = true;
    bool array_brackets = true;
    bool modernize_decls = false;
    bool compact_multiplicative = true;
    bool join_goto = true;
    bool split_compound_keywords = true;
    bool strip_empty_args = true;
    bool remove_redundant_parens = true;
    bool normalize_semicolons = true;
    bool remove_terminal_return = true;
    bool program_unit_spacing = true;
    std::optional<std::uint64_t> max_blank_lines = 2;  // absent ("preserve"): no cap
    bool delimiter_spacing = true;
    bool comment_spacing = true;
    bool continuation_markers = true;
    std::vector<Define> define;  // macro definitions, in the order applied

    bool operator==(const Settings&) const = default;
};

// An independent copy (the define list copied too). Cannot fail.
Settings clone_settings(const Settings& settings);

// "indent-only", "normalize-only", "canonicalize-only",
// "canonicalize-and-indent" or "full".
std::string_view format_mode_name(FormatMode mode);

}  // namespace kelvarine

/*
 * Holds one constexpr table describing every option, with the lookups built on it. Small constexpr
 * builders make each row from defaults and then patch in help text, aliases, configuration keys,
 * the first-pass mark or the long-name flag, so each table entry reads as one line. An id-to-row
 * index is computed at compile time. static_asserts check that each OptionId has one row, that
 * names and aliases are distinct and that help texts come in pairs. Name lookups scan the table in
 * order and compare normalised keys byte for byte, and the help text is rendered once from the
 * rows that carry a synopsis.
 */
#include "cli/options.hpp"

#include <array>
#include <cassert>

#include "base/ascii.hpp"

namespace kelvarine {
namespace {

// Extra long names, found by lookup exactly like the row's own name; each one is also covered by
// the uniqueness check below.
constexpr std::string_view kReduceWhitespaceAliases[] = {"ws-remred"};
constexpr std::string_view kModernizeDeclsAliases[] = {"modernize-declarations"};
constexpr std::string_view kRefactorEndAliases[] = {"refactor-procedures"};
// Configuration keys for KeyList rows: only these keys, not the row's name, set the option from a
// file. They are not command-line aliases, and row_matches and the uniqueness check never look at
// them.
constexpr std::string_view kContextPathKeys[] = {"context-paths"};
constexpr std::string_view kDefineKeys[] = {"define", "defines"};

// Row builders, so that the table below reads one option per line.
constexpr OptionSchemaRow keyed(std::string_view name, ValueKind kind, OptionId id) {
    // Default row: settable from configuration by its name or alias, no help text, not first-pass,
    // reachable as a long option. The positional fields follow the member order of
    // OptionSchemaRow, so any reordering there must be mirrored here and in the two builders
    // below.
    return OptionSchemaRow{name, {}, ConfigKeyKind::NameOrAlias, {}, {}, std::nullopt, std::nullopt,
                           false, true, kind, id};
}

// Same as keyed, except that no configuration key can set the option.
constexpr OptionSchemaRow cli_only(std::string_view name, ValueKind kind, OptionId id) {
    return OptionSchemaRow{name, {}, ConfigKeyKind::CommandLineOnly, {}, {}, std::nullopt, std::nullopt,
                           false, true, kind, id};
}

// A mode row is a flag whose configuration form is the key mode with the row's own name as its
// value, so mode_value is the name itself, e.g. "full" for the full row.
constexpr OptionSchemaRow mode_row(std::string_view name, OptionId id) {
    return OptionSchemaRow{name, {}, ConfigKeyKind::ModeValue, {}, name, std::nullopt, std::nullopt,
                           false, true, ValueKind::Flag, id};
}

// Each patcher takes the row by value and returns the changed copy, so they nest inside constexpr
// initialisers. with_help always sets both texts at once, which keeps them paired.
constexpr OptionSchemaRow with_help(OptionSchemaRow row, std::string_view synopsis,
                                    std::string_view description) {
    row.synopsis = synopsis;
    row.description = description;
    return row;
}

constexpr OptionSchemaRow with_aliases(OptionSchemaRow row, std::span<const std::string_view> aliases) {
    row.aliases = aliases;
    return row;
}

constexpr OptionSchemaRow with_keys(OptionSchemaRow row, std::span<const std::string_view> keys) {
    // Switching the key kind also means the row's own name stops being a configuration key.
    row.config_key_kind = ConfigKeyKind::KeyList;
    row.config_keys = keys;
    return row;
}

constexpr OptionSchemaRow first_pass(OptionSchemaRow row) {
    // Marks a configuration entry to be applied before all others when layer_settings builds the
    // settings.
    row.first_pass = true;
    return row;
}

constexpr OptionSchemaRow literal_only(OptionSchemaRow row) {
    // Leaves the row out of find_long_option. Help and version are then matched only as the
    // literal words of the command-line parser.
    row.long_name = false;
    return row;
}

using V = ValueKind;
using O = OptionId;

// Table order is the order of the help text.
constexpr std::array<OptionSchemaRow, kOptionCount> kSchema = {{
    first_pass(with_help(keyed("indent", V::IndentWidth, O::Indent), "-i<n>, -i-, --indent=<n|none>",
                         "global indentation (default 3)")),
    with_help(keyed("start-indent", V::StartIndent, O::StartIndent), "-I<n|a>, --start-indent=<n|a>",
              "starting indentation"),
    keyed("indent-contains", V::ContainsIndent, O::IndentContains),
    keyed("indent-associate", V::Count, O::IndentAssociate),
    keyed("indent-block", V::Count, O::IndentBlock),
    keyed("indent-case", V::Count, O::IndentCase),
    keyed("indent-changeteam", V::Count, O::IndentChangeteam),
    keyed("indent-critical", V::Count, O::IndentCritical),
    keyed("indent-do", V::Count, O::IndentDo),
    keyed("indent-entry", V::Count, O::IndentEntry),
    keyed("indent-enum", V::Count, O::IndentEnum),
    keyed("indent-forall", V::Count, O::IndentForall),
    keyed("indent-if", V::Count, O::IndentIf),
    keyed("indent-interface", V::Count, O::IndentInterface),
    keyed("indent-module", V::Count, O::IndentModule),
    keyed("indent-procedure", V::Count, O::IndentProcedure),
    keyed("indent-select", V::Count, O::IndentSelect),
    keyed("indent-type", V::Count, O::IndentType),
    keyed("indent-where", V::Count, O::IndentWhere),
    with_help(keyed("include-left", V::Bool, O::IncludeLeft), "--include-left=<BOOL>",
              "put INCLUDE at the starting indent"),
    keyed("label-left", V::Bool, O::LabelLeft),
    with_help(keyed("max-indent", V::Count, O::MaxIndent), "-M<n>, --max-indent=<n>",
              "maximum indentation (0 = unlimited)"),
    keyed("openmp", V::Bool, O::OpenMp),
    with_help(keyed("indent-ampersand", V::OptionalBool, O::IndentAmpersand),
              "-K, --indent-ampersand[=<BOOL>]", "indent leading continuation ampersands"),
    with_help(keyed("indent-continuation", V::ContinuationIndent, O::IndentContinuation),
              "-k<n>, --indent-continuation=<n>", "continuation indentation"),
    with_help(keyed("align-paren", V::CountOrBool, O::AlignParen), "--align-paren[=<n|BOOL>]",
              "align continuation lines at parentheses"),
    with_help(with_aliases(keyed("reduce-whitespace", V::WhitespaceLevel, O::ReduceWhitespace),
                           kReduceWhitespaceAliases),
              "--reduce-whitespace[=<n|BOOL>]", "reduce redundant whitespace"),
    with_help(keyed("align-declarations", V::Bool, O::AlignDeclarations), "--align-declarations=<BOOL>",
              "shrink space to align `::` blocks (default 1)"),
    with_help(keyed("align-comments", V::Bool, O::AlignComments), "--align-comments=<BOOL>",
              "shrink space to align trailing comment blocks (default 0)"),
    with_help(cli_only("last-indent", V::Flag, O::LastIndent), "--last-indent, -lastindent",
              "print final indentation instead of source"),
    with_help(cli_only("last-usable", V::Flag, O::LastUsable), "--last-usable, -lastusable",
              "print final usable indentation instead of source"),
    with_help(cli_only("all", V::Flag, O::All), "<paths>, --all [directory]",
              "format explicit files or all tracked sources recursively"),
    with_help(cli_only("all-files", V::Flag, O::AllFiles), "--all-files [directory]",
              "format this checkout's tracked sources; submodules are context only"),
    with_help(keyed("no-submodules", V::OptionalBool, O::NoSubmodules), "--no-submodules[=<BOOL>]",
              "omit submodule sources from targets and project context"),
    with_help(with_keys(keyed("context-path", V::Path, O::ContextPath), kContextPathKeys),
              "--context-path=<directory>", "limit project context to sources beneath DIRECTORY; repeatable"),
    with_help(cli_only("project-context", V::Path, O::ProjectContext), "--project-context=<directory>",
              "override stdin project context with the Git checkout containing DIRECTORY"),
    with_help(cli_only("stdin-filename", V::Path, O::StdinFilename), "--stdin-filename=<file>",
              "treat stdin as the current contents of FILE"),
    with_help(cli_only("stdin", V::Flag, O::Stdin), "--stdin", "read source from stdin (default without paths)"),
    with_help(cli_only("stdout", V::Flag, O::Stdout), "--stdout", "write one file's result to stdout"),
    with_help(cli_only("isolated", V::Flag, O::Isolated), "--isolated",
              "do not scan repository sources for case resolution"),
    with_help(cli_only("check", V::Flag, O::Check), "--check", "exit 1 if selected files would change"),
    with_help(cli_only("diff", V::Flag, O::Diff), "--diff", "print unified diffs and exit 1 if changed"),
    with_help(cli_only("show-files", V::Flag, O::ShowFiles), "--show-files",
              "print selected files without formatting"),
    with_help(cli_only("query-format", V::Flag, O::QueryFormat), "--query-format",
              "print free/fixed for each input and exit"),
    with_help(keyed("exclude", V::Text, O::Exclude), "--exclude=<glob>",
              "exclude tracked sources from selection and project scanning (repeatable)"),
    with_help(keyed("extend-exclude", V::Text, O::ExtendExclude), "--extend-exclude=<glob>",
              "add to the exclusions instead of replacing them (repeatable)"),
    with_help(mode_row("indent-only", O::IndentOnly), "--indent-only", "quindle-compatible indentation only"),
    with_help(mode_row("full", O::Full), "--full", "full formatting: normalization and wrapping (default)"),
    with_help(mode_row("normalize-only", O::NormalizeOnly), "--normalize-only",
              "normalization without structural layout"),
    with_help(mode_row("canonicalize-only", O::CanonicalizeOnly), "--canonicalize-only",
              "canonical spelling without whitespace or structural layout"),
    with_help(mode_row("canonicalize-and-indent", O::CanonicalizeAndIndent), "--canonicalize-and-indent",
              "canonical spelling followed by quindle-compatible indentation"),
    with_help(keyed("wrap", V::OptionalBool, O::Wrap), "--wrap[=<BOOL>], --no-wrap[=<BOOL>]",
              "reflow over-long statements (full mode)"),
    keyed("no-wrap", V::OptionalBool, O::NoWrap),
    with_help(keyed("rewrap", V::OptionalBool, O::Rewrap), "--rewrap[=<BOOL>]",
              "repack eligible authored continuations (full mode)"),
    with_help(keyed("line-length", V::Count, O::LineLength), "--line-length=<n>", "wrapping budget (default 120)"),
    with_help(keyed("target-standard", V::StandardName, O::TargetStandard),
              "--target-standard=<f95|f2003|f2008|f2018|f2023>",
              "cap syntax introduced by formatting (default f2003)"),
    with_help(keyed("uppercase-single-l", V::OptionalBool, O::UppercaseSingleL), "--uppercase-single-l[=<BOOL>]",
              "uppercase a lone `l` used as a name"),
    with_help(with_keys(keyed("define", V::Text, O::Define), kDefineKeys), "-D NAME[=VALUE], --define=...",
              "define a macro name (repeatable)"),
    with_help(keyed("keyword-case", V::CaseName, O::KeywordCase), "--keyword-case=<lower|upper|preserve>",
              "recognized keyword case (default lower)"),
    with_help(keyed("openmp-case", V::Bool, O::OpenMpCase), "--openmp-case=<BOOL>",
              "uppercase reserved OpenMP directives (default true)"),
    with_help(keyed("relational-symbols", V::Bool, O::RelationalSymbols), "--relational-symbols=<BOOL>",
              "rewrite `.eq.` and friends as `==` (default true)"),
    with_help(keyed("array-brackets", V::Bool, O::ArrayBrackets), "--array-brackets=<BOOL>",
              "rewrite `(/ ... /)` as `[ ... ]` (default true)"),
    with_help(with_aliases(keyed("modernize-decls", V::OptionalBool, O::ModernizeDecls), kModernizeDeclsAliases),
              "--modernize-decls[=<BOOL>]", "insert `::` in legacy declarations (default false)"),
    with_help(keyed("compact-multiplicative", V::Bool, O::CompactMultiplicative),
              "--compact-multiplicative=<BOOL>", "no spaces around binary `*`, `/`, `**` (default true)"),
    with_help(keyed("join-goto", V::Bool, O::JoinGoto), "--join-goto=<BOOL>",
              "write `go to` as `goto` (default true)"),
    with_help(keyed("split-compound-keywords", V::Bool, O::SplitCompoundKeywords),
              "--split-compound-keywords=<BOOL>", "write `endif` as `end if` (default true)"),
    with_help(keyed("strip-empty-args", V::Bool, O::StripEmptyArgs), "--strip-empty-args=<BOOL>",
              "strip empty SUBROUTINE definition arg lists (default true)"),
    with_help(keyed("remove-redundant-parens", V::Bool, O::RemoveRedundantParens),
              "--remove-redundant-parens=<BOOL>", "remove redundant parentheses (default true)"),
    with_help(keyed("normalize-semicolons", V::Bool, O::NormalizeSemicolons), "--normalize-semicolons=<BOOL>",
              "drop redundant statement separators (default true)"),
    with_help(keyed("remove-terminal-return", V::Bool, O::RemoveTerminalReturn),
              "--remove-terminal-return=<BOOL>", "remove terminal procedure RETURN (default true)"),
    with_help(keyed("program-unit-spacing", V::Bool, O::ProgramUnitSpacing), "--program-unit-spacing=<BOOL>",
              "canonical blank lines around program units (default true)"),
    with_help(keyed("max-blank-lines", V::BlankLineCap, O::MaxBlankLines), "--max-blank-lines=<n|preserve>",
              "blank-line cap (default 2)"),
    with_help(keyed("delimiter-spacing", V::Bool, O::DelimiterSpacing), "--delimiter-spacing=<BOOL>",
              "normalize spaces after delimiters (default true)"),
    with_help(keyed("comment-spacing", V::Bool, O::CommentSpacing), "--comment-spacing=<BOOL>",
              "normalize the gap before a trailing `!` (default true)"),
    with_help(keyed("continuation-markers", V::Bool, O::ContinuationMarkers), "--continuation-markers=<BOOL>",
              "normalize continuation markers and OpenMP sentinels (default true)"),
    with_help(with_aliases(keyed("refactor-end", V::RefactorEnd, O::RefactorEnd), kRefactorEndAliases),
              "-Rr, -RR, --refactor-end[=<BOOL>|upcase]", "complete END definition statements"),
    keyed("input-format", V::InputFormat, O::InputFormat),
    keyed("output-format", V::OutputFormat, O::OutputFormat),
    with_help(cli_only("config", V::Path, O::Config), "--config=<path>",
              "use a project TOML configuration explicitly"),
    with_help(cli_only("no-config", V::Flag, O::NoConfig), "--no-config", "ignore project TOML configuration"),
    literal_only(with_help(cli_only("help", V::Flag, O::Help), "-h, --help", "show this help")),
    literal_only(with_help(cli_only("version", V::Flag, O::Version), "-v, --version", "show version")),
}};

// Row index of each OptionId, so that lookups by id need no search.
constexpr std::array<std::size_t, kOptionCount> make_row_index() {
    // Every slot starts at kOptionCount, one past the table, so an id without a row would point
    // outside it; the static_assert below rules that case out.
    std::array<std::size_t, kOptionCount> index{};
    for (std::size_t& slot : index) slot = kOptionCount;
    for (std::size_t row = 0; row < kSchema.size(); ++row) {
        // A later row with the same id would overwrite this slot, another case the check below
        // excludes.
        index[static_cast<std::size_t>(kSchema[row].id)] = row;
    }
    return index;
}

constexpr std::array<std::size_t, kOptionCount> kRowOfId = make_row_index();

constexpr bool every_id_has_one_row() {
    std::array<int, kOptionCount> seen{};
    // With 82 rows and 82 ids, every count being 1 means rows and ids pair one to one.
    for (const OptionSchemaRow& row : kSchema) ++seen[static_cast<std::size_t>(row.id)];
    for (int count : seen) {
        if (count != 1) return false;
    }
    return true;
}
static_assert(every_id_has_one_row(), "each OptionId needs exactly one schema row");

constexpr bool names_are_unique() {
    // Room for all 82 names plus eight aliases; the table uses three aliases.
    std::array<std::string_view, kOptionCount + 8> all{};
    std::size_t count = 0;
    for (const OptionSchemaRow& row : kSchema) {
        all[count++] = row.name;
        for (std::string_view alias : row.aliases) all[count++] = alias;
    }
    // Pairwise comparison of every name and alias, run only during constant evaluation.
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (all[i] == all[j]) return false;
        }
    }
    return true;
}
static_assert(names_are_unique(), "option names and aliases must be unique");

constexpr bool help_texts_are_paired() {
    for (const OptionSchemaRow& row : kSchema) {
        // Both present or both absent, which lets make_help_text dereference the description
        // whenever a synopsis exists.
        if (row.synopsis.has_value() != row.description.has_value()) return false;
    }
    return true;
}
static_assert(help_texts_are_paired(), "a synopsis needs a description and only then");

constexpr bool row_matches(const OptionSchemaRow& row, std::string_view key) {
    // Exact byte comparison, so callers must pass a key already run through normalize_option_key.
    if (row.name == key) return true;
    for (std::string_view alias : row.aliases) {
        if (alias == key) return true;
    }
    return false;
}

// Synopses shorter than this share their line with the description.
constexpr std::size_t kSynopsisColumn = 38;

std::string make_help_text() {
    std::string text = "Usage: kelvarine [OPTIONS] [PATH ...]\n\nFree-form Fortran formatter.\n";
    for (const OptionSchemaRow& row : kSchema) {
        // Rows without a synopsis, such as the construct widths, are kept out of the help text.
        if (!row.synopsis) continue;
        const std::string_view synopsis = *row.synopsis;
        text += "  ";
        text += synopsis;
        // A short synopsis is padded on its own line: "--stdin" (7 bytes) gets 38 − 7 + 1 = 32
        // spaces. A synopsis of 38 bytes or more ends its line, and the description goes on the
        // next line after 42 spaces.
        if (synopsis.size() < kSynopsisColumn) {
            text.append(kSynopsisColumn - synopsis.size() + 1, ' ');
        } else {
            text += '\n';
            text.append(42, ' ');
        }
        text += *row.description;
        text += '\n';
    }
    // No final newline; run_entry appends one when printing.
    text +=
        "  Query modes cannot be combined with path-update, --check, or --diff.\n"
        "Automatic fixed/free input detection is enabled by default; use -ifree or\n"
        "--input-format=free to force free-form input. Fixed-form output remains unsupported.\n"
        "A single directory PATH behaves like --all-files DIR.";
    return text;
}

}  // namespace

// The span views the static table, so it stays valid for the whole process.
std::span<const OptionSchemaRow> option_schema() { return kSchema; }

const OptionSchemaRow& option_row(OptionId id) {
    const std::size_t slot = static_cast<std::size_t>(id);
    // The assert guards debug builds against a cast value outside the enum; kRowOfId then maps the
    // id to its row without a search.
    assert(slot < kOptionCount);
    return kSchema[kRowOfId[slot]];
}

const OptionSchemaRow* find_option_row(std::string_view normalized_key) {
    // Linear scan in table order; because names and aliases are unique, at most one row can match.
    for (const OptionSchemaRow& row : kSchema) {
        if (row_matches(row, normalized_key)) return &row;
    }
    return nullptr;
}

const OptionSchemaRow* find_long_option(std::string_view normalized_key) {
    for (const OptionSchemaRow& row : kSchema) {
        // Same scan, but it skips help and version, so --help and --version are left to the
        // literal matcher.
        if (row.long_name && row_matches(row, normalized_key)) return &row;
    }
    return nullptr;
}

std::string normalize_option_key(std::string_view key) {
    // ASCII letters are lowered first, then underscores become hyphens, e.g. "Line_Length" gives
    // "line-length".
    std::string out = fold_ascii(key);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

const std::string& build_help_text() {
    // A function-local static is initialised once, thread-safely, on the first call, and the
    // returned reference stays valid for the whole process.
    static const std::string text = make_help_text();
    return text;
}

}  // namespace kelvarine

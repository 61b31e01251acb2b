// The option schema: one static table of the 82 options of the kelvarine
// command, with their long names, aliases, value forms, configuration keys
// and help texts; the key normalisation shared by the command-line parser and
// the configuration reader; the help and version texts. Everything here is
// constant and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvarine {

// How an option can be set from a configuration file.
enum class ConfigKeyKind : std::uint8_t {
    CommandLineOnly = 0,  // no configuration key
    NameOrAlias = 1,      // the row's name or one of its aliases
    KeyList = 2,          // only the keys of the row's key list
    ModeValue = 3,        // the key "mode" with the row's mode text as value
};

// How an option takes its value on the command line, and how a TOML boolean
// in a configuration file becomes option text.
enum class ValueKind : std::uint8_t {
    Flag = 0,
    Bool = 1,
    OptionalBool = 2,
    Count = 3,
    CountOrBool = 4,
    IndentWidth = 5,
    StartIndent = 6,
    ContainsIndent = 7,
    ContinuationIndent = 8,
    WhitespaceLevel = 9,
    CaseName = 10,
    StandardName = 11,
    BlankLineCap = 12,
    RefactorEnd = 13,
    Text = 14,
    Path = 15,
    InputFormat = 16,
    OutputFormat = 17,
};

// The identity of an option. The first sixteen are the construct widths, and
// their value is also the construct index that a construct-width setting
// carries (associate 0 ... where 15).
enum class OptionId : std::uint8_t {
    IndentAssociate = 0,
    IndentBlock = 1,
    IndentCase = 2,
    IndentChangeteam = 3,
    IndentCritical = 4,
    IndentDo = 5,
    IndentEntry = 6,
    IndentEnum = 7,
    IndentForall = 8,
    IndentIf = 9,
    IndentInterface = 10,
    IndentModule = 11,
    IndentProcedure = 12,
    IndentSelect = 13,
    IndentType = 14,
    IndentWhere = 15,
    Config,
    NoConfig,
    Indent,
    StartIndent,
    IndentContains,
    IncludeLeft,
    LabelLeft,
    MaxIndent,
    OpenMp,
    IndentAmpersand,
    IndentContinuation,
    AlignParen,
    ReduceWhitespace,
    AlignDeclarations,
    AlignComments,
    LastIndent,
    LastUsable,
    All,
    AllFiles,
    NoSubmodules,
    ContextPath,
    ProjectContext,
    StdinFilename,
    Stdin,
    Stdout,
    Isolated,
    Check,
    Diff,
    ShowFiles,
    QueryFormat,
    Exclude,
    ExtendExclude,
    IndentOnly,
    Full,
    NormalizeOnly,
    CanonicalizeOnly,
    CanonicalizeAndIndent,
    Wrap,
    NoWrap,
    Rewrap,
    LineLength,
    TargetStandard,
    UppercaseSingleL,
    Define,
    KeywordCase,
    OpenMpCase,
    RelationalSymbols,
    ArrayBrackets,
    ModernizeDecls,
    CompactMultiplicative,
    JoinGoto,
    SplitCompoundKeywords,
    StripEmptyArgs,
    RemoveRedundantParens,
    NormalizeSemicolons,
    RemoveTerminalReturn,
    ProgramUnitSpacing,
    MaxBlankLines,
    DelimiterSpacing,
    CommentSpacing,
    ContinuationMarkers,
    RefactorEnd,
    InputFormat,
    OutputFormat,
    Help,
    Version,
};

inline constexpr std::size_t kOptionCount = 82;
inline constexpr std::size_t kConstructCount = 16;
static_assert(static_cast<std::size_t>(OptionId::Version) + 1 == kOptionCount);

// True for the sixteen construct-width options `indent-associate` to
// `indent-where`; their OptionId value is the construct index.
constexpr bool is_construct_width(OptionId id) {
    return static_cast<std::size_t>(id) < kConstructCount;
}

// One option of the schema.
struct OptionSchemaRow {
    std::string_view name;                          // long name without dashes, lower case with hyphens
    std::span<const std::string_view> aliases;      // further long names (at most one in this table)
    ConfigKeyKind config_key_kind;
    std::span<const std::string_view> config_keys;  // KeyList only: the accepted configuration keys
    std::string_view mode_value;                    // ModeValue only: the value of key "mode"
    std::optional<std::string_view> synopsis;       // absent: the row is not in the help text
    std::optional<std::string_view> description;    // present exactly when the synopsis is
    bool first_pass;                                // configuration entry applied before all others
    bool long_name;                                 // false: reachable only through literal forms
    ValueKind value_kind;
    OptionId id;
};

// The 82 rows, in table order (which is the order of the help text).
std::span<const OptionSchemaRow> option_schema();

// The row of an option; every OptionId has exactly one.
const OptionSchemaRow& option_row(OptionId id);

// The row whose name or alias equals the normalised key byte for byte, or
// null. `find_option_row` looks at every row; `find_long_option` skips the
// rows without a long name (`help`, `version`), as the long-option parser and
// the single-dash check must.
const OptionSchemaRow* find_option_row(std::string_view normalized_key);
const OptionSchemaRow* find_long_option(std::string_view normalized_key);

// A copy of the key with "_" turned into "-" and ASCII upper-case letters
// into lower case; every other byte (non-ASCII too) is copied unchanged.
std::string normalize_option_key(std::string_view key);

// The help text, without a final newline (the printer adds it). Built on the
// first call and kept for the rest of the process.
const std::string& build_help_text();

inline constexpr std::string_view kVersionText = "kelvarine 0.1.5";

}  // namespace kelvarine

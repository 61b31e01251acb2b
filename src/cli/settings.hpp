// Setting values: parsed option values (`SettingValue`) and `apply_setting`,
// the only writer of a `Settings` (base/settings), which never fails; and the
// value parsers shared by the command line and the configuration reader,
// which return values or `FormatError`s and touch no `Settings`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "cli/options.hpp"

namespace kelvarine {

// The value texts, in enumeration order.
inline constexpr std::string_view kKeywordCaseTexts[] = {"lower", "upper", "preserve"};
inline constexpr std::string_view kTargetStandardTexts[] = {"f95", "f2003", "f2008", "f2018", "f2023"};

// The width field of construct `index` (0 associate ... 15 where, the
// construct's OptionId); the index must be below kConstructCount.
std::uint64_t construct_width(const Settings& settings, std::uint8_t index);
std::uint64_t& construct_width(Settings& settings, std::uint8_t index);

// The alternatives of a parsed option value, in their declared order.
namespace setting {
struct IndentNone {
    bool operator==(const IndentNone&) const = default;
};
struct IndentWidth {
    std::uint64_t value;
    bool operator==(const IndentWidth&) const = default;
};
struct StartIndentAuto {
    bool operator==(const StartIndentAuto&) const = default;
};
struct StartIndent {
    std::uint64_t value;
    bool operator==(const StartIndent&) const = default;
};
struct ContainsRestart {
    bool operator==(const ContainsRestart&) const = default;
};
struct ContainsWidth {
    std::uint64_t value;
    bool operator==(const ContainsWidth&) const = default;
};
struct ConstructWidth {
    std::uint8_t index;  // construct index 0-15, the option's OptionId
    std::uint64_t value;
    bool operator==(const ConstructWidth&) const = default;
};
struct IncludeLeft {
    bool value;
    bool operator==(const IncludeLeft&) const = default;
};
struct LabelLeft {
    bool value;
    bool operator==(const LabelLeft&) const = default;
};
struct MaxIndent {
    std::uint64_t value;
    bool operator==(const MaxIndent&) const = default;
};
struct OpenMp {
    bool value;
    bool operator==(const OpenMp&) const = default;
};
struct IndentAmpersand {
    bool value;
    bool operator==(const IndentAmpersand&) const = default;
};
struct ContinuationNone {
    bool operator==(const ContinuationNone&) const = default;
};
struct ContinuationDefault {
    bool operator==(const ContinuationDefault&) const = default;
};
struct ContinuationWidth {
    std::uint64_t value;
    bool operator==(const ContinuationWidth&) const = default;
};
struct AlignParen {
    std::uint64_t value;
    bool operator==(const AlignParen&) const = default;
};
struct ReduceWhitespace {
    std::uint64_t value;
    bool operator==(const ReduceWhitespace&) const = default;
};
struct AlignDeclarations {
    bool value;
    bool operator==(const AlignDeclarations&) const = default;
};
struct AlignComments {
    bool value;
    bool operator==(const AlignComments&) const = default;
};
struct Mode {
    FormatMode value;
    bool operator==(const Mode&) const = default;
};
struct Wrap {
    bool value;
    bool operator==(const Wrap&) const = default;
};
struct Rewrap {
    bool value;
    bool operator==(const Rewrap&) const = default;
};
struct LineLength {
    std::uint64_t value;
    bool operator==(const LineLength&) const = default;
};
struct Standard {
    TargetStandard value;
    bool operator==(const Standard&) const = default;
};
struct UppercaseSingleL {
    bool value;
    bool operator==(const UppercaseSingleL&) const = default;
};
struct AddDefine {
    Define value;
    bool operator==(const AddDefine&) const = default;
};
struct Case {
    KeywordCase value;
    bool operator==(const Case&) const = default;
};
struct OpenMpCase {
    bool value;
    bool operator==(const OpenMpCase&) const = default;
};
struct RelationalSymbols {
    bool value;
    bool operator==(const RelationalSymbols&) const = default;
};
struct ArrayBrackets {
    bool value;
    bool operator==(const ArrayBrackets&) const = default;
};
struct ModernizeDecls {
    bool value;
    bool operator==(const ModernizeDecls&) const = default;
};
struct CompactMultiplicative {
    bool value;
    bool operator==(const CompactMultiplicative&) const = default;
};
struct JoinGoto {
    bool value;
    bool operator==(const JoinGoto&) const = default;
};
struct SplitCompoundKeywords {
    bool value;
    bool operator==(const SplitCompoundKeywords&) const = default;
};
struct StripEmptyArgs {
    bool value;
    bool operator==(const StripEmptyArgs&) const = default;
};
struct RemoveRedundantParens {
    bool value;
    bool operator==(const RemoveRedundantParens&) const = default;
};
struct NormalizeSemicolons {
    bool value;
    bool operator==(const NormalizeSemicolons&) const = default;
};
struct RemoveTerminalReturn {
    bool value;
    bool operator==(const RemoveTerminalReturn&) const = default;
};
struct ProgramUnitSpacing {
    bool value;
    bool operator==(const ProgramUnitSpacing&) const = default;
};
struct MaxBlankLines {
    std::optional<std::uint64_t> value;  // absent: "preserve", no cap
    bool operator==(const MaxBlankLines&) const = default;
};
struct DelimiterSpacing {
    bool value;
    bool operator==(const DelimiterSpacing&) const = default;
};
struct CommentSpacing {
    bool value;
    bool operator==(const CommentSpacing&) const = default;
};
struct ContinuationMarkers {
    bool value;
    bool operator==(const ContinuationMarkers&) const = default;
};
struct RefactorEnd {
    bool on;
    bool upcase;
    bool operator==(const RefactorEnd&) const = default;
};
}  // namespace setting

// One parsed option value: 44 alternatives.
using SettingValue = std::variant<
    setting::IndentNone, setting::IndentWidth, setting::StartIndentAuto, setting::StartIndent,
    setting::ContainsRestart, setting::ContainsWidth, setting::ConstructWidth, setting::IncludeLeft,
    setting::LabelLeft, setting::MaxIndent, setting::OpenMp, setting::IndentAmpersand,
    setting::ContinuationNone, setting::ContinuationDefault, setting::ContinuationWidth,
    setting::AlignParen, setting::ReduceWhitespace, setting::AlignDeclarations,
    setting::AlignComments, setting::Mode, setting::Wrap, setting::Rewrap, setting::LineLength,
    setting::Standard, setting::UppercaseSingleL, setting::AddDefine, setting::Case,
    setting::OpenMpCase, setting::RelationalSymbols, setting::ArrayBrackets,
    setting::ModernizeDecls, setting::CompactMultiplicative, setting::JoinGoto,
    setting::SplitCompoundKeywords, setting::StripEmptyArgs, setting::RemoveRedundantParens,
    setting::NormalizeSemicolons, setting::RemoveTerminalReturn, setting::ProgramUnitSpacing,
    setting::MaxBlankLines, setting::DelimiterSpacing, setting::CommentSpacing,
    setting::ContinuationMarkers, setting::RefactorEnd>;
static_assert(std::variant_size_v<SettingValue> == 44);

// One parsed setting as the command line and the configuration reader keep
// it, with the option it came from (to find its schema row again).
struct ParsedOption {
    SettingValue value;
    OptionId option;

    bool operator==(const ParsedOption&) const = default;
};

// Writes one value into the settings; later applications overwrite earlier
// ones field by field. Never fails.
void apply_setting(const SettingValue& value, Settings& settings);

// The value of option `option` from its optional text: a SettingValue,
// nothing (the option is no formatting setting, or an empty define name), or
// an invalid-option error.
Result<std::optional<SettingValue>, FormatError> parse_setting_value(
    OptionId option, std::optional<std::string_view> value);

// The text, or "missing option value" when absent.
Result<std::string_view, FormatError> require_option_value(std::optional<std::string_view> value);
// "1"/"true"/"yes" and "0"/"false"/"no", lower case only.
Result<bool, FormatError> parse_bool(std::string_view text);
// Absent gives true; otherwise parse_bool.
Result<bool, FormatError> parse_optional_bool(std::optional<std::string_view> text);
// Absent or "true" gives 1, "false" gives 0, otherwise parse_non_negative.
Result<std::uint64_t, FormatError> parse_count_or_bool(std::optional<std::string_view> text);
// A signed 64-bit decimal with optional sign, 0 or more.
Result<std::uint64_t, FormatError> parse_non_negative(std::string_view text);
Result<TargetStandard, FormatError> parse_target_standard(std::string_view text);
Result<KeywordCase, FormatError> parse_keyword_case(std::string_view text);
// NAME or NAME=VALUE, split at the first "="; an empty name gives nothing.
std::optional<Define> parse_define(std::string_view text);
// true: force free-form input ("free"); false: detect ("auto"); any letter case.
Result<bool, FormatError> parse_input_format(std::string_view text);
// "free" and "same" (any letter case) are accepted and change nothing.
Status<FormatError> parse_output_format(std::string_view text);
// The values joined with ", ".
std::string join_allowed_values(std::span<const std::string_view> values);

}  // namespace kelvarine

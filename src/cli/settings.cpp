/*
 * Turns option text into typed setting values and writes those values into a Settings record.
 * parse_setting_value sends each formatting OptionId to a small parser that yields a SettingValue,
 * or none for workflow ids and for a define with an empty name, or an error. apply_setting writes
 * one value at a time, so a later value overwrites an earlier one, except defines, which
 * accumulate. The text parsers for booleans, counts, enumerations, defines and input or output
 * forms are also called by the long and short option code. Construct widths live in separate
 * fields and are reached by index through a pointer-to-member table.
 */
#include "cli/settings.hpp"

#include <cassert>
#include <limits>
#include <utility>

#include "base/ascii.hpp"
#include "base/overloaded.hpp"

namespace kelvarine {
namespace {

using ParseResult = Result<std::optional<SettingValue>, FormatError>;

// some wraps a parsed value. nothing marks valid input that sets no setting, which the callers
// skip without error.
ParseResult some(SettingValue value) { return std::optional<SettingValue>(std::move(value)); }
ParseResult nothing() { return std::optional<SettingValue>(); }

// Example: option "keyword-case", value "x" and allowed {a, b} give "--keyword-case has invalid
// value `x`; allowed values: a, b".
FormatError invalid_enumeration(std::string_view option, std::string_view value,
                                std::span<const std::string_view> allowed) {
    std::string text = "--";
    text += option;
    text += " has invalid value `";
    text += value;
    text += "`; allowed values: ";
    text += join_allowed_values(allowed);
    return FormatError::invalid_option(std::move(text));
}

// A required count, wrapped into a setting by `make`.
template <class Make>
ParseResult required_count(std::optional<std::string_view> value, Make make) {
    // A missing value fails with "missing option value" before any count is parsed.
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    auto count = parse_non_negative(*text);
    if (!count) return fail(std::move(count).error());
    return some(make(*count));
}

// Requires a value and accepts only parse_bool's words. Alternative is the setting type built from
// the result.
template <class Alternative>
ParseResult required_bool(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    auto flag = parse_bool(*text);
    if (!flag) return fail(std::move(flag).error());
    return some(Alternative{*flag});
}

// An absent value means true, so a bare option turns the setting on; a present value must be a
// parse_bool word.
template <class Alternative>
ParseResult optional_bool(std::optional<std::string_view> value) {
    auto flag = parse_optional_bool(value);
    if (!flag) return fail(std::move(flag).error());
    return some(Alternative{*flag});
}

// Absent or "true" gives 1 and "false" gives 0. Anything else must be a count, so "3" gives 3.
template <class Alternative>
ParseResult count_or_bool(std::optional<std::string_view> value) {
    auto count = parse_count_or_bool(value);
    if (!count) return fail(std::move(count).error());
    return some(Alternative{*count});
}

ParseResult parse_indent(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    // An exact, case-sensitive "none" switches indentation off. Any other text must be a count,
    // which becomes IndentWidth.
    if (*text == "none") return some(setting::IndentNone{});
    auto count = parse_non_negative(*text);
    if (!count) return fail(std::move(count).error());
    return some(setting::IndentWidth{*count});
}

ParseResult parse_start_indent(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    // Compared with equals_folded, unlike the exact matches elsewhere in this file. A count
    // becomes StartIndent, which also turns auto off when applied.
    if (equals_folded(*text, "a") || equals_folded(*text, "auto")) {
        return some(setting::StartIndentAuto{});
    }
    auto count = parse_non_negative(*text);
    if (!count) return fail(std::move(count).error());
    return some(setting::StartIndent{*count});
}

ParseResult parse_indent_contains(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    // Only the exact word "restart" selects a restart; every other text must be a width.
    if (*text == "restart") return some(setting::ContainsRestart{});
    auto count = parse_non_negative(*text);
    if (!count) return fail(std::move(count).error());
    return some(setting::ContainsWidth{*count});
}

ParseResult parse_indent_continuation(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    // Each choice has two spellings. "none" or "-" disables continuation indent. "default" or "d"
    // re-enables it and keeps whatever width is stored.
    if (*text == "none" || *text == "-") return some(setting::ContinuationNone{});
    if (*text == "default" || *text == "d") return some(setting::ContinuationDefault{});
    auto count = parse_non_negative(*text);
    if (!count) return fail(std::move(count).error());
    return some(setting::ContinuationWidth{*count});
}

ParseResult parse_max_blank_lines(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    // "preserve" stores an empty cap, which is distinct from a cap of 0.
    if (*text == "preserve") return some(setting::MaxBlankLines{std::nullopt});
    auto count = parse_non_negative(*text);
    if (!count) return fail(std::move(count).error());
    return some(setting::MaxBlankLines{*count});
}

// Inverts the flag: a bare option or "true" stores Wrap false, and "false" stores Wrap true.
ParseResult parse_no_wrap(std::optional<std::string_view> value) {
    auto flag = parse_optional_bool(value);
    if (!flag) return fail(std::move(flag).error());
    return some(setting::Wrap{!*flag});
}

ParseResult parse_refactor_end(std::optional<std::string_view> value) {
    // Absent means on without upcase, and "upcase" turns both on. Any boolean sets on and clears
    // upcase, so "false" turns the setting fully off.
    if (!value) return some(setting::RefactorEnd{true, false});
    if (*value == "upcase") return some(setting::RefactorEnd{true, true});
    auto flag = parse_bool(*value);
    if (!flag) return fail(std::move(flag).error());
    return some(setting::RefactorEnd{*flag, false});
}

ParseResult parse_standard(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    auto standard = parse_target_standard(*text);
    if (!standard) return fail(std::move(standard).error());
    return some(setting::Standard{*standard});
}

ParseResult parse_case(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    auto keyword_case = parse_keyword_case(*text);
    if (!keyword_case) return fail(std::move(keyword_case).error());
    return some(setting::Case{*keyword_case});
}

ParseResult parse_define_value(std::optional<std::string_view> value) {
    auto text = require_option_value(value);
    if (!text) return fail(std::move(text).error());
    std::optional<Define> define = parse_define(*text);
    // A define with an empty name, such as "=1", yields no setting and no error, so it is dropped
    // silently.
    if (!define) return nothing();
    return some(setting::AddDefine{std::move(*define)});
}

// The width fields in construct-index order (the constructs' OptionId order).
constexpr std::uint64_t Settings::*kConstructWidthFields[kConstructCount] = {
    &Settings::indent_associate, &Settings::indent_block,     &Settings::indent_case,
    &Settings::indent_changeteam, &Settings::indent_critical, &Settings::indent_do,
    &Settings::indent_entry,      &Settings::indent_enum,     &Settings::indent_forall,
    &Settings::indent_if,         &Settings::indent_interface, &Settings::indent_module,
    &Settings::indent_procedure,  &Settings::indent_select,   &Settings::indent_type,
    &Settings::indent_where,
};

// Sets the base width and every construct width to n, then sets case and entry to n - n/2, which
// is half rounded up: n=4 gives 2, n=3 gives 2, n=1 gives 1. It overwrites any construct, contains
// or continuation width applied earlier. It leaves continuation_enabled and
// indent_contains_restart unchanged.
void apply_indent_width(std::uint64_t n, Settings& s) {
    s.indent_enabled = true;
    s.indent = n;
    for (std::uint8_t index = 0; index < kConstructCount; ++index) construct_width(s, index) = n;
    s.indent_case = n - n / 2;
    s.indent_entry = n - n / 2;
    s.indent_contains = n;
    s.indent_continuation = n;
}

}  // namespace

// The index is the construct's OptionId value. The bound is only asserted, so builds without
// assertions do not check it.
std::uint64_t& construct_width(Settings& s, std::uint8_t index) {
    assert(index < kConstructCount);
    return s.*kConstructWidthFields[index];
}

std::uint64_t construct_width(const Settings& settings, std::uint8_t index) {
    assert(index < kConstructCount);
    return settings.*kConstructWidthFields[index];
}

// Each alternative writes only its own fields. StartIndent and ContainsWidth also clear the flags
// that StartIndentAuto and ContainsRestart set. IndentNone and ContinuationNone only clear an
// enabled flag and keep the stored widths, so a later re-enable brings those widths back.
void apply_setting(const SettingValue& value, Settings& s) {
    std::visit(
        Overloaded{
            [&](const setting::IndentNone&) { s.indent_enabled = false; },
            [&](const setting::IndentWidth& v) { apply_indent_width(v.value, s); },
            [&](const setting::StartIndentAuto&) { s.start_indent_auto = true; },
            [&](const setting::StartIndent& v) {
                s.start_indent = v.value;
                s.start_indent_auto = false;
            },
            [&](const setting::ContainsRestart&) { s.indent_contains_restart = true; },
            [&](const setting::ContainsWidth& v) {
                s.indent_contains = v.value;
                s.indent_contains_restart = false;
            },
            [&](const setting::ConstructWidth& v) { construct_width(s, v.index) = v.value; },
            [&](const setting::IncludeLeft& v) { s.include_left = v.value; },
            [&](const setting::LabelLeft& v) { s.label_left = v.value; },
            [&](const setting::MaxIndent& v) { s.max_indent = v.value; },
            [&](const setting::OpenMp& v) { s.openmp = v.value; },
            [&](const setting::IndentAmpersand& v) { s.indent_ampersand = v.value; },
            [&](const setting::ContinuationNone&) { s.continuation_enabled = false; },
            [&](const setting::ContinuationDefault&) { s.continuation_enabled = true; },
            [&](const setting::ContinuationWidth& v) {
                // A width also re-enables continuation indent, undoing an earlier
                // ContinuationNone.
                s.continuation_enabled = true;
                s.indent_continuation = v.value;
            },
            [&](const setting::AlignParen& v) { s.align_paren = v.value; },
            [&](const setting::ReduceWhitespace& v) { s.reduce_whitespace = v.value; },
            [&](const setting::AlignDeclarations& v) { s.align_declarations = v.value; },
            [&](const setting::AlignComments& v) { s.align_comments = v.value; },
            [&](const setting::Mode& v) { s.mode = v.value; },
            [&](const setting::Wrap& v) { s.wrap = v.value; },
            [&](const setting::Rewrap& v) { s.rewrap = v.value; },
            [&](const setting::LineLength& v) { s.line_length = v.value; },
            [&](const setting::Standard& v) { s.target_standard = v.value; },
            [&](const setting::UppercaseSingleL& v) { s.uppercase_single_l = v.value; },
            [&](const setting::AddDefine& v) { s.define.push_back(v.value); },
            [&](const setting::Case& v) { s.keyword_case = v.value; },
            [&](const setting::OpenMpCase& v) { s.openmp_case = v.value; },
            [&](const setting::RelationalSymbols& v) { s.relational_symbols = v.value; },
            [&](const setting::ArrayBrackets& v) { s.array_brackets = v.value; },
            [&](const setting::ModernizeDecls& v) { s.modernize_decls = v.value; },
            [&](const setting::CompactMultiplicative& v) { s.compact_multiplicative = v.value; },
            [&](const setting::JoinGoto& v) { s.join_goto = v.value; },
            [&](const setting::SplitCompoundKeywords& v) { s.split_compound_keywords = v.value; },
            [&](const setting::StripEmptyArgs& v) { s.strip_empty_args = v.value; },
            [&](const setting::RemoveRedundantParens& v) { s.remove_redundant_parens = v.value; },
            [&](const setting::NormalizeSemicolons& v) { s.normalize_semicolons = v.value; },
            [&](const setting::RemoveTerminalReturn& v) { s.remove_terminal_return = v.value; },
            [&](const setting::ProgramUnitSpacing& v) { s.program_unit_spacing = v.value; },
            [&](const setting::MaxBlankLines& v) { s.max_blank_lines = v.value; },
            [&](const setting::DelimiterSpacing& v) { s.delimiter_spacing = v.value; },
            [&](const setting::CommentSpacing& v) { s.comment_spacing = v.value; },
            [&](const setting::ContinuationMarkers& v) { s.continuation_markers = v.value; },
            [&](const setting::RefactorEnd& v) {
                // Both fields are written together, so a plain boolean from parse_refactor_end
                // also clears upcase.
                s.refactor_end = v.on;
                s.refactor_end_upcase = v.upcase;
            },
        },
        value);
}

// Returns none for workflow ids, whose callers handle them elsewhere. The mode options ignore any
// value they are given.
Result<std::optional<SettingValue>, FormatError> parse_setting_value(OptionId option,
                                                                     std::optional<std::string_view> value) {
    switch (option) {
        case OptionId::IndentAssociate:
        case OptionId::IndentBlock:
        case OptionId::IndentCase:
        case OptionId::IndentChangeteam:
        case OptionId::IndentCritical:
        case OptionId::IndentDo:
        case OptionId::IndentEntry:
        case OptionId::IndentEnum:
        case OptionId::IndentForall:
        case OptionId::IndentIf:
        case OptionId::IndentInterface:
        case OptionId::IndentModule:
        case OptionId::IndentProcedure:
        case OptionId::IndentSelect:
        case OptionId::IndentType:
        case OptionId::IndentWhere: {
            // The construct's OptionId value doubles as its index into kConstructWidthFields, so
            // these ids must have values below kConstructCount, in the table's order.
            const auto index = static_cast<std::uint8_t>(option);
            return required_count(value, [index](std::uint64_t n) { return setting::ConstructWidth{index, n}; });
        }
        case OptionId::Indent: return parse_indent(value);
        case OptionId::StartIndent: return parse_start_indent(value);
        case OptionId::IndentContains: return parse_indent_contains(value);
        case OptionId::IndentContinuation: return parse_indent_continuation(value);
        case OptionId::MaxIndent:
            return required_count(value, [](std::uint64_t n) { return setting::MaxIndent{n}; });
        case OptionId::LineLength:
            return required_count(value, [](std::uint64_t n) { return setting::LineLength{n}; });
        case OptionId::AlignParen: return count_or_bool<setting::AlignParen>(value);
        case OptionId::ReduceWhitespace: return count_or_bool<setting::ReduceWhitespace>(value);
        case OptionId::MaxBlankLines: return parse_max_blank_lines(value);
        case OptionId::IncludeLeft: return required_bool<setting::IncludeLeft>(value);
        case OptionId::LabelLeft: return required_bool<setting::LabelLeft>(value);
        case OptionId::OpenMp: return required_bool<setting::OpenMp>(value);
        case OptionId::AlignDeclarations: return required_bool<setting::AlignDeclarations>(value);
        case OptionId::AlignComments: return required_bool<setting::AlignComments>(value);
        case OptionId::OpenMpCase: return required_bool<setting::OpenMpCase>(value);
        case OptionId::RelationalSymbols: return required_bool<setting::RelationalSymbols>(value);
        case OptionId::ArrayBrackets: return required_bool<setting::ArrayBrackets>(value);
        case OptionId::CompactMultiplicative: return required_bool<setting::CompactMultiplicative>(value);
        case OptionId::JoinGoto: return required_bool<setting::JoinGoto>(value);
        case OptionId::SplitCompoundKeywords: return required_bool<setting::SplitCompoundKeywords>(value);
        case OptionId::StripEmptyArgs: return required_bool<setting::StripEmptyArgs>(value);
        case OptionId::RemoveRedundantParens: return required_bool<setting::RemoveRedundantParens>(value);
        case OptionId::NormalizeSemicolons: return required_bool<setting::NormalizeSemicolons>(value);
        case OptionId::RemoveTerminalReturn: return required_bool<setting::RemoveTerminalReturn>(value);
        case OptionId::ProgramUnitSpacing: return required_bool<setting::ProgramUnitSpacing>(value);
        case OptionId::DelimiterSpacing: return required_bool<setting::DelimiterSpacing>(value);
        case OptionId::CommentSpacing: return required_bool<setting::CommentSpacing>(value);
        case OptionId::ContinuationMarkers: return required_bool<setting::ContinuationMarkers>(value);
        case OptionId::IndentAmpersand: return optional_bool<setting::IndentAmpersand>(value);
        case OptionId::Wrap: return optional_bool<setting::Wrap>(value);
        case OptionId::Rewrap: return optional_bool<setting::Rewrap>(value);
        case OptionId::UppercaseSingleL: return optional_bool<setting::UppercaseSingleL>(value);
        case OptionId::ModernizeDecls: return optional_bool<setting::ModernizeDecls>(value);
        case OptionId::NoWrap: return parse_no_wrap(value);
        case OptionId::RefactorEnd: return parse_refactor_end(value);
        // Each mode option stores its mode regardless of value, so whichever mode is applied last
        // wins.
        case OptionId::IndentOnly: return some(setting::Mode{FormatMode::IndentOnly});
        case OptionId::NormalizeOnly: return some(setting::Mode{FormatMode::NormalizeOnly});
        case OptionId::CanonicalizeOnly: return some(setting::Mode{FormatMode::CanonicalizeOnly});
        case OptionId::CanonicalizeAndIndent: return some(setting::Mode{FormatMode::CanonicalizeAndIndent});
        case OptionId::Full: return some(setting::Mode{FormatMode::Full});
        case OptionId::TargetStandard: return parse_standard(value);
        case OptionId::KeywordCase: return parse_case(value);
        case OptionId::Define: return parse_define_value(value);
        case OptionId::Config:
        case OptionId::NoConfig:
        case OptionId::LastIndent:
        case OptionId::LastUsable:
        case OptionId::All:
        case OptionId::AllFiles:
        case OptionId::NoSubmodules:
        case OptionId::ContextPath:
        case OptionId::ProjectContext:
        case OptionId::StdinFilename:
        case OptionId::Stdin:
        case OptionId::Stdout:
        case OptionId::Isolated:
        case OptionId::Check:
        case OptionId::Diff:
        case OptionId::ShowFiles:
        case OptionId::QueryFormat:
        case OptionId::Exclude:
        case OptionId::ExtendExclude:
        case OptionId::InputFormat:
        case OptionId::OutputFormat:
        case OptionId::Help:
        case OptionId::Version: return nothing();
    }
    // Reached only for a value outside the listed enumerators. Builds with assertions stop here;
    // others return none.
    assert(false && "unknown option id");
    return nothing();
}

Result<std::string_view, FormatError> require_option_value(std::optional<std::string_view> value) {
    // The message does not name the option, so the caller's context is what identifies it.
    if (!value) return fail(FormatError::invalid_option("missing option value"));
    return *value;
}

Result<bool, FormatError> parse_bool(std::string_view text) {
    // Matching is exact and case-sensitive, so "True" or "YES" is refused.
    if (text == "1" || text == "true" || text == "yes") return true;
    if (text == "0" || text == "false" || text == "no") return false;
    return fail(FormatError::invalid_option("expected boolean (0/1, true/false, yes/no), got " + std::string(text)));
}

Result<bool, FormatError> parse_optional_bool(std::optional<std::string_view> text) {
    if (!text) return true;
    return parse_bool(*text);
}

Result<std::uint64_t, FormatError> parse_count_or_bool(std::optional<std::string_view> text) {
    if (!text || *text == "true") return std::uint64_t{1};
    if (*text == "false") return std::uint64_t{0};
    return parse_non_negative(*text);
}

// Accepts an optional sign followed by decimal digits only. "+5" gives 5, "-0" and "-000" give 0,
// and "0005" gives 5, while "", "+", "-", " 5" and "5x" are all refused.
Result<std::uint64_t, FormatError> parse_non_negative(std::string_view text) {
    auto refuse = [&] {
        return fail(FormatError::invalid_option("expected non-negative integer, got " + std::string(text)));
    };
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Empty text or a lone sign has no digits.
    if (pos == text.size()) return refuse();
    // Accumulate the magnitude, refusing anything past the signed 64-bit range
    // as soon as it is passed, so that leading zeros of any count are fine.
    constexpr std::uint64_t kMaxMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    std::uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return refuse();
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests whether magnitude*10 + digit would exceed kMaxMagnitude (2^63) without
        // overflowing. "9223372036854775808", which is 2^63, passes here and is refused below; any
        // larger value is refused inside the loop.
        if (magnitude > (kMaxMagnitude - digit) / 10) return refuse();
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // Only negative zero gets through, so "-1" is refused.
        if (magnitude != 0) return refuse();  // below zero (or below the signed range)
        return std::uint64_t{0};
    }
    // Positive results are capped at the signed maximum 2^63 - 1.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return refuse();
    return magnitude;
}

Result<TargetStandard, FormatError> parse_target_standard(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kTargetStandardTexts); ++i) {
        // Position i in kTargetStandardTexts becomes TargetStandard i, so the enum's order must
        // follow the text table's order. Matching is exact.
        if (text == kTargetStandardTexts[i]) return static_cast<TargetStandard>(i);
    }
    return fail(invalid_enumeration("target-standard", text, kTargetStandardTexts));
}

Result<KeywordCase, FormatError> parse_keyword_case(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kKeywordCaseTexts); ++i) {
        // Same rule as parse_target_standard: position i in kKeywordCaseTexts becomes KeywordCase
        // i, so the two orders must agree.
        if (text == kKeywordCaseTexts[i]) return static_cast<KeywordCase>(i);
    }
    return fail(invalid_enumeration("keyword-case", text, kKeywordCaseTexts));
}

std::optional<Define> parse_define(std::string_view text) {
    // Splits at the first '='. "A=B=C" gives name "A" and value "B=C", "A=" gives an empty value,
    // and "A" sets only the name. An empty name, as in "=B", gives none.
    const std::size_t eq = text.find('=');
    Define define;
    if (eq == std::string_view::npos) {
        define.name = std::string(text);
    } else {
        define.name = std::string(text.substr(0, eq));
        define.value = std::string(text.substr(eq + 1));
    }
    if (define.name.empty()) return std::nullopt;
    return define;
}

Result<bool, FormatError> parse_input_format(std::string_view text) {
    // Case-folded, so "FREE" counts as "free". true means free-form input is forced and false
    // means auto. The error message shows the folded text.
    const std::string folded = fold_ascii(text);
    if (folded == "free") return true;
    if (folded == "auto") return false;
    if (folded == "fixed") return fail(FormatError::unsupported("fixed-form input/output is not supported"));
    return fail(FormatError::invalid_option("--input-format=" + folded));
}

Status<FormatError> parse_output_format(std::string_view text) {
    const std::string folded = fold_ascii(text);
    // Only validates: "free" and "same" are accepted alike, and no choice is returned.
    if (folded == "free" || folded == "same") return Ok{};
    if (folded == "fixed") return fail(FormatError::unsupported("fixed-form input/output is not supported"));
    return fail(FormatError::invalid_option("--output-format=" + folded));
}

// Joins the values with ", "; an empty span gives an empty string.
std::string join_allowed_values(std::span<const std::string_view> values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += values[i];
    }
    return out;
}

}  // namespace kelvarine

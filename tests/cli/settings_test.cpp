/*
 * Tests the settings layer of the command line. parse_setting_value and its helper parsers turn
 * option text into SettingValue variants, and apply_setting folds those variants into a Settings
 * struct. The applied helper starts from default Settings and applies values in list order, so
 * where two values touch the same field the later one wins. Parser cases state one of three
 * outcomes through the Expected variant: a value, success with no value, or the exact display text
 * of the error. The helper parsers for integers, booleans, counts, enumerations, defines and
 * input/output formats are also checked on their own.
 */
#include "cli/settings.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

using Expected = std::variant<SettingValue, std::monostate, std::string>;  // value, nothing, error text

// Every construct width field, by its option.
struct ConstructField {
    // The option whose ConstructWidth value targets this field; its numeric value is what
    // ConstructWidth and construct_width take as a uint8_t.
    OptionId id;
    // Pointer to member, so one loop can read or write each width as s.*field.
    std::uint64_t Settings::*field;
};
// Sixteen rows, one per construct width option; the default, IndentWidth and ConstructWidth loops
// check only the rows listed here.
const ConstructField kConstructFields[] = {
    {OptionId::IndentAssociate, &Settings::indent_associate},
    {OptionId::IndentBlock, &Settings::indent_block},
    {OptionId::IndentCase, &Settings::indent_case},
    {OptionId::IndentChangeteam, &Settings::indent_changeteam},
    {OptionId::IndentCritical, &Settings::indent_critical},
    {OptionId::IndentDo, &Settings::indent_do},
    {OptionId::IndentEntry, &Settings::indent_entry},
    {OptionId::IndentEnum, &Settings::indent_enum},
    {OptionId::IndentForall, &Settings::indent_forall},
    {OptionId::IndentIf, &Settings::indent_if},
    {OptionId::IndentInterface, &Settings::indent_interface},
    {OptionId::IndentModule, &Settings::indent_module},
    {OptionId::IndentProcedure, &Settings::indent_procedure},
    {OptionId::IndentSelect, &Settings::indent_select},
    {OptionId::IndentType, &Settings::indent_type},
    {OptionId::IndentWhere, &Settings::indent_where},
};

// Applies each value in list order onto a default Settings; the ordering tests below depend on
// this left-to-right order.
Settings applied(std::initializer_list<SettingValue> values) {
    Settings settings;
    for (const SettingValue& value : values) apply_setting(value, settings);
    return settings;
}

// Compares the full display text, including its kind prefix such as "invalid option: ".
std::string error_text(const FormatError& error) { return format_error_display(error); }

// Pins every default field to a literal, so a changed default fails here even when the derived
// widths still agree.
TEST(SettingsDefaults, MatchTheDocumentedTable) {
    const Settings s;
    EXPECT_EQ(s.indent, 3u);
    EXPECT_TRUE(s.indent_enabled);
    EXPECT_EQ(s.start_indent, 0u);
    EXPECT_FALSE(s.start_indent_auto);
    EXPECT_EQ(s.max_indent, 100u);
    EXPECT_EQ(s.indent_continuation, 3u);
    EXPECT_TRUE(s.continuation_enabled);
    EXPECT_EQ(s.indent_contains, 3u);
    EXPECT_FALSE(s.indent_contains_restart);
    for (const ConstructField& c : kConstructFields) {
        // Case and entry widths are n - n/2 of the indent; with the default 3 that is 3 - 1 = 2,
        // while every other construct width is 3.
        const bool half = c.id == OptionId::IndentCase || c.id == OptionId::IndentEntry;
        EXPECT_EQ(s.*c.field, half ? 2u : 3u) << static_cast<int>(c.id);
    }
    EXPECT_EQ(s.align_paren, 0u);
    EXPECT_EQ(s.reduce_whitespace, 0u);
    EXPECT_FALSE(s.indent_ampersand);
    EXPECT_TRUE(s.label_left);
    EXPECT_FALSE(s.include_left);
    EXPECT_TRUE(s.openmp);
    EXPECT_FALSE(s.refactor_end);
    EXPECT_FALSE(s.refactor_end_upcase);
    EXPECT_TRUE(s.align_declarations);
    EXPECT_FALSE(s.align_comments);
    EXPECT_EQ(s.mode, FormatMode::Full);
    EXPECT_EQ(s.target_standard, TargetStandard::F2003);
    EXPECT_TRUE(s.wrap);
    EXPECT_FALSE(s.rewrap);
    EXPECT_EQ(s.line_length, 120u);
    EXPECT_FALSE(s.uppercase_single_l);
    EXPECT_EQ(s.keyword_case, KeywordCase::Lower);
    EXPECT_TRUE(s.openmp_case);
    EXPECT_TRUE(s.relational_symbols);
    EXPECT_TRUE(s.array_brackets);
    EXPECT_FALSE(s.modernize_decls);
    EXPECT_TRUE(s.compact_multiplicative);
    EXPECT_TRUE(s.join_goto);
    EXPECT_TRUE(s.split_compound_keywords);
    EXPECT_TRUE(s.strip_empty_args);
    EXPECT_TRUE(s.remove_redundant_parens);
    EXPECT_TRUE(s.normalize_semicolons);
    EXPECT_TRUE(s.remove_terminal_return);
    EXPECT_TRUE(s.program_unit_spacing);
    // max_blank_lines is optional; the parse tests show that "preserve" clears it to nullopt.
    EXPECT_EQ(s.max_blank_lines, std::optional<std::uint64_t>(2));
    EXPECT_TRUE(s.delimiter_spacing);
    EXPECT_TRUE(s.comment_spacing);
    EXPECT_TRUE(s.continuation_markers);
    EXPECT_TRUE(s.define.empty());
}

// Applying indent 3 to the defaults must change nothing, so the default construct widths must
// match what IndentWidth derives from 3, case and entry at 2 included.
TEST(SettingsDefaults, ConstructWidthsAreWhatTheDefaultIndentGives) {
    EXPECT_EQ(applied({setting::IndentWidth{3}}), Settings{});
}

TEST(ApplySetting, IndentWidthSetsEveryWidthAndHalvesCaseAndEntry) {
    // IndentWidth sets indent, indent_contains, indent_continuation and all sixteen construct
    // widths in one step.
    const Settings s = applied({setting::IndentWidth{4}});
    EXPECT_EQ(s.indent, 4u);
    EXPECT_EQ(s.indent_contains, 4u);
    EXPECT_EQ(s.indent_continuation, 4u);
    for (const ConstructField& c : kConstructFields) {
        // With n = 4, case and entry get 4 - 4/2 = 2 and the other fourteen widths get 4.
        const bool half = c.id == OptionId::IndentCase || c.id == OptionId::IndentEntry;
        EXPECT_EQ(s.*c.field, half ? 2u : 4u) << static_cast<int>(c.id);
    }
    // Nothing else moves.
    Settings expected;
    expected.indent = 4;
    expected.indent_contains = 4;
    expected.indent_continuation = 4;
    // Copies the construct widths just checked, so the whole-struct comparison below fails only if
    // some other field, such as indent_enabled or start_indent, was touched.
    for (const ConstructField& c : kConstructFields) expected.*c.field = s.*c.field;
    EXPECT_EQ(s, expected);
}

TEST(ApplySetting, CaseAndEntryWidthsAreNMinusHalfOfN) {
    struct Case {
        std::uint64_t n;
        std::uint64_t half;
    };
    // Worked values of n - n/2: 5 gives 5 - 2 = 3 and 1 gives 1 - 0 = 1. For UINT64_MAX the
    // expected value is 2^63; rounding up as (n + 1) / 2 would wrap to 0 there, so this row pins
    // the subtraction form.
    const Case cases[] = {{0, 0}, {1, 1}, {3, 2}, {4, 2}, {5, 3}, {UINT64_MAX, UINT64_MAX - UINT64_MAX / 2}};
    for (const Case& c : cases) {
        const Settings s = applied({setting::IndentWidth{c.n}});
        EXPECT_EQ(s.indent_case, c.half) << c.n;
        EXPECT_EQ(s.indent_entry, c.half) << c.n;
        // Non-halved widths take n unchanged, UINT64_MAX included.
        EXPECT_EQ(s.indent_do, c.n) << c.n;
    }
}

TEST(ApplySetting, OrderDecidesBetweenIndentAndAConstructWidth) {
    // ConstructWidth names its target field by the option's numeric id narrowed to uint8_t.
    const SettingValue do2 = setting::ConstructWidth{static_cast<std::uint8_t>(OptionId::IndentDo), 2};
    // IndentWidth after a construct width overwrites it, so do ends at 4 rather than 2.
    EXPECT_EQ(applied({do2, setting::IndentWidth{4}}).indent_do, 4u);
    EXPECT_EQ(applied({setting::IndentWidth{4}, do2}).indent_do, 2u);
    const SettingValue case7 = setting::ConstructWidth{static_cast<std::uint8_t>(OptionId::IndentCase), 7};
    // IndentWidth{4} after case7 replaces 7 with the derived 4 - 2 = 2; applied the other way
    // round, the explicit 7 survives.
    EXPECT_EQ(applied({case7, setting::IndentWidth{4}}).indent_case, 2u);
    EXPECT_EQ(applied({setting::IndentWidth{4}, case7}).indent_case, 7u);
}

TEST(ApplySetting, ConstructWidthSetsOnlyItsOwnField) {
    for (const ConstructField& c : kConstructFields) {
        // Starting from defaults, only the named field becomes 9; whole-struct equality shows no
        // other width or switch changed.
        const Settings s = applied({setting::ConstructWidth{static_cast<std::uint8_t>(c.id), 9}});
        Settings expected;
        expected.*c.field = 9;
        EXPECT_EQ(s, expected) << static_cast<int>(c.id);
        // construct_width reads the same field back through the same uint8_t id, so setter and
        // getter agree for every row.
        EXPECT_EQ(construct_width(s, static_cast<std::uint8_t>(c.id)), 9u);
    }
}

TEST(ApplySetting, IndentNoneKeepsWidthsAndALaterWidthSwitchesBackOn) {
    // IndentNone only clears indent_enabled and leaves the widths that an earlier IndentWidth set.
    const Settings off = applied({setting::IndentWidth{5}, setting::IndentNone{}});
    EXPECT_FALSE(off.indent_enabled);
    EXPECT_EQ(off.indent, 5u);
    EXPECT_EQ(off.indent_do, 5u);
    // Case is derived from 5 as 5 - 5/2 = 5 - 2 = 3.
    EXPECT_EQ(off.indent_case, 3u);
    // A later IndentWidth switches indentation back on as well as setting widths.
    const Settings on = applied({setting::IndentNone{}, setting::IndentWidth{2}});
    EXPECT_TRUE(on.indent_enabled);
    EXPECT_EQ(on.indent_if, 2u);
}

TEST(ApplySetting, ContinuationSwitchAndWidthAreSeparate) {
    // IndentWidth sets the continuation width but leaves the continuation switch off.
    const Settings s = applied({setting::ContinuationNone{}, setting::IndentWidth{6}});
    EXPECT_FALSE(s.continuation_enabled);
    EXPECT_EQ(s.indent_continuation, 6u);
    // ContinuationDefault turns continuation back on without resetting the width 8 set earlier.
    const Settings back = applied({setting::ContinuationWidth{8}, setting::ContinuationNone{},
                                   setting::ContinuationDefault{}});
    EXPECT_TRUE(back.continuation_enabled);
    EXPECT_EQ(back.indent_continuation, 8u);
    // An explicit continuation width also turns continuation back on.
    EXPECT_TRUE(applied({setting::ContinuationNone{}, setting::ContinuationWidth{1}}).continuation_enabled);
}

TEST(ApplySetting, WidthsClearTheirSpecialValues) {
    // ContainsRestart only raises the switch; the contains width stays at its default 3.
    const Settings restart = applied({setting::ContainsRestart{}});
    EXPECT_TRUE(restart.indent_contains_restart);
    EXPECT_EQ(restart.indent_contains, 3u);
    // A later contains width clears the restart switch.
    const Settings width = applied({setting::ContainsRestart{}, setting::ContainsWidth{1}});
    EXPECT_FALSE(width.indent_contains_restart);
    EXPECT_EQ(width.indent_contains, 1u);
    // indent n leaves the restart switch alone.
    EXPECT_TRUE(applied({setting::ContainsRestart{}, setting::IndentWidth{2}}).indent_contains_restart);

    // StartIndentAuto keeps the earlier number 4, and a later StartIndent clears auto, so the last
    // of the two decides which is used.
    const Settings automatic = applied({setting::StartIndent{4}, setting::StartIndentAuto{}});
    EXPECT_TRUE(automatic.start_indent_auto);
    EXPECT_EQ(automatic.start_indent, 4u);
    const Settings fixed = applied({setting::StartIndentAuto{}, setting::StartIndent{6}});
    EXPECT_FALSE(fixed.start_indent_auto);
    EXPECT_EQ(fixed.start_indent, 6u);
}

TEST(ApplySetting, DefinesAppendInOrderAndRefactorEndSetsBothFields) {
    // Defines are appended, never merged: name B appears twice, and a define with no value
    // (nullopt) stays distinct from one with an empty value.
    const Settings s = applied({setting::AddDefine{{"B", std::nullopt}}, setting::AddDefine{{"A", "1"}},
                                setting::AddDefine{{"B", ""}}});
    EXPECT_EQ(s.define, (std::vector<Define>{{"B", std::nullopt}, {"A", "1"}, {"B", ""}}));

    const Settings upcase = applied({setting::RefactorEnd{true, true}});
    EXPECT_TRUE(upcase.refactor_end);
    EXPECT_TRUE(upcase.refactor_end_upcase);
    // RefactorEnd writes both fields each time, so {false, false} also clears the upcase flag set
    // earlier.
    const Settings off = applied({setting::RefactorEnd{true, true}, setting::RefactorEnd{false, false}});
    EXPECT_FALSE(off.refactor_end);
    EXPECT_FALSE(off.refactor_end_upcase);
}

TEST(ApplySetting, EachPlainValueReachesItsField) {
    // Parsed from text, so that the option-to-field path is checked end to end.
    struct Case {
        OptionId id;
        // nullopt means the option was given without a value, which several options read as true
        // or as a count of 1.
        std::optional<std::string_view> value;
        bool (*check)(const Settings&);
    };
    // "x" for NormalizeOnly shows that the mode options ignore their value, and absent
    // ReduceWhitespace yields a count of 1.
    const Case cases[] = {
        {OptionId::IncludeLeft, "1", [](const Settings& s) { return s.include_left; }},
        {OptionId::LabelLeft, "no", [](const Settings& s) { return !s.label_left; }},
        {OptionId::MaxIndent, "0", [](const Settings& s) { return s.max_indent == 0; }},
        {OptionId::OpenMp, "false", [](const Settings& s) { return !s.openmp; }},
        {OptionId::IndentAmpersand, std::nullopt, [](const Settings& s) { return s.indent_ampersand; }},
        {OptionId::AlignParen, "4", [](const Settings& s) { return s.align_paren == 4; }},
        {OptionId::ReduceWhitespace, std::nullopt, [](const Settings& s) { return s.reduce_whitespace == 1; }},
        {OptionId::AlignDeclarations, "0", [](const Settings& s) { return !s.align_declarations; }},
        {OptionId::AlignComments, "yes", [](const Settings& s) { return s.align_comments; }},
        {OptionId::IndentOnly, std::nullopt, [](const Settings& s) { return s.mode == FormatMode::IndentOnly; }},
        {OptionId::NormalizeOnly, "x", [](const Settings& s) { return s.mode == FormatMode::NormalizeOnly; }},
        {OptionId::CanonicalizeOnly, std::nullopt,
         [](const Settings& s) { return s.mode == FormatMode::CanonicalizeOnly; }},
        {OptionId::CanonicalizeAndIndent, std::nullopt,
         [](const Settings& s) { return s.mode == FormatMode::CanonicalizeAndIndent; }},
        {OptionId::Wrap, "0", [](const Settings& s) { return !s.wrap; }},
        {OptionId::NoWrap, std::nullopt, [](const Settings& s) { return !s.wrap; }},
        {OptionId::Rewrap, std::nullopt, [](const Settings& s) { return s.rewrap; }},
        {OptionId::LineLength, "+80", [](const Settings& s) { return s.line_length == 80; }},
        {OptionId::TargetStandard, "f95", [](const Settings& s) { return s.target_standard == TargetStandard::F95; }},
        {OptionId::UppercaseSingleL, "true", [](const Settings& s) { return s.uppercase_single_l; }},
        {OptionId::KeywordCase, "preserve", [](const Settings& s) { return s.keyword_case == KeywordCase::Preserve; }},
        {OptionId::OpenMpCase, "0", [](const Settings& s) { return !s.openmp_case; }},
        {OptionId::RelationalSymbols, "0", [](const Settings& s) { return !s.relational_symbols; }},
        {OptionId::ArrayBrackets, "0", [](const Settings& s) { return !s.array_brackets; }},
        {OptionId::ModernizeDecls, std::nullopt, [](const Settings& s) { return s.modernize_decls; }},
        {OptionId::CompactMultiplicative, "0", [](const Settings& s) { return !s.compact_multiplicative; }},
        {OptionId::JoinGoto, "0", [](const Settings& s) { return !s.join_goto; }},
        {OptionId::SplitCompoundKeywords, "0", [](const Settings& s) { return !s.split_compound_keywords; }},
        {OptionId::StripEmptyArgs, "0", [](const Settings& s) { return !s.strip_empty_args; }},
        {OptionId::RemoveRedundantParens, "0", [](const Settings& s) { return !s.remove_redundant_parens; }},
        {OptionId::NormalizeSemicolons, "0", [](const Settings& s) { return !s.normalize_semicolons; }},
        {OptionId::RemoveTerminalReturn, "0", [](const Settings& s) { return !s.remove_terminal_return; }},
        {OptionId::ProgramUnitSpacing, "0", [](const Settings& s) { return !s.program_unit_spacing; }},
        {OptionId::MaxBlankLines, "preserve", [](const Settings& s) { return !s.max_blank_lines.has_value(); }},
        {OptionId::MaxBlankLines, "0", [](const Settings& s) { return s.max_blank_lines == std::uint64_t{0}; }},
        {OptionId::DelimiterSpacing, "0", [](const Settings& s) { return !s.delimiter_spacing; }},
        {OptionId::CommentSpacing, "0", [](const Settings& s) { return !s.comment_spacing; }},
        {OptionId::ContinuationMarkers, "0", [](const Settings& s) { return !s.continuation_markers; }},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_setting_value(c.id, c.value);
        ASSERT_TRUE(parsed.ok()) << static_cast<int>(c.id);
        // A successful parse can still yield no value (see the workflow test), so both levels of
        // the nested result are checked before dereferencing.
        ASSERT_TRUE(parsed->has_value()) << static_cast<int>(c.id);
        Settings s;
        // Each case starts from Full, so a mode option's effect shows as a change of mode.
        s.mode = FormatMode::Full;
        apply_setting(**parsed, s);
        EXPECT_TRUE(c.check(s)) << static_cast<int>(c.id);
    }
    // Mode is one field that the last value decides: Full after IndentOnly restores Full.
    Settings from_indent_only;
    apply_setting(setting::Mode{FormatMode::IndentOnly}, from_indent_only);
    apply_setting(setting::Mode{FormatMode::Full}, from_indent_only);
    EXPECT_EQ(from_indent_only.mode, FormatMode::Full);
}

// A string in expected means the parse must fail with exactly that display text; monostate means
// success with no setting; a SettingValue must compare equal to the parsed value.
void expect_parse(OptionId id, std::optional<std::string_view> value, const Expected& expected) {
    const auto parsed = parse_setting_value(id, value);
    // Failure messages show the numeric option id and the quoted value, or "(absent)" when no
    // value was given.
    const std::string where = "option " + std::to_string(static_cast<int>(id)) + " value " +
                              (value ? "\"" + std::string(*value) + "\"" : std::string("(absent)"));
    if (const auto* text = std::get_if<std::string>(&expected)) {
        ASSERT_FALSE(parsed.ok()) << where;
        EXPECT_EQ(error_text(parsed.error()), *text) << where;
        return;
    }
    // gtest evaluates the streamed message only when the assertion fails, so error() is read only
    // after a failed parse.
    ASSERT_TRUE(parsed.ok()) << where << ": " << error_text(parsed.error());
    if (std::holds_alternative<std::monostate>(expected)) {
        EXPECT_FALSE(parsed->has_value()) << where;
    } else {
        ASSERT_TRUE(parsed->has_value()) << where;
        EXPECT_TRUE(**parsed == std::get<SettingValue>(expected)) << where;
    }
}

// The text of the error for an option that needs a value but was given none.
const std::string kMissing = "invalid option: missing option value";
// The full display text of the boolean error; the got part echoes the input unchanged, empty
// string included.
std::string bool_error(std::string_view v) {
    return "invalid option: expected boolean (0/1, true/false, yes/no), got " + std::string(v);
}
// The full display text of the integer error, echoing the rejected text as given.
std::string int_error(std::string_view v) {
    return "invalid option: expected non-negative integer, got " + std::string(v);
}

// Special words are case-sensitive (None, Restart, Default) and fall through to the integer
// parser, yielding int_error. StartIndent is the exception: it accepts "a" or "auto" in any case.
TEST(ParseSettingValue, IndentationOptions) {
    struct Case {
        OptionId id;
        std::optional<std::string_view> value;
        Expected expected;
    };
    // Construct width options parse to ConstructWidth carrying their own id, so IndentDo and
    // IndentWhere differ only in that byte.
    const std::uint8_t kDo = static_cast<std::uint8_t>(OptionId::IndentDo);
    const std::uint8_t kWhere = static_cast<std::uint8_t>(OptionId::IndentWhere);
    // For IndentContinuation, "-" is a short form of none and "d" is a short form of default.
    const Case cases[] = {
        {OptionId::Indent, "none", SettingValue{setting::IndentNone{}}},
        {OptionId::Indent, "4", SettingValue{setting::IndentWidth{4}}},
        {OptionId::Indent, "None", int_error("None")},
        {OptionId::Indent, std::nullopt, kMissing},
        {OptionId::StartIndent, "a", SettingValue{setting::StartIndentAuto{}}},
        {OptionId::StartIndent, "A", SettingValue{setting::StartIndentAuto{}}},
        {OptionId::StartIndent, "auto", SettingValue{setting::StartIndentAuto{}}},
        {OptionId::StartIndent, "AUTO", SettingValue{setting::StartIndentAuto{}}},
        {OptionId::StartIndent, "aUtO", SettingValue{setting::StartIndentAuto{}}},
        {OptionId::StartIndent, "6", SettingValue{setting::StartIndent{6}}},
        {OptionId::StartIndent, "au", int_error("au")},
        {OptionId::IndentContains, "restart", SettingValue{setting::ContainsRestart{}}},
        {OptionId::IndentContains, "2", SettingValue{setting::ContainsWidth{2}}},
        {OptionId::IndentContains, "Restart", int_error("Restart")},
        {OptionId::IndentDo, "2", SettingValue{setting::ConstructWidth{kDo, 2}}},
        {OptionId::IndentWhere, "+0", SettingValue{setting::ConstructWidth{kWhere, 0}}},
        {OptionId::IndentDo, "two", int_error("two")},
        {OptionId::IndentDo, std::nullopt, kMissing},
        {OptionId::IndentContinuation, "none", SettingValue{setting::ContinuationNone{}}},
        {OptionId::IndentContinuation, "-", SettingValue{setting::ContinuationNone{}}},
        {OptionId::IndentContinuation, "default", SettingValue{setting::ContinuationDefault{}}},
        {OptionId::IndentContinuation, "d", SettingValue{setting::ContinuationDefault{}}},
        {OptionId::IndentContinuation, "5", SettingValue{setting::ContinuationWidth{5}}},
        {OptionId::IndentContinuation, "Default", int_error("Default")},
        {OptionId::MaxIndent, "0", SettingValue{setting::MaxIndent{0}}},
        {OptionId::LineLength, "+80", SettingValue{setting::LineLength{80}}},
        {OptionId::LineLength, "-0", SettingValue{setting::LineLength{0}}},
        {OptionId::LineLength, "", int_error("")},
        {OptionId::LineLength, " 80", int_error(" 80")},
        {OptionId::LineLength, "-5", int_error("-5")},
        {OptionId::LineLength, std::nullopt, kMissing},
    };
    for (const Case& c : cases) expect_parse(c.id, c.value, c.expected);
}

// Counts take true/false but not yes/no. Boolean options take only exact lower-case words. NoWrap
// parses to the inverse Wrap value. RefactorEnd takes a lower-case "upcase" besides the booleans.
// Mode options ignore any value.
TEST(ParseSettingValue, CountsBooleansAndEnumerations) {
    struct Case {
        OptionId id;
        std::optional<std::string_view> value;
        Expected expected;
    };
    // Define with an empty name ("=1") is a success with no setting, not an error; a missing value
    // is still an error.
    const Case cases[] = {
        {OptionId::AlignParen, std::nullopt, SettingValue{setting::AlignParen{1}}},
        {OptionId::AlignParen, "true", SettingValue{setting::AlignParen{1}}},
        {OptionId::AlignParen, "false", SettingValue{setting::AlignParen{0}}},
        {OptionId::AlignParen, "3", SettingValue{setting::AlignParen{3}}},
        {OptionId::AlignParen, "yes", int_error("yes")},
        {OptionId::ReduceWhitespace, std::nullopt, SettingValue{setting::ReduceWhitespace{1}}},
        {OptionId::ReduceWhitespace, "false", SettingValue{setting::ReduceWhitespace{0}}},
        {OptionId::ReduceWhitespace, "2", SettingValue{setting::ReduceWhitespace{2}}},
        {OptionId::MaxBlankLines, "preserve", SettingValue{setting::MaxBlankLines{std::nullopt}}},
        {OptionId::MaxBlankLines, "1", SettingValue{setting::MaxBlankLines{1}}},
        {OptionId::MaxBlankLines, "Preserve", int_error("Preserve")},
        {OptionId::MaxBlankLines, std::nullopt, kMissing},
        {OptionId::IncludeLeft, "yes", SettingValue{setting::IncludeLeft{true}}},
        {OptionId::LabelLeft, "0", SettingValue{setting::LabelLeft{false}}},
        {OptionId::JoinGoto, "True", bool_error("True")},
        {OptionId::JoinGoto, std::nullopt, kMissing},
        {OptionId::IndentAmpersand, std::nullopt, SettingValue{setting::IndentAmpersand{true}}},
        {OptionId::IndentAmpersand, "no", SettingValue{setting::IndentAmpersand{false}}},
        {OptionId::Wrap, std::nullopt, SettingValue{setting::Wrap{true}}},
        {OptionId::Wrap, "maybe", bool_error("maybe")},
        {OptionId::NoWrap, std::nullopt, SettingValue{setting::Wrap{false}}},
        {OptionId::NoWrap, "false", SettingValue{setting::Wrap{true}}},
        {OptionId::NoWrap, "1", SettingValue{setting::Wrap{false}}},
        {OptionId::Rewrap, "1", SettingValue{setting::Rewrap{true}}},
        {OptionId::ModernizeDecls, "0", SettingValue{setting::ModernizeDecls{false}}},
        {OptionId::RefactorEnd, std::nullopt, SettingValue{setting::RefactorEnd{true, false}}},
        {OptionId::RefactorEnd, "upcase", SettingValue{setting::RefactorEnd{true, true}}},
        {OptionId::RefactorEnd, "no", SettingValue{setting::RefactorEnd{false, false}}},
        {OptionId::RefactorEnd, "UPCASE", bool_error("UPCASE")},
        {OptionId::Full, "ignored", SettingValue{setting::Mode{FormatMode::Full}}},
        {OptionId::IndentOnly, std::nullopt, SettingValue{setting::Mode{FormatMode::IndentOnly}}},
        {OptionId::TargetStandard, "f2018", SettingValue{setting::Standard{TargetStandard::F2018}}},
        {OptionId::TargetStandard, "F95",
         std::string("invalid option: --target-standard has invalid value `F95`; allowed values: "
                     "f95, f2003, f2008, f2018, f2023")},
        {OptionId::KeywordCase, "upper", SettingValue{setting::Case{KeywordCase::Upper}}},
        {OptionId::KeywordCase, "Upper",
         std::string("invalid option: --keyword-case has invalid value `Upper`; allowed values: "
                     "lower, upper, preserve")},
        {OptionId::KeywordCase, std::nullopt, kMissing},
        {OptionId::Define, "N=1", SettingValue{setting::AddDefine{{"N", "1"}}}},
        {OptionId::Define, "=1", std::monostate{}},
        {OptionId::Define, std::nullopt, kMissing},
    };
    for (const Case& c : cases) expect_parse(c.id, c.value, c.expected);
}

TEST(ParseSettingValue, WorkflowOptionsGiveNothingWhateverTheValue) {
    // These options never produce a setting, whatever their value.
    const OptionId workflow[] = {
        OptionId::Config, OptionId::NoConfig, OptionId::LastIndent, OptionId::LastUsable,
        OptionId::All, OptionId::AllFiles, OptionId::NoSubmodules, OptionId::ContextPath,
        OptionId::ProjectContext, OptionId::StdinFilename, OptionId::Stdin, OptionId::Stdout,
        OptionId::Isolated, OptionId::Check, OptionId::Diff, OptionId::ShowFiles,
        OptionId::QueryFormat, OptionId::Exclude, OptionId::ExtendExclude, OptionId::InputFormat,
        OptionId::OutputFormat, OptionId::Help, OptionId::Version};
    // Each workflow option is tried absent, with text and with an empty string; all three must
    // give success with no value.
    for (OptionId id : workflow) {
        for (std::optional<std::string_view> value : {std::optional<std::string_view>(), std::optional<std::string_view>("fixed"),
                                                     std::optional<std::string_view>("")}) {
            expect_parse(id, value, std::monostate{});
        }
    }
}

// Accepted: at most one leading sign; minus only on zero; any number of leading zeros; values up
// to 9223372036854775807.
TEST(ParseNonNegative, AcceptedForms) {
    struct Case {
        std::string_view text;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"80", 80},
        {"+80", 80},
        {"-0", 0},
        {"+0", 0},
        {"-000", 0},
        {"007", 7},
        {"00000000000000000000000000000000000000042", 42},  // digit count is no limit
        {"9223372036854775807", 9223372036854775807u},
        {"+09223372036854775807", 9223372036854775807u},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_non_negative(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(*parsed, c.value) << c.text;
    }
}

// Refused: empty or sign-only text, embedded or surrounding blanks, other number notations, values
// above 9223372036854775807 even where they fit in 64 unsigned bits, any negative value, non-ASCII
// digits and an embedded NUL.
TEST(ParseNonNegative, RefusedForms) {
    const std::string_view cases[] = {
        "",
        "+",
        "-",
        "-5",
        "-1",
        " 80",
        "80 ",
        "8 0",
        "+-1",
        "--1",
        "1e3",
        "0x10",
        "1.0",
        "9223372036854775808",             // past the signed 64-bit range
        "18446744073709551616",            // past the unsigned range too
        "-9223372036854775808",            // in range, but negative
        "-9223372036854775809",            // below the range
        "99999999999999999999999999999999",
        "\xD9\xA3",                        // a non-ASCII digit
        std::string_view("1\0", 2),
    };
    for (std::string_view text : cases) {
        const auto parsed = parse_non_negative(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().kind, FormatErrorKind::InvalidOption);
        // The raw error text has no prefix; format_error_display adds "invalid option: ", as
        // int_error shows.
        EXPECT_EQ(parsed.error().text, "expected non-negative integer, got " + std::string(text));
    }
}

// Exactly six lower-case words are accepted; other cases, padding, "on"/"off" and numbers other
// than 0 and 1 are refused.
TEST(ParseBool, OnlyTheSixLowerCaseWords) {
    struct Case {
        std::string_view text;
        bool value;
    };
    const Case accepted[] = {{"1", true}, {"true", true}, {"yes", true}, {"0", false}, {"false", false}, {"no", false}};
    for (const Case& c : accepted) {
        const auto parsed = parse_bool(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(*parsed, c.value) << c.text;
    }
    // "01" is refused although it reads as a number, since only the exact text "1" counts as true.
    const std::string_view refused[] = {"", "TRUE", "True", "Yes", "NO", "on", "off", "2", "01", " 1", "true "};
    for (std::string_view text : refused) {
        const auto parsed = parse_bool(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(error_text(parsed.error()), bool_error(text));
    }
}

// Only an absent value means true; an empty string is present and fails as a boolean.
TEST(ParseOptionalBool, AbsentIsTrue) {
    EXPECT_TRUE(*parse_optional_bool(std::nullopt));
    EXPECT_FALSE(*parse_optional_bool("no"));
    EXPECT_EQ(error_text(parse_optional_bool("").error()), bool_error(""));
}

// Absent counts as 1 and true/false as 1/0; other text follows the non-negative integer rules, so
// "+2" gives 2.
TEST(ParseCountOrBool, BooleanWordsAndCounts) {
    struct Case {
        std::optional<std::string_view> text;
        std::uint64_t value;
    };
    const Case accepted[] = {{std::nullopt, 1}, {"true", 1}, {"false", 0}, {"0", 0}, {"7", 7}, {"+2", 2}};
    for (const Case& c : accepted) {
        const auto parsed = parse_count_or_bool(c.text);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(*parsed, c.value);
    }
    // yes/no are not accepted here, and every rejection uses the integer error text, not the
    // boolean one.
    for (std::string_view text : {"yes", "no", "TRUE", "-1", ""}) {
        const auto parsed = parse_count_or_bool(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(error_text(parsed.error()), int_error(text));
    }
}

// An empty string is a present value and passes; only absent fails with the missing-value error.
TEST(RequireOptionValue, AbsentIsMissing) {
    EXPECT_EQ(*require_option_value(""), "");
    EXPECT_EQ(*require_option_value("x"), "x");
    EXPECT_EQ(error_text(require_option_value(std::nullopt).error()), kMissing);
}

// Texts must match exactly; the error echoes the input in backticks and lists every allowed value
// in declaration order.
TEST(ParseEnumerations, EveryValueTextAndExactComparison) {
    const TargetStandard standards[] = {TargetStandard::F95, TargetStandard::F2003, TargetStandard::F2008,
                                        TargetStandard::F2018, TargetStandard::F2023};
    const std::string_view standard_texts[] = {"f95", "f2003", "f2008", "f2018", "f2023"};
    for (std::size_t i = 0; i < std::size(standards); ++i) {
        EXPECT_EQ(*parse_target_standard(standard_texts[i]), standards[i]);
    }
    const KeywordCase cases[] = {KeywordCase::Lower, KeywordCase::Upper, KeywordCase::Preserve};
    const std::string_view case_texts[] = {"lower", "upper", "preserve"};
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(*parse_keyword_case(case_texts[i]), cases[i]);

    EXPECT_EQ(error_text(parse_target_standard("f77").error()),
              "invalid option: --target-standard has invalid value `f77`; allowed values: "
              "f95, f2003, f2008, f2018, f2023");
    EXPECT_EQ(error_text(parse_target_standard("").error()),
              "invalid option: --target-standard has invalid value ``; allowed values: "
              "f95, f2003, f2008, f2018, f2023");
    EXPECT_EQ(error_text(parse_keyword_case("lower ").error()),
              "invalid option: --keyword-case has invalid value `lower `; allowed values: lower, upper, preserve");
}

// Splits at the first '=' and keeps the rest, so "A=B=C" has value "B=C"; "N" has no value, while
// "N=" has an empty one; an empty name gives nullopt.
TEST(ParseDefine, SplitsAtTheFirstEquals) {
    struct Case {
        std::string_view text;
        std::optional<Define> define;
    };
    const Case cases[] = {
        {"N", Define{"N", std::nullopt}},
        {"N=", Define{"N", ""}},
        {"N=1", Define{"N", "1"}},
        {"A=B=C", Define{"A", "B=C"}},
        {"=1", std::nullopt},
        {"=", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_define(c.text), c.define) << c.text;
}

// Values are compared after case folding: free gives true and auto gives false; fixed is reported
// as unsupported; any other value is echoed lower-cased in the error ("Foo" becomes "foo").
TEST(ParseInputOutputFormat, FoldedValues) {
    EXPECT_TRUE(*parse_input_format("free"));
    EXPECT_TRUE(*parse_input_format("FREE"));
    EXPECT_FALSE(*parse_input_format("Auto"));
    EXPECT_EQ(error_text(parse_input_format("FIXED").error()),
              "unsupported: fixed-form input/output is not supported");
    EXPECT_EQ(error_text(parse_input_format("Foo").error()), "invalid option: --input-format=foo");
    EXPECT_EQ(error_text(parse_input_format("").error()), "invalid option: --input-format=");

    // Output format accepts free and same in any case, but auto, which input format accepts, is
    // refused.
    EXPECT_TRUE(parse_output_format("free").ok());
    EXPECT_TRUE(parse_output_format("Same").ok());
    EXPECT_EQ(error_text(parse_output_format("fixed").error()),
              "unsupported: fixed-form input/output is not supported");
    EXPECT_EQ(error_text(parse_output_format("AUTO").error()), "invalid option: --output-format=auto");
}

// Elements are joined with ", "; a single empty element yields "", the same as no elements at all.
TEST(JoinAllowedValues, JoinsWithCommaBlank) {
    const std::string_view none[] = {""};
    EXPECT_EQ(join_allowed_values(std::span<const std::string_view>()), "");
    EXPECT_EQ(join_allowed_values(std::span<const std::string_view>(none, 1)), "");
    const std::string_view three[] = {"a", "b", "c"};
    EXPECT_EQ(join_allowed_values(three), "a, b, c");
}

}  // namespace
}  // namespace kelvarine

/*
 * Tests the option schema and the help text built from it. option_schema gives the rows in table
 * order. option_row looks a row up by OptionId, find_long_option by normalised long name or alias,
 * and find_option_row also reaches help and version. The help tests compare build_help_text with a
 * golden fixture, then parse its layout: a three-line header, one or two lines per row with a
 * synopsis, and a four-line closing paragraph. The schema tests pin ids, value kinds,
 * configuration-key kinds and how parse_setting_value treats a missing value.
 */
#include "cli/options.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/settings.hpp"
#include "support/fixtures.hpp"

namespace kelvarine {
namespace {

// Splits at every '\n' and keeps whatever follows the last one as a final element. A text ending
// in '\n' therefore yields a trailing empty string, and "" yields one empty line. The line count
// below relies on the help text having no final newline.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

TEST(HelpText, MatchesTheGoldenTextByteForByte) {
    EXPECT_EQ(build_help_text(), test::read_fixture("help.txt"));
}

TEST(HelpText, IsBuiltOnceAndKept) {
    // Equal addresses show build_help_text returns one stored string, not a fresh copy per call.
    EXPECT_EQ(&build_help_text(), &build_help_text());
}

TEST(HelpText, EndsWithTheClosingParagraphAndNoNewline) {
    const std::string& help = build_help_text();
    ASSERT_FALSE(help.empty());
    EXPECT_TRUE(help.ends_with("A single directory PATH behaves like --all-files DIR."));
    EXPECT_TRUE(help.starts_with("Usage: kelvarine [OPTIONS] [PATH ...]\n\nFree-form Fortran formatter.\n"));
}

TEST(HelpText, ShowsSixtyRowsInTableOrderOnSixtyTwoLines) {
    const std::vector<std::string> lines = split_lines(build_help_text());
    // 3 header lines, 62 entry lines, 4 closing lines (the last without newline).
    ASSERT_EQ(lines.size(), 3u + 62u + 4u);

    std::vector<std::string_view> shown;
    for (const OptionSchemaRow& row : option_schema()) {
        // Rows without a synopsis are hidden and get no entry. The 60 shown here plus the 22
        // hidden counted below make 82 rows, matching the highest index 81 used later.
        if (row.synopsis) shown.push_back(*row.synopsis);
    }
    ASSERT_EQ(shown.size(), 60u);

    // Walk the entry lines: a two-column line, or a synopsis line followed by
    // a 42-blank description line.
    std::size_t line = 3;
    std::vector<std::string> two_line_synopses;
    for (std::string_view synopsis : shown) {
        ASSERT_LT(line, lines.size());
        const std::string& entry = lines[line];
        ASSERT_TRUE(entry.starts_with("  ")) << entry;
        // An entry exactly two blanks plus the synopsis long holds the synopsis alone.
        if (entry.size() == 2 + synopsis.size()) {
            EXPECT_EQ(entry.substr(2), synopsis);
            const std::string& description = lines[line + 1];
            EXPECT_EQ(description.find_first_not_of(' '), 42u) << description;
            two_line_synopses.emplace_back(synopsis);
            line += 2;
        } else {
            EXPECT_EQ(entry.substr(2, synopsis.size()), synopsis);
            EXPECT_EQ(entry.find_first_not_of(' ', 2 + synopsis.size()), 41u) << entry;
            line += 1;
        }
    }
    // 3 header lines plus 62 entry lines end at index 65, leaving the 4 closing lines. 60 synopses
    // on 62 lines means exactly the two listed below wrap.
    EXPECT_EQ(line, 65u);
    EXPECT_EQ(two_line_synopses, (std::vector<std::string>{"--target-standard=<f95|f2003|f2008|f2018|f2023>",
                                                           "-Rr, -RR, --refactor-end[=<BOOL>|upcase]"}));
}

TEST(HelpText, NoHiddenOptionHasAnEntry) {
    const std::vector<std::string> lines = split_lines(build_help_text());
    std::size_t hidden = 0;
    for (const OptionSchemaRow& row : option_schema()) {
        if (row.synopsis) continue;
        ++hidden;
        // Matching only the name followed by '=', ' ' or '[' keeps a shown option whose name
        // merely begins with the hidden name, such as one continuing with '-', from being flagged.
        const std::string long_form = "  --" + std::string(row.name);
        for (const std::string& line : lines) {
            EXPECT_FALSE(line.starts_with(long_form + "=") || line.starts_with(long_form + " ") ||
                         line.starts_with(long_form + "["))
                << line;
        }
    }
    EXPECT_EQ(hidden, 22u);
}

TEST(HelpText, ShortLongAndBoundarySynopses) {
    const std::vector<std::string> lines = split_lines(build_help_text());
    const auto find_line = [&](std::string_view prefix) {
        auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
        return it == lines.end() ? std::string() : *it;
    };
    // 2 blanks plus the 7 bytes of --stdin plus 32 blanks put the description at column 41.
    EXPECT_EQ(find_line("  --stdin "), "  --stdin" + std::string(32, ' ') + "read source from stdin (default without paths)");
    // 37 bytes: still two columns, with a single padding blank.
    EXPECT_EQ(find_line("  --keyword-case"),
              "  --keyword-case=<lower|upper|preserve>  recognized keyword case (default lower)");
}

TEST(OptionSchema, HasOneRowPerOptionId) {
    // option_row(id).id equals id for every id, so option_row indexes by id while option_schema
    // keeps table order.
    ASSERT_EQ(option_schema().size(), kOptionCount);
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        const auto id = static_cast<OptionId>(i);
        EXPECT_EQ(option_row(id).id, id);
    }
}

TEST(OptionSchema, TableOrderDiffersFromIdOrder) {
    const auto rows = option_schema();
    // config is row 78 but id 16, while version is row 81 and also id 81.
    EXPECT_EQ(rows[0].name, "indent");
    EXPECT_EQ(rows[2].name, "indent-contains");
    EXPECT_EQ(rows[3].name, "indent-associate");
    EXPECT_EQ(rows[78].name, "config");
    EXPECT_EQ(rows[81].name, "version");
    EXPECT_EQ(static_cast<int>(OptionId::Config), 16);
    EXPECT_EQ(static_cast<int>(OptionId::Version), 81);
}

TEST(OptionSchema, ConstructWidthIdsAreConstructIndices) {
    // The construct names in alphabetical order. Each name's index 0 to 15 is the OptionId of its
    // indent-<name> row, so a construct index and its width option's id are the same number.
    const std::vector<std::string_view> constructs = {
        "associate", "block", "case", "changeteam", "critical", "do", "entry", "enum",
        "forall", "if", "interface", "module", "procedure", "select", "type", "where"};
    ASSERT_EQ(constructs.size(), kConstructCount);
    for (std::size_t index = 0; index < constructs.size(); ++index) {
        const std::string name = "indent-" + std::string(constructs[index]);
        const OptionSchemaRow* row = find_long_option(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(static_cast<std::size_t>(row->id), index) << name;
        EXPECT_TRUE(is_construct_width(row->id));
        EXPECT_EQ(row->value_kind, ValueKind::Count);
    }
    EXPECT_FALSE(is_construct_width(OptionId::Config));
    EXPECT_FALSE(is_construct_width(OptionId::IndentContains));
}

TEST(OptionSchema, LookupByNameAndAlias) {
    struct Case {
        std::string_view key;
        OptionId id;
    };
    const Case cases[] = {
        {"ws-remred", OptionId::ReduceWhitespace},
        {"reduce-whitespace", OptionId::ReduceWhitespace},
        {"modernize-declarations", OptionId::ModernizeDecls},
        {"refactor-procedures", OptionId::RefactorEnd},
        {"no-wrap", OptionId::NoWrap},
        {"line-length", OptionId::LineLength},
    };
    for (const Case& c : cases) {
        const OptionSchemaRow* row = find_long_option(c.key);
        ASSERT_NE(row, nullptr) << c.key;
        EXPECT_EQ(row->id, c.id) << c.key;
    }
    // Only exact normalised names match. Underscore and uppercase spellings fail, as do a
    // configuration-only key and the empty string.
    EXPECT_EQ(find_long_option("line_length"), nullptr);  // keys are normalised first
    EXPECT_EQ(find_long_option("Line-Length"), nullptr);
    EXPECT_EQ(find_long_option("context-paths"), nullptr);  // a configuration key, not a name
    EXPECT_EQ(find_long_option(""), nullptr);
}

TEST(OptionSchema, HelpAndVersionAreReachableOnlyLiterally) {
    // help and version have long_name false, so find_long_option skips them while find_option_row
    // still finds them by name. Every other row has long_name true.
    EXPECT_EQ(find_long_option("help"), nullptr);
    EXPECT_EQ(find_long_option("version"), nullptr);
    ASSERT_NE(find_option_row("help"), nullptr);
    EXPECT_EQ(find_option_row("version")->id, OptionId::Version);
    for (const OptionSchemaRow& row : option_schema()) {
        EXPECT_EQ(row.long_name, row.id != OptionId::Help && row.id != OptionId::Version) << row.name;
    }
}

TEST(OptionSchema, OnlyIndentIsFirstPass) {
    for (const OptionSchemaRow& row : option_schema()) {
        // Indent alone is applied in the first pass, which is why indent fills every width before
        // a specific width such as indent-do overrides it.
        EXPECT_EQ(row.first_pass, row.id == OptionId::Indent) << row.name;
    }
}

TEST(OptionSchema, ConfigurationKeys) {
    std::set<std::string_view> mode_rows;
    for (const OptionSchemaRow& row : option_schema()) {
        // Each mode row is a flag whose mode_value equals its name, the same word a
        // configuration's mode key takes, for example mode = "indent-only".
        if (row.config_key_kind == ConfigKeyKind::ModeValue) {
            EXPECT_EQ(row.mode_value, row.name);
            EXPECT_EQ(row.value_kind, ValueKind::Flag);
            mode_rows.insert(row.name);
        }
    }
    EXPECT_EQ(mode_rows, (std::set<std::string_view>{"indent-only", "full", "normalize-only", "canonicalize-only",
                                                     "canonicalize-and-indent"}));

    // KeyList rows read the configuration under their listed keys instead of their name:
    // context-path under "context-paths", define under "define" or "defines".
    const OptionSchemaRow& context = option_row(OptionId::ContextPath);
    EXPECT_EQ(context.config_key_kind, ConfigKeyKind::KeyList);
    EXPECT_EQ(std::vector<std::string_view>(context.config_keys.begin(), context.config_keys.end()),
              (std::vector<std::string_view>{"context-paths"}));
    const OptionSchemaRow& define = option_row(OptionId::Define);
    EXPECT_EQ(define.config_key_kind, ConfigKeyKind::KeyList);
    EXPECT_EQ(std::vector<std::string_view>(define.config_keys.begin(), define.config_keys.end()),
              (std::vector<std::string_view>{"define", "defines"}));

    const OptionId command_line_only[] = {
        OptionId::LastIndent, OptionId::LastUsable, OptionId::All, OptionId::AllFiles,
        OptionId::ProjectContext, OptionId::StdinFilename, OptionId::Stdin, OptionId::Stdout,
        OptionId::Isolated, OptionId::Check, OptionId::Diff, OptionId::ShowFiles,
        OptionId::QueryFormat, OptionId::Config, OptionId::NoConfig, OptionId::Help, OptionId::Version};
    // Comparing the total number of CommandLineOnly rows with the 17 listed ids shows the list is
    // complete. The loop below only shows each listed id has that kind.
    std::size_t count = 0;
    for (const OptionSchemaRow& row : option_schema()) {
        if (row.config_key_kind == ConfigKeyKind::CommandLineOnly) ++count;
    }
    EXPECT_EQ(count, std::size(command_line_only));
    for (OptionId id : command_line_only) {
        EXPECT_EQ(option_row(id).config_key_kind, ConfigKeyKind::CommandLineOnly) << option_row(id).name;
    }
    EXPECT_EQ(option_row(OptionId::NoSubmodules).config_key_kind, ConfigKeyKind::NameOrAlias);
    EXPECT_EQ(option_row(OptionId::Exclude).config_key_kind, ConfigKeyKind::NameOrAlias);
}

TEST(OptionSchema, ValueKindsThatChangeHowBooleansAndValuesAreRead) {
    struct Case {
        OptionId id;
        ValueKind kind;
    };
    const Case cases[] = {
        {OptionId::Indent, ValueKind::IndentWidth},
        {OptionId::StartIndent, ValueKind::StartIndent},
        {OptionId::IndentContains, ValueKind::ContainsIndent},
        {OptionId::IndentContinuation, ValueKind::ContinuationIndent},
        {OptionId::AlignParen, ValueKind::CountOrBool},
        {OptionId::ReduceWhitespace, ValueKind::WhitespaceLevel},
        {OptionId::KeywordCase, ValueKind::CaseName},
        {OptionId::TargetStandard, ValueKind::StandardName},
        {OptionId::MaxBlankLines, ValueKind::BlankLineCap},
        {OptionId::RefactorEnd, ValueKind::RefactorEnd},
        {OptionId::InputFormat, ValueKind::InputFormat},
        {OptionId::OutputFormat, ValueKind::OutputFormat},
        {OptionId::Define, ValueKind::Text},
        {OptionId::Exclude, ValueKind::Text},
        {OptionId::Config, ValueKind::Path},
        {OptionId::NoSubmodules, ValueKind::OptionalBool},
        {OptionId::LabelLeft, ValueKind::Bool},
        {OptionId::Stdin, ValueKind::Flag},
    };
    for (const Case& c : cases) EXPECT_EQ(option_row(c.id).value_kind, c.kind) << option_row(c.id).name;
}

// The schema says which options need a value; the value parser must agree.
TEST(OptionSchema, ValueParserAgreesOnRequiredAndOptionalValues) {
    // With no value, kinds that need one fail with "missing option value". Optional-value kinds
    // succeed and give a setting, except NoSubmodules. Text fails only for define. Path and format
    // kinds succeed with no setting.
    for (const OptionSchemaRow& row : option_schema()) {
        const auto parsed = parse_setting_value(row.id, std::nullopt);
        switch (row.value_kind) {
            case ValueKind::Bool:
            case ValueKind::Count:
            case ValueKind::IndentWidth:
            case ValueKind::StartIndent:
            case ValueKind::ContainsIndent:
            case ValueKind::ContinuationIndent:
            case ValueKind::CaseName:
            case ValueKind::StandardName:
            case ValueKind::BlankLineCap:
                ASSERT_FALSE(parsed.ok()) << row.name;
                EXPECT_EQ(format_error_display(parsed.error()), "invalid option: missing option value") << row.name;
                break;
            case ValueKind::OptionalBool:
            case ValueKind::CountOrBool:
            case ValueKind::WhitespaceLevel:
            case ValueKind::RefactorEnd:
                ASSERT_TRUE(parsed.ok()) << row.name;
                // no-submodules is a workflow option and gives no setting.
                EXPECT_EQ(parsed->has_value(), row.id != OptionId::NoSubmodules) << row.name;
                break;
            case ValueKind::Flag:
                ASSERT_TRUE(parsed.ok()) << row.name;
                // A flag yields a setting only when it selects a mode; flags such as --stdin yield
                // none.
                EXPECT_EQ(parsed->has_value(), row.config_key_kind == ConfigKeyKind::ModeValue) << row.name;
                break;
            case ValueKind::Text:
                // define needs its NAME; exclusion globs are not settings.
                EXPECT_EQ(parsed.ok(), row.id != OptionId::Define) << row.name;
                break;
            case ValueKind::Path:
            case ValueKind::InputFormat:
            case ValueKind::OutputFormat:
                ASSERT_TRUE(parsed.ok()) << row.name;
                EXPECT_FALSE(parsed->has_value()) << row.name;
                break;
        }
    }
}

TEST(NormalizeOptionKey, FoldsUnderscoresAndAsciiCaseOnly) {
    struct Case {
        std::string_view key;
        std::string_view normalized;
    };
    const Case cases[] = {
        {"Line_Length", "line-length"},
        {"", ""},
        {"indent_do", "indent-do"},
        {"INDENT-IF2", "indent-if2"},
        {"Caf\xC3\x89_X", "caf\xC3\x89-x"},  // non-ASCII bytes copied unchanged
        {"a b", "a b"},
    };
    // Only ASCII letters are lowercased and '_' becomes '-'. Every other byte, including non-ASCII
    // bytes and spaces, is copied as is, and "" stays "".
    for (const Case& c : cases) EXPECT_EQ(normalize_option_key(c.key), c.normalized) << c.key;
}

// The constant has no newline; the entry adds one when printing --version.
TEST(VersionText, IsTheReleaseName) { EXPECT_EQ(kVersionText, "kelvarine 0.1.5"); }

}  // namespace
}  // namespace kelvarine

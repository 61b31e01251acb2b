/*
 * Tests parse_command_line through the test helpers parse, refusal and accepted_request. A parse
 * yields a HelpRequest, a VersionRequest, a RunRequest, or a refusal whose text is compared
 * exactly. A RunRequest carries the RunOptions, an OptionLayer whose TriState fields separate "set
 * false" from "not set", and the --config values and --no-config flag for the configuration step.
 * The tests pin refusal wording, how required and optional values are taken, the short-letter
 * forms, the "--" separator, and that a later option overwrites an earlier one.
 */
#include "cli/parse/command_line.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_lines.hpp"

namespace kelvarine {
namespace {

using test::Args;
using test::joined;
using test::parse;
using test::refusal;

// Returns the RunRequest for a line the helper expects to be accepted.
RunRequest accepted(const Args& args) { return test::accepted_request(args); }

TEST(ParseCommandLine, HelpAndVersionAfterTheWholeLineIsValidated) {
    // Help or version anywhere turns the line into that request, and --help is chosen over
    // --version here. The line is still fully validated first, so a line that would be refused
    // stays refused. -help and -version are refused without the double-dash hint that -stdout
    // gets.
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"--help"})));
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"-h", "--version"})));
    EXPECT_TRUE(std::holds_alternative<VersionRequest>(parse({"-v"})));
    EXPECT_TRUE(std::holds_alternative<VersionRequest>(parse({"a.f90", "--version", "--check"})));
    EXPECT_EQ(refusal({"--help", "--stdout"}),
              "invalid option: --stdout requires exactly one path and cannot be combined with --all, "
              "--all-files, --check, --diff, or --show-files");
    EXPECT_EQ(refusal({"--rewrap", "--indent-only", "--help"}),
              "invalid option: --rewrap requires full mode: --indent-only, --normalize-only, "
              "--canonicalize-only, and --canonicalize-and-indent do not run the wrapper");
    EXPECT_EQ(refusal({"-help"}), "invalid option: -help");
    EXPECT_EQ(refusal({"-version"}), "invalid option: -version");
}

TEST(ParseCommandLine, RefusalsCarryTheirExactText) {
    struct Case {
        Args args;
        std::string text;
    };
    // An unknown long option is echoed normalised and without its value, so --Foo_Bar=1 becomes
    // --foo-bar. The single-dash hint keeps the user's spelling. A required value is taken from
    // the next argument even when it starts with a dash. -i accepts a word such as free only when
    // attached. --input-format lowercases an unknown value, while --keyword-case echoes it raw.
    const Case cases[] = {
        // long options written with one dash
        {{"-stdout"}, "invalid option: -stdout (did you mean --stdout? Long options use two dashes.)"},
        {{"-check"}, "invalid option: -check (did you mean --check? Long options use two dashes.)"},
        {{"-line-length=80"},
         "invalid option: -line-length=80 (did you mean --line-length=80? Long options use two dashes.)"},
        {{"-indent-foo"}, "invalid option: -indent-foo (did you mean --indent-foo? Long options use two dashes.)"},
        {{"-Line_Length=8"},
         "invalid option: -Line_Length=8 (did you mean --Line_Length=8? Long options use two dashes.)"},
        // long options
        {{"--Foo_Bar=1"}, "invalid option: --foo-bar"},
        {{"--stdin="}, "invalid option: --stdin does not accept a value"},
        {{"--line-length"}, "invalid option: missing option value"},
        {{"--line-length", "--check"}, "invalid option: expected non-negative integer, got --check"},
        {{"--indent-foo=3"}, "invalid option: --indent-foo"},
        {{"--indent-foo=x"}, "invalid option: expected non-negative integer, got x"},
        {{"--indent-foo"}, "invalid option: missing option value"},
        {{"--help=1"}, "invalid option: --help"},
        {{"--exclude="}, "invalid option: --exclude requires a non-empty glob"},
        {{"--extend-exclude", ""}, "invalid option: --extend-exclude requires a non-empty glob"},
        {{"--context-path="}, "invalid option: --context-path requires a path"},
        {{"--stdin-filename="}, "invalid option: --stdin-filename requires a path"},
        {{"--project-context="}, "invalid option: --project-context requires a path"},
        {{"--no-submodules=maybe"}, "invalid option: expected boolean (0/1, true/false, yes/no), got maybe"},
        {{"--input-format=FIXED"}, "unsupported: fixed-form input/output is not supported"},
        {{"--input-format", "Foo"}, "invalid option: --input-format=foo"},
        {{"--output-format=bar"}, "invalid option: --output-format=bar"},
        {{"--keyword-case=Upper"},
         "invalid option: --keyword-case has invalid value `Upper`; allowed values: lower, upper, preserve"},
        // short options
        {{"-d"}, "invalid option: -d requires a value"},
        {{"-d", "-x"}, "invalid option: expected non-negative integer, got -x"},
        {{"-i"}, "invalid option: -i requires a value"},
        {{"-i", "-"}, "invalid option: expected non-negative integer, got -"},
        {{"-i", "free"}, "invalid option: expected non-negative integer, got free"},
        {{"-ifixed"}, "unsupported: fixed-form input/output is not supported"},
        {{"-ofixed"}, "unsupported: fixed-form input/output is not supported"},
        {{"-Rx"}, "invalid option: -Rx"},
        {{"-R"}, "invalid option: -R"},
        {{"-Rrr"}, "invalid option: -Rrr"},
        {{"-q"}, "invalid option: -q"},
        {{"-\xC3\xA9"}, "invalid option: -\xC3\xA9"},
        {{"-lmaybe"}, "invalid option: expected boolean (0/1, true/false, yes/no), got maybe"},
        {{"-Cx"}, "invalid option: expected non-negative integer, got x"},
        {{"-"}, "invalid option: -"},
        // the command-line rewrap check
        {{"--rewrap", "--normalize-only"},
         "invalid option: --rewrap requires full mode: --indent-only, --normalize-only, --canonicalize-only, "
         "and --canonicalize-and-indent do not run the wrapper"},
    };
    // joined labels any failure with the whole argument line.
    for (const Case& c : cases) EXPECT_EQ(refusal(c.args), c.text) << joined(c.args);
}

TEST(ParseCommandLine, RequiredValuesComeAttachedOrFromTheNextArgument) {
    // A required value may follow as the next argument or be attached with '='. The name is
    // normalised in both forms.
    EXPECT_EQ(accepted({"--line-length", "80"}).options.settings.line_length, 80u);
    EXPECT_EQ(accepted({"--line-length=81"}).options.settings.line_length, 81u);
    EXPECT_EQ(accepted({"--Line_Length=82"}).options.settings.line_length, 82u);
    EXPECT_EQ(accepted({"-d", "2"}).options.settings.indent_do, 2u);
    // The next argument becomes the value whatever it looks like, so "--check" is an exclusion
    // glob here and the check flag stays off.
    EXPECT_EQ(accepted({"--exclude", "--check", "a.f90"}).options.exclude, (Args{"--check"}));
    EXPECT_FALSE(accepted({"--exclude", "--check", "a.f90"}).options.check);
}

TEST(ParseCommandLine, OptionalValuesOnlyComeAttached) {
    // An optional value is never taken from the next argument. "--wrap false" leaves wrap on and
    // makes "false" a target, while only the attached "--wrap=no" turns it off. --no-wrap=false
    // negates twice and leaves wrap on.
    RunRequest wrap = accepted({"--wrap", "false"});
    EXPECT_TRUE(wrap.options.settings.wrap);
    EXPECT_EQ(wrap.options.targets, (Args{"false"}));
    EXPECT_FALSE(accepted({"--wrap=no"}).options.settings.wrap);
    EXPECT_FALSE(accepted({"--no-wrap"}).options.settings.wrap);
    EXPECT_TRUE(accepted({"--no-wrap=false"}).options.settings.wrap);
    // A bare --align-paren counts as 1.
    EXPECT_EQ(accepted({"--align-paren"}).options.settings.align_paren, 1u);
    EXPECT_EQ(accepted({"--ws-remred=2"}).options.settings.reduce_whitespace, 2u);
    RunRequest refactor = accepted({"--refactor-end=upcase"});
    EXPECT_TRUE(refactor.options.settings.refactor_end);
    EXPECT_TRUE(refactor.options.settings.refactor_end_upcase);
    // The bare flag sets the layer to True and leaves "x" as a target. =0 gives False, which
    // differs from the unset default.
    RunRequest submodules = accepted({"--no-submodules", "x"});
    EXPECT_EQ(submodules.layer.no_submodules, TriState::True);
    EXPECT_EQ(submodules.options.targets, (Args{"x"}));
    EXPECT_EQ(accepted({"--no-submodules=0"}).layer.no_submodules, TriState::False);
}

TEST(ParseCommandLine, ShortConstructLettersSetTheirConstruct) {
    struct Case {
        const char* letter;
        std::uint64_t Settings::*field;
    };
    // The letters are case-sensitive: e is entry and E enum, f is if and F forall, r is procedure,
    // x is critical.
    const Case cases[] = {
        {"a", &Settings::indent_associate}, {"b", &Settings::indent_block},   {"c", &Settings::indent_case},
        {"d", &Settings::indent_do},        {"e", &Settings::indent_entry},   {"E", &Settings::indent_enum},
        {"F", &Settings::indent_forall},    {"f", &Settings::indent_if},      {"j", &Settings::indent_interface},
        {"m", &Settings::indent_module},    {"r", &Settings::indent_procedure}, {"s", &Settings::indent_select},
        {"t", &Settings::indent_type},      {"w", &Settings::indent_where},   {"x", &Settings::indent_critical},
    };
    for (const Case& c : cases) {
        // Comparing the whole Settings with a default that has only this one field changed shows
        // each letter sets its own construct and nothing else.
        const Settings settings = accepted({std::string("-") + c.letter + "7"}).options.settings;
        EXPECT_EQ(settings.*c.field, 7u) << c.letter;
        Settings expected;
        expected.*c.field = 7;
        EXPECT_EQ(settings, expected) << c.letter << " must set its construct only";
    }
    EXPECT_EQ(refusal({"-g5"}), "invalid option: -g5");  // no letter for changeteam
}

TEST(ParseCommandLine, OtherShortLetters) {
    // Short letters take a value attached or as the next argument. "-C-" turns on the contains
    // restart, "-l 0" clears label_left, and "-k none" turns continuation off.
    Settings settings = accepted({"-C-", "-M40", "-l", "0", "-K5", "-Rr", "-k", "none", "-Ia", "-DX=1"})
                            .options.settings;
    EXPECT_TRUE(settings.indent_contains_restart);
    EXPECT_EQ(settings.max_indent, 40u);
    EXPECT_FALSE(settings.label_left);
    EXPECT_TRUE(settings.indent_ampersand);
    EXPECT_TRUE(settings.refactor_end);
    EXPECT_FALSE(settings.refactor_end_upcase);
    EXPECT_FALSE(settings.continuation_enabled);
    EXPECT_TRUE(settings.start_indent_auto);
    EXPECT_EQ(settings.define, (std::vector<Define>{{"X", "1"}}));

    // "-D =skipped" has an empty name and leaves the define list empty. -DX=1 gives the pair X and
    // "1".
    Settings more = accepted({"-C5", "-RR", "-I", "4", "-k2", "-D", "=skipped"}).options.settings;
    EXPECT_EQ(more.indent_contains, 5u);
    EXPECT_TRUE(more.refactor_end_upcase);
    EXPECT_EQ(more.start_indent, 4u);
    EXPECT_EQ(more.indent_continuation, 2u);
    EXPECT_TRUE(more.define.empty());
}

TEST(ParseCommandLine, LaterOptionsOverwriteEarlierOnes) {
    // -i sets the do width along with the others, so whichever of -i and -d comes last decides it.
    // -i4 also sets continuation to 4 but leaves indent_case at 2.
    EXPECT_EQ(accepted({"-d2", "-i4"}).options.settings.indent_do, 4u);
    EXPECT_EQ(accepted({"-i4", "-d2"}).options.settings.indent_do, 2u);
    const Settings settings = accepted({"-i4"}).options.settings;
    EXPECT_EQ(settings.indent, 4u);
    EXPECT_EQ(settings.indent_case, 2u);
    EXPECT_EQ(settings.indent_continuation, 4u);
    // "-i-" turns indenting off and leaves indent at 3.
    const Settings none = accepted({"-i-"}).options.settings;
    EXPECT_FALSE(none.indent_enabled);
    EXPECT_EQ(none.indent, 3u);
}

TEST(ParseCommandLine, QuindleForms) {
    // -ifree/-iauto and --input-format set force_free_input in the layer to True or False. The -o
    // and --output-format forms with free or same leave the layer at its default.
    EXPECT_EQ(accepted({"-ifree"}).layer.force_free_input, TriState::True);
    EXPECT_TRUE(accepted({"-ifree"}).options.force_free_input);
    EXPECT_EQ(accepted({"-iauto"}).layer.force_free_input, TriState::False);
    EXPECT_EQ(accepted({"--input-format=free"}).layer.force_free_input, TriState::True);
    EXPECT_EQ(accepted({"--input-format", "Auto"}).layer.force_free_input, TriState::False);
    EXPECT_EQ(accepted({"-ofree", "-osame", "--output-format=free", "--output-format=SAME"}).layer,
              OptionLayer{});
    EXPECT_EQ(accepted({"-lastindent"}).options.last_query, LastQuery::LastIndent);
    EXPECT_EQ(accepted({"--last-usable"}).options.last_query, LastQuery::LastUsable);
    // Both last-query flags together give Both. Any path means path-update, which cannot be
    // combined with them.
    EXPECT_EQ(accepted({"-lastindent", "-lastusable"}).options.last_query, LastQuery::Both);
    EXPECT_EQ(refusal({"-lastindent", "a.f90"}),
              "invalid option: -lastindent/-lastusable cannot be combined with path-update, --check, or --diff");
}

TEST(ParseCommandLine, SeparatorMakesEverythingAPath) {
    // After the first "--" every argument is a path, including "-x", "--check", "-i4" and the
    // empty string, while the later "--" is dropped from the targets. No setting or flag changes.
    RunRequest request = accepted({"--", "-x", "--check", "--", "-i4", ""});
    EXPECT_EQ(request.options.targets, (Args{"-x", "--check", "-i4", ""}));
    EXPECT_FALSE(request.options.check);
    EXPECT_EQ(request.options.settings, Settings{});
}

TEST(ParseCommandLine, WorkflowOptionsReachTheRunOptions) {
    // --config's value goes to config_values and --no-config to its own flag, so their combination
    // is left for the entry to refuse. The exclusion globs appear both in the options and in the
    // layer.
    RunRequest request = accepted({"--check", "--diff", "src", "--isolated", "--exclude=a*", "--exclude", "b*",
                                   "--extend-exclude=c*", "--no-submodules", "--config", "k.toml", "--no-config"});
    EXPECT_TRUE(request.options.check);
    EXPECT_TRUE(request.options.diff);
    EXPECT_TRUE(request.options.isolated);
    EXPECT_TRUE(request.options.no_submodules);
    EXPECT_EQ(request.options.targets, (Args{"src"}));
    EXPECT_EQ(request.options.exclude, (Args{"a*", "b*"}));
    EXPECT_EQ(request.options.extend_exclude, (Args{"c*"}));
    EXPECT_EQ(request.config_values, (Args{"k.toml"}));
    EXPECT_TRUE(request.no_config);
    EXPECT_EQ(request.layer.exclude, (Args{"a*", "b*"}));

    // Giving --stdin-filename alone turns stdin on.
    RunRequest stdin_request = accepted({"--stdin-filename", "s/a.f90", "--project-context=p", "--context-path=c"});
    EXPECT_TRUE(stdin_request.options.stdin);
    EXPECT_EQ(stdin_request.options.stdin_filename, "s/a.f90");
    EXPECT_EQ(stdin_request.options.project_context, "p");
    EXPECT_EQ(stdin_request.options.context_paths, (std::vector<ContextPath>{{"c", std::nullopt}}));

    // --all-files keeps "dir" as its target, and --show-files is recorded alongside it.
    RunRequest all = accepted({"--all-files", "dir", "--show-files"});
    EXPECT_TRUE(all.options.all_files);
    EXPECT_TRUE(all.options.show_files);
    EXPECT_EQ(all.options.targets, (Args{"dir"}));
}

}  // namespace
}  // namespace kelvarine

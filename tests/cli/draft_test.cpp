/*
 * Tests the run-option draft through whole argument lists: some conflicts are refused as soon as
 * the second option arrives, in either order, and the rest by finish rules that run in a fixed
 * order, so the first rule that fails gives the message. The refusal texts are shared constants,
 * because different argument lists must yield the same words. Accepted combinations check the
 * resulting RunOptions fields, and the TriState helpers are tested on their own.
 */
#include "cli/draft.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parse/command_line.hpp"
#include "support/command_lines.hpp"

namespace kelvarine {
namespace {

using test::Args;
using test::joined;
using test::parse;
using test::refusal;

// The draft's rules are reached through the parser, which calls the draft
// operations in argument order and then finish_draft.
RunOptions accepted(const Args& args) { return test::accepted_request(args).options; }

// The same text is expected whichever of --stdin and its conflicting partner comes first.
const std::string kStdin =
    "invalid option: --stdin cannot be combined with paths, --all, --all-files, --stdout, --check, --diff, "
    "--show-files, or --isolated";
const std::string kStdinFilename =
    "invalid option: --stdin-filename cannot be combined with paths, --all, --all-files, --stdout, --check, "
    "--diff, or --show-files";
const std::string kProjectContext =
    "invalid option: --project-context cannot be combined with paths, --all, --all-files, --stdout, "
    "--isolated, --check, --diff, or --show-files";
// Used both when --isolated meets --all and when --isolated has no paths at all.
const std::string kIsolatedPaths =
    "invalid option: --isolated requires one or more explicit paths and cannot be combined with --all or "
    "--all-files";
const std::string kIsolatedContext = "invalid option: --isolated cannot be combined with --context-path";
const std::string kOneDirectory = "invalid option: --all and --all-files accept at most one directory path";
const std::string kStdout =
    "invalid option: --stdout requires exactly one path and cannot be combined with --all, --all-files, "
    "--check, --diff, or --show-files";
const std::string kQueryCombination =
    "invalid option: --query-format cannot be combined with output, check, diff, or other query modes";
const std::string kQueryContext =
    "invalid option: --query-format cannot be combined with --project-context, --context-path, or --isolated";
const std::string kLast =
    "invalid option: -lastindent/-lastusable cannot be combined with path-update, --check, or --diff";

TEST(OptionDraft, SelectionChangesAndTheirRefusals) {
    struct Case {
        Args args;
        std::string text;
    };
    // --stdin with --isolated is refused, yet --stdin-filename with --isolated is accepted. A
    // repeated --stdin-filename is refused, while a repeated --stdin passes.
    const Case cases[] = {
        {{"a", "--stdin"}, kStdin},
        {{"--all", "--stdin"}, kStdin},
        {{"--stdin", "--isolated"}, kStdin},
        {{"--isolated", "--stdin"}, kStdin},
        {{"--stdin", "a"}, kStdin},
        {{"--stdin-filename=f", "a"}, kStdinFilename},
        {{"a", "--stdin-filename=f"}, kStdinFilename},
        {{"--all", "--stdin-filename=f"}, kStdinFilename},
        {{"--stdin-filename=f", "--stdin-filename=g"}, "invalid option: --stdin-filename may be specified only once"},
        {{"--project-context=p", "--project-context=q"},
         "invalid option: --project-context may be specified only once"},
        {{"--project-context=p", "a"}, kProjectContext},
        {{"--project-context=p", "--isolated"}, kProjectContext},
        {{"--isolated", "--stdin-filename=f", "--project-context=p"}, kProjectContext},
        {{"a", "--project-context=p"}, kProjectContext},
        {{"--project-context=p", "--stdin-filename=f", "--all"}, kProjectContext},
        {{"--all", "--isolated"}, kIsolatedPaths},
        {{"--isolated", "--all"}, kIsolatedPaths},
        {{"a", "--isolated", "--all"}, kIsolatedPaths},
        {{"a", "b", "--all"}, kOneDirectory},
        {{"--all", "a", "b"}, kOneDirectory},
        {{"a", "--all-files", "b"}, kOneDirectory},
        {{"--all", "--all-files"}, "invalid option: --all and --all-files cannot be combined"},
        {{"--all-files", "--all"}, "invalid option: --all and --all-files cannot be combined"},
        {{"--context-path=c", "--isolated", "a"}, kIsolatedContext},
        {{"a", "--isolated", "--context-path=c"}, kIsolatedContext},
        {{"--isolated", "--stdin-filename=f", "--context-path=c"}, kIsolatedContext},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.args), c.text) << joined(c.args);
}

TEST(OptionDraft, FinishRulesInTheirOrder) {
    struct Case {
        Args args;
        std::string text;
    };
    // Where two rules fail, the earlier one names the error: --stdout with --check gives kStdout,
    // and --check with --diff gives the --diff message.
    const Case cases[] = {
        // 1: a stdin selection with output actions
        {{"--stdin", "--check"}, kStdin},
        {{"--stdin", "--stdout"}, kStdin},
        {{"--stdin-filename=f", "--diff"}, kStdinFilename},
        {{"--project-context=p", "--show-files"}, kProjectContext},
        // 2
        {{"--stdout"}, kStdout},
        {{"--stdout", "a", "b"}, kStdout},
        {{"--stdout", "--all"}, kStdout},
        {{"--stdout", "a", "--check"}, kStdout},
        // 3
        {{"--isolated"}, kIsolatedPaths},
        // 5, 6
        {{"--diff"}, "invalid option: --diff requires paths, --all, or --all-files"},
        {{"--check"}, "invalid option: --check requires paths, --all, or --all-files"},
        {{"--check", "--diff"}, "invalid option: --diff requires paths, --all, or --all-files"},
        // 7
        {{"--show-files"}, "invalid option: --show-files requires paths, --all, or --all-files"},
        {{"--show-files", "a", "--check"},
         "invalid option: --show-files cannot be combined with --check, --diff, or query modes"},
        {{"--show-files", "--all", "-lastusable"},
         "invalid option: --show-files cannot be combined with --check, --diff, or query modes"},
        {{"--show-files", "a", "--query-format"}, kQueryCombination},
        // 8
        {{"--query-format", "a", "--check"}, kQueryCombination},
        {{"--query-format", "-lastindent"}, kQueryCombination},
        {{"--query-format", "--isolated", "a"}, kQueryContext},
        {{"--query-format", "--project-context=p"}, kQueryContext},
        {{"--query-format", "--context-path=c"}, kQueryContext},
        // 9
        {{"-lastindent", "--all"}, kLast},
        {{"-lastusable", "a"}, kLast},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.args), c.text) << joined(c.args);
}

TEST(OptionDraft, AcceptedCombinations) {
    // A repeated --check is accepted, and the single path stays the only target.
    RunOptions twice = accepted({"--check", "a", "--check"});
    EXPECT_TRUE(twice.check);
    EXPECT_EQ(twice.targets, (Args{"a"}));

    // --all with one directory passes in either order and when repeated.
    for (const Args& args : {Args{"a", "--all"}, Args{"--all", "a"}, Args{"--all", "a", "--all"}}) {
        RunOptions all = accepted(args);
        EXPECT_TRUE(all.all) << joined(args);
        EXPECT_FALSE(all.all_files);
        EXPECT_EQ(all.targets, (Args{"a"})) << joined(args);
    }
    EXPECT_TRUE(accepted({"--all-files"}).targets.empty());

    // --stdin-filename implies stdin, and with --isolated leaves no targets.
    for (const Args& args : {Args{"--isolated", "--stdin-filename=f"}, Args{"--stdin-filename=f", "--isolated"}}) {
        RunOptions isolated = accepted(args);
        EXPECT_TRUE(isolated.stdin) << joined(args);
        EXPECT_TRUE(isolated.isolated) << joined(args);
        EXPECT_EQ(isolated.stdin_filename, "f");
        EXPECT_TRUE(isolated.targets.empty());
    }

    RunOptions both = accepted({"--diff", "--check", "a"});
    EXPECT_TRUE(both.diff);
    EXPECT_TRUE(both.check);

    RunOptions stdout_run = accepted({"--stdout", "a"});
    EXPECT_TRUE(stdout_run.stdout);
    EXPECT_FALSE(stdout_run.stdin);

    // A repeated --stdin is accepted and does not set isolated.
    RunOptions stdin_run = accepted({"--stdin", "--stdin"});
    EXPECT_TRUE(stdin_run.stdin);
    EXPECT_FALSE(stdin_run.isolated);

    RunOptions plain = accepted({});
    EXPECT_FALSE(plain.stdin);
    EXPECT_TRUE(plain.targets.empty());
    EXPECT_FALSE(plain.last_query.has_value());

    EXPECT_TRUE(accepted({"--query-format", "a"}).query_format);
    EXPECT_TRUE(accepted({"--show-files", "--all"}).show_files);
    // -lastusable with --stdin passes, since kLast only covers paths, --check and --diff.
    EXPECT_EQ(accepted({"--stdin", "-lastusable"}).last_query, LastQuery::LastUsable);
}

// merge_tri_state keeps the first value unless it is Unset, and tri_state_bool reads Unset as
// false.
TEST(TriState, MergeTakesTheFirstUnlessUnset) {
    EXPECT_EQ(merge_tri_state(TriState::False, TriState::True), TriState::False);
    EXPECT_EQ(merge_tri_state(TriState::Unset, TriState::True), TriState::True);
    EXPECT_EQ(merge_tri_state(TriState::Unset, TriState::Unset), TriState::Unset);
    EXPECT_FALSE(tri_state_bool(TriState::Unset));
    EXPECT_TRUE(tri_state_bool(TriState::True));
}

}  // namespace
}  // namespace kelvarine

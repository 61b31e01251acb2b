// The memo of lookups answers as the walks do: over generated projects (USE
// chains, diamonds, renames, ONLY lists, private names, modules defined
// twice, USE cycles, chains of twice-defined modules, types extending across
// modules, nested BLOCK and ASSOCIATE constructs), over chains of
// twice-defined modules deep enough to exhaust the step budget, and over the
// lookup fixtures and the test corpus, every lookup of every word at every
// line, asked with one memo kept across all the texts of a project (as a
// worker keeps it) and in two orders, gives the answer of the same lookup
// without a memo. The projects are small: each uncached walk is asked once
// per word and line, and only the chains near the budget walk thousands of
// steps.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/corpus_files.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/case_pass/lookup_rows.hpp"
#include "transform/passes/case_pass/members.hpp"

namespace kelvarine::test {
namespace {

// ---- Generated projects ----

using Random = std::mt19937;

std::size_t pick(Random& random, std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}
bool chance(Random& random, int percent) { return static_cast<int>(pick(random, 100)) < percent; }

// A name of the shared pool in one of its spellings, so that modules meet
// the same names written alike and differently.
std::string pool_name(Random& random) {
    static const char* const spellings[] = {"Alpha", "alpha", "ALPHA", "Beta", "beta", "Gamma", "Delta", "DELTA",
                                            "Eps", "eps", "Zeta", "Count", "count", "Val", "VAL"};
    return spellings[pick(random, std::size(spellings))];
}

std::string module_name(std::size_t index) { return "Mod" + std::to_string(index); }
std::string type_name(std::size_t index) { return "T" + std::to_string(index); }

// One module: USE statements of earlier modules (a later one now and then,
// for cycles), declarations from the pool, a type extending a used
// module's type, access statements.
std::string module_text(Random& random, std::size_t index, std::size_t count, const std::string& variant) {
    std::string text = "module " + module_name(index) + "\n";
    std::vector<std::size_t> used;
    const std::size_t uses = index == 0 ? 0 : pick(random, 3);
    for (std::size_t u = 0; u < uses; ++u) {
        std::size_t target = pick(random, index);
        if (chance(random, 8) && index + 1 < count) target = index + 1 + pick(random, count - index - 1);
        used.push_back(target);
        std::string line = "  use " + fold_ascii(module_name(target));
        if (chance(random, 5)) line = "  use, intrinsic :: " + fold_ascii(module_name(target));
        switch (pick(random, 4)) {
            case 0:
                break;
            case 1:
                line += ", only: " + pool_name(random) + ", " + pool_name(random);
                break;
            case 2:
                line += ", " + pool_name(random) + " => " + pool_name(random);
                break;
            case 3:
                line += ", only: " + pool_name(random) + " => " + pool_name(random) + ", " +
                        fold_ascii(type_name(target));
                break;
        }
        text += line + "\n";
    }
    text += "  implicit none\n";
    if (chance(random, 25)) text += "  private\n";
    if (chance(random, 30)) text += "  public :: " + pool_name(random) + "\n";
    if (chance(random, 20)) text += "  private :: " + pool_name(random) + "\n";
    const std::size_t declarations = pick(random, 3);
    for (std::size_t d = 0; d < declarations; ++d) text += "  integer :: " + pool_name(random) + variant + "\n";
    text += "  type";
    if (!used.empty() && chance(random, 70)) text += ", extends(" + fold_ascii(type_name(used.front())) + ")";
    text += " :: " + type_name(index) + "\n";
    text += "    real";
    if (chance(random, 20)) text += ", private";
    text += " :: " + pool_name(random) + variant + "\n";
    text += "    type(" + fold_ascii(type_name(pick(random, index + 1))) + "), pointer :: Next\n";
    text += "  end type " + type_name(index) + "\n";
    text += "  type(" + type_name(index) + ") :: Obj" + std::to_string(index) + "\n";
    text += "end module " + module_name(index) + "\n";
    return text;
}

// A chain of `depth` modules, each defined in two files: a walk through it
// doubles at every level, and a deep one runs out of steps.
std::vector<FixtureFile> twin_chain(std::size_t depth) {
    std::vector<FixtureFile> files;
    for (std::size_t level = 0; level < depth; ++level) {
        for (const char* side : {"a", "b"}) {
            std::string text = "module Twin" + std::to_string(level) + "\n";
            if (level > 0) text += "  use twin" + std::to_string(level - 1) + "\n";
            text += "  integer :: Own" + std::to_string(level) + "_" + side + "\n";
            if (level == 0) text += "  integer :: Deep_Name\n";
            text += "end module Twin" + std::to_string(level) + "\n";
            files.push_back(FixtureFile{std::string(side) + "_twin" + std::to_string(level) + ".f90", text});
        }
    }
    return files;
}

// The consumer: USE statements, a procedure with nested BLOCK and ASSOCIATE
// constructs, every line naming pool names, types and components.
std::string consumer_text(Random& random, std::size_t modules, std::size_t twins) {
    std::string text = "program Consumer\n";
    const std::size_t uses = 1 + pick(random, 3);
    for (std::size_t u = 0; u < uses; ++u) text += "  use " + fold_ascii(module_name(pick(random, modules))) + "\n";
    if (twins > 0) text += "  use twin" + std::to_string(twins - 1) + "\n";
    text += "  implicit none\n  integer :: " + pool_name(random) + "\n";
    text += "  type(" + fold_ascii(type_name(pick(random, modules))) + ") :: Here\n";
    text += "  call Work()\ncontains\n  subroutine Work()\n";
    text += "    type(" + fold_ascii(type_name(pick(random, modules))) + ") :: There\n";
    const std::size_t depth = 1 + pick(random, 3);
    for (std::size_t level = 0; level < depth; ++level) {
        if (chance(random, 50)) {
            text += "    block\n    integer :: " + pool_name(random) + "\n";
        } else {
            text += "    associate (" + pool_name(random) + " => here%next)\n";
        }
        text += "    " + pool_name(random) + " = " + pool_name(random) + " + here%" + pool_name(random) +
                "%next%" + pool_name(random) + " + there%" + pool_name(random) + " + deep_name + own0_a\n";
        text += "    call " + fold_ascii(type_name(pick(random, modules))) + "(obj" +
                std::to_string(pick(random, modules)) + "%next)\n";
    }
    text += "  end subroutine Work\nend program Consumer\n";
    return text;
}

std::vector<FixtureFile> generated_project(unsigned seed) {
    Random random(seed);
    const std::size_t modules = 3 + pick(random, 6);
    std::vector<FixtureFile> files;
    for (std::size_t index = 0; index < modules; ++index) {
        files.push_back(FixtureFile{"m" + std::to_string(index) + ".f90", module_text(random, index, modules, "")});
        // A module defined twice, the second time a little differently.
        if (chance(random, 15)) {
            files.push_back(FixtureFile{"z" + std::to_string(index) + ".f90",
                                        module_text(random, index, modules, "_b")});
        }
    }
    // Twin chains here stay far below the step budget (the budget has a test
    // of its own): each level still doubles the records a walk meets.
    const std::size_t twins = chance(random, 40) ? 2 + pick(random, 5) : 0;
    for (FixtureFile& file : twin_chain(twins)) files.push_back(std::move(file));
    files.push_back(FixtureFile{"consumer.f90", consumer_text(random, modules, twins)});
    return files;
}

// ---- The lookups asked ----

struct Word {
    std::string text;
    std::vector<std::string> path;  // the designator before it, when a '%' precedes it
};

// The words of each line of a text, each with the designator before a '%'.
std::vector<std::vector<Word>> words_by_line(const std::string& text) {
    std::vector<std::vector<Word>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<Word> words;
        TokenizerState state;
        const std::vector<LineToken> tokens = tokenize_line(line, state);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind != TokenKind::Word) continue;
            Word word{std::string(tokens[i].text), {}};
            if (std::optional<std::vector<std::string>> path = member_base_path(tokens, i)) word.path = *path;
            words.push_back(std::move(word));
        }
        lines.push_back(std::move(words));
    }
    return lines;
}

// Every lookup of one word at one line, each answer as a short text.
std::vector<std::string> answers(const FixtureProject& project, const FixtureSource& source, std::uint64_t line,
                                 const Word& word, LookupMemo* memo) {
    const ProjectContext& context = project.context;
    const SourceFacts& facts = *source.facts;
    const SourceFacts& selected = project_facts_for(context, facts, memo);
    std::vector<std::string> out;
    out.push_back(describe(declared_spelling_at(context, facts, line, word.text, memo)));
    out.push_back(describe(resolve_variable_type(context, facts, line, word.text, memo), selected));
    const auto outcome = [&](const AssociationBinding& binding) {
        const BindingOutcome answer = resolve_binding(binding, word.text, line, context, facts, memo);
        if (const auto* spelling = std::get_if<binding_outcome::Spelling>(&answer)) return "Spelling " + spelling->text;
        return std::string(std::holds_alternative<binding_outcome::Leave>(answer) ? "Leave" : "Unset");
    };
    out.push_back(outcome(binding::Declared{true}));
    out.push_back(outcome(binding::ScopeChain{}));
    for (const auto& [key, scope] : facts.scopes) {
        for (const UseRecord& use : scope.uses) out.push_back(outcome(binding::ModuleExport{use.module}));
    }
    if (const ScopeFacts* scope = innermost_scope_facts(selected, line, memo)) {
        LookupBudget budget;
        const Resolution located =
            locate_type_in_scope(context, selected, scope->scope_index, word.text, budget, memo);
        out.push_back(describe(settled(located, budget), selected));
    }
    if (!word.path.empty()) {
        out.push_back(outcome(binding::MemberPath{word.path, std::nullopt}));
        const std::optional<Known> type = designator_resolution(word.path, nullptr, line, context, facts, memo);
        out.push_back(describe(type, selected));
        if (type) {
            VisitedTypes visited;
            out.push_back(describe(lookup_component_spelling(context, selected, line, *type, word.text, visited, memo)));
            VisitedTypes again;
            out.push_back(describe(resolve_component_type(context, selected, line, *type, word.text, again, memo),
                                   selected));
        }
        const std::optional<std::string> named =
            designator_type_name(word.path, nullptr, std::nullopt, facts, context, memo);
        out.push_back(named ? *named : "none");
    }
    return out;
}

// The uncached answers of every lookup of every word of the chosen sources,
// by source, line and word: the walks run once, however often the memo is
// checked against them.
struct Walked {
    std::size_t source = 0;
    std::uint64_t line = 0;
    Word word;
    std::vector<std::string> answers;
};

std::vector<Walked> walk_uncached(const FixtureProject& project, const std::vector<std::size_t>& chosen) {
    std::vector<Walked> walked;
    for (std::size_t at : chosen) {
        const FixtureSource& source = project.sources[at];
        const std::vector<std::vector<Word>> lines = words_by_line(source.text);
        for (std::uint64_t line = 0; line < lines.size(); ++line) {
            for (const Word& word : lines[line]) {
                walked.push_back(Walked{at, line, word, answers(project, source, line, word, nullptr)});
            }
        }
    }
    return walked;
}

// Asks the same lookups with one memo, source by source in `order`, and
// checks each against the walk without one.
void expect_memo_answers(const FixtureProject& project, const std::vector<Walked>& walked,
                         const std::vector<std::size_t>& order, LookupMemo& memo, const std::string& label) {
    for (std::size_t at : order) {
        const FixtureSource& source = project.sources[at];
        begin_text(memo, project.context, *source.facts);
        for (const Walked& expected : walked) {
            if (expected.source != at) continue;
            const std::vector<std::string> remembered = answers(project, source, expected.line, expected.word, &memo);
            ASSERT_EQ(remembered, expected.answers) << label << ": " << source.name << " line " << expected.line
                                                    << " word " << expected.word.text;
        }
    }
}

// Every source asked forwards, then backwards with the memo kept; or only
// the sources `chosen`, in their order and back. Returns the memo.
LookupMemo expect_memo_answers(const FixtureProject& project, const std::string& label,
                               std::vector<std::size_t> chosen = {}, std::vector<Walked>* asked = nullptr) {
    if (chosen.empty()) {
        chosen.resize(project.sources.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
    }
    const std::vector<Walked> walked = walk_uncached(project, chosen);
    const std::vector<std::size_t> backward(chosen.rbegin(), chosen.rend());
    LookupMemo memo;
    expect_memo_answers(project, walked, chosen, memo, label);
    if (::testing::Test::HasFatalFailure()) return memo;
    expect_memo_answers(project, walked, backward, memo, label + " (again, backwards)");
    if (asked != nullptr) *asked = walked;
    return memo;
}

TEST(LookupMemo, GeneratedProjectsAnswerAsTheWalks) {
    bool remembered_uses = false;
    bool remembered_chains = false;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const FixtureProject project = build_fixture_project("/generated", generated_project(seed));
        const LookupMemo memo = expect_memo_answers(project, "seed " + std::to_string(seed));
        if (::testing::Test::HasFatalFailure()) return;
        remembered_uses = remembered_uses || !memo.uses.empty();
        remembered_chains = remembered_chains || !memo.chains.empty();
    }
    // The answers above came from remembered walks, not only from fresh ones.
    EXPECT_TRUE(remembered_uses);
    EXPECT_TRUE(remembered_chains);
}

TEST(LookupMemo, TwinChainsNearTheBudgetAnswerAsTheWalks) {
    // Depths on both sides of the one where a walk runs out of steps; the
    // consumer first spends steps through another module of the chain.
    std::vector<bool> found_deep_name;  // per depth, whether the declared spelling of deep_name was found
    for (std::size_t depth : {12u, 13u, 14u, 15u}) {
        std::vector<FixtureFile> files = twin_chain(depth);
        files.push_back(FixtureFile{"spend.f90", "module Spend\n  use twin" + std::to_string(depth - 2) +
                                                     "\n  integer :: Spent\nend module Spend\n"});
        files.push_back(FixtureFile{
            "user.f90", "program User\n  use spend\n  use twin" + std::to_string(depth - 1) +
                            "\n  implicit none\n  spent = deep_name + own0_b + own" + std::to_string(depth - 1) +
                            "_a + nothing\nend program User\n"});
        const FixtureProject project = build_fixture_project("/twins", files);
        // The texts whose walks reach the budget: the one spending steps
        // first, and the user.
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < project.sources.size(); ++i) {
            const std::string& name = project.sources[i].name;
            if (name.ends_with("spend.f90") || name.ends_with("user.f90")) chosen.push_back(i);
        }
        ASSERT_EQ(chosen.size(), 2u);
        std::vector<Walked> walked;
        expect_memo_answers(project, "depth " + std::to_string(depth), chosen, &walked);
        if (::testing::Test::HasFatalFailure()) return;
        bool found = false;
        for (const Walked& asked : walked) {
            if (asked.word.text == "deep_name" && asked.answers.front() == "Known Deep_Name") found = true;
        }
        found_deep_name.push_back(found);
    }
    // The shallowest chain is walked to its end, the deepest runs out of steps.
    EXPECT_TRUE(found_deep_name.front());
    EXPECT_FALSE(found_deep_name.back());
}

TEST(LookupMemo, LookupFixturesAndTheCorpusAnswerAsTheWalks) {
    for (const auto& entry : std::filesystem::directory_iterator(fixture_path("lookups"))) {
        if (!entry.is_directory()) continue;
        const FixtureProject project = load_fixture_project(entry.path().string());
        expect_memo_answers(project, entry.path().filename().string());
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::vector<FixtureFile> corpus;
    for (const std::string& name : corpus_file_names()) {
        std::ifstream in(test_dir() + "/corpus/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        corpus.push_back(FixtureFile{name, bytes.str()});
    }
    const FixtureProject project = build_fixture_project(test_dir() + "/corpus", corpus);
    expect_memo_answers(project, "corpus");
}

}  // namespace
}  // namespace kelvarine::test

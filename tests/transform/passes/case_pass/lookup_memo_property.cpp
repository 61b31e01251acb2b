// The memo of lookups answers as the walks do. Over generated projects (USE
// chains, diamonds, renames, ONLY lists, private names, modules defined
// twice, USE cycles, short chains of twice-defined modules, types extending
// across modules, nested BLOCK and chained ASSOCIATE constructs), over
// chains of twice-defined modules whose walks reach a lowered step budget,
// and over the lookup fixtures and the test corpus, every lookup of every
// word at every line (declared spelling, variable type, the bindings, type
// in scope, designator type, component spelling and type), asked with one
// memo kept across the texts of a project (as a worker keeps it) and in two
// orders, gives the answer of the same lookup without a memo; so do the case
// steps with their associate names, and the declared spellings a walk over
// one text remembers (`DeclaredAnswers`) are the lookup's own. Remembered
// answers are taken (an answer changed in the memo comes back), with the
// steps their walks spent, also after a lookup that ran out of steps. The
// projects are small and the budget lowered, so that no walk takes more
// than a few hundred steps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_checks.hpp"
#include "support/corpus_files.hpp"
#include "support/random_picks.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/case_pass/lookup_rows.hpp"
#include "transform/passes/case_pass/members.hpp"

namespace kelvarine::test {
namespace {

// ---- Generated projects ----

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
    std::string link = "here";  // the innermost associate name of a chain of them
    for (std::size_t level = 0; level < depth; ++level) {
        if (chance(random, 50)) {
            text += "    block\n    integer :: " + pool_name(random) + "\n";
        } else {
            const std::string name = "Link" + std::to_string(level);
            text += "    associate (" + pool_name(random) + " => here%next, " + name + " => " + link + "%next)\n";
            link = level % 2 == 0 ? fold_ascii(name) : name;
        }
        text += "    " + pool_name(random) + " = " + pool_name(random) + " + " + link + "%" + pool_name(random) +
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
// `declared` holds the declared spellings the walk over this source has
// remembered so far; each of its answers is the lookup's own.
std::vector<std::string> answers(const FixtureProject& project, const FixtureSource& source, std::uint64_t line,
                                 const Word& word, LookupMemo* memo, DeclaredAnswers& declared) {
    const ProjectContext& context = project.context;
    const SourceFacts& facts = *source.facts;
    const SourceFacts& selected = project_facts_for(context, facts, memo);
    std::vector<std::string> out;
    out.push_back(describe(declared_spelling_at(context, facts, line, word.text, memo)));
    EXPECT_EQ(describe(declared.spelling_at(context, facts, line, word.text, memo)), out.back())
        << source.name << " line " << line << " word " << word.text << (memo != nullptr ? " (memo)" : "");
    out.push_back(describe(resolve_variable_type(context, facts, line, word.text, memo), selected));
    const auto outcome = [&](const AssociationBinding& binding) {
        const BindingOutcome answer = resolve_binding(binding, word.text, line, context, facts, memo);
        if (const auto* spelling = std::get_if<binding_outcome::Spelling>(&answer)) return "Spelling " + spelling->text;
        return std::string(std::holds_alternative<binding_outcome::Leave>(answer) ? "Leave" : "Unset");
    };
    out.push_back(outcome(binding::Declared{true}));
    out.push_back(outcome(binding::ScopeChain{}));
    for (const auto& [key, scope] : facts.scopes) {
        for (const UseRecord& use : *scope.uses) out.push_back(outcome(binding::ModuleExport{use.module}));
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
        DeclaredAnswers declared;
        for (std::uint64_t line = 0; line < lines.size(); ++line) {
            for (const Word& word : lines[line]) {
                walked.push_back(Walked{at, line, word, answers(project, source, line, word, nullptr, declared)});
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
        DeclaredAnswers declared;
        for (const Walked& expected : walked) {
            if (expected.source != at) continue;
            const std::vector<std::string> remembered =
                answers(project, source, expected.line, expected.word, &memo, declared);
            ASSERT_EQ(remembered, expected.answers) << label << ": " << source.name << " line " << expected.line
                                                    << " word " << expected.word.text;
        }
    }
}

// Every source asked forwards, then backwards with the memo kept; or only
// the sources `chosen`, in their order and back. Returns the memo.
// With `shared`, the memo reads the context's tables from there, as the
// workers of a run do.
LookupMemo expect_memo_answers(const FixtureProject& project, const std::string& label,
                               std::vector<std::size_t> chosen = {}, std::vector<Walked>* asked = nullptr,
                               const ProjectTables* shared = nullptr) {
    if (chosen.empty()) {
        chosen.resize(project.sources.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
    }
    const std::vector<Walked> walked = walk_uncached(project, chosen);
    const std::vector<std::size_t> backward(chosen.rbegin(), chosen.rend());
    LookupMemo memo;
    memo.shared = shared;
    expect_memo_answers(project, walked, chosen, memo, label);
    if (::testing::Test::HasFatalFailure()) return memo;
    expect_memo_answers(project, walked, backward, memo, label + " (again, backwards)");
    if (asked != nullptr) *asked = walked;
    return memo;
}

// No chain walk is remembered, whatever its answer.
bool chains_empty(const LookupMemo& memo) {
    return memo.spelling_chains.empty() && memo.resolution_chains.empty() && memo.type_chains.empty();
}

TEST(LookupMemo, GeneratedProjectsAnswerAsTheWalks) {
    bool remembered_uses = false;
    bool remembered_chains = false;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const FixtureProject project = build_fixture_project("/generated", generated_project(seed));
        const LookupMemo memo = expect_memo_answers(project, "seed " + std::to_string(seed));
        if (::testing::Test::HasFatalFailure()) return;
        remembered_uses = remembered_uses || !memo.uses.empty();
        remembered_chains = remembered_chains || !chains_empty(memo);
    }
    // The answers above came from remembered walks, not only from fresh ones.
    EXPECT_TRUE(remembered_uses);
    EXPECT_TRUE(remembered_chains);
}

// The tables of the context built at once, before any lookup, answer as
// those a memo builds when a lookup first asks, and a memo given them builds
// none of its own.
TEST(LookupMemo, TablesBuiltBeforeTheLookupsAnswerAsTheMemosOwn) {
    std::vector<FixtureProject> projects;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        projects.push_back(build_fixture_project("/generated", generated_project(seed)));
    }
    for (const auto& entry : std::filesystem::directory_iterator(fixture_path("lookups"))) {
        if (entry.is_directory()) projects.push_back(load_fixture_project(entry.path().string()));
    }
    bool shared_member_tables = false;
    for (std::size_t at = 0; at < projects.size(); ++at) {
        const ProjectTables tables = project_tables(projects[at].context);
        const std::string label = "project " + std::to_string(at) + " (shared tables)";
        const LookupMemo memo = expect_memo_answers(projects[at], label, {}, nullptr, &tables);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_FALSE(memo.own.module_spans || memo.own.record_names || memo.own.type_spans ||
                     memo.own.component_types || memo.own.component_spellings || memo.own.binding_spellings ||
                     memo.own.member_names)
            << "project " << at;
        shared_member_tables = shared_member_tables || !tables.type_spans->empty();
    }
    // Some project had parent chains for the shared spans to answer.
    EXPECT_TRUE(shared_member_tables);
}

// A twin chain of `depth` levels, a module spending steps through the level
// below the top first, and a program using the top level, with the lookups
// of each line of this small budget: the chain costs two to the power of its
// depth, so a budget of a few dozen steps runs out within a few levels.
constexpr std::uint64_t small_budget = 64;
constexpr std::size_t deepest_twins = 8;

FixtureProject twin_chain_project(std::size_t depth, std::uint64_t steps) {
    std::vector<FixtureFile> files = twin_chain(depth);
    files.push_back(FixtureFile{"spend.f90", "module Spend\n  use twin" + std::to_string(depth - 2) +
                                                 "\n  integer :: Spent\nend module Spend\n"});
    files.push_back(FixtureFile{"user.f90", "program User\n  use spend\n  use twin" + std::to_string(depth - 1) +
                                                "\n  implicit none\n  spent = deep_name + own0_b + own" +
                                                std::to_string(depth - 1) + "_a + nothing\nend program User\n"});
    FixtureProject project = build_fixture_project("/twins", files);
    project.context.lookup_steps = steps;
    return project;
}

std::size_t source_index(const FixtureProject& project, std::string_view name) {
    for (std::size_t i = 0; i < project.sources.size(); ++i) {
        if (project.sources[i].name == name) return i;
    }
    ADD_FAILURE() << "no fixture source " << name;
    return 0;
}

// The line of the program that names deep_name.
std::uint64_t user_line(const FixtureProject& project) {
    const std::vector<std::vector<Word>> lines = words_by_line(project.source("user.f90").text);
    for (std::uint64_t line = 0; line < lines.size(); ++line) {
        for (const Word& word : lines[line]) {
            if (word.text == "deep_name") return line;
        }
    }
    ADD_FAILURE() << "no line names deep_name";
    return 0;
}

TEST(LookupMemo, TwinChainsNearTheBudgetAnswerAsTheWalks) {
    // Depths on both sides of the one where a walk runs out of the small
    // budget; the texts whose walks reach it are the one spending steps
    // first, and the user.
    std::vector<bool> found_deep_name;  // per depth, whether the declared spelling of deep_name was found
    for (std::size_t depth = 3; depth <= deepest_twins; ++depth) {
        const FixtureProject project = twin_chain_project(depth, small_budget);
        const std::vector<std::size_t> chosen = {source_index(project, "spend.f90"), source_index(project, "user.f90")};
        std::vector<Walked> walked;
        const LookupMemo memo = expect_memo_answers(project, "depth " + std::to_string(depth), chosen, &walked);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_FALSE(memo.uses.empty()) << "depth " << depth;
        bool found = false;
        for (const Walked& asked : walked) {
            if (asked.word.text == "deep_name" && asked.answers.front() == "Known Deep_Name") found = true;
        }
        found_deep_name.push_back(found);
    }
    // The shallowest chain is walked to its end, the deepest runs out of steps.
    EXPECT_TRUE(found_deep_name.front());
    EXPECT_FALSE(found_deep_name.back());
    // The budget ended that walk: the production budget walks it to its end.
    const FixtureProject deepest = twin_chain_project(deepest_twins, lookup_step_limit);
    const FixtureSource& user = deepest.source("user.f90");
    EXPECT_EQ(describe(declared_spelling_at(deepest.context, *user.facts, user_line(deepest), "deep_name")),
              "Known Deep_Name");
}

// Every answer the memo remembers replaced by one no walk gives, so that a
// lookup answering it shows that the memo was used.
constexpr const char* marked = "Remembered";

void mark_remembered_answers(LookupMemo& memo) {
    for (auto& [key, entries] : memo.uses) {
        for (std::unique_ptr<UseMemoEntry>& entry : entries) {
            if (auto* spelling = std::get_if<SpellingCandidate>(&entry->answer)) *spelling = KnownSpelling{marked};
        }
    }
    for (auto& [key, entry] : memo.spelling_chains) entry.answer = marked;
    for (auto* table : {&memo.components, &memo.text_components}) {
        for (auto& [key, entry] : *table) {
            if (auto* spelling = std::get_if<std::optional<std::string>>(&entry.answer)) *spelling = marked;
        }
    }
}

// Every remembered walk made dearer than the whole budget.
void make_remembered_walks_dear(LookupMemo& memo, std::uint64_t steps) {
    for (auto& [key, entries] : memo.uses) {
        for (std::unique_ptr<UseMemoEntry>& entry : entries) entry->cost = steps + 1;
    }
    for (auto& [key, entry] : memo.spelling_chains) entry.cost = steps + 1;
    for (auto& [key, entry] : memo.resolution_chains) entry.cost = steps + 1;
    for (auto& [key, entry] : memo.type_chains) entry.cost = steps + 1;
}

TEST(LookupMemo, RememberedWalksAreTakenWithTheStepsTheySpent) {
    // The spelling of an exported name, of a component and of a name the
    // chain does not end in, asked once to fill the memo.
    const FixtureProject project = build_fixture_project(
        "/taken", {{"a.f90", "module A\n  integer :: Value\n  type :: Box\n    real :: Width\n  end type Box\nend module A\n"},
                   {"b.f90", "module B\n  use a\nend module B\n"},
                   {"main.f90", "program Main\n  use b\n  type(box) :: Here\n  value = here%width\nend program Main\n"}});
    const FixtureSource& main = project.source("main.f90");
    const std::uint64_t line = 3;
    const SourceFacts& selected = project_facts_for(project.context, *main.facts);
    const auto ask = [&](LookupMemo* memo) {
        std::vector<std::string> out{describe(declared_spelling_at(project.context, *main.facts, line, "value", memo))};
        const std::optional<Known> type = resolve_variable_type(project.context, *main.facts, line, "here", memo);
        out.push_back(describe(type, selected));
        VisitedTypes visited;
        if (type) out.push_back(describe(lookup_component_spelling(project.context, selected, line, *type, "width", visited, memo)));
        return out;
    };
    const std::vector<std::string> walked = ask(nullptr);
    ASSERT_EQ(walked, (std::vector<std::string>{"Known Value", "Known box @module a", "Known Width"}));

    LookupMemo memo;
    begin_text(memo, project.context, *main.facts);
    EXPECT_EQ(ask(&memo), walked);
    EXPECT_EQ(ask(&memo), walked);
    ASSERT_FALSE(memo.uses.empty());
    ASSERT_FALSE(chains_empty(memo));
    ASSERT_FALSE(memo.components.empty() && memo.text_components.empty());

    // The scope chain's answer is taken for the text, the USE walk's and the
    // component's for the run.
    mark_remembered_answers(memo);
    EXPECT_EQ(ask(&memo).front(), "Known Remembered");
    EXPECT_EQ(ask(&memo).back(), "Known Remembered");
    begin_text(memo, project.context, *main.facts);
    EXPECT_TRUE(chains_empty(memo));
    EXPECT_EQ(ask(&memo).front(), "Known Remembered");

    // A remembered walk spends the steps it spent: dearer than the budget,
    // it leaves the lookup Unset as the walk would.
    make_remembered_walks_dear(memo, project.context.lookup_steps);
    begin_text(memo, project.context, *main.facts);
    EXPECT_EQ(ask(&memo).front(), "none");
}

TEST(LookupMemo, DeclaredAnswersLeaveTheirOwnScopeToTheirTable) {
    // A walk over one text keeps its declared spellings by innermost scope
    // itself: the memo remembers the chain from every scope the lookup
    // passed beyond that one (here more than a chain walk keeps in place),
    // and a lookup without that table remembers the scope as well.
    constexpr std::size_t depth = 11;
    std::string text = "module User\n  use a\ncontains\n  subroutine Run()\n    integer :: Own\n";
    for (std::size_t i = 0; i < depth; ++i) text += "    block\n    integer :: Here" + std::to_string(i) + "\n";
    text += "    value = own + here0\n";
    for (std::size_t i = 0; i < depth; ++i) text += "    end block\n";
    text += "  end subroutine Run\nend module User\n";
    const FixtureProject project = build_fixture_project(
        "/nested", {{"a.f90", "module A\n  integer :: Value\nend module A\n"}, {"user.f90", text}});
    expect_memo_answers(project, "nested blocks");
    if (::testing::Test::HasFatalFailure()) return;

    const FixtureSource& user = project.source("user.f90");
    const std::uint64_t line = 5 + 2 * depth;
    LookupMemo memo;
    begin_text(memo, project.context, *user.facts);
    const SourceFacts& selected = project_facts_for(project.context, *user.facts, &memo);
    const ScopeFacts* innermost = innermost_scope_facts(selected, line, &memo);
    ASSERT_NE(innermost, nullptr);
    const auto remembered_at = [&](std::uint64_t scope) {
        return memo.spelling_chains.contains(ChainMemoKey{ChainWalkKind::Declared, scope, "value"});
    };
    DeclaredAnswers declared;
    EXPECT_EQ(describe(declared.spelling_at(project.context, *user.facts, line, "value", &memo)), "Known Value");
    EXPECT_FALSE(remembered_at(innermost->scope_index));
    // The walk ends at the module, whose USE statement gives the name.
    std::size_t beyond = 0;
    for (std::optional<std::uint64_t> key = innermost->owner; key; ++beyond) {
        EXPECT_TRUE(remembered_at(*key)) << "scope " << *key;
        const ScopeFacts& scope = selected.scopes.find(*key)->second;
        key = scope.uses->empty() ? scope.owner : std::nullopt;
    }
    EXPECT_GT(beyond, depth);
    EXPECT_EQ(memo.spelling_chains.size(), beyond);
    // Asked again, the table answers; the lookup without it remembers the
    // scope too, and both give the walk's answer.
    EXPECT_EQ(describe(declared.spelling_at(project.context, *user.facts, line, "value", &memo)), "Known Value");
    EXPECT_EQ(describe(declared_spelling_at(project.context, *user.facts, line, "value", &memo)), "Known Value");
    EXPECT_TRUE(remembered_at(innermost->scope_index));
    EXPECT_EQ(describe(declared_spelling_at(project.context, *user.facts, line, "value")), "Known Value");
}

TEST(LookupMemo, AWalkAfterAnExhaustedOneTakesWhatItRemembered) {
    // The program's walk to deep_name runs out of steps at the shallowest
    // depth where it does; then the deepest module of the chain whose own
    // walk stays within the budget asks the same name, and takes the steps
    // the exhausted walk remembered before it ran out.
    for (std::size_t depth = 3; depth <= deepest_twins; ++depth) {
        const FixtureProject project = twin_chain_project(depth, small_budget);
        const FixtureSource& user = project.source("user.f90");
        const std::uint64_t line = user_line(project);
        const auto ask_user = [&](LookupMemo* memo) {
            return describe(declared_spelling_at(project.context, *user.facts, line, "deep_name", memo));
        };
        if (ask_user(nullptr) != "none") continue;
        const FixtureSource* below = nullptr;  // line 2 declares the module's own name
        const auto ask_spend = [&](LookupMemo* memo) {
            return describe(declared_spelling_at(project.context, *below->facts, 2, "deep_name", memo));
        };
        for (std::size_t level = depth - 2; level > 0 && below == nullptr; --level) {
            below = &project.source("a_twin" + std::to_string(level) + ".f90");
            if (ask_spend(nullptr) != "Known Deep_Name") below = nullptr;
        }
        ASSERT_NE(below, nullptr) << "depth " << depth;
        const FixtureSource& spend = *below;

        LookupMemo memo;
        begin_text(memo, project.context, *user.facts);
        EXPECT_EQ(ask_user(&memo), "none");
        ASSERT_FALSE(memo.uses.empty());
        begin_text(memo, project.context, *spend.facts);
        EXPECT_EQ(ask_spend(&memo), "Known Deep_Name");
        begin_text(memo, project.context, *user.facts);
        EXPECT_EQ(ask_user(&memo), "none");

        LookupMemo marked_memo;
        begin_text(marked_memo, project.context, *user.facts);
        EXPECT_EQ(ask_user(&marked_memo), "none");
        mark_remembered_answers(marked_memo);
        begin_text(marked_memo, project.context, *spend.facts);
        EXPECT_NE(ask_spend(&marked_memo), "Known Deep_Name");
        return;
    }
    ADD_FAILURE() << "no chain ran out of steps";
}

TEST(LookupMemo, NamesNoModuleHoldsShareOneRememberedStepPerModule) {
    // A chain of modules and a program naming words no module holds (one of
    // them only in the program's own rename), next to names the modules
    // hold in a table, an access list or a USE statement: each answers as
    // its walk, and the words held nowhere add no remembered steps of their
    // own however many they are.
    constexpr std::size_t depth = 6;
    std::vector<FixtureFile> files;
    for (std::size_t level = 0; level < depth; ++level) {
        std::string text = "module Link" + std::to_string(level) + "\n";
        if (level > 0) text += "  use link" + std::to_string(level - 1) + "\n";
        if (level == 2) text += "  use link0, only: Renamed => Own0\n  public :: Listed\n";
        text += "  integer :: Own" + std::to_string(level) + "\nend module Link" + std::to_string(level) + "\n";
        files.push_back(FixtureFile{"link" + std::to_string(level) + ".f90", text});
    }
    std::string program = "program Asker\n  use link" + std::to_string(depth - 1) + "\n  use link1, Mine => Alien\n";
    const std::vector<std::string> held = {"own0", "renamed", "listed", "link0", "mine"};
    std::vector<std::string> words = held;
    for (std::size_t i = 0; i < 12; ++i) words.push_back("stray" + std::to_string(i));
    for (const std::string& word : words) program += "  print *, " + word + "\n";
    program += "end program Asker\n";
    files.push_back(FixtureFile{"asker.f90", program});
    const FixtureProject project = build_fixture_project("/unheld", files);
    const FixtureSource& asker = project.source("asker.f90");
    const std::uint64_t line = 3;

    LookupMemo memo;
    begin_text(memo, project.context, *asker.facts);
    std::size_t after_held = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(describe(declared_spelling_at(project.context, *asker.facts, line, words[i], &memo)),
                  describe(declared_spelling_at(project.context, *asker.facts, line, words[i])))
            << words[i];
        if (i == held.size()) after_held = memo.uses.size();
    }
    EXPECT_EQ(memo.uses.size(), after_held);
}

// The case steps over every text of the project, without a memo and then
// with one memo kept across the texts forwards and backwards, write the
// same: this asks the lookups as the pass asks them, with the associate
// names of nested ASSOCIATE constructs in force.
void expect_case_steps_alike(const FixtureProject& project, const std::string& label) {
    std::vector<std::string> walked;
    for (const FixtureSource& source : project.sources) {
        walked.push_back(run_case_steps(source.text, *source.facts, project.context).text);
    }
    LookupMemo memo;
    for (const bool backwards : {false, true}) {
        for (std::size_t i = 0; i < project.sources.size(); ++i) {
            const std::size_t at = backwards ? project.sources.size() - 1 - i : i;
            const FixtureSource& source = project.sources[at];
            EXPECT_EQ(run_case_steps(source.text, *source.facts, project.context, &memo).text, walked[at])
                << label << (backwards ? " (again, backwards): " : ": ") << source.name;
        }
    }
}

TEST(LookupMemo, CaseStepsWriteWithTheMemoWhatTheyWriteWithout) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        expect_case_steps_alike(build_fixture_project("/generated", generated_project(seed)),
                                "seed " + std::to_string(seed));
    }
    for (std::size_t depth = 3; depth <= deepest_twins; ++depth) {
        expect_case_steps_alike(twin_chain_project(depth, small_budget), "depth " + std::to_string(depth));
    }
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

// ---- Borrowed keys ----

// A remembered component walk's key from a few kinds, types, origins, names
// and line scopes, so that keys often differ in one part alone.
ComponentMemoKey random_component_key(Random& random) {
    static const char* const names[] = {"t", "t_c0_m499", "a_type_name_well_past_sixteen_bytes", "val"};
    static const SpellingOrigin origins[] = {LocalScopeOrigin{3}, LocalScopeOrigin{4}, ModuleOrigin{"m"},
                                             ModuleOrigin{"t"}, SubmoduleOrigin{"m", "s"}, SubmoduleOrigin{"s", "m"}};
    ComponentMemoKey key;
    key.kind = chance(random, 50) ? ComponentWalkKind::Spelling : ComponentWalkKind::Type;
    key.type = Known{names[pick(random, std::size(names))], origins[pick(random, std::size(origins))]};
    key.component = names[pick(random, std::size(names))];
    if (chance(random, 40)) key.line_scope = pick(random, 3);
    return key;
}

TEST(LookupMemo, BorrowedKeysFindWhatTheirOwnedKeysFind) {
    // A lookup with a key borrowed from the walk (no copies of its strings)
    // finds in the memo's tables exactly the entry the owned key finds.
    Random random(7);
    for (int round = 0; round < 40; ++round) {
        ComponentMemos components;
        ChainMemoTable<std::optional<std::string>> chains;
        const std::size_t held = pick(random, 12);
        for (std::size_t i = 0; i < held; ++i) {
            const ComponentMemoKey key = random_component_key(random);
            components.try_emplace(key, ComponentMemoEntry{i, std::optional<std::string>(key.component)});
            const ChainMemoKey chain{static_cast<ChainWalkKind>(pick(random, 4)), pick(random, 3), key.component};
            chains.try_emplace(chain, ChainMemoEntry<std::optional<std::string>>{i, std::optional<std::string>()});
        }
        for (int ask = 0; ask < 30; ++ask) {
            const ComponentMemoKey key = random_component_key(random);
            const ComponentMemoProbe probe{key.kind, key.type, key.component, key.line_scope};
            EXPECT_EQ(ComponentMemoKeyHash{}(probe), ComponentMemoKeyHash{}(key));
            const auto owned = components.find(key);
            const auto borrowed = components.find(probe);
            EXPECT_EQ(borrowed, owned);
            const ChainMemoKey chain{static_cast<ChainWalkKind>(pick(random, 4)), pick(random, 3), key.component};
            const ChainMemoProbe chain_probe{chain.kind, chain.scope, chain.name};
            EXPECT_EQ(ChainMemoKeyHash{}(chain_probe), ChainMemoKeyHash{}(chain));
            EXPECT_EQ(chains.find(chain_probe), chains.find(chain));
        }
    }
}

}  // namespace
}  // namespace kelvarine::test

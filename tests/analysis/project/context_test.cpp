/*
 * Tests how add_source_to_context builds a ProjectContext from the facts of each source. Each call
 * passes the source's own facts and its expanded facts, which have INCLUDE contents merged in. The
 * tests show which tables each set feeds: the path registry and hash index, the module and
 * submodule record lists, the name tables and the macro names. Other tests cover the ScopeRecords
 * view, equal-record filtering in ScopeRecordList and add_module_scope, independence from the
 * order of addition, and header_macros_unknown.
 */
#include "analysis/project/context.hpp"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/project/includes.hpp"
#include "support/facts_dump.hpp"

namespace kelvarine {
namespace {

// When parsing fails, this records a test failure and returns empty facts, so the calling test
// still runs its own checks.
SourceFacts facts_of(std::string_view text, std::string_view path) {
    auto facts = facts_for_source(path, text);
    EXPECT_TRUE(facts.ok());
    return facts.ok() ? std::move(*facts) : SourceFacts{};
}

// Adds a source whose INCLUDE lines added nothing: own and expanded alike.
void add_plain(ProjectContext& context, std::string_view path, std::string_view text) {
    const SourceFacts own = facts_of(text, path);
    add_source_to_context(context, path, own, own);
}

// The index maps a content hash to an optional path. A missing hash fails the test here and also
// returns nullopt.
std::optional<std::string> indexed_path(const ProjectContext& context, std::uint64_t hash) {
    const auto found = context.hash_index.find(hash);
    EXPECT_NE(found, context.hash_index.end());
    return found == context.hash_index.end() ? std::nullopt : found->second;
}

// Two versions of module a that differ in one declared name, and a source with no module at all.
const std::string kModuleA = "module a\ninteger :: Width\nend module a\n";
const std::string kModuleA2 = "module a\ninteger :: Height\nend module a\n";
const std::string kNoModule = "subroutine s\nend subroutine s\n";

TEST(NewProjectContext, IsEmptyWithoutProject) {
    // A fresh context equals a default-constructed one.
    EXPECT_EQ(new_project_context(), ProjectContext{});
    const ProjectContext context = new_project_context();
    EXPECT_TRUE(context.sources.empty());
    EXPECT_TRUE(context.macro_names.empty());
    EXPECT_TRUE(context.path_registry.empty());
    EXPECT_FALSE(context.has_project);
}

TEST(AddSourceToContext, RegistryIndexAndModuleListsFollowEachAddition) {
    // Hashes of the exact texts, used to check both the hash index and the registry entries.
    const std::uint64_t hash_a = fnv1a_64(kModuleA);
    const std::uint64_t hash_a2 = fnv1a_64(kModuleA2);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> added;  // (path, text) in order
        std::vector<std::string> sources;
        // Expected hash index: nullopt where a hash has no single path, either because two paths
        // share the text or because its path was later registered with another text.
        std::vector<std::pair<std::uint64_t, std::optional<std::string>>> index;
        std::size_t module_a_records;
        std::vector<std::pair<std::string, std::uint64_t>> registry;
    };
    // sources lists every addition, repeats included, while the registry keeps one entry per
    // normalised path holding the latest hash. Module a gets one record for equal texts and two
    // when the texts differ.
    const std::vector<Case> cases = {
        {"identical texts under two paths",
         {{"src/a.f90", kModuleA}, {"src/b.f90", kModuleA}},
         {"src/a.f90", "src/b.f90"},
         {{hash_a, std::nullopt}},
         1,
         {{"src/a.f90", hash_a}, {"src/b.f90", hash_a}}},
        {"one path twice with two texts",
         {{"src/a.f90", kModuleA}, {"src/a.f90", kModuleA2}},
         {"src/a.f90", "src/a.f90"},
         {{hash_a, std::nullopt}, {hash_a2, "src/a.f90"}},
         2,
         {{"src/a.f90", hash_a2}}},
        {"one path twice with one text",
         {{"src/a.f90", kModuleA}, {"src/a.f90", kModuleA}},
         {"src/a.f90", "src/a.f90"},
         {{hash_a, "src/a.f90"}},
         1,
         {{"src/a.f90", hash_a}}},
        {"one module in two files",
         {{"src/a.f90", kModuleA}, {"src/b.f90", kModuleA2}},
         {"src/a.f90", "src/b.f90"},
         {{hash_a, "src/a.f90"}, {hash_a2, "src/b.f90"}},
         2,
         {{"src/a.f90", hash_a}, {"src/b.f90", hash_a2}}},
        {"a source without modules",
         {{"src/s.f90", kNoModule}},
         {"src/s.f90"},
         {{fnv1a_64(kNoModule), "src/s.f90"}},
         0,
         {{"src/s.f90", fnv1a_64(kNoModule)}}},
        {"a path stored normalised",
         {{"src/./a.f90", kModuleA}, {"src//a.f90", kModuleA}},
         {"src/a.f90", "src/a.f90"},
         {{hash_a, "src/a.f90"}},
         1,
         {{"src/a.f90", hash_a}}},
    };
    for (const Case& c : cases) {
        ProjectContext context = new_project_context();
        for (const auto& [path, text] : c.added) add_plain(context, path, text);
        EXPECT_EQ(context.sources, c.sources) << c.name;
        // Checking the size as well as each listed entry rules out extra hashes.
        EXPECT_EQ(context.hash_index.size(), c.index.size()) << c.name;
        for (const auto& [hash, path] : c.index) EXPECT_EQ(indexed_path(context, hash), path) << c.name;
        const auto module_a = context.modules.find("a");
        // A module that is absent counts as zero records.
        EXPECT_EQ(module_a == context.modules.end() ? 0 : module_a->second.size(), c.module_a_records) << c.name;
        // No text here defines any module other than a.
        EXPECT_EQ(context.modules.size(), c.module_a_records ? 1u : 0u) << c.name;
        EXPECT_TRUE(context.submodules.empty()) << c.name;
        EXPECT_EQ(context.path_registry.size(), c.registry.size()) << c.name;
        for (const auto& [path, hash] : c.registry) {
            const auto registered = context.path_registry.find(path);
            ASSERT_NE(registered, context.path_registry.end()) << c.name << " " << path;
            EXPECT_EQ(registered->second.content_hash, hash) << c.name;
            // The registered facts carry the same hash as the registry entry that holds them.
            EXPECT_EQ(registered->second.facts->content_hash, hash) << c.name;
        }
    }
}

TEST(AddSourceToContext, TablesComeFromTheOwnOrTheExpandedFacts) {
    // Own facts: a module with a type; expanded facts add a name, a type
    // component and a macro that only an INCLUDE brought in.
    const std::string text = "module m\ntype :: Pt\n  real :: X\nend type Pt\ninclude 'defs.inc'\nend module m\n";
    const SourceFacts own = facts_of(text, "src/m.f90");
    SourceFacts expanded = own;
    // The included file is merged at the line of the first INCLUDE in the own facts; at(0) throws
    // if none was recorded.
    merge_included_facts(expanded, own.includes.at(0).line,
                         facts_of("#define WIDTH 8\ninteger :: Count\ntype :: Box\n  real :: Side\nend type Box\n",
                                  "src/defs.inc"));
    ProjectContext context = new_project_context();
    add_source_to_context(context, "src/m.f90", own, expanded);

    EXPECT_TRUE(context.names.module_names.contains("m"));
    EXPECT_TRUE(context.macro_names.contains("width"));                              // from the expanded facts
    EXPECT_TRUE(context.names.component_spellings.contains(NamePair{"box", "side"}));      // expanded
    EXPECT_TRUE(context.names.component_spellings.contains(NamePair{"pt", "x"}));          // own
    EXPECT_FALSE(context.names.all_names.contains("count"));                               // own facts only
    EXPECT_EQ(context.names.module_names, own.names.module_names);
    // The module record that is kept is the expanded one.
    const auto m = context.modules.find("m");
    ASSERT_NE(m, context.modules.end());
    ASSERT_EQ(m->second.size(), 1u);
    // count was declared only in the included file, so this shows the record came from the
    // expanded facts.
    EXPECT_TRUE(m->second[0].local_names.contains("count"));
    // The registry holds the expanded facts, not the own ones.
    EXPECT_EQ(*context.path_registry.find("src/m.f90")->second.facts, expanded);
}

TEST(AddSourceToContext, RecordsOfIncludedUnitsAndSubmodulesAreFiled) {
    // The main file holds only an INCLUDE, so module inner and submodule part exist only in the
    // expanded facts and are filed from there.
    const SourceFacts own = facts_of("include 'units.inc'\n", "main.f90");
    SourceFacts expanded = own;
    merge_included_facts(expanded, 0,
                         facts_of("module inner\nend module inner\nsubmodule (inner) part\nend submodule part\n",
                                  "units.inc"));
    ProjectContext context = new_project_context();
    add_source_to_context(context, "main.f90", own, expanded);
    EXPECT_TRUE(context.modules.contains("inner"));
    // Submodules are keyed by the pair of parent name and submodule name.
    EXPECT_TRUE(context.submodules.contains(NamePair{"inner", "part"}));
    // Adding the same again files nothing twice.
    add_source_to_context(context, "main.f90", own, expanded);
    // The second addition found equal records already listed and filed none.
    EXPECT_EQ(context.modules.find("inner")->second.size(), 1u);
    EXPECT_EQ(context.submodules.find(NamePair{"inner", "part"})->second.size(), 1u);
}

TEST(AddSourceToContext, FilesTheRegisteredRecordsThemselvesNotCopies) {
    const std::string text = "module m\ninteger :: Count\nend module m\nsubmodule (m) part\nend submodule part\n";
    const SourceFacts own = facts_of(text, "src/m.f90");
    // The expanded facts are handed over as a shared pointer, so the records the context files can
    // point into them.
    const auto expanded = std::make_shared<const SourceFacts>(own);
    ProjectContext context = new_project_context();
    add_source_to_context(context, "src/m.f90", own, expanded);
    // A second source defining an equal module files no second record.
    add_source_to_context(context, "src/copy.f90", own, std::make_shared<const SourceFacts>(own));
    const ScopeRecordList& modules = context.modules.at("m");
    const ScopeRecordList& parts = context.submodules.at(NamePair{"m", "part"});
    ASSERT_EQ(modules.size(), 1u);
    ASSERT_EQ(parts.size(), 1u);
    // A record counts as filed only when its address is that of a scope inside the expanded facts
    // passed in, not merely when it is equal to one.
    const auto filed = [&](const ScopeFacts& record) {
        return std::any_of(expanded->scopes.begin(), expanded->scopes.end(),
                           [&](const auto& entry) { return &entry.second == &record; });
    };
    EXPECT_TRUE(filed(modules[0]));
    EXPECT_TRUE(filed(parts[0]));
    EXPECT_TRUE(modules[0].local_names.contains("count"));
    // The records outlive every other holder of the facts they belong to.
    const ScopeFacts* record = &modules[0];
    // Moving the context leaves the record at the same address, so the lists refer to the records
    // inside the shared facts.
    ProjectContext moved = std::move(context);
    EXPECT_EQ(&moved.modules.at("m")[0], record);
    EXPECT_TRUE(moved.modules.at("m")[0].local_names.contains("count"));
}

TEST(ScopeRecords, ViewsAListOrOneRecordInOrder) {
    ScopeFacts first;
    first.first_line = 1;
    ScopeFacts second;
    second.first_line = 2;
    ScopeRecordList list;
    list.push_back(std::make_shared<const ScopeFacts>(first));
    list.push_back(std::make_shared<const ScopeFacts>(second));
    std::vector<std::uint64_t> lines;
    // view() walks the records in push order, here first_line 1 then 2.
    for (const ScopeFacts& record : list.view()) lines.push_back(record.first_line);
    EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2}));
    // A single record pointer gives a one-element view, and a default or null pointer gives an
    // empty one.
    EXPECT_EQ(ScopeRecords(&second).size(), 1u);
    EXPECT_EQ(ScopeRecords(&second).front().first_line, 2u);
    EXPECT_TRUE(ScopeRecords().empty());
    EXPECT_TRUE(ScopeRecords(static_cast<const ScopeFacts*>(nullptr)).empty());
    // Lists compare by their records, not by where the records live.
    ScopeRecordList same;
    same.push_back(std::make_shared<const ScopeFacts>(first));
    same.push_back(std::make_shared<const ScopeFacts>(second));
    EXPECT_EQ(list, same);
    ScopeRecordList reversed;
    reversed.push_back(std::make_shared<const ScopeFacts>(second));
    reversed.push_back(std::make_shared<const ScopeFacts>(first));
    // Equality compares records position by position, so the same records in reverse order differ.
    EXPECT_NE(list, reversed);
}

TEST(AddModuleScope, OnlyModulesAndSubmodulesAreFiledAndEqualRecordsOnce) {
    ProjectContext context = new_project_context();
    ScopeFacts procedure;
    procedure.kind = ScopeKind::Procedure;
    procedure.name = "s";
    // A procedure scope is not filed at all.
    add_module_scope(context, procedure);
    EXPECT_TRUE(context.modules.empty());

    ScopeFacts module;
    module.kind = ScopeKind::Module;
    module.name = "m";
    // The module record is given a ModuleIdentity naming m.
    module.unit.edit().identity = ModuleIdentity{"m"};
    add_module_scope(context, module);
    // Adding an equal record a second time is dropped.
    add_module_scope(context, module);
    ScopeFacts other_lines = module;
    other_lines.end_line = 7;
    // A record that differs only in end_line is unequal, so it is kept as a second entry after the
    // first.
    add_module_scope(context, other_lines);
    ASSERT_TRUE(context.modules.contains("m"));
    const ScopeRecordList& listed = context.modules.find("m")->second;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], module);
    EXPECT_EQ(listed[1], other_lines);
}

// A list keeps the records a plain scan comparing every listed record whole
// keeps, in the same order: records of one shape with other names (equal
// sketches, unequal records), equal copies, the same record again.
TEST(ScopeRecordList, KeepsTheRecordsAWholeComparisonKeeps) {
    // Variants of module a with another name, an extra name, a leading blank line, a USE or a
    // PRIVATE, so records share a shape but differ in content.
    const std::vector<std::string> texts = {
        kModuleA, kModuleA2, "module a\ninteger :: Width, Depth\nend module a\n",
        "\nmodule a\ninteger :: Width\nend module a\n", "module a\nuse b\ninteger :: Width\nend module a\n",
        "module a\nprivate\ninteger :: Width\nend module a\n"};
    std::vector<std::shared_ptr<const ScopeFacts>> pool;
    for (const std::string& text : texts) {
        const auto facts = std::make_shared<const SourceFacts>(facts_of(text, "src/a.f90"));
        for (const auto& [index, record] : facts->scopes) {
            if (record.kind != ScopeKind::Module) continue;
            // The aliasing shared_ptr shares ownership of the whole facts but points at the one
            // record. The copy beside it is an equal record at another address.
            pool.push_back(std::shared_ptr<const ScopeFacts>(facts, &record));
            pool.push_back(std::make_shared<const ScopeFacts>(record));
        }
    }
    // Each text defines exactly one module, so the pool holds one alias and one copy per text.
    ASSERT_EQ(pool.size(), 2 * texts.size());
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        ScopeRecordList list;
        std::vector<const ScopeFacts*> reference;
        // Twelve draws from a pool of twelve make repeats of the same pointer, and of equal
        // copies, likely.
        for (int added = 0; added < 12; ++added) {
            const std::shared_ptr<const ScopeFacts>& record = pool[random() % pool.size()];
            list.push_back_distinct(record);
            // The reference keeps a record unless the same pointer or an equal record is already
            // listed, so the first one seen wins.
            if (std::none_of(reference.begin(), reference.end(), [&](const ScopeFacts* listed) {
                    return listed == record.get() || *listed == *record;
                })) {
                reference.push_back(record.get());
            }
        }
        std::vector<const ScopeFacts*> kept;
        for (const ScopeFacts& record : list) kept.push_back(&record);
        // Addresses are compared, so the list must keep the first instance pushed, not a later
        // equal copy.
        EXPECT_EQ(kept, reference);
    }
}

// Sources added in any order give the same tables; only `sources` and the
// order inside each module list follow the order of addition.
TEST(AddSourceToContext, TheOrderOfAdditionOnlyShowsInListOrder) {
    // b repeats a's module with WIDTH upper-cased, and f repeats a exactly. c defines a macro,
    // renames Width on USE and has its own T with a lower-case component. d is a submodule of c,
    // and e is a program.
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"a.f90", "module a\ninteger :: Width\ntype :: T\n  real :: X\nend type T\nend module a\n"},
        {"b.f90", "module a\ninteger :: WIDTH\nend module a\n"},
        {"c.f90", "#define N 3\nmodule c\nuse a, only: W => Width\ntype :: T\n  real :: x\nend type T\nend module c\n"},
        {"d.f90", "submodule (c) d\ncontains\nmodule procedure p\nend procedure p\nend submodule d\n"},
        {"e.f90", "program e\nuse c\ninteger :: Width\nend program e\n"},
        {"f.f90", "module a\ninteger :: Width\ntype :: T\n  real :: X\nend type T\nend module a\n"},
    };
    // Each build starts from a fresh context and adds the sources in the given order.
    const auto build = [&](const std::vector<std::size_t>& order) {
        ProjectContext context = new_project_context();
        for (std::size_t i : order) add_plain(context, sources[i].first, sources[i].second);
        return context;
    };
    std::vector<std::size_t> order(sources.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    ProjectContext first = build(order);
    std::mt19937 random(7);
    for (int round = 0; round < 10; ++round) {
        // The fixed seed gives the same ten shuffles on every run.
        std::shuffle(order.begin(), order.end(), random);
        ProjectContext shuffled = build(order);
        for (const auto& [name, records] : first.modules) {
            const auto other = shuffled.modules.find(name);
            ASSERT_NE(other, shuffled.modules.end());
            // Each module keeps the same records under any order of addition, only arranged
            // differently.
            EXPECT_TRUE(std::is_permutation(records.begin(), records.end(), other->second.begin(), other->second.end()))
                << name;
        }
        // Once the two order-dependent fields are copied over, the whole context and its dump must
        // match.
        shuffled.modules = first.modules;
        shuffled.sources = first.sources;
        EXPECT_EQ(shuffled, first);
        EXPECT_EQ(test::dump_project_context(shuffled), test::dump_project_context(first));
    }
}

// The text's own facts say whether it includes a header; the expanded facts
// the context registered for it say whether every header was read.
TEST(HeaderMacrosUnknown, WhereAHeaderOfTheTextWasNotRead) {
    const std::string plain = "program p\nend program p\n";
    const std::string quoted = "#include \"grid.h\"\n" + plain;
    const std::string angled = "#include <grid.h>\n" + plain;
    // read is registered with expanded facts marked as having read every header.
    SourceFacts read = facts_of(quoted, "src/read.F90");
    SourceFacts expanded = read;
    expanded.headers_read = true;
    ProjectContext context = new_project_context();
    add_source_to_context(context, "src/read.F90", read, expanded);
    // The appended comment changes the hash, so unread is a different text, registered with its
    // own facts and no headers read.
    const SourceFacts unread = facts_of(quoted + "! another text\n", "src/unread.F90");
    add_source_to_context(context, "src/unread.F90", unread, unread);
    // An angled include, registered without its headers read.
    const SourceFacts elsewhere = facts_of(angled, "src/angled.F90");
    add_source_to_context(context, "src/angled.F90", elsewhere, elsewhere);

    // A text that includes no header never has unknown macros.
    EXPECT_FALSE(header_macros_unknown(context, facts_of(plain, "src/plain.f90")));
    EXPECT_FALSE(header_macros_unknown(context, read));
    // Without a path, the facts are matched by content hash to read's entry. The same text given a
    // path that is not registered counts as unread below.
    EXPECT_FALSE(header_macros_unknown(context, facts_for_source(std::nullopt, quoted).value()));  // by its hash
    EXPECT_TRUE(header_macros_unknown(context, unread));
    EXPECT_TRUE(header_macros_unknown(context, elsewhere));
    // Not registered, or registered for another text: nothing read it.
    EXPECT_TRUE(header_macros_unknown(context, facts_of(quoted, "src/other.F90")));
    EXPECT_TRUE(header_macros_unknown(context, facts_of(quoted + "! changed\n", "src/read.F90")));
    // An empty context knows of no read headers, so read's own facts count as unread.
    EXPECT_TRUE(header_macros_unknown(new_project_context(), read));
    // expanded is itself marked headers_read, which settles the answer without any registry entry.
    EXPECT_FALSE(header_macros_unknown(new_project_context(), expanded));
}

}  // namespace
}  // namespace kelvarine

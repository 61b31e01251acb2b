// Properties of the table merges over random tables, each made by the
// writers of its kind (so it holds only the states they produce): merging
// several sources gives the same table in any order of the sources (except
// the access merge, where the last source wins by design), and the same table
// and the same dump for any insertion order and bucket count of the tables.
#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/declarations/facts.hpp"
#include "base/ascii.hpp"
#include "support/facts_dump.hpp"

namespace kelvarine {
namespace {

// Draws every random table from one mt19937, so a seed reproduces the same sequence of tables and
// calls, and the seed printed on a failure replays it.
class TableGenerator {
public:
    explicit TableGenerator(unsigned seed) : rng_(seed) {}

    // Uniform over 0 to n - 1, so n must be at least 1; pick(2) gives 0 or 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // Reshuffling draws from this same engine, so the whole run still follows from the seed.
    std::mt19937& rng() { return rng_; }

    // A few names in varied case, so that spellings meet and clash.
    std::string name() {
        // Six stems, each letter raised with chance one in four, so "foo" may come out as "fOo":
        // the same folded key with another spelling.
        static constexpr const char* stems[] = {"a", "b", "foo", "Bar", "t1", "x_y"};
        std::string out = stems[pick(6)];
        for (char& c : out) {
            if (pick(4) == 0) c = ascii_upper(c);
        }
        return out;
    }

    NameTable names() {
        NameTable table;
        // pick(8) may give 0, so empty tables are drawn too; about one call in three reserves, so
        // reserved keys meet known spellings.
        for (int i = pick(8); i > 0; --i) {
            if (pick(3) == 0) {
                reserve_name(table, name());
            } else {
                record_spelling(table, name());
            }
        }
        return table;
    }

    QualifiedNameTable qualified() {
        QualifiedNameTable table;
        // Qualifier and name are drawn apart, so equal names meet under equal and different
        // qualifiers.
        for (int i = pick(8); i > 0; --i) record_qualified_spelling(table, name(), name());
        return table;
    }

    std::pair<TargetMap, GuardSet> targets() {
        std::pair<TargetMap, GuardSet> out;
        // With only six stems, keys repeat with other targets, so the guard set gets filled.
        for (int i = pick(8); i > 0; --i) record_unique_target(out.first, out.second, name(), name());
        return out;
    }

    std::pair<PairTargetMap, PairGuardSet> pair_targets() {
        std::pair<PairTargetMap, PairGuardSet> out;
        for (int i = pick(8); i > 0; --i) record_name_pair(out.first, out.second, name(), name(), name());
        return out;
    }

    TypeMemberFacts members() {
        TypeMemberFacts out;
        for (int i = pick(10); i > 0; --i) {
            // Five branches over up to nine calls; 4 falls to the default and fills the parent
            // types.
            switch (pick(5)) {
                case 0: {
                    // The unit is folded before the call, as the unit-table test below also does.
                    const std::string unit = lowercase_name(name());
                    record_unit_entity_type(out, unit, name(), name());
                    break;
                }
                case 1:
                    record_unique_target(out.entity_types, out.entity_type_guard, name(), name());
                    break;
                case 2:
                    record_name_pair(out.module_entity_types, out.module_entity_type_guard, name(), name(), name());
                    break;
                case 3:
                    record_name_pair(out.component_types, out.component_type_guard, name(), name(), name());
                    break;
                default:
                    record_unique_target(out.parent_types, out.parent_type_guard, name(), name());
                    break;
            }
        }
        return out;
    }

    std::pair<AccessSets, bool> access() {
        // The flag is drawn with even chance, and each recorded name goes private or public with
        // even chance.
        std::pair<AccessSets, bool> out{{}, pick(2) == 0};
        for (int i = pick(8); i > 0; --i) record_access(out.first, name(), pick(2) ? Access::Private : Access::Public);
        return out;
    }

private:
    std::mt19937 rng_;
};

// A copy of a hash table built in another insertion order with another bucket count.
template <class Table>
Table reshuffled(const Table& table, std::mt19937& rng) {
    // Entries are copied in shuffled order into a table rehashed to between 1 and 97 buckets, e.g.
    // 3 buckets for a dozen keys puts many keys in each bucket; the keys are unique, so each
    // insert adds an entry.
    std::vector<const typename Table::value_type*> entries;
    for (const auto& entry : table) entries.push_back(&entry);
    std::shuffle(entries.begin(), entries.end(), rng);
    Table out;
    out.rehash(1 + rng() % 97);
    for (const auto* entry : entries) out.insert(*entry);
    return out;
}

// A name table has no buckets to vary: its entries in another order.
NameTable reshuffled(const NameTable& table, std::mt19937& rng) {
    std::vector<const NameEntry*> entries;
    for (const NameEntry& entry : table) entries.push_back(&entry);
    std::shuffle(entries.begin(), entries.end(), rng);
    NameTable out;
    for (const NameEntry* entry : entries) out.insert_or_assign(entry->key(), entry->second);
    return out;
}

// Rebuilds every table of the record, the unit maps in another order outside and inside, so no
// layout survives from the input.
TypeMemberFacts reshuffled(const TypeMemberFacts& members, std::mt19937& rng) {
    TypeMemberFacts out;
    std::vector<std::string> units;
    for (const auto& [unit, map] : members.unit_entity_types) units.push_back(unit);
    std::shuffle(units.begin(), units.end(), rng);
    // Only the outer types map gets a new bucket count; the outer guard map keeps its default.
    out.unit_entity_types.rehash(1 + rng() % 31);
    // at() finds every unit, since each came from this same map.
    for (const std::string& unit : units) out.unit_entity_types[unit] = reshuffled(members.unit_entity_types.at(unit), rng);
    units.clear();
    // Guard units are listed on their own because a unit may have guards without entity types or
    // entity types without guards.
    for (const auto& [unit, guard] : members.unit_entity_guards) units.push_back(unit);
    std::shuffle(units.begin(), units.end(), rng);
    for (const std::string& unit : units) out.unit_entity_guards[unit] = reshuffled(members.unit_entity_guards.at(unit), rng);
    out.entity_types = reshuffled(members.entity_types, rng);
    out.entity_type_guard = reshuffled(members.entity_type_guard, rng);
    out.module_entity_types = reshuffled(members.module_entity_types, rng);
    out.module_entity_type_guard = reshuffled(members.module_entity_type_guard, rng);
    out.component_types = reshuffled(members.component_types, rng);
    out.component_type_guard = reshuffled(members.component_type_guard, rng);
    out.parent_types = reshuffled(members.parent_types, rng);
    out.parent_type_guard = reshuffled(members.parent_type_guard, rng);
    return out;
}

// Every table kind placed in a facts record, so the dump helper shows it.
struct MergedTables {
    NameTable names;
    QualifiedNameTable qualified;
    TargetMap targets;
    GuardSet target_guard;
    PairTargetMap pairs;
    PairGuardSet pair_guard;
    TypeMemberFacts members;
    AccessSets access;
    // Starts false, and the access merge only ever sets it.
    bool default_private = false;

    bool operator==(const MergedTables&) const = default;
};

struct Sources {
    NameTable names;
    QualifiedNameTable qualified;
    std::pair<TargetMap, GuardSet> targets;
    std::pair<PairTargetMap, PairGuardSet> pairs;
    TypeMemberFacts members;
    std::pair<AccessSets, bool> access;
};

Sources random_sources(TableGenerator& generator) {
    // Elements of a braced list are evaluated left to right, so the generators draw in this fixed
    // order for a given seed.
    return Sources{generator.names(), generator.qualified(), generator.targets(), generator.pair_targets(),
                   generator.members(), generator.access()};
}

Sources reshuffled(const Sources& sources, std::mt19937& rng) {
    // The default-private flag has no order to vary and is copied as it is.
    return Sources{reshuffled(sources.names, rng),
                   reshuffled(sources.qualified, rng),
                   {reshuffled(sources.targets.first, rng), reshuffled(sources.targets.second, rng)},
                   {reshuffled(sources.pairs.first, rng), reshuffled(sources.pairs.second, rng)},
                   reshuffled(sources.members, rng),
                   {{reshuffled(sources.access.first.private_names, rng), reshuffled(sources.access.first.public_names, rng)},
                    sources.access.second}};
}

// Each table kind merges on its own; none reads another.
void merge_into(MergedTables& target, const Sources& source) {
    merge_spelling_table(target.names, source.names);
    merge_qualified_spelling_table(target.qualified, source.qualified);
    merge_target_map(target.targets, target.target_guard, source.targets.first, source.targets.second);
    merge_pair_target_map(target.pairs, target.pair_guard, source.pairs.first, source.pairs.second);
    merge_type_member_facts(target.members, source.members);
    merge_access_sets(target.access, target.default_private, source.access.first, source.access.second);
}

// The tables are placed where the dump helper prints them: the targets and pairs go into scope 0's
// parent and component tables, the members into the record's own type members.
std::string dump(const MergedTables& tables) {
    SourceFacts facts;
    facts.names.all_names = tables.names;
    facts.names.component_spellings = tables.qualified;
    facts.type_members = tables.members;
    ScopeFacts scope;
    // Each edit() hands writable access through the nested holders.
    scope.tables.edit().access.edit() = tables.access;
    scope.default_private = tables.default_private;
    scope.tables.edit().type_members.edit().parent_types = tables.targets;
    scope.tables.edit().type_members.edit().parent_type_guard = tables.target_guard;
    scope.tables.edit().type_members.edit().component_types = tables.pairs;
    scope.tables.edit().type_members.edit().component_type_guard = tables.pair_guard;
    facts.scopes.emplace(0, scope);
    return test::dump_source_facts(facts);
}

// Three sources merged in all six orders must agree, the first order being the reference.
TEST(TableMergeProperty, MergesDoNotDependOnTheOrderOfTheirSources) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        TableGenerator generator(seed);
        std::vector<Sources> sources;
        for (int i = 0; i < 3; ++i) sources.push_back(random_sources(generator));
        // Starting sorted, next_permutation visits all 3! = 6 orders before it returns false.
        std::vector<std::size_t> order{0, 1, 2};
        std::optional<MergedTables> first;
        do {
            MergedTables merged;
            for (std::size_t i : order) merge_into(merged, sources[i]);
            // Access is last-wins by design: compare everything else.
            merged.access = {};
            merged.default_private = false;
            if (!first) {
                first = merged;
            } else {
                ASSERT_EQ(merged, *first) << "seed " << seed;
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Each seed merges two sources once, then three more times from reshuffled copies; the tables and
// their dumps must match.
TEST(TableMergeProperty, MergesDoNotDependOnInsertionOrderOrBucketCount) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        TableGenerator generator(seed);
        const Sources target = random_sources(generator);
        const Sources source = random_sources(generator);
        MergedTables merged;
        merge_into(merged, target);
        merge_into(merged, source);
        // The reference dump is made once per seed.
        const std::string merged_dump = dump(merged);
        for (int round = 0; round < 3; ++round) {
            MergedTables again;
            // Reshuffling draws from the generator's engine, so the layouts tried follow from the
            // seed.
            merge_into(again, reshuffled(target, generator.rng()));
            merge_into(again, reshuffled(source, generator.rng()));
            ASSERT_EQ(again, merged) << "seed " << seed;
            // Equal tables must also print the same text whatever their bucket layout.
            ASSERT_EQ(dump(again), merged_dump) << "seed " << seed;
        }
    }
}

// The unit tables as they were filled when every unit took a guard set at
// its first entity, empty or not: the reference the writer and the merge of
// the unit tables are held to.
void record_unit_entity_type_eagerly(TypeMemberFacts& members, const std::string& unit, std::string_view entity,
                                     std::string_view type) {
    // operator[] on both maps files the unit's guard set at its first entity, empty or not.
    record_unique_target(members.unit_entity_types[unit], members.unit_entity_guards[unit], entity, type);
}

// Files every source unit in both target maps, merging its guards or an empty set; a guard-only
// unit is then merged with an empty map, so it gains an empty types entry.
void merge_unit_entity_types_eagerly(TypeMemberFacts& target, const TypeMemberFacts& source) {
    const GuardSet no_guard;
    for (const auto& [unit, map] : source.unit_entity_types) {
        const auto guard = source.unit_entity_guards.find(unit);
        merge_target_map(target.unit_entity_types[unit], target.unit_entity_guards[unit], map,
                         guard == source.unit_entity_guards.end() ? no_guard : guard->second);
    }
    for (const auto& [unit, guard] : source.unit_entity_guards) {
        merge_target_map(target.unit_entity_types[unit], target.unit_entity_guards[unit], TargetMap{}, guard);
    }
}

// The same unit tables, save the guard sets the reference filed empty, which
// the writer never files.
void expect_same_unit_tables(const TypeMemberFacts& lazy, const TypeMemberFacts& eager) {
    EXPECT_EQ(lazy.unit_entity_types, eager.unit_entity_types);
    std::unordered_map<std::string, GuardSet> held;
    for (const auto& [unit, guard] : eager.unit_entity_guards) {
        // e.g. {u: {}, w: {"z"}} keeps only w.
        if (!guard.empty()) held.emplace(unit, guard);
    }
    EXPECT_EQ(lazy.unit_entity_guards, held);
}

TEST(TableMergeProperty, UnitGuardSetsAreFiledOnlyOnceTheyHoldAKey) {
    TableGenerator generator(23);
    for (int round = 0; round < 300; ++round) {
        TypeMemberFacts lazy_united;
        TypeMemberFacts eager_united;
        // The loop runs from pick(4) down to 0, so each round unites one to four sources, each of
        // zero to eleven records.
        for (int source = generator.pick(4); source >= 0; --source) {
            TypeMemberFacts lazy;
            TypeMemberFacts eager;
            for (int i = generator.pick(12); i > 0; --i) {
                const std::string unit = lowercase_name(generator.name());
                const std::string entity = generator.name();
                const std::string type = generator.name();
                record_unit_entity_type(lazy, unit, entity, type);
                record_unit_entity_type_eagerly(eager, unit, entity, type);
            }
            // Checked both for each source and for the running union after each merge.
            expect_same_unit_tables(lazy, eager);
            merge_unit_entity_types(lazy_united, lazy);
            merge_unit_entity_types_eagerly(eager_united, eager);
            expect_same_unit_tables(lazy_united, eager_united);
        }
    }
}

}  // namespace
}  // namespace kelvarine

namespace kelvarine {
namespace {

// The variable type rule as a hash map of folded names to folded types
// applied it, before the table kept its names once: the reference the table
// must equal after every step.
using ReferenceVariableTypes = std::unordered_map<std::string, std::optional<std::string>>;

// Keys and types fold; the first type stays, a differing one clears it, and a cleared key stays
// cleared: "V" "T1" gives v: t1, then "v" "t2" gives v: none, then "v" "t1" leaves none.
void record_reference_type(ReferenceVariableTypes& map, std::string_view key, std::string_view target) {
    const std::string folded_target = lowercase_name(target);
    auto [entry, inserted] = map.try_emplace(lowercase_name(key), folded_target);
    if (inserted) return;
    if (entry->second && *entry->second != folded_target) entry->second = std::nullopt;
}

// Sizes must match, each reference entry must be present with the same type or lack of one, and
// each table name must be in the reference.
bool same_types(const VariableTypeTable& table, const ReferenceVariableTypes& reference) {
    if (table.size() != reference.size()) return false;
    for (const auto& [name, type] : reference) {
        const auto found = table.find(name);
        if (found == table.end() || !table.contains(name)) return false;
        if (found->second.has_value() != type.has_value()) return false;
        if (type && std::string_view(*found->second) != *type) return false;
    }
    for (const auto& [name, type] : table) {
        // The name is converted to std::string for the reference's key type.
        if (!reference.contains(std::string(name))) return false;
    }
    return true;
}

// Tables past the size that is scanned rather than indexed are reached by
// drawing from many names as well as from a few.
TEST(VariableTypeTableProperty, EqualsTheHashMapItReplacedUnderRandomRecording) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        TableGenerator generator(seed);
        VariableTypeTable table;
        ReferenceVariableTypes reference;
        // Half the seeds append a number below 60 to the stem, giving up to 360 keys over as many
        // as 199 steps; the others draw from six stems over fewer than 24 steps.
        const bool many = generator.pick(2) == 0;
        for (int step = generator.pick(many ? 200 : 24); step > 0; --step) {
            const std::string key = many ? generator.name() + std::to_string(generator.pick(60)) : generator.name();
            const std::string type = generator.name();
            // About one step in eight files a folded key with no type directly, bypassing the
            // writer, and does the same to the reference.
            if (generator.pick(8) == 0) {
                const std::string folded = lowercase_name(key);
                table.insert_or_assign(folded, std::nullopt);
                reference.insert_or_assign(folded, std::nullopt);
            } else {
                record_variable_type(table, key, type);
                record_reference_type(reference, key, type);
            }
            // Checked after every step, so the seed of the first mismatch is reported.
            ASSERT_TRUE(same_types(table, reference)) << "seed " << seed;
        }
        EXPECT_FALSE(table.contains("no such name"));
        EXPECT_EQ(table.find("no such name"), table.end());
        // Equality ignores the order names were filed in.
        VariableTypeTable reversed;
        // The views point into the table, which stays unchanged while reversed is filled.
        std::vector<std::pair<std::string_view, std::optional<std::string_view>>> entries;
        for (const auto& [name, type] : table) {
            entries.emplace_back(name, type ? std::optional<std::string_view>(*type) : std::nullopt);
        }
        std::reverse(entries.begin(), entries.end());
        for (const auto& [name, type] : entries) reversed.insert_or_assign(name, type);
        EXPECT_EQ(reversed, table) << "seed " << seed;
        VariableTypeTable trimmed = table;
        // Trimming must change no entry and leave capacity equal to size.
        trimmed.shrink_to_fit();
        EXPECT_EQ(trimmed, table) << "seed " << seed;
        EXPECT_EQ(trimmed.capacity(), trimmed.size()) << "seed " << seed;
        if (!table.empty()) {
            VariableTypeTable changed = table;
            const auto first = changed.begin();
            // The first entry's type is flipped: none becomes "other", a type becomes none, so the
            // copy must differ.
            changed.set_type(first, first->second ? std::nullopt : std::optional<std::string_view>("other"));
            EXPECT_NE(changed, table) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace kelvarine

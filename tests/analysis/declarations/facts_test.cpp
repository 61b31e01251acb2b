/*
 * Unit tests that pin each writer, merge and lookup of the declaration fact tables to exact
 * results on small hand-written cases, most of them table-driven so each case runs on a fresh
 * table. They also check the statement-token helpers and the merge of IMPORT names, and check that
 * ScopeFactsByIndex answers like a std::map and keeps records in place. Further tests cover how a
 * ScopeUnitSlot shares or owns its unit facts, and that shrink_name_tables trims table room
 * without changing contents. The writers fold keys to lowercase, so most cases feed several
 * spellings of one name and check the single folded entry they leave.
 */
#include "analysis/declarations/facts.hpp"

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/declarations/syntax.hpp"
#include "classify/words.hpp"

namespace kelvarine {
namespace {

// The ambiguous and reserved states carry an empty spelling, so expected states compare by whole
// value against these helpers.
SpellingState known(std::string spelling) { return SpellingState{SpellingKind::Known, std::move(spelling)}; }
SpellingState ambiguous() { return SpellingState{SpellingKind::Ambiguous, {}}; }
SpellingState reserved() { return SpellingState{SpellingKind::Reserved, {}}; }

// Each case records its names in order into a fresh table; for {"x", "X", "x"} the second spelling
// makes the key ambiguous and the third, matching the first, does not bring it back.
TEST(RecordSpelling, FirstSpellingStaysASecondMakesItAmbiguousForGood) {
    struct Case {
        std::vector<std::string> names;
        std::string key;
        SpellingState expected;
    };
    const std::vector<Case> cases = {
        {{"Foo"}, "foo", known("Foo")},
        {{"Foo", "Foo"}, "foo", known("Foo")},
        {{"Foo", "FOO"}, "foo", ambiguous()},
        {{"x", "X", "x"}, "x", ambiguous()},
        // Only ASCII letters fold: the bytes of a non-ASCII letter stay.
        {{"\xC3\x84" "B", "\xC3\x84" "b"}, "\xC3\x84" "b", ambiguous()},
    };
    for (const Case& c : cases) {
        NameTable table;
        for (const std::string& name : c.names) record_spelling(table, name);
        // Every name in a case folds to the same key, so one entry is all the table may hold.
        ASSERT_EQ(table.size(), 1u) << c.names.front();
        auto entry = table.find(c.key);
        ASSERT_NE(entry, table.end()) << c.key;
        EXPECT_EQ(entry->second, c.expected) << c.key;
    }
}

// A reserved entry gives way to the first real spelling, while an empty name neither adds an entry
// nor changes one.
TEST(RecordSpelling, ReservedTakesTheSpellingAndEmptyNamesAreIgnored) {
    NameTable table;
    // The reserved state is placed directly, not through reserve_name, so only record_spelling is
    // under test.
    table.insert_or_assign("mytype", SpellingState{SpellingKind::Reserved, {}});
    record_spelling(table, "MyType");
    record_spelling(table, "");
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at("mytype"), known("MyType"));
}

TEST(LowercaseName, FoldsOnlyAsciiLetters) {
    // The digit, the underscore and the non-ASCII bytes come out unchanged; only A and Z are
    // lowered.
    EXPECT_EQ(lowercase_name("AbZ_9\xC3\x84"), "abz_9\xC3\x84");
}

// Each writer, fed a sequence of calls on fresh tables, leaves exactly the
// entries listed.
TEST(RecordingRules, ReserveAndSpellingInEitherOrder) {
    // Reserving after a known spelling, in any case or with an empty name, leaves the spelling;
    // reserving an ambiguous key leaves it ambiguous.
    NameTable table;
    reserve_name(table, "MyType");
    EXPECT_EQ(table, (NameTable{{"mytype", reserved()}}));
    record_spelling(table, "MyType");
    EXPECT_EQ(table, (NameTable{{"mytype", known("MyType")}}));
    reserve_name(table, "MYTYPE");
    reserve_name(table, "");
    EXPECT_EQ(table, (NameTable{{"mytype", known("MyType")}}));
    record_spelling(table, "x");
    record_spelling(table, "X");
    reserve_name(table, "x");
    EXPECT_EQ(table.at("x"), ambiguous());
}

// Both parts fold into the key while the stored spelling is the name part as written; a call with
// either part empty records nothing, and ("a", "b") and ("b", "a") are separate keys.
TEST(RecordingRules, QualifiedSpellingsIgnoreEmptyPartsAndKeepReserved) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> calls;
        QualifiedNameTable expected;
    };
    const std::vector<Case> cases = {
        {{{"T", "X"}}, {{NamePair{"t", "x"}, known("X")}}},
        {{{"T", "X"}, {"t", "X"}}, {{NamePair{"t", "x"}, known("X")}}},
        {{{"T", "X"}, {"t", "x"}}, {{NamePair{"t", "x"}, ambiguous()}}},
        {{{"T", "X"}, {"t", "x"}, {"T", "X"}}, {{NamePair{"t", "x"}, ambiguous()}}},
        {{{"", "X"}, {"t", ""}}, {}},
        {{{"a", "b"}, {"b", "a"}}, {{NamePair{"a", "b"}, known("b")}, {NamePair{"b", "a"}, known("a")}}},
    };
    for (const Case& c : cases) {
        QualifiedNameTable table;
        for (const auto& [qualifier, name] : c.calls) record_qualified_spelling(table, qualifier, name);
        EXPECT_EQ(table, c.expected) << c.calls.size();
    }
    // Unlike the plain name table, a reserved qualified entry stays reserved when a spelling
    // arrives.
    QualifiedNameTable reserved_entry{{NamePair{"t", "x"}, reserved()}};
    record_qualified_spelling(reserved_entry, "t", "X");
    EXPECT_EQ(reserved_entry.at(NamePair{"t", "x"}), reserved());
}

// Keys and targets compare folded, so ("X", "T1") repeats ("x", "t1"); a different target moves
// the key from the map into the guard set, and a later matching target does not return it.
TEST(RecordingRules, ASecondTargetGuardsTheKeyForGood) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> calls;
        TargetMap map;
        GuardSet guard;
    };
    const std::vector<Case> cases = {
        {{{"x", "t1"}, {"X", "T1"}}, {{"x", "t1"}}, {}},
        {{{"x", "t1"}, {"X", "T1"}, {"x", "t2"}}, {}, {"x"}},
        {{{"x", "t1"}, {"x", "t2"}, {"x", "t1"}}, {}, {"x"}},
        // Empty keys and targets are names like any other.
        {{{"", "t"}, {"y", ""}}, {{"", "t"}, {"y", ""}}, {}},
    };
    for (const Case& c : cases) {
        TargetMap map;
        GuardSet guard;
        // The key and target are both recorded as given here; folding shows only in the expected
        // entries.
        for (const auto& [key, target] : c.calls) record_unique_target(map, guard, key, target);
        EXPECT_EQ(map, c.map) << c.calls.size();
        EXPECT_EQ(guard, c.guard) << c.calls.size();

        PairTargetMap pairs;
        PairGuardSet pair_guard;
        // The same calls under the qualifier "M" must give the same outcome keyed by the pair
        // ("m", key), so the qualifier is folded too.
        for (const auto& [key, target] : c.calls) record_name_pair(pairs, pair_guard, "M", key, target);
        // The map types differ, so sizes are compared first and then each expected entry is looked
        // up.
        EXPECT_EQ(pairs.size(), c.map.size());
        for (const auto& [key, target] : c.map) EXPECT_EQ(pairs.at(NamePair{"m", key}), target);
        EXPECT_EQ(pair_guard.size(), c.guard.size());
        for (const std::string& key : c.guard) EXPECT_TRUE(pair_guard.contains(NamePair{"m", key}));
    }
}

// A conflicting type keeps the key with no type rather than removing it, and a later matching type
// does not restore one.
TEST(RecordingRules, AVariableTypeConflictKeepsTheKeyWithNone) {
    VariableTypeTable map;
    record_variable_type(map, "V", "T1");
    EXPECT_EQ(map, (VariableTypeTable{{"v", "t1"}}));
    record_variable_type(map, "v", "t1");
    EXPECT_EQ(map, (VariableTypeTable{{"v", "t1"}}));
    record_variable_type(map, "v", "t2");
    EXPECT_EQ(map, (VariableTypeTable{{"v", std::nullopt}}));
    record_variable_type(map, "v", "t1");
    EXPECT_EQ(map, (VariableTypeTable{{"v", std::nullopt}}));
}

// A name moves between the two sets to the access recorded last; an empty name is recorded like
// any other.
TEST(RecordingRules, TheLastAccessWins) {
    AccessSets sets;
    record_access(sets, "A", Access::Private);
    EXPECT_EQ(sets, (AccessSets{{"a"}, {}}));
    record_access(sets, "a", Access::Public);
    EXPECT_EQ(sets, (AccessSets{{}, {"a"}}));
    record_access(sets, "", Access::Private);
    EXPECT_EQ(sets, (AccessSets{{""}, {"a"}}));
}

// Each statement is tokenized and searched over the token range [start, end); a keyword inside
// parentheses is skipped, and a start past the keyword or the empty range 0 to 0 finds none.
TEST(FindAccessKeyword, FirstDepthZeroKeywordInTheRange) {
    struct Case {
        std::string text;
        std::size_t start;
        std::optional<std::size_t> end;  // none: the token count
        std::optional<Access> expected;
    };
    const std::vector<Case> cases = {
        {"integer, public, private :: x", 0, 5, Access::Public},
        {"integer, PRIVATE, public :: x", 0, 5, Access::Private},
        {"real :: x(private)", 0, std::nullopt, std::nullopt},
        {"integer, public :: x", 3, std::nullopt, std::nullopt},
        {"integer, public :: x", 0, 0, std::nullopt},
        {"type, public :: t", 0, std::nullopt, Access::Public},
    };
    for (const Case& c : cases) {
        const std::vector<LineToken> tokens = tokenize_statement(c.text);
        // A case with no end searches to the last token.
        EXPECT_EQ(find_access_keyword(tokens, c.start, c.end.value_or(tokens.size())), c.expected) << c.text;
    }
}

// The expected results imply that indices 0, 2 and 4 are words while 1, 3 and 5 are not; a range
// holding only non-words, or an empty range, gives none.
TEST(NextWordToken, FirstWordInTheRange) {
    const std::vector<LineToken> tokens = tokenize_statement("submodule (base : mid) leaf");
    EXPECT_EQ(next_word_token(tokens, 0, tokens.size()), std::optional<std::size_t>(0));
    EXPECT_EQ(next_word_token(tokens, 1, tokens.size()), std::optional<std::size_t>(2));
    EXPECT_EQ(next_word_token(tokens, 4, 5), std::optional<std::size_t>(4));
    EXPECT_EQ(next_word_token(tokens, 5, 6), std::nullopt);
    EXPECT_EQ(next_word_token(tokens, 3, 3), std::nullopt);
}

// An explicit Only list gains the folded names, with a name already present kept once; any other
// control is replaced by an explicit Only holding the folded names, so {"A", "a"} gives {"a"} and
// no names give an empty explicit list.
TEST(MergeImportNames, AddsToAnExplicitOnlyAndReplacesAnythingElse) {
    struct Case {
        ImportControl start;
        std::vector<std::string_view> names;
        ImportControl expected;
    };
    const std::vector<Case> cases = {
        {{ImportTag::Only, {"a", "b"}, true}, {"C"}, {ImportTag::Only, {"a", "b", "c"}, true}},
        {{ImportTag::All, {}, true}, {"A"}, {ImportTag::Only, {"a"}, true}},
        {{ImportTag::None, {}, false}, {"A", "a"}, {ImportTag::Only, {"a"}, true}},
        // Only without the explicit flag is no IMPORT's work: replaced.
        {{ImportTag::Only, {"z"}, false}, {"a"}, {ImportTag::Only, {"a"}, true}},
        {{ImportTag::All, {}, false}, {}, {ImportTag::Only, {}, true}},
    };
    for (const Case& c : cases) {
        ImportControl control = c.start;
        merge_import_names(control, c.names);
        EXPECT_EQ(control, c.expected) << c.names.size();
    }
}

// map_get_lowercase gives a spelling only for a known key in any case of the query, and none for
// ambiguous, reserved or absent keys; set_contains_lowercase answers true for any present key,
// reserved ones included.
TEST(NameTableLookups, WordLookupsReadEveryNameTable) {
    NameTable table;
    record_spelling(table, "Foo");
    record_spelling(table, "x");
    record_spelling(table, "X");
    reserve_name(table, "T");
    EXPECT_EQ(map_get_lowercase(table, "FOO"), std::optional<std::string_view>("Foo"));
    EXPECT_EQ(map_get_lowercase(table, "x"), std::nullopt);
    EXPECT_EQ(map_get_lowercase(table, "t"), std::nullopt);
    EXPECT_EQ(map_get_lowercase(table, "bar"), std::nullopt);
    EXPECT_TRUE(set_contains_lowercase(table, "T"));
    EXPECT_FALSE(set_contains_lowercase(table, "bar"));
    EXPECT_EQ(known_spelling_of(known("Foo")), std::optional<std::string_view>("Foo"));
    EXPECT_EQ(known_spelling_of(reserved()), std::nullopt);
}

// ---- Merges ----

TEST(MergeSpellingTable, EveryPairOfStates) {
    struct Case {
        std::optional<SpellingState> target;  // none: the key is absent
        SpellingState source;
        SpellingState expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, reserved(), reserved()},
        {std::nullopt, known("A"), known("A")},
        {std::nullopt, ambiguous(), ambiguous()},
        {ambiguous(), known("A"), ambiguous()},
        {known("A"), reserved(), known("A")},
        {reserved(), known("A"), known("A")},
        {reserved(), ambiguous(), ambiguous()},
        {known("A"), known("A"), known("A")},
        {known("A"), known("a"), ambiguous()},
        {known("A"), ambiguous(), ambiguous()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        NameTable target;
        // A case with no target state merges into an empty table.
        if (c.target) target.emplace("a", *c.target);
        merge_spelling_table(target, NameTable{{"a", c.source}});
        EXPECT_EQ(target, (NameTable{{"a", c.expected}})) << i;
    }
}

// Unlike the plain name merge, a reserved target stays reserved against a known source.
TEST(MergeQualifiedSpellingTable, ReservedAndAmbiguousTargetsStay) {
    struct Case {
        std::optional<SpellingState> target;
        SpellingState source;
        SpellingState expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, known("A"), known("A")},
        {ambiguous(), known("A"), ambiguous()},
        {reserved(), known("A"), reserved()},
        {known("A"), reserved(), known("A")},
        {known("A"), known("A"), known("A")},
        {known("A"), known("a"), ambiguous()},
        {known("A"), ambiguous(), ambiguous()},
    };
    const NamePair key{"t", "a"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        QualifiedNameTable target;
        if (c.target) target.emplace(key, *c.target);
        merge_qualified_spelling_table(target, QualifiedNameTable{{key, c.source}});
        EXPECT_EQ(target, (QualifiedNameTable{{key, c.expected}})) << i;
    }
}

// Trace: a is guarded by the source and leaves the map; b has the same target and stays; c
// conflicts and is guarded; d is new and is added; g is already guarded, so the source's g is
// dropped.
TEST(MergeTargetMap, GuardsTravelAndConflictsGuard) {
    TargetMap target{{"a", "t"}, {"b", "t"}, {"c", "t"}};
    GuardSet target_guard{"g"};
    merge_target_map(target, target_guard, TargetMap{{"b", "t"}, {"c", "u"}, {"d", "t"}, {"g", "t"}}, GuardSet{"a"});
    EXPECT_EQ(target, (TargetMap{{"b", "t"}, {"d", "t"}}));
    EXPECT_EQ(target_guard, (GuardSet{"a", "c", "g"}));

    // The pair merge follows the same rules: the conflicting target for ("m", "a") moves that pair
    // into the guard.
    PairTargetMap pairs{{NamePair{"m", "a"}, "t"}};
    PairGuardSet pair_guard;
    merge_pair_target_map(pairs, pair_guard, PairTargetMap{{NamePair{"m", "a"}, "u"}, {NamePair{"m", "b"}, "t"}}, {});
    EXPECT_EQ(pairs, (PairTargetMap{{NamePair{"m", "b"}, "t"}}));
    EXPECT_EQ(pair_guard, (PairGuardSet{NamePair{"m", "a"}}));
}

// Unit u conflicts on x and ends with an empty map and guard {x}; unit v gains its map but no
// guard set, since it has no guarded key; guard-only unit w gains an empty map beside its guards;
// the unit-free tables merge as their own merges do.
TEST(MergeTypeMemberFacts, UnitMapsAreCreatedForMapsAndForGuardsAndGuardSetsOnlyWhenTheyHoldAKey) {
    TypeMemberFacts target;
    target.unit_entity_types["u"] = TargetMap{{"x", "t"}};
    target.unit_entity_guards["u"] = GuardSet{};
    TypeMemberFacts source;
    source.unit_entity_types["u"] = TargetMap{{"x", "s"}};
    source.unit_entity_types["v"] = TargetMap{{"y", "t"}};
    source.unit_entity_guards["w"] = GuardSet{"z"};
    source.parent_types = TargetMap{{"c", "b"}};
    source.component_type_guard = PairGuardSet{NamePair{"t", "c"}};
    merge_type_member_facts(target, source);

    EXPECT_EQ(target.unit_entity_types.at("u"), TargetMap{});
    EXPECT_EQ(target.unit_entity_guards.at("u"), GuardSet{"x"});
    EXPECT_EQ(target.unit_entity_types.at("v"), (TargetMap{{"y", "t"}}));
    EXPECT_FALSE(target.unit_entity_guards.contains("v"));
    EXPECT_EQ(target.unit_entity_types.at("w"), TargetMap{});
    EXPECT_EQ(target.unit_entity_guards.at("w"), GuardSet{"z"});
    EXPECT_EQ(target.parent_types, (TargetMap{{"c", "b"}}));
    EXPECT_EQ(target.component_type_guard, (PairGuardSet{NamePair{"t", "c"}}));
}

// Source names move to the set the source lists them in, so b becomes private and a public; the
// flag is ORed in, so a false source keeps true and a true source sets false to true.
TEST(MergeAccessSets, SourceNamesMoveAndDefaultPrivateIsNeverCleared) {
    AccessSets target{{"a"}, {"b"}};
    bool default_private = true;
    merge_access_sets(target, default_private, AccessSets{{"b"}, {"a", "c"}}, false);
    EXPECT_EQ(target, (AccessSets{{"b"}, {"a", "c"}}));
    EXPECT_TRUE(default_private);
    bool clear = false;
    merge_access_sets(target, clear, AccessSets{}, true);
    EXPECT_TRUE(clear);
}

// The scope records answer as an ordered map by scope index would, whatever
// order the indices are filed in: a later filing of an index keeps the record
// filed first.
TEST(ScopeFactsByIndex, AnswersAsAnOrderedMapInAnyFilingOrder) {
    // A fixed seed keeps the filings the same on every run.
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        ScopeFactsByIndex records;
        std::map<std::uint64_t, std::uint64_t> reference;  // index to the first line of its record
        // span runs from 1 to 30; about two filings in three use the filing count as the index, so
        // indices mostly ascend up to 2 * span - 1, and the rest reuse random indices below span.
        const std::uint64_t span = 1 + random() % 30;
        for (std::uint64_t filing = 0; filing < 2 * span; ++filing) {
            // Mostly ascending, as the extraction files, with indices out of order and again.
            const std::uint64_t index = random() % 3 == 0 ? random() % span : filing;
            ScopeFacts record;
            // first_line encodes index and filing, e.g. index 3 filed at step 3 holds 3003; if 3
            // is filed again at step 10 the record must still hold 3003.
            record.first_line = 1000 * index + filing;
            const auto [at, filed] = records.try_emplace(index, record);
            const auto [expected, expected_filed] = reference.try_emplace(index, record.first_line);
            ASSERT_EQ(filed, expected_filed);
            ASSERT_EQ(at->key(), index);
            // The record passed in never sets scope_index, so the container must fill it from the
            // key.
            ASSERT_EQ(at->second.scope_index, index);
            ASSERT_EQ(at->second.first_line, expected->second);
        }
        ASSERT_EQ(records.size(), reference.size());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
        // Iteration must list indices in ascending order with their first records, as the std::map
        // does.
        for (const auto& [index, record] : records) listed.emplace_back(index, record.first_line);
        EXPECT_EQ(listed, (std::vector<std::pair<std::uint64_t, std::uint64_t>>(reference.begin(), reference.end())));
        EXPECT_EQ(records.rbegin()->key(), reference.rbegin()->first);
        // Probing up to 2 * span + 1 goes past the largest index filed, so lower_bound is also
        // checked where it returns end.
        for (std::uint64_t index = 0; index <= 2 * span + 1; ++index) {
            const auto expected = reference.lower_bound(index);
            const auto bound = records.lower_bound(index);
            ASSERT_EQ(bound == records.end(), expected == reference.end()) << index;
            if (expected != reference.end()) {
                EXPECT_EQ(bound->key(), expected->first);
            }
            const bool held = reference.contains(index);
            ASSERT_EQ(records.contains(index), held) << index;
            ASSERT_EQ(records.find(index) != records.end(), held) << index;
            if (held) {
                EXPECT_EQ(records.at(index).first_line, reference.at(index));
            }
        }
    }
}

// Records filed in ascending order within the room reserved stay where they
// were filed: the extraction points into them as it files the next.
TEST(ScopeFactsByIndex, AscendingFilingsWithinTheReservedRoomMoveNoRecord) {
    ScopeFactsByIndex records;
    // Fifty indices 0, 2, ..., 98 are filed through operator[] after reserving room for fifty, and
    // each address taken at filing must still hold that record after the rest are filed.
    records.reserve(50);
    std::vector<const ScopeFacts*> filed;
    for (std::uint64_t index = 0; index < 50; ++index) filed.push_back(&records[2 * index]);
    for (std::uint64_t index = 0; index < 50; ++index) EXPECT_EQ(&records.at(2 * index), filed[index]);
}

// Interface bodies share their unit facts until a record needs its own; a
// slot reads the same values whichever way it holds them.
TEST(ScopeUnitSlot, SharedValuesReadAsOwnedOnesAndEditStartsFromWhatTheSlotReads) {
    // none is the default unit facts; body is what an interface body reads before it writes its
    // own.
    const ScopeUnitFacts none{};
    const ScopeUnitFacts body{ImportControl{ImportTag::None, {}, false}, NotModule{}, NotModule{}};
    ScopeUnitSlot plain;
    EXPECT_EQ(*plain, none);
    EXPECT_FALSE(plain.written());
    ScopeUnitSlot marked;
    marked.mark_interface_body();
    EXPECT_EQ(*marked, body);
    EXPECT_FALSE(marked.written());
    // Slots compare by the values they read, so an owned slot holding the body values equals the
    // shared marked one.
    EXPECT_NE(marked, plain);

    ScopeUnitSlot owned;
    // edit() makes the slot hold its own facts, starting from the none values, so setting the tag
    // to None yields the body values.
    owned.edit().import_control.tag = ImportTag::None;
    EXPECT_TRUE(owned.written());
    EXPECT_EQ(owned, marked);

    // A copy of a shared slot stays shared, and editing a copy leaves the original reading the
    // body values.
    ScopeUnitSlot copied(marked);
    EXPECT_EQ(copied, marked);
    EXPECT_FALSE(copied.written());
    ScopeUnitSlot edited(marked);
    edited.edit().import_control.is_explicit = true;
    EXPECT_EQ(edited->import_control, (ImportControl{ImportTag::None, {}, true}));
    EXPECT_EQ(*marked, body);
    ScopeUnitSlot assigned;
    assigned = edited;
    EXPECT_EQ(assigned, edited);
    // Assignment gives the target its own facts at a different address rather than pointing at the
    // source's.
    EXPECT_NE(&*assigned, &*edited);
    ScopeUnitSlot moved(std::move(assigned));
    EXPECT_EQ(moved, edited);
    // A moved-from slot reads the none values again.
    EXPECT_EQ(*assigned, none);

    // Setting a control a shared value holds keeps an unwritten slot unwritten.
    ScopeUnitSlot reset(marked);
    reset.set_import_control(ImportControl{});
    EXPECT_EQ(*reset, none);
    EXPECT_FALSE(reset.written());
    reset.set_import_control(ImportControl{ImportTag::None, {}, false});
    EXPECT_EQ(*reset, body);
    EXPECT_FALSE(reset.written());
    reset.set_import_control(ImportControl{ImportTag::Only, {"x"}, true});
    EXPECT_TRUE(reset.written());
    EXPECT_EQ(reset->import_control, (ImportControl{ImportTag::Only, {"x"}, true}));
    // A written slot keeps its identity whatever control it takes.
    ScopeUnitSlot module;
    // A written slot stays written even when handed a control equal to a shared value.
    module.edit().identity = ModuleIdentity{"m"};
    module.set_import_control(ImportControl{});
    EXPECT_TRUE(module.written());
    EXPECT_EQ(module->identity, (UnitIdentity{ModuleIdentity{"m"}}));
}

// Tables filled once keep room for what they hold, not the room of the
// largest size they passed or of their first allocation.
TEST(ShrinkNameTables, SizesEveryHashTablesBucketsToWhatItHolds) {
    SourceFacts facts;
    // Scope 0 is created by operator[] on first use.
    ScopeFacts& scope = facts.scopes[0];
    // Three names: the entries grow to room for four.
    for (const char* name : {"x", "v", "w"}) record_variable_type(scope.variable_types.edit(), name, "t");
    record_access(scope.tables.edit().access.edit(), "y", Access::Public);
    record_qualified_spelling(facts.names.component_spellings, "t", "c");
    TypeMemberFacts& members = facts.type_members;
    // Forty targets make the table grow; erasing 38 of them leaves two entries in a table sized
    // for forty.
    for (int i = 0; i < 40; ++i) {
        record_unique_target(members.parent_types, members.parent_type_guard, "t" + std::to_string(i), "u");
    }
    for (int i = 0; i < 38; ++i) members.parent_types.erase("t" + std::to_string(i));
    // The copy lets the test check that shrinking changes no contents.
    const SourceFacts before = facts;
    shrink_name_tables(facts);
    EXPECT_EQ(facts, before);
    EXPECT_EQ(scope.variable_types->capacity(), scope.variable_types->size());
    // Bucket bounds follow the entry counts: one access name and one spelling allow at most three
    // buckets, the two parent types at most five.
    EXPECT_LE(scope.tables->access->public_names.bucket_count(), 3u);
    EXPECT_LE(facts.names.component_spellings.bucket_count(), 3u);
    EXPECT_LE(members.parent_types.bucket_count(), 5u);
}

}  // namespace
}  // namespace kelvarine

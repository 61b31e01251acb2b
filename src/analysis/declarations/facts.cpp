/*
 * Holds the declaration facts' containers and the rules that combine them. A NameTable keeps its
 * entries in insertion order in a vector and finds a name regardless of letter case; it scans up
 * to eight entries, and beyond that it probes an open-addressing index of entry positions. Each
 * entry's SpellingState is Known, Ambiguous or Reserved, and record_spelling and
 * merge_spelling_table turn Reserved into Known and a second, differing spelling into Ambiguous,
 * which they never leave. Target maps pair a key with one folded target and move a key that meets
 * a second target into a guard set, where it stays through later records and merges. Scope records
 * sit in a vector sorted by scope index, unit facts share one of two static values until edited,
 * and the shrink functions trim every table once the facts are complete.
 */
#include "analysis/declarations/facts.hpp"

#include "base/result.hpp"
#include "base/ascii.hpp"
#include "classify/words.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace kelvarine {
namespace {

// Guards the index loops of the token helpers below: start may equal end (an empty range), and end
// may equal the token count but not pass it.
void check_token_range(std::span<const LineToken> tokens, std::size_t start, std::size_t end) {
    if (start > end || end > tokens.size()) invariant_failed("token range outside the statement");
}

}  // namespace

// Only a Known state carries a usable spelling, so Ambiguous and Reserved both give none; the
// trailing return covers a kind value outside the listed cases.
std::optional<std::string_view> known_spelling_of(const SpellingState& state) {
    switch (state.kind) {
        case SpellingKind::Known:
            return std::string_view(state.spelling);
        case SpellingKind::Ambiguous:
        case SpellingKind::Reserved:
            return std::nullopt;
    }
    return std::nullopt;
}

// Short text lives in place: byte 0 holds its length and the following bytes hold the text, so
// "abc" is stored as 3 then a, b, c. Longer text goes to a heap block: byte 0 takes heap_tag, and
// the 32-bit size and the pointer are copied into the buffer at size_at and pointer_at. A size
// that does not fit in 32 bits is an invariant failure.
void SpellingText::assign(std::string_view text) {
    if (text.size() <= in_place) {
        bytes_[0] = static_cast<unsigned char>(text.size());
        if (!text.empty()) std::memcpy(bytes_ + 1, text.data(), text.size());
        return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) invariant_failed("a name too long to keep");
    char* const heap = new char[text.size()];
    std::memcpy(heap, text.data(), text.size());
    const auto size = static_cast<std::uint32_t>(text.size());
    bytes_[0] = heap_tag;
    std::memcpy(bytes_ + size_at, &size, sizeof size);
    std::memcpy(bytes_ + pointer_at, &heap, sizeof heap);
}

std::string lowercase_name(std::string_view name) { return fold_ascii(name); }

namespace {

// The state as an entry filed under `folded` stores it.
SpellingState filed_state(std::string_view folded, SpellingState state) {
    // A Known state must fold to the key it is filed under, or lookups by that key would miss it.
    // Any other state stores the folded key as its spelling, so the entry still hashes and
    // compares by its name.
    if (state.kind == SpellingKind::Known) {
        if (!equals_folded(state.spelling, folded)) invariant_failed("a Known spelling that does not fold to its name");
        return state;
    }
    return SpellingState{state.kind, std::string(folded)};
}

// A hash of a name as folded, for the index: a name in any letter case hashes
// as its folded key. The index takes the low bits for a slot, and names that
// differ only late (numbered module names) must not crowd into a few slots:
// every bit of the hash is mixed into them.
std::size_t name_hash(std::string_view name) {
    // The word hash folds each byte as it reads, so "Mod1" and "MOD1" hash alike. The
    // shift-multiply-shift steps after it carry high bits down into the low bits that slot_of
    // masks.
    std::uint64_t hash = loaded_word_hash(0, name, fold_ascii_bytes);
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return static_cast<std::size_t>(hash);
}

// Tables up to this many entries are scanned rather than indexed.
constexpr std::size_t scanned_table_size = 8;

// Sizes a hash table's buckets to what it holds: a table keeps the buckets
// of the largest size it passed, and one that holds a single name the room
// of its first allocation.
template <class Table>
void fit_buckets(Table& table) {
    // rehash(0) lets the container pick the fewest buckets that keep its size within the maximum
    // load factor.
    if (!table.empty()) table.rehash(0);
}

}  // namespace

// The folded name, whatever the entry's kind: "Foo" gives "foo".
std::string NameEntry::key() const { return fold_ascii(second.spelling); }

// Each pair goes through insert_or_assign, so a name listed twice keeps the later state.
NameTable::NameTable(std::initializer_list<std::pair<std::string_view, SpellingState>> entries) {
    for (const auto& [name, state] : entries) insert_or_assign(name, state);
}

// Linear probing over a power-of-two index whose slots hold entry position plus one, with 0
// meaning empty. It returns either the slot of the entry `same` accepts or the first empty slot on
// the way. The search always ends, because emplace_found keeps at least twice as many slots as
// entries.
template <class Same>
std::size_t NameTable::slot_of(std::size_t hash, Same same) const {
    const std::vector<std::uint32_t>& index = *index_;
    const std::size_t mask = index.size() - 1;
    std::size_t slot = hash & mask;
    while (index[slot] != 0 && !same(entries_[index[slot] - 1].second.spelling)) slot = (slot + 1) & mask;
    return slot;
}

void NameTable::rebuild_index() {
    // The index starts at 16 slots and doubles until it has at least two per entry: 9 entries need
    // 18, which gives 32. Every entry is placed again by probing, since its slot depends on the
    // mask.
    std::size_t capacity = 16;
    while (capacity < entries_.size() * 2) capacity *= 2;
    std::vector<std::uint32_t>& index = index_.edit();
    index.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t at = 0; at < entries_.size(); ++at) {
        std::size_t slot = name_hash(entries_[at].second.spelling) & mask;
        while (index[slot] != 0) slot = (slot + 1) & mask;
        index[slot] = static_cast<std::uint32_t>(at + 1);
    }
}

namespace {

// The entry among [first, last) whose name `same` accepts, or `last`.
template <class Same>
NameTable::const_iterator scan_entries(NameTable::const_iterator first, NameTable::const_iterator last, Same same) {
    // Serves a table with no index, which is one that has never held more than scanned_table_size
    // entries; entries are only ever appended.
    for (; first != last; ++first) {
        if (same(first->second.spelling)) return first;
    }
    return last;
}

}  // namespace

// find and find_written both hash through name_hash, which folds, so a name and its folded form
// reach the same slot; they differ only in the comparison they hand to the probe. A found slot
// holds position plus one, and 0 is a miss.
NameTable::const_iterator NameTable::find(std::string_view folded) const {
    const auto same = [folded](std::string_view stored) { return equals_folded(stored, folded); };
    if (index_->empty()) return scan_entries(entries_.begin(), entries_.end(), same);
    const std::uint32_t found = (*index_)[slot_of(name_hash(folded), same)];
    return found == 0 ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(found - 1);
}

// Matches the stored spelling ignoring case on both sides; operator== looks names up through it.
NameTable::const_iterator NameTable::find_written(std::string_view written) const {
    const auto same = [written](std::string_view stored) { return equals_ignoring_case(stored, written); };
    if (index_->empty()) return scan_entries(entries_.begin(), entries_.end(), same);
    const std::uint32_t found = (*index_)[slot_of(name_hash(written), same)];
    return found == 0 ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(found - 1);
}

// For a name the caller knows is held; a miss is an invariant failure rather than an end iterator.
const SpellingState& NameTable::at(std::string_view folded) const {
    const const_iterator found = find(folded);
    if (found == end()) invariant_failed("a name the table does not hold");
    return found->second;
}

// Shared by the three insertions: `same` recognises an existing entry, and `make` builds the state
// only for a new name, so a name already present keeps its state untouched.
template <class Same, class Make>
std::pair<NameTable::const_iterator, bool> NameTable::emplace_found(std::string_view name, Same same, Make make) {
    // A new name takes the slot its search ended at, unless the index is
    // rebuilt for the new size: the name is hashed once.
    std::size_t slot = 0;
    if (index_->empty()) {
        const const_iterator found = scan_entries(entries_.begin(), entries_.end(), same);
        if (found != end()) return {found, false};
    } else {
        slot = slot_of(name_hash(name), same);
        const std::uint32_t found = (*index_)[slot];
        if (found != 0) return {entries_.begin() + static_cast<std::ptrdiff_t>(found - 1), false};
    }
    // Index slots hold position plus one in 32 bits and 0 means empty, so the entry count must
    // stay below the uint32 maximum.
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) invariant_failed("a name table too large");
    entries_.push_back(NameEntry{make()});
    // The ninth entry first builds the index, since its size is 0 and 18 > 0 forces a rebuild.
    // After that, a 32-slot index takes up to 16 entries, and the 17th doubles it to 64.
    if (entries_.size() > scanned_table_size) {
        if (entries_.size() * 2 > index_->size()) {
            rebuild_index();
        } else {
            index_.edit()[slot] = static_cast<std::uint32_t>(entries_.size());
        }
    }
    // push_back may reallocate the vector, so the result is taken from the vector after the
    // insertion rather than kept from the search.
    return {entries_.end() - 1, true};
}

// The state goes through filed_state, so a non-Known state is stored under the folded key.
std::pair<NameTable::const_iterator, bool> NameTable::try_emplace(std::string_view folded, SpellingState state) {
    return emplace_found(
        folded, [folded](std::string_view stored) { return equals_folded(stored, folded); },
        [&] { return filed_state(folded, std::move(state)); });
}

std::pair<NameTable::const_iterator, bool> NameTable::try_emplace_written(std::string_view written,
                                                                         SpellingKind kind) {
    return emplace_found(
        written, [written](std::string_view stored) { return equals_ignoring_case(stored, written); },
        [&] {
            // A Known entry keeps the spelling as written; any other kind stores the folded name,
            // as filed_state does.
            if (kind == SpellingKind::Known) return SpellingState{kind, written};
            return SpellingState{kind, fold_ascii(written)};
        });
}

// Copies the entry's state unchanged, so a name new to the target keeps its source spelling and
// kind when merge_spelling_table inserts it.
std::pair<NameTable::const_iterator, bool> NameTable::try_emplace_entry(const NameEntry& entry) {
    const std::string_view name = entry.second.spelling;
    return emplace_found(
        name, [name](std::string_view stored) { return equals_ignoring_case(stored, name); },
        [&] { return entry.second; });
}

// Only the entry vector is trimmed; the index keeps its size.
void NameTable::shrink_to_fit() { entries_.shrink_to_fit(); }

void NameTable::insert_or_assign(std::string_view folded, SpellingState state) {
    const auto [entry, inserted] = try_emplace(folded, state);
    // An existing entry takes the new state through set_state's rules rather than by plain
    // replacement.
    if (!inserted) set_state(entry, std::move(state));
}

// Keeps the rule that only a Known entry stores a spelling other than its folded name. A Known
// state must match the stored name ignoring case. A change away from Known stores the folded old
// spelling, and a change between the other kinds alters the kind alone.
void NameTable::set_state(const_iterator at, SpellingState state) {
    NameEntry& entry = entries_[static_cast<std::size_t>(at - entries_.begin())];
    if (state.kind == SpellingKind::Known) {
        if (!equals_ignoring_case(state.spelling, entry.second.spelling)) {
            invariant_failed("a Known spelling that does not fold to its name");
        }
        entry.second = std::move(state);
    } else if (entry.second.kind == SpellingKind::Known) {
        entry.second = SpellingState{state.kind, fold_ascii(entry.second.spelling)};
    } else {
        entry.second.kind = state.kind;
    }
}

// Order-insensitive: the sizes must match, and every entry must be found in `other` by its stored
// spelling with an equal state. Neither table holds two entries for one name, so this check covers
// both directions.
bool NameTable::operator==(const NameTable& other) const {
    if (size() != other.size()) return false;
    for (const NameEntry& entry : entries_) {
        const const_iterator found = other.find_written(entry.second.spelling);
        if (found == other.end() || !(found->second == entry.second)) return false;
    }
    return true;
}

VariableTypeTable::VariableTypeTable(
    std::initializer_list<std::pair<std::string_view, std::optional<std::string_view>>> entries) {
    for (const auto& [name, type] : entries) insert_or_assign(name, type);
}

// Names and types are parallel: the name at position `at` of names_ goes with the type at the same
// position of types_.
VariableTypeTable::Entry VariableTypeTable::entry_at(std::size_t at) const {
    return Entry{std::string_view((names_.begin() + static_cast<std::ptrdiff_t>(at))->second.spelling), types_[at]};
}

// NameTable appends new names, so a new name's position equals types_.size(), and one emplace_back
// keeps the vectors aligned. A name already present keeps its type, whatever `type` says.
std::pair<VariableTypeTable::const_iterator, bool> VariableTypeTable::filed(
    std::pair<NameTable::const_iterator, bool> found, std::optional<std::string_view> type) {
    const auto at = static_cast<std::size_t>(found.first - names_.begin());
    if (found.second) {
        types_.emplace_back();
        if (type) types_.back().emplace(*type);
    }
    return {const_iterator(this, at), found.second};
}

// A missing name gives names_.end() minus begin(), the position past the last name.
VariableTypeTable::const_iterator VariableTypeTable::find(std::string_view folded) const {
    return const_iterator(this, static_cast<std::size_t>(names_.find(folded) - names_.begin()));
}

std::pair<VariableTypeTable::const_iterator, bool> VariableTypeTable::try_emplace(
    std::string_view folded, std::optional<std::string_view> type) {
    return filed(names_.try_emplace(folded), type);
}

std::pair<VariableTypeTable::const_iterator, bool> VariableTypeTable::try_emplace_written(
    std::string_view written, std::optional<std::string_view> type) {
    // Files a new name as Reserved, so its stored spelling is the folded name.
    return filed(names_.try_emplace_written(written, SpellingKind::Reserved), type);
}

// Unlike try_emplace, this replaces the type of a name already present, clearing it when `type` is
// none.
void VariableTypeTable::insert_or_assign(std::string_view folded, std::optional<std::string_view> type) {
    const auto [entry, inserted] = try_emplace(folded, type);
    if (!inserted) set_type(entry, type);
}

void VariableTypeTable::set_type(const_iterator at, std::optional<std::string_view> type) {
    std::optional<SpellingText>& held = types_[at.at_];
    if (type) {
        held.emplace(*type);
    } else {
        held.reset();
    }
}

void VariableTypeTable::shrink_to_fit() {
    names_.shrink_to_fit();
    types_.shrink_to_fit();
}

// Matches each entry by name in `other`, so insertion order does not matter.
bool VariableTypeTable::operator==(const VariableTypeTable& other) const {
    if (size() != other.size()) return false;
    for (const Entry entry : *this) {
        const const_iterator found = other.find(entry.first);
        if (found == other.end() || found->second != entry.second) return false;
    }
    return true;
}

// records_ stays sorted by scope index, which try_emplace maintains, so the search is binary.
ScopeFactsByIndex::const_iterator ScopeFactsByIndex::lower_bound(std::uint64_t index) const {
    return std::lower_bound(records_.begin(), records_.end(), index,
                            [](const value_type& record, std::uint64_t key) { return record.key() < key; });
}

// The mutable overloads reuse the const search and turn its iterator into a mutable one by its
// distance from the start.
ScopeFactsByIndex::iterator ScopeFactsByIndex::lower_bound(std::uint64_t index) {
    return records_.begin() + (std::as_const(*this).lower_bound(index) - records_.cbegin());
}

ScopeFactsByIndex::const_iterator ScopeFactsByIndex::find(std::uint64_t index) const {
    const const_iterator found = lower_bound(index);
    return found != end() && found->key() == index ? found : end();
}

ScopeFactsByIndex::iterator ScopeFactsByIndex::find(std::uint64_t index) {
    return records_.begin() + (std::as_const(*this).find(index) - records_.cbegin());
}

// A scope index with no record is an invariant failure.
const ScopeFacts& ScopeFactsByIndex::at(std::uint64_t index) const {
    const const_iterator found = find(index);
    if (found == end()) invariant_failed("a scope index without a record");
    return found->second;
}

// The record's scope_index is set from `index`, and an index beyond 32 bits could not be stored
// there. A key above the last one is appended. Otherwise the search either finds the key already
// present, returning false without inserting, or inserts before the first larger key: keys 1, 4
// and then 3 give 1, 3, 4.
std::pair<ScopeFactsByIndex::iterator, bool> ScopeFactsByIndex::try_emplace(std::uint64_t index, ScopeFacts record) {
    if (index > std::numeric_limits<std::uint32_t>::max()) invariant_failed("a scope index beyond 32 bits");
    if (records_.empty() || records_.back().key() < index) {
        record.scope_index = static_cast<std::uint32_t>(index);
        records_.push_back(ScopeEntry{std::move(record)});
        return {records_.end() - 1, true};
    }
    const iterator found = lower_bound(index);
    if (found->key() == index) return {found, false};
    record.scope_index = static_cast<std::uint32_t>(index);
    return {records_.insert(found, ScopeEntry{std::move(record)}), true};
}

// Spellings compare by exact bytes: "Foo" then "Foo" stays Known, "Foo" then "FOO" turns
// Ambiguous, and an Ambiguous entry never returns to Known. A Reserved entry takes the first
// spelling seen as Known. An empty name records nothing.
void record_spelling(NameTable& table, std::string_view name) {
    if (name.empty()) return;
    auto [entry, inserted] = table.try_emplace_written(name, SpellingKind::Known);
    if (inserted) return;
    switch (entry->second.kind) {
        case SpellingKind::Reserved:
            table.set_state(entry, SpellingState{SpellingKind::Known, std::string(name)});
            return;
        case SpellingKind::Known:
            if (entry->second.spelling != name) table.set_state(entry, SpellingState{SpellingKind::Ambiguous, {}});
            return;
        case SpellingKind::Ambiguous:
            return;
    }
}

// Holds the name without a spelling: an absent name becomes Reserved, and a name already present
// keeps its state.
void reserve_name(NameTable& table, std::string_view name) {
    if (name.empty()) return;
    table.try_emplace_written(name, SpellingKind::Reserved);
}

// Keyed by the folded pair, so names that differ only in case meet in one entry. Unlike
// record_spelling, a Reserved entry here stays Reserved when a spelling arrives.
void record_qualified_spelling(QualifiedNameTable& table, std::string_view qualifier, std::string_view name) {
    if (qualifier.empty() || name.empty()) return;
    auto [entry, inserted] = table.try_emplace(NamePair{lowercase_name(qualifier), lowercase_name(name)});
    SpellingState& state = entry->second;
    if (inserted) {
        state = SpellingState{SpellingKind::Known, std::string(name)};
        return;
    }
    switch (state.kind) {
        case SpellingKind::Known:
            if (state.spelling != name) state = SpellingState{SpellingKind::Ambiguous, {}};
            return;
        case SpellingKind::Ambiguous:
        case SpellingKind::Reserved:
            return;
    }
}

namespace {

// The guard set of one named unit's entities, made only when a key first
// meets a second target: most units never hold a guarded key, and an empty
// set filed per unit would take a map node each.
class UnitGuard {
public:
    // Keeps references to the map and the unit name, so both must outlive the guard. It looks up
    // an existing set but never creates one.
    UnitGuard(std::unordered_map<std::string, GuardSet>& guards, const std::string& unit)
        : guards_(guards), unit_(unit) {
        const auto found = guards.find(unit);
        if (found != guards.end()) set_ = &found->second;
    }
    bool contains(const std::string& key) const { return set_ != nullptr && set_->contains(key); }
    template <class Key>
    void insert(Key&& key) {
        // The set is made on the first guarded key; a pointer into an unordered_map element stays
        // valid while other units are added.
        if (set_ == nullptr) set_ = &guards_[unit_];
        set_->insert(std::forward<Key>(key));
    }

private:
    std::unordered_map<std::string, GuardSet>& guards_;
    const std::string& unit_;
    GuardSet* set_ = nullptr;
};

// key -> target in `map`, keys that met two targets in `guard` (a GuardSet
// or a UnitGuard).
template <class Guard>
void record_guarded_target(TargetMap& map, Guard& guard, std::string_view key, std::string_view target) {
    // Key and target are folded, so letter case never makes two targets differ. A key recorded
    // with one target keeps it; a second, different target erases the key and guards it, and every
    // later record of that key is ignored. For example, x→a then x→b leaves x guarded with no
    // target, and a further x→a changes nothing.
    std::string folded_key = lowercase_name(key);
    if (guard.contains(folded_key)) return;
    std::string folded_target = lowercase_name(target);
    const auto found = map.find(folded_key);
    if (found == map.end()) {
        map.emplace(std::move(folded_key), std::move(folded_target));
    } else if (found->second != folded_target) {
        map.erase(found);
        guard.insert(std::move(folded_key));
    }
}

}  // namespace

// A GuardSet serves as the guard directly.
void record_unique_target(TargetMap& map, GuardSet& guard, std::string_view key, std::string_view target) {
    record_guarded_target(map, guard, key, target);
}

// Each unit has its own map and, only when needed, its own guard set, so one entity name may take
// different types in different units. Indexing unit_entity_types creates the unit's map on first
// use.
void record_unit_entity_type(TypeMemberFacts& members, const std::string& unit, std::string_view entity,
                             std::string_view type) {
    UnitGuard guard(members.unit_entity_guards, unit);
    record_guarded_target(members.unit_entity_types[unit], guard, entity, type);
}

// The record_guarded_target rule applied to a pair key, with both names folded.
void record_name_pair(PairTargetMap& map, PairGuardSet& guard, std::string_view first, std::string_view second,
                      std::string_view target) {
    NamePair key{lowercase_name(first), lowercase_name(second)};
    if (guard.contains(key)) return;
    std::string folded_target = lowercase_name(target);
    const auto found = map.find(key);
    if (found == map.end()) {
        map.emplace(std::move(key), std::move(folded_target));
    } else if (found->second != folded_target) {
        map.erase(found);
        guard.insert(std::move(key));
    }
}

// The type is folded, and a name keeps at most one type: a second, different type clears it to
// none, and a cleared type never comes back. So x as real, then integer, then real again ends with
// none. A new name is filed as Reserved through try_emplace_written.
void record_variable_type(VariableTypeTable& table, std::string_view key, std::string_view target) {
    const std::string folded_target = lowercase_name(target);
    const auto [entry, inserted] = table.try_emplace_written(key, folded_target);
    if (inserted) return;
    if (entry->second && *entry->second != folded_target) table.set_type(entry, std::nullopt);
}

// The last access recorded for a name wins: the name leaves the other set, so no name is ever in
// both.
void record_access(AccessSets& sets, std::string_view name, Access access) {
    std::string folded = lowercase_name(name);
    switch (access) {
        case Access::Private:
            sets.public_names.erase(folded);
            sets.private_names.insert(std::move(folded));
            return;
        case Access::Public:
            sets.private_names.erase(folded);
            sets.public_names.insert(std::move(folded));
            return;
    }
}

// Looks at depth-0 tokens only, in order, and gives the first PRIVATE or PUBLIC word, matched
// ignoring case; it gives none when neither appears.
std::optional<Access> find_access_keyword(std::span<const LineToken> tokens, std::size_t start, std::size_t end) {
    check_token_range(tokens, start, end);
    for (std::size_t i = start; i < end; ++i) {
        const LineToken& token = tokens[i];
        if (token.depth != 0) continue;
        if (word_token_eq_ignore_case(token, "private")) return Access::Private;
        if (word_token_eq_ignore_case(token, "public")) return Access::Public;
    }
    return std::nullopt;
}

// The position of the first Word token in [first, end), or none.
std::optional<std::size_t> next_word_token(std::span<const LineToken> tokens, std::size_t first, std::size_t end) {
    check_token_range(tokens, first, end);
    for (std::size_t i = first; i < end; ++i) {
        if (tokens[i].kind == TokenKind::Word) return i;
    }
    return std::nullopt;
}

// For each source entry: a new name is copied with its state, and an Ambiguous target or a
// Reserved source changes nothing. A Reserved target takes the source state. A Known target stays
// only when the source is Known with the same bytes; otherwise, including for an Ambiguous source,
// it turns Ambiguous.
void merge_spelling_table(NameTable& target, const NameTable& source) {
    for (const NameEntry& from : source) {
        const SpellingState& state = from.second;
        auto [entry, inserted] = target.try_emplace_entry(from);
        if (inserted) continue;
        const SpellingState& current = entry->second;
        if (current.kind == SpellingKind::Ambiguous || state.kind == SpellingKind::Reserved) continue;
        if (current.kind == SpellingKind::Reserved) {
            target.set_state(entry, state);
        } else if (!(state.kind == SpellingKind::Known && state.spelling == current.spelling)) {
            target.set_state(entry, SpellingState{SpellingKind::Ambiguous, {}});
        }
    }
}

// Works as merge_spelling_table does, except that a target entry that is not Known, Reserved
// included, never changes.
void merge_qualified_spelling_table(QualifiedNameTable& target, const QualifiedNameTable& source) {
    for (const auto& [key, state] : source) {
        auto [entry, inserted] = target.try_emplace(key, state);
        if (inserted) continue;
        SpellingState& current = entry->second;
        if (current.kind != SpellingKind::Known || state.kind == SpellingKind::Reserved) continue;
        if (!(state.kind == SpellingKind::Known && state.spelling == current.spelling)) {
            current = SpellingState{SpellingKind::Ambiguous, {}};
        }
    }
}

namespace {

// Source guards apply first, erasing those keys from the target and guarding them. Then each
// unguarded source key is added if new, kept when both sides agree, or erased and guarded when the
// targets differ. A key guarded on either side, or mapped differently by the two, ends guarded.
template <class Map, class TargetGuard, class Guard>
void merge_guarded_targets(Map& target, TargetGuard& target_guard, const Map& source, const Guard& source_guard) {
    for (const auto& key : source_guard) {
        target.erase(key);
        target_guard.insert(key);
    }
    for (const auto& [key, value] : source) {
        if (target_guard.contains(key)) continue;
        const auto found = target.find(key);
        if (found == target.end()) {
            target.emplace(key, value);
        } else if (found->second != value) {
            target.erase(found);
            target_guard.insert(key);
        }
    }
}

}  // namespace

void merge_target_map(TargetMap& target, GuardSet& target_guard, const TargetMap& source,
                      const GuardSet& source_guard) {
    merge_guarded_targets(target, target_guard, source, source_guard);
}

void merge_pair_target_map(PairTargetMap& target, PairGuardSet& target_guard, const PairTargetMap& source,
                           const PairGuardSet& source_guard) {
    merge_guarded_targets(target, target_guard, source, source_guard);
}

// A private default on either side makes the target's default private. Private names are applied
// before public ones, so a name in both source sets ends public, and each source name replaces the
// target's access for it.
void merge_access_sets(AccessSets& target, bool& target_default_private, const AccessSets& source,
                       bool source_default_private) {
    if (source_default_private) target_default_private = true;
    for (const std::string& name : source.private_names) record_access(target, name, Access::Private);
    for (const std::string& name : source.public_names) record_access(target, name, Access::Public);
}

// Each map is merged with its own guard set, under the rule of merge_guarded_targets.
void merge_type_member_facts(TypeMemberFacts& target, const TypeMemberFacts& source) {
    merge_target_map(target.entity_types, target.entity_type_guard, source.entity_types, source.entity_type_guard);
    merge_target_map(target.parent_types, target.parent_type_guard, source.parent_types, source.parent_type_guard);
    merge_pair_target_map(target.module_entity_types, target.module_entity_type_guard, source.module_entity_types,
                          source.module_entity_type_guard);
    merge_pair_target_map(target.component_types, target.component_type_guard, source.component_types,
                          source.component_type_guard);
    merge_unit_entity_types(target, source);
}

// The first pass merges each source unit's map with that unit's source guards, or with an empty
// set if it has none. The second pass applies every source unit's guards with an empty map, which
// reaches units that hold guards but no entries; indexing unit_entity_types creates such a unit's
// map in the target. Guards applied twice change nothing the second time.
void merge_unit_entity_types(TypeMemberFacts& target, const TypeMemberFacts& source) {
    const GuardSet no_guard;
    for (const auto& [unit, map] : source.unit_entity_types) {
        const auto guard = source.unit_entity_guards.find(unit);
        UnitGuard target_guard(target.unit_entity_guards, unit);
        merge_guarded_targets(target.unit_entity_types[unit], target_guard, map,
                              guard == source.unit_entity_guards.end() ? no_guard : guard->second);
    }
    const TargetMap no_map;
    for (const auto& [unit, guard] : source.unit_entity_guards) {
        UnitGuard target_guard(target.unit_entity_guards, unit);
        merge_guarded_targets(target.unit_entity_types[unit], target_guard, no_map, guard);
    }
}

namespace {

// The table of one kind, of either constness, and what to do with it.
template <class Tables, class Visit>
void visit_name_table(Tables& tables, NameTableKind kind, Visit visit) {
    // Every NameTableKind names one member of the tables, and the generic visit receives it with
    // the constness of `tables`.
    switch (kind) {
        case NameTableKind::ModuleNames:
            return visit(tables.module_names);
        case NameTableKind::AllNames:
            return visit(tables.all_names);
        case NameTableKind::TypeNames:
            return visit(tables.type_names);
        case NameTableKind::ComponentSpellings:
            return visit(tables.component_spellings);
        case NameTableKind::BindingNames:
            return visit(tables.binding_names);
        case NameTableKind::BindingSpellings:
            return visit(tables.binding_spellings);
        case NameTableKind::GlobalNames:
            return visit(tables.global_names);
        case NameTableKind::ExternalProcedureNames:
            return visit(tables.external_procedure_names);
        case NameTableKind::GenericNames:
            return visit(tables.generic_names);
        case NameTableKind::GenericSpellings:
            return visit(tables.generic_spellings);
        case NameTableKind::DefinedTypeNames:
            return visit(tables.defined_type_names);
    }
}

// These overloads let the generic visitor in merge_name_tables pick the merge for a NameTable or a
// QualifiedNameTable.
void merge_table(NameTable& target, const NameTable& source) { merge_spelling_table(target, source); }
void merge_table(QualifiedNameTable& target, const QualifiedNameTable& source) {
    merge_qualified_spelling_table(target, source);
}

}  // namespace

// Both visits use the same kind, so the two tables always share a type. The if constexpr lets the
// nested generic lambdas compile for the mismatched pairs, which never run.
void merge_name_tables(NameTables& target, const NameTables& source, std::initializer_list<NameTableKind> chosen) {
    for (const NameTableKind kind : chosen) {
        visit_name_table(target, kind, [&](auto& table) {
            visit_name_table(source, kind, [&](const auto& from) {
                if constexpr (std::is_same_v<std::decay_t<decltype(table)>, std::decay_t<decltype(from)>>) {
                    merge_table(table, from);
                }
            });
        });
    }
}

// True when every chosen table is empty, and also for an empty list.
bool name_tables_empty(const NameTables& tables, std::initializer_list<NameTableKind> chosen) {
    bool empty = true;
    for (const NameTableKind kind : chosen) {
        visit_name_table(tables, kind, [&](const auto& table) { empty = empty && table.empty(); });
    }
    return empty;
}

// Names are folded. A control that is already an explicit Only gains the names as a union; any
// other control is replaced by an explicit Only holding just these names.
void merge_import_names(ImportControl& control, std::span<const std::string_view> names) {
    NameSet folded;
    for (std::string_view name : names) folded.insert(lowercase_name(name));
    if (control.tag == ImportTag::Only && control.is_explicit) {
        control.names.edit().merge(folded);
        return;
    }
    control = ImportControl{ImportTag::Only, std::move(folded), true};
}

// A NameTable trims its entry vector; the other table kind is a hash map and has its buckets
// fitted.
void shrink_name_table(NameTables& tables, NameTableKind kind) {
    visit_name_table(tables, kind, [](auto& table) {
        if constexpr (std::is_same_v<std::decay_t<decltype(table)>, NameTable>) {
            table.shrink_to_fit();
        } else {
            fit_buckets(table);
        }
    });
}

void shrink_name_tables(NameTables& tables) {
    // Visits each kind whose value runs from 0 to DefinedTypeNames, the last case of
    // visit_name_table.
    for (std::uint8_t kind = 0; kind <= static_cast<std::uint8_t>(NameTableKind::DefinedTypeNames); ++kind) {
        shrink_name_table(tables, static_cast<NameTableKind>(kind));
    }
}

namespace {

void fit_type_member_tables(TypeMemberFacts& members) {
    // The per-unit inner tables are fitted before their outer maps.
    for (auto& [unit, types] : members.unit_entity_types) fit_buckets(types);
    for (auto& [unit, guard] : members.unit_entity_guards) fit_buckets(guard);
    fit_buckets(members.unit_entity_types);
    fit_buckets(members.unit_entity_guards);
    fit_buckets(members.entity_types);
    fit_buckets(members.entity_type_guard);
    fit_buckets(members.module_entity_types);
    fit_buckets(members.module_entity_type_guard);
    fit_buckets(members.component_types);
    fit_buckets(members.component_type_guard);
    fit_buckets(members.parent_types);
    fit_buckets(members.parent_type_guard);
}

// Only a written slot is fitted, so fitting never calls edit on a slot that was never written.
template <class T, class Fit>
void fit_written(Sparse<T>& table, Fit fit) {
    if (table.written()) fit(table.edit());
}

void fit_access_sets(AccessSets& sets) {
    fit_buckets(sets.private_names);
    fit_buckets(sets.public_names);
}

// Each Sparse slot is fitted only if written. The unit's IMPORT names are reached only when the
// unit slot is written, since edit on an unwritten unit slot copies a shared value.
void fit_scope_tables(ScopeFacts& scope) {
    const auto fit = [](auto& table) { fit_buckets(table); };
    scope.local_names.shrink_to_fit();
    fit_written(scope.tables, [&fit](ScopeTables& tables) {
        fit_written(tables.local_type_names, [](NameTable& table) { table.shrink_to_fit(); });
        fit_written(tables.access, fit_access_sets);
        fit_written(tables.component_spellings, fit);
        fit_written(tables.binding_spellings, fit);
        fit_written(tables.generic_spellings, fit);
        fit_written(tables.type_access, [](std::unordered_map<std::string, TypeAccess>& types) {
            for (auto& [type, access] : types) fit_access_sets(access.access);
            fit_buckets(types);
        });
        fit_written(tables.type_members, fit_type_member_tables);
    });
    fit_written(scope.variable_types, [](VariableTypeTable& table) { table.shrink_to_fit(); });
    if (scope.unit.written()) fit_written(scope.unit.edit().import_control.names, fit);
    fit_written(scope.uses, [](std::vector<UseRecord>& uses) {
        for (UseRecord& use : uses) use.items.shrink_to_fit();
        uses.shrink_to_fit();
    });
}

}  // namespace

// Every table of the facts, the scope records' included: name tables
// trimmed, hash tables' buckets sized to what they hold.
void shrink_name_tables(SourceFacts& facts) {
    shrink_name_tables(facts.names);
    facts.macro_names.shrink_to_fit();
    fit_type_member_tables(facts.type_members);
    for (auto& [key, scope] : facts.scopes) fit_scope_tables(scope);
    for (ScopeFacts& scope : facts.included_scopes) fit_scope_tables(scope);
}

// The shared value of a slot that was never written; release never deletes it.
const ScopeUnitFacts& ScopeUnitSlot::no_unit_facts() {
    static const ScopeUnitFacts none{};
    return none;
}

// The shared value of an interface body: IMPORT control None and not explicit, with NotModule in
// its two other fields.
const ScopeUnitFacts& ScopeUnitSlot::interface_body_facts() {
    static const ScopeUnitFacts body{ImportControl{ImportTag::None, {}, false}, NotModule{}, NotModule{}};
    return body;
}

// A slot that owns its value is copied deeply; one that points at a shared value shares it.
ScopeUnitSlot::ScopeUnitSlot(const ScopeUnitSlot& other)
    : value_(other.written() ? new ScopeUnitFacts(*other.value_) : other.value_) {}

// Copy then move, so an owned value is released only after the copy is made.
ScopeUnitSlot& ScopeUnitSlot::operator=(const ScopeUnitSlot& other) {
    if (this != &other) *this = ScopeUnitSlot(other);
    return *this;
}

// Takes the other slot's pointer, owned or shared, and leaves the other slot at the no-unit value.
ScopeUnitSlot& ScopeUnitSlot::operator=(ScopeUnitSlot&& other) noexcept {
    if (this != &other) {
        release();
        value_ = other.value_;
        other.value_ = &no_unit_facts();
    }
    return *this;
}

// Deletes only an owned value; the shared statics are never deleted.
void ScopeUnitSlot::release() noexcept {
    if (written()) delete value_;
    value_ = &no_unit_facts();
}

// Copy-on-write: the first edit copies whichever shared value the slot pointed at, the interface
// body facts included, into a value the slot owns.
ScopeUnitFacts& ScopeUnitSlot::edit() {
    if (!written()) value_ = new ScopeUnitFacts(*value_);
    // The slot made this value itself, as a non-const object.
    return const_cast<ScopeUnitFacts&>(*value_);
}

// A written slot keeps its own facts; only an unwritten one switches to the shared interface body
// value.
void ScopeUnitSlot::mark_interface_body() {
    if (!written()) value_ = &interface_body_facts();
}

// An unwritten slot whose new control equals a shared value's control switches to that value
// without allocating. Any other case goes through edit, copying first if needed.
void ScopeUnitSlot::set_import_control(ImportControl control) {
    if (!written()) {
        // The two shared values differ in their IMPORT control alone.
        for (const ScopeUnitFacts* shared : {&no_unit_facts(), &interface_body_facts()}) {
            if (shared->import_control == control) {
                value_ = shared;
                return;
            }
        }
    }
    edit().import_control = std::move(control);
}

// True when a header is included elsewhere, or when any INCLUDE reference carries a header.
bool includes_headers(const SourceFacts& facts) {
    if (facts.header_elsewhere) return true;
    for (const IncludeRef& include : facts.includes) {
        if (include.header) return true;
    }
    return false;
}

// Header macros count as known when no header is included at all, or when the headers were read. A
// header included elsewhere makes them unknown whatever was read.
bool header_macros_known(const SourceFacts& facts) {
    if (facts.header_elsewhere) return false;
    return !includes_headers(facts) || facts.headers_read;
}

}  // namespace kelvarine

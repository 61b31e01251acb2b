// The name tables of the declaration analysis, their recording rules and
// merges, and the facts records of one source. Keys are names folded A-Z to
// a-z; spellings stay byte for byte as first written: the first wins, a second
// different one makes a name ambiguous for good. Tables are hash tables, so no
// reader may let their order reach an output. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "analysis/scope.hpp"
#include "source/tokens.hpp"

namespace kelvarine {

// ---- Names and spelling states ----

enum class SpellingKind : std::uint8_t {
    Known,      // every spelling recorded so far was `spelling`
    Ambiguous,  // two different spellings were recorded; final
    Reserved,   // the name belongs to the table's category, no spelling yet
};

// The bytes of a name in fifteen bytes: up to fourteen in place, a longer
// one on the heap behind a pointer and its length. A project holds over a
// million names, nearly all short, so a name takes half the room of a
// std::string and, beside its state's kind, one 16-byte entry. It reads as
// a std::string_view (and converts to a std::string), and compares with any
// string. Copies are deep.
class SpellingText {
public:
    SpellingText() noexcept { bytes_[0] = 0; }
    SpellingText(std::string_view text) { assign(text); }
    SpellingText(const std::string& text) : SpellingText(std::string_view(text)) {}
    SpellingText(const char* text) : SpellingText(std::string_view(text)) {}
    SpellingText(const SpellingText& other) : SpellingText(other.view()) {}
    SpellingText(SpellingText&& other) noexcept : SpellingText() { swap(other); }
    SpellingText& operator=(const SpellingText& other) {
        if (this != &other) SpellingText(other).swap(*this);
        return *this;
    }
    SpellingText& operator=(SpellingText&& other) noexcept {
        SpellingText(std::move(other)).swap(*this);
        return *this;
    }
    ~SpellingText() { delete[] heap_bytes(); }

    std::string_view view() const noexcept {
        if (!on_heap()) return std::string_view(reinterpret_cast<const char*>(bytes_ + 1), bytes_[0]);
        std::uint32_t size = 0;
        std::memcpy(&size, bytes_ + size_at, sizeof size);
        return std::string_view(heap_bytes(), size);
    }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return view().empty(); }

    // One template for every other side, so that a std::string is taken as
    // it is rather than converted either way.
    template <class Text>
        requires std::is_convertible_v<const Text&, std::string_view>
    friend bool operator==(const SpellingText& a, const Text& b) noexcept {
        return a.view() == std::string_view(b);
    }

private:
    static constexpr std::size_t in_place = 14;
    static constexpr unsigned char heap_tag = 0xff;
    // Where a heap name keeps its length and its pointer: the pointer ends
    // the record, so that in a SpellingState it sits on an 8-byte boundary,
    // where a leak checker scanning for pointers finds it.
    static constexpr std::size_t size_at = 1;
    static constexpr std::size_t pointer_at = 7;

    bool on_heap() const noexcept { return bytes_[0] == heap_tag; }
    char* heap_bytes() const noexcept {
        if (!on_heap()) return nullptr;
        char* bytes = nullptr;
        std::memcpy(&bytes, bytes_ + pointer_at, sizeof bytes);
        return bytes;
    }
    void assign(std::string_view text);
    void swap(SpellingText& other) noexcept {
        unsigned char held[sizeof bytes_];
        std::memcpy(held, bytes_, sizeof bytes_);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memcpy(other.bytes_, held, sizeof bytes_);
    }

    // [0]: the size of a name in place, or heap_tag; then the name's bytes,
    // or a heap name's 32-bit size at size_at and pointer at pointer_at.
    unsigned char bytes_[15];
};

// The value a name table holds for one folded name.
struct alignas(8) SpellingState {
    SpellingKind kind = SpellingKind::Reserved;
    // Known: the bytes as first written. Inside a NameTable any other state
    // holds the folded name here, which is how the table stores its key once.
    SpellingText spelling;

    // The spelling counts only in a Known state.
    bool operator==(const SpellingState& other) const {
        return kind == other.kind && (kind != SpellingKind::Known || spelling == other.spelling);
    }
};
static_assert(sizeof(SpellingState) == 16, "a name table entry is one 16-byte state");

// The spelling of a Known state; none for Reserved and Ambiguous. The view
// points into the state. Word lookups over any name table go through it.
std::optional<std::string_view> known_spelling_of(const SpellingState& state);

// The name with 'A'-'Z' replaced by 'a'-'z'; every other byte stays.
std::string lowercase_name(std::string_view name);

// A key of two folded names: the qualifier (a type or module name) first.
struct NamePair {
    std::string first;
    std::string second;

    bool operator==(const NamePair&) const = default;
    auto operator<=>(const NamePair&) const = default;
};

struct NamePairHash {
    std::size_t operator()(const NamePair& pair) const {
        const std::size_t first = std::hash<std::string>{}(pair.first);
        return first ^ (std::hash<std::string>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
    }
};

// ---- Table kinds ----

// A table that takes memory only once it holds something: most scopes leave
// most of their tables empty, and an empty hash table still takes the room
// of its buckets' header. Reading an unwritten one gives an empty value;
// `edit` makes it. Copies are deep; equality compares the values.
template <class T>
class Sparse {
public:
    Sparse() = default;
    // Written with `value`, which an empty one takes no memory for.
    Sparse(T value) : value_(value == T{} ? nullptr : std::make_unique<T>(std::move(value))) {}
    // Written with the elements of a list, as T would be made from them.
    template <class U>
        requires std::is_constructible_v<T, const U*, const U*>
    Sparse(std::initializer_list<U> elements) : Sparse(T(elements.begin(), elements.end())) {}
    Sparse(const Sparse& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Sparse(Sparse&&) noexcept = default;
    Sparse& operator=(const Sparse& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Sparse& operator=(Sparse&&) noexcept = default;
    ~Sparse() = default;

    const T& operator*() const { return value_ ? *value_ : empty_value(); }
    const T* operator->() const { return &**this; }
    T& edit() {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }
    bool operator==(const Sparse& other) const { return **this == *other; }
    // Whether `edit` has made the value: what the memory of a record shows.
    bool written() const { return value_ != nullptr; }

private:
    static const T& empty_value() {
        static const T empty{};
        return empty;
    }
    std::unique_ptr<T> value_;
};

// One name of a NameTable: its state, whose `spelling` holds the name (see
// SpellingState). The member keeps the name a map's value has, so readers
// written against a map read it unchanged; a binding `[key, state]` gives
// the folded name and the state.
struct NameEntry {
    SpellingState second;

    // The folded name the entry is filed under.
    std::string key() const;
};

template <std::size_t I>
decltype(auto) get(const NameEntry& entry) {
    if constexpr (I == 0) {
        return entry.key();
    } else {
        return static_cast<const SpellingState&>(entry.second);
    }
}

// Folded names to spelling states, each name stored once (in its entry's
// state), the entries side by side in one array; a table of more than a few
// names finds them through an open-addressed index of entry numbers, a
// smaller one by a scan. A project holds over a million entries, most in
// tables of a handful, so the room of an entry is what sets the memory of
// the facts. Entries are changed only through the table, which keeps each
// entry's name; keys passed in are folded names.
class NameTable {
public:
    using value_type = NameEntry;
    using const_iterator = std::vector<NameEntry>::const_iterator;
    using iterator = const_iterator;

    NameTable() = default;
    NameTable(std::initializer_list<std::pair<std::string_view, SpellingState>> entries);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    const_iterator find(std::string_view folded) const;
    bool contains(std::string_view folded) const { return find(folded) != end(); }
    std::size_t count(std::string_view folded) const { return contains(folded) ? 1 : 0; }
    // The state of a filed name; the name must be filed.
    const SpellingState& at(std::string_view folded) const;

    // Files `state` under the name unless the name is filed already; gives the
    // name's entry and whether it was filed now.
    std::pair<const_iterator, bool> try_emplace(std::string_view folded, SpellingState state = {});
    // The same for the name `written` folds to, whose state is of `kind`: a
    // Known state keeps the bytes as written. A name filed already is found
    // with no folded copy made, and no state is made for it.
    std::pair<const_iterator, bool> try_emplace_written(std::string_view written, SpellingKind kind);
    // Files a copy of an entry of another table unless its name is filed
    // already: the entry holds its name, so a merge makes no folded key.
    std::pair<const_iterator, bool> try_emplace_entry(const NameEntry& entry);
    std::pair<const_iterator, bool> emplace(std::string_view folded, SpellingState state) {
        return try_emplace(folded, std::move(state));
    }
    void insert_or_assign(std::string_view folded, SpellingState state);
    // Replaces the state of an entry of this table; the entry keeps its name,
    // so a Known state's spelling must fold to it.
    void set_state(const_iterator at, SpellingState state);

    // Gives back the room the entries grew into but do not fill.
    void shrink_to_fit();

    // The same names with equal states, in any order.
    bool operator==(const NameTable& other) const;

private:
    // The slot of the entry whose name `same` accepts, or the free slot the
    // search for `hash` ends at.
    template <class Same>
    std::size_t slot_of(std::size_t hash, Same same) const;
    // The entry `same` accepts, with `name` (a spelling of it in any case) to
    // hash, or else a new one whose state `make` gives.
    template <class Same, class Make>
    std::pair<const_iterator, bool> emplace_found(std::string_view name, Same same, Make make);
    // The entry of the name `written` folds to.
    const_iterator find_written(std::string_view written) const;
    void rebuild_index();

    std::vector<NameEntry> entries_;
    // Entry number + 1, 0 for a free slot; unwritten while small. Most tables
    // stay small, so the index lives beside the table rather than in it.
    Sparse<std::vector<std::uint32_t>> index_;
};

// Folded variable names to the folded name of their type, or to none once
// two declarations gave two types. The names are kept once, in a NameTable
// that finds them, and the types beside them by entry number: most scopes
// declare a few variables, and a hash node apiece took three times their
// room. Reads as a map: an entry's `first` is the name and `second` the type,
// so `find(...)->second` and a binding `[name, type]` read as they would on
// one. Iteration follows filing order; equality ignores order.
class VariableTypeTable {
public:
    struct Entry {
        std::string_view first;                     // the folded name
        const std::optional<SpellingText>& second;  // its type; none after a conflict
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;

        // What `->` reads through: the entry, held by value.
        struct Arrow {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };
        using pointer = Arrow;

        const_iterator() = default;
        const_iterator(const VariableTypeTable* table, std::size_t at) : table_(table), at_(at) {}
        Entry operator*() const { return table_->entry_at(at_); }
        Arrow operator->() const { return Arrow{**this}; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        friend class VariableTypeTable;
        const VariableTypeTable* table_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = const_iterator;

    VariableTypeTable() = default;
    VariableTypeTable(std::initializer_list<std::pair<std::string_view, std::optional<std::string_view>>> entries);

    bool empty() const { return types_.empty(); }
    std::size_t size() const { return types_.size(); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator find(std::string_view folded) const;
    bool contains(std::string_view folded) const { return names_.contains(folded); }

    // Files the type under the name unless the name is filed already; gives
    // the name's entry and whether it was filed now.
    std::pair<const_iterator, bool> try_emplace(std::string_view folded, std::optional<std::string_view> type);
    // The same for the name `written` folds to; a name filed already is found
    // with no folded copy made.
    std::pair<const_iterator, bool> try_emplace_written(std::string_view written,
                                                        std::optional<std::string_view> type);
    void insert_or_assign(std::string_view folded, std::optional<std::string_view> type);
    // Replaces the type of an entry of this table.
    void set_type(const_iterator at, std::optional<std::string_view> type);

    // Gives back the room the entries grew into but do not fill.
    void shrink_to_fit();
    // The entries the table has room for without growing.
    std::size_t capacity() const { return types_.capacity(); }

    // The same names with equal types, in any order.
    bool operator==(const VariableTypeTable& other) const;

private:
    Entry entry_at(std::size_t at) const;
    // The entry of a NameTable search, its type filed beside it when new.
    std::pair<const_iterator, bool> filed(std::pair<NameTable::const_iterator, bool> found,
                                          std::optional<std::string_view> type);

    NameTable names_;
    std::vector<std::optional<SpellingText>> types_;  // by entry number of `names_`
};

using QualifiedNameTable = std::unordered_map<NamePair, SpellingState, NamePairHash>;
using TargetMap = std::unordered_map<std::string, std::string>;  // folded name to folded target
using GuardSet = std::unordered_set<std::string>;                // keys that met two targets
using PairTargetMap = std::unordered_map<NamePair, std::string, NamePairHash>;
using PairGuardSet = std::unordered_set<NamePair, NamePairHash>;
using NameSet = std::unordered_set<std::string>;

// A folded name is in at most one of the two sets.
struct AccessSets {
    NameSet private_names;
    NameSet public_names;

    bool operator==(const AccessSets&) const = default;
};

enum class Access : std::uint8_t { Private, Public };

// ---- Recording rules ----

// An absent or Reserved entry takes the spelling, the same spelling keeps it,
// a different one makes it Ambiguous; an empty name is ignored.
void record_spelling(NameTable& table, std::string_view name);
// Inserts Reserved only where the key is absent; an empty name is ignored.
void reserve_name(NameTable& table, std::string_view name);
// The spelling rule under (qualifier, name), except that a Reserved entry
// stays; nothing happens when either is empty.
void record_qualified_spelling(QualifiedNameTable& table, std::string_view qualifier, std::string_view name);
// key -> target; a second, different target removes the key and guards it.
void record_unique_target(TargetMap& map, GuardSet& guard, std::string_view key, std::string_view target);
// (first, second) -> target by the same rule.
void record_name_pair(PairTargetMap& map, PairGuardSet& guard, std::string_view first, std::string_view second,
                      std::string_view target);
// key -> target; a second, different target leaves the key with none, for good.
void record_variable_type(VariableTypeTable& table, std::string_view key, std::string_view target);
// Files the name in one set and takes it out of the other: the last call wins.
void record_access(AccessSets& sets, std::string_view name, Access access);

// The first word at bracket depth 0 among tokens [start, end) that is PRIVATE
// or PUBLIC; none when there is none. Requires start <= end <= tokens.size().
std::optional<Access> find_access_keyword(std::span<const LineToken> tokens, std::size_t start, std::size_t end);

// The index of the first word token in [first, end); none when there is none.
// Requires first <= end <= tokens.size().
std::optional<std::size_t> next_word_token(std::span<const LineToken> tokens, std::size_t first, std::size_t end);

// ---- Table merges (the source's entries may be visited in any order) ----

void merge_spelling_table(NameTable& target, const NameTable& source);
void merge_qualified_spelling_table(QualifiedNameTable& target, const QualifiedNameTable& source);
void merge_target_map(TargetMap& target, GuardSet& target_guard, const TargetMap& source,
                      const GuardSet& source_guard);
void merge_pair_target_map(PairTargetMap& target, PairGuardSet& target_guard, const PairTargetMap& source,
                           const PairGuardSet& source_guard);
// The last merged source decides a name's access; a set default-private flag
// is never cleared.
void merge_access_sets(AccessSets& target, bool& target_default_private, const AccessSets& source,
                       bool source_default_private);

// ---- Declaration facts records ----

// Type facts of entities, components and type extensions. One instance is
// file-wide; the one in each scope record holds only `component_types`,
// `parent_types` and their guards, for the types that scope owns.
struct TypeMemberFacts {
    std::unordered_map<std::string, TargetMap> unit_entity_types;  // by folded program-unit name
    std::unordered_map<std::string, GuardSet> unit_entity_guards;  // by the same name; only units holding a key
    TargetMap entity_types;                   // entities of units without a name, or of no unit
    GuardSet entity_type_guard;
    PairTargetMap module_entity_types;        // (module, entity) -> type
    PairGuardSet module_entity_type_guard;
    PairTargetMap component_types;            // (type, component) -> type
    PairGuardSet component_type_guard;
    TargetMap parent_types;                   // type -> the type it extends
    GuardSet parent_type_guard;

    bool operator==(const TypeMemberFacts&) const = default;
};

// The rule of `record_unique_target` for an entity of the named unit, in
// `unit_entity_types` and `unit_entity_guards`: a unit's guard set is filed
// only once it holds a key.
void record_unit_entity_type(TypeMemberFacts& members, const std::string& unit, std::string_view entity,
                             std::string_view type);

void merge_type_member_facts(TypeMemberFacts& target, const TypeMemberFacts& source);
// Its part over `unit_entity_types` and `unit_entity_guards` alone.
void merge_unit_entity_types(TypeMemberFacts& target, const TypeMemberFacts& source);

enum class ImportTag : std::uint8_t { All = 0, None = 1, Only = 2 };

// Which host names a scope may see.
struct ImportControl {
    ImportTag tag = ImportTag::All;
    Sparse<NameSet> names;     // meaningful only with tag Only; few controls name any
    bool is_explicit = false;  // an IMPORT statement has set the control

    bool operator==(const ImportControl&) const = default;
};

// Folds the names; adds them to an explicit Only control, else makes the
// control an explicit Only of just them (an empty list gives an empty Only).
void merge_import_names(ImportControl& control, std::span<const std::string_view> names);

struct NotModule {
    bool operator==(const NotModule&) const = default;
};
// Identity names are kept as SpellingText: a project holds tens of
// thousands of unit facts, each with two identities.
struct ModuleIdentity {
    SpellingText name;  // folded

    bool operator==(const ModuleIdentity&) const = default;
};
struct SubmoduleIdentity {
    SpellingText ancestor;  // folded
    SpellingText name;      // folded

    bool operator==(const SubmoduleIdentity&) const = default;
};
using UnitIdentity = std::variant<NotModule, ModuleIdentity, SubmoduleIdentity>;

enum class UseNature : std::uint8_t { NotGiven = 0, Intrinsic = 1, NonIntrinsic = 2 };

struct UseItem {
    std::string local;             // folded
    std::string remote;            // folded; the local name when there is no "=>"
    std::string local_as_written;

    bool operator==(const UseItem&) const = default;
};

struct UseRecord {
    std::string module;  // folded
    std::vector<UseItem> items;  // in statement order
    bool only = false;           // ONLY followed by ':' comes after the module name
    UseNature nature = UseNature::NotGiven;

    bool operator==(const UseRecord&) const = default;
};

struct IncludeRef {
    std::string path_text;  // between the quotes, each doubled quote reduced to one
    std::uint64_t line = 0;  // 0-based first line of the INCLUDE statement
    bool header = false;     // a `#include "FILE"` line: the preprocessor's, whose macros reach the text

    bool operator==(const IncludeRef&) const = default;
};

struct TypeAccess {
    AccessSets access;             // of the type's components and bindings
    bool default_private = false;  // a bare PRIVATE inside the definition; a bare PUBLIC clears it

    bool operator==(const TypeAccess&) const = default;
};

// What few scopes hold: the identity of a module or submodule, what a
// submodule descends from, and an IMPORT control other than the default.
struct ScopeUnitFacts {
    ImportControl import_control;
    UnitIdentity identity;
    UnitIdentity parent_identity;  // what a submodule descends from

    bool operator==(const ScopeUnitFacts&) const = default;
};

// The unit facts of a scope record. Unwritten, it reads as the facts of a
// scope that has none or, once marked, as those every interface body starts
// from (no host names): both are shared, as a project holds tens of
// thousands of interface bodies, and only a unit or an IMPORT statement
// gives a record facts of its own. `edit` makes them from what the slot
// reads. Copies are deep; equality compares the values.
class ScopeUnitSlot {
public:
    ScopeUnitSlot() noexcept = default;
    ScopeUnitSlot(const ScopeUnitSlot& other);
    ScopeUnitSlot(ScopeUnitSlot&& other) noexcept : value_(other.value_) { other.value_ = &no_unit_facts(); }
    ScopeUnitSlot& operator=(const ScopeUnitSlot& other);
    ScopeUnitSlot& operator=(ScopeUnitSlot&& other) noexcept;
    ~ScopeUnitSlot() { release(); }

    const ScopeUnitFacts& operator*() const { return *value_; }
    const ScopeUnitFacts* operator->() const { return value_; }
    ScopeUnitFacts& edit();
    // Makes an unwritten slot read as an interface body's.
    void mark_interface_body();
    // Sets the IMPORT control; an unwritten slot stays unwritten where a
    // shared value holds that control.
    void set_import_control(ImportControl control);
    bool operator==(const ScopeUnitSlot& other) const { return **this == *other; }
    // Whether `edit` has made the record's own facts: what its memory shows.
    bool written() const { return value_ != &no_unit_facts() && value_ != &interface_body_facts(); }

private:
    static const ScopeUnitFacts& no_unit_facts();
    static const ScopeUnitFacts& interface_body_facts();
    void release() noexcept;

    // One of the two shared values, or the record's own, made by `edit`.
    const ScopeUnitFacts* value_ = &no_unit_facts();
};

// The tables of a scope record that only scopes defining types or setting
// access write (one record in twenty in a large project): a record holds them
// behind one pointer rather than one apiece, each taking memory once written.
struct ScopeTables {
    Sparse<AccessSets> access;  // File scope and modules only
    Sparse<NameTable> local_type_names;
    Sparse<QualifiedNameTable> component_spellings;
    Sparse<QualifiedNameTable> binding_spellings;
    Sparse<QualifiedNameTable> generic_spellings;
    Sparse<std::unordered_map<std::string, TypeAccess>> type_access;  // by folded type name
    Sparse<TypeMemberFacts> type_members;

    bool operator==(const ScopeTables&) const = default;
};

// The facts of one scope that is neither an Interface nor a DerivedType. The
// tables and the unit facts most scopes leave empty take memory only once
// written: a project holds a record for every procedure, so the fields are
// laid out without padding, and lines and indexes take 32 bits (a text stays
// below 4 GiB, so its line and scope counts fit them).
struct ScopeFacts {
    ScopeUnitSlot unit;
    Sparse<std::vector<UseRecord>> uses;  // in text order; written in about one record in ten
    NameTable local_names;
    Sparse<ScopeTables> tables;
    Sparse<VariableTypeTable> variable_types;  // written in about one record in four
    std::optional<std::uint32_t> owner;  // the nearest ancestor neither Interface nor DerivedType; none for the root
    std::uint32_t scope_index = 0;  // index in the ScopeTree; its key in SourceFacts::scopes
    std::uint32_t first_line = 0;
    std::uint32_t end_line = 0;     // one past the last line
    std::optional<SpellingText> name;  // folded
    ScopeKind kind = ScopeKind::File;
    bool default_private = false;   // File scope and modules only

    bool operator==(const ScopeFacts&) const = default;
};

// One record of a ScopeFactsByIndex, filed under the scope index it holds
// itself: no key is stored beside it. The member keeps the name a map's value
// has, so readers written against a map read it unchanged; a binding
// `[index, record]` gives the index and the record.
struct ScopeEntry {
    ScopeFacts second;

    std::uint64_t key() const { return second.scope_index; }
    bool operator==(const ScopeEntry&) const = default;
};

template <std::size_t I>
decltype(auto) get(const ScopeEntry& entry) {
    if constexpr (I == 0) {
        return entry.key();
    } else {
        return static_cast<const ScopeFacts&>(entry.second);
    }
}

template <std::size_t I>
decltype(auto) get(ScopeEntry& entry) {
    if constexpr (I == 0) {
        return entry.key();
    } else {
        return static_cast<ScopeFacts&>(entry.second);
    }
}

// Scope records by scope index, ascending, side by side in one array: a
// project holds a record for every procedure, and a tree node apiece would
// add a fifth to each. The extraction files them in ascending order, each at
// the end; an index filed out of order moves the records after it. Any
// filing may move every record, so a reference into the records holds only
// until the next. A record filed under an index takes it as its scope_index.
class ScopeFactsByIndex {
public:
    using value_type = ScopeEntry;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;
    using const_reverse_iterator = std::vector<value_type>::const_reverse_iterator;

    bool empty() const { return records_.empty(); }
    std::size_t size() const { return records_.size(); }
    iterator begin() { return records_.begin(); }
    iterator end() { return records_.end(); }
    const_iterator begin() const { return records_.begin(); }
    const_iterator end() const { return records_.end(); }
    const_reverse_iterator rbegin() const { return records_.rbegin(); }
    const_reverse_iterator rend() const { return records_.rend(); }

    // The first record whose index is not below `index`.
    const_iterator lower_bound(std::uint64_t index) const;
    iterator lower_bound(std::uint64_t index);
    const_iterator find(std::uint64_t index) const;
    iterator find(std::uint64_t index);
    bool contains(std::uint64_t index) const { return find(index) != end(); }
    std::size_t count(std::uint64_t index) const { return contains(index) ? 1 : 0; }
    // The record of a filed index; the index must be filed.
    const ScopeFacts& at(std::uint64_t index) const;

    // Files `record` under the index unless the index is filed already; gives
    // the index's record and whether it was filed now. The index must fit the
    // record's 32-bit scope_index.
    std::pair<iterator, bool> try_emplace(std::uint64_t index, ScopeFacts record = {});
    std::pair<iterator, bool> emplace(std::uint64_t index, ScopeFacts record) {
        return try_emplace(index, std::move(record));
    }
    // The record of the index, filed empty when the index is not.
    ScopeFacts& operator[](std::uint64_t index) { return try_emplace(index).first->second; }
    // Room for `count` records in all, so that filing up to that many moves none.
    void reserve(std::size_t count) { records_.reserve(count); }

    bool operator==(const ScopeFactsByIndex&) const = default;

private:
    std::vector<value_type> records_;
};

// The eleven file-level name tables that a source's facts and the project
// context both keep, with the same kinds and meaning.
struct NameTables {
    NameTable module_names;
    NameTable all_names;
    NameTable type_names;
    QualifiedNameTable component_spellings;
    NameTable binding_names;
    QualifiedNameTable binding_spellings;
    NameTable global_names;
    NameTable external_procedure_names;
    NameTable generic_names;
    QualifiedNameTable generic_spellings;
    NameTable defined_type_names;

    bool operator==(const NameTables&) const = default;
};

enum class NameTableKind : std::uint8_t {
    ModuleNames,
    AllNames,
    TypeNames,
    ComponentSpellings,
    BindingNames,
    BindingSpellings,
    GlobalNames,
    ExternalProcedureNames,
    GenericNames,
    GenericSpellings,
    DefinedTypeNames,
};

// Merges the chosen tables of `source` into those of `target`, each by the
// merge of its kind (`merge_spelling_table`, `merge_qualified_spelling_table`).
void merge_name_tables(NameTables& target, const NameTables& source, std::initializer_list<NameTableKind> chosen);

// Whether the chosen tables are all empty.
bool name_tables_empty(const NameTables& tables, std::initializer_list<NameTableKind> chosen);

// The declaration facts of one source.
struct SourceFacts {
    std::vector<ScopeFacts> included_scopes;  // filled by the INCLUDE merge only
    std::vector<IncludeRef> includes;         // in text order
    std::optional<std::string> path;          // lexically normalised source path; none for an unnamed text
    NameTables names;
    NameTable macro_names;  // NAME of every #define line
    TypeMemberFacts type_members;
    ScopeFactsByIndex scopes;
    std::uint64_t content_hash = 0;              // 64-bit FNV-1a of the text bytes
    // A `#include` line whose header is never read here: `<FILE>`, a header
    // named by a macro, `#include_next`. The preprocessor finds it on an
    // include path, and its macros are unknown.
    bool header_elsewhere = false;
    // Set by the include expansion alone: every `#include "FILE"` header of the
    // text was read and merged, and so were the headers those include.
    bool headers_read = false;

    bool operator==(const SourceFacts&) const = default;
};

// Gives back the room each name table grew into but does not fill: a table
// that is filled once and then kept is trimmed when its filling ends.
void shrink_name_table(NameTables& tables, NameTableKind kind);
void shrink_name_tables(NameTables& tables);
void shrink_name_tables(SourceFacts& facts);

// The text has a `#include` line of any form.
bool includes_headers(const SourceFacts& facts);

// Whether the facts hold the macros of every header the text includes: it
// includes none, or the expansion read them all.
bool header_macros_known(const SourceFacts& facts);

}  // namespace kelvarine

template <>
struct std::tuple_size<kelvarine::NameEntry> : std::integral_constant<std::size_t, 2> {};
template <>
struct std::tuple_element<0, kelvarine::NameEntry> {
    using type = std::string;
};
template <>
struct std::tuple_element<1, kelvarine::NameEntry> {
    using type = const kelvarine::SpellingState&;
};
template <>
struct std::tuple_size<kelvarine::ScopeEntry> : std::integral_constant<std::size_t, 2> {};
template <>
struct std::tuple_element<0, kelvarine::ScopeEntry> {
    using type = std::uint64_t;
};
template <>
struct std::tuple_element<1, kelvarine::ScopeEntry> {
    using type = kelvarine::ScopeFacts;
};

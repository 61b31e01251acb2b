// Remembered answers of the case pass's lookups, and the step budget and
// visited pairs every walk carries. A LookupMemo belongs to one formatting
// worker: its project part keeps what depends on the project context alone
// for the whole run, its text part what depends on the facts of the text
// being resolved, until `begin_text` empties it. A remembered answer is taken
// only where the walk it stands for would run exactly as it ran when it was
// remembered (the same pairs found visited, enough budget left), and then
// spends the steps that walk spent: answers, budgets and exhaustion stay
// those of the uncached walk. The shared context is read through const
// references only; the memo is never shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "base/ascii.hpp"
#include "analysis/project/context.hpp"
#include "transform/passes/case_pass/resolution.hpp"

namespace kelvarine {

// A hash of a short word under a seed (a scope, a table), for the memos of
// one walk, whose keys are names.
inline std::size_t word_key_hash(std::uint64_t seed, std::string_view word) {
    return static_cast<std::size_t>(loaded_word_hash(seed, word, [](std::uint64_t bytes) { return bytes; }));
}

// A name's hash and equality as folded: views into stored names, which keep
// the bytes as first written, compare equal to the folded key they stand for.
struct FoldedViewHash {
    std::size_t operator()(std::string_view name) const { return static_cast<std::size_t>(folded_hash(name)); }
};

struct FoldedViewEqual {
    bool operator()(std::string_view left, std::string_view right) const { return equals_ignoring_case(left, right); }
};

// Answers by (seed, word as written) for the memos of one walk: open
// addressing over a power-of-two array whose slots keep their key's hash, so
// that a probe mostly compares one number and no answer is a node of its
// own. The words are views that must outlive the table.
template <class Value>
class WordAnswers {
public:
    const Value* find(std::uint64_t seed, std::string_view word) const {
        if (slots_.empty()) return nullptr;
        const std::size_t hash = word_key_hash(seed, word);
        for (std::size_t at = start_of(hash);; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.stamp != stamp_) return nullptr;
            if (slot.hash == hash && slot.seed == seed && same_bytes(slot.word, word)) return &slot.value;
        }
    }
    // The key must not be held yet.
    void insert(std::uint64_t seed, std::string_view word, Value value) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        place(Slot{word_key_hash(seed, word), seed, word, std::move(value), stamp_});
        ++used_;
    }
    // Forgets every key but keeps the room, for a table used again: the
    // slots of earlier keys stay as they are, no longer stamped as used.
    void clear() {
        used_ = 0;
        if (++stamp_ != 0) return;
        slots_.assign(slots_.size(), Slot{});
        stamp_ = 1;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::uint64_t seed = 0;
        std::string_view word;
        Value value{};
        std::uint32_t stamp = 0;  // the table's stamp when the slot is used
    };
    std::size_t mask() const { return slots_.size() - 1; }
    // Names are a few bytes: compared here rather than by a call of the
    // library's compare, in loads of up to eight bytes as `loaded_word_hash`
    // reads them (overlapping at the end), not byte by byte.
    static bool same_bytes(std::string_view left, std::string_view right) {
        const std::size_t size = left.size();
        if (size != right.size()) return false;
        const auto differ = [&]<class Part>(std::size_t at, Part part) {
            Part other{};
            std::memcpy(&part, left.data() + at, sizeof part);
            std::memcpy(&other, right.data() + at, sizeof other);
            return part != other;
        };
        if (size >= 8) {
            for (std::size_t at = 0; at + 8 < size; at += 8) {
                if (differ(at, std::uint64_t{})) return false;
            }
            return !differ(size - 8, std::uint64_t{});
        }
        if (size >= 4) return !differ(0, std::uint32_t{}) && !differ(size - 4, std::uint32_t{});
        return size == 0 ||
               (left[0] == right[0] && left[size / 2] == right[size / 2] && left[size - 1] == right[size - 1]);
    }
    // The high half folded in: the low bits of the hash alone see only the
    // low bits of each byte.
    std::size_t start_of(std::size_t hash) const { return (hash ^ (hash >> 32)) & mask(); }
    void place(Slot slot) {
        std::size_t at = start_of(slot.hash);
        while (slots_[at].stamp == stamp_) at = (at + 1) & mask();
        slots_[at] = std::move(slot);
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        for (Slot& slot : old) {
            if (slot.stamp == stamp_) place(std::move(slot));
        }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::uint32_t stamp_ = 1;
};

// Answers by word for the scopes of one walk, a table per scope: asking
// about a scope first drops the answers of the scopes that do not hold it, so
// they go once the walk has left their scope and only the nest of scopes
// around the walk's place is answered from, however long the text. A dropped
// table's room serves the next scope at its depth, so the walk allocates for
// its deepest nest and largest scopes only, not again for every scope. A
// scope is given with its span, [low, high) in an order where each scope's
// span holds those of the scopes inside it; a dropped scope is only asked
// again, and its table filled anew, by a walk that goes back.
template <class Value>
class ScopedWordAnswers {
public:
    WordAnswers<Value>& table_for(std::uint64_t scope, std::uint64_t low, std::uint64_t high) {
        // Most questions are about the scope asked about last.
        if (held_ > 0 && kept_[held_ - 1].scope == scope) return kept_[held_ - 1].answers;
        // Only the innermost table left can be the scope's, so deep nesting
        // stays linear; another scope of the same span is dropped too.
        while (held_ > 0) {
            const Kept& top = kept_[held_ - 1];
            const bool holds = top.low <= low && high <= top.high;
            if (holds && !(top.low == low && top.high == high)) break;
            if (holds && top.scope == scope) return kept_[held_ - 1].answers;
            --held_;
        }
        if (held_ == kept_.size()) kept_.emplace_back();
        Kept& kept = kept_[held_++];
        kept.scope = scope;
        kept.low = low;
        kept.high = high;
        kept.answers.clear();
        return kept.answers;
    }

private:
    struct Kept {
        std::uint64_t scope = 0;
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        WordAnswers<Value> answers;
    };
    std::vector<Kept> kept_;  // the first `held_` are the nest in force; the rest keep their room
    std::size_t held_ = 0;
};

// ---- Step budget ----

// A visited pair a walk met again: the pair and when it was visited.
struct PairMet {
    NamePair pair;
    std::uint64_t stamp = 0;
};

// What one top-level lookup may still spend: it starts from the
// `lookup_steps` of the context it reads. Once exhausted, every further step
// answers Unset and the lookup as a whole must answer Unset (`settled`),
// since a walk cut short may have missed a Known or an Ambiguous. `clock`
// and `met` serve the memo: when each pair was visited, and which visited
// pairs the walk met again, so that a remembered step knows what it relied on.
struct LookupBudget {
    std::uint64_t remaining = lookup_step_limit;
    bool exhausted = false;
    std::uint64_t clock = 0;
    std::vector<PairMet> met;
};

// ---- Module spans ----

// Where a module stands in the graph of the USE statements of the context's
// module records: a module that another reaches has its span inside that
// one's, so a span outside another's proves it unreached from there.
struct ModuleSpan {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

// `inner` may be reached from a module of span `outer`.
inline bool span_within(const ModuleSpan& inner, const ModuleSpan& outer) {
    return outer.low <= inner.low && inner.high <= outer.high;
}
// Some module may be reached from both spans.
inline bool spans_meet(const ModuleSpan& a, const ModuleSpan& b) { return a.low <= b.high && b.low <= a.high; }

// ---- Visited pairs of one USE walk ----

struct UseMemoEntry;

// (folded module, folded name) pairs of one USE walk. Without a memo only
// `pairs` is used. With one, each pair also stands under its module's span,
// a remembered walk taken whole counts its pairs as visited without listing
// them (`taken`) until a question needs them listed, and each module step
// running notes the steps inside it whose pairs stay in this set.
//
// A name that no module record holds anywhere a walk reads (a keyword, a
// name declared nowhere in the project) walks every module alike, so with a
// memo the first such name a walk starts with steps under `unheld_name`
// instead, and every other name of that kind shares its remembered steps:
// one remembered step per module rather than one per module and name.
// `unheld_for` is that first name; no other name of the walk is replaced,
// so no two pairs that differ come to be equal.
struct VisitedUses {
    std::unordered_map<NamePair, std::uint64_t, NamePairHash> pairs;  // pair -> the stamp of its visit
    std::multimap<std::uint64_t, std::pair<std::uint64_t, NamePair>> by_span;  // span high -> (span low, pair)
    std::vector<std::pair<const UseMemoEntry*, std::uint64_t>> taken;  // with the stamp of the taking
    std::vector<std::vector<const UseMemoEntry*>> inner_steps;         // per module step running
    std::optional<std::string> unheld_for;  // folded
};

// The name the steps of a walk for a name no module record holds take: no
// word is ever spelled with a blank (and the memo checks that no record
// holds it either).
inline constexpr std::string_view unheld_name = " ";

// The walks of the USE association that a memo keeps apart.
enum class UseWalkKind : std::uint8_t {
    Names = 0,          // a name a module exports
    TypeSpellings = 1,  // a derived-type name a module exports, spelled
    TypeLocations = 2,  // the module whose record declares an exported type
    VariableTypes = 3,  // the located type of an exported variable
    ModuleTypes = 4,    // a type as seen from inside the module
};

using UseAnswer = std::variant<SpellingCandidate, Resolution>;

// One module step of a USE walk as it ran: what it found visited that was
// visited before it began, the steps it spent, and the pairs it leaves
// visited: its own and those of the steps inside it (none of those when it
// walked several records, each with a copy of the set).
struct UseMemoEntry {
    std::vector<NamePair> needed;
    std::uint64_t cost = 0;
    NamePair pair;
    std::vector<const UseMemoEntry*> inner;
    ModuleSpan span;  // of the step's module
    UseAnswer answer;
};

struct UseMemoKey {
    UseWalkKind kind = UseWalkKind::Names;
    NamePair pair;

    bool operator==(const UseMemoKey&) const = default;
};
struct UseMemoKeyHash {
    std::size_t operator()(const UseMemoKey& key) const {
        return NamePairHash{}(key.pair) * 31 + static_cast<std::size_t>(key.kind);
    }
};

// ---- Component walks ----

enum class ComponentWalkKind : std::uint8_t { Spelling = 0, Type = 1 };

using ComponentAnswer = std::variant<std::optional<std::string>, std::optional<Known>>;

// A component walk along single-record types that met nothing visited. One
// that ran out of steps (`exhausts`) had `cost` steps left: the same walk
// with no more left runs out too, and one with more must run.
struct ComponentMemoEntry {
    std::uint64_t cost = 0;
    ComponentAnswer answer;
    bool exhausts = false;
    bool read_text = false;  // the walk read the text's facts
    bool read_line = false;  // it asked whether the line may name a private component
};

struct ComponentMemoKey {
    ComponentWalkKind kind = ComponentWalkKind::Spelling;
    Known type;
    std::string component;                  // folded
    std::optional<std::uint64_t> line_scope;  // the scope record of the line, for a walk that asked about it

    bool operator==(const ComponentMemoKey& other) const {
        return kind == other.kind && resolution_eq(type, other.type) && component == other.component &&
               line_scope == other.line_scope;
    }
};
// A key as a lookup holds it, borrowed from the walk: finding a remembered
// walk copies neither the type nor the component's name.
struct ComponentMemoProbe {
    ComponentWalkKind kind = ComponentWalkKind::Spelling;
    const Known& type;
    std::string_view component;  // folded
    std::optional<std::uint64_t> line_scope;
};
struct ComponentMemoKeyHash {
    using is_transparent = void;
    std::size_t operator()(const ComponentMemoKey& key) const;
    std::size_t operator()(const ComponentMemoProbe& probe) const;
};
struct ComponentMemoKeyEqual {
    using is_transparent = void;
    bool operator()(const ComponentMemoKey& left, const ComponentMemoKey& right) const { return left == right; }
    bool operator()(const ComponentMemoProbe& probe, const ComponentMemoKey& key) const {
        return probe.kind == key.kind && resolution_eq(probe.type, key.type) && probe.component == key.component &&
               probe.line_scope == key.line_scope;
    }
    bool operator()(const ComponentMemoKey& key, const ComponentMemoProbe& probe) const { return (*this)(probe, key); }
};
using ComponentMemos =
    std::unordered_map<ComponentMemoKey, ComponentMemoEntry, ComponentMemoKeyHash, ComponentMemoKeyEqual>;

// ---- Scope-chain walks of one text ----

enum class ChainWalkKind : std::uint8_t { Declared = 0, TypeSpelling = 1, TypeLocation = 2, VariableType = 3 };

// What the rest of a chain walk gives from one scope outward, and the steps
// it spends there.
template <class Answer>
struct ChainMemoEntry {
    std::uint64_t cost = 0;
    Answer answer;
};

struct ChainMemoKey {
    ChainWalkKind kind = ChainWalkKind::Declared;
    std::uint64_t scope = 0;
    std::string name;  // folded

    bool operator==(const ChainMemoKey&) const = default;
};
// A key as a lookup holds it, the name borrowed from the walk.
struct ChainMemoProbe {
    ChainWalkKind kind = ChainWalkKind::Declared;
    std::uint64_t scope = 0;
    std::string_view name;  // folded
};
struct ChainMemoKeyHash {
    using is_transparent = void;
    std::size_t operator()(const ChainMemoProbe& probe) const {
        return word_key_hash(probe.scope << 2 | static_cast<std::uint64_t>(probe.kind), probe.name);
    }
    std::size_t operator()(const ChainMemoKey& key) const {
        return (*this)(ChainMemoProbe{key.kind, key.scope, key.name});
    }
};
struct ChainMemoKeyEqual {
    using is_transparent = void;
    bool operator()(const ChainMemoKey& left, const ChainMemoKey& right) const { return left == right; }
    bool operator()(const ChainMemoProbe& probe, const ChainMemoKey& key) const {
        return probe.kind == key.kind && probe.scope == key.scope && probe.name == key.name;
    }
    bool operator()(const ChainMemoKey& key, const ChainMemoProbe& probe) const { return (*this)(probe, key); }
};
template <class Answer>
using ChainMemoTable = std::unordered_map<ChainMemoKey, ChainMemoEntry<Answer>, ChainMemoKeyHash, ChainMemoKeyEqual>;

// ---- Parent chains of the member tables ----

// Where a type stands among the EXTENDS parents of the project's member
// tables: the types whose chain of parents passes through it have their
// `enter` within [enter, leave). A type whose chain meets a cycle has none.
struct TypeSpan {
    std::uint64_t enter = 0;
    std::uint64_t leave = 0;
    bool on_cycle = false;
};

// The answers of the walks along parent chains, by (type, name), both folded.
using ChainAnswers = std::unordered_map<NamePair, std::optional<std::string>, NamePairHash>;

// A type where the walks along parent chains for one name end: its span, the
// nearest stop of the same name whose span holds it (`no_stop` when none),
// and the walk's answer there.
struct ChainStop {
    static constexpr std::size_t no_stop = static_cast<std::size_t>(-1);
    std::uint64_t enter = 0;
    std::uint64_t leave = 0;
    std::size_t up = no_stop;
    std::optional<std::string> answer;
};

// By folded name, the stops of the walks through the project's tables, in
// the order of their spans. A walk from a type of the parent forest ends at
// the nearest stop whose span holds the type's, or at the root without an
// answer: one search instead of a walk, and a table as large as the member
// tables rather than a remembered answer for every type passed and name.
using ChainStops = std::unordered_map<std::string, std::vector<ChainStop>>;

// ---- Tables of the project context ----

// The spans of the modules of the context's USE graph, by folded name.
struct ModuleSpans {
    std::unordered_map<std::string, ModuleSpan> spans;
    std::uint64_t next = 0;  // the first number no span holds
};

// Every name a module or submodule record of the context holds in a table,
// access list or USE statement a module step reads; views into the context,
// compared as folded (a name table stores a name as first written). Empty
// and `unheld_walks` false when some record holds `unheld_name` itself.
struct RecordNames {
    std::unordered_set<std::string_view, FoldedViewHash, FoldedViewEqual> names;
    bool unheld_walks = false;
};

// What the lookups read that depends on the project context alone: each
// table is built when first asked, or all of them at once before several
// workers start (`project_tables`), which then read them const.
struct ProjectTables {
    const ProjectContext* context = nullptr;  // the context the tables describe
    std::optional<ModuleSpans> module_spans;
    std::optional<RecordNames> record_names;
    std::optional<std::unordered_map<std::string, TypeSpan>> type_spans;  // by folded type name
    std::optional<ChainStops> component_types;      // the type of a component in the project's member tables
    std::optional<ChainStops> component_spellings;  // a component's spelling in the project's tables
    std::optional<ChainStops> binding_spellings;    // a binding's spelling in the project's tables
    std::optional<NameSet> member_names;  // every component or binding name a project table holds
};

// ---- The memo ----

struct LookupMemo {
    // Project part.
    const ProjectContext* context = nullptr;  // the context the project part describes
    // Tables built before the workers started, read when they describe `context`.
    const ProjectTables* shared = nullptr;
    ProjectTables own;  // the tables the shared ones lack, built by this memo
    // Spans of modules the context's USE graph does not name, numbered from
    // the graph's `next`.
    std::unordered_map<std::string, ModuleSpan> extra_spans;
    std::uint64_t next_span = 0;
    std::unordered_map<UseMemoKey, std::vector<std::unique_ptr<UseMemoEntry>>, UseMemoKeyHash> uses;
    ComponentMemos components;

    // Text part.
    const SourceFacts* facts = nullptr;     // the text's own facts
    const SourceFacts* selected = nullptr;  // the facts it is resolved against
    std::vector<const ScopeFacts*> line_scopes;  // per line of `selected`, its innermost scope record
    // The chain walks, a table per kind of answer: most walks answer a
    // spelling, whose entry is well under half the size of a located type's,
    // and a long text remembers one for nearly every scope and name it asks.
    ChainMemoTable<std::optional<std::string>> spelling_chains;
    ChainMemoTable<Resolution> resolution_chains;
    ChainMemoTable<std::optional<Known>> type_chains;
    ComponentMemos text_components;
    std::optional<std::vector<const UseRecord*>> text_uses;  // every USE record of the text's own scopes
    std::optional<NameSet> unit_entities;                    // names some program unit of the text types
    // The types the text's own component, binding and parent tables name,
    // and the spans of the types whose parent chains pass through one.
    std::optional<NameSet> mentioned_types;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mentioned_spans;  // sorted, disjoint
    ChainAnswers text_component_spellings;  // the walks through the text's and the project's tables
    ChainAnswers text_binding_spellings;
    std::optional<NameSet> text_member_names;  // the same for the text's own and selected facts
};

// Readies the memo for lookups about the text of `facts` against `context`:
// the text part is emptied, and the project part too when the context is
// another one.
void begin_text(LookupMemo& memo, const ProjectContext& context, const SourceFacts& facts);

// The table of the memo's context that `table` names: the shared one when it
// describes that context and holds the table, else the memo's own, built by
// `fill(memo)` when first asked.
template <class Table, class Fill>
const Table& project_table(LookupMemo& memo, std::optional<Table> ProjectTables::*table, Fill fill) {
    if (memo.shared != nullptr && memo.shared->context == memo.context && (memo.shared->*table)) {
        return *(memo.shared->*table);
    }
    std::optional<Table>& own = memo.own.*table;
    if (!own) own = fill(memo);
    return *own;
}

// Every table of `context`, built at once, for workers to read const.
ProjectTables project_tables(const ProjectContext& context);

// Whether the walks of the folded name through the memo's context may step
// under `unheld_name`: no module or submodule record holds the name.
bool unheld_by_records(LookupMemo& memo, std::string_view folded);

// The span of a module of the memo's context; a module no record uses or
// defines gets a span of its own that no other contains.
const ModuleSpan& module_span(LookupMemo& memo, std::string_view folded_module);

}  // namespace kelvarine

/*
 * Works out how a name at a line of a source text is spelled where it is declared, and which
 * derived type a variable or component has. It does this by walking facts gathered per scope: the
 * owner chain from the line's innermost scope, the modules reached through USE statements with
 * their renames, ONLY lists and access rules, and the parents of submodules. Each lookup spends
 * one LookupBudget step per record or module visited; a lookup that runs out gives Unset or none
 * instead of a partial answer. Visited sets cut cycles through modules, parents and types, and
 * answers from several records of one unit are merged. An optional LookupMemo, used only for the
 * facts and context it was made for, remembers chain walks, module steps with the pairs they
 * relied on, and component walks, and charges their recorded cost so reuse spends the budget as a
 * fresh walk would. The binding functions near the end decide, per token of a statement, which
 * lookup or fixed spelling gives its case.
 */
#include "transform/passes/case_pass/declared.hpp"

#include <array>
#include <functional>
#include <type_traits>
#include <utility>

#include "base/ascii.hpp"
#include "base/overloaded.hpp"
#include "base/paths.hpp"
#include "base/result.hpp"
#include "classify/words.hpp"
#include "transform/passes/case_pass/members.hpp"

namespace kelvarine {
namespace {

// Folds `value` into `seed` using shifts of the seed, so the result depends on both values and on
// their order. The hashes below chain it, starting from a variant's alternative index, so the same
// field text under different alternatives mixes differently.
std::size_t mix_hash(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Hashes an origin as its alternative index mixed with each field in turn; a submodule origin
// mixes its ancestor first and then its name, so swapping the two gives a different mix.
std::size_t hash_origin(const SpellingOrigin& origin) {
    const std::size_t kind = origin.index();
    return std::visit(
        Overloaded{
            [&](const LocalScopeOrigin& local) { return mix_hash(kind, std::hash<std::uint64_t>{}(local.scope_key)); },
            [&](const ModuleOrigin& module) { return mix_hash(kind, std::hash<std::string>{}(module.module)); },
            [&](const SubmoduleOrigin& submodule) {
                return mix_hash(mix_hash(kind, std::hash<std::string>{}(submodule.ancestor)),
                                std::hash<std::string>{}(submodule.name));
            },
        },
        origin);
}

// Hashes a unit identity the same way as hash_origin; NotModule carries no fields, so its hash is
// its alternative index alone.
std::size_t hash_unit(const UnitIdentity& unit) {
    const std::size_t kind = unit.index();
    return std::visit(
        Overloaded{
            [&](const NotModule&) { return kind; },
            [&](const ModuleIdentity& module) { return mix_hash(kind, std::hash<std::string_view>{}(module.name)); },
            [&](const SubmoduleIdentity& submodule) {
                return mix_hash(mix_hash(kind, std::hash<std::string_view>{}(submodule.ancestor)),
                                std::hash<std::string_view>{}(submodule.name));
            },
        },
        unit);
}

// Callers test parent_identity with this: NotModule there means the unit has no parent unit to
// search, so the search stops or moves on to the owner scope.
bool is_not_module(const UnitIdentity& unit) { return std::holds_alternative<NotModule>(unit); }

// The spelling of an entry the walks found: Known for a Known entry, else
// Ambiguous (a Reserved entry has no spelling to give).
SpellingCandidate candidate_of_entry(const SpellingState& state) {
    switch (state.kind) {
        case SpellingKind::Known:
            return KnownSpelling{state.spelling};
        case SpellingKind::Ambiguous:
        case SpellingKind::Reserved:
            return Ambiguous{};
    }
    // Reached only for a kind value outside the three enumerators; such a state is treated as
    // Ambiguous.
    return Ambiguous{};
}

// The same entry located at `origin`.
Resolution resolution_of_entry(const SpellingState& state, std::string_view folded_name, SpellingOrigin origin) {
    // A Known entry is paired with the folded name, not the entry's spelling, so later lookups
    // keyed on Known::spelling (component tables, type access sets) see the folded name.
    switch (state.kind) {
        case SpellingKind::Known:
            return Known{std::string(folded_name), std::move(origin)};
        case SpellingKind::Ambiguous:
        case SpellingKind::Reserved:
            return Ambiguous{};
    }
    return Ambiguous{};
}

// Unset and Ambiguous both give none, so the result cannot tell them apart; the chain walks check
// for Unset before calling this.
std::optional<std::string> spelling_of(const SpellingCandidate& candidate) {
    if (const auto* known = std::get_if<KnownSpelling>(&candidate)) return known->spelling;
    return std::nullopt;
}

// Takes the resolution by value so a Known alternative can be moved out; Unset and Ambiguous give
// none.
std::optional<Known> known_of(Resolution resolution) {
    if (auto* known = std::get_if<Known>(&resolution)) return std::move(*known);
    return std::nullopt;
}

// The emptiness check skips the search for the common scope with no entries. The returned pointer
// refers into `table` and is valid only while the table is unchanged.
const NameTable::value_type* find_entry(const NameTable& table, std::string_view folded_name) {
    if (table.empty()) return nullptr;
    const auto found = table.find(folded_name);
    return found == table.end() ? nullptr : &*found;
}

// None when no record has the key; owner_chain_walk takes that as the end of the chain and returns
// the answer it holds.
const ScopeFacts* scope_by_key(const SourceFacts& facts, std::uint64_t key) {
    const auto found = facts.scopes.find(key);
    return found == facts.scopes.end() ? nullptr : &found->second;
}

// The owner of a scope record, checked to lie before it (owners open before
// the scopes they hold), so that an owner walk always ends.
std::optional<std::uint64_t> owner_of(const ScopeFacts& scope) {
    // Owners must have strictly smaller scope indexes, so keys along an owner chain strictly
    // decrease and every walk ends. Example: owner 3 of scope 5 passes; owner 5 of scope 5 fails
    // the invariant.
    if (scope.owner && *scope.owner >= scope.scope_index) invariant_failed("a scope owned by one opened after it");
    return scope.owner;
}

// The memo's table of the chain walks that give an `Answer`.
template <class Answer>
ChainMemoTable<Answer>& chain_table(LookupMemo& memo) {
    // Picked at compile time from the answer type; the static_assert makes a walk of any other
    // answer type fail to build instead of using a table with the wrong entry type.
    if constexpr (std::is_same_v<Answer, Resolution>) {
        return memo.resolution_chains;
    } else if constexpr (std::is_same_v<Answer, std::optional<Known>>) {
        return memo.type_chains;
    } else {
        static_assert(std::is_same_v<Answer, std::optional<std::string>>, "a chain walk of another answer");
        return memo.spelling_chains;
    }
}

// The scopes a chain walk passed, each with the steps left on arrival. Owner
// chains are a few scopes deep, so they stay in place; a deeper nest spills.
class PassedScopes {
public:
    // The first eight scopes go into the inline array and the ninth onward into far_; count_ keeps
    // counting past eight so each() knows how much of the array is filled.
    void add(std::uint64_t scope, std::uint64_t left) {
        if (count_ < near_.size()) {
            near_[count_] = {scope, left};
        } else {
            far_.emplace_back(scope, left);
        }
        ++count_;
    }
    template <class Visit>
    void each(Visit visit) const {
        // Visits in the order added: the array part, bounded by both count_ and the array size,
        // then the spilled part.
        for (std::size_t i = 0; i < count_ && i < near_.size(); ++i) visit(near_[i].first, near_[i].second);
        for (const auto& [scope, left] : far_) visit(scope, left);
    }

private:
    // Pairs of (scope key, budget remaining on arrival); only the first count_ entries, at most
    // eight, hold data.
    std::array<std::pair<std::uint64_t, std::uint64_t>, 8> near_{};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> far_;
    std::size_t count_ = 0;
};

// Walks the owner chain of `selected` from the scope `key`, asking `step` at
// each record: an answer ends the walk, none goes on to the owner; past the
// last owner the walk gives `at_end`, and an exhausted budget ends it with
// `exhausted` (the lookup as a whole is Unset then). The rest of a walk from
// a scope depends on that scope alone (each scope's USE walk starts afresh,
// and a submodule parent ends the chain), so a memo keeps, for the text, what
// the rest gives from every scope passed and the steps it spent from there.
// A caller that keeps its own answers for the scope it starts at clears
// `start_remembered`: the walk then neither asks nor fills the memo there,
// and steps that scope as the walk without a memo does. A caller that holds
// the record of `key` already passes it as `start`, which is not searched again.
template <class Answer, class Step>
Answer owner_chain_walk(const SourceFacts& selected, std::optional<std::uint64_t> key, ChainWalkKind kind,
                        std::string_view folded, LookupBudget& budget, LookupMemo* memo, Answer at_end,
                        Answer exhausted, Step step, bool start_remembered = true,
                        const ScopeFacts* start = nullptr) {
    // The memo is used only when it was made for these very facts; for other facts, or without a
    // memo, the walk neither reads nor fills a chain table.
    const bool remembers = memo != nullptr && memo->selected == &selected;
    ChainMemoTable<Answer>* chains = nullptr;
    if (remembers) chains = &chain_table<Answer>(*memo);
    PassedScopes passed;
    bool at_start = true;
    // Stays at_end when the chain runs out of owners or reaches a key with no record.
    Answer answer = std::move(at_end);
    while (key) {
        const bool first = at_start;
        at_start = false;
        // True for every scope after the first, and for the first one unless the caller keeps its
        // own answers there.
        const bool remembered_here = remembers && (start_remembered || !first);
        if (remembered_here) {
            // A hit holds what the rest of the walk from this scope gave before, together with the
            // steps it cost.
            const auto found = chains->find(ChainMemoProbe{kind, *key, folded});
            if (found != chains->end()) {
                // A remembered rest that cost more than what is left would have run out, so the
                // budget is emptied and the walk ends as exhausted, as a fresh walk would.
                if (found->second.cost > budget.remaining) {
                    budget.remaining = 0;
                    budget.exhausted = true;
                    return exhausted;
                }
                // Charging the remembered cost leaves the budget where a fresh walk would, so
                // later steps of the same lookup run out at the same point. Example: 40 left and a
                // remembered cost of 12 leaves 28.
                budget.remaining -= found->second.cost;
                answer = found->second.answer;
                // The remembered answer then becomes the answer for every scope passed before this
                // one.
                break;
            }
        }
        // The caller's record is used for the first key, saving a search; later keys are looked
        // up.
        const ScopeFacts* scope = first && start != nullptr ? start : scope_by_key(selected, *key);
        if (scope == nullptr) break;
        // Steps left are noted before `step` spends any, so the cost remembered for this scope
        // covers its own step and every later one.
        if (remembered_here) passed.add(*key, budget.remaining);
        std::optional<Answer> decided = step(*scope);
        // An exhausted walk returns before the memo is filled, so no partial answer is remembered.
        if (budget.exhausted) return exhausted;
        if (decided) {
            // A decided answer, even an empty optional, ends the walk; only a step that gives none
            // goes on to the owner.
            answer = std::move(*decided);
            break;
        }
        key = owner_of(*scope);
    }
    if (remembers) {
        // Each passed scope is remembered with the steps spent from its arrival to the end.
        // Example: arriving at the first scope with 100 left and at its owner with 97, then ending
        // with 90, remembers costs 10 and 7 with the same answer.
        passed.each([&](std::uint64_t scope, std::uint64_t left) {
            chains->insert_or_assign(ChainMemoKey{kind, scope, std::string(folded)},
                                     ChainMemoEntry<Answer>{left - budget.remaining, answer});
        });
    }
    return answer;
}

// NotModule maps to none, which locate_type_in_parent_record turns into Unset; module and
// submodule identities map to the origin of the same name.
std::optional<SpellingOrigin> origin_of_unit(const UnitIdentity& unit) {
    return std::visit(
        Overloaded{
            [](const NotModule&) -> std::optional<SpellingOrigin> { return std::nullopt; },
            [](const ModuleIdentity& module) -> std::optional<SpellingOrigin> { return ModuleOrigin{module.name}; },
            [](const SubmoduleIdentity& submodule) -> std::optional<SpellingOrigin> {
                return SubmoduleOrigin{submodule.ancestor, submodule.name};
            },
        },
        unit);
}

// ---- The merge rules, one per answer type ----

void merge_answer(Resolution& target, Resolution incoming) { merge_resolution(target, std::move(incoming)); }
// This overload and the one above let the templates merge either answer type through one name; the
// rules themselves are in merge_resolution and merge_spelling_candidate.
void merge_answer(SpellingCandidate& target, SpellingCandidate incoming) {
    merge_spelling_candidate(target, std::move(incoming));
}

// Runs `step` on every record of a unit or module and merges the answers from
// Unset: one record shares the caller's visited set, several each take their
// own copy of it as it stands now (the set itself stays as it is), so sibling
// records never block each other.
template <class Answer, class Visited, class Step>
Answer over_records(ScopeRecords records, Visited& visited, Step step) {
    // No records, as for a module the project does not hold, give Unset, which callers take as not
    // found here.
    if (records.empty()) return Unset{};
    // With a single record the caller's set is passed straight on, so pairs it visits stay visited
    // for the rest of the caller's walk.
    if (records.size() == 1) return step(records.front(), visited);
    Answer merged = Unset{};
    for (const ScopeFacts& record : records) {
        // Each record starts from the set as it stood before the loop, so a pair one sibling
        // visits does not cut off another.
        Visited copy = visited;
        merge_answer(merged, step(record, copy));
    }
    return merged;
}

// ---- Visited pairs ----

// Lists the pairs of every remembered walk taken whole whose module span
// `concerned` picks, with the stamp of its taking; the others stay taken.
template <class Pick>
void list_taken_walks(VisitedUses& visited, LookupMemo& memo, Pick concerned);

// With a memo the pair is also indexed by the high end of its module's span, with the low end
// beside it; runs_alike scans that index by range.
void list_pair(VisitedUses& visited, NamePair pair, std::uint64_t stamp, LookupMemo* memo) {
    if (memo != nullptr) {
        const ModuleSpan& span = module_span(*memo, pair.first);
        visited.by_span.emplace(span.high, std::pair{span.low, pair});
    }
    visited.pairs.emplace(std::move(pair), stamp);
}

template <class Pick>
void list_taken_walks(VisitedUses& visited, LookupMemo& memo, Pick concerned) {
    // Nothing was taken whole, so every visited pair is listed already.
    if (visited.taken.empty()) return;
    std::vector<std::pair<const UseMemoEntry*, std::uint64_t>> kept;
    std::vector<const UseMemoEntry*> todo;
    // The list is moved out so it can be rebuilt from only the walks left unlisted.
    std::vector<std::pair<const UseMemoEntry*, std::uint64_t>> taken = std::move(visited.taken);
    visited.taken.clear();
    // A picked walk lists its own pair and, depth first through `inner`, the pairs of each step
    // nested in it, all with the stamp of its taking.
    for (const auto& [entry, stamp] : taken) {
        if (!concerned(entry->span)) {
            kept.emplace_back(entry, stamp);
            continue;
        }
        todo.push_back(entry);
        while (!todo.empty()) {
            const UseMemoEntry* step = todo.back();
            todo.pop_back();
            // A pair listed already keeps its earlier stamp.
            if (!visited.pairs.contains(step->pair)) list_pair(visited, step->pair, stamp, &memo);
            todo.insert(todo.end(), step->inner.begin(), step->inner.end());
        }
    }
    // Only walks not picked remain to be listed later.
    visited.taken = std::move(kept);
}

// The stamp of the pair's visit; none when the walk has not visited it.
std::optional<std::uint64_t> visit_stamp(VisitedUses& visited, const NamePair& pair, LookupMemo* memo) {
    // Pairs of walks taken whole are listed lazily: only walks whose span holds the pair's module
    // span are expanded, since only they can have visited it.
    if (memo != nullptr && !visited.taken.empty()) {
        const ModuleSpan span = module_span(*memo, pair.first);
        list_taken_walks(visited, *memo, [&](const ModuleSpan& taken) { return span_within(span, taken); });
    }
    const auto found = visited.pairs.find(pair);
    if (found == visited.pairs.end()) return std::nullopt;
    return found->second;
}

// Visits the pair: false when it was visited already, which a memo notes.
bool visit_pair(VisitedUses& visited, const NamePair& pair, LookupBudget& budget, LookupMemo* memo) {
    // A pair seen before ends this branch; with a memo the meeting goes into budget.met with the
    // first visit's stamp, which remember_step reads to learn what the step relied on.
    if (const std::optional<std::uint64_t> stamp = visit_stamp(visited, pair, memo)) {
        if (memo != nullptr) budget.met.push_back(PairMet{pair, *stamp});
        return false;
    }
    // A new pair takes the next clock value, so stamps grow in visiting order and a stamp below a
    // step's start means the pair was visited before that step.
    list_pair(visited, pair, budget.clock++, memo);
    return true;
}

// The pair a module step of a walk visits: with a memo, the first name a
// walk starts with that no module record holds, and that name alone, steps
// under `unheld_name` (see VisitedUses). Such a name is found in no table,
// renamed, hidden or given an access by no record, so its steps go exactly
// as those of the stand-in go; the stand-in is no word, so it meets no
// other name of the walk.
NamePair step_pair(LookupMemo* memo, VisitedUses& visited, std::string_view module, std::string_view name) {
    // Both parts are folded so any spelling of a module or name maps to one pair.
    NamePair key{fold_ascii(module), fold_ascii(name)};
    if (memo == nullptr) return key;
    // Once a name has been chosen for this set, each later step of that same name uses unheld_name
    // too.
    if (visited.unheld_for) {
        if (*visited.unheld_for == key.second) key.second = unheld_name;
    } else if (visited.pairs.empty() && visited.taken.empty() && unheld_by_records(*memo, key.second)) {
        visited.unheld_for = std::move(key.second);
        key.second = unheld_name;
    }
    return key;
}

// ---- Remembered module steps ----

// Whether a module step would run now as the remembered one ran: the pairs
// it found visited are visited, and no other visited pair is one it could
// reach (its module lies within the step's span).
bool runs_alike(LookupMemo& memo, const UseMemoEntry& entry, VisitedUses& visited) {
    // A needed pair not visited now could let the step walk further than it did when remembered.
    for (const NamePair& pair : entry.needed) {
        if (!visit_stamp(visited, pair, &memo)) return false;
    }
    // Walks taken whole whose span meets the step's span are listed first, so by_span holds every
    // pair that matters here.
    list_taken_walks(visited, memo, [&](const ModuleSpan& taken) { return spans_meet(taken, entry.span); });
    // Keys are span highs, so the scan starts at the step's low and stops past its high, skipping
    // pairs whose low lies below the step's low. Example: for a step span [10, 20], a visited pair
    // of span [12, 15] must be among the needed ones.
    for (auto at = visited.by_span.lower_bound(entry.span.low);
         at != visited.by_span.end() && at->first <= entry.span.high; ++at) {
        const auto& [low, pair] = at->second;
        if (low < entry.span.low) continue;
        if (std::find(entry.needed.begin(), entry.needed.end(), pair) == entry.needed.end()) return false;
    }
    return true;
}

template <class Answer>
std::optional<Answer> take_remembered_step(LookupMemo& memo, UseWalkKind kind, const NamePair& key,
                                           VisitedUses& visited, LookupBudget& budget) {
    const auto found = memo.uses.find(UseMemoKey{kind, key});
    // Nothing remembered for this kind and pair: the step must run.
    if (found == memo.uses.end()) return std::nullopt;
    // One pair may have several entries, one per set of needed pairs; the first that runs alike is
    // used.
    for (const std::unique_ptr<UseMemoEntry>& entry : found->second) {
        if (!runs_alike(memo, *entry, visited)) continue;
        // The walk meets those pairs again, as it did when it was remembered.
        for (const NamePair& pair : entry->needed) budget.met.push_back(PairMet{pair, visited.pairs.at(pair)});
        // As with chain walks, a remembered cost above what is left ends the lookup as exhausted
        // with Unset.
        if (entry->cost > budget.remaining) {
            budget.remaining = 0;
            budget.exhausted = true;
            return Answer{Unset{}};
        }
        budget.remaining -= entry->cost;
        // The entry's inner pairs are not listed now; it is queued in `taken` with a fresh stamp
        // and expanded by list_taken_walks only when a lookup asks about a pair within its span.
        visited.taken.emplace_back(entry.get(), budget.clock++);
        // While an enclosing step is being recorded, this entry becomes one of its inner steps.
        if (!visited.inner_steps.empty()) visited.inner_steps.back().push_back(entry.get());
        // Entries are stored per walk kind, and each kind has one answer type, so the variant
        // holds this Answer.
        return std::get<Answer>(entry->answer);
    }
    return std::nullopt;
}

// Where a module step began, for remembering it when it ends.
struct StepStart {
    // Clock at the start: pairs met with a smaller stamp were visited before the step.
    std::uint64_t stamp = 0;
    // Index into budget.met where this step's meetings begin.
    std::size_t met = 0;
    // Steps left at the start, for computing the remembered cost.
    std::uint64_t remaining = 0;
};

StepStart step_start(const LookupBudget& budget) {
    return StepStart{budget.clock, budget.met.size(), budget.remaining};
}

// Remembers a module step that ran to its end, `inner` the steps inside it
// whose pairs it leaves visited; the entry standing for it (an equal one
// remembered before, or this one), none when the budget ran out.
template <class Answer>
const UseMemoEntry* remember_step(LookupMemo& memo, UseWalkKind kind, const NamePair& key, const LookupBudget& budget,
                                  const StepStart& start, std::vector<const UseMemoEntry*> inner,
                                  const Answer& answer) {
    // An answer cut short by the budget is not remembered.
    if (budget.exhausted) return nullptr;
    std::vector<NamePair> needed;
    // Needed pairs are those the step met that were visited before it began; pairs it visited
    // itself are no condition for running alike. Duplicates are dropped.
    for (std::size_t i = start.met; i < budget.met.size(); ++i) {
        const PairMet& met = budget.met[i];
        if (met.stamp < start.stamp && std::find(needed.begin(), needed.end(), met.pair) == needed.end()) {
            needed.push_back(met.pair);
        }
    }
    // Sorted so that steps meeting the same pairs in another order compare equal below.
    std::sort(needed.begin(), needed.end());
    std::vector<std::unique_ptr<UseMemoEntry>>& entries = memo.uses[UseMemoKey{kind, key}];
    for (const std::unique_ptr<UseMemoEntry>& known : entries) {
        // An entry with the same needed pairs already exists; it is returned unchanged, keeping
        // its first cost and answer, and this run adds nothing.
        if (known->needed == needed) return known.get();
    }
    auto entry = std::make_unique<UseMemoEntry>();
    entry->needed = std::move(needed);
    // Includes the step module_step spends on the pair, since the start was taken before that
    // spend.
    entry->cost = start.remaining - budget.remaining;
    entry->pair = key;
    entry->inner = std::move(inner);
    entry->span = module_span(memo, key.first);
    entry->answer = answer;
    entries.push_back(std::move(entry));
    return entries.back().get();
}

// ---- The USE walk and its four kinds ----

// The names kind: a module's names, a rename's spelling replacing a Known one.
struct NamesKind {
    using Answer = SpellingCandidate;
    static constexpr UseWalkKind walk = UseWalkKind::Names;
    // Looks the name up among the record's local names.
    static const NameTable& table(const ScopeFacts& record) { return record.local_names; }
    // Module and name are unused: the candidate depends on the entry alone.
    static Answer value(const SpellingState& entry, std::string_view, std::string_view) {
        return candidate_of_entry(entry);
    }
    static void rename(Answer& item, std::optional<std::string_view> local_spelling) {
        // Only a Known spelling is replaced, by the local name as written in the rename; Ambiguous
        // and Unset are left. Example: a rename whose local name is written Foo turns a Known
        // spelling of its remote name into Foo.
        if (local_spelling && std::holds_alternative<KnownSpelling>(item)) {
            item = KnownSpelling{std::string(*local_spelling)};
        }
    }
};

// The type-spellings kind: the same over a module's derived-type names.
struct TypeSpellingsKind {
    using Answer = SpellingCandidate;
    static constexpr UseWalkKind walk = UseWalkKind::TypeSpellings;
    // As NamesKind, but over the record's derived-type names; the rename rule is shared.
    static const NameTable& table(const ScopeFacts& record) { return *record.tables->local_type_names; }
    static Answer value(const SpellingState& entry, std::string_view, std::string_view) {
        return candidate_of_entry(entry);
    }
    static void rename(Answer& item, std::optional<std::string_view> local_spelling) {
        NamesKind::rename(item, local_spelling);
    }
};

// The type-locations kind: which module declares a derived type.
struct TypeLocationsKind {
    using Answer = Resolution;
    static constexpr UseWalkKind walk = UseWalkKind::TypeLocations;
    static const NameTable& table(const ScopeFacts& record) { return *record.tables->local_type_names; }
    static Answer value(const SpellingState& entry, std::string_view module, std::string_view name) {
        // A Known entry becomes the folded type name located at the module being stepped.
        return resolution_of_entry(entry, name, ModuleOrigin{std::string(module)});
    }
    // A rename changes how a type is written locally, not where it is declared, so the location is
    // left.
    static void rename(Answer&, std::optional<std::string_view>) {}
};

// The variable-types kind has a record step of its own.
struct VariableTypesKind {
    using Answer = Resolution;
    // This kind has no table or value; use_record_step sends it to variable_type_in_module_record
    // instead.
    static constexpr UseWalkKind walk = UseWalkKind::VariableTypes;
    // A rename does not change the variable's type, so the answer is left.
    static void rename(Answer&, std::optional<std::string_view>) {}
};

template <class Kind>
typename Kind::Answer use_walk(const ProjectContext& context, std::span<const UseRecord> uses, std::string_view name,
                               const ScopeFacts* via_module, VisitedUses& visited, LookupBudget& budget,
                               LookupMemo* memo);

template <class Kind>
typename Kind::Answer use_record_step(const ProjectContext& context, std::string_view module, const ScopeFacts& record,
                                      std::string_view name, VisitedUses& visited, LookupBudget& budget,
                                      LookupMemo* memo) {
    // Picked at compile time, so VariableTypesKind needs no table or value members.
    if constexpr (std::is_same_v<Kind, VariableTypesKind>) {
        return variable_type_in_module_record(context, module, record, name, visited, budget, memo);
    } else {
        // Each record visited costs one step, besides the step module_step spends on the pair.
        if (!spend_step(budget)) return Unset{};
        const NameTable::value_type* entry = find_entry(Kind::table(record), name);
        // Not declared here: the name may reach this module through its own USE statements, walked
        // with this record as via_module so its access rules decide what is passed on.
        if (entry == nullptr) return use_walk<Kind>(context, *record.uses, name, &record, visited, budget, memo);
        // A name this module keeps private is not visible to a user of the module.
        if (effective_access_in_record(record, name) == Access::Private) return Unset{};
        return Kind::value(entry->second, module, name);
    }
}

// One module step of a walk of `kind` over the module's `records`, `step`
// walking one of them. With a memo, a remembered step that would run alike
// stands in for it, and the step is remembered when it ends.
template <class Answer, class Step>
Answer module_step(UseWalkKind kind, const NamePair& key, ScopeRecords records, VisitedUses& visited,
                   LookupBudget& budget, LookupMemo* memo, Step step) {
    if (memo != nullptr) {
        // A remembered step that would run alike gives its answer and charges its cost; nothing
        // else runs.
        if (std::optional<Answer> remembered = take_remembered_step<Answer>(*memo, kind, key, visited, budget)) {
            return std::move(*remembered);
        }
    }
    // Taken before this step's own spend, so the remembered cost includes it.
    const StepStart start = step_start(budget);
    if (!spend_step(budget)) return Unset{};
    // A pair this walk visited already gives Unset, which cuts cycles between modules that use
    // each other.
    if (!visit_pair(visited, key, budget, memo)) return Unset{};
    if (memo == nullptr) return over_records<Answer>(records, visited, step);
    // Several records each walk a copy of the set, and note their inner
    // steps in the copy: only the pair itself stays then.
    visited.inner_steps.emplace_back();
    Answer answer = over_records<Answer>(records, visited, step);
    std::vector<const UseMemoEntry*> inner = std::move(visited.inner_steps.back());
    visited.inner_steps.pop_back();
    const UseMemoEntry* entry = remember_step(*memo, kind, key, budget, start, std::move(inner), answer);
    // The step just recorded becomes an inner step of the enclosing recorded step, if there is
    // one.
    if (entry != nullptr && !visited.inner_steps.empty()) visited.inner_steps.back().push_back(entry);
    return answer;
}

template <class Kind>
typename Kind::Answer use_module_step(const ProjectContext& context, std::string_view module, std::string_view name,
                                      VisitedUses& visited, LookupBudget& budget, LookupMemo* memo) {
    using Answer = typename Kind::Answer;
    // With a memo the name may have become unheld_name, so records are searched with key.second
    // rather than `name`.
    const NamePair key = step_pair(memo, visited, module, name);
    return module_step<Answer>(Kind::walk, key, module_records(context, key.first), visited, budget, memo,
                               [&](const ScopeFacts& record, VisitedUses& copy) {
                                   return use_record_step<Kind>(context, key.first, record, key.second, copy, budget,
                                                                memo);
                               });
}

template <class Kind>
typename Kind::Answer use_walk(const ProjectContext& context, std::span<const UseRecord> uses, std::string_view name,
                               const ScopeFacts* via_module, VisitedUses& visited, LookupBudget& budget,
                               LookupMemo* memo) {
    // Starts Unset, so a name found through no USE statement stays Unset and the caller searches
    // elsewhere.
    typename Kind::Answer merged = Unset{};
    for (const UseRecord& use : uses) {
        // USE statements of intrinsic modules are skipped.
        if (use.nature == UseNature::Intrinsic) continue;
        // When walking a module's own USE statements on behalf of its user, a name the module does
        // not re-export is skipped.
        if (via_module != nullptr && !reexport_allows(*via_module, use, name)) continue;
        // One statement can give several targets for a name, one per matching rename item; each is
        // walked and merged.
        for (const RenameTarget& target : use_rename_targets(use, name)) {
            typename Kind::Answer item =
                use_module_step<Kind>(context, use.module, target.remote, visited, budget, memo);
            // Applied after the module step, so the rename's local spelling replaces whatever
            // Known spelling the module gave.
            Kind::rename(item, target.local_spelling);
            merge_answer(merged, std::move(item));
        }
    }
    return merged;
}

// ---- Submodule parents ----

// Inserts (unit, folded name); false when it was there already.
bool visit_parent(VisitedParents& visited, const UnitIdentity& unit, std::string_view folded_name) {
    return visited.insert(UnitName{unit, std::string(folded_name)}).second;
}

SpellingCandidate parent_unit_record_spelling(const ProjectContext& context, std::string_view name,
                                              const ScopeFacts& record, VisitedParents& visited, LookupBudget& budget,
                                              LookupMemo* memo) {
    // One step per parent record.
    if (!spend_step(budget)) return Unset{};
    if (const NameTable::value_type* entry = find_entry(record.local_names, name)) {
        return candidate_of_entry(entry->second);
    }
    // USE statements get a fresh visited set; the parent set only guards against searching a unit
    // twice.
    VisitedUses uses_visited;
    SpellingCandidate used =
        resolve_use_name_spelling(context, *record.uses, name, nullptr, uses_visited, budget, memo);
    // Any answer but Unset, Ambiguous included, settles the name for this record.
    if (!std::holds_alternative<Unset>(used)) return used;
    // The search stops where the record's import control hides the name or where there is no
    // further parent unit.
    if (!import_allows(record.unit->import_control, name) || is_not_module(record.unit->parent_identity)) return Unset{};
    return parent_unit_spelling(context, record.unit->parent_identity, name, visited, budget, memo);
}

std::optional<Known> component_type_in(const ProjectContext& context, const SourceFacts& selected, const Known& type,
                                       std::string_view component, VisitedTypes& visited, LookupBudget& budget,
                                       ComponentWalk& walk);

// What one record defining `type` says of the component's type.
Resolution component_type_in_record(const ProjectContext& context, const SourceFacts& selected, const Known& type,
                                    std::string_view component, const ScopeFacts& record, VisitedTypes& visited,
                                    LookupBudget& budget, ComponentWalk& walk) {
    if (!spend_step(budget)) return Unset{};
    // Member facts of this record, keyed by (type spelling, component) pairs, and by type spelling
    // for parent types.
    const TypeMemberFacts& members = *record.tables->type_members;
    const NamePair pair{type.spelling, std::string(component)};
    // The component is declared in this type here; otherwise it may come from the parent type.
    if (record.tables->component_spellings->contains(pair)) {
        if (!component_accessible_at(selected, walk.line, record, type, component, walk)) return Unset{};
        // A pair in component_type_guard gives Unset even when a type is recorded for it.
        if (members.component_type_guard.contains(pair)) return Unset{};
        const auto component_type = members.component_types.find(pair);
        if (component_type == members.component_types.end()) return Unset{};
        // The component's type name is looked up from the origin of the type that declares it.
        std::optional<Known> located = type_from_origin(context, selected, type.origin, component_type->second,
                                                        budget, walk);
        if (!located) return Unset{};
        return std::move(*located);
    }
    // A type in parent_type_guard gives Unset, as does a type with no recorded parent.
    if (members.parent_type_guard.contains(type.spelling)) return Unset{};
    const auto parent = members.parent_types.find(type.spelling);
    if (parent == members.parent_types.end()) return Unset{};
    std::optional<Known> parent_type = type_from_origin(context, selected, type.origin, parent->second, budget, walk);
    if (!parent_type) return Unset{};
    // Recurses into the parent type with the same visited set, so a parent chain that loops back
    // ends at visit_type.
    std::optional<Known> found = component_type_in(context, selected, *parent_type, component, visited, budget, walk);
    if (!found) return Unset{};
    return std::move(*found);
}

std::optional<Known> component_type_in(const ProjectContext& context, const SourceFacts& selected, const Known& type,
                                       std::string_view component, VisitedTypes& visited, LookupBudget& budget,
                                       ComponentWalk& walk) {
    // Folded once, so memo keys and member tables see one spelling of the component.
    const std::string folded = fold_ascii(component);
    return component_walk<std::optional<Known>>(
        walk, ComponentWalkKind::Type, type, folded, selected, budget, [&]() -> std::optional<Known> {
            // visit_type returns true for a type already on this path; the walk is then marked
            // branched and gives none.
            if (visit_type(visited, type)) {
                walk.branched = true;
                return std::nullopt;
            }
            const ScopeRecords records = defining_records(context, selected, type, walk);
            // Answers of all defining records are merged, and only a Known result yields a type.
            Resolution merged = Unset{};
            for (const ScopeFacts& record : records) {
                merge_resolution(merged, component_type_in_record(context, selected, type, folded, record, visited,
                                                                  budget, walk));
            }
            return known_of(std::move(merged));
        });
}

// Whether the scope chain from the line's innermost scope reaches a unit
// that may see the private components of a type defined at `origin`.
bool line_lies_in_defining_unit(const SourceFacts& selected, std::uint64_t line, const SpellingOrigin& origin,
                                LookupMemo* memo) {
    // Walks from the line's innermost scope up through owners until some scope's unit lies inside
    // the defining unit.
    const ScopeFacts* scope = innermost_scope_facts(selected, line, memo);
    while (scope != nullptr) {
        const bool inside = std::visit(
            Overloaded{
                [](const LocalScopeOrigin&) { return true; },
                [&](const ModuleOrigin& module) {
                    // For a module origin a scope counts when its unit is that module, its parent
                    // is that module, or its parent is a submodule whose ancestor is that module.
                    if (const auto* own = std::get_if<ModuleIdentity>(&scope->unit->identity)) {
                        if (own->name == module.module) return true;
                    }
                    if (const auto* parent = std::get_if<ModuleIdentity>(&scope->unit->parent_identity)) {
                        return parent->name == module.module;
                    }
                    if (const auto* parent = std::get_if<SubmoduleIdentity>(&scope->unit->parent_identity)) {
                        return parent->ancestor == module.module;
                    }
                    return false;
                },
                [&](const SubmoduleOrigin& submodule) {
                    // For a submodule origin only that same submodule counts.
                    const auto* own = std::get_if<SubmoduleIdentity>(&scope->unit->identity);
                    return own != nullptr && own->ancestor == submodule.ancestor && own->name == submodule.name;
                },
            },
            origin);
        if (inside) return true;
        const std::optional<std::uint64_t> owner = owner_of(*scope);
        // A scope with no owner ends the chain without a match.
        if (!owner) return false;
        scope = scope_by_key(selected, *owner);
    }
    return false;
}

bool is_text(const LineToken& token, std::string_view text) { return token.text == text; }

// The position of the module name of a USE statement headed at `head`;
// none when the statement names no module there.
std::optional<std::size_t> use_module_position(std::span<const LineToken> tokens, std::size_t head) {
    // Example: `use , intrinsic :: m` with head 0 skips past `::` to 4; `use :: m` gives 2; `use
    // m` gives 1. With a comma but no `::`, the position runs past the end and none is given.
    std::size_t position = head + 1;
    if (position < tokens.size() && is_text(tokens[position], ",")) {
        while (position < tokens.size() && !is_text(tokens[position], "::")) ++position;
        ++position;
    } else if (position < tokens.size() && is_text(tokens[position], "::")) {
        ++position;
    }
    // The module name must be a word token.
    if (position >= tokens.size() || tokens[position].kind != TokenKind::Word) return std::nullopt;
    return position;
}

// A depth-0 INTRINSIC lies between the head and the first depth-0 `::`.
bool names_intrinsic_module(std::span<const LineToken> tokens, std::size_t head) {
    // The first depth-0 `::` is searched for from the segment's start; without one the statement
    // counts as naming no intrinsic module.
    std::size_t colons = 0;
    while (colons < tokens.size() && !(is_text(tokens[colons], "::") && tokens[colons].depth == 0)) ++colons;
    if (colons == tokens.size()) return false;
    for (std::size_t position = head + 1; position < colons; ++position) {
        if (tokens[position].depth == 0 && word_token_eq_ignore_case(tokens[position], "intrinsic")) return true;
    }
    return false;
}

// The next token is the given text at the current token's depth.
bool next_is_at_depth(std::span<const LineToken> tokens, std::size_t index, std::string_view text) {
    // Equal depth keeps a `=>` or `:` inside parentheses from pairing with a word outside them.
    return index + 1 < tokens.size() && is_text(tokens[index + 1], text) &&
           tokens[index + 1].depth == tokens[index].depth;
}

// The rules of a USE statement; none when the segment is not one.
std::optional<AssociationBinding> use_statement_binding(std::span<const LineToken> tokens, std::size_t index,
                                                        const BindingShape& shape) {
    // Not a USE statement with a module name: the other rules decide.
    if (!shape.use_module) return std::nullopt;
    const std::size_t module = *shape.use_module;
    // Tokens of an intrinsic USE, and the keyword and module name themselves, are left alone.
    if (shape.intrinsic_module || index <= module) return binding::None{};
    // The ONLY keyword before its colon is left alone.
    if (word_token_eq_ignore_case(tokens[index], "only") && next_is_at_depth(tokens, index, ":")) {
        return binding::None{};
    }
    // A local name in a rename is written here by the user, so it keeps its own text as its
    // spelling.
    if (next_is_at_depth(tokens, index, "=>")) return binding::Spelling{std::string(tokens[index].text)};
    // Every other name on the statement is spelled as the module exports it.
    return binding::ModuleExport{std::string(tokens[module].text)};
}

// The token is the name being bound by `name =>` in an ASSOCIATE list.
bool binds_associate_name(std::span<const LineToken> tokens, const BindingShape& shape, std::size_t index) {
    if (!shape.associate_open) return false;
    // Exactly one level inside the ASSOCIATE parenthesis and followed by `=>` at that level; a
    // `=>` nested deeper does not count.
    return tokens[index].depth == tokens[*shape.associate_open].depth + 1 && next_is_at_depth(tokens, index, "=>");
}

// The `(` after the first ASSOCIATE word, wherever it stands.
std::optional<std::size_t> first_associate_word(std::span<const LineToken> tokens) {
    // Matches the word case-insensitively at any position in the segment, not only at the
    // statement head.
    for (std::size_t keyword = 0; keyword < tokens.size(); ++keyword) {
        if (word_token_eq_ignore_case(tokens[keyword], "associate")) return keyword;
    }
    return std::nullopt;
}

// The `(` right after the word ASSOCIATE at `keyword`, if any.
std::optional<std::size_t> associate_open_paren(std::span<const LineToken> tokens,
                                                std::optional<std::size_t> keyword) {
    if (!keyword || *keyword + 1 >= tokens.size() || !is_text(tokens[*keyword + 1], "(")) return std::nullopt;
    return *keyword + 1;
}

BindingOutcome outcome_of(std::optional<std::string> spelling) {
    if (spelling) return binding_outcome::Spelling{std::move(*spelling)};
    return binding_outcome::Leave{};
}

BindingOutcome resolve_declared(const binding::Declared& declared, std::string_view token, std::uint64_t line,
                                const ProjectContext& context, const SourceFacts& facts, LookupMemo* memo,
                                DeclaredAnswers* answers) {
    // A DeclaredAnswers table, when given, keeps answers per scope; otherwise each call walks
    // afresh.
    std::optional<std::string> spelling = answers != nullptr ? answers->spelling_at(context, facts, line, token, memo)
                                                             : declared_spelling_at(context, facts, line, token, memo);
    if (spelling) {
        return binding_outcome::Spelling{std::move(*spelling)};
    }
    // Without a declared spelling, only call-like tokens fall back to the text's global names,
    // matched case-insensitively.
    if (!declared.call_like) return binding_outcome::Leave{};
    const std::optional<std::string_view> global = map_get_lowercase(facts.names.global_names, token);
    if (!global) return binding_outcome::Leave{};
    return binding_outcome::Spelling{std::string(*global)};
}

// A derived-type name through the scope chain of its line.
BindingOutcome resolve_scope_chain(std::string_view token, std::uint64_t line, const ProjectContext& context,
                                   const SourceFacts& facts, LookupMemo* memo) {
    const SourceFacts& selected = project_facts_for(context, facts, memo);
    const ScopeFacts* innermost = innermost_scope_facts(selected, line, memo);
    if (innermost == nullptr) return binding_outcome::Leave{};
    const std::string folded = fold_ascii(token);
    LookupBudget budget = lookup_budget(context);
    VisitedParents parents;
    using Answer = std::optional<std::string>;  // a spelling, or none to leave the token
    // The innermost record is passed as the start, so it is not searched again, and
    // start_remembered is true, so the memo may answer for it too.
    const Answer answer = owner_chain_walk<Answer>(
        selected, innermost->scope_index, ChainWalkKind::TypeSpelling, folded, budget, memo, std::nullopt,
        std::nullopt, [&](const ScopeFacts& scope) -> std::optional<Answer> {
            // A type declared in this scope decides the walk: its known spelling, or none to leave
            // the token when the entry gives no known spelling.
            if (const NameTable::value_type* entry = find_entry(*scope.tables->local_type_names, folded)) {
                const std::optional<std::string_view> spelling = known_spelling_of(entry->second);
                // Answer{} is a decided empty answer that ends the walk and leaves the token,
                // unlike the bare std::nullopt below, which goes on to the owner.
                if (!spelling) return Answer{};
                return Answer{std::string(*spelling)};
            }
            VisitedUses visited;
            const SpellingCandidate used = settled(
                resolve_use_type_spelling(context, *scope.uses, folded, nullptr, visited, budget, memo), budget);
            // Known or Ambiguous from a USE decides; Ambiguous gives none.
            if (!std::holds_alternative<Unset>(used)) return spelling_of(used);
            // The walk returns `exhausted` once the step comes back; deciding here stops further
            // searching in this scope.
            if (budget.exhausted) return Answer{};
            // Import control that hides the name ends the walk without reaching the owner.
            if (!import_allows(scope.unit->import_control, folded)) return Answer{};
            // A scope whose unit has a parent unit is decided by that parent; the owner chain goes
            // no further.
            if (!is_not_module(scope.unit->parent_identity)) {
                return spelling_of(settled(
                    type_spelling_in_parent(context, scope.unit->parent_identity, folded, parents, budget, memo), budget));
            }
            // Nothing found here: go on to the owner scope.
            return std::nullopt;
        },
        true, innermost);
    return outcome_of(answer);
}

BindingOutcome resolve_module_export(const binding::ModuleExport& exported, std::string_view token,
                                     const ProjectContext& context, LookupMemo* memo) {
    // Each export lookup has its own budget and visited set; settled turns a result cut short into
    // Unset, which outcome_of gives as Leave.
    LookupBudget budget = lookup_budget(context);
    VisitedUses visited;
    return outcome_of(spelling_of(
        settled(module_export_spelling(context, exported.module, token, visited, budget, memo), budget)));
}

BindingOutcome resolve_member_path(const binding::MemberPath& member, std::string_view token, std::uint64_t line,
                                   const ProjectContext& context, const SourceFacts& facts, LookupMemo* memo) {
    // A type already resolved for this path is used without walking the designator.
    std::optional<Known> type = member.cached;
    if (!type) {
        // An empty path with no cached type gives an Unset outcome, not Leave.
        if (member.path.empty()) return binding_outcome::Unset{};
        type = designator_resolution(member.path, nullptr, line, context, facts, memo);
        if (!type) return binding_outcome::Leave{};
    }
    VisitedTypes visited;
    // A fresh visited set of types serves the component lookup.
    return outcome_of(lookup_component_spelling(context, project_facts_for(context, facts, memo), line, *type, token,
                                                visited, memo));
}

}  // namespace

// ---- Visited sets ----

std::size_t KnownHash::operator()(const Known& value) const {
    // Hashes origin and spelling together, so the same type name at two origins counts as two
    // types in a visited set.
    return mix_hash(hash_origin(value.origin), std::hash<std::string>{}(value.spelling));
}

std::size_t UnitNameHash::operator()(const UnitName& key) const {
    return mix_hash(hash_unit(key.unit), std::hash<std::string>{}(key.name));
}

// Returns true when the type was in the set already, the opposite sense of visit_parent, which
// returns true on a new insertion.
bool visit_type(VisitedTypes& visited, Known value) { return !visited.insert(std::move(value)).second; }

// ---- Step budget ----

LookupBudget lookup_budget(const ProjectContext& context) {
    LookupBudget budget;
    // Every top-level lookup starts from the project's step limit; nested calls share this one
    // budget by reference.
    budget.remaining = context.lookup_steps;
    return budget;
}

bool spend_step(LookupBudget& budget) {
    // With a budget of N, N calls succeed and the next marks it exhausted. Example: a budget of 2
    // allows two steps, and the third call fails.
    if (budget.remaining == 0) {
        budget.exhausted = true;
        return false;
    }
    --budget.remaining;
    return true;
}

Resolution settled(Resolution answer, const LookupBudget& budget) {
    // A lookup that ran out of steps gives Unset whatever it found, so an answer from a partial
    // search is not used.
    if (budget.exhausted) return Unset{};
    return answer;
}

SpellingCandidate settled(SpellingCandidate answer, const LookupBudget& budget) {
    if (budget.exhausted) return Unset{};
    return answer;
}

// ---- Small lookups ----

bool has_settled_entry(const NameTable& table, std::string_view name) {
    const NameTable::value_type* entry = find_entry(table, fold_ascii(name));
    // Known and Ambiguous entries count as settled; a Reserved entry, or none, does not.
    return entry != nullptr && entry->second.kind != SpellingKind::Reserved;
}

std::optional<std::string_view> enclosing_procedure_name(const ScopeTree& tree, std::uint64_t line) {
    // A line past the table belongs to scope 0.
    const std::uint64_t scope = line < tree.line_scope.size() ? tree.line_scope[line] : 0;
    if (scope >= tree.chains.size()) invariant_failed("a scope index outside the scope tree");
    // The chain's unit is the index of the enclosing unit scope; none when the line lies in no
    // such unit.
    const std::optional<std::uint64_t> unit = tree.chains[scope].unit;
    if (!unit) return std::nullopt;
    if (*unit >= tree.scopes.size()) invariant_failed("a scope index outside the scope tree");
    const std::optional<std::string>& name = tree.scopes[*unit].name;
    // An unnamed unit gives none.
    if (!name) return std::nullopt;
    return std::string_view(*name);
}

std::optional<std::string> function_result_spelling(const ScopeTree& tree, std::uint64_t line, std::string_view name,
                                                    const NameTable* result_names) {
    if (result_names == nullptr || result_names->empty()) return std::nullopt;
    const std::optional<std::string_view> procedure = enclosing_procedure_name(tree, line);
    // Only the enclosing procedure's own name is looked up as a result name. Example: inside a
    // procedure named Area, the token AREA folds equal and its spelling comes from `result_names`.
    if (!procedure || !equals_folded(name, fold_ascii(*procedure))) return std::nullopt;
    const std::optional<std::string_view> spelling = map_get_lowercase(*result_names, name);
    if (!spelling) return std::nullopt;
    return std::string(*spelling);
}

std::optional<std::string> lookup_scoped_spelling(const DeclarationIndex& index, const ProjectContext& context,
                                                  const SourceFacts& facts, std::string_view name,
                                                  const ScopedLookupAt& at) {
    const std::string folded = fold_ascii(name);
    // A name the text declares globally is decided by that entry, even when it gives no known
    // spelling.
    if (const NameTable::value_type* own = find_entry(facts.names.global_names, folded)) {
        const std::optional<std::string_view> spelling = known_spelling_of(own->second);
        if (!spelling) return std::nullopt;
        return std::string(*spelling);
    }
    // Names in visible_anywhere are not taken from project globals, except for an associate name.
    if (!at.is_associate_name && index.visible_anywhere.contains(folded)) return std::nullopt;
    // Unless skipped, the implicit table of the line's scope is consulted by the name's first
    // letter.
    if (!at.skip_implicit) {
        const std::uint64_t scope = implicit_scope_at_line(index, at.line);
        const ImplicitTable table =
            scope < index.implicit_tables.size() ? index.implicit_tables[scope] : ImplicitTable{};
        // An empty name, or one not starting with a letter a to z after folding, gives none; this
        // also keeps the letter index in range.
        if (folded.empty() || folded.front() < 'a' || folded.front() > 'z') return std::nullopt;
        // When the table marks the first letter, the name is not taken from project globals.
        if (table.letters[static_cast<std::size_t>(folded.front() - 'a')]) return std::nullopt;
    }
    // Last, the project's global names, matched case-insensitively.
    const std::optional<std::string_view> spelling = map_get_lowercase(context.names.global_names, folded);
    if (!spelling) return std::nullopt;
    return std::string(*spelling);
}

// ---- Facts, scopes and records ----

namespace {

const SourceFacts& registered_facts_for(const ProjectContext& context, const SourceFacts& facts) {
    return project_facts_for(context, facts);
}

}  // namespace

const SourceFacts& project_facts_for(const ProjectContext& context, const SourceFacts& facts, LookupMemo* memo) {
    // A memo made for other facts or another context is ignored, and the registered facts are
    // found afresh.
    if (memo == nullptr || memo->facts != &facts || memo->context != &context) {
        return registered_facts_for(context, facts);
    }
    // Found once per memo and kept, since lookups across the text ask for it.
    if (memo->selected == nullptr) memo->selected = &registered_facts_for(context, facts);
    return *memo->selected;
}

namespace {

// The record with the greatest scope index whose scope opens at or before
// `line`, or end. Scopes get their index in the order they open, so first
// lines never decrease with the index; a bisection over index values finds
// it without visiting every record, which a text of many procedures needs
// (every lookup by line asks this).
ScopeFactsByIndex::const_iterator last_scope_opened_by(const SourceFacts& facts, std::uint64_t line) {
    const auto& scopes = facts.scopes;
    // No records, or a first record opening after the line: no scope holds it.
    if (scopes.empty() || scopes.begin()->second.first_line > line) return scopes.end();
    std::uint64_t low = scopes.begin()->key();   // opens at or before the line
    std::uint64_t high = scopes.rbegin()->key();  // every index above `high` is past the last record
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2 + 1;
        // Keys may have gaps, so the probe is the first record at or above `middle`; if it opens
        // after the line, so do all records above it.
        const auto probe = scopes.lower_bound(middle);
        if (probe != scopes.end() && probe->second.first_line <= line) {
            low = probe->key();
        } else {
            high = middle - 1;
        }
    }
    // `low` is always the key of an existing record, so the find succeeds.
    return scopes.find(low);
}

}  // namespace

namespace {

const ScopeFacts* innermost_by_bisection(const SourceFacts& facts, std::uint64_t line) {
    // Scopes nest as they open and close, so walking back from the last one
    // opened by the line, the first that still holds it is the innermost:
    // any scope opened before it that holds the line holds it too. (The one
    // line where a statement closes one procedure and opens the next belongs
    // to the one it opens.)
    auto at = last_scope_opened_by(facts, line);
    if (at == facts.scopes.end()) return nullptr;
    while (true) {
        const ScopeFacts& scope = at->second;
        // end_line is exclusive: a scope holds lines first_line through end_line - 1.
        if (scope.first_line <= line && line < scope.end_line) return &scope;
        // Walked back to the first record with no holder: the line lies in no scope.
        if (at == facts.scopes.begin()) return nullptr;
        --at;
    }
}

// The innermost record of every line of the facts, in one sweep: records
// open in key order, and the one opened last among those still holding a
// line is its innermost.
std::vector<const ScopeFacts*> innermost_by_line(const SourceFacts& facts) {
    std::uint64_t lines = 0;
    // The vector spans lines up to the largest exclusive end_line; later lines have no innermost
    // record.
    for (const auto& [key, scope] : facts.scopes) lines = std::max<std::uint64_t>(lines, scope.end_line);
    std::vector<const ScopeFacts*> innermost(lines, nullptr);
    std::vector<const ScopeFacts*> open;
    auto next = facts.scopes.begin();
    for (std::uint64_t line = 0; line < lines; ++line) {
        // Records are met in key order, their opening order, and pushed once their first line is
        // reached; those that ended by this line are then popped from the top, as the innermost
        // closes first.
        for (; next != facts.scopes.end() && next->second.first_line <= line; ++next) open.push_back(&next->second);
        while (!open.empty() && open.back()->end_line <= line) open.pop_back();
        if (!open.empty() && open.back()->first_line <= line) innermost[line] = open.back();
    }
    return innermost;
}

}  // namespace

std::optional<std::span<const ScopeFacts* const>> innermost_scope_lines(const SourceFacts& facts, LookupMemo* memo) {
    // The table is built only for the facts the memo was made for; other facts use bisection.
    if (memo == nullptr || memo->selected != &facts) return std::nullopt;
    // Built once on first use and kept; with no records it stays empty and every line maps to
    // none.
    if (memo->line_scopes.empty() && !facts.scopes.empty()) memo->line_scopes = innermost_by_line(facts);
    return std::span<const ScopeFacts* const>(memo->line_scopes);
}

const ScopeFacts* innermost_scope_facts(const SourceFacts& facts, std::uint64_t line, LookupMemo* memo) {
    const std::optional<std::span<const ScopeFacts* const>> lines = innermost_scope_lines(facts, memo);
    if (!lines) return innermost_by_bisection(facts, line);
    // A line past the table lies after every scope's end.
    return line < lines->size() ? (*lines)[line] : nullptr;
}

bool import_allows(const ImportControl& control, std::string_view name) {
    // All passes every name, None blocks every name, Only passes the listed names matched
    // case-insensitively.
    switch (control.tag) {
        case ImportTag::All:
            return true;
        case ImportTag::None:
            return false;
        case ImportTag::Only:
            return set_contains_lowercase(*control.names, name);
    }
    // A tag outside the enumerators blocks the name.
    return false;
}

ScopeRecords module_records(const ProjectContext& context, std::string_view module) {
    if (context.modules.empty()) return {};
    // Module names are keyed folded.
    const auto found = context.modules.find(fold_ascii(module));
    if (found == context.modules.end()) return {};
    return found->second;
}

ScopeRecords unit_records(const ProjectContext& context, const UnitIdentity& unit) {
    return std::visit(Overloaded{
                          [](const NotModule&) { return ScopeRecords{}; },
                          [&](const ModuleIdentity& module) { return module_records(context, module.name); },
                          [&](const SubmoduleIdentity& submodule) {
                              if (context.submodules.empty()) return ScopeRecords{};
                              // Submodules are keyed by their (ancestor, name) pair.
                              const auto found = context.submodules.find(NamePair{submodule.ancestor, submodule.name});
                              if (found == context.submodules.end()) return ScopeRecords{};
                              return found->second.view();
                          },
                      },
                      unit);
}

// ---- Declared spelling at a line ----

namespace {

// The declared spelling from the innermost scope of a line of `selected`
// (the facts the project holds for the text), spending `budget`; the memo
// answers for that scope too when `start_remembered`.
std::optional<std::string> declared_spelling_from(const ProjectContext& context, const SourceFacts& selected,
                                                  const ScopeFacts& innermost, std::string_view name,
                                                  LookupBudget& budget, LookupMemo* memo, bool start_remembered) {
    const std::string folded = fold_ascii(name);
    VisitedParents parents;
    using Answer = std::optional<std::string>;
    // The caller's innermost record is passed as the start, and start_remembered decides whether
    // the memo may answer for it.
    return owner_chain_walk<Answer>(
        selected, innermost.scope_index, ChainWalkKind::Declared, folded, budget, memo, std::nullopt, std::nullopt,
        [&](const ScopeFacts& scope) -> std::optional<Answer> {
            // A local entry decides the walk: its known spelling, or a decided empty answer that
            // leaves the token.
            if (const NameTable::value_type* entry = find_entry(scope.local_names, folded)) {
                const std::optional<std::string_view> spelling = known_spelling_of(entry->second);
                if (!spelling) return Answer{};
                return Answer{std::string(*spelling)};
            }
            // A scope without USE statements walks none: most procedures.
            if (!scope.uses->empty()) {
                VisitedUses visited;
                const SpellingCandidate used = settled(
                    resolve_use_name_spelling(context, *scope.uses, folded, nullptr, visited, budget, memo), budget);
                // Known or Ambiguous from a USE decides the walk.
                if (!std::holds_alternative<Unset>(used)) return spelling_of(used);
            }
            // The walk returns its `exhausted` value anyway; deciding here stops further work in
            // this scope.
            if (budget.exhausted) return Answer{};
            if (!import_allows(scope.unit->import_control, folded)) return Answer{};
            // A scope whose unit has a parent unit is decided by that parent; the owner chain
            // stops.
            if (!is_not_module(scope.unit->parent_identity)) {
                return spelling_of(
                    settled(parent_unit_spelling(context, scope.unit->parent_identity, folded, parents, budget, memo), budget));
            }
            // Undecided: owner_chain_walk goes on to the owner scope.
            return std::nullopt;
        },
        start_remembered, &innermost);
}

}  // namespace

std::optional<std::string> declared_spelling_at(const ProjectContext& context, const SourceFacts& facts,
                                                std::uint64_t line, std::string_view name, LookupMemo* memo) {
    const SourceFacts& selected = project_facts_for(context, facts, memo);
    const ScopeFacts* innermost = innermost_scope_facts(selected, line, memo);
    if (innermost == nullptr) return std::nullopt;
    // A fresh budget per lookup; the memo may answer for the innermost scope too.
    LookupBudget budget = lookup_budget(context);
    return declared_spelling_from(context, selected, *innermost, name, budget, memo, true);
}

std::optional<std::string> DeclaredAnswers::spelling_at(const ProjectContext& context, const SourceFacts& facts,
                                                        std::uint64_t line, std::string_view name, LookupMemo* memo) {
    const SourceFacts& selected = project_facts_for(context, facts, memo);
    const ScopeFacts* innermost = innermost_scope_facts(selected, line, memo);
    if (innermost == nullptr) return std::nullopt;
    // The facts are those of one text for the whole walk: a scope's index
    // names it, and its lines hold those of the scopes inside it.
    const std::uint64_t scope = innermost->scope_index;
    // One answer table per innermost scope, tied to its line range.
    WordAnswers<std::optional<std::string>>& answers =
        answers_.table_for(scope, innermost->first_line, innermost->end_line);
    if (const std::optional<std::string>* found = answers.find(0, name)) return *found;
    // This table answers for the scope itself; the memo keeps the chain from
    // the scopes beyond it, which the walk's other scopes share.
    LookupBudget budget = lookup_budget(context);
    // start_remembered is false because this table, not the chain memo, keeps the answer for the
    // innermost scope.
    std::optional<std::string> answer =
        declared_spelling_from(context, selected, *innermost, name, budget, memo, false);
    // An answer cut short by the budget is not kept, so the next call for the name walks again.
    if (!budget.exhausted) answers.insert(0, name, answer);
    return answer;
}

SpellingCandidate parent_unit_spelling(const ProjectContext& context, const UnitIdentity& unit, std::string_view name,
                                       VisitedParents& visited, LookupBudget& budget, LookupMemo* memo) {
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(name);
    // Each (unit, name) pair is searched once per walk; arriving again, as through a cycle of
    // parents, gives Unset.
    if (!visit_parent(visited, unit, folded)) return Unset{};
    return over_records<SpellingCandidate>(
        unit_records(context, unit), visited, [&](const ScopeFacts& record, VisitedParents& copy) {
            return parent_unit_record_spelling(context, folded, record, copy, budget, memo);
        });
}

// ---- Spelling bindings ----

BindingShape binding_shape(std::span<const LineToken> tokens) {
    // Finds the head, the selector association and the first ASSOCIATE word itself, then builds
    // the shape.
    const std::optional<std::size_t> head = statement_head(tokens);
    return binding_shape(tokens, head, parse_selector_association(tokens, head), first_associate_word(tokens));
}

BindingShape binding_shape(std::span<const LineToken> tokens, std::optional<std::size_t> head,
                           const SelectorAssociation& selector, std::optional<std::size_t> first_associate) {
    BindingShape shape;
    shape.head = head;
    // USE positions are found only when the statement head is the word USE.
    if (shape.head && word_at(tokens, *shape.head, "use")) {
        shape.use_module = use_module_position(tokens, *shape.head);
        // Checked only when a module name was found.
        shape.intrinsic_module = shape.use_module && names_intrinsic_module(tokens, *shape.head);
    }
    shape.associate_open = associate_open_paren(tokens, first_associate);
    shape.selector = selector;
    return shape;
}

void override_binding(std::span<const LineToken> tokens, std::size_t index, const AssociationTables& merged,
                      AssociationBinding& binding) {
    if (index >= tokens.size()) invariant_failed("a token index outside the segment");
    // Builds the shape for this one token; callers handling many tokens of one segment can build
    // it once and use the other overload.
    override_binding(tokens, binding_shape(tokens), index, merged, binding);
}

bool binding_rules_may_apply(const BindingShape& shape, const AssociationTables& merged) {
    // Without a USE, an ASSOCIATE parenthesis, a named selector or any association spelling, no
    // rule below can change a binding.
    return shape.use_module || shape.associate_open || shape.selector.form == SelectorForm::Named ||
           !merged.spellings.empty();
}

void override_binding(std::span<const LineToken> tokens, const BindingShape& shape, std::size_t index,
                      const AssociationTables& merged, AssociationBinding& binding) {
    if (index >= tokens.size()) invariant_failed("a token index outside the segment");
    if (!binding_rules_may_apply(shape, merged)) return;
    // USE rules come first; when the segment is a USE statement with a module name they decide
    // every token of it.
    if (std::optional<AssociationBinding> used = use_statement_binding(tokens, index, shape)) {
        binding = std::move(*used);
        return;
    }
    const std::string_view text = tokens[index].text;
    // The name being bound in an ASSOCIATE list keeps the text written there.
    if (binds_associate_name(tokens, shape, index)) {
        binding = binding::Spelling{std::string(text)};
        return;
    }
    // The name of a named selector association keeps its text too.
    if (shape.selector.form == SelectorForm::Named && shape.selector.name_index == index) {
        binding = binding::Spelling{std::string(text)};
        return;
    }
    if (const auto* member = std::get_if<binding::MemberPath>(&binding)) {
        // A member path not yet resolved whose first part has an association spelling becomes
        // None, which resolve_binding gives as an Unset outcome.
        if (!member->cached && !member->path.empty() && association_spelling(merged, member->path.front())) {
            binding = binding::None{};
            return;
        }
    }
    // A token after `%` names a component, so association spellings are not applied and its
    // binding is left as it was.
    if (index > 0 && is_text(tokens[index - 1], "%")) return;
    // Otherwise a name with an association spelling takes it.
    if (std::optional<std::string> bound = association_spelling(merged, text)) {
        binding = binding::Spelling{std::move(*bound)};
    }
}

BindingOutcome resolve_binding(const AssociationBinding& binding, std::string_view token, std::uint64_t line,
                               const ProjectContext& context, const SourceFacts& facts, LookupMemo* memo,
                               DeclaredAnswers* declared) {
    // None gives an Unset outcome and Spelling gives its text; every other binding runs its
    // lookup.
    return std::visit(
        Overloaded{
            [](const binding::None&) -> BindingOutcome { return binding_outcome::Unset{}; },
            [](const binding::Spelling& spelling) -> BindingOutcome {
                return binding_outcome::Spelling{spelling.text};
            },
            [&](const binding::Declared& declared_binding) {
                return resolve_declared(declared_binding, token, line, context, facts, memo, declared);
            },
            [&](const binding::ScopeChain&) { return resolve_scope_chain(token, line, context, facts, memo); },
            [&](const binding::ModuleExport& exported) {
                return resolve_module_export(exported, token, context, memo);
            },
            [&](const binding::MemberPath& member) {
                return resolve_member_path(member, token, line, context, facts, memo);
            },
        },
        binding);
}

// ---- USE association ----

std::vector<RenameTarget> use_rename_targets(const UseRecord& record, std::string_view name) {
    const std::string folded = fold_ascii(name);
    std::vector<RenameTarget> targets;
    bool local_matched = false;
    bool hidden_by_rename = false;
    for (const UseItem& item : record.items) {
        // An item whose local name is the one asked gives its remote name as target; the local
        // spelling as written is kept only when the item renames.
        if (item.local == folded) {
            local_matched = true;
            if (item.local == item.remote) {
                targets.push_back(RenameTarget{std::nullopt, item.remote});
            } else {
                targets.push_back(RenameTarget{std::string_view(item.local_as_written), item.remote});
            }
        } else if (item.local != item.remote && item.remote == folded) {
            hidden_by_rename = true;
        }
    }
    // The name reaches the module under itself only with no matching item, no ONLY list and no
    // hiding rename. Example: with the single item a => b, asking for b gives no target, a gives b
    // with local spelling a, and c gives c.
    if (!local_matched && !record.only && !hidden_by_rename) targets.push_back(RenameTarget{std::nullopt, name});
    return targets;
}

std::optional<Access> access_of_name(const AccessSets& sets, std::string_view name) {
    // Private is checked first, so a name in both sets is private.
    if (set_contains_lowercase(sets.private_names, name)) return Access::Private;
    if (set_contains_lowercase(sets.public_names, name)) return Access::Public;
    return std::nullopt;
}

std::optional<Access> name_access_in_record(const ScopeFacts& record, std::string_view name) {
    const std::string folded = fold_ascii(name);
    // A name equal to a module this record uses takes no access from this record's sets, leaving
    // the default, or in reexport_allows the module's listing, to decide.
    for (const UseRecord& use : *record.uses) {
        if (use.module == folded) return std::nullopt;
    }
    return access_of_name(*record.tables->access, folded);
}

Access effective_access_in_record(const ScopeFacts& record, std::string_view name) {
    if (const std::optional<Access> access = name_access_in_record(record, name)) return *access;
    // Unlisted names take the record's default access.
    return record.default_private ? Access::Private : Access::Public;
}

bool reexport_allows(const ScopeFacts& via, const UseRecord& use, std::string_view name) {
    // Decided by the name's own listing, then the listing of the module it came from, then the
    // default. Example: with a private default but the used module listed public, names from that
    // module pass.
    std::optional<Access> access = name_access_in_record(via, name);
    if (!access) access = access_of_name(*via.tables->access, use.module);
    if (!access) access = via.default_private ? Access::Private : Access::Public;
    return *access != Access::Private;
}

SpellingCandidate resolve_use_name_spelling(const ProjectContext& context, std::span<const UseRecord> uses,
                                            std::string_view name, const ScopeFacts* via_module, VisitedUses& visited,
                                            LookupBudget& budget, LookupMemo* memo) {
    // Each resolve_use_* function is the USE walk of one kind; they differ only in the kind
    // passed.
    return use_walk<NamesKind>(context, uses, name, via_module, visited, budget, memo);
}

SpellingCandidate module_export_spelling(const ProjectContext& context, std::string_view module, std::string_view name,
                                         VisitedUses& visited, LookupBudget& budget, LookupMemo* memo) {
    // A single module step, as for a token that names what a given module exports, without going
    // through USE records.
    return use_module_step<NamesKind>(context, module, name, visited, budget, memo);
}

SpellingCandidate module_record_export(const ProjectContext& context, std::string_view name, const ScopeFacts& record,
                                       VisitedUses& visited, LookupBudget& budget, LookupMemo* memo) {
    // Searches one record of a module as a USE of it would; the name is folded here because record
    // steps compare folded names.
    return use_record_step<NamesKind>(context, {}, record, fold_ascii(name), visited, budget, memo);
}

SpellingCandidate resolve_use_type_spelling(const ProjectContext& context, std::span<const UseRecord> uses,
                                            std::string_view name, const ScopeFacts* via_module, VisitedUses& visited,
                                            LookupBudget& budget, LookupMemo* memo) {
    return use_walk<TypeSpellingsKind>(context, uses, name, via_module, visited, budget, memo);
}

Resolution resolve_use_renames(const ProjectContext& context, std::span<const UseRecord> uses, std::string_view name,
                               const ScopeFacts* via_module, VisitedUses& visited, LookupBudget& budget,
                               LookupMemo* memo) {
    return use_walk<TypeLocationsKind>(context, uses, name, via_module, visited, budget, memo);
}

Resolution resolve_use_variable_type(const ProjectContext& context, std::span<const UseRecord> uses,
                                     std::string_view name, const ScopeFacts* via_module, VisitedUses& visited,
                                     LookupBudget& budget, LookupMemo* memo) {
    return use_walk<VariableTypesKind>(context, uses, name, via_module, visited, budget, memo);
}

Resolution variable_type_in_module_record(const ProjectContext& context, std::string_view module,
                                          const ScopeFacts& record, std::string_view name, VisitedUses& visited,
                                          LookupBudget& budget, LookupMemo* memo) {
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(name);
    // A variable not declared in this record may come through its USE statements, filtered by this
    // record's re-export access.
    if (record.variable_types->empty() || !record.variable_types->contains(folded)) {
        return resolve_use_variable_type(context, *record.uses, folded, &record, visited, budget, memo);
    }
    if (effective_access_in_record(record, folded) == Access::Private) return Unset{};
    const std::optional<std::string_view> type_name = variable_type_name(record, folded);
    // A variable recorded without a type name gives Ambiguous.
    if (!type_name) return Ambiguous{};
    // Locating the type is a new walk over its own pairs, so it starts from a fresh visited set
    // while spending the same budget.
    VisitedUses fresh;
    return locate_type_in_module(context, module, *type_name, fresh, budget, memo);
}

// ---- Derived-type location ----

Resolution locate_type_in_scope(const ProjectContext& context, const SourceFacts& facts, std::uint64_t scope_key,
                                std::string_view type_name, LookupBudget& budget, LookupMemo* memo) {
    const std::string folded = fold_ascii(type_name);
    VisitedParents parents;
    // A text without scope records has nowhere to search.
    if (facts.scopes.empty()) return Unset{};
    return owner_chain_walk<Resolution>(
        facts, scope_key, ChainWalkKind::TypeLocation, folded, budget, memo, Unset{}, Unset{},
        [&](const ScopeFacts& scope) -> std::optional<Resolution> {
            if (const NameTable::value_type* entry = find_entry(*scope.tables->local_type_names, folded)) {
                // A type declared in a scope is located at that scope's key.
                return resolution_of_entry(entry->second, folded, LocalScopeOrigin{scope.scope_index});
            }
            VisitedUses visited;
            Resolution used = resolve_use_renames(context, *scope.uses, folded, nullptr, visited, budget, memo);
            // Known or Ambiguous from a USE decides; Unset goes on.
            if (!std::holds_alternative<Unset>(used)) return used;
            // Hidden by import control: decided as Unset, ending the walk.
            if (!import_allows(scope.unit->import_control, folded)) return Resolution{Unset{}};
            if (!is_not_module(scope.unit->parent_identity)) {
                return locate_type_in_parent(context, scope.unit->parent_identity, folded, parents, budget, memo);
            }
            // Go on to the owner scope.
            return std::nullopt;
        });
}

Resolution locate_type_in_module(const ProjectContext& context, std::string_view module, std::string_view type_name,
                                 VisitedUses& visited, LookupBudget& budget, LookupMemo* memo) {
    // The ModuleTypes kind keeps these steps apart in the memo from the other USE walks of the
    // same pair.
    const NamePair key = step_pair(memo, visited, module, type_name);
    return module_step<Resolution>(UseWalkKind::ModuleTypes, key, module_records(context, key.first), visited, budget,
                                   memo, [&](const ScopeFacts& record, VisitedUses& copy) {
                                       return locate_type_in_module_record(context, key.first, key.second, record,
                                                                           copy, budget, memo);
                                   });
}

Resolution locate_type_in_module_record(const ProjectContext& context, std::string_view module,
                                        std::string_view type_name, const ScopeFacts& record, VisitedUses& visited,
                                        LookupBudget& budget, LookupMemo* memo) {
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(type_name);
    if (const NameTable::value_type* entry = find_entry(*record.tables->local_type_names, folded)) {
        // Located at the folded module name, so origins compare alike whatever the case used in
        // the USE statement.
        return resolution_of_entry(entry->second, folded, ModuleOrigin{fold_ascii(module)});
    }
    // Not declared here: its USE statements are searched with no via_module, so no re-export
    // filter applies.
    return resolve_use_renames(context, *record.uses, folded, nullptr, visited, budget, memo);
}

Resolution locate_type_in_parent(const ProjectContext& context, const UnitIdentity& unit, std::string_view type_name,
                                 VisitedParents& visited, LookupBudget& budget, LookupMemo* memo) {
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(type_name);
    // Each (unit, type name) is searched once per walk; arriving again gives Unset.
    if (!visit_parent(visited, unit, folded)) return Unset{};
    return over_records<Resolution>(
        unit_records(context, unit), visited, [&](const ScopeFacts& record, VisitedParents& copy) {
            return locate_type_in_parent_record(context, unit, folded, record, copy, budget, memo);
        });
}

Resolution locate_type_in_parent_record(const ProjectContext& context, const UnitIdentity& unit,
                                        std::string_view type_name, const ScopeFacts& record, VisitedParents& visited,
                                        LookupBudget& budget, LookupMemo* memo) {
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(type_name);
    if (const NameTable::value_type* entry = find_entry(*record.tables->local_type_names, folded)) {
        // A type found in a parent record is located at the parent unit; a unit with no origin
        // gives Unset.
        std::optional<SpellingOrigin> origin = origin_of_unit(unit);
        if (!origin) return Unset{};
        return resolution_of_entry(entry->second, folded, std::move(*origin));
    }
    VisitedUses uses_visited;
    Resolution used = resolve_use_renames(context, *record.uses, folded, nullptr, uses_visited, budget, memo);
    if (!std::holds_alternative<Unset>(used)) return used;
    if (!import_allows(record.unit->import_control, folded)) return Unset{};
    if (is_not_module(record.unit->parent_identity)) return Unset{};
    return locate_type_in_parent(context, record.unit->parent_identity, folded, visited, budget, memo);
}

std::optional<Known> resolve_type_from_origin(const ProjectContext& context, const SourceFacts& facts,
                                              const SpellingOrigin& origin, std::string_view type_name,
                                              LookupBudget& budget, LookupMemo* memo) {
    // Each origin kind starts its own search with a fresh visited set; only a Known result yields
    // a type.
    Resolution located =
        std::visit(Overloaded{
                       [&](const LocalScopeOrigin& local) {
                           return locate_type_in_scope(context, facts, local.scope_key, type_name, budget, memo);
                       },
                       [&](const ModuleOrigin& module) {
                           VisitedUses visited;
                           return locate_type_in_module(context, module.module, type_name, visited, budget, memo);
                       },
                       [&](const SubmoduleOrigin& submodule) {
                           VisitedParents visited;
                           return locate_type_in_parent(context, SubmoduleIdentity{submodule.ancestor, submodule.name},
                                                        type_name, visited, budget, memo);
                       },
                   },
                   origin);
    return known_of(std::move(located));
}

ScopeRecords type_definition_records(const ProjectContext& context, const SourceFacts& facts,
                                                    const Known& type) {
    return std::visit(Overloaded{
                          [&](const LocalScopeOrigin& local) {
                              // A local origin names one scope of this text, so its records are
                              // that single scope, or none when the key has no record.
                              const ScopeFacts* scope = scope_by_key(facts, local.scope_key);
                              if (scope == nullptr) return ScopeRecords{};
                              return ScopeRecords(scope);
                          },
                          [&](const ModuleOrigin& module) { return module_records(context, module.module); },
                          [&](const SubmoduleOrigin& submodule) {
                              return unit_records(context, SubmoduleIdentity{submodule.ancestor, submodule.name});
                          },
                      },
                      type.origin);
}

SpellingCandidate type_spelling_in_parent(const ProjectContext& context, const UnitIdentity& unit,
                                          std::string_view type_name, VisitedParents& visited, LookupBudget& budget,
                                          LookupMemo* memo) {
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(type_name);
    // Each (unit, type name) is searched once per walk; arriving again gives Unset.
    if (!visit_parent(visited, unit, folded)) return Unset{};
    return over_records<SpellingCandidate>(
        unit_records(context, unit), visited, [&](const ScopeFacts& record, VisitedParents& copy) {
            return type_spelling_in_parent_record(context, folded, record, copy, budget, memo);
        });
}

SpellingCandidate type_spelling_in_parent_record(const ProjectContext& context, std::string_view type_name,
                                                 const ScopeFacts& record, VisitedParents& visited,
                                                 LookupBudget& budget, LookupMemo* memo) {
    // Same order as parent_unit_record_spelling, over derived-type names: local entry, USE
    // statements, then the next parent.
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(type_name);
    if (const NameTable::value_type* entry = find_entry(*record.tables->local_type_names, folded)) {
        return candidate_of_entry(entry->second);
    }
    VisitedUses uses_visited;
    SpellingCandidate used =
        resolve_use_type_spelling(context, *record.uses, folded, nullptr, uses_visited, budget, memo);
    if (!std::holds_alternative<Unset>(used)) return used;
    if (!import_allows(record.unit->import_control, folded)) return Unset{};
    if (is_not_module(record.unit->parent_identity)) return Unset{};
    return type_spelling_in_parent(context, record.unit->parent_identity, folded, visited, budget, memo);
}

// ---- Variable and component types ----

std::optional<Known> resolve_variable_type(const ProjectContext& context, const SourceFacts& facts, std::uint64_t line,
                                           std::string_view name, LookupMemo* memo) {
    const SourceFacts& selected = project_facts_for(context, facts, memo);
    const std::string folded = fold_ascii(name);
    const ScopeFacts* innermost = innermost_scope_facts(selected, line, memo);
    if (innermost == nullptr) return std::nullopt;
    LookupBudget budget = lookup_budget(context);
    VisitedParents parents;
    using Answer = std::optional<Known>;
    return owner_chain_walk<Answer>(
        selected, innermost->scope_index, ChainWalkKind::VariableType, folded, budget, memo, std::nullopt,
        std::nullopt, [&](const ScopeFacts& scope) -> std::optional<Answer> {
            // A variable declared in this scope decides: its type is then located from this same
            // scope upward.
            if (scope.variable_types->contains(folded)) {
                const std::optional<std::string_view> type_name = variable_type_name(scope, folded);
                // A declared variable without a type name decides with none.
                if (!type_name) return Answer{};
                return known_of(locate_type_in_scope(context, selected, scope.scope_index, *type_name, budget, memo));
            }
            VisitedUses visited;
            Resolution used = resolve_use_variable_type(context, *scope.uses, folded, nullptr, visited, budget, memo);
            // A type from a USE decides; Ambiguous becomes none.
            if (!std::holds_alternative<Unset>(used)) return known_of(std::move(used));
            if (!import_allows(scope.unit->import_control, folded)) return Answer{};
            if (!is_not_module(scope.unit->parent_identity)) {
                // A scope whose unit has a parent unit takes its answer from that parent.
                return known_of(variable_type_in_parent(context, scope.unit->parent_identity, folded, parents, budget, memo));
            }
            return std::nullopt;
        },
        true, innermost);
}

std::optional<std::string_view> variable_type_name(const ScopeFacts& record, std::string_view name) {
    if (record.variable_types->empty()) return std::nullopt;
    const auto found = record.variable_types->find(fold_ascii(name));
    // A recorded variable whose type entry is empty gives none, as does an unrecorded one.
    if (found == record.variable_types->end() || !found->second) return std::nullopt;
    return std::string_view(*found->second);
}

Resolution variable_type_in_parent(const ProjectContext& context, const UnitIdentity& unit, std::string_view name,
                                   VisitedParents& visited, LookupBudget& budget, LookupMemo* memo) {
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(name);
    if (!visit_parent(visited, unit, folded)) return Unset{};
    return over_records<Resolution>(
        unit_records(context, unit), visited, [&](const ScopeFacts& record, VisitedParents& copy) {
            return variable_type_in_parent_record(context, unit, folded, record, copy, budget, memo);
        });
}

Resolution variable_type_in_parent_record(const ProjectContext& context, const UnitIdentity& unit,
                                          std::string_view name, const ScopeFacts& record, VisitedParents& visited,
                                          LookupBudget& budget, LookupMemo* memo) {
    if (!spend_step(budget)) return Unset{};
    const std::string folded = fold_ascii(name);
    if (record.variable_types->contains(folded)) {
        const std::optional<std::string_view> type_name = variable_type_name(record, folded);
        if (!type_name) return Ambiguous{};
        // Type location starts a fresh parent set, separate from the set of the variable's own
        // search.
        VisitedParents fresh;
        return locate_type_in_parent(context, unit, *type_name, fresh, budget, memo);
    }
    VisitedUses uses_visited;
    Resolution used = resolve_use_variable_type(context, *record.uses, folded, nullptr, uses_visited, budget, memo);
    if (!std::holds_alternative<Unset>(used)) return used;
    if (!import_allows(record.unit->import_control, folded)) return Unset{};
    if (is_not_module(record.unit->parent_identity)) return Unset{};
    return variable_type_in_parent(context, record.unit->parent_identity, folded, visited, budget, memo);
}

std::optional<Known> resolve_component_type(const ProjectContext& context, const SourceFacts& selected,
                                            std::uint64_t line, const Known& type, std::string_view component,
                                            VisitedTypes& visited, LookupMemo* memo) {
    // A component that no member table of the project or text names cannot be found, so the walk
    // is skipped.
    if (!may_name_member(memo, context, fold_ascii(component))) return std::nullopt;
    LookupBudget budget = lookup_budget(context);
    ComponentWalk walk{memo, line};
    // A path counts as simple only while no type has yet been visited for it.
    walk.path_simple = visited.empty();
    std::optional<Known> found = component_type_in(context, selected, type, component, visited, budget, walk);
    // An answer reached after the budget ran out is dropped.
    if (budget.exhausted) return std::nullopt;
    return found;
}

bool component_accessible(const SourceFacts& selected, std::uint64_t line, const ScopeFacts& record, const Known& type,
                          std::string_view component, LookupMemo* memo) {
    // A walk record made for this call alone: what it learns about reads is not kept.
    ComponentWalk walk{memo, line};
    return component_accessible_at(selected, line, record, type, component, walk);
}

// ---- Component walks ----

namespace {

void add_member_names(NameSet& names, const QualifiedNameTable& table) {
    // Keeps the member half of each (type, member) pair; type names are not collected.
    for (const auto& [pair, state] : table) names.insert(pair.second);
}

void add_member_names(NameSet& names, const TypeMemberFacts& members) {
    for (const auto& [pair, type] : members.component_types) names.insert(pair.second);
    for (const NamePair& pair : members.component_type_guard) names.insert(pair.second);
}

void add_member_names(NameSet& names, const ScopeFacts& record) {
    add_member_names(names, *record.tables->component_spellings);
    add_member_names(names, *record.tables->binding_spellings);
    add_member_names(names, *record.tables->generic_spellings);
    add_member_names(names, *record.tables->type_members);
}

void add_member_names(NameSet& names, const SourceFacts& facts) {
    add_member_names(names, facts.names.component_spellings);
    add_member_names(names, facts.names.binding_spellings);
    add_member_names(names, facts.names.generic_spellings);
    add_member_names(names, facts.type_members);
    for (const auto& [key, record] : facts.scopes) add_member_names(names, record);
    for (const ScopeFacts& record : facts.included_scopes) add_member_names(names, record);
}

}  // namespace

// Collects every member name from the project's own tables and from each module and submodule
// record, for may_name_member to test against.
NameSet project_member_names(const ProjectContext& context) {
    NameSet names;
    add_member_names(names, context.names.component_spellings);
    add_member_names(names, context.names.binding_spellings);
    add_member_names(names, context.names.generic_spellings);
    add_member_names(names, context.type_members);
    for (const auto& [module, records] : context.modules) {
        for (const ScopeFacts& record : records) add_member_names(names, record);
    }
    for (const auto& [submodule, records] : context.submodules) {
        for (const ScopeFacts& record : records) add_member_names(names, record);
    }
    return names;
}

bool may_name_member(LookupMemo* memo, const ProjectContext& context, std::string_view folded) {
    // Without a memo made for this context and a text, nothing can be ruled out.
    if (memo == nullptr || memo->context != &context || memo->facts == nullptr) return true;
    // Built once per memo through project_table and shared by later calls.
    const NameSet& project_names = project_table(
        *memo, &ProjectTables::member_names, [](const LookupMemo& own) { return project_member_names(*own.context); });
    // The text's own names, from both its facts and the project's facts for it, built on first use
    // and kept in the memo.
    if (!memo->text_member_names) {
        NameSet names;
        add_member_names(names, *memo->facts);
        add_member_names(names, project_facts_for(context, *memo->facts, memo));
        memo->text_member_names = std::move(names);
    }
    const std::string key(folded);
    return project_names.contains(key) || memo->text_member_names->contains(key);
}

ScopeRecords defining_records(const ProjectContext& context, const SourceFacts& selected,
                                             const Known& type, ComponentWalk& walk) {
    // A local origin makes the answer depend on this text, which decides where
    // remember_component_walk may keep it.
    if (std::holds_alternative<LocalScopeOrigin>(type.origin)) walk.read_text = true;
    const ScopeRecords records = type_definition_records(context, selected, type);
    // More than one defining record means answers from several branches are merged, so the path is
    // no longer simple.
    if (records.size() > 1) {
        walk.branched = true;
        walk.path_simple = false;
    }
    return records;
}

std::optional<Known> type_from_origin(const ProjectContext& context, const SourceFacts& selected,
                                      const SpellingOrigin& origin, std::string_view type_name, LookupBudget& budget,
                                      ComponentWalk& walk) {
    // As in defining_records, a local origin ties the answer to this text.
    if (std::holds_alternative<LocalScopeOrigin>(origin)) walk.read_text = true;
    return resolve_type_from_origin(context, selected, origin, type_name, budget, walk.memo);
}

namespace {

// The key of the scope record whose owner chain decides what the line may
// see; a line no record holds has a key no record has.
std::uint64_t line_scope_key(const SourceFacts& selected, std::uint64_t line, LookupMemo* memo) {
    const ScopeFacts* scope = innermost_scope_facts(selected, line, memo);
    // UINT64_MAX when no record holds the line.
    return scope == nullptr ? UINT64_MAX : scope->scope_index;
}

}  // namespace

bool component_accessible_at(const SourceFacts& selected, std::uint64_t line, const ScopeFacts& record,
                             const Known& type, std::string_view component, ComponentWalk& walk) {
    // Without access rules for this type in the record, every component is accessible.
    if (record.tables->type_access->empty()) return true;
    const auto entry = record.tables->type_access->find(type.spelling);
    if (entry == record.tables->type_access->end()) return true;
    const TypeAccess& access = entry->second;
    const std::optional<Access> listed = access_of_name(access.access, component);
    // A component listed private, or unlisted under a private default, is restricted; a listed
    // public component is not.
    const bool restricted = listed ? *listed == Access::Private : access.default_private;
    // Restrictions are not checked for types declared in a local scope.
    if (!restricted || std::holds_alternative<LocalScopeOrigin>(type.origin)) return true;
    // The answer now depends on the text and on where the line lies in it, so the memo entry will
    // be keyed by the line's scope.
    walk.read_text = true;
    walk.read_line = true;
    return line_lies_in_defining_unit(selected, line, type.origin, walk.memo);
}

std::optional<ComponentAnswer> take_component_walk(ComponentWalk& walk, ComponentWalkKind kind, const Known& type,
                                                   std::string_view component, const SourceFacts& selected,
                                                   LookupBudget& budget) {
    LookupMemo& memo = *walk.memo;
    ComponentMemoProbe probe{kind, type, component, std::nullopt};
    const ComponentMemoEntry* entry = nullptr;
    // Entries that read nothing of the text are kept project-wide and tried first.
    if (const auto found = memo.components.find(probe); found != memo.components.end()) entry = &found->second;
    // Text-dependent entries are tried only when the memo belongs to these facts: first one that
    // read no line, then one keyed by the line's scope.
    if (entry == nullptr && memo.selected == &selected && !memo.text_components.empty()) {
        if (const auto found = memo.text_components.find(probe); found != memo.text_components.end()) {
            entry = &found->second;
        } else {
            probe.line_scope = line_scope_key(selected, walk.line, walk.memo);
            if (const auto at_line = memo.text_components.find(probe); at_line != memo.text_components.end()) {
                entry = &at_line->second;
            }
        }
    }
    // An entry that ran out of steps at a cost below what is left now is not reused, since a fresh
    // walk might finish. Example: exhausted at cost 30 with 50 left reruns; with 20 left the
    // remembered exhaustion applies.
    if (entry == nullptr || (entry->exhausts && entry->cost < budget.remaining)) return std::nullopt;
    // The remembered walk's reads carry over, so an enclosing walk is remembered under the same
    // keys it would get had this one run.
    walk.read_text = walk.read_text || entry->read_text;
    walk.read_line = walk.read_line || entry->read_line;
    // An exhausted entry, or one costing more than is left, empties the budget.
    if (entry->exhausts || entry->cost > budget.remaining) {
        budget.remaining = 0;
        budget.exhausted = true;
    } else {
        budget.remaining -= entry->cost;
    }
    return entry->answer;
}

void remember_component_walk(const ComponentWalk& walk, ComponentWalkKind kind, const Known& type,
                             std::string_view component, const SourceFacts& selected, std::uint64_t cost,
                             ComponentAnswer answer, bool exhausts) {
    LookupMemo& memo = *walk.memo;
    // Keys start without a line scope; one is added below only for walks that read the line.
    ComponentMemoKey key{kind, type, std::string(component), std::nullopt};
    ComponentMemoEntry entry{cost, std::move(answer), exhausts, walk.read_text, walk.read_line};
    // A walk that ran out of steps gives way to one that did not, or that ran out later.
    const auto keep = [&](auto& table) {
        auto [found, inserted] = table.try_emplace(std::move(key), std::move(entry));
        // Example: a kept entry exhausted at cost 20 is replaced by one exhausted at 35 or by any
        // that finished; a kept entry that finished is never replaced.
        if (!inserted && found->second.exhausts && (!exhausts || cost > found->second.cost)) {
            found->second = std::move(entry);
        }
    };
    // A walk that read nothing of the text or line goes to the project-wide table, shared across
    // texts.
    if (!walk.read_text && !walk.read_line) {
        keep(memo.components);
        return;
    }
    // Text-dependent walks are kept only in the memo of the text they read.
    if (memo.selected != &selected) return;
    // A walk that read the line is keyed by the line's scope as well.
    if (walk.read_line) key.line_scope = line_scope_key(selected, walk.line, walk.memo);
    keep(memo.text_components);
}

}  // namespace kelvarine

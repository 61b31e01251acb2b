/*
 * Finds the case a member name after `%` should take: it works out the type of the designator's
 * base, then looks the component up along that type's chain of parent types. Chain walks go
 * through walk_parent_chain, which stops on a repeated type and can remember answers for each
 * (type, name) in the LookupMemo. For the project's tables alone, fill_type_spans numbers the
 * parent tree so that build_stops and stop_answer can answer a walk by interval search instead of
 * stepping. A walk that also reads the text's tables jumps to that search once
 * chain_leaves_text_alone shows they cannot affect the rest. resolve_member_case ties it together
 * through member_base_path, designator_type_name and local_member_spelling.
 */
#include "transform/passes/case_pass/members.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/ascii.hpp"
#include "classify/words.hpp"

namespace kelvarine {
namespace {

bool is_text(const LineToken& token, std::string_view text) { return token.text == text; }

bool is_word(const LineToken& token) { return token.kind == TokenKind::Word; }

// The empty check skips building the two key strings for a table with no entries; the lookups
// below do the same.
bool pair_guarded(const PairGuardSet& guard, std::string_view first, std::string_view second) {
    return !guard.empty() && guard.contains(NamePair{std::string(first), std::string(second)});
}

std::optional<std::string> pair_target(const PairTargetMap& map, std::string_view first, std::string_view second) {
    if (map.empty()) return std::nullopt;
    const auto found = map.find(NamePair{std::string(first), std::string(second)});
    if (found == map.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> target_of(const TargetMap& map, std::string_view key) {
    if (map.empty()) return std::nullopt;
    const auto found = map.find(std::string(key));
    if (found == map.end()) return std::nullopt;
    return found->second;
}

bool guarded(const GuardSet& guard, std::string_view key) {
    return !guard.empty() && guard.contains(std::string(key));
}

// The position of the `(` matching the `)` at `close`: none when the scan
// runs out of tokens first.
std::optional<std::size_t> matching_open_paren(std::span<const LineToken> tokens, std::size_t close) {
    // The `)` at close counts as one open level. For `a ( b ( c ) )` with close at 6, the count
    // reaches zero at the `(` at 1.
    std::size_t open_count = 1;
    std::size_t position = close;
    while (position > 0) {
        --position;
        if (is_text(tokens[position], ")")) {
            ++open_count;
        } else if (is_text(tokens[position], "(") && --open_count == 0) {
            return position;
        }
    }
    return std::nullopt;
}

// The parent type the walk of the local route moves to from `type`: the
// text's facts first, then the project's; a guarded key stops the walk.
std::optional<std::string> next_parent_type(std::string_view type, const TypeMemberFacts& text_members,
                                            const TypeMemberFacts& project_members) {
    // The text's guard is checked before the project's target, so the text can cut a chain that
    // the project's tables would continue.
    if (guarded(text_members.parent_type_guard, type)) return std::nullopt;
    if (std::optional<std::string> parent = target_of(text_members.parent_types, type)) return parent;
    if (guarded(project_members.parent_type_guard, type)) return std::nullopt;
    return target_of(project_members.parent_types, type);
}

// Copies a spelling view into an owned string, keeping none as none.
std::optional<std::string> owned(std::optional<std::string_view> spelling) {
    if (!spelling) return std::nullopt;
    return std::string(*spelling);
}

// ---- Walks along chains of parent types ----

// What one step of a walk along parent types says: the walk ends here with
// an answer, or goes on to the next type (or ends without one when none).
struct ChainStep {
    // When ends is false and next is empty, the walk also ends, with no answer.
    bool ends = false;
    std::optional<std::string> answer;  // when it ends
    std::optional<std::string> next;    // when it goes on
};

// The first answer along the chain of parent types from the folded `start`;
// a type met again ends the walk without one. Every type the walk passes has
// that same answer from there on, so `remembered` (when given) keeps it for
// each and ends a later walk at any of them; `rest(type)` may give the rest
// of the walk from a type at once.
template <class Step, class Rest>
std::optional<std::string> walk_parent_chain(std::string start, std::string_view name, ChainAnswers* remembered,
                                             Step step, Rest rest) {
    // visited stops the loop on a type met twice, leaving answer empty. passed holds only types
    // whose step ran, not a type answered from memory or by the shortcut.
    std::unordered_set<std::string> visited;
    std::vector<std::string> passed;
    std::optional<std::string> current = std::move(start);
    std::optional<std::string> answer;
    while (current && visited.insert(*current).second) {
        if (remembered != nullptr) {
            // A type remembered for this name ends the walk with the stored answer, which may
            // itself be empty.
            const auto found = remembered->find(NamePair{*current, std::string(name)});
            if (found != remembered->end()) {
                answer = found->second;
                break;
            }
        }
        // The outer optional says whether the shortcut answered; the inner one is that answer,
        // possibly none.
        if (std::optional<std::optional<std::string>> shortcut = rest(*current)) {
            answer = std::move(*shortcut);
            break;
        }
        ChainStep taken = step(*current);
        passed.push_back(std::move(*current));
        if (taken.ends) {
            answer = std::move(taken.answer);
            break;
        }
        current = std::move(taken.next);
    }
    if (remembered != nullptr) {
        // Every stepped type records the final answer, including the empty one left by a cycle, so
        // a later walk from any of them stops at once.
        for (std::string& type : passed) remembered->insert_or_assign(NamePair{std::move(type), std::string(name)}, answer);
    }
    return answer;
}

// A shortcut that never answers, for walks run without memory.
std::optional<std::optional<std::string>> no_shortcut(const std::string&) { return std::nullopt; }

// The memo's chain answers for the text when it describes this context and
// this text; none otherwise.
ChainAnswers* text_answers(LookupMemo* memo, const ProjectContext& context, const SourceFacts& text,
                           ChainAnswers LookupMemo::*table) {
    // Compared by address: the memo's tables serve only the very context and facts objects it was
    // built for.
    if (memo == nullptr || memo->context != &context || memo->facts != &text) return nullptr;
    return &(memo->*table);
}

// The spans of the types of the project's parent tables: a type's chain of
// parents passes through exactly those types whose span holds its own.
std::unordered_map<std::string, TypeSpan> fill_type_spans(const LookupMemo& memo) {
    const TypeMemberFacts& members = memo.context->type_members;
    // Each type's parent as the project's tables give it; a guarded type has none.
    std::unordered_map<std::string, std::optional<std::string>> parent;
    for (const auto& [type, target] : members.parent_types) {
        // A guarded type keeps its entry but loses its parent, as in project_parent.
        parent.emplace(type, members.parent_type_guard.contains(type) ? std::nullopt : std::optional(target));
    }
    // try_emplace leaves existing entries alone, so guarded types without a target, and then
    // targets that never appear as a child, enter as roots.
    for (const std::string& type : members.parent_type_guard) parent.try_emplace(type, std::nullopt);
    for (const auto& [type, target] : members.parent_types) parent.try_emplace(target, std::nullopt);
    std::unordered_map<std::string, TypeSpan> spans;
    // Which chains meet a cycle: follow each chain until a type already judged.
    enum class Mark : std::uint8_t { Open, Clear, Cycle };
    // marks and path hold views of the strings stored in parent, which is not modified after this
    // point.
    std::unordered_map<std::string_view, Mark> marks;
    std::vector<std::string_view> path;
    for (const auto& [type, up] : parent) {
        if (marks.contains(type)) continue;
        path.clear();
        std::optional<std::string_view> at = std::string_view(type);
        Mark ending = Mark::Clear;
        while (at) {
            const auto marked = marks.find(*at);
            if (marked != marks.end()) {
                // Reaching an Open type means the walk came back onto its own path. Reaching a
                // judged type takes its verdict, so a chain that runs into a cycle is marked Cycle
                // too.
                ending = marked->second == Mark::Open ? Mark::Cycle : marked->second;
                break;
            }
            marks.emplace(*at, Mark::Open);
            path.push_back(*at);
            const std::optional<std::string>& next = parent.at(std::string(*at));
            at = next ? std::optional<std::string_view>(*next) : std::nullopt;
        }
        // Every type on the path gets the verdict found at its end.
        for (std::string_view passed : path) marks[passed] = ending;
    }
    // Enter and leave numbers from a walk down the children of every root.
    std::unordered_map<std::string_view, std::vector<std::string_view>> children;
    std::vector<std::string_view> roots;
    for (const auto& [type, up] : parent) {
        // Cycle types get a span flagged on_cycle and stay out of the tree, so their walks are
        // never answered from spans.
        if (marks.at(type) == Mark::Cycle) {
            spans.emplace(type, TypeSpan{0, 0, true});
            continue;
        }
        if (up) {
            children[*up].push_back(type);
        } else {
            roots.push_back(type);
        }
    }
    // Iterative depth-first walk. enter takes the clock and advances it; leave reads it after all
    // descendants have entered, so [enter, leave) holds exactly the type's and its descendants'
    // enter numbers. For root A with children B and D, D pops first: A [0,3), D [1,2), B [2,3).
    std::uint64_t clock = 0;
    std::vector<std::pair<std::string_view, bool>> todo;  // type, left
    for (std::string_view root : roots) {
        todo.emplace_back(root, false);
        while (!todo.empty()) {
            const auto [type, leaving] = todo.back();
            todo.pop_back();
            if (leaving) {
                spans.at(std::string(type)).leave = clock;
                continue;
            }
            spans.emplace(std::string(type), TypeSpan{clock++, 0, false});
            // The leave marker is pushed beneath the children, so it pops after all of them.
            todo.emplace_back(type, true);
            const auto below = children.find(type);
            if (below == children.end()) continue;
            for (std::string_view child : below->second) todo.emplace_back(child, false);
        }
    }
    return spans;
}

const std::unordered_map<std::string, TypeSpan>& type_spans_of(LookupMemo& memo) {
    // Spans come from project_table's type_spans entry, with fill_type_spans as its filler.
    return project_table(memo, &ProjectTables::type_spans, fill_type_spans);
}

// The stops of one kind of walk through the project's tables, from the
// pairs `each(emit)` passes to `emit(pair, answer)` in the order the walk's
// step tries them; a pair given twice keeps its first answer. Types without
// a span, or whose chain meets a cycle, have no stops: their walks run.
template <class Each>
ChainStops build_stops(LookupMemo& memo, Each each) {
    const std::unordered_map<std::string, TypeSpan>& spans = type_spans_of(memo);
    ChainStops stops;
    // A pair whose type has no span, or lies on a cycle, adds no stop, so stop_answer refuses it
    // and the walk runs.
    each([&](const NamePair& pair, std::optional<std::string> answer) {
        const auto span = spans.find(pair.first);
        if (span == spans.end() || span->second.on_cycle) return;
        stops[pair.second].push_back(
            ChainStop{span->second.enter, span->second.leave, ChainStop::no_stop, std::move(answer)});
    });
    for (auto& [name, list] : stops) {
        // stable_sort keeps emit order among equal enter numbers and unique keeps the first of
        // them; this is how a pair given twice keeps its first answer.
        std::stable_sort(list.begin(), list.end(),
                         [](const ChainStop& a, const ChainStop& b) { return a.enter < b.enter; });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const ChainStop& a, const ChainStop& b) { return a.enter == b.enter; }),
                   list.end());
        // Spans nest or are disjoint, so a stack of open stops gives each stop the nearest earlier
        // stop whose span holds it; stops that no longer hold the current enter are popped.
        std::vector<std::size_t> open;  // the stops whose spans hold the one at hand, outermost first
        for (std::size_t i = 0; i < list.size(); ++i) {
            while (!open.empty() && list[open.back()].leave <= list[i].enter) open.pop_back();
            list[i].up = open.empty() ? ChainStop::no_stop : open.back();
            open.push_back(i);
        }
    }
    return stops;
}

// The answer of the walk from `start` for `name` (both folded) as the stops
// give it; none when `start` has no span or its chain meets a cycle.
std::optional<std::optional<std::string>> stop_answer(LookupMemo& memo, const ChainStops& stops,
                                                      const std::string& start, std::string_view name) {
    const std::unordered_map<std::string, TypeSpan>& spans = type_spans_of(memo);
    const auto span = spans.find(start);
    // No span or a cycle gives the outer none. A name with no stops at all gives an empty answer,
    // as the walk would meet no entry.
    if (span == spans.end() || span->second.on_cycle) return std::nullopt;
    const auto found = stops.find(std::string(name));
    if (found == stops.end()) return std::optional<std::string>{};
    const std::vector<ChainStop>& list = found->second;
    const std::uint64_t at = span->second.enter;
    // Starts at the last stop entered at or before the start type, then climbs up to a stop whose
    // span holds it: the nearest ancestor-or-self with an entry, the one the walk meets first.
    // With stops at A [0,3) and D [1,2) and start B at 2, the search lands on D, whose leave 2 is
    // not past 2, and climbs to A.
    const auto after = std::upper_bound(list.begin(), list.end(), at,
                                        [](std::uint64_t enter, const ChainStop& stop) { return enter < stop.enter; });
    std::size_t index = after == list.begin() ? ChainStop::no_stop : static_cast<std::size_t>(after - list.begin()) - 1;
    while (index != ChainStop::no_stop && list[index].leave <= at) index = list[index].up;
    if (index == ChainStop::no_stop) return std::optional<std::string>{};
    return std::optional<std::optional<std::string>>(std::in_place, list[index].answer);
}

// The stops of the walks through the project's component, binding and
// component type tables.
ChainStops component_spelling_stops(LookupMemo& memo) {
    const ProjectContext& context = *memo.context;
    return build_stops(memo, [&](const auto& emit) {
        // Every component pair emits a stop, with an empty answer for an unknown spelling, since
        // such an entry still ends the walk.
        for (const auto& [pair, state] : context.names.component_spellings) emit(pair, owned(known_spelling_of(state)));
    });
}

ChainStops binding_spelling_stops(LookupMemo& memo) {
    const ProjectContext& context = *memo.context;
    return build_stops(memo, [&](const auto& emit) {
        // Bindings are emitted before generic bindings, and only with known spellings, because the
        // walk's step tries them in that order and steps past an entry without a spelling.
        for (const QualifiedNameTable* table : {&context.names.binding_spellings, &context.names.generic_spellings}) {
            for (const auto& [pair, state] : *table) {
                const std::optional<std::string_view> spelling = known_spelling_of(state);
                if (spelling) emit(pair, std::string(*spelling));
            }
        }
    });
}

ChainStops component_type_stops(LookupMemo& memo) {
    const TypeMemberFacts& members = memo.context->type_members;
    return build_stops(memo, [&](const auto& emit) {
        // Guards come first, so a pair that is both guarded and targeted gets the guard's empty
        // answer, as in the walk's step.
        for (const NamePair& pair : members.component_type_guard) emit(pair, std::nullopt);
        for (const auto& [pair, target] : members.component_types) emit(pair, target);
    });
}

// A walk through the project's tables alone: answered by the stops of
// `table` (built by `fill` on first use) when the memo describes this
// context and the stops can answer it, walked by `step` otherwise.
template <class Fill, class Step>
std::optional<std::string> project_chain_walk(LookupMemo* memo, const ProjectContext& context,
                                              std::optional<ChainStops> ProjectTables::*table, Fill fill,
                                              std::string start, std::string_view name, Step step) {
    // Stops are used only when the memo was built for this context; otherwise, or when stop_answer
    // cannot answer, the chain is stepped without memory.
    if (memo != nullptr && memo->context == &context) {
        const ChainStops& stops = project_table(*memo, table, fill);
        if (std::optional<std::optional<std::string>> answer = stop_answer(*memo, stops, start, name)) {
            return std::move(*answer);
        }
    }
    return walk_parent_chain(std::move(start), name, nullptr, step, no_shortcut);
}

// The types the text's own member tables name, and the spans of the types
// whose parent chains in the project's tables pass through one of them.
void note_mentioned_types(LookupMemo& memo, const SourceFacts& text) {
    // Computed once per memo. mentioned_spans becomes the sorted, merged union of the spans of the
    // mentioned types.
    if (memo.mentioned_types) return;
    NameSet mentioned;
    for (const auto& [pair, state] : text.names.component_spellings) mentioned.insert(pair.first);
    for (const auto& [pair, state] : text.names.binding_spellings) mentioned.insert(pair.first);
    for (const auto& [type, target] : text.type_members.parent_types) mentioned.insert(type);
    for (const std::string& type : text.type_members.parent_type_guard) mentioned.insert(type);
    const std::unordered_map<std::string, TypeSpan>& spans = type_spans_of(memo);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const std::string& type : mentioned) {
        const auto span = spans.find(type);
        if (span != spans.end() && !span->second.on_cycle) ranges.emplace_back(span->second.enter, span->second.leave);
    }
    std::sort(ranges.begin(), ranges.end());
    for (const auto& range : ranges) {
        // Because spans nest or are disjoint, merging overlaps keeps only the outermost span of
        // each group.
        if (!memo.mentioned_spans.empty() && range.first < memo.mentioned_spans.back().second) {
            memo.mentioned_spans.back().second = std::max(memo.mentioned_spans.back().second, range.second);
        } else {
            memo.mentioned_spans.push_back(range);
        }
    }
    memo.mentioned_types = std::move(mentioned);
}

// Whether the walk from the type along the project's parent chain meets no
// type the text's own tables name, so that it runs through the project's
// tables alone.
bool chain_leaves_text_alone(LookupMemo& memo, const SourceFacts& text, const std::string& type) {
    note_mentioned_types(memo, text);
    // A type the text names itself may have text entries, so its walk does not count as leaving
    // the text alone.
    if (memo.mentioned_types->contains(type)) return false;
    const std::unordered_map<std::string, TypeSpan>& spans = type_spans_of(memo);
    const auto span = spans.find(type);
    if (span == spans.end()) return true;  // no parent in the project's tables
    // A type on a cycle has no span to test, so its walk must run.
    if (span->second.on_cycle) return false;
    const std::uint64_t at = span->second.enter;
    // Finds the last merged span starting at or before the type's enter number. If that span still
    // holds it, some mentioned type is an ancestor, and the text's tables may change the walk.
    const auto after = std::upper_bound(memo.mentioned_spans.begin(), memo.mentioned_spans.end(),
                                        std::pair{at, UINT64_MAX});
    return after == memo.mentioned_spans.begin() || std::prev(after)->second <= at;
}

// Like next_parent_type, but with one table set only: a guarded type has no parent.
std::optional<std::string> project_parent(const TypeMemberFacts& members, std::string_view type) {
    if (guarded(members.parent_type_guard, type)) return std::nullopt;
    return target_of(members.parent_types, type);
}

// The component's spelling in the project's component tables alone.
std::optional<std::string> project_component_spelling(const std::string& type, std::string_view component,
                                                      const ProjectContext& context, LookupMemo* memo) {
    return project_chain_walk(
        memo, context, &ProjectTables::component_spellings, component_spelling_stops, type, component,
        [&](const std::string& current) {
            if (qualified_contains(context.names.component_spellings, current, component)) {
                return ChainStep{true, owned(qualified_get(context.names.component_spellings, current, component)), {}};
            }
            return ChainStep{false, {}, project_parent(context.type_members, current)};
        });
}

// The component's spelling in the type or its parents, from the text's and
// the project's component tables; the first table holding the pair ends the
// walk, with its spelling when it has one.
std::optional<std::string> local_component_spelling(std::string_view type, std::string_view component,
                                                    const SourceFacts& text, const ProjectContext& context,
                                                    LookupMemo* memo) {
    // Memory is used only when the memo was built for this context and this text.
    ChainAnswers* remembered = text_answers(memo, context, text, &LookupMemo::text_component_spellings);
    return walk_parent_chain(
        std::string(type), component, remembered,
        [&](const std::string& current) {
            // At every type the text's entry for the pair is tried before the project's, so the
            // text's tables win type by type.
            if (qualified_contains(text.names.component_spellings, current, component)) {
                return ChainStep{true, owned(qualified_get(text.names.component_spellings, current, component)), {}};
            }
            if (qualified_contains(context.names.component_spellings, current, component)) {
                return ChainStep{true, owned(qualified_get(context.names.component_spellings, current, component)), {}};
            }
            return ChainStep{false, {}, next_parent_type(current, text.type_members, context.type_members)};
        },
        [&](const std::string& current) -> std::optional<std::optional<std::string>> {
            // The shortcut needs a memo, which a set remembered implies, and a chain with no type
            // the text names; its answer then comes from the project's stops.
            if (remembered == nullptr || !chain_leaves_text_alone(*memo, text, current)) return std::nullopt;
            return project_component_spelling(current, component, context, memo);
        });
}

// The binding's spelling in the project's tables alone.
std::optional<std::string> project_binding_spelling(const std::string& type, std::string_view component,
                                                    const ProjectContext& context, LookupMemo* memo) {
    return project_chain_walk(
        memo, context, &ProjectTables::binding_spellings, binding_spelling_stops, type, component,
        [&](const std::string& current) {
            // Bindings before generic bindings; an entry without a known spelling does not end the
            // walk.
            if (std::optional<std::string_view> spelling =
                    qualified_get(context.names.binding_spellings, current, component)) {
                return ChainStep{true, std::string(*spelling), {}};
            }
            if (std::optional<std::string_view> spelling =
                    qualified_get(context.names.generic_spellings, current, component)) {
                return ChainStep{true, std::string(*spelling), {}};
            }
            return ChainStep{false, {}, project_parent(context.type_members, current)};
        });
}

// The binding's (or generic binding's) spelling in the type or its parents.
std::optional<std::string> local_binding_spelling(std::string_view type, std::string_view component,
                                                  const SourceFacts& text, const ProjectContext& context,
                                                  LookupMemo* memo) {
    ChainAnswers* remembered = text_answers(memo, context, text, &LookupMemo::text_binding_spellings);
    return walk_parent_chain(
        std::string(type), component, remembered,
        [&](const std::string& current) {
            // A pair the text holds hides the project's binding for it, even when the text's
            // spelling is unknown; the project's generic bindings are still tried.
            const QualifiedNameTable& bindings = qualified_contains(text.names.binding_spellings, current, component)
                                                     ? text.names.binding_spellings
                                                     : context.names.binding_spellings;
            if (std::optional<std::string_view> spelling = qualified_get(bindings, current, component)) {
                return ChainStep{true, std::string(*spelling), {}};
            }
            if (std::optional<std::string_view> spelling =
                    qualified_get(context.names.generic_spellings, current, component)) {
                return ChainStep{true, std::string(*spelling), {}};
            }
            return ChainStep{false, {}, next_parent_type(current, text.type_members, context.type_members)};
        },
        [&](const std::string& current) -> std::optional<std::optional<std::string>> {
            if (remembered == nullptr || !chain_leaves_text_alone(*memo, text, current)) return std::nullopt;
            return project_binding_spelling(current, component, context, memo);
        });
}

// The local route's answer for component `component` (folded) of `type`.
std::optional<std::string> local_member_spelling(std::string_view type, std::string_view component,
                                                 const SourceFacts& text, const ProjectContext& context,
                                                 LookupMemo* memo) {
    // may_name_member can reject a component before any walk runs.
    if (!may_name_member(memo, context, component)) return std::nullopt;
    if (std::optional<std::string> spelling = local_component_spelling(type, component, text, context, memo)) {
        return spelling;
    }
    // When no component spelling is found, a name in the text's generic_names gets none rather
    // than a binding's spelling.
    if (set_contains_lowercase(text.names.generic_names, component)) return std::nullopt;
    return local_binding_spelling(type, component, text, context, memo);
}

// The table of a record that declares (type, component), in the order
// components, bindings, generic bindings; none when none does.
const QualifiedNameTable* declaring_table(const ScopeFacts& record, std::string_view type,
                                          std::string_view component) {
    // The order decides which table answers when a record holds the pair in more than one.
    const ScopeTables& tables = *record.tables;
    for (const QualifiedNameTable* table :
         {&*tables.component_spellings, &*tables.binding_spellings, &*tables.generic_spellings}) {
        if (qualified_contains(*table, type, component)) return table;
    }
    return nullptr;
}

std::optional<std::string> component_spelling_in(const ProjectContext& context, const SourceFacts& selected,
                                                 const Known& type, std::string_view component, VisitedTypes& visited,
                                                 LookupBudget& budget, ComponentWalk& walk);

SpellingCandidate component_spelling_in_record(const ProjectContext& context, const SourceFacts& selected,
                                               const Known& type, std::string_view component,
                                               const ScopeFacts& record, VisitedTypes& visited, LookupBudget& budget,
                                               ComponentWalk& walk) {
    // Each record costs one step of the budget; an exhausted budget gives Unset.
    if (!spend_step(budget)) return Unset{};
    if (const QualifiedNameTable* table = declaring_table(record, type.spelling, component)) {
        // A declared component that component_accessible_at rejects gives Unset, and the parent is
        // then not searched.
        if (!component_accessible_at(selected, walk.line, record, type, component, walk)) return Unset{};
        const std::optional<std::string_view> spelling = qualified_get(*table, type.spelling, component);
        if (!spelling) return Unset{};
        return KnownSpelling{std::string(*spelling)};
    }
    const TypeMemberFacts& members = *record.tables->type_members;
    if (guarded(members.parent_type_guard, type.spelling)) return Unset{};
    const std::optional<std::string> parent_name = target_of(members.parent_types, type.spelling);
    if (!parent_name) return Unset{};
    // The parent's name is resolved to a Known type from the child's origin before recursing.
    const std::optional<Known> parent = type_from_origin(context, selected, type.origin, *parent_name, budget, walk);
    if (!parent) return Unset{};
    std::optional<std::string> found = component_spelling_in(context, selected, *parent, component, visited, budget,
                                                             walk);
    if (!found) return Unset{};
    return KnownSpelling{std::move(*found)};
}

std::optional<std::string> component_spelling_in(const ProjectContext& context, const SourceFacts& selected,
                                                 const Known& type, std::string_view component, VisitedTypes& visited,
                                                 LookupBudget& budget, ComponentWalk& walk) {
    return component_walk<std::optional<std::string>>(
        walk, ComponentWalkKind::Spelling, type, component, selected, budget, [&]() -> std::optional<std::string> {
            // When visit_type reports the type, walk.branched is set and this branch gives none.
            if (visit_type(visited, type)) {
                walk.branched = true;
                return std::nullopt;
            }
            const ScopeRecords records = defining_records(context, selected, type, walk);
            if (records.empty()) return std::nullopt;
            // Candidates from every defining record are merged by merge_spelling_candidate; only a
            // KnownSpelling result yields a spelling.
            SpellingCandidate merged = Unset{};
            for (const ScopeFacts& record : records) {
                merge_spelling_candidate(merged, component_spelling_in_record(context, selected, type, component,
                                                                              record, visited, budget, walk));
            }
            if (auto* known = std::get_if<KnownSpelling>(&merged)) return std::move(known->spelling);
            return std::nullopt;
        });
}

}  // namespace

// Collects the names before the `%` at index, left to right, skipping a parenthesized subscript
// after each name; the component at index itself is not included. For `x % y ( 2 ) % z` with index
// at z, the result is x, y.
std::optional<std::vector<std::string>> member_base_path(std::span<const LineToken> tokens, std::size_t index) {
    // The token at index must follow a `%` that has at least one token before it.
    if (index < 2 || index >= tokens.size() || !is_text(tokens[index - 1], "%")) return std::nullopt;
    std::vector<std::string> names;
    std::size_t k = index - 2;
    while (true) {
        std::size_t name_position = k;
        if (is_text(tokens[k], ")")) {
            const std::optional<std::size_t> open = matching_open_paren(tokens, k);
            // A `(` at position 0 has no name before it. A `)` without a match sends the name
            // check to token 0.
            if (open && *open == 0) return std::nullopt;
            name_position = open ? *open - 1 : 0;
        }
        if (!is_word(tokens[name_position])) return std::nullopt;
        names.emplace_back(tokens[name_position].text);
        // Stops at the first name not preceded by `%`.
        if (name_position < 2 || !is_text(tokens[name_position - 1], "%")) break;
        k = name_position - 2;
    }
    std::reverse(names.begin(), names.end());
    return names;
}

namespace {

// The walk of `component_type`, remembered by the memo when `members` are
// its context's.
std::optional<std::string> member_component_type(const TypeMemberFacts& members, std::string_view type,
                                                 std::string_view component, LookupMemo* memo) {
    // The component is folded once; the type is folded when the walk starts.
    const std::string folded_component = fold_ascii(component);
    bool project = false;
    if (memo != nullptr && memo->context != nullptr) {
        // project is true only for the memo context's own tables, the one case where stops are
        // used.
        project = &members == &memo->context->type_members;
        const bool text = memo->facts != nullptr && &members == &memo->facts->type_members;
        // may_name_member gates only tables the memo describes, the context's or the text's.
        if ((project || text) && !may_name_member(memo, *memo->context, folded_component)) return std::nullopt;
    }
    const auto step = [&](const std::string& current) {
        // A guarded pair or a guarded parent ends the walk with none; a target ends it with that
        // type.
        if (pair_guarded(members.component_type_guard, current, folded_component)) return ChainStep{true, {}, {}};
        if (std::optional<std::string> found = pair_target(members.component_types, current, folded_component)) {
            return ChainStep{true, std::move(found), {}};
        }
        if (guarded(members.parent_type_guard, current)) return ChainStep{true, {}, {}};
        return ChainStep{false, {}, target_of(members.parent_types, current)};
    };
    // Tables of no memo, and the text's tables, are stepped without memory.
    if (!project) return walk_parent_chain(fold_ascii(type), folded_component, nullptr, step, no_shortcut);
    return project_chain_walk(memo, *memo->context, &ProjectTables::component_types, component_type_stops,
                              fold_ascii(type), folded_component, step);
}

}  // namespace

void fill_member_tables(LookupMemo& memo) {
    // Type spans are filled first; each stop builder reads spans through type_spans_of.
    memo.own.type_spans = fill_type_spans(memo);
    memo.own.component_spellings = component_spelling_stops(memo);
    memo.own.binding_spellings = binding_spelling_stops(memo);
    memo.own.component_types = component_type_stops(memo);
}

std::optional<std::string> component_type(const TypeMemberFacts& members, std::string_view type,
                                          std::string_view component) {
    // No memo is passed, so neither stops nor the may_name_member gate apply.
    return member_component_type(members, type, component, nullptr);
}

std::optional<std::string> follow_component_types(std::string_view type, std::span<const std::string> components,
                                                  const TypeMemberFacts& text_members,
                                                  const TypeMemberFacts& project_members, LookupMemo* memo) {
    // Each component maps the current type to that component's type, trying the text's tables
    // before the project's; a component that neither knows ends with none.
    std::string current(type);
    for (const std::string& component : components) {
        std::optional<std::string> next = member_component_type(text_members, current, component, memo);
        if (!next) next = member_component_type(project_members, current, component, memo);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return current;
}

std::optional<std::string> variable_type_in_members(const TypeMemberFacts& members,
                                                    std::optional<std::string_view> unit, std::string_view variable,
                                                    std::span<const std::string> components, LookupMemo* memo) {
    const std::string folded = fold_ascii(variable);
    std::optional<std::string> type;
    // With a unit, its own guards and types are checked first; a guard there ends the search even
    // when the unit-free tables have a type.
    if (unit) {
        const std::string folded_unit = fold_ascii(*unit);
        if (!members.unit_entity_guards.empty()) {
            const auto guards = members.unit_entity_guards.find(folded_unit);
            if (guards != members.unit_entity_guards.end() && guards->second.contains(folded)) return std::nullopt;
        }
        if (!members.unit_entity_types.empty()) {
            const auto types = members.unit_entity_types.find(folded_unit);
            if (types != members.unit_entity_types.end()) type = target_of(types->second, folded);
        }
    }
    // Without a unit entry, the unit-free tables decide, and a guard gives none.
    if (!type) {
        if (guarded(members.entity_type_guard, folded)) return std::nullopt;
        type = target_of(members.entity_types, folded);
        if (!type) return std::nullopt;
    }
    // Components are followed in these same tables only, unlike follow_component_types.
    for (const std::string& component : components) {
        type = member_component_type(members, *type, component, memo);
        if (!type) return std::nullopt;
    }
    return type;
}

bool is_unit_entity(const TypeMemberFacts& members, std::string_view name, LookupMemo* memo) {
    const std::string folded = fold_ascii(name);
    // For the memo's own text, every entity name of every unit, typed or guarded, is gathered once
    // into memo->unit_entities.
    if (memo != nullptr && memo->facts != nullptr && &members == &memo->facts->type_members) {
        if (!memo->unit_entities) {
            NameSet entities;
            for (const auto& [unit, types] : members.unit_entity_types) {
                for (const auto& [entity, type] : types) entities.insert(entity);
            }
            for (const auto& [unit, guards] : members.unit_entity_guards) entities.insert(guards.begin(), guards.end());
            memo->unit_entities = std::move(entities);
        }
        return memo->unit_entities->contains(folded);
    }
    for (const auto& [unit, types] : members.unit_entity_types) {
        if (types.contains(folded)) return true;
    }
    for (const auto& [unit, guards] : members.unit_entity_guards) {
        if (guards.contains(folded)) return true;
    }
    return false;
}

std::optional<std::string> variable_type_through_uses(const SourceFacts& text, const TypeMemberFacts& project_members,
                                                      std::string_view variable, LookupMemo* memo) {
    const std::string folded = fold_ascii(variable);
    std::optional<std::string> candidate;
    // consider returns false when a rename target gives a type other than one already found: USE
    // records that give the variable two types make it ambiguous, and the result is none.
    const auto consider = [&](const UseRecord& use) {
        for (const RenameTarget& target : use_rename_targets(use, folded)) {
            // A guarded module entity is skipped, not counted as a conflict.
            if (pair_guarded(project_members.module_entity_type_guard, use.module, target.remote)) continue;
            std::optional<std::string> type = pair_target(project_members.module_entity_types, use.module, target.remote);
            if (!type) continue;
            if (candidate && *candidate != *type) return false;
            candidate = std::move(type);
        }
        return true;
    };
    // With a memo for this text, the USE records of all scopes are listed once and reused.
    if (memo != nullptr && memo->facts == &text) {
        // A text of many scopes has few USE statements: they are listed once.
        if (!memo->text_uses) {
            std::vector<const UseRecord*> uses;
            for (const auto& [key, scope] : text.scopes) {
                for (const UseRecord& use : *scope.uses) uses.push_back(&use);
            }
            memo->text_uses = std::move(uses);
        }
        for (const UseRecord* use : *memo->text_uses) {
            if (!consider(*use)) return std::nullopt;
        }
        return candidate;
    }
    for (const auto& [key, scope] : text.scopes) {
        for (const UseRecord& use : *scope.uses) {
            if (!consider(use)) return std::nullopt;
        }
    }
    return candidate;
}

std::optional<std::string> designator_type_name(std::span<const std::string> path,
                                                const AssociationTables* associations,
                                                std::optional<std::string_view> procedure,
                                                const SourceFacts& text, const ProjectContext& context,
                                                LookupMemo* memo) {
    if (path.empty()) return std::nullopt;
    const std::string base = fold_ascii(path.front());
    const std::span<const std::string> rest = path.subspan(1);
    const TypeMemberFacts& text_members = text.type_members;
    const TypeMemberFacts& project_members = context.type_members;
    // Order of sources: association names, the text's members in the procedure's unit, the USE
    // records, then the project's members.
    if (associations != nullptr && associations->names.contains(base)) {
        const std::optional<std::string> bound = target_of(associations->types, base);
        // An association name with no bound type gives none rather than falling through.
        if (!bound) return std::nullopt;
        return follow_component_types(*bound, rest, text_members, project_members, memo);
    }
    if (std::optional<std::string> own = variable_type_in_members(text_members, procedure, base, {}, memo)) {
        return follow_component_types(*own, rest, text_members, project_members, memo);
    }
    // Outside a procedure, a name that some unit declares is not looked up any further.
    if (!procedure && is_unit_entity(text_members, base, memo)) return std::nullopt;
    if (std::optional<std::string> used = variable_type_through_uses(text, project_members, base, memo)) {
        return follow_component_types(*used, rest, text_members, project_members, memo);
    }
    // The project's members resolve the components in their own tables only.
    return variable_type_in_members(project_members, std::nullopt, base, rest, memo);
}

std::optional<Known> designator_resolution(std::span<const std::string> path, const AssociationTables* associations,
                                           std::uint64_t line, const ProjectContext& context, const SourceFacts& text,
                                           LookupMemo* memo) {
    if (path.empty()) return std::nullopt;
    std::optional<Known> current;
    const std::string base = fold_ascii(path.front());
    // An association's resolution takes precedence over resolve_variable_type.
    if (associations != nullptr && !associations->resolutions.empty()) {
        const auto bound = associations->resolutions.find(base);
        if (bound != associations->resolutions.end()) current = bound->second;
    }
    if (!current) current = resolve_variable_type(context, text, line, path.front(), memo);
    if (!current) return std::nullopt;
    const SourceFacts& selected = project_facts_for(context, text, memo);
    for (const std::string& component : path.subspan(1)) {
        // Each component gets a fresh visited set.
        VisitedTypes visited;
        current = resolve_component_type(context, selected, line, *current, component, visited, memo);
        if (!current) return std::nullopt;
    }
    return current;
}

bool qualified_contains(const QualifiedNameTable& table, std::string_view type, std::string_view name) {
    return !table.empty() && table.contains(NamePair{fold_ascii(type), fold_ascii(name)});
}

std::optional<std::string_view> qualified_get(const QualifiedNameTable& table, std::string_view type,
                                              std::string_view name) {
    if (table.empty()) return std::nullopt;
    const auto found = table.find(NamePair{fold_ascii(type), fold_ascii(name)});
    if (found == table.end()) return std::nullopt;
    return known_spelling_of(found->second);
}

std::optional<std::string> lookup_component_spelling(const ProjectContext& context, const SourceFacts& selected,
                                                     std::uint64_t line, const Known& type, std::string_view component,
                                                     VisitedTypes& visited, LookupMemo* memo) {
    // may_name_member rejects before any budget is spent.
    if (!may_name_member(memo, context, fold_ascii(component))) return std::nullopt;
    LookupBudget budget = lookup_budget(context);
    ComponentWalk walk{memo, line};
    // path_simple is set when the caller's visited set is still empty.
    walk.path_simple = visited.empty();
    std::optional<std::string> found =
        component_spelling_in(context, selected, type, fold_ascii(component), visited, budget, walk);
    // A walk cut short by the budget may have missed records, so its result is discarded.
    if (budget.exhausted) return std::nullopt;
    return found;
}

std::optional<std::string> resolve_member_case(std::span<const LineToken> tokens, std::size_t index,
                                               std::uint64_t line, const ScopeTree& tree,
                                               const ProjectContext& context, const SourceFacts& text,
                                               const CaseStatementState& state, LookupMemo* memo) {
    std::optional<std::vector<std::string>> path = member_base_path(tokens, index);
    // Without a `%` before the token there is no member path, and nothing to respell.
    if (!path) return std::nullopt;
    // The binding state is replaced whether or not resolution succeeds: with the resolved Known,
    // or else with the raw path.
    if (std::optional<Known> located = designator_resolution(*path, state.associations, line, context, text, memo)) {
        replace_binding(state, binding::MemberPath{{}, std::move(located)});
    } else {
        replace_binding(state, binding::MemberPath{*path, std::nullopt});
    }
    const std::optional<std::string> type =
        designator_type_name(*path, state.associations, enclosing_procedure_name(tree, line), text, context, memo);
    if (!type) return std::nullopt;
    return local_member_spelling(*type, fold_ascii(tokens[index].text), text, context, memo);
}

}  // namespace kelvarine

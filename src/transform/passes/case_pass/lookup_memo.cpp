/*
 * Builds and caches the case pass's project-wide lookup tables, and resets a memo's per-text
 * state. `module_graph` turns the context's USE statements into a graph, and `module_spans`
 * numbers its strongly connected components into nested spans. `fill_record_names` collects every
 * name a module or submodule record holds, so that walks for other names can share remembered
 * steps. The tables are built lazily through `project_table` from `module_span` and
 * `unheld_by_records`, or all at once by `project_tables`. `begin_text` keeps the project part
 * only while the context pointer stays the same.
 */
#include "transform/passes/case_pass/lookup_memo.hpp"

#include <algorithm>
#include <functional>

#include "base/overloaded.hpp"
#include "base/result.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/members.hpp"

namespace kelvarine {
namespace {

// The graph of USE statements between the context's modules: a node per
// module name that a record defines or uses, an edge per USE statement of a
// module record.
struct ModuleGraph {
    // Node number by name; `names` holds views into these keys, which stay put because map nodes
    // do not move on rehash.
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::string_view> names;
    std::vector<std::vector<std::size_t>> edges;

    std::size_t node(std::string_view name) {
        // A first sighting gets the next free number; a repeated name returns its existing node
        // unchanged.
        const auto [entry, inserted] = index.try_emplace(std::string(name), names.size());
        if (inserted) {
            names.push_back(entry->first);
            edges.emplace_back();
        }
        return entry->second;
    }
};

ModuleGraph module_graph(const ProjectContext& context) {
    ModuleGraph graph;
    std::vector<std::string_view> modules;
    modules.reserve(context.modules.size());
    for (const auto& [name, records] : context.modules) modules.push_back(name);
    // Sorted, so that the spans come out the same in every run.
    std::sort(modules.begin(), modules.end());
    // The context's own modules take nodes 0..n-1 in sorted order; modules that are only used get
    // later numbers in the order they are met.
    for (std::string_view name : modules) graph.node(name);
    for (std::string_view name : modules) {
        const std::size_t from = graph.index.at(std::string(name));
        for (const ScopeFacts& record : context.modules.at(std::string(name))) {
            for (const UseRecord& use : *record.uses) {
                const std::size_t to = graph.node(use.module);
                // A module used twice gets two parallel edges; the search below tolerates them.
                graph.edges[from].push_back(to);
            }
        }
    }
    return graph;
}

// Spans from the strongly connected components of the graph, numbered in the
// order Tarjan's search finishes them (a component after every one it
// reaches): a span runs from the least number reached to the component's own.
std::vector<ModuleSpan> module_spans(const ModuleGraph& graph) {
    const std::size_t count = graph.names.size();
    constexpr std::size_t unseen = SIZE_MAX;
    std::vector<std::size_t> order(count, unseen);
    std::vector<std::size_t> low(count, 0);
    std::vector<bool> on_stack(count, false);
    std::vector<std::size_t> stack;
    std::vector<std::size_t> component(count, unseen);
    std::vector<ModuleSpan> component_spans;
    std::vector<ModuleSpan> spans(count);
    std::size_t counter = 0;
    struct Frame {
        std::size_t node;
        std::size_t edge;
    };
    // An explicit frame stack stands in for recursion, so a long chain of USE statements cannot
    // overflow the call stack; `edge` is the next edge of the frame to try.
    std::vector<Frame> frames;
    for (std::size_t root = 0; root < count; ++root) {
        if (order[root] != unseen) continue;
        frames.push_back(Frame{root, 0});
        order[root] = low[root] = counter++;
        stack.push_back(root);
        on_stack[root] = true;
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const std::size_t node = frame.node;
            // One edge is handled per pass; `continue` keeps the frame on top until all its edges
            // are tried.
            if (frame.edge < graph.edges[node].size()) {
                const std::size_t next = graph.edges[node][frame.edge++];
                if (order[next] == unseen) {
                    order[next] = low[next] = counter++;
                    stack.push_back(next);
                    on_stack[next] = true;
                    frames.push_back(Frame{next, 0});
                } else if (on_stack[next]) {
                    // Only a node still on the stack lowers `low`, because an edge into a finished
                    // component does not join this one.
                    low[node] = std::min(low[node], order[next]);
                }
                continue;
            }
            // The node roots a component. Every component it reaches has already finished, so its
            // id is greater than theirs and their spans already exist.
            if (low[node] == order[node]) {
                const std::size_t id = component_spans.size();
                ModuleSpan span{id, id};
                std::vector<std::size_t> members;
                while (true) {
                    const std::size_t member = stack.back();
                    stack.pop_back();
                    on_stack[member] = false;
                    component[member] = id;
                    members.push_back(member);
                    if (member == node) break;
                }
                for (std::size_t member : members) {
                    for (std::size_t next : graph.edges[member]) {
                        // The span's low is the least low among reached components. Example: A
                        // uses B and B uses C; C finishes as [0,0], B as [0,1] and A as [0,2], so
                        // each span holds those it reaches.
                        if (component[next] != id) span.low = std::min(span.low, component_spans[component[next]].low);
                    }
                }
                component_spans.push_back(span);
            }
            frames.pop_back();
            if (!frames.empty()) {
                const std::size_t parent = frames.back().node;
                // The child's low passes to its parent only after the child's edges are exhausted,
                // as in recursive Tarjan.
                low[parent] = std::min(low[parent], low[node]);
            }
        }
    }
    // All members of a USE cycle share one span.
    for (std::size_t node = 0; node < count; ++node) spans[node] = component_spans[component[node]];
    return spans;
}

ModuleSpans fill_spans(const LookupMemo& memo) {
    if (memo.context == nullptr) invariant_failed("module spans asked of a memo without a context");
    const ModuleGraph graph = module_graph(*memo.context);
    const std::vector<ModuleSpan> spans = module_spans(graph);
    ModuleSpans filled;
    filled.spans.reserve(spans.size());
    for (std::size_t node = 0; node < spans.size(); ++node) {
        filled.spans.emplace(std::string(graph.names[node]), spans[node]);
        // `next` ends up one past the largest high, or 0 for an empty context, so spans handed out
        // later by `module_span` overlap none of these.
        filled.next = std::max(filled.next, spans[node].high + 1);
    }
    return filled;
}

std::size_t hash_origin_of(const SpellingOrigin& origin) {
    // Each origin kind scales its hash differently, so a module and a submodule of the same name
    // tend not to collide.
    return std::visit(Overloaded{
                          [](const LocalScopeOrigin& local) { return std::hash<std::uint64_t>{}(local.scope_key); },
                          [](const ModuleOrigin& module) { return std::hash<std::string>{}(module.module) * 3; },
                          [](const SubmoduleOrigin& submodule) {
                              return std::hash<std::string>{}(submodule.ancestor) * 5 ^
                                     std::hash<std::string>{}(submodule.name);
                          },
                      },
                      origin);
}

// The names of a name table are its entries' stored names: the key a binding
// gives is a folded copy that ends with the loop.
void note_record_names(std::unordered_set<std::string_view, FoldedViewHash, FoldedViewEqual>& names,
                       const ScopeFacts& record) {
    // Entries are inserted under their stored spelling; the folded hash and equality of the set
    // still find them by folded name.
    for (const NameEntry& entry : record.local_names) names.insert(entry.second.spelling);
    for (const NameEntry& entry : *record.tables->local_type_names) names.insert(entry.second.spelling);
    for (const auto& [name, type] : *record.variable_types) names.insert(name);
    for (const std::string& name : record.tables->access->private_names) names.insert(name);
    for (const std::string& name : record.tables->access->public_names) names.insert(name);
    for (const UseRecord& use : *record.uses) {
        names.insert(use.module);
        for (const UseItem& item : use.items) {
            names.insert(item.local);
            names.insert(item.remote);
        }
    }
}

RecordNames fill_record_names(const LookupMemo& memo) {
    if (memo.context == nullptr) invariant_failed("record names asked of a memo without a context");
    RecordNames filled;
    for (const auto& [module, records] : memo.context->modules) {
        for (const ScopeFacts& record : records) note_record_names(filled.names, record);
    }
    for (const auto& [identity, records] : memo.context->submodules) {
        for (const ScopeFacts& record : records) note_record_names(filled.names, record);
    }
    // If some record holds `unheld_name` itself, sharing steps under it would be wrong, so the
    // walks are switched off and the name set is dropped, since `unheld_by_records` no longer
    // reads it.
    filled.unheld_walks = !filled.names.contains(unheld_name);
    if (!filled.unheld_walks) filled.names.clear();
    return filled;
}

}  // namespace

std::size_t ComponentMemoKeyHash::operator()(const ComponentMemoKey& key) const {
    // The key hashes through its probe form, so a probe and an equal key hash alike, as the
    // transparent lookup requires.
    return (*this)(ComponentMemoProbe{key.kind, key.type, key.component, key.line_scope});
}

// Views hash as the strings they show, so a probe finds the key it equals.
std::size_t ComponentMemoKeyHash::operator()(const ComponentMemoProbe& probe) const {
    std::size_t hash = std::hash<std::string_view>{}(probe.type.spelling);
    hash = hash * 31 + hash_origin_of(probe.type.origin);
    hash = hash * 31 + std::hash<std::string_view>{}(probe.component);
    // The offset of one keeps scope 0 apart from no scope.
    hash = hash * 31 + (probe.line_scope ? *probe.line_scope + 1 : 0);
    // The kind fills the low two bits, which hold every `ComponentWalkKind` value.
    return hash * 4 + static_cast<std::size_t>(probe.kind);
}

void begin_text(LookupMemo& memo, const ProjectContext& context, const SourceFacts& facts) {
    // The project part is reset only when the context pointer changes. `shared` is kept, because
    // `project_table` checks its context before each read.
    if (memo.context != &context) {
        memo.context = &context;
        memo.own = ProjectTables{};
        memo.own.context = &context;
        memo.extra_spans.clear();
        memo.next_span = 0;
        memo.uses.clear();
        memo.components.clear();
    }
    memo.facts = &facts;
    // The facts a text is resolved against are chosen later, so none stay selected from the
    // previous text.
    memo.selected = nullptr;
    memo.line_scopes.clear();
    memo.spelling_chains.clear();
    memo.resolution_chains.clear();
    memo.type_chains.clear();
    memo.text_components.clear();
    memo.text_uses.reset();
    memo.unit_entities.reset();
    memo.mentioned_types.reset();
    memo.mentioned_spans.clear();
    memo.text_component_spellings.clear();
    memo.text_binding_spellings.clear();
    memo.text_member_names.reset();
}

bool unheld_by_records(LookupMemo& memo, std::string_view folded) {
    const RecordNames& records = project_table(memo, &ProjectTables::record_names, fill_record_names);
    // The answer is false when walks under `unheld_name` are disabled, whatever the name.
    return records.unheld_walks && !records.names.contains(folded);
}

const ModuleSpan& module_span(LookupMemo& memo, std::string_view folded_module) {
    const ModuleSpans& graph = project_table(memo, &ProjectTables::module_spans, fill_spans);
    const std::string key(folded_module);
    const auto found = graph.spans.find(key);
    if (found != graph.spans.end()) return found->second;
    const auto extra = memo.extra_spans.find(key);
    if (extra != memo.extra_spans.end()) return extra->second;
    // Example: with `next` at 3, the first unknown module gets [3,3] and the second [4,4], so
    // neither lies within or meets any other span. The reference returned stays valid across later
    // insertions.
    const std::uint64_t alone = graph.next + memo.next_span++;
    return memo.extra_spans.emplace(key, ModuleSpan{alone, alone}).first->second;
}

ProjectTables project_tables(const ProjectContext& context) {
    // The memo is local and has no `shared`, so every table is built into `own` and then moved out
    // whole.
    LookupMemo memo;
    memo.context = &context;
    memo.own.context = &context;
    memo.own.module_spans = fill_spans(memo);
    memo.own.record_names = fill_record_names(memo);
    fill_member_tables(memo);
    memo.own.member_names = project_member_names(context);
    return std::move(memo.own);
}

}  // namespace kelvarine

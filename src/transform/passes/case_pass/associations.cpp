/*
 * Tracks the associate names of ASSOCIATE, SELECT TYPE and SELECT RANK constructs during a walk
 * over statement segments. construct_statement turns a construct statement into a frame, along
 * with the names its own tokens see. lend_handed_names adds those names for one segment.
 * finish_segment then withdraws them, pushes the frame, resets a SELECT branch, pops at a matching
 * END, and clears everything at a unit's END. Each push records, in a parallel hidden list, what
 * the frame's names covered, so a pop or reset restores exactly that instead of remerging every
 * frame.
 */
#include "transform/passes/case_pass/associations.hpp"

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"
#include "base/overloaded.hpp"
#include "base/result.hpp"
#include "classify/words.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/members.hpp"

namespace kelvarine {
namespace {

bool is_text(const LineToken& token, std::string_view text) { return token.text == text; }

bool is_word(const LineToken& token) { return token.kind == TokenKind::Word; }

// The tables a frame brings into force; none for an inert frame.
const AssociationTables* frame_tables(const ConstructFrame& frame) {
    // A SELECT frame contributes its working tables, which change per branch, and never its
    // pristine copy. SELECT CASE frames put nothing in force.
    return std::visit(Overloaded{
                          [](const frame::Associate& associate) -> const AssociationTables* {
                              return &associate.tables;
                          },
                          [](const frame::Select& select) -> const AssociationTables* { return &select.working; },
                          [](const frame::SelectCase&) -> const AssociationTables* { return nullptr; },
                      },
                      frame);
}

template <class Map>
auto find_value(const Map& map, const std::string& key) -> std::optional<typename Map::mapped_type> {
    // An empty map answers none without a lookup. The value returned is a copy, so callers may
    // move from it.
    if (map.empty()) return std::nullopt;
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// Drops a name's three facts but leaves it in names; each caller decides whether the name stays
// listed.
void forget_name(AssociationTables& tables, const std::string& name) {
    tables.types.erase(name);
    tables.spellings.erase(name);
    tables.resolutions.erase(name);
}

// Applies one frame's tables over `target`; with `hidden`, remembers first
// what each of its names hid there.
void apply_tables(AssociationTables& target, const AssociationTables& frame_tables,
                  std::vector<HiddenEntry>* hidden) {
    // Each frame name first loses every outer fact and then takes only the frame's own. With an
    // outer x of type t and an inner frame binding x without a type, x ends up listed with no
    // type.
    for (const std::string& name : frame_tables.names) {
        if (hidden != nullptr) {
            hidden->push_back(HiddenEntry{name, target.names.contains(name), find_value(target.types, name),
                                          find_value(target.spellings, name), find_value(target.resolutions, name)});
        }
        target.names.insert(name);
        forget_name(target, name);
        if (auto type = find_value(frame_tables.types, name)) target.types.insert_or_assign(name, std::move(*type));
        if (auto spelling = find_value(frame_tables.spellings, name)) {
            target.spellings.insert_or_assign(name, std::move(*spelling));
        }
        if (auto resolution = find_value(frame_tables.resolutions, name)) {
            target.resolutions.insert_or_assign(name, std::move(*resolution));
        }
    }
}

// Brings back what a frame's names hid, newest first.
void restore_hidden(AssociationTables& target, std::vector<HiddenEntry>& hidden) {
    // Walking newest first means that, if a name was recorded more than once, the state from
    // before the first apply is the one that remains.
    for (auto entry = hidden.rbegin(); entry != hidden.rend(); ++entry) {
        forget_name(target, entry->name);
        // The name is unlisted and then relisted only if it was listed before, so a name the frame
        // added leaves no trace.
        target.names.erase(entry->name);
        if (entry->listed) target.names.insert(entry->name);
        if (entry->type) target.types.insert_or_assign(entry->name, std::move(*entry->type));
        if (entry->spelling) target.spellings.insert_or_assign(entry->name, std::move(*entry->spelling));
        if (entry->resolution) target.resolutions.insert_or_assign(entry->name, std::move(*entry->resolution));
    }
    hidden.clear();
}

void drop_top_frame(FrameStack& stack) {
    // hidden holds one list per frame, so its back list belongs to the top frame. Both are popped
    // together to stay paired, and the stack must not be empty.
    restore_hidden(stack.in_force, stack.hidden.back());
    stack.hidden.pop_back();
    stack.frames.pop_back();
}

// Re-applies the top frame after its working tables changed.
void refresh_top_frame(FrameStack& stack) {
    // Undoes the top frame with its old tables and applies it again with the current ones. The
    // same snapshot slot is refilled because restore_hidden emptied it.
    restore_hidden(stack.in_force, stack.hidden.back());
    if (const AssociationTables* tables = frame_tables(stack.frames.back())) {
        apply_tables(stack.in_force, *tables, &stack.hidden.back());
    }
}

std::vector<std::string> sorted_names(const NameSet& names) {
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

bool is_associate_statement(std::span<const LineToken> tokens, std::optional<std::size_t> head) {
    if (!head || !is_word(tokens[*head])) return false;
    if (word_token_eq_ignore_case(tokens[*head], "associate")) return true;
    return *head + 2 < tokens.size() && is_text(tokens[*head + 1], ":") &&
           word_token_eq_ignore_case(tokens[*head + 2], "associate");
}

// The names bound by an ASSOCIATE statement's `name => selector` items.
AssociationTables associate_tables(std::span<const LineToken> tokens, std::uint64_t line,
                                   std::optional<std::string_view> procedure, const ProjectContext& context,
                                   const SourceFacts& facts, const AssociationTables& merged, LookupMemo* memo) {
    AssociationTables tables;
    std::size_t keyword = 0;
    while (keyword < tokens.size() && !word_token_eq_ignore_case(tokens[keyword], "associate")) ++keyword;
    if (keyword + 1 >= tokens.size() || !is_text(tokens[keyword + 1], "(")) return tables;
    const std::size_t open = keyword + 1;
    // Items are split only at commas one level inside the opening parenthesis. In `associate (a =>
    // x%y, b => f(1, 2))`, the comma inside f(...) does not end an item.
    const std::uint64_t list_depth = tokens[open].depth + 1;
    std::size_t end = open + 1;
    while (end < tokens.size() && !(is_text(tokens[end], ")") && tokens[end].depth == tokens[open].depth)) ++end;
    std::size_t item_start = open + 1;
    for (std::size_t position = open + 1; position <= end; ++position) {
        const bool item_ends =
            position == end || (is_text(tokens[position], ",") && tokens[position].depth == list_depth);
        if (!item_ends) continue;
        const std::span<const LineToken> item = tokens.subspan(item_start, position - item_start);
        item_start = position + 1;
        // An item is kept only as `word => selector` at the list's own depth with at least one
        // selector token. Any other item is passed over without stopping the scan.
        if (item.size() < 3 || !is_word(item[0]) || item[0].depth != list_depth || !is_text(item[1], "=>") ||
            item[1].depth != list_depth) {
            continue;
        }
        // Selectors resolve against the tables in force before the statement, so one item's name
        // is not seen by a sibling's selector.
        resolve_associations(tables, item[0].text, item.subspan(2), line, procedure, context, facts, merged, memo);
        // The spelling goes under the folded key that resolve_associations just listed, keeping
        // every spelling key inside names.
        tables.spellings.insert_or_assign(fold_ascii(item[0].text), std::string(item[0].text));
    }
    return tables;
}

// The innermost scope of the line that is not an ASSOCIATE or BLOCK
// construct; the root for a line past the tree.
const Scope& enclosing_non_block_scope(const ScopeTree& tree, std::uint64_t line) {
    // A line past line_scope starts from scope 0. Block-kind scopes are climbed until a
    // parent-less one or another kind is reached.
    std::uint64_t scope = line < tree.line_scope.size() ? tree.line_scope[line] : 0;
    while (true) {
        if (scope >= tree.scopes.size()) invariant_failed("a scope index outside the scope tree");
        const Scope& current = tree.scopes[scope];
        if (current.kind != ScopeKind::Block || !current.parent) return current;
        scope = *current.parent;
    }
}

}  // namespace

// ---- Records ----

void replace_binding(const CaseStatementState& state, AssociationBinding binding) {
    if (state.binding != nullptr) *state.binding = std::move(binding);
}

// ---- Token parsers ----

std::optional<std::size_t> statement_head(std::span<const LineToken> tokens) {
    for (std::size_t position = 0; position < tokens.size(); ++position) {
        // Leading number tokens are labels: for `10 associate (...)` the head is index 1.
        if (tokens[position].kind != TokenKind::Number) return position;
    }
    return std::nullopt;
}

std::optional<SelectConstruct> select_construct_at(std::span<const LineToken> tokens, std::size_t start) {
    std::size_t position = start;
    // A `word :` pair is a construct name and is stepped over before the SELECT keyword is
    // matched.
    if (position + 1 < tokens.size() && is_word(tokens[position]) && is_text(tokens[position + 1], ":")) {
        position += 2;
    }
    if (word_at(tokens, position, "selecttype")) return SelectConstruct{position, false};
    if (word_at(tokens, position, "selectrank")) return SelectConstruct{position, true};
    if (!word_at(tokens, position, "select")) return std::nullopt;
    if (word_at(tokens, position + 1, "type")) return SelectConstruct{position, false};
    if (word_at(tokens, position + 1, "rank")) return SelectConstruct{position, true};
    return std::nullopt;
}

SelectorAssociation parse_selector_association(std::span<const LineToken> tokens, std::optional<std::size_t> head) {
    if (!head) return {};
    const std::optional<SelectConstruct> select = select_construct_at(tokens, *head);
    if (!select) return {};
    // The one-word forms SELECTTYPE and SELECTRANK have ten characters and SELECT has six, so the
    // length tells whether the parenthesis follows one token or two.
    const bool compact = tokens[select->position].text.size() == 10;
    const std::size_t open = select->position + (compact ? 1 : 2);
    if (open + 1 >= tokens.size() || !is_text(tokens[open], "(")) return {};
    std::size_t close = open + 1;
    while (close < tokens.size() && !(is_text(tokens[close], ")") && tokens[close].depth == tokens[open].depth)) {
        ++close;
    }
    if (close == tokens.size()) return {};
    const std::size_t inside = close - open - 1;
    const LineToken& first = tokens[open + 1];
    // In `select type (x)`, the one word inside is both the selector and the name, and the
    // selector span is that token.
    if (inside == 1) {
        if (!is_word(first)) return {};
        return SelectorAssociation{first.text, tokens.subspan(open + 1, 1), open + 1, select->rank,
                                   SelectorForm::Bare};
    }
    // Otherwise the form needs a word directly inside the parenthesis and `=>` at the same depth.
    // For `select type (p => a%b)`, open is 2 and close is 8, so the selector is tokens 5 to 7, `a
    // % b`.
    if (inside < 3 || !is_word(first) || first.depth != tokens[open].depth + 1) return {};
    const LineToken& arrow = tokens[open + 2];
    if (!is_text(arrow, "=>") || arrow.depth != first.depth) return {};
    return SelectorAssociation{first.text, tokens.subspan(open + 3, close - open - 3), open + 1, select->rank,
                               SelectorForm::Named};
}

std::optional<std::vector<std::string>> designator_names(std::span<const LineToken> tokens) {
    if (tokens.empty() || !is_word(tokens[0])) return std::nullopt;
    const std::uint64_t base = tokens[0].depth;
    std::vector<std::string> names{std::string(tokens[0].text)};
    std::size_t position = 1;
    while (position < tokens.size()) {
        const LineToken& token = tokens[position];
        // Every token the loop reaches must sit at the base depth; bracket contents are jumped
        // over, so subscripts may hold anything.
        if (token.depth != base) return std::nullopt;
        if (is_text(token, "(") || is_text(token, "[")) {
            const std::string_view closer = is_text(token, "(") ? ")" : "]";
            std::size_t close = position + 1;
            while (close < tokens.size() && !(is_text(tokens[close], closer) && tokens[close].depth == base)) ++close;
            if (close >= tokens.size()) return std::nullopt;
            position = close + 1;
        } else if (is_text(token, "%") && position + 1 < tokens.size() && is_word(tokens[position + 1]) &&
                   tokens[position + 1].depth == base) {
            names.emplace_back(tokens[position + 1].text);
            position += 2;
        } else {
            return std::nullopt;
        }
    }
    return names;
}

// ---- Tables ----

AssociationTables merged_tables(std::span<const ConstructFrame> frames) {
    AssociationTables merged;
    for (const ConstructFrame& frame : frames) {
        if (const AssociationTables* tables = frame_tables(frame)) apply_tables(merged, *tables, nullptr);
    }
    return merged;
}

std::optional<std::string> association_spelling(const AssociationTables& tables, std::string_view name) {
    // Outside every construct the table is empty: no name to fold.
    if (tables.spellings.empty()) return std::nullopt;
    return find_value(tables.spellings, fold_ascii(name));
}

void resolve_associations(AssociationTables& target, std::string_view name, std::span<const LineToken> selector,
                          std::uint64_t line, std::optional<std::string_view> procedure,
                          const ProjectContext& context, const SourceFacts& facts,
                          const AssociationTables& enclosing, LookupMemo* memo) {
    const std::string key = fold_ascii(name);
    // The name is listed before the selector is examined, so even a selector like `x + 1` binds it
    // and hides outer facts about it.
    target.names.insert(key);
    const std::optional<std::vector<std::string>> path = designator_names(selector);
    if (!path) return;
    if (std::optional<std::string> type = designator_type_name(*path, &enclosing, procedure, facts, context, memo)) {
        target.types.insert_or_assign(key, std::move(*type));
    }
    if (std::optional<Known> resolution = designator_resolution(*path, &enclosing, line, context, facts, memo)) {
        target.resolutions.insert_or_assign(key, std::move(*resolution));
    }
}

// ---- Construct statements and the frame stack ----

ConstructStep construct_statement(const FrameSegment& segment, std::optional<std::string_view> procedure,
                                  const ProjectContext& context, const SourceFacts& facts,
                                  const AssociationTables& merged, LookupMemo* memo) {
    if (segment.kind != StatementKind::Select && segment.kind != StatementKind::Associate) return {};
    const std::span<const LineToken> tokens = segment.tokens;
    if (is_associate_statement(tokens, segment.head)) {
        AssociationTables tables = associate_tables(tokens, segment.line, procedure, context, facts, merged, memo);
        ConstructStep step{sorted_names(tables.names), std::nullopt};
        step.frame = frame::Associate{std::move(tables)};
        return step;
    }
    const SelectorAssociation association = parse_selector_association(tokens, segment.head);
    // A SELECT whose association is not recognised still pushes an inert frame, so its END SELECT
    // has something to close. An unrecognised statement of the associate kind pushes nothing.
    if (association.form == SelectorForm::Absent) {
        if (segment.kind != StatementKind::Select) return {};
        return ConstructStep{{}, frame::SelectCase{}};
    }
    AssociationTables tables;
    resolve_associations(tables, association.name, association.selector, segment.line, procedure, context, facts,
                         merged, memo);
    ConstructStep step;
    // Only the named form records a spelling and hands the name over. In the bare form, the name
    // is the selector itself and gains only its type facts.
    if (association.form == SelectorForm::Named) {
        tables.spellings.insert_or_assign(fold_ascii(association.name), std::string(association.name));
        step.handed_names = sorted_names(tables.names);
    }
    step.frame = frame::Select{fold_ascii(association.name), tables, tables, association.rank};
    return step;
}

AssociationTables handed_tables(const AssociationTables& merged, const ConstructStep& step) {
    // Only names are added, so a handed name with no earlier entry has no type or spelling in
    // these tables.
    AssociationTables handed = merged;
    handed.names.insert(step.handed_names.begin(), step.handed_names.end());
    return handed;
}

const AssociationTables& tables_in_force(const FrameStack& stack) { return stack.in_force; }

void lend_handed_names(FrameStack& stack, const ConstructStep& step) {
    for (const std::string& name : step.handed_names) {
        // Only names this call newly inserts are lent, so withdrawing them never removes a name an
        // open frame already put in force.
        if (stack.in_force.names.insert(name).second) stack.lent.push_back(name);
    }
}

void push_frame(FrameStack& stack, ConstructFrame frame) {
    stack.frames.push_back(std::move(frame));
    // A snapshot list is pushed for every frame, inert ones included, keeping hidden the same
    // length as frames.
    stack.hidden.emplace_back();
    if (const AssociationTables* tables = frame_tables(stack.frames.back())) {
        apply_tables(stack.in_force, *tables, &stack.hidden.back());
    }
}

void reset_branch(FrameStack& stack, const FrameSegment& segment, const ProjectContext& context,
                  const SourceFacts& facts, LookupMemo* memo) {
    if (stack.frames.empty() || !segment.head) return;
    auto* select = std::get_if<frame::Select>(&stack.frames.back());
    if (select == nullptr) return;
    const std::span<const LineToken> tokens = segment.tokens;
    const std::size_t head = *segment.head;
    // RANK ( ... ) and RANK DEFAULT reset the branch to the SELECT statement's tables.
    if (select->rank) {
        if (!word_at(tokens, head, "rank") || head + 1 >= tokens.size()) return;
        if (!is_text(tokens[head + 1], "(") && !word_token_eq_ignore_case(tokens[head + 1], "default")) return;
        select->working = select->pristine;
        refresh_top_frame(stack);
        return;
    }
    if (!word_at(tokens, head, "type") && !word_at(tokens, head, "class")) return;
    // CLASS DEFAULT also resets. TYPE IS and CLASS IS need a word directly inside their
    // parenthesis, as in `type is (point)`.
    if (word_at(tokens, head + 1, "default")) {
        select->working = select->pristine;
        refresh_top_frame(stack);
        return;
    }
    if (!word_at(tokens, head + 1, "is") || head + 3 >= tokens.size() || !is_text(tokens[head + 2], "(")) return;
    const LineToken& type = tokens[head + 3];
    if (!is_word(type) || type.depth != tokens[head + 2].depth + 1) return;
    // The branch starts from pristine and drops the associate name's type facts, so if the type
    // cannot be located, the name stays listed with no type.
    select->working = select->pristine;
    select->working.types.erase(select->name);
    select->working.resolutions.erase(select->name);
    const SourceFacts& selected = project_facts_for(context, facts, memo);
    if (const ScopeFacts* scope = innermost_scope_facts(selected, segment.line, memo)) {
        LookupBudget budget = lookup_budget(context);
        Resolution located =
            settled(locate_type_in_scope(context, selected, scope->scope_index, type.text, budget, memo), budget);
        if (auto* known = std::get_if<Known>(&located)) {
            select->working.types.insert_or_assign(select->name, known->spelling);
            select->working.resolutions.insert_or_assign(select->name, std::move(*known));
        }
    }
    refresh_top_frame(stack);
}

void pop_frame(FrameStack& stack, StatementKind kind) {
    if (stack.frames.empty()) return;
    const ConstructFrame& top = stack.frames.back();
    // END SELECT closes a SELECT frame of either kind, and END ASSOCIATE closes only an ASSOCIATE
    // frame. A mismatched END, such as END SELECT over an ASSOCIATE, leaves the stack as it is.
    const bool closes =
        (kind == StatementKind::EndSelect && !std::holds_alternative<frame::Associate>(top)) ||
        (kind == StatementKind::EndAssociate && std::holds_alternative<frame::Associate>(top));
    if (closes) drop_top_frame(stack);
}

void close_unit_frames(FrameStack& stack, const FrameSegment& segment, const ScopeTree& tree) {
    if (stack.frames.empty() || segment.category != StatementCategory::UnitEnd) return;
    if (is_inside_interface(tree, segment.line)) return;
    switch (enclosing_non_block_scope(tree, segment.line).kind) {
        case ScopeKind::Module:
        case ScopeKind::Submodule:
        case ScopeKind::Program:
        case ScopeKind::Procedure:
            // Frames, snapshots, tables and lent names are cleared together, so nothing from the
            // closed unit reaches the next one.
            stack.frames.clear();
            stack.hidden.clear();
            stack.in_force = AssociationTables{};
            stack.lent.clear();
            return;
        case ScopeKind::File:
        case ScopeKind::Interface:
        case ScopeKind::DerivedType:
        case ScopeKind::Block:
            return;
    }
}

void finish_segment(FrameStack& stack, std::optional<ConstructFrame> frame, const FrameSegment& segment,
                    const ScopeTree& tree, const ProjectContext& context, const SourceFacts& facts,
                    LookupMemo* memo) {
    // Lent names are withdrawn before the push. Otherwise the pushed frame would snapshot a handed
    // name as already listed, and popping it would bring the name back for the rest of the walk.
    for (const std::string& name : stack.lent) stack.in_force.names.erase(name);
    stack.lent.clear();
    if (frame) push_frame(stack, std::move(*frame));
    reset_branch(stack, segment, context, facts, memo);
    pop_frame(stack, segment.kind);
    close_unit_frames(stack, segment, tree);
}

}  // namespace kelvarine

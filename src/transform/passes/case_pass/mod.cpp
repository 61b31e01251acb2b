#include "transform/passes/case_pass/mod.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "analysis/implicit.hpp"
#include "base/result.hpp"
#include "classify/classifier.hpp"
#include "classify/words.hpp"
#include "source/tokens.hpp"
#include "transform/edit.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/case_pass/syntax.hpp"
#include "transform/passes/provenance.hpp"

namespace kelvarine {
namespace {

// The segment's tokens, written into room reused from segment to segment.
void segment_tokens_into(const StatementSegment& segment, std::vector<LineToken>& tokens) {
    TokenizerState state;
    tokenize_line_into(segment.text, state, tokens);
}

bool depth0_word(const LineToken& token, std::string_view word) {
    return token.depth == 0 && word_token_eq_ignore_case(token, word);
}

// The function name of a FUNCTION statement without a RESULT clause; none
// for any other segment (END FUNCTION included).
std::optional<std::string_view> result_candidate(std::span<const LineToken> tokens) {
    const std::optional<std::size_t> head = statement_head(tokens);
    if (!head || word_token_eq_ignore_case(tokens[*head], "end")) return std::nullopt;
    std::size_t function = 0;
    while (function < tokens.size() && !depth0_word(tokens[function], "function")) ++function;
    if (function + 1 >= tokens.size() || tokens[function + 1].kind != TokenKind::Word) return std::nullopt;
    for (std::size_t i = function + 2; i < tokens.size(); ++i) {
        if (depth0_word(tokens[i], "result")) return std::nullopt;
    }
    return tokens[function + 1].text;
}

// What one word's answers come to: the binding's outcome over the token
// resolution's answer.
std::optional<std::string> chosen_spelling(std::optional<std::string> answer, BindingOutcome outcome) {
    if (auto* spelling = std::get_if<binding_outcome::Spelling>(&outcome)) return std::move(spelling->text);
    if (std::holds_alternative<binding_outcome::Leave>(outcome)) return std::nullopt;
    return answer;
}

// What the plain road gave a name under one set of scopes and facts of its
// place, where no rule of the segment overrode the binding it set: whether it
// bound the word as a declared name, and the spelling the word took, none
// when that is the word as written (the key), which the walk leaves alike.
struct PlainAnswer {
    bool declared = false;
    std::optional<std::string> chosen;
};

// The plain road's answers for one walk, a table per scope of the scope
// tables (dropped once the walk has left it); within it, each name is keyed
// by the rest of its line's scopes and its facts.
struct PlainAnswers {
    std::map<PlainScopes, std::uint64_t> ids;  // a number per set of scopes met, in the order met
    std::uint64_t line = ~std::uint64_t{0};   // the line whose scopes were found last
    PlainScopes scopes;
    std::uint64_t id = 0;
    ScopedWordAnswers<PlainAnswer> answers;
    // The table asked for `line`: the scopes stay those of the line, and no
    // other question goes to `answers` in between, so it is the table
    // `table_for` would give again.
    WordAnswers<PlainAnswer>* table = nullptr;
};

// One walk over the statements, queuing the edits of every word.
struct CaseWalk {
    const CaseContext& context;
    const DeclarationIndex& declarations;
    const NameTable& result_names;
    PlainScopesReader scopes;  // the scopes of the lines the plain answers are kept by
    std::vector<std::vector<PendingEdit>> pending;
    FrameStack frames;
    DeclaredAnswers declared{};
    PlainAnswers plain{};
    bool names_macros = !context.project.macro_names.empty() || !context.facts.macro_names.empty();
    std::vector<ProtectedLetter>* letters = nullptr;  // where the IMPLICIT letters go, when asked for
    // Whether a rule of the segment being walked may override a binding of
    // one of its words: asked once per segment, as its shape and the tables
    // in force stay the same over its words.
    bool rules_apply = false;
    // The tables of the open constructs while a segment's words are walked:
    // only the segment's start and end change them.
    const AssociationTables* tables = nullptr;
    // The pieces of the statement being walked.
    PieceCursor pieces{};
    // Room reused from segment to segment.
    std::vector<LineToken> tokens{};
    SegmentShape shape{};
    AssociationBinding binding{};
};

// Finds the scopes of `line` and the table they answer by, for
// `plain_answers_at`; false for a line past the scope tables' lines.
bool move_plain_answers_to(CaseWalk& walk, std::uint64_t line) {
    if (line >= walk.declarations.line_scope_chains.line_scope.size()) return false;
    PlainAnswers& memo = walk.plain;
    const PlainScopes scopes = walk.scopes.at(line);
    memo.line = line;
    // The same scopes give the table found for them last, which no other
    // question has moved since.
    if (memo.table != nullptr && scopes == memo.scopes) return true;
    if (memo.ids.empty() || scopes != memo.scopes) {
        memo.id = memo.ids.emplace(scopes, memo.ids.size()).first->second;
        memo.scopes = scopes;
    }
    const std::uint64_t scope = memo.scopes.table_scope;
    const std::vector<std::uint64_t>& scope_end = walk.declarations.scope_end;
    memo.table = &memo.answers.table_for(scope, scope, scope < scope_end.size() ? scope_end[scope] : scope + 1);
    return true;
}

// The plain road's answer table for a name at `line`, and the key's seed
// there; none for a line past the scope tables' lines, which is not kept.
// Most words stand on the line asked about last.
inline WordAnswers<PlainAnswer>* plain_answers_at(CaseWalk& walk, std::uint64_t line, const PlainName& plain,
                                                  std::uint64_t& seed) {
    PlainAnswers& memo = walk.plain;
    if (line != memo.line && !move_plain_answers_to(walk, line)) return nullptr;
    seed = memo.id << 4 | (plain.kind_name ? 8U : 0U) | (plain.is_associate_name ? 4U : 0U) |
           (plain.call_like ? 2U : 0U) | (plain.skip_implicit ? 1U : 0U);
    return memo.table;
}

// The spelling a plain name takes with the binding that stands after the
// segment's rules, over the road's answer.
std::optional<std::string> plain_choice(CaseWalk& walk, std::optional<std::string> answer,
                                        const AssociationBinding& binding, std::string_view text, std::uint64_t line) {
    const CaseContext& context = walk.context;
    return chosen_spelling(std::move(answer), resolve_binding(binding, text, facts_line(context, line), context.project,
                                                              context.facts, context.memo, &walk.declared));
}

// The road's binding is None or Declared with the name's own `call_like`; a
// rule of the segment that overrides it writes another.
bool binding_overridden(const AssociationBinding& binding, bool declared, const PlainName& plain) {
    if (!declared) return !std::holds_alternative<binding::None>(binding);
    const auto* declared_binding = std::get_if<binding::Declared>(&binding);
    return declared_binding == nullptr || declared_binding->call_like != plain.call_like;
}

// The spelling of a plain name, or none to leave it as written (as a kept
// answer gives for a spelling equal to the word): the kept answer itself, or
// `own` holding the road's. A name met again under the same scopes and facts
// of its place takes the spelling kept for it while no rule of the segment
// overrides the binding the road set; otherwise the road runs, and its
// spelling is kept when no rule overrode the binding.
const std::optional<std::string>& plain_spelling(CaseWalk& walk, std::span<const LineToken> tokens,
                                                 const BindingShape& binding_rules, std::size_t index,
                                                 std::uint64_t line, const PlainName& plain,
                                                 const CaseStatementState& state, std::optional<std::string>& own) {
    const std::string_view text = tokens[index].text;
    std::uint64_t seed = 0;
    WordAnswers<PlainAnswer>* table = plain_answers_at(walk, line, plain, seed);
    if (const PlainAnswer* kept = table == nullptr ? nullptr : table->find(seed, text)) {
        // Without a rule, the binding stays the road's and nothing reads it
        // after the word.
        if (!walk.rules_apply) return kept->chosen;
        AssociationBinding& binding = *state.binding;
        if (kept->declared) binding = binding::Declared{plain.call_like};
        override_binding(tokens, binding_rules, index, *state.associations, binding);
        if (!binding_overridden(binding, kept->declared, plain)) return kept->chosen;
        // The road's answer under the binding a rule wrote.
        AssociationBinding road_binding = binding::None{};
        const CaseStatementState road_state{state.associations, state.result_names, &road_binding, state.macro_name};
        own = plain_choice(walk, resolve_plain_name(text, plain, line, walk.declarations, walk.context, road_state),
                           binding, text, line);
        return own;
    }
    std::optional<std::optional<std::string>> settled =
        settled_plain_name(text, plain, line, walk.declarations, walk.context, state);
    const bool declared = !std::holds_alternative<binding::None>(*state.binding);
    if (walk.rules_apply) override_binding(tokens, binding_rules, index, *state.associations, *state.binding);
    // A Declared binding decides alone: the scoped spelling is looked up only
    // where a rule wrote another.
    std::optional<std::string> answer = settled ? std::move(*settled)
                                        : std::holds_alternative<binding::Declared>(*state.binding)
                                            ? std::nullopt
                                            : scoped_plain_name(text, plain, line, walk.declarations, walk.context);
    own = plain_choice(walk, std::move(answer), *state.binding, text, line);
    if (table != nullptr && !binding_overridden(*state.binding, declared, plain)) {
        table->insert(seed, text, PlainAnswer{declared, own == text ? std::nullopt : own});
    }
    return own;
}

void protect_letter(const LogicalStatement& statement, const StatementSegment& segment, const LineToken& token,
                    std::span<const SourceLine> lines, std::vector<ProtectedLetter>& out) {
    const std::vector<LineRange> ranges =
        line_ranges_for(statement.pieces, segment.offset + token.start, segment.offset + token.end);
    std::size_t offset = 0;
    for (const LineRange& range : ranges) {
        if (range.line >= lines.size()) continue;
        const std::uint64_t length = range.end - range.start;
        const std::uint64_t line_start = lines[range.line].line_start;
        if (offset + length > token.text.size() || range.start < line_start) break;
        out.push_back(ProtectedLetter{std::string(token.text.substr(offset, length)), range.line,
                                      range.start - line_start, range.end - line_start});
        offset += length;
    }
}

// The letters of an IMPLICIT statement's letter lists, piece by piece; the
// segment's head is the word IMPLICIT.
void collect_implicit_letters(const LogicalStatement& statement, const StatementSegment& segment,
                              std::span<const LineToken> tokens, std::size_t head, std::span<const SourceLine> lines,
                              std::vector<ProtectedLetter>& out) {
    if (head + 1 < tokens.size() && word_token_eq_ignore_case(tokens[head + 1], "none")) return;
    // Specifications run between depth-0 commas.
    std::size_t begin = head + 1;
    while (begin < tokens.size()) {
        std::size_t end = begin;
        while (end < tokens.size() && !(tokens[end].kind == TokenKind::Comma && tokens[end].depth == 0)) ++end;
        const std::span<const LineToken> spec(tokens.data() + begin, end - begin);
        if (const std::optional<LetterListBounds> bounds = implicit_letter_spec(spec)) {
            for (std::size_t i = bounds->open + 1; i < bounds->close && i < spec.size(); ++i) {
                if (spec[i].kind == TokenKind::Word && spec[i].text.size() == 1) {
                    protect_letter(statement, segment, spec[i], lines, out);
                }
            }
        }
        begin = end + 1;
    }
}

// The answer kept for the word at `index` when it is a plain name by its
// place, met before under the same scopes and facts of its place, in a
// segment where no rule may override a binding: the road would take the same
// answer after setting up the word's binding, which nothing reads then. None
// when the road must run.
inline const PlainAnswer* kept_plain_answer(CaseWalk& walk, std::span<const LineToken> tokens,
                                            const SegmentShape& shape, std::size_t index, std::uint64_t line) {
    if (walk.rules_apply || !plain_by_place(tokens, shape, index)) return nullptr;
    const std::string_view text = tokens[index].text;
    if (walk.names_macros && is_macro_name(walk.context, text)) return nullptr;
    const CaseStatementState place{walk.tables, nullptr, nullptr, std::nullopt};
    const PlainName plain = plain_name_at(tokens, shape, index, place);
    std::uint64_t seed = 0;
    const WordAnswers<PlainAnswer>* table = plain_answers_at(walk, line, plain, seed);
    return table == nullptr ? nullptr : table->find(seed, text);
}

void visit_word(CaseWalk& walk, const LogicalStatement& statement, const StatementSegment& segment,
                std::span<const LineToken> tokens, const SegmentShape& shape, const BindingShape& binding_rules,
                std::size_t index) {
    const LineToken& token = tokens[index];
    const std::uint64_t joined_start = segment.offset + token.start;
    const std::uint64_t joined_end = segment.offset + token.end;
    // Most words keep their spelling: their line is found without building
    // the ranges, which only a respelled word needs.
    const std::optional<std::uint64_t> first_line = walk.pieces.first_line(joined_start, joined_end);
    if (!first_line) return;
    const std::uint64_t line = *first_line;
    std::optional<std::string> own;
    const std::optional<std::string>* spelling = &own;
    if (const PlainAnswer* kept = kept_plain_answer(walk, tokens, shape, index, line)) {
        spelling = &kept->chosen;
    } else {
        // The slot is the walk's, emptied for every word: a word's binding
        // lives no longer than the word.
        AssociationBinding& binding = walk.binding;
        binding = binding::None{};
        const AssociationTables& tables = *walk.tables;
        // Asked once here for both the token's rules and the binding's; most
        // texts and projects name no macro at all.
        const bool macro_name = walk.names_macros && is_macro_name(walk.context, token.text);
        const CaseStatementState state{&tables, &walk.result_names, &binding, macro_name};
        // Where no test of the word's place can settle it, none runs.
        PositionAnswer by_position =
            !macro_name && plain_by_place(tokens, shape, index)
                ? PositionAnswer{false, std::nullopt, plain_name_at(tokens, shape, index, state)}
                : resolve_by_position(tokens, shape, index, line, walk.declarations, walk.context, state);
        if (by_position.settled) {
            if (!macro_name && walk.rules_apply) override_binding(tokens, binding_rules, index, tables, binding);
            const BindingOutcome outcome =
                resolve_binding(binding, token.text, facts_line(walk.context, line), walk.context.project,
                                walk.context.facts, walk.context.memo, &walk.declared);
            own = chosen_spelling(std::move(by_position.spelling), outcome);
        } else {
            // A macro name is settled by its place: a plain name is none.
            spelling = &plain_spelling(walk, tokens, binding_rules, index, line, by_position.plain, state, own);
        }
    }
    if (!*spelling || **spelling == token.text) return;
    const std::vector<LineRange> ranges = line_ranges_for(statement.pieces, joined_start, joined_end);
    // A spelling of another length is not the same name: it is dropped whole.
    spread_spelling(**spelling, ranges, walk.context.analysis.lines, walk.pending);
}

// `analysed` is the view's class of the segment, when the view has one.
// `respell` is clear for a statement whose joined text misreads a literal:
// its words may be string bytes, so none is respelled, though the segment
// still opens and closes its frames as before.
void visit_segment(CaseWalk& walk, const LogicalStatement& statement, const StatementSegment& segment,
                   const StatementClass* analysed, bool respell) {
    if (analysed == nullptr) {
        const StatementClass own = classify_statement(segment.text);
        visit_segment(walk, statement, segment, &own, respell);
        return;
    }
    segment_tokens_into(segment, walk.tokens);
    const std::span<const LineToken> tokens = walk.tokens;
    const StatementClass& statement_class = *analysed;
    segment_shape_into(tokens, walk.shape);
    const SegmentShape& shape = walk.shape;
    if (walk.letters != nullptr && shape.head && word_token_eq_ignore_case(tokens[*shape.head], "implicit")) {
        collect_implicit_letters(statement, segment, tokens, *shape.head, walk.context.analysis.lines, *walk.letters);
    }
    const BindingShape binding_rules = binding_shape(tokens, shape.head, shape.selector, shape.first_associate);
    const FrameSegment frame_segment{tokens, shape.head, statement.first_line, statement_class.kind,
                                     statement_class.category};
    const auto visit_words = [&] {
        walk.tables = &tables_in_force(walk.frames);
        walk.rules_apply = binding_rules_may_apply(binding_rules, *walk.tables);
        for (std::size_t index = 0; respell && index < tokens.size(); ++index) {
            if (tokens[index].kind == TokenKind::Word) {
                visit_word(walk, statement, segment, tokens, shape, binding_rules, index);
            }
        }
    };
    // Only a construct statement takes a step: the others lend no names and
    // push no frame.
    if (statement_class.kind != StatementKind::Select && statement_class.kind != StatementKind::Associate) {
        visit_words();
        finish_segment(walk.frames, std::nullopt, frame_segment, walk.context.scope_tree, walk.context.project,
                       walk.context.facts, walk.context.memo);
        return;
    }
    ConstructStep step = construct_statement(frame_segment,
                                             enclosing_procedure_name(walk.context.scope_tree, statement.first_line),
                                             walk.context.project, walk.context.facts, tables_in_force(walk.frames),
                                             walk.context.memo);
    lend_handed_names(walk.frames, step);
    visit_words();
    finish_segment(walk.frames, std::move(step.frame), frame_segment, walk.context.scope_tree, walk.context.project,
                   walk.context.facts, walk.context.memo);
}

// The first piece that ends after `joined_start`. Pieces lie in joined
// order without overlap, as `line_ranges_for` reads them.
std::size_t first_ending_after(std::span<const StatementPiece> pieces, std::uint64_t joined_start) {
    const auto first = std::partition_point(pieces.begin(), pieces.end(), [&](const StatementPiece& piece) {
        return piece.joined_end <= joined_start;
    });
    return static_cast<std::size_t>(first - pieces.begin());
}

// The line of the first piece from `first` on that [joined_start,
// joined_end) overlaps; none when no piece does.
std::optional<std::uint64_t> overlapped_line(std::span<const StatementPiece> pieces, std::size_t first,
                                             std::uint64_t joined_start, std::uint64_t joined_end) {
    for (std::size_t i = first; i < pieces.size() && pieces[i].joined_start < joined_end; ++i) {
        const std::uint64_t end = std::min<std::uint64_t>(pieces[i].joined_end, joined_end);
        if (end > std::max<std::uint64_t>(pieces[i].joined_start, joined_start)) return pieces[i].line_index;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> first_of_pieces_line(std::span<const StatementPiece> pieces, std::uint64_t joined_start,
                                                  std::uint64_t joined_end) {
    return overlapped_line(pieces, first_ending_after(pieces, joined_start), joined_start, joined_end);
}

std::optional<std::uint64_t> PieceCursor::first_line_of_many(std::uint64_t joined_start, std::uint64_t joined_end) {
    if (joined_start < start_) at_ = first_ending_after(pieces_, joined_start);
    start_ = joined_start;
    while (at_ < pieces_.size() && pieces_[at_].joined_end <= joined_start) ++at_;
    return overlapped_line(pieces_, at_, joined_start, joined_end);
}

PlainScopesReader::PlainScopesReader(const CaseContext& context, const DeclarationIndex& declarations)
    : context_(&context),
      table_scope_(declarations.line_scope_chains.line_scope),
      unit_scope_(context.scope_tree.line_scope),
      declarations_(&declarations),
      selected_(&project_facts_for(context.project, context.facts, context.memo)),
      innermost_(innermost_scope_lines(*selected_, context.memo)) {}

PlainScopes PlainScopesReader::at(std::uint64_t line) const {
    const std::uint64_t in_facts = facts_line(*context_, line);
    const ScopeFacts* innermost = !innermost_                       ? innermost_scope_facts(*selected_, in_facts)
                                  : in_facts < innermost_->size() ? (*innermost_)[in_facts]
                                                                    : nullptr;
    return PlainScopes{line < table_scope_.size() ? table_scope_[line] : 0,
                       line < unit_scope_.size() ? unit_scope_[line] : 0,
                       implicit_scope_at_line(*declarations_, line),
                       innermost == nullptr ? 0 : innermost->scope_index + 1};
}

PlainScopes plain_scopes_at(const CaseContext& context, const DeclarationIndex& declarations, std::uint64_t line) {
    return PlainScopesReader(context, declarations).at(line);
}

NameTable result_variable_table(const SyntaxView& view, const DeclarationIndex& declarations) {
    NameTable table;
    std::vector<LineToken> tokens;
    // A statement of one piece has its segments' bytes among the piece's
    // bytes of the text, so one whose piece holds no FUNCTION is passed by:
    // the text is searched for the word once rather than every segment.
    constexpr std::string_view word = "function";
    const std::vector<std::size_t> places = folded_places(view.text, word);
    // The first place at or after the piece asked last, whose start is
    // `start`: statements follow one another in the text, so this moves on.
    std::size_t next = 0;
    std::uint64_t start = 0;
    for (const LogicalStatement& statement : view.statements) {
        if (statement.pieces.size() == 1 && statement.pieces.front().source_end <= view.text.size()) {
            const StatementPiece& piece = statement.pieces.front();
            if (piece.source_start < start) next = 0;
            start = piece.source_start;
            while (next < places.size() && places[next] < start) ++next;
            if (next == places.size() || places[next] + word.size() > piece.source_end) continue;
        }
        for (const StatementSegment& segment : statement.segments) {
            // Only a segment with the word FUNCTION can name a result.
            if (!holds_folded(segment.text, word)) continue;
            segment_tokens_into(segment, tokens);
            const std::optional<std::string_view> name = result_candidate(tokens);
            if (!name) continue;
            const std::optional<std::uint64_t> scope = local_scope_at_line(declarations, statement.first_line);
            if (scope && declared_entry(declarations, *scope, *name) != nullptr) record_spelling(table, *name);
        }
    }
    return table;
}

bool run_case_pass(EditableLines lines, const CaseContext& context, const DeclarationIndex& declarations,
                   std::vector<ProtectedLetter>* letters) {
    // cpp tells names apart by case: where a header's macros are unknown,
    // any word may be one, and its declared spelling another token.
    if (header_macros_unknown(context.project, context.facts)) return false;
    if (context.memo != nullptr && (context.memo->facts != &context.facts || context.memo->context != &context.project)) {
        begin_text(*context.memo, context.project, context.facts);
    }
    const NameTable result_names = result_variable_table(context.analysis, declarations);
    CaseWalk walk{context, declarations, result_names, PlainScopesReader(context, declarations),
                  std::vector<std::vector<PendingEdit>>(lines.size()), {}};
    walk.letters = letters;
    const SyntaxView& view = context.analysis;
    for (std::size_t s = 0; s < view.statements.size(); ++s) {
        const LogicalStatement& statement = view.statements[s];
        // The statement's classes are found once for all its segments.
        const std::optional<StatementClasses::Segments> classes =
            s < view.classes.size() ? std::optional(view.classes[s]) : std::nullopt;
        const bool classified = classes && classes->size() == statement.segments.size();
        const bool respell = !statement_misreads_literal(view, s);
        walk.pieces = PieceCursor(statement.pieces);
        for (std::size_t k = 0; k < statement.segments.size(); ++k) {
            visit_segment(walk, statement, statement.segments[k], classified ? &(*classes)[k] : nullptr, respell);
        }
    }
    bool changed = false;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        if (walk.pending[line].empty()) continue;
        EditList edits{lines[line]};
        for (const PendingEdit& edit : walk.pending[line]) record_edit(edits, edit.start, edit.end, edit.text);
        std::string rebuilt = apply_edits(std::move(edits));
        if (rebuilt != lines[line]) {
            lines.set(line, rebuilt);
            changed = true;
        }
    }
    return changed;
}

}  // namespace kelvarine

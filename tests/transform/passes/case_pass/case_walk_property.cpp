// The case pass's walk takes these shortcuts: it finds a word's line without
// building the word's line ranges, it writes each segment's tokens and shape
// into room reused from the segment before, it remembers the declared
// spellings of a name per scope (checked beside the lookups' memo), it asks once per word whether the word is a
// macro name and once per segment whether a rule may override a binding
// there and which tables the open constructs hold, it runs no position test
// for a word its segment's shape and the token before it leave plain, and it
// answers a plain name met again under the same scopes and facts of its
// place as it was answered before, the scopes of each line it moves to read
// off tables found once for the walk. Over the corpus (as one project) and the case fixtures, each
// piece answers as the road without it, and the whole pass writes what a
// walk that builds everything afresh for every word writes, in every
// keyword-case setting.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/implicit.hpp"
#include "analysis/project/context.hpp"
#include "classify/classifier.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "support/case_texts.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/pass_documents.hpp"
#include "support/test_paths.hpp"
#include "transform/document.hpp"
#include "transform/edit.hpp"
#include "transform/passes/case_pass/associations.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/lookup_memo.hpp"
#include "transform/passes/case_pass/mod.hpp"
#include "transform/passes/case_pass/project_fixture.hpp"
#include "transform/passes/case_pass/syntax.hpp"
#include "transform/passes/pass.hpp"
#include "transform/passes/provenance.hpp"

namespace kelvarine::test {
namespace {

std::vector<LineToken> tokens_of(const StatementSegment& segment) {
    TokenizerState state;
    return tokenize_line(segment.text, state);
}

// ---- The walk as it was: fresh tokens, shape and ranges for every word ----

std::optional<std::string> chosen(std::optional<std::string> answer, BindingOutcome outcome) {
    if (auto* spelling = std::get_if<binding_outcome::Spelling>(&outcome)) return std::move(spelling->text);
    if (std::holds_alternative<binding_outcome::Leave>(outcome)) return std::nullopt;
    return answer;
}

// What the plain road gave a plain name: its answer, the binding it set and
// that binding's outcome, by the scopes around the line, the name as written
// and the facts of its place.
struct PlainSeen {
    std::optional<std::string> answer;
    AssociationBinding binding;
    BindingOutcome outcome;
};
using PlainKey = std::tuple<PlainScopes, std::string, bool, bool, bool, bool>;

struct PlainPremise {
    std::map<PlainKey, PlainSeen> seen;
    std::size_t met_again = 0;  // plain names met again under a key seen before
    std::size_t placed = 0;     // words the shape left plain, checked against the position tests
    std::size_t declared = 0;   // plain names the road bound as declared
};

struct FreshWalk {
    const CaseContext& context;
    const DeclarationIndex& declarations;
    const NameTable& result_names;
    std::vector<std::vector<PendingEdit>> pending;
    FrameStack frames;
    PlainPremise* premise = nullptr;  // when given, every plain name is checked against it
};

// A plain name gives what every name met under the same key gave: the walk's
// answers kept by that key stand for the road.
void check_plain_premise(FreshWalk& walk, std::span<const LineToken> tokens, const SegmentShape& shape,
                         std::size_t index, std::uint64_t line, const AssociationTables& tables) {
    if (line >= walk.declarations.line_scope_chains.line_scope.size()) return;
    const CaseContext& context = walk.context;
    AssociationBinding binding = binding::None{};
    const CaseStatementState state{&tables, &walk.result_names, &binding};
    const PositionAnswer position = resolve_by_position(tokens, shape, index, line, walk.declarations, context, state);
    if (position.settled) return;
    const std::string_view text = tokens[index].text;
    PlainSeen seen{resolve_plain_name(text, position.plain, line, walk.declarations, context, state), {}, {}};
    seen.binding = binding;
    seen.outcome =
        resolve_binding(binding, text, facts_line(context, line), context.project, context.facts, context.memo);
    // The halves of the plain road give its answer, and where the binding
    // is Declared the outcome decides alone, so the walk skips the scoped
    // spelling then.
    AssociationBinding halves_binding = binding::None{};
    const CaseStatementState halves{&tables, &walk.result_names, &halves_binding};
    const std::optional<std::optional<std::string>> settled =
        settled_plain_name(text, position.plain, line, walk.declarations, context, halves);
    EXPECT_EQ(settled ? *settled : scoped_plain_name(text, position.plain, line, walk.declarations, context),
              seen.answer)
        << text << " at line " << line;
    EXPECT_TRUE(halves_binding == binding) << text << " at line " << line;
    if (std::holds_alternative<binding::Declared>(binding)) {
        EXPECT_FALSE(std::holds_alternative<binding_outcome::Unset>(seen.outcome)) << text << " at line " << line;
        ++walk.premise->declared;
    }
    const PlainName& plain = position.plain;
    const PlainKey key{plain_scopes_at(context, walk.declarations, line), std::string(text), plain.is_associate_name,
                       plain.call_like, plain.skip_implicit, plain.kind_name};
    const auto [found, first] = walk.premise->seen.emplace(key, seen);
    if (first) return;
    ++walk.premise->met_again;
    EXPECT_EQ(found->second.answer, seen.answer) << text << " at line " << line;
    EXPECT_TRUE(found->second.binding == seen.binding) << text << " at line " << line;
    EXPECT_TRUE(found->second.outcome == seen.outcome) << text << " at line " << line;
}

// A word that is no macro name, left plain by its segment's shape and the
// token before it, is left plain by every position test, with the plain name
// `plain_name_at` gives and no binding written.
void check_plain_place(FreshWalk& walk, std::span<const LineToken> tokens, const SegmentShape& shape,
                       std::size_t index, std::uint64_t line, const AssociationTables& tables) {
    const std::string_view text = tokens[index].text;
    if (is_macro_name(walk.context, text) || !plain_by_place(tokens, shape, index)) return;
    if (walk.premise != nullptr) ++walk.premise->placed;
    AssociationBinding binding = binding::None{};
    const CaseStatementState state{&tables, &walk.result_names, &binding};
    const PositionAnswer position =
        resolve_by_position(tokens, shape, index, line, walk.declarations, walk.context, state);
    const PlainName placed = plain_name_at(tokens, shape, index, state);
    EXPECT_FALSE(position.settled) << text << " at line " << line;
    EXPECT_EQ(position.plain.is_associate_name, placed.is_associate_name) << text << " at line " << line;
    EXPECT_EQ(position.plain.call_like, placed.call_like) << text << " at line " << line;
    EXPECT_EQ(position.plain.skip_implicit, placed.skip_implicit) << text << " at line " << line;
    EXPECT_EQ(position.plain.kind_name, placed.kind_name) << text << " at line " << line;
    EXPECT_TRUE(std::holds_alternative<binding::None>(binding)) << text << " at line " << line;
}

void fresh_word(FreshWalk& walk, const LogicalStatement& statement, const StatementSegment& segment,
                std::span<const LineToken> tokens, const SegmentShape& shape, const BindingShape& binding_rules,
                std::size_t index) {
    const LineToken& token = tokens[index];
    const std::vector<LineRange> ranges =
        line_ranges_for(statement.pieces, segment.offset + token.start, segment.offset + token.end);
    if (ranges.empty()) return;
    const std::uint64_t line = ranges.front().line;
    AssociationBinding binding = binding::None{};
    const AssociationTables& tables = tables_in_force(walk.frames);
    check_plain_place(walk, tokens, shape, index, line, tables);
    if (walk.premise != nullptr) check_plain_premise(walk, tokens, shape, index, line, tables);
    const CaseStatementState state{&tables, &walk.result_names, &binding};
    std::optional<std::string> answer =
        resolve_token_case(tokens, shape, index, line, walk.declarations, walk.context, state);
    if (!is_macro_name(walk.context, token.text)) override_binding(tokens, binding_rules, index, tables, binding);
    const BindingOutcome outcome = resolve_binding(binding, token.text, facts_line(walk.context, line),
                                                   walk.context.project, walk.context.facts, walk.context.memo);
    const std::optional<std::string> spelling = chosen(std::move(answer), outcome);
    if (!spelling || *spelling == token.text) return;
    spread_spelling(*spelling, ranges, walk.context.analysis.lines, walk.pending);
}

void fresh_segment(FreshWalk& walk, const LogicalStatement& statement, const StatementSegment& segment,
                   const StatementClass* analysed, bool respell) {
    const std::vector<LineToken> tokens = tokens_of(segment);
    std::optional<StatementClass> own;
    if (analysed == nullptr) analysed = &own.emplace(classify_statement(segment.text));
    const SegmentShape shape = segment_shape(tokens);
    const BindingShape binding_rules = binding_shape(tokens);
    const FrameSegment frame_segment{tokens, shape.head, statement.first_line, analysed->kind, analysed->category};
    ConstructStep step;
    if (analysed->kind == StatementKind::Select || analysed->kind == StatementKind::Associate) {
        step = construct_statement(frame_segment,
                                   enclosing_procedure_name(walk.context.scope_tree, statement.first_line),
                                   walk.context.project, walk.context.facts, tables_in_force(walk.frames),
                                   walk.context.memo);
    }
    lend_handed_names(walk.frames, step);
    for (std::size_t index = 0; respell && index < tokens.size(); ++index) {
        if (tokens[index].kind == TokenKind::Word) fresh_word(walk, statement, segment, tokens, shape, binding_rules, index);
    }
    finish_segment(walk.frames, std::move(step.frame), frame_segment, walk.context.scope_tree, walk.context.project,
                   walk.context.facts, walk.context.memo);
}

std::vector<std::string> fresh_case_pass(std::vector<std::string> lines, const CaseContext& context,
                                         const DeclarationIndex& declarations, PlainPremise* premise = nullptr) {
    if (header_macros_unknown(context.project, context.facts)) return lines;
    const NameTable result_names = result_variable_table(context.analysis, declarations);
    FreshWalk walk{context, declarations, result_names, std::vector<std::vector<PendingEdit>>(lines.size()), {},
                   premise};
    const SyntaxView& view = context.analysis;
    for (std::size_t s = 0; s < view.statements.size(); ++s) {
        const LogicalStatement& statement = view.statements[s];
        const bool classified = s < view.classes.size() && view.classes[s].size() == statement.segments.size();
        const bool respell = !statement_misreads_literal(view, s);
        for (std::size_t k = 0; k < statement.segments.size(); ++k) {
            fresh_segment(walk, statement, statement.segments[k], classified ? &view.classes[s][k] : nullptr, respell);
        }
    }
    for (std::size_t line = 0; line < lines.size(); ++line) {
        if (walk.pending[line].empty()) continue;
        EditList edits{lines[line]};
        for (const PendingEdit& edit : walk.pending[line]) record_edit(edits, edit.start, edit.end, edit.text);
        lines[line] = apply_edits(std::move(edits));
    }
    return lines;
}

// ---- The IMPLICIT letters as gathered before the walk gathered them ----

// Every segment holding the word IMPLICIT tokenized again, its letter lists read.
std::vector<ProtectedLetter> scanned_implicit_letters(const SyntaxView& view) {
    std::vector<ProtectedLetter> letters;
    for (const LogicalStatement& statement : view.statements) {
        for (const StatementSegment& segment : statement.segments) {
            if (!holds_folded(segment.text, "implicit")) continue;
            const std::vector<LineToken> tokens = tokens_of(segment);
            const std::optional<std::size_t> head = statement_head(tokens);
            if (!head || !word_token_eq_ignore_case(tokens[*head], "implicit")) continue;
            if (*head + 1 < tokens.size() && word_token_eq_ignore_case(tokens[*head + 1], "none")) continue;
            for (std::size_t begin = *head + 1; begin < tokens.size();) {
                std::size_t end = begin;
                while (end < tokens.size() && !(tokens[end].kind == TokenKind::Comma && tokens[end].depth == 0)) ++end;
                const std::span<const LineToken> spec(tokens.data() + begin, end - begin);
                const std::optional<LetterListBounds> bounds = implicit_letter_spec(spec);
                for (std::size_t i = bounds ? bounds->open + 1 : spec.size(); bounds && i < bounds->close; ++i) {
                    if (spec[i].kind != TokenKind::Word || spec[i].text.size() != 1) continue;
                    const std::vector<LineRange> ranges = line_ranges_for(
                        statement.pieces, segment.offset + spec[i].start, segment.offset + spec[i].end);
                    std::size_t offset = 0;
                    for (const LineRange& range : ranges) {
                        if (range.line >= view.lines.size()) continue;
                        const std::uint64_t length = range.end - range.start;
                        const std::uint64_t line_start = view.lines[range.line].line_start;
                        if (offset + length > spec[i].text.size() || range.start < line_start) break;
                        letters.push_back(ProtectedLetter{std::string(spec[i].text.substr(offset, length)), range.line,
                                                          range.start - line_start, range.end - line_start});
                        offset += length;
                    }
                }
                begin = end + 1;
            }
        }
    }
    return letters;
}

// The scopes of every line as the walk reads them, with the lines the memo
// keeps and without a memo, are those read afresh for the line, its
// innermost facts record found by bisection.
void expect_plain_scopes_alike(const CaseContext& context, const DeclarationIndex& declarations,
                               const std::string& name) {
    LookupMemo memo;
    begin_text(memo, context.project, context.facts);
    CaseContext remembered = context;
    remembered.memo = &memo;
    const PlainScopesReader plain(context, declarations);
    const PlainScopesReader kept(remembered, declarations);
    const SourceFacts& selected = project_facts_for(context.project, context.facts, nullptr);
    const auto at_or_zero = [](const auto& values, std::uint64_t line) -> std::uint64_t {
        return line < values.size() ? values[line] : 0;
    };
    const std::uint64_t lines = context.source_lines.empty() ? context.analysis.lines.size() + 2
                                                             : context.source_lines.size();
    for (std::uint64_t line = 0; line < lines; ++line) {
        const ScopeFacts* innermost = innermost_scope_facts(selected, facts_line(context, line));
        const PlainScopes expected{at_or_zero(declarations.line_scope_chains.line_scope, line),
                                   at_or_zero(context.scope_tree.line_scope, line),
                                   implicit_scope_at_line(declarations, line),
                                   innermost == nullptr ? 0 : innermost->scope_index + 1};
        EXPECT_TRUE(plain.at(line) == expected) << name << " line " << line;
        EXPECT_TRUE(kept.at(line) == expected) << name << " line " << line << " with the memo";
        EXPECT_TRUE(plain_scopes_at(remembered, declarations, line) == expected) << name << " line " << line;
    }
}

// The pass and the fresh walk over one source of the project, in each
// keyword-case setting; the fresh walk checks the plain names against
// `premise` when it is given, and the letters the pass's walk gathers from
// IMPLICIT statements are those a scan of every segment gathers (counted
// into `letters_met`).
// Returns how many lines the pass changed, over the settings.
std::size_t expect_walks_alike(const FixtureProject& project, const FixtureSource& source,
                               PlainPremise* premise = nullptr, std::size_t* letters_met = nullptr) {
    std::size_t changed = 0;
    for (const KeywordCase keyword_case : {KeywordCase::Lower, KeywordCase::Upper, KeywordCase::Preserve}) {
        Settings settings;
        settings.mode = FormatMode::CanonicalizeOnly;
        settings.keyword_case = keyword_case;
        const Document document = document_from_text(source.text);
        PassState state{AnalysisSnapshot{}, project.context, *source.facts, settings, nullptr};
        EXPECT_TRUE(ensure_analysis(state.analysis, document).ok()) << source.name;
        if (!state.analysis.current) return changed;
        const CaseContext context = case_context_for(state, document);
        std::optional<DeclarationIndex> own;
        const DeclarationIndex& declarations = declarations_of(context, own);
        if (premise != nullptr) premise->seen.clear();
        const std::vector<std::string> expected =
            fresh_case_pass(test::line_texts(document.lines), context, declarations, premise);
        std::vector<std::string> lines = test::line_texts(document.lines);
        std::vector<ProtectedLetter> letters;
        run_case_pass(lines, context, declarations, &letters);
        EXPECT_EQ(lines, expected) << source.name;
        // The walk with a memo, which reads the scopes of its lines off the
        // memo's, writes the same.
        LookupMemo memo;
        CaseContext remembered = context;
        remembered.memo = &memo;
        std::vector<std::string> remembered_lines = test::line_texts(document.lines);
        run_case_pass(remembered_lines, remembered, declarations);
        EXPECT_EQ(remembered_lines, expected) << source.name << " with the memo";
        if (keyword_case == KeywordCase::Lower) expect_plain_scopes_alike(context, declarations, source.name);
        if (!header_macros_unknown(context.project, context.facts)) {
            EXPECT_EQ(letters, scanned_implicit_letters(context.analysis)) << source.name;
        }
        if (letters_met != nullptr) *letters_met += letters.size();
        for (std::size_t i = 0; i < lines.size(); ++i) changed += lines[i] != document.lines[i] ? 1 : 0;
    }
    return changed;
}

TEST(CaseWalk, WritesWhatAFreshWalkWritesOverTheCorpusAndTheFixtures) {
    std::vector<FixtureFile> corpus;
    for (const std::string& name : corpus_file_names()) {
        corpus.push_back(FixtureFile{name, read_file(test_dir() + "/corpus/" + name)});
    }
    const FixtureProject project = build_fixture_project(test_dir() + "/corpus", corpus);
    std::size_t changed = 0;
    PlainPremise premise;
    for (const FixtureSource& source : project.sources) changed += expect_walks_alike(project, source, &premise);
    for (const char* group : {"lookups", "case_pass"}) {
        for (const auto& entry : std::filesystem::directory_iterator(test_dir() + "/fixtures/" + group)) {
            if (!entry.is_directory()) continue;
            const FixtureProject fixture = load_fixture_project(entry.path().string());
            for (const FixtureSource& source : fixture.sources) {
                changed += expect_walks_alike(fixture, source, &premise);
            }
        }
    }
    EXPECT_GT(premise.met_again, 0U) << "no plain name was met again";
    EXPECT_GT(premise.placed, 1000U) << "too few words left plain by their place";
    EXPECT_GT(premise.declared, 1000U) << "too few plain names bound as declared";
    // One name written alike in scopes that declare it apart, as a remembered
    // answer of the wrong scope would spell it.
    const std::vector<FixtureFile> scopes{
        {"scopes.f90",
         "module a\n  integer :: Alpha\ncontains\n  subroutine s\n    alpha = 1\n  end subroutine s\n"
         "end module a\nmodule b\n  integer :: ALPHA\ncontains\n  subroutine t\n    alpha = 2\n"
         "    block\n      real :: AlPhA\n      alpha = 3\n    end block\n    alpha = 4\n  end subroutine t\n"
         "end module b\n"},
        {"locals.f90",
         "subroutine s\n  integer :: Beta\n  beta = 1\nend subroutine s\n"
         "subroutine t\n  integer :: BETA\n  beta = 2\nend subroutine t\n"}};
    const FixtureProject scoped = build_fixture_project("/case_walk", scopes);
    for (const FixtureSource& source : scoped.sources) changed += expect_walks_alike(scoped, source);
    EXPECT_GT(changed, 0U) << "the walks respelled nothing";
}

// The walk gathers the letters of IMPLICIT letter lists from the tokens it
// reads anyway. Here they stand in lists of several specifications, across
// continuation lines (a letter split by `&` included), after a label and a
// semicolon, beside IMPLICIT NONE, a variable named IMPLICIT and letters
// that are also declared names the pass would respell.
TEST(CaseWalk, GathersTheImplicitLettersAScanOfEverySegmentGathers) {
    const std::vector<FixtureFile> files{
        {"letters.f90",
         "subroutine s\n  implicit real (A-H, o-Z), Integer (i-n)\n  integer :: X\n  x = 1\nend subroutine s\n"
         "subroutine t\n  implicit double precision (a, B, &\n    c-&\n    &D)\n  real :: a\n"
         "end subroutine t\n"
         "subroutine u\n10 implicit character (len=8) (Q); implicit logical (k)\n  integer :: Q\n  q = 1\n"
         "end subroutine u\n"
         "subroutine v\n  implicit none\n  integer :: Implicit\n  implicit = 3\nend subroutine v\n"
         "subroutine w\n  implicit type(thing) (T), complex (z)\nend subroutine w\n"}};
    const FixtureProject project = build_fixture_project("/case_walk_letters", files);
    std::size_t letters = 0;
    for (const FixtureSource& source : project.sources) expect_walks_alike(project, source, nullptr, &letters);
    EXPECT_GT(letters, 10U) << "the walk gathered too few IMPLICIT letters";
}

// A segment that is no USE or construct statement, outside every construct
// that spells names, leaves every binding as it was without asking the
// rules. Each word of the corpus's and the case fixtures' segments, under
// each kind of binding, is bound here as the full road binds it: the road
// runs when the tables in force hold a name no word can be.
TEST(CaseWalk, BindingsOutsideEveryRuleAreTheFullRoads) {
    std::vector<std::string> texts;
    for_each_case_text([&](const std::string&, const std::string& text) { texts.push_back(text); });
    AssociationTables unmatched;
    unmatched.spellings.emplace(" ", " ");
    const std::vector<AssociationBinding> starts{
        binding::None{}, binding::Declared{false}, binding::Declared{true}, binding::Spelling{"x"},
        binding::ScopeChain{}, binding::ModuleExport{"m"}, binding::MemberPath{{"a", "b"}, std::nullopt}};
    std::size_t outside = 0;
    std::size_t inside = 0;
    for (const std::string& text : texts) {
        Result<SyntaxView, FormatError> view = build_syntax_view(text);
        if (!view.ok()) continue;
        for (const LogicalStatement& statement : view.value().statements) {
            for (const StatementSegment& segment : statement.segments) {
                const std::vector<LineToken> tokens = tokens_of(segment);
                const BindingShape shape = binding_shape(tokens);
                const bool rules = shape.use_module || shape.associate_open ||
                                   shape.selector.form == SelectorForm::Named;
                for (std::size_t index = 0; index < tokens.size(); ++index) {
                    if (tokens[index].kind != TokenKind::Word) continue;
                    ++(rules ? inside : outside);
                    for (const AssociationBinding& start : starts) {
                        AssociationBinding shortcut = start;
                        override_binding(tokens, shape, index, AssociationTables{}, shortcut);
                        AssociationBinding road = start;
                        override_binding(tokens, shape, index, unmatched, road);
                        EXPECT_EQ(shortcut, road) << segment.text << " @" << index;
                        // Where no rule may apply, asking none leaves the binding as the rules do.
                        if (!binding_rules_may_apply(shape, AssociationTables{})) {
                            EXPECT_EQ(shortcut, start) << segment.text << " @" << index;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(outside, 1000U) << "too few words outside every rule";
    EXPECT_GT(inside, 50U) << "too few words under a rule";
}

// A plain name (one no test of its place settles) is answered once per set
// of scopes around its line and facts of its place. The same names here are
// met under scopes that declare them apart, under other implicit rules, as
// associate names and outside, called and not, before `%`, in USE lists and
// bound by `=>`, on one line and across continuation lines, so that an
// answer kept under the wrong key, or taken where a rule overrides the
// binding, would spell a word otherwise than the fresh walk.
TEST(CaseWalk, PlainNamesMetAgainAnswerAsTheFreshWalk) {
    const std::vector<FixtureFile> files{
        {"lib.f90",
         "module Lib\n  implicit none\n  integer :: GAMMA\n  type :: Shape\n    integer :: Gamma\n  end type\n"
         "contains\n  subroutine Run(n)\n    integer :: n\n  end subroutine\n"
         "  integer function Calc(x)\n    integer :: x\n    calc = x\n  end function\nend module Lib\n"
         "subroutine Outer(k)\n  integer :: k\nend subroutine Outer\n"},
        {"use.f90",
         "program p\n  use lib, only: gamma, RUN, calc\n  implicit none\n  integer :: ALPHA, delta\n"
         "  type(shape) :: s\n  alpha = gamma + calc(gamma); call run(alpha); call outer(alpha)\n"
         "  s%gamma = alpha + s%gamma\n  associate (Beta => alpha, gamma => delta)\n"
         "    beta = gamma + alpha; call run(beta)\n    delta = beta + &\n      gamma + calc(beta)\n"
         "  end associate\n  beta = gamma; delta = alpha + beta\ncontains\n"
         "  subroutine inner\n    real :: Alpha, gamma\n    alpha = gamma + delta; call outer(1)\n"
         "    block\n      integer :: ALPHa\n      alpha = gamma\n    end block\n    alpha = gamma\n"
         "  end subroutine inner\nend program p\n"
         "subroutine loose\n  ialpha = outer + calc\n  call outer(ialpha); xalpha = run\n  gamma = alpha\n"
         "end subroutine loose\n"
         "subroutine tight\n  implicit none\n  call outer(2); call run(3)\n  outer = calc\nend subroutine tight\n"
         "subroutine late\n  type(shape) :: q\n  integer :: GaMMa\n  q = p\n  p = gamma%x\n  use lib, only: gamma\n"
         "  select type (q => p)\n  end select\n  associate (p => q)\n  end associate\nend subroutine late\n"}};
    const FixtureProject project = build_fixture_project("/case_walk_plain", files);
    std::size_t changed = 0;
    PlainPremise premise;
    for (const FixtureSource& source : project.sources) changed += expect_walks_alike(project, source, &premise);
    EXPECT_GT(changed, 0U) << "the walks respelled nothing";
    EXPECT_GT(premise.met_again, 0U) << "no plain name was met again";
}

// ---- Each shortcut against its slow road ----

void expect_same_shape(const SegmentShape& reused, const SegmentShape& fresh, const std::string& where) {
    EXPECT_EQ(reused.head, fresh.head) << where;
    EXPECT_EQ(reused.selector.form, fresh.selector.form) << where;
    EXPECT_EQ(reused.selector.name, fresh.selector.name) << where;
    EXPECT_EQ(reused.selector.name_index, fresh.selector.name_index) << where;
    EXPECT_EQ(reused.selector.rank, fresh.selector.rank) << where;
    EXPECT_EQ(reused.selector.selector.size(), fresh.selector.selector.size()) << where;
    EXPECT_EQ(reused.first_double_colon, fresh.first_double_colon) << where;
    EXPECT_EQ(reused.first_associate, fresh.first_associate) << where;
    EXPECT_EQ(reused.places, fresh.places) << where;
    EXPECT_EQ(reused.type_spec_end, fresh.type_spec_end) << where;
    EXPECT_EQ(reused.type_spec_head, fresh.type_spec_head) << where;
    EXPECT_EQ(reused.type_words_end, fresh.type_words_end) << where;
    EXPECT_EQ(reused.end_statement, fresh.end_statement) << where;
    EXPECT_EQ(reused.head_is_end, fresh.head_is_end) << where;
    EXPECT_EQ(reused.head_is_use, fresh.head_is_use) << where;
    EXPECT_EQ(reused.branch_words_end, fresh.branch_words_end) << where;
    EXPECT_EQ(reused.select, fresh.select) << where;
    EXPECT_EQ(reused.end_construct, fresh.end_construct) << where;
    EXPECT_EQ(reused.end_name_at, fresh.end_name_at) << where;
    EXPECT_EQ(reused.plain_head, fresh.plain_head) << where;
}

// Every segment's shape written over the last one's (long after short and
// short after long, as the texts come) equals the shape built afresh; the
// line found for each word, and for ranges across pieces, is the first
// range's line, whether searched afresh or by a statement's cursor.
void expect_shortcuts_alike(const std::string& label, const std::string& text, SegmentShape& reused) {
    auto view = build_syntax_view(text);
    ASSERT_TRUE(view.ok()) << label;
    for (const LogicalStatement& statement : view->statements) {
        // One cursor over the whole statement, asked in text order and back
        // again, as the spans below come.
        PieceCursor cursor(statement.pieces);
        for (const StatementSegment& segment : statement.segments) {
            const std::vector<LineToken> tokens = tokens_of(segment);
            segment_shape_into(tokens, reused);
            expect_same_shape(reused, segment_shape(tokens), label + ": " + segment.text);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
            for (const LineToken& token : tokens) spans.emplace_back(token.start, token.end);
            spans.emplace_back(0, segment.text.size());
            spans.emplace_back(0, 0);
            for (std::uint64_t at = 0; at + 2 <= segment.text.size(); ++at) spans.emplace_back(at, at + 2);
            for (const auto& [start, end] : spans) {
                const std::uint64_t joined_start = segment.offset + start;
                const std::uint64_t joined_end = segment.offset + end;
                const std::vector<LineRange> ranges = line_ranges_for(statement.pieces, joined_start, joined_end);
                const std::optional<std::uint64_t> expected =
                    ranges.empty() ? std::nullopt : std::optional<std::uint64_t>(ranges.front().line);
                EXPECT_EQ(first_piece_line(statement.pieces, joined_start, joined_end), expected)
                    << label << ": " << segment.text << " [" << start << ", " << end << ")";
                EXPECT_EQ(cursor.first_line(joined_start, joined_end), expected)
                    << label << ": " << segment.text << " [" << start << ", " << end << ") by the cursor";
            }
        }
    }
}

TEST(CaseWalk, ReusedShapesAndFirstLinesAnswerAsTheFreshOnes) {
    SegmentShape reused;
    for_each_case_text([&](const std::string& label, const std::string& text) {
        expect_shortcuts_alike(label, text, reused);
    });
    const char* const texts[] = {
        "integer :: a, b(2) = [1, 2], &\n   c\nend\n",
        "x = y&\n  &z + f(a,&\n  b)\n",
        "select type (p => q%r)\nend select\n",
        "lab: select rank (s)\nend select\n",
        "endfunction g\n",
        "a=1; b=2; call s(a, &\n ! note\n  b)\n",
        "call s(a, &\n  b, &\n\n  c, &\n  d); y = p&\n  &q + r&\n  &s\n",
    };
    for (const char* text : texts) expect_shortcuts_alike(text, text, reused);
}

// The walk's table of answers by (seed, word) finds every key it was given
// with its own value and no other key, through its growth and over keys
// that differ only by seed, by letter case or by a byte the low bits of the
// hash do not see.
TEST(CaseWalk, WordAnswersFindWhatAMapFinds) {
    std::vector<std::string> words;
    for (const char* stem : {"a", "alpha", "ALPHA", "Alpha", "x_1", "\x80x", "very_long_name_of_a_variable"}) {
        for (int i = 0; i < 60; ++i) words.push_back(std::string(stem) + std::to_string(i));
    }
    words.push_back("");
    std::map<std::pair<std::uint64_t, std::string>, int> expected;
    WordAnswers<int> table;
    int value = 0;
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 32, ~std::uint64_t{0}}) {
        for (std::size_t i = 0; i < words.size(); i += 2) {
            table.insert(seed, words[i], ++value);
            expected[{seed, words[i]}] = value;
        }
        for (const auto& [key, held] : expected) {
            const int* found = table.find(key.first, key.second);
            ASSERT_NE(found, nullptr) << key.first << " " << key.second;
            EXPECT_EQ(*found, held) << key.first << " " << key.second;
        }
        for (std::size_t i = 1; i < words.size(); i += 2) {
            EXPECT_EQ(table.find(seed, words[i]), nullptr) << seed << " " << words[i];
        }
        EXPECT_EQ(table.find(seed + 7, words[0]), nullptr) << seed;
    }
}

// The key hash reads a word a few bytes at a time: words of every length
// up to three chunks that differ from one another in a single byte, at any
// place, or only in length (a NUL or a byte with the high bit set added or
// dropped), all hash apart and are each found with their own value.
TEST(CaseWalk, WordAnswersTellApartWordsThatDifferInOneByte) {
    std::vector<std::string> words;
    for (std::size_t size = 0; size <= 24; ++size) {
        const std::string base(size, 'q');
        words.push_back(base);
        words.push_back(base + std::string(1, '\0'));
        words.push_back(base + "\xff");
        for (std::size_t at = 0; at < size; ++at) {
            for (const char byte : {'Q', 'r', '\0', '\x80'}) {
                std::string word = base;
                word[at] = byte;
                words.push_back(word);
            }
        }
    }
    std::map<std::string, int> unique;
    for (const std::string& word : words) unique.emplace(word, static_cast<int>(unique.size()));
    std::map<std::size_t, std::string> hashes;
    WordAnswers<int> table;
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{5}}) {
        for (const auto& [word, value] : unique) {
            const auto [at, fresh] = hashes.emplace(word_key_hash(seed, word), word);
            EXPECT_TRUE(fresh) << "seed " << seed << ": " << word.size() << " bytes hash as " << at->second.size();
            table.insert(seed, word, value + (seed == 0 ? 0 : 1000000));
        }
    }
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{5}}) {
        for (const auto& [word, value] : unique) {
            const int* found = table.find(seed, word);
            ASSERT_NE(found, nullptr) << word.size() << " bytes";
            EXPECT_EQ(*found, value + (seed == 0 ? 0 : 1000000)) << word.size() << " bytes";
        }
    }
    EXPECT_EQ(table.find(1, words.back()), nullptr);
}

// The per-scope tables keep what was put in them while the walk stays in
// their scope or goes into one it holds, and start empty again once the walk
// has gone to a scope they do not hold and comes back.
TEST(CaseWalk, ScopedWordAnswersKeepTheNestAroundTheWalk) {
    // A file [0, 100) holds a module [1, 50) with procedures [2, 10) and
    // [10, 20); a program [60, 70) follows the module.
    struct Span {
        std::uint64_t scope, low, high;
    };
    const Span file{0, 0, 100}, module{1, 1, 50}, first{2, 2, 10}, second{3, 10, 20}, program{4, 60, 70};
    ScopedWordAnswers<int> answers;
    const auto table = [&](const Span& span) -> WordAnswers<int>& {
        return answers.table_for(span.scope, span.low, span.high);
    };
    const auto held = [&](const Span& span, std::string_view word) {
        const int* found = table(span).find(0, word);
        return found != nullptr ? *found : 0;
    };
    table(file).insert(0, "x", 1);
    table(module).insert(0, "y", 2);
    table(first).insert(0, "z", 3);
    EXPECT_EQ(held(first, "z"), 3);
    EXPECT_EQ(held(first, "y"), 0);  // each scope answers from its own table
    table(second).insert(0, "z", 4);
    EXPECT_EQ(held(second, "z"), 4);
    EXPECT_EQ(held(module, "y"), 2);
    EXPECT_EQ(held(file, "x"), 1);
    EXPECT_EQ(held(first, "z"), 0);  // left for the second procedure: dropped
    table(first).insert(0, "z", 5);
    EXPECT_EQ(held(first, "z"), 5);
    EXPECT_EQ(held(program, "y"), 0);
    EXPECT_EQ(held(module, "y"), 0);  // left for the program: dropped
    EXPECT_EQ(held(file, "x"), 1);    // holds every scope: kept throughout
    // Two scopes of one span never answer from each other's table.
    const Span twin{5, 60, 70};
    table(program).insert(0, "q", 6);
    EXPECT_EQ(held(twin, "q"), 0);
    table(twin).insert(0, "r", 7);
    EXPECT_EQ(held(program, "r"), 0);
    EXPECT_EQ(held(file, "x"), 1);
}

// A table used again after `clear` finds none of its earlier keys, and every
// key given since, through growth past its earlier room.
TEST(CaseWalk, ClearedWordAnswersFindOnlyWhatCameAfter) {
    WordAnswers<int> table;
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) words.push_back("w" + std::to_string(i));
    for (std::size_t i = 0; i < 100; ++i) table.insert(0, words[i], 1);
    table.clear();
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(table.find(0, words[i]), nullptr) << words[i];
    for (std::size_t i = 50; i < words.size(); ++i) table.insert(0, words[i], static_cast<int>(i));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const int* found = table.find(0, words[i]);
        if (i < 50) {
            EXPECT_EQ(found, nullptr) << words[i];
        } else {
            ASSERT_NE(found, nullptr) << words[i];
            EXPECT_EQ(*found, static_cast<int>(i)) << words[i];
        }
    }
}

}  // namespace
}  // namespace kelvarine::test

// The binding rules asked with the segment's shape computed once give, for
// every word of every segment of the corpus, the fixtures and generated long
// statements, what the rules give when each word searches the whole segment
// again (kept here as the reference); so do the rules built from the head
// and selector the segment shape read.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classify/words.hpp"
#include "source/syntax.hpp"
#include "support/case_texts.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/case_pass/project_fixture.hpp"
#include "transform/passes/case_pass/syntax.hpp"

namespace kelvarine::test {
namespace {

// Compares the token's text exactly, with letter case counting, so it is meant for punctuation
// such as ",", "::", "=>", "(" and "%".
bool text_is(const LineToken& token, std::string_view text) { return token.text == text; }

bool next_is(std::span<const LineToken> tokens, std::size_t index, std::string_view text) {
    // True only when a next token exists, its text matches, and it sits at the same depth as the
    // token at `index`. An index at the end gives false.
    return index + 1 < tokens.size() && text_is(tokens[index + 1], text) && tokens[index + 1].depth == tokens[index].depth;
}

// The rules as first written: every word searches the segment for the USE
// module, the INTRINSIC word, the ASSOCIATE opener and the selector.
void reference_override(std::span<const LineToken> tokens, std::size_t index, const AssociationTables& merged,
                        AssociationBinding& binding) {
    const std::optional<std::size_t> head = statement_head(tokens);
    // The USE rules run only when the statement head is the word USE, with letter case ignored.
    if (head && word_token_eq_ignore_case(tokens[*head], "use")) {
        // `position` ends on the module name. For "use m" it stays at 1. For "use :: m" it skips
        // the "::". For "use, intrinsic :: m" it skips past the first "::".
        std::size_t position = *head + 1;
        if (position < tokens.size() && text_is(tokens[position], ",")) {
            while (position < tokens.size() && !text_is(tokens[position], "::")) ++position;
            // With no "::" after the comma, `position` ends past the end. The word test below then
            // fails, and the segment falls through to the ASSOCIATE and selector rules.
            ++position;
        } else if (position < tokens.size() && text_is(tokens[position], "::")) {
            ++position;
        }
        if (position < tokens.size() && tokens[position].kind == TokenKind::Word) {
            std::size_t colons = 0;
            while (colons < tokens.size() && !(text_is(tokens[colons], "::") && tokens[colons].depth == 0)) ++colons;
            bool intrinsic = false;
            for (std::size_t i = *head + 1; colons < tokens.size() && i < colons; ++i) {
                // Only the whole word INTRINSIC between the head and that "::" counts.
                // NON_INTRINSIC is a different word.
                if (tokens[i].depth == 0 && word_token_eq_ignore_case(tokens[i], "intrinsic")) intrinsic = true;
            }
            // In an intrinsic USE, every word gets None. In any USE, the module name and each word
            // before it get None.
            if (intrinsic || index <= position) {
                binding = binding::None{};
            } else if (word_token_eq_ignore_case(tokens[index], "only") && next_is(tokens, index, ":")) {
                binding = binding::None{};
            } else if (next_is(tokens, index, "=>")) {
                binding = binding::Spelling{std::string(tokens[index].text)};
            } else {
                binding = binding::ModuleExport{std::string(tokens[position].text)};
            }
            // A USE segment with a module word never reaches the ASSOCIATE, selector or table
            // rules.
            return;
        }
    }
    std::size_t keyword = 0;
    while (keyword < tokens.size() && !word_token_eq_ignore_case(tokens[keyword], "associate")) ++keyword;
    if (keyword + 1 < tokens.size() && text_is(tokens[keyword + 1], "(") &&
        tokens[index].depth == tokens[keyword + 1].depth + 1 && next_is(tokens, index, "=>")) {
        binding = binding::Spelling{std::string(tokens[index].text)};
        return;
    }
    const SelectorAssociation selector = parse_selector_association(tokens, head);
    // Only the selector's own associate name, such as p in "select type (p => q%r)", takes its
    // spelling.
    if (selector.form == SelectorForm::Named && selector.name_index == index) {
        binding = binding::Spelling{std::string(tokens[index].text)};
        return;
    }
    if (const auto* member = std::get_if<binding::MemberPath>(&binding)) {
        // An uncached member path whose first name has an association spelling is reset to None.
        // This check comes before the "%" test, so it applies even to a word after "%".
        if (!member->cached && !member->path.empty() && association_spelling(merged, member->path.front())) {
            binding = binding::None{};
            return;
        }
    }
    // A word right after "%" keeps whatever binding it came with.
    if (index > 0 && text_is(tokens[index - 1], "%")) return;
    // A name absent from the tables leaves the binding as it came in.
    if (std::optional<std::string> bound = association_spelling(merged, tokens[index].text)) {
        binding = binding::Spelling{std::move(*bound)};
    }
}

AssociationTables tables_binding(std::span<const LineToken> tokens) {
    AssociationTables tables;
    for (const LineToken& token : tokens) {
        // Only words of at most three characters enter, so the table rules fire for some words of
        // a segment and not for others.
        if (token.kind != TokenKind::Word || token.text.size() > 3) continue;
        tables.names.insert(fold_ascii(token.text));
        // `insert_or_assign` lets the last occurrence of a folded name decide its spelling.
        tables.spellings.insert_or_assign(fold_ascii(token.text), std::string(token.text));
    }
    return tables;
}

// Every word of the text, with each kind of binding the token resolution may
// have written and with the tables empty and holding the short names.
void expect_same_bindings(const std::string& label, const std::string& text) {
    auto view = build_syntax_view(text);
    ASSERT_TRUE(view.ok()) << label;
    for (const LogicalStatement& statement : view->statements) {
        for (const StatementSegment& segment : statement.segments) {
            // A fresh tokenizer state per segment tokenizes each segment on its own.
            TokenizerState state;
            const std::vector<LineToken> tokens = tokenize_line(segment.text, state);
            const BindingShape shape = binding_shape(tokens);
            // As the case pass builds it, from the segment shape's head, selector
            // and first word ASSOCIATE.
            const SegmentShape segment_rules = segment_shape(tokens);
            // The shape built from the segment shape's parts must give the same answers as the one
            // built from the tokens alone.
            const BindingShape shared =
                binding_shape(tokens, segment_rules.head, segment_rules.selector, segment_rules.first_associate);
            const AssociationTables none;
            // `none` never lets a table rule fire, while `some` reaches the member-path reset and
            // the table spelling.
            const AssociationTables some = tables_binding(tokens);
            for (std::size_t index = 0; index < tokens.size(); ++index) {
                if (tokens[index].kind != TokenKind::Word) continue;
                // The path is the word itself, so the member-path start's front name is the word
                // under test.
                const std::vector<std::string> path{std::string(tokens[index].text)};
                for (const AssociationTables* merged : {&none, &some}) {
                    for (const AssociationBinding& start :
                         {AssociationBinding{binding::None{}}, AssociationBinding{binding::Declared{true}},
                          AssociationBinding{binding::MemberPath{path, std::nullopt}}}) {
                        AssociationBinding expected = start;
                        reference_override(tokens, index, *merged, expected);
                        AssociationBinding got = start;
                        override_binding(tokens, shape, index, *merged, got);
                        // ASSERT stops the test at the first mismatch, naming the segment and the
                        // word index.
                        ASSERT_EQ(got, expected) << label << ": " << segment.text << " @" << index;
                        AssociationBinding from_shared = start;
                        override_binding(tokens, shared, index, *merged, from_shared);
                        ASSERT_EQ(from_shared, expected) << label << ": " << segment.text << " @" << index;
                    }
                }
            }
        }
    }
}

TEST(BindingShape, GivesTheAnswersOfAWholeSearchPerWord) {
    for_each_case_text([](const std::string& label, const std::string& text) { expect_same_bindings(label, text); });
    // These cover USE with ONLY, rename and operator, INTRINSIC and NON_INTRINSIC, bare "::" and
    // an empty ONLY. They also cover nested ASSOCIATE selectors, ASSOCIATE as a function on the
    // right of "=", named and unnamed SELECT TYPE and RANK, a labelled SELECT, and "=>" in call
    // arguments.
    const char* const shapes[] = {
        "use m, only: a, b => c, operator(+), d\n",
        "use, intrinsic :: iso_fortran_env, only: int32, real64 => r\n",
        "use, non_intrinsic :: m, x => y\n",
        "use :: m\n",
        "use m, only:\n",
        "associate (a => b%c, d => e(1), f => [g, h])\n",
        "x = associate(a => 1)\n",
        "select type (p => q%r)\n",
        "select type (q)\n",
        "selectrank (s => t)\n",
        "lab: select type (u => v(1)%w)\n",
        "call f(a => b)\n",
    };
    // Each text serves as its own label.
    for (const char* shape : shapes) expect_same_bindings(shape, shape);
}

}  // namespace
}  // namespace kelvarine::test

#include "transform/passes/line_rules/keyword_spacing.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "base/ascii.hpp"
#include "classify/words.hpp"

namespace kelvarine {
namespace {

struct WordPair {
    std::string_view first;
    std::string_view second;
};

// Searched in this order; the first row that matches wins.
constexpr std::array<WordPair, 21> kTwoWordKeywords{{
    {"abstract", "interface"}, {"change", "team"},      {"class", "default"},  {"class", "is"},
    {"do", "concurrent"},      {"double", "precision"}, {"event", "post"},     {"event", "wait"},
    {"fail", "image"},         {"form", "team"},        {"impure", "elemental"}, {"pure", "elemental"},
    {"rank", "default"},       {"select", "case"},      {"select", "rank"},    {"sync", "all"},
    {"sync", "images"},        {"sync", "memory"},      {"sync", "team"},      {"type", "default"},
    {"type", "is"},
}};
static_assert(kTwoWordKeywords.size() == 21);

// The first letters and lengths of the pairs' first words: most words before
// another word are names, which one look turns away.
constexpr FirstByteLengths kPairFirstWords = [] {
    FirstByteLengths lengths;
    for (const WordPair& pair : kTwoWordKeywords) lengths.add(pair.first);
    return lengths;
}();

// Keywords written directly before their `(`; `paren_word_of` finds them.
constexpr std::array<std::string_view, 14> kTightParenWords{
    "allocate", "allocated", "backspace", "close", "deallocate", "endfile", "flush",
    "inquire",  "nullify",   "open",      "read",  "rewind",     "wait",    "write",
};
static_assert(kTightParenWords.size() == 14);

// The other words of the keyword-before-paren forms.
constexpr std::array<std::string_view, 8> kOtherParenWords{
    "type", "class", "result", "associate", "dimension", "rank", "if", "select",
};

// The words the name, ONLY and SELECT/TEAM checks start from.
constexpr std::array<std::string_view, 10> kOtherCheckWords{
    "end", "module", "use", "call", "subroutine", "do", "only", "sync", "form", "change",
};

// The longest word of the keyword-before-paren forms, "deallocate": no longer
// word can be one of them.
constexpr std::size_t kLongestParenWord = 10;

constexpr bool longest_paren_word_fits() {
    for (const std::string_view word : kTightParenWords) {
        if (word.size() > kLongestParenWord) return false;
    }
    for (const std::string_view word : kOtherParenWords) {
        if (word.size() > kLongestParenWord) return false;
    }
    return true;
}
static_assert(longest_paren_word_fits());

// The first letters and lengths of the words any check of
// `keyword_paren_rule` starts from: most words before a name or a `(` are
// names, which one look turns away.
constexpr FirstByteLengths kCheckWords = [] {
    FirstByteLengths lengths;
    for (const std::string_view word : kTightParenWords) lengths.add(word);
    for (const std::string_view word : kOtherParenWords) lengths.add(word);
    for (const std::string_view word : kOtherCheckWords) lengths.add(word);
    return lengths;
}();

// `word` folded to lower case into `room`; empty when it is longer than every
// word of the forms (so it equals none of them).
std::string_view fold_paren_word(std::string_view word, std::array<char, kLongestParenWord>& room) {
    if (word.size() > room.size()) return {};
    for (std::size_t k = 0; k < word.size(); ++k) room[k] = ascii_lower(word[k]);
    return std::string_view(room.data(), word.size());
}

// What a folded word is to the keyword-before-paren forms.
enum class ParenWord : std::uint8_t { Other, Tight, Spaced, Type, Class, Rank };

// One switch on the length picks the few words to compare: the rule asks
// this of every word before a `(`.
constexpr ParenWord paren_word_of(std::string_view folded) {
    const auto tight_if = [&](std::initializer_list<std::string_view> words) {
        for (const std::string_view word : words) {
            if (folded == word) return ParenWord::Tight;
        }
        return ParenWord::Other;
    };
    switch (folded.size()) {
    case 2:
        return folded == "if" ? ParenWord::Spaced : ParenWord::Other;
    case 4:
        if (folded == "type") return ParenWord::Type;
        if (folded == "rank") return ParenWord::Rank;
        return tight_if({"open", "read", "wait"});
    case 5:
        if (folded == "class") return ParenWord::Class;
        return tight_if({"close", "flush", "write"});
    case 6:
        if (folded == "select") return ParenWord::Spaced;
        return tight_if({"rewind", "result"});
    case 7:
        return tight_if({"endfile", "inquire", "nullify"});
    case 8:
        return tight_if({"allocate"});
    case 9:
        return tight_if({"allocated", "backspace", "associate", "dimension"});
    case 10:
        return tight_if({"deallocate"});
    default:
        return ParenWord::Other;
    }
}

constexpr bool paren_word_forms_hold() {
    for (const std::string_view word : kTightParenWords) {
        if (paren_word_of(word) != ParenWord::Tight) return false;
    }
    for (const std::string_view word : {"result", "associate", "dimension"}) {
        if (paren_word_of(word) != ParenWord::Tight) return false;
    }
    return paren_word_of("if") == ParenWord::Spaced && paren_word_of("select") == ParenWord::Spaced &&
           paren_word_of("type") == ParenWord::Type && paren_word_of("class") == ParenWord::Class &&
           paren_word_of("rank") == ParenWord::Rank && paren_word_of("then") == ParenWord::Other &&
           paren_word_of("opens") == ParenWord::Other && paren_word_of("") == ParenWord::Other;
}
static_assert(paren_word_forms_hold());

// The gap between tokens a and a + 1 is empty or only blanks and tabs.
bool gap_blank(const LineRuleContext& context, std::size_t a) {
    return a + 1 < context.tokens.size() &&
           only_blanks_between(context.text, context.tokens[a].end, context.tokens[a + 1].start);
}

void set_gap_to_blank(const LineRuleContext& context, EditList& edits, std::size_t a) {
    record_edit(edits, context.tokens[a].end, context.tokens[a + 1].start, " ");
}

void delete_gap(const LineRuleContext& context, EditList& edits, std::size_t a) {
    record_edit(edits, context.tokens[a].end, context.tokens[a + 1].start, "");
}

// The gap between tokens a and a + 1 holds `gap`: an edit that writes it
// there would change nothing, and is never recorded.
bool gap_is(const LineRuleContext& context, std::size_t a, std::string_view gap) {
    const std::uint64_t from = context.tokens[a].end;
    const std::uint64_t to = context.tokens[a + 1].start;
    return to - from == gap.size() && context.text.substr(from, gap.size()) == gap;
}

std::string keyword_case_of(const LineRuleContext& context, std::string_view word) {
    return apply_word_case(word, context.settings.keyword_case);
}

bool declared_or_macro(const LineRuleContext& context, std::string_view word) {
    return is_macro_name(context.macros, word) || declared_at_line(context.declarations, context.line_index, word);
}

// The spelling under which the scopes around the line name a unit: the one
// spelling every unit-name table holding the word gives; none as soon as one
// holds it without a known spelling or two disagree.
std::optional<std::string_view> unit_name_spelling(const DeclarationIndex& index, std::uint64_t line,
                                                   std::string_view word) {
    std::optional<std::string_view> found;
    for (const SpellingState* entry : unit_name_entries(index, line, word)) {
        const std::optional<std::string_view> spelling = known_spelling_of(*entry);
        if (!spelling || (found && *found != *spelling)) return std::nullopt;
        found = spelling;
    }
    return found;
}

// The words of a text split at its blanks.
std::vector<std::string_view> blank_separated_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Token `i` follows the condition of a logical IF of its statement without
// a gap. A rule that rewrites the token writes the blank the condition gets
// too: recorded apart at the same place, it would be lost, and the next run
// would add it.
bool abuts_logical_if_condition(std::span<const LineToken> tokens, std::size_t i) {
    if (i == 0 || i >= tokens.size()) return false;
    std::size_t start = i;
    while (start > 0 && tokens[start - 1].kind != TokenKind::Semicolon) --start;
    const std::optional<std::size_t> close = logical_if_close(tokens.subspan(start));
    return close && start + *close + 1 == i && tokens[i - 1].end == tokens[i].start;
}

// A `(`, a one-byte `/` and a `)` with only blanks between: the operator name
// of `operator(/)`, no array constructor.
bool is_slash_operator_name(const LineRuleContext& context, std::size_t open) {
    const auto tokens = context.tokens;
    return kind_at(tokens, open, TokenKind::OpenParen) && one_byte_operator_at(tokens, open + 1, '/') &&
           kind_at(tokens, open + 2, TokenKind::CloseParen) && gap_blank(context, open) && gap_blank(context, open + 1);
}

void record_openings(const LineRuleContext& context, EditList& edits) {
    const auto tokens = context.tokens;
    const std::string_view text = context.text;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::OpenParen || !one_byte_operator_at(tokens, i + 1, '/')) continue;
        if (!gap_blank(context, i) || is_slash_operator_name(context, i)) continue;
        std::uint64_t end = tokens[i + 1].end;
        std::string replacement = "[";
        if (context.whitespace_edits_allowed) {
            const std::uint64_t limit = i + 2 < tokens.size() ? tokens[i + 2].start : text.size();
            while (end < limit && is_blank_or_tab(text[end])) ++end;
            if (abuts_logical_if_condition(tokens, i)) replacement.insert(0, 1, ' ');
        }
        record_edit(edits, tokens[i].start, end, replacement);
    }
}

void record_closings(const LineRuleContext& context, EditList& edits) {
    const auto tokens = context.tokens;
    const std::string_view text = context.text;
    if (tokens.size() < 2) return;
    for (std::size_t j = 0; j + 1 < tokens.size(); ++j) {
        if (!one_byte_operator_at(tokens, j, '/') || tokens[j + 1].kind != TokenKind::CloseParen) continue;
        if (!gap_blank(context, j)) continue;
        if (j >= 1 && is_slash_operator_name(context, j - 1)) continue;
        std::uint64_t start = tokens[j].start;
        const bool empty_constructor = j >= 2 && tokens[j - 2].kind == TokenKind::OpenParen &&
                                       one_byte_operator_at(tokens, j - 1, '/') && gap_blank(context, j - 2);
        if (!empty_constructor && context.whitespace_edits_allowed) {
            // The blanks before the `/`, never reaching into the token before
            // it (a Hollerith constant may end with blanks).
            const std::uint64_t floor = j > 0 ? tokens[j - 1].end : 0;
            while (start > floor && is_blank_or_tab(text[start - 1])) --start;
        }
        record_edit(edits, start, tokens[j + 1].end, "]");
    }
}

// Whether the checks skip the declarations where every edit they could
// record would write what the line already holds (the road the rules take),
// or ask them all the same (the road the tests hold it against).
enum class UnchangedGaps : std::uint8_t { Skip, Ask };

// Check A: blanks between a statement keyword and the name after it.
void keyword_before_name(const LineRuleContext& context, EditList& edits, std::size_t i, UnchangedGaps unchanged) {
    const auto tokens = context.tokens;
    if (!context.whitespace_edits_allowed || tokens[i].kind != TokenKind::Word) return;
    if (!kind_at(tokens, i + 1, TokenKind::Word) || !gap_blank(context, i)) return;
    const LineToken& word = tokens[i];
    // The declarations are asked only about a word that is one of the keywords.
    const bool keyword = word_token_eq_ignore_case(word, "end") || word_token_eq_ignore_case(word, "module") ||
                         word_token_eq_ignore_case(word, "use") || word_token_eq_ignore_case(word, "call") ||
                         word_token_eq_ignore_case(word, "subroutine") || word_token_eq_ignore_case(word, "do");
    if (!keyword) return;
    // Each gap the check sets holds a blank, or one gap of its word pair, or
    // of DO WHILE before the `(`, takes one.
    const bool second_gap =
        (word_token_eq_ignore_case(word, "end") && kind_at(tokens, i + 2, TokenKind::Word)) ||
        (word_token_eq_ignore_case(word, "do") && word_at(tokens, i + 1, "while") &&
         kind_at(tokens, i + 2, TokenKind::OpenParen));
    const bool changes = !gap_is(context, i, " ") || (second_gap && gap_blank(context, i + 1) &&
                                                      !gap_is(context, i + 1, " "));
    if (unchanged == UnchangedGaps::Skip && !changes) return;
    if (declared_at_line(context.declarations, context.line_index, word.text)) return;
    if (word_token_eq_ignore_case(word, "end")) {
        set_gap_to_blank(context, edits, i);
        if (kind_at(tokens, i + 2, TokenKind::Word) && gap_blank(context, i + 1)) set_gap_to_blank(context, edits, i + 1);
    } else if (word_token_eq_ignore_case(word, "module") || word_token_eq_ignore_case(word, "use") ||
               word_token_eq_ignore_case(word, "call") || word_token_eq_ignore_case(word, "subroutine")) {
        set_gap_to_blank(context, edits, i);
    } else if (word_token_eq_ignore_case(word, "do")) {
        set_gap_to_blank(context, edits, i);
        if (word_at(tokens, i + 1, "while") && kind_at(tokens, i + 2, TokenKind::OpenParen) &&
            gap_blank(context, i + 1)) {
            set_gap_to_blank(context, edits, i + 1);
        }
    }
}

// Check B: ONLY in keyword case, tight against its colon.
void only_before_colon(const LineRuleContext& context, EditList& edits, std::size_t i) {
    const auto tokens = context.tokens;
    if (!word_at(tokens, i, "only") || !one_byte_operator_at(tokens, i + 1, ':')) return;
    if (declared_or_macro(context, tokens[i].text)) return;
    const std::string cased = keyword_case_of(context, tokens[i].text);
    if (context.whitespace_edits_allowed) {
        if (cased != tokens[i].text || gap_blank(context, i)) {
            record_edit(edits, tokens[i].start, tokens[i + 1].start, cased);
        }
    } else {
        record_edit(edits, tokens[i].start, tokens[i].end, cased);
    }
}

// Check C: the gap between a keyword and its `(`.
void keyword_before_paren(const LineRuleContext& context, EditList& edits, std::size_t i,
                          std::optional<std::string_view> compound, UnchangedGaps unchanged) {
    const auto tokens = context.tokens;
    if (!context.whitespace_edits_allowed || tokens[i].kind != TokenKind::Word) return;
    if (!kind_at(tokens, i + 1, TokenKind::OpenParen)) return;
    std::string_view examined = tokens[i].text;
    std::optional<std::string_view> previous;
    bool from_spaced = false;
    if (compound && i == statement_start(tokens)) {
        const std::vector<std::string_view> words = blank_separated_words(*compound);
        examined = words.back();
        previous = words.size() >= 2 ? std::optional<std::string_view>(words[words.size() - 2]) : std::nullopt;
        from_spaced = true;
    }
    // Folded once; compared with the forms' words as they are written. A word
    // of no form (most words before a `(` name an array or a procedure) takes
    // no gap, whatever stands around it.
    std::array<char, kLongestParenWord> room{};
    const ParenWord form = paren_word_of(fold_paren_word(examined, room));
    if (form == ParenWord::Other || !gap_blank(context, i)) return;
    if (!from_spaced) {
        if (i > 0 && tokens[i - 1].kind == TokenKind::Word) previous = tokens[i - 1].text;
        // The word before the line's first one ends the line before.
        if (context.after_select && i == first_after_ampersands(tokens)) previous = "select";
    }
    const bool after_select = previous && equals_folded(*previous, "select");
    const bool type_or_class = form == ParenWord::Type || form == ParenWord::Class;
    const bool tight = form == ParenWord::Tight || (type_or_class && !after_select);
    const bool type_or_rank = form == ParenWord::Type || form == ParenWord::Rank;
    const bool spaced = form == ParenWord::Spaced || (type_or_rank && from_spaced && after_select);
    // The declarations are asked only about a word one of the forms takes,
    // whose gap is not already as the form writes it.
    if (!tight && !spaced) return;
    if (unchanged == UnchangedGaps::Skip && gap_is(context, i, tight ? "" : " ")) return;
    if (declared_at_line(context.declarations, context.line_index, tokens[i].text)) return;
    if (tight) {
        delete_gap(context, edits, i);
    } else {
        set_gap_to_blank(context, edits, i);
    }
}

// Which checks may act at a word, told by its folded spelling: every check
// that a word of another spelling cannot start is skipped.
enum CheckAt : std::uint8_t {
    kCheckNone = 0,
    kCheckName = 1,   // END, MODULE, USE, CALL, SUBROUTINE, DO
    kCheckOnly = 2,   // ONLY
    kCheckParen = 4,  // a word of the keyword-before-paren forms
    kCheckForms = 8,  // SELECT, SYNC, FORM, CHANGE
};

constexpr std::uint8_t checks_at(std::string_view folded) {
    std::uint8_t checks = paren_word_of(folded) == ParenWord::Other ? kCheckNone : kCheckParen;
    for (const std::string_view word : {"end", "module", "use", "call", "subroutine", "do"}) {
        if (folded == word) checks |= kCheckName;
    }
    if (folded == "only") checks |= kCheckOnly;
    for (const std::string_view word : {"select", "sync", "form", "change"}) {
        if (folded == word) checks |= kCheckForms;
    }
    return checks;
}

// Every word a check starts from fits the folding room.
constexpr bool check_words_fit() {
    for (const std::string_view word : kOtherCheckWords) {
        if (word.size() > kLongestParenWord) return false;
    }
    return true;
}
static_assert(check_words_fit());
static_assert(checks_at("select") == (kCheckParen | kCheckForms) && checks_at("do") == kCheckName &&
              checks_at("only") == kCheckOnly && checks_at("open") == kCheckParen && checks_at("x") == kCheckNone);

void blank_gap_if_blank(const LineRuleContext& context, EditList& edits, std::size_t a) {
    if (gap_blank(context, a)) set_gap_to_blank(context, edits, a);
}

// Check D: SELECT TYPE, and the TEAM and RANK forms.
void select_and_team_forms(const LineRuleContext& context, EditList& edits, std::size_t i) {
    const auto tokens = context.tokens;
    if (!context.whitespace_edits_allowed) return;
    if (word_at(tokens, i, "select") && word_at(tokens, i + 1, "type")) {
        if (kind_at(tokens, i + 2, TokenKind::OpenParen)) {
            blank_gap_if_blank(context, edits, i);
            blank_gap_if_blank(context, edits, i + 1);
        } else if (word_at(tokens, i + 2, "is") && kind_at(tokens, i + 3, TokenKind::OpenParen)) {
            blank_gap_if_blank(context, edits, i);
            blank_gap_if_blank(context, edits, i + 1);
            blank_gap_if_blank(context, edits, i + 2);
        }
    }
    const bool opener = word_at(tokens, i, "sync") || word_at(tokens, i, "form") || word_at(tokens, i, "select") ||
                        word_at(tokens, i, "change");
    if (opener && (word_at(tokens, i + 1, "team") || word_at(tokens, i + 1, "rank")) &&
        kind_at(tokens, i + 2, TokenKind::OpenParen)) {
        blank_gap_if_blank(context, edits, i + 1);
    }
}

}  // namespace

bool is_own_scope_name(const DeclarationIndex& index, std::uint64_t line, std::string_view word) {
    const std::optional<std::uint64_t> scope = local_scope_at_line(index, line);
    if (!scope) return false;
    return declared_entry(index, *scope, word) != nullptr;
}

bool declared_at_line(const DeclarationIndex& index, std::uint64_t line, std::string_view word) {
    return is_own_scope_name(index, line, word) || is_unit_name_at_line(index, line, word);
}

void array_brackets_rule(const LineRuleContext& context, EditList& edits) {
    if (!context.settings.array_brackets || context.tokens.empty()) return;
    // Both forms need a one-byte `/` operator, whose byte the line then holds.
    if (context.text.find('/') == std::string_view::npos) return;
    if (is_format_statement(context.tokens) || context.format_continuation) return;
    record_openings(context, edits);
    record_closings(context, edits);
}

void join_goto_rule(const LineRuleContext& context, EditList& edits) {
    const auto tokens = context.tokens;
    if (!context.settings.join_goto || tokens.size() < 2) return;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!word_at(tokens, i, "go") || !word_at(tokens, i + 1, "to") || !gap_blank(context, i)) continue;
        if (is_macro_name(context.macros, tokens[i].text) || is_macro_name(context.macros, tokens[i + 1].text)) continue;
        std::string replacement = keyword_case_of(context, tokens[i].text) + keyword_case_of(context, tokens[i + 1].text);
        if (context.whitespace_edits_allowed && abuts_logical_if_condition(tokens, i)) replacement.insert(0, 1, ' ');
        record_edit(edits, tokens[i].start, tokens[i + 1].end, replacement);
    }
}

// The first word of the statement the line begins: past a label and a
// construct name; none on a continuation line.
std::optional<std::size_t> pair_statement_head(const LineRuleContext& context) {
    if (context.continues) return std::nullopt;
    const auto tokens = context.tokens;
    std::size_t head = first_after_ampersands(tokens);
    if (kind_at(tokens, head, TokenKind::Number)) ++head;
    if (kind_at(tokens, head, TokenKind::Word) && one_byte_operator_at(tokens, head + 1, ':')) head += 2;
    return head;
}

void keyword_pair_rule(const LineRuleContext& context, EditList& edits) {
    const auto tokens = context.tokens;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Word || tokens[i + 1].kind != TokenKind::Word ||
            !kPairFirstWords.may_hold(tokens[i].text) || !gap_blank(context, i)) {
            continue;
        }
        const auto row = std::find_if(kTwoWordKeywords.begin(), kTwoWordKeywords.end(), [&](const WordPair& pair) {
            return word_token_eq_ignore_case(tokens[i], pair.first) &&
                   word_token_eq_ignore_case(tokens[i + 1], pair.second);
        });
        if (row == kTwoWordKeywords.end()) continue;
        if (is_macro_name(context.macros, tokens[i].text) || is_macro_name(context.macros, tokens[i + 1].text)) continue;
        // Past the statement's first word (looked for only past a match, as
        // most lines hold no pair), a first word the scopes around the line
        // declare is that name (`real DO CONCURRENT`, declaring DO): keyword
        // case there would give the next run's case steps another declared
        // spelling.
        if (i != pair_statement_head(context) &&
            declared_at_line(context.declarations, context.line_index, tokens[i].text)) {
            continue;
        }
        record_edit(edits, tokens[i].start, tokens[i + 1].end,
                    keyword_case_of(context, tokens[i].text) + " " + keyword_case_of(context, tokens[i + 1].text));
    }
}

std::optional<std::string_view> find_compound_keyword(const LineRuleContext& context) {
    if (!context.settings.split_compound_keywords || context.continues) return std::nullopt;
    const auto tokens = context.tokens;
    const std::size_t k = statement_start(tokens);
    if (!kind_at(tokens, k, TokenKind::Word)) return std::nullopt;
    // Built once, only read after: most statements begin with a word that no
    // fused form shares its first letter and length with.
    static const FirstByteLengths fused = fused_form_lengths(compound_keyword_entries());
    if (!fused.may_hold(tokens[k].text)) return std::nullopt;
    const std::optional<std::string_view> spaced = compound_keyword_spaced_form(tokens[k].text);
    if (!spaced) return std::nullopt;
    if (one_byte_operator_at(tokens, k + 1, '=') || declared_or_macro(context, tokens[k].text)) return std::nullopt;
    return spaced;
}

std::string join_compound_words(std::string_view word, std::string_view spaced) {
    const std::size_t blank = std::min(spaced.find(' '), spaced.size());
    if (word.size() < blank) return std::string(spaced);
    std::string joined(word.substr(0, blank));
    joined += ' ';
    joined += word.substr(blank);
    return joined;
}

std::string apply_compound_case(std::string_view text, KeywordCase keyword_case, const DeclarationIndex& index,
                                std::uint64_t line) {
    const std::vector<std::string_view> words = blank_separated_words(text);
    const bool after_end = !words.empty() && equals_folded(words.front(), "end");
    std::string result;
    for (const std::string_view word : words) {
        if (!result.empty()) result += ' ';
        if (after_end || !declared_at_line(index, line, word)) {
            result += apply_word_case(word, keyword_case);
            continue;
        }
        const ScopeLookup lookup = lookup_in_scope_tables(index, line, word);
        if (const auto* declared = std::get_if<scope_lookup::DeclaredWithSpelling>(&lookup)) {
            result += declared->spelling;
        } else if (const std::optional<std::string_view> unit = unit_name_spelling(index, line, word)) {
            result += *unit;
        } else {
            result += word;
        }
    }
    return result;
}

void split_compound_rule(const LineRuleContext& context, EditList& edits) {
    split_compound_rule(context, edits, find_compound_keyword(context));
}

void split_compound_rule(const LineRuleContext& context, EditList& edits, std::optional<std::string_view> spaced) {
    if (!spaced) return;
    const auto tokens = context.tokens;
    const std::size_t k = statement_start(tokens);
    const LineToken& word = tokens[k];
    std::string replacement = join_compound_words(word.text, *spaced);
    if (context.settings.keyword_case != KeywordCase::Preserve) {
        replacement =
            apply_compound_case(replacement, context.settings.keyword_case, context.declarations, context.line_index);
    }
    record_edit(edits, word.start, word.end, replacement);
    if (context.whitespace_edits_allowed) {
        if (kind_at(tokens, k + 1, TokenKind::Word) && gap_blank(context, k)) set_gap_to_blank(context, edits, k);
    } else if (word_token_eq_ignore_case(word, "elseif") && kind_at(tokens, k + 1, TokenKind::OpenParen)) {
        set_gap_to_blank(context, edits, k);
    }
}

void keyword_paren_rule(const LineRuleContext& context, EditList& edits) {
    keyword_paren_rule(context, edits, find_compound_keyword(context));
}

void keyword_paren_rule(const LineRuleContext& context, EditList& edits, std::optional<std::string_view> compound) {
    const auto tokens = context.tokens;
    // After a compound keyword the check before a `(` reads the compound's
    // last word at the statement's start, whatever word stands there.
    const std::size_t compound_at = compound ? statement_start(tokens) : tokens.size();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Every check begins at a word with something after it: a word before
        // a name, ONLY before its colon, a keyword before its `(`, or a
        // SELECT, SYNC, FORM or CHANGE before the word of its form.
        if (!keyword_paren_candidate(tokens, i)) continue;
        if (i != compound_at && !kCheckWords.may_hold(tokens[i].text)) continue;
        // At the compound keyword the check before a `(` reads another word:
        // there every check is asked.
        std::array<char, kLongestParenWord> room{};
        const std::uint8_t checks = i == compound_at ? 0xFF : checks_at(fold_paren_word(tokens[i].text, room));
        if ((checks & kCheckName) != 0) keyword_before_name(context, edits, i, UnchangedGaps::Skip);
        if ((checks & kCheckOnly) != 0) only_before_colon(context, edits, i);
        if ((checks & kCheckParen) != 0) keyword_before_paren(context, edits, i, compound, UnchangedGaps::Skip);
        if ((checks & kCheckForms) != 0) select_and_team_forms(context, edits, i);
    }
}

bool keyword_paren_candidate(std::span<const LineToken> tokens, std::size_t i) {
    return i + 1 < tokens.size() && tokens[i].kind == TokenKind::Word &&
           (tokens[i + 1].kind == TokenKind::Word || tokens[i + 1].kind == TokenKind::OpenParen ||
            one_byte_operator_at(tokens, i + 1, ':'));
}

void keyword_paren_rule_every_token(const LineRuleContext& context, EditList& edits) {
    const std::optional<std::string_view> compound = find_compound_keyword(context);
    for (std::size_t i = 0; i < context.tokens.size(); ++i) {
        keyword_before_name(context, edits, i, UnchangedGaps::Ask);
        only_before_colon(context, edits, i);
        keyword_before_paren(context, edits, i, compound, UnchangedGaps::Ask);
        select_and_team_forms(context, edits, i);
    }
}

}  // namespace kelvarine

/*
 * Checks that the line rules only move blanks, plus the few rewrites they are allowed. Per line,
 * operator edits, delimiter spacing and comment respacing each run on a line, and a blank-free
 * "skeleton" of its tokens and literals is compared before and after. Each rule must also leave
 * its own output unchanged on a second run. A Carry threads the tokenizer state, open-bracket
 * kinds and @ levels from one code line to its continuation, in the order the driver would see
 * them. For the whole pass, every mode and keyword case is run over a document and checked for
 * untouched lines, kept literals, kept tokens, idempotence, and folded output independent of the
 * keyword case.
 */
#include "support/line_rule_checks.hpp"

#include <algorithm>

#include "analysis/declarations/extract.hpp"
#include "analysis/declarations/index.hpp"
#include "analysis/scope.hpp"
#include "classify/words.hpp"
#include "source/buffer.hpp"
#include "source/syntax.hpp"
#include "source/tokens.hpp"
#include "support/format_properties.hpp"
#include "transform/edit.hpp"
#include "transform/passes/line_rules/case.hpp"
#include "transform/passes/line_rules/delimiter_spacing.hpp"
#include "transform/passes/line_rules/mod.hpp"
#include "analysis/project/includes.hpp"
#include "transform/document.hpp"

namespace kelvarine::test {
namespace {

// Only the size and the middle two letters are examined, in any case; the callers see to the dots.
// For example, ".Ge." gives ">=". A five-byte ".eqv." is rejected by its size alone.
std::optional<std::string_view> relational_symbol(std::string_view dotted) {
    if (dotted.size() != 4) return std::nullopt;
    const std::string inner{ascii_lower(dotted[1]), ascii_lower(dotted[2])};
    if (inner == "eq") return "==";
    if (inner == "ne") return "/=";
    if (inner == "lt") return "<";
    if (inner == "le") return "<=";
    if (inner == "gt") return ">";
    if (inner == "ge") return ">=";
    return std::nullopt;
}

// A line's tokens reduced to what must survive: every token's bytes with the
// blanks between them dropped; dotted words in lower case, and relational ones
// as symbols when `symbols` is set. Literal tokens are listed on their own.
struct Skeleton {
    // Token texts concatenated with the blanks between them gone.
    std::string bytes;
    std::vector<std::string> literals;  // strings and Hollerith constants, in order
};

// Literals go into both lists, so compare can name a changed literal before reporting a byte
// difference. Relationals become symbols when `symbols` is set, so ".eq." and "==" give the same
// bytes. Dotted words are folded when dotted_case is set, so a case change of ".AND." is not a
// difference.
void add_token(Skeleton& skeleton, const LineToken& token, bool dotted_case, bool symbols) {
    switch (token.kind) {
    case TokenKind::String:
    case TokenKind::Hollerith:
        skeleton.literals.emplace_back(token.text);
        skeleton.bytes.append(token.text);
        return;
    case TokenKind::DottedWord:
        if (symbols) {
            if (const auto symbol = relational_symbol(token.text)) {
                skeleton.bytes.append(*symbol);
                return;
            }
        }
        skeleton.bytes.append(dotted_case ? fold_ascii(token.text) : std::string(token.text));
        return;
    default:
        skeleton.bytes.append(token.text);
        return;
    }
}

Skeleton skeleton_of(std::span<const LineToken> tokens, bool dotted_case, bool symbols) {
    Skeleton skeleton;
    for (const LineToken& token : tokens) add_token(skeleton, token, dotted_case, symbols);
    return skeleton;
}

std::vector<LineToken> tokens_of(std::string_view text, TokenizerState state) { return tokenize_line(text, state); }

// Literals are compared first so that a changed literal gets the more specific message. Any other
// byte difference, blanks aside, is reported second.
std::optional<std::string> compare(std::string_view what, std::string_view input, std::string_view output,
                                   const Skeleton& before, const Skeleton& after) {
    if (before.literals != after.literals) {
        return std::string(what) + ": a literal changed in " + show_bytes(input) + " -> " + show_bytes(output);
    }
    if (before.bytes != after.bytes) {
        return std::string(what) + ": more than blanks changed in " + show_bytes(input) + " -> " + show_bytes(output);
    }
    return std::nullopt;
}

// Idempotence: running the rule on its own output must give the same bytes back.
std::optional<std::string> check_second_run(std::string_view what, std::string_view input, const std::string& once,
                                            const std::string& twice) {
    if (once == twice) return std::nullopt;
    return std::string(what) + ": a second run changed " + show_bytes(once) + " to " + show_bytes(twice) +
           " (input " + show_bytes(input) + ")";
}

// Only an item made of the single word OPTIONAL, in any case, is matched. An item such as
// "intent(in)" never is.
bool is_optional_item(std::span<const LineToken> item) {
    return item.size() == 1 && item[0].kind == TokenKind::Word && fold_ascii(item[0].text) == "optional";
}

// The input's tokens as the delimiter rule may leave them: OPTIONAL items of
// a declaration's attribute list moved behind the others.
std::vector<LineToken> with_optional_moved(std::vector<LineToken> tokens, bool continuation) {
    // Continuation lines, non-declarations, and declarations without a top-level "::" are returned
    // untouched.
    if (continuation || !is_declaration_statement(tokens)) return tokens;
    const auto colon = std::find_if(tokens.begin(), tokens.end(), [](const LineToken& t) {
        return t.depth == 0 && t.kind == TokenKind::Operator && t.text == "::";
    });
    if (colon == tokens.end()) return tokens;
    // Items starts with one empty item so that the tokens before the first top-level comma have a
    // place to go. For "real, optional, intent(in) :: x", the items are real | optional |
    // intent(in). The stable partition keeps the other items' order, giving real, intent(in),
    // optional.
    std::vector<std::vector<LineToken>> items(1);
    for (auto it = tokens.begin(); it != colon; ++it) {
        if (it->kind == TokenKind::Comma && it->depth == 0) {
            items.emplace_back();
        } else {
            items.back().push_back(*it);
        }
    }
    std::stable_partition(items.begin(), items.end(), [](const auto& item) { return !is_optional_item(item); });
    std::vector<LineToken> moved;
    const LineToken comma{",", 0, 0, 0, TokenKind::Comma};
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) moved.push_back(comma);
        moved.insert(moved.end(), items[i].begin(), items[i].end());
    }
    // The "::" and everything after it follow unchanged.
    moved.insert(moved.end(), colon, tokens.end());
    return moved;
}

// The code of a comment body with its blanks dropped; a dotted relational
// operator read left to right (a dotted logical one is read whole) counts as
// its symbol.
void add_comment_code(Skeleton& skeleton, std::string_view code) {
    // Comment text is not tokenized, so it is walked byte by byte. Every blank is skipped.
    std::size_t i = 0;
    while (i < code.size()) {
        if (is_line_whitespace(code[i])) {
            ++i;
            continue;
        }
        // The `symbol &&` test comes first so that code[i + 3] is read only when four bytes were
        // left. ".neqv." shows why the closing dot is needed: ".neq" maps to "/=", but its fourth
        // byte is 'q', so it falls through to the logical list.
        if (code[i] == '.') {
            if (const auto symbol = relational_symbol(code.substr(i, 4));
                symbol && code[i + 3] == '.') {
                skeleton.bytes.append(*symbol);
                i += 4;
                continue;
            }
            bool logical = false;
            // Logical operators are matched whole and folded to lower case. Other dotted words,
            // such as ".true.", fall through and are kept byte by byte with their case.
            for (const std::string_view op : {".or.", ".and.", ".not.", ".eqv.", ".neqv."}) {
                if (starts_with_folded(code.substr(i), op)) {
                    skeleton.bytes.append(fold_ascii(code.substr(i, op.size())));
                    i += op.size();
                    logical = true;
                    break;
                }
            }
            if (logical) continue;
        }
        skeleton.bytes.push_back(code[i]);
        ++i;
    }
}

// A comment body read as the code it may hold: the regions of the text after
// its '!', a nested comment read again the same way.
void comment_skeleton(std::string_view body, Skeleton& skeleton) {
    // Callers guarantee the leading '!'. It is kept in the bytes, and each nested comment found
    // later adds its own '!'.
    std::string_view rest = body.substr(1);
    skeleton.bytes.push_back('!');
    while (true) {
        // Each round tokenizes from a fresh state, so comment text is never read as the
        // continuation of a string from the code before it.
        TokenizerState fresh{};
        std::optional<std::uint64_t> nested;
        for (const Region& region : split_regions(fresh, rest)) {
            const std::string_view bytes = rest.substr(region.start, region.end - region.start);
            switch (region.kind) {
            case RegionKind::Code:
                add_comment_code(skeleton, bytes);
                break;
            case RegionKind::String:
            case RegionKind::Hollerith:
                skeleton.literals.emplace_back(bytes);
                skeleton.bytes.append(bytes);
                break;
            case RegionKind::Comment:
                // A comment region's bytes are not added in this round. The next round re-reads
                // the text after that region's '!'.
                nested = region.start;
                break;
            }
        }
        if (!nested) return;
        skeleton.bytes.push_back('!');
        rest = rest.substr(*nested + 1);
    }
}

// What the driver carries from one code line to the next, as far as these
// checks need it.
struct Carry {
    // The tokenizer state in which the next line starts.
    TokenizerState state;
    // A stack of brackets still open at the end of the line: kOpenBracketOther for "[" and for
    // "(/", kOpenBracketParen for any other "(".
    std::vector<std::uint8_t> bracket_kinds;
    // The @ levels still open, as scan_at_markers returns them.
    std::vector<std::uint64_t> at_levels;
    // Whether the last line handed to advance continued onto the next one.
    bool continues = false;
};

void advance(Carry& carry, std::string_view code, bool continues) {
    // `before` holds the state the line starts in, because scan_line_regions below moves
    // carry.state past this line.
    const TokenizerState before = carry.state;
    const std::vector<LineToken> tokens = tokens_of(code, before);
    // The @ markers are scanned with the bracket depth from before this line's brackets are
    // pushed, so this call must stay ahead of the loop.
    carry.at_levels = scan_at_markers(tokens, carry.bracket_kinds.size(), carry.at_levels).open_levels;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        if (token.kind == TokenKind::OpenParen) {
            // A "(" followed by "/", with only blanks between them, opens an array constructor and
            // counts as an "other" bracket. A closer that finds the stack empty is ignored.
            const bool constructor = i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Operator &&
                                     tokens[i + 1].text == "/" && only_blanks_between(code, token.end, tokens[i + 1].start);
            carry.bracket_kinds.push_back(constructor ? kOpenBracketOther : kOpenBracketParen);
        } else if (token.kind == TokenKind::OpenBracket) {
            carry.bracket_kinds.push_back(kOpenBracketOther);
        } else if ((token.kind == TokenKind::CloseParen || token.kind == TokenKind::CloseBracket) &&
                   !carry.bracket_kinds.empty()) {
            carry.bracket_kinds.pop_back();
        }
    }
    (void)scan_line_regions(carry.state, code);
    carry.continues = continues;
    // A statement that ends here closes everything it opened, so the next statement starts with no
    // brackets and no @ levels.
    if (!continues) {
        carry.bracket_kinds.clear();
        carry.at_levels.clear();
    }
}

// The word tests of one line: the keyword context and CALL tests and the
// lookups in the scopes around the line answer consistently.
std::optional<std::string> check_word_tests(std::string_view line, const TokenizerState& state,
                                            const DeclarationIndex& index, std::uint64_t line_index) {
    // The keyword_context_ok calls only have to run, for both flag values; their answers are not
    // checked. A word taken as a call target must have CALL right before it. A declared spelling
    // found by the scope lookup must fold to the word looked up; finding "y" for "X" is reported.
    const std::vector<LineToken> tokens = tokens_of(line, state);
    const LineTokenFacts facts = line_token_facts(tokens);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Word) continue;
        (void)keyword_context_ok(tokens, i, false, facts);
        (void)keyword_context_ok(tokens, i, true, facts);
        if (is_call_target(tokens, i, facts) && !word_token_eq_ignore_case(tokens[i - 1], "call")) {
            return "a call target without CALL before it in " + show_bytes(line);
        }
        (void)is_unit_name_at_line(index, line_index, tokens[i].text);
        const ScopeLookup found = lookup_in_scope_tables(index, line_index, tokens[i].text);
        if (const auto* spelled = std::get_if<scope_lookup::DeclaredWithSpelling>(&found)) {
            if (fold_ascii(spelled->spelling) != fold_ascii(tokens[i].text)) {
                return "the spelling found for " + show_bytes(tokens[i].text) + " is another name's";
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// Runs only the operator edits on one line, with no macro names. Bracket kinds come from the
// context carried in from earlier lines.
std::string operator_edits_result(std::string_view line, const TokenizerState& state, const Settings& settings,
                                  const LineRuleLineContext& context) {
    const std::vector<LineToken> tokens = tokens_of(line, state);
    const std::vector<std::uint8_t> view = bracket_context_view(line, context.open_bracket_kinds, tokens);
    const LineTokenFacts facts = line_token_facts(tokens);
    EditList edits{line};
    record_operator_edits(edits, tokens, settings, context, view, facts, MacroNames{});
    return apply_edits(std::move(edits));
}

std::optional<std::string> check_operator_edits(std::string_view line, const TokenizerState& state,
                                                const Settings& settings, const LineRuleLineContext& context) {
    // Both tokenizations start from the same state, so the input and the output are read alike.
    const std::string once = operator_edits_result(line, state, settings, context);
    // dotted_case is true here, so case changes of dotted words are allowed. `symbols` follows the
    // setting, so a dotted relational may become its symbol.
    const Skeleton before = skeleton_of(tokens_of(line, state), true, settings.relational_symbols);
    const Skeleton after = skeleton_of(tokens_of(once, state), true, settings.relational_symbols);
    if (auto failure = compare("operator edits", line, once, before, after)) return failure;
    return check_second_run("operator edits", line, once, operator_edits_result(once, state, settings, context));
}

std::optional<std::string> check_delimiter_spacing(std::string_view line, const TokenizerState& state,
                                                   const Settings& settings, bool continuation,
                                                   bool legacy_declaration, std::uint64_t depth,
                                                   std::span<const std::uint64_t> open_levels) {
    // The lambda fixes every context argument, so the second run sees the same context as the
    // first.
    const auto run = [&](std::string_view text) {
        return delimiter_spacing_rule(text, state, settings, continuation, legacy_declaration, depth, open_levels);
    };
    const std::string once = run(line);
    // The expected tokens have OPTIONAL moved behind the other attributes only when delimiter
    // spacing is on. Case and dotted words must stay exactly as written, since this rule only
    // moves blanks and OPTIONAL.
    const std::vector<LineToken> expected =
        settings.delimiter_spacing ? with_optional_moved(tokens_of(line, state), continuation) : tokens_of(line, state);
    const Skeleton before = skeleton_of(expected, false, false);
    const Skeleton after = skeleton_of(tokens_of(once, state), false, false);
    if (auto failure = compare("delimiter spacing", line, once, before, after)) return failure;
    return check_second_run("delimiter spacing", line, once, run(once));
}

std::optional<std::string> check_comment_respacing(std::string_view body) {
    // Bodies without a leading '!' are not checked.
    if (body.empty() || body[0] != '!') return std::nullopt;
    const std::string once = respace_operator_text(body);
    Skeleton before;
    Skeleton after;
    comment_skeleton(body, before);
    // The lost '!' is tested before comment_skeleton reads the output, because comment_skeleton
    // takes a leading '!' for granted.
    if (once.empty() || once[0] != '!') return "comment respacing lost the '!' of " + show_bytes(body);
    comment_skeleton(once, after);
    if (auto failure = compare("comment respacing", body, once, before, after)) return failure;
    return check_second_run("comment respacing", body, once, respace_operator_text(once));
}

// Yields four settings: for each of the two modes, the defaults, and then upper keyword case with
// relational symbols and compact multiplicative turned off.
std::vector<Settings> line_rule_settings() {
    std::vector<Settings> all;
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly}) {
        Settings settings;
        settings.mode = mode;
        all.push_back(settings);
        settings.keyword_case = KeywordCase::Upper;
        settings.relational_symbols = false;
        settings.compact_multiplicative = false;
        all.push_back(settings);
    }
    return all;
}

// A text that cannot be split into lines gives no failures. A text with no syntax view is still
// checked, against an empty declaration index. Comment lines and trailing comments get the
// respacing check. Only code lines outside "!$" get the word, operator and delimiter checks, each
// under every one of the four settings.
std::vector<std::string> check_line_rules_on_text(std::string_view text) {
    std::vector<std::string> failures;
    const auto buffer = source_buffer_new(text);
    if (!buffer) return failures;
    auto view = build_syntax_view(std::string(text));
    DeclarationIndex index;
    if (view) index = build_declaration_index(*view, build_scope_tree(*view));
    const std::vector<Settings> settings = line_rule_settings();
    Carry carry;
    for (std::size_t index_of_line = 0; index_of_line < buffer->lines.size(); ++index_of_line) {
        const SourceLine& line = buffer->lines[index_of_line];
        const std::string_view whole = line_text(*buffer, line);
        // A trailing comment on any line is cut out of the whole text by its offsets.
        if (const auto comment = line.comment()) {
            const std::string_view body = text.substr(comment->start, comment->end - comment->start);
            if (auto failure = check_comment_respacing(body)) failures.push_back(*failure);
        }
        if (line.kind == LineKind::Comment) {
            const std::string_view body = whole.substr(line.content_start - line.line_start);
            if (auto failure = check_comment_respacing(body)) failures.push_back(*failure);
        }
        // A preprocessor line resets the carry. The next code line starts from a fresh tokenizer
        // state with no open brackets.
        if (line.kind == LineKind::Preprocessor) carry = Carry{};
        if (line.kind != LineKind::Code || line.conditional) continue;

        StatementFacts facts;
        // Without a view, or for a line beyond the statement map, the facts stay at their
        // defaults. Otherwise they are the first facts of the line's statement.
        if (view && index_of_line < view->statement_of_line.size()) {
            const auto& statement_facts = view->facts[view->statement_of_line[index_of_line]];
            if (!statement_facts.empty()) facts = statement_facts.front();
        }
        LineRuleLineContext context;
        context.open_bracket_kinds = carry.bracket_kinds;
        context.open_at_levels = carry.at_levels;
        context.continues = carry.continues;
        // Flags about the statement in progress hold only on a continuation line. On a line that
        // does not continue an earlier one, they stay false.
        context.declaration_continuation = carry.continues && facts.declaration;
        context.format_continuation = carry.continues && facts.format;
        context.keyword_argument_statement = carry.continues && facts.call_or_keyword_argument;
        context.bind_statement = carry.continues && facts.bind;
        context.statement_has_double_colon = facts.double_colon;
        context.io_statement = facts.io_statement;
        context.data_statement = facts.data;
        context.slash_names_statement = facts.slash_names;

        if (auto failure = check_word_tests(whole, carry.state, index, index_of_line)) {
            failures.push_back("line " + std::to_string(index_of_line + 1) + ": " + *failure);
        }
        for (const Settings& s : settings) {
            if (auto failure = check_operator_edits(whole, carry.state, s, context)) {
                failures.push_back("line " + std::to_string(index_of_line + 1) + ": " + *failure);
            }
            // The delimiter check gets the number of brackets carried in as its depth.
            if (auto failure = check_delimiter_spacing(whole, carry.state, s, context.continues,
                                                       context.statement_has_double_colon,
                                                       carry.bracket_kinds.size(), carry.at_levels)) {
                failures.push_back("line " + std::to_string(index_of_line + 1) + ": " + *failure);
            }
        }
        // Only the code part of the line, up to code_end, advances the carry, so a trailing
        // comment cannot open brackets or change the tokenizer state.
        advance(carry, text.substr(line.line_start, line.code_end - line.line_start), line.continues);
    }
    return failures;
}

namespace {

// What must stay of each line whatever the rules do: preprocessor and blank
// lines whole, and the prefix of a "!$" line up to its code.
std::optional<std::string> check_untouched_lines(std::string_view input, std::string_view output) {
    const auto before = source_buffer_new(input);
    const auto after = source_buffer_new(output);
    // Both texts must split into lines, and the line counts must match, before the lines can be
    // paired by index.
    if (!before || !after) return "a text could not be split into lines";
    if (before->lines.size() != after->lines.size()) return "the line count changed";
    for (std::size_t i = 0; i < before->lines.size(); ++i) {
        const SourceLine& a = before->lines[i];
        const SourceLine& b = after->lines[i];
        const std::string_view old_line = input.substr(a.line_start, a.line_end - a.line_start);
        const std::string_view new_line = output.substr(b.line_start, b.line_end - b.line_start);
        const bool whole = a.kind == LineKind::Preprocessor || a.kind == LineKind::Blank;
        if (whole && old_line != new_line) return "line " + std::to_string(i + 1) + " changed: " + show_bytes(old_line);
        if (a.conditional) {
            // The prefix length is measured on the input line. Both lines are cut to that length
            // and compared.
            const std::size_t prefix = a.content_start - a.line_start;
            if (new_line.substr(0, prefix) != old_line.substr(0, prefix)) {
                return "the \"!$\" prefix of line " + std::to_string(i + 1) + " changed";
            }
        }
        if (a.ending != b.ending) return "the ending of line " + std::to_string(i + 1) + " changed";
    }
    return std::nullopt;
}

// One item of a line as the token check compares it: a token in its folded
// spelling, a literal as written, or a comment's skeleton.
struct KeptItem {
    TokenKind kind = TokenKind::Other;
    std::string text;

    // The defaulted comparison checks both kind and text, so vectors of items compare element by
    // element.
    bool operator==(const KeptItem&) const = default;
};

// Items are already folded, so `word` must be given in lower case.
bool is_item_word(const KeptItem& item, std::string_view word) {
    return item.kind == TokenKind::Word && item.text == word;
}

// Two words that a split left apart (END IF, END BLOCK DATA, DOUBLE
// PRECISION) and GO TO read as the one word they were fused into.
std::vector<KeptItem> join_split_words(std::vector<KeptItem> items) {
    std::vector<KeptItem> joined;
    for (KeptItem& item : items) {
        // Only the last joined item is tried, so a fused word stays at the back and may fuse again
        // with the next word. "go" followed by "to" becomes "goto".
        if (item.kind == TokenKind::Word && !joined.empty() && joined.back().kind == TokenKind::Word) {
            const std::string fused = joined.back().text + item.text;
            if (fused == "goto" || compound_keyword_spaced_form(fused) || split_keyword_spaced_form(fused)) {
                joined.back().text = fused;
                continue;
            }
        }
        joined.push_back(std::move(item));
    }
    return joined;
}

// SUBROUTINE name() read without its empty argument list.
std::vector<KeptItem> without_empty_subroutine_lists(std::vector<KeptItem> items) {
    std::vector<KeptItem> kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t n = kept.size();
        // The check looks at what has already been kept: a name after "subroutine", then "("
        // directly followed by ")". For "subroutine s ( )", both parentheses are skipped and
        // "subroutine s" remains.
        const bool empty_list = n >= 2 && items[i].kind == TokenKind::OpenParen && i + 1 < items.size() &&
                                items[i + 1].kind == TokenKind::CloseParen && kept[n - 1].kind == TokenKind::Word &&
                                is_item_word(kept[n - 2], "subroutine");
        if (empty_list) {
            ++i;
            continue;
        }
        kept.push_back(std::move(items[i]));
    }
    return kept;
}

// A line's tokens with the rewrites the rules may make undone: words and
// operators folded, dotted relationals as symbols, "(/" and "/)" as brackets,
// OPTIONAL moved behind the other attributes, vertical tabs dropped, split
// keywords and GO TO fused, empty SUBROUTINE lists dropped; literals as
// written, comments without blanks.
std::vector<KeptItem> kept_items(std::string_view line, TokenizerState state) {
    // Continuation is passed as false, so OPTIONAL is moved on any line that reads as a
    // declaration.
    const std::vector<LineToken> tokens = with_optional_moved(tokenize_line(line, state), false);
    std::vector<KeptItem> items;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        // "(/" and "/)" with only blanks inside them turn into "[" and "]", swallowing the slash.
        // This makes "(/ 1, 2 /)" and "[1, 2]" give the same items.
        const bool slash_next = i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Operator &&
                                tokens[i + 1].text == "/" && only_blanks_between(line, token.end, tokens[i + 1].start);
        const bool slash_close = token.kind == TokenKind::Operator && token.text == "/" && i + 1 < tokens.size() &&
                                 tokens[i + 1].kind == TokenKind::CloseParen &&
                                 only_blanks_between(line, token.end, tokens[i + 1].start);
        switch (token.kind) {
        case TokenKind::String:
        case TokenKind::Hollerith:
            items.push_back({token.kind, std::string(token.text)});
            continue;
        // A comment contributes its skeleton bytes only. Literals inside it are compared as part
        // of those bytes.
        case TokenKind::Comment: {
            Skeleton skeleton;
            comment_skeleton(token.text, skeleton);
            items.push_back({token.kind, std::move(skeleton.bytes)});
            continue;
        }
        case TokenKind::DottedWord:
            if (const auto symbol = relational_symbol(token.text)) {
                items.push_back({TokenKind::Operator, std::string(*symbol)});
                continue;
            }
            break;
        case TokenKind::OpenParen:
            if (slash_next) {
                items.push_back({TokenKind::OpenBracket, "["});
                ++i;
                continue;
            }
            break;
        default:
            if (slash_close) {
                items.push_back({TokenKind::CloseBracket, "]"});
                ++i;
                continue;
            }
            break;
        }
        // Folding and dropping vertical tabs can empty a token. An emptied token is left out
        // entirely.
        std::string text = fold_ascii(token.text);
        std::erase(text, '\v');
        if (!text.empty()) items.push_back({token.kind, std::move(text)});
    }
    return without_empty_subroutine_lists(join_split_words(std::move(items)));
}

// Each line's tokens as the source buffer reads the text: the part that the
// rules see (a "!$" line after its prefix) from the tokenizer state the lines
// before it leave; none for blank and preprocessor lines.
std::vector<std::optional<std::vector<KeptItem>>> kept_items_by_line(std::string_view text) {
    std::vector<std::optional<std::vector<KeptItem>>> lines;
    const auto buffer = source_buffer_new(text);
    if (!buffer) return lines;
    // "!$" lines and ordinary lines carry separate tokenizer states. Both are copied before
    // classify_line, because it advances them past this line.
    LineScanState ordinary;
    LineScanState conditional;
    for (const SourceLine& split : buffer->lines) {
        const TokenizerState ordinary_before = ordinary.tokenizer;
        const TokenizerState conditional_before = conditional.tokenizer;
        const std::string_view whole = line_text(*buffer, split);
        const SourceLine line =
            classify_line(whole, split.line_start, split.line_end, split.ending, ordinary, conditional);
        if (line.kind == LineKind::Blank || line.kind == LineKind::Preprocessor) {
            lines.emplace_back();
            continue;
        }
        const std::string_view content = whole.substr(line.content_start - line.line_start);
        // Conditional content starts from the state the earlier "!$" lines leave. A comment line
        // starts from a fresh state. Any other line starts from the ordinary state.
        std::vector<KeptItem> items =
            line.conditional ? kept_items(content, line_tokens_entry_state(conditional_before, content, true))
            : line.kind == LineKind::Comment ? kept_items(whole, TokenizerState{})
                                              : kept_items(whole, ordinary_before);
        // A code line of vertical tabs alone has no tokens left once they
        // turn into blanks, as a blank line has none.
        if (items.empty()) {
            lines.emplace_back();
        } else {
            lines.emplace_back(std::move(items));
        }
    }
    return lines;
}

// Items joined by single blanks, for the failure message.
std::string show_items(const std::vector<KeptItem>& items) {
    std::string shown;
    for (const KeptItem& item : items) {
        if (!shown.empty()) shown += ' ';
        shown += show_bytes(item.text);
    }
    return shown;
}

// Line by line, the tokens of the output are those of the input but for the
// rewrites the rules are allowed (`kept_items`).
std::optional<std::string> check_line_tokens_kept(std::string_view input, std::string_view output) {
    const auto before = kept_items_by_line(input);
    const auto after = kept_items_by_line(output);
    if (before.size() != after.size()) return std::nullopt;  // the line-structure check reports it
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Two lines without tokens are equal. A line without tokens never equals one that has
        // them.
        if (before[i] == after[i]) continue;
        const std::string was = before[i] ? show_items(*before[i]) : "(no tokens)";
        const std::string now = after[i] ? show_items(*after[i]) : "(no tokens)";
        return "the tokens of line " + std::to_string(i + 1) + " changed from " + was + " to " + now;
    }
    return std::nullopt;
}

}  // namespace

// Three modes times three keyword cases makes nine settings. Index v is the mode's position times
// three plus the case's position; these are the indices that `variants` selects.
std::vector<Settings> line_rule_driver_settings() {
    std::vector<Settings> all;
    for (const FormatMode mode : {FormatMode::NormalizeOnly, FormatMode::CanonicalizeOnly, FormatMode::Full}) {
        for (const KeywordCase keyword_case : {KeywordCase::Lower, KeywordCase::Upper, KeywordCase::Preserve}) {
            Settings settings;
            settings.mode = mode;
            settings.keyword_case = keyword_case;
            all.push_back(settings);
        }
    }
    return all;
}

std::optional<std::string> run_line_rule_driver(std::string_view text, const Settings& settings,
                                                const ProjectContext& project) {
    // A document built from the text is what the pass rewrites.
    Document document = document_from_text(text);
    document.keep_line_endings = true;  // the rules never touch line endings
    // A text without a CR is its own LF text, which both the facts and the
    // pass analyse: one view and scope tree serve both, rather than two of
    // the same bytes.
    AnalysisSnapshot analysis;
    std::optional<SourceFacts> facts;
    // Only a text without CR builds its view here and shares it with the pass. With a CR,
    // facts_for_source does its own analysis and the snapshot stays empty. Any failure returns
    // nullopt, which the caller treats as nothing to check.
    if (text.find('\r') == std::string_view::npos) {
        Result<SyntaxView, FormatError> view = build_syntax_view(std::string(text));
        if (!view) return std::nullopt;
        ScopeTree tree = build_scope_tree(*view);
        facts = facts_of_analysis(std::nullopt, text, *view, tree);
        analysis.current.emplace(TextAnalysis{std::move(view).value(), std::move(tree)});
    } else {
        Result<SourceFacts, FormatError> own = facts_for_source(std::nullopt, text);
        if (!own) return std::nullopt;
        facts = std::move(own).value();
    }
    PassState state{std::move(analysis), project, *facts, settings};
    // A pass that fails also gives nullopt.
    if (!run_line_rules_pass(state, document)) return std::nullopt;
    return render_document(document);
}

std::vector<std::string> check_line_rule_driver(std::string_view text, const std::vector<std::size_t>& variants) {
    std::vector<std::string> failures;
    const ProjectContext project = new_project_context();
    const std::vector<Settings> all = line_rule_driver_settings();
    // Per mode, the folded output of the first case run, for comparison.
    std::optional<std::string> folded_by_mode[5];
    for (std::size_t v = 0; v < all.size(); ++v) {
        // An empty `variants` runs all nine settings.
        if (!variants.empty() && std::find(variants.begin(), variants.end(), v) == variants.end()) continue;
        const Settings& settings = all[v];
        const std::string label = std::string(format_mode_name(settings.mode)) + " case " +
                                  std::to_string(static_cast<int>(settings.keyword_case)) + ": ";
        const std::optional<std::string> once = run_line_rule_driver(text, settings, project);
        // A text the driver refuses is skipped for this setting.
        if (!once) continue;
        if (auto failure = check_line_structure(text, *once)) failures.push_back(label + *failure);
        if (auto failure = check_untouched_lines(text, *once)) failures.push_back(label + *failure);
        if (auto failure = check_literals_preserved(text, *once)) failures.push_back(label + *failure);
        if (auto failure = check_line_tokens_kept(text, *once)) failures.push_back(label + *failure);
        // The output is run through the driver again. A second run that fails is not reported,
        // only one that changes bytes.
        const std::optional<std::string> twice = run_line_rule_driver(*once, settings, project);
        if (twice && *twice != *once) {
            failures.push_back(label + "a second run changed " + show_bytes(*once) + " into " + show_bytes(*twice));
        }
        // CanonicalizeOnly outputs are left out of the case comparison.
        if (settings.mode == FormatMode::CanonicalizeOnly) continue;
        std::optional<std::string>& folded = folded_by_mode[static_cast<std::size_t>(settings.mode)];
        const std::string mine = fold_ascii(*once);
        // The first keyword case run in a mode sets the reference. For example, the Lower output
        // must fold to the same bytes as the Upper and Preserve outputs.
        if (!folded) {
            folded = mine;
        } else if (*folded != mine) {
            failures.push_back(label + "the folded output depends on the keyword case: " + show_bytes(mine));
        }
    }
    return failures;
}

// Runs each statement segment from a fresh tokenizer state under default settings and empty facts,
// on both the default road and LineRuleRoad::Full. The two outputs must agree, keep the same count
// of '\n', and preserve every literal. A text without a syntax view gives no failures.
std::vector<std::string> check_joined_line_rules(std::string_view text) {
    std::vector<std::string> failures;
    Result<SyntaxView, FormatError> view = build_syntax_view(std::string(text));
    if (!view) return failures;
    const ScopeTree tree = build_scope_tree(*view);
    const DeclarationIndex index = build_declaration_index(*view, tree);
    const ProjectContext project = new_project_context();
    const SourceFacts facts;
    Settings settings;
    const CaseContext context{settings, project, facts, *view, tree};
    for (const LogicalStatement& statement : view->statements) {
        for (const StatementSegment& segment : statement.segments) {
            const std::string out =
                apply_line_rules(segment.text, context, index, statement.first_line, TokenizerState{}, std::nullopt);
            const std::string full = apply_line_rules(segment.text, context, index, statement.first_line,
                                                      TokenizerState{}, std::nullopt, LineRuleRoad::Full);
            if (full != out) {
                failures.push_back("the full road makes " + show_bytes(full) + " of " + show_bytes(segment.text) +
                                   ", the shortcuts " + show_bytes(out));
            }
            if (std::count(out.begin(), out.end(), '\n') != std::count(segment.text.begin(), segment.text.end(), '\n')) {
                failures.push_back("the line breaks of " + show_bytes(segment.text) + " changed");
            }
            if (auto failure = check_literals_preserved(segment.text, out)) {
                failures.push_back(*failure + " in " + show_bytes(segment.text));
            }
        }
    }
    return failures;
}

}  // namespace kelvarine::test

#include "transform/passes/line_rules/common.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kelvarine {
namespace {


bool is_operator_token(const LineToken& token, std::string_view text) {
    return token.kind == TokenKind::Operator && token.text == text;
}

// The symbol of a dotted relational operator spelled at `at`.
std::optional<std::string_view> relational_symbol_at(std::string_view text, std::size_t at) {
    return dotted_relational_symbol(text.substr(at, 4));
}

// The length of a dotted logical operator spelled at `at`, or 0.
std::size_t logical_operator_length_at(std::string_view text, std::size_t at) {
    const std::size_t left = text.size() - at;
    if (left >= 4 && equals_folded(text.substr(at, 4), ".or.")) return 4;
    if (left >= 5) {
        const std::string_view five = text.substr(at, 5);
        if (equals_folded(five, ".and.") || equals_folded(five, ".not.") || equals_folded(five, ".eqv.")) return 5;
    }
    if (left >= 6 && equals_folded(text.substr(at, 6), ".neqv.")) return 6;
    return 0;
}

// The end of a Hollerith constant whose count starts at `at`, when one
// starts there (the count is not part of a name and an H follows it); cut
// at the end of the text, as the region scan does.
std::optional<std::size_t> hollerith_end_at(std::string_view text, std::size_t at) {
    if (!is_ascii_digit(text[at]) || (at > 0 && is_name_byte(text[at - 1]))) return std::nullopt;
    std::uint64_t count = 0;
    bool overflow = false;
    std::size_t i = at;
    for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (count > (UINT64_MAX - digit) / 10) overflow = true;
        if (!overflow) count = count * 10 + digit;
    }
    if (i >= text.size() || ascii_lower(text[i]) != 'h') return std::nullopt;
    if (overflow) count = 0;
    const std::size_t body = i + 1;
    return body + static_cast<std::size_t>(std::min<std::uint64_t>(count, text.size() - body));
}

// Before the `=` (or "=>") at `at` stands a name after `(` or a comma, inside
// brackets: a keyword argument, written tight.
bool is_keyword_equals_at(std::string_view text, std::size_t at, std::int64_t depth) {
    if (at == 0 || depth <= 0) return false;
    std::size_t j = at;
    while (j > 0 && is_line_whitespace(text[j - 1])) --j;
    const std::size_t name_end = j;
    while (j > 0 && is_name_byte(text[j - 1])) --j;
    if (j == name_end || j == 0 || !is_ascii_letter(text[j])) return false;
    while (j > 0 && is_line_whitespace(text[j - 1])) --j;
    return j > 0 && (text[j - 1] == '(' || text[j - 1] == ',');
}

bool ends_with_one_of(const std::string& output, std::string_view bytes) {
    return !output.empty() && bytes.find(output.back()) != std::string_view::npos;
}

// The byte at `position` closes a dotted word: letters and another `.` precede
// it, and that `.` opens the word. In a chain such as `.a.b.`, read from the
// left as `.a.`, `b`, `.`, every other `.` opens a word.
bool closes_dotted_word(std::string_view text, std::size_t position) {
    std::size_t dots_before = 0;
    std::size_t at = position;
    while (true) {
        std::size_t j = at;
        while (j > 0 && is_ascii_letter(text[j - 1])) --j;
        if (j == at || j == 0 || text[j - 1] != '.') break;
        at = j - 1;
        ++dots_before;
    }
    return dots_before % 2 == 1;
}

bool is_angle_or_equals(char c) { return c == '=' || c == '<' || c == '>'; }

bool is_operand_end(std::string_view text, std::size_t position) {
    const char c = text[position];
    if (is_name_byte(c) || c == ')' || c == ']') return true;
    return c == '.' && !closes_dotted_word(text, position);
}

std::size_t digits_before(std::string_view text, std::size_t position) {
    std::size_t j = position;
    while (j > 0 && is_ascii_digit(text[j - 1])) --j;
    return position - j;
}

// An exponent letter at `letter` that ends the mantissa of a number: digits,
// digits and a point, or a point and digits, not the tail of a name.
bool is_exponent_letter_of_number(std::string_view text, std::size_t letter) {
    const char c = ascii_lower(text[letter]);
    if (c != 'd' && c != 'e' && c != 'q') return false;
    const std::size_t fraction = digits_before(text, letter);
    std::size_t start = letter - fraction;
    if (start > 0 && text[start - 1] == '.') {
        if (fraction > 0) return true;  // .5e+3, 1.5e+3
        const std::size_t whole = digits_before(text, start - 1);
        if (whole == 0) return false;
        start = start - 1 - whole;  // 1.e+3
    } else if (fraction == 0) {
        return false;
    }
    return start == 0 || !is_name_byte(text[start - 1]);
}

// `append_operator` that strips no blank below `floor` (where the last
// literal of the output ends: its blanks are its own).
void append_operator_above(std::string& output, std::string_view op, bool spaced, std::size_t floor) {
    while (output.size() > floor && is_line_whitespace(output.back())) output.pop_back();
    if (spaced) {
        if (!output.empty()) output.push_back(' ');
        output.append(op);
        output.push_back(' ');
    } else {
        output.append(op);
    }
}

}  // namespace

std::optional<std::string_view> dotted_relational_symbol(std::string_view text) {
    if (text.size() != 4 || text[0] != '.' || text[3] != '.') return std::nullopt;
    const std::string_view inner = text.substr(1, 2);
    if (equals_folded(inner, "eq")) return "==";
    if (equals_folded(inner, "ne")) return "/=";
    if (equals_folded(inner, "lt")) return "<";
    if (equals_folded(inner, "le")) return "<=";
    if (equals_folded(inner, "gt")) return ">";
    if (equals_folded(inner, "ge")) return ">=";
    return std::nullopt;
}

bool is_macro_name(const MacroNames& macros, std::string_view word) {
    return macros.every_word || (macros.project != nullptr && set_contains_lowercase(*macros.project, word)) ||
           (macros.source != nullptr && set_contains_lowercase(*macros.source, word));
}

bool whitespace_edits_allowed(FormatMode mode) {
    switch (mode) {
    case FormatMode::CanonicalizeOnly:
    case FormatMode::CanonicalizeAndIndent:
        return false;
    case FormatMode::IndentOnly:
    case FormatMode::NormalizeOnly:
    case FormatMode::Full:
        return true;
    }
    return true;
}

std::uint8_t open_paren_kind(std::string_view text, std::span<const LineToken> tokens, std::size_t index,
                             bool name_before_line) {
    if (index + 1 < tokens.size() && is_operator_token(tokens[index + 1], "/") &&
        only_blanks_between(text, tokens[index].end, tokens[index + 1].start)) {
        return kOpenBracketOther;
    }
    std::size_t leading = 0;
    while (leading < index && tokens[leading].kind == TokenKind::Ampersand) ++leading;
    if (leading == index) return name_before_line ? kOpenBracketParen : kOpenBracketGroup;
    const LineToken& before = tokens[index - 1];
    if (before.kind != TokenKind::Word) return kOpenBracketGroup;
    // DATA (x(i), i = 1, 3) /.../: the group is an implied-DO.
    const bool data_word = index - 1 == statement_start(tokens) && word_token_eq_ignore_case(before, "data");
    return data_word ? kOpenBracketGroup : kOpenBracketParen;
}

std::vector<std::uint8_t> bracket_context_view(std::string_view text, std::span<const std::uint8_t> open_bracket_kinds,
                                               std::span<const LineToken> tokens, bool name_before_line) {
    std::vector<std::uint8_t> view;
    std::vector<std::uint8_t> stack;
    bracket_context_view_into(text, open_bracket_kinds, tokens, view, stack, name_before_line);
    return view;
}

void bracket_context_view_into(std::string_view text, std::span<const std::uint8_t> open_bracket_kinds,
                               std::span<const LineToken> tokens, std::vector<std::uint8_t>& view,
                               std::vector<std::uint8_t>& stack, bool name_before_line) {
    stack.assign(open_bracket_kinds.begin(), open_bracket_kinds.end());
    // Every entry is written below; the innermost kind is kept at hand and
    // changes only at a bracket.
    view.resize(tokens.size());
    std::uint8_t top = stack.empty() ? kOpenBracketOther : stack.back();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        switch (tokens[i].kind) {
        case TokenKind::OpenParen:
            view[i] = top;
            stack.push_back(open_paren_kind(text, tokens, i, name_before_line));
            top = stack.back();
            break;
        case TokenKind::OpenBracket:
            view[i] = top;
            stack.push_back(kOpenBracketOther);
            top = kOpenBracketOther;
            break;
        case TokenKind::CloseParen:
        case TokenKind::CloseBracket:
            if (!stack.empty()) stack.pop_back();
            top = stack.empty() ? kOpenBracketOther : stack.back();
            view[i] = top;
            break;
        default:
            view[i] = top;
            break;
        }
    }
}

bool only_blanks_between(std::string_view text, std::uint64_t from, std::uint64_t to) {
    if (from > to || to > text.size()) return false;
    for (std::uint64_t i = from; i < to; ++i) {
        if (!is_blank_or_tab(text[i])) return false;
    }
    return true;
}

namespace {

// The operators of symbols alone that a line's tokens hold.
bool is_symbol_operator(std::string_view text) {
    if (text.size() == 1) {
        switch (text[0]) {
        case '=':
        case '<':
        case '>':
        case '+':
        case '-':
        case '*':
        case '/':
            return true;
        default:
            return false;
        }
    }
    constexpr std::string_view kPairs[] = {"==", "/=", "<=", ">=", "=>", "**", "//"};
    return text.size() == 2 && std::find(std::begin(kPairs), std::end(kPairs), text) != std::end(kPairs);
}

// A name as one token reads it: a letter, then letters, digits and `_`.
bool is_plain_name(std::string_view text) {
    return !text.empty() && is_ascii_letter(text[0]) && std::all_of(text.begin(), text.end(), is_name_byte);
}

// Digits only: a number that no H, fraction or exponent follows.
bool is_digit_run(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// Digits with one decimal point among or after them, and nothing else.
bool is_plain_decimal(std::string_view text) {
    const auto digit_or_point = [](char c) { return is_ascii_digit(c) || c == '.'; };
    return !text.empty() && is_ascii_digit(text[0]) && std::count(text.begin(), text.end(), '.') == 1 &&
           std::all_of(text.begin(), text.end(), digit_or_point);
}

}  // namespace

bool can_abut(std::string_view first, std::string_view second) {
    // The operator's last symbol cannot run on into a letter, a digit, a
    // sign or an opening bracket: the operator ends there and the name, the
    // number, the sign or the bracket reads alone.
    const bool reads_alone = is_plain_name(second) || is_digit_run(second) || is_plain_decimal(second) ||
                             second == "+" || second == "-" || second == "(" || second == "[";
    if (reads_alone && is_symbol_operator(first)) return true;
    return can_abut_by_tokens(first, second);
}

bool can_abut_by_tokens(std::string_view first, std::string_view second) {
    if (first.empty() || second.empty()) return true;
    std::string joined;
    joined.reserve(first.size() + second.size());
    joined.append(first).append(second);
    TokenizerState fresh{};
    const std::vector<LineToken> tokens = tokenize_line(joined, fresh);
    return tokens.size() == 2 && tokens[0].start == 0 && tokens[0].end == first.size() &&
           tokens[1].end == joined.size();
}

bool is_io_keyword_word(const LineToken& token) {
    return word_token_eq_ignore_case(token, "print") || word_token_eq_ignore_case(token, "read") ||
           word_token_eq_ignore_case(token, "write");
}

LineTokenFacts line_start_facts(std::span<const LineToken> tokens) {
    LineTokenFacts facts;
    facts.statement_start = statement_start(tokens);
    while (facts.leading_ampersands < tokens.size() && tokens[facts.leading_ampersands].kind == TokenKind::Ampersand) {
        ++facts.leading_ampersands;
    }
    return facts;
}

LineTokenFacts line_token_facts(std::span<const LineToken> tokens) {
    LineTokenFacts facts = line_operator_facts(tokens);
    for (std::size_t i = tokens.size(); i > 0; --i) {
        if (tokens[i - 1].text == "::") {
            facts.last_double_colon = i - 1;
            break;
        }
    }
    return facts;
}

LineTokenFacts line_operator_facts(std::span<const LineToken> tokens) {
    LineTokenFacts facts = line_start_facts(tokens);
    facts.if_close = logical_if_close(tokens);
    // Where io_keyword_position finds it, from the start and the close just
    // found rather than finding them again.
    const std::size_t start = facts.statement_start;
    const std::size_t after_if = facts.if_close ? *facts.if_close + 1 : tokens.size();
    if (start < tokens.size() && is_io_keyword_word(tokens[start])) {
        facts.io_keyword = start;
    } else if (after_if < tokens.size() && is_io_keyword_word(tokens[after_if])) {
        facts.io_keyword = after_if;
    }
    if (facts.io_keyword && kind_at(tokens, *facts.io_keyword + 1, TokenKind::OpenParen)) {
        const std::size_t open = *facts.io_keyword + 1;
        for (std::size_t j = open + 1; j < tokens.size(); ++j) {
            if (tokens[j].kind == TokenKind::CloseParen && tokens[j].depth == tokens[open].depth) {
                facts.io_control_close = j;
                break;
            }
        }
    }
    facts.slash_names = slashes_enclose_names(tokens);
    const std::size_t first = facts.statement_start;
    if (word_at(tokens, first, "data")) {
        facts.data_first_word = true;
        for (std::size_t j = first + 1; j < tokens.size(); ++j) {
            if (tokens[j].depth == 0 && (is_operator_token(tokens[j], "=") || is_operator_token(tokens[j], "=>"))) {
                facts.data_first_word = false;
                break;
            }
        }
    }
    return facts;
}

bool keyword_context_ok(std::span<const LineToken> tokens, std::size_t index, bool attributes_before_double_colon,
                        const LineTokenFacts& facts) {
    if (index >= tokens.size()) return false;
    const LineToken& word = tokens[index];
    const bool last = index + 1 == tokens.size();
    if (word.kind == TokenKind::Word && word_table_contains(WordTable::Attribute, word.text)) {
        return attributes_before_double_colon || (facts.last_double_colon && *facts.last_double_colon > index);
    }
    if (word_token_eq_ignore_case(word, "precision")) {
        return index != 0 && word_token_eq_ignore_case(tokens[index - 1], "double");
    }
    if (word_token_eq_ignore_case(word, "bind")) {
        if (last || is_call_target(tokens, index, facts)) return false;
        if (!kind_at(tokens, index + 1, TokenKind::OpenParen)) return false;
        if (!word_at(tokens, index + 2, "c") || index + 3 >= tokens.size()) return false;
        const TokenKind after = tokens[index + 3].kind;
        return after == TokenKind::Comma || after == TokenKind::Ampersand || after == TokenKind::CloseParen;
    }
    if (word_token_eq_ignore_case(word, "kind")) {
        if (last) return false;
        return tokens[index + 1].kind == TokenKind::OpenParen || is_operator_token(tokens[index + 1], "=");
    }
    if (word_token_eq_ignore_case(word, "only")) {
        if (last) return false;
        return is_operator_token(tokens[index + 1], ":");
    }
    return true;
}

bool is_call_target(std::span<const LineToken> tokens, std::size_t index, const LineTokenFacts& facts) {
    if (index == 0 || index > tokens.size() || !word_token_eq_ignore_case(tokens[index - 1], "call")) return false;
    if (index - 1 == facts.statement_start) return true;
    return index >= 2 && facts.if_close == index - 2;
}

void append_operator(std::string& output, std::string_view op, bool spaced) {
    append_operator_above(output, op, spaced, 0);
}

void extend_with_blanks(std::string& output, std::size_t target) { output.resize(target, ' '); }

std::string respace_operator_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    char quote = 0;
    std::int64_t depth = 0;       // brackets open before the current byte, outside strings
    std::size_t literal_end = 0;  // where the output's last literal ends
    std::size_t i = 0;
    const auto write = [&](std::string_view op, bool spaced, std::size_t length) {
        append_operator_above(out, op, spaced, literal_end);
        i += length;
        const std::size_t blanks_from = i;
        while (i < text.size() && is_blank_or_tab(text[i])) ++i;
        // A tight operator keeps one of its blanks before an `=`, `<` or `>`,
        // which would otherwise fuse with it or be read as its partner.
        if (!spaced && i > blanks_from && i < text.size() && is_angle_or_equals(text[i])) out.push_back(' ');
    };
    const auto next_is = [&](std::size_t at, std::string_view bytes) {
        return at < text.size() && bytes.find(text[at]) != std::string_view::npos;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (quote != 0) {
            out.push_back(c);
            if (c == quote) {
                if (i + 1 < text.size() && text[i + 1] == quote) {
                    out.push_back(c);
                    ++i;
                } else {
                    quote = 0;
                    literal_end = out.size();
                }
            }
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            out.push_back(c);
            quote = c;
            ++i;
            continue;
        }
        if (const auto end = hollerith_end_at(text, i)) {
            out.append(text.substr(i, *end - i));
            literal_end = out.size();
            i = *end;
            continue;
        }
        if (c == '.') {
            if (const auto symbol = relational_symbol_at(text, i)) {
                write(*symbol, true, 4);
                continue;
            }
            if (const std::size_t length = logical_operator_length_at(text, i)) {
                write(text.substr(i, length), true, length);
                continue;
            }
        }
        const std::string_view pair = i + 1 < text.size() ? text.substr(i, 2) : std::string_view{};
        if (pair == "=>") {
            write(pair, !is_keyword_equals_at(text, i, depth), 2);
            continue;
        }
        if ((pair == "<=" || pair == ">=") && ends_with_one_of(out, "<>")) {
            // A lone `<` or `>` kept against it stays against it, so that a
            // second pass reads the same pieces.
            out.append(pair).push_back(' ');
            i += 2;
            while (i < text.size() && is_blank_or_tab(text[i])) ++i;
            continue;
        }
        if (pair == "==" || pair == "/=" || pair == "<=" || pair == ">=") {
            write(pair, true, 2);
            continue;
        }
        if (pair == "**" || pair == "//") {
            out.append(pair);
            i += 2;
            continue;
        }
        if (c == '>' && !ends_with_one_of(out, "-<=>") && !next_is(i + 1, "<>")) {
            write(">", true, 1);
            continue;
        }
        if (c == '<' && !ends_with_one_of(out, "<=>") && !next_is(i + 1, "<>")) {
            write("<", true, 1);
            continue;
        }
        if (c == '=' && !ends_with_one_of(out, "/<=>") && !next_is(i + 1, "=>")) {
            write("=", !is_keyword_equals_at(text, i, depth), 1);
            continue;
        }
        if (c == '+' && is_binary_operator_at(text, i, "+")) {
            write("+", true, 1);
            continue;
        }
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        out.push_back(c);
        ++i;
    }
    return out;
}

bool is_exponent_sign_at(std::string_view text, std::uint64_t position) {
    if (position < 2 || position > text.size()) return false;
    return is_exponent_letter_of_number(text, position - 1);
}

bool is_binary_operator_at(std::string_view text, std::uint64_t position, std::string_view op) {
    if (position > text.size()) return false;
    std::size_t before = position;
    while (before > 0 && is_line_whitespace(text[before - 1])) --before;
    std::size_t after = std::min<std::size_t>(position + op.size(), text.size());
    while (after < text.size() && is_line_whitespace(text[after])) ++after;
    const bool has_after = after < text.size();
    if (op == "//") return has_after;
    if (before == 0 || !has_after) return false;
    if (!is_operand_end(text, before - 1)) return false;
    if ((op == "+" || op == "-") && is_exponent_sign_at(text, position)) return false;
    const char next = text[after];
    return next != ')' && next != ',' && next != ']';
}

bool is_leading_ampersand_at(std::string_view text, std::uint64_t position) {
    if (position >= text.size() || text[position] != '&') return false;
    for (std::uint64_t i = 0; i < position; ++i) {
        if (!is_line_whitespace(text[i])) return false;
    }
    return true;
}

bool is_trailing_ampersand_at(std::string_view text, std::uint64_t position) {
    if (position >= text.size() || text[position] != '&') return false;
    for (std::uint64_t i = position + 1; i < text.size(); ++i) {
        if (text[i] == '!') return true;
        if (!is_line_whitespace(text[i])) return false;
    }
    return true;
}

namespace {

// Most operators already stand as their edit would write them: a spaced one
// with one blank on each side and no other whitespace beyond, a tight one
// touching bytes that are no whitespace and no `&` on both sides. The edit
// there rewrites nothing and leaves the state the caller sets. Left to the
// full edit: an operator at the line's start, one next to a continuation
// `&`, one whose blank before it ends the previous edit or belongs to the
// token before it (a Hollerith constant's), and one written otherwise.
bool already_respaced(std::string_view text, std::uint64_t start, std::uint64_t end, std::uint64_t token_floor,
                      std::string_view replacement, bool spaced, const OperatorEditState& state) {
    if (text.substr(start, end - start) != replacement) return false;
    if (spaced) {
        return start >= 2 && end < text.size() && text[start - 1] == ' ' && !is_line_whitespace(text[start - 2]) &&
               text[end] == ' ' && (end + 1 == text.size() || !is_line_whitespace(text[end + 1])) &&
               token_floor < start && (!state.present || state.end + 1 < start);
    }
    return start >= 1 && !is_line_whitespace(text[start - 1]) && text[start - 1] != '&' &&
           (end == text.size() || (!is_line_whitespace(text[end]) && text[end] != '&')) &&
           !(state.present && state.end == start);
}

}  // namespace

void respace_operator(EditList& list, std::uint64_t start, std::uint64_t end, std::uint64_t token_floor,
                      std::string_view replacement, bool spaced, std::optional<std::string_view> next_token,
                      OperatorEditState& state) {
    const std::string_view text = list.line;
    if (start > end || end > text.size()) return;
    if (already_respaced(text, start, end, token_floor, replacement, spaced, state)) {
        state.present = true;
        state.end = spaced ? end + 1 : end;
        state.replacement.assign(replacement);
        state.ended_with_blank = spaced;
        state.keyword_argument = false;
        return;
    }
    std::uint64_t floor = std::min(token_floor, start);
    if (state.present) floor = std::max(floor, std::min(state.end, start));
    std::uint64_t range_start = start;
    while (range_start > floor && is_line_whitespace(text[range_start - 1])) --range_start;
    std::uint64_t range_end = end;
    while (range_end < text.size() && is_line_whitespace(text[range_end])) ++range_end;
    if (!spaced && !can_abut(replacement, next_token.value_or(std::string_view{}))) range_end = end;
    // An operator that touches a continuation `&` may be the first or the
    // last byte of one written over two lines ("*&" then "&*" is "**"): a
    // blank there would split it, so that side stays as written.
    const bool touches_trailing = is_trailing_ampersand_at(text, end);
    const bool touches_leading = start > 0 && text[start - 1] == '&' && is_leading_ampersand_at(text, start - 1);
    if (touches_trailing) range_end = end;
    if (touches_leading) range_start = start;

    bool abut = true;
    bool keyword_argument = false;
    if (state.present && state.end == range_start) {
        if (state.ended_with_blank) {
            keyword_argument = true;
        } else {
            abut = can_abut(state.replacement, replacement);
            keyword_argument = state.keyword_argument;
        }
    }

    // The edit writes the lead (the line's leading blanks, or one blank), the
    // operator and the trail; most operators already stand so, and their
    // edit, which would change nothing, is never built.
    const bool at_line_start = !touches_leading && range_start == 0;
    const std::string_view lead_text = at_line_start ? text.substr(0, start) : std::string_view{};
    const bool lead_blank = !touches_leading && (at_line_start ? !abut : !(spaced ? abut && keyword_argument : abut));
    bool ended_with_blank = false;
    if (touches_trailing) {
        // the bytes after the operator stay as written
    } else if (spaced) {
        ended_with_blank = true;
    } else {
        std::uint64_t after = end;
        while (after < text.size() && is_line_whitespace(text[after])) ++after;
        ended_with_blank = is_trailing_ampersand_at(text, after);
    }

    const std::string_view current = text.substr(range_start, range_end - range_start);
    const std::size_t lead_size = lead_text.size() + (lead_blank ? 1 : 0);
    const bool as_written = current.size() == lead_size + replacement.size() + (ended_with_blank ? 1 : 0) &&
                            current.starts_with(lead_text) && (!lead_blank || current[lead_text.size()] == ' ') &&
                            current.substr(lead_size, replacement.size()) == replacement &&
                            (!ended_with_blank || current.back() == ' ');
    if (!as_written) {
        std::string written(lead_text);
        if (lead_blank) written.push_back(' ');
        written.append(replacement);
        if (ended_with_blank) written.push_back(' ');
        record_edit(list, range_start, range_end, written);
    }
    state.present = true;
    state.end = range_end;
    state.replacement.assign(replacement);
    state.ended_with_blank = ended_with_blank;
    state.keyword_argument = false;
}

}  // namespace kelvarine

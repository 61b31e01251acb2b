#include "transform/passes/line_rules/case.hpp"

#include "classify/words.hpp"

namespace kelvarine {
namespace {

char byte_before(std::string_view text, const LineToken& token) { return token.start > 0 ? text[token.start - 1] : '\0'; }

bool is_one_of(char c, std::string_view bytes) { return c != '\0' && bytes.find(c) != std::string_view::npos; }

// A lone `<` or `>` that is not part of an odd pair.
OperatorClass lone_angle_class(std::string_view text, const LineToken& token) {
    if (token.end >= text.size()) return OperatorClass::Spaced;
    const char after = text[token.end];
    return after == '<' || after == '>' ? OperatorClass::Leave : OperatorClass::Spaced;
}

bool is_length_type_word(const LineToken& token) {
    for (const std::string_view word : {"real", "complex", "logical", "integer", "character"}) {
        if (word_token_eq_ignore_case(token, word)) return true;
    }
    return false;
}

bool is_io_keyword_word(const LineToken& token) {
    return word_token_eq_ignore_case(token, "print") || word_token_eq_ignore_case(token, "read") ||
           word_token_eq_ignore_case(token, "write");
}

// The star at `index` is the format or unit star of an I/O statement.
bool is_io_star(std::span<const LineToken> tokens, std::size_t index, const LineRuleLineContext& context,
                const LineTokenFacts& facts) {
    if (!facts.io_keyword) {
        return index != 0 && context.io_statement && is_io_keyword_word(tokens[index - 1]);
    }
    const std::size_t keyword = *facts.io_keyword;
    if (keyword + 1 < tokens.size() && tokens[keyword + 1].kind == TokenKind::OpenParen) {
        const bool inside = index > keyword + 1 && (!facts.io_control_close || index < *facts.io_control_close);
        const TokenKind before = tokens[index - 1].kind;
        return inside && (before == TokenKind::Comma || before == TokenKind::OpenParen);
    }
    return index == keyword + 1;
}

OperatorClass arithmetic_class(std::string_view text, std::span<const LineToken> tokens, std::size_t index,
                               const Settings& settings, const LineRuleLineContext& context,
                               const LineTokenFacts& facts) {
    const LineToken& token = tokens[index];
    const std::string_view op = token.text;
    if (op == "/" && token.depth == 0 && (context.data_statement || facts.data_first_word)) return OperatorClass::Leave;
    if (op == "*" && is_io_star(tokens, index, context, facts)) return OperatorClass::Unary;
    if (!is_binary_operator_at(text, token.start, op) &&
        !(context.operand_before_ampersand && leads_continuation_line(tokens, index, op, facts))) {
        return OperatorClass::Unary;
    }
    if (op == "*" && index > 0 && index - 1 == facts.statement_start && token.depth == 0 &&
        is_length_type_word(tokens[index - 1])) {
        return OperatorClass::Tight;
    }
    if (!settings.compact_multiplicative) return OperatorClass::Spaced;
    return op == "*" || op == "/" || op == "**" ? OperatorClass::Tight : OperatorClass::Spaced;
}

OperatorClass equals_class(std::span<const LineToken> tokens, std::size_t index,
                           std::span<const std::uint8_t> bracket_view, const LineRuleLineContext& context,
                           const LineTokenFacts& facts) {
    return is_keyword_argument_equals(tokens, index, bracket_view, context, facts) ? OperatorClass::KeywordArgument
                                                                                    : OperatorClass::Spaced;
}

// Blanks after a unary sign or I/O star go, unless the next token would fuse
// with it or a line-ending `&` follows.
void record_unary_edit(EditList& edits, std::span<const LineToken> tokens, std::size_t index,
                       OperatorEditState& state) {
    const std::string_view text = edits.line;
    const LineToken& token = tokens[index];
    std::uint64_t end = token.end;
    while (end < text.size() && is_line_whitespace(text[end])) ++end;
    const std::string_view next = index + 1 < tokens.size() ? tokens[index + 1].text : std::string_view{};
    bool removed = false;
    if (end > token.end && can_abut(token.text, next) && !is_trailing_ampersand_at(text, end)) {
        record_edit(edits, token.end, end, "");
        removed = true;
    }
    state.present = true;
    state.end = removed ? end : token.end;
    state.replacement.assign(token.text);
    state.ended_with_blank = false;
    state.keyword_argument = false;
}

// The end of the token before `index`, below which an operator edit never reaches.
std::uint64_t previous_token_end(std::span<const LineToken> tokens, std::size_t index) {
    return index > 0 ? tokens[index - 1].end : 0;
}

void record_class_edit(EditList& edits, std::span<const LineToken> tokens, std::size_t index, OperatorClass kind,
                       OperatorEditState& state) {
    const LineToken& token = tokens[index];
    const std::uint64_t floor = previous_token_end(tokens, index);
    const std::optional<std::string_view> next =
        index + 1 < tokens.size() ? std::optional<std::string_view>(tokens[index + 1].text) : std::nullopt;
    switch (kind) {
    case OperatorClass::Leave:
        return;
    case OperatorClass::Spaced:
        respace_operator(edits, token.start, token.end, floor, token.text, true, next, state);
        return;
    case OperatorClass::Tight:
    case OperatorClass::KeywordArgument:
        respace_operator(edits, token.start, token.end, floor, token.text, false, next, state);
        state.keyword_argument = kind == OperatorClass::KeywordArgument;
        return;
    case OperatorClass::Unary:
        record_unary_edit(edits, tokens, index, state);
        return;
    }
}

void record_dotted_word_edit(EditList& edits, std::span<const LineToken> tokens, std::size_t index,
                             const Settings& settings, bool spelling_only, OperatorEditState& state) {
    const LineToken& token = tokens[index];
    const auto replace = [&](std::string_view text, bool operator_spacing) {
        if (operator_spacing && !spelling_only) {
            respace_operator(edits, token.start, token.end, previous_token_end(tokens, index), text, true, std::nullopt,
                             state);
        } else {
            record_edit(edits, token.start, token.end, text);
        }
    };
    const std::optional<std::string_view> symbol = dotted_relational_symbol(token.text);
    if (symbol && settings.relational_symbols) {
        replace(*symbol, true);
    } else if (symbol || is_logical_dotted_operator(token.text)) {
        replace(dotted_word_case(token.text, settings.keyword_case), true);
    } else if (equals_folded(token.text, ".nil.")) {
        replace(dotted_word_case(token.text, settings.keyword_case), false);
    } else if (const std::optional<std::string> name = dotted_name_case(token.text, settings.keyword_case)) {
        replace(*name, false);
    }
}

}  // namespace

bool leads_continuation_line(std::span<const LineToken> tokens, std::size_t index, std::string_view op,
                             const LineTokenFacts& facts) {
    const bool arithmetic = op == "*" || op == "+" || op == "-" || op == "/" || op == "**";
    return arithmetic && index < tokens.size() && index <= facts.leading_ampersands;
}

bool is_keyword_argument_equals(std::span<const LineToken> tokens, std::size_t index,
                                std::span<const std::uint8_t> bracket_view, const LineRuleLineContext& context,
                                const LineTokenFacts& facts) {
    if (index == 0 || index >= tokens.size() || tokens[index - 1].kind != TokenKind::Word) return false;
    if (index >= 2) {
        const LineToken& before = tokens[index - 2];
        if (before.kind == TokenKind::OpenParen || (before.kind == TokenKind::Comma && before.depth != 0)) return true;
    }
    const bool call_statement =
        (context.keyword_argument_statement && !context.declaration_continuation) || context.bind_statement;
    if (!context.continues || !call_statement) return false;
    if (index >= bracket_view.size() || bracket_view[index] != kOpenBracketParen) return false;
    return index - 1 == 0 || tokens[index - 2].kind == TokenKind::Comma || index - 1 <= facts.leading_ampersands;
}

OperatorClass operator_spacing_class(std::string_view text, std::span<const LineToken> tokens, std::size_t index,
                                     const Settings& settings, const LineRuleLineContext& context,
                                     std::span<const std::uint8_t> bracket_view, bool in_spaced_run,
                                     const LineTokenFacts& facts) {
    const LineToken& token = tokens[index];
    if (token.kind != TokenKind::Operator) return OperatorClass::Leave;
    const bool format = !tokens.empty() && tokens[0].kind == TokenKind::Number && is_format_statement(tokens);
    if (format || context.format_continuation) return OperatorClass::Leave;
    const std::string_view op = token.text;
    if (op.size() == 1) {
        switch (op[0]) {
        case '*':
        case '+':
        case '-':
        case '/':
            return arithmetic_class(text, tokens, index, settings, context, facts);
        case '<':
            if (in_spaced_run) return OperatorClass::Spaced;
            if (is_one_of(byte_before(text, token), "<=>")) return OperatorClass::Leave;
            return lone_angle_class(text, token);
        case '>':
            if (in_spaced_run) return OperatorClass::Spaced;
            if (is_one_of(byte_before(text, token), "-<=>")) return OperatorClass::Leave;
            return lone_angle_class(text, token);
        case '=':
            if (!in_spaced_run && is_one_of(byte_before(text, token), "/<=>")) return OperatorClass::Leave;
            return equals_class(tokens, index, bracket_view, context, facts);
        default:
            return OperatorClass::Leave;
        }
    }
    if (op == "**" || op == "//") return arithmetic_class(text, tokens, index, settings, context, facts);
    if (op == "/=" || op == "<=" || op == ">=" || op == "==" || op == "=>") return OperatorClass::Spaced;
    return OperatorClass::Leave;
}

std::vector<OperatorClass> operator_classes(std::string_view text, std::span<const LineToken> tokens,
                                            const Settings& settings, const LineRuleLineContext& context,
                                            std::span<const std::uint8_t> bracket_view, const LineTokenFacts& facts) {
    std::vector<OperatorClass> classes(tokens.size(), OperatorClass::Leave);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        classes[i] = operator_spacing_class(text, tokens, i, settings, context, bracket_view, false, facts);
    }
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (tokens[i].kind != TokenKind::Operator) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < tokens.size() && tokens[end].kind == TokenKind::Operator && tokens[end].start == tokens[end - 1].end) {
            ++end;
        }
        bool spaced = false;
        for (std::size_t j = i; j < end; ++j) spaced = spaced || classes[j] == OperatorClass::Spaced;
        if (end - i >= 2 && spaced) {
            for (std::size_t j = i; j < end; ++j) {
                if (classes[j] != OperatorClass::Leave) continue;
                classes[j] = operator_spacing_class(text, tokens, j, settings, context, bracket_view, true, facts);
            }
        }
        i = end;
    }
    return classes;
}

bool is_logical_dotted_operator(std::string_view text) {
    return equals_folded(text, ".or.") || equals_folded(text, ".and.") || equals_folded(text, ".not.") ||
           equals_folded(text, ".eqv.") || equals_folded(text, ".neqv.");
}

std::string dotted_word_case(std::string_view text, KeywordCase keyword_case) {
    if (text.size() < 3) return std::string(text);
    std::string out;
    out.reserve(text.size());
    out.push_back(text.front());
    out.append(apply_word_case(text.substr(1, text.size() - 2), keyword_case));
    out.push_back(text.back());
    return out;
}

std::optional<std::string> dotted_name_case(std::string_view text, KeywordCase keyword_case) {
    if (text.size() < 3 || text.front() != '.' || text.back() != '.') return std::nullopt;
    if (!word_table_contains(WordTable::CommonWord, text.substr(1, text.size() - 2))) return std::nullopt;
    return dotted_word_case(text, keyword_case);
}

void record_operator_edits(EditList& edits, std::span<const LineToken> tokens, const Settings& settings,
                           const LineRuleLineContext& context, std::span<const std::uint8_t> bracket_view,
                           const LineTokenFacts& facts) {
    const bool spelling_only = !whitespace_edits_allowed(settings.mode);
    std::vector<OperatorClass> classes;
    if (!spelling_only && !tokens.empty()) {
        classes = operator_classes(edits.line, tokens, settings, context, bracket_view, facts);
    }
    OperatorEditState state;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        switch (tokens[i].kind) {
        case TokenKind::DottedWord:
            record_dotted_word_edit(edits, tokens, i, settings, spelling_only, state);
            break;
        case TokenKind::Operator:
            if (!spelling_only) record_class_edit(edits, tokens, i, classes[i], state);
            break;
        default:
            break;
        }
    }
}

}  // namespace kelvarine

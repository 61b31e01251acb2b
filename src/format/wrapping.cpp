#include "format/wrapping.hpp"

#include <algorithm>
#include <cassert>
#include <initializer_list>

#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "format/piece_tokens.hpp"
#include "source/syntax.hpp"

namespace kelvarine {

std::string_view wrap_decision_name(WrapDecision decision) {
    switch (decision) {
        case WrapDecision::Fits: return "Fits";
        case WrapDecision::NoSafeBreak: return "NoSafeBreak";
        case WrapDecision::ContinuedLiteral: return "ContinuedLiteral";
        case WrapDecision::Hollerith: return "Hollerith";
    }
    return "Fits";
}

namespace {

bool equals_folded(std::string_view text, std::string_view lower_word) {
    return text.size() == lower_word.size() &&
           std::equal(text.begin(), text.end(), lower_word.begin(),
                      [](char c, char w) { return ascii_lower(c) == w; });
}

bool is_operator(const LineToken& token, std::string_view text) {
    return token.kind == TokenKind::Operator && token.text == text;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> texts) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// ---------------------------------------------------------------------------
// Which literals may be cut. A cut turns one literal into two joined by "//";
// that is the same program only where the literal is an expression operand of
// nothing that binds more tightly than "//".

// INCLUDE and a file name: the compiler takes the line whole.
bool is_include_line(std::span<const LineToken> tokens) {
    return tokens.size() >= 2 && tokens[0].kind == TokenKind::Word && equals_folded(tokens[0].text, "include") &&
           tokens[1].kind == TokenKind::String;
}

// The values of an old-style initialiser, `name /value, .../`, are DATA values.
// A '/' outside brackets opens one unless the entity already has an "="
// initialiser (where it divides); the next such '/' closes it.
void protect_old_style_initialisers(std::span<const LineToken> tokens, std::vector<std::uint8_t>& cuttable) {
    bool in_initialiser = false;
    bool in_slashes = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        const bool outer = token.depth == 0;
        if (in_slashes) {
            if (outer && is_operator(token, "/")) {
                in_slashes = false;
            } else if (token.kind == TokenKind::String) {
                cuttable[i] = 0;
            }
            continue;
        }
        if (!outer) continue;
        if (is_operator(token, "=") || is_operator(token, "=>")) {
            in_initialiser = true;
        } else if (token.kind == TokenKind::Comma) {
            in_initialiser = false;
        } else if (is_operator(token, "/") && !in_initialiser) {
            in_slashes = true;
        }
    }
}

// Operators that bind more tightly than "//" when a program gives them
// character operands.
bool binds_tighter_than_concatenation(const LineToken& token) {
    return token.kind == TokenKind::Operator && is_one_of(token.text, {"+", "-", "*", "/", "**"});
}

bool ends_operand(const LineToken& token) {
    switch (token.kind) {
    case TokenKind::Word:
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Hollerith:
    case TokenKind::CloseParen:
    case TokenKind::CloseBracket:
        return true;
    case TokenKind::DottedWord:
    case TokenKind::Operator:
    case TokenKind::Comma:
    case TokenKind::Semicolon:
    case TokenKind::Ampersand:
    case TokenKind::OpenParen:
    case TokenKind::OpenBracket:
    case TokenKind::Comment:
    case TokenKind::Other:
        return false;
    }
    return false;
}

// Whether the string token at `i` stays one literal whatever the statement:
// a kind prefix (`ucs4_'...'`, `1_'...'`) would apply to the head alone, a
// substring to the tail alone, and so would an arithmetic or defined unary
// operator next to it, which binds more tightly than "//".
bool literal_must_stay_whole(std::string_view text, std::span<const LineToken> tokens, std::size_t i) {
    const LineToken& token = tokens[i];
    if (token.start > 0 && text[token.start - 1] == '_') return true;
    if (i + 1 < tokens.size()) {
        const LineToken& next = tokens[i + 1];
        if (next.kind == TokenKind::OpenParen || binds_tighter_than_concatenation(next)) return true;
    }
    if (i > 0) {
        const LineToken& before = tokens[i - 1];
        if (binds_tighter_than_concatenation(before)) return true;
        const bool unary = i == 1 || !ends_operand(tokens[i - 2]);
        if (before.kind == TokenKind::DottedWord && unary) return true;
    }
    return false;
}

// One entry per statement token: 1 where a string token may be cut.
// FORMAT and DATA statements hold literals the compiler reads as written: a
// "//" in an edit list is a record break, and a DATA value is no expression.
std::vector<std::uint8_t> literal_cut_guards(std::string_view text, std::span<const LineToken> tokens) {
    std::vector<std::uint8_t> cuttable(tokens.size(), 1);
    const StatementFacts facts = statement_facts(tokens);
    if (facts.format || facts.data || is_include_line(tokens)) {
        std::fill(cuttable.begin(), cuttable.end(), 0);
        return cuttable;
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::String && literal_must_stay_whole(text, tokens, i)) cuttable[i] = 0;
    }
    if (facts.declaration) protect_old_style_initialisers(tokens, cuttable);
    return cuttable;
}

// ---------------------------------------------------------------------------
// Break points.

// Whether a continuation line may start with the token at `index`: there is
// one, it is code (a lone comment would leave the '&' continuing into the
// next statement), and the line reads as ordinary code, not as a leading
// '&', a preprocessor line, a "!$" line or a directive.
bool continuation_may_start_at(PieceTokens& tokens, std::size_t index) {
    const LineToken* token = tokens.at(index);
    if (token == nullptr || token->kind == TokenKind::Comment) return false;
    return classify_line_shape(tokens.text().substr(token->start)) == LineShape::Ordinary;
}

bool gap_before(PieceTokens& tokens, std::size_t index) {
    return index > 0 && tokens.at(index - 1)->end < tokens.at(index)->start;
}

// A gap after the token, or nothing after it.
bool gap_after(PieceTokens& tokens, std::size_t index) {
    const LineToken* next = tokens.at(index + 1);
    return next == nullptr || next->start > tokens.at(index)->end;
}

// An operand ends right before the operator at `index` and a ',', ')' or
// ']' follows it: on the joined statement the line rules take it for no
// binary operator (`proceprint *, x`), but alone before a line's '&' it would
// read as one, so a second run would respace it.
bool takes_no_right_operand(PieceTokens& tokens, std::size_t index) {
    const LineToken* next = tokens.at(index + 1);
    if (next == nullptr || !(next->kind == TokenKind::Comma || next->kind == TokenKind::CloseParen ||
                             next->kind == TokenKind::CloseBracket)) {
        return false;
    }
    const std::string_view text = tokens.text();
    std::uint64_t before = tokens.at(index)->start;
    while (before > 0 && is_line_whitespace(text[before - 1])) --before;
    if (before == 0) return false;
    const char c = text[before - 1];
    return is_name_byte(c) || c == ')' || c == ']' || c == '.';
}

// The rank of a break after the token at `index` (lower is preferred), or
// none for a token that is no break candidate.
std::optional<int> break_priority(PieceTokens& tokens, std::size_t index) {
    const LineToken& token = *tokens.at(index);
    switch (token.kind) {
    case TokenKind::Comma:
        return 1;
    case TokenKind::DottedWord:
        if (equals_folded(token.text, ".eqv.") || equals_folded(token.text, ".neqv.")) return 2;
        if (equals_folded(token.text, ".or.")) return 3;
        if (equals_folded(token.text, ".and.")) return 4;
        return std::nullopt;
    case TokenKind::Operator:
        if (token.text == "::") return 0;
        if (is_one_of(token.text, {"<", ">", "<=", ">=", "==", "/="})) return 5;
        if (token.text == "//") return 6;
        if (token.text == "+" || token.text == "-") {
            if (gap_before(tokens, index) && gap_after(tokens, index)) return 7;
            return std::nullopt;
        }
        if (is_one_of(token.text, {"*", "**", "/"}) && takes_no_right_operand(tokens, index)) return std::nullopt;
        if (token.text == "*" || token.text == "**") return 8;
        if (token.text == "/") {
            const LineToken* next = tokens.at(index + 1);
            if (next != nullptr && next->kind == TokenKind::CloseParen && next->text == ")" &&
                next->start == token.end) {
                return std::nullopt;
            }
            return 8;
        }
        return std::nullopt;
    case TokenKind::Word:
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Hollerith:
    case TokenKind::Semicolon:
    case TokenKind::Ampersand:
    case TokenKind::OpenParen:
    case TokenKind::CloseParen:
    case TokenKind::OpenBracket:
    case TokenKind::CloseBracket:
    case TokenKind::Comment:
    case TokenKind::Other:
        return std::nullopt;
    }
    return std::nullopt;
}

// A break before a lone '<' or '>' glued to what follows it would part a
// bracketed form such as `<name>`.
bool angle_follows_directly(PieceTokens& tokens, std::size_t index) {
    const LineToken* next = tokens.at(index + 1);
    if (next == nullptr || !(is_operator(*next, "<") || is_operator(*next, ">"))) return false;
    const LineToken* after = tokens.at(index + 2);
    return after != nullptr && after->start == next->end && after->text.front() != '<' && after->text.front() != '>';
}

struct Candidate {
    std::uint64_t position = 0;  // break position: the candidate token's end
    std::uint64_t depth = 0;
    int priority = 0;
};

bool outranks(const Candidate& a, const Candidate& b, std::uint64_t quarter) {
    const bool a_past = a.position >= quarter;
    const bool b_past = b.position >= quarter;
    if (a_past != b_past) return a_past;
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.position > b.position;
}

std::optional<std::uint64_t> best_candidate(PieceTokens& tokens, std::uint64_t lowest_start, std::uint64_t limit) {
    const std::uint64_t quarter = limit / 4;
    // The depths at which an '@' stands since the last ',' at that depth and
    // since the last token of smaller depth, innermost last. A "::" there is
    // part of the '@' form, not a declaration's separator.
    std::vector<std::uint64_t> at_sign_depths;
    std::optional<Candidate> best;
    for (std::size_t i = 0;; ++i) {
        const LineToken* token = tokens.at(i);
        if (token == nullptr || token->end > limit) break;
        while (!at_sign_depths.empty() && at_sign_depths.back() > token->depth) at_sign_depths.pop_back();
        const bool after_at_sign = !at_sign_depths.empty() && at_sign_depths.back() == token->depth;
        if (token->kind == TokenKind::Comma && after_at_sign) at_sign_depths.pop_back();
        if (is_operator(*token, "@") && !after_at_sign) at_sign_depths.push_back(token->depth);

        if (token->start < lowest_start) continue;
        const std::optional<int> priority = break_priority(tokens, i);
        if (!priority) continue;
        if (is_operator(*token, "::") && after_at_sign) continue;
        if (angle_follows_directly(tokens, i)) continue;
        if (!continuation_may_start_at(tokens, i + 1)) continue;
        const Candidate candidate{token->end, token->depth, *priority};
        if (!best || outranks(candidate, *best, quarter)) best = candidate;
    }
    if (!best) return std::nullopt;
    return best->position;
}

// An "=" naming an actual argument, as in `call s(a, b=1)`.
bool is_keyword_argument(PieceTokens& tokens, std::size_t index) {
    if (index < 2 || tokens.at(index)->depth == 0) return false;
    const TokenKind before = tokens.at(index - 1)->kind;
    const TokenKind before_that = tokens.at(index - 2)->kind;
    return before == TokenKind::Word && (before_that == TokenKind::Comma || before_that == TokenKind::OpenParen);
}

// The first operator outside brackets with one of `texts`, among the tokens
// that end within the limit.
std::optional<std::size_t> first_outer_operator(PieceTokens& tokens, std::uint64_t limit,
                                                std::initializer_list<std::string_view> texts) {
    for (std::size_t i = 0;; ++i) {
        const LineToken* token = tokens.at(i);
        if (token == nullptr || token->end > limit) return std::nullopt;
        if (token->depth == 0 && token->kind == TokenKind::Operator && is_one_of(token->text, texts)) return i;
    }
}

std::optional<std::uint64_t> break_point(PieceTokens& tokens, std::uint64_t budget) {
    if (tokens.at(0) == nullptr) return std::nullopt;
    std::uint64_t limit = budget;
    for (std::size_t i = 0; tokens.at(i) != nullptr && tokens.at(i)->start < budget; ++i) {
        if (tokens.at(i)->kind == TokenKind::Comment) {
            limit = tokens.at(i)->start;
            break;
        }
    }

    // After a "::" or an outer "=", only the later part is searched.
    std::optional<std::size_t> preferred = first_outer_operator(tokens, limit, {"::"});
    if (!preferred) preferred = first_outer_operator(tokens, limit, {"=", "=>"});
    if (preferred) {
        const std::uint64_t position = tokens.at(*preferred)->end;
        if (const auto candidate = best_candidate(tokens, position, limit)) return candidate;
        if (continuation_may_start_at(tokens, *preferred + 1)) return position;
        return std::nullopt;
    }
    if (const auto candidate = best_candidate(tokens, 0, limit)) return candidate;

    // The last resorts: after the last "=" or "=>", else before the last
    // token that a gap parts from the one before it.
    std::optional<std::size_t> last_assignment;
    std::optional<std::size_t> last_gap;
    for (std::size_t i = 0; tokens.at(i) != nullptr && tokens.at(i)->start < limit; ++i) {
        const LineToken& token = *tokens.at(i);
        if (token.end <= limit && (is_operator(token, "=") || is_operator(token, "=>")) &&
            !(token.text == "=" && is_keyword_argument(tokens, i))) {
            last_assignment = i;
        }
        if (gap_before(tokens, i)) last_gap = i;
    }
    if (last_assignment && continuation_may_start_at(tokens, *last_assignment + 1)) {
        return tokens.at(*last_assignment)->end;
    }
    if (last_gap && continuation_may_start_at(tokens, *last_gap)) return tokens.at(*last_gap)->start;
    return std::nullopt;
}

struct LiteralCut {
    std::size_t index = 0;   // the string among the piece's tokens
    std::uint64_t start = 0; // byte offset of its opening quote in the piece
    std::uint64_t blank = 0; // offset of the blank cut at, counted from the opening quote
    char quote = '\'';
};

std::optional<LiteralCut> find_literal_cut(PieceTokens& tokens, std::span<const std::uint8_t> cuttable,
                                           std::uint64_t budget) {
    for (std::size_t i = 0;; ++i) {
        const LineToken* token = tokens.at(i);
        if (token == nullptr || token->start >= budget) return std::nullopt;
        if (token->kind != TokenKind::String || token->end <= budget) continue;
        const std::uint64_t length = token->end - token->start;
        if (length < 2 || token->text.front() != token->text.back()) return std::nullopt;
        if (cuttable[tokens.statement_index(i)] == 0) return std::nullopt;
        // The head holds the quote, the content up to the blank, the quote
        // and " //"; the tail keeps at least one byte of content.
        if (length < 4) return std::nullopt;
        const std::uint64_t limit = std::min(length - 3, sub_columns(budget, add_columns(token->start, 5)));
        for (std::uint64_t c = limit; c >= 1; --c) {
            if (token->text[c] == ' ') return LiteralCut{i, token->start, c, token->text.front()};
        }
        return std::nullopt;
    }
}

// Where one piece ends: after a break position, or inside a literal cut in two.
struct BreakAt {
    std::uint64_t position = 0;
};
using PieceEnd = std::variant<BreakAt, LiteralCut>;

// A break too early in the piece wastes the line: a literal cut is preferred there.
std::optional<PieceEnd> choose_piece_end(PieceTokens& tokens, std::span<const std::uint8_t> cuttable,
                                         std::uint64_t budget, std::optional<std::uint64_t> position) {
    if (!position) position = break_point(tokens, budget);
    if (!position || *position < budget / 4) {
        if (const auto cut = find_literal_cut(tokens, cuttable, budget)) return PieceEnd{*cut};
        if (!position) return std::nullopt;
    }
    return PieceEnd{BreakAt{*position}};
}

struct WrapFrame {
    std::uint64_t continuation_indentation = 0;
    std::uint64_t width = 0;
    bool align = false;
};

// The first piece may end right after the assignment's "=" when all that
// follows fits on the next line.
std::optional<std::uint64_t> assignment_split(PieceTokens& tokens, std::uint64_t budget, const WrapFrame& frame,
                                              std::uint64_t indentation, const ParenAlignState& paren) {
    for (std::size_t i = 0;; ++i) {
        const LineToken* token = tokens.at(i);
        if (token == nullptr || token->start >= budget || token->kind == TokenKind::Comment) return std::nullopt;
        if (token->text != "=" || is_keyword_argument(tokens, i)) continue;
        if (!continuation_may_start_at(tokens, i + 1)) return std::nullopt;
        std::uint64_t next_indentation = frame.continuation_indentation;
        if (frame.align) {
            ParenAlignState probe = paren;
            scan_paren_alignment(probe, tokens.text().substr(0, token->end), indentation);
            if (!probe.brackets.empty()) next_indentation = probe.brackets.back().column;
        }
        const std::uint64_t after = tokens.text().size() - tokens.at(i + 1)->start;
        if (add_columns(next_indentation, after) <= frame.width) return token->end;
        return std::nullopt;
    }
}

std::string_view trim_line_whitespace_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && is_line_whitespace(text[end - 1])) --end;
    return text.substr(0, end);
}

bool holds_hollerith(std::span<const LineToken> tokens) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const LineToken& t) { return t.kind == TokenKind::Hollerith; });
}

}  // namespace

WrapResult wrap_line(std::string_view text, std::uint64_t first_indentation, std::uint64_t continuation_indentation,
                     std::uint64_t width, bool align) {
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    if (state.open_quote != 0) return WrapDecision::ContinuedLiteral;
    if (holds_hollerith(tokens)) return WrapDecision::Hollerith;
    if (add_columns(first_indentation, text.size()) <= width) return WrapDecision::Fits;
    // A break before the file name is refused by the compiler, and a cut
    // name is a different file: INCLUDE lines stay as written.
    if (is_include_line(tokens)) return WrapDecision::NoSafeBreak;

    const std::vector<std::uint8_t> cuttable = literal_cut_guards(text, tokens);
    const WrapFrame frame{continuation_indentation, width, align};
    // Every piece is a suffix of this copy: a literal cut writes the tail's
    // opening quote over the blank it cut at, which the head already holds.
    std::string work(text);
    WrapPieces pieces;
    PieceStart start;
    std::uint64_t indentation = first_indentation;
    ParenAlignState paren;
    for (;;) {
        const std::string_view piece = std::string_view(work).substr(start.offset);
        PieceTokens piece_tokens(piece, tokens, start);
        const std::uint64_t budget = sub_columns(width, add_columns(indentation, 2));
        std::optional<std::uint64_t> assignment;
        if (pieces.empty()) assignment = assignment_split(piece_tokens, budget, frame, indentation, paren);
        const std::optional<PieceEnd> end = choose_piece_end(piece_tokens, cuttable, budget, assignment);
        if (!end) return WrapDecision::NoSafeBreak;

        std::string head;
        PieceStart next;
        if (const auto* at = std::get_if<BreakAt>(&*end)) {
            std::uint64_t head_end = at->position;
            while (head_end > 0 && is_line_whitespace(piece[head_end - 1])) --head_end;
            std::uint64_t rest = at->position;
            while (rest < piece.size() && is_line_whitespace(piece[rest])) ++rest;
            assert(head_end > 0 && rest < piece.size());
            head = piece.substr(0, head_end);
            next.offset = start.offset + rest;
            next.first_token = start.first_token;
            while (next.first_token < tokens.size() && tokens[next.first_token].start < next.offset) {
                ++next.first_token;
            }
        } else {
            const LiteralCut& cut = std::get<LiteralCut>(*end);
            head.reserve(cut.start + cut.blank + 5);
            head.append(piece.substr(0, cut.start));
            head += cut.quote;
            head.append(piece.substr(cut.start + 1, cut.blank));
            head += cut.quote;
            head += " //";
            const LineToken& literal = *piece_tokens.at(cut.index);
            next.offset = start.offset + cut.start + cut.blank;
            next.leading = LeadingString{start.offset + literal.end, piece_tokens.statement_index(cut.index)};
            next.first_token = next.leading->token + 1;
            work[next.offset] = cut.quote;
        }
        head += " &";

        std::uint64_t next_indentation = continuation_indentation;
        if (align) {
            scan_paren_alignment(paren, head, indentation);
            if (!paren.brackets.empty()) next_indentation = paren.brackets.back().column;
        }
        pieces.push_back(std::move(head));
        if (add_columns(next_indentation, work.size() - next.offset) <= width) {
            pieces.emplace_back(std::string_view(work).substr(next.offset));
            return pieces;
        }
        indentation = next_indentation;
        start = std::move(next);
    }
}

std::optional<std::uint64_t> find_break_point(std::string_view text, std::uint64_t budget) {
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    PieceTokens piece(text, tokens);
    return break_point(piece, budget);
}

std::optional<std::vector<std::string>> break_directive_body(std::string_view body, std::uint64_t prefix_length,
                                                             std::uint64_t width) {
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(body, state);
    // Only the pieces after a break are trimmed at their end; the first stands as given.
    const std::string_view trimmed = trim_line_whitespace_end(body);
    std::vector<std::string> pieces;
    PieceStart start;
    for (;;) {
        const std::string_view rest = body.substr(start.offset);
        const std::string_view shown = pieces.empty() ? rest : trimmed.substr(start.offset);
        if (add_columns(prefix_length, shown.size()) <= width) {
            pieces.emplace_back(shown);
            return pieces;
        }
        const std::uint64_t budget = sub_columns(width, add_columns(prefix_length, 2));
        PieceTokens piece_tokens(rest, tokens, start);
        const std::optional<std::uint64_t> position = break_point(piece_tokens, budget);
        if (!position) return std::nullopt;
        std::uint64_t head_end = *position;
        while (head_end > 0 && is_line_whitespace(rest[head_end - 1])) --head_end;
        std::uint64_t next = *position;
        while (next < rest.size() && is_line_whitespace(rest[next])) ++next;
        assert(head_end > 0 && next < rest.size());
        pieces.emplace_back(rest.substr(0, head_end));
        start.offset += next;
        while (start.first_token < tokens.size() && tokens[start.first_token].start < start.offset) {
            ++start.first_token;
        }
    }
}

std::optional<std::uint64_t> scan_break_candidates(std::string_view text, std::span<const LineToken> tokens,
                                                   std::uint64_t lowest_start, std::uint64_t limit) {
    PieceTokens piece(text, tokens);
    return best_candidate(piece, lowest_start, limit);
}

std::optional<LiteralSplit> split_string_literal(std::string_view text, std::uint64_t budget) {
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    const std::vector<std::uint8_t> cuttable = literal_cut_guards(text, tokens);
    PieceTokens piece(text, tokens);
    const std::optional<LiteralCut> cut = find_literal_cut(piece, cuttable, budget);
    if (!cut) return std::nullopt;
    LiteralSplit split;
    split.head.append(text.substr(0, cut->start));
    split.head += cut->quote;
    split.head.append(text.substr(cut->start + 1, cut->blank));
    split.head += cut->quote;
    split.head += " //";
    split.tail += cut->quote;
    split.tail.append(text.substr(cut->start + cut->blank + 1));
    return split;
}

}  // namespace kelvarine

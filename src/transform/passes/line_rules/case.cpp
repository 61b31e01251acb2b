#include "transform/passes/line_rules/case.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/ascii.hpp"
#include "classify/recognizers.hpp"
#include "classify/words.hpp"
#include "transform/passes/case_pass/declared.hpp"
#include "transform/passes/line_rules/keyword_spacing.hpp"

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

// The token right after a '(' or right before a ')', with no gap between.
bool touches_its_bracket(std::span<const LineToken> tokens, std::size_t index) {
    const LineToken& token = tokens[index];
    const bool after_open = index > 0 && tokens[index - 1].kind == TokenKind::OpenParen &&
                            tokens[index - 1].end == token.start;
    const bool before_close = index + 1 < tokens.size() && tokens[index + 1].kind == TokenKind::CloseParen &&
                              tokens[index + 1].start == token.end;
    return after_open || before_close;
}

OperatorClass arithmetic_class(std::string_view text, std::span<const LineToken> tokens, std::size_t index,
                               const Settings& settings, const LineRuleLineContext& context,
                               const LineTokenFacts& facts) {
    const LineToken& token = tokens[index];
    const std::string_view op = token.text;
    // DATA slashes enclose values, and those of COMMON, NAMELIST, SAVE and
    // BIND block and group names: neither is a division.
    const bool slash_list = context.data_statement || facts.data_first_word || context.slash_names_statement ||
                            (facts.slash_names && !context.continues);
    if (op == "/" && token.depth == 0 && slash_list) return OperatorClass::Leave;
    // The '/' of "(/" and "/)" delimits an array constructor (kept in that
    // form for Fortran 95): no operand stands on its bracket side.
    if (op == "/" && touches_its_bracket(tokens, index)) return OperatorClass::Leave;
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

// Written without blanks around it, the symbol of the dotted operator at
// `index` would run into an operator it touches: `/.eq.` would read `/=` and
// `=`, `.lt.=` would read `<=`.
bool symbol_fuses_with_neighbour(std::span<const LineToken> tokens, std::size_t index, std::string_view symbol) {
    const LineToken& token = tokens[index];
    std::vector<std::string_view> pieces;
    const bool before = index > 0 && tokens[index - 1].kind == TokenKind::Operator && tokens[index - 1].end == token.start;
    const bool after = index + 1 < tokens.size() && tokens[index + 1].kind == TokenKind::Operator &&
                       tokens[index + 1].start == token.end;
    if (!before && !after) return false;
    if (before) pieces.push_back(tokens[index - 1].text);
    pieces.push_back(symbol);
    if (after) pieces.push_back(tokens[index + 1].text);
    std::string probe;
    for (const std::string_view piece : pieces) probe += piece;
    TokenizerState fresh{};
    const std::vector<LineToken> probed = tokenize_line(probe, fresh);
    if (probed.size() != pieces.size()) return true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (probed[i].text != pieces[i]) return true;
    }
    return false;
}

// The word between the dots is a word to cpp: a macro name there keeps its
// spelling, and its dots their blanks only.
void record_dotted_word_edit(EditList& edits, std::span<const LineToken> tokens, std::size_t index,
                             const Settings& settings, bool spelling_only, const MacroNames& macros,
                             OperatorEditState& state) {
    const LineToken& token = tokens[index];
    const bool kept = token.text.size() >= 3 && is_macro_name(macros, token.text.substr(1, token.text.size() - 2));
    const auto replace = [&](std::string_view text, bool operator_spacing) {
        if (operator_spacing && !spelling_only) {
            respace_operator(edits, token.start, token.end, previous_token_end(tokens, index), text, true, std::nullopt,
                             state);
        } else {
            record_edit(edits, token.start, token.end, text);
        }
    };
    const std::optional<std::string_view> symbol = dotted_relational_symbol(token.text);
    if (symbol && settings.relational_symbols && !kept &&
        !(spelling_only && symbol_fuses_with_neighbour(tokens, index, *symbol))) {
        replace(*symbol, true);
    } else if (symbol || is_logical_dotted_operator(token.text)) {
        replace(kept ? std::string(token.text) : dotted_word_case(token.text, settings.keyword_case), true);
    } else if (kept) {
        return;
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

namespace {

// A line's tokens against the brackets earlier lines left open. A token's
// depth counts only the brackets of its own line; the joined statement sees
// the carried ones too, until a close that finds none of the line's own open
// closes one of them.
struct CarriedBracketWalk {
    std::size_t carried = 0;  // carried brackets still open
    std::size_t own = 0;      // brackets opened on the line and still open

    // Takes one token; true when it closes a carried bracket.
    bool step(const LineToken& token) {
        const TokenKind kind = token.kind;
        if (kind == TokenKind::OpenParen || kind == TokenKind::OpenBracket) {
            ++own;
        } else if (kind == TokenKind::CloseParen || kind == TokenKind::CloseBracket) {
            if (own == 0 && carried > 0) {
                --carried;
                return true;
            }
            if (own > 0) --own;
        }
        return false;
    }
};

// A bracket an earlier line left open is still open at token `index`.
bool carried_bracket_open_at(std::span<const LineToken> tokens, std::size_t index, std::size_t carried) {
    CarriedBracketWalk walk{carried};
    for (std::size_t i = 0; i < index && walk.carried > 0; ++i) walk.step(tokens[i]);
    return walk.carried > 0;
}

}  // namespace

bool is_keyword_argument_equals(std::span<const LineToken> tokens, std::size_t index,
                                std::span<const std::uint8_t> bracket_view, const LineRuleLineContext& context,
                                const LineTokenFacts& facts) {
    if (index == 0 || index >= tokens.size() || tokens[index - 1].kind != TokenKind::Word) return false;
    // In a bracket that follows no name, `name =` is an implied-DO's control.
    if (index < bracket_view.size() && bracket_view[index] == kOpenBracketGroup) return false;
    if (index >= 2) {
        const LineToken& before = tokens[index - 2];
        if (before.kind == TokenKind::OpenParen) return true;
        if (before.kind == TokenKind::Comma &&
            (before.depth != 0 || carried_bracket_open_at(tokens, index - 2, context.open_bracket_kinds.size()))) {
            return true;
        }
    }
    // The comma that ended the line before stands inside a bracket still
    // open: the joined statement reads `name=` after it as a keyword
    // argument, whatever the statement and whichever the bracket.
    if (context.continues && context.ends_with_comma && index - 1 <= facts.leading_ampersands &&
        carried_bracket_open_at(tokens, index - 1, context.open_bracket_kinds.size())) {
        return true;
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
    std::vector<OperatorClass> classes;
    operator_classes_into(classes, text, tokens, settings, context, bracket_view, facts);
    return classes;
}

namespace {

// Every position of a line of `count` tokens, in order, for a range-for.
// (Written out: the clang that builds the fuzzer cannot read this library's
// `std::views::iota`.)
struct EveryPosition {
    struct Iterator {
        std::size_t at = 0;
        std::size_t operator*() const { return at; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    std::size_t count = 0;
    Iterator begin() const { return Iterator{0}; }
    Iterator end() const { return Iterator{count}; }
};

EveryPosition every_position(std::size_t count) { return EveryPosition{count}; }

// One past the last token of the run of touching operators that begins at
// the operator `first` (a lone operator is a run of one).
std::size_t operator_run_end(std::span<const LineToken> tokens, std::size_t first) {
    std::size_t end = first + 1;
    while (end < tokens.size() && tokens[end].kind == TokenKind::Operator && tokens[end].start == tokens[end - 1].end) {
        ++end;
    }
    return end;
}

// `operator_classes_into`, classing the operators among the tokens at
// `positions` (ascending; every operator of the line among them).
template <class Positions>
void operator_classes_at(std::vector<OperatorClass>& classes, std::string_view text,
                         std::span<const LineToken> tokens, const Positions& positions, const Settings& settings,
                         const LineRuleLineContext& context, std::span<const std::uint8_t> bracket_view,
                         const LineTokenFacts& facts) {
    classes.assign(tokens.size(), OperatorClass::Leave);
    bool touching = false;
    for (const std::size_t i : positions) {
        // Any other token's class is Leave, as already written.
        if (tokens[i].kind != TokenKind::Operator) continue;
        classes[i] = operator_spacing_class(text, tokens, i, settings, context, bracket_view, false, facts);
        const bool after_operator = i > 0 && tokens[i - 1].kind == TokenKind::Operator;
        touching = touching || (after_operator && tokens[i - 1].end == tokens[i].start);
    }
    // A run holds two operators that touch at least: without a pair there is none.
    if (!touching) return;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (tokens[i].kind != TokenKind::Operator) {
            ++i;
            continue;
        }
        const std::size_t end = operator_run_end(tokens, i);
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
}

}  // namespace

void operator_classes_into(std::vector<OperatorClass>& classes, std::string_view text,
                           std::span<const LineToken> tokens, const Settings& settings,
                           const LineRuleLineContext& context, std::span<const std::uint8_t> bracket_view,
                           const LineTokenFacts& facts) {
    operator_classes_at(classes, text, tokens, every_position(tokens.size()), settings, context, bracket_view, facts);
}

namespace {

// The tables of every entry in one open-addressed array (a power of two, at
// most half full), probed linearly from the word's folded hash: one lookup
// per word costs a hash and a compare or two.
class WordTableMasks {
public:
    WordTableMasks() {
        std::size_t entries = 0;
        for (std::uint8_t t = 0; t <= static_cast<std::uint8_t>(WordTable::Attribute); ++t) {
            entries += word_table_entries(static_cast<WordTable>(t)).size();
        }
        std::size_t size = 16;
        while (size < 2 * entries) size *= 2;
        slots_.resize(size);
        for (std::uint8_t t = 0; t <= static_cast<std::uint8_t>(WordTable::Attribute); ++t) {
            for (const std::string_view entry : word_table_entries(static_cast<WordTable>(t))) {
                Slot& slot = slot_of(entry);
                slot.word = entry;
                slot.used = true;
                slot.mask = static_cast<std::uint16_t>(slot.mask | (1U << t));
                note_ends(entry);
            }
        }
    }

    std::uint16_t find(std::string_view word) const {
        // Most words of a program are names of no table, and most of those
        // no entry of the same length begins and ends as they do: a probe
        // of two bit sets turns them away before the hash.
        if (!word.empty() && !may_hold(word)) return 0;
        const std::size_t last = slots_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(folded_hash(word)) & last;; at = (at + 1) & last) {
            const Slot& slot = slots_[at];
            if (!slot.used) return 0;
            if (equals_ignoring_case(slot.word, word)) return slot.mask;
        }
    }

private:
    struct Slot {
        std::string_view word;
        std::uint16_t mask = 0;
        bool used = false;
    };

    // Lengths from kLongWord up share one row; bytes past 127 share bits with
    // those below. Both only let more words through to the probe, never fewer.
    static constexpr std::size_t kLongWord = 63;
    using ByteSet = std::array<std::uint64_t, 2>;

    static std::size_t row_of(std::string_view word) { return std::min(word.size(), kLongWord); }
    static unsigned bit_of(char c) { return static_cast<unsigned char>(ascii_lower(c)) & 127U; }
    static void set_bit(ByteSet& set, char c) { set[bit_of(c) / 64] |= std::uint64_t{1} << (bit_of(c) % 64); }
    static bool has_bit(const ByteSet& set, char c) { return ((set[bit_of(c) / 64] >> (bit_of(c) % 64)) & 1U) != 0; }

    void note_ends(std::string_view entry) {
        if (entry.empty()) return;
        set_bit(first_bytes_[row_of(entry)], entry.front());
        set_bit(last_bytes_[row_of(entry)], entry.back());
    }

    bool may_hold(std::string_view word) const {
        const std::size_t row = row_of(word);
        return has_bit(first_bytes_[row], word.front()) && has_bit(last_bytes_[row], word.back());
    }

    // The slot holding the word, or the free one where it goes.
    Slot& slot_of(std::string_view word) {
        const std::size_t last = slots_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(folded_hash(word)) & last;; at = (at + 1) & last) {
            if (!slots_[at].used || equals_ignoring_case(slots_[at].word, word)) return slots_[at];
        }
    }

    std::vector<Slot> slots_;
    // Per length, the folded first and last bytes of the entries.
    std::array<ByteSet, kLongWord + 1> first_bytes_{};
    std::array<ByteSet, kLongWord + 1> last_bytes_{};
};

bool mask_holds(std::uint16_t mask, WordTable table) {
    return (mask & (1U << static_cast<std::uint8_t>(table))) != 0;
}

}  // namespace

std::uint16_t word_tables_holding(std::string_view word) {
    // Built once from the constant tables and only read after: every worker
    // shares it.
    static const WordTableMasks masks;
    return masks.find(word);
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
                           const LineTokenFacts& facts, const MacroNames& macros) {
    std::vector<OperatorClass> classes;
    record_operator_edits(edits, tokens, settings, context, bracket_view, facts, macros, classes);
}

namespace {

// The operator may be classed other than Leave: every other operator (`::`,
// `%`, `:` and the odd bytes) is left as written whatever the line and its
// context, in a run with a spaced operator too.
bool may_take_spacing(const LineToken& token) {
    if (token.kind != TokenKind::Operator) return false;
    const std::string_view op = token.text;
    if (op.size() == 1) return is_one_of(op[0], "*+-/<>=");
    return op == "**" || op == "//" || op == "/=" || op == "<=" || op == ">=" || op == "==" || op == "=>";
}

// Some token at `positions` is an operator that may take spacing.
bool any_may_take_spacing(std::span<const LineToken> tokens, std::span<const std::size_t> positions) {
    return std::any_of(positions.begin(), positions.end(), [&](std::size_t i) { return may_take_spacing(tokens[i]); });
}

// A lone `=` among the tokens at `positions` (every operator of the line
// among them) may find in the line's bracket view what an empty view does
// not give it. Only a lone `=` after a word reads the view, and only a kind
// other than the one outside every bracket tells it anything; on a line that
// no bracket is carried into, the view follows the tokens' own depths, so
// that a token at depth 0 stands outside every bracket.
bool equals_read_bracket_view(std::span<const LineToken> tokens, std::span<const std::size_t> positions,
                              const LineRuleLineContext& context) {
    if (!context.open_bracket_kinds.empty()) return true;
    return std::any_of(positions.begin(), positions.end(), [&](std::size_t i) {
        return tokens[i].depth > 0 && tokens[i].kind == TokenKind::Operator && tokens[i].text == "=";
    });
}

// The operator edits at the tokens at `positions` (ascending; every
// operator and dotted word of the line among them); `classed` off says no
// operator of the line may take spacing, so that every class is Leave
// without asking the line's facts.
template <class Positions>
void record_operator_edits_classed(EditList& edits, std::span<const LineToken> tokens, const Positions& positions,
                                   const Settings& settings, const LineRuleLineContext& context,
                                   std::span<const std::uint8_t> bracket_view, const LineTokenFacts& facts,
                                   const MacroNames& macros, std::vector<OperatorClass>& classes, bool classed) {
    const bool spelling_only = !whitespace_edits_allowed(settings.mode);
    classes.clear();
    if (!spelling_only && !classed) classes.assign(tokens.size(), OperatorClass::Leave);
    if (!spelling_only && classed && !tokens.empty()) {
        operator_classes_at(classes, edits.line, tokens, positions, settings, context, bracket_view, facts);
    }
    OperatorEditState state;
    for (const std::size_t i : positions) {
        switch (tokens[i].kind) {
        case TokenKind::DottedWord:
            record_dotted_word_edit(edits, tokens, i, settings, spelling_only, macros, state);
            break;
        case TokenKind::Operator:
            if (!spelling_only) record_class_edit(edits, tokens, i, classes[i], state);
            break;
        default:
            break;
        }
    }
}

// The edits `record_operator_edits_classed` records, with each run of
// touching operators classed (a run with a spaced operator asked again) and
// edited as soon as it is read: no class is kept for every token of the line.
// `run_classes` is room for the classes of one run.
void record_operator_edits_by_runs(EditList& edits, std::span<const LineToken> tokens,
                                   std::span<const std::size_t> positions, const Settings& settings,
                                   const LineRuleLineContext& context, std::span<const std::uint8_t> bracket_view,
                                   const LineTokenFacts& facts, const MacroNames& macros,
                                   std::vector<OperatorClass>& run_classes, bool classed) {
    const std::string_view text = edits.line;
    const bool spelling_only = !whitespace_edits_allowed(settings.mode);
    const bool spacing = !spelling_only && classed;
    const auto class_of = [&](std::size_t i, bool in_spaced_run) {
        return operator_spacing_class(text, tokens, i, settings, context, bracket_view, in_spaced_run, facts);
    };
    OperatorEditState state;
    std::size_t untaken = 0;  // the first token that no run has taken
    for (const std::size_t i : positions) {
        if (i < untaken) continue;
        switch (tokens[i].kind) {
        case TokenKind::DottedWord:
            record_dotted_word_edit(edits, tokens, i, settings, spelling_only, macros, state);
            break;
        case TokenKind::Operator: {
            // Without spacing every class is Leave, whose edit is none.
            if (!spacing) break;
            const std::size_t end = operator_run_end(tokens, i);
            untaken = end;
            if (end == i + 1) {
                record_class_edit(edits, tokens, i, class_of(i, false), state);
                break;
            }
            run_classes.clear();
            bool spaced = false;
            for (std::size_t j = i; j < end; ++j) {
                run_classes.push_back(class_of(j, false));
                spaced = spaced || run_classes.back() == OperatorClass::Spaced;
            }
            for (std::size_t j = i; j < end; ++j) {
                if (spaced && run_classes[j - i] == OperatorClass::Leave) run_classes[j - i] = class_of(j, true);
                record_class_edit(edits, tokens, j, run_classes[j - i], state);
            }
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

void record_operator_edits(EditList& edits, std::span<const LineToken> tokens, const Settings& settings,
                           const LineRuleLineContext& context, std::span<const std::uint8_t> bracket_view,
                           const LineTokenFacts& facts, const MacroNames& macros,
                           std::vector<OperatorClass>& classes) {
    record_operator_edits_classed(edits, tokens, every_position(tokens.size()), settings, context, bracket_view, facts,
                                  macros, classes, true);
}

namespace {

bool is_operator_text(const LineToken& token, std::string_view text) {
    return token.kind == TokenKind::Operator && token.text == text;
}

bool is_plain_assignment(std::string_view text, const LineToken& token) {
    if (!is_operator_text(token, "=")) return false;
    const char before = byte_before(text, token);
    return !is_one_of(before, "/<=>");
}

// What the word rules ask of the whole line, computed once per line so that
// asking it for every word stays linear in the line.
struct CaseLineFacts {
    LineTokenFacts tokens;
    std::span<const std::uint8_t> bracket_view;
    bool attributes_before_double_colon = false;
    bool entity_list_continuation = false;
    bool depth0_double_colon = false;  // a "::" at depth 0 on the line
    bool initializer_continues = false;  // the line starts inside an entity's initializer
    // Per token: 1 when it stands outside every bracket of the statement,
    // those earlier lines left open included.
    std::span<const std::uint8_t> statement_depth0;
    // The first token after the brackets earlier lines left open (0 when
    // none are): an entity list that goes on from an earlier line goes on
    // from there.
    std::size_t after_carried_brackets = 0;
    // Per token: the last depth-0 "::", the last depth-0 comma and the last
    // "=>" or plain "=" before it (npos when none).
    std::span<const std::size_t> double_colon_before;
    std::span<const std::size_t> comma_before;
    std::span<const std::size_t> assignment_before;
    // Where the entities of a declaration without "::" begin (npos when the
    // line is no such declaration) and the first depth-0 lone `=` from there.
    std::size_t entities_start = std::string_view::npos;
    std::size_t first_entity_equals = std::string_view::npos;
};

constexpr std::size_t kNone = std::string_view::npos;

void find_declaration_entities(std::span<const LineToken> tokens, CaseLineFacts& facts) {
    // A type before FUNCTION and its name makes a FUNCTION statement, whose
    // words read as keywords the same when a wrap puts the type on a line of
    // its own.
    if (facts.depth0_double_colon || !is_declaration_statement(tokens) || is_typed_function_statement(tokens)) return;
    const std::optional<std::size_t> p = declaration_entities_start(tokens);
    if (!p) return;
    facts.entities_start = *p;
    for (std::size_t j = *p; j < tokens.size(); ++j) {
        if (tokens[j].depth == 0 && is_operator_text(tokens[j], "=")) {
            facts.first_entity_equals = j;
            break;
        }
    }
}

// The facts of the line's tokens and brackets, which the operator edits
// read, and (when `word_facts`) those only the word rules read. Only a lone
// `=` reads the bracket view, in its class or as the `=` after a keyword
// argument's name: without `bracket_view` it is left empty; only the word
// rules and a `*` or `/` read more of the line's token facts
// than where its statement starts: without `token_facts` the rest is empty,
// and without `word_facts` the last "::", which only the word rules read.
CaseLineFacts case_line_facts(std::string_view text, std::span<const LineToken> tokens,
                              const LineRuleLineContext& context, CaseRuleBuffers& buffers, bool word_facts,
                              bool bracket_view, bool token_facts) {
    CaseLineFacts facts;
    facts.tokens = word_facts    ? line_token_facts(tokens)
                   : token_facts ? line_operator_facts(tokens)
                                 : line_start_facts(tokens);
    if (bracket_view) {
        bracket_context_view_into(text, context.open_bracket_kinds, tokens, buffers.bracket_view,
                                  buffers.bracket_stack, context.ends_with_name);
        facts.bracket_view = buffers.bracket_view;
    }
    if (!word_facts) return facts;
    bool any_double_colon = false;
    // The three per-token lists share one buffer, one after another.
    const std::size_t n = tokens.size();
    buffers.before.assign(3 * n, kNone);
    const std::span<std::size_t> double_colon_before(buffers.before.data(), n);
    const std::span<std::size_t> comma_before(buffers.before.data() + n, n);
    const std::span<std::size_t> assignment_before(buffers.before.data() + 2 * n, n);
    facts.double_colon_before = double_colon_before;
    facts.comma_before = comma_before;
    facts.assignment_before = assignment_before;
    buffers.statement_depth0.assign(n, 0);
    facts.statement_depth0 = buffers.statement_depth0;
    std::size_t double_colon = kNone;
    std::size_t comma = kNone;
    std::size_t assignment = kNone;
    // Depth 0 of the statement also needs the brackets earlier lines left
    // open to be closed, or a continued line would read an entity list where
    // the joined statement does not, and the other way round.
    CarriedBracketWalk walk{context.open_bracket_kinds.size()};
    if (walk.carried > 0) facts.after_carried_brackets = n;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        double_colon_before[i] = double_colon;
        comma_before[i] = comma;
        assignment_before[i] = assignment;
        const LineToken& token = tokens[i];
        if (walk.step(token)) {
            if (walk.carried == 0) facts.after_carried_brackets = i + 1;
            continue;
        }
        const bool depth0 = walk.carried == 0 && token.depth == 0;
        buffers.statement_depth0[i] = depth0 ? 1 : 0;
        if (token.text == "::") any_double_colon = true;
        if (depth0 && is_operator_text(token, "::")) {
            double_colon = i;
            facts.depth0_double_colon = true;
        }
        if (depth0 && token.kind == TokenKind::Comma) comma = i;
        if (is_operator_text(token, "=>") || is_plain_assignment(text, token)) assignment = i;
    }
    facts.attributes_before_double_colon =
        context.statement_has_double_colon && !context.double_colon_seen && !any_double_colon;
    facts.entity_list_continuation = (context.declaration_continuation || context.double_colon_seen) &&
                                     (context.double_colon_seen || !context.statement_has_double_colon);
    facts.initializer_continues = context.initializer_seen;
    find_declaration_entities(tokens, facts);
    return facts;
}

// What one call of the case rule reads.
struct CaseRun {
    std::string_view text;
    std::span<const LineToken> tokens;
    const CaseContext& context;
    const DeclarationIndex& index;
    std::uint64_t line;
    const LineRuleLineContext& line_context;
    const CaseLineFacts& facts;
    EditList& edits;
    MacroNames macros;
};

void recase(const CaseRun& run, const LineToken& token) {
    record_edit(run.edits, token.start, token.end, apply_word_case(token.text, run.context.settings.keyword_case));
}

bool keyword_argument_name(const CaseRun& run, std::size_t i) {
    return i + 1 < run.tokens.size() && is_operator_text(run.tokens[i + 1], "=") &&
           is_keyword_argument_equals(run.tokens, i + 1, run.facts.bracket_view, run.line_context, run.facts.tokens);
}

enum class MemberVerdict : std::uint8_t { NoEntries, Leave, Recase };

// For RE and IM after `%`: what the member-pair tables say of the written word.
template <class Table>
void collect_members(const Table& table, std::string_view folded, bool& any, bool& unknown,
                     std::optional<std::string_view>& spelling, bool& differ) {
    for (const auto& [key, state] : table) {
        if (key.second != folded) continue;
        any = true;
        const std::optional<std::string_view> known = known_spelling_of(state);
        if (!known) {
            unknown = true;
        } else if (spelling && *spelling != *known) {
            differ = true;
        } else {
            spelling = known;
        }
    }
}

template <class Facts>
MemberVerdict member_verdict(const Facts& facts, std::string_view word) {
    const std::string folded = fold_ascii(word);
    bool any = false;
    bool unknown = false;
    bool differ = false;
    std::optional<std::string_view> spelling;
    collect_members(facts.names.component_spellings, folded, any, unknown, spelling, differ);
    collect_members(facts.names.binding_spellings, folded, any, unknown, spelling, differ);
    collect_members(facts.names.generic_spellings, folded, any, unknown, spelling, differ);
    if (!any) return MemberVerdict::NoEntries;
    if (unknown || differ || (spelling && *spelling == word)) return MemberVerdict::Leave;
    return MemberVerdict::Recase;
}

// A component after `%` keeps its spelling; RE and IM are re-cased unless a
// type of the program declares them.
void component_rule(const CaseRun& run, const LineToken& token) {
    if (is_macro_name(run.macros, token.text)) return;
    if (!equals_folded(token.text, "re") && !equals_folded(token.text, "im")) return;
    if (member_verdict(run.context.facts, token.text) == MemberVerdict::Leave) return;
    if (member_verdict(run.context.project, token.text) == MemberVerdict::Leave) return;
    recase(run, token);
}

// The fused keyword that begins the statement, split.
bool compound_split_rule(const CaseRun& run, std::size_t i) {
    const Settings& settings = run.context.settings;
    const LineToken& token = run.tokens[i];
    if (i != run.facts.tokens.statement_start || !settings.split_compound_keywords || run.line_context.continues) {
        return false;
    }
    if (i + 1 < run.tokens.size() && is_operator_text(run.tokens[i + 1], "=")) return false;
    // Most words are no fused keyword: they need no lookup in the scopes.
    const std::optional<std::string_view> spaced = split_keyword_spaced_form(token.text);
    if (!spaced) return false;
    if (is_own_scope_name(run.index, run.line, token.text) || is_unit_name_at_line(run.index, run.line, token.text)) {
        return false;
    }
    std::string replacement = join_compound_words(token.text, *spaced);
    if (settings.keyword_case != KeywordCase::Preserve) {
        replacement = apply_compound_case(replacement, settings.keyword_case, run.index, run.line);
    }
    record_edit(run.edits, token.start, token.end, replacement);
    return true;
}

// The C of BIND(C).
bool bind_c_rule(const CaseRun& run, std::size_t i) {
    const auto tokens = run.tokens;
    if (i < 2 || !word_token_eq_ignore_case(tokens[i], "c") || tokens[i - 1].kind != TokenKind::OpenParen) return false;
    if (!word_token_eq_ignore_case(tokens[i - 2], "bind") || is_call_target(tokens, i - 2, run.facts.tokens)) {
        return false;
    }
    if (i + 1 >= tokens.size()) return false;
    const TokenKind next = tokens[i + 1].kind;
    if (next != TokenKind::Comma && next != TokenKind::Ampersand && next != TokenKind::CloseParen) return false;
    const std::string_view bind = tokens[i - 2].text;
    if (is_own_scope_name(run.index, run.line, bind) || is_unit_name_at_line(run.index, run.line, bind)) return false;
    recase(run, tokens[i]);
    return true;
}

enum class EntityVerdict : std::uint8_t { Leave, Keyword, Next };

// An entity name after "::", before its initializer.
EntityVerdict entity_after_double_colon(const CaseRun& run, std::size_t i) {
    const CaseLineFacts& facts = run.facts;
    if (facts.statement_depth0[i] == 0) return EntityVerdict::Next;
    std::size_t list_start = 0;
    if (facts.double_colon_before[i] != kNone) {
        list_start = facts.double_colon_before[i] + 1;
    } else if (facts.entity_list_continuation) {
        list_start = facts.after_carried_brackets;
    } else {
        return EntityVerdict::Next;
    }
    std::size_t entity_start = list_start;
    if (facts.comma_before[i] != kNone && facts.comma_before[i] >= list_start) {
        entity_start = facts.comma_before[i] + 1;
    } else if (facts.double_colon_before[i] == kNone && facts.initializer_continues) {
        return EntityVerdict::Next;  // still inside the initializer an earlier line began
    }
    if (facts.assignment_before[i] != kNone && facts.assignment_before[i] >= entity_start) return EntityVerdict::Next;
    return keyword_argument_name(run, i) ? EntityVerdict::Keyword : EntityVerdict::Leave;
}

// The first word of an entity of a declaration without "::".
EntityVerdict entity_without_double_colon(const CaseRun& run, std::size_t i) {
    const CaseLineFacts& facts = run.facts;
    if (facts.entities_start == kNone || i < facts.entities_start) return EntityVerdict::Next;
    if (facts.first_entity_equals != kNone && facts.first_entity_equals < i) return EntityVerdict::Keyword;
    std::size_t entity_start = facts.entities_start;
    if (facts.comma_before[i] != kNone && facts.comma_before[i] >= entity_start) entity_start = facts.comma_before[i] + 1;
    if (i == entity_start && !keyword_argument_name(run, i)) return EntityVerdict::Leave;
    return EntityVerdict::Next;
}

enum class KeywordVerdict : std::uint8_t { Decided, Intrinsic };

// Statement and attribute keywords; `tables` are the word's tables.
KeywordVerdict keyword_rule(const CaseRun& run, std::size_t i, std::uint16_t tables) {
    const LineToken& token = run.tokens[i];
    const bool in_table = mask_holds(tables, WordTable::Keyword) || mask_holds(tables, WordTable::FusedKeyword);
    const auto recase_in_context = [&] {
        if (!keyword_context_ok(run.tokens, i, run.facts.attributes_before_double_colon, run.facts.tokens)) {
            return KeywordVerdict::Intrinsic;
        }
        recase(run, token);
        return KeywordVerdict::Decided;
    };
    if (in_table) {
        // A continuation line begins no statement, so its first word is no END.
        if (!run.line_context.continues && is_end_statement(run.tokens, i)) return recase_in_context();
        if (is_own_scope_name(run.index, run.line, token.text)) return KeywordVerdict::Decided;
        if (keyword_argument_name(run, i)) return recase_in_context();
        if (is_unit_name_at_line(run.index, run.line, token.text)) return KeywordVerdict::Decided;
        return recase_in_context();
    }
    if (is_own_scope_name(run.index, run.line, token.text)) return KeywordVerdict::Decided;
    if (keyword_argument_name(run, i)) return KeywordVerdict::Intrinsic;
    if (is_unit_name_at_line(run.index, run.line, token.text)) return KeywordVerdict::Decided;
    return KeywordVerdict::Intrinsic;
}

// Intrinsics and other known words, and a lone L; `tables` are the word's tables.
void intrinsic_rule(const CaseRun& run, std::size_t i, std::uint16_t tables) {
    const auto tokens = run.tokens;
    const LineToken& token = tokens[i];
    const bool before_paren = i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::OpenParen;
    const bool candidate =
        (mask_holds(tables, WordTable::IntrinsicProcedure) &&
         (before_paren || is_call_target(tokens, i, run.facts.tokens))) ||
        mask_holds(tables, WordTable::CommonWord) || mask_holds(tables, WordTable::IntrinsicModule) ||
        mask_holds(tables, WordTable::IoSpecifier) || mask_holds(tables, WordTable::ExtraWord);
    if (candidate) {
        if (!keyword_argument_name(run, i) &&
            declared_spelling_at(run.context.project, run.context.facts, facts_line(run.context, run.line),
                                 token.text, run.context.memo)) {
            return;
        }
        // The name a SUBROUTINE or FUNCTION statement declares is never an
        // intrinsic reference. An interface body sees no host name, so the
        // lookup above misses its header; folding that header alone would
        // give the next run another declared spelling for every call.
        if (i > 0 && (word_token_eq_ignore_case(tokens[i - 1], "subroutine") ||
                      word_token_eq_ignore_case(tokens[i - 1], "function"))) {
            return;
        }
        if (run.line_context.ends_with_procedure_keyword && i == run.facts.tokens.leading_ampersands) return;
        if (equals_folded(token.text, "precision") && !before_paren &&
            !(i > 0 && word_token_eq_ignore_case(tokens[i - 1], "double"))) {
            return;
        }
        recase(run, token);
        return;
    }
    if (run.context.settings.uppercase_single_l && word_token_eq_ignore_case(token, "l")) {
        record_edit(run.edits, token.start, token.end, "L");
    }
}

bool word_before_is(std::span<const LineToken> tokens, std::size_t i, std::string_view keyword) {
    return i > 0 && word_token_eq_ignore_case(tokens[i - 1], keyword);
}

bool opens_paren_after(std::span<const LineToken> tokens, std::size_t i) {
    return i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::OpenParen;
}

// The word at `i` stands in a binding statement (PROCEDURE, GENERIC, FINAL,
// MODULE PROCEDURE) where it names a procedure or binding: outside brackets,
// past the "::" when the statement has one, and not a generic spec such as
// OPERATOR( or WRITE(.
bool is_binding_name(const CaseRun& run, std::size_t i) {
    const auto tokens = run.tokens;
    const std::size_t k = run.facts.tokens.statement_start;
    std::size_t after = k + 1;
    if (word_at(tokens, k, "module") && word_at(tokens, k + 1, "procedure")) {
        after = k + 2;
    } else if (!word_at(tokens, k, "procedure") && !word_at(tokens, k, "generic") &&
               !word_at(tokens, k, "final")) {
        return false;
    }
    if (run.line_context.continues || i < after || run.facts.statement_depth0[i] == 0) return false;
    if (run.facts.depth0_double_colon && run.facts.double_colon_before[i] == kNone) return false;
    return !opens_paren_after(tokens, i);
}

// A name in a procedure, interface, binding or call position names a
// procedure of the program, whatever its spelling: SUBROUTINE PRINT would
// give the next run a declared spelling that its references do not have.
bool names_a_procedure(const CaseRun& run, std::size_t i) {
    const auto tokens = run.tokens;
    if (word_before_is(tokens, i, "subroutine") || word_before_is(tokens, i, "function")) return true;
    if (run.line_context.ends_with_procedure_keyword && i == run.facts.tokens.leading_ampersands) return true;
    if (word_before_is(tokens, i, "interface") && !opens_paren_after(tokens, i)) return true;
    if (word_before_is(tokens, i, "procedure") && i >= 2 && word_token_eq_ignore_case(tokens[i - 2], "end")) {
        return true;
    }
    // PROCEDURE(name): an interface, unless a type names the result.
    const bool interface_of_procedure = i >= 2 && tokens[i - 1].kind == TokenKind::OpenParen &&
                                        word_token_eq_ignore_case(tokens[i - 2], "procedure") &&
                                        i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::CloseParen;
    if (interface_of_procedure && !match_type_spec(tokens, i)) return true;
    return is_binding_name(run, i) || is_call_target(tokens, i, run.facts.tokens);
}

bool may_take_keyword_case(const CaseRun& run, const LineToken& token, std::uint16_t tables) {
    const bool listed = mask_holds(tables, WordTable::Keyword) || mask_holds(tables, WordTable::FusedKeyword) ||
                        mask_holds(tables, WordTable::IntrinsicProcedure) ||
                        mask_holds(tables, WordTable::CommonWord) || mask_holds(tables, WordTable::IntrinsicModule) ||
                        mask_holds(tables, WordTable::IoSpecifier) || mask_holds(tables, WordTable::ExtraWord);
    return listed || (run.context.settings.uppercase_single_l && word_token_eq_ignore_case(token, "l"));
}

// `tables` are the word's tables, as `word_tables_holding` gives them.
void word_rules(const CaseRun& run, std::size_t i, std::uint16_t tables) {
    const auto tokens = run.tokens;
    const LineToken& token = tokens[i];
    if (i + 1 < tokens.size() && is_operator_text(tokens[i + 1], "%")) return;
    const bool after_percent = (i > 0 && is_operator_text(tokens[i - 1], "%")) ||
                               (run.line_context.ends_with_percent && i == run.facts.tokens.leading_ampersands);
    if (after_percent) {
        component_rule(run, token);
        return;
    }
    if (is_macro_name(run.macros, token.text)) return;
    if (compound_split_rule(run, i)) return;
    if (bind_c_rule(run, i)) return;
    // The rules below only ever respell a word of a keyword or intrinsic
    // table, or a lone L; for any other word (most names of a program) their
    // lookups would decide nothing.
    if (!may_take_keyword_case(run, token, tables)) return;
    EntityVerdict entity = entity_after_double_colon(run, i);
    if (entity == EntityVerdict::Next) {
        const bool declaration = run.facts.entities_start != kNone;
        entity = declaration ? entity_without_double_colon(run, i) : EntityVerdict::Next;
    }
    if (entity == EntityVerdict::Leave) return;
    if (!names_a_procedure(run, i) && keyword_rule(run, i, tables) == KeywordVerdict::Decided) return;
    intrinsic_rule(run, i, tables);
}

// The exponent letter of a real literal in keyword case; Q stays.
void exponent_letter_rule(const CaseRun& run, const LineToken& token) {
    const std::string_view number = token.text;
    std::size_t j = 0;
    while (j < number.size() && is_ascii_digit(number[j])) ++j;
    if (j >= number.size()) return;
    std::size_t k = j;
    if (number[j] == '.') {
        k = j + 1;
        while (k < number.size() && is_ascii_digit(number[k])) ++k;
        if (k >= number.size() || k == 1) return;
    } else if (k == 0) {
        return;
    }
    const char letter = number[k];
    if (letter != 'd' && letter != 'D' && letter != 'e' && letter != 'E') return;
    std::size_t digit = k + 1;
    if (digit < number.size() && (number[digit] == '+' || number[digit] == '-')) ++digit;
    if (digit >= number.size() || !is_ascii_digit(number[digit])) return;
    const std::string cased = apply_word_case(number.substr(k, 1), run.context.settings.keyword_case);
    record_edit(run.edits, token.start + k, token.start + k + 1, cased);
}

// ENUMERATION TYPE and NOTIFY WAIT with one blank between their words.
void keyword_gap_rule(const CaseRun& run) {
    const auto tokens = run.tokens;
    if (tokens.size() < 2 || run.line_context.format_continuation) return;
    // Only a line that holds a pair asks whether it is a FORMAT statement.
    std::optional<bool> format;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Word || tokens[i + 1].kind != TokenKind::Word) continue;
        const bool pair = (word_token_eq_ignore_case(tokens[i], "enumeration") &&
                           word_token_eq_ignore_case(tokens[i + 1], "type")) ||
                          (word_token_eq_ignore_case(tokens[i], "notify") &&
                           word_token_eq_ignore_case(tokens[i + 1], "wait"));
        if (!pair || !only_blanks_between(run.text, tokens[i].end, tokens[i + 1].start)) continue;
        if (!format) format = is_format_statement(tokens);
        if (*format) return;
        record_edit(run.edits, tokens[i].end, tokens[i + 1].start, " ");
    }
}

// Some fused keyword that the rules split has the word's length and folded
// first letter: without one, `split_keyword_spaced_form` finds none.
bool may_be_split_keyword(std::string_view word) {
    // Built once, only read after.
    static const FirstByteLengths fused = fused_form_lengths(split_keyword_entries());
    return fused.may_hold(word);
}

// `apply_word_case` would give the word back as it is.
bool in_word_case(std::string_view word, KeywordCase keyword_case) {
    switch (keyword_case) {
    case KeywordCase::Lower:
        return std::all_of(word.begin(), word.end(), [](char c) { return ascii_lower(c) == c; });
    case KeywordCase::Upper:
        return std::all_of(word.begin(), word.end(), [](char c) { return ascii_upper(c) == c; });
    case KeywordCase::Preserve:
        return true;
    }
    return false;
}

// No letter of the text is outside keyword case, so that every word of it is
// in keyword case: one look at the line instead of one at each word.
bool text_in_word_case(std::string_view text, KeywordCase keyword_case) {
    switch (keyword_case) {
    case KeywordCase::Lower:
        return !holds_ascii_between(text, 'A', 'Z');
    case KeywordCase::Upper:
        return !holds_ascii_between(text, 'a', 'z');
    case KeywordCase::Preserve:
        return true;
    }
    return false;
}

// The word at `i` may be the first word of a statement, of the line's first
// or of one after a `;`, past its label: the only place where the rules
// split a fused keyword.
bool may_begin_statement(std::span<const LineToken> tokens, std::size_t i) {
    const auto after_statement_end = [&](std::size_t at) {
        return at == 0 || tokens[at - 1].kind == TokenKind::Semicolon;
    };
    return after_statement_end(i) || (tokens[i - 1].kind == TokenKind::Number && after_statement_end(i - 1));
}

// Every edit of the word rules writes the word in keyword case (a word of
// their tables, RE or IM after `%`, the C of BIND(C)), splits the fused
// keyword that begins a statement or writes a lone L as "L". A word that is
// no fused keyword to split and no lone L to write, and is already in keyword
// case or none of the words they respell, they can only leave as it is. A
// word they may change gets its tables written into `tables`, for the rules
// to read. `line_cased` says every word of the line is in keyword case.
bool word_rules_leave_as_written(std::span<const LineToken> tokens, std::size_t i, const Settings& settings,
                                 bool line_cased, std::uint16_t& tables) {
    const std::string_view word = tokens[i].text;
    if (settings.uppercase_single_l && equals_folded(word, "l")) {
        tables = word_tables_holding(word);
        return false;
    }
    // A word in keyword case that begins no statement, or that no fused
    // keyword matches in length and first letter, is left whatever its
    // tables: it needs no lookup.
    const bool cased = line_cased || in_word_case(word, settings.keyword_case);
    if (cased && !(settings.split_compound_keywords && may_begin_statement(tokens, i) && may_be_split_keyword(word))) {
        return true;
    }
    tables = word_tables_holding(word);
    // Every fused keyword the rules split is a word of the keyword tables.
    const bool keyword = mask_holds(tables, WordTable::Keyword) || mask_holds(tables, WordTable::FusedKeyword);
    if (keyword && settings.split_compound_keywords && split_keyword_spaced_form(word)) return false;
    if (cased) return true;
    if (equals_folded(word, "c") || equals_folded(word, "re") || equals_folded(word, "im")) return false;
    return tables == 0;
}

// The mark of a word the word rules are asked about, above the bits of its
// tables.
constexpr std::uint16_t kAskedWord = 0x8000;
static_assert(static_cast<unsigned>(WordTable::Attribute) < 15);

// What one look at a line's tokens tells the case rule of the rules it may
// skip there.
struct WordsToAsk {
    bool any_asked = false;  // a word the word rules are asked about
    bool any_number = false;  // a number, whose exponent letter a rule may respell
    // A word as long as ENUMERATION or NOTIFY, with which every pair of the
    // keyword gap rule begins.
    bool gap_pair_length = false;
};

// In `acted_on`, the positions of the tokens a rule of the case rule may act
// on: its operators, dotted words, numbers and the words the word rules are
// asked about (on the full road every position, so that each rule walks
// every token); in `asked`, one entry per position of `acted_on`: for a word
// asked about, kAskedWord with the word's tables in its low bits, 0 for any
// other token. `text` is the line the tokens view.
WordsToAsk words_to_ask(std::string_view text, std::span<const LineToken> tokens, const Settings& settings,
                        CaseRuleRoad road, std::vector<std::uint16_t>& asked, std::vector<std::size_t>& acted_on) {
    asked.clear();
    acted_on.clear();
    const bool full = road == CaseRuleRoad::Full;
    const bool line_cased = !full && text_in_word_case(text, settings.keyword_case);
    WordsToAsk found;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TokenKind kind = tokens[i].kind;
        if (kind == TokenKind::Operator || kind == TokenKind::DottedWord || kind == TokenKind::Number) {
            found.any_number = found.any_number || kind == TokenKind::Number;
            acted_on.push_back(i);
            asked.push_back(0);
            continue;
        }
        if (kind != TokenKind::Word) {
            if (full) {
                acted_on.push_back(i);
                asked.push_back(0);
            }
            continue;
        }
        const std::size_t length = tokens[i].text.size();
        if (length == std::string_view("enumeration").size() || length == std::string_view("notify").size()) {
            found.gap_pair_length = true;
        }
        std::uint16_t tables = 0;
        if (full) tables = word_tables_holding(tokens[i].text);
        if (full || !word_rules_leave_as_written(tokens, i, settings, line_cased, tables)) {
            acted_on.push_back(i);
            asked.push_back(static_cast<std::uint16_t>(kAskedWord | tables));
            found.any_asked = true;
        }
    }
    return found;
}

// The word rules and the exponent-letter rule over the run's tokens at
// `positions` (ascending; every number and asked word among them), `asked`
// holding for each position what `words_to_ask` gives; the word rules only
// at the words `asked` marks, of which the run holds the facts.
void record_word_edits(const CaseRun& run, std::span<const std::size_t> positions,
                       std::span<const std::uint16_t> asked) {
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::size_t i = positions[k];
        switch (run.tokens[i].kind) {
        case TokenKind::Word:
            if (asked[k] != 0) word_rules(run, i, static_cast<std::uint16_t>(asked[k] & ~kAskedWord));
            break;
        case TokenKind::Number:
            exponent_letter_rule(run, run.tokens[i]);
            break;
        default:
            break;
        }
    }
}

}  // namespace

MacroNames macro_names_of(const CaseContext& context) {
    return MacroNames{&context.project.macro_names, &context.facts.macro_names,
                      header_macros_unknown(context.project, context.facts)};
}

std::string apply_case_rule(std::string_view text, const CaseContext& context, const DeclarationIndex& index,
                            std::uint64_t line, TokenizerState& state, const LineRuleLineContext& line_context) {
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    EditList edits{text};
    CaseRuleBuffers buffers;
    record_case_rule_edits(edits, tokens, context, index, line, line_context, buffers, macro_names_of(context));
    return apply_edits(std::move(edits));
}

void record_case_rule_edits(EditList& edits, std::span<const LineToken> tokens, const CaseContext& context,
                            const DeclarationIndex& index, std::uint64_t line,
                            const LineRuleLineContext& line_context, CaseRuleBuffers& buffers,
                            const MacroNames& macros, CaseRuleRoad road) {
    const std::string_view text = edits.line;
    const Settings& settings = context.settings;
    const auto is_semicolon = [](const LineToken& token) { return token.kind == TokenKind::Semicolon; };
    // Every `;` token is a `;` byte of the line.
    const bool one_statement =
        text.find(';') == std::string_view::npos || std::none_of(tokens.begin(), tokens.end(), is_semicolon);
    const WordsToAsk words = words_to_ask(text, tokens, settings, road, buffers.asked, buffers.acted_on);
    const std::span<const std::size_t> acted_on = buffers.acted_on;
    const bool any_asked = words.any_asked;
    const std::span<const std::uint16_t> asked = buffers.asked;
    // Past a `;` the words are read piece by piece, each with its own facts.
    const bool word_facts = one_statement && any_asked;
    // The operator edits read the line's facts only to class an operator,
    // which they do only when they may respace one; by default only an
    // operator that may be classed other than Leave asks for them.
    const auto is_operator = [](const LineToken& token) { return token.kind == TokenKind::Operator; };
    const bool classed = road == CaseRuleRoad::Full ? std::any_of(tokens.begin(), tokens.end(), is_operator)
                                                    : any_may_take_spacing(tokens, acted_on);
    const bool operator_facts = whitespace_edits_allowed(settings.mode) && classed;
    // A lone `=` token is an `=` byte of the line, a `*` or `/` operator a
    // `*` or `/` byte. The word rules read the bracket view only at a lone
    // `=` after a keyword argument's name, as its class does.
    const bool full = road == CaseRuleRoad::Full;
    const bool token_facts = full || word_facts ||
                             (operator_facts && (text.find('*') != std::string_view::npos ||
                                                 text.find('/') != std::string_view::npos));
    const bool bracket_view = full || (text.find('=') != std::string_view::npos &&
                                       equals_read_bracket_view(tokens, acted_on, line_context));
    const CaseLineFacts facts =
        word_facts || operator_facts || full
            ? case_line_facts(text, tokens, line_context, buffers, word_facts, bracket_view, token_facts)
            : CaseLineFacts{};
    const CaseRun run{text, tokens, context, index, line, line_context, facts, edits, macros};
    if (words.gap_pair_length || road == CaseRuleRoad::Full) keyword_gap_rule(run);
    // The full road classes every operator of the line before it records an
    // edit, as the tests' reference does; by default each run of operators is
    // classed and edited in one step.
    if (full) {
        record_operator_edits_classed(edits, tokens, acted_on, settings, line_context, facts.bracket_view,
                                      facts.tokens, run.macros, buffers.classes, classed);
    } else {
        record_operator_edits_by_runs(edits, tokens, acted_on, settings, line_context, facts.bracket_view,
                                      facts.tokens, run.macros, buffers.classes, classed);
    }
    if (one_statement) {
        // Without a word to ask or a number, neither rule finds anything.
        if (any_asked || words.any_number || road == CaseRuleRoad::Full) record_word_edits(run, acted_on, asked);
        return;
    }
    // After a `;` a new statement begins: its words are read as its own, with
    // nothing carried from the statement before it or from earlier lines (the
    // facts of the whole line, and the buffers they view, are done with).
    const LineRuleLineContext fresh{};
    std::vector<std::size_t> piece_positions;
    std::size_t begin = 0;
    std::size_t first = 0;  // the first entry of `acted_on` at or past the piece's first token
    while (begin <= tokens.size()) {
        const auto stop = std::find_if(tokens.begin() + static_cast<std::ptrdiff_t>(begin), tokens.end(), is_semicolon);
        const std::size_t end = static_cast<std::size_t>(stop - tokens.begin());
        const std::span<const LineToken> piece = tokens.subspan(begin, end - begin);
        const LineRuleLineContext& piece_context = begin == 0 ? line_context : fresh;
        while (first < acted_on.size() && acted_on[first] < begin) ++first;
        std::size_t last = first;
        while (last < acted_on.size() && acted_on[last] < end) ++last;
        // The piece's positions count from its own first token.
        piece_positions.clear();
        for (std::size_t k = first; k < last; ++k) piece_positions.push_back(acted_on[k] - begin);
        const std::span<const std::uint16_t> piece_asked = asked.subspan(first, last - first);
        const bool piece_words =
            std::any_of(piece_asked.begin(), piece_asked.end(), [](std::uint16_t a) { return a != 0; });
        const CaseLineFacts piece_facts =
            case_line_facts(text, piece, piece_context, buffers, piece_words, full || piece_words, true);
        record_word_edits(CaseRun{text, piece, context, index, line, piece_context, piece_facts, edits, run.macros},
                          piece_positions, piece_asked);
        begin = end + 1;
        first = last;
    }
}

}  // namespace kelvarine

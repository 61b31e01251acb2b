#include "transform/passes/line_rules/mod.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "source/tokens.hpp"
#include "transform/edit.hpp"
#include "transform/passes/line_rules/case.hpp"
#include "transform/passes/line_rules/comment_spacing.hpp"
#include "transform/passes/line_rules/delimiter_spacing.hpp"
#include "transform/passes/line_rules/keyword_spacing.hpp"
#include "transform/passes/line_rules/write_spacing.hpp"

namespace kelvarine {
namespace {

bool is_control_byte(char c) { return c == '\v' || c == '\f' || c == '\r'; }

// Per byte of `word`, its high bit set exactly when the byte is a vertical
// tab, a form feed or a carriage return (0x0B to 0x0D): with the byte's low
// seven bits b, 0x8D - b keeps the high bit for b up to 0x0D, b + 0x75 gains
// it from 0x0B on, and no byte borrows from or carries into its neighbour;
// a byte with its own high bit set is none of them.
std::uint64_t control_bytes_in(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t low = word & (ones * 0x7F);
    return (ones * 0x8D - low) & ~word & (low + ones * 0x75) & (ones * 0x80);
}

// Vertical tabs, form feeds and carriage returns in code become blanks;
// strings, Hollerith constants and the comment keep theirs. A change that
// would give the line another shape (a form feed before `#`) keeps the
// leading whitespace as it was. Gives whether the text changed.
bool blank_control_bytes(std::string& text, const TokenizerState& state) {
    if (!holds_control_byte(text)) return false;
    TokenizerState scan = state;
    std::string blanked = text;
    for (const Region& region : split_regions(scan, text)) {
        if (region.kind != RegionKind::Code) continue;
        for (std::uint64_t i = region.start; i < region.end; ++i) {
            if (is_control_byte(blanked[i])) blanked[i] = ' ';
        }
    }
    if (blanked == text) return false;
    // A form feed before a leading `&` is whitespace to the compiler as to
    // the source model already: as a blank it reads the same.
    const std::string_view rest = trim_line_whitespace(text);
    const bool same_leading_ampersand = !rest.empty() && rest[0] == '&' &&
                                        classify_line_shape(blanked) == LineShape::LeadingAmpersand;
    if (!same_leading_ampersand && classify_line_shape(text) != classify_line_shape(blanked)) {
        for (std::size_t i = 0; i < text.size() && is_line_whitespace(text[i]); ++i) blanked[i] = text[i];
    }
    if (blanked == text) return false;
    text = std::move(blanked);
    return true;
}

// COMMON /name/ with one blank before the block name's slash and one after.
void common_block_rule(const LineRuleContext& context, EditList& edits) {
    const auto tokens = context.tokens;
    const std::string_view text = context.text;
    const std::size_t i = !tokens.empty() && tokens[0].kind == TokenKind::Number ? 1 : 0;
    if (i + 3 >= tokens.size() || !word_token_eq_ignore_case(tokens[i], "common")) return;
    if (!is_one_byte_operator(tokens[i + 1], '/') || tokens[i + 2].kind != TokenKind::Word ||
        !is_one_byte_operator(tokens[i + 3], '/')) {
        return;
    }
    if (!only_blanks_between(text, tokens[i + 1].end, tokens[i + 2].start) ||
        !only_blanks_between(text, tokens[i + 2].end, tokens[i + 3].start)) {
        return;
    }
    if (is_macro_name(context.macros, tokens[i].text)) return;
    std::string replacement = apply_word_case(tokens[i].text, context.settings.keyword_case);
    replacement += " /";
    replacement += tokens[i + 2].text;
    replacement += '/';
    std::uint64_t end = tokens[i + 3].end;
    while (end < text.size() && is_blank_or_tab(text[end])) ++end;
    if (end < text.size() && text[end] != '!') replacement += ' ';
    record_edit(edits, tokens[i].start, end, replacement);
}

bool is_open_bracket(const LineToken& token) {
    return token.kind == TokenKind::OpenParen || token.kind == TokenKind::OpenBracket;
}

bool is_close_bracket(const LineToken& token) {
    return token.kind == TokenKind::CloseParen || token.kind == TokenKind::CloseBracket;
}

// The close of a logical IF's condition, an ELSEIF written as one word
// included: the rule that splits it runs in the same pass, and the next run
// would read the split words and add the blank.
std::optional<std::size_t> condition_close(std::span<const LineToken> tokens) {
    if (const std::optional<std::size_t> close = logical_if_close(tokens)) return close;
    const std::size_t start = !tokens.empty() && tokens[0].kind == TokenKind::Number ? 1 : 0;
    if (start + 1 >= tokens.size() || !word_token_eq_ignore_case(tokens[start], "elseif") ||
        tokens[start + 1].kind != TokenKind::OpenParen) {
        return std::nullopt;
    }
    for (std::size_t j = start + 2; j < tokens.size(); ++j) {
        if (tokens[j].kind == TokenKind::CloseParen && tokens[j].depth == tokens[start + 1].depth) return j;
    }
    return std::nullopt;
}

// No blanks inside the ends of brackets, one blank before THEN and after the
// condition of a logical IF. `one_run`: the line holds no `;`.
void bracket_and_if_spacing(const LineRuleContext& context, EditList& edits, bool one_run) {
    const auto tokens = context.tokens;
    const std::string_view text = context.text;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const LineToken& t = tokens[i];
        const LineToken& u = tokens[i + 1];
        // Only a gap holds blanks to remove: where the two touch, only a THEN
        // after a `)` takes one.
        if (t.end == u.start && t.kind != TokenKind::CloseParen) continue;
        // Only the gaps next to a bracket are looked at.
        const bool after_open = is_open_bracket(t);
        const bool before_close = is_close_bracket(u) && t.kind != TokenKind::String && t.kind != TokenKind::Hollerith;
        const bool before_then = t.kind == TokenKind::CloseParen && word_token_eq_ignore_case(u, "then");
        if (!after_open && !before_close && !before_then) continue;
        const bool blanks = t.end < u.start && only_blanks_between(text, t.end, u.start);
        if (after_open && blanks && !(u.kind == TokenKind::Ampersand && is_trailing_ampersand_at(text, u.start))) {
            record_edit(edits, t.end, u.start, "");
        }
        if (before_close && blanks) record_edit(edits, t.end, u.start, "");
        if (before_then && only_blanks_between(text, t.end, u.start)) record_edit(edits, t.end, u.start, " ");
    }
    // Every `;` token is a `;` byte of the text: without one the line is one run.
    std::size_t run_start = 0;
    for (std::size_t end = one_run ? tokens.size() : 0; end <= tokens.size(); ++end) {
        if (end < tokens.size() && tokens[end].kind != TokenKind::Semicolon) continue;
        const std::span<const LineToken> run = tokens.subspan(run_start, end - run_start);
        if (const std::optional<std::size_t> close = condition_close(run); close && *close + 1 < run.size()) {
            const LineToken& next = run[*close + 1];
            const bool keep = next.kind == TokenKind::CloseParen || next.kind == TokenKind::CloseBracket ||
                              next.kind == TokenKind::Comment || is_one_byte_operator(next, '&') ||
                              next.kind == TokenKind::Ampersand || word_token_eq_ignore_case(next, "then");
            if (!keep) record_edit(edits, run[*close].end, next.start, " ");
        }
        run_start = end + 1;
    }
}

// Nothing but whitespace follows `from` up to the end, a `!` or a `;`.
bool only_whitespace_to_end(std::string_view text, std::uint64_t from) {
    while (from < text.size() && is_line_whitespace(text[from])) ++from;
    return from >= text.size() || text[from] == '!' || text[from] == ';';
}

// SUBROUTINE name() loses its empty list, unless a suffix (BIND(C)) follows:
// the compiler requires the parentheses before one.
void empty_subroutine_arguments(const LineRuleContext& context, EditList& edits) {
    const auto tokens = context.tokens;
    for (std::size_t i = 0; i + 3 < tokens.size(); ++i) {
        if (!word_token_eq_ignore_case(tokens[i], "subroutine")) continue;
        if (i > 0 && word_token_eq_ignore_case(tokens[i - 1], "end")) continue;
        if (tokens[i + 1].kind != TokenKind::Word || tokens[i + 2].kind != TokenKind::OpenParen ||
            tokens[i + 3].kind != TokenKind::CloseParen) {
            continue;
        }
        if (!only_whitespace_to_end(context.text, tokens[i + 3].end)) continue;
        record_edit(edits, tokens[i + 2].start, tokens[i + 3].end, "");
    }
}

// "else if(" gets its blank before the `(` in every mode. Gives whether it did.
bool else_if_blank(std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_line_whitespace(text[i])) ++i;
    constexpr std::string_view kElseIf = "else if(";
    if (text.compare(i, kElseIf.size(), kElseIf) != 0) return false;
    text.insert(i + kElseIf.size() - 1, 1, ' ');
    return true;
}

// Keyword arguments of a joined statement: `name = value` inside brackets
// becomes `name=value`; an implied-DO's control keeps its blanks. The tokens
// of the text read from an empty state go into `room`, whatever it held (a
// joined statement may be one line of megabytes, whose tokens should not be
// alive twice), unless `room` holds them already.
std::string joined_keyword_arguments(std::string_view text, std::vector<LineToken>& room, bool room_read) {
    if (!room_read) {
        TokenizerState fresh{};
        tokenize_line_into(text, fresh, room);
    }
    const std::vector<LineToken>& tokens = room;
    const std::vector<std::uint8_t> view = bracket_context_view(text, {}, tokens);
    EditList edits{text};
    for (std::size_t i = 2; i + 1 < tokens.size(); ++i) {
        if (!is_one_byte_operator(tokens[i], '=') || tokens[i - 1].kind != TokenKind::Word) continue;
        if (view[i] == kOpenBracketGroup) continue;
        const LineToken& before = tokens[i - 2];
        const bool opens = before.kind == TokenKind::OpenParen || (before.kind == TokenKind::Comma && before.depth != 0);
        if (opens) record_edit(edits, tokens[i - 1].end, tokens[i + 1].start, "=");
    }
    return apply_edits(std::move(edits));
}

// Keyword arguments on a continuation line of a CALL or of a statement with
// keyword arguments, whose bracket was opened on an earlier line. The line
// is read from the state the lines before it leave: one that starts inside a
// carried string has no `=` there to tighten.
std::string continuation_keyword_arguments(std::string_view text, const LineRuleLineContext& context,
                                           TokenizerState state) {
    const std::vector<LineToken> tokens = tokenize_line(text, state);
    const std::vector<std::uint8_t> view =
        bracket_context_view(text, context.open_bracket_kinds, tokens, context.ends_with_name);
    EditList edits{text};
    std::size_t leading_ampersands = 0;
    while (leading_ampersands < tokens.size() && tokens[leading_ampersands].kind == TokenKind::Ampersand) {
        ++leading_ampersands;
    }
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (!is_one_byte_operator(tokens[i], '=') || view[i] != kOpenBracketParen ||
            tokens[i - 1].kind != TokenKind::Word) {
            continue;
        }
        const bool starts_argument =
            i == 1 || tokens[i - 2].kind == TokenKind::Comma || leading_ampersands >= i - 1;
        if (!starts_argument || tokens[i + 1].kind == TokenKind::Ampersand) continue;
        record_edit(edits, tokens[i - 1].end, tokens[i + 1].start, "=");
    }
    return apply_edits(std::move(edits));
}

// The piece of statement `s` that came from line `i`, by bisection.
const StatementPiece* piece_of_line(const LogicalStatement& statement, std::uint64_t i) {
    const auto& pieces = statement.pieces;
    const auto at = std::partition_point(pieces.begin(), pieces.end(),
                                         [&](const StatementPiece& piece) { return piece.line_index < i; });
    if (at == pieces.end() || at->line_index != i) return nullptr;
    return &*at;
}

std::optional<std::size_t> segment_overlapping(const LogicalStatement& statement, const StatementPiece& piece,
                                               bool last) {
    const auto& segments = statement.segments;
    const auto segment_end = [](const StatementSegment& segment) { return segment.offset + segment.text.size(); };
    const std::uint64_t p0 = piece.joined_start;
    const std::uint64_t p1 = piece.joined_end;
    if (!last) {
        const auto at = std::partition_point(segments.begin(), segments.end(),
                                             [&](const StatementSegment& segment) { return segment_end(segment) <= p0; });
        if (at == segments.end() || at->offset >= p1) return std::nullopt;
        return static_cast<std::size_t>(at - segments.begin());
    }
    const auto after = std::partition_point(segments.begin(), segments.end(),
                                            [&](const StatementSegment& segment) { return segment.offset < p1; });
    if (after == segments.begin()) return std::nullopt;
    const auto at = after - 1;
    if (segment_end(*at) <= p0) return std::nullopt;
    return static_cast<std::size_t>(at - segments.begin());
}

// The operand-before-ampersand test on the code of a continued line.
bool operand_before_ampersand(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && is_line_whitespace(text[end - 1])) --end;
    if (end == 0 || text[end - 1] != '&') return false;
    --end;
    while (end > 0 && is_line_whitespace(text[end - 1])) --end;
    if (end == 0) return false;
    const char c = text[end - 1];
    if (c == ')' || c == ']' || c == '_' || is_ascii_digit(c) || is_ascii_letter(c)) return true;
    return c == '.' && !ends_with_dotted_operator(text, end);
}

// A preprocessor line ends what the rules know of a statement, but not a
// string or Hollerith constant that runs on past it: the line scan carries
// those through such a line, and the rules must too, or the text inside
// would be read (and re-cased) as code. Every line that ends a statement
// resets the carry too: the lists are emptied, not freed, for the next
// continued statement to fill.
void reset_carry(LineRuleCarry& carry) {
    std::vector<std::uint8_t> kinds = std::move(carry.open_bracket_kinds);
    std::vector<std::uint64_t> levels = std::move(carry.open_at_levels);
    kinds.clear();
    levels.clear();
    carry = LineRuleCarry{.open_bracket_kinds = std::move(kinds),
                          .open_at_levels = std::move(levels),
                          .tokenizer_state = carry.tokenizer_state};
}

const SourceLine* view_line(const SyntaxView& view, std::uint64_t i) {
    return i < view.lines.size() ? &view.lines[i] : nullptr;
}

std::string_view code_part(const SyntaxView& view, const SourceLine& line) {
    const std::uint32_t start = std::min(line.content_start, line.code_end);
    return std::string_view(view.text).substr(start, line.code_end - start);
}

std::string_view content_part(const SyntaxView& view, const SourceLine& line) {
    const std::uint32_t start = std::min(line.content_start, line.line_end);
    return std::string_view(view.text).substr(start, line.line_end - start);
}

// Tokens of a code part made already: `tokens` read from `text`, which holds
// the code part after blanks only (so every offset between two tokens reads
// the same bytes as in the code part itself).
struct ReadCodePart {
    std::string_view text;
    std::span<const LineToken> tokens;
    TokenizerState after;  // the state the line leaves, read so
};

// `advance_line_rule_carry` with `room` as reused room for the line's tokens,
// taking the tokens of `code` from `ready` when given; on the shortcut road a
// line that does not continue only scans for the literal it may leave open.
void advance_carry(LineRuleCarry& carry, std::string_view code, bool continues, const TokenizerState& state,
                   const SyntaxView& view, std::uint64_t i, std::vector<LineToken>& room, const ReadCodePart* ready,
                   LineRuleRoad road);

// Buffers that one walk over a text's lines reuses from line to line: the
// rules tokenize a line once and again only after a rule changed it.
struct LineRuleScratch {
    std::string before_rules;  // a line with its control bytes blanked
    std::string result;
    std::vector<LineToken> tokens;
    std::vector<LineToken> carry_tokens;
    // The tokens of the line as it came, before any rule, viewing the line
    // itself; kept only when the carry asks for them and the line came with
    // no control byte to blank, so that they are the tokens of its own bytes.
    std::vector<LineToken> line_tokens;
    TokenizerState line_state_after;  // the state those tokens leave
    bool keep_line_tokens = false;
    bool line_tokens_kept = false;
    CaseRuleBuffers case_buffers;
    // The macro names the walk's context sees, asked once.
    std::optional<MacroNames> macros;
    // The edits of one group of rules and the line they give, kept for
    // their room only.
    EditList edits;
    std::string edited;

    // The edit list, emptied, over `line`.
    EditList& edits_over(std::string_view line) {
        edits.line = line;
        edits.edits.clear();
        return edits;
    }
};

// Gives the state the text leaves.
TokenizerState retokenize(std::string_view text, const TokenizerState& state, std::vector<LineToken>& tokens) {
    // Every token holds a byte at least: room for a token a byte is never
    // outgrown, so the tokens of a line of megabytes are not copied from room
    // half their size into room twice it, both alive at once.
    tokens.clear();
    tokens.reserve(text.size());
    TokenizerState start = state;
    tokenize_line_into(text, start, tokens);
    return start;
}

// Applies the recorded edits to `text` and reads its tokens again when they
// changed it. The tokenizer tells no letter from its other case, so after
// edits that only respelled letters (the case rule's, mostly) the tokens
// stand where they stood and only view the new bytes; `reuse` off reads
// them afresh, for the tests that hold the two alike. Gives whether the
// text changed.
bool apply_recorded(std::string& text, LineRuleScratch& scratch, std::vector<LineToken>& tokens,
                    const TokenizerState& state, bool reuse) {
    EditList& edits = scratch.edits;
    if (edits.edits.empty()) return false;
    std::string& next = scratch.edited;
    apply_edits_into(edits, next);
    if (next == text) return false;
    const bool case_only = reuse && equals_ignoring_case(next, text);
    text.swap(next);
    if (!case_only) {
        retokenize(text, state, tokens);
        return true;
    }
    const std::string_view viewed = text;
    for (LineToken& token : tokens) token.text = viewed.substr(token.start, token.end - token.start);
    return true;
}

constexpr std::array<std::uint8_t, 256> kLineBytes = [] {
    std::array<std::uint8_t, 256> table{};
    const auto set = [&](char c, LineByte bit) {
        table[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(bit);
    };
    for (const char c : {'\v', '\f', '\r'}) set(c, kControlByte);
    set(';', kSemicolonByte);
    set('/', kSlashByte);
    for (const char c : {'g', 'G'}) set(c, kLetterG);
    for (const char c : {'b', 'B'}) set(c, kLetterB);
    for (const char c : {'w', 'W'}) set(c, kLetterW);
    return table;
}();

}  // namespace

// Where the machine compares sixteen bytes at once, a text of sixteen bytes
// or more is read in blocks, the last one ending at its end (a byte read
// twice is found twice, which changes nothing); a shorter one a byte at a
// time.
unsigned line_bytes(std::string_view text) {
#if defined(__SSE2__)
    constexpr std::size_t kBlock = 16;
    if (text.size() >= kBlock) {
        const __m128i zero = _mm_setzero_si128();
        __m128i control = zero;
        __m128i semicolon = zero;
        __m128i slash = zero;
        __m128i g = zero;
        __m128i b = zero;
        __m128i w = zero;
        const auto read = [&](const char* at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            // Letters in either case read as lower case; only the two
            // letters read so.
            const __m128i folded = _mm_or_si128(block, _mm_set1_epi8(0x20));
            // 0x0B to 0x0D are the bytes at most two past a vertical tab.
            const __m128i past_tab = _mm_sub_epi8(block, _mm_set1_epi8('\v'));
            const auto equal = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
            control = _mm_or_si128(control, _mm_cmpeq_epi8(_mm_min_epu8(past_tab, _mm_set1_epi8(2)), past_tab));
            semicolon = _mm_or_si128(semicolon, equal(block, ';'));
            slash = _mm_or_si128(slash, equal(block, '/'));
            g = _mm_or_si128(g, equal(folded, 'g'));
            b = _mm_or_si128(b, equal(folded, 'b'));
            w = _mm_or_si128(w, equal(folded, 'w'));
        };
        for (std::size_t at = 0; at + kBlock <= text.size(); at += kBlock) read(text.data() + at);
        if (text.size() % kBlock != 0) read(text.data() + text.size() - kBlock);
        const auto bit_if_found = [](__m128i found, LineByte bit) {
            return _mm_movemask_epi8(found) != 0 ? static_cast<unsigned>(bit) : 0U;
        };
        return bit_if_found(control, kControlByte) | bit_if_found(semicolon, kSemicolonByte) |
               bit_if_found(slash, kSlashByte) | bit_if_found(g, kLetterG) | bit_if_found(b, kLetterB) |
               bit_if_found(w, kLetterW);
    }
#endif
    unsigned bits = 0;
    for (const char c : text) bits |= kLineBytes[static_cast<unsigned char>(c)];
    return bits;
}

namespace {

// The line's bytes hold the letter `bit` stands for; always so on the full
// road, where every rule runs.
bool may_hold_letter(unsigned bytes, LineByte bit, CaseRuleRoad road) {
    return road == CaseRuleRoad::Full || (bytes & bit) != 0;
}

// The rules of one line, written into `current` (whose old content goes).
void run_line_rules(LineRuleScratch& scratch, std::string& current, std::string_view text,
                    const CaseContext& context, const DeclarationIndex& index, std::uint64_t line,
                    const TokenizerState& state, const std::optional<LineRuleLineContext>& line_context,
                    CaseRuleRoad case_road = CaseRuleRoad::Shortcuts) {
    const Settings& settings = context.settings;
    const bool whitespace = whitespace_edits_allowed(settings.mode);
    const LineRuleLineContext no_context{};
    const LineRuleLineContext& lc = line_context ? *line_context : no_context;
    std::vector<LineToken>& tokens = scratch.tokens;
    const bool reuse_tokens = case_road == CaseRuleRoad::Shortcuts;

    // What the rules look for, read again only after a rule changed the line.
    unsigned bytes = line_bytes(text);
    const bool control_bytes = (bytes & kControlByte) != 0;
    bool blanked = false;
    if (whitespace && control_bytes) {
        scratch.before_rules.assign(text);
        blanked = blank_control_bytes(scratch.before_rules, state);
    }
    // The text itself outlives the rules and is none of the lines they write:
    // only a blanked line needs a copy.
    const std::string_view before_rules = blanked ? std::string_view(scratch.before_rules) : text;
    current.assign(before_rules);
    // The tokens view the kept bytes, which no rule writes and which read as
    // the line does until a rule changes it: an edit that changes it has
    // them read afresh or viewing the line. So the tokens kept for the
    // carry are a plain copy.
    const TokenizerState after = retokenize(before_rules, state, tokens);
    scratch.line_tokens_kept = scratch.keep_line_tokens && !blanked;
    if (scratch.line_tokens_kept) {
        scratch.line_tokens.assign(tokens.begin(), tokens.end());
        scratch.line_state_after = after;
    }
    if (!scratch.macros) scratch.macros = macro_names_of(context);
    const MacroNames& macros = *scratch.macros;
    record_case_rule_edits(scratch.edits_over(current), tokens, context, index, line, lc, scratch.case_buffers, macros,
                           case_road);
    bool changed = apply_recorded(current, scratch, tokens, state, reuse_tokens) || blanked;
    // The case rule writes bytes of the line, blanks and letters only: a line
    // without a control byte has none after it either.
    const bool control_bytes_after = control_bytes || case_road == CaseRuleRoad::Full;
    if (whitespace && control_bytes_after && blank_control_bytes(current, state)) {
        retokenize(current, state, tokens);
        changed = true;
    }
    if (changed) bytes = line_bytes(current);

    {
        const LineRuleContext rules{current, tokens, line, index, settings, whitespace, lc.format_continuation,
                                    macros, lc.continues, lc.ends_with_select};
        EditList& edits = scratch.edits_over(current);
        if (whitespace) common_block_rule(rules, edits);
        // Both bracket forms need a one-byte `/` operator, whose byte the line then holds.
        if ((bytes & kSlashByte) != 0) array_brackets_rule(rules, edits);
        // GO TO holds a G, SUBROUTINE a B: without one, the rule finds no word to start from.
        if (may_hold_letter(bytes, kLetterG, case_road)) join_goto_rule(rules, edits);
        keyword_pair_rule(rules, edits);
        const std::optional<std::string_view> compound = find_compound_keyword(rules);
        split_compound_rule(rules, edits, compound);
        keyword_paren_rule(rules, edits, compound);
        if (whitespace) bracket_and_if_spacing(rules, edits, (bytes & kSemicolonByte) == 0);
        if (settings.strip_empty_args && may_hold_letter(bytes, kLetterB, case_road)) {
            empty_subroutine_arguments(rules, edits);
        }
        changed = apply_recorded(current, scratch, tokens, state, reuse_tokens);
    }
    // From an empty state every byte past the leading whitespace is in a
    // token: "else if(" there begins with the word ELSE as its first token.
    // The full road looks at every line.
    const bool may_begin_else = case_road == CaseRuleRoad::Full || state.carries_literal() ||
                                (!tokens.empty() && tokens[0].kind == TokenKind::Word && tokens[0].text == "else");
    if (may_begin_else && else_if_blank(current)) {
        retokenize(current, state, tokens);
        changed = true;
    }

    // The tokens follow every rule that changes the line: read from an empty
    // state, they are those a joined statement's keyword arguments read.
    const bool tokens_fresh = reuse_tokens && !state.carries_literal();
    if (!whitespace) {
        if (!line_context) current = joined_keyword_arguments(current, tokens, tokens_fresh);
        return;
    }
    // The WRITE spacing starts only from the word WRITE, which holds a W.
    if (line_context && settings.delimiter_spacing && changed) bytes = line_bytes(current);
    if (line_context && settings.delimiter_spacing && may_hold_letter(bytes, kLetterW, case_road)) {
        record_write_spacing_edits(scratch.edits_over(current), tokens);
        apply_recorded(current, scratch, tokens, state, reuse_tokens);
    }
    delimiter_spacing_in_place(current, tokens, state, settings, lc.continues, lc.statement_has_double_colon,
                               lc.open_bracket_kinds.size(), lc.open_at_levels);
    if (!line_context) {
        current = joined_keyword_arguments(current, tokens, tokens_fresh);
        return;
    }
    // Only a line with a `!` can have a comment to respace.
    if (settings.comment_spacing && current.find('!') != std::string::npos) {
        comment_spacing_rule_into(scratch.edited, current,
                                  CommentSpacingInput{before_rules, state, lc.continues, lc.plain_comment_neighbour});
        current.swap(scratch.edited);
    }
    if (lc.continues && lc.keyword_argument_statement) current = continuation_keyword_arguments(current, lc, state);
}

}  // namespace

std::string apply_line_rules(std::string_view text, const CaseContext& context, const DeclarationIndex& index,
                             std::uint64_t line, const TokenizerState& state,
                             const std::optional<LineRuleLineContext>& line_context, LineRuleRoad road) {
    LineRuleScratch scratch;
    std::string result;
    run_line_rules(scratch, result, text, context, index, line, state, line_context,
                   road == LineRuleRoad::Full ? CaseRuleRoad::Full : CaseRuleRoad::Shortcuts);
    return result;
}

StatementFacts statement_fact_at_line(const SyntaxView& view, std::uint64_t i, bool last) {
    if (i >= view.statement_of_line.size()) return StatementFacts{};
    const std::uint64_t s = view.statement_of_line[i];
    if (s >= view.statements.size() || s >= view.facts.size()) return StatementFacts{};
    const LogicalStatement& statement = view.statements[s];
    const std::span<const StatementFacts> facts = view.facts[s];
    // Whichever segment overlaps the line, a statement of one segment gives its one record.
    if (facts.size() == 1) return facts.front();
    if (const StatementPiece* piece = piece_of_line(statement, i)) {
        if (const std::optional<std::size_t> segment = segment_overlapping(statement, *piece, last);
            segment && *segment < facts.size()) {
            return facts[*segment];
        }
    }
    return facts.empty() ? StatementFacts{} : facts.front();
}

bool is_plain_comment(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank_or_tab(text[i])) ++i;
    if (i >= text.size() || text[i] != '!') return false;
    const std::string_view rest = text.substr(i);
    return rest.size() == 1 || !is_protected_comment(rest);
}

namespace {

// Line `i` is a plain comment line next to another plain comment line.
bool plain_comment_neighbour(LineList lines, std::uint64_t i, const SyntaxView& view) {
    const SourceLine* v = view_line(view, i);
    if (v == nullptr || v->kind != LineKind::Comment || i >= lines.size() || !is_plain_comment(lines[i])) return false;
    return (i > 0 && is_plain_comment(lines[i - 1])) || (i + 1 < lines.size() && is_plain_comment(lines[i + 1]));
}

// Nothing but blanks and tabs stands before the line's end or its first `!`.
// Read from an empty tokenizer state (as a blank or comment line is), such a
// line has no token but its comment: no rule but the comment spacing finds
// anything to change in it, and no control byte lies outside the comment.
bool blank_or_comment_only(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank_or_tab(text[i])) ++i;
    return i == text.size() || text[i] == '!';
}

// The rules of a blank or comment line that blank_or_comment_only admits,
// read from an empty tokenizer state, written into `result`: what the whole
// sequence of rules gives it.
void comment_line_rules(std::string& result, std::string_view text, const Settings& settings, bool continues,
                        bool neighbour) {
    if (whitespace_edits_allowed(settings.mode) && settings.comment_spacing && text.find('!') != std::string::npos) {
        comment_spacing_rule_into(result, text, CommentSpacingInput{text, TokenizerState{}, continues, neighbour});
        return;
    }
    result.assign(text);
}

}  // namespace

bool holds_control_byte(std::string_view text) {
    // Control bytes are rare in code: eight bytes are looked at at once, the
    // last eight ending at the text's end; a shorter text byte by byte.
    constexpr std::size_t width = sizeof(std::uint64_t);
    if (text.size() < width) return std::any_of(text.begin(), text.end(), is_control_byte);
    const auto holds_at = [&](std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, width);
        return control_bytes_in(word) != 0;
    };
    for (std::size_t i = 0; i + width < text.size(); i += width) {
        if (holds_at(i)) return true;
    }
    return holds_at(text.size() - width);
}

bool ends_with_dotted_operator(std::string_view text, std::uint64_t end) {
    if (end == 0 || end > text.size() || text[end - 1] != '.') return false;
    const std::uint64_t dot = end - 1;
    std::uint64_t j = dot;
    while (j > 0 && is_ascii_letter(text[j - 1])) --j;
    if (j == dot || j == 0 || text[j - 1] != '.') return false;
    const std::string_view word = text.substr(j - 1, end - (j - 1));
    if (word.size() == 7) return !equals_folded(word, ".false.");
    if (word.size() == 6) return !equals_folded(word, ".true.");
    return true;
}

LineRuleLineContext build_line_rule_context(const LineRuleCarry& carry, LineList lines,
                                            std::uint64_t i, const SyntaxView& view) {
    LineRuleLineContext context;
    context.plain_comment_neighbour = plain_comment_neighbour(lines, i, view);
    const StatementFacts facts = statement_fact_at_line(view, i, false);
    context.open_bracket_kinds = carry.open_bracket_kinds;
    context.open_at_levels = carry.open_at_levels;
    context.continues = carry.continues;
    context.operand_before_ampersand = carry.operand_before_ampersand;
    context.declaration_continuation = facts.declaration && carry.continues;
    context.keyword_argument_statement = carry.keyword_argument_statement;
    context.bind_statement = carry.bind_statement;
    context.format_continuation = facts.format && carry.continues;
    context.initializer_seen = carry.initializer_seen;
    context.double_colon_seen = carry.continues && carry.double_colon_seen;
    context.ends_with_percent = carry.ends_with_percent;
    context.ends_with_procedure_keyword = carry.ends_with_procedure_keyword;
    context.ends_with_name = carry.ends_with_name;
    context.ends_with_select = carry.ends_with_select;
    context.ends_with_comma = carry.ends_with_comma;
    context.statement_has_double_colon = facts.double_colon;
    context.io_statement = facts.io_statement;
    context.data_statement = facts.data;
    context.slash_names_statement = facts.slash_names;
    return context;
}

void advance_line_rule_carry(LineRuleCarry& carry, std::string_view code, bool continues,
                             const TokenizerState& state, const SyntaxView& view, std::uint64_t i, LineRuleRoad road) {
    std::vector<LineToken> tokens;
    advance_carry(carry, code, continues, state, view, i, tokens, nullptr, road);
}

bool leaves_no_literal_open(std::string_view code) {
    // Without a comment the line continues only when its last byte that is
    // no whitespace is '&'; a line that does not continue leaves nothing open.
    if (code.find('!') == std::string_view::npos) {
        const std::string_view trimmed = trim_line_whitespace(code);
        if (trimmed.empty() || trimmed.back() != '&') return true;
    }
    for (std::size_t k = 0; k < code.size(); ++k) {
        const char c = code[k];
        if (c == '\'' || c == '"') return false;
        if ((c == 'h' || c == 'H') && k > 0 && is_ascii_digit(code[k - 1])) return false;
    }
    return true;
}

std::optional<std::size_t> code_tokens_in_line(std::string_view line, std::span<const LineToken> line_tokens,
                                               std::string_view code, std::uint64_t lead) {
    const std::uint64_t code_end = lead + code.size();
    if (code_end > line.size() || line.substr(lead, code.size()) != code) return std::nullopt;
    std::size_t count = 0;
    while (count < line_tokens.size() && line_tokens[count].end <= code_end) ++count;
    // A token in the leading blanks is a literal carried into the line,
    // which the code part, starting after them, would read otherwise.
    if (count > 0 && line_tokens[0].start < lead) return std::nullopt;
    if (count == line_tokens.size()) return code_end == line.size() ? std::optional<std::size_t>(count) : std::nullopt;
    // Only the comment may reach past the code, and only from its end: the
    // code's last region then ends where the line's does.
    const LineToken& rest = line_tokens[count];
    if (count + 1 != line_tokens.size() || rest.kind != TokenKind::Comment || rest.start != code_end) {
        return std::nullopt;
    }
    return count;
}

namespace {

void advance_carry(LineRuleCarry& carry, std::string_view code, bool continues, const TokenizerState& state,
                   const SyntaxView& view, std::uint64_t i, std::vector<LineToken>& room, const ReadCodePart* ready,
                   LineRuleRoad road) {
    const SourceLine* v = view_line(view, i);
    const bool conditional = v != nullptr && v->conditional;
    if (road == LineRuleRoad::Shortcuts && !continues && !conditional) {
        // After a line that does not continue, the carry holds nothing but
        // the literal the line leaves open: the walk below would clear the
        // rest at its end.
        carry.tokenizer_state = state;
        if (state.carries_literal() || !leaves_no_literal_open(code)) scan_line_regions(carry.tokenizer_state, code);
        reset_carry(carry);
        return;
    }
    // Whether a name stands just before this line's first token: the kind
    // of a `(` that begins the line depends on it.
    bool name_before_line = carry.continues && carry.ends_with_name;
    // The tokens read already leave the state the code part leaves: past
    // them the line holds its comment at most, which leaves it as it is.
    LineScanResult scan;
    carry.tokenizer_state = state;
    if (ready != nullptr && !conditional) {
        carry.tokenizer_state = ready->after;
    } else {
        scan = scan_conditional_line_regions(carry.tokenizer_state, code, conditional);
    }
    TokenizerState start = scan.restarted ? TokenizerState{} : state;

    std::string_view text = code;
    TokenizerState probe = start;
    std::span<const LineToken> tokens;
    if (ready != nullptr && !scan.restarted) {
        text = ready->text;
        tokens = ready->tokens;
    } else {
        tokenize_line_into(text, probe, room);
        tokens = room;
    }
    const auto semicolon = std::find_if(tokens.rbegin(), tokens.rend(),
                                        [](const LineToken& token) { return token.kind == TokenKind::Semicolon; });
    if (semicolon != tokens.rend()) {
        text = text.substr(semicolon->end);
        carry.open_bracket_kinds.clear();
        carry.open_at_levels.clear();
        carry.double_colon_seen = false;
        carry.initializer_seen = false;
        name_before_line = false;
        start = TokenizerState{};
        probe = start;
        tokenize_line_into(text, probe, room);
        tokens = room;
    }

    carry.continues = continues;
    carry.operand_before_ampersand = continues && operand_before_ampersand(text);
    const StatementFacts facts = statement_fact_at_line(view, i, true);
    carry.keyword_argument_statement = continues && facts.call_or_keyword_argument;
    carry.bind_statement = continues && facts.bind;

    carry.ends_with_percent = false;
    carry.ends_with_procedure_keyword = false;
    carry.ends_with_name = false;
    carry.ends_with_select = false;
    carry.ends_with_comma = false;
    if (continues) {
        const auto last = std::find_if(tokens.rbegin(), tokens.rend(), [](const LineToken& token) {
            return token.kind != TokenKind::Ampersand && token.kind != TokenKind::Comment;
        });
        carry.ends_with_percent = last != tokens.rend() && last->kind == TokenKind::Operator && last->text == "%";
        carry.ends_with_procedure_keyword = last != tokens.rend() && (word_token_eq_ignore_case(*last, "subroutine") ||
                                                                      word_token_eq_ignore_case(*last, "function"));
        carry.ends_with_name = last != tokens.rend() && last->kind == TokenKind::Word;
        carry.ends_with_select = last != tokens.rend() && word_token_eq_ignore_case(*last, "select");
        carry.ends_with_comma = last != tokens.rend() && last->kind == TokenKind::Comma;
    }

    // A level opens only at an at sign: without one on the line and none
    // open, none is open after it.
    if (!carry.open_at_levels.empty() || text.find('@') != std::string_view::npos) {
        carry.open_at_levels =
            scan_at_markers(tokens, carry.open_bracket_kinds.size(), carry.open_at_levels).open_levels;
    }

    std::uint64_t depth = carry.open_bracket_kinds.size();
    bool local_double_colon = carry.double_colon_seen;
    for (const LineToken& token : tokens) {
        if (is_open_bracket(token)) {
            ++depth;
        } else if (is_close_bracket(token)) {
            if (depth > 0) --depth;
        } else if (depth == 0) {
            if (token.kind == TokenKind::Operator && token.text == "::") {
                carry.double_colon_seen = true;
                local_double_colon = true;
            } else if (token.kind == TokenKind::Comma && local_double_colon) {
                carry.initializer_seen = false;
            } else if (token.kind == TokenKind::Operator && (token.text == "=" || token.text == "=>") &&
                       local_double_colon) {
                carry.initializer_seen = true;
            }
        }
    }

    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const LineToken& token = tokens[t];
        if (token.kind == TokenKind::OpenParen) {
            carry.open_bracket_kinds.push_back(open_paren_kind(text, tokens, t, name_before_line));
        } else if (token.kind == TokenKind::OpenBracket) {
            carry.open_bracket_kinds.push_back(kOpenBracketOther);
        } else if (is_close_bracket(token) && !carry.open_bracket_kinds.empty()) {
            carry.open_bracket_kinds.pop_back();
        }
    }

    if (!continues) {
        carry.open_bracket_kinds.clear();
        carry.open_at_levels.clear();
        carry.double_colon_seen = false;
        carry.initializer_seen = false;
    }
}

}  // namespace

Result<bool, FormatError> apply_line_rules_to_buffer(EditableLines lines, const CaseContext& context,
                                                     LineRuleRoad road) {
    const SyntaxView& view = context.analysis;
    std::optional<DeclarationIndex> own;
    const DeclarationIndex& index = declarations_of(context, own);
    LineRuleCarry ordinary;
    LineRuleCarry conditional;
    LineRuleScratch scratch;
    const CaseRuleRoad case_road = road == LineRuleRoad::Full ? CaseRuleRoad::Full : CaseRuleRoad::Shortcuts;
    bool changed = false;
    for (std::uint64_t i = 0; i < lines.size(); ++i) {
        const SourceLine* v = view_line(view, i);
        std::string& result = scratch.result;
        if (v != nullptr && v->conditional) {
            const std::size_t prefix = v->content_start - v->line_start;
            if (prefix > lines[i].size()) invariant_failed("a conditional line shorter than its sentinel");
            const LineRuleLineContext line_context = build_line_rule_context(conditional, lines.read(), i, view);
            const TokenizerState before = conditional.tokenizer_state;
            // A "!$" line that does not take up the string carried to it is
            // code from its start; the string waits for a later "!$" line.
            const TokenizerState entry = line_tokens_entry_state(before, content_part(view, *v), true);
            std::string rest;
            scratch.keep_line_tokens = false;
            run_line_rules(scratch, rest, lines[i].substr(prefix), context, index, i, entry,
                           line_context, case_road);
            result.assign(lines[i], 0, prefix);
            result += rest;
            advance_carry(conditional, code_part(view, *v), v->continues, before, view, i, scratch.carry_tokens,
                          nullptr, road);
        } else if (v != nullptr && v->kind == LineKind::Preprocessor) {
            reset_carry(ordinary);
            reset_carry(conditional);
            continue;
        } else if (road == LineRuleRoad::Shortcuts && v != nullptr &&
                   (v->kind == LineKind::Blank || v->kind == LineKind::Comment) && blank_or_comment_only(lines[i])) {
            // The carry stays as it is: only code lines advance it.
            comment_line_rules(result, lines[i], context.settings, ordinary.continues,
                               plain_comment_neighbour(lines.read(), i, view));
        } else {
            const bool code = v == nullptr || v->kind == LineKind::Code || v->kind == LineKind::DirectiveComment;
            const LineRuleLineContext line_context = build_line_rule_context(ordinary, lines.read(), i, view);
            const TokenizerState before = code ? ordinary.tokenizer_state : TokenizerState{};
            // Only the carry after a line that continues reads its tokens.
            scratch.keep_line_tokens = road == LineRuleRoad::Shortcuts && v != nullptr && code && v->continues;
            run_line_rules(scratch, result, lines[i], context, index, i, before, line_context, case_road);
            if (v != nullptr && code) {
                // The rules read the line from the state the carry reads its
                // code part from: their tokens of it serve the carry too.
                const std::string_view code_text = code_part(view, *v);
                const auto lead = static_cast<std::uint64_t>(code_text.data() - view.text.data()) - v->line_start;
                std::optional<std::size_t> count;
                if (road == LineRuleRoad::Shortcuts && scratch.line_tokens_kept) {
                    count = code_tokens_in_line(lines[i], scratch.line_tokens, code_text, lead);
                }
                const ReadCodePart read{lines[i].substr(0, lead + code_text.size()),
                                        std::span<const LineToken>(scratch.line_tokens).first(count.value_or(0)),
                                        scratch.line_state_after};
                advance_carry(ordinary, code_text, v->continues, before, view, i, scratch.carry_tokens,
                              count ? &read : nullptr, road);
            }
        }
        if (result != lines[i]) {
            lines.set(i, result);
            changed = true;
        }
    }
    return changed;
}

Result<PassOutcome, FormatError> run_line_rules_pass(PassState& state, Document& document) {
    if (Status<FormatError> built = ensure_analysis(state.analysis, document); !built) {
        return fail(std::move(built).error());
    }
    // Lines that earlier passes joined or removed stand for other lines of
    // the text the facts describe.
    const CaseContext context = case_context_for(state, document);
    Result<bool, FormatError> changed = apply_line_rules_to_buffer(document.lines, context);
    if (!changed) return fail(std::move(changed).error());
    if (!*changed) return PassOutcome::Unchanged;
    drop_analysis(state.analysis);
    return PassOutcome::LinesEdited;
}

}  // namespace kelvarine

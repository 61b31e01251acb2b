/*
 * Tests one Fortran statement text at a time so the classifier can choose a statement kind. Most
 * tests walk the text through CodeRegionWalk, which reads regions from next_region starting from
 * an empty tokenizer state. It skips strings and Hollerith constants and stops at the trailing
 * comment, so brackets, '=' and words inside literals or comments never count. The assignment,
 * Hollerith and procedure-word tests use any_byte_hit to jump between candidate bytes instead of
 * reading every byte. The keyword and word helpers read tokens from the statement scanner, and END
 * statements are checked against a sorted table searched by bisection.
 */
#include "classify/recognizers.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/byte_hits.hpp"
#include "source/regions.hpp"

namespace kelvarine {
namespace {

// Walks the code regions of a text before its trailing comment, cut as the region splitter cuts
// them from an empty state: strings (doubled quotes inside) and Hollerith constants are left out.
struct CodeRegionWalk {
    RegionCursor cursor;
    TokenizerState state;

    // Passes over string and Hollerith regions and returns only Code regions; the first Comment
    // region ends the walk, so nothing after it is returned.
    std::optional<Region> next() {
        while (const std::optional<Region> region = next_region(cursor, state)) {
            if (region->kind == RegionKind::Comment) return std::nullopt;
            if (region->kind == RegionKind::Code) return region;
        }
        return std::nullopt;
    }
};

// The value-initialised state is the empty state the walk needs, and each call starts a fresh
// walk, so a walk over a substring cuts it from that substring's own start.
CodeRegionWalk code_regions(std::string_view text) { return CodeRegionWalk{region_cursor(text), {}}; }

// Words that may follow END in an END statement.
constexpr auto end_statement_words = std::to_array<std::string_view>({
    "associate", "block",    "blockdata", "critical", "do",        "enum",       "enumeration",
    "forall",    "function", "if",        "interface", "map",      "module",     "procedure",
    "program",   "select",   "structure", "submodule", "subroutine", "team",     "type",
    "union",     "where",
});

// Each entry must be strictly less than the next, which rules out duplicates as well as disorder;
// std::binary_search in is_end_statement_word depends on this order.
constexpr bool strictly_sorted(const auto& table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (!(table[i - 1] < table[i])) return false;
    }
    return true;
}
static_assert(strictly_sorted(end_statement_words), "END words must be sorted and distinct");

// The word must already be lower-cased: the table is lower case and compared byte for byte, so
// "do" is found but "DO" is not.
bool is_end_statement_word(std::string_view lowered_word) {
    return std::binary_search(end_statement_words.begin(), end_statement_words.end(), lowered_word);
}

// The `=>` of a pointer assignment needs a plain data reference before it: a name, components
// after `%`, and anything inside brackets.
bool is_pointer_target_prefix(std::string_view text, std::uint64_t equals) {
    // The reference must start with a letter or '_': "a%b(i) => t" passes with prefix "a%b(i)",
    // while "(x) => t" fails here.
    std::string_view prefix = trim_line_whitespace(text.substr(0, equals));
    if (!is_word_text(prefix)) return false;
    // Only bytes at depth 0 are checked, so anything inside brackets, such as the "i+1" of
    // "p(i+1)", is accepted.
    std::uint64_t depth = 0;
    CodeRegionWalk walk = code_regions(text);
    while (const std::optional<Region> region = walk.next()) {
        if (region->start >= equals) break;
        // Regions that start at or past the '=' are not read, and a region that straddles it is
        // cut at the '='.
        const std::uint64_t end = std::min<std::uint64_t>(region->end, equals);
        for (std::uint64_t i = region->start; i < end; ++i) {
            const char c = text[i];
            if (c == '(' || c == '[') {
                ++depth;
            } else if (c == ')' || c == ']') {
                if (depth > 0) --depth;
            } else if (depth == 0 && !(is_name_byte(c) || c == '%' || is_line_whitespace(c))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

AssignmentProbe assignment_probe(std::string_view text) {
    // Most statements that are no assignment hold no '=' at all: no walk is needed for them.
    if (text.find('=') == std::string_view::npos) return AssignmentProbe::Undecided;
    std::uint64_t depth = 0;
    std::optional<AssignmentProbe> decided;
    // Of the bytes of code only brackets and '=' count: the walk leaps
    // from one to the next.
    const auto take = [&](std::size_t i) {
        const char c = text[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0) --depth;
        } else if (c == '=' && depth == 0) {
            // A '=' that is the last byte counts as an assignment; testing this first keeps the
            // read of text[i + 1] in range.
            if (i + 1 == text.size()) {
                decided = AssignmentProbe::Assignment;
            } else if (text[i + 1] == '=') {
                decided = AssignmentProbe::NotAssignment;
            } else if (text[i + 1] != '>') {
                decided = AssignmentProbe::Assignment;
            } else {
                // "p => q" has a plain reference before it and is an Assignment; "a + b => c" is
                // NotAssignment.
                decided = is_pointer_target_prefix(text, i) ? AssignmentProbe::Assignment
                                                            : AssignmentProbe::NotAssignment;
            }
        }
        return decided.has_value();
    };
    CodeRegionWalk walk = code_regions(text);
    while (const std::optional<Region> region = walk.next()) {
        // The view ends at the region's end and the search starts at its start, so only this code
        // region's bytes are offered. Depth lives outside the lambda, so a bracket opened before a
        // string still counts after it.
        if (any_byte_hit(text.substr(0, region->end), region->start, std::array<char, 3>{'(', ')', '='}, take)) {
            return *decided;
        }
    }
    return AssignmentProbe::Undecided;
}

std::optional<ProcedureKeyword> find_procedure_keyword(std::string_view text) {
    // The tokens are read one ahead as the scanner gives them: a list of them
    // all would be an allocation for every statement the classifier asks about.
    Scanner scanner = statement_scanner(text);
    std::optional<ScannerToken> token = next_token(scanner);
    while (token) {
        const std::optional<ScannerToken> following = next_token(scanner);
        const ScannerToken current = *token;
        token = following;
        StatementKind kind = StatementKind::Other;
        if (equals_folded(current.text, "function")) {
            kind = StatementKind::Function;
        } else if (equals_folded(current.text, "subroutine")) {
            kind = StatementKind::Subroutine;
        } else {
            continue;
        }
        const std::string_view before = text.substr(0, current.start);
        const std::string_view trimmed = trim_line_whitespace(before);
        // A '%' just before the keyword makes it a component name, as in "obj%function".
        if (!trimmed.empty() && trimmed.back() == '%') continue;
        // Everything before the keyword must be at bracket depth 0, so "call g(function x)" is
        // skipped.
        if (bracket_depth(before).depth != 0) continue;
        if (!following) continue;
        const std::string_view next = following->text;
        // The keyword must be followed by a word: "function(x)" is skipped, while "integer
        // function f(x)" yields position 8 and kind Function.
        if (!is_word_text(next)) continue;
        return ProcedureKeyword{current.start, kind};
    }
    return std::nullopt;
}

// Example: "a(1, 2), b" gives depth 0 and comma_at_depth_zero true from the comma after ')'; "f(a,
// b" gives depth 1 and false.
BracketDepth bracket_depth(std::string_view text) {
    BracketDepth result;
    CodeRegionWalk walk = code_regions(text);
    while (const std::optional<Region> region = walk.next()) {
        for (std::uint64_t i = region->start; i < region->end; ++i) {
            const char c = text[i];
            if (c == '(' || c == '[') {
                ++result.depth;
            } else if (c == ')' || c == ']') {
                if (result.depth > 0) --result.depth;
            } else if (c == ',' && result.depth == 0) {
                result.comma_at_depth_zero = true;
            }
        }
    }
    return result;
}

bool is_one_line_construct(std::string_view text, std::size_t keyword_length) {
    // Keeps substr in range when the keyword length exceeds the text.
    if (keyword_length > text.size()) return false;
    const std::string_view after = trim_line_whitespace(text.substr(keyword_length));
    // The parenthesised header must follow the keyword directly, with only blanks between them.
    if (after.empty() || after[0] != '(') return false;
    std::uint64_t depth = 0;
    // A fresh walk over the substring, cut from an empty state at its '('.
    CodeRegionWalk walk = code_regions(after);
    while (const std::optional<Region> region = walk.next()) {
        for (std::uint64_t i = region->start; i < region->end; ++i) {
            if (after[i] == '(') {
                ++depth;
            } else if (after[i] == ')') {
                // The first ')' seen at depth 1 closes the header; the result is true only if
                // something non-blank follows it. "where (m) a = 0" gives true and "where (m)"
                // gives false; a header that never closes gives false.
                if (depth <= 1) return !is_all_line_whitespace(after.substr(i + 1));
                --depth;
            }
        }
    }
    return false;
}

bool is_module_procedure_stmt(std::string_view text) {
    constexpr std::size_t keyword_length = 9;  // "procedure"
    // Something must follow the nine letters; a bare "procedure" is refused.
    if (text.size() <= keyword_length) return false;
    const std::string_view after = trim_line_whitespace(text.substr(keyword_length));
    if (after.empty()) return false;
    // A ',' or '(' right after the keyword marks a declaration such as "procedure(iface) :: p" or
    // "procedure, pointer :: p".
    if (after[0] == ',' || after[0] == '(') return false;
    // Any "::" makes it a declaration; this search runs over the raw text, strings included.
    return text.find("::") == std::string_view::npos;
}

bool is_type_definition(std::string_view text) {
    if (text.size() <= 4 || !starts_with_folded(text, "type")) return false;
    const std::string_view rest = trim_line_whitespace(text.substr(4));
    // "type(t) :: x" declares an entity, not a type, so a '(' refuses it.
    if (rest.empty() || rest[0] == '(') return false;
    // "type is (real)" and a TYPE followed by DEFAULT are refused when the guard word stands alone
    // or is followed by a blank, '(', ',' or ':'. A longer name such as "type island" moves on to
    // the checks below.
    for (std::string_view guard : {std::string_view("is"), std::string_view("default")}) {
        if (!starts_with_folded(rest, guard)) continue;
        if (rest.size() == guard.size()) return false;
        const char next = rest[guard.size()];
        if (is_line_whitespace(next) || next == '(' || next == ',' || next == ':') return false;
    }
    // Accepts "type :: t" and "type, extends(a) :: t"; otherwise the rest must start like a name.
    if (rest.starts_with("::") || rest[0] == ',') return true;
    return is_ascii_letter(rest[0]) || rest[0] == '_';
}

bool is_if_then(std::string_view statement) {
    const std::string_view text = trim_line_whitespace(statement);
    constexpr std::string_view word = "then";
    CodeRegionWalk walk = code_regions(text);
    while (const std::optional<Region> region = walk.next()) {
        // The four-byte window stays inside the region, so a match never reaches into a string.
        // "if (x) then" gives true; "if (a) thenx = 1" gives false because a name byte follows.
        for (std::uint64_t i = region->start; i + word.size() <= region->end; ++i) {
            if (!equals_folded(text.substr(i, word.size()), word)) continue;
            const bool free_before = i == 0 || !is_name_byte(text[i - 1]);
            const std::uint64_t after = i + word.size();
            const bool free_after = after == text.size() || !is_name_byte(text[after]);
            if (free_before && free_after) return true;
        }
    }
    return false;
}

std::vector<ScannerToken> scan_statement_tokens(std::string_view text) {
    Scanner scanner = statement_scanner(text);
    std::vector<ScannerToken> tokens;
    while (std::optional<ScannerToken> token = next_token(scanner)) tokens.push_back(*token);
    return tokens;
}

// Counts only the tokens next_word_token yields and builds no vector; returns none when the text
// has index words or fewer.
std::optional<std::string_view> statement_word_at(std::string_view text, std::size_t index) {
    Scanner scanner = statement_scanner(text);
    std::size_t seen = 0;
    while (const std::optional<ScannerToken> token = next_word_token(scanner)) {
        if (seen == index) return token->text;
        ++seen;
    }
    return std::nullopt;
}

std::vector<std::string> statement_words(std::string_view text) {
    std::vector<std::string> words;
    for (const ScannerToken& token : scan_statement_tokens(text)) {
        // Numbers, operators and brackets are dropped; only tokens starting with a letter or '_'
        // are copied.
        if (is_word_text(token.text)) words.emplace_back(token.text);
    }
    return words;
}

bool is_end_statement(std::span<const LineToken> tokens, std::size_t index) {
    if (index >= tokens.size()) return false;
    const LineToken& token = tokens[index];
    if (token.kind != TokenKind::Word || !equals_folded(token.text, "end")) return false;
    // Only Number tokens (a label) may precede END, so in "x = end" the END is refused.
    for (std::size_t i = 0; i < index; ++i) {
        if (tokens[i].kind != TokenKind::Number) return false;
    }
    // A bare END, with no word after it, is an END statement.
    if (index + 1 == tokens.size()) return true;
    const std::string_view next = tokens[index + 1].text;
    // Lower-cased in place of a copy: no END word is longer than the buffer.
    std::array<char, 16> lowered{};
    // Empty or over-long next tokens are refused; the longest listed word, "enumeration", has 11
    // bytes. "END = 5" fails the lookup because "=" is in no table.
    if (next.empty() || next.size() > lowered.size()) return false;
    for (std::size_t i = 0; i < next.size(); ++i) lowered[i] = ascii_lower(next[i]);
    return is_end_statement_word(std::string_view(lowered.data(), next.size()));
}

bool holds_hollerith_count(std::string_view text) {
    // Only an H after a digit may end a count: the search leaps from one H
    // to the next, in either case.
    return any_byte_hit(text, 1, std::array<char, 1>{'h'}, [&](std::size_t h) {
        // Walks back over the whole run of digits, so the byte before the run is never itself a
        // digit.
        std::size_t start = h;
        while (start > 0 && is_ascii_digit(text[start - 1])) --start;
        // At least one digit must precede the H, and no letter may precede the digits: "3Habc" and
        // "(12h" give true, "x3h" gives false.
        return start < h && (start == 0 || !is_ascii_letter(text[start - 1]));
    });
}

bool may_hold_procedure_word(std::string_view text) {
    constexpr std::string_view subroutine = "subroutine";
    constexpr std::string_view function = "function";
    // Both words have their U second: only the byte before a U may start one.
    return any_byte_hit(text, 1, std::array<char, 1>{'u'}, [&](std::size_t u) {
        const std::string_view from = text.substr(u - 1);
        return starts_with_folded(from, subroutine) || starts_with_folded(from, function);
    });
}

}  // namespace kelvarine

#include "source/format_detect.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "source/logical_statement.hpp"
#include "source/scanner.hpp"

namespace kelvarine {
namespace {


// `!` to `/`, `:` to `@`, `[` to the backquote, `{` to `~`.
constexpr bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

template <std::size_t N>
constexpr bool sorted_and_unique(const std::array<std::string_view, N>& table) {
    for (std::size_t i = 1; i < N; ++i) {
        if (!(table[i - 1] < table[i])) return false;
    }
    return true;
}

template <std::size_t N>
bool table_contains(const std::array<std::string_view, N>& table, std::string_view word) {
    return std::binary_search(table.begin(), table.end(), word);
}

// Directive words that keep a `#` in column 6 a preprocessor line; any other
// word there makes the `#` a continuation mark.
constexpr std::array<std::string_view, 23> kColumnSixDirectives = {
    "assert", "define",  "elif",   "elifdef", "elifndef", "else",     "embed",  "endif",
    "endregion", "error", "ident", "if",      "ifdef",    "ifndef",   "import", "include",
    "line",   "pragma",  "region", "sccs",    "unassert", "undef",    "warning",
};
static_assert(sorted_and_unique(kColumnSixDirectives));

// The words of a unit-test framework's directive lines ("@test",
// "@assertEqual(...)"), folded; every word that begins with "assert" or
// "mpiassert" is one too. Such a line indented by five blanks puts its `@` in
// column 6 without being a continuation line.
constexpr std::array<std::string_view, 9> kTestDirectiveWords = {
    "after", "before", "disable", "mpitest", "parameters", "suite", "test", "testcase", "testparameter",
};
static_assert(sorted_and_unique(kTestDirectiveWords));

// Suffixes that make a text free form when it shows no definite fixed evidence.
// Every entry is ASCII of two or three bytes, so a suffix that is not UTF-8, of
// one byte, or of 16 bytes or more can never match.
constexpr std::array<std::string_view, 8> kFreeFormSuffixes = {
    "f03", "f08", "f18", "f23", "f90", "f95", "fpp", "pf",
};
static_assert(sorted_and_unique(kFreeFormSuffixes));

std::string_view trim_trailing_blanks(std::string_view text) {
    while (!text.empty() && is_blank_or_tab(text.back())) text.remove_suffix(1);
    return text;
}

std::size_t leading_blanks(std::string_view text) { return past_blanks_and_tabs(text, 0); }


// Whether a string opened in `code` (a line's code, cut at its comment) is
// still open at its end; two adjacent quotes of the string's kind stay inside it.
bool ends_inside_string(std::string_view code) {
    char quote = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quote == 0) {
            if (c == '\'' || c == '"') quote = c;
        } else if (c == quote) {
            if (i + 1 < code.size() && code[i + 1] == quote) {
                ++i;
            } else {
                quote = 0;
            }
        }
    }
    return quote != 0;
}

// The bytes from `at` are `@`, a test-framework directive word, and then
// the line's end, a blank, a tab or `(`.
bool test_directive_at(std::string_view line, std::size_t at) {
    if (at >= line.size() || line[at] != '@') return false;
    std::size_t end = at + 1;
    while (end < line.size() && is_name_byte(line[end])) ++end;
    if (end < line.size() && !is_blank_or_tab(line[end]) && line[end] != '(') return false;
    const std::string word = fold_ascii(line.substr(at + 1, end - at - 1));
    return table_contains(kTestDirectiveWords, word) || word.starts_with("assert") || word.starts_with("mpiassert");
}

BranchValue three_valued_or(BranchValue a, BranchValue b) {
    if (a == BranchValue::Yes || b == BranchValue::Yes) return BranchValue::Yes;
    if (a == BranchValue::No && b == BranchValue::No) return BranchValue::No;
    return BranchValue::Undecided;
}

// `#` at `hash` (index in `line`): the directive word and what follows it.
struct Directive {
    std::string_view word;
    std::string_view rest;
};

Directive split_directive(std::string_view line, std::size_t hash) {
    std::size_t i = hash + 1;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    const std::size_t word_start = i;
    while (i < line.size() && is_ascii_letter(line[i])) ++i;
    Directive d{line.substr(word_start, i - word_start), {}};
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    d.rest = line.substr(i);
    return d;
}

// A `#` standing in column 6 is a directive only when a digit, nothing, or a
// known directive word follows it.
bool column_six_hash_is_directive(std::string_view line) {
    std::size_t i = 6;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    if (i == line.size() || is_ascii_digit(line[i])) return true;
    return table_contains(kColumnSixDirectives, split_directive(line, 5).word);
}

BranchValue directive_condition(const Directive& d, bool ends_with_backslash) {
    if (ends_with_backslash || d.rest.empty()) return BranchValue::Undecided;
    std::size_t end = 0;
    while (end < d.rest.size() && !is_line_whitespace(d.rest[end])) ++end;
    const std::string_view token = d.rest.substr(0, end);
    if (token == "0") return BranchValue::No;
    if (token == "1") return BranchValue::Yes;
    return BranchValue::Undecided;
}

void apply_directive(BranchStack& stack, std::string_view line, std::size_t hash) {
    const Directive d = split_directive(line, hash);
    const bool continued = !line.empty() && line.back() == '\\';
    if (d.word == "if") {
        stack.push_back(BranchFrame{branch_state(stack), BranchValue::No, directive_condition(d, continued)});
    } else if (d.word == "ifdef" || d.word == "ifndef") {
        stack.push_back(BranchFrame{branch_state(stack), BranchValue::No, BranchValue::Undecided});
    } else if (stack.empty()) {
        return;
    } else if (d.word == "elif" || d.word == "elifdef" || d.word == "elifndef" || d.word == "else") {
        BranchFrame& top = stack.back();
        top.taken = three_valued_or(top.taken, top.condition);
        if (d.word == "elif") {
            top.condition = directive_condition(d, continued);
        } else if (d.word == "else") {
            top.condition = BranchValue::Yes;
        } else {
            top.condition = BranchValue::Undecided;
        }
    } else if (d.word == "endif") {
        stack.pop_back();
    }
}

}  // namespace

// The part of a line before a `!` outside quotes, trailing blanks and tabs cut.
std::string_view code_of_line(std::string_view line) {
    // Without a '!' there is no comment to cut, whatever the quotes.
    if (line.find('!') == std::string_view::npos) return trim_trailing_blanks(line);
    char quote = 0;
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c != quote) continue;
            if (i + 1 < line.size() && line[i + 1] == quote) {
                ++i;
            } else {
                quote = 0;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '!') {
            end = i;
            break;
        }
    }
    return trim_trailing_blanks(line.substr(0, end));
}

bool fixed_comment_evidence(std::string_view line) {
    if (line.empty()) return false;
    if (line[0] == '*') return true;
    const char c = line[0];
    if (!(c == 'C' || c == 'c' || c == 'D' || c == 'd') || line.size() < 2) return false;
    if (line[1] == '$') return true;
    const std::size_t after = 1 + leading_blanks(line.substr(1));
    const bool word_follows = after < line.size() && (is_ascii_letter(line[after]) || is_ascii_digit(line[after]));
    if (is_blank_or_tab(line[1]) && word_follows) return true;
    const std::string_view tail = line.substr(after);
    return tail.size() >= 2 && std::all_of(tail.begin(), tail.end(), is_ascii_punctuation);
}

namespace {

// The last column a fixed-form compiler reads of a statement line (1-based).
constexpr std::size_t kFixedStatementEndColumn = 72;

bool starts_free_statement_byte(char c) { return is_ascii_letter(c) || c == '%' || c == '&' || c == '_'; }

}  // namespace

bool free_evidence(std::string_view line) {
    const std::size_t head = std::min<std::size_t>(line.size(), 6);
    if (line.substr(0, head).find('\t') != std::string_view::npos) return false;
    if (!line.empty()) {
        const char c = line[0];
        if (starts_free_statement_byte(c) && !(c == 'C' || c == 'c' || c == 'D' || c == 'd')) return true;
    }
    for (std::size_t k = 1; k <= 4 && k < line.size(); ++k) {
        const std::string_view before = line.substr(0, k);
        const auto label_byte = [](char b) { return b == ' ' || is_ascii_digit(b); };
        if (!std::all_of(before.begin(), before.end(), label_byte)) break;
        if (starts_free_statement_byte(line[k])) return true;
    }
    // A final '&' past column 72 is invisible to a fixed-form compiler: sources
    // written to compile in both forms put it there, so it tells nothing. Nor
    // does one inside a string the line leaves open: fixed form reads it as a
    // character of the string, which goes on in the next line's column 7.
    const std::string_view code = code_of_line(line);
    return !code.empty() && code.size() != 6 && code.size() <= kFixedStatementEndColumn && code.back() == '&' &&
           !ends_inside_string(code);
}

namespace {

// Whether the code of the set's previous line ends with `&`: asked only of a
// line that shows fixed evidence, which is rare in a free-form text, so the
// code of every line is not cut out on the way.
bool previous_continues(const EvidenceSet& set) {
    if (!set.previous_line) return false;
    const std::string_view code = code_of_line(*set.previous_line);
    return !code.empty() && code.back() == '&';
}

// `first` is the offset of the line's first byte that is not a blank or a
// tab. Taken for every line, inlined where it is called.
inline void gather_evidence(EvidenceSet& set, std::string_view line, std::size_t first) {
    const bool comment = first < line.size() && line[first] == '!';
    // Evidence seen once stays: the tests are not run again for its kind.
    // Fixed evidence stands in the first six columns, and a line indented
    // past them, as most of a free-form text is, holds none.
    if (!set.fixed && first < 6 &&
        (fixed_comment_evidence(line) || fixed_continuation_evidence(line, set.previous_line)) &&
        !previous_continues(set)) {
        set.fixed = true;
    }
    if (comment) return;
    if (!set.free && free_evidence(line)) set.free = true;
    set.previous_line = line;
}

std::optional<std::string_view> path_suffix(std::string_view path) {
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_free_form_suffix(std::string_view suffix) {
    return table_contains(kFreeFormSuffixes, fold_ascii(suffix));
}

}  // namespace

BranchState branch_state(const BranchStack& stack) {
    if (stack.empty()) return BranchState::Active;
    const BranchFrame& top = stack.back();
    if (top.parent == BranchState::Inactive || top.taken == BranchValue::Yes || top.condition == BranchValue::No) {
        return BranchState::Inactive;
    }
    if (top.parent == BranchState::Undecided || top.taken == BranchValue::Undecided ||
        top.condition == BranchValue::Undecided) {
        return BranchState::Undecided;
    }
    return BranchState::Active;
}

bool is_list_directed_io(std::string_view text) {
    const auto ranges = split_statements(text);
    const auto& last = ranges.back();
    const std::string_view piece = text.substr(last.start, last.end - last.start);
    Scanner scanner = statement_scanner(piece);
    std::vector<std::string_view> tokens;
    while (const std::optional<ScannerToken> token = next_token(scanner)) tokens.push_back(token->text);

    std::size_t i = 0;
    if (tokens.empty() || tokens[0].size() >= 6) return false;
    if (std::all_of(tokens[0].begin(), tokens[0].end(), is_ascii_digit)) i = 1;
    if (i + 1 < tokens.size() && equals_folded(tokens[i], "if") && tokens[i + 1] == "(") {
        std::size_t depth = 0;
        std::size_t j = i + 1;
        for (; j < tokens.size(); ++j) {
            if (tokens[j] == "(") ++depth;
            if (tokens[j] == ")" && --depth == 0) break;
        }
        if (j == tokens.size()) return false;
        i = j + 1;
    }
    if (i >= tokens.size() || !(equals_folded(tokens[i], "read") || equals_folded(tokens[i], "print"))) return false;
    return i + 2 == tokens.size() && tokens[i + 1] == "*";
}

bool ends_with_open_operator(std::string_view line) {
    const std::string_view code = code_of_line(line);
    if (code.empty()) return false;
    switch (code.back()) {
        case '%':
        case '(':
        case '+':
        case ',':
        case '-':
        case '=':
            return true;
        case '*':
            return !is_list_directed_io(code);
        default:
            return false;
    }
}

bool free_label_evidence(std::string_view line) {
    const std::size_t blanks = leading_blanks(line);
    if (blanks > 5) return false;
    std::size_t i = blanks;
    while (i < line.size() && is_ascii_digit(line[i])) ++i;
    const std::size_t digits = i - blanks;
    if (digits < 1 || digits > 5 || i < 7) return false;
    if (i >= line.size() || !is_line_whitespace(line[i])) return false;
    ++i;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    return i < line.size();
}

bool list_io_continuation(std::string_view previous, std::string_view rest) {
    const std::size_t first = leading_blanks(rest);
    return first < rest.size() && rest[first] == ',' && is_list_directed_io(code_of_line(previous));
}

bool fixed_continuation_evidence(std::string_view line, std::optional<std::string_view> previous) {
    if (line.size() < 7) return false;
    for (std::size_t i = 0; i < 5; ++i) {
        if (!(line[i] == ' ' || is_ascii_digit(line[i]))) return false;
    }
    const char mark = line[5];
    if (mark == ' ' || mark == '\t' || mark == '0') return false;
    if (leading_blanks(line.substr(6)) == line.size() - 6) return false;

    const bool previous_open = previous && ends_with_open_operator(*previous);
    const auto judged_with_previous = [&] {
        return previous && (previous_open || list_io_continuation(*previous, line.substr(6)));
    };
    if (mark == '&') return true;
    if (mark >= '1' && mark <= '9') {
        if (is_line_whitespace(line[6])) return judged_with_previous();
        return !free_label_evidence(line) || previous_open;
    }
    // A directive of a unit-test framework reads as a continuation mark only
    // where the line before it asks for more, as a letter there would.
    if (is_ascii_letter(mark) || mark == '_' || test_directive_at(line, 5)) return judged_with_previous();
    if (mark == '!') return previous_open;
    return true;
}

namespace {

// The evidence of the whole text; with `until_definite_fixed` the walk ends
// at the first definite fixed evidence, which decides every verdict, and the
// free evidence it reports is then that of the lines before.
FormatEvidence gather_format_evidence(std::string_view text, bool until_definite_fixed) {
    EvidenceSet active;
    EvidenceSet undecided;
    BranchStack stack;
    DirectiveContinuation mode = DirectiveContinuation::None;

    std::size_t line_start = 0;
    while (line_start <= text.size()) {
        const std::size_t lf = text.find('\n', line_start);
        const std::size_t line_end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(line_start, line_end - line_start);
        if (lf == std::string_view::npos) {
            line_start = text.size() + 1;
            if (line.empty()) break;  // nothing after the last LF
        } else {
            line_start = lf + 1;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_trailing_blanks(line);

        if (mode != DirectiveContinuation::None) {
            const char byte = mode == DirectiveContinuation::Backslash ? '\\' : '&';
            if (line.empty() || line.back() != byte) mode = DirectiveContinuation::None;
            continue;
        }
        if (line.empty()) continue;

        const std::size_t first = leading_blanks(line);
        // Only a line that opens with '#' or '?' may be a directive.
        if (line[first] == '#' || line[first] == '?') {
            const std::string_view content = line.substr(first);
            if (content.starts_with("??") || content.starts_with("#:")) {
                if (line.back() == '&') mode = DirectiveContinuation::Ampersand;
                continue;
            }
            if (content.front() == '#' && (first != 5 || column_six_hash_is_directive(line))) {
                apply_directive(stack, line, first);
                if (line.back() == '\\') mode = DirectiveContinuation::Backslash;
                continue;
            }
        }

        switch (branch_state(stack)) {
            case BranchState::Active:
                gather_evidence(active, line, first);
                if (until_definite_fixed && active.fixed) return FormatEvidence{true, false};
                break;
            case BranchState::Undecided:
                gather_evidence(undecided, line, first);
                break;
            case BranchState::Inactive:
                break;
        }
    }
    return FormatEvidence{active.fixed, active.free || (undecided.free && !undecided.fixed)};
}

}  // namespace

FormatEvidence detect_format_from_text(std::string_view text) { return gather_format_evidence(text, false); }

bool detect_format(std::string_view path, std::string_view text) {
    const FormatEvidence evidence = gather_format_evidence(text, true);
    if (evidence.definite_fixed) return true;
    const std::optional<std::string_view> suffix = path_suffix(path);
    if (suffix && is_free_form_suffix(*suffix)) return false;
    return !evidence.free;
}

}  // namespace kelvarine

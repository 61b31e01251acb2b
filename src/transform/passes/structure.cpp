#include "transform/passes/structure.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "analysis/declarations/syntax.hpp"
#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "base/result.hpp"
#include "classify/words.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "source/regions.hpp"
#include "source/tokens.hpp"

namespace kelvarine {
namespace {

// ---- The raw lexer of the two line scans ----

// The blanks of these scans: space, tab, LF and CR.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_blanks_end(std::string_view text) {
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A '#' or "??" after blanks and tabs opens a preprocessor line.
bool is_preprocessor_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    const std::string_view rest = line.substr(i);
    return rest.starts_with('#') || rest.starts_with("??");
}

// A preprocessor line whose last byte before trailing blanks is '\' takes the next line along.
bool continues_directive(std::string_view line) {
    const std::string_view trimmed = trim_blanks_end(line);
    return !trimmed.empty() && trimmed.back() == '\\';
}

enum class ByteClass : std::uint8_t {
    Code = 0,
    String = 1,     // quotes included
    Comment = 2,    // from the '!' on
    Hollerith = 3,  // the counted bytes of a Hollerith constant
    // The H of a Hollerith constant: it and the `hollerith_digits` digits
    // before it belong to the constant.
    HollerithOpen = 4,
};

// The state of a byte-by-byte scan: strings with doubled quotes, Hollerith
// constants (a digit run at the start or after a byte that is no name byte,
// directly followed by H or h, then as many bytes as the run says) and the
// comment. Fed one byte at a time, so a scan can stop at any byte and go on
// later over bytes appended to the line, with the result of a fresh scan.
struct RawScan {
    std::uint64_t hollerith_owed = 0;    // counted bytes still to come
    std::uint64_t digit_run = 0;         // digits read of a run that may open a constant
    std::uint64_t digit_value = 0;
    std::uint64_t hollerith_digits = 0;  // the digits of the constant the last HollerithOpen opened
    bool digit_overflow = false;
    char quote = 0;                      // the quote of the open string; 0 when none
    bool quote_pending = false;          // the last string byte was its quote: closed unless doubled
    bool comment = false;
    bool after_name_byte = false;        // the byte before was a letter, digit or '_'
};

ByteClass scan_code_byte(RawScan& scan, char c) {
    if (scan.digit_run > 0) {
        if (is_ascii_digit(c)) {
            ++scan.digit_run;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            if (scan.digit_value > (UINT64_MAX - digit) / 10) scan.digit_overflow = true;
            scan.digit_value = scan.digit_value * 10 + digit;
            return ByteClass::Code;
        }
        const std::uint64_t digits = scan.digit_run;
        scan.digit_run = 0;
        if (c == 'h' || c == 'H') {
            scan.hollerith_owed = scan.digit_overflow ? 0 : scan.digit_value;
            scan.hollerith_digits = digits;
            scan.after_name_byte = true;
            return ByteClass::HollerithOpen;
        }
    }
    if (c == '!') {
        scan.comment = true;
        return ByteClass::Comment;
    }
    if (c == '\'' || c == '"') {
        scan.quote = c;
        scan.after_name_byte = false;
        return ByteClass::String;
    }
    if (is_ascii_digit(c) && !scan.after_name_byte) {
        scan.digit_run = 1;
        scan.digit_value = static_cast<std::uint64_t>(c - '0');
        scan.digit_overflow = false;
    }
    scan.after_name_byte = is_name_byte(c);
    return ByteClass::Code;
}

ByteClass scan_byte(RawScan& scan, char c) {
    if (scan.comment) return ByteClass::Comment;
    if (scan.hollerith_owed > 0) {
        --scan.hollerith_owed;
        scan.after_name_byte = is_name_byte(c);
        return ByteClass::Hollerith;
    }
    if (scan.quote != 0) {
        if (!scan.quote_pending) {
            scan.quote_pending = c == scan.quote;
            return ByteClass::String;
        }
        scan.quote_pending = false;
        if (c == scan.quote) return ByteClass::String;  // a doubled quote
        scan.quote = 0;                                  // the quote before closed the string
        scan.after_name_byte = false;
    }
    return scan_code_byte(scan, c);
}

void scan_bytes(RawScan& scan, std::string_view text) {
    for (const char c : text) {
        if (scan.comment) return;
        scan_byte(scan, c);
    }
}

// A string is open at the end of what was scanned.
bool inside_string(const RawScan& scan) { return scan.quote != 0 && !scan.quote_pending; }

// The line ends: a quote as its last string byte closed the string; a digit
// run ends; a comment ends. An open string and owed Hollerith bytes go on.
void end_scan_line(RawScan& scan) {
    if (scan.quote_pending) {
        scan.quote = 0;
        scan.quote_pending = false;
    }
    scan.digit_run = 0;
    scan.comment = false;
    scan.after_name_byte = false;
}

// The width of a line's code: up to its comment (scanned afresh), trailing blanks not counted.
std::uint64_t code_width(std::string_view line) {
    RawScan scan;
    std::size_t end = 0;
    while (end < line.size() && scan_byte(scan, line[end]) != ByteClass::Comment) ++end;
    return trim_blanks_end(line.substr(0, end)).size();
}

// ---- Split-name rejoin ----

// The position of the final '&' of a line that ends in a name byte and '&'
// (trailing blanks aside), the '&' not being the first byte.
std::optional<std::size_t> split_name_ampersand(std::string_view line) {
    const std::string_view trimmed = trim_blanks_end(line);
    if (trimmed.size() < 2 || trimmed.back() != '&' || !is_name_byte(trimmed[trimmed.size() - 2])) {
        return std::nullopt;
    }
    return trimmed.size() - 1;
}

// Where the rest of a line starts that goes on with a split name: after its
// leading blanks, an '&' followed by a name byte; the byte after the '&'.
std::optional<std::size_t> split_name_rest(std::string_view line) {
    if (line.empty() || is_preprocessor_line(line)) return std::nullopt;
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i + 1 >= line.size() || line[i] != '&' || !is_name_byte(line[i + 1])) return std::nullopt;
    return i + 1;
}

// Compilers refuse code past column 132: two lines whose code fits there stay
// apart when the joined code would not.
bool joined_code_fits(std::string_view line, std::size_t ampersand, const RawScan& at_ampersand,
                      std::string_view next, std::size_t rest) {
    const std::uint64_t whole = ampersand + (next.size() - rest);
    if (whole <= kLongestFreeFormLine) return true;
    if (trim_blanks_end(line).size() > kLongestFreeFormLine || code_width(next) > kLongestFreeFormLine) return true;
    RawScan scan = at_ampersand;
    const std::string_view tail = next.substr(rest);
    std::size_t end = 0;
    while (end < tail.size() && scan_byte(scan, tail[end]) != ByteClass::Comment) ++end;
    return ampersand + trim_blanks_end(tail.substr(0, end)).size() <= kLongestFreeFormLine;
}

// Joins onto `lines[index]` every following line that goes on with its split
// name; returns the index of the first line not joined. The line is scanned
// once in all: after a join only the appended bytes are read.
std::size_t join_split_name_at(Document& document, std::size_t index, std::vector<std::uint64_t>& removed) {
    std::string joined;  // the line with what was joined onto it, once something is
    std::string_view line = document.lines[index];
    const bool with_endings = document.endings.size() == document.lines.size();
    RawScan scan;                 // the state after line[0, scanned)
    std::size_t scanned = 0;
    std::size_t next = index + 1;
    while (next < document.lines.size()) {
        const std::optional<std::size_t> ampersand = split_name_ampersand(line);
        if (!ampersand) break;
        const std::optional<std::size_t> rest = split_name_rest(document.lines[next]);
        if (!rest) break;
        scan_bytes(scan, line.substr(scanned, *ampersand - scanned));
        scanned = *ampersand;
        RawScan at_end = scan;
        scan_bytes(at_end, line.substr(*ampersand));
        if (at_end.comment || inside_string(at_end)) break;
        if (!joined_code_fits(line, *ampersand, scan, document.lines[next], *rest)) break;
        if (next == index + 1) joined.assign(line);
        joined.resize(*ampersand);
        joined.append(document.lines[next].substr(*rest));
        line = joined;
        document.lines[next] = DocumentLine();
        if (with_endings) document.endings[index] = document.endings[next];
        removed.push_back(next);
        ++next;
    }
    if (next > index + 1) document.lines[index] = joined;
    return next;
}

// ---- Redundant parentheses ----

// What the parentheses scan knows of every byte of the joined text.
struct ByteMasks {
    std::vector<ByteClass> classes;        // Code, String, Comment or Hollerith
    std::vector<std::uint8_t> continuation;  // 1 on continuation '&'s and the line break after a trailing one
    std::vector<std::uint8_t> statement_end;  // 1 on the line break after the last line of a statement
};

bool is_non_code(const ByteMasks& masks, std::size_t i) { return masks.classes[i] != ByteClass::Code; }

// Strings, Hollerith constants and comments, carried from line to line;
// preprocessor lines and their backslash continuations count as comments.
void mark_non_code(const Document& document, ByteMasks& masks) {
    RawScan scan;
    bool directive_continues = false;
    std::size_t offset = 0;
    for (const std::string_view line : LineList(document.lines)) {
        const bool carried = scan.quote != 0 || scan.hollerith_owed != 0;
        if (!carried && (directive_continues || is_preprocessor_line(line))) {
            directive_continues = continues_directive(line);
            std::fill_n(masks.classes.begin() + static_cast<std::ptrdiff_t>(offset), line.size(), ByteClass::Comment);
        } else {
            directive_continues = false;
            for (std::size_t i = 0; i < line.size(); ++i) {
                ByteClass byte_class = scan_byte(scan, line[i]);
                if (byte_class == ByteClass::HollerithOpen) {
                    const std::size_t digits = std::min<std::uint64_t>(scan.hollerith_digits, i);
                    std::fill_n(masks.classes.begin() + static_cast<std::ptrdiff_t>(offset + i - digits), digits,
                                ByteClass::Hollerith);
                    byte_class = ByteClass::Hollerith;
                }
                masks.classes[offset + i] = byte_class;
            }
            end_scan_line(scan);
        }
        offset += line.size() + 1;
    }
}

// Continuation '&'s: the last code byte of a line when it is '&' (with the
// line break after it), and the first code byte of the line after when it is '&'.
// The line break after a line that leaves no statement continued ends one;
// blank and comment lines inside a continued statement end nothing.
void mark_continuations(const Document& document, ByteMasks& masks) {
    bool continued = false;
    std::size_t offset = 0;
    for (const std::string_view line : LineList(document.lines)) {
        std::optional<std::size_t> first;
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (is_non_code(masks, offset + i) || is_blank(line[i])) continue;
            if (!first) first = i;
            last = i;
        }
        if (continued && first && line[*first] == '&') masks.continuation[offset + *first] = 1;
        if (last && line[*last] == '&') {
            masks.continuation[offset + *last] = 1;
            if (offset + line.size() < masks.continuation.size()) masks.continuation[offset + line.size()] = 1;
            continued = true;
        } else if (last) {
            continued = false;
        }
        const std::size_t line_break = offset + line.size();
        if (!continued && line_break < masks.statement_end.size()) masks.statement_end[line_break] = 1;
        offset += line.size() + 1;
    }
}

// One '(' not yet closed.
struct OpenParen {
    std::uint64_t position = 0;  // byte offset in the joined text
    bool call = false;           // the pair is a call, a subscript or an argument list
    bool condition = false;      // the pair lies in a condition or on the right of an assignment
    bool adjacent = false;       // the '(' follows the enclosing '(' with nothing significant between
    bool conditional = false;    // a '?' stands directly inside
};

struct ParenScan {
    std::string_view text;
    const ByteMasks& masks;
    std::vector<OpenParen> stack{};
    std::vector<std::uint8_t> removed{};  // per byte: to be deleted
    std::uint64_t significant_end = 0;  // one past the last significant byte seen; 0 before any
    std::uint64_t line_start = 0;  // where the current line starts, continuation lines not counted
    bool assignment = false;
    bool any_removed = false;
};

// Passed over when looking for the word before a '(' or the byte after a
// ')': blanks, form feeds, continuation marks and comments.
bool is_insignificant_filler(const ParenScan& scan, std::size_t i) {
    const char c = scan.text[i];
    return is_blank(c) || c == '\f' || scan.masks.continuation[i] != 0 ||
           scan.masks.classes[i] == ByteClass::Comment;
}

// The name written before the '(' at `position`, continuations and comments
// between them passed over.
std::optional<std::string_view> name_before(const ParenScan& scan, std::uint64_t position, std::uint64_t lower_bound) {
    std::uint64_t end = position;
    while (end > lower_bound && is_insignificant_filler(scan, end - 1)) --end;
    return trailing_identifier(scan.text, end, lower_bound);
}

bool is_condition_word(std::string_view word) {
    return equals_folded(word, "if") || equals_folded(word, "elseif") || equals_folded(word, "while");
}

// An IF after END opens no condition: `end if (...)` does not compile, and
// taking its parentheses for a condition would strip them only once the
// END IF is written apart, so a second run would change the first's output.
bool opens_condition(const ParenScan& scan, std::string_view word) {
    if (!is_condition_word(word)) return false;
    const auto start = static_cast<std::uint64_t>(word.data() - scan.text.data());
    const std::optional<std::string_view> before = name_before(scan, start, scan.line_start);
    return !(before && equals_folded(*before, "end"));
}

void open_paren(ParenScan& scan, std::uint64_t position) {
    const std::optional<std::string_view> word = name_before(scan, position, 0);
    const std::optional<std::string_view> statement_word = name_before(scan, position, scan.line_start);
    const OpenParen* enclosing = scan.stack.empty() ? nullptr : &scan.stack.back();
    OpenParen entry;
    entry.position = position;
    // Parentheses after a name call, subscript or pass arguments, whatever the
    // name: around a whole argument they pass a value, not the variable.
    entry.call = (word && !is_condition_word(*word)) || (enclosing != nullptr && enclosing->call);
    entry.condition = (enclosing != nullptr && enclosing->condition) ||
                      (statement_word && opens_condition(scan, *statement_word)) || scan.assignment;
    entry.adjacent = enclosing != nullptr && scan.significant_end == enclosing->position + 1;
    scan.stack.push_back(entry);
}

// The first byte after `position` that is not filler is ')'.
bool closes_again_after(const ParenScan& scan, std::uint64_t position) {
    for (std::size_t i = position + 1; i < scan.text.size(); ++i) {
        if (is_insignificant_filler(scan, i)) continue;
        return scan.text[i] == ')' && !is_non_code(scan.masks, i);
    }
    return false;
}

void close_paren(ParenScan& scan, std::uint64_t position) {
    if (scan.stack.empty()) return;
    const OpenParen inner = scan.stack.back();
    scan.stack.pop_back();
    if (scan.stack.empty()) return;
    const OpenParen& enclosing = scan.stack.back();
    if (!enclosing.condition || !inner.adjacent || inner.conditional || enclosing.call) return;
    if (!closes_again_after(scan, position)) return;
    scan.removed[inner.position] = 1;
    scan.removed[position] = 1;
    scan.any_removed = true;
}

// '=' of an assignment, not of /=, <=, ==, >= or =>.
bool is_assignment_equals(std::string_view text, std::size_t i) {
    if (i > 0) {
        const char before = text[i - 1];
        if (before == '/' || before == '<' || before == '=' || before == '>') return false;
    }
    if (i + 1 < text.size()) {
        const char after = text[i + 1];
        if (after == '=' || after == '>') return false;
    }
    return true;
}

void scan_parens(ParenScan& scan) {
    const std::string_view text = scan.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_non_code(scan.masks, i) || scan.masks.continuation[i] != 0) continue;
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\f' || c == '\r') continue;
        if (c == '\n') {
            scan.assignment = false;
            scan.line_start = i + 1;
            // Text that does not compile may leave brackets open at the end
            // of a statement; they never pair with those of the next one.
            if (scan.masks.statement_end[i] != 0) scan.stack.clear();
            continue;
        }
        switch (c) {
            case '(':
                open_paren(scan, i);
                break;
            case ')':
                close_paren(scan, i);
                break;
            case '=':
                if (is_assignment_equals(text, i)) scan.assignment = true;
                break;
            case '?':
                if (!scan.stack.empty()) scan.stack.back().conditional = true;
                break;
            case ';':
                // A statement separator: the next statement starts afresh.
                scan.stack.clear();
                scan.assignment = false;
                break;
            default:
                break;
        }
        scan.significant_end = i + 1;
    }
}

// ---- Declarations without "::" ----

bool is_canonicalize_mode(FormatMode mode) {
    switch (mode) {
        case FormatMode::CanonicalizeOnly:
        case FormatMode::CanonicalizeAndIndent:
            return true;
        case FormatMode::IndentOnly:
        case FormatMode::NormalizeOnly:
        case FormatMode::Full:
            return false;
    }
    return false;
}

// Where a byte of a statement's joined text stands in the Document.
struct LinePosition {
    std::uint64_t line = 0;
    std::uint64_t column = 0;  // byte column in the line
};

std::optional<LinePosition> locate_joined(const SyntaxView& syntax, const LogicalStatement& statement,
                                          std::uint64_t joined) {
    for (const StatementPiece& piece : statement.pieces) {
        if (joined < piece.joined_start || joined >= piece.joined_end) continue;
        if (piece.line_index >= syntax.lines.size()) return std::nullopt;
        const std::uint64_t source = piece.source_start + (joined - piece.joined_start);
        return LinePosition{piece.line_index, source - syntax.lines[piece.line_index].line_start};
    }
    return std::nullopt;
}

// A '/' at bracket depth 0 from `start` on: an old-style initialiser (x /5/).
bool has_slash_initialiser(std::span<const LineToken> tokens, std::size_t start) {
    for (std::size_t i = start; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        if (token.depth == 0 && token.kind == TokenKind::Operator && token.text.find('/') != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

struct DeclarationEdit {
    std::uint64_t line = 0;
    std::uint64_t start = 0;  // byte column
    std::uint64_t end = 0;    // byte column, exclusive
    std::string_view text;    // ":: " or " :: "
};

constexpr std::string_view kShortInsertion = ":: ";
constexpr std::string_view kLongReplacement = " :: ";

// The edit that gives one segment its "::", when it needs one.
std::optional<DeclarationEdit> declaration_edit(const Document& document, const SyntaxView& syntax,
                                                const LogicalStatement& statement, const StatementSegment& segment,
                                                bool canonicalize) {
    TokenizerState state;
    const std::vector<LineToken> tokens = tokenize_line(segment.text, state);
    const DeclarationShape shape = find_declaration_double_colon(tokens);
    if (shape.kind != DeclarationShapeKind::NoDoubleColon || shape.index >= tokens.size()) return std::nullopt;
    // "::" before an old-style initialiser would not compile; the slashes of
    // SAVE /blk/ and BIND(C) /blk/ enclose common block names, which take it.
    if (!slashes_enclose_names(tokens) && has_slash_initialiser(tokens, shape.index)) return std::nullopt;
    const std::optional<LinePosition> entity = locate_joined(syntax, statement, segment.offset + tokens[shape.index].start);
    if (!entity || entity->line >= document.lines.size()) return std::nullopt;
    const std::string_view line = document.lines[entity->line];
    if (entity->column > line.size()) return std::nullopt;

    const DeclarationEdit insertion{entity->line, entity->column, entity->column, kShortInsertion};
    if (canonicalize || shape.index == 0) return insertion;
    const LineToken& before = tokens[shape.index - 1];
    if (before.end == 0) return insertion;
    const std::optional<LinePosition> last = locate_joined(syntax, statement, segment.offset + before.end - 1);
    if (!last || last->line != entity->line || last->column + 1 > entity->column) return insertion;
    for (std::uint64_t i = last->column + 1; i < entity->column; ++i) {
        if (!is_blank_or_tab(line[i])) return insertion;
    }
    return DeclarationEdit{entity->line, last->column + 1, entity->column, kLongReplacement};
}

// ---- Terminal RETURN ----

// The line's code (before its comment, scanned afresh) without blanks at either end.
struct LineCode {
    std::string_view code;
    bool has_comment = false;
};

LineCode line_code(std::string_view line) {
    TokenizerState state;
    const std::optional<std::uint64_t> comment = find_comment_start(state, line);
    const std::string_view code = comment ? line.substr(0, *comment) : line;
    return LineCode{trim_line_whitespace(code), comment.has_value()};
}

bool is_return_word(std::string_view text) { return equals_folded(text, "return"); }

// The line is a statement of its own (no continuation reaches it or goes on from it).
bool is_one_line_statement(const SyntaxView& syntax, std::uint64_t line) {
    if (line >= syntax.statement_of_line.size()) return false;
    const LogicalStatement& statement = syntax.statements[syntax.statement_of_line[line]];
    return statement.first_line == line && statement.end_line == line + 1;
}

// The index of the statement that closes the scope with a unit END; none otherwise.
std::optional<std::size_t> closing_unit_end(const SyntaxView& syntax, const Scope& scope) {
    if (scope.end_line == 0 || scope.end_line > syntax.statement_of_line.size()) return std::nullopt;
    const std::size_t index = syntax.statement_of_line[scope.end_line - 1];
    if (syntax.statements[index].end_line != scope.end_line) return std::nullopt;
    for (const StatementClass& statement_class : syntax.classes[index]) {
        if (statement_class.category == StatementCategory::UnitEnd) return index;
    }
    return std::nullopt;
}

// The last statement before `end_index` with a segment that holds more than blanks, and that segment.
std::optional<std::pair<std::size_t, std::string_view>> last_code_segment(const SyntaxView& syntax,
                                                                          std::size_t end_index) {
    for (std::size_t index = end_index; index-- > 0;) {
        const OneInPlace<StatementSegment>& segments = syntax.statements[index].segments;
        for (std::size_t k = segments.size(); k-- > 0;) {
            const std::string_view text = trim_line_whitespace(segments[k].text);
            if (!text.empty()) return std::make_pair(index, text);
        }
    }
    return std::nullopt;
}

void collect_terminal_returns(const Document& document, const SyntaxView& syntax, const Scope& scope,
                              std::vector<std::uint64_t>& removal) {
    if (scope.kind != ScopeKind::Procedure || scope.end_line <= scope.first_line + 1) return;
    const std::optional<std::size_t> end_index = closing_unit_end(syntax, scope);
    if (!end_index) return;
    const std::uint64_t end_first_line = syntax.statements[*end_index].first_line;
    const auto candidate = last_code_segment(syntax, *end_index);
    if (!candidate || !is_return_word(candidate->second)) return;
    const LogicalStatement& statement = syntax.statements[candidate->first];
    const std::uint64_t line = statement.first_line;
    if (statement.end_line != line + 1 || line <= scope.first_line || line >= document.lines.size() ||
        line >= end_first_line) {
        return;
    }
    const LineCode code = line_code(document.lines[line]);
    if (!is_return_word(code.code) || code.has_comment) return;
    removal.push_back(line);
    for (std::uint64_t before = line; before-- > scope.first_line + 1;) {
        // A "!$" line is code to an OpenMP compiler: a RETURN above it is not terminal there.
        if (before < syntax.lines.size() && syntax.lines[before].conditional) return;
        const LineCode earlier = line_code(document.lines[before]);
        if (earlier.code.empty()) continue;
        if (earlier.has_comment || !is_return_word(earlier.code) || !is_one_line_statement(syntax, before)) return;
        removal.push_back(before);
    }
}

}  // namespace

// ---- Public passes ----

std::string join_lines_bytes(LineList lines) {
    std::string joined;
    std::size_t size = 0;
    for (const std::string_view line : lines) size += line.size() + 1;
    joined.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined += lines[i];
    }
    return joined;
}

std::optional<std::string_view> trailing_identifier(std::string_view text, std::uint64_t position,
                                                    std::uint64_t lower_bound) {
    std::uint64_t end = std::min<std::uint64_t>(position, text.size());
    while (end > lower_bound && is_blank(text[end - 1])) --end;
    std::uint64_t start = end;
    while (start > lower_bound && is_name_byte(text[start - 1])) --start;
    if (start == end) return std::nullopt;
    return text.substr(start, end - start);
}

PassOutcome rejoin_split_names(Document& document) {
    std::vector<std::uint64_t> removed;
    bool directive_continues = false;
    std::size_t i = 0;
    while (i < document.lines.size()) {
        const std::string_view line = document.lines[i];
        if (directive_continues || is_preprocessor_line(line)) {
            directive_continues = continues_directive(line);
            ++i;
            continue;
        }
        if (line.empty()) {
            ++i;
            continue;
        }
        i = join_split_name_at(document, i, removed);
    }
    if (removed.empty()) return PassOutcome::Unchanged;
    remove_document_lines(document, removed);
    return PassOutcome::LinesAddedOrRemoved;
}

bool may_rejoin_split_names(LineList lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](std::string_view line) { return split_name_ampersand(line).has_value(); });
}

PassOutcome remove_redundant_parens(Document& document) {
    const std::string text = join_lines_bytes(document.lines);
    ByteMasks masks{std::vector<ByteClass>(text.size(), ByteClass::Code), std::vector<std::uint8_t>(text.size(), 0),
                    std::vector<std::uint8_t>(text.size(), 0)};
    mark_non_code(document, masks);
    mark_continuations(document, masks);
    ParenScan scan{text, masks};
    scan.removed.assign(text.size(), 0);
    scan_parens(scan);
    if (!scan.any_removed) return PassOutcome::Unchanged;

    std::size_t offset = 0;
    for (DocumentLine& line : document.lines) {
        const std::size_t size = line.size();
        const auto first = scan.removed.begin() + static_cast<std::ptrdiff_t>(offset);
        if (std::find(first, first + static_cast<std::ptrdiff_t>(size), 1) != first + static_cast<std::ptrdiff_t>(size)) {
            std::string rebuilt;
            rebuilt.reserve(size);
            for (std::size_t k = 0; k < size; ++k) {
                if (scan.removed[offset + k] == 0) rebuilt.push_back(line[k]);
            }
            line = rebuilt;
        }
        offset += size + 1;
    }
    return PassOutcome::LinesEdited;
}

PassOutcome modernize_declarations(Document& document, const SyntaxView& syntax, const Settings& settings) {
    if (!settings.modernize_decls) return PassOutcome::Unchanged;
    const bool canonicalize = is_canonicalize_mode(settings.mode);
    std::vector<DeclarationEdit> edits;
    for (const LogicalStatement& statement : syntax.statements) {
        for (const StatementSegment& segment : statement.segments) {
            if (segment.directive) continue;
            if (auto edit = declaration_edit(document, syntax, statement, segment, canonicalize)) edits.push_back(*edit);
        }
    }
    if (edits.empty()) return PassOutcome::Unchanged;
    // From the end of each line, so no edit moves one still to come.
    std::sort(edits.begin(), edits.end(), [](const DeclarationEdit& a, const DeclarationEdit& b) {
        return a.line != b.line ? a.line > b.line : a.start > b.start;
    });
    for (const DeclarationEdit& edit : edits) {
        std::string line(document.lines[edit.line]);
        line.replace(edit.start, edit.end - edit.start, edit.text);
        document.lines[edit.line] = line;
    }
    return PassOutcome::LinesEdited;
}

std::vector<std::uint64_t> terminal_return_lines(const Document& document, const SyntaxView& syntax,
                                                 const ScopeTree& scopes) {
    std::vector<std::uint64_t> removal;
    for (const Scope& scope : scopes.scopes) collect_terminal_returns(document, syntax, scope, removal);
    std::sort(removal.begin(), removal.end());
    removal.erase(std::unique(removal.begin(), removal.end()), removal.end());
    return removal;
}

bool may_hold_terminal_return(LineList lines) {
    // The letters of RETURN are no whitespace, so trimming the end never
    // shortens a line that begins with it: only the start is skipped, and
    // a first byte other than R settles the line.
    return std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
        std::size_t start = past_blanks_and_tabs(line, 0);
        while (start < line.size() && is_line_whitespace(line[start])) ++start;
        return start < line.size() && ascii_lower(line[start]) == 'r' &&
               starts_with_folded(line.substr(start), "return");
    });
}

PassOutcome remove_terminal_return(Document& document, const SyntaxView& syntax, const ScopeTree& scopes) {
    const std::vector<std::uint64_t> removal = terminal_return_lines(document, syntax, scopes);
    if (removal.empty()) return PassOutcome::Unchanged;
    remove_document_lines(document, removal);
    return PassOutcome::LinesAddedOrRemoved;
}

}  // namespace kelvarine

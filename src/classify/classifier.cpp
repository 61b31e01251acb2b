// The statement classifier of recognizers.hpp: label, construct name, words, then the fixed
// order of tests (digit start, assignment, procedure opener, first-word table).
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/ascii.hpp"
#include "classify/classifier.hpp"
#include "classify/recognizers.hpp"

namespace kelvarine {
namespace {

constexpr bool strictly_sorted(const auto& table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (!(table[i - 1].word < table[i].word)) return false;
    }
    return true;
}

// Where the entries of a table that begin with each letter lie: those
// that begin with letter k (0 for 'a') are [start[k], start[k + 1]).
using LetterStarts = std::array<std::uint8_t, 27>;

// The table's entries, strictly sorted, all begin with a lower-case letter.
template <class Entry, std::size_t N>
constexpr bool begins_with_letters(const std::array<Entry, N>& table) {
    static_assert(N < 256, "a letter's start is kept in one byte");
    for (const Entry& entry : table) {
        if (entry.word.empty() || entry.word[0] < 'a' || entry.word[0] > 'z') return false;
    }
    return true;
}

template <class Entry, std::size_t N>
constexpr LetterStarts letter_starts(const std::array<Entry, N>& table) {
    LetterStarts starts{};
    std::size_t at = 0;
    for (std::size_t letter = 0; letter <= 26; ++letter) {
        while (at < N && (letter == 26 || table[at].word[0] < static_cast<char>('a' + letter))) ++at;
        starts[letter] = static_cast<std::uint8_t>(at);
    }
    return starts;
}

// The entry that equals the (lower-case) word, or none: only the few
// entries of its first letter are compared with it, each a length apart at
// once.
template <class Entry, std::size_t N>
const Entry* find_word(const std::array<Entry, N>& table, const LetterStarts& starts, std::string_view word) {
    if (word.empty() || word[0] < 'a' || word[0] > 'z') return nullptr;
    const auto letter = static_cast<std::size_t>(word[0] - 'a');
    for (std::size_t i = starts[letter]; i < starts[letter + 1]; ++i) {
        if (table[i].word == word) return &table[i];
    }
    return nullptr;
}

// The first words that decide a statement; the conditions that some of them carry are in
// `classify_first_word`.
enum class FirstWord : std::uint8_t {
    Abstract, Associate, Block, Case, Change, Class, Contains, Continue, Critical, Do, Else,
    ElseIf, ElseWhere, End, EndAssociate, EndBlock, EndCritical, EndDo, EndEnum, EndForall,
    EndIf, EndMap, EndSelect, EndStructure, EndTeam, EndUnion, EndUnit, EndWhere, Entry, Enum,
    Enumeration, Forall, Function, If, Include, Interface, Map, Module, Procedure, Program, Rank,
    Select, Structure, Submodule, Subroutine, Type, Union, Where,
};

struct FirstWordEntry {
    std::string_view word;
    FirstWord first;
};

constexpr auto first_words = std::to_array<FirstWordEntry>({
    {"abstract", FirstWord::Abstract},
    {"associate", FirstWord::Associate},
    {"block", FirstWord::Block},
    {"case", FirstWord::Case},
    {"change", FirstWord::Change},
    {"class", FirstWord::Class},
    {"contains", FirstWord::Contains},
    {"continue", FirstWord::Continue},
    {"critical", FirstWord::Critical},
    {"do", FirstWord::Do},
    {"else", FirstWord::Else},
    {"elseif", FirstWord::ElseIf},
    {"elsewhere", FirstWord::ElseWhere},
    {"end", FirstWord::End},
    {"endassociate", FirstWord::EndAssociate},
    {"endblock", FirstWord::EndBlock},
    {"endblockdata", FirstWord::EndUnit},
    {"endcritical", FirstWord::EndCritical},
    {"enddo", FirstWord::EndDo},
    {"endenum", FirstWord::EndEnum},
    {"endforall", FirstWord::EndForall},
    {"endfunction", FirstWord::EndUnit},
    {"endif", FirstWord::EndIf},
    {"endinterface", FirstWord::EndUnit},
    {"endmap", FirstWord::EndMap},
    {"endmodule", FirstWord::EndUnit},
    {"endprocedure", FirstWord::EndUnit},
    {"endprogram", FirstWord::EndUnit},
    {"endselect", FirstWord::EndSelect},
    {"endstructure", FirstWord::EndStructure},
    {"endsubmodule", FirstWord::EndUnit},
    {"endsubroutine", FirstWord::EndUnit},
    {"endteam", FirstWord::EndTeam},
    {"endtype", FirstWord::EndUnit},
    {"endunion", FirstWord::EndUnion},
    {"endwhere", FirstWord::EndWhere},
    {"entry", FirstWord::Entry},
    {"enum", FirstWord::Enum},
    {"enumeration", FirstWord::Enumeration},
    {"forall", FirstWord::Forall},
    {"function", FirstWord::Function},
    {"if", FirstWord::If},
    {"include", FirstWord::Include},
    {"interface", FirstWord::Interface},
    {"map", FirstWord::Map},
    {"module", FirstWord::Module},
    {"procedure", FirstWord::Procedure},
    {"program", FirstWord::Program},
    {"rank", FirstWord::Rank},
    {"select", FirstWord::Select},
    {"selectcase", FirstWord::Select},
    {"selectrank", FirstWord::Select},
    {"selecttype", FirstWord::Select},
    {"structure", FirstWord::Structure},
    {"submodule", FirstWord::Submodule},
    {"subroutine", FirstWord::Subroutine},
    {"type", FirstWord::Type},
    {"union", FirstWord::Union},
    {"where", FirstWord::Where},
});
static_assert(strictly_sorted(first_words), "first words must be sorted and distinct");
static_assert(begins_with_letters(first_words));
constexpr LetterStarts first_word_starts = letter_starts(first_words);

// The word after END that names a construct (or FILE, or PROCEDURE).
enum class EndWord : std::uint8_t {
    Associate, Block, Critical, Do, Enum, Enumeration, File, Forall, If, Map, Procedure, Select,
    Structure, Team, Union, Where,
};

struct EndWordEntry {
    std::string_view word;
    EndWord end;
};

constexpr auto end_words = std::to_array<EndWordEntry>({
    {"associate", EndWord::Associate},
    {"block", EndWord::Block},
    {"critical", EndWord::Critical},
    {"do", EndWord::Do},
    {"enum", EndWord::Enum},
    {"enumeration", EndWord::Enumeration},
    {"file", EndWord::File},
    {"forall", EndWord::Forall},
    {"if", EndWord::If},
    {"map", EndWord::Map},
    {"procedure", EndWord::Procedure},
    {"select", EndWord::Select},
    {"structure", EndWord::Structure},
    {"team", EndWord::Team},
    {"union", EndWord::Union},
    {"where", EndWord::Where},
});
static_assert(strictly_sorted(end_words), "END words must be sorted and distinct");
static_assert(begins_with_letters(end_words));
constexpr LetterStarts end_word_starts = letter_starts(end_words);

constexpr StatementCategory opener = StatementCategory::UnitOpener;
constexpr StatementCategory construct = StatementCategory::ConstructStatement;
constexpr StatementCategory unit_end = StatementCategory::UnitEnd;
constexpr StatementCategory other = StatementCategory::Other;

struct Decision {
    StatementKind kind = StatementKind::Other;
    StatementCategory category = other;
};

// A decimal number of digits only that fits in 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// A statement label: digits followed by a blank byte or `&`, fitting in 32 bits. On success
// `rest` becomes what follows, blank bytes skipped.
std::optional<std::uint32_t> take_label(std::string_view trimmed, std::string_view& rest) {
    std::size_t end = 0;
    while (end < trimmed.size() && is_ascii_digit(trimmed[end])) ++end;
    if (end == 0 || end == trimmed.size()) return std::nullopt;
    if (!is_line_whitespace(trimmed[end]) && trimmed[end] != '&') return std::nullopt;
    const std::optional<std::uint32_t> label = parse_u32(trimmed.substr(0, end));
    if (!label) return std::nullopt;
    std::size_t start = end;
    while (start < trimmed.size() && is_line_whitespace(trimmed[start])) ++start;
    rest = trimmed.substr(start);
    return label;
}

// A construct name: a name before the first `:` (not "::"). On success `rest` becomes the text
// after the `:`, trimmed.
std::optional<std::string> take_construct_name(std::string_view& rest) {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (colon + 1 < rest.size() && rest[colon + 1] == ':') return std::nullopt;
    std::string_view name = rest.substr(0, colon);
    while (!name.empty() && is_line_whitespace(name.back())) name.remove_suffix(1);
    if (name.empty() || !is_ascii_letter(name[0])) return std::nullopt;
    for (char c : name) {
        if (!is_name_byte(c)) return std::nullopt;
    }
    rest = trim_line_whitespace(rest.substr(colon + 1));
    return std::string(name);
}

// What the tests read of a statement's words (scanner tokens that start with a letter or `_`):
// the first three lower-cased, and whether SUBROUTINE or FUNCTION is among all of them. The
// scanner cuts the same tokens whatever the case of the letters, so the words are taken from the
// text as written and lower-cased into small buffers instead of lower-casing a copy of it.
constexpr std::size_t kept_words = 3;
// Longer than every keyword compared against a word; a longer word is kept cut to this length,
// which still equals no keyword.
constexpr std::size_t word_buffer_size = 16;

struct WordBuffer {
    std::array<std::array<char, word_buffer_size>, kept_words> bytes{};
};

struct StatementWords {
    std::array<std::string_view, kept_words> first{};    // views into a WordBuffer
    std::array<std::string_view, kept_words> written{};  // the same words as written, views into the text
    std::size_t count = 0;                               // words kept, at most kept_words
    bool has_procedure_word = false;                     // SUBROUTINE or FUNCTION is a word
    // The table entry of the first word; none when it has none, and then
    // `count` is 1 when the statement holds no SUBROUTINE or FUNCTION word
    // (the classifier reads no later word of such a statement).
    const FirstWordEntry* entry = nullptr;

    std::span<const std::string_view> words() const { return {first.data(), count}; }
    // The word at `index` (below kept_words) as written, what `word_at`
    // finds: a statement of a table word keeps every word up to kept_words.
    std::optional<std::string> written_word(std::size_t index) const {
        if (index >= count) return std::nullopt;
        return std::string(written[index]);
    }
};

StatementWords statement_word_summary(std::string_view rest, WordBuffer& buffer) {
    StatementWords summary;
    Scanner scanner = statement_scanner(rest);
    while (const std::optional<ScannerToken> token = next_word_token(scanner)) {
        const std::string_view text = token->text;
        if (equals_folded(text, "subroutine") || equals_folded(text, "function")) summary.has_procedure_word = true;
        if (summary.count == kept_words) {
            if (summary.has_procedure_word) break;
            continue;
        }
        std::array<char, word_buffer_size>& bytes = buffer.bytes[summary.count];
        const std::size_t length = std::min(text.size(), word_buffer_size);
        for (std::size_t i = 0; i < length; ++i) bytes[i] = ascii_lower(text[i]);
        summary.first[summary.count] = std::string_view(bytes.data(), length);
        summary.written[summary.count] = text;
        ++summary.count;
        if (summary.count == 1) {
            // Past a first word that decides nothing, only a procedure word
            // would be read (an opener after a prefix): where the text can
            // hold none, the later words change nothing.
            summary.entry = find_word(first_words, first_word_starts, summary.first[0]);
            if (summary.entry == nullptr && summary.first[0] != "su" && !may_hold_procedure_word(rest)) break;
        }
        if (summary.count == kept_words) {
            // Past the kept words a procedure word is all that is looked
            // for: the walk ends at the first, or where the bytes after
            // them hold none (searched once, so that long statements stay
            // linear; a word equal to SUBROUTINE or FUNCTION lies in them).
            if (summary.has_procedure_word) break;
            if (!may_hold_procedure_word(rest.substr(scanner.position, scanner.end - scanner.position))) break;
        }
    }
    return summary;
}

// The SUBROUTINE or FUNCTION keyword that begins the text when a word directly follows it: what
// `find_procedure_keyword` finds first then, taken from the words read without scanning the
// whole text again; none otherwise.
std::optional<ProcedureKeyword> leading_procedure_keyword(std::string_view rest, const StatementWords& summary) {
    if (summary.count < 2 || summary.written[0].data() != rest.data()) return std::nullopt;
    const std::string_view first = summary.first[0];
    if (first != "subroutine" && first != "function") return std::nullopt;
    // Only blanks between the two words: the token after the keyword is the second word.
    const std::size_t first_end = summary.written[0].size();
    const auto second_start = static_cast<std::size_t>(summary.written[1].data() - rest.data());
    if (!is_all_line_whitespace(rest.substr(first_end, second_start - first_end))) return std::nullopt;
    return ProcedureKeyword{0, first == "subroutine" ? StatementKind::Subroutine : StatementKind::Function};
}

// A SUBROUTINE or FUNCTION keyword after a prefix that is not blank, and whether that prefix has
// a comma outside brackets.
struct PrefixedKeyword {
    StatementKind kind = StatementKind::Other;
    bool comma_in_prefix = false;
    std::uint64_t position = 0;  // byte offset of the keyword in the text
};

std::optional<PrefixedKeyword> prefixed_procedure_keyword(std::string_view rest,
                                                          const std::optional<ProcedureKeyword>& keyword) {
    if (!keyword || keyword->position == 0) return std::nullopt;
    const std::string_view prefix = rest.substr(0, keyword->position);
    if (is_all_line_whitespace(prefix)) return std::nullopt;
    return PrefixedKeyword{keyword->kind, bracket_depth(prefix).comma_at_depth_zero, keyword->position};
}

// DO loops with a loop control (DO I = 1, N, DO 10 ..., DO WHILE, a lone DO) are never probed
// for an assignment; DO = 1 and DO(3) = 1 are.
bool is_exempt_do(std::string_view rest) {
    if (!starts_with_folded(rest, "do")) return false;
    if (rest.size() > 2 && (is_ascii_letter(rest[2]) || rest[2] == '_')) return false;
    std::size_t i = 2;
    while (i < rest.size() && is_line_whitespace(rest[i])) ++i;
    return i == rest.size() || (rest[i] != '=' && rest[i] != '(');
}

// A procedure opener, and whether the prefixed keyword found it (so that its name is the token
// after that keyword).
struct ProcedureOpener {
    StatementKind kind = StatementKind::Other;
    bool from_keyword = false;
};

// A procedure opener found from the words, or none. `keyword` is the prefixed procedure keyword
// of the rest, looked for once by the caller when SUBROUTINE or FUNCTION is a word.
std::optional<ProcedureOpener> procedure_opener(const StatementWords& summary,
                                                const std::optional<PrefixedKeyword>& keyword) {
    const std::span<const std::string_view> words = summary.words();
    const std::size_t n = words.size();
    if (n == 0) return std::nullopt;
    if (words[0] == "su" && n > 1 && words[1] == "broutine") return ProcedureOpener{StatementKind::Subroutine};
    if (words[0] == "module" && n > 1 && words[1] == "function") return ProcedureOpener{StatementKind::Function};
    if (words[0] == "module" && n > 1 && words[1] == "subroutine") return ProcedureOpener{StatementKind::Subroutine};
    if (words[0] == "end") return std::nullopt;
    if (!summary.has_procedure_word) return std::nullopt;
    if (!keyword || keyword->comma_in_prefix) return std::nullopt;
    return ProcedureOpener{keyword->kind, true};
}

// The token after the procedure keyword at `position`: what `procedure_name` finds for the same
// keyword, without tokenising the whole text again.
std::optional<std::string> name_after_keyword(std::string_view text, std::uint64_t position) {
    Scanner scanner = statement_scanner(text);
    scanner.position = position;
    if (!next_token(scanner)) return std::nullopt;
    const std::optional<ScannerToken> name = next_token(scanner);
    if (!name) return std::nullopt;
    return std::string(name->text);
}

bool second_word_is(std::span<const std::string_view> words, std::string_view word) {
    return words.size() >= 2 && words[1] == word;
}

Decision classify_first_word(FirstWord first, std::string_view rest, std::span<const std::string_view> words) {
    using K = StatementKind;
    switch (first) {
        case FirstWord::Abstract:
            return second_word_is(words, "interface") ? Decision{K::AbstractInterface, opener} : Decision{};
        case FirstWord::Associate: return {K::Associate, construct};
        case FirstWord::Block:
            return second_word_is(words, "data") ? Decision{K::BlockData, opener} : Decision{K::Block, construct};
        case FirstWord::Case: return {K::Case, construct};
        case FirstWord::Change:
            return second_word_is(words, "team") ? Decision{K::ChangeTeam, construct} : Decision{};
        case FirstWord::Class:
            return (second_word_is(words, "is") || second_word_is(words, "default")) ? Decision{K::Case, construct}
                                                                                     : Decision{};
        case FirstWord::Contains: return {K::Contains, other};
        case FirstWord::Continue: return {K::Continue, other};
        case FirstWord::Critical: return {K::Critical, construct};
        case FirstWord::Do: return {K::Do, construct};
        case FirstWord::Else:
            if (second_word_is(words, "where")) return {K::ElseWhere, construct};
            if (second_word_is(words, "if")) return {K::ElseIf, construct};
            return {K::Else, construct};
        case FirstWord::ElseIf: return {K::ElseIf, construct};
        case FirstWord::ElseWhere: return {K::ElseWhere, construct};
        case FirstWord::End: {
            const EndClass end = classify_end_words(words);
            return {end.kind, end.category};
        }
        case FirstWord::EndAssociate: return {K::EndAssociate, other};
        case FirstWord::EndBlock: return {K::EndBlock, other};
        case FirstWord::EndCritical: return {K::EndCritical, other};
        case FirstWord::EndDo: return {K::EndDo, other};
        case FirstWord::EndEnum: return {K::EndEnum, other};
        case FirstWord::EndForall: return {K::EndForall, other};
        case FirstWord::EndIf: return {K::EndIf, other};
        case FirstWord::EndMap: return {K::EndMap, other};
        case FirstWord::EndSelect: return {K::EndSelect, other};
        case FirstWord::EndStructure: return {K::EndStructure, other};
        case FirstWord::EndTeam: return {K::EndTeam, other};
        case FirstWord::EndUnion: return {K::EndUnion, other};
        case FirstWord::EndUnit: return {K::Other, unit_end};
        case FirstWord::EndWhere: return {K::EndWhere, other};
        case FirstWord::Entry: return {K::Entry, construct};
        case FirstWord::Enum: return {K::Enum, opener};
        case FirstWord::Enumeration:
            return second_word_is(words, "type") ? Decision{K::Enum, opener} : Decision{};
        case FirstWord::Forall:
            return is_one_line_construct(rest, 6) ? Decision{K::Other, construct} : Decision{K::Forall, construct};
        case FirstWord::Function: return {K::Function, opener};
        case FirstWord::If: return is_if_then(rest) ? Decision{K::IfThen, construct} : Decision{};
        case FirstWord::Include: return {K::Include, other};
        case FirstWord::Interface: return {K::Interface, opener};
        case FirstWord::Map: return {K::Map, opener};
        case FirstWord::Module:
            if (words.size() < 2) return {};
            return words[1] == "procedure" ? Decision{K::ModuleProcedure, opener} : Decision{K::Module, opener};
        case FirstWord::Procedure:
            return is_module_procedure_stmt(rest) ? Decision{K::ModuleProcedure, opener} : Decision{};
        case FirstWord::Program: return {K::Program, opener};
        case FirstWord::Rank: return {K::Case, construct};
        case FirstWord::Select: return {K::Select, construct};
        case FirstWord::Structure: return {K::Structure, opener};
        case FirstWord::Submodule: return {K::Submodule, opener};
        case FirstWord::Subroutine: return {K::Subroutine, opener};
        case FirstWord::Type:
            if (is_type_definition(rest)) return {K::TypeDefinition, opener};
            return (second_word_is(words, "is") || second_word_is(words, "default")) ? Decision{K::Case, construct}
                                                                                     : Decision{};
        case FirstWord::Union: return {K::Union, opener};
        case FirstWord::Where:
            return is_one_line_construct(rest, 5) ? Decision{K::Other, construct} : Decision{K::Where, construct};
    }
    return {};
}

std::uint8_t end_procedure_kind(std::span<const std::string_view> words) {
    if (words.empty()) return no_procedure_kind;
    if (words[0] == "endsubroutine" || (words[0] == "end" && second_word_is(words, "subroutine"))) {
        return static_cast<std::uint8_t>(StatementKind::Subroutine);
    }
    if (words[0] == "endfunction" || (words[0] == "end" && second_word_is(words, "function"))) {
        return static_cast<std::uint8_t>(StatementKind::Function);
    }
    return no_procedure_kind;
}

std::optional<std::uint32_t> do_target_label(std::string_view rest) {
    Scanner scanner = statement_scanner(rest);
    if (!next_token(scanner)) return std::nullopt;
    const std::optional<ScannerToken> second = next_token(scanner);
    if (!second) return std::nullopt;
    return parse_u32(second->text);
}

// The word at `index` of the statement (as `statement_words` counts them), copied.
std::optional<std::string> word_at(std::string_view text, std::size_t index) {
    const std::optional<std::string_view> word = statement_word_at(text, index);
    if (!word) return std::nullopt;
    return std::string(*word);
}

// The name after `keyword`, what find_procedure_keyword gives for `text`.
std::optional<std::string> procedure_name(std::string_view text, const std::optional<ProcedureKeyword>& keyword) {
    if (!keyword) return std::nullopt;
    // The scanner keeps no state beyond its position: started at the keyword
    // it gives the keyword and then the token the whole scan gives after it.
    Scanner scanner = statement_scanner(text);
    scanner.position = keyword->position;
    const std::optional<ScannerToken> keyword_token = next_token(scanner);
    if (!keyword_token || keyword_token->start != keyword->position) return std::nullopt;
    const std::optional<ScannerToken> name = next_token(scanner);
    if (!name) return std::nullopt;
    return std::string(name->text);
}

}  // namespace

EndClass classify_end_words(std::span<const std::string_view> words) {
    using K = StatementKind;
    const EndClass unit{K::Other, unit_end};
    if (words.size() < 2) return unit;
    const EndWordEntry* entry = find_word(end_words, end_word_starts, words[1]);
    if (entry == nullptr) return unit;
    const bool has_third = words.size() >= 3;
    switch (entry->end) {
        case EndWord::Associate: return {K::EndAssociate, other};
        case EndWord::Block:
            return (has_third && words[2] == "data") ? unit : EndClass{K::EndBlock, other};
        case EndWord::Critical: return {K::EndCritical, other};
        case EndWord::Do: return {K::EndDo, other};
        case EndWord::Enum: return {K::EndEnum, other};
        case EndWord::Enumeration:
            return (has_third && words[2] == "type") ? EndClass{K::EndEnum, other} : unit;
        case EndWord::File: return {K::Other, other};
        case EndWord::Forall: return {K::EndForall, other};
        case EndWord::If: return {K::EndIf, other};
        case EndWord::Map: return {K::EndMap, other};
        case EndWord::Procedure: return {K::EndProcedure, unit_end};
        case EndWord::Select: return {K::EndSelect, other};
        case EndWord::Structure: return {K::EndStructure, other};
        case EndWord::Team: return {K::EndTeam, other};
        case EndWord::Union: return {K::EndUnion, other};
        case EndWord::Where: return {K::EndWhere, other};
    }
    return unit;
}

namespace {

// What `unit_name` gives, `word_of_text(i)` giving what `word_at(text, i)`
// gives for i below kept_words: the classifier has read those words already.
template <class WordOfText>
std::optional<std::string> unit_name_reading(std::string_view text, StatementKind kind, WordOfText&& word_of_text) {
    using K = StatementKind;
    switch (kind) {
        case K::Program:
        case K::Module:
        case K::Interface:
            return word_of_text(1);
        case K::Submodule: {
            // SUBMODULE (ANCESTOR:PARENT) CHILD names two units in its bracket:
            // the submodule's own name is the word after it.
            const std::size_t close = text.find(')');
            if (close != std::string_view::npos) return word_at(text.substr(close + 1), 0);
            if (std::optional<std::string> third = word_of_text(2)) return third;
            return word_of_text(1);
        }
        case K::Subroutine:
        case K::Function:
            return procedure_name(text, find_procedure_keyword(text));
        case K::BlockData: {
            Scanner scanner = statement_scanner(text);
            bool after_data = false;
            while (const std::optional<ScannerToken> token = next_word_token(scanner)) {
                const std::string_view word = token->text;
                if (after_data) return std::string(word);
                after_data = equals_folded(word, "data");
            }
            return std::nullopt;
        }
        case K::TypeDefinition: {
            const std::size_t colons = text.find("::");
            if (colons != std::string_view::npos) return word_at(text.substr(colons + 2), 0);
            return word_of_text(1);
        }
        case K::ModuleProcedure: {
            std::optional<std::string> second = word_of_text(1);
            if (second && equals_folded(*second, "procedure")) return word_of_text(2);
            return second;
        }
        case K::Other: case K::Blank: case K::AbstractInterface: case K::Contains: case K::EndProcedure:
        case K::IfThen: case K::Else: case K::ElseIf: case K::EndIf: case K::Do: case K::EndDo:
        case K::Select: case K::Case: case K::EndSelect: case K::Where: case K::ElseWhere:
        case K::EndWhere: case K::Forall: case K::EndForall: case K::Associate: case K::EndAssociate:
        case K::Block: case K::EndBlock: case K::Critical: case K::EndCritical: case K::ChangeTeam:
        case K::EndTeam: case K::Enum: case K::EndEnum: case K::Structure: case K::EndStructure:
        case K::Union: case K::EndUnion: case K::Map: case K::EndMap: case K::Entry: case K::Include:
        case K::Continue:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> unit_name(std::string_view text, StatementKind kind) {
    return unit_name_reading(text, kind, [&](std::size_t index) { return word_at(text, index); });
}

namespace {

StatementClass classify(std::string_view text, bool keep_text) {
    StatementClass result;
    const std::string_view trimmed = trim_line_whitespace(text);
    if (trimmed.empty()) {
        result.kind = StatementKind::Blank;
        result.category = other;
        return result;
    }
    if (keep_text) result.text = std::string(trimmed);

    std::string_view rest = trimmed;
    result.label = take_label(trimmed, rest);
    result.construct_name = take_construct_name(rest);
    result.hollerith = holds_hollerith_count(trimmed);

    // Digits that are no label (100 alone, 10CONTINUE, a label beyond 32 bits) make a plain statement.
    const bool plain_digits = !result.label && !rest.empty() && is_ascii_digit(rest[0]);
    const bool assignment = !plain_digits && !rest.empty() && !is_exempt_do(rest) &&
                            assignment_probe(rest) == AssignmentProbe::Assignment;
    // Of its words, such a statement and an assignment need only whether a
    // SUBROUTINE or FUNCTION keyword follows a prefix with a comma: a text
    // that holds neither word has no such keyword, and is decided before its
    // words are read.
    if ((plain_digits || assignment) && !may_hold_procedure_word(rest)) {
        if (assignment) result.category = construct;
        return result;
    }

    WordBuffer word_buffer;
    const StatementWords summary = statement_word_summary(rest, word_buffer);
    const std::span<const std::string_view> words = summary.words();

    // An END statement opens no procedure, so its keyword counts only for a
    // comma before it, and a text without a comma has none.
    const bool keyword_counts = words.empty() || words[0] != "end" || rest.find(',') != std::string_view::npos;
    // Searched once: a SUBROUTINE or FUNCTION statement names its unit after the same keyword.
    std::optional<ProcedureKeyword> found;
    const bool searched = summary.has_procedure_word && keyword_counts;
    std::optional<PrefixedKeyword> keyword;
    bool leading = false;  // the keyword begins the text and its name is the second word
    if (searched) {
        found = leading_procedure_keyword(rest, summary);
        leading = found.has_value();
        if (!leading) found = find_procedure_keyword(rest);
        keyword = prefixed_procedure_keyword(rest, found);
        if (keyword && keyword->comma_in_prefix) {
            result.comma_prefixed_procedure_kind = static_cast<std::uint8_t>(keyword->kind);
        }
    }

    const auto name_of_unit = [&](StatementKind kind) {
        const bool procedure = kind == StatementKind::Subroutine || kind == StatementKind::Function;
        if (procedure && searched) return leading ? summary.written_word(1) : procedure_name(rest, found);
        return unit_name_reading(rest, kind, [&](std::size_t index) { return summary.written_word(index); });
    };

    if (plain_digits) return result;
    if (assignment) {
        result.category = construct;
        return result;
    }

    if (const std::optional<ProcedureOpener> procedure = procedure_opener(summary, keyword)) {
        result.kind = procedure->kind;
        result.category = opener;
        result.unit_name =
            procedure->from_keyword ? name_after_keyword(rest, keyword->position) : name_of_unit(procedure->kind);
        return result;
    }

    if (words.empty()) return result;
    const FirstWordEntry* entry = summary.entry;
    if (entry == nullptr) return result;
    const Decision decision = classify_first_word(entry->first, rest, words);
    result.kind = decision.kind;
    result.category = decision.category;
    if (result.category == unit_end) result.end_procedure_kind = end_procedure_kind(words);
    result.unit_name = name_of_unit(result.kind);
    if (result.kind == StatementKind::Do) {
        if (const std::optional<std::uint32_t> target = do_target_label(rest)) result.do_target_labels.push_back(*target);
    }
    return result;
}

}  // namespace

StatementClass classify_statement(std::string_view text) { return classify(text, true); }

StatementClass classify_statement_without_text(std::string_view text) { return classify(text, false); }

const StatementClass& ClassesByText::of(std::string_view text) {
    // Offsets fit 32 bits: a source is below 4 GiB and a text is kept once.
    if (2 * (classes_.size() + 1) > slots_.size()) grow();
    // The hash only places a text: eight bytes at a time, inline, as most
    // segments are short.
    const std::size_t hash = loaded_word_hash(0, text, [](std::uint64_t bytes) { return bytes; });
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at].index != kEmpty; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.hash == static_cast<std::uint32_t>(hash) && slot.size == text.size() &&
            std::string_view(bytes_).substr(slot.start, slot.size) == text) {
            return classes_[slot.index];
        }
    }
    slots_[at] = Slot{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size()),
                      static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(classes_.size())};
    bytes_.append(text);
    classes_.push_back(classify(text, false));
    return classes_.back();
}

void ClassesByText::grow() {
    std::vector<Slot> slots(std::max<std::size_t>(64, 2 * slots_.size()));
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.index == kEmpty) continue;
        std::size_t at = slot.hash & mask;
        while (slots[at].index != kEmpty) at = (at + 1) & mask;
        slots[at] = slot;
    }
    slots_ = std::move(slots);
}

}  // namespace kelvarine

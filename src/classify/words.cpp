/*
 * Holds the word tables used for keyword case and statement tests, plus token-level tests built on
 * them. Each table is a sorted lower-case array whose order, alphabet and entry length are checked
 * by static_asserts. A lookup folds the probe's letters and either bisects (find_folded, and
 * folded_in for words that don't begin with a letter) or scans only the entries that share the
 * first letter, found through precomputed LetterRanges. The statement tests read LineToken spans
 * from statement_start onward: type specs, declarations, logical IF bodies, I/O keywords, FORMAT
 * and slash-delimited name lists. may_hold_statement_facts works on raw text instead: a false
 * result means no statement fact can apply.
 */
#include "classify/words.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "base/byte_hits.hpp"

namespace kelvarine {
namespace {

// Entries may hold only lower-case letters, digits and '_'; with no capitals in them, a folded
// probe compares byte for byte.
constexpr bool is_table_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Plain byte order (digits before `_`, `_` before the letters).
constexpr bool byte_less(std::string_view a, std::string_view b) {
    // Compares as unsigned bytes, and a shorter prefix sorts first ("end" before "endif").
    // std::string_view's < orders these bytes the same way, so std::binary_search agrees with this
    // order.
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Strictly ascending (so no duplicates), every entry a non-empty lower-case word.
template <std::size_t N>
constexpr bool well_formed(const std::array<std::string_view, N>& table) {
    // Rejects empty entries, bytes outside is_table_byte, and any entry not strictly after the one
    // before it.
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].empty()) return false;
        for (const char c : table[i]) {
            if (!is_table_byte(c)) return false;
        }
        if (i > 0 && !byte_less(table[i - 1], table[i])) return false;
    }
    return true;
}

// Room for the longest entry of any table, folded: a longer word is in none.
constexpr std::size_t kFoldRoom = 64;

template <std::size_t N>
constexpr bool fits_fold_room(const std::array<std::string_view, N>& table) {
    // Guarantees that refusing words longer than kFoldRoom never misses a table entry.
    return std::all_of(table.begin(), table.end(), [](std::string_view entry) { return entry.size() <= kFoldRoom; });
}

// The word with its letters folded, written into `room`; none when it is
// longer than the room. The tables are lower case and in byte order, so the
// folded word is found by plain comparison.
std::optional<std::string_view> folded_into(std::array<char, kFoldRoom>& room, std::string_view word) {
    // Returns none for a word that is too long; since every entry fits the room, such a word is in
    // no table.
    if (word.size() > room.size()) return std::nullopt;
    for (std::size_t i = 0; i < word.size(); ++i) room[i] = ascii_lower(word[i]);
    return std::string_view(room.data(), word.size());
}

// Where the entries of a well-formed table that begin with each letter lie:
// those that begin with letter k (0 for 'a') are [start[k], start[k + 1]).
struct LetterRanges {
    // Holds 27 bounds so letter k's range can always read start[k + 1]; uint16 holds them because
    // the largest table has 265 entries.
    std::array<std::uint16_t, 27> start{};
};

// Each bound counts the entries whose first byte is below the letter, and the last bound is the
// table size. Example for kOneWordTypeSpecs: start[2] = 0 and start[3] = 4, so the 'c' entries are
// 0 to 3, and start[4] = 5 leaves "doubleprecision" alone under 'd'.
constexpr LetterRanges letter_ranges(std::span<const std::string_view> table) {
    LetterRanges ranges;
    std::size_t at = 0;
    for (std::size_t letter = 0; letter <= 26; ++letter) {
        const char first = static_cast<char>('a' + letter);
        while (at < table.size() && (letter == 26 || static_cast<unsigned char>(table[at][0]) <
                                                         static_cast<unsigned char>(first))) {
            ++at;
        }
        ranges.start[letter] = static_cast<std::uint16_t>(at);
    }
    return ranges;
}

// The folded word equals an entry of the table: among the entries that begin
// with its first letter, the one of its length and bytes. A word that begins
// with no letter is looked up by bisection.
// The entries of its first letter are compared with the word as written (a
// length apart at once): most words are no entry and are never copied.
bool folded_in(std::span<const std::string_view> table, const LetterRanges& ranges, std::string_view word) {
    // Empty words and words longer than the fold room are in no table.
    if (word.empty() || word.size() > kFoldRoom) return false;
    const char first = ascii_lower(word[0]);
    // A word that begins with a digit, '_' or another byte has no letter range, so it is folded
    // and the whole table is bisected.
    if (first < 'a' || first > 'z') {
        std::array<char, kFoldRoom> room;
        const std::optional<std::string_view> folded = folded_into(room, word);
        return folded && std::binary_search(table.begin(), table.end(), *folded);
    }
    const auto letter = static_cast<std::size_t>(first - 'a');
    // Only the entries that share the first letter are compared; equals_folded checks length and
    // letters without copying the word.
    for (std::size_t i = ranges.start[letter]; i < ranges.start[letter + 1]; ++i) {
        if (equals_folded(word, table[i])) return true;
    }
    return false;
}

// Words that begin a declaration without a type spec.
constexpr std::array<std::string_view, 13> kDeclarationAttributeWords = {
    "allocatable", "asynchronous", "codimension", "contiguous", "dimension", "optional", "parameter",
    "pointer",     "procedure",    "save",        "target",     "value",     "volatile",
};
static_assert(well_formed(kDeclarationAttributeWords) && fits_fold_room(kDeclarationAttributeWords));

// Type specs of one keyword token; DOUBLE PRECISION and DOUBLE COMPLEX take two.
constexpr std::array<std::string_view, 10> kOneWordTypeSpecs = {
    "character", "class", "classof", "complex", "doubleprecision", "integer", "logical", "real", "type", "typeof",
};
static_assert(well_formed(kOneWordTypeSpecs) && fits_fold_room(kOneWordTypeSpecs));

// The ranges are computed when the program is compiled, from the tables above.
constexpr LetterRanges kDeclarationAttributeRanges = letter_ranges(kDeclarationAttributeWords);
constexpr LetterRanges kOneWordTypeSpecRanges = letter_ranges(kOneWordTypeSpecs);

bool folded_word_in(std::span<const std::string_view> table, const LetterRanges& ranges, const LineToken& token) {
    // Only Word tokens are looked up, so a number or operator never matches an entry.
    return token.kind == TokenKind::Word && folded_in(table, ranges, token.text);
}

// The words, besides the type specs and declaration attributes, that a
// statement fact reads as a statement's first word (ELSE and IF ahead of a
// logical IF's PRINT, READ or WRITE).
constexpr std::array<std::string_view, 12> kFactFirstWords = {
    "bind", "call", "common", "data", "double", "else", "format", "if", "namelist", "print", "read", "write",
};
static_assert(well_formed(kFactFirstWords));


// The words a statement's facts may read first: the type specs, the
// declaration attributes and the other first words above, in one table.
template <std::size_t A, std::size_t B>
constexpr std::array<std::string_view, A + B> merged(const std::array<std::string_view, A>& a,
                                                     const std::array<std::string_view, B>& b) {
    std::array<std::string_view, A + B> table{};
    std::size_t i = 0;
    std::size_t j = 0;
    // Takes from a while b is used up or a[i] sorts before b[j], otherwise from b. Equal entries
    // would both be copied, and the well_formed check below rejects that.
    for (std::string_view& entry : table) entry = (j == B || (i < A && byte_less(a[i], b[j]))) ? a[i++] : b[j++];
    return table;
}

// 10 + 13 + 12 = 35 entries in byte order.
constexpr auto kFactLeadWords = merged(merged(kOneWordTypeSpecs, kDeclarationAttributeWords), kFactFirstWords);
static_assert(well_formed(kFactLeadWords));
constexpr LetterRanges kFactLeadRanges = letter_ranges(kFactLeadWords);

// Room for the longest entry of kFactLeadWords.
constexpr std::size_t kLeadRoom = 16;
static_assert(std::all_of(kFactLeadWords.begin(), kFactLeadWords.end(),
                          [](std::string_view entry) { return entry.size() <= kLeadRoom; }));

// Whether the text (beginning with a letter) begins with an entry of
// kFactLeadWords, the entry a whole word of it or a prefix of a longer one.
// Its first bytes are folded once, and each entry of its first letter is
// compared with them.
bool begins_with_fact_lead_word(std::string_view text) {
    // At most 16 bytes are folded; a longer text is compared only by its start.
    std::array<char, kLeadRoom> folded;
    const std::size_t size = std::min(text.size(), kLeadRoom);
    for (std::size_t i = 0; i < size; ++i) folded[i] = ascii_lower(text[i]);
    // The text must begin with an ASCII letter so that the index falls within the 26 letter
    // ranges; may_hold_statement_facts checks this before calling.
    const auto letter = static_cast<std::size_t>(folded[0] - 'a');
    for (std::size_t i = kFactLeadRanges.start[letter]; i < kFactLeadRanges.start[letter + 1]; ++i) {
        const std::string_view entry = kFactLeadWords[i];
        // An entry matches as a prefix: "integer" matches "INTEGER::x" and "integerx" alike.
        if (entry.size() <= size && std::string_view(folded.data(), entry.size()) == entry) return true;
    }
    return false;
}

// Whether an '=' at `equals` may be that of a keyword argument, a word
// between it and a '(' or ','. The walk back ends at the '=' before.
bool may_be_keyword_argument(std::string_view text, std::size_t equals) {
    // Walks back over any bytes until a bracket, comma or '=' is reached. "call f(a, x=1)" reaches
    // the ',' and gives true; "a = 1" runs off the start and gives false; "f(a)=1" stops at the
    // ')'.
    for (std::size_t at = equals; at > 0; --at) {
        const char c = text[at - 1];
        if (c == '(' || c == ',' || c == '[') return true;
        if (c == ')' || c == ']' || c == '=') break;
    }
    return false;
}

// 1 when token 0 is a number (a statement label), else 0.
bool is_io_keyword(const LineToken& token) {
    // True for a Word token spelling PRINT, READ or WRITE in any case.
    return word_token_eq_ignore_case(token, "print") || word_token_eq_ignore_case(token, "read") ||
           word_token_eq_ignore_case(token, "write");
}

// Statement and attribute keywords.
constexpr std::array<std::string_view, 153> kKeywordWords = {
    "abstract", "all", "allocatable", "allocate", "assign", "assigned", "assignment", "associate",
    "asynchronous", "backspace", "bind", "block", "blockdata", "call", "case", "change", "character", "class",
    "close", "codimension", "common", "complex", "concurrent", "contains", "contiguous", "continue", "critical",
    "cycle", "data", "deallocate", "default", "deferred", "dimension", "do", "double", "elemental", "else",
    "elseif", "elsewhere", "end", "endassociate", "endblock", "endblockdata", "enddo", "endfile", "endforall",
    "endfunction", "endif", "endinterface", "endmodule", "endprogram", "endselect", "endsubroutine", "endtype",
    "endwhere", "entry", "enum", "enumerator", "equivalence", "error", "event", "exit", "extends", "external",
    "fail", "final", "flush", "forall", "form", "format", "function", "generic", "go", "goto", "if", "image",
    "images", "implicit", "import", "impure", "in", "include", "inout", "inquire", "integer", "intent",
    "interface", "intrinsic", "kind", "local", "local_init", "lock", "logical", "memory", "module", "mold",
    "namelist", "non_intrinsic", "non_overridable", "non_recursive", "none", "nopass", "notify", "nullify",
    "only", "open", "operator", "optional", "out", "parameter", "pass", "pause", "pointer", "post", "print",
    "private", "procedure", "program", "protected", "public", "pure", "rank", "read", "real", "recursive",
    "reduce", "result", "return", "rewind", "rewrite", "save", "select", "sequence", "shared", "source", "stop",
    "submodule", "subroutine", "sync", "target", "team", "then", "to", "type", "unlock", "until_count", "use",
    "value", "volatile", "wait", "where", "while", "write",
};
// Newer keywords written as one word.
constexpr std::array<std::string_view, 13> kFusedKeywordWords = {
    "classof", "doubleprecision", "endcritical", "endenum", "endprocedure", "endsubmodule", "endteam",
    "enumeration", "selectcase", "selectrank", "selecttype", "simple", "typeof",
};
// Intrinsic procedures; keywords only before `(` or after CALL.
constexpr std::array<std::string_view, 265> kIntrinsicProcedureWords = {
    "abs", "achar", "acos", "acosd", "acosh", "acospi", "adjustl", "adjustr", "aimag", "aint", "all",
    "allocated", "alog", "alog10", "amax0", "amax1", "amin0", "amin1", "amod", "anint", "any", "asin", "asind",
    "asinh", "asinpi", "associated", "atan", "atan2", "atan2d", "atan2pi", "atand", "atanh", "atanpi",
    "atomic_add", "atomic_and", "atomic_cas", "atomic_define", "atomic_fetch_add", "atomic_fetch_and",
    "atomic_fetch_or", "atomic_fetch_xor", "atomic_or", "atomic_ref", "atomic_xor", "bessel_j0", "bessel_j1",
    "bessel_jn", "bessel_y0", "bessel_y1", "bessel_yn", "bge", "bgt", "bit_size", "ble", "blt", "btest", "cabs",
    "ccos", "ceiling", "cexp", "char", "clog", "cmplx", "co_broadcast", "co_max", "co_min", "co_reduce",
    "co_sum", "command_argument_count", "conjg", "cos", "cosd", "cosh", "coshape", "cospi", "count", "cpu_time",
    "cshift", "csin", "csqrt", "ctan", "dabs", "dacos", "dasin", "datan", "datan2", "date_and_time", "dble",
    "dcos", "dcosh", "ddim", "dexp", "digits", "dim", "dint", "dlog", "dlog10", "dmax1", "dmin1", "dmod",
    "dnint", "dot_product", "dprod", "dshiftl", "dshiftr", "dsign", "dsin", "dsinh", "dsqrt", "dtan", "dtanh",
    "eoshift", "epsilon", "erf", "erfc", "erfc_scaled", "event_query", "execute_command_line", "exp",
    "exponent", "extends_type_of", "failed_images", "findloc", "float", "floor", "fraction", "gamma",
    "get_command", "get_command_argument", "get_environment_variable", "get_team", "huge", "hypot", "iabs",
    "iachar", "iall", "iand", "iany", "ibclr", "ibits", "ibset", "ichar", "idim", "idint", "idnint", "ieor",
    "ifix", "image_index", "image_status", "index", "int", "ior", "iparity", "is_contiguous", "is_iostat_end",
    "is_iostat_eor", "ishft", "ishftc", "isign", "kind", "lbound", "lcobound", "leadz", "len", "len_trim",
    "lge", "lgt", "lle", "llt", "log", "log10", "log_gamma", "logical", "maskl", "maskr", "matmul", "max",
    "max0", "max1", "maxexponent", "maxloc", "maxval", "merge", "merge_bits", "min", "min0", "min1",
    "minexponent", "minloc", "minval", "mod", "modulo", "move_alloc", "mvbits", "nearest", "new_line", "next",
    "nint", "norm2", "not", "null", "num_images", "out_of_range", "pack", "parity", "popcnt", "poppar",
    "precision", "present", "previous", "product", "radix", "random_init", "random_number", "random_seed",
    "range", "rank", "real", "reduce", "repeat", "reshape", "rrspacing", "same_type_as", "scale", "scan",
    "selected_char_kind", "selected_int_kind", "selected_logical_kind", "selected_real_kind", "set_exponent",
    "shape", "shifta", "shiftl", "shiftr", "sign", "sin", "sind", "sinh", "sinpi", "size", "sngl", "spacing",
    "split", "spread", "sqrt", "stopped_images", "storage_size", "sum", "system_clock", "tan", "tand", "tanh",
    "tanpi", "team_number", "this_image", "tiny", "tokenize", "trailz", "transfer", "transpose", "trim",
    "ubound", "ucobound", "unpack", "verify",
};
// Frequent intrinsics and the inner words of the dotted operators and logical constants.
constexpr std::array<std::string_view, 74> kCommonWords = {
    "abs", "acos", "allocated", "and", "asin", "atan", "atan2", "ceiling", "cmplx", "conjg", "cos", "cosh",
    "cpu_time", "dim", "dot_product", "eq", "eqv", "exp", "false", "floor", "ge", "gt", "huge", "iand", "ibclr",
    "ibits", "ibset", "ieor", "index", "int", "is_iostat_end", "is_iostat_eor", "ishft", "iso_fortran_env",
    "lbound", "le", "len", "len_trim", "log", "log10", "lt", "max", "maxloc", "maxval", "merge", "min",
    "minloc", "minval", "mod", "modulo", "ne", "neqv", "nint", "not", "or", "pack", "precision", "product",
    "random_number", "repeat", "reshape", "sign", "sin", "sinh", "size", "sqrt", "tan", "tanh", "tiny", "trim",
    "true", "ubound", "unpack", "verify",
};
// Intrinsic modules.
constexpr std::array<std::string_view, 5> kIntrinsicModuleWords = {
    "ieee_arithmetic", "ieee_exceptions", "ieee_features", "iso_c_binding", "iso_fortran_env",
};
// Specifiers of the I/O statements.
constexpr std::array<std::string_view, 45> kIoSpecifierWords = {
    "access", "acquired_lock", "action", "advance", "blank", "decimal", "delim", "direct", "encoding", "eor",
    "err", "errmsg", "exist", "file", "fmt", "form", "formatted", "id", "iomsg", "iostat", "leading_zero",
    "name", "new_index", "newunit", "nextrec", "nml", "number", "opened", "pad", "pending", "pos", "position",
    "quiet", "readwrite", "rec", "recl", "round", "sequential", "sign", "size", "stat", "status", "stream",
    "unformatted", "unit",
};
// Three more words that take keyword case.
constexpr std::array<std::string_view, 3> kExtraWords = {
    "iolength", "named", "team_number",
};
// Attributes that are keywords only in a declaration with `::`.
constexpr std::array<std::string_view, 18> kAttributeWords = {
    "allocatable", "asynchronous", "codimension", "contiguous", "dimension", "external", "intent", "intrinsic",
    "optional", "parameter", "pointer", "private", "protected", "public", "save", "target", "value", "volatile",
};

// Each fused word maps to its spaced form with one blank, in fused byte order;
// split_table_well_formed checks both properties.
constexpr std::array<SplitKeyword, 7> kSplitKeywords = {{
    {"doubleprecision", "double precision"},
    {"elsewhere", "else where"},
    {"endcritical", "end critical"},
    {"endenum", "end enum"},
    {"endprocedure", "end procedure"},
    {"endsubmodule", "end submodule"},
    {"endteam", "end team"},
}};

// Every lookup table must be sorted, lower case and short enough to fold before folded_in or
// binary_search may be used on it.
static_assert(well_formed(kKeywordWords) && fits_fold_room(kKeywordWords));
static_assert(well_formed(kFusedKeywordWords) && fits_fold_room(kFusedKeywordWords));
static_assert(well_formed(kIntrinsicProcedureWords) && fits_fold_room(kIntrinsicProcedureWords));
static_assert(well_formed(kCommonWords) && fits_fold_room(kCommonWords));
static_assert(well_formed(kIntrinsicModuleWords) && fits_fold_room(kIntrinsicModuleWords));
static_assert(well_formed(kIoSpecifierWords) && fits_fold_room(kIoSpecifierWords));
static_assert(well_formed(kExtraWords) && fits_fold_room(kExtraWords));
static_assert(well_formed(kAttributeWords) && fits_fold_room(kAttributeWords));

// Example: "doubleprecision" against "double precision" has the blank at 6, "double" equals the
// fused text's first 6 bytes, and "precision" equals the rest.
constexpr bool split_table_well_formed() {
    for (std::size_t i = 0; i < kSplitKeywords.size(); ++i) {
        const SplitKeyword& pair = kSplitKeywords[i];
        if (i > 0 && !byte_less(kSplitKeywords[i - 1].fused, pair.fused)) return false;
        // The spaced form is the fused form with one blank inserted.
        if (pair.spaced.size() != pair.fused.size() + 1) return false;
        const std::size_t blank = pair.spaced.find(' ');
        // The blank must sit strictly inside the spaced form, neither first nor last.
        if (blank == std::string_view::npos || blank == 0 || blank + 1 == pair.spaced.size()) return false;
        if (pair.spaced.substr(0, blank) != pair.fused.substr(0, blank) ||
            pair.spaced.substr(blank + 1) != pair.fused.substr(blank)) {
            return false;
        }
    }
    return true;
}
static_assert(split_table_well_formed());

// The fused statement keywords and their spaced forms.
constexpr std::array<SplitKeyword, 20> kCompoundKeywords{{
    {"blockdata", "block data"},
    {"elseif", "else if"},
    {"endassociate", "end associate"},
    {"endblock", "end block"},
    {"endblockdata", "end block data"},
    {"enddo", "end do"},
    {"endfile", "end file"},
    {"endforall", "end forall"},
    {"endfunction", "end function"},
    {"endif", "end if"},
    {"endinterface", "end interface"},
    {"endmodule", "end module"},
    {"endprogram", "end program"},
    {"endselect", "end select"},
    {"endsubroutine", "end subroutine"},
    {"endtype", "end type"},
    {"endwhere", "end where"},
    {"selectcase", "select case"},
    {"selectrank", "select rank"},
    {"selecttype", "select type"},
}};
// Fixes the table's size, so adding or removing a pair also needs this count changed.
static_assert(kCompoundKeywords.size() == 20);

// Example: "endblockdata" against "end block data": every non-blank byte of the spaced form must
// be the next fused byte. after_blank starts true, so a leading or doubled blank fails; a trailing
// blank or unused fused bytes fail after the loop.
constexpr bool compound_table_well_formed() {
    for (std::size_t i = 0; i < kCompoundKeywords.size(); ++i) {
        const SplitKeyword& pair = kCompoundKeywords[i];
        if (i > 0 && !byte_less(kCompoundKeywords[i - 1].fused, pair.fused)) return false;
        // The spaced form is the fused form with single blanks between its words.
        std::size_t f = 0;
        bool after_blank = true;
        for (const char c : pair.spaced) {
            if (c == ' ') {
                if (after_blank) return false;
                after_blank = true;
                continue;
            }
            after_blank = false;
            if (f >= pair.fused.size() || pair.fused[f] != c) return false;
            ++f;
        }
        if (after_blank || f != pair.fused.size()) return false;
    }
    return true;
}
static_assert(compound_table_well_formed());

// The lower-case entry sorts before the probe with its letters folded.
bool entry_before_probe(std::string_view entry, std::string_view probe) {
    // Folds only the probe, so the result matches byte_less applied to the lower-cased probe.
    // Entry "endif" sorts before probe "ENDTYPE" because 'i' < 't'.
    const std::size_t common = std::min(probe.size(), entry.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(entry[i]);
        const auto y = static_cast<unsigned char>(ascii_lower(probe[i]));
        if (x != y) return x < y;
    }
    return entry.size() < probe.size();
}

// The index of the entry that the folded probe equals, by bisection.
template <class Entry, class Key>
std::optional<std::size_t> find_folded(std::span<const Entry> table, std::string_view probe, Key key) {
    // Needs the keys in byte_less order, which the table checks ensure. partition_point returns
    // the first entry not before the probe, and equals_folded then confirms an exact match.
    const auto at = std::partition_point(table.begin(), table.end(),
                                         [&](const Entry& entry) { return entry_before_probe(key(entry), probe); });
    if (at == table.end() || !equals_folded(probe, key(*at))) return std::nullopt;
    return static_cast<std::size_t>(at - table.begin());
}

}  // namespace

std::string apply_word_case(std::string_view word, KeywordCase keyword_case) {
    // Works on a copy; Preserve returns the word as written, and only ASCII letters change under
    // Lower and Upper.
    std::string out(word);
    switch (keyword_case) {
        case KeywordCase::Lower:
            for (char& c : out) c = ascii_lower(c);
            break;
        case KeywordCase::Upper:
            for (char& c : out) c = ascii_upper(c);
            break;
        case KeywordCase::Preserve:
            break;
    }
    return out;
}

bool is_format_statement(std::span<const LineToken> tokens) {
    const std::size_t k = statement_start(tokens);
    // FORMAT must be followed by '(': "format = 3" is not a FORMAT statement.
    return word_at(tokens, k, "format") && kind_at(tokens, k + 1, TokenKind::OpenParen);
}

bool slashes_enclose_names(std::span<const LineToken> tokens) {
    const std::size_t k = statement_start(tokens);
    // BIND counts only before '(', as in "bind(c) /blk/".
    const bool names_blocks = word_at(tokens, k, "common") || word_at(tokens, k, "namelist") ||
                              word_at(tokens, k, "save") ||
                              (word_at(tokens, k, "bind") && kind_at(tokens, k + 1, TokenKind::OpenParen));
    if (!names_blocks) return false;
    for (std::size_t j = k + 1; j < tokens.size(); ++j) {
        const LineToken& token = tokens[j];
        // A depth-0 '=' or '=>' makes the statement an assignment to a variable with one of these
        // names, such as "save = 3", so its slashes are operators.
        if (token.depth == 0 && token.kind == TokenKind::Operator && (token.text == "=" || token.text == "=>")) {
            return false;
        }
    }
    return true;
}

std::optional<std::size_t> logical_if_close(std::span<const LineToken> tokens) {
    std::size_t i = statement_start(tokens);
    // ELSE IF is read as an IF after an optional ELSE.
    if (word_at(tokens, i, "else")) ++i;
    if (!word_at(tokens, i, "if") || !kind_at(tokens, i + 1, TokenKind::OpenParen)) return std::nullopt;
    const std::uint64_t depth = tokens[i + 1].depth;
    for (std::size_t j = i + 2; j < tokens.size(); ++j) {
        // Takes the first ')' whose depth equals that of the condition's '('. Example: "if (a(1) >
        // 0) print *" passes over the ')' of a(1) and returns the one after 0.
        if (tokens[j].kind == TokenKind::CloseParen && tokens[j].depth == depth) return j;
    }
    return std::nullopt;
}

// Returns how many tokens the type spec takes: 2 for DOUBLE PRECISION or DOUBLE COMPLEX, 1 for a
// table word, none otherwise, including a DOUBLE followed by anything else.
std::optional<std::size_t> match_type_spec(std::span<const LineToken> tokens, std::size_t start) {
    if (!kind_at(tokens, start, TokenKind::Word)) return std::nullopt;
    if (word_token_eq_ignore_case(tokens[start], "double")) {
        if (word_at(tokens, start + 1, "precision") || word_at(tokens, start + 1, "complex")) return 2;
        return std::nullopt;
    }
    if (folded_word_in(kOneWordTypeSpecs, kOneWordTypeSpecRanges, tokens[start])) return 1;
    return std::nullopt;
}

bool may_hold_statement_facts(std::string_view text) {
    // The first token is then the word the facts read first, and the first word token.
    const std::string_view rest = trim_line_whitespace(text);
    // An empty text or one that does not begin with a letter can't be ruled out, so it counts as
    // possible.
    if (rest.empty() || !is_ascii_letter(rest[0])) return true;
    if (begins_with_fact_lead_word(rest)) return true;
    // Past the first word the facts read a "::", an '=' of a keyword
    // argument and a BIND: one search leaps from each ':', '=' and B (in
    // either case) to the next.
    return any_byte_hit(text, 0, std::array<char, 3>{':', '=', 'b'}, [&](std::size_t at) {
        const char c = text[at];
        if (c == ':') return at + 1 < text.size() && text[at + 1] == ':';
        if (c == '=') return may_be_keyword_argument(text, at);
        return starts_with_folded(text.substr(at), "bind");
    });
}

bool is_declaration_statement(std::span<const LineToken> tokens) {
    const std::size_t k = statement_start(tokens);
    if (!kind_at(tokens, k, TokenKind::Word)) return false;
    if (k + 1 < tokens.size()) {
        const LineToken& next = tokens[k + 1];
        // "real = 1.0" assigns to a variable named REAL, so a depth-0 '=' or '=>' right after the
        // first word refuses it.
        if (next.kind == TokenKind::Operator && next.depth == 0 && (next.text == "=" || next.text == "=>")) {
            return false;
        }
    }
    if (match_type_spec(tokens, k)) return true;
    // Attribute-led declarations, such as "dimension a(3)", have no type spec.
    return folded_word_in(kDeclarationAttributeWords, kDeclarationAttributeRanges, tokens[k]);
}

std::optional<std::size_t> declaration_entities_start(std::span<const LineToken> tokens) {
    const std::size_t k = statement_start(tokens);
    // Without a type spec the first word, an attribute, takes one token.
    std::size_t p = k + match_type_spec(tokens, k).value_or(1);
    // Skips a length suffix: "character*8 name" moves past '*' and 8 to "name".
    if (p < tokens.size() && tokens[p].kind == TokenKind::Operator && tokens[p].text == "*") {
        ++p;
        if (p < tokens.size() && tokens[p].kind == TokenKind::Number) ++p;
    } else if (p < tokens.size() &&
               (tokens[p].kind == TokenKind::OpenParen || tokens[p].kind == TokenKind::OpenBracket)) {
        // Skips a kind or length selector up to the close at the same depth: "real(kind=8) x"
        // lands on "x".
        const TokenKind close = tokens[p].kind == TokenKind::OpenParen ? TokenKind::CloseParen : TokenKind::CloseBracket;
        std::size_t j = p + 1;
        while (j < tokens.size() && !(tokens[j].kind == close && tokens[j].depth == tokens[p].depth)) ++j;
        // When no close is found, p lands at or past the end and no start is returned.
        p = j + 1;
    }
    if (p >= tokens.size() || tokens[p].kind != TokenKind::Word) return std::nullopt;
    return p;
}

bool is_typed_function_statement(std::span<const LineToken> tokens) {
    if (!is_declaration_statement(tokens)) return false;
    const std::optional<std::size_t> p = declaration_entities_start(tokens);
    // Example: "real(kind=8) function f(x)" puts p on FUNCTION and "f" follows it as a word,
    // giving true.
    return p && equals_folded(tokens[*p].text, "function") && *p + 1 < tokens.size() &&
           tokens[*p + 1].kind == TokenKind::Word;
}

std::optional<std::size_t> io_keyword_position(std::span<const LineToken> tokens) {
    const std::size_t k = statement_start(tokens);
    if (k < tokens.size() && is_io_keyword(tokens[k])) return k;
    if (const std::optional<std::size_t> close = logical_if_close(tokens)) {
        // PRINT, READ or WRITE either opens the statement or directly follows a logical IF's
        // condition: "if (ok) write(*,*) x" returns the index of WRITE.
        if (*close + 1 < tokens.size() && is_io_keyword(tokens[*close + 1])) return *close + 1;
    }
    return std::nullopt;
}

std::span<const std::string_view> word_table_entries(WordTable table) {
    switch (table) {
    case WordTable::Keyword:
        return kKeywordWords;
    case WordTable::FusedKeyword:
        return kFusedKeywordWords;
    case WordTable::IntrinsicProcedure:
        return kIntrinsicProcedureWords;
    case WordTable::CommonWord:
        return kCommonWords;
    case WordTable::IntrinsicModule:
        return kIntrinsicModuleWords;
    case WordTable::IoSpecifier:
        return kIoSpecifierWords;
    case WordTable::ExtraWord:
        return kExtraWords;
    case WordTable::Attribute:
        return kAttributeWords;
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

bool word_table_contains(WordTable table, std::string_view word) {
    // Indexed by the WordTable's numeric value, so this order must follow those values, as the
    // switch in word_table_entries does.
    static constexpr std::array<LetterRanges, 8> ranges = {
        letter_ranges(kKeywordWords),    letter_ranges(kFusedKeywordWords), letter_ranges(kIntrinsicProcedureWords),
        letter_ranges(kCommonWords),     letter_ranges(kIntrinsicModuleWords), letter_ranges(kIoSpecifierWords),
        letter_ranges(kExtraWords),      letter_ranges(kAttributeWords),
    };
    const auto index = static_cast<std::size_t>(table);
    // A value outside the array is in no table.
    if (index >= ranges.size()) return false;
    return folded_in(word_table_entries(table), ranges[index], word);
}

std::optional<std::string_view> split_keyword_spaced_form(std::string_view word) {
    const std::span<const SplitKeyword> pairs = kSplitKeywords;
    // Example: "EndTeam" gives "end team"; a word not in the table gives none.
    const auto found = find_folded(pairs, word, [](const SplitKeyword& pair) { return pair.fused; });
    if (!found) return std::nullopt;
    return pairs[*found].spaced;
}

std::span<const SplitKeyword> split_keyword_entries() { return kSplitKeywords; }

std::optional<std::string_view> compound_keyword_spaced_form(std::string_view word) {
    const std::span<const SplitKeyword> pairs = kCompoundKeywords;
    // Example: "ENDIF" gives "end if"; "endteam" is in the split table, not this one, and gives
    // none.
    const auto found = find_folded(pairs, word, [](const SplitKeyword& pair) { return pair.fused; });
    if (!found) return std::nullopt;
    return pairs[*found].spaced;
}

std::span<const SplitKeyword> compound_keyword_entries() { return kCompoundKeywords; }

}  // namespace kelvarine

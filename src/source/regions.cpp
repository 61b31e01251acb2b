#include "source/regions.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvarine {

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::optional<HollerithStart> hollerith_at(std::string_view text, std::uint64_t at) {
    if (at >= text.size() || !is_ascii_digit(text[at]) || (at > 0 && is_name_byte(text[at - 1]))) {
        return std::nullopt;
    }
    // Most digit runs are numbers: the H is looked for before the count is read.
    std::uint64_t h = at + 1;
    while (h < text.size() && is_ascii_digit(text[h])) ++h;
    if (h >= text.size() || (text[h] != 'H' && text[h] != 'h')) return std::nullopt;
    std::uint64_t count = 0;
    bool overflow = false;
    for (std::uint64_t i = at; i < h && !overflow; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        overflow = count > (max_u64 - digit) / 10;
        if (!overflow) count = count * 10 + digit;
    }
    return HollerithStart{overflow ? 0 : count, h};
}

namespace {

// The region of a literal or comment that starts at `at`, advancing the
// state; none when the byte there is plain code.
std::optional<Region> literal_at(std::string_view text, std::uint64_t at, TokenizerState& state) {
    const char c = text[at];
    if (c == '!') return Region{at, text.size(), RegionKind::Comment};
    if (c == '\'' || c == '"') {
        const StringEnd string = find_string_end(text, at + 1, c);
        state.open_quote = string.closed ? 0 : static_cast<std::uint8_t>(c);
        return Region{at, string.end, RegionKind::String};
    }
    if (is_ascii_digit(c)) {
        const auto start = hollerith_at(text, at);
        if (!start) return std::nullopt;
        const std::uint64_t body = start->h_position + 1;
        const std::uint64_t available = text.size() - body;
        const std::uint64_t taken = std::min(start->count, available);
        state.hollerith_owed = start->count - taken;
        return Region{at, body + taken, RegionKind::Hollerith};
    }
    return std::nullopt;
}

// The bytes a code run stops at: a '!' or a quote opens a region; an H in
// either case may end the count of a Hollerith constant. Digits, a large
// share of the bytes of code, are looked at only right before an H, so a
// number or a numbered name does not stop the scan.
constexpr std::array<bool, 256> region_stops = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("!'\"Hh")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

#if defined(__SSE2__)
// The stops among the bytes of `block`, one bit each, the first byte lowest.
unsigned stops_in(__m128i block) {
    const auto equal = [&](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
    const __m128i stops = _mm_or_si128(_mm_or_si128(equal('!'), equal('\'')),
                                       _mm_or_si128(equal('"'), _mm_or_si128(equal('H'), equal('h'))));
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

// The stops among the sixteen bytes at `bytes`.
unsigned stops_in_block(const char* bytes) {
    return stops_in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// The stops of a text of 8 to 15 bytes, bit k for its byte k: read as its
// first eight bytes and its last eight, which overlap, in one compare.
unsigned stops_in_short_text(std::string_view text) {
    const std::size_t size = text.size();
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text.data()));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text.data() + size - 8));
    const unsigned stops = stops_in(_mm_unpacklo_epi64(first, last));
    return (stops & 0xffu) | (stops >> 8) << (size - 8);
}
#endif

// Where the region that the stop at `at` announces starts, or text.size()
// when it announces none: at the stop for a '!' or a quote; for an H, at the
// first digit of the run that it ends, read back no further than `from`,
// when that run follows no name byte.
inline std::uint64_t region_start_at_stop(std::string_view text, std::uint64_t from, std::uint64_t at) {
    if (text[at] != 'H' && text[at] != 'h') return at;
    std::uint64_t run_start = at;
    while (run_start > from && is_ascii_digit(text[run_start - 1])) --run_start;
    if (run_start < at && !(run_start > 0 && is_name_byte(text[run_start - 1]))) return run_start;
    return text.size();
}

#if defined(__SSE2__)
// The first region start among `stops` (bit k for the byte at base + k), or text.size().
inline std::uint64_t first_region_start(std::string_view text, std::uint64_t from, std::uint64_t base,
                                        unsigned stops) {
    for (; stops != 0; stops &= stops - 1) {
        const std::uint64_t start =
            region_start_at_stop(text, from, base + static_cast<std::uint64_t>(std::countr_zero(stops)));
        if (start != text.size()) return start;
    }
    return text.size();
}
#endif

// The first position at or after `from` where a literal or the comment
// starts, or text.size(). A Hollerith constant starts at the first digit of
// a run that an H ends. Stops are rare in code, and most of those met are an
// H of a word: where the machine compares sixteen bytes at once, the stops of
// a block are found together and taken in turn, so an H that starts nothing
// does not start the search again. A text of sixteen bytes or more is read
// in blocks, its last block ending at its end (the bytes before the search in
// it masked out); one of eight to fifteen bytes at once; a shorter one a byte
// at a time.
std::uint64_t find_region_start(std::string_view text, std::uint64_t from) {
    const std::uint64_t size = text.size();
#if defined(__SSE2__)
    constexpr std::uint64_t kBlock = 16;
    if (size >= kBlock) {
        std::uint64_t block = from;
        for (; block + kBlock <= size; block += kBlock) {
            const std::uint64_t start = first_region_start(text, from, block, stops_in_block(text.data() + block));
            if (start != size) return start;
        }
        if (block >= size) return size;
        const std::uint64_t last = size - kBlock;
        return first_region_start(text, from, last, stops_in_block(text.data() + last) & (~0u << (block - last)));
    }
    if (size >= 8) {
        return from < size ? first_region_start(text, from, 0, stops_in_short_text(text) & (~0u << from)) : size;
    }
#endif
    for (std::uint64_t i = from; i < size; ++i) {
        if (!region_stops[static_cast<unsigned char>(text[i])]) continue;
        if (const std::uint64_t start = region_start_at_stop(text, from, i); start != size) return start;
    }
    return size;
}

}  // namespace

RegionCursor region_cursor(std::string_view text) { return RegionCursor{text, 0, false}; }

StringEnd find_string_end(std::string_view text, std::uint64_t from, char quote) {
    std::uint64_t i = from;
    while (i < text.size()) {
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                i += 2;
                continue;
            }
            return StringEnd{i + 1, true};
        }
        ++i;
    }
    return StringEnd{text.size(), false};
}

namespace {

// The walk's step: the walks of this file take it in their own loops, where
// it is inlined; every other scanner takes it through `next_region`.
inline std::optional<Region> step_region(RegionCursor& cursor, TokenizerState& state) {
    const std::string_view text = cursor.text;
    if (cursor.position >= text.size()) return std::nullopt;

    if (!cursor.carried_taken) {
        if (state.hollerith_owed > 0) {
            const std::uint64_t start = cursor.position;
            const std::uint64_t taken = std::min<std::uint64_t>(state.hollerith_owed, text.size() - start);
            state.hollerith_owed -= taken;
            cursor.position = start + taken;
            return Region{start, start + taken, RegionKind::Hollerith};
        }
        cursor.carried_taken = true;
        if (state.open_quote != 0) {
            const std::uint64_t start = cursor.position;
            const StringEnd string = find_string_end(text, start, static_cast<char>(state.open_quote));
            if (string.closed) state.open_quote = 0;
            cursor.position = string.end;
            return Region{start, string.end, RegionKind::String};
        }
    }

    const std::uint64_t code_start = cursor.position;
    const std::uint64_t start = find_region_start(text, code_start);
    // A pending code region goes out first; the literal or comment after it
    // comes on the next call, which advances the state.
    if (start > code_start) {
        cursor.position = start;
        return Region{code_start, start, RegionKind::Code};
    }
    const std::optional<Region> literal = literal_at(text, start, state);
    cursor.position = literal->end;
    return literal;
}

}  // namespace

std::optional<Region> next_region(RegionCursor& cursor, TokenizerState& state) { return step_region(cursor, state); }

std::vector<Region> split_regions(TokenizerState& state, std::string_view text) {
    std::vector<Region> regions;
    RegionCursor cursor = region_cursor(text);
    while (const auto region = step_region(cursor, state)) regions.push_back(*region);
    return regions;
}

std::optional<std::uint64_t> find_comment_start(TokenizerState& state, std::string_view text) {
    RegionCursor cursor = region_cursor(text);
    while (const auto region = step_region(cursor, state)) {
        if (region->kind == RegionKind::Comment) return region->start;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> comment_start(std::string_view text) {
    // The comment opens at a '!', so without one there is none to find.
    if (text.find('!') == std::string_view::npos) return std::nullopt;
    TokenizerState fresh;
    return find_comment_start(fresh, text);
}

std::uint64_t trimmed_end_keeping_hollerith(std::string_view text) {
    std::uint64_t hollerith_end = 0;
    TokenizerState state;
    RegionCursor cursor = region_cursor(text);
    while (const auto region = step_region(cursor, state)) {
        if (region->kind == RegionKind::Hollerith) hollerith_end = region->end;
    }
    std::uint64_t end = text.size();
    while (end > hollerith_end && is_line_whitespace(text[end - 1])) --end;
    return end;
}

namespace {

// What the line scans learn from one walk over a line.
struct LineWalk {
    std::optional<std::uint64_t> comment_start;
    bool continues = false;
    std::uint64_t literal_end = 0;  // one past the last string or Hollerith region; 0 when none
};

// Whether the last byte of `text` that is not whitespace is '&'.
bool ends_in_ampersand(std::string_view text) {
    std::uint64_t end = text.size();
    while (end > 0 && is_line_whitespace(text[end - 1])) --end;
    return end > 0 && text[end - 1] == '&';
}

// The walk of a line that carries a literal in, from its start, or of one
// that carries nothing, past the code it opens on (up to `opening_end`,
// where a literal or the comment starts).
LineWalk walk_line_past(TokenizerState& state, std::string_view text, std::uint64_t opening_end) {
    LineWalk walk;
    // The last byte outside the comment that is not whitespace, and the kind
    // of the region that holds it.
    std::optional<char> last_byte;
    RegionKind last_kind = RegionKind::Code;
    const auto note_last_byte = [&](const Region& region) {
        for (std::uint64_t i = region.end; i > region.start; --i) {
            if (!is_line_whitespace(text[i - 1])) {
                last_byte = text[i - 1];
                last_kind = region.kind;
                return;
            }
        }
    };
    RegionCursor cursor = region_cursor(text);
    if (!state.carries_literal()) {
        if (opening_end > 0) note_last_byte(Region{0, opening_end, RegionKind::Code});
        cursor.position = opening_end;
        cursor.carried_taken = true;
    }
    while (const auto region = step_region(cursor, state)) {
        switch (region->kind) {
        case RegionKind::Comment:
            walk.comment_start = region->start;
            continue;
        case RegionKind::String:
        case RegionKind::Hollerith:
            walk.literal_end = region->end;
            break;
        case RegionKind::Code:
            break;
        }
        note_last_byte(*region);
    }
    if (last_byte == '&') {
        switch (last_kind) {
        case RegionKind::Code:
            walk.continues = true;
            break;
        case RegionKind::String:
            // Only a string still open at the end runs to the end, so the
            // '&' then lies in that open string.
            walk.continues = state.open_quote != 0 && !walk.comment_start;
            break;
        case RegionKind::Hollerith:
        case RegionKind::Comment:
            break;
        }
    }
    return walk;
}

// With nothing carried the walk opens on code up to the first literal or
// comment, and most lines hold none: such a line is told by its last byte
// alone, and leaves the state as empty as it found it. Small enough to be
// taken inline by the line scans, so that those lines cost no further call.
inline LineWalk walk_line(TokenizerState& state, std::string_view text) {
    if (state.carries_literal()) return walk_line_past(state, text, 0);
    const std::uint64_t opening_end = find_region_start(text, 0);
    if (opening_end == text.size()) return LineWalk{std::nullopt, ends_in_ampersand(text), 0};
    return walk_line_past(state, text, opening_end);
}

// A '#' or "??" after blanks at the start of `text`: inside a carried string
// it belongs to the string, as a directive is taken only from column 1.
// (Callers that pass a line without its indentation never see one.)
bool is_indented_directive_mark(std::string_view text) {
    if (text.empty() || !is_blank_or_tab(text[0])) return false;
    const auto first = std::find_if_not(text.begin(), text.end(), is_blank_or_tab);
    const std::string_view rest = text.substr(static_cast<std::size_t>(first - text.begin()));
    return rest.starts_with('#') || rest.starts_with("??");
}

// Walks an ordinary line: a blank or comment line leaves a carried literal
// alone; a line that does not continue drops whatever it left open.
inline std::optional<LineWalk> walk_ordinary_line(TokenizerState& state, std::string_view text) {
    if (line_scan_passes_over(state, text)) return std::nullopt;
    LineWalk walk = walk_line(state, text);
    if (!walk.continues) state = TokenizerState{};
    return walk;
}

}  // namespace

LineScanResult scan_line_regions(TokenizerState& state, std::string_view text) {
    const auto walk = walk_ordinary_line(state, text);
    if (!walk) return LineScanResult{};
    return LineScanResult{false, walk->comment_start, walk->continues};
}

namespace {

// Walks the text of a "!$" line after its sentinel. A line that starts afresh
// is walked from an empty state and leaves the carried one as it was; any
// other line drops what it left open unless it continues.
LineWalk walk_conditional_line(TokenizerState& state, std::string_view text, bool& restarted) {
    restarted = conditional_line_restarts(state, text);
    if (restarted) {
        TokenizerState fresh;
        return walk_line(fresh, text);
    }
    LineWalk walk = walk_line(state, text);
    if (!walk.continues) state = TokenizerState{};
    return walk;
}

}  // namespace

bool conditional_line_restarts(const TokenizerState& state, std::string_view text) {
    if (state.open_quote == 0) return false;
    const auto first = std::find_if_not(text.begin(), text.end(), is_line_whitespace);
    return first == text.end() || *first != '&';
}

TokenizerState line_tokens_entry_state(const TokenizerState& carried, std::string_view text, bool conditional) {
    if (conditional && conditional_line_restarts(carried, text)) return TokenizerState{};
    return carried;
}

LineScanResult scan_conditional_line_regions(TokenizerState& state, std::string_view text, bool conditional) {
    if (!conditional) return scan_line_regions(state, text);
    bool restarted = false;
    const LineWalk walk = walk_conditional_line(state, text, restarted);
    if (restarted) return LineScanResult{true, std::nullopt, walk.continues};
    return LineScanResult{false, walk.comment_start, walk.continues};
}

std::uint64_t last_conditional_literal_end(TokenizerState& state, std::string_view text) {
    bool restarted = false;
    return walk_conditional_line(state, text, restarted).literal_end;
}

std::uint64_t last_literal_end(TokenizerState& state, std::string_view text) {
    const auto walk = walk_ordinary_line(state, text);
    return walk ? walk->literal_end : 0;
}

bool string_takes_directive_mark(const TokenizerState& state, std::string_view line) {
    return state.open_quote != 0 && is_indented_directive_mark(line);
}

bool line_scan_passes_over(const TokenizerState& state, std::string_view line) {
    return state.carries_literal() && is_non_code_line(line) && !string_takes_directive_mark(state, line);
}

bool is_non_code_line(std::string_view text) {
    const auto first = std::find_if_not(text.begin(), text.end(), is_line_whitespace);
    if (first == text.end()) return true;
    const std::string_view rest = text.substr(static_cast<std::size_t>(first - text.begin()));
    if (rest[0] == '#' || rest.starts_with("??")) return true;
    if (rest[0] != '!') return false;
    const bool conditional = rest.size() >= 3 && rest[1] == '$' && is_blank_or_tab(rest[2]);
    return !conditional;
}

}  // namespace kelvarine

/*
 * Checks the line wrapper's results against shared properties. check_wrap_properties runs
 * wrap_line once and accepts a decision unless it claims Fits for text that does not fit.
 * Otherwise it walks the pieces, checking the " &" marker, emptiness, the width at each piece's
 * column, the shape and leading blanks, and then joins them back. piece_indentations recomputes
 * each piece's column with the wrapper's own bracket scanner. The drivers sweep a fixed grid or
 * draw parameters from fuzz bytes, and each returns the first violation as text.
 */
#include "support/wrap_properties.hpp"

#include <variant>

#include "format/full/reflow/sentinel.hpp"
#include "source/regions.hpp"

namespace kelvarine::test {

namespace {

// Formats the parameters as first/continuation/width, for example "'x' at 2/3/20 aligned".
std::string describe(std::string_view text, std::uint64_t first, std::uint64_t continuation, std::uint64_t width,
                     bool align) {
    return "'" + std::string(text) + "' at " + std::to_string(first) + "/" + std::to_string(continuation) + "/" +
           std::to_string(width) + (align ? " aligned" : "");
}

bool is_blank_text(std::string_view text) {
    for (const char c : text) {
        if (!is_line_whitespace(c)) return false;
    }
    return true;
}

// Whether `pieces[index...]` (without their " &"; the first byte of
// pieces[index] dropped when `drop_quote`) spell text[position...], with
// whitespace of the text skipped at each break and nothing skipped where a
// literal was cut.
bool joins_back(const std::vector<std::string_view>& pieces, std::size_t index, std::string_view text,
                std::size_t position, bool drop_quote) {
    // Tries a plain join first and falls back to a literal cut, so a match that fails later in the
    // recursion is retried the other way.
    std::string_view piece = pieces[index];
    if (drop_quote) piece.remove_prefix(1);
    const bool last = index + 1 == pieces.size();
    if (text.substr(position, piece.size()) == piece) {
        std::size_t next = position + piece.size();
        if (last) {
            // The last piece must end exactly at the end of the text; leftover text fails.
            if (next == text.size()) return true;
        } else {
            while (next < text.size() && is_line_whitespace(text[next])) ++next;
            if (joins_back(pieces, index + 1, text, next, false)) return true;
        }
    }
    // A cut: the head ends with its quote and " //", the tail opens with it.
    if (last || piece.size() < 4 || !piece.ends_with(" //")) return false;
    // The quote sits four bytes from the end. For the piece "x = 'abc' //" the head is "x = 'abc",
    // and the next piece "'def'", read from its second byte, must go on with "def'".
    const char quote = piece[piece.size() - 4];
    if ((quote != '\'' && quote != '"') || !pieces[index + 1].starts_with(quote)) return false;
    const std::string_view head = piece.substr(0, piece.size() - 4);
    return text.substr(position, head.size()) == head &&
           joins_back(pieces, index + 1, text, position + head.size(), true);
}

}  // namespace

std::vector<std::uint64_t> piece_indentations(const WrapPieces& pieces, std::uint64_t first,
                                              std::uint64_t continuation, bool align) {
    std::vector<std::uint64_t> columns;
    // The state carries open brackets from piece to piece, so each scan adds the previous piece,
    // at its column, to everything before it.
    ParenAlignState state;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == 0) {
            columns.push_back(first);
            continue;
        }
        std::uint64_t column = continuation;
        if (align) {
            scan_paren_alignment(state, pieces[i - 1], columns[i - 1]);
            // When no bracket is open, an aligned piece falls back to the continuation column.
            if (!state.brackets.empty()) column = state.brackets.back().column;
        }
        columns.push_back(column);
    }
    return columns;
}

std::optional<std::string> check_wrap_properties(std::string_view text, std::uint64_t first,
                                                 std::uint64_t continuation, std::uint64_t width, bool align) {
    const WrapResult result = wrap_line(text, first, continuation, width, align);
    const std::string where = describe(text, first, continuation, width, align);
    // Fitting is judged on the first column only: text of length 10 at first 7 fits width 17 but
    // not width 16.
    const bool fits = first + text.size() <= width;
    if (const auto* decision = std::get_if<WrapDecision>(&result)) {
        // Only a Fits decision is checked here; any other decision is accepted as it is.
        if (*decision == WrapDecision::Fits && !fits) return "Fits for a text that does not fit: " + where;
        return std::nullopt;
    }
    const WrapPieces& pieces = std::get<WrapPieces>(result);
    if (fits) return "pieces for a text that fits: " + where;
    if (pieces.size() < 2) return "fewer than two pieces: " + where;
    const std::vector<std::uint64_t> columns = piece_indentations(pieces, first, continuation, align);
    std::vector<std::string_view> bodies;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        const std::string name = "piece " + std::to_string(i) + " '" + pieces[i] + "' of " + where;
        if (!last && !piece.ends_with(" &")) return name + " does not end in \" &\"";
        // The marker is cut off for the emptiness and rejoining checks, while the width check
        // counts the whole piece, marker included.
        const std::string_view body = last ? piece : piece.substr(0, piece.size() - 2);
        if (is_blank_text(body)) return name + " is empty";
        if (columns[i] + piece.size() > width) {
            return name + " does not fit at column " + std::to_string(columns[i]);
        }
        if (i > 0 && static_cast<int>(classify_line_shape(piece)) >= 2) return name + " does not read as code";
        if (i > 0 && is_line_whitespace(piece.front())) return name + " starts with whitespace";
        bodies.push_back(body);
    }
    // Joining starts at the beginning of the text with no quote dropped, since only a piece after
    // a cut opens with a repeated quote.
    if (!joins_back(bodies, 0, text, 0, false)) return "the pieces do not join back to the text: " + where;
    return std::nullopt;
}

std::optional<std::string> check_wrap_properties_at_several_widths(std::string_view text) {
    // Six widths, three first columns, three continuation columns and two align flags make 108
    // runs, stopping at the first failure.
    for (const std::uint64_t width : {8, 13, 20, 32, 47, 80}) {
        for (const std::uint64_t first : {0, 2, 7}) {
            for (const std::uint64_t continuation : {0, 3, 6}) {
                for (const bool align : {false, true}) {
                    if (auto failure = check_wrap_properties(text, first, continuation, width, align)) return failure;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_wrap_input(std::string_view data) {
    // Missing bytes read as 0, so an empty input gives first 0, continuation 0, width 4 and no
    // alignment.
    auto byte = [&](std::size_t i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0u; };
    const std::uint64_t first = byte(0) % 16;
    const std::uint64_t continuation = byte(1) % 16;
    // The width ranges from 4 through 127.
    const std::uint64_t width = 4 + byte(2) % 124;
    // The top bit of byte 0 is unaffected by the % 16 that picks `first`, so it serves as an
    // independent flag.
    const bool align = (byte(0) & 0x80) != 0;
    std::size_t start = 0;
    // Using <= checks the empty line after a final newline: "a\n" checks "a" and then "". An empty
    // input is checked once, as an empty line.
    while (start <= data.size()) {
        std::size_t end = data.find('\n', start);
        if (end == std::string_view::npos) end = data.size();
        if (auto failure = check_wrap_properties(data.substr(start, end - start), first, continuation, width, align)) {
            return failure;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace kelvarine::test

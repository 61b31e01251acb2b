// The tokens of one piece of a statement being wrapped, as a fresh
// `tokenize_line` of the piece text would give them, drawn on demand from the
// tokens of the whole statement (tokenized once). Relies on pieces starting
// where a fresh tokenization stays in step with the statement's: at a token
// start outside every literal, or at a quote put in place of a blank inside a
// character string. Promises the same tokens in the same order, fetching only
// as many as asked for, so a wrapper that looks at the tokens up to its budget
// spends time in proportion to the piece, not to the rest of the statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "source/tokens.hpp"

namespace kelvarine {

// A piece that opens with a quote written over a blank inside one of the
// statement's character strings: its first token is the rest of that string.
struct LeadingString {
    std::uint64_t end = 0;  // statement byte offset one past the string's closing quote
    std::size_t token = 0;  // index of that string among the statement's tokens
};

// Where a piece starts within the statement.
struct PieceStart {
    std::uint64_t offset = 0;              // statement byte offset of the piece's first byte
    std::size_t first_token = 0;           // first statement token that belongs to the piece after the leading string
    std::optional<LeadingString> leading;  // set when the piece opens inside a string
};

class PieceTokens {
public:
    // The text's own tokens, used as given (offsets and depths unchanged).
    PieceTokens(std::string_view text, std::span<const LineToken> own);
    // `piece` is the statement's text from `start.offset` on (with the opening
    // quote in place when `start.leading` is set); offsets are rebased to the
    // piece and depths counted afresh from its start.
    PieceTokens(std::string_view piece, std::span<const LineToken> statement, const PieceStart& start);

    std::string_view text() const { return text_; }
    // The token at `index` of the piece, or null past its last token. The
    // token stays where it is while more are fetched.
    const LineToken* at(std::size_t index) {
        if (verbatim_) return index < statement_.size() ? &statement_[index] : nullptr;
        // The wrapper asks for the same few tokens over and over while it
        // ranks break points: those already fetched cost one lookup.
        if (index < sources_.size()) return &chunks_[index >> kChunkShift][index & kChunkMask];
        return fetch_through(index);
    }
    // The statement token that the piece's token `index` (already fetched) stands for.
    std::size_t statement_index(std::size_t index) const;

private:
    // Fetched tokens live in fixed-size chunks that never move, so a token
    // handed out stays valid while more are fetched.
    static constexpr std::size_t kChunkShift = 6;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
    static constexpr std::size_t kChunkMask = kChunkSize - 1;

    const LineToken* fetch_through(std::size_t index);
    void store(const LineToken& token, std::size_t source);
    bool fetch();

    std::string_view text_;
    std::span<const LineToken> statement_;
    bool verbatim_ = true;
    std::uint64_t offset_ = 0;
    std::size_t next_ = 0;       // next statement token to hand out
    std::uint64_t depth_ = 0;    // bracket depth counted from the piece's start
    std::optional<LeadingString> leading_;
    std::vector<std::unique_ptr<LineToken[]>> chunks_;
    std::vector<std::size_t> sources_;  // statement index of each fetched token; its size is the fetched count
};

}  // namespace kelvarine

/*
 * Derives the tokens of a piece of a statement on demand from the statement's own tokens instead
 * of tokenizing the piece again. fetch_through pulls tokens through fetch, which shifts each
 * token's offsets by the piece's start, points its text into the piece and recounts bracket
 * depths. store files each token together with the index of the statement token it came from,
 * which statement_index returns when not verbatim.
 */
#include "format/piece_tokens.hpp"

#include <cassert>

namespace kelvarine {

PieceTokens::PieceTokens(std::string_view text, std::span<const LineToken> own) : text_(text), statement_(own) {}

PieceTokens::PieceTokens(std::string_view piece, std::span<const LineToken> statement, const PieceStart& start)
    : text_(piece),
      statement_(statement),
      verbatim_(false),
      offset_(start.offset),
      next_(start.first_token),
      leading_(start.leading) {}

const LineToken* PieceTokens::fetch_through(std::size_t index) {
    while (sources_.size() <= index) {
        if (!fetch()) return nullptr;
    }
    // Tokens live in separately allocated chunks, so a pointer returned here keeps pointing at its
    // token while later fetches add chunks. nullptr means the tokens ran out before `index`.
    return &chunks_[index >> kChunkShift][index & kChunkMask];
}

std::size_t PieceTokens::statement_index(std::size_t index) const {
    if (verbatim_) return index;
    assert(index < sources_.size());
    return sources_[index];
}

void PieceTokens::store(const LineToken& token, std::size_t source) {
    const std::size_t count = sources_.size();
    // A chunk is allocated when the count reaches the first slot of a new chunk. sources_ gets one
    // entry per stored token.
    if ((count & kChunkMask) == 0) chunks_.push_back(std::make_unique<LineToken[]>(kChunkSize));
    chunks_[count >> kChunkShift][count & kChunkMask] = token;
    sources_.push_back(source);
}

bool PieceTokens::fetch() {
    if (leading_) {
        // The rest of a string whose opening quote the piece supplies; a
        // fresh tokenization sees one string token, outside every bracket.
        assert(leading_->end > offset_ && leading_->end - offset_ <= text_.size());
        const std::uint64_t end = leading_->end - offset_;
        store(LineToken{text_.substr(0, end), 0, end, 0, TokenKind::String}, leading_->token);
        leading_.reset();
        return true;
    }
    if (next_ >= statement_.size()) return false;
    const LineToken& original = statement_[next_];
    assert(original.start >= offset_ && original.end - offset_ <= text_.size());
    LineToken token = original;
    token.start = original.start - offset_;
    token.end = original.end - offset_;
    token.text = text_.substr(token.start, token.end - token.start);
    // Depths as a tokenization starting here counts them: a closing bracket
    // with nothing open stays at 0.
    switch (token.kind) {
    case TokenKind::OpenParen:
    case TokenKind::OpenBracket:
        // An opening bracket takes the depth outside it: in "(a)" the '(' and ')' get 0 and 'a'
        // gets 1.
        token.depth = depth_++;
        break;
    case TokenKind::CloseParen:
    case TokenKind::CloseBracket:
        if (depth_ > 0) --depth_;
        token.depth = depth_;
        break;
    case TokenKind::Word:
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Hollerith:
    case TokenKind::DottedWord:
    case TokenKind::Operator:
    case TokenKind::Comma:
    case TokenKind::Semicolon:
    case TokenKind::Ampersand:
    case TokenKind::Comment:
    case TokenKind::Other:
        token.depth = depth_;
        break;
    }
    store(token, next_);
    ++next_;
    return true;
}

}  // namespace kelvarine

// Generated texts of mixed LF and CRLF lines, lone CRs, high bytes and NULs,
// with and without a final newline: a document keeping its line endings
// renders the exact bytes it was built from, and its LF text is the source
// with every CRLF terminator turned into LF.
#include "transform/document.hpp"

#include <random>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

std::string generated_text(std::mt19937& rng) {
    static constexpr char pieces[][3] = {"\n", "\r\n", "\r", "a", " ", "&", "\0", "\x80", "\xff", "!"};
    const std::size_t piece_count = std::uniform_int_distribution<std::size_t>(0, 30)(rng);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    for (std::size_t i = 0; i < piece_count; ++i) {
        const std::size_t p = pick(rng);
        if (p == 6) {
            text.push_back('\0');
        } else {
            text += pieces[p];
        }
    }
    return text;
}

std::string crlf_terminators_as_lf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

TEST(DocumentProperty, KeptEndingsRenderTheSourceBytes) {
    std::mt19937 rng(1214);
    for (int round = 0; round < 5000; ++round) {
        const std::string text = round == 0 ? std::string() : generated_text(rng);
        Document d = document_from_text(text);
        ASSERT_EQ(d.lines.size(), d.endings.size());
        d.keep_line_endings = true;
        ASSERT_EQ(render_document(d), text) << "round " << round;
        ASSERT_EQ(document_lf_text(d), crlf_terminators_as_lf(text)) << "round " << round;
    }
}

}  // namespace
}  // namespace kelvarine

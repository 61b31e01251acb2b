// Generated texts of mixed LF and CRLF lines, lone CRs, high bytes and NULs,
// with and without a final newline: a document keeping its line endings
// renders the exact bytes it was built from, and its LF text is the source
// with every CRLF terminator turned into LF.
#include "transform/document.hpp"

#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "source/syntax.hpp"
#include "support/corpus_files.hpp"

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

void expect_lines_read_back(const Document& d, const std::string& label) {
    const std::string lf_text = document_lf_text(d);
    const std::vector<std::string_view> lines = lines_of_lf_text(lf_text, d.lines.size());
    ASSERT_EQ(lines.size(), d.lines.size()) << label;
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], d.lines[i]) << label << " line " << i;
}

// Edits of the kinds the passes make: a line emptied, one added, lines
// removed, the final newline given or taken.
Document edited(Document d, std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 4);
    for (int edit = 0; edit < 4 && !d.lines.empty(); ++edit) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, d.lines.size() - 1)(rng);
        switch (kind(rng)) {
            case 0: d.lines[at].clear(); break;
            case 1: d.lines.insert(d.lines.begin() + static_cast<std::ptrdiff_t>(at), "  x = 1"); break;
            case 2: {
                const std::uint64_t removed[] = {at};
                remove_document_lines(d, removed);
                break;
            }
            case 3: d.ends_with_newline = !d.ends_with_newline; break;
            default: d.lines[at] += " ! note"; break;
        }
    }
    return d;
}

// Calls `check(document, label)` over the documents of generated texts, the
// corpus and the fixtures, each as built and after edits.
template <typename Check>
void check_built_and_edited(std::mt19937& rng, Check&& check) {
    for (int round = 0; round < 3000; ++round) {
        const Document d = document_from_text(round == 0 ? std::string() : generated_text(rng));
        check(d, "round " + std::to_string(round));
        check(edited(d, rng), "edited round " + std::to_string(round));
    }
    for (const auto& [name, text] : test::corpus_and_fixture_texts()) {
        const Document d = document_from_text(text);
        check(d, name);
        check(edited(d, rng), "edited " + name);
    }
}

// The lines read back from a document's LF text are its lines, over
// generated texts, the corpus and the fixtures, as built and after edits.
TEST(DocumentProperty, TheLinesOfTheLfTextAreTheDocumentsLines) {
    std::mt19937 rng(3817);
    check_built_and_edited(rng, expect_lines_read_back);
}

// Read through the line records of a view of the LF text, the lines are
// those lines_of_lf_text lists: CRs before an LF kept, an empty line after a
// final LF, a document of no lines; over the same documents as above.
void expect_recorded_lines_listed(const Document& d, const std::string& label) {
    const std::string lf_text = document_lf_text(d);
    Result<SyntaxView, FormatError> view = build_syntax_view(lf_text);
    ASSERT_TRUE(view.ok()) << label;
    const std::vector<std::string_view> listed = lines_of_lf_text(lf_text, d.lines.size());
    const RecordedLines recorded = recorded_lines_of(view->text, view->lines, d.lines.size());
    ASSERT_EQ(recorded.size(), listed.size()) << label;
    for (std::size_t i = 0; i < listed.size(); ++i) ASSERT_EQ(recorded[i], listed[i]) << label << " line " << i;
}

TEST(DocumentProperty, RecordedLinesAreTheListedLines) {
    std::mt19937 rng(6029);
    check_built_and_edited(rng, expect_recorded_lines_listed);
    Document none = document_from_text("x\n");
    const std::uint64_t first[] = {0};
    remove_document_lines(none, first);
    expect_recorded_lines_listed(none, "no lines");
}

// Whether a document has a text, read against its lines, is whether its LF
// text, joined, equals it: over generated documents and their edits, each
// asked about its own LF text, the LF text of the other, and near misses
// (a byte changed, one cut off or added, a newline more or less).
TEST(DocumentProperty, HavingAnLfTextIsEqualingTheJoinedOne) {
    std::mt19937 rng(5471);
    const auto expect_agrees = [](const Document& d, const std::string& text, const std::string& label) {
        ASSERT_EQ(document_has_lf_text(d, text), document_lf_text(d) == text) << label;
    };
    std::string other;
    for (int round = 0; round < 3000; ++round) {
        const Document built = document_from_text(round == 0 ? std::string() : generated_text(rng));
        const Document d = round % 2 == 0 ? built : edited(built, rng);
        const std::string lf_text = document_lf_text(d);
        const std::string label = "round " + std::to_string(round);
        expect_agrees(d, lf_text, label);
        expect_agrees(d, other, label + " other");
        expect_agrees(d, lf_text + "\n", label + " newline added");
        expect_agrees(d, "\n" + lf_text, label + " newline first");
        if (!lf_text.empty()) {
            std::string changed = lf_text;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, changed.size() - 1)(rng);
            changed[at] = changed[at] == '\n' ? 'a' : '\n';
            expect_agrees(d, changed, label + " byte changed");
            expect_agrees(d, lf_text.substr(0, lf_text.size() - 1), label + " last byte cut");
            expect_agrees(d, lf_text.substr(1), label + " first byte cut");
        }
        other = lf_text;
    }
}

}  // namespace
}  // namespace kelvarine

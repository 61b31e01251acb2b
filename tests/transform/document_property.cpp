// Generated texts of mixed LF and CRLF lines, lone CRs, high bytes and NULs,
// with and without a final newline: a document keeping its line endings
// renders the exact bytes it was built from, and its LF text is the source
// with every CRLF terminator turned into LF.
#include "transform/document.hpp"

#include <random>
#include <string>
#include <utility>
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
            case 0: d.lines[at] = DocumentLine(); break;
            case 1: d.lines.insert(d.lines.begin() + static_cast<std::ptrdiff_t>(at), DocumentLine("  x = 1")); break;
            case 2: {
                const std::uint64_t removed[] = {at};
                remove_document_lines(d, removed);
                break;
            }
            case 3: d.ends_with_newline = !d.ends_with_newline; break;
            default: d.lines[at] = std::string(d.lines[at].view()) + " ! note"; break;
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

// The document as a plain list of strings, the way it was held before its
// lines read a shared text: the reference the shared one must equal.
struct PlainDocument {
    std::vector<std::string> lines;
    std::vector<LineEnding> endings;
    bool ends_with_newline = false;
    bool keep_line_endings = false;
    bool majority_crlf = false;
};

PlainDocument plain_document_of(std::string_view text) {
    PlainDocument plain;
    std::size_t lf = 0;
    std::size_t crlf = 0;
    plain.ends_with_newline = split_document_lines(text, [&](std::string_view line, LineEnding ending) {
        plain.lines.emplace_back(line);
        plain.endings.push_back(ending);
        lf += ending == LineEnding::Lf ? 1 : 0;
        crlf += ending == LineEnding::Crlf ? 1 : 0;
    });
    plain.majority_crlf = crlf > lf;
    return plain;
}

std::string_view ending_text(LineEnding ending) {
    return ending == LineEnding::Crlf ? "\r\n" : ending == LineEnding::Lf ? "\n" : "";
}

std::string plain_render(const PlainDocument& plain) {
    std::string out;
    if (plain.keep_line_endings && plain.endings.size() == plain.lines.size()) {
        for (std::size_t i = 0; i < plain.lines.size(); ++i) {
            out += plain.lines[i];
            out += ending_text(plain.endings[i]);
        }
        return out;
    }
    const std::string separator = plain.majority_crlf ? "\r\n" : "\n";
    for (std::size_t i = 0; i < plain.lines.size(); ++i) out += (i > 0 ? separator : "") + plain.lines[i];
    if (!plain.lines.empty() && plain.ends_with_newline) out += separator;
    return out;
}

std::string plain_lf_text(const PlainDocument& plain) {
    std::string out;
    for (std::size_t i = 0; i < plain.lines.size(); ++i) out += (i > 0 ? "\n" : "") + plain.lines[i];
    if (!plain.lines.empty() && plain.ends_with_newline) out += "\n";
    return out;
}

void expect_same_document(const Document& shared, const PlainDocument& plain, const std::string& label) {
    ASSERT_EQ(shared.lines.size(), plain.lines.size()) << label;
    for (std::size_t i = 0; i < plain.lines.size(); ++i) {
        ASSERT_EQ(shared.lines[i], plain.lines[i]) << label << " line " << i;
    }
    const LineList read = shared.lines;
    for (std::size_t i = 0; i < plain.lines.size(); ++i) ASSERT_EQ(read[i], plain.lines[i]) << label << " line " << i;
    ASSERT_EQ(render_document(shared), plain_render(plain)) << label;
    ASSERT_EQ(document_lf_text(shared), plain_lf_text(plain)) << label;
    ASSERT_TRUE(document_has_lf_text(shared, plain_lf_text(plain))) << label;
}

// One random edit of the kinds the passes make, made to both: a line
// replaced (by a longer, shorter or empty text, or by a piece of itself),
// cut short, put in, taken out, or the whole list copied or moved.
void edit_both(Document& shared, PlainDocument& plain, std::mt19937& rng) {
    static constexpr std::string_view texts[] = {"",   "  x = 1", "! note", "\r", std::string_view("a\0b", 3),
                                                 "call f(x, &"};
    std::uniform_int_distribution<int> kind(0, 8);
    const std::size_t count = plain.lines.size();
    const std::size_t at = count == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, count - 1)(rng);
    const std::string_view text = texts[std::uniform_int_distribution<std::size_t>(0, std::size(texts) - 1)(rng)];
    switch (count == 0 ? 2 : kind(rng)) {
        case 0:
            shared.lines[at] = text;
            plain.lines[at] = std::string(text);
            break;
        case 1: {
            // A replacement read from the line itself, as a trim or a join makes.
            const std::string grown = plain.lines[at] + std::string(text);
            EditableLines(shared.lines).set(at, grown);
            EditableLines(plain.lines).set(at, grown);
            const std::string_view own = shared.lines[at];
            shared.lines[at] = own.substr(own.size() / 2);
            plain.lines[at] = plain.lines[at].substr(plain.lines[at].size() / 2);
            break;
        }
        case 2: {
            const std::size_t where = std::uniform_int_distribution<std::size_t>(0, count)(rng);
            shared.lines.insert(shared.lines.begin() + static_cast<std::ptrdiff_t>(where), DocumentLine(text));
            plain.lines.insert(plain.lines.begin() + static_cast<std::ptrdiff_t>(where), std::string(text));
            shared.keep_line_endings = plain.keep_line_endings = false;
            break;
        }
        case 3: {
            const std::uint64_t removed[] = {at};
            remove_document_lines(shared, removed);
            plain.lines.erase(plain.lines.begin() + static_cast<std::ptrdiff_t>(at));
            if (plain.endings.size() == count) {
                plain.endings.erase(plain.endings.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        }
        case 4: {
            const std::size_t keep = std::uniform_int_distribution<std::size_t>(0, plain.lines[at].size())(rng);
            EditableLines(shared.lines).truncate(at, keep);
            EditableLines(plain.lines).truncate(at, keep);
            break;
        }
        case 5: {
            const Document copy = shared;  // the copy owns what the original owns; both read the same text
            shared = copy;
            break;
        }
        case 6: {
            Document moved = std::move(shared);
            shared = std::move(moved);
            break;
        }
        case 7: {
            // Lines swapped round, as a list reordered in place.
            const std::size_t other = std::uniform_int_distribution<std::size_t>(0, count - 1)(rng);
            std::swap(shared.lines[at], shared.lines[other]);
            std::swap(plain.lines[at], plain.lines[other]);
            break;
        }
        default:
            shared.keep_line_endings = plain.keep_line_endings = !plain.keep_line_endings;
            break;
    }
}

// A document whose lines read the text it was built from renders and edits
// exactly as the plain list of strings does, under random edits of every
// kind, over generated texts, the corpus and the fixtures.
TEST(DocumentProperty, SharedTextDocumentEditsAsAPlainList) {
    std::mt19937 rng(8123);
    const auto check = [&](const std::string& text, const std::string& label) {
        Document shared = document_viewing_text(text);
        PlainDocument plain = plain_document_of(text);
        expect_same_document(shared, plain, label + " built");
        const Document copied = document_from_text(text);
        ASSERT_EQ(render_document(copied), render_document(shared)) << label;
        for (int edit = 0; edit < 12; ++edit) {
            edit_both(shared, plain, rng);
            expect_same_document(shared, plain, label + " edit " + std::to_string(edit));
        }
    };
    for (int round = 0; round < 3000; ++round) {
        check(round == 0 ? std::string() : generated_text(rng), "round " + std::to_string(round));
    }
    for (const auto& [name, text] : test::corpus_and_fixture_texts()) check(std::string(text), name);
}

// A line viewing the text owns nothing until it is changed; a copy of a
// changed line owns its own bytes, which outlive the line copied.
TEST(DocumentProperty, ALineOwnsItsBytesOnlyOnceChanged) {
    const std::string text = "  x = 1\ny = 2";
    Document d = document_viewing_text(text);
    ASSERT_EQ(d.lines.size(), 2U);
    EXPECT_FALSE(d.lines[0].is_owned());
    EXPECT_EQ(d.lines[0].data(), text.data());
    d.lines[1].truncate(1);
    EXPECT_FALSE(d.lines[1].is_owned());
    EXPECT_EQ(d.lines[1], "y");
    d.lines[0] = "z = 3";
    EXPECT_TRUE(d.lines[0].is_owned());
    DocumentLine kept;
    {
        const DocumentLine changed = d.lines[0];
        kept = changed;
    }
    d.lines[0] = DocumentLine();
    EXPECT_EQ(kept, "z = 3");
    EXPECT_TRUE(kept.is_owned());
    EXPECT_NE(kept.data(), text.data());
}

}  // namespace
}  // namespace kelvarine

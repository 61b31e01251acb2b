// The shortcuts of the line rules' edit recording against the roads they
// replace: an operator already spaced as it would be written records no edit
// and leaves the state the full edit leaves; edits applied into reused room
// give the line the sorting copy gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "source/tokens.hpp"
#include "support/format_properties.hpp"
#include "transform/edit.hpp"
#include "transform/passes/line_rules/common.hpp"

namespace kelvarine::test {
namespace {

// The operator edit as it was built before the shortcut: the written text in
// full, recorded whatever it is.
void respace_operator_reference(EditList& list, std::uint64_t start, std::uint64_t end, std::uint64_t token_floor,
                                std::string_view replacement, bool spaced, std::optional<std::string_view> next_token,
                                OperatorEditState& state) {
    const std::string_view text = list.line;
    if (start > end || end > text.size()) return;
    std::uint64_t floor = std::min(token_floor, start);
    if (state.present) floor = std::max(floor, std::min(state.end, start));
    std::uint64_t range_start = start;
    while (range_start > floor && is_line_whitespace(text[range_start - 1])) --range_start;
    std::uint64_t range_end = end;
    while (range_end < text.size() && is_line_whitespace(text[range_end])) ++range_end;
    if (!spaced && !can_abut(replacement, next_token.value_or(std::string_view{}))) range_end = end;
    const bool touches_trailing = is_trailing_ampersand_at(text, end);
    const bool touches_leading = start > 0 && text[start - 1] == '&' && is_leading_ampersand_at(text, start - 1);
    if (touches_trailing) range_end = end;
    if (touches_leading) range_start = start;
    bool abut = true;
    bool keyword_argument = false;
    if (state.present && state.end == range_start) {
        if (state.ended_with_blank) {
            keyword_argument = true;
        } else {
            abut = can_abut(state.replacement, replacement);
            keyword_argument = state.keyword_argument;
        }
    }
    std::string written;
    if (touches_leading) {
    } else if (range_start == 0) {
        written.append(text.substr(0, start));
        if (!abut) written.push_back(' ');
    } else if (!(spaced ? abut && keyword_argument : abut)) {
        written.push_back(' ');
    }
    written.append(replacement);
    bool ended_with_blank = false;
    if (touches_trailing) {
    } else if (spaced) {
        written.push_back(' ');
        ended_with_blank = true;
    } else {
        std::uint64_t after = end;
        while (after < text.size() && is_line_whitespace(text[after])) ++after;
        if (is_trailing_ampersand_at(text, after)) {
            written.push_back(' ');
            ended_with_blank = true;
        }
    }
    state.present = true;
    state.end = range_end;
    state.replacement.assign(replacement);
    state.ended_with_blank = ended_with_blank;
    state.keyword_argument = false;
    record_edit(list, range_start, range_end, written);
}

// A line of operands, operators, brackets, ampersands and blanks of every
// kind, each piece drawn at random.
std::string drawn_line(std::mt19937& rng) {
    static const std::vector<std::string_view> kPieces{
        "a",  "x1", "f",   "1",   "2.5", "(",  ")",  ",",  "=",  "==", "/=", "<",   "<=", ">",  ">=", "=>",
        "+",  "-",  "*",   "/",   "**",  "//", "%",  "::", "&",  ".not.", ".eq.", ".and.", "'s'", "!c", "[", "]",
        " ",  "  ", "\t",  "\f",  "\r",  " ",  " ",  "",   "e",  "1e",
    };
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    const int count = std::uniform_int_distribution<int>(0, 14)(rng);
    std::string line;
    for (int k = 0; k < count; ++k) line += kPieces[pick(rng)];
    return line;
}

bool same_edits(const EditList& a, const EditList& b) {
    if (a.edits.size() != b.edits.size()) return false;
    for (std::size_t k = 0; k < a.edits.size(); ++k) {
        const Edit& x = a.edits[k];
        const Edit& y = b.edits[k];
        if (x.replacement != y.replacement || x.start != y.start || x.end != y.end) return false;
    }
    return true;
}

bool same_state(const OperatorEditState& a, const OperatorEditState& b) {
    return a.present == b.present && a.end == b.end && a.replacement == b.replacement &&
           a.ended_with_blank == b.ended_with_blank && a.keyword_argument == b.keyword_argument;
}

// Every operator and dotted word of `line`, in order, respaced on both roads
// as `choose` says of it (spaced or tight, and with what text): the same edits
// and the same state after each, and the same line in the end.
template <class Choose>
::testing::AssertionResult respaced_alike(const std::string& line, Choose choose) {
    TokenizerState tokenizer{};
    const std::vector<LineToken> tokens = tokenize_line(line, tokenizer);
    EditList fast{line};
    EditList reference{line};
    OperatorEditState fast_state;
    OperatorEditState reference_state;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        if (token.kind != TokenKind::Operator && token.kind != TokenKind::DottedWord) continue;
        const auto [spaced, replacement] = choose(token);
        const std::uint64_t floor = i > 0 ? tokens[i - 1].end : 0;
        const std::optional<std::string_view> next =
            i + 1 < tokens.size() ? std::optional<std::string_view>(tokens[i + 1].text) : std::nullopt;
        respace_operator(fast, token.start, token.end, floor, replacement, spaced, next, fast_state);
        respace_operator_reference(reference, token.start, token.end, floor, replacement, spaced, next,
                                   reference_state);
        if (!same_edits(fast, reference) || !same_state(fast_state, reference_state)) {
            return ::testing::AssertionFailure() << show_bytes(line) << " at token " << i;
        }
    }
    if (apply_edits(std::move(fast)) != apply_edits(std::move(reference))) {
        return ::testing::AssertionFailure() << show_bytes(line);
    }
    return ::testing::AssertionSuccess();
}

// Every operator token of drawn lines, in order and as a random pick of
// spaced or tight, with replacements as written and as other operators,
// records what the reference records and leaves the state it leaves.
TEST(RespaceOperatorShortcutProperty, RecordsWhatTheFullEditRecords) {
    std::mt19937 rng(4421);
    constexpr std::string_view kReplacements[] = {"=", "==", "+", "*", ".not.", "<=", "//"};
    for (int n = 0; n < 20000; ++n) {
        ASSERT_TRUE(respaced_alike(drawn_line(rng), [&](const LineToken& token) {
            const bool spaced = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
            const bool other = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
            return std::pair<bool, std::string_view>(
                spaced, other ? kReplacements[std::uniform_int_distribution<std::size_t>(0, 6)(rng)] : token.text);
        }));
    }
}

// Lines whose operators mostly stand as their edits write them (one blank
// on each side, or none), next to the shapes the full edit keeps for itself:
// a blank that a Hollerith constant ends with, two operators sharing the
// blank between them, an operator at the line's start or beside a
// continuation `&`, tabs and doubled blanks. Each operator as spaced and as
// tight records what the reference records and leaves the state it leaves.
TEST(RespaceOperatorShortcutProperty, AnOperatorWrittenAsItsEditWritesItRecordsWhatTheFullEditRecords) {
    std::mt19937 rng(7717);
    static const std::vector<std::string_view> kPieces{
        "a", "b1", "2", ")", "(", " = ", "=", " + ", "+", " * ", "*", " == ", "==", " - ", "-", " => ",
        "1h ", "2h  ", " & ", "&", "  ", "\t", " .and. ", ".not.", " ", ",", " ** ", "**", "'s'", " !c",
    };
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int count = std::uniform_int_distribution<int>(1, 10)(rng);
        for (int k = 0; k < count; ++k) line += kPieces[pick(rng)];
        for (const bool spaced : {true, false}) {
            ASSERT_TRUE(respaced_alike(line, [&](const LineToken& token) {
                return std::pair<bool, std::string_view>(spaced, token.text);
            }));
        }
    }
}

// The edits applied as before: sorted by start in a copy, always.
std::string apply_edits_reference(EditList list) {
    std::stable_sort(list.edits.begin(), list.edits.end(),
                     [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::string out;
    std::uint64_t cursor = 0;
    for (const Edit& edit : list.edits) {
        if (edit.start < cursor) continue;
        out.append(list.line.substr(cursor, edit.start - cursor));
        out.append(edit.replacement);
        cursor = edit.end;
    }
    out.append(list.line.substr(cursor));
    return out;
}

// Edits in order, out of order, overlapping and sharing starts, applied into
// room that held another line, give the line the sorting copy gives.
TEST(ApplyEditsIntoProperty, GivesWhatTheSortingCopyGives) {
    std::mt19937 rng(9187);
    std::string room = "what the room held before";
    for (int n = 0; n < 20000; ++n) {
        const std::string line(std::uniform_int_distribution<std::size_t>(0, 12)(rng), 'a');
        EditList list{line};
        const int count = std::uniform_int_distribution<int>(0, 5)(rng);
        const bool in_order = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        std::uint64_t at = 0;
        for (int k = 0; k < count; ++k) {
            std::uniform_int_distribution<std::uint64_t> position(in_order ? at : 0, line.size());
            const std::uint64_t start = position(rng);
            const std::uint64_t end = std::uniform_int_distribution<std::uint64_t>(start, line.size())(rng);
            list.edits.push_back(Edit{std::string(static_cast<std::size_t>(k % 3), static_cast<char>('x' + k % 3)),
                                      start, end});
            at = start;
        }
        const std::string expected = apply_edits_reference(list);
        apply_edits_into(list, room);
        ASSERT_EQ(room, expected) << "line of " << line.size() << " bytes, " << count << " edits";
    }
}

}  // namespace
}  // namespace kelvarine::test

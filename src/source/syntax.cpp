#include "source/syntax.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/ascii.hpp"
#include "classify/words.hpp"

namespace kelvarine {

// One walk over the tokens gathers what the facts read past the first word.
StatementFacts statement_facts(std::span<const LineToken> tokens) {
    StatementFacts facts;
    const std::size_t first = statement_start(tokens);
    const bool has_first = first < tokens.size();
    facts.declaration = is_declaration_statement(tokens) && !is_typed_function_statement(tokens);
    facts.format = has_first && word_token_eq_ignore_case(tokens[first], "format") && first + 1 < tokens.size() &&
                   tokens[first + 1].kind == TokenKind::OpenParen;
    facts.io_statement = io_keyword_position(tokens).has_value();
    facts.slash_names = slashes_enclose_names(tokens);
    bool word_seen = false;
    bool assignment_after_first = false;  // "=" or "=>" at depth 0 after the first word
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const LineToken& token = tokens[i];
        if (token.kind == TokenKind::Word) {
            // The first word token anywhere is CALL.
            if (!word_seen && word_token_eq_ignore_case(token, "call")) facts.call_or_keyword_argument = true;
            word_seen = true;
            if (i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::OpenParen &&
                word_token_eq_ignore_case(token, "bind")) {
                facts.bind = true;
            }
            continue;
        }
        if (token.kind != TokenKind::Operator) continue;
        if (token.text == "::") {
            facts.double_colon = facts.double_colon || token.depth == 0;
            continue;
        }
        const bool equals = token.text == "=";
        if (!equals && token.text != "=>") continue;
        assignment_after_first = assignment_after_first || (token.depth == 0 && i > first);
        // `name =` after `(` at any depth or after a comma inside brackets.
        if (equals && i >= 2 && tokens[i - 1].kind == TokenKind::Word) {
            const LineToken& before = tokens[i - 2];
            if (before.kind == TokenKind::OpenParen || (before.kind == TokenKind::Comma && before.depth != 0)) {
                facts.call_or_keyword_argument = true;
            }
        }
    }
    facts.data = has_first && word_token_eq_ignore_case(tokens[first], "data") && !assignment_after_first;
    return facts;
}

namespace {

// The hash that places a segment's or a line's text in the tables of a
// build, which only place their keys: eight bytes at a time, inline, as
// every segment of a text is hashed and most are short.
std::size_t text_hash(std::string_view text) {
    return loaded_word_hash(0, text, [](std::uint64_t bytes) { return bytes; });
}

// The class and facts of one segment text of an earlier view, and the
// statement it was indexed from. The text it views is that of the earlier
// segment until the segment is moved into the new view, then that of the new
// segment: the same bytes, so the hash and every comparison stay as they
// were, and the earlier segment may go. Statement indexes fit 32 bits: a
// view's text is below 4 GiB and every statement holds a line.
struct EarlierSegment {
    std::string_view text;
    std::uint32_t hash = 0;       // the low bits of the text's hash
    std::uint32_t statement = 0;  // in the earlier view
    std::uint32_t place = 0;      // of its class, in the classes the new view took over
    StatementFacts facts;
    bool used = false;            // the slot holds a segment
    bool taken = false;           // the new view has a segment of this text
};

// The earlier view's segments by their text, the first of each text only:
// open addressing over the texts' hashes, one array for the whole index
// rather than a node per segment.
struct EarlierSegments {
    std::vector<EarlierSegment> slots;  // empty, or a power of two of them
    // Per statement of the earlier view, its indexed segments not yet taken:
    // at zero its segments are empty shells and go at once, so the two views
    // do not both hold a full set while the new one is built.
    std::vector<std::uint32_t> untaken;
    SyntaxView* view = nullptr;

    bool empty() const { return slots.empty(); }

    // The slot of `text` (whose hash is `hash`), or the empty slot where it
    // goes.
    EarlierSegment& slot(std::string_view text, std::size_t hash) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            EarlierSegment& slot = slots[at];
            if (!slot.used || (slot.hash == static_cast<std::uint32_t>(hash) && slot.text == text)) return slot;
        }
    }
};

// The earlier view's segments by their text; the new view's classes take
// over those the earlier view holds.
EarlierSegments index_earlier_segments(SyntaxView& earlier, StatementClasses& classes) {
    EarlierSegments index;
    if (earlier.classes.size() != earlier.statements.size() || earlier.facts.size() != earlier.statements.size()) {
        return index;
    }
    index.view = &earlier;
    index.untaken.assign(earlier.statements.size(), 0);
    std::size_t count = 0;
    for (const LogicalStatement& statement : earlier.statements) count += statement.segments.size();
    std::size_t capacity = 16;
    while (capacity < count + count / 4) capacity <<= 1U;
    if (count != 0) index.slots.resize(capacity);
    for (std::size_t s = 0; s < earlier.statements.size(); ++s) {
        OneInPlace<StatementSegment>& segments = earlier.statements[s].segments;
        const std::span<const StatementFacts> facts = earlier.facts[s];
        if (earlier.classes[s].size() != segments.size() || facts.size() != segments.size()) continue;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            const std::size_t hash = text_hash(segments[k].text);
            EarlierSegment& slot = index.slot(segments[k].text, hash);
            if (slot.used) continue;
            slot = EarlierSegment{segments[k].text, static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(s),
                                  earlier.classes.place(s, k), facts[k], true, false};
            ++index.untaken[s];
        }
        // Every segment repeats one indexed before: none of them is read again.
        if (index.untaken[s] == 0) segments = OneInPlace<StatementSegment>();
    }
    classes.take_classes_of(earlier.classes);
    return index;
}

// The segments a build worked out itself, by their text: a text repeats
// many segments (an END DO, an assignment of zero), and the class and facts
// of a repeated one are those of its first. Open addressing over the
// segments' hashes; a slot names the first segment, whose text stays in the
// view.
class SeenSegments {
public:
    struct Slot {
        std::uint32_t hash = 0;  // the low bits of the text's hash
        std::uint32_t statement = kEmpty;
        std::uint32_t segment = 0;
    };

    explicit SeenSegments(std::size_t segments) {
        std::size_t capacity = 16;
        while (capacity < segments + segments / 4) capacity <<= 1U;
        slots_.assign(capacity, Slot{});
    }

    // The first segment with `text` (whose hash is `hash`), or none; when
    // none, `text` is to be recorded at the slot returned by `place`.
    const Slot* find(const SyntaxView& view, std::string_view text, std::size_t hash, std::size_t& place) const {
        const std::size_t mask = slots_.size() - 1;
        for (place = hash & mask; slots_[place].statement != kEmpty; place = (place + 1) & mask) {
            const Slot& slot = slots_[place];
            if (slot.hash == static_cast<std::uint32_t>(hash) &&
                view.statements[slot.statement].segments[slot.segment].text == text) {
                return &slot;
            }
        }
        return nullptr;
    }

    void record(std::size_t place, std::size_t hash, std::size_t statement, std::size_t segment) {
        slots_[place] = Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(statement),
                             static_cast<std::uint32_t>(segment)};
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::vector<Slot> slots_;
};

// The class and facts of segment `segment` of statement `statement` of the
// view: from the earlier view when it had the same text, from the first
// segment of this view with that text, else worked out here.
void add_segment(SyntaxView& view, std::size_t statement, std::size_t segment, EarlierSegments& earlier,
                 SeenSegments& seen, std::vector<LineToken>& tokens) {
    const std::string_view text = view.statements[statement].segments[segment].text;
    const std::size_t hash = text_hash(text);
    if (!earlier.empty()) {
        if (EarlierSegment& from = earlier.slot(text, hash); from.used) {
            view.classes.add_place(from.place);
            view.facts.add(from.facts);
            if (from.taken) return;
            from.taken = true;
            from.text = text;
            if (--earlier.untaken[from.statement] == 0) {
                earlier.view->statements[from.statement].segments = OneInPlace<StatementSegment>();
            }
            return;
        }
    }
    std::size_t place = 0;
    if (const SeenSegments::Slot* first = seen.find(view, text, hash, place)) {
        const StatementFacts facts = view.facts[first->statement][first->segment];
        view.classes.add_place(view.classes.place(first->statement, first->segment));
        view.facts.add(facts);
        return;
    }
    seen.record(place, hash, statement, segment);
    // The segment's text is in the statement beside it: the class keeps no
    // copy of its own.
    view.classes.add(classify_statement_without_text(text));
    if (!may_hold_statement_facts(text)) {
        view.facts.add(StatementFacts{});
        return;
    }
    TokenizerState state{};
    tokenize_line_into(text, state, tokens);
    view.facts.add(statement_facts(tokens));
}

std::size_t segment_count(const std::vector<LogicalStatement>& statements) {
    std::size_t count = 0;
    for (const LogicalStatement& statement : statements) count += statement.segments.size();
    return count;
}

// A code or directive line that starts or ends inside a literal, read as the
// lines of its kind carry them, and whether it goes on with one it starts
// inside by a leading '&' (after blanks, tabs and the sentinel).
struct CrossingLine {
    std::uint64_t line = 0;
    bool starts_inside = false;
    bool ends_inside = false;
    bool ampersand = false;
};

// The buffer's lines, walked one at a time so that the literal each line
// takes from, and leaves to, the lines of its kind is seen on the way; the
// lines a literal crosses into or out of go to `crossing`, in order.
Result<SourceBuffer, FormatError> scan_lines(std::string_view text, std::vector<CrossingLine>& crossing) {
    Result<LineCursor, FormatError> cursor = line_cursor_new(text);
    if (!cursor) return fail(std::move(cursor).error());
    SourceBuffer buffer;
    buffer.text = text;
    buffer.lines.reserve(line_feed_count(text) + 1);
    while (true) {
        const TokenizerState ordinary = cursor->ordinary.tokenizer;
        const TokenizerState conditional = cursor->conditional.tokenizer;
        if (take_lines(*cursor, 1, buffer.lines) == 0) break;
        const SourceLine& line = buffer.lines.back();
        if (line.kind != LineKind::Code && line.kind != LineKind::DirectiveComment) continue;
        const TokenizerState& carried = line.conditional ? conditional : ordinary;
        const TokenizerState& left = line.conditional ? cursor->conditional.tokenizer : cursor->ordinary.tokenizer;
        CrossingLine facts{buffer.lines.size() - 1, false, left.carries_literal(), false};
        if (carried.carries_literal()) {
            const std::string_view content = content_text(buffer, line);
            facts.starts_inside = line_tokens_entry_state(carried, content, line.conditional).carries_literal();
            const auto lead = std::find_if_not(content.begin(), content.end(), is_line_whitespace);
            facts.ampersand = lead != content.end() && *lead == '&';
        }
        if (facts.starts_inside || facts.ends_inside) crossing.push_back(facts);
    }
    return buffer;
}

// The places of a statement's flags in `SyntaxView::carried_literals`.
enum CarriedLiteral : std::size_t { kMisread, kContinued, kResumed, kCarriedFlags };

// Sets the flags of statement `index` (see the readers in the header) from
// the crossing lines within it, which `crossing` starts with. The joined
// text of a statement reads its literals as its lines do, save two cases:
// its first line starts inside a literal (the joined text starts afresh), or
// "!$" and plain lines mix with a literal crossing a line end (the joined
// text carries one literal over both kinds, the lines one each).
void set_carried_literals(std::vector<bool>& flags, std::size_t index, const LogicalStatement& statement,
                          std::span<const SourceLine> lines, std::span<const CrossingLine> crossing) {
    bool first_inside = false;
    bool continued = false;
    bool resumed = false;
    for (const CrossingLine& line : crossing) {
        if (line.line >= statement.end_line) break;
        if (!line.starts_inside) continue;
        const bool first = line.line == statement.first_line;
        const SourceLine& record = lines[line.line];
        first_inside = first_inside || first;
        continued = continued || first || !line.ampersand;
        resumed = resumed || (record.kind == LineKind::Code && !record.conditional && !line.ampersand);
    }
    bool conditional = false;
    bool ordinary = false;
    for (std::uint64_t i = statement.first_line; !first_inside && i < statement.end_line && i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Code && lines[i].kind != LineKind::DirectiveComment) continue;
        (lines[i].conditional ? conditional : ordinary) = true;
    }
    const std::size_t place = index * kCarriedFlags;
    flags[place + kMisread] = first_inside || (conditional && ordinary);
    flags[place + kContinued] = continued;
    flags[place + kResumed] = resumed;
}

bool carried_literal_flag(const SyntaxView& view, std::size_t index, CarriedLiteral flag) {
    const std::size_t place = index * kCarriedFlags + flag;
    return index < view.carried_literals.size() / kCarriedFlags && view.carried_literals[place];
}

// Whether a line of the text and a line of an earlier text read alike
// wherever each stands: the same bytes and the same record, offsets taken
// from the line's start. A statement is made of its lines' records and bytes
// alone, so one whose lines all read alike is the same statement.
bool same_line(std::string_view text, const SourceLine& line, std::string_view earlier_text,
               const SourceLine& earlier) {
    const std::uint32_t length = line.line_end - line.line_start;
    if (length != earlier.line_end - earlier.line_start || line.kind != earlier.kind ||
        line.continues != earlier.continues || line.conditional != earlier.conditional ||
        line.ending != earlier.ending || line.content_start - line.line_start != earlier.content_start - earlier.line_start ||
        line.code_end - line.line_start != earlier.code_end - earlier.line_start) {
        return false;
    }
    return text.substr(line.line_start, length) == earlier_text.substr(earlier.line_start, length);
}

// Whether statement `index` of `earlier` is the statement the new text's walk
// collects at line `first_line`: its lines read alike there, and one that ran
// to the end of the earlier text ends the new one too (a continuation may
// reach further in a longer text).
bool statement_recurs(const SourceBuffer& buffer, std::uint64_t first_line, const SyntaxView& earlier,
                      std::size_t index) {
    const LogicalStatement& statement = earlier.statements[index];
    const std::uint64_t count = statement.end_line - statement.first_line;
    if (count == 0 || first_line + count > buffer.lines.size() || statement.end_line > earlier.lines.size()) {
        return false;
    }
    if (statement.end_line == earlier.lines.size() && first_line + count != buffer.lines.size()) return false;
    for (std::uint64_t k = 0; k < count; ++k) {
        if (!same_line(buffer.text, buffer.lines[first_line + k], earlier.text,
                       earlier.lines[statement.first_line + k])) {
            return false;
        }
    }
    return true;
}

// How far from the line it is looked for an earlier statement is sought:
// a pass adds or removes a few lines at one place.
constexpr std::int64_t kSearchReach = 16;

// The hashes of the first lines' bytes of an earlier view's statements (their
// low 32 bits): a line whose hash is not among them begins no statement that
// recurs, so the walk collects its statement without searching. Open
// addressing; the hash 0 marks an empty slot, so a line hashing to 0 is
// always searched.
class FirstLineHashes {
public:
    explicit FirstLineHashes(const SyntaxView& earlier) {
        std::size_t capacity = 16;
        while (capacity < 2 * earlier.statements.size()) capacity <<= 1U;
        slots_.assign(capacity, 0);
        for (const LogicalStatement& statement : earlier.statements) {
            if (statement.first_line >= earlier.lines.size()) continue;
            const SourceLine& line = earlier.lines[statement.first_line];
            const std::uint32_t hash = line_hash(earlier.text, line);
            if (hash == 0) continue;
            const std::size_t mask = slots_.size() - 1;
            std::size_t at = hash & mask;
            while (slots_[at] != 0 && slots_[at] != hash) at = (at + 1) & mask;
            slots_[at] = hash;
        }
    }

    // Whether a statement of the earlier view may begin with `line` of `text`.
    bool may_begin(std::string_view text, const SourceLine& line) const {
        const std::uint32_t hash = line_hash(text, line);
        if (hash == 0) return true;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
            if (slots_[at] == hash) return true;
        }
        return false;
    }

private:
    // The low bits of the hash of the line's bytes.
    static std::uint32_t line_hash(std::string_view text, const SourceLine& line) {
        return static_cast<std::uint32_t>(text_hash(text.substr(line.line_start, line.line_end - line.line_start)));
    }

    std::vector<std::uint32_t> slots_;
};

// The earlier statement that recurs at `first_line`, not taken before: the
// one starting at `expected` (the earlier line the walk stands at), a few
// lines either side, or at the place the two texts' line counts put it. Most
// statements recur where expected, so the line is hashed only for the search
// elsewhere: a statement found where expected begins with the line's bytes,
// so `first_lines` would have let it be sought. The place counted from the
// end comes last: where edits all over the text (statements joined or broken)
// moved it far from the walk, a line that recurs everywhere (`end do`) would
// be taken there and leave the walk expecting the statements after it far
// from where they stand, to be collected afresh.
std::optional<std::size_t> recurring_statement(const SourceBuffer& buffer, std::uint64_t first_line,
                                               const SyntaxView& earlier, const std::vector<bool>& taken,
                                               std::int64_t expected, const FirstLineHashes& first_lines) {
    const auto earlier_count = static_cast<std::int64_t>(earlier.lines.size());
    const auto try_line = [&](std::int64_t line) -> std::optional<std::size_t> {
        if (line < 0 || line >= earlier_count) return std::nullopt;
        const auto index = static_cast<std::size_t>(earlier.statement_of_line[static_cast<std::size_t>(line)]);
        if (index >= earlier.statements.size() || taken[index] ||
            earlier.statements[index].first_line != static_cast<std::uint64_t>(line)) {
            return std::nullopt;
        }
        if (!statement_recurs(buffer, first_line, earlier, index)) return std::nullopt;
        return index;
    };
    if (const auto found = try_line(expected)) return found;
    if (!first_lines.may_begin(buffer.text, buffer.lines[first_line])) return std::nullopt;
    for (std::int64_t d = 1; d <= kSearchReach; ++d) {
        if (const auto found = try_line(expected - d)) return found;
        if (const auto found = try_line(expected + d)) return found;
    }
    const std::int64_t from_end =
        static_cast<std::int64_t>(first_line) - (static_cast<std::int64_t>(buffer.lines.size()) - earlier_count);
    if (from_end < expected - kSearchReach || from_end > expected + kSearchReach) return try_line(from_end);
    return std::nullopt;
}

// Moves an earlier statement to `first_line` of the new text, whose line
// starts `byte_shift` bytes after the one it stood at; a segment that viewed
// the earlier text `from` views the same bytes of the new text `to`.
LogicalStatement moved_statement(LogicalStatement statement, std::uint64_t first_line, std::int64_t byte_shift,
                                 std::string_view from, std::string_view to) {
    const auto line_shift = static_cast<std::int64_t>(first_line) - static_cast<std::int64_t>(statement.first_line);
    const auto shifted = [](std::uint32_t value, std::int64_t shift) {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(value) + shift);
    };
    statement.first_line = static_cast<std::uint32_t>(first_line);
    statement.end_line = shifted(statement.end_line, line_shift);
    for (StatementPiece& piece : statement.pieces) {
        piece.line_index = shifted(piece.line_index, line_shift);
        piece.source_start = shifted(piece.source_start, byte_shift);
        piece.source_end = shifted(piece.source_end, byte_shift);
    }
    for (StatementSegment& segment : statement.segments) {
        if (!segment.text.views()) continue;
        const auto at = static_cast<std::int64_t>(segment.text.data() - from.data()) + byte_shift;
        segment.text = SegmentText::viewing(to.substr(static_cast<std::size_t>(at), segment.text.size()));
    }
    return statement;
}

constexpr std::uint32_t kCollected = UINT32_MAX;

// Whether `earlier` still holds a whole view to take statements from.
bool may_take_statements(const SyntaxView& earlier) {
    if (earlier.lines.empty() || earlier.statement_of_line.size() != earlier.lines.size() ||
        earlier.classes.size() != earlier.statements.size() || earlier.facts.size() != earlier.statements.size() ||
        earlier.statements.size() >= kCollected) {
        return false;
    }
    return earlier.lines.back().line_end <= earlier.text.size();
}

// The statements of the buffer, as collect_statements gives them, taking
// every statement whose lines an earlier view had alike (moved to where
// they stand now) and collecting only the rest. `from` gets, per statement,
// the earlier statement taken, or kCollected.
std::vector<LogicalStatement> statements_from_earlier(const SourceBuffer& buffer, SyntaxView& earlier,
                                                      std::vector<std::uint32_t>& from) {
    std::vector<LogicalStatement> statements;
    const std::size_t count = statement_count(buffer);
    statements.reserve(count);
    from.reserve(count);
    std::vector<bool> taken(earlier.statements.size(), false);
    const FirstLineHashes first_lines(earlier);
    std::string joined;
    std::int64_t expected = 0;  // the earlier line the walk is thought to stand at
    std::uint64_t line = 0;
    while (line < buffer.lines.size()) {
        const std::optional<std::size_t> index =
            recurring_statement(buffer, line, earlier, taken, expected, first_lines);
        if (index) {
            LogicalStatement& statement = earlier.statements[*index];
            taken[*index] = true;
            expected = static_cast<std::int64_t>(statement.end_line);
            const std::int64_t byte_shift = static_cast<std::int64_t>(buffer.lines[line].line_start) -
                                            static_cast<std::int64_t>(earlier.lines[statement.first_line].line_start);
            statements.push_back(moved_statement(std::move(statement), line, byte_shift, earlier.text, buffer.text));
            // The moved-from shell keeps no segment for the index of earlier segments.
            statement.segments.clear();
            from.push_back(static_cast<std::uint32_t>(*index));
            line = statements.back().end_line;
            continue;
        }
        StatementStep step;
        collect_next_statement(buffer, line, joined, step, SegmentBytes::ViewingText);
        expected += static_cast<std::int64_t>(step.next_line - line);
        line = step.next_line;
        statements.push_back(std::move(step.statement));
        from.push_back(kCollected);
    }
    return statements;
}

Result<SyntaxView, FormatError> build_view(std::string text, SyntaxView* earlier) {
    SyntaxView view;
    view.text = std::move(text);
    std::vector<CrossingLine> crossing;
    Result<SourceBuffer, FormatError> buffer = scan_lines(view.text, crossing);
    if (!buffer.ok()) return fail(std::move(buffer.error()));
    std::vector<std::uint32_t> from;  // per statement, the earlier one taken, or kCollected
    const bool patch = earlier != nullptr && may_take_statements(*earlier);
    view.statements = patch ? statements_from_earlier(*buffer, *earlier, from)
                            : collect_statements(*buffer, SegmentBytes::ViewingText);
    view.lines = std::move(buffer->lines);
    // Every flag asks for a line that a literal crosses into or out of: the
    // statements without one, most of them, keep theirs unset.
    view.carried_literals.assign(view.statements.size() * kCarriedFlags, false);
    std::size_t next = 0;  // the first crossing line not before the statement
    for (std::size_t s = 0; s < view.statements.size() && next < crossing.size(); ++s) {
        const LogicalStatement& statement = view.statements[s];
        while (next < crossing.size() && crossing[next].line < statement.first_line) ++next;
        if (next == crossing.size() || crossing[next].line >= statement.end_line) continue;
        set_carried_literals(view.carried_literals, s, statement, view.lines,
                             std::span<const CrossingLine>(crossing).subspan(next));
    }
    std::vector<CrossingLine>().swap(crossing);
    // Once the statements are collected, an earlier view is read only for the
    // classes and facts of its segments: the rest goes before the segments
    // are classified, so that it does not live beside the new view's.
    if (earlier != nullptr) release_all_but_segments(*earlier);

    // The segments of statements collected afresh may still have their text
    // in an earlier statement that was not taken whole.
    bool collected = !patch;
    for (std::size_t index = 0; patch && index < view.statements.size() && !collected; ++index) {
        collected = from[index] == kCollected && !view.statements[index].segments.empty();
    }
    EarlierSegments earlier_segments{};
    if (earlier != nullptr && collected) {
        earlier_segments = index_earlier_segments(*earlier, view.classes);
    } else if (earlier != nullptr && earlier->classes.size() == earlier->statements.size() &&
               earlier->facts.size() == earlier->statements.size()) {
        view.classes.take_classes_of(earlier->classes);
    }
    const std::size_t segments = segment_count(view.statements);
    view.classes.reserve(view.statements.size(), segments);
    view.facts.reserve(view.statements.size(), segments);
    view.statement_of_line.assign(view.lines.size(), 0);
    std::vector<LineToken> tokens;  // one buffer for every segment
    std::size_t fresh_segments = segments;
    for (std::size_t index = 0; patch && index < view.statements.size(); ++index) {
        if (from[index] != kCollected) fresh_segments -= view.statements[index].segments.size();
    }
    SeenSegments seen(fresh_segments);
    for (std::size_t index = 0; index < view.statements.size(); ++index) {
        const LogicalStatement& statement = view.statements[index];
        view.classes.add_statement();
        view.facts.add_statement();
        if (patch && from[index] != kCollected) {
            // Its class and facts stand where they stood in the earlier view.
            const std::span<const StatementFacts> facts = earlier->facts[from[index]];
            for (std::size_t k = 0; k < facts.size(); ++k) {
                view.classes.add_place(earlier->classes.place(from[index], k));
                view.facts.add(facts[k]);
            }
        } else {
            for (std::size_t k = 0; k < statement.segments.size(); ++k) {
                add_segment(view, index, k, earlier_segments, seen, tokens);
            }
        }
        for (std::uint64_t line = statement.first_line; line < statement.end_line && line < view.lines.size(); ++line) {
            view.statement_of_line[line] = static_cast<std::uint32_t>(index);
        }
    }
    // The view lives through the passes: the held classes' growth slack
    // would live with it.
    view.classes.shrink_to_fit();
    return view;
}

}  // namespace

namespace {

// The fields of a class with no label, no name, no DO target and no text,
// in one number; none for any other class.
std::optional<std::uint64_t> plain_class_key(const StatementClass& statement_class) {
    if (!statement_class.do_target_labels.empty() || !statement_class.text.empty() ||
        statement_class.construct_name || statement_class.unit_name || statement_class.label) {
        return std::nullopt;
    }
    return std::uint64_t{static_cast<std::uint8_t>(statement_class.kind)} |
           std::uint64_t{static_cast<std::uint8_t>(statement_class.category)} << 8U |
           std::uint64_t{statement_class.hollerith ? 1U : 0U} << 16U |
           std::uint64_t{statement_class.comma_prefixed_procedure_kind} << 24U |
           std::uint64_t{statement_class.end_procedure_kind} << 32U;
}

}  // namespace

StatementClasses::Segments StatementClasses::operator[](std::size_t statement) const {
    const std::uint32_t begin = statement == 0 ? 0 : ends_[statement - 1];
    return Segments(held_.data(), std::span<const std::uint32_t>(places_).subspan(
                                      static_cast<std::size_t>(begin), static_cast<std::size_t>(ends_[statement] - begin)));
}

void StatementClasses::reserve(std::size_t statements, std::size_t segments) {
    ends_.reserve(statements);
    places_.reserve(segments);
}

void StatementClasses::add(StatementClass statement_class) {
    const std::optional<std::uint64_t> key = plain_class_key(statement_class);
    if (key) {
        if (const auto found = plain_.find(*key); found != plain_.end()) {
            add_place(found->second);
            return;
        }
    }
    // A text holds fewer classes than bytes, and its text is below 4 GiB.
    const auto place = static_cast<std::uint32_t>(held_.size());
    held_.push_back(std::move(statement_class));
    if (key) plain_.emplace(*key, place);
    add_place(place);
}

std::uint32_t StatementClasses::place(std::size_t statement, std::size_t segment) const {
    const std::uint32_t begin = statement == 0 ? 0 : ends_[statement - 1];
    return places_[static_cast<std::size_t>(begin) + segment];
}

void StatementClasses::add_place(std::uint32_t place) {
    places_.push_back(place);
    ++ends_.back();
}

void StatementClasses::take_classes_of(StatementClasses& earlier) {
    held_ = std::move(earlier.held_);
    plain_ = std::move(earlier.plain_);
    earlier.held_.clear();
    earlier.plain_.clear();
}

bool StatementClasses::operator==(const StatementClasses& other) const {
    if (size() != other.size()) return false;
    for (std::size_t s = 0; s < size(); ++s) {
        if (!((*this)[s] == other[s])) return false;
    }
    return true;
}

bool statement_misreads_literal(const SyntaxView& view, std::size_t index) {
    return carried_literal_flag(view, index, kMisread);
}

bool statement_continues_literal(const SyntaxView& view, std::size_t index) {
    return carried_literal_flag(view, index, kContinued);
}

bool statement_resumes_literal(const SyntaxView& view, std::size_t index) {
    return carried_literal_flag(view, index, kResumed);
}

void release_all_but_segments(SyntaxView& view) {
    // The segments outlive the text they may view: the bytes they view go
    // into one block, not a block each, and the text's room is left whole.
    std::size_t viewed = 0;
    for (const LogicalStatement& statement : view.statements) {
        for (const StatementSegment& segment : statement.segments) {
            if (segment.text.views()) viewed += segment.text.size();
        }
    }
    std::string kept;
    kept.reserve(viewed);
    for (LogicalStatement& statement : view.statements) {
        for (StatementSegment& segment : statement.segments) {
            if (!segment.text.views()) continue;
            const std::size_t at = kept.size();
            kept.append(segment.text.view());
            segment.text = SegmentText::viewing(std::string_view(kept).substr(at));
        }
    }
    view.segment_bytes = std::move(kept);
    std::string().swap(view.text);
    std::vector<SourceLine>().swap(view.lines);
    std::vector<std::uint32_t>().swap(view.statement_of_line);
    std::vector<bool>().swap(view.carried_literals);
    for (LogicalStatement& statement : view.statements) statement.pieces = OneInPlace<StatementPiece>();
}

Result<SyntaxView, FormatError> build_syntax_view(std::string text) { return build_view(std::move(text), nullptr); }

Result<SyntaxView, FormatError> build_syntax_view(std::string text, SyntaxView& earlier) {
    return build_view(std::move(text), &earlier);
}

}  // namespace kelvarine

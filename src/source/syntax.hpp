// The statement analysis of one whole text: its physical lines, its logical
// statements, the class and a few facts of every statement segment, and the
// statement that holds each line. Relies on the source buffer, the statement
// joiner and the classifier. Promises: the view owns its text and describes
// exactly it (a segment that lies whole in one line views its bytes there, so
// the text is never changed while the segments are read); it is never changed
// after it is built (rebuild it, from the view before the edits where there is
// one).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/format_error.hpp"
#include "base/result.hpp"
#include "classify/classifier.hpp"
#include "source/buffer.hpp"
#include "source/logical_statement.hpp"
#include "source/tokens.hpp"

namespace kelvarine {

// Facts about one statement segment, read off its tokens (tokenized from a
// fresh state). Its first word is token 0, or token 1 after a label. One byte:
// a view keeps a record for every segment of its text.
struct StatementFacts {
    bool declaration : 1 = false;   // a type spec or declaration attribute begins it
    bool format : 1 = false;        // the first word is FORMAT and `(` follows
    bool double_colon : 1 = false;  // "::" at bracket depth 0
    bool io_statement : 1 = false;  // PRINT, READ or WRITE in a statement-keyword position
    bool data : 1 = false;          // the first word is DATA and no "=" or "=>" at depth 0 follows
    bool slash_names : 1 = false;   // COMMON, NAMELIST, SAVE or BIND(...): slashes enclose names
    // The first word token anywhere is CALL, or a keyword argument `name =`
    // stands after `(` or after a comma inside brackets.
    bool call_or_keyword_argument : 1 = false;
    bool bind : 1 = false;          // a word BIND directly followed by `(`

    bool operator==(const StatementFacts&) const = default;
};
static_assert(sizeof(StatementFacts) == 1, "a segment's facts grew");

// Records kept per statement segment, those of every statement in one array
// in statement order: one allocation for a whole text rather than one list
// per statement. `view.facts[s]` is the list of statement s.
template <class T>
class PerStatement {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::span<const T> operator[](std::size_t statement) const {
        const std::uint32_t begin = statement == 0 ? 0 : ends_[statement - 1];
        return std::span<const T>(items_).subspan(static_cast<std::size_t>(begin),
                                                  static_cast<std::size_t>(ends_[statement] - begin));
    }
    void reserve(std::size_t statements, std::size_t items) {
        ends_.reserve(statements);
        items_.reserve(items);
    }
    // Opens the list of the next statement; `add` appends to it.
    void add_statement() { ends_.push_back(static_cast<std::uint32_t>(items_.size())); }
    void add(const T& item) {
        items_.push_back(item);
        ++ends_.back();
    }

    bool operator==(const PerStatement&) const = default;

private:
    std::vector<T> items_;
    // Per statement, one past its last item: a text holds fewer segments
    // than bytes, below 4 GiB.
    std::vector<std::uint32_t> ends_;
};

// The classes of every segment of a view. Most segments of a text share a
// few dozen classes (those with no label, no name and no DO target: an
// assignment, a declaration, a call), so each such class is held once and a
// segment keeps only where its class stands; a class with a label or a name
// is held for its segment alone. `view.classes[s][k]` is the class of
// segment k of statement s.
class StatementClasses {
public:
    // The classes of one statement's segments, in order.
    class Segments {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = StatementClass;
            using difference_type = std::ptrdiff_t;
            using pointer = const StatementClass*;
            using reference = const StatementClass&;

            iterator() = default;
            iterator(const StatementClass* held, const std::uint32_t* at) : held_(held), at_(at) {}
            reference operator*() const { return held_[*at_]; }
            pointer operator->() const { return &held_[*at_]; }
            iterator& operator++() {
                ++at_;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++at_;
                return before;
            }
            bool operator==(const iterator& other) const { return at_ == other.at_; }

        private:
            const StatementClass* held_ = nullptr;
            const std::uint32_t* at_ = nullptr;
        };

        Segments(const StatementClass* held, std::span<const std::uint32_t> places) : held_(held), places_(places) {}
        std::size_t size() const { return places_.size(); }
        bool empty() const { return places_.empty(); }
        const StatementClass& operator[](std::size_t segment) const { return held_[places_[segment]]; }
        const StatementClass& front() const { return held_[places_.front()]; }
        iterator begin() const { return iterator(held_, places_.data()); }
        iterator end() const { return iterator(held_, places_.data() + places_.size()); }

        bool operator==(const Segments& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }
        bool operator==(const std::vector<StatementClass>& other) const {
            return std::equal(begin(), end(), other.begin(), other.end());
        }

    private:
        const StatementClass* held_ = nullptr;
        std::span<const std::uint32_t> places_;
    };

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    Segments operator[](std::size_t statement) const;
    void reserve(std::size_t statements, std::size_t segments);
    // Opens the list of the next statement; `add` and `add_place` append to it.
    void add_statement() { ends_.push_back(static_cast<std::uint32_t>(places_.size())); }
    void add(StatementClass statement_class);
    // Where the class of segment `segment` of statement `statement` stands,
    // for `add_place` of a list that took over these classes.
    std::uint32_t place(std::size_t statement, std::size_t segment) const;
    // Appends the class standing at `place`.
    void add_place(std::uint32_t place);
    // Takes over the classes `earlier` holds, so that the class of one of
    // its segments is added by its place; `earlier` keeps its places alone
    // and answers only `place` afterwards.
    void take_classes_of(StatementClasses& earlier);

    // How many classes are held, each once for every segment that has it.
    std::size_t distinct_count() const { return held_.size(); }
    // Lets go of the room the held classes grew into beyond their count.
    void shrink_to_fit() { held_.shrink_to_fit(); }

    // Equal when every statement has equal classes, wherever they are held.
    bool operator==(const StatementClasses& other) const;

private:
    std::vector<StatementClass> held_;
    // Where each class with no label, name or DO target stands, by its
    // remaining fields (see plain_class_key).
    std::unordered_map<std::uint64_t, std::uint32_t> plain_;
    std::vector<std::uint32_t> places_;  // per segment, in statement order
    std::vector<std::uint32_t> ends_;    // per statement, one past its last segment in places_
};

struct SyntaxView {
    std::string text;                                 // the analysed text, owned
    std::vector<SourceLine> lines;                    // offsets into `text`
    std::vector<LogicalStatement> statements;         // consecutive, covering every line
    StatementClasses classes;                         // per statement, one per segment
    PerStatement<StatementFacts> facts;               // per statement, one per segment
    std::vector<std::uint32_t> statement_of_line;     // per line, 0-based index into statements
    // What the literals carried across line ends mean for each statement,
    // read once from the scan that made `lines`: three flags per statement,
    // in the order of the readers below (`statement_misreads_literal`,
    // `statement_continues_literal`, `statement_resumes_literal`).
    std::vector<bool> carried_literals;
    // Empty but after release_all_but_segments: the bytes the segments that
    // viewed `text` view then, each segment's in one stretch.
    std::string segment_bytes;
};

// Whether the statement's joined text may read bytes of a character string
// or Hollerith constant as code: its first line starts inside a literal
// carried from an earlier line of its kind (ordinary and "!$" lines carry
// theirs apart), or it mixes "!$" and plain lines and a literal crosses a
// line end in it. A step that rewrites statement text leaves such a
// statement as written. False for an index past the flags.
bool statement_misreads_literal(const SyntaxView& view, std::size_t index);

// Whether a code line of the statement starts inside a literal carried from
// the line before of its kind that its joined text would not go on with: a
// later line without a leading '&' (joined, it would gain a blank inside the
// literal), or its first line (the joined text is read afresh, so the rest of
// the literal would be read as code). A "!$" line that does not go on with
// '&' drops a carried string, so it starts inside none. Literals run on from
// statement to statement, as the buffer scans them. False past the flags.
bool statement_continues_literal(const SyntaxView& view, std::size_t index);

// Whether an ordinary code line of the statement (no "!$" line) starts
// inside a literal carried from the line before without a leading '&'.
// Compilers go on with such a literal from the line's first column, so the
// joined text (a blank between the lines, indentation dropped) would spell a
// different constant. False past the flags.
bool statement_resumes_literal(const SyntaxView& view, std::size_t index);

// The facts of one segment from its tokens.
StatementFacts statement_facts(std::span<const LineToken> tokens);

// The view of a text; a text of 2^32 bytes or more is refused with
// "input exceeds the 4 GiB limit".
Result<SyntaxView, FormatError> build_syntax_view(std::string text);

// The same, taking from `earlier` (a view of the text before a few edits)
// what the edits left alike: each statement whose lines all recur with the
// same bytes and records is moved over to where its lines now stand, with
// its classes and facts; of the statements collected anew, the class and
// facts of every segment whose text is also a segment of `earlier` (both
// depend on the segment's text alone). Only what the edits touched is joined
// and classified again. `earlier` is left fit only for destruction.
Result<SyntaxView, FormatError> build_syntax_view(std::string text, SyntaxView& earlier);

// Lets go of all of `view` but its statements' segments with their classes
// and facts, which depend on each segment's text alone: what a later build
// (above) or a re-indentation's class hints read of a view of an earlier
// text. The view describes no text afterwards.
void release_all_but_segments(SyntaxView& view);

}  // namespace kelvarine

#include "transform/passes/semicolons.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "base/result.hpp"

namespace kelvarine {
namespace {

// A segment that holds more than blanks and '&'.
bool is_non_empty(const StatementSegment& segment) {
    for (const char c : segment.text) {
        if (!is_line_whitespace(c) && c != '&') return true;
    }
    return false;
}

struct JoinedSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
};

struct Separator {
    std::uint64_t joined = 0;  // position in the statement's joined text
    std::uint64_t line = 0;
    std::uint64_t column = 0;  // byte column in the line
};

bool is_directive_statement(const LogicalStatement& statement) {
    return std::any_of(statement.segments.begin(), statement.segments.end(),
                       [](const StatementSegment& segment) { return segment.directive; });
}

// Whether a ';' stands in the bytes of the statement's pieces: only one
// there can be a separator.
bool pieces_hold_semicolon(const SyntaxView& syntax, const LogicalStatement& statement) {
    const std::string_view text = syntax.text;
    return std::any_of(statement.pieces.begin(), statement.pieces.end(), [&](const StatementPiece& piece) {
        if (piece.source_start >= piece.source_end) return false;
        const std::string_view bytes = text.substr(piece.source_start, piece.source_end - piece.source_start);
        return bytes.find(';') != std::string_view::npos;
    });
}

// Every ';' of the statement's pieces outside its non-empty segments, in
// joined order, into `separators` (emptied first).
void find_separators(const SyntaxView& syntax, const LogicalStatement& statement,
                     const std::vector<JoinedSpan>& segments, std::vector<Separator>& separators) {
    separators.clear();
    std::size_t inside = 0;  // the first segment that may still hold a later position
    for (const StatementPiece& piece : statement.pieces) {
        if (piece.line_index >= syntax.lines.size() || piece.source_start >= piece.source_end) continue;
        const std::uint64_t line_start = syntax.lines[piece.line_index].line_start;
        const std::string_view bytes =
            std::string_view(syntax.text).substr(piece.source_start, piece.source_end - piece.source_start);
        for (std::size_t at = bytes.find(';'); at != std::string_view::npos; at = bytes.find(';', at + 1)) {
            const std::uint64_t source = piece.source_start + at;
            const std::uint64_t joined = piece.joined_start + at;
            while (inside < segments.size() && segments[inside].end <= joined) ++inside;
            if (inside < segments.size() && segments[inside].start <= joined) continue;
            separators.push_back(Separator{joined, piece.line_index, source - line_start});
        }
    }
}

// A separator that goes: its line and byte column.
struct Removal {
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    auto operator<=>(const Removal&) const = default;
};

// The separators that go: all but the first in each gap between two non-empty segments.
void collect_removals(const std::vector<JoinedSpan>& segments, const std::vector<Separator>& separators,
                      std::size_t line_count, std::vector<Removal>& removals) {
    std::size_t gap = 0;           // separators lie in the gap after segments[gap - 1]
    std::size_t kept_in_gap = SIZE_MAX;
    for (const Separator& separator : separators) {
        while (gap < segments.size() && segments[gap].start <= separator.joined) ++gap;
        const bool between = segments.size() >= 2 && gap > 0 && gap < segments.size();
        if (between && kept_in_gap != gap) {
            kept_in_gap = gap;
            continue;
        }
        if (separator.line >= line_count) invariant_failed("normalize_semicolons: a separator past the document");
        removals.push_back(Removal{separator.line, separator.column});
    }
}

// The statements a ';' of the view's text stands in, by the line it stands
// on, in order, each once. A piece's bytes lie on a line of its own
// statement, so every statement whose pieces hold a ';' is among them.
std::vector<std::size_t> statements_on_semicolon_lines(const SyntaxView& syntax) {
    std::vector<std::size_t> found;
    const std::string_view text = syntax.text;
    const std::span<const SourceLine> lines = syntax.lines;
    std::size_t at = text.find(';');
    while (at != std::string_view::npos) {
        const auto starts_after = [](std::size_t offset, const SourceLine& line) { return offset < line.line_start; };
        const auto after = std::upper_bound(lines.begin(), lines.end(), at, starts_after);
        if (after == lines.begin()) break;
        const std::size_t line = static_cast<std::size_t>(after - lines.begin()) - 1;
        if (line >= syntax.statement_of_line.size()) break;
        const std::size_t statement = syntax.statement_of_line[line];
        found.push_back(statement);
        // The rest of the statement's lines are its own: the search goes on past them.
        const std::size_t end_line = syntax.statements[statement].end_line;
        if (end_line >= lines.size()) break;
        at = text.find(';', lines[end_line].line_start);
    }
    return found;
}

// Drops the separators of `removals` from their lines.
PassOutcome remove_separators(Document& document, std::vector<Removal>& removals) {
    std::sort(removals.begin(), removals.end());
    removals.erase(std::unique(removals.begin(), removals.end()), removals.end());
    PassOutcome outcome = PassOutcome::Unchanged;
    for (std::size_t first = 0; first < removals.size();) {
        const std::uint64_t index = removals[first].line;
        std::size_t next = first;
        const std::string_view line = document.lines[index];
        std::string rebuilt;
        rebuilt.reserve(line.size());
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (next < removals.size() && removals[next].line == index && removals[next].column == k) {
                ++next;
                continue;
            }
            rebuilt.push_back(line[k]);
        }
        while (next < removals.size() && removals[next].line == index) ++next;
        first = next;
        if (rebuilt == line) continue;
        document.lines[index] = std::move(rebuilt);
        outcome = PassOutcome::LinesEdited;
    }
    return outcome;
}

}  // namespace

PassOutcome normalize_semicolons(Document& document, const SyntaxView& syntax, PassRoad road) {
    std::vector<Removal> removals;
    // Kept from one statement to the next, so each grows once.
    std::vector<JoinedSpan> segments;
    std::vector<Separator> separators;
    const auto visit = [&](std::size_t s) {
        const LogicalStatement& statement = syntax.statements[s];
        if (statement.pieces.empty() || is_directive_statement(statement)) return;
        if (road == PassRoad::Shortcuts && !pieces_hold_semicolon(syntax, statement)) return;
        // Its ';' may be bytes of a literal its joined text reads as code.
        if (statement_misreads_literal(syntax, s)) return;
        segments.clear();
        for (const StatementSegment& segment : statement.segments) {
            if (is_non_empty(segment)) segments.push_back({segment.offset, segment.offset + segment.text.size()});
        }
        find_separators(syntax, statement, segments, separators);
        collect_removals(segments, separators, document.lines.size(), removals);
    };
    if (road == PassRoad::Shortcuts) {
        for (const std::size_t s : statements_on_semicolon_lines(syntax)) visit(s);
    } else {
        for (std::size_t s = 0; s < syntax.statements.size(); ++s) visit(s);
    }
    const PassOutcome outcome = remove_separators(document, removals);
    if (outcome == PassOutcome::Unchanged) return outcome;
    // A text that ended in a line holding only ';' ends in a line break.
    if (document.lines.size() >= 2 && !document.ends_with_newline && document.lines.back().empty()) {
        const std::uint64_t last = document.lines.size() - 1;
        remove_document_lines(document, std::span<const std::uint64_t>(&last, 1));
        document.ends_with_newline = true;
        return PassOutcome::LinesAddedOrRemoved;
    }
    return outcome;
}

}  // namespace kelvarine

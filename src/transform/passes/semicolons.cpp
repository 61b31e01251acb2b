#include "transform/passes/semicolons.hpp"

#include <algorithm>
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

// Every ';' of the statement's pieces outside its non-empty segments, in joined order.
std::vector<Separator> find_separators(const SyntaxView& syntax, const LogicalStatement& statement,
                                       const std::vector<JoinedSpan>& segments) {
    std::vector<Separator> separators;
    std::size_t inside = 0;  // the first segment that may still hold a later position
    for (const StatementPiece& piece : statement.pieces) {
        if (piece.line_index >= syntax.lines.size()) continue;
        const std::uint64_t line_start = syntax.lines[piece.line_index].line_start;
        for (std::uint32_t source = piece.source_start; source < piece.source_end; ++source) {
            if (syntax.text[source] != ';') continue;
            const std::uint64_t joined = piece.joined_start + (source - piece.source_start);
            while (inside < segments.size() && segments[inside].end <= joined) ++inside;
            if (inside < segments.size() && segments[inside].start <= joined) continue;
            separators.push_back(Separator{joined, piece.line_index, source - line_start});
        }
    }
    return separators;
}

// The separators that go: all but the first in each gap between two non-empty segments.
void collect_removals(const std::vector<JoinedSpan>& segments, const std::vector<Separator>& separators,
                      std::vector<std::vector<std::uint64_t>>& removals) {
    std::size_t gap = 0;           // separators lie in the gap after segments[gap - 1]
    std::size_t kept_in_gap = SIZE_MAX;
    for (const Separator& separator : separators) {
        while (gap < segments.size() && segments[gap].start <= separator.joined) ++gap;
        const bool between = segments.size() >= 2 && gap > 0 && gap < segments.size();
        if (between && kept_in_gap != gap) {
            kept_in_gap = gap;
            continue;
        }
        if (separator.line >= removals.size()) invariant_failed("normalize_semicolons: a separator past the document");
        removals[separator.line].push_back(separator.column);
    }
}

}  // namespace

PassOutcome normalize_semicolons(Document& document, const SyntaxView& syntax, PassRoad road) {
    std::vector<std::vector<std::uint64_t>> removals(document.lines.size());
    bool any = false;
    for (std::size_t s = 0; s < syntax.statements.size(); ++s) {
        const LogicalStatement& statement = syntax.statements[s];
        if (statement.pieces.empty() || is_directive_statement(statement)) continue;
        if (road == PassRoad::Shortcuts && !pieces_hold_semicolon(syntax, statement)) continue;
        // Its ';' may be bytes of a literal its joined text reads as code.
        if (statement_misreads_literal(syntax, s)) continue;
        std::vector<JoinedSpan> segments;
        for (const StatementSegment& segment : statement.segments) {
            if (is_non_empty(segment)) segments.push_back({segment.offset, segment.offset + segment.text.size()});
        }
        const std::vector<Separator> separators = find_separators(syntax, statement, segments);
        if (separators.empty()) continue;
        collect_removals(segments, separators, removals);
        any = true;
    }
    if (!any) return PassOutcome::Unchanged;

    PassOutcome outcome = PassOutcome::Unchanged;
    for (std::size_t i = 0; i < removals.size(); ++i) {
        std::vector<std::uint64_t>& columns = removals[i];
        if (columns.empty()) continue;
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        const std::string& line = document.lines[i];
        std::string rebuilt;
        rebuilt.reserve(line.size());
        std::size_t next = 0;
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (next < columns.size() && columns[next] == k) {
                ++next;
                continue;
            }
            rebuilt.push_back(line[k]);
        }
        if (rebuilt == line) continue;
        document.lines[i] = std::move(rebuilt);
        outcome = PassOutcome::LinesEdited;
    }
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

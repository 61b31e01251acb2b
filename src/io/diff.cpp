/*
 * Builds a unified diff of two texts. Both are split into lines that keep their newlines, and each
 * line is numbered by its content. A Myers search on those numbers, capped by diff_trace_bound,
 * finds a shortest edit script; when the cap would be passed, one replaced block between the
 * common prefix and suffix is used instead. The script is then numbered with old and new line
 * indexes, grouped into hunks with three lines of context, and rendered under a ---/+++ header.
 */
#include "io/diff.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_map>

namespace kelvarine {

// Each piece ends just after its '\n', and a last line without one is kept as is. For example,
// "a\nb" gives "a\n" and "b", and an empty text gives no lines, so rendering can tell an
// unterminated last line by its missing end.
std::vector<std::string_view> split_lines_keep_ends(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

namespace {

using Lines = std::span<const std::string_view>;
// The lines as small integers, equal exactly when the lines are equal: the
// search compares each pair of lines many times.
using LineIds = std::span<const std::uint32_t>;

// The Myers trace: V0, V1, ...; Vd holds d + 1 entries, one per diagonal
// k = -d, -d + 2, ..., d, at index (k + d) / 2. One array per distance keeps
// the memory at what the bound allows, without a flat array's regrowth.
struct MyersTrace {
    // rows[d] is Vd. Each entry is the furthest old-line index x reached on its diagonal k = x - y
    // after exactly d edits.
    std::vector<std::vector<std::int64_t>> rows;

    // The diagonals of row d share the parity of d, so the division is exact. For example, d = 2
    // maps k = -2, 0, 2 to slots 0, 1, 2.
    static std::size_t slot(std::int64_t d, std::int64_t k) { return static_cast<std::size_t>((k + d) / 2); }
    std::int64_t at(std::int64_t d, std::int64_t k) const { return rows[static_cast<std::size_t>(d)][slot(d, k)]; }
};

[[noreturn]] void invariant_failure(const char* what) {
    std::fprintf(stderr, "kelvarine: internal error: %s\n", what);
    std::abort();
}

// The forward search; the final distance, or none when the trace would
// outgrow its bound.
std::optional<std::int64_t> myers_search(LineIds old_lines, LineIds new_lines, MyersTrace& trace) {
    const std::int64_t n = static_cast<std::int64_t>(old_lines.size());
    const std::int64_t m = static_cast<std::int64_t>(new_lines.size());
    const std::int64_t total = n + m;
    std::uint64_t kept = 0;
    // kept counts every entry so far, and the search stops before adding the row that would pass
    // the bound.
    for (std::int64_t d = 0; d <= total; ++d) {
        kept += static_cast<std::uint64_t>(d + 1);
        if (kept > diff_trace_bound) return std::nullopt;
        trace.rows.emplace_back(static_cast<std::size_t>(d + 1), 0);
        std::vector<std::int64_t>& row = trace.rows.back();
        for (std::int64_t k = -d; k <= d; k += 2) {
            std::int64_t x = 0;
            if (d > 0) {
                // Diagonal -d can only be reached by an insertion from k + 1, which leaves x
                // unchanged, and diagonal d only by a deletion from k - 1, which adds one to x.
                // Between them, the further-reaching predecessor is taken.
                if (k == -d) {
                    x = trace.at(d - 1, k + 1);
                } else if (k == d) {
                    x = trace.at(d - 1, k - 1) + 1;
                } else {
                    x = std::max(trace.at(d - 1, k - 1) + 1, trace.at(d - 1, k + 1));
                }
            }
            std::int64_t y = x - k;
            // Follows the run of equal lines along the diagonal as far as it goes.
            while (x < n && y < m && old_lines[static_cast<std::size_t>(x)] == new_lines[static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            row[MyersTrace::slot(d, k)] = x;
            // Distances are tried in increasing order, so the first one to reach both ends is the
            // shortest edit distance.
            if (x == n && y == m) return d;
        }
    }
    // Reaching this means distance n + m, which deletes every old line and inserts every new one,
    // did not finish.
    invariant_failure("edit distance cannot exceed the combined input length");
}

// The kinds of the edit script in text order, walked back from the end.
std::vector<DiffOpKind> myers_backtrack(const MyersTrace& trace, std::int64_t distance, std::int64_t n, std::int64_t m) {
    std::vector<DiffOpKind> kinds;
    // Walks back from the end of both texts. At each distance it emits the equal run, then the
    // single edit that led onto that run.
    std::int64_t x = n;
    std::int64_t y = m;
    for (std::int64_t d = distance; d >= 1; --d) {
        const std::int64_t k = x - y;
        // This repeats the forward choice: from_above means the step came from diagonal k + 1 by
        // an insertion.
        const bool from_above = k == -d || (k != d && trace.at(d - 1, k - 1) < trace.at(d - 1, k + 1));
        const std::int64_t previous_k = from_above ? k + 1 : k - 1;
        const std::int64_t previous_x = trace.at(d - 1, previous_k);
        const std::int64_t previous_y = previous_x - previous_k;
        while (x > previous_x && y > previous_y) {
            kinds.push_back(DiffOpKind::Equal);
            --x;
            --y;
        }
        // An unchanged x means the edit consumed only a new line.
        if (x == previous_x) {
            kinds.push_back(DiffOpKind::Insert);
            --y;
        } else {
            kinds.push_back(DiffOpKind::Delete);
            --x;
        }
    }
    // Emits the equal run that the distance-0 row took from the start of both texts.
    for (; x > 0 && y > 0; --x, --y) kinds.push_back(DiffOpKind::Equal);
    for (; x > 0; --x) kinds.push_back(DiffOpKind::Delete);
    for (; y > 0; --y) kinds.push_back(DiffOpKind::Insert);
    // The kinds were collected from the end back, so reversing puts them in text order.
    std::reverse(kinds.begin(), kinds.end());
    return kinds;
}

// Common prefix and suffix around one replaced block, deletions first.
std::vector<DiffOpKind> prefix_suffix_kinds(LineIds old_lines, LineIds new_lines) {
    const std::size_t n = old_lines.size();
    const std::size_t m = new_lines.size();
    const std::size_t shorter = std::min(n, m);
    std::size_t prefix = 0;
    while (prefix < shorter && old_lines[prefix] == new_lines[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && old_lines[n - 1 - suffix] == new_lines[m - 1 - suffix]) ++suffix;
    std::vector<DiffOpKind> kinds;
    kinds.reserve(n + m - prefix - suffix);
    kinds.insert(kinds.end(), prefix, DiffOpKind::Equal);
    kinds.insert(kinds.end(), n - suffix - prefix, DiffOpKind::Delete);
    kinds.insert(kinds.end(), m - suffix - prefix, DiffOpKind::Insert);
    kinds.insert(kinds.end(), suffix, DiffOpKind::Equal);
    return kinds;
}

std::vector<DiffOp> number_steps(const std::vector<DiffOpKind>& kinds) {
    std::vector<DiffOp> script;
    script.reserve(kinds.size());
    std::uint64_t old_index = 0;
    std::uint64_t new_index = 0;
    for (const DiffOpKind kind : kinds) {
        // Each op carries the indexes in force before it applies. For example, the kinds Delete
        // then Insert are numbered (0,0) and then (1,0).
        script.push_back(DiffOp{old_index, new_index, kind});
        switch (kind) {
            case DiffOpKind::Equal:
                ++old_index;
                ++new_index;
                break;
            case DiffOpKind::Delete:
                ++old_index;
                break;
            case DiffOpKind::Insert:
                ++new_index;
                break;
        }
    }
    return script;
}

struct Hunk {
    std::size_t start = 0;  // first position in the edit script
    std::size_t end = 0;    // one past the last
};

constexpr std::size_t context_lines = 3;
// Two changes whose script positions differ by at most seven stay in one hunk. Changes at 10 and
// 17 join, while 10 and 18 start a new hunk at 15.
constexpr std::size_t hunk_join_distance = 7;  // change positions this close share a hunk

// changes must not be empty, because front() is read. Hunk bounds are clamped to the script, so a
// change at position 1 starts its hunk at 0.
std::vector<Hunk> group_hunks(const std::vector<std::size_t>& changes, std::size_t script_length) {
    std::vector<Hunk> hunks;
    const auto start_at = [](std::size_t change) { return change >= context_lines ? change - context_lines : 0; };
    const auto end_after = [script_length](std::size_t change) {
        return std::min(change + context_lines + 1, script_length);
    };
    Hunk current{start_at(changes.front()), 0};
    for (std::size_t i = 1; i < changes.size(); ++i) {
        if (changes[i] - changes[i - 1] <= hunk_join_distance) continue;
        current.end = end_after(changes[i - 1]);
        hunks.push_back(current);
        current = Hunk{start_at(changes[i]), 0};
    }
    current.end = end_after(changes.back());
    hunks.push_back(current);
    return hunks;
}

void render_hunk(std::string& out, const Hunk& hunk, const std::vector<DiffOp>& script, Lines old_lines,
                 Lines new_lines) {
    std::uint64_t old_count = 0;
    std::uint64_t new_count = 0;
    for (std::size_t i = hunk.start; i < hunk.end; ++i) {
        if (script[i].kind != DiffOpKind::Insert) ++old_count;
        if (script[i].kind != DiffOpKind::Delete) ++new_count;
    }
    const DiffOp& first = script[hunk.start];
    const std::uint64_t old_start = first.old_index + (old_count > 0 ? 1 : 0);
    const std::uint64_t new_start = first.new_index + (new_count > 0 ? 1 : 0);
    out += "@@ -" + std::to_string(old_start) + "," + std::to_string(old_count) + " +" + std::to_string(new_start) +
           "," + std::to_string(new_count) + " @@\n";
    for (std::size_t i = hunk.start; i < hunk.end; ++i) {
        const DiffOp& op = script[i];
        std::string_view line;
        switch (op.kind) {
            case DiffOpKind::Equal:
                out.push_back(' ');
                line = old_lines[op.old_index];
                break;
            case DiffOpKind::Delete:
                out.push_back('-');
                line = old_lines[op.old_index];
                break;
            case DiffOpKind::Insert:
                out.push_back('+');
                line = new_lines[op.new_index];
                break;
        }
        out.append(line);
        // Only a text's last line can lack a '\n'. The marker ends that line and records the fact.
        if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
    }
}

}  // namespace

namespace {

// The largest distance whose trace stays within the bound: the trace of
// distances 0 to d holds (d + 1)(d + 2) / 2 entries.
constexpr std::uint64_t largest_searched_distance() {
    std::uint64_t d = 0;
    while ((d + 2) * (d + 3) / 2 <= diff_trace_bound) ++d;
    return d;
}
static_assert(largest_searched_distance() == 2826);

// A distance no edit script can go below: every line of one text without an
// equal partner in the other (matched as multisets) is deleted or inserted.
std::uint64_t distance_lower_bound(LineIds old_lines, LineIds new_lines, std::size_t distinct) {
    // The balance is positive for surplus copies in the old text and negative for those in the
    // new. For example, old a,a,b against new a,c gives 1 + 1 + 1 = 3.
    std::vector<std::int64_t> balance(distinct, 0);
    for (std::uint32_t id : old_lines) ++balance[id];
    for (std::uint32_t id : new_lines) --balance[id];
    std::uint64_t unmatched = 0;
    for (std::int64_t b : balance) unmatched += static_cast<std::uint64_t>(b < 0 ? -b : b);
    return unmatched;
}

// Numbers the lines of both texts by content, first seen first.
std::size_t intern_lines(Lines old_lines, Lines new_lines, std::vector<std::uint32_t>& old_ids,
                         std::vector<std::uint32_t>& new_ids) {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(old_lines.size() + new_lines.size());
    const auto number = [&ids](Lines lines, std::vector<std::uint32_t>& out) {
        out.reserve(lines.size());
        for (std::string_view line : lines) {
            // try_emplace gives a new line the current map size as its id, so ids are dense from 0
            // and can index balance directly. The keys are views into the callers' texts.
            out.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
        }
    };
    number(old_lines, old_ids);
    number(new_lines, new_ids);
    return ids.size();
}

}  // namespace

std::vector<DiffOp> diff_lines(Lines old_lines_text, Lines new_lines_text) {
    std::vector<std::uint32_t> old_ids;
    std::vector<std::uint32_t> new_ids;
    const std::size_t distinct = intern_lines(old_lines_text, new_lines_text, old_ids, new_ids);
    const LineIds old_lines(old_ids);
    const LineIds new_lines(new_ids);
    // A search sure to outgrow its bound ends in the fallback anyway; texts
    // changed throughout (a whole file re-indented) would otherwise pay for the
    // whole bounded search, and its memory, before getting there.
    if (old_lines.size() + new_lines.size() > largest_searched_distance() &&
        distance_lower_bound(old_lines, new_lines, distinct) > largest_searched_distance()) {
        return number_steps(prefix_suffix_kinds(old_lines, new_lines));
    }
    MyersTrace trace;
    const std::optional<std::int64_t> distance = myers_search(old_lines, new_lines, trace);
    // The search outgrew its bound, so one replaced block is emitted instead of a shortest script.
    if (!distance) return number_steps(prefix_suffix_kinds(old_lines, new_lines));
    return number_steps(myers_backtrack(trace, *distance, static_cast<std::int64_t>(old_lines.size()),
                                        static_cast<std::int64_t>(new_lines.size())));
}

std::string unified_diff_header(std::string_view display_name) {
    // Both names get the a/ and b/ prefixes, and each header line ends in '\n'.
    std::string out = "--- a/";
    out.append(display_name);
    out += "\n+++ b/";
    out.append(display_name);
    out += "\n";
    return out;
}

std::string unified_diff_hunks(std::string_view old_text, std::string_view new_text) {
    std::string out;
    // Identical texts give an empty string with no hunks.
    if (old_text == new_text) return out;
    const std::vector<std::string_view> old_lines = split_lines_keep_ends(old_text);
    const std::vector<std::string_view> new_lines = split_lines_keep_ends(new_text);
    const std::vector<DiffOp> script = diff_lines(old_lines, new_lines);
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i].kind != DiffOpKind::Equal) changes.push_back(i);
    }
    // group_hunks reads the first change, so an all-equal script stops here.
    if (changes.empty()) return out;
    for (const Hunk& hunk : group_hunks(changes, script.size())) render_hunk(out, hunk, script, old_lines, new_lines);
    return out;
}

std::string unified_diff(std::string_view old_text, std::string_view new_text, std::string_view display_name) {
    if (old_text == new_text) return {};
    // The header is written only when there is a difference, so equal texts produce nothing at
    // all.
    return unified_diff_header(display_name) + unified_diff_hunks(old_text, new_text);
}

}  // namespace kelvarine

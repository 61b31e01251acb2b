#include "transform/passes/layout_post/blank_lines.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "source/regions.hpp"

namespace kelvarine {
namespace {

// Whether the statement reaching past each code line continues, as the line
// scans of the source buffer tell it.
class ContinuationWatch {
public:
    // Scans one line that is neither blank nor a preprocessor line; a line
    // without code (a comment line) leaves the answer as it was.
    void scan(std::string_view line) {
        if (const std::optional<std::size_t> prefix = conditional_prefix_length(line)) {
            const std::string_view text = line.substr(*prefix);
            if (conditional_line_restarts(conditional_, text)) {
                TokenizerState fresh;
                note(text, fresh, true);
            } else {
                note(text, conditional_, true);
            }
            return;
        }
        if (line_scan_passes_over(ordinary_, line)) return;
        note(line, ordinary_, false);
    }
    bool continued() const { return continued_; }
    // A string carried into `line` takes a '#' after blanks there.
    bool string_takes(std::string_view line) const { return string_takes_directive_mark(ordinary_, line); }

private:
    void note(std::string_view text, TokenizerState& state, bool conditional) {
        const bool carried = state.carries_literal();
        const LineScanResult scan = scan_conditional_line_regions(state, text, conditional);
        const std::string_view code = text.substr(0, static_cast<std::size_t>(scan.comment_start.value_or(text.size())));
        if (carried || !is_all_line_whitespace(code)) continued_ = scan.continues;
    }

    TokenizerState ordinary_;
    TokenizerState conditional_;
    bool continued_ = false;
};

}  // namespace

bool blank_runs_fit(LineList lines, std::uint64_t max_blank_lines) {
    std::uint64_t run = 0;
    for (const std::string_view line : lines) {
        run = is_blank_line(line) ? run + 1 : 0;
        if (run > max_blank_lines) return false;
    }
    return true;
}

MappedLines cap_blank_lines(std::vector<DocumentLine> lines, std::uint64_t max_blank_lines) {
    // The kept lines move up in place: the first `kept` of `lines` are the
    // output's lines so far.
    MappedLines result;
    result.map.resize(lines.size());
    std::size_t kept = 0;
    // The watch is asked only at a blank line past the cap and at an
    // indented preprocessor line; the lines it scans wait (as positions in the
    // output, where they went unchanged) until it is asked, so a text whose
    // blank runs fit the cap is never scanned.
    ContinuationWatch watch;
    std::vector<std::size_t> unscanned;
    const auto watch_now = [&]() -> const ContinuationWatch& {
        for (const std::size_t at : unscanned) watch.scan(lines[at]);
        unscanned.clear();
        return watch;
    };
    std::uint64_t kept_run = 0;
    bool preprocessor_chain = false;
    const auto emit = [&](std::size_t i) {
        result.map[i] = kept;
        if (kept != i) lines[kept] = std::move(lines[i]);
        ++kept;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (preprocessor_chain) {
            preprocessor_chain = ends_with_backslash(line);
            kept_run = 0;
            emit(i);
            continue;
        }
        if (is_blank_line(line)) {
            if (kept_run < max_blank_lines || watch_now().continued()) {
                ++kept_run;
                emit(i);
            }
            continue;
        }
        // A string takes only a mark after blanks: a directive from column 1
        // asks the watch nothing.
        const bool indented = !line.empty() && is_blank_or_tab(line.front());
        if (is_preprocessor_line(line) && !(indented && watch_now().string_takes(line))) {
            preprocessor_chain = ends_with_backslash(line);
            kept_run = 0;
            emit(i);
            continue;
        }
        kept_run = 0;
        unscanned.push_back(kept);
        emit(i);
    }
    lines.resize(kept);
    result.lines = std::move(lines);
    return result;
}

}  // namespace kelvarine

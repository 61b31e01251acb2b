/*
 * Implements the one-line classifiers of the layout post-pass and the line-map helpers.
 * read_line_start reads a line's indentation once and works out the blank, preprocessor and
 * conditional-prefix answers from it, which is_preprocessor_line and conditional_prefix_length
 * reuse. The maps record where each input line lands, so a chain of steps composes into one map.
 */
#include "transform/passes/layout_post/lines.hpp"

#include "base/ascii.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "source/regions.hpp"

namespace kelvarine {

std::size_t blanks_and_tabs_end(std::string_view line) { return past_blanks_and_tabs(line, 0); }

bool is_blank_line(std::string_view line) {
    // Most lines end with a byte that is no blank: their indentation need not be passed.
    if (!line.empty() && !is_blank_or_tab(line.back())) return false;
    return blanks_and_tabs_end(line) == line.size();
}

bool is_preprocessor_line(std::string_view line) { return read_line_start(line).preprocessor; }

bool ends_with_backslash(std::string_view line) {
    // Read from the end: the indentation never decides.
    std::size_t end = line.size();
    while (end > 0 && is_line_whitespace(line[end - 1])) --end;
    return end > 0 && line[end - 1] == '\\';
}

std::optional<std::size_t> conditional_prefix_length(std::string_view line) {
    return read_line_start(line).conditional_prefix;
}

LineStart read_line_start(std::string_view line) {
    LineStart start;
    start.first = blanks_and_tabs_end(line);
    start.blank = start.first == line.size();
    const std::string_view rest = line.substr(start.first);
    start.preprocessor = rest.starts_with('#') || rest.starts_with("??");
    // The third byte must be a blank or tab; for "  !$ x = 1", first is 2 and the prefix length is
    // 5.
    if (rest.size() >= 3 && rest[0] == '!' && rest[1] == '$' && is_blank_or_tab(rest[2])) {
        start.conditional_prefix = start.first + 3;
    }
    return start;
}

bool is_comment_line(std::string_view line) {
    const std::string_view trimmed = trim_line_whitespace(line);
    // A "!$ " line starts with '!' but carries code, so it is no comment line.
    return trimmed.starts_with('!') && !conditional_prefix_length(line);
}

LineMap identity_line_map(std::uint64_t count) {
    LineMap map(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) map[static_cast<std::size_t>(i)] = i;
    return map;
}

bool is_identity_line_map(const LineMap& map, std::uint64_t count) {
    if (map.size() != count) return false;
    for (std::size_t i = 0; i < map.size(); ++i) {
        // A dropped line (none) never equals its own index, so any drop makes the map
        // non-identity.
        if (map[i] != std::optional<std::uint64_t>(i)) return false;
    }
    return true;
}

LineMap compose_line_maps(const LineMap& first, const LineMap& second) {
    LineMap map(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        // A line that first dropped, or sent past the end of second, stays none.
        if (first[i] && *first[i] < second.size()) map[i] = second[static_cast<std::size_t>(*first[i])];
    }
    return map;
}

std::string_view code_part(std::string_view line) {
    const std::optional<std::uint64_t> comment = comment_start(line);
    return comment ? line.substr(0, static_cast<std::size_t>(*comment)) : line;
}

}  // namespace kelvarine

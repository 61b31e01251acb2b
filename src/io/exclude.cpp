#include "io/exclude.hpp"

#include <cassert>
#include <optional>

#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace kelvarine {
namespace {

bool matches_span(const ExclusionPattern& pattern, std::span<const char32_t> text) {
    return glob_matches(pattern.chars, text);
}

// Positions of '/' in the relative text.
std::vector<std::size_t> slash_positions(std::span<const char32_t> rel) {
    std::vector<std::size_t> slashes;
    for (std::size_t k = 0; k < rel.size(); ++k) {
        if (rel[k] == U'/') slashes.push_back(k);
    }
    return slashes;
}

bool pattern_excludes(const ExclusionPattern& pattern, std::span<const char32_t> rel,
                      const std::vector<std::size_t>& slashes) {
    if (!pattern.directory_only) {
        if (matches_span(pattern, rel)) return true;
        if (pattern.anchored) return false;
        for (std::size_t slash : slashes) {
            if (matches_span(pattern, rel.subspan(slash + 1))) return true;
        }
        return false;
    }
    if (rel.empty()) return false;
    // Only the directories above the file: the file's own name never counts.
    for (std::size_t end_index = 0; end_index < slashes.size(); ++end_index) {
        const std::size_t end = slashes[end_index];
        if (matches_span(pattern, rel.subspan(0, end))) return true;
        if (pattern.anchored) continue;
        for (std::size_t start_index = 0; start_index < end_index; ++start_index) {
            const std::size_t start = slashes[start_index] + 1;
            if (matches_span(pattern, rel.subspan(start, end - start))) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<char32_t> to_chars(std::string_view text) {
    std::vector<char32_t> chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8(text, i);
        chars.push_back(step.code_point);
        i += step.length;
    }
    return chars;
}

std::vector<ExclusionPattern> compile_exclusions(const std::vector<std::string>& globs) {
    std::vector<ExclusionPattern> patterns;
    patterns.reserve(globs.size());
    for (const std::string& glob : globs) {
        ExclusionPattern pattern;
        std::string_view text = glob;
        if (!text.empty() && text.front() == '/') {
            text.remove_prefix(1);
            pattern.anchored = true;
        }
        pattern.chars = to_chars(text);
        if (!pattern.chars.empty() && pattern.chars.back() == U'/') {
            pattern.chars.pop_back();
            pattern.directory_only = true;
        }
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

namespace {

// Beyond this many pattern and text positions still to walk, a match fills
// its memo from the ends instead of recursing, so that no glob, however long
// (a configuration file may hold one of any length), can exhaust the stack.
constexpr std::size_t kGlobRecursionLimit = 1024;

// One cell of the memo from the cells it depends on; `sub(a, b)` answers for
// pattern[a..] against text[b..]. Each such cell has a larger pattern
// position, or the same one and a larger text position.
template <class Sub>
bool glob_rule(std::span<const char32_t> pattern, std::span<const char32_t> text, std::size_t i, std::size_t j,
               Sub&& sub) {
    const std::size_t P = pattern.size();
    const std::size_t T = text.size();
    if (i == P) return j == T;
    if (pattern[i] == U'*' && (i + 1 == P || pattern[i + 1] != U'*')) {
        return sub(i + 1, j) || (j < T && text[j] != U'/' && sub(i, j + 1));
    }
    if (pattern[i] == U'*') {
        std::size_t k = i + 2;
        if (k < P && pattern[k] == U'/') k = i + 3;
        return sub(k, j) || (j < T && sub(i, j + 1));
    }
    if (j == T) return false;
    if (pattern[i] == U'?') return text[j] != U'/' && sub(i + 1, j + 1);
    return text[j] == pattern[i] && sub(i + 1, j + 1);
}

std::uint8_t& memo_cell(GlobMemo& memo, std::size_t i, std::size_t j) { return memo.cells[i * memo.columns + j]; }

// Fills every cell from (i, j) to the ends, last rows and columns first.
void fill_memo_from_the_ends(std::span<const char32_t> pattern, std::span<const char32_t> text, std::size_t i,
                             std::size_t j, GlobMemo& memo) {
    const auto known = [&memo](std::size_t a, std::size_t b) { return memo_cell(memo, a, b) == 2; };
    for (std::size_t a = pattern.size() + 1; a-- > i;) {
        for (std::size_t b = text.size() + 1; b-- > j;) {
            std::uint8_t& cell = memo_cell(memo, a, b);
            if (cell == 0) cell = glob_rule(pattern, text, a, b, known) ? 2 : 1;
        }
    }
}

}  // namespace

bool glob_match_at(std::span<const char32_t> pattern, std::span<const char32_t> text, std::size_t i,
                   std::size_t j, GlobMemo& memo) {
    const std::size_t P = pattern.size();
    const std::size_t T = text.size();
    assert(i <= P && j <= T && memo.columns == T + 1 && memo.cells.size() == (P + 1) * (T + 1));
    std::uint8_t& cell = memo_cell(memo, i, j);
    if (cell != 0) return cell == 2;
    if ((P - i) + (T - j) > kGlobRecursionLimit) {
        fill_memo_from_the_ends(pattern, text, i, j, memo);
        return cell == 2;
    }
    // Each step moves i or j forward, so the recursion is at most
    // kGlobRecursionLimit deep; it visits only the cells the match needs.
    const bool result = glob_rule(pattern, text, i, j, [&](std::size_t a, std::size_t b) {
        return glob_match_at(pattern, text, a, b, memo);
    });
    cell = result ? 2 : 1;
    return result;
}

bool glob_matches(std::span<const char32_t> pattern, std::span<const char32_t> text) {
    GlobMemo memo;
    memo.columns = text.size() + 1;
    memo.cells.assign((pattern.size() + 1) * memo.columns, 0);
    return glob_match_at(pattern, text, 0, 0, memo);
}

bool is_excluded(std::span<const ExclusionPattern> patterns, std::string_view root, std::string_view path) {
    if (patterns.empty()) return false;
    const std::optional<std::string> rest = path_rest_after(path, root);
    if (!rest) return false;
    std::vector<char32_t> rel = to_chars(*rest);
    for (char32_t& c : rel) {
        if (c == U'\\') c = U'/';
    }
    const std::vector<std::size_t> slashes = slash_positions(rel);
    for (const ExclusionPattern& pattern : patterns) {
        if (pattern_excludes(pattern, rel, slashes)) return true;
    }
    return false;
}

std::vector<std::string> retain_not_excluded(std::vector<std::string> paths,
                                             std::span<const ExclusionPattern> patterns, std::string_view root) {
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    for (std::string& path : paths) {
        if (!is_excluded(patterns, root, path)) kept.push_back(std::move(path));
    }
    return kept;
}

std::vector<std::string> retain_selected_in_directory(std::vector<std::string> paths,
                                                      std::span<const ExclusionPattern> patterns,
                                                      std::string_view root, std::string_view directory) {
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    for (std::string& path : paths) {
        if (path_lies_under(path, directory) && !is_excluded(patterns, root, path)) kept.push_back(std::move(path));
    }
    return kept;
}

}  // namespace kelvarine

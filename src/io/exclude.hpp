// Exclusion globs: compiles the --exclude/--extend-exclude texts and matches
// them against '/'-separated paths relative to a root. Works on Unicode scalar
// values decoded from bytes (invalid UTF-8 reads as U+FFFD); every match is
// memoised, so its cost is bounded by (pattern + 1) x (text + 1) steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine {

struct ExclusionPattern {
    std::vector<char32_t> chars;  // the glob without the '/' that set the flags below
    bool anchored = false;        // began with '/': matched from the start of the relative path only
    bool directory_only = false;  // ended with '/': matched against the directories holding the file only
};

// One pattern per text, in the same order.
std::vector<ExclusionPattern> compile_exclusions(const std::vector<std::string>& globs);

// True when some pattern matches `path` taken relative to `root`. A path
// that does not lie under the root is never excluded.
bool is_excluded(std::span<const ExclusionPattern> patterns, std::string_view root, std::string_view path);

// Keep, in order, the paths that are not excluded; the second also keeps only
// the paths lying under `directory`.
std::vector<std::string> retain_not_excluded(std::vector<std::string> paths,
                                             std::span<const ExclusionPattern> patterns, std::string_view root);
std::vector<std::string> retain_selected_in_directory(std::vector<std::string> paths,
                                                      std::span<const ExclusionPattern> patterns,
                                                      std::string_view root, std::string_view directory);

// The scalar values of `text`; each maximal invalid UTF-8 sequence gives one U+FFFD.
std::vector<char32_t> to_chars(std::string_view text);

// Whole-text match of a glob: '*' runs within a component, '**' across
// components, '?' one value other than '/', everything else itself exactly.
bool glob_matches(std::span<const char32_t> pattern, std::span<const char32_t> text);

// The memo of one match: (P + 1) x (T + 1) cells, 0 unknown, 1 false, 2 true.
struct GlobMemo {
    std::size_t columns = 0;      // T + 1
    std::vector<std::uint8_t> cells;
};

// Does pattern[i..] match text[j..]? The memoised recursion behind glob_matches.
bool glob_match_at(std::span<const char32_t> pattern, std::span<const char32_t> text, std::size_t i,
                   std::size_t j, GlobMemo& memo);

}  // namespace kelvarine

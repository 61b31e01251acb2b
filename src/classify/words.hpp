// The constant word tables of the spelling rules: which Fortran words are
// keywords, intrinsic procedures and modules, I/O specifiers and the like,
// and which fused keywords split into two. Every table is a sorted list of
// lower-case ASCII words searched by bisection with the probe folded (A-Z
// only), so any letter case finds an entry; nothing here allocates or fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelvarine {

enum class WordTable : std::uint8_t {
    Keyword = 0,             // statement and attribute keywords
    FusedKeyword = 1,        // newer keywords written as one word
    IntrinsicProcedure = 2,  // intrinsic procedures (keywords only before `(` or after CALL)
    CommonWord = 3,          // frequent intrinsics, inner words of dotted operators and logical constants
    IntrinsicModule = 4,
    IoSpecifier = 5,         // specifiers of the I/O statements
    ExtraWord = 6,
    Attribute = 7,           // attributes that are keywords only in a declaration with `::`
};

// A fused keyword and the two words it splits into.
struct SplitKeyword {
    std::string_view fused;
    std::string_view spaced;  // the same letters with one blank between the two words
};

// The folded word is an entry of the table (whole word, equal length).
bool word_table_contains(WordTable table, std::string_view word);

// The entries of a table, in their sorted order.
std::span<const std::string_view> word_table_entries(WordTable table);

// The spaced form of a fused keyword that splits (DOUBLEPRECISION, ELSEWHERE,
// the END forms of CRITICAL, ENUM, PROCEDURE, SUBMODULE and TEAM); none for
// any other word.
std::optional<std::string_view> split_keyword_spaced_form(std::string_view word);

// The split pairs, sorted by their fused form.
std::span<const SplitKeyword> split_keyword_entries();

}  // namespace kelvarine

// Fixed versus free form judgment of a whole text. Reads every line once (a
// verdict stops at the first definite fixed evidence, which decides it),
// gathering evidence for either form while passing over C-preprocessor and
// template directives and ignoring lines in #if branches known to be off;
// lines in branches that cannot be decided count only weakly. The file name's
// suffix decides when the text gives no definite answer. Never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvarine {

// Whether the lines at a point of the text are compiled.
enum class BranchState : std::uint8_t {
    Active = 0,
    Inactive = 1,
    Undecided = 2,
};

// A three-valued truth: the `taken` and `condition` of a branch frame.
enum class BranchValue : std::uint8_t {
    No = 0,
    Yes = 1,
    Undecided = 2,
};

// One open #if group.
struct BranchFrame {
    BranchState parent = BranchState::Active;     // the state of the code around the group
    BranchValue taken = BranchValue::No;          // an earlier branch of the group was taken
    BranchValue condition = BranchValue::No;      // the condition of the current branch
};

// Innermost frame last; empty at the start of each text.
using BranchStack = std::vector<BranchFrame>;

// The evidence gathered from one class of lines (definitely active ones, or
// those whose branch cannot be decided).
struct EvidenceSet {
    bool fixed = false;  // fixed-form evidence seen
    bool free = false;   // free-form evidence seen
    // The last line of this set that was not a `!` comment (a view into the
    // judged text, final CR and trailing blanks and tabs cut); when its code
    // ends with `&`, the line after it shows no fixed evidence.
    std::optional<std::string_view> previous_line;
};

// Lines that still belong to the preprocessor directive before them.
enum class DirectiveContinuation : std::uint8_t {
    None,
    Backslash,  // after a # directive ending in a backslash
    Ampersand,  // after a "??" or "#:" directive ending in `&`
};

struct FormatEvidence {
    bool definite_fixed = false;  // fixed evidence among definitely active lines
    // Free evidence among active lines, or among undecided lines that showed
    // no fixed evidence.
    bool free = false;
};

// True when the text at `path` (bytes, any separators '/') is fixed form.
bool detect_format(std::string_view path, std::string_view text);

FormatEvidence detect_format_from_text(std::string_view text);

// The state of the innermost frame; an empty stack is active.
BranchState branch_state(const BranchStack& stack);

// Column 1 of `line` holds a fixed-form comment mark: `*`, or C or D (either
// case) followed by `$`, by blanks and a word, or by punctuation alone.
bool fixed_comment_evidence(std::string_view line);

// The part of `line` before a `!` outside quotes, trailing blanks and tabs cut.
std::string_view code_of_line(std::string_view line);

// `line` (trailing blanks and tabs cut) reads as free form only: no tab in its
// first six bytes, and a statement byte in column 1 (C and D aside) or after
// a label of blanks and digits before column 6, or code that ends in `&`
// outside a string, within column 72 and not in column 6.
bool free_evidence(std::string_view line);

// The line's code, without trailing blanks and tabs, ends with an operator
// that asks for more: `%`, `(`, `+`, `,`, `-`, `=`, or a `*` that is not the
// star of a list-directed READ or PRINT.
bool ends_with_open_operator(std::string_view line);

// Columns 1 to 6 of `line` mark a fixed-form continuation line, judged where
// needed with the line before it.
bool fixed_continuation_evidence(std::string_view line, std::optional<std::string_view> previous);

// The line reads as a free-form statement whose label reaches column 7.
bool free_label_evidence(std::string_view line);

// `previous` is a list-directed READ or PRINT whose item list `rest` (the
// line from column 7) continues with a comma.
bool list_io_continuation(std::string_view previous, std::string_view rest);

// The last `;` piece of the text is `[label] [IF (...)] READ *` or `PRINT *`,
// the star being its last token.
bool is_list_directed_io(std::string_view text);

}  // namespace kelvarine

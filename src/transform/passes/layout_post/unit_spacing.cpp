#include "transform/passes/layout_post/unit_spacing.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "base/columns.hpp"
#include "classify/classifier.hpp"
#include "format/stack.hpp"

namespace kelvarine {
namespace {

enum class Pending : std::uint8_t {
    None,
    AfterContains,
    AfterEnd,
};

// What the text after "end" holds: optional whitespace, then a word.
std::optional<std::string_view> word_after_end(std::string_view trimmed) {
    if (trimmed.size() <= 3 || !starts_with_folded(trimmed, "end")) return std::nullopt;
    return leading_identifier(trimmed.substr(3));
}

// "end type" or "endtype" (`word` "type"), "end interface" or "endinterface",
// told from `after_end`, the line's word_after_end: one line asks for several.
bool ends_construct(std::optional<std::string_view> after_end, std::string_view word) {
    return after_end && equals_folded(*after_end, word);
}

// The END of a program unit: "end" alone, or "end", whitespace and a unit
// word ("endsubroutine", written without the blank, is not one).
bool is_unit_end(std::string_view trimmed) {
    if (equals_folded(trimmed, "end")) return true;
    if (trimmed.size() <= 3 || !starts_with_folded(trimmed, "end") || !is_line_whitespace(trimmed[3])) return false;
    const std::string_view rest = trimmed.substr(3);
    const std::optional<std::string_view> word = leading_identifier(rest);
    if (!word) return false;
    static constexpr std::array<std::string_view, 6> unit_words = {"program",    "module",   "submodule",
                                                                   "subroutine", "function", "procedure"};
    for (const std::string_view unit : unit_words) {
        if (equals_folded(*word, unit)) return true;
    }
    if (!equals_folded(*word, "block")) return false;
    const std::size_t after_block = static_cast<std::size_t>(word->data() + word->size() - rest.data());
    const std::optional<std::string_view> next = leading_identifier(rest.substr(after_block));
    return next && equals_folded(*next, "data");
}

// "module procedure" opening a separate module procedure; `trimmed` starts
// with its first word.
bool starts_module_procedure(std::string_view trimmed) {
    // Most lines start with another word: their first bytes say so.
    if (!starts_with_folded(trimmed, "module")) return false;
    const std::optional<std::string_view> first = leading_identifier(trimmed);
    if (!first || !equals_folded(*first, "module")) return false;
    const std::size_t after = static_cast<std::size_t>(first->data() + first->size() - trimmed.data());
    const std::optional<std::string_view> second = leading_identifier(trimmed.substr(after));
    return second && equals_folded(*second, "procedure");
}

bool opens_named_unit(const StatementClass& statement) {
    switch (statement.kind) {
        case StatementKind::Program:
        case StatementKind::Module:
        case StatementKind::Submodule:
        case StatementKind::Subroutine:
        case StatementKind::Function:
            return statement.unit_name.has_value();
        default:
            return false;
    }
}

// What spacing reads of a line's class: its kind, and whether it opens a
// named unit.
struct SpacingClass {
    StatementKind kind = StatementKind::Other;
    bool opens_named_unit = false;
};

// Most lines hold none of the statements spacing tells apart: they are not
// classified at all.
SpacingClass spacing_class(std::string_view trimmed) {
    if (!may_open_what_spacing_reads(trimmed)) return {};
    const StatementClass statement = classify_statement_without_text(trimmed);
    return SpacingClass{statement.kind, opens_named_unit(statement)};
}

std::uint64_t decrement(std::uint64_t depth) { return sub_columns(depth, 1); }

// The new list of lines, with the input line each came from.
class SpacedOutput {
public:
    explicit SpacedOutput(std::size_t input_count) {
        // Put-in lines are few: room for the input's and some more.
        lines_.reserve(input_count + input_count / 8);
        sources_.reserve(input_count + input_count / 8);
    }
    void emit(DocumentLine line, std::optional<std::uint64_t> source) {
        lines_.push_back(std::move(line));
        sources_.push_back(source);
    }
    void emit_empty(std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) emit(DocumentLine(), std::nullopt);
    }
    bool empty() const { return lines_.empty(); }
    bool ends_blank() const { return !lines_.empty() && is_blank_line(lines_.back()); }
    void drop_trailing_blank_lines() {
        while (ends_blank()) {
            lines_.pop_back();
            sources_.pop_back();
        }
    }
    MappedLines finish(std::size_t input_count) && {
        MappedLines result{std::move(lines_), LineMap(input_count)};
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            if (sources_[i]) result.map[static_cast<std::size_t>(*sources_[i])] = i;
        }
        return result;
    }

private:
    std::vector<DocumentLine> lines_;
    std::vector<std::optional<std::uint64_t>> sources_;
};

struct SpacingState {
    Pending pending = Pending::None;
    std::uint64_t blank_count = 0;  // blank lines dropped since the last unit END
    std::uint64_t unit_depth = 0;
    std::uint64_t type_depth = 0;
    std::uint64_t interface_depth = 0;
    bool preprocessor_chain = false;
};

// How many empty lines a pending gap puts in.
std::uint64_t gap_length(const SpacingState& state, std::optional<std::uint64_t> max_blank_lines) {
    if (state.pending == Pending::AfterContains) return 1;
    const std::uint64_t cap = max_blank_lines ? std::max<std::uint64_t>(*max_blank_lines, 1) : kMaxColumn;
    return std::clamp<std::uint64_t>(state.blank_count, 1, cap);
}

// The one keyword of the statements the spacing tells apart that starts
// with the folded letter `c`, or nothing (their first letters differ).
constexpr std::string_view spacing_keyword_from(char c) {
    switch (c) {
        case 't': return "type";
        case 'c': return "contains";
        case 'i': return "interface";
        case 'p': return "program";
        case 'm': return "module";
        case 'f': return "function";
        case 's': return "subroutine";
        default: return {};
    }
}

// Every keyword is at least this long; its first bytes make the window the
// probe slides over the code.
constexpr std::size_t kSpacingWindow = 4;

// How far the window may slide when its last byte is `c` (folded): to where
// `c` could stand in the first `kSpacingWindow` letters of some keyword, so 0
// when it ends one of them, and the whole window when it is in none.
constexpr std::array<std::uint8_t, 256> spacing_window_shifts = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        const char folded = ascii_lower(static_cast<char>(c));
        std::size_t shift = kSpacingWindow;
        for (const char first : std::string_view("tcipmfs")) {
            const std::string_view keyword = spacing_keyword_from(first);
            for (std::size_t q = 0; q < kSpacingWindow; ++q) {
                if (keyword[q] == folded) shift = std::min(shift, kSpacingWindow - 1 - q);
            }
        }
        table[c] = static_cast<std::uint8_t>(shift);
    }
    return table;
}();

}  // namespace

bool may_open_what_spacing_reads(std::string_view code) {
    // The window's last byte says how many windows can hold no keyword's
    // first letters at all; only a window its last byte may end is compared.
    std::size_t i = 0;
    while (i + kSpacingWindow <= code.size()) {
        const std::uint8_t shift = spacing_window_shifts[static_cast<unsigned char>(code[i + kSpacingWindow - 1])];
        if (shift != 0) {
            i += shift;
            continue;
        }
        const std::string_view keyword = spacing_keyword_from(ascii_lower(code[i]));
        if (!keyword.empty() && starts_with_folded(code.substr(i), keyword)) return true;
        ++i;
    }
    return false;
}

std::optional<std::string_view> leading_identifier(std::string_view text) {
    const std::string_view trimmed = trim_line_whitespace(text);
    std::size_t end = 0;
    while (end < trimmed.size() && is_name_byte(trimmed[end])) ++end;
    if (end == 0) return std::nullopt;
    return trimmed.substr(0, end);
}

std::string_view spacing_code(std::string_view line, std::size_t first) {
    // Most lines open with another letter and hold no keyword at all: the
    // code is part of the line, so it holds none either, and the line's
    // comment need not be found.
    const std::string_view rest = line.substr(std::min(first, line.size()));
    if (!rest.empty() && is_ascii_letter(rest.front())) {
        const char folded = ascii_lower(rest.front());
        if (folded != 'e' && folded != 'm' && !may_open_what_spacing_reads(rest)) return {};
    }
    const std::string_view code = code_part(line);
    // The code is a prefix of the line: its blanks and tabs end where the line's do, or with it.
    return trim_line_whitespace(code.substr(std::min(first, code.size())));
}

MappedLines space_program_units(std::vector<DocumentLine> lines, std::optional<std::uint64_t> max_blank_lines) {
    SpacedOutput out(lines.size());
    SpacingState state;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        DocumentLine& line = lines[i];
        if (state.preprocessor_chain) {
            state.preprocessor_chain = ends_with_backslash(line);
            out.emit(std::move(line), i);
            continue;
        }
        const LineStart start = read_line_start(line);
        if (start.preprocessor) {
            // An endif closes what the END stood in: the gap comes after it.
            if (state.pending != Pending::None && directive_kind(line) != DirectiveKind::Endif) {
                if (!out.empty() && !out.ends_blank()) out.emit_empty(gap_length(state, max_blank_lines));
                state.pending = Pending::None;
            }
            state.preprocessor_chain = ends_with_backslash(line);
            out.emit(std::move(line), i);
            continue;
        }
        const std::string_view trimmed = spacing_code(line, start.first);
        const SpacingClass statement = spacing_class(trimmed);
        // Read now: `trimmed` views the line, which moves to the output below.
        const std::optional<std::string_view> after_end = word_after_end(trimmed);
        const bool interface_end = ends_construct(after_end, "interface");
        const bool interface_start =
            statement.kind == StatementKind::Interface || statement.kind == StatementKind::AbstractInterface;
        if (start.blank) {
            if (state.pending != Pending::None) {
                if (state.pending == Pending::AfterEnd) ++state.blank_count;
                continue;
            }
            if ((state.unit_depth > 0 || state.interface_depth > 0) && out.ends_blank()) continue;
        } else if (state.pending != Pending::None) {
            out.emit_empty(gap_length(state, max_blank_lines));
        }

        if (ends_construct(after_end, "type")) {
            state.type_depth = decrement(state.type_depth);
        } else if (statement.kind == StatementKind::TypeDefinition) {
            ++state.type_depth;
        }
        bool unit_end = false;
        if (state.interface_depth == 0) {
            // Inside a derived type, "end procedure" ends a type-bound block, not a unit.
            const bool type_bound_end = state.type_depth > 0 && ends_construct(after_end, "procedure");
            unit_end = is_unit_end(trimmed) && !type_bound_end;
            const bool unit_start =
                statement.opens_named_unit || (state.type_depth == 0 && starts_module_procedure(trimmed));
            if (!unit_end && unit_start) ++state.unit_depth;
        }

        if (state.unit_depth > 0 && state.type_depth == 0 && statement.kind == StatementKind::Contains) {
            out.drop_trailing_blank_lines();
            if (!out.empty()) out.emit_empty(1);
            out.emit(std::move(line), i);
            state.pending = Pending::AfterContains;
        } else {
            out.emit(std::move(line), i);
            if (unit_end) {
                state.unit_depth = decrement(state.unit_depth);
                state.pending = Pending::AfterEnd;
                state.blank_count = 0;
            } else {
                state.pending = Pending::None;
            }
        }

        if (interface_end) {
            state.interface_depth = decrement(state.interface_depth);
        } else if (interface_start) {
            ++state.interface_depth;
        }
    }
    return std::move(out).finish(lines.size());
}

}  // namespace kelvarine

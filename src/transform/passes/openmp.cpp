#include "transform/passes/openmp.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "classify/words.hpp"
#include "format/full/reflow/sentinel.hpp"
#include "source/regions.hpp"

namespace kelvarine {

namespace {

// A clause whose first argument (or the modifiers before its ':') may be one
// of a few keywords.
struct KeywordClause {
    std::string_view name;
    std::span<const std::string_view> keywords;
};

constexpr std::array<std::string_view, 4> default_keywords{"none", "shared", "private", "firstprivate"};
constexpr std::array<std::string_view, 4> proc_bind_keywords{"master", "primary", "close", "spread"};
constexpr std::array<std::string_view, 8> schedule_keywords{"static", "dynamic",   "guided",       "auto",
                                                            "runtime", "monotonic", "nonmonotonic", "simd"};
constexpr std::array<std::string_view, 1> dist_schedule_keywords{"static"};
constexpr std::array<std::string_view, 3> order_keywords{"concurrent", "reproducible", "unconstrained"};

constexpr std::array<KeywordClause, 5> keyword_clauses{{
    {"default", default_keywords},
    {"proc_bind", proc_bind_keywords},
    {"schedule", schedule_keywords},
    {"dist_schedule", dist_schedule_keywords},
    {"order", order_keywords},
}};

// The directive, clause and modifier words written in the directive case;
// sorted for bisection.
constexpr std::array<std::string_view, 67> reserved_words{
    "allocate",      "atomic",       "barrier",      "cancel",          "cancellation",   "collapse",
    "copyin",        "copyprivate",  "critical",     "declare",         "default",        "defaultmap",
    "depend",        "device",       "dist_schedule", "distribute",     "do",             "end",
    "final",         "firstprivate", "flush",        "from",            "grainsize",      "hint",
    "if",            "in_reduction", "is_device_ptr", "lastprivate",    "linear",         "loop",
    "map",           "masked",       "master",       "mergeable",       "nogroup",        "nowait",
    "num_tasks",     "num_threads",  "omp",          "order",           "ordered",        "parallel",
    "priority",      "private",      "proc_bind",    "reduction",       "safelen",        "schedule",
    "section",       "sections",     "shared",       "simd",            "simdlen",        "single",
    "target",        "task",         "taskgroup",    "taskloop",        "taskwait",       "taskyield",
    "teams",         "thread_limit", "threadprivate", "to",             "use_device_addr", "use_device_ptr",
    "workshare",
};
static_assert(std::is_sorted(reserved_words.begin(), reserved_words.end()));

// No table word is longer; a longer word is no table word and is not folded.
constexpr std::size_t longest_table_word = 16;

bool folded_in(std::string_view word, std::span<const std::string_view> sorted) {
    if (word.size() > longest_table_word) return false;
    const std::string folded = fold_ascii(word);
    return std::binary_search(sorted.begin(), sorted.end(), std::string_view(folded));
}

bool equals_any_folded(std::string_view word, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [word](std::string_view w) { return equals_folded(word, w); });
}

const KeywordClause* keyword_clause_named(std::string_view word) {
    for (const KeywordClause& clause : keyword_clauses) {
        if (equals_folded(word, clause.name)) return &clause;
    }
    return nullptr;
}

KeywordCase directive_case(const Settings& settings) {
    return settings.openmp_case ? KeywordCase::Upper : settings.keyword_case;
}

// The directive state carried from a directive line to its continuation.
struct DirectiveState {
    std::uint64_t depth = 0;                         // parenthesis depth
    const KeywordClause* active = nullptr;           // the clause whose keywords may stand here
    bool colon_pending = false;                      // a ':' comes before this clause's ')'
    const KeywordClause* last_word_clause = nullptr; // the last word at depth 0, when it names a keyword clause
};

// Whether a ':' stands at the level of the parenthesis opened just before
// `from`, before that parenthesis closes or the region ends.
bool colon_before_close(std::string_view text, std::uint64_t from, std::uint64_t end) {
    std::uint64_t nested = 0;
    for (std::uint64_t i = from; i < end; ++i) {
        switch (text[i]) {
        case '(':
            ++nested;
            break;
        case ')':
            if (nested == 0) return false;
            --nested;
            break;
        case ':':
            if (nested == 0) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// What recasing a directive needs besides the text.
struct Recasing {
    KeywordCase word_case;
    const ProjectContext& project;
    const SourceFacts* facts;  // none for a text without facts

    bool is_macro_name(std::string_view word) const {
        return set_contains_lowercase(project.macro_names, word) ||
               (facts != nullptr && set_contains_lowercase(facts->macro_names, word));
    }
    void recase(std::string& text, std::uint64_t start, std::uint64_t end) const {
        const std::string cased = apply_word_case(std::string_view(text).substr(start, end - start), word_case);
        text.replace(start, end - start, cased);
    }
};

// Recases the words of one code region [start, end) of `text` in place.
void recase_code_region(std::string& text, std::uint64_t start, std::uint64_t end, DirectiveState& state,
                        const Recasing& recasing) {
    std::uint64_t i = start;
    while (i < end) {
        const char c = text[i];
        if (is_name_byte(c)) {
            std::uint64_t word_end = i + 1;
            while (word_end < end && is_name_byte(text[word_end])) ++word_end;
            if (!is_ascii_digit(c)) {
                const std::string_view word = std::string_view(text).substr(i, word_end - i);
                if (state.depth == 0) {
                    if (folded_in(word, reserved_words) && !recasing.is_macro_name(word)) {
                        recasing.recase(text, i, word_end);
                    }
                    state.last_word_clause = keyword_clause_named(word);
                } else if (state.depth == 1 && state.active != nullptr &&
                           equals_any_folded(word, state.active->keywords) && !recasing.is_macro_name(word)) {
                    recasing.recase(text, i, word_end);
                }
            }
            i = word_end;
            continue;
        }
        switch (c) {
        case '(':
            if (state.depth == 0 && state.last_word_clause != nullptr) {
                state.active = state.last_word_clause;
                state.colon_pending = colon_before_close(text, i + 1, end);
            } else {
                state.active = nullptr;
            }
            ++state.depth;
            break;
        case ')':
            if (state.depth < 2) {
                state.active = nullptr;
                state.colon_pending = false;
                state.last_word_clause = nullptr;
            }
            if (state.depth > 0) --state.depth;
            break;
        case ',':
            if (state.depth == 1 && !state.colon_pending) state.active = nullptr;
            break;
        case ':':
            if (state.depth == 1) state.colon_pending = false;
            break;
        default:
            break;
        }
        ++i;
    }
}

// The directive line recased; the line length never changes.
std::string recase_directive_line(std::string_view line, const OpenMpSentinel& sentinel, DirectiveState& state,
                                  const Recasing& recasing) {
    std::string text(line);
    std::uint64_t first = 0;
    while (first < text.size() && is_blank_or_tab(text[first])) ++first;
    recasing.recase(text, first, sentinel.sentinel_end);

    // Each directive line is scanned afresh: a string never runs on into the next one.
    const std::string_view rest = std::string_view(line).substr(sentinel.sentinel_end);
    TokenizerState regions_state;
    RegionCursor cursor = region_cursor(rest);
    while (const auto region = next_region(cursor, regions_state)) {
        if (region->kind != RegionKind::Code) continue;
        recase_code_region(text, sentinel.sentinel_end + region->start, sentinel.sentinel_end + region->end, state,
                           recasing);
    }
    return text;
}

// Whether a line seen between directive lines leaves the directive being
// followed open: blank lines and comments, which the compiler passes over
// between continuation lines.
bool passes_over_directive(std::string_view line) {
    switch (classify_line_shape(line)) {
    case LineShape::Blank:
    case LineShape::DirectiveComment:
        return true;
    case LineShape::Ordinary: {
        const std::string_view rest = trim_line_whitespace(line);
        return rest.empty() || rest[0] == '!';
    }
    case LineShape::LeadingAmpersand:
    case LineShape::Preprocessor:
    case LineShape::ConditionalLine:
    case LineShape::OpenMpDirective:
        return false;
    }
    return false;
}

// A directive line whose sentinel is directly followed by the '&' of a
// continuation ("!$omp&"). Unless a directive line continues onto it, the
// compiler reads it as a comment, and it stays exactly as written. (After a
// blank, "!$omp &" opens a directive whatever follows.)
bool opens_with_continuation_mark(std::string_view line, const OpenMpSentinel& sentinel) {
    return sentinel.sentinel_end < line.size() && line[sentinel.sentinel_end] == '&';
}

// Where the body of a directive line starts: past the optional leading '&'
// of a continuation and the whitespace after it, unless another '&' follows.
std::uint64_t directive_body_start(std::string_view line, const OpenMpSentinel& sentinel) {
    std::uint64_t body = sentinel.body_start;
    if (body >= line.size() || line[body] != '&') return body;
    std::uint64_t rest = body + 1;
    while (rest < line.size() && is_line_whitespace(line[rest])) ++rest;
    if (classify_line_shape(line.substr(rest)) == LineShape::LeadingAmpersand) return body;
    return rest;
}

// The first word of a directive body (after whitespace and '&'), or none
// when the body holds no code before its comment.
std::optional<std::string_view> first_directive_word(std::string_view body) {
    std::size_t i = 0;
    while (i < body.size() && (is_line_whitespace(body[i]) || body[i] == '&')) ++i;
    if (i >= body.size() || body[i] == '!') return std::nullopt;
    std::size_t end = i;
    while (end < body.size() && is_name_byte(body[end])) ++end;
    return body.substr(i, end - i);
}

// A DECLARE or DEPOBJ directive is no clause list: a comma between its
// parts is refused by the compiler.
bool takes_clause_commas(std::string_view first_word) {
    return !equals_folded(first_word, "declare") && !equals_folded(first_word, "depobj");
}

bool starts_word(char c) { return is_ascii_letter(c) || c == '_'; }

// The end of "blanks, a word, optional blanks, '('" starting just after a
// ')' at `after`, pointing at the word; none when the text does not go on so.
std::optional<std::size_t> clause_after_paren(std::string_view body, std::size_t after) {
    std::size_t word = after;
    while (word < body.size() && is_line_whitespace(body[word])) ++word;
    if (word == after || word >= body.size() || !starts_word(body[word])) return std::nullopt;
    std::size_t i = word;
    while (i < body.size() && is_name_byte(body[i])) ++i;
    while (i < body.size() && is_line_whitespace(body[i])) ++i;
    if (i >= body.size() || body[i] != '(') return std::nullopt;
    return word;
}

// The body with ", " between a ')' and a following clause with arguments.
// Strings, Hollerith constants and the comment are copied as they are: a
// string of a directive (a message, say) is data.
std::string with_clause_commas(std::string_view body) {
    std::string out;
    out.reserve(body.size() + 16);
    TokenizerState state;
    RegionCursor cursor = region_cursor(body);
    while (const auto region = next_region(cursor, state)) {
        const std::string_view part = body.substr(region->start, region->end - region->start);
        if (region->kind != RegionKind::Code) {
            out += part;
            continue;
        }
        std::size_t i = 0;
        while (i < part.size()) {
            if (part[i] == ')') {
                if (const auto word = clause_after_paren(part, i + 1)) {
                    out += "), ";
                    i = *word;
                    continue;
                }
            }
            out += part[i];
            ++i;
        }
    }
    return out;
}

// The body after the line rules' delimiter spacing, called as for a line of
// its own: nothing carried in, neither flag, depth 0, no open levels. Until
// the line rules (line_rules/delimiter_spacing) join this build, the body
// goes through as written; then the one line below becomes
//   return delimiter_spacing_rule(body, TokenizerState{}, settings, false, false, 0, {});
std::string spaced_directive_body(std::string_view body, const Settings& settings) {
    (void)settings;
    return std::string(body);
}

// The directive followed over its continuation lines by the spacing pass.
struct DirectiveFollow {
    bool continued = false;           // the last directive line continues onto the next one
    bool first_word_pending = false;  // the directive's first word is still to come
    bool clause_commas = true;        // the directive is a clause list
};

// The sentinel of a line of the sweeps over every line. Most lines open with
// code after their indentation: the bytes there tell so without the call.
OpenMpSentinel sentinel_of_line(std::string_view line) {
    const std::size_t lead = past_blanks_and_tabs(line, 0);
    if (line.size() - lead < 2 || line[lead] != '!' || line[lead + 1] != '$') return OpenMpSentinel{};
    return parse_openmp_sentinel(line);
}

// Each sweep below changes a directive line only when it comes to it, so the
// directive lines found before it are the ones it would find on its way. It
// is told of every other line by `other`, which says whether a later line
// before the next directive line could still change what the sweep carries.

// Every line in order.
template <typename Sweep>
void sweep_every_line(std::vector<DocumentLine>& lines, Sweep& sweep) {
    for (DocumentLine& line : lines) {
        const OpenMpSentinel sentinel = sentinel_of_line(line);
        if (sentinel.kind == OpenMpSentinelKind::None) {
            (void)sweep.other(line);
            continue;
        }
        sweep.directive(line, sentinel);
    }
}

// The directive lines (`directive_lines`, ascending), and the other lines
// before each while they may matter; none after the last.
template <typename Sweep>
void sweep_directive_lines(std::vector<DocumentLine>& lines, std::span<const std::size_t> directive_lines,
                           Sweep& sweep) {
    std::size_t next = 0;  // the first line the sweep has not come to
    for (const std::size_t index : directive_lines) {
        for (bool matters = true; matters && next < index; ++next) matters = sweep.other(lines[next]);
        sweep.directive(lines[index], sentinel_of_line(lines[index]));
        next = index + 1;
    }
}

// The recasing sweep and what it carries from line to line.
struct RecasingSweep {
    const Recasing& recasing;
    DirectiveState state{};
    bool continued = false;
    // A directive line continued, with only blank and comment lines since.
    bool awaited = false;
    PassOutcome outcome = PassOutcome::Unchanged;

    bool other(std::string_view line) {
        state = DirectiveState{};
        continued = false;
        awaited = awaited && passes_over_directive(line);
        return awaited;
    }

    void directive(DocumentLine& line, const OpenMpSentinel& sentinel) {
        if (!awaited && opens_with_continuation_mark(line, sentinel)) {
            state = DirectiveState{};
            continued = false;
            return;
        }
        if (!continued) state = DirectiveState{};
        std::string recased = recase_directive_line(line, sentinel, state, recasing);
        continued = trailing_continuation_ampersand(std::string_view(recased).substr(sentinel.body_start));
        awaited = continued;
        if (recased != line) {
            line = std::move(recased);
            outcome = PassOutcome::LinesEdited;
        }
    }
};

// The spacing sweep and what it carries from line to line.
struct SpacingSweep {
    const Settings& settings;
    PassRoad road;
    DirectiveFollow follow{};
    PassOutcome outcome = PassOutcome::Unchanged;

    bool other(std::string_view line) {
        // A directive line that does not continue has the next one start
        // afresh: what follows it needs no forgetting.
        const bool following = follow.continued || road == PassRoad::Full;
        if (following && !passes_over_directive(line)) follow = DirectiveFollow{};
        return follow.continued || road == PassRoad::Full;
    }

    void directive(DocumentLine& line, const OpenMpSentinel& sentinel) {
        if (!follow.continued) {
            if (opens_with_continuation_mark(line, sentinel)) return;
            follow = DirectiveFollow{false, true, true};
        }
        const std::string_view body_text = std::string_view(line).substr(directive_body_start(line, sentinel));
        if (follow.first_word_pending) {
            if (const auto word = first_directive_word(body_text)) {
                follow.first_word_pending = false;
                follow.clause_commas = takes_clause_commas(*word);
            }
        }
        follow.continued = trailing_continuation_ampersand(std::string_view(line).substr(sentinel.body_start));
        std::string body = spaced_directive_body(body_text, settings);
        if (follow.clause_commas) body = with_clause_commas(body);

        std::string spaced;
        spaced.reserve(sentinel.sentinel_end + 1 + body.size());
        spaced.append(line, 0, sentinel.sentinel_end);
        spaced += ' ';
        spaced += body;
        if (spaced != line) {
            line = std::move(spaced);
            outcome = PassOutcome::LinesEdited;
        }
    }
};

// The recasing sweep over the directive lines, or over every line when none are given.
PassOutcome recase_directives(Document& document, const Settings& settings, const ProjectContext& project,
                              const SourceFacts* facts, const std::vector<std::size_t>* directive_lines) {
    // To cpp the sentinel's letters and every word of a directive are words:
    // where a header's macros are unknown, any of them may be a macro.
    if (facts != nullptr && header_macros_unknown(project, *facts)) return PassOutcome::Unchanged;
    const Recasing recasing{directive_case(settings), project, facts};
    RecasingSweep sweep{recasing};
    if (directive_lines != nullptr) {
        sweep_directive_lines(document.lines, *directive_lines, sweep);
    } else {
        sweep_every_line(document.lines, sweep);
    }
    return sweep.outcome;
}

}  // namespace

std::vector<std::size_t> directive_line_indices(LineList lines) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (sentinel_of_line(lines[i]).kind != OpenMpSentinelKind::None) found.push_back(i);
    }
    return found;
}

void recheck_directive_lines(LineList lines, std::span<const std::size_t> changed,
                             std::vector<std::size_t>& directive_lines) {
    std::vector<std::size_t> merged;
    merged.reserve(directive_lines.size() + changed.size());
    auto kept = directive_lines.begin();
    for (const std::size_t index : changed) {
        // The lines before it keep what they were.
        while (kept != directive_lines.end() && *kept < index) merged.push_back(*kept++);
        if (kept != directive_lines.end() && *kept == index) ++kept;
        if (index < lines.size() && sentinel_of_line(lines[index]).kind != OpenMpSentinelKind::None) {
            merged.push_back(index);
        }
    }
    merged.insert(merged.end(), kept, directive_lines.end());
    directive_lines = std::move(merged);
}

PassOutcome normalize_openmp_directives(Document& document, const Settings& settings, const ProjectContext& project,
                                        const SourceFacts* facts) {
    return recase_directives(document, settings, project, facts, nullptr);
}

PassOutcome normalize_openmp_directives(Document& document, const Settings& settings, const ProjectContext& project,
                                        const SourceFacts* facts, const std::vector<std::size_t>& directive_lines) {
    return recase_directives(document, settings, project, facts, &directive_lines);
}

PassOutcome normalize_directive_spacing(Document& document, const Settings& settings, PassRoad road) {
    SpacingSweep sweep{settings, road};
    sweep_every_line(document.lines, sweep);
    return sweep.outcome;
}

PassOutcome normalize_directive_spacing(Document& document, const Settings& settings,
                                        const std::vector<std::size_t>& directive_lines) {
    SpacingSweep sweep{settings, PassRoad::Shortcuts};
    sweep_directive_lines(document.lines, directive_lines, sweep);
    return sweep.outcome;
}

bool is_stray_directive_continuation(LineList lines, std::size_t index) {
    const std::string_view line = lines[index];
    const OpenMpSentinel sentinel = parse_openmp_sentinel(line);
    if (sentinel.kind == OpenMpSentinelKind::None || !opens_with_continuation_mark(line, sentinel)) return false;
    // Back over the continued directive lines to the line that opens the
    // directive; a continued line that is itself stray continues nothing.
    for (std::size_t i = index; i-- > 0;) {
        const std::string_view before = lines[i];
        const OpenMpSentinel directive = parse_openmp_sentinel(before);
        if (directive.kind == OpenMpSentinelKind::None) {
            if (!passes_over_directive(before)) return true;
            continue;
        }
        if (!trailing_continuation_ampersand(before.substr(directive.body_start))) return true;
        if (!opens_with_continuation_mark(before, directive)) return false;
    }
    return true;
}

bool trailing_continuation_ampersand(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank_or_tab(text[i])) ++i;
    if (text.size() - i >= 3 && text[i] == '!' && text[i + 1] == '$') {
        if (is_blank_or_tab(text[i + 2])) {
            i += 3;
        } else if (text[i + 2] == '&') {
            i += 2;
        }
    }
    if (i >= text.size()) return false;
    // A fresh scan of one line: the line scans of the source model say
    // exactly this of a line that carries nothing in.
    TokenizerState fresh;
    return scan_line_regions(fresh, text.substr(i)).continues;
}

}  // namespace kelvarine

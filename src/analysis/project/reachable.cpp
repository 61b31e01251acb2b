/*
 * Works out which project sources the target text can reach through name lookups, so that only
 * those sources need to go into its context. Each source, and the target as one more source at the
 * end, is scanned once by a Scanner into a SourceIndex that follows its #include and INCLUDE
 * files. The indexes are then filed by folded name and by normalised path. A breadth-first walk
 * starts from the target and from every source at the target's path, and follows module,
 * submodule, type and macro names, submodule ancestry, included paths and respelled declarations.
 * If any text cannot be taken apart, no answer is given.
 */
#include "analysis/project/reachable.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/declarations/extract.hpp"
#include "analysis/declarations/syntax.hpp"
#include "analysis/project/includes.hpp"
#include "base/ascii.hpp"
#include "base/file_read.hpp"
#include "base/paths.hpp"
#include "base/threads.hpp"
#include "source/buffer.hpp"
#include "source/logical_statement.hpp"
#include "source/tokens.hpp"

namespace kelvarine {
namespace {

// 64 << 20 is 67,108,864 bytes: the read limit for included files, the same 64 MiB bound the
// expansion applies, so the scan follows only files the expansion could read.
constexpr std::uint64_t kIncludedLimit = std::uint64_t{64} << 20;
// Matches the default max_depth of ExpansionLimits, so the scan follows chains no deeper than the
// expansion does.
constexpr std::size_t kIncludeDepth = 64;

// What one source (with the files it includes) can put into a project
// context, as far as a lookup's key goes. Words are folded unless named
// spellings.
struct SourceIndex {
    // Entries are distinct by exact spelling, so "Foo" and "FOO" give two pairs with the same
    // folded half; this vector is not sorted.
    std::vector<std::pair<std::string, std::string>> words;  // (folded, as written), distinct, as first met
    std::vector<std::string> declared_outer;  // names it may record project-wide: units, and declarations outside procedures
    std::vector<std::string> declared_inner;  // names it may record only among all names: the rest
    std::vector<std::string> unit_words;      // words after END, a unit keyword or USE: looked up by unit category
    std::vector<std::string> bases;           // words written before '%'
    std::vector<std::string> modules;         // modules it defines
    std::vector<std::string> submodules;      // names of the submodules it defines
    std::vector<std::string> ancestors;       // the ancestor module of each submodule it defines
    std::vector<std::string> types;           // derived types it defines
    std::vector<std::string> macros;          // #define names
    // Each entry is exact-string unique and in the order first met; a path is recorded even when
    // its file is then left unread.
    std::vector<std::string> included_paths;  // normalised paths of the files it includes, transitively
    bool unknown = false;                     // the text could not be taken apart
};

bool is_word_token(const LineToken& token, std::string_view folded) {
    return token.kind == TokenKind::Word && equals_folded(token.text, folded);
}

std::optional<std::size_t> next_word(std::span<const LineToken> tokens, std::size_t from) {
    for (std::size_t k = from; k < tokens.size(); ++k) {
        if (tokens[k].kind == TokenKind::Word) return k;
    }
    return std::nullopt;
}

bool is_one_byte(const LineToken& token, char c) { return token.text.size() == 1 && token.text.front() == c; }

// Words after which the next word names a unit the scope tree may open.
bool opens_named_unit(std::string_view folded) {
    return folded == "subroutine" || folded == "function" || folded == "program" || folded == "module" ||
           folded == "submodule" || folded == "entry" || folded == "procedure" || folded == "data" ||
           folded == "interface";
}

bool use_keyword(std::string_view folded) {
    return folded == "use" || folded == "only" || folded == "operator" || folded == "assignment" ||
           folded == "intrinsic" || folded == "non_intrinsic";
}

class Scanner {
public:
    explicit Scanner(SourceIndex& index) : index_(index) {}

    // One Scanner scans the top-level text and then each included file, sharing its spelling set
    // and unit counts, so unit tracking runs on across the included texts.
    void scan(std::string_view path, std::string_view text, std::size_t depth) {
        std::string lf;
        lf.reserve(text.size());
        for (std::size_t k = 0; k < text.size(); ++k) {
            // A CR is dropped only before LF; a lone CR stays, the same rule source_lf_text
            // applies, so the statements match those the facts analysis reads.
            if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
            lf.push_back(text[k]);
        }
        auto buffer = source_buffer_new(lf);
        if (!buffer) {
            index_.unknown = true;
            return;
        }
        std::vector<std::string> include_texts;
        scan_directives(lf, include_texts);
        std::string joined;
        StatementStep step;
        std::vector<LineToken> tokens;
        for (std::uint64_t line = 0; line < buffer->lines.size(); line = step.next_line) {
            collect_next_statement(*buffer, line, joined, step);
            // Stops on a step that makes no progress, which would otherwise loop forever on the
            // same line.
            if (step.next_line <= line) break;
            for (const StatementSegment& segment : step.statement.segments) {
                // Each segment is tokenised from a fresh state.
                TokenizerState state{};
                tokenize_line_into(segment.text, state, tokens);
                scan_segment(tokens, include_texts);
            }
        }
        // Files are followed only after the whole text is scanned, in the order #include headers
        // and then INCLUDE lines were collected.
        for (const std::string& written : include_texts) {
            const std::string resolved = resolve_include_path(path, written);
            // Checking the already-recorded paths stops cycles and repeated reads: with A
            // including B including A, A is scanned again once, and its include of B is then
            // skipped.
            if (std::find(index_.included_paths.begin(), index_.included_paths.end(), resolved) !=
                index_.included_paths.end()) {
                continue;
            }
            // Recorded before the depth and read checks, so a project source at this path is still
            // reached even when the file on disk is too deep or cannot be read.
            index_.included_paths.push_back(resolved);
            // With depth starting at 0, files are scanned up to depth 64 and anything deeper is
            // only recorded.
            if (depth + 1 > kIncludeDepth) continue;
            auto contents = read_regular_file(resolved, kIncludedLimit);
            if (!contents) continue;  // the expansion cannot read it either: it adds nothing
            scan(resolved, contents->bytes, depth + 1);
        }
    }

private:
    // A text writes the same few spellings over and over: each is folded and
    // kept once, so the index grows with the text's vocabulary, not its size.
    void word(std::string_view written) {
        if (spellings_.find(written) != spellings_.end()) return;
        spellings_.emplace(written);
        index_.words.emplace_back(fold_ascii(written), std::string(written));
    }
    void declare(std::string_view written, bool outer) {
        (outer ? index_.declared_outer : index_.declared_inner).push_back(fold_ascii(written));
    }
    // Declarations count as outer outside every tracked procedure, and everywhere once tracking
    // has gone wrong.
    bool outer() const { return units_ == 0 || untracked_; }

    void scan_directives(std::string_view text, std::vector<std::string>& include_texts) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(start, end - start);
            // A #define name is both a macro and a word, so a use of that name in another reached
            // source finds it.
            if (const std::optional<std::string_view> macro = defined_macro_name(line)) {
                index_.macros.push_back(fold_ascii(*macro));
                word(*macro);
            } else if (const std::optional<HeaderLine> header = header_line(line); header && header->beside) {
                include_texts.emplace_back(*header->beside);
            }
            // Skips the newline; on a last line without one, end equals the size, so start passes
            // it and the loop ends.
            start = end + 1;
        }
    }

    void scan_segment(std::span<const LineToken> tokens, std::vector<std::string>& include_texts) {
        if (tokens.empty()) return;
        // Label numbers are skipped so that the statement's head keyword is found.
        const std::size_t lead = skip_label_numbers(tokens, 0);
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const LineToken& token = tokens[k];
            if (token.kind != TokenKind::Word) continue;
            word(token.text);
            if (is_base(tokens, k)) index_.bases.push_back(fold_ascii(token.text));
            // A word after '%' is a component, not a unit keyword, so it opens nothing.
            const bool component = k > 0 && is_one_byte(tokens[k - 1], '%');
            if (!component && token.depth == 0 &&
                (opens_named_unit(fold_ascii(token.text)) || equals_folded(token.text, "end") ||
                 equals_folded(token.text, "use") || starts_with_folded(token.text, "end"))) {
                // Over-approximates: for "END SUBROUTINE solve", END declares "subroutine" and
                // adds both "subroutine" and "solve" to unit_words, then SUBROUTINE declares
                // "solve" again; sort_unique later removes the repeats.
                if (const std::optional<std::size_t> name = next_word(tokens, k + 1)) {
                    declare(tokens[*name].text, true);
                    index_.unit_words.push_back(fold_ascii(tokens[*name].text));
                    if (*name + 1 < tokens.size() && tokens[*name + 1].kind == TokenKind::Word) {
                        index_.unit_words.push_back(fold_ascii(tokens[*name + 1].text));  // END SUBROUTINE name
                    }
                }
            }
        }
        // A statement not led by a word still gives its entity names, but it takes no part in unit
        // tracking or head dispatch.
        if (lead >= tokens.size() || tokens[lead].kind != TokenKind::Word) {
            for (std::string_view name : declaration_entity_names_of_tokens(tokens)) declare(name, outer());
            return;
        }
        // Units are tracked before this statement's names are declared, so any names taken from a
        // procedure's opening statement already fall on the inner side.
        track_units(tokens, lead);
        const std::string head = fold_ascii(tokens[lead].text);
        if (head == "include" && lead + 1 < tokens.size()) {
            // Only a non-empty string token after INCLUDE is kept; other forms add no path.
            if (std::optional<std::string> path = string_token_bytes(tokens[lead + 1]); path && !path->empty()) {
                include_texts.push_back(std::move(*path));
            }
        } else if (head == "module") {
            module_statement(tokens, lead);
        } else if (head == "submodule") {
            submodule_statement(tokens, lead);
        } else if (head == "type") {
            type_statement(tokens, lead);
        } else if (head == "use" || head == "common" || head == "namelist" || head == "entry") {
            // Every non-keyword word is declared inner, including a USE's module name and the
            // names on both sides of a rename.
            for (std::size_t k = lead + 1; k < tokens.size(); ++k) {
                if (tokens[k].kind != TokenKind::Word) continue;
                if (head == "use") index_.unit_words.push_back(fold_ascii(tokens[k].text));
                if (!use_keyword(fold_ascii(tokens[k].text))) declare(tokens[k].text, false);
            }
        }
        for (std::string_view name : declaration_entity_names_of_tokens(tokens)) declare(name, outer());
    }

    // A word followed by '%', or by a bracketed list and then '%'.
    static bool is_base(std::span<const LineToken> tokens, std::size_t k) {
        // For example, "a(i)(j)%b" makes "a" a base. A word followed by an ampersand also counts,
        // since its '%' may be on the next segment.
        std::size_t next = k + 1;
        while (next < tokens.size() && tokens[next].kind == TokenKind::OpenParen) {
            const std::optional<std::size_t> close = matching_close_paren(tokens, next);
            if (!close) return true;  // unbalanced: it may be
            next = *close + 1;
        }
        return next < tokens.size() && (is_one_byte(tokens[next], '%') || tokens[next].kind == TokenKind::Ampersand);
    }

    void module_statement(std::span<const LineToken> tokens, std::size_t lead) {
        const std::optional<std::size_t> name = next_word(tokens, lead + 1);
        // The name must come directly after MODULE, and MODULE PROCEDURE, FUNCTION or SUBROUTINE
        // define no module.
        if (!name || *name != lead + 1) return;
        const std::string folded = fold_ascii(tokens[*name].text);
        if (folded == "procedure" || folded == "function" || folded == "subroutine") return;
        index_.modules.push_back(folded);
    }

    void submodule_statement(std::span<const LineToken> tokens, std::size_t lead) {
        // For "SUBMODULE (anc:parent) child", "anc" becomes the ancestor and "child" becomes the
        // submodule; without a bracket directly after SUBMODULE, nothing is recorded.
        if (lead + 1 >= tokens.size() || tokens[lead + 1].kind != TokenKind::OpenParen) return;
        if (const std::optional<std::size_t> ancestor = next_word(tokens, lead + 2)) {
            index_.ancestors.push_back(fold_ascii(tokens[*ancestor].text));
        }
        const std::optional<std::size_t> close = matching_close_paren(tokens, lead + 1);
        if (!close) return;
        if (const std::optional<std::size_t> name = next_word(tokens, *close + 1)) {
            index_.submodules.push_back(fold_ascii(tokens[*name].text));
            declare(tokens[*name].text, true);
        }
    }

    // A derived-type definition; TYPE(...) declarations and TYPE IS guards
    // define nothing.
    void type_statement(std::span<const LineToken> tokens, std::size_t lead) {
        // "TYPE, EXTENDS(base) :: child" gives "child", and "TYPE point" gives "point"; "TYPE IS"
        // is rejected only in the form without colons.
        if (lead + 1 >= tokens.size() || tokens[lead + 1].kind == TokenKind::OpenParen) return;
        // With "::" the name is the first word after it; without, the first
        // word after TYPE.
        std::size_t cursor = lead + 1;
        const bool colons = skip_past_double_colon(tokens, cursor);
        const std::optional<std::size_t> name = next_word(tokens, colons ? cursor : lead + 1);
        if (!name) return;
        if (!colons && is_word_token(tokens[*name], "is")) return;
        index_.types.push_back(fold_ascii(tokens[*name].text));
        declare(tokens[*name].text, true);
    }

    // Procedures and main programs open around the statement; interface
    // blocks open around it. A count that goes wrong makes every
    // declaration of the text count as outer.
    void track_units(std::span<const LineToken> tokens, std::size_t lead) {
        const std::string head = fold_ascii(tokens[lead].text);
        const std::optional<std::size_t> second = next_word(tokens, lead + 1);
        // The second word counts only when it is the very next token.
        const std::string next = second && *second == lead + 1 ? fold_ascii(tokens[*second].text) : std::string();
        if (head == "end" || head.starts_with("end")) {
            // "ENDFUNCTION" and "END FUNCTION" both give "function"; a bare END gives an empty
            // string.
            const std::string what = head == "end" ? next : head.substr(3);
            if (what == "interface") {
                // An END INTERFACE with no interface open means the counts no longer match the
                // text.
                if (interfaces_ == 0) untracked_ = true; else --interfaces_;
            } else if (what.empty() || what == "subroutine" || what == "function" || what == "program" ||
                       what == "procedure") {
                if (head != "end" && what.empty()) return;
                // A bare END, or END SUBROUTINE, FUNCTION, PROGRAM or PROCEDURE, closes one unit;
                // END TYPE, END MODULE, ENDIF and the like change nothing.
                if (units_ == 0) {
                    if (!what.empty() || head == "end") untracked_ = true;
                } else {
                    --units_;
                }
            }
            return;
        }
        if (head == "interface" || (head == "abstract" && next == "interface")) {
            ++interfaces_;
            return;
        }
        if (head == "program") {
            ++units_;
            return;
        }
        // Outside an interface, MODULE PROCEDURE opens a separate procedure body; inside an
        // interface it only lists names and opens nothing.
        if (head == "module" && next == "procedure" && interfaces_ == 0) {
            ++units_;
            return;
        }
        // Finds prefixed openings such as "PURE INTEGER FUNCTION f(x)": any SUBROUTINE or FUNCTION
        // word followed by another word opens a unit.
        for (std::size_t k = lead; k < tokens.size(); ++k) {
            const LineToken& token = tokens[k];
            if (token.kind != TokenKind::Word || token.depth != 0) continue;
            if (k > 0 && is_one_byte(tokens[k - 1], '%')) continue;
            if ((equals_folded(token.text, "subroutine") || equals_folded(token.text, "function")) &&
                k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::Word) {
                ++units_;
                return;
            }
        }
    }

public:
    // Also true when a unit or interface is still open at the end, since the count cannot then be
    // trusted.
    bool untracked() const { return untracked_ || units_ != 0 || interfaces_ != 0; }

private:
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    SourceIndex& index_;
    // The transparent hash with std::equal_to<> lets lookups take a string_view without building a
    // string; entries match by exact bytes, not folded.
    std::unordered_set<std::string, ViewHash, std::equal_to<>> spellings_;
    std::size_t units_ = 0;
    std::size_t interfaces_ = 0;
    bool untracked_ = false;
};

void sort_unique(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

SourceIndex index_source(std::string_view path, std::string_view text) {
    SourceIndex index;
    Scanner scanner(index);
    scanner.scan(path, text, 0);
    // When tracking is lost, the inner names are copied into the outer ones, since none of them
    // can be shown to lie inside a procedure.
    if (scanner.untracked()) {
        index.declared_outer.insert(index.declared_outer.end(), index.declared_inner.begin(), index.declared_inner.end());
    }
    // Sorting unit_words is what makes the binary_search on the target's unit words valid; words
    // and included_paths keep their order.
    for (std::vector<std::string>* names : {&index.declared_outer, &index.declared_inner, &index.unit_words, &index.bases, &index.modules, &index.submodules,
                                            &index.ancestors, &index.types, &index.macros}) {
        sort_unique(*names);
    }
    return index;
}

using NameIndex = std::unordered_map<std::string_view, std::vector<std::size_t>>;

// The keys are views into the SourceIndex strings, so the indexes vector must not change while
// these maps are in use.
void file_under(NameIndex& index, const std::vector<std::string>& names, std::size_t id) {
    for (const std::string& name : names) index[name].push_back(id);
}

// Each folded word's first spelling, and whether another one occurs.
struct Spelling {
    std::string_view first;
    bool mixed = false;
};

}  // namespace

std::optional<std::vector<std::size_t>> reachable_sources(std::span<const ReachableSource> project,
                                                         std::string_view target_path,
                                                         std::string_view target_text, std::size_t threads) {
    // A project of sources at the target's own path alone (the file by
    // itself in its folder, most often) reaches every one of them by that
    // path, whatever a scan would find: nothing is left to tell apart.
    const std::string target_key = normalize_path(target_path);
    // An empty project also passes this check and yields an empty list, without the target being
    // scanned.
    if (std::all_of(project.begin(), project.end(),
                    [&](const ReachableSource& source) { return normalize_path(source.path) == target_key; })) {
        std::vector<std::size_t> ids(project.size());
        std::iota(ids.begin(), ids.end(), std::size_t{0});
        return ids;
    }
    // The target's text is scanned as one more source at the end.
    const std::size_t count = project.size() + 1;
    // A target that is itself a project source, as saved, indexes alike: it
    // is scanned once, as the target.
    const auto twin = std::find_if(project.begin(), project.end(), [&](const ReachableSource& source) {
        // Both the path and the text must match exactly; the path is not normalised here.
        return source.path == target_path && source.text == target_text;
    });
    // The value count means there is no twin; the claim loop never reaches it, since it stops at
    // ids of count or more.
    const std::size_t twin_id = twin == project.end() ? count : static_cast<std::size_t>(twin - project.begin());
    std::vector<SourceIndex> indexes(count);
    std::atomic<std::size_t> next{0};
    const auto scan_claimed = [&] {
        for (;;) {
            // Each id is taken by exactly one claimer, so the workers write to distinct elements
            // of indexes.
            const std::size_t id = next.fetch_add(1, std::memory_order_relaxed);
            if (id >= count) return;
            if (id == twin_id) continue;
            indexes[id] = id < project.size() ? index_source(project[id].path, project[id].text)
                                              : index_source(target_path, target_text);
        }
    };
    // The thread count is clamped to 1..count: 0 threads with 3 sources gives 1, and 16 threads
    // with 3 sources gives 4.
    const std::size_t wanted = std::min(std::max<std::size_t>(threads, 1), std::max<std::size_t>(count, 1));
    // The stop action moves the counter to count, so every later claim ends its loop.
    run_claiming_threads(wanted, scan_claimed, [&] { next.store(count, std::memory_order_relaxed); });
    // The twin takes a copy of the target's index, which was scanned from the same path and text.
    if (twin_id < count) indexes[twin_id] = indexes.back();
    for (const SourceIndex& index : indexes) {
        // One source that cannot be taken apart makes the whole answer unknown.
        if (index.unknown) return std::nullopt;
    }

    std::unordered_map<std::string_view, Spelling> spellings;
    NameIndex modules, submodules, ancestors, types, macros, declared_outer, declared_inner;
    std::unordered_map<std::string, std::vector<std::size_t>, PathHash, PathEqual> by_path;
    for (std::size_t id = 0; id < count; ++id) {
        const SourceIndex& index = indexes[id];
        for (const auto& [folded, written] : index.words) {
            auto [entry, inserted] = spellings.try_emplace(folded, Spelling{written, false});
            // A folded word is mixed once any two sources, the target among them, spell it
            // differently.
            if (!inserted && entry->second.first != written) entry->second.mixed = true;
        }
        file_under(modules, index.modules, id);
        file_under(submodules, index.submodules, id);
        file_under(ancestors, index.ancestors, id);
        file_under(types, index.types, id);
        file_under(macros, index.macros, id);
        file_under(declared_outer, index.declared_outer, id);
        file_under(declared_inner, index.declared_inner, id);
        // The target's slot is not filed by path; several sources can share a normalised path.
        if (id < project.size()) by_path[normalize_path(project[id].path)].push_back(id);
    }

    std::vector<bool> reached(count, false);
    std::deque<std::size_t> queue;
    const auto reach = [&](std::size_t id) {
        if (!reached[id]) {
            reached[id] = true;
            queue.push_back(id);
        }
    };
    const auto reach_all = [&](const NameIndex& index, std::string_view name) {
        const auto found = index.find(name);
        if (found == index.end()) return;
        for (std::size_t id : found->second) reach(id);
    };
    // Sources saved at the target's own path are reached even when their text differs from the
    // target's.
    if (const auto found = by_path.find(normalize_path(target_path)); found != by_path.end()) {
        for (std::size_t id : found->second) reach(id);
    }
    // The target is reached first, so its words, modules and includes start the walk.
    reach(project.size());

    // Only the target's own words are respelled: the project-wide name
    // tables and entity types are asked about them alone.
    const SourceIndex& target = indexes.back();
    for (const auto& [folded, written] : target.words) {
        // at() cannot fail here, since every word of the target was filed above. Only a word
        // spelled more than one way sends this lookup to its declarers.
        if (!spellings.at(folded).mixed) continue;
        reach_all(declared_outer, folded);
        // A unit word may name a unit, so declarations that are only inner count for it too.
        if (std::binary_search(target.unit_words.begin(), target.unit_words.end(), folded)) {
            reach_all(declared_inner, folded);
        }
    }
    // Every base word reaches its outer declarers, whatever its spelling, since the declared type
    // of that entity may be needed.
    for (const std::string& base : target.bases) reach_all(declared_outer, base);

    std::unordered_set<std::string_view> words_seen;
    while (!queue.empty()) {
        const std::size_t id = queue.front();
        queue.pop_front();
        const SourceIndex& index = indexes[id];
        for (const auto& [folded, written] : index.words) {
            // The seen set is shared by all sources: a folded word already looked up has reached
            // every holder, so looking it up again would add nothing.
            if (!words_seen.insert(folded).second) continue;
            reach_all(modules, folded);
            reach_all(submodules, folded);
            reach_all(types, folded);
            reach_all(macros, folded);
        }
        // Reaches each source that holds submodules whose ancestor is a module defined here.
        for (const std::string& module : index.modules) reach_all(ancestors, module);
        // Included paths are matched against project paths with PathEqual, so an unsaved source at
        // an included path is reached without reading the disk.
        for (const std::string& path : index.included_paths) {
            if (const auto found = by_path.find(path); found != by_path.end()) {
                for (std::size_t included : found->second) reach(included);
            }
        }
    }

    std::vector<std::size_t> ids;
    // Only project ids are returned, in ascending order; the target's own slot is left out.
    for (std::size_t id = 0; id < project.size(); ++id) {
        if (reached[id]) ids.push_back(id);
    }
    return ids;
}

}  // namespace kelvarine

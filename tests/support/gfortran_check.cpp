/*
 * Runs gfortran in throwaway directories to judge whether a formatted Fortran text or project
 * compiles to the same thing as its input. Every run goes through call_gfortran, which keys the
 * run by gfortran's version line, the arguments and each file's name and bytes, and answers from
 * the shared cache on a hit. On a miss it writes the files, runs gfortran through the shell, and
 * collects the exit status, the log and the *.original dumps before storing them. run_gfortran and
 * gfortran_project_tree turn a call into a GfortranRun with masked trees. The check functions
 * require the input to compile before comparing the output's acceptance and trees, and report a
 * window around the first difference.
 */
#include "support/gfortran_check.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "support/gfortran_cache.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine::test {

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string; used for the log and the dumps.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates parent folders so that header names holding a directory can be written; a failed write
// throws instead of letting gfortran run on a partial file.
void save(const fs::path& path, std::string_view text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Wraps text in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen). Example: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    return result + "'";
}

// `prefix` is lower case; with `fold_case` the line's letters are compared lowered.
bool has_line_starting_with(std::string_view text, std::string_view prefix, bool fold_case = false) {
    // Leading blanks and tabs of each line are skipped before comparing. `start <= text.size()`
    // also visits the empty last line after a trailing newline and ends once start passes the end.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::size_t first = start;
        while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
        const std::string_view line = text.substr(first, end - first);
        if (line.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), line.begin(), [fold_case](char p, char c) {
                return p == (fold_case ? ascii_lower(c) : c);
            })) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The first line gfortran gives for --version, read once: a verdict kept
// from one gfortran serves only the same gfortran.
const std::string& gfortran_version() {
    // Keeps the output only up to its first newline. If popen fails or gfortran is missing the
    // line is empty, which gfortran_available reads as absent.
    static const std::string version = [] {
        std::string line;
        if (FILE* pipe = ::popen("gfortran --version 2>/dev/null", "r")) {
            for (int c = std::fgetc(pipe); c != EOF && c != '\n'; c = std::fgetc(pipe)) line += static_cast<char>(c);
            ::pclose(pipe);
        }
        return line;
    }();
    return version;
}

// One gfortran run in a fresh scratch directory holding `files`, with
// `arguments` (options and file names, quoted); its status, its log and the
// tree dumps it wrote. The same run was made before when the shared cache
// holds it, by this process or another of the test run.
GfortranCall call_gfortran(std::span<const ProjectSource> files, const std::string& arguments) {
    // Each file adds its name length, name and text length before its text, so different file sets
    // cannot join into the same key. Example: "a.f90" with text "x" adds "5 a.f90 1\nx".
    std::string key = "gfortran " + gfortran_version() + "\n" + arguments + "\n";
    for (const ProjectSource& file : files) {
        key += std::to_string(file.name.size()) + " " + file.name + " " + std::to_string(file.text.size()) + "\n";
        key += file.text;
    }
    const GfortranCache& cache = shared_gfortran_cache();
    if (std::optional<GfortranCall> kept = cache.find(key)) return std::move(*kept);

    const ScratchDir scratch;
    const fs::path dir = scratch.path();
    for (const ProjectSource& file : files) save(dir / file.name, file.text);
    const std::string command =
        "cd " + shell_quoted(dir.string()) + " && gfortran " + arguments + " > gfortran.log 2>&1";
    const int status = std::system(command.c_str());
    GfortranCall call;
    // -1 means the shell could not be run, and a run killed by a signal fails WIFEXITED; only exit
    // status 0 counts as accepted.
    call.accepted = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    call.log = slurp(dir / "gfortran.log");
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Only files ending in .original are kept; unit.o and module files are left in the scratch
        // directory.
        if (name.ends_with(".original")) call.dumps.emplace_back(name, slurp(entry.path()));
    }
    // Sorting makes the dump order independent of directory iteration order, so dumps.back() in
    // run_gfortran picks the same file every time.
    std::sort(call.dumps.begin(), call.dumps.end());
    // Refused runs are stored too, so a text gfortran refuses is not compiled again either.
    cache.store(key, call);
    return call;
}

// The masked tree of a dump.
std::string masked_tree(std::string_view dump) {
    return drop_terminal_returns(mask_format_blanks(mask_line_numbers(dump)));
}

// Runs gfortran over the text saved as `file_name`.
GfortranRun run_gfortran(std::string_view file_name, std::string_view text, GfortranFlags flags,
                         std::string_view mode_options, bool want_tree) {
    // mode_options come first, then one option for each flag that is set, then -J . so module
    // files land in the scratch directory, then the quoted file name.
    std::string arguments(mode_options);
    if (flags.cpp) arguments += " -cpp";
    if (flags.openmp) arguments += " -fopenmp";
    if (flags.coarray) arguments += " -fcoarray=single";
    if (flags.unlimited_line_length) arguments += " -ffree-line-length-none";
    arguments += " -J . " + shell_quoted(file_name);
    const ProjectSource file{std::string(file_name), std::string(text)};
    GfortranCall call = call_gfortran(std::span(&file, 1), arguments);
    GfortranRun run;
    run.accepted = call.accepted;
    run.diagnostics = std::move(call.log);
    // Takes the last dump in sorted name order; a refused run or one with no dumps leaves tree
    // empty.
    if (want_tree && run.accepted && !call.dumps.empty()) run.tree = masked_tree(call.dumps.back().second);
    return run;
}

}  // namespace

GfortranFlags gfortran_flags_for(std::string_view file_name, std::string_view text) {
    GfortranFlags flags;
    // The suffix is what follows the last dot, and any suffix that starts with a capital F counts
    // as preprocessed. Example: "a.F90" gives "F90", so cpp is set.
    const std::size_t dot = file_name.rfind('.');
    const std::string_view suffix = dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot + 1);
    const bool upper_suffix = !suffix.empty() && suffix[0] == 'F';
    flags.cpp = upper_suffix || suffix == "fpp" || suffix == "FPP" || has_line_starting_with(text, "#");
    flags.openmp = has_line_starting_with(text, "!$");
    // Compared case-folded, so lines starting with "Critical" or "CRITICAL" both turn on
    // -fcoarray=single.
    flags.coarray = has_line_starting_with(text, "critical", true);
    return flags;
}

bool gfortran_available() { return !gfortran_version().empty(); }

GfortranRun gfortran_syntax(std::string_view file_name, std::string_view text, GfortranFlags flags) {
    return run_gfortran(file_name, text, flags, "-fsyntax-only", false);
}

GfortranRun gfortran_tree(std::string_view file_name, std::string_view text, GfortranFlags flags) {
    return run_gfortran(file_name, text, flags, "-c -fdump-tree-original -o unit.o", true);
}

std::string drop_terminal_returns(std::string_view tree) {
    // Splits the tree into lines that keep their '\n'; a last line without one is kept as it is.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < tree.size()) {
        std::size_t end = tree.find('\n', start);
        end = end == std::string_view::npos ? tree.size() : end + 1;
        lines.push_back(tree.substr(start, end - start));
        start = end;
    }
    // Walked from the end, so a run of RETURNs before a brace goes as a whole.
    std::vector<std::string_view> kept;
    // Walking backwards, kept.back() is the next kept line. Only lines with exactly two leading
    // blanks before "return" are candidates. Example: in "  return;\n  return;\n}\n" the second
    // return goes because a brace follows, and then the first goes for the same reason.
    for (std::size_t i = lines.size(); i-- > 0;) {
        const std::string_view line = lines[i];
        const bool body_return = line.starts_with("  return") && !line.starts_with("   ");
        if (body_return && !kept.empty()) {
            const std::string_view next = kept.back();
            if ((line == "  return;\n" && next.starts_with("}")) || line == next) continue;
        }
        kept.push_back(line);
    }
    std::string result;
    result.reserve(tree.size());
    // kept is in reverse order, so it is appended from back to front.
    for (std::size_t i = kept.size(); i-- > 0;) result.append(kept[i]);
    return result;
}

namespace {

// One character of a C string literal in the dump: an escape sequence ('\'
// and the character it escapes) or a plain byte.
std::size_t dumped_char_size(std::string_view literal, std::size_t at) {
    // A backslash as the last character counts as one plain byte.
    return literal[at] == '\\' && at + 1 < literal.size() ? 2 : 1;
}

// The body of a dumped format literal without its insignificant blanks.
std::string format_without_blanks(std::string_view literal) {
    // Walks the literal one dumped character at a time and appends every unit except blanks
    // outside quoted strings and Hollerith text.
    std::string kept;
    char quote = 0;                 // the Fortran quote of the string being read, if any
    std::uint64_t hollerith = 0;    // characters of a Hollerith descriptor still to come
    std::uint64_t count = 0;        // the digits read since the last descriptor
    // True while a run of digits is read, so "12" builds count 12 and an H right after it opens 12
    // Hollerith characters.
    bool counting = false;
    for (std::size_t i = 0; i < literal.size();) {
        const std::size_t size = dumped_char_size(literal, i);
        const std::string_view unit = literal.substr(i, size);
        i += size;
        const char c = unit.back();
        const bool escaped_quote = size == 2 && (c == '\'' || c == '"');
        // Hollerith characters, blanks included, are kept as they are.
        if (hollerith > 0) {
            --hollerith;
        } else if (quote != 0) {
            // Fortran quotes appear escaped (\' or \") in the C literal, so only escaped quotes
            // open or close a string; a quote of the other kind inside a string is kept.
            if (escaped_quote && c == quote) quote = 0;
        } else if (escaped_quote) {
            quote = c;
            counting = false;
        } else if (c == ' ') {
            // Skips the append below, which drops the blank.
            continue;
        } else if (c >= '0' && c <= '9') {
            // Example: in "3Habc" the digit gives count 3, H sets hollerith to 3, and a, b and c
            // are then kept untouched.
            count = (counting ? count * 10 : 0) + static_cast<std::uint64_t>(c - '0');
            counting = true;
        } else {
            if ((c == 'H' || c == 'h') && counting) hollerith = count;
            counting = false;
        }
        kept.append(unit);
    }
    return kept;
}

// The end of the dumped C string literal whose body starts at `start`: the
// index of its closing '"'.
std::size_t dumped_literal_end(std::string_view text, std::size_t start) {
    std::size_t i = start;
    while (i < text.size() && text[i] != '"') i += dumped_char_size(text, i);
    return std::min(i, text.size());
}

}  // namespace

std::string mask_format_blanks(std::string_view dump) {
    static constexpr std::string_view format_marker = ".format = &\"";
    static constexpr std::string_view length_marker = ".format_len = ";
    std::string masked;
    masked.reserve(dump.size());
    std::size_t i = 0;
    while (i < dump.size()) {
        const std::string_view rest = dump.substr(i);
        if (rest.starts_with(format_marker)) {
            const std::size_t start = i + format_marker.size();
            const std::size_t end = dumped_literal_end(dump, start);
            masked.append(format_marker);
            masked.append(format_without_blanks(dump.substr(start, end - start)));
            // i lands on the closing quote, which the plain branch copies on the next pass.
            i = end;
        } else if (rest.starts_with(length_marker)) {
            std::size_t digits = i + length_marker.size();
            while (digits < dump.size() && dump[digits] >= '0' && dump[digits] <= '9') ++digits;
            masked.append(length_marker);
            // Removing blanks changes a format's length, so the length is masked as N; comparing
            // the numbers would undo the blank masking.
            masked += 'N';
            i = digits;
        } else {
            masked += dump[i++];
        }
    }
    return masked;
}

std::string mask_line_numbers(std::string_view dump) {
    static constexpr std::string_view markers[] = {".line = ", "At line ", "around line "};
    std::string masked;
    masked.reserve(dump.size());
    std::size_t i = 0;
    while (i < dump.size()) {
        bool replaced = false;
        for (const std::string_view marker : markers) {
            if (!dump.substr(i).starts_with(marker)) continue;
            std::size_t digits = i + marker.size();
            while (digits < dump.size() && dump[digits] >= '0' && dump[digits] <= '9') ++digits;
            // A marker with no digit after it is left alone, and the next marker is tried.
            if (digits == i + marker.size()) continue;
            masked.append(marker);
            masked += 'N';
            i = digits;
            replaced = true;
            break;
        }
        if (!replaced) masked += dump[i++];
    }
    return masked;
}

std::optional<std::string> check_gfortran_equivalence(std::string_view file_name, std::string_view input,
                                                      std::string_view output, bool* checked, LineLimit limit) {
    // Cleared first, so checked is false on every return that refuses the input.
    if (checked != nullptr) *checked = false;
    GfortranFlags flags = gfortran_flags_for(file_name, input);
    // Default and AsInputNeeds both start at gfortran's 132-column limit.
    flags.unlimited_line_length = limit == LineLimit::None;
    bool accepted = gfortran_syntax(file_name, input, flags).accepted;
    // AsInputNeeds retries the input without a limit, and the output is then judged under the same
    // unlimited flags.
    if (!accepted && limit == LineLimit::AsInputNeeds) {
        flags.unlimited_line_length = true;
        accepted = gfortran_syntax(file_name, input, flags).accepted;
    }
    // An input gfortran refuses gives no verdict: there is nothing for the output to match.
    if (!accepted) return std::nullopt;
    if (checked != nullptr) *checked = true;
    // The flags come from the input, so both texts are compiled under the same options.
    const GfortranRun syntax = gfortran_syntax(file_name, output, flags);
    if (!syntax.accepted) return "gfortran accepts the input but not the output:\n" + syntax.diagnostics;

    const GfortranRun before = gfortran_tree(file_name, input, flags);
    const GfortranRun after = gfortran_tree(file_name, output, flags);
    // Both texts passed -fsyntax-only, yet the -c run can still refuse one of them.
    if (before.accepted != after.accepted) {
        return "gfortran compiles only one of input and output:\n" + before.diagnostics + after.diagnostics;
    }
    if (before.tree != after.tree) {
        const auto mismatch = std::mismatch(before.tree.begin(), before.tree.end(), after.tree.begin(),
                                            after.tree.end());
        const std::size_t at = static_cast<std::size_t>(mismatch.first - before.tree.begin());
        // The window starts up to 80 characters before the first difference and is 200 long; a
        // difference at 300 shows characters 220 to 419 of each tree.
        const std::size_t from = at > 80 ? at - 80 : 0;
        return "the trees of input and output differ; input:\n" + before.tree.substr(from, 200) + "\noutput:\n" +
               after.tree.substr(from, 200);
    }
    return std::nullopt;
}

GfortranRun gfortran_project_tree(std::span<const ProjectSource> sources, std::span<const std::string> defines,
                                  std::span<const ProjectSource> headers) {
    // One call for all of them: gfortran compiles its files one after the
    // other in the order given, each finding the module files of those
    // before it, and names each dump after its source.
    std::string arguments = "-c -cpp -fdump-tree-original -J .";
    // Each header's folder becomes an -I path, '.' for a header named without a folder.
    for (const ProjectSource& header : headers) {
        const std::string folder = fs::path(header.name).parent_path().string();
        arguments += " -I" + shell_quoted(folder.empty() ? "." : folder);
    }
    for (const std::string& name : defines) arguments += " -D" + shell_quoted(name);
    for (const ProjectSource& source : sources) arguments += " " + shell_quoted(source.name);
    std::vector<ProjectSource> files(sources.begin(), sources.end());
    // Headers are written with the sources but never named on the command line, so they are never
    // compiled.
    files.insert(files.end(), headers.begin(), headers.end());
    const GfortranCall call = call_gfortran(files, arguments);
    GfortranRun run;
    run.accepted = call.accepted;
    run.diagnostics = call.log;
    // A refused project returns its diagnostics with an empty tree.
    if (!run.accepted) return run;
    for (const ProjectSource& source : sources) {
        run.tree += "== " + source.name + "\n";
        for (const auto& [name, dump] : call.dumps) {
            // Dumps are matched to a source by the prefix "<name>.", and each source's section is
            // headed "== name" so the trees of different files stay apart.
            if (name.starts_with(source.name + ".")) run.tree += masked_tree(dump);
        }
    }
    return run;
}

std::optional<std::string> check_gfortran_project_equivalence(std::span<const ProjectSource> input,
                                                              std::span<const ProjectSource> output,
                                                              std::span<const std::string> defines, bool* checked,
                                                              std::span<const ProjectSource> headers) {
    if (checked != nullptr) *checked = false;
    const GfortranRun before = gfortran_project_tree(input, defines, headers);
    // Only the input's refusal gives no verdict; the output's is reported below.
    if (!before.accepted) return std::nullopt;
    if (checked != nullptr) *checked = true;
    const GfortranRun after = gfortran_project_tree(output, defines, headers);
    if (!after.accepted) return "gfortran compiles the input project but not the output:\n" + after.diagnostics;
    if (before.tree == after.tree) return std::nullopt;
    // Same 80-before, 200-long window as in the single-file check.
    const auto mismatch = std::mismatch(before.tree.begin(), before.tree.end(), after.tree.begin(), after.tree.end());
    const std::size_t at = static_cast<std::size_t>(mismatch.first - before.tree.begin());
    const std::size_t from = at > 80 ? at - 80 : 0;
    return "the trees of input and output differ; input:\n" + before.tree.substr(from, 200) + "\noutput:\n" +
           after.tree.substr(from, 200);
}

}  // namespace kelvarine::test

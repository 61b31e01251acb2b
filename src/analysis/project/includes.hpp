// The declaration facts of one source text, and the expansion of its INCLUDE
// lines: the facts of every included file folded into the including one, at
// the scope the INCLUDE line lies in, recursively. Included files are found by
// lexical path from the including file's directory; one that cannot be read
// (missing, not a regular file, over 64 MiB, not analysable) contributes
// nothing, silently. Every expansion ends: a file already on the chain (by
// path or by device and inode) is skipped, chains stop at 64 included files,
// and one source takes at most 10,000 included-file merges. The expanded
// facts mark whether they hold the macros of every `#include` header
// (`headers_read`): a header not found beside its includer, cut by a bound,
// or itself including one not read leaves the mark clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "analysis/scope.hpp"
#include "base/file_read.hpp"
#include "base/format_error.hpp"
#include "base/paths.hpp"
#include "base/result.hpp"

namespace kelvarine {

// The facts of `text`: its declaration facts, the normalised `path` (none
// without one) and the FNV-1a hash of the bytes as given. Fails only when the
// text cannot be taken apart (4 GiB or more). Reads no file.
Result<SourceFacts, FormatError> facts_for_source(std::optional<std::string_view> path, std::string_view text);

// The text the facts' statement analysis reads: every CR LF terminator of
// `text` written as LF.
std::string source_lf_text(std::string_view text);

// The same facts from a view and scope tree of `text`'s LF text already
// built, for a caller that analyses that text for its own use too.
SourceFacts facts_of_analysis(std::optional<std::string_view> path, std::string_view text, const SyntaxView& view,
                              const ScopeTree& tree);

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// The files on the current chain of one INCLUDE expansion: their normalised
// paths (compared component by component) and the device and inode of each
// one that was opened, the top-level source's own among them when it exists.
struct IncludeStack {
    std::unordered_set<std::string, PathHash, PathEqual> paths;
    std::vector<FileId> files;  // short: one per file on the chain
};

// Inserts `path`; true (and nothing inserted) when an equal path is there.
bool include_stack_push(IncludeStack& stack, std::string path);

// A stack holding the normalised `path` and, when a file is there, its
// device and inode: the start of the expansion of the source at `path`.
IncludeStack include_stack_for(std::string_view path);

// The bounds of an expansion. Tests shrink them or switch the memo off;
// a run uses the defaults.
struct ExpansionLimits {
    std::size_t max_depth = 64;        // included files on one chain; deeper ones contribute nothing
    std::uint64_t max_merges = 10000;  // included-file merges per top-level source
    bool memoize = true;               // reuse an expansion that met no cut
};

// The file an INCLUDE names: the text itself when absolute, else joined to
// the directory of `including_path` ("." when it has none); normalised.
std::string resolve_include_path(std::string_view including_path, std::string_view path_text);

// `facts` with every INCLUDE line of the file at `path` expanded, each included
// file read afresh. `stack` holds the chain above (normally the file's own
// path) and is left as it was given. Never fails.
SourceFacts expand_includes(const SourceFacts& facts, std::string_view path, IncludeStack& stack,
                            const ExpansionLimits& limits = {});

// The facts of the file at `path` (normalised by the caller), or none when it
// cannot be read or analysed.
std::optional<SourceFacts> read_include_facts(std::string_view path);

// Folds the expanded facts `included` of the file named by the INCLUDE line
// `line` into `including`: into the innermost scope record around that line,
// the file-level tables, and `included_scopes`.
void merge_included_facts(SourceFacts& including, std::uint64_t line, const SourceFacts& included);

// ---- Expansion over the project, shared across the sources of one build ----

// A file an INCLUDE reached: its facts, and its device and inode when known.
struct IncludedFile {
    std::shared_ptr<const SourceFacts> facts;
    std::optional<FileId> id;
};

struct MemoKey {
    FileId id;
    std::string path;  // normalised

    bool operator==(const MemoKey& other) const { return id == other.id && paths_equal(path, other.path); }
};
struct MemoKeyHash {
    std::size_t operator()(const MemoKey& key) const {
        return FileIdHash{}(key.id) ^ (path_hash(key.path) * 0x9e3779b97f4a7c15ULL);
    }
};

// The files that took part in one expansion below its own file.
struct FilesMet {
    std::unordered_set<std::string, PathHash, PathEqual> paths;
    std::unordered_set<FileId, FileIdHash> ids;
};

// An expansion that met no cut, reusable wherever none of the files it met is
// on the chain and the depth and merge bounds leave room for it.
struct MemoEntry {
    std::shared_ptr<const SourceFacts> facts;  // expanded
    std::uint64_t merges = 0;                  // included-file merges inside
    std::size_t height = 1;                    // files on its longest chain, its own included
    std::shared_ptr<const FilesMet> met;       // none when it included nothing
};

using IncludeMemo = std::unordered_map<MemoKey, MemoEntry, MemoKeyHash>;

// Normalised path of a project source to its own facts.
using ProjectSourceMap = std::unordered_map<std::string, std::shared_ptr<const SourceFacts>, PathHash, PathEqual>;
// Normalised path of an included file to what reading it gave; none when it
// could not be read or analysed. Each path is read at most once.
using IncludeCache = std::unordered_map<std::string, std::optional<IncludedFile>, PathHash, PathEqual>;

// What one context build shares across its sources.
struct ProjectIncludes {
    ProjectSourceMap sources;
    IncludeCache cache;
    IncludeMemo memo;
};

// The file at the normalised `path`: a project source's own facts, else the
// file read once and remembered (a failure too).
std::optional<IncludedFile> load_included_facts(IncludeCache& cache, const ProjectSourceMap& sources,
                                                std::string_view path);

// `facts` of the source at `path` with its INCLUDE lines expanded through the
// project's sources and cache. The same record comes back when no INCLUDE
// added anything. `stack` is left as it was given.
std::shared_ptr<const SourceFacts> expand_project_includes(std::string_view path,
                                                           std::shared_ptr<const SourceFacts> facts,
                                                           ProjectIncludes& includes, IncludeStack& stack,
                                                           const ExpansionLimits& limits = {});

}  // namespace kelvarine

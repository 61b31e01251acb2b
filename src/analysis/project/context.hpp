// The project context of a run: the declaration facts of every project source
// united, the scope records of modules and submodules by name, a registry of
// paths with their content hashes and include-expanded facts, and an index by
// content hash. Filled on the run's main thread, then shared read-only by
// every formatting worker: readers use `find` and `contains` only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "base/paths.hpp"

namespace kelvarine {

// One registered source: the hash of its text and its include-expanded facts.
// The facts are shared, never changed: a source whose INCLUDE lines added
// nothing registers the very record the run's facts table holds.
struct RegisteredSource {
    std::uint64_t content_hash = 0;              // 64-bit FNV-1a of the text bytes
    std::shared_ptr<const SourceFacts> facts;    // never null once registered

    // Equal hashes and equal facts (by value, not by address).
    bool operator==(const RegisteredSource& other) const;
};

// Scope records by reference, in order: those of a list, or a single one.
// Iterating gives the records themselves; the view lives no longer than
// what it points into.
class ScopeRecords {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ScopeFacts;
        using difference_type = std::ptrdiff_t;
        using pointer = const ScopeFacts*;
        using reference = const ScopeFacts&;

        iterator() = default;
        iterator(const std::shared_ptr<const ScopeFacts>* many, const ScopeFacts* one, std::size_t at)
            : many_(many), one_(one), at_(at) {}
        reference operator*() const { return one_ != nullptr ? *one_ : *many_[at_]; }
        pointer operator->() const { return &**this; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const std::shared_ptr<const ScopeFacts>* many_ = nullptr;
        const ScopeFacts* one_ = nullptr;
        std::size_t at_ = 0;
    };

    ScopeRecords() = default;
    explicit ScopeRecords(std::span<const std::shared_ptr<const ScopeFacts>> many) : many_(many) {}
    // The one record, or none when null.
    explicit ScopeRecords(const ScopeFacts* one) : one_(one) {}

    std::size_t size() const { return one_ != nullptr ? 1 : many_.size(); }
    bool empty() const { return size() == 0; }
    const ScopeFacts& operator[](std::size_t at) const { return one_ != nullptr ? *one_ : *many_[at]; }
    const ScopeFacts& front() const { return (*this)[0]; }
    iterator begin() const { return iterator(many_.data(), one_, 0); }
    iterator end() const { return iterator(many_.data(), one_, size()); }

private:
    std::span<const std::shared_ptr<const ScopeFacts>> many_;
    const ScopeFacts* one_ = nullptr;
};

// The distinct records of one module or submodule identity, in the order
// added. Each is shared with the facts it came from rather than copied: most
// modules are defined once, and a copy would double what their facts hold.
// Equality compares the records, not where they live.
class ScopeRecordList {
public:
    void push_back(std::shared_ptr<const ScopeFacts> record);
    // Appends the record unless the same record or an equal one is listed. A
    // name that many sources define lists many records, so each is compared
    // first by a sketch kept beside it: its lines, place and table sizes.
    void push_back_distinct(std::shared_ptr<const ScopeFacts> record);
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const ScopeFacts& operator[](std::size_t at) const { return *records_[at]; }
    const ScopeFacts& at(std::size_t at) const { return *records_.at(at); }
    const ScopeFacts& front() const { return *records_.front(); }
    ScopeRecords::iterator begin() const { return view().begin(); }
    ScopeRecords::iterator end() const { return view().end(); }
    ScopeRecords view() const { return ScopeRecords(std::span<const std::shared_ptr<const ScopeFacts>>(records_)); }
    operator ScopeRecords() const { return view(); }

    bool operator==(const ScopeRecordList& other) const;

private:
    std::vector<std::shared_ptr<const ScopeFacts>> records_;
    std::vector<std::uint64_t> sketches_;  // of each record; equal records have equal sketches
};

using ModuleTable = std::unordered_map<std::string, ScopeRecordList>;  // by folded module name
using SubmoduleTable = std::unordered_map<NamePair, ScopeRecordList, NamePairHash>;  // (ancestor, name)
// Keys are normalised paths, looked up component by component.
using PathRegistry = std::unordered_map<std::string, RegisteredSource, PathHash, PathEqual>;
using HashIndex = std::unordered_map<std::uint64_t, std::optional<std::string>>;  // none: not unique

// The module, record and parent steps one top-level lookup against a context
// may take unless the context says otherwise. Visited sets keep each walk
// finite, but a module that several sources define walks each record with
// its own copy of the set, so a chain of such modules costs two to the power
// of its length; the budget keeps every lookup short. No ordinary project
// comes near it.
inline constexpr std::uint64_t lookup_step_limit = std::uint64_t{1} << 14;

// The united facts of the project sources. The name tables, the macro names
// and `type_members` have the kinds and meaning of the same fields of
// SourceFacts.
struct ProjectContext {
    std::vector<std::string> sources;  // normalised path of every added source, in the order added
    NameTables names;
    NameTable macro_names;  // #define names of the sources and their INCLUDE files, and the `define` names
    TypeMemberFacts type_members;
    ModuleTable modules;          // the distinct scope records of each module name, in the order added
    SubmoduleTable submodules;    // the same for each (ancestor, submodule) identity
    PathRegistry path_registry;   // the last facts added under each path
    HashIndex hash_index;         // the one registered path whose text has the hash
    bool has_project = false;     // the run filled the context from the project's sources
    // The steps each lookup against this context may take; a test lowers it
    // to exhaust lookups over a small project.
    std::uint64_t lookup_steps = lookup_step_limit;

    bool operator==(const ProjectContext&) const = default;
};

// No sources, every table empty, `has_project` clear.
ProjectContext new_project_context();

// Unites one source into the context: its own facts `own` feed most name
// tables, its include-expanded facts `expanded` (kept by the context) feed
// the member and macro tables, the module records and the registry under the
// normalised `path`; the path is appended to `sources`. Never fails.
void add_source_to_context(ProjectContext& context, std::string_view path, const SourceFacts& own,
                           std::shared_ptr<const SourceFacts> expanded);
// The same, with the expanded facts moved in.
void add_source_to_context(ProjectContext& context, std::string_view path, const SourceFacts& own,
                           SourceFacts expanded);

// Files a module or submodule record under its name, unless an equal record
// is listed there already; any other record is ignored. The first form
// files a copy, the second the record itself (kept alive by its owner).
void add_module_scope(ProjectContext& context, const ScopeFacts& scope);
void add_module_scope(ProjectContext& context, std::shared_ptr<const ScopeFacts> scope);

// The facts a source is resolved against: the include-expanded facts the
// context registered for the same path with the same content hash (a text
// without a path is found through the hash index), else the source's own.
const SourceFacts& project_facts_for(const ProjectContext& context, const SourceFacts& facts);

// Whether the preprocessor may know macros that neither the context nor the
// facts of the text know: the text includes a header that was not read (one
// on an include path, written `<FILE>`, or missing), so that any of its
// words may be a macro, and another spelling of it another token.
bool header_macros_unknown(const ProjectContext& context, const SourceFacts& facts);

// One source as `add_source_to_context` takes it.
struct ContextSource {
    std::string_view path;
    const SourceFacts* own = nullptr;                // never null
    std::shared_ptr<const SourceFacts> expanded;     // never null
};

// The parts of the context that adding a source fills. Each reads and writes
// fields no other part touches, so the parts of one context may be united on
// as many threads at once.
enum class ContextPart : std::uint8_t {
    ModuleNames,
    AllNames,
    TypeNames,
    ComponentSpellings,
    BindingNames,
    BindingSpellings,
    GlobalNames,
    ExternalProcedureNames,
    GenericNames,
    GenericSpellings,
    DefinedTypeNames,
    MacroNames,
    EntityTypes,        // `type_members`: entity types and their guard
    UnitEntityTypes,    // the same by program unit
    ModuleEntityTypes,  // the same by module
    ComponentTypes,     // component types and their guard
    ParentTypes,        // parent types and their guard
    ModuleRecords,      // `modules` and `submodules`
    Registry,           // `sources`, `path_registry` and `hash_index`
};
inline constexpr std::size_t context_part_count = 19;

// What adding `sources` in order does to one part of the context: adding
// them one by one with `add_source_to_context` unites every part this way.
void unite_context_part(ProjectContext& context, ContextPart part, std::span<const ContextSource> sources);

// Gives back the room the part's name table grew into but does not fill, once
// the part is united; other parts are left alone. It touches the part's
// fields alone, as uniting it does.
void shrink_context_part(ProjectContext& context, ContextPart part);

}  // namespace kelvarine

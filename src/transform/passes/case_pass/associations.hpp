// Associate names of ASSOCIATE, SELECT TYPE and SELECT RANK: the records the
// case pass hands around, the construct and designator parsers, and the frame
// stack of a walk, which keeps the tables in force up to date at each push,
// reset and pop. Reads the shared context and facts through const references
// only; nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "analysis/declarations/facts.hpp"
#include "analysis/project/context.hpp"
#include "analysis/scope.hpp"
#include "classify/classifier.hpp"
#include "source/tokens.hpp"
#include "transform/passes/case_pass/resolution.hpp"

namespace kelvarine {

struct LookupMemo;  // lookup_memo.hpp

// ---- Records ----

// What the open constructs say about their associate names, all keyed by the
// folded associate name. `types`, `spellings` and `resolutions` never hold a
// key that `names` lacks; a name may be in `names` alone.
struct AssociationTables {
    NameSet names;
    TargetMap types;                                   // folded derived-type name, as the member facts hold it
    std::unordered_map<std::string, std::string> spellings;  // the name as written where `=>` binds it
    std::unordered_map<std::string, Known> resolutions;      // the located derived type it stands for

    bool operator==(const AssociationTables&) const = default;
};

namespace frame {
// An ASSOCIATE construct.
struct Associate {
    AssociationTables tables;

    bool operator==(const Associate&) const = default;
};
// A SELECT TYPE or SELECT RANK construct with an associate name.
struct Select {
    std::string name;              // folded associate name
    AssociationTables pristine;    // as the SELECT statement built them; never changed
    AssociationTables working;     // in force in the current branch
    bool rank = false;             // SELECT RANK; false for SELECT TYPE

    bool operator==(const Select&) const = default;
};
// Any other SELECT construct (SELECT CASE, or a SELECT TYPE or RANK whose
// association was not recognised): it binds nothing, but its END SELECT must
// close it rather than an enclosing SELECT TYPE.
struct SelectCase {
    bool operator==(const SelectCase&) const = default;
};
}  // namespace frame
using ConstructFrame = std::variant<frame::Associate, frame::Select, frame::SelectCase>;

namespace binding {
// No binding: the answer of the token resolution stands.
struct None {
    bool operator==(const None&) const = default;
};
// Write exactly this text.
struct Spelling {
    std::string text;

    bool operator==(const Spelling&) const = default;
};
// Look the token up as a declared name at its line.
struct Declared {
    bool call_like = false;  // after CALL or before `(`

    bool operator==(const Declared&) const = default;
};
// A derived-type name: look it up through the scope chain of its line.
struct ScopeChain {
    bool operator==(const ScopeChain&) const = default;
};
// A name of a USE statement: look it up among that module's exports.
struct ModuleExport {
    std::string module;  // as written in the USE statement

    bool operator==(const ModuleExport&) const = default;
};
// A component after `%`: the type of the designator path (or the cached
// type), then the component.
struct MemberPath {
    std::vector<std::string> path;  // the designator names before the `%`, base first, as written
    std::optional<Known> cached;    // the located type of the whole path, when found

    bool operator==(const MemberPath&) const = default;
};
}  // namespace binding
using AssociationBinding = std::variant<binding::None, binding::Spelling, binding::Declared, binding::ScopeChain,
                                        binding::ModuleExport, binding::MemberPath>;

namespace binding_outcome {
// No answer: the token resolution's answer stands.
struct Unset {
    bool operator==(const Unset&) const = default;
};
// Replaces that answer.
struct Spelling {
    std::string text;

    bool operator==(const Spelling&) const = default;
};
// The token stays as written; that answer is discarded.
struct Leave {
    bool operator==(const Leave&) const = default;
};
}  // namespace binding_outcome
using BindingOutcome = std::variant<binding_outcome::Unset, binding_outcome::Spelling, binding_outcome::Leave>;

// What the token resolution receives beside the token. Each pointer may be
// null (all three are when wrapped statements are rebuilt); they point into
// the case pass's own per-segment and per-token data.
struct CaseStatementState {
    const AssociationTables* associations = nullptr;  // the tables in force for the segment
    const NameTable* result_names = nullptr;          // FUNCTION names that double as result variables
    AssociationBinding* binding = nullptr;            // the current token's slot
    // Whether the current word is a macro name, when the caller asked already.
    std::optional<bool> macro_name = std::nullopt;
};

// The only writer of the slot: stores the binding when there is a slot,
// dropping the one before; drops the binding when there is none.
void replace_binding(const CaseStatementState& state, AssociationBinding binding);

// ---- Token parsers ----

// The first token that is not a number (labels are numbers); none when
// every token is one.
std::optional<std::size_t> statement_head(std::span<const LineToken> tokens);

struct SelectConstruct {
    std::size_t position = 0;  // the SELECT, SELECTTYPE or SELECTRANK word
    bool rank = false;         // SELECT RANK; false for SELECT TYPE

    bool operator==(const SelectConstruct&) const = default;
};

// A SELECT TYPE or SELECT RANK opener from `start`, after an optional
// construct name; none for SELECT CASE and anything else.
std::optional<SelectConstruct> select_construct_at(std::span<const LineToken> tokens, std::size_t start);

enum class SelectorForm : std::uint8_t {
    Bare = 0,    // `(x)`: one word, both selector and associate name
    Named = 1,   // `(name => selector)`
    Absent = 2,  // nothing recognised; the other fields mean nothing
};

// The association of a SELECT TYPE or SELECT RANK statement. Views point
// into the tokens.
struct SelectorAssociation {
    std::string_view name;                  // the associate name as written
    std::span<const LineToken> selector;    // the selector's tokens
    std::uint64_t name_index = 0;           // token index of the associate name
    bool rank = false;
    SelectorForm form = SelectorForm::Absent;
};

SelectorAssociation parse_selector_association(std::span<const LineToken> tokens, std::optional<std::size_t> head);

// The names of a designator (`a(i)%b[2]%c` gives a, b, c), as written, base
// first; none for anything that is not one, and for an empty run.
std::optional<std::vector<std::string>> designator_names(std::span<const LineToken> tokens);

// ---- Tables ----

// The tables in force under `frames` (outermost first): an inner binding of
// a name hides every outer fact about it, even with no type of its own.
AssociationTables merged_tables(std::span<const ConstructFrame> frames);

// The `spellings` entry of the folded name.
std::optional<std::string> association_spelling(const AssociationTables& tables, std::string_view name);

// Records one associate name into `target`: the name always, then the
// folded type name and the located type of its selector when they can be
// found. `procedure` is the enclosing procedure's name; `enclosing` the
// tables in force around the construct statement; `facts` the text's own.
void resolve_associations(AssociationTables& target, std::string_view name, std::span<const LineToken> selector,
                          std::uint64_t line, std::optional<std::string_view> procedure,
                          const ProjectContext& context, const SourceFacts& facts,
                          const AssociationTables& enclosing, LookupMemo* memo = nullptr);

// ---- Construct statements and the frame stack ----

// One statement segment as the frame walk sees it.
struct FrameSegment {
    std::span<const LineToken> tokens;
    std::optional<std::size_t> head;
    std::uint64_t line = 0;  // 0-based first line of the statement
    StatementKind kind = StatementKind::Other;
    StatementCategory category = StatementCategory::Other;
};

// What a SELECT or ASSOCIATE statement brings: the names its segment's own
// tokens see in addition to the tables in force, and the frame to push
// after them.
struct ConstructStep {
    std::vector<std::string> handed_names;  // folded
    std::optional<ConstructFrame> frame;

    bool operator==(const ConstructStep&) const = default;
};

// The step of a SELECT (kind 20) or ASSOCIATE (kind 28) statement; for any
// other kind, nothing. `merged` are the tables in force before it.
ConstructStep construct_statement(const FrameSegment& segment, std::optional<std::string_view> procedure,
                                  const ProjectContext& context, const SourceFacts& facts,
                                  const AssociationTables& merged, LookupMemo* memo = nullptr);

// The tables a construct statement's own tokens see: the merged tables with
// the handed names added (and nothing else about them).
AssociationTables handed_tables(const AssociationTables& merged, const ConstructStep& step);

// What one name of a pushed frame hid in the kept tables, to bring back at
// its pop or branch reset.
struct HiddenEntry {
    std::string name;
    bool listed = false;
    std::optional<std::string> type;
    std::optional<std::string> spelling;
    std::optional<Known> resolution;
};

// The open constructs of a walk and the tables they put in force, kept up
// to date so that each change costs the size of one frame.
struct FrameStack {
    std::vector<ConstructFrame> frames;            // outermost first
    std::vector<std::vector<HiddenEntry>> hidden;  // per frame
    AssociationTables in_force;                    // merged_tables(frames), plus the lent names
    std::vector<std::string> lent;                 // handed names added to `in_force` for one segment
};

// The tables for the current segment's tokens (after `lend_handed_names`,
// with that segment's handed names).
const AssociationTables& tables_in_force(const FrameStack& stack);

// Adds the step's handed names to the tables in force until the segment
// finishes. The `spellings` seen by the binding rules do not change.
void lend_handed_names(FrameStack& stack, const ConstructStep& step);

// After the segment's tokens: withdraws the lent names, pushes the step's
// frame, resets the branch of the innermost SELECT, pops at END SELECT and
// END ASSOCIATE, and empties the stack at the end of a program unit.
void finish_segment(FrameStack& stack, std::optional<ConstructFrame> frame, const FrameSegment& segment,
                    const ScopeTree& tree, const ProjectContext& context, const SourceFacts& facts, LookupMemo* memo = nullptr);

// The steps of `finish_segment`, for callers and tests that need one alone.
void push_frame(FrameStack& stack, ConstructFrame frame);
void reset_branch(FrameStack& stack, const FrameSegment& segment, const ProjectContext& context,
                  const SourceFacts& facts, LookupMemo* memo = nullptr);
void pop_frame(FrameStack& stack, StatementKind kind);
// The END of a program, module, submodule or procedure (outside every
// interface) closes every construct still open: a construct opener written
// twice under preprocessor branches must not outlive its unit.
void close_unit_frames(FrameStack& stack, const FrameSegment& segment, const ScopeTree& tree);

}  // namespace kelvarine

/*
 * Tests the expansion of INCLUDE lines and quoted #include lines into a file's facts, from the
 * hash and path helpers up to whole files written into scratch directories. Small cases check the
 * FNV-1a hash, path resolution, the include stack and how one included file's facts merge into the
 * innermost scope around the include line. File cases cover nesting, header tracking, cycles,
 * unreadable targets, depth and merge caps, and whether the memo changes the result. The project
 * variant adds a cache shared between calls and a map of project sources. expanded_file reads and
 * expands one file and also requires the include stack to come back unchanged. state_of and
 * module_record turn names and scopes into values the tests can compare.
 */
#include "analysis/project/includes.hpp"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/facts_dump.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine {
namespace {

using test::ScratchDir;

// On a parse error this marks the test failed and still returns an empty SourceFacts, so callers
// never dereference a failed result.
SourceFacts facts_of_text(std::string_view text, std::optional<std::string_view> path = std::nullopt) {
    auto facts = facts_for_source(path, text);
    EXPECT_TRUE(facts.ok());
    return facts.ok() ? std::move(*facts) : SourceFacts{};
}

// The facts of the file at `path` with its INCLUDE lines expanded, as
// standard input with that name would be.
SourceFacts expanded_file(const std::string& path, const ExpansionLimits& limits = {}) {
    // read_include_facts gives no value for a file it cannot read, and the helper then returns
    // empty facts.
    auto facts = read_include_facts(path);
    EXPECT_TRUE(facts.has_value()) << path;
    if (!facts) return {};
    IncludeStack stack = include_stack_for(path);
    // The copy lets the checks below require expand_includes to undo every push it made while
    // recursing; a leftover entry would make later includes of that file look like cycles.
    const IncludeStack before = stack;
    SourceFacts expanded = expand_includes(*facts, path, stack, limits);
    EXPECT_EQ(stack.paths, before.paths);
    EXPECT_EQ(stack.files, before.files);
    return expanded;
}

// "absent", "Reserved", "Ambiguous" or "Known <spelling>".
std::string state_of(const NameTable& table, const std::string& key) {
    // Callers pass lowercase keys while the entry keeps the declared spelling: key "count" for a
    // declared Count gives "Known Count".
    const auto found = table.find(key);
    if (found == table.end()) return "absent";
    switch (found->second.kind) {
        case SpellingKind::Known:
            return "Known " + std::string(found->second.spelling);
        case SpellingKind::Ambiguous:
            return "Ambiguous";
        case SpellingKind::Reserved:
            return "Reserved";
    }
    // This is reached only by a kind outside the three enumerators, and "?" then fails any
    // comparison.
    return "?";
}

// This is a linear scan for a scope whose unit is a module with this name. With no match it
// records a failure and returns a static empty record, so the reference stays valid and later
// checks fail on empty tables.
const ScopeFacts& module_record(const SourceFacts& facts, const std::string& name) {
    for (const auto& [key, scope] : facts.scopes) {
        const auto* module = std::get_if<ModuleIdentity>(&scope.unit->identity);
        if (module && module->name == name) return scope;
    }
    static const ScopeFacts none;
    ADD_FAILURE() << "no record of module " << name;
    return none;
}

// Key 0 holds the scope outside every unit, where a name included before program p lands (see
// file_merge below); at() throws if the key is missing.
const ScopeFacts& file_record(const SourceFacts& facts) { return facts.scopes.at(0); }

TEST(Fnv1a64, KnownValues) {
    // The empty string hashes to the starting value, and the other two values pin the function to
    // the standard FNV-1a 64-bit constants.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

// The hash taken eight bytes a pass equals the byte-by-byte one at every
// length around the pass, for every byte value.
TEST(Fnv1a64, EqualsTheByteByByteHashAtEveryLength) {
    // This is the reference hash, one xor and one multiply per byte starting from the same basis.
    const auto byte_by_byte = [](std::string_view bytes) {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (const unsigned char byte : bytes) {
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
        return hash;
    };
    std::string bytes;
    // The hash is checked before each push, so lengths run from 0 to 299 and cover every remainder
    // modulo eight many times. Because 89 is odd, (length * 89 + 7) % 256 takes each of the 256
    // byte values once over the first 256 pushes.
    for (int length = 0; length < 300; ++length) {
        ASSERT_EQ(fnv1a_64(bytes), byte_by_byte(bytes)) << length;
        bytes.push_back(static_cast<char>((length * 89 + 7) % 256));
    }
}

TEST(FactsForSource, HashOfTheRawBytesAndTheNormalisedPath) {
    // The two texts hold the same declarations and differ only in LF versus CRLF line endings.
    const std::string lf = "module m\ninteger :: Count\nend module m\n";
    const std::string crlf = "module m\r\ninteger :: Count\r\nend module m\r\n";
    const SourceFacts of_lf = facts_of_text(lf, "src/./a.f90");
    const SourceFacts of_crlf = facts_of_text(crlf, "src/./a.f90");
    // The hash is taken over the raw bytes, so the CR bytes alone make the two hashes differ.
    EXPECT_EQ(of_lf.content_hash, fnv1a_64(lf));
    EXPECT_EQ(of_crlf.content_hash, fnv1a_64(crlf));
    EXPECT_NE(of_lf.content_hash, of_crlf.content_hash);
    // The stored path is normalised, with the "./" component dropped.
    EXPECT_EQ(of_lf.path, "src/a.f90");
    // Apart from the hash, the line endings change nothing.
    SourceFacts crlf_as_lf = of_crlf;
    crlf_as_lf.content_hash = of_lf.content_hash;
    EXPECT_EQ(crlf_as_lf, of_lf);
    EXPECT_EQ(state_of(module_record(of_lf, "m").local_names, "count"), "Known Count");

    // The same text under another path, or none, hashes the same.
    EXPECT_EQ(facts_of_text(lf).content_hash, of_lf.content_hash);
    EXPECT_EQ(facts_of_text(lf).path, std::nullopt);
    // Empty text hashes to the FNV starting value whatever the path.
    EXPECT_EQ(facts_of_text("", "x.f90").content_hash, 0xcbf29ce484222325ULL);
}

TEST(ResolveIncludePath, JoinsToTheIncludingDirectoryAndNormalises) {
    struct Case {
        const char* including;
        const char* text;
        const char* resolved;
    };
    // Relative text joins the including file's directory, and an including path with no directory
    // leaves it unchanged. ".." above a relative root is kept, as in "../x.inc". Above "/" it is
    // dropped: "/r" plus "../../../x.inc" stops at "/" and gives "/x.inc". Absolute text ignores
    // the including path, and doubled slashes collapse.
    const Case cases[] = {
        {"src/main.f90", "sub/defs.inc", "src/sub/defs.inc"},
        {"src/sub/defs.inc", "more.inc", "src/sub/more.inc"},
        {"main.f90", "x.inc", "x.inc"},
        {"", "x.inc", "x.inc"},
        {"src/a.f90", "../inc/./x.inc", "inc/x.inc"},
        {"a.f90", "../x.inc", "../x.inc"},
        {"/r/src/a.f90", "/abs//x.inc", "/abs/x.inc"},
        {"/r/a.f90", "../../../x.inc", "/x.inc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_include_path(c.including, c.text), c.resolved) << c.including << " " << c.text;
    }
}

TEST(IncludeStackPush, PathsCompareComponentByComponent) {
    IncludeStack stack;
    // A push returns true when the normalised path is already on the stack and false when it is
    // newly added. "a//b.inc" and "a/./b.inc" both match the first "a/b.inc".
    EXPECT_FALSE(include_stack_push(stack, "a/b.inc"));
    EXPECT_TRUE(include_stack_push(stack, "a//b.inc"));
    EXPECT_TRUE(include_stack_push(stack, "a/./b.inc"));
    EXPECT_FALSE(include_stack_push(stack, "a/c.inc"));
    // Erasing the entry from stack.paths alone is enough for the same path to be added again as
    // new.
    stack.paths.erase("a/b.inc");
    EXPECT_FALSE(include_stack_push(stack, "a/b.inc"));
}

TEST(MergeIncludedFacts, TheScopeOfTheIncludeLineReceivesTheNames) {
    const SourceFacts defs = facts_of_text("integer :: Count\ntype :: Point\n  real :: X\nend type Point\n");
    const SourceFacts in_module = facts_of_text("module m\ninclude 'defs.inc'\nend module m\n");
    const SourceFacts outside = facts_of_text("include 'defs.inc'\nprogram p\nend program p\n");
    ASSERT_EQ(in_module.includes.size(), 1u);
    ASSERT_EQ(outside.includes.size(), 1u);

    SourceFacts module_merge = in_module;
    // The include line's number picks which scope receives the included names.
    merge_included_facts(module_merge, in_module.includes[0].line, defs);
    EXPECT_EQ(state_of(module_record(module_merge, "m").local_names, "count"), "Known Count");
    // Inside module m the name reaches only m's table: not the file scope, not all_names and not
    // global_names.
    EXPECT_EQ(state_of(file_record(module_merge).local_names, "count"), "absent");
    EXPECT_EQ(state_of(module_merge.names.all_names, "count"), "absent");
    EXPECT_EQ(state_of(module_merge.names.global_names, "count"), "absent");
    // Member tables are file-wide whatever the scope.
    EXPECT_EQ(module_merge.names.component_spellings, defs.names.component_spellings);

    SourceFacts file_merge = outside;
    merge_included_facts(file_merge, outside.includes[0].line, defs);
    // Before program p the include line lies outside every unit, so the name reaches both the file
    // scope and the file-wide all_names.
    EXPECT_EQ(state_of(file_record(file_merge).local_names, "count"), "Known Count");
    EXPECT_EQ(state_of(file_merge.names.all_names, "count"), "Known Count");
    EXPECT_EQ(file_merge.type_members, defs.type_members);

    // The include list, path and hash of the including text never change.
    EXPECT_EQ(module_merge.includes, in_module.includes);
    EXPECT_EQ(module_merge.content_hash, in_module.content_hash);
}

TEST(MergeIncludedFacts, ASecondSpellingMakesTheNameAmbiguous) {
    // Key "count" first declared as count and then included as Count holds two spellings, so it
    // becomes Ambiguous instead of keeping either one.
    SourceFacts including = facts_of_text("module m\ninteger :: count\ninclude 'defs.inc'\nend module m\n");
    merge_included_facts(including, including.includes[0].line, facts_of_text("integer :: Count\n"));
    EXPECT_EQ(state_of(module_record(including, "m").local_names, "count"), "Ambiguous");
}

TEST(MergeIncludedFacts, TheInnermostScopeAroundTheLineIsTheTarget) {
    // The include line sits in subroutine s, which module m contains.
    SourceFacts including = facts_of_text(
        "module m\ncontains\nsubroutine s\ninclude 'defs.inc'\nend subroutine s\nend module m\n");
    merge_included_facts(including, including.includes[0].line, facts_of_text("integer :: Count\n"));
    // The name does not spread outward to the enclosing module.
    EXPECT_EQ(state_of(module_record(including, "m").local_names, "count"), "absent");
    bool found = false;
    // No helper finds subroutine scopes, so this searches them by name.
    for (const auto& [key, scope] : including.scopes) {
        if (scope.name == "s") {
            EXPECT_EQ(state_of(scope.local_names, "count"), "Known Count");
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(MergeIncludedFacts, UnitsOfTheIncludedFileAreKeptApartAndUsesAppended) {
    // The included text has a USE at file level and a module of its own.
    const SourceFacts included = facts_of_text("use shared_mod\nmodule inner\nend module inner\n");
    SourceFacts including = facts_of_text("module m\ninclude 'a.inc'\ninclude 'b.inc'\nend module m\n");
    // The same included facts are merged at two different lines of m.
    merge_included_facts(including, including.includes[0].line, included);
    merge_included_facts(including, including.includes[1].line, included);
    // A file reached twice is merged twice: its USE record is listed twice.
    const ScopeFacts& m = module_record(including, "m");
    ASSERT_EQ(m.uses->size(), 2u);
    EXPECT_EQ((*m.uses)[0].module, "shared_mod");
    EXPECT_EQ((*m.uses)[1], (*m.uses)[0]);
    // Units defined in the included text are recorded in included_scopes once per merge, not among
    // the including file's own scopes.
    ASSERT_EQ(including.included_scopes.size(), 2u);
    EXPECT_EQ(including.included_scopes[0].unit->identity, (UnitIdentity{ModuleIdentity{"inner"}}));
    // A module named in an included file does not become the including file's.
    EXPECT_EQ(state_of(including.names.module_names, "inner"), "absent");
}

// ---- Expansion over files ----

TEST(ExpandIncludes, NestedIncludesResolveAgainstTheIncludedFile) {
    ScratchDir dir;
    // defs.inc sits in src/sub, so its 'more.inc' must resolve to src/sub/more.inc. src/more.inc
    // holds a decoy name that must stay absent.
    const std::string main = dir.write("src/main.f90", "module m\ninclude 'sub/defs.inc'\nend module m\n");
    dir.write("src/sub/defs.inc", "integer :: Count\ninclude 'more.inc'\n");
    dir.write("src/sub/more.inc", "#define WIDTH 8\nreal :: Extra\n");
    dir.write("src/more.inc", "real :: Wrong\n");
    const SourceFacts expanded = expanded_file(main);
    const ScopeFacts& m = module_record(expanded, "m");
    EXPECT_EQ(state_of(m.local_names, "count"), "Known Count");
    EXPECT_EQ(state_of(m.local_names, "extra"), "Known Extra");
    EXPECT_EQ(state_of(m.local_names, "wrong"), "absent");
    // The macro comes from a nested include and still reaches the file-wide macro_names.
    EXPECT_EQ(state_of(expanded.macro_names, "width"), "Known WIDTH");
}

// The preprocessor's own include in quotes names a file beside the including
// one too; its macros and declarations count as an INCLUDE line's do. One in
// angle brackets names a system header.
TEST(ExpandIncludes, AHashIncludeInQuotesIsExpandedLikeAnIncludeLine) {
    ScratchDir dir;
    // A quoted #include, with or without a space after '#', resolves beside main. <decl.h> is not
    // looked up in src, so Wrong stays absent.
    const std::string main = dir.write(
        "src/main.F90", "#include \"grid.h\"\nmodule m\n# include \"sub/decl.h\"\n#include <decl.h>\nend module m\n");
    dir.write("src/grid.h", "#define NX 16\n");
    dir.write("src/sub/decl.h", "integer :: Count\n");
    dir.write("src/decl.h", "real :: Wrong\n");
    const SourceFacts expanded = expanded_file(main);
    const ScopeFacts& m = module_record(expanded, "m");
    EXPECT_EQ(state_of(expanded.macro_names, "nx"), "Known NX");
    EXPECT_EQ(state_of(m.local_names, "count"), "Known Count");
    EXPECT_EQ(state_of(m.local_names, "wrong"), "absent");
}

// The expanded facts hold a header's macros only when it was read, and so
// were the headers it includes; a header on the chain already is being read.
TEST(ExpandIncludes, TheExpandedFactsSayWhetherEveryHeaderWasRead) {
    // Each case gives the files beside main, main's text, the two expected flags and optional
    // limits.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // besides main.F90
        std::string main;
        bool read;   // headers_read of the expanded facts
        bool known;  // header_macros_known of them
        ExpansionLimits limits = {};
    };
    ExpansionLimits shallow;
    shallow.max_depth = 1;
    ExpansionLimits one_merge;
    one_merge.max_merges = 1;
    // The header includes itself inside its own guard. It is already on the chain, so the case
    // still expects both flags true.
    const std::string guarded = "#ifndef GRID_H\n#define GRID_H\n#include \"grid.h\"\n#endif\n";
    // "no header at all" expects headers_read false but header_macros_known true, so the two flags
    // differ when there are no headers. With depth 1, sizes.h inside grid.h is cut, and a cap of
    // one merge stops before the second header.
    const std::vector<Case> cases = {
        {"a header beside the file", {{"grid.h", "#define NX 16\n"}}, "#include \"grid.h\"\n", true, true},
        {"a header that adds nothing", {{"grid.h", "! none\n"}}, "#include \"grid.h\"\n", true, true},
        {"a header found nowhere beside it", {}, "#include \"grid.h\"\n", false, false},
        {"a header on an include path", {{"grid.h", "#define NX 16\n"}}, "#include <grid.h>\n", false, false},
        {"one read, one on an include path",
         {{"grid.h", "#define NX 16\n"}},
         "#include \"grid.h\"\n#include <mpif.h>\n",
         false,
         false},
        {"a header including one not read",
         {{"grid.h", "#include \"sizes.h\"\n"}},
         "#include \"grid.h\"\n",
         false,
         false},
        {"a header including one read",
         {{"grid.h", "#include \"sub/sizes.h\"\n"}, {"sub/sizes.h", "#define NY 8\n"}},
         "#include \"grid.h\"\n",
         true,
         true},
        {"a guarded header including itself", {{"grid.h", guarded}}, "#include \"grid.h\"\n", true, true},
        {"a missing INCLUDE file is no header",
         {{"grid.h", "#define NX 16\n"}},
         "#include \"grid.h\"\nprogram p\ninclude 'absent.inc'\nend program p\n",
         true,
         true},
        {"no header at all", {}, "program p\ninclude 'absent.inc'\nend program p\n", false, true},
        {"a header cut by the depth",
         {{"grid.h", "#include \"sizes.h\"\n"}, {"sizes.h", "#define NY 8\n"}},
         "#include \"grid.h\"\n",
         false,
         false,
         shallow},
        {"a header cut by the merge cap",
         {{"grid.h", "#define NX 16\n"}, {"sizes.h", "#define NY 8\n"}},
         "#include \"grid.h\"\n#include \"sizes.h\"\n",
         false,
         false,
         one_merge},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        for (const auto& [name, text] : c.files) dir.write("src/" + name, text);
        const std::string main = dir.write("src/main.F90", c.main);
        // Expansion with and without the memo must set the same flags.
        for (const bool memoize : {true, false}) {
            ExpansionLimits limits = c.limits;
            limits.memoize = memoize;
            const SourceFacts expanded = expanded_file(main, limits);
            EXPECT_EQ(expanded.headers_read, c.read) << c.name;
            EXPECT_EQ(header_macros_known(expanded), c.known) << c.name;
        }
        // The project's expansion reads the same.
        ProjectIncludes includes;
        IncludeStack stack = include_stack_for(main);
        const auto own = std::make_shared<const SourceFacts>(facts_of_text(c.main, main));
        ExpansionLimits limits = c.limits;
        EXPECT_EQ(expand_project_includes(main, own, includes, stack, limits)->headers_read, c.read) << c.name;
    }
}

// Each of these finishes at once and silently, and the other facts stay.
TEST(ExpandIncludes, CyclesAndUnreadableFilesContributeNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // besides main.f90
        std::string includes;                                    // INCLUDE lines of main.f90
        std::vector<std::string> present;                        // names main's module m must know
    };
    const std::vector<Case> cases = {
        {"self-include", {}, "include 'main.f90'\n", {}},
        {"A -> B -> A",
         {{"a.inc", "integer :: In_A\ninclude 'b.inc'\n"}, {"b.inc", "integer :: In_B\ninclude 'a.inc'\n"}},
         "include 'a.inc'\n",
         {"in_a", "in_b"}},
        {"link to its own directory",
         {{"defs.inc", "integer :: In_Defs\ninclude 'loop/defs.inc'\ninclude 'loop/defs.inc'\n"}},
         "include 'defs.inc'\n",
         {"in_defs"}},
        {"missing file", {}, "include 'absent.inc'\n", {}},
        {"/dev/zero", {}, "include '/dev/zero'\n", {}},
        {"FIFO", {}, "include 'pipe.inc'\n", {}},
        {"directory", {}, "include 'sub'\n", {}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.make_dir("src/sub");
        dir.make_link(".", "src/loop");
        const std::string fifo = dir / "src/pipe.inc";
        // No writer ever opens this FIFO, so opening it for reading would block; the time bound
        // below catches an expansion that tries.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        dir.write("src/good.inc", "integer :: Good\n");
        for (const auto& [name, text] : c.files) dir.write("src/" + name, text);
        const std::string main = dir.write(
            "src/main.f90", "module m\ninteger :: Own\n" + c.includes + "include 'good.inc'\nend module m\n");

        const auto start = std::chrono::steady_clock::now();
        const SourceFacts expanded = expanded_file(main);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
        const ScopeFacts& m = module_record(expanded, "m");
        EXPECT_EQ(state_of(m.local_names, "own"), "Known Own") << c.name;
        EXPECT_EQ(state_of(m.local_names, "good"), "Known Good") << c.name;
        for (const std::string& name : c.present) EXPECT_NE(state_of(m.local_names, name), "absent") << c.name;
        // m must know exactly Own, Good and the case's listed names, with nothing extra from a
        // cycle or a bad target.
        EXPECT_EQ(m.local_names.size(), 2 + c.present.size()) << c.name;
    }
}

// d0.inc to d{levels-1}.inc each hold a USE and include the next file twice;
// main.f90 includes d0.inc inside module m.
std::string write_diamond(const ScratchDir& dir, int levels) {
    // Level k includes level k + 1 twice, so level k is reached 2^k times; with 6 levels the USE
    // records number 1 + 2 + ... + 32 = 63.
    for (int k = 0; k < levels; ++k) {
        std::string text = "use mod_" + std::to_string(k) + "\n";
        if (k + 1 < levels) {
            const std::string next = "d" + std::to_string(k + 1) + ".inc";
            text += "include '" + next + "'\ninclude '" + next + "'\n";
        }
        dir.write("d" + std::to_string(k) + ".inc", text);
    }
    return dir.write("main.f90", "module m\ninclude 'd0.inc'\nend module m\n");
}

TEST(ExpandIncludes, ReusedExpansionsGiveTheSameFactsAsExpandingAgain) {
    ScratchDir dir;
    const std::string main = write_diamond(dir, 6);
    ExpansionLimits no_memo;
    no_memo.memoize = false;
    const SourceFacts with_memo = expanded_file(main);
    const SourceFacts without_memo = expanded_file(main, no_memo);
    // The results are compared both as records and as dumps.
    EXPECT_EQ(with_memo, without_memo);
    EXPECT_EQ(test::dump_source_facts(with_memo), test::dump_source_facts(without_memo));
    // One USE of the top file, two of the next, ..., 32 of the last.
    EXPECT_EQ(module_record(with_memo, "m").uses->size(), 63u);

    // Near the merge cap the reused expansions stop where expanding again does.
    for (std::uint64_t cap : {1u, 7u, 20u, 40u, 61u, 62u}) {
        ExpansionLimits capped;
        capped.max_merges = cap;
        ExpansionLimits capped_no_memo = capped;
        capped_no_memo.memoize = false;
        EXPECT_EQ(expanded_file(main, capped), expanded_file(main, capped_no_memo)) << cap;
    }
}

TEST(ExpandIncludes, ATwentyLevelDiamondStopsAtTheMergeCap) {
    ScratchDir dir;
    const std::string main = write_diamond(dir, 20);
    const auto start = std::chrono::steady_clock::now();
    const SourceFacts expanded = expanded_file(main);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Without the cap there would be 2^20 - 1 USE records; one merge brings
    // in at most the USE records made by the merges counted inside it.
    const std::size_t uses = module_record(expanded, "m").uses->size();
    // Only a range is checked, not an exact count.
    EXPECT_GT(uses, 1000u);
    EXPECT_LE(uses, 10001u);
}

TEST(ExpandIncludes, AChainOfAHundredFilesIsCutAtDepthSixtyFour) {
    ScratchDir dir;
    // c1 to c100 form one chain, and each file declares one name and includes the next.
    for (int k = 1; k <= 100; ++k) {
        std::string text = "integer :: V" + std::to_string(k) + "\n";
        if (k < 100) text += "include 'c" + std::to_string(k + 1) + ".inc'\n";
        dir.write("c" + std::to_string(k) + ".inc", text);
    }
    const std::string main = dir.write("main.f90", "module m\ninclude 'c1.inc'\nend module m\n");
    const SourceFacts expanded = expanded_file(main);
    const ScopeFacts& m = module_record(expanded, "m");
    EXPECT_EQ(state_of(m.local_names, "v1"), "Known V1");
    EXPECT_EQ(state_of(m.local_names, "v64"), "Known V64");
    EXPECT_EQ(state_of(m.local_names, "v65"), "absent");
    // c1 lies one level below main, so the depth bound keeps V1 to V64 and cuts off c65: exactly
    // 64 names.
    EXPECT_EQ(m.local_names.size(), 64u);
}

TEST(ExpandIncludes, AFileWithoutIncludesIsCopiedUnchanged) {
    const SourceFacts facts = facts_of_text("module m\ninteger :: n\nend module m\n", "a.f90");
    IncludeStack stack = include_stack_for("a.f90");
    // With no include lines, expansion gives back equal facts under the default limits.
    EXPECT_EQ(expand_includes(facts, "a.f90", stack), facts);
}

// ---- The project's variant ----

TEST(ExpandProjectIncludes, ReadsEachFileOnceAndUsesProjectSourcesOwnFacts) {
    ScratchDir dir;
    // a includes defs.inc and b.f90, and b itself includes defs.inc.
    const std::string a = dir.write("a.f90", "module a\ninclude 'defs.inc'\ninclude 'b.f90'\nend module a\n");
    const std::string b = dir.write("b.f90", "integer :: In_B\ninclude 'defs.inc'\n");
    dir.write("defs.inc", "integer :: Count\n");
    ProjectIncludes includes;
    auto own_a = std::make_shared<const SourceFacts>(*read_include_facts(a));
    auto own_b = std::make_shared<const SourceFacts>(*read_include_facts(b));
    // Once a and b are registered as project sources, expansion takes b's facts from this map and
    // does not parse b again.
    includes.sources.emplace(a, own_a);
    includes.sources.emplace(b, own_b);

    IncludeStack stack_a = include_stack_for(a);
    const auto expanded_a = expand_project_includes(a, own_a, includes, stack_a);
    const ScopeFacts& module_a = module_record(*expanded_a, "a");
    EXPECT_EQ(state_of(module_a.local_names, "count"), "Known Count");
    EXPECT_EQ(state_of(module_a.local_names, "in_b"), "Known In_B");
    // The project source was taken from the map, the include file read once.
    EXPECT_EQ(includes.cache.size(), 2u);
    ASSERT_TRUE(includes.cache.contains(b));
    EXPECT_EQ(includes.cache.find(b)->second->facts, own_b);

    // A removed file is not read again: the cache answers.
    ASSERT_EQ(::unlink((dir / "defs.inc").c_str()), 0);
    IncludeStack stack_b = include_stack_for(b);
    const auto expanded_b = expand_project_includes(b, own_b, includes, stack_b);
    EXPECT_EQ(state_of(file_record(*expanded_b).local_names, "count"), "Known Count");

    // Expanding afresh agrees with what the cache and the memo gave for a.
    dir.write("defs.inc", "integer :: Count\n");
    EXPECT_EQ(*expanded_a, expanded_file(a));
}

TEST(ExpandProjectIncludes, NothingAddedGivesBackTheSameRecord) {
    ProjectIncludes includes;
    auto facts = std::make_shared<const SourceFacts>(facts_of_text("include 'absent.inc'\n", "/nowhere/a.f90"));
    IncludeStack stack = include_stack_for("/nowhere/a.f90");
    // Nothing can be added, so the very same shared pointer comes back. The cache records the miss
    // as an empty optional under the resolved path.
    EXPECT_EQ(expand_project_includes("/nowhere/a.f90", facts, includes, stack), facts);
    EXPECT_TRUE(includes.cache.contains("/nowhere/absent.inc"));
    EXPECT_FALSE(includes.cache.find("/nowhere/absent.inc")->second.has_value());
}

TEST(ExpandProjectIncludes, FilesThatDeclareNothingLeaveTheSameRecord) {
    // Each included text adds nothing to any table: the source keeps its one
    // record, and merging the file by hand agrees.
    const std::vector<std::string> texts = {
        "",
        "! a comment only\n",
        "x = 1\ncall step(x)\n",
        "include 'missing.inc'\n",
        "#ifdef FAST\n#endif\n",
    };
    for (const std::string& text : texts) {
        ScratchDir dir;
        const std::string a = dir.write("a.f90", "module m\ninteger :: n\ninclude 'part.inc'\nend module m\n");
        dir.write("part.inc", text);
        ProjectIncludes includes;
        auto own = std::make_shared<const SourceFacts>(*read_include_facts(a));
        IncludeStack stack = include_stack_for(a);
        // This compares pointers: when merging adds nothing, the project keeps the source's own
        // record.
        EXPECT_EQ(expand_project_includes(a, own, includes, stack), own) << text;

        SourceFacts by_hand = *own;
        // A merge by hand also leaves the record equal, so returning the same pointer matches what
        // merging does.
        merge_included_facts(by_hand, own->includes.at(0).line, facts_of_text(text, dir / "part.inc"));
        EXPECT_EQ(by_hand, *own) << text;
        EXPECT_EQ(expanded_file(a), *own) << text;
    }
}

TEST(ExpandProjectIncludes, AFileThatDeclaresSomethingIsMerged) {
    // Each text adds something different: a name, a macro, a USE, an access statement, an IMPORT
    // or a unit.
    const std::vector<std::string> texts = {
        "integer :: Count\n",
        "#define FAST 1\n",
        "use other_mod\n",
        "private\n",
        "import :: t\n",
        "subroutine s()\nend subroutine s\n",
    };
    for (const std::string& text : texts) {
        ScratchDir dir;
        const std::string a = dir.write("a.f90", "module m\ninteger :: n\ninclude 'part.inc'\nend module m\n");
        dir.write("part.inc", text);
        ProjectIncludes includes;
        auto own = std::make_shared<const SourceFacts>(*read_include_facts(a));
        IncludeStack stack = include_stack_for(a);
        const auto expanded = expand_project_includes(a, own, includes, stack);
        EXPECT_NE(*expanded, *own) << text;

        SourceFacts by_hand = *own;
        merge_included_facts(by_hand, own->includes.at(0).line, facts_of_text(text, dir / "part.inc"));
        // The project's result equals merging the included file's facts by hand at the include
        // line.
        EXPECT_EQ(*expanded, by_hand) << text;
    }
}

}  // namespace
}  // namespace kelvarine

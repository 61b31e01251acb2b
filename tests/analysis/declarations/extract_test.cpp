#include "analysis/declarations/extract.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/facts_dump.hpp"
#include "support/fixtures.hpp"
#include "support/verify_format.hpp"

namespace kelvarine {
namespace {

// A line every scope record carries while it holds its initial values.
bool is_initial_line(const std::string& line) {
    if (line == "path -" || line == "content_hash 0000000000000000") return true;
    if (line.rfind("scope ", 0) != 0) return false;
    std::size_t at = 6;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    const std::string rest = line.substr(at);
    return rest == " import All explicit 0" || rest == " identity NotModule parent NotModule" ||
           rest == " default_private 0" || rest.find(" index ") != std::string::npos;
}

// The facts dump without the initial lines, so a case lists only what its
// statements recorded.
std::string recorded_lines(const std::string& text) {
    std::istringstream dump(test::dump_source_facts(test::analyse_text(text).facts));
    std::string out;
    for (std::string line; std::getline(dump, line);) {
        if (!is_initial_line(line)) out += line + "\n";
    }
    return out;
}

// Every statement form, and every form whose conditions hold on one segment
// (a TYPE statement with both an access attribute and EXTENDS records both).
TEST(ExtractDeclarationFacts, StatementForms) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // In a module's specification part: global, and filed as private.
        {"module m\n"
         "integer, private :: x\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names x Known \"x\"\n"
         "global_names x Known \"x\"\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 access private x\n"
         "scope 1 local_names x Known \"x\"\n"},
        // The same in a subroutine: the subroutine's own name only.
        {"subroutine s\n"
         "integer, private :: x\n"
         "end subroutine\n",
         "all_names s Known \"s\"\n"
         "all_names x Known \"x\"\n"
         "global_names s Known \"s\"\n"
         "external_procedure_names s Known \"s\"\n"
         "scope 0 local_names s Known \"s\"\n"
         "scope 1 local_names x Known \"x\"\n"},
        // A declared type: Reserved, and filed by entity, module and scope.
        {"module m\n"
         "type(vec), public :: v\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names v Known \"v\"\n"
         "type_names vec Reserved\n"
         "global_names v Known \"v\"\n"
         "type_members.entity_types v -> vec\n"
         "type_members.module_entity_types (m, v) -> vec\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 access public v\n"
         "scope 1 local_names v Known \"v\"\n"
         "scope 1 variable_types v -> vec\n"},
        // In a named procedure the entity type is filed under its name.
        {"subroutine s\n"
         "type(vec), public :: v\n"
         "end subroutine\n",
         "all_names s Known \"s\"\n"
         "all_names v Known \"v\"\n"
         "type_names vec Reserved\n"
         "global_names s Known \"s\"\n"
         "external_procedure_names s Known \"s\"\n"
         "type_members.unit_entity_types[s]\n"
         "type_members.unit_entity_types[s] v -> vec\n"
         "scope 0 local_names s Known \"s\"\n"
         "scope 1 local_names v Known \"v\"\n"
         "scope 1 variable_types v -> vec\n"},
        // An unnamed main program: no unit name, but a specification part.
        {"program\n"
         "type(vec) :: v\n"
         "end\n",
         "all_names v Known \"v\"\n"
         "type_names vec Reserved\n"
         "global_names v Known \"v\"\n"
         "type_members.entity_types v -> vec\n"
         "scope 1 local_names v Known \"v\"\n"
         "scope 1 variable_types v -> vec\n"},
        // CLASS(*) has no declared type.
        {"class(*), allocatable :: p\n",
         "all_names p Known \"p\"\n"
         "scope 0 local_names p Known \"p\"\n"},
        // Components and bindings; GENERIC names are no binding spellings.
        {"module m\n"
         "type t\n"
         "real :: X\n"
         "type(point) :: p\n"
         "contains\n"
         "procedure :: step, jump => leap\n"
         "procedure, private :: hop\n"
         "generic :: go => step, hop\n"
         "final :: done\n"
         "end type\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names p Known \"p\"\n"
         "all_names t Known \"t\"\n"
         "all_names x Known \"X\"\n"
         "type_names point Reserved\n"
         "type_names t Known \"t\"\n"
         "component_spellings (t, p) Known \"p\"\n"
         "component_spellings (t, x) Known \"X\"\n"
         "binding_names done Known \"done\"\n"
         "binding_names go Known \"go\"\n"
         "binding_names hop Known \"hop\"\n"
         "binding_names jump Known \"jump\"\n"
         "binding_names step Known \"step\"\n"
         "binding_spellings (t, done) Known \"done\"\n"
         "binding_spellings (t, hop) Known \"hop\"\n"
         "binding_spellings (t, jump) Known \"jump\"\n"
         "binding_spellings (t, step) Known \"step\"\n"
         "global_names p Known \"p\"\n"
         "global_names t Known \"t\"\n"
         "global_names x Known \"X\"\n"
         "generic_names go Known \"go\"\n"
         "generic_names hop Known \"hop\"\n"
         "generic_spellings (t, go) Known \"go\"\n"
         "generic_spellings (t, hop) Known \"hop\"\n"
         "defined_type_names t Known \"t\"\n"
         "type_members.component_types (t, p) -> point\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 local_names t Known \"t\"\n"
         "scope 1 local_type_names t Known \"t\"\n"
         "scope 1 component_spellings (t, p) Known \"p\"\n"
         "scope 1 component_spellings (t, x) Known \"X\"\n"
         "scope 1 binding_spellings (t, done) Known \"done\"\n"
         "scope 1 binding_spellings (t, hop) Known \"hop\"\n"
         "scope 1 binding_spellings (t, jump) Known \"jump\"\n"
         "scope 1 binding_spellings (t, step) Known \"step\"\n"
         "scope 1 generic_spellings (t, go) Known \"go\"\n"
         "scope 1 generic_spellings (t, hop) Known \"hop\"\n"
         "scope 1 type_access[t] default_private 0\n"
         "scope 1 type_access[t] private hop\n"
         "scope 1 component_types (t, p) -> point\n"},
        // #define lines: any case and blanks; the name must begin with a letter.
        {"#  DEFINE  Max_Size 10\n"
         "#define _X\n"
         "#define 1A\n"
         "#defineFOO\n"
         "#define\n"
         "# define Bar(x) x\n",
         "macro_names bar Known \"Bar\"\n"
         "macro_names foo Known \"FOO\"\n"
         "macro_names max_size Known \"Max_Size\"\n"},
        // TYPE statements define; EXTENDS gives the parent in both tables.
        {"module m\n"
         "type, extends(base) :: child\n"
         "end type\n"
         "type :: point\n"
         "end type\n"
         "type line\n"
         "end type\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names child Known \"child\"\n"
         "all_names line Known \"line\"\n"
         "all_names point Known \"point\"\n"
         "type_names child Known \"child\"\n"
         "type_names line Known \"line\"\n"
         "type_names point Known \"point\"\n"
         "global_names child Known \"child\"\n"
         "global_names line Known \"line\"\n"
         "global_names point Known \"point\"\n"
         "defined_type_names child Known \"child\"\n"
         "defined_type_names line Known \"line\"\n"
         "defined_type_names point Known \"point\"\n"
         "type_members.parent_types child -> base\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 local_names child Known \"child\"\n"
         "scope 1 local_names line Known \"line\"\n"
         "scope 1 local_names point Known \"point\"\n"
         "scope 1 local_type_names child Known \"child\"\n"
         "scope 1 local_type_names line Known \"line\"\n"
         "scope 1 local_type_names point Known \"point\"\n"
         "scope 1 parent_types child -> base\n"},
        // Only the declaring segment of a statement records.
        {"a = 1; integer :: b\n",
         "all_names b Known \"b\"\n"
         "scope 0 local_names b Known \"b\"\n"},
        // ENTRY, COMMON and NAMELIST; words between a second pair of slashes are not recorded.
        {"subroutine s(x)\n"
         "entry alt(y)\n"
         "common /blk/ a, b(10), /c2/ d\n"
         "namelist /nl/ x, y\n"
         "common // e\n"
         "end\n",
         "all_names a Known \"a\"\n"
         "all_names alt Known \"alt\"\n"
         "all_names b Known \"b\"\n"
         "all_names blk Known \"blk\"\n"
         "all_names d Known \"d\"\n"
         "all_names e Known \"e\"\n"
         "all_names nl Known \"nl\"\n"
         "all_names s Known \"s\"\n"
         "all_names x Known \"x\"\n"
         "all_names y Known \"y\"\n"
         "global_names s Known \"s\"\n"
         "external_procedure_names s Known \"s\"\n"
         "scope 0 local_names s Known \"s\"\n"
         "scope 1 local_names a Known \"a\"\n"
         "scope 1 local_names alt Known \"alt\"\n"
         "scope 1 local_names b Known \"b\"\n"
         "scope 1 local_names blk Known \"blk\"\n"
         "scope 1 local_names d Known \"d\"\n"
         "scope 1 local_names e Known \"e\"\n"
         "scope 1 local_names nl Known \"nl\"\n"
         "scope 1 local_names x Known \"x\"\n"
         "scope 1 local_names y Known \"y\"\n"},
        // Submodule ancestry with a parent submodule...
        {"submodule (base:mid) leaf\n"
         "end submodule\n",
         "module_names leaf Known \"leaf\"\n"
         "scope 1 identity Submodule(base, leaf) parent Submodule(base, mid)\n"},
        // ...and without one.
        {"submodule (Base) Leaf\n"
         "end submodule\n",
         "module_names leaf Known \"Leaf\"\n"
         "scope 1 identity Submodule(base, leaf) parent Module(base)\n"},
        // A submodule without a name changes nothing.
        {"submodule (base)\n"
         "end submodule\n",
         ""},
        // Interface bodies: MODULE FUNCTION imports all; IMPORT, NONE is explicit.
        {"module m\n"
         "interface\n"
         "module function area(s)\n"
         "end function\n"
         "function other(s)\n"
         "end function\n"
         "function third(s)\n"
         "import, none\n"
         "end function\n"
         "end interface\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names area Known \"area\"\n"
         "all_names other Known \"other\"\n"
         "all_names third Known \"third\"\n"
         "global_names area Known \"area\"\n"
         "global_names other Known \"other\"\n"
         "global_names third Known \"third\"\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 local_names area Known \"area\"\n"
         "scope 1 local_names other Known \"other\"\n"
         "scope 1 local_names third Known \"third\"\n"
         "scope 4 import None explicit 0\n"
         "scope 5 import None explicit 1\n"},
        // IMPORT lists add to an explicit Only and replace anything else.
        {"module m\n"
         "interface\n"
         "subroutine a1()\n"
         "import :: a, B\n"
         "import c\n"
         "end subroutine\n"
         "subroutine a2()\n"
         "import, all\n"
         "import a\n"
         "end subroutine\n"
         "subroutine a3()\n"
         "import, only:\n"
         "end subroutine\n"
         "subroutine a4()\n"
         "import\n"
         "end subroutine\n"
         "subroutine a5()\n"
         "import, only: x, y\n"
         "import, none\n"
         "end subroutine\n"
         "end interface\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names a1 Known \"a1\"\n"
         "all_names a2 Known \"a2\"\n"
         "all_names a3 Known \"a3\"\n"
         "all_names a4 Known \"a4\"\n"
         "all_names a5 Known \"a5\"\n"
         "global_names a1 Known \"a1\"\n"
         "global_names a2 Known \"a2\"\n"
         "global_names a3 Known \"a3\"\n"
         "global_names a4 Known \"a4\"\n"
         "global_names a5 Known \"a5\"\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 local_names a1 Known \"a1\"\n"
         "scope 1 local_names a2 Known \"a2\"\n"
         "scope 1 local_names a3 Known \"a3\"\n"
         "scope 1 local_names a4 Known \"a4\"\n"
         "scope 1 local_names a5 Known \"a5\"\n"
         "scope 3 import Only{a, b, c} explicit 1\n"
         "scope 4 import Only{a} explicit 1\n"
         "scope 5 import Only{} explicit 1\n"
         "scope 6 import All explicit 1\n"
         "scope 7 import None explicit 1\n"},
        // INCLUDE: doubled quotes read as one; no empty path; the statement's first line.
        {"include 'it''s.inc'\n"
         "include ''\n"
         "include name\n"
         "10 include \"a.inc\"\n"
         "include \"b\"\"c\" 'd'\n",
         "include \"it's.inc\" line 0\n"
         "include \"a.inc\" line 3\n"
         "include \"b\\x22c\" line 4\n"},
        // Access statements of a module; ignored in a subroutine.
        {"module m\n"
         "private\n"
         "public :: a, b\n"
         "contains\n"
         "subroutine s\n"
         "private :: x\n"
         "end subroutine\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names s Known \"s\"\n"
         "global_names s Known \"s\"\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 access public a\n"
         "scope 1 access public b\n"
         "scope 1 default_private 1\n"
         "scope 1 local_names s Known \"s\"\n"},
        // Access statements inside type definitions.
        {"module m\n"
         "type t\n"
         "private\n"
         "end type\n"
         "type u\n"
         "private\n"
         "public\n"
         "sequence\n"
         "end type\n"
         "type w\n"
         "public :: p\n"
         "private q\n"
         "end type\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names t Known \"t\"\n"
         "all_names u Known \"u\"\n"
         "all_names w Known \"w\"\n"
         "type_names t Known \"t\"\n"
         "type_names u Known \"u\"\n"
         "type_names w Known \"w\"\n"
         "global_names t Known \"t\"\n"
         "global_names u Known \"u\"\n"
         "global_names w Known \"w\"\n"
         "defined_type_names t Known \"t\"\n"
         "defined_type_names u Known \"u\"\n"
         "defined_type_names w Known \"w\"\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 local_names t Known \"t\"\n"
         "scope 1 local_names u Known \"u\"\n"
         "scope 1 local_names w Known \"w\"\n"
         "scope 1 local_type_names t Known \"t\"\n"
         "scope 1 local_type_names u Known \"u\"\n"
         "scope 1 local_type_names w Known \"w\"\n"
         "scope 1 type_access[t] default_private 1\n"
         "scope 1 type_access[u] default_private 0\n"
         "scope 1 type_access[w] default_private 0\n"
         "scope 1 type_access[w] private q\n"
         "scope 1 type_access[w] public p\n"},
        // Access attributes and EXTENDS of TYPE statements.
        {"module m\n"
         "type, public :: point\n"
         "end type\n"
         "type, extends(shape) :: circle\n"
         "end type\n"
         "type, private, extends(a) :: b\n"
         "end type\n"
         "end module\n",
         "module_names m Known \"m\"\n"
         "all_names b Known \"b\"\n"
         "all_names circle Known \"circle\"\n"
         "all_names point Known \"point\"\n"
         "type_names b Known \"b\"\n"
         "type_names circle Known \"circle\"\n"
         "type_names point Known \"point\"\n"
         "global_names b Known \"b\"\n"
         "global_names circle Known \"circle\"\n"
         "global_names point Known \"point\"\n"
         "defined_type_names b Known \"b\"\n"
         "defined_type_names circle Known \"circle\"\n"
         "defined_type_names point Known \"point\"\n"
         "type_members.parent_types b -> a\n"
         "type_members.parent_types circle -> shape\n"
         "scope 1 identity Module(m) parent NotModule\n"
         "scope 1 access private b\n"
         "scope 1 access public point\n"
         "scope 1 local_names b Known \"b\"\n"
         "scope 1 local_names circle Known \"circle\"\n"
         "scope 1 local_names point Known \"point\"\n"
         "scope 1 local_type_names b Known \"b\"\n"
         "scope 1 local_type_names circle Known \"circle\"\n"
         "scope 1 local_type_names point Known \"point\"\n"
         "scope 1 parent_types b -> a\n"
         "scope 1 parent_types circle -> shape\n"},
        // USE: nature, ONLY, renames, one label at most.
        {"use, intrinsic :: iso_c_binding, only: c_int\n"
         "use m, r => s, t\n"
         "10 use m2\n"
         "use ::\n"
         "use, non_intrinsic :: Mod3, only: Loc => Rem, , Plain\n"
         "use m4, only\n"
         "20 30 use m5\n",
         "all_names c_int Known \"c_int\"\n"
         "all_names loc Known \"Loc\"\n"
         "all_names only Known \"only\"\n"
         "all_names plain Known \"Plain\"\n"
         "all_names r Known \"r\"\n"
         "all_names rem Known \"Rem\"\n"
         "all_names s Known \"s\"\n"
         "all_names t Known \"t\"\n"
         "scope 0 use iso_c_binding only 1 nature 1 items c_int=>c_int(\"c_int\")\n"
         "scope 0 use m only 0 nature 0 items r=>s(\"r\") t=>t(\"t\")\n"
         "scope 0 use m2 only 0 nature 0 items\n"
         "scope 0 use mod3 only 1 nature 2 items loc=>rem(\"Loc\") plain=>plain(\"Plain\")\n"
         "scope 0 use m4 only 0 nature 0 items only=>only(\"only\")\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(recorded_lines(c.text), c.expected) << c.text;
}

TEST(ExtractDeclarationFacts, ExtendsWithoutDoubleColonRecordsNoParent) {
    const SourceFacts facts = test::analyse_text("module m\ntype, extends(shape)\nend type\nend module\n").facts;
    EXPECT_TRUE(facts.type_members.parent_types.empty());
    EXPECT_TRUE(facts.scopes.at(1).tables->type_members->parent_types.empty());
}

// A header the preprocessor includes by a quoted name is an included file;
// a system header and a quoted name nowhere on a #include line are not.
TEST(ExtractDeclarationFacts, QuotedPreprocessorIncludesAreIncludedFiles) {
    const test::AnalysedText analysed = test::analyse_text(
        "#include \"defs.h\"\n  #  include \"sub/more.inc\" // note\n#include <stdio.h>\n#include \"\"\n"
        "#define X \"a.h\"\n#include_next \"n.h\"\nprogram p\ninclude 'f.inc'\nend program p\n");
    std::vector<IncludeRef> expected = {{"defs.h", 0, true}, {"sub/more.inc", 1, true}, {"f.inc", 7, false}};
    EXPECT_EQ(analysed.facts.includes, expected);
}

// A header found only on an include path is never read here, and the facts
// say so: its macros are unknown.
TEST(ExtractDeclarationFacts, MarksAHeaderFoundOnlyOnAnIncludePath) {
    const struct {
        const char* text;
        bool headers;    // a #include line of any form
        bool elsewhere;  // one whose file is never read here
    } cases[] = {
        {"#include <params.h>\n", true, true},
        {"# include PARAMS_H\n", true, true},
        {"#include_next \"params.h\"\n", true, true},
        {"#import \"params.h\"\n", true, true},
        {"#include \"\"\n", true, true},
        {"#include \"params.h\"\n", true, false},
        {"#define INCLUDE <params.h>\n", false, false},
        {"#INCLUDE <params.h>\n", false, false},
        {"! #include <params.h>\nprogram p\ninclude 'params.h'\nend program p\n", false, false},
    };
    for (const auto& c : cases) {
        const SourceFacts facts = test::analyse_text(c.text).facts;
        EXPECT_EQ(includes_headers(facts), c.headers) << c.text;
        EXPECT_EQ(facts.header_elsewhere, c.elsewhere) << c.text;
        EXPECT_FALSE(facts.headers_read) << c.text;  // only the expansion reads a header
    }
}

// The indices of the records whose `slot` has made its value.
template <class Slot>
std::vector<std::uint64_t> records_writing(const SourceFacts& facts, Slot ScopeFacts::*slot) {
    std::vector<std::uint64_t> written;
    for (const auto& [key, scope] : facts.scopes) {
        if ((scope.*slot).written()) written.push_back(key);
    }
    return written;
}

TEST(ExtractDeclarationFacts, ScopeRecordsForEveryScopeButInterfacesAndTypes) {
    // 0 File, 1 module, 2 interface, 3 body, 4 type, 5 procedure, 6 block
    const test::AnalysedText analysed = test::analyse_text(
        "module m\ninterface\nsubroutine b()\nend subroutine\nend interface\ntype t\nend type\ncontains\n"
        "subroutine p\nblock\nend block\nend subroutine\nend module\n");
    std::vector<std::uint64_t> keys;
    for (const auto& [key, scope] : analysed.facts.scopes) {
        EXPECT_EQ(scope.scope_index, key);
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{0, 1, 3, 5, 6}));
    EXPECT_EQ(analysed.facts.scopes.at(3).owner, std::optional<std::uint64_t>(1));
    EXPECT_EQ(analysed.facts.scopes.at(3).unit->import_control, (ImportControl{ImportTag::None, {}, false}));
    EXPECT_EQ(analysed.facts.scopes.at(6).owner, std::optional<std::uint64_t>(5));
    EXPECT_EQ(analysed.facts.scopes.at(6).unit->import_control, (ImportControl{ImportTag::All, {}, false}));
    EXPECT_EQ(analysed.facts.scopes.at(0).owner, std::nullopt);
    EXPECT_TRUE(analysed.facts.includes.empty());
    EXPECT_TRUE(analysed.facts.included_scopes.empty());
    EXPECT_EQ(analysed.facts.path, std::nullopt);
    EXPECT_EQ(analysed.facts.content_hash, 0u);
}

// The fixture holds a #define, a module with a bare PRIVATE and a PUBLIC
// list, an extended type with a private component and PROCEDURE and GENERIC
// bindings, interface bodies with MODULE FUNCTION and with IMPORT, a
// submodule with a MODULE PROCEDURE, and a program with a renaming USE, a
// COMMON of two blocks and a variable of the renamed type. The golden was
// checked by hand; KELVARINE_UPDATE_GOLDENS=1 rewrites it for review in the diff.
TEST(ExtractDeclarationFacts, OnlyUnitsAndImportStatementsTakeUnitFactsOfTheirOwn) {
    // 0 File, 1 module, 2 procedure, 3 interface, 4 body, 5 body with IMPORT, 6 separate module procedure body,
    // 7 submodule, 8 procedure, 9 program, 10 block
    const test::AnalysedText analysed = test::analyse_text(
        "module m\ncontains\nsubroutine p\ninterface\nsubroutine b()\nend subroutine\n"
        "subroutine c()\nimport :: p\nend subroutine\nmodule subroutine d()\nend subroutine\nend interface\n"
        "end subroutine\nend module\nsubmodule (m) part\ncontains\nsubroutine q\nend subroutine\n"
        "end submodule\nprogram main\nblock\nend block\nend program\n");
    EXPECT_EQ(records_writing(analysed.facts, &ScopeFacts::unit), (std::vector<std::uint64_t>{1, 5, 7}));
    EXPECT_EQ(analysed.facts.scopes.at(4).unit->import_control, (ImportControl{ImportTag::None, {}, false}));
    EXPECT_EQ(analysed.facts.scopes.at(5).unit->import_control, (ImportControl{ImportTag::Only, {"p"}, true}));
    EXPECT_EQ(analysed.facts.scopes.at(6).unit->import_control, (ImportControl{ImportTag::All, {}, false}));
    EXPECT_EQ(*analysed.facts.scopes.at(6).unit, ScopeUnitFacts{});
    EXPECT_EQ(analysed.facts.scopes.at(7).unit->parent_identity, (UnitIdentity{ModuleIdentity{"m"}}));
    EXPECT_EQ(analysed.facts.scopes.at(8).unit->identity, (UnitIdentity{NotModule{}}));
    // A project holds a record for every procedure: the record stays small.
    EXPECT_LE(sizeof(ScopeFacts), 144u);
}

// Most records write none of the tables held behind one pointer; those that
// write one make that table alone, and a record reads the same whether a
// table it leaves empty is written or not.
TEST(ExtractDeclarationFacts, OnlyScopesWithTypesOrAccessWriteTheirSharedTables) {
    // 0 File, 1 module, 2 type, 3 procedure, 4 procedure with a type, 5 type
    const test::AnalysedText analysed = test::analyse_text(
        "module m\nprivate :: q\ntype :: t\ninteger :: k\nend type\ncontains\nsubroutine p\ninteger :: i\n"
        "real :: x\nend subroutine\nsubroutine q\ntype :: u\nreal :: r\nend type\nend subroutine\nend module\n");
    EXPECT_EQ(records_writing(analysed.facts, &ScopeFacts::tables), (std::vector<std::uint64_t>{1, 4}));
    const ScopeTables& module = *analysed.facts.scopes.at(1).tables;
    EXPECT_TRUE(module.access.written());
    EXPECT_TRUE(module.local_type_names.written());
    EXPECT_TRUE(module.component_spellings.written());
    EXPECT_FALSE(module.binding_spellings.written());
    EXPECT_FALSE(module.generic_spellings.written());
    EXPECT_EQ(module.access->private_names, (NameSet{"q"}));
    const ScopeTables& procedure = *analysed.facts.scopes.at(4).tables;
    EXPECT_FALSE(procedure.access.written());
    EXPECT_TRUE(procedure.local_type_names.written());
    EXPECT_EQ(procedure.component_spellings->size(), 1u);

    ScopeFacts plain = analysed.facts.scopes.at(3);
    EXPECT_FALSE(plain.local_names.empty());
    const ScopeFacts before = plain;
    plain.tables.edit().binding_spellings.edit();
    EXPECT_TRUE(plain.tables.written());
    EXPECT_EQ(plain, before);
    plain.tables.edit().binding_spellings.edit().emplace(NamePair{"t", "b"}, SpellingState{});
    EXPECT_NE(plain, before);
}

TEST(ExtractDeclarationFacts, ShapesFixtureMatchesItsGolden) {
    const test::AnalysedText analysed = test::analyse_text(test::read_fixture("analysis/shapes.f90"));
    const std::string dump = "== scope tree\n" + test::dump_scope_tree(analysed.tree) + "== source facts\n" +
                             test::dump_source_facts(analysed.facts) + "== declaration index\n" +
                             test::dump_declaration_index(analysed.index);
    EXPECT_TRUE(test::matches_golden("analysis/shapes.golden", dump));
    EXPECT_EQ(dump.find("other"), std::string::npos);
}

}  // namespace
}  // namespace kelvarine

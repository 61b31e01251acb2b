// Properties of the declaration analysis over generated token soup: keywords,
// names, unbalanced brackets, strings, '&', ';', labels, #define and include
// lines in random order. For every text the analysis ends without a sanitizer
// report; every line has one scope and every parent lies below its child;
// computing twice gives equal results; and changing the ASCII case of the
// whole text keeps the tree's kinds, parents and spans and the key set of
// every table. The facts a project reads of a text without keeping its view
// equal those of the whole view, over the soups, the fixtures and the corpus.
#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/declarations/syntax.hpp"
#include "analysis/project/includes.hpp"
#include "base/ascii.hpp"
#include "support/corpus_files.hpp"
#include "support/facts_dump.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

const std::vector<std::string> kWords = {
    "module", "submodule", "program", "subroutine", "function", "end", "contains", "interface", "abstract",
    "type", "extends", "class", "block", "associate", "procedure", "generic", "final", "import", "use",
    "only", "private", "public", "implicit", "none", "integer", "real", "character", "double", "precision",
    "common", "namelist", "entry", "intent", "in", "save", "data", "parameter", "dimension", "result", "do",
    "if", "then", "else", "select", "case", "include", "bind", "enumeration", "all", "intrinsic", "Foo",
    "FOO", "bar", "x", "Y", "a", "B", "long_name_with_many_bytes_1", "\xC3\x84" "b", "h",
};

const std::vector<std::string> kPunctuation = {
    "(", ")", "[", "]", ",", "::", ":", "=>", "=", "/", "*", "-", "%", ";", "&", "! note", "'str'", "\"s\"\"q\"",
    "'open", "10", "1.5e3", "4Habc", ".and.", "&", "(", ")",
};

class SoupGenerator {
public:
    explicit SoupGenerator(unsigned seed) : rng_(seed) {}

    std::string text() {
        std::string out;
        const int lines = 1 + pick(40);
        for (int l = 0; l < lines; ++l) out += line() + (pick(8) == 0 ? "\r\n" : "\n");
        if (pick(4) == 0 && !out.empty()) out.pop_back();
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    const std::string& any(const std::vector<std::string>& list) {
        return list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))];
    }

    std::string line() {
        switch (pick(12)) {
            case 0:
                return "#define " + any(kWords) + (pick(2) ? " 1" : "");
            case 1:
                return std::string(pick(2) ? "include " : "INCLUDE ") + (pick(2) ? "'a.inc'" : "\"b''c\"");
            case 2:
                return "";
            default:
                break;
        }
        std::string out = pick(5) == 0 ? std::to_string(1 + pick(99)) + " " : std::string(pick(3), ' ');
        const int tokens = pick(10);
        for (int t = 0; t < tokens; ++t) {
            out += pick(3) == 0 ? any(kPunctuation) : any(kWords);
            if (pick(4) != 0) out += " ";
        }
        return out;
    }

    std::mt19937 rng_;
};

std::string with_case(std::string text, bool upper) {
    for (char& c : text) c = upper ? ascii_upper(c) : ascii_lower(c);
    return text;
}

// The tree without its names' spellings: kinds, parents, spans, CONTAINS
// lines and the scope of every line.
std::string tree_shape(const ScopeTree& tree) {
    std::string out;
    for (const Scope& scope : tree.scopes) {
        out += std::to_string(static_cast<int>(scope.kind)) + " " + (scope.parent ? std::to_string(*scope.parent) : "-") +
               " " + std::to_string(scope.first_line) + "-" + std::to_string(scope.end_line) + " " +
               (scope.contains_line ? std::to_string(*scope.contains_line) : "-") + " " + (scope.name ? "n" : "-") + "\n";
    }
    for (std::uint64_t scope : tree.line_scope) out += std::to_string(scope) + " ";
    return out;
}

// A dump's table lines with every spelling state cut off, so that only keys
// remain; the lists (INCLUDE and USE lines), which hold text as written, go.
std::string table_keys(const std::string& dump) {
    std::istringstream in(dump);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("include ", 0) == 0 || line.find(" use ") != std::string::npos) continue;
        for (const char* state : {" Known \"", " Ambiguous", " Reserved"}) {
            const std::size_t at = line.find(state);
            if (at != std::string::npos) line.erase(at);
        }
        out += line + "\n";
    }
    return out;
}

// The facts a project reads of a text, with no view kept, are those of the
// whole view and its tree, and a text is refused alike.
void expect_lean_facts_agree(const std::string& text, const std::string& name) {
    Result<SyntaxView, FormatError> whole = build_syntax_view(source_lf_text(text));
    Result<SourceFacts, FormatError> read = facts_for_source("p/a.f90", text);
    ASSERT_EQ(read.ok(), whole.ok()) << name;
    if (!whole.ok()) return;
    EXPECT_EQ(*read, facts_of_analysis("p/a.f90", text, *whole, build_scope_tree(*whole))) << name;
}

void check_text(const std::string& text) {
    expect_lean_facts_agree(text, "soup");
    const test::AnalysedText once = test::analyse_text(text);
    ASSERT_EQ(once.tree.line_scope.size(), once.view.lines.size());
    ASSERT_EQ(once.index.line_scope_chains.size(), once.view.lines.size());
    for (std::uint64_t scope : once.tree.line_scope) ASSERT_LT(scope, once.tree.scopes.size());
    for (std::size_t s = 0; s < once.tree.scopes.size(); ++s) {
        const Scope& scope = once.tree.scopes[s];
        if (s == 0) {
            ASSERT_FALSE(scope.parent.has_value());
            continue;
        }
        ASSERT_TRUE(scope.parent.has_value());
        ASSERT_LT(*scope.parent, s);
    }

    const test::AnalysedText twice = test::analyse_text(text);
    EXPECT_EQ(twice.tree, once.tree);
    EXPECT_EQ(twice.facts, once.facts);
    EXPECT_EQ(twice.index, once.index);

    const std::string facts_keys = table_keys(test::dump_source_facts(once.facts));
    const std::string index_keys = table_keys(test::dump_declaration_index(once.index));
    for (bool upper : {true, false}) {
        const test::AnalysedText recased = test::analyse_text(with_case(text, upper));
        EXPECT_EQ(tree_shape(recased.tree), tree_shape(once.tree)) << (upper ? "upper" : "lower");
        EXPECT_EQ(table_keys(test::dump_source_facts(recased.facts)), facts_keys) << (upper ? "upper" : "lower");
        EXPECT_EQ(table_keys(test::dump_declaration_index(recased.index)), index_keys) << (upper ? "upper" : "lower");
    }
}

TEST(DeclarationAnalysisProperty, TokenSoupKeepsEveryProperty) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SoupGenerator generator(seed);
        const std::string text = generator.text();
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + text);
        check_text(text);
        if (::testing::Test::HasFailure()) return;
    }
}

// The first word read from the bytes agrees with the tokens whenever it
// answers at all, so passing over a segment on its word loses nothing.
TEST(DeclarationAnalysisProperty, LeadingWordAgreesWithTheTokens) {
    std::size_t answered = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SoupGenerator generator(seed);
        const test::AnalysedText analysed = test::analyse_text(generator.text());
        for (const LogicalStatement& statement : analysed.view.statements) {
            for (const StatementSegment& segment : statement.segments) {
                const LeadingWord lead = leading_word(segment.text);
                if (lead.kind == LeadKind::Unknown) continue;
                ++answered;
                const std::vector<LineToken> tokens = tokenize_statement(segment.text);
                const std::size_t first = skip_label_numbers(tokens, 0);
                const bool word = first < tokens.size() && tokens[first].kind == TokenKind::Word;
                ASSERT_EQ(lead.kind == LeadKind::Word, word) << segment.text;
                if (word) {
                    ASSERT_EQ(lead.word, tokens[first].text) << segment.text;
                }
            }
        }
    }
    EXPECT_GT(answered, 1000u);
}

// The names read into buffers kept from statement to statement, as the
// facts' reader keeps them, equal those read afresh for each statement.
TEST(DeclarationAnalysisProperty, NamesIntoKeptBuffersEqualFreshOnes) {
    std::vector<std::string_view> entities{"left", "over"};
    std::vector<std::string_view> bindings{"stale"};
    std::size_t named = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SoupGenerator generator(seed);
        const std::string text = generator.text() + "\ninteger :: a, b = 1, c\ngeneric :: g => p, q\nfinal :: f\n";
        std::istringstream in(text);
        for (std::string statement; std::getline(in, statement);) {
            const std::vector<LineToken> tokens = tokenize_statement(statement);
            declaration_entity_names_into(tokens, entities);
            generic_statement_names_into(tokens, bindings);
            ASSERT_EQ(entities, declaration_entity_names_of_tokens(tokens)) << statement;
            ASSERT_EQ(bindings, generic_statement_names_of_tokens(tokens)) << statement;
            for (std::size_t start = 0; start <= tokens.size(); ++start) {
                collect_entity_names_into(tokens, start, entities);
                ASSERT_EQ(entities, collect_entity_names(tokens, start)) << statement << " from " << start;
            }
            if (!bindings.empty() || !declaration_entity_names_of_tokens(tokens).empty()) ++named;
        }
    }
    EXPECT_GT(named, 600u);
}

// Soup made of whole statements, so that scopes, declarations, USE and
// IMPORT statements are actually met, not just their words.
TEST(DeclarationAnalysisProperty, StatementSoupKeepsEveryProperty) {
    const std::vector<std::string> statements = {
        "module Mod_A", "end module", "submodule (Mod_A:Mid) Leaf", "contains", "subroutine Sub(a, B, *)",
        "end subroutine", "integer function F(x) result(R)", "end function", "interface Gen", "end interface",
        "module procedure Sub", "type, extends(Base), public :: Kid", "type :: Base", "end type",
        "procedure :: Step => Do_Step", "generic :: Go => Step, Hop", "final :: Done", "private", "public :: Sub, F",
        "real, private :: Val(3) = 0", "type(Base) :: Obj", "class(*), pointer :: Any", "block", "end block",
        "associate (q => Obj)", "end associate", "use Mod_A, only: Ren => Val, Sub", "use, intrinsic :: iso_c_binding",
        "import :: Base", "import, only: A", "import, none", "implicit none", "implicit real (a-h), integer (i-n)",
        "implicit none (type, external)", "implicit real (zz)", "common /Blk/ A, /C2/ D", "namelist /NL/ X",
        "entry Alt(y)", "include 'Inc.f90'", "#define Max_N 3", "x = 1; integer :: Late", "program Main", "end",
        "end program", "abstract interface", "module function Make(r)", "10 continue", "if (x > 0) then", "end if",
    };
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        std::string text;
        const int count = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) text += statements[rng() % statements.size()] + "\n";
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + text);
        check_text(text);
        if (::testing::Test::HasFailure()) return;
    }
}

// Texts whose scopes hang on a keyword spelt or placed unusually, and every
// fixture and corpus text, read without a view and through the whole one.
TEST(ReadDeclarationFacts, GivesTheFactsOfTheWholeView) {
    std::vector<std::pair<std::string, std::string>> texts = {
        {"split subroutine keyword", "su broutine S(x)\ninteger :: x\nend\ninteger :: y\n"},
        {"fused ends", "MODULE M\nTYPE T\ninteger :: c\nENDTYPE\nCONTAINS\nSUBROUTINE S\nENDSUBROUTINE\nENDMODULE\n"},
        {"labelled end and construct names", "program P\nOuter: block\ninteger :: b\nend block Outer\n10 end\n"},
        {"prefixed openers", "pure recursive integer(kind=4) function F(n) result(r)\nr = n\nend function\n"
                             "type(T) function G()\nend\nmodule subroutine H\nend subroutine H\n"},
        {"interfaces", "abstract interface\nsubroutine A()\nend subroutine\nend interface\n"
                       "interface G\nmodule procedure P\nprocedure Q\nend interface\n"},
        {"block data and associate", "blockdata BD\ncommon /c/ x\nend block data\nprogram Q\n"
                                     "associate (z => 1); integer :: i; end associate\nend\n"},
        {"separate procedure", "submodule (M) S\ncontains\nmodule procedure P\nend procedure\nend submodule\n"},
        {"continued keyword", "subrou&\n&tine Cont(a)\nreal :: a\nend subroutine Cont\n"},
    };
    for (const std::string& name : test::corpus_file_names()) {
        texts.emplace_back(name, test::read_file(test::test_dir() + "/corpus/" + name));
    }
    std::vector<std::string> fixtures;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::test_dir() + "/fixtures")) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".f90" || extension == ".F90" || extension == ".inc")) {
            fixtures.push_back(entry.path().string());
        }
    }
    std::sort(fixtures.begin(), fixtures.end());
    for (const std::string& path : fixtures) texts.emplace_back(path, test::read_file(path));
    ASSERT_GT(texts.size(), 100u);
    for (const auto& [name, text] : texts) expect_lean_facts_agree(text, name);
}

// A segment without the keywords that shape scopes is passed over; one with
// them, in any case and anywhere in its bytes, is classified.
TEST(ReadDeclarationFacts, ClassifiesOnlySegmentsWithAScopeKeyword) {
    EXPECT_FALSE(may_shape_scope("x = y + 1"));
    EXPECT_FALSE(may_shape_scope("integer, intent(in) :: n"));
    EXPECT_FALSE(may_shape_scope(""));
    for (std::string_view segment : {"END", "Contains", "su broutine s", "x = 'type'", "BlockData", "abstract interface",
                                     "MODULE PROCEDURE p", "program", "pure function f()", "associate (a => b)"}) {
        EXPECT_TRUE(may_shape_scope(segment)) << segment;
    }
    // Each keyword is found in either case after bytes that begin none, and
    // as the last bytes of a segment.
    for (std::string_view keyword : {"associate", "block", "broutine", "contains", "end", "function", "interface",
                                     "module", "program", "procedure", "type"}) {
        std::string upper(keyword);
        for (char& c : upper) c = ascii_upper(c);
        for (const std::string& written : {std::string(keyword), upper}) {
            EXPECT_TRUE(may_shape_scope("x = 1 + " + written)) << written;
            EXPECT_FALSE(may_shape_scope("x = 1 + " + written.substr(0, written.size() - 1))) << written;
        }
    }
}

// The byte-at-a-time reading `may_shape_scope` answers as: each position
// whose bytes begin one of its keywords, in any case.
bool shapes_scope_byte_by_byte(std::string_view segment) {
    static const std::vector<std::string_view> keywords = {"associate", "block", "broutine", "contains", "end",
                                                           "function", "interface", "module", "program",
                                                           "procedure", "type"};
    for (std::size_t i = 0; i < segment.size(); ++i) {
        for (const std::string_view keyword : keywords) {
            if (starts_with_folded(segment.substr(i), keyword)) return true;
        }
    }
    return false;
}

// A segment of 0 to 70 bytes drawn from pieces, the last one cut to length.
std::string drawn_segment(std::mt19937& random, const std::vector<std::string>& pieces) {
    std::string segment;
    const std::size_t length = random() % 71;
    while (segment.size() < length) segment += pieces[random() % pieces.size()];
    segment.resize(length);
    return segment;
}

// The block reading of long segments answers as the byte-at-a-time one:
// segments of 0 to 70 bytes of keyword pieces, whole keywords at every
// offset from a block's start to a segment's last byte, near misses, and
// bytes next to the letters and from 0x80.
TEST(ReadDeclarationFacts, ScopeKeywordsAreFoundAsByteByByte) {
    const std::vector<std::string> pieces = {"en", "END", "eNd", "ty", "TYP", "typE", "blo", "BLOCK", "bro", "Broutine",
                                             "co", "contain", "CONTAINS", "fu", "function", "inter", "INTERFACE", "mo",
                                             "modul", "MODULE", "pr", "progra", "program", "procedur", "PROCEDURE",
                                             "as", "associat", "ASSOCIATE", " ", "=", "x", "1", "(", "'", "@", "[",
                                             "`", "{", "\xC5", "\xE5\xCE", "_", "\n"};
    std::mt19937 random(29);
    for (int round = 0; round < 20000; ++round) {
        const std::string segment = drawn_segment(random, pieces);
        ASSERT_EQ(may_shape_scope(segment), shapes_scope_byte_by_byte(segment)) << segment;
    }
    for (const std::string_view keyword : {"end", "type", "Block", "BROUTINE", "contains", "procedure"}) {
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after = 0; after < 3; ++after) {
                const std::string segment = std::string(before, 'x') + std::string(keyword) + std::string(after, ' ');
                const std::string cut = segment.substr(0, before + keyword.size() - 1);
                ASSERT_TRUE(may_shape_scope(segment)) << segment;
                ASSERT_EQ(may_shape_scope(cut), shapes_scope_byte_by_byte(cut)) << cut;
            }
        }
    }
}

// The byte-at-a-time reading `may_record_facts_in_interface_body` answers
// as: each position whose bytes begin SUBROUTINE or FUNCTION, in any case.
bool records_in_interface_body_byte_by_byte(std::string_view segment) {
    for (std::size_t i = 0; i < segment.size(); ++i) {
        const std::string_view rest = segment.substr(i);
        if (starts_with_folded(rest, "subroutine") || starts_with_folded(rest, "function")) return true;
    }
    return false;
}

// The block reading answers as the byte-at-a-time one, for segments of 0 to
// 70 bytes of pieces of the two words and bytes next to their letters, and
// for either word at every offset from a block's start to a segment's end.
TEST(ReadDeclarationFacts, InterfaceBodyProcedureWordsAreFoundAsByteByByte) {
    const std::vector<std::string> pieces = {"s", "S", "su", "SU", "subrout", "Subroutine", "SUBROUTINE", "f",
                                             "fu", "FU", "funct", "Function", "FUNCTION", "u", "U", " ", "=", "x",
                                             "(", "3", "\x93", "\xD3\xF5", "_", "\n"};
    std::mt19937 random(31);
    for (int round = 0; round < 20000; ++round) {
        const std::string segment = drawn_segment(random, pieces);
        ASSERT_EQ(may_record_facts_in_interface_body(segment), records_in_interface_body_byte_by_byte(segment))
            << segment;
    }
    for (const std::string_view word : {"subroutine", "FUNCTION", "Function", "sUbRoUtInE"}) {
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after = 0; after < 3; ++after) {
                const std::string segment = std::string(before, 'u') + std::string(word) + std::string(after, 's');
                const std::string cut = segment.substr(0, before + word.size() - 1);
                ASSERT_TRUE(may_record_facts_in_interface_body(segment)) << segment;
                ASSERT_FALSE(may_record_facts_in_interface_body(cut)) << cut;
            }
        }
    }
}

}  // namespace
}  // namespace kelvarine

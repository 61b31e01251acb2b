/*
 * Checks the fixed word tables through their public lookups: each table's entry count, self-lookup
 * of every entry in its own and all-capitals spelling, hand-picked probes per table, and the
 * spaced forms of split keywords. The tests share only kAllTables, which the loops walk to apply a
 * check to every table. word_table_entries supplies the words that word_table_contains is then
 * asked about, so both must describe the same tables for these checks to pass.
 */
#include "classify/words.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kelvarine {
namespace {

// The tables the loops below visit; a table left out of this list escapes the every-entry and
// doublecomplex checks.
constexpr std::array kAllTables = {
    WordTable::Keyword,     WordTable::FusedKeyword, WordTable::IntrinsicProcedure, WordTable::CommonWord,
    WordTable::IntrinsicModule, WordTable::IoSpecifier,  WordTable::ExtraWord,          WordTable::Attribute,
};

TEST(WordTables, HaveTheirSizes) {
    struct Case {
        WordTable table;
        std::size_t size;
    };
    // Exact entry counts, so adding or removing a word in any table fails here until its count is
    // changed to match.
    const Case cases[] = {
        {WordTable::Keyword, 153},        {WordTable::FusedKeyword, 13}, {WordTable::IntrinsicProcedure, 265},
        {WordTable::CommonWord, 74},      {WordTable::IntrinsicModule, 5}, {WordTable::IoSpecifier, 45},
        {WordTable::ExtraWord, 3},        {WordTable::Attribute, 18},
    };
    for (const Case& c : cases) EXPECT_EQ(word_table_entries(c.table).size(), c.size);
    // The split-keyword list is counted on its own, apart from the eight tables.
    EXPECT_EQ(split_keyword_entries().size(), 7u);
}

TEST(WordTables, EveryEntryFindsItselfInAnyCase) {
    for (const WordTable table : kAllTables) {
        for (const std::string_view entry : word_table_entries(table)) {
            std::string upper(entry);
            // Upper-cases only a-z by hand, so the probe differs from the entry in ASCII letter
            // case alone, the one difference the lookup must ignore.
            for (char& c : upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            EXPECT_TRUE(word_table_contains(table, entry)) << entry;
            EXPECT_TRUE(word_table_contains(table, upper)) << upper;
            // A trailing space or appended characters must defeat the match, since the lookup
            // compares whole words rather than prefixes.
            EXPECT_FALSE(word_table_contains(table, std::string(entry) + " ")) << entry;
            EXPECT_FALSE(word_table_contains(table, std::string(entry) + "q_")) << entry;
        }
    }
}

TEST(WordTables, Lookups) {
    struct Case {
        WordTable table;
        const char* probe;
        bool found;
    };
    // Covers exact, mixed-case, prefix, extended and empty probes; the underscore words show that
    // an underscore is matched as part of the stored word.
    const Case cases[] = {
        {WordTable::Keyword, "INTEGER", true},
        {WordTable::Keyword, "Integer", true},
        {WordTable::Keyword, "integer ", false},
        {WordTable::Keyword, "integers", false},
        {WordTable::Keyword, "intege", false},
        {WordTable::Keyword, "", false},
        {WordTable::Keyword, "local_init", true},
        {WordTable::Keyword, "Until_Count", true},
        {WordTable::IntrinsicProcedure, "log10", true},
        {WordTable::IntrinsicProcedure, "LOG_GAMMA", true},
        {WordTable::IntrinsicProcedure, "log_", false},
        {WordTable::IntrinsicProcedure, "Random_Number", true},
        {WordTable::IoSpecifier, "new_index", true},
        {WordTable::IoSpecifier, "NEWUNIT", true},
        {WordTable::IoSpecifier, "newunits", false},
        {WordTable::CommonWord, "True", true},
        {WordTable::CommonWord, "neqv", true},
        {WordTable::CommonWord, "cross", false},
        {WordTable::IntrinsicModule, "Iso_C_Binding", true},
        {WordTable::ExtraWord, "IOLENGTH", true},
        {WordTable::Attribute, "Public", true},
        {WordTable::Attribute, "kind", false},
        {WordTable::FusedKeyword, "SelectType", true},
        {WordTable::Keyword, "\xc9nd", false},  // only A-Z fold
    };
    for (const Case& c : cases) EXPECT_EQ(word_table_contains(c.table, c.probe), c.found) << c.probe;
}

// Neither the all-lower nor a mixed-case spelling of doublecomplex may be in any table, and it has
// no spaced form either.
TEST(WordTables, DoubleComplexIsInNoTable) {
    for (const WordTable table : kAllTables) {
        EXPECT_FALSE(word_table_contains(table, "doublecomplex"));
        EXPECT_FALSE(word_table_contains(table, "DoubleComplex"));
    }
    EXPECT_FALSE(split_keyword_spaced_form("doublecomplex"));
}

// A fused keyword in any case maps to its lower-case spaced spelling, e.g. ENDTEAM gives "end
// team"; a word with no split form, a trailing space and the empty string give nullopt.
TEST(WordTables, SplitForms) {
    EXPECT_EQ(split_keyword_spaced_form("DoublePrecision"), std::optional<std::string_view>("double precision"));
    EXPECT_EQ(split_keyword_spaced_form("ENDTEAM"), std::optional<std::string_view>("end team"));
    EXPECT_EQ(split_keyword_spaced_form("elsewhere"), std::optional<std::string_view>("else where"));
    EXPECT_EQ(split_keyword_spaced_form("enddo"), std::nullopt);
    EXPECT_EQ(split_keyword_spaced_form("endteam "), std::nullopt);
    EXPECT_EQ(split_keyword_spaced_form(""), std::nullopt);
}

}  // namespace
}  // namespace kelvarine

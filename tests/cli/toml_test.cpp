/*
 * Tests for parse_toml covering six behaviours: entries sort by key bytes at every level, values
 * keep their kind, empty input gives an empty table, bad UTF-8 is refused, duplicate keys and
 * absurd nesting are refused, and errors give a place and a reason but none of the document. Each
 * test checks ok() and error() before dereferencing the result. Values are then reached through
 * find and the as_* accessors or std::get on data.
 */
#include "cli/toml.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// Collects keys in the order the table stores them, so comparing against a sorted list checks the
// order the parser keeps.
std::vector<std::string> keys_of(const TomlTable& table) {
    std::vector<std::string> keys;
    for (const TomlEntry& entry : table.entries) keys.push_back(entry.key);
    return keys;
}

TEST(ParseToml, KeysComeInAscendingByteOrder) {
    // Byte order puts 'L' (0x4C) before 'l' (0x6C), and "line-length" before "no-wrap". The quoted
    // key's first byte 0xC3 is above every ASCII byte, so it sorts last.
    auto parsed = parse_toml("wrap = true\nline-length = 80\nno-wrap = false\nLine_Length = 90\n\"\xC3\xA9\" = 1\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(keys_of(*parsed),
              (std::vector<std::string>{"Line_Length", "line-length", "no-wrap", "wrap", "\xC3\xA9"}));
}

TEST(ParseToml, NestedTablesAreSortedToo) {
    // Both headers share the implicit "tool" table, so "another" and "kelvarine" land in one child
    // table, also sorted, and "b" precedes "z" inside.
    auto parsed = parse_toml("[tool.kelvarine]\nz = 1\nb = 2\n[tool.another]\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const TomlValue* tool = parsed->find("tool");
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(tool->as_table(), nullptr);
    EXPECT_EQ(keys_of(*tool->as_table()), (std::vector<std::string>{"another", "kelvarine"}));
    const TomlValue* kelvarine = tool->as_table()->find("kelvarine");
    ASSERT_NE(kelvarine, nullptr);
    EXPECT_EQ(keys_of(*kelvarine->as_table()), (std::vector<std::string>{"b", "z"}));
    EXPECT_EQ(parsed->find("missing"), nullptr);
}

TEST(ParseToml, ValuesKeepTheirKinds) {
    // "big" is INT64_MAX, so it must parse without overflow. Dates, times and offset date-times
    // keep their original text in TomlDateTime.
    auto parsed = parse_toml(
        "s = \"text\"\ni = -7\nbig = 9223372036854775807\nf = 1.5\nb = false\n"
        "d = 1979-05-27\nt = 07:32:00\ndt = 1979-05-27T07:32:00-08:00\na = [\"x\", 2]\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed->find("s")->as_string(), "text");
    EXPECT_EQ(*parsed->find("i")->as_integer(), -7);
    EXPECT_EQ(*parsed->find("big")->as_integer(), INT64_C(9223372036854775807));
    EXPECT_EQ(std::get<double>(parsed->find("f")->data), 1.5);
    EXPECT_EQ(*parsed->find("b")->as_bool(), false);
    EXPECT_EQ(std::get<TomlDateTime>(parsed->find("d")->data).text, "1979-05-27");
    EXPECT_EQ(std::get<TomlDateTime>(parsed->find("t")->data).text, "07:32:00");
    EXPECT_EQ(std::get<TomlDateTime>(parsed->find("dt")->data).text, "1979-05-27T07:32:00-08:00");
    const TomlArray* array = parsed->find("a")->as_array();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->items.size(), 2u);
    EXPECT_EQ(*array->items[0].as_string(), "x");
    EXPECT_EQ(*array->items[1].as_integer(), 2);
}

TEST(ParseToml, EmptyAndCommentOnlyDocumentsGiveEmptyTables) {
    // The third document starts with a UTF-8 byte-order mark, which must be skipped rather than
    // taken as the start of a key.
    for (const char* document : {"", "# nothing here\n\n", "\xEF\xBB\xBF# with a byte-order mark\n"}) {
        auto parsed = parse_toml(document);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_TRUE(parsed->entries.empty());
    }
}

TEST(ParseToml, InvalidUtf8IsRefusedBeforeParsing) {
    // Each document holds an invalid UTF-8 sequence, one of them inside a comment. The check
    // covers the whole stream before parsing and gives one fixed message with no position.
    for (const char* document : {"a = \"\xFF\"\n", "a = \"\xC0\xAF\"\n", "a = \"\xED\xA0\x80\"\n", "# \xE2\x82\n"}) {
        auto parsed = parse_toml(document);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), "stream did not contain valid UTF-8");
    }
}

// A parse error names the place and the reader's reason but shows nothing
// of the document: the file may be a link to a key file or to the
// environment, and what the reader saw or could not take there is a secret.
TEST(ParseToml, ErrorsNameLineAndColumnAndShowNothingOfTheDocument) {
    struct Case {
        std::string document;
        std::string expected;  // the whole error text
    };
    // Columns count from 1. In "bad = = secret" column 7 is the second '=', and in "root:..."
    // column 5 is the ':'. The expected texts show '...' where the offending token would be.
    const Case cases[] = {
        {"ok = 1\nbad = = secret\n",
         "TOML parse error at line 2, column 7\nError while parsing value: could not determine value type"},
        {"root:$6$secret$hash:19000:0:99999:7:::\n",
         "TOML parse error at line 1, column 5\nError while parsing key-value pair: expected '='"},
        {std::string("PATH=/usr/bin\0TOKEN=secret\0", 27),
         "TOML parse error at line 1, column 6\nError while parsing value: could not determine value type"},
        {"n = 123456789012345678901234567890\n",
         "TOML parse error at line 1, column 35\nError while parsing decimal integer: '...' is not representable in "
         "64 bits"},
        {"a = trusecret\n", "TOML parse error at line 1, column 8\nError while parsing boolean: expected '...'"},
        {"[secret]\nb = 1\n[secret]\n",
         "TOML parse error at line 3, column 1\nError while parsing table header: cannot redefine existing table "
         "'...'"},
        {"[[secret]]\n[secret]\n",
         "TOML parse error at line 2, column 1\nError while parsing table header: cannot redefine existing array "
         "'...' as table"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_toml(c.document);
        ASSERT_FALSE(parsed.ok()) << c.document;
        EXPECT_EQ(parsed.error(), c.expected) << c.document;
    }
}

TEST(ParseToml, DuplicateKeysAreErrors) {
    auto parsed = parse_toml("a = 1\na = 2\n");
    ASSERT_FALSE(parsed.ok());
    // rfind with position 0 checks only the prefix, so the exact column is left open.
    EXPECT_EQ(parsed.error().rfind("TOML parse error at line 2, column ", 0), 0u) << parsed.error();
}

// Joins count copies with the separator between them. For example, repeated("x", 3, ".") gives
// "x.x.x", and a count of 0 gives "".
std::string repeated(const std::string& piece, std::size_t count, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += piece;
    }
    return text;
}

// Dotted keys and headers can nest tables without bound; a document that
// nests absurdly deep is refused instead of exhausting the stack.
TEST(ParseToml, AbsurdlyDeepTablesAreRefused) {
    // The key has 100000 dotted parts, far past the limit. In header_then_keys, neither 200 header
    // levels nor 100 key levels alone exceed 256, but together the 300 do.
    const std::string deep_key = repeated("x", 100000, ".") + " = 1\n";
    const std::string deep_header = "[" + repeated("x", 100000, ".") + "]\n";
    // Each of the 200 inline tables opens ten dotted levels, so depth grows inside values as well
    // as in keys.
    const std::string deep_inline = "a = " + repeated("{b.c.d.e.f.g.h.i.j.k =", 200, " ") + " 1" +
                                    std::string(200, '}') + "\n";
    const std::string header_then_keys = "[" + repeated("t", 200, ".") + "]\n" + repeated("k", 100, ".") + " = 1\n";
    for (const std::string& document : {deep_key, deep_header, deep_inline, header_then_keys}) {
        auto parsed = parse_toml(document);
        ASSERT_FALSE(parsed.ok());
        // Only the first 80 characters are printed, keeping a failure message readable.
        EXPECT_EQ(parsed.error().rfind("TOML parse error at line ", 0), 0u) << parsed.error().substr(0, 80);
        EXPECT_NE(parsed.error().find("tables nested deeper than 256 levels"), std::string::npos);
    }
}

TEST(ParseToml, ReasonableDepthAndDottedTextInStringsAreAccepted) {
    // Dots inside basic, literal and multi-line strings and inside comments must not count as key
    // separators.
    const std::string dots_in_strings = "a = \"" + repeated("x", 1000, ".") + "\"\nb = '" + repeated("y", 1000, ".") +
                                        "'\nc = \"\"\"\n" + repeated("z", 1000, ".\n") + "\"\"\"\n# " +
                                        repeated("w", 1000, ".") + "\n";
    // A thousand floats check that the '.' in 1.5 is not read as nesting.
    const std::string floats = "f = [" + repeated("1.5", 1000, ", ") + "]\n";
    // 100 header levels, 100 key levels and 50 inline levels total 250, just under the limit. The
    // repeated [[u.v]] then checks that appending to an array of tables is accepted.
    const std::string nested = "[" + repeated("t", 100, ".") + "]\n" + repeated("k", 100, ".") + " = {" +
                               repeated("i", 50, ".") + " = [[1.5]]}\n[[u.v]]\n[[u.v]]\nw = 1\n";
    for (const std::string& document : {dots_in_strings, floats, nested}) {
        auto parsed = parse_toml(document);
        EXPECT_TRUE(parsed.ok()) << parsed.error().substr(0, 300);
    }
}

}  // namespace
}  // namespace kelvarine

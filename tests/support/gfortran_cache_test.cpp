// The judge's memory gives back exactly what was stored under exactly the
// same key, and nothing for an entry that is not whole or not its own.
#include "support/gfortran_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/gfortran_check.hpp"
#include "support/scratch_dir.hpp"

namespace kelvarine::test {
namespace {

// Reads a whole file as raw bytes; a missing file gives an empty string, which the ASSERT_FALSE
// below relies on.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so the file holds exactly `bytes` afterwards.
void overwrite(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(GfortranCache, GivesBackWhatWasStoredUnderTheSameKey) {
    const ScratchDir scratch;
    const GfortranCache cache(scratch / "cache");
    // The three calls cover an empty call, dump bytes that resemble field syntax ("x\n\n12\n")
    // next to an empty dump, and a log with NUL, CR and 0xff bytes plus a 70000-byte dump, so the
    // length-prefixed fields must not depend on content.
    const GfortranCall calls[] = {
        {false, "", {}},
        {true, "warning\n", {{"a.f90.005t.original", "x\n\n12\n"}, {"b.f90.005t.original", ""}}},
        {false, std::string("bytes \0\r\n\xff", 10), {{"u.original", std::string(70000, '\n')}}},
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // The keys contain newlines and digits as well, so the key field is also tested with text
        // that looks like the entry format.
        const std::string key = "key " + std::to_string(i) + "\n12\nprogram p\n";
        EXPECT_FALSE(cache.find(key).has_value());
        cache.store(key, calls[i]);
        EXPECT_EQ(cache.find(key), calls[i]) << i;
        // A key that is one blank longer must miss.
        EXPECT_FALSE(cache.find(key + " ").has_value()) << i;
    }
    // Nothing but the entries is left behind.
    EXPECT_EQ(scratch.entries("cache").size(), std::size(calls));
}

TEST(GfortranCache, AnEntryThatIsNotWholeOrNotItsOwnIsAMiss) {
    const ScratchDir scratch;
    const GfortranCache cache(scratch / "cache");
    const std::string key = "gfortran 12\n-fsyntax-only a.f90\nprogram p\nend\n";
    cache.store(key, GfortranCall{true, "log", {{"a.original", "tree"}}});
    const std::string whole = slurp(cache.entry_path(key));
    ASSERT_FALSE(whole.empty());

    // The entry of another key under this key's name: a hash collision.
    const std::string other = "gfortran 12\n-fsyntax-only a.f90\nprogram q\nend\n";
    cache.store(other, GfortranCall{false, "", {}});
    // Copying the other key's entry over this key's file gives the right file name but the wrong
    // stored key, as a hash collision would.
    overwrite(cache.entry_path(key), slurp(cache.entry_path(other)));
    EXPECT_FALSE(cache.find(key).has_value());

    // Each 7th prefix of the entry, from empty up to one byte short, must read as a miss; the
    // header, size and trailing-newline checks refuse each cut.
    for (std::size_t cut = 0; cut + 1 < whole.size(); cut += 7) {
        overwrite(cache.entry_path(key), whole.substr(0, cut));
        EXPECT_FALSE(cache.find(key).has_value()) << cut;
    }
    // One extra byte after the last field is refused by the check that nothing is left over.
    overwrite(cache.entry_path(key), whole + "x");
    EXPECT_FALSE(cache.find(key).has_value());
    // Writing the whole entry back shows that the misses above came from the damage and not from
    // the file itself.
    overwrite(cache.entry_path(key), whole);
    EXPECT_TRUE(cache.find(key).has_value());
}

TEST(GfortranCache, WithoutAFolderNothingIsKept) {
    // An empty directory makes store and find return at once, and no folder is created.
    const GfortranCache cache("");
    cache.store("k", GfortranCall{true, "", {}});
    EXPECT_FALSE(cache.find("k").has_value());
}

// A verdict the judge gives from its memory is the one it gave by compiling.
TEST(GfortranCache, TheJudgeGivesTheSameVerdictsFromItsMemory) {
    // A missing gfortran fails the test instead of skipping it.
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const std::string input = "program p\n  integer :: i\n  i = 1\n  print *, i\nend program p\n";
    const std::string changed = "program p\n  integer :: i\n  i = 2\n  print *, i\nend program p\n";
    const std::string broken = "program p\n  integer :: i\n  i = \nend program p\n";
    // By the second round every call's result is in the shared cache, so both rounds must give the
    // same verdicts.
    for (int round = 0; round < 2; ++round) {
        bool checked = false;
        // The output differs from the input only in spacing, so the trees match, no verdict is
        // given, and checked is set.
        EXPECT_FALSE(check_gfortran_equivalence("memory.f90", input, "program p\ninteger::i\ni=1\nprint*,i\nend program p\n",
                                                &checked)
                         .has_value());
        EXPECT_TRUE(checked);
        EXPECT_TRUE(check_gfortran_equivalence("memory.f90", input, changed, &checked).has_value()) << round;
        EXPECT_TRUE(check_gfortran_equivalence("memory.f90", input, broken, &checked).has_value()) << round;
        // gfortran refuses the broken input, so no verdict is given and checked stays false.
        EXPECT_FALSE(check_gfortran_equivalence("memory.f90", broken, input, &checked).has_value()) << round;
        EXPECT_FALSE(checked) << round;
    }
}

}  // namespace
}  // namespace kelvarine::test

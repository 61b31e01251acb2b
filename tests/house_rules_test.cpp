// House rules that a reader of the tree relies on, checked over the files of
// the checkout: a comment names a step by what it does, never by a number of
// a document the code does not hold; and columns are added and subtracted
// through base/columns.hpp alone, so that no second saturating rule drifts
// from the first.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_paths.hpp"

namespace kelvarine {
namespace {

namespace fs = std::filesystem;

bool is_word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `word` begins a word at `at` of `line` (already folded).
bool word_at(std::string_view line, std::size_t at, std::string_view word) {
    return line.substr(at, word.size()) == word && (at == 0 || !is_word_byte(line[at - 1]));
}

// A numbered step or rule ("steps", "rule" and a number): a comment that
// leans on a list the code does not hold.
bool names_a_numbered_step(std::string_view original) {
    std::string line(original);
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < line.size(); ++i) {
        for (std::string_view word : {"step", "rule"}) {
            if (!word_at(line, i, word)) continue;
            std::size_t j = i + word.size();
            if (j < line.size() && line[j] == 's') ++j;
            if (j + 1 < line.size() && line[j] == ' ' && is_digit(line[j + 1])) return true;
        }
    }
    return false;
}

// A saturating addition or subtraction of its own: a function of that name,
// or the overflow test of a saturating addition written out.
bool has_own_column_arithmetic(std::string_view line) {
    if (line.find("saturating_add") != std::string_view::npos) return true;
    if (line.find("saturating_sub") != std::string_view::npos) return true;
    for (std::size_t at = line.find("UINT64_MAX - "); at != std::string_view::npos;
         at = line.find("UINT64_MAX - ", at + 1)) {
        std::size_t j = at + 13;
        while (j < line.size() && is_word_byte(line[j])) ++j;
        if (j > at + 13 && line.substr(j, 2) == " ?") return true;
    }
    return false;
}

// Each line of `text` that breaks the rule, as "name:line: text".
std::vector<std::string> matching_lines(const std::string& name, const std::string& text,
                                        bool (*breaks_the_rule)(std::string_view)) {
    std::vector<std::string> found;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++number;
        const std::string line = text.substr(start, end - start);
        if (breaks_the_rule(line)) found.push_back(name + ":" + std::to_string(number) + ": " + line);
        start = end + 1;
    }
    return found;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_prose_or_code(const fs::path& path) {
    const std::string extension = path.extension().string();
    const std::string name = path.filename().string();
    return extension == ".cpp" || extension == ".hpp" || extension == ".py" || extension == ".sh" ||
           extension == ".md" || name == "Makefile" || name == "CMakeLists.txt";
}

// The project's own code, scripts and notes, relative to the checkout: the
// Fortran inputs of the tests and the fuzzer are left out.
std::vector<std::string> project_files() {
    const fs::path root = fs::path(test::test_dir()) / "..";
    std::vector<std::string> files = {"README.md", "Makefile", "CMakeLists.txt"};
    for (const char* folder : {"src", "tests", "bench", "fuzz", "scripts", "docs"}) {
        for (auto it = fs::recursive_directory_iterator(root / folder); it != fs::recursive_directory_iterator();
             ++it) {
            const std::string relative = fs::relative(it->path(), root).generic_string();
            if (it->is_directory() && (relative == "tests/corpus" || relative == "tests/fixtures" ||
                                       relative == "fuzz/corpus")) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && is_prose_or_code(it->path())) files.push_back(relative);
        }
    }
    return files;
}

TEST(HouseRules, NoCommentLeansOnANumberedStepOfADocument) {
    const fs::path root = fs::path(test::test_dir()) / "..";
    const std::vector<std::string> files = project_files();
    ASSERT_GT(files.size(), 100u);  // the walk found the tree
    for (const std::string& file : files) {
        if (file == "tests/house_rules_test.cpp") continue;  // its cases quote what it forbids
        for (const std::string& line : matching_lines(file, read_all(root / file), names_a_numbered_step)) {
            ADD_FAILURE() << line;
        }
    }
}

TEST(HouseRules, ColumnArithmeticComesFromBaseColumnsAlone) {
    const fs::path root = fs::path(test::test_dir()) / "..";
    for (const std::string& file : project_files()) {
        if (file.rfind("src/", 0) != 0 || file == "src/base/columns.hpp") continue;
        for (const std::string& line : matching_lines(file, read_all(root / file), has_own_column_arithmetic)) {
            ADD_FAILURE() << line;
        }
    }
}

TEST(HouseRules, TheChecksFindWhatTheyForbid) {
    struct Case {
        std::string_view line;
        bool reference;
    };
    const Case references[] = {
        {"// Step 9: a procedure opener", true},
        {"// Steps 9a to 9d keep the line count", true},
        {"// Rules 9 to 11: intrinsics", true},
        {"// the rule of a module's declarations", false},
        {"// the step of a SELECT statement", false},
        {"do i = 1, n  ! a stride of 2", false},
    };
    for (const Case& c : references) EXPECT_EQ(names_a_numbered_step(c.line), c.reference) << c.line;
    EXPECT_TRUE(has_own_column_arithmetic("std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)"));
    EXPECT_TRUE(has_own_column_arithmetic("return a > UINT64_MAX - b ? UINT64_MAX : a + b;"));
    EXPECT_FALSE(has_own_column_arithmetic("if (count > (UINT64_MAX - digit) / 10) overflow = true;"));
}

}  // namespace
}  // namespace kelvarine

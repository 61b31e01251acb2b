// Every corpus file through every formatting mode that exists, and through
// normalize-only and canonicalize-only with modernize-decls and refactor-end
// on: the content properties of the mode (lines and endings, literals, only
// blanks changed in indent-only, idempotence)
// and gfortran's verdict (the output is accepted whenever the input is, and
// compiles to the same tree).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/format_properties.hpp"
#include "support/gfortran_check.hpp"
#include "support/test_paths.hpp"

namespace kelvarine::test {
namespace {

struct CorpusCase {
    std::string file;  // name under tests/corpus/
    ModeCase mode;
    bool rewriting = false;  // modernize-decls and refactor-end on as well

    friend void PrintTo(const CorpusCase& c, std::ostream* out) {
        *out << c.mode.name << (c.rewriting ? " rewriting " : " ") << c.file;
    }
};

// Every corpus file under every mode, and under the modes that run the
// declaration and END rewrites with those on; or under indent-only alone.
std::vector<CorpusCase> corpus_cases(bool indent_only = false) {
    const std::vector<std::string> files = corpus_file_names();
    std::vector<CorpusCase> cases;
    for (const ModeCase& mode : formatting_modes) {
        if (indent_only && mode.mode != FormatMode::IndentOnly) continue;
        for (const std::string& file : files) cases.push_back(CorpusCase{file, mode});
    }
    if (indent_only) return cases;
    for (const ModeCase& mode : formatting_modes) {
        if (mode.mode != FormatMode::NormalizeOnly && mode.mode != FormatMode::CanonicalizeOnly) continue;
        for (const std::string& file : files) cases.push_back(CorpusCase{file, mode, true});
    }
    return cases;
}

std::string case_name(const testing::TestParamInfo<CorpusCase>& info) {
    return test_name_of(std::string(info.param.mode.name) + (info.param.rewriting ? "_rewriting_" : "_") +
                        info.param.file);
}

class CorpusProperty : public testing::TestWithParam<CorpusCase> {
protected:
    std::string input() const { return read_file(test_dir() + "/corpus/" + GetParam().file); }
    Settings settings() const {
        Settings settings = mode_settings(GetParam().mode);
        settings.modernize_decls = GetParam().rewriting;
        settings.refactor_end = GetParam().rewriting;
        return settings;
    }
};

TEST_P(CorpusProperty, KeepsLinesLiteralsAndCodeAndIsIdempotent) {
    const std::string text = input();
    const bool open = wrapping_idempotence_open(GetParam().file, settings());
    const auto failure = check_format_properties(text, settings(), false, open);
    EXPECT_FALSE(failure.has_value()) << *failure;
}

// Indent-only mode changes nothing but indentation: its corpus must give it some.
class CorpusIndentProperty : public CorpusProperty {};

TEST_P(CorpusIndentProperty, ChangesTheIndentationOfSomeLine) {
    // Guards the corpus itself: a file the formatter leaves untouched proves
    // nothing about it, so every file carries indentation to redo.
    const std::string text = input();
    const auto once = format_in_mode(text, settings());
    ASSERT_TRUE(once.ok());
    EXPECT_NE(once->text, text);
}

TEST_P(CorpusProperty, GfortranCompilesOutputAsInput) {
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    const std::string text = input();
    const auto once = format_in_mode(text, settings());
    ASSERT_TRUE(once.ok());
    bool checked = false;
    // A line that fitted in 132 columns fits after every mode: where the
    // input compiles within that column, so must the output.
    const auto failure =
        check_gfortran_equivalence(GetParam().file, text, once->text, &checked, LineLimit::AsInputNeeds);
    EXPECT_TRUE(checked) << GetParam().file << ": every corpus file must be accepted by gfortran";
    EXPECT_FALSE(failure.has_value()) << *failure;
}

// The rules add blanks; a line that fitted in 132 columns and would not
// after them keeps its text, so the output compiles with the default limit.
TEST(PipelineModes, ALineTheRulesWouldPushPast132ColumnsStillCompiles) {
    ASSERT_TRUE(gfortran_available()) << "gfortran is needed; `make deps` installs it";
    // Built here: the engine's fixture sweep would indent the 130-column line.
    std::string long_line = "x=a";
    while (long_line.size() < 128) long_line += "+b";
    long_line += "+c";
    const std::string text = "program long_assignment\nreal :: x, a, b, c\na = 1.0\nb = 2.0\nc = 3.0\n" + long_line +
                             "\nprint *,x\nend program long_assignment\n";
    for (const ModeCase& mode : formatting_modes) {
        const auto once = format_in_mode(text, mode_settings(mode));
        ASSERT_TRUE(once.ok()) << mode.name;
        const Settings settings = mode_settings(mode);
        if (settings.mode == FormatMode::Full && settings.wrap) {
            // The wrapping road rebuilds it, ruled, in pieces that fit.
            std::istringstream lines(once->text);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_LE(line.size(), settings.line_length) << mode.name << ": " << line;
            }
        } else {
            EXPECT_NE(once->text.find(long_line + "\n"), std::string::npos) << mode.name;
        }
        bool checked = false;
        const auto failure = check_gfortran_equivalence("long_assignment.f90", text, once->text, &checked);
        EXPECT_TRUE(checked);
        EXPECT_FALSE(failure.has_value()) << mode.name << ": " << *failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusProperty, testing::ValuesIn(corpus_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusIndentProperty, testing::ValuesIn(corpus_cases(true)), case_name);

}  // namespace
}  // namespace kelvarine::test

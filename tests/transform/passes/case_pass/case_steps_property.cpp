// The macro-name and scoped case steps change nothing but the letter case of
// words in code: the line count and line endings stay, every line folds
// equal to its input, and every changed byte lies in a word outside strings,
// comments, Hollerith constants and preprocessor lines. Checked over the
// corpus (as one project), the multi-file fixtures, and generated token soup.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.hpp"
#include "source/buffer.hpp"
#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"
#include "support/case_checks.hpp"
#include "transform/passes/case_pass/case_run.hpp"

namespace kelvarine::test {
namespace {

void expect_case_only(const FixtureProject& project, const FixtureSource& source) {
    const CaseStepsResult result = run_case_steps(source.text, *source.facts, project.context);
    EXPECT_EQ(case_only_violation(source.text, result.text), "") << source.name;
}

TEST(CaseSteps, ChangeOnlyTheCaseOfCodeWordsOverTheCorpus) {
    std::vector<FixtureFile> files;
    for (const std::string& name : corpus_file_names()) {
        files.push_back(FixtureFile{name, read_file(test_dir() + "/corpus/" + name)});
    }
    const FixtureProject project = build_fixture_project(test_dir() + "/corpus", files);
    for (const FixtureSource& source : project.sources) expect_case_only(project, source);
}

TEST(CaseSteps, ChangeOnlyTheCaseOfCodeWordsOverTheProjectFixtures) {
    for (const char* group : {"lookups", "case_pass"}) {
        for (const auto& entry : std::filesystem::directory_iterator(test_dir() + "/fixtures/" + group)) {
            if (!entry.is_directory()) continue;
            const FixtureProject project = load_fixture_project(entry.path().string());
            for (const FixtureSource& source : project.sources) expect_case_only(project, source);
        }
    }
}

// Names in random case, '%' chains, '=>', unbalanced ASSOCIATE and SELECT
// openers and ends, names split by '&', strings, Hollerith constants and '#'
// lines.
std::string token_soup(std::mt19937& random) {
    static const char* const pieces[] = {
        "alpha", "ALPHA", "Alpha", "beta", "Beta", "p%x", "P%X%y", "q => p", "associate (a => alpha)",
        "end associate", "select type (s => q)", "type is (point)", "class default", "end select",
        "select rank (r)", "rank (2)", "integer :: alpha", "real :: Beta(10)", "type(Point) :: p",
        "'alpha'", "\"Beta's\"", "5Halpha", "! alpha", "AL&\n&PHA", "call alpha(beta)", "x = 1.0_dp",
        "use m, only: alpha", "function beta(x)", "end function beta", "implicit real (a-h)", ";", ",",
        "(", ")", "=", "&\n", "'str&\n&ing'", "module m", "end module m", "program alpha", "end",
    };
    std::string text;
    const int lines = 1 + static_cast<int>(random() % 20);
    for (int line = 0; line < lines; ++line) {
        if (random() % 8 == 0) {
            text += random() % 2 ? "#define ALPHA 1\n" : "#if BETA\n";
            continue;
        }
        const int count = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            const std::string_view piece = pieces[random() % std::size(pieces)];
            text += piece;
            text += ' ';
            if (piece.front() == '!') break;  // a comment ends its line
        }
        text += '\n';
    }
    return text;
}

TEST(CaseSteps, ChangeOnlyTheCaseOfCodeWordsInTokenSoup) {
    std::mt19937 random(20240611);
    const FixtureFile module{"m.f90",
                             "module m\n  integer :: Alpha, BETA\n  integer, parameter :: DP = 8\n"
                             "  type :: Point\n    real :: X, Y\n  end type\nend module m\n"};
    for (int round = 0; round < 200; ++round) {
        const FixtureFile soup{"soup.F90", token_soup(random)};
        const FixtureProject project = case_run_project({module, soup}, false, {"Beta"});
        const FixtureSource& source = project.source("soup.F90");
        const CaseStepsResult result = run_case_steps(source.text, *source.facts, project.context);
        ASSERT_EQ(case_only_violation(source.text, result.text), "") << source.text;
    }
}

}  // namespace
}  // namespace kelvarine::test

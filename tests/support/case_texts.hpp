// The texts whose words the case code reads: every corpus file and every file
// of the case fixtures (the lookup projects and the case-pass texts).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/corpus_files.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"

namespace kelvarine::test {

// Calls `check(label, text)` for each of those texts, the corpus first.
template <typename Check>
void for_each_case_text(Check&& check) {
    for (const std::string& name : corpus_file_names()) check(name, read_file(test_dir() + "/corpus/" + name));
    for (const char* group : {"lookups", "case_pass"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(test_dir() + "/fixtures/" + group)) {
            if (entry.is_regular_file()) check(entry.path().string(), read_file(entry.path().string()));
        }
    }
}

// Calls `check(line)` for each line of those texts (terminators left out)
// while `go_on()` holds, stopping once it does not.
template <typename Check, typename GoOn>
void for_each_case_line(Check&& check, GoOn&& go_on) {
    for_each_case_text([&](const std::string&, const std::string& text) {
        std::size_t start = 0;
        while (start <= text.size() && go_on()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            check(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
    });
}

}  // namespace kelvarine::test

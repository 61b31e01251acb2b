// The texts whose words the case code reads: every corpus file and every file
// of the case fixtures (the lookup projects and the case-pass texts).
#pragma once

#include <filesystem>
#include <string>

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

}  // namespace kelvarine::test

// The test corpus as parameterized suites see it: its file names in a fixed
// order, and the test names made from them. Every corpus suite lists the
// same files, so a file added to the corpus reaches each of them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "support/fixtures.hpp"
#include "support/test_paths.hpp"
#include "transform/document.hpp"

namespace kelvarine::test {

// The names of the regular files in tests/corpus, sorted.
inline std::vector<std::string> corpus_file_names() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(test_dir() + "/corpus")) {
        if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every corpus file (named as in the corpus) and then every file under
// tests/fixtures (named by its path, in path order), each with its bytes.
inline std::vector<std::pair<std::string, std::string>> corpus_and_fixture_texts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string& name : corpus_file_names()) texts.emplace_back(name, read_file(test_dir() + "/corpus/" + name));
    std::vector<std::string> fixtures;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test_dir() + "/fixtures")) {
        if (entry.is_regular_file()) fixtures.push_back(entry.path().string());
    }
    std::sort(fixtures.begin(), fixtures.end());
    for (const std::string& path : fixtures) texts.emplace_back(path, read_file(path));
    return texts;
}

// Every line of the corpus and fixture texts, as document_from_text splits
// them, in text order.
inline std::vector<std::string> corpus_and_fixture_lines() {
    std::vector<std::string> lines;
    for (auto& [name, text] : corpus_and_fixture_texts()) {
        for (const DocumentLine& line : document_from_text(text).lines) lines.emplace_back(line.view());
    }
    return lines;
}

// `text` with every byte that may not stand in a test name made '_'.
inline std::string test_name_of(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return !is_name_byte(c); }, '_');
    return text;
}

}  // namespace kelvarine::test

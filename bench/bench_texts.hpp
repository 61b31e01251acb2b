// Texts the benchmark drivers share: the generated tree read in path order,
// the generated shapes more than one driver times, and their total size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvarine::bench {

// Builds the Fortran texts the benchmark drivers time and sizes them for MB/s figures. tree_texts
// collects every regular ".f90" file under a directory, sorts the paths and reads each file whole,
// without newline translation. tiny_texts and declaration_block generate synthetic texts whose
// size grows linearly with their argument, so a driver can time half and full sizes.
inline std::vector<std::string> tree_texts(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".f90") paths.push_back(entry.path());
    }
    // Sorting makes the order independent of directory iteration, so every run reads the same
    // files in the same order.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> texts;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
}

inline std::size_t total_size(const std::vector<std::string>& texts) {
    std::size_t bytes = 0;
    for (const std::string& text : texts) bytes += text.size();
    return bytes;
}

inline std::vector<std::string> tiny_texts(std::size_t count) {
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        texts.push_back("subroutine s" + std::to_string(i) + "(x)\nreal :: x\nif (x > 0) then\nx = 1\nend if\nend\n");
    }
    return texts;
}

inline std::string declaration_block(std::size_t lines) {
    static const char* const types[] = {"integer", "real(kind=8)", "logical", "character(len=16)", "complex"};
    std::string text = "subroutine s()\n";
    // The header and end lines count toward lines, so lines=5 gives three declarations and any
    // value below 3 gives none.
    for (std::size_t i = 0; i + 2 < lines; ++i) {
        // The types cycle every five declarations; for example, v7 gets types[2], "logical".
        text += types[i % 5];
        text += "      ::   v";
        text += std::to_string(i);
        text += '\n';
    }
    text += "end subroutine s\n";
    return text;
}

}  // namespace kelvarine::bench

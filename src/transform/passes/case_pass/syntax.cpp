#include "transform/passes/case_pass/syntax.hpp"

#include "classify/words.hpp"

namespace kelvarine {

std::optional<std::string> end_compound_target(std::string_view word) {
    std::optional<std::string_view> spaced = compound_keyword_spaced_form(word);
    if (!spaced) spaced = split_keyword_spaced_form(word);
    if (!spaced || spaced->size() < 4 || spaced->substr(0, 4) != "end ") return std::nullopt;
    std::string target;
    for (const char c : spaced->substr(4)) {
        if (c != ' ') target.push_back(c);
    }
    return target;
}

}  // namespace kelvarine

/*
 * Implements the one merge rule of the three-state answers. Each merge switches on the target
 * first: an Ambiguous target ignores what comes in, an Unset target takes the incoming value
 * whole, and a Known target is compared only against a Known incoming value. An incoming Unset
 * leaves the target as it is. An incoming Ambiguous, or any mismatch, makes the target Ambiguous.
 * The two merges differ only in what they compare: origin and spelling for Resolution, the
 * spelling alone for SpellingCandidate.
 */
#include "transform/passes/case_pass/resolution.hpp"

#include <utility>

#include "base/overloaded.hpp"

namespace kelvarine {

// Origins compare by the variant's own equality, so a ModuleOrigin and a SubmoduleOrigin are
// unequal even when their strings match.
bool resolution_eq(const Known& a, const Known& b) { return a.origin == b.origin && a.spelling == b.spelling; }

void merge_resolution(Resolution& target, Resolution incoming) {
    std::visit(Overloaded{
                   [](Ambiguous&) {},
                   [&](Unset&) { target = std::move(incoming); },
                   [&](Known& known) {
                       std::visit(Overloaded{
                                      [](const Unset&) {},
                                      [&](const Ambiguous&) { target = Ambiguous{}; },
                                      [&](const Known& other) {
                                          if (!resolution_eq(known, other)) target = Ambiguous{};
                                      },
                                  },
                                  incoming);
                   },
               },
               target);
}

void merge_spelling_candidate(SpellingCandidate& target, SpellingCandidate incoming) {
    std::visit(Overloaded{
                   [](Ambiguous&) {},
                   [&](Unset&) { target = std::move(incoming); },
                   [&](KnownSpelling& known) {
                       std::visit(Overloaded{
                                      [](const Unset&) {},
                                      [&](const Ambiguous&) { target = Ambiguous{}; },
                                      [&](const KnownSpelling& other) {
                                          if (known.spelling != other.spelling) target = Ambiguous{};
                                      },
                                  },
                                  incoming);
                   },
               },
               target);
}

}  // namespace kelvarine

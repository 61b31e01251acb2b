// libFuzzer target: arbitrary bytes through the source buffer, the statement
// joiner, the classifier, form detection and the formatter in its modes (full
// mode with wrapping, so its reflow rounds, and without, so its layout
// post-pass, among them), every
// line and comment through the line rules, every line through the line
// wrapper, the declaration analysis (scope tree, facts extraction,
// declarations index), the whole text through the OpenMP directive and
// continuation-marker steps, each structure pass on the Document, and the
// scoped case step with a context holding the input. Beyond
// the sanitizers' findings, any broken property (lines and endings, literals,
// only blanks changed, idempotence; the wrapper's pieces; the analysis
// invariants; what each pass may touch) aborts with a description, so the
// input is kept as a crash artifact. Each input runs under the default
// settings in indent-only mode, in full mode with wrapping (at the default
// line-length, at 60, with rewrap at 80, at 80, at 20 or at 132, by its length
// modulo 6) and under
// one other variant chosen by its length, through the wrapper
// with indentations, width and align flag drawn from its first bytes, and
// through the directive steps with the markers on and off.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "support/case_checks.hpp"
#include "support/directive_steps.hpp"
#include "support/facts_dump.hpp"
#include "support/format_properties.hpp"
#include "support/pass_checks.hpp"
#include "support/wrap_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::size_t variant_count = kelvarine::test::fuzz_settings_variants().size();
    // Indent-only always, one of the wrapping runs (the last variants) by
    // length, and one variant more by length.
    constexpr std::size_t wrapping_count = kelvarine::test::kWrappingFuzzVariants;
    const std::size_t wrapping = variant_count - wrapping_count + size % wrapping_count;
    const std::vector<std::size_t> variants{0, wrapping, 1 + size % (variant_count - 1)};
    std::vector<std::string> failures = kelvarine::test::check_any_input(text, variants);
    if (auto wrap_failure = kelvarine::test::check_wrap_input(text)) failures.push_back(std::move(*wrap_failure));
    for (std::string& failure : kelvarine::test::check_declaration_analysis(text)) failures.push_back(std::move(failure));
    if (auto steps_failure = kelvarine::test::check_directive_steps_input(text)) {
        failures.push_back(std::move(*steps_failure));
    }
    if (auto case_failure = kelvarine::test::check_case_steps_input(text)) failures.push_back(std::move(*case_failure));
    if (failures.empty()) return 0;
    for (const std::string& failure : failures) std::fprintf(stderr, "property violated: %s\n", failure.c_str());
    std::abort();
}

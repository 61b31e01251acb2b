/*
 * Runs the OpenMP directive pass and, when the settings allow, the continuation-marker and
 * directive-spacing passes on one text, then checks what they did. Each run wraps the text in a
 * Document that keeps each line's ending, builds a source buffer from its LF text, runs the passes
 * in a fixed order and renders the result. check_directive_steps compares one run with the input
 * and the marker pass alone with the input, then requires a second run to give the same text.
 * check_directive_steps_input repeats this under three settings variants and stops at the first
 * failure.
 */
#include "support/directive_steps.hpp"

#include <algorithm>
#include <vector>

#include "analysis/project/context.hpp"
#include "source/buffer.hpp"
#include "support/format_properties.hpp"
#include "transform/document.hpp"
#include "transform/passes/continuations.hpp"
#include "transform/passes/openmp.hpp"

namespace kelvarine::test {

namespace {

Document document_keeping_endings(std::string_view text) {
    Document document = document_from_text(text);
    // Rendering then writes back each line's own ending, which check_line_structure compares line
    // by line.
    document.keep_line_endings = true;
    return document;
}

// The text with blanks and '&' outside literals removed, and every form
// feed and carriage return (the marker step counts them as whitespace; the
// literals are compared on their own).
std::string without_blanks_and_markers(std::string_view text) {
    std::string stripped = strip_blanks_outside_literals(text);
    std::erase_if(stripped, [](char c) { return c == '&' || c == '\f' || c == '\r'; });
    return stripped;
}

// Runs the marker pass alone, so the comparison in check_directive_steps blames that pass and not
// the directive case or spacing. When no buffer can be built, the text comes back unchanged and
// that comparison holds trivially.
std::string run_marker_step(std::string_view text) {
    Document document = document_keeping_endings(text);
    const std::string analysed = document_lf_text(document);
    const auto buffer = source_buffer_new(analysed);
    if (!buffer) return std::string(text);
    normalize_continuation_markers(document, buffer->lines);
    return render_document(document);
}

}  // namespace

// Canonicalize modes skip these steps even with continuation_markers on: CanonicalizeOnly with
// markers true gives false.
bool runs_marker_steps(const Settings& settings) {
    const bool canonicalize =
        settings.mode == FormatMode::CanonicalizeOnly || settings.mode == FormatMode::CanonicalizeAndIndent;
    return settings.continuation_markers && !canonicalize;
}

std::string run_directive_steps(std::string_view text, const Settings& settings) {
    Document document = document_keeping_endings(text);
    const std::string analysed = document_lf_text(document);
    const auto buffer = source_buffer_new(analysed);
    // The buffer is built before any pass runs, so the marker pass later reads line records of the
    // text as it stood before the directive pass changed it.
    if (!buffer) return std::string(text);
    // The directive pass runs in every mode, given a fresh project context and no facts pointer.
    normalize_openmp_directives(document, settings, new_project_context(), nullptr);
    if (runs_marker_steps(settings)) {
        normalize_continuation_markers(document, buffer->lines);
        normalize_directive_spacing(document, settings);
    }
    return render_document(document);
}

std::optional<std::string> check_directive_steps(std::string_view text, const Settings& settings) {
    const std::string once = run_directive_steps(text, settings);
    if (auto failure = check_line_structure(text, once)) return "directive steps: " + *failure;
    if (auto failure = check_literals_preserved(text, once)) return "directive steps: " + *failure;
    // The marker pass is judged on the original input rather than on `once`, with blanks outside
    // literals, '&', FF and CR dropped from both sides.
    if (without_blanks_and_markers(run_marker_step(text)) != without_blanks_and_markers(text)) {
        return "the marker step changed more than blanks and continuation markers";
    }
    const std::string twice = run_directive_steps(once, settings);
    if (twice != once) {
        // Shows 60 bytes from 30 before the first difference: a difference at byte 100 shows bytes
        // 70 to 129 of each text; one at byte 10 starts at 0.
        const auto mismatch = std::mismatch(once.begin(), once.end(), twice.begin(), twice.end());
        const auto at = static_cast<std::size_t>(mismatch.first - once.begin());
        const std::size_t from = at > 30 ? at - 30 : 0;
        return "directive steps twice differ from once: once " + show_bytes(once.substr(from, 60)) + ", twice " +
               show_bytes(twice.substr(from, 60));
    }
    return std::nullopt;
}

std::optional<std::string> check_directive_steps_input(std::string_view data) {
    // Variant 2 (CanonicalizeOnly) runs the directive pass alone, because runs_marker_steps is
    // false there.
    std::vector<Settings> variants(3);
    variants[0].mode = FormatMode::NormalizeOnly;
    variants[1].mode = FormatMode::Full;
    variants[1].openmp_case = false;
    variants[1].keyword_case = KeywordCase::Preserve;
    variants[1].delimiter_spacing = false;
    variants[2].mode = FormatMode::CanonicalizeOnly;
    for (const Settings& settings : variants) {
        if (auto failure = check_directive_steps(data, settings)) return failure;
    }
    return std::nullopt;
}

}  // namespace kelvarine::test

#include "format/format_source.hpp"

#include "format/engine.hpp"

namespace kelvarine {

Result<FormatOutput, FormatError> format_source(std::string_view text, const ProjectContext& /*project*/,
                                                const SourceFacts* /*facts*/, const Settings& settings) {
    switch (settings.mode) {
        case FormatMode::IndentOnly:
            return format_indent_only(text, settings);
        case FormatMode::NormalizeOnly:
        case FormatMode::CanonicalizeOnly:
        case FormatMode::CanonicalizeAndIndent:
        case FormatMode::Full:
            // Seam: these modes run the pipeline with the text's facts and
            // the project context.
            break;
    }
    return fail(FormatError::unsupported("mode " + std::string(format_mode_name(settings.mode)) +
                                         " is not available yet"));
}

}  // namespace kelvarine

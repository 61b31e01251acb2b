/*
 * Gives copies of settings and the printable name of each formatting mode.
 */
#include "base/settings.hpp"

namespace kelvarine {

// A plain copy is enough, because Settings holds only value fields and a vector of Define values.
Settings clone_settings(const Settings& settings) { return settings; }

std::string_view format_mode_name(FormatMode mode) {
    switch (mode) {
        case FormatMode::IndentOnly:
            return "indent-only";
        case FormatMode::NormalizeOnly:
            return "normalize-only";
        case FormatMode::CanonicalizeOnly:
            return "canonicalize-only";
        case FormatMode::CanonicalizeAndIndent:
            return "canonicalize-and-indent";
        case FormatMode::Full:
            return "full";
    }
    // Reached only for a mode value outside the listed enumerators, such as one cast from another
    // byte.
    return "unknown";
}

}  // namespace kelvarine

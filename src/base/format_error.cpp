/*
 * Turns errno values and program messages into I/O errors, and turns those errors and format
 * errors into the texts the program prints. The static constructors of FormatError fill only the
 * field that their kind reads.
 */
#include "base/format_error.hpp"

#include <cstring>
#include <utility>

namespace kelvarine {

IoError io_error_from_errno(int code) {
    // strerror is not thread-safe; strerror_r's GNU and XSI forms differ, so
    // copy out of whichever one this C library gives.
    char buffer[256] = {0};
    // The GNU form can return a pointer to its own string rather than filling the buffer, so the
    // text is read through this pointer; the zeroed buffer keeps the other form's text empty on
    // failure.
    const char* text = buffer;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    text = strerror_r(code, buffer, sizeof buffer);
#else
    if (strerror_r(code, buffer, sizeof buffer) != 0) buffer[0] = '\0';
#endif
    return IoError{text != nullptr ? std::string(text) : std::string(), code};
}

IoError io_error_from_message(std::string message) { return IoError{std::move(message), std::nullopt}; }

std::string io_error_display(const IoError& error) {
    // A code is appended only when it is present: message "m" with code 2 gives "m (os error 2)".
    if (error.code) return error.message + " (os error " + std::to_string(*error.code) + ")";
    return error.message;
}

FormatError FormatError::input_too_large() { return FormatError{FormatErrorKind::InputTooLarge, {}, {}}; }
FormatError FormatError::invalid_option(std::string text) {
    return FormatError{FormatErrorKind::InvalidOption, std::move(text), {}};
}
FormatError FormatError::unsupported(std::string text) {
    return FormatError{FormatErrorKind::Unsupported, std::move(text), {}};
}
FormatError FormatError::write(IoError io) { return FormatError{FormatErrorKind::Write, {}, std::move(io)}; }

std::string format_error_display(const FormatError& error) {
    switch (error.kind) {
        case FormatErrorKind::InputTooLarge:
            return "input exceeds the 4 GiB limit";
        case FormatErrorKind::InvalidOption:
            return "invalid option: " + error.text;
        case FormatErrorKind::Unsupported:
            return "unsupported: " + error.text;
        case FormatErrorKind::Write:
            return "write error: " + io_error_display(error.io);
    }
    // Reached only when the kind holds a value outside the four enumerators; the display is then
    // empty.
    return {};
}

std::string display_string_ref(const std::string& text) { return text; }
std::string display_format_error_ref(const FormatError& error) { return format_error_display(error); }
std::string display_io_error_ref(const IoError& error) { return io_error_display(error); }

}  // namespace kelvarine

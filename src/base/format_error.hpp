// The error record of option handling and of formatting, and the operating
// system I/O error it can carry. Display texts are part of the program's
// interface: main prints them after "kelvarine: ".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvarine {

// An operating-system I/O error: a system text with its numeric code, or a
// message made by the program (for example what a failed git child printed).
struct IoError {
    std::string message;
    std::optional<int> code;  // errno value, when the error came from the system

    bool operator==(const IoError&) const = default;
};

// The error of errno value `code`, with the system's description.
IoError io_error_from_errno(int code);
// An error made from a message alone.
IoError io_error_from_message(std::string message);
// "{} (os error {})" with description and code, or the message unchanged.
std::string io_error_display(const IoError& error);

enum class FormatErrorKind : std::uint8_t {
    InputTooLarge,
    InvalidOption,
    Unsupported,
    Write,
};

struct FormatError {
    FormatErrorKind kind = FormatErrorKind::InvalidOption;
    std::string text;  // InvalidOption and Unsupported
    IoError io;        // Write

    static FormatError input_too_large();
    static FormatError invalid_option(std::string text);
    static FormatError unsupported(std::string text);
    static FormatError write(IoError io);

    bool operator==(const FormatError&) const = default;
};

// "input exceeds the 4 GiB limit", "invalid option: {}", "unsupported: {}",
// "write error: {}".
std::string format_error_display(const FormatError& error);

// The same texts for values held by reference elsewhere.
std::string display_string_ref(const std::string& text);
std::string display_format_error_ref(const FormatError& error);
std::string display_io_error_ref(const IoError& error);

}  // namespace kelvarine

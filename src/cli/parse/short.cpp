/*
 * Parses one single-dash argument: the byte after the dash chooses the option, and any text after
 * that byte is the attached value. A few letters accept only fixed attached forms: i with "-",
 * "free", "auto" or "fixed", and R with "r" or "R". K sets its flag without reading any value. The
 * construct letters and C, D, I, k, M and l take the attached text, or else the next argument.
 * Every accepted value is appended to the draft's layer as a ParsedOption, except -ifree and
 * -iauto, which set force_free_input instead.
 */
#include "cli/parse/short.hpp"

#include <optional>
#include <utility>

#include "cli/options.hpp"
#include "cli/settings.hpp"

namespace kelvarine {
namespace {

// The construct-width letters and the construct each one sets.
struct ConstructLetter {
    char letter;
    OptionId option;
};
// Letters are case-sensitive: 'e' is entry and 'E' is enum, 'f' is if and 'F' is forall.
// IndentChangeteam has no letter in this table.
constexpr ConstructLetter kConstructLetters[] = {
    {'a', OptionId::IndentAssociate}, {'b', OptionId::IndentBlock},   {'c', OptionId::IndentCase},
    {'d', OptionId::IndentDo},        {'e', OptionId::IndentEntry},   {'E', OptionId::IndentEnum},
    {'F', OptionId::IndentForall},    {'f', OptionId::IndentIf},      {'j', OptionId::IndentInterface},
    {'m', OptionId::IndentModule},    {'r', OptionId::IndentProcedure}, {'s', OptionId::IndentSelect},
    {'t', OptionId::IndentType},      {'w', OptionId::IndentWhere},   {'x', OptionId::IndentCritical},
};

// A linear search over the table. It returns none for every other letter, including the
// non-construct letters handled later in parse_short_option.
std::optional<OptionId> construct_for_letter(char letter) {
    for (const ConstructLetter& entry : kConstructLetters) {
        if (entry.letter == letter) return entry.option;
    }
    return std::nullopt;
}

// Appends without looking at earlier entries, so repeated options all stay in the layer in
// argument order.
void add(CommandLineState& state, SettingValue value, OptionId option) {
    state.draft.layer.options.push_back(ParsedOption{std::move(value), option});
}

// Uses the same value parser as the long options, so -D, -I and -k accept their long forms' text,
// for example "-I a" or "-k none". A none result adds nothing and still succeeds.
Status<FormatError> add_parsed(CommandLineState& state, OptionId option, const std::string& value) {
    auto parsed = parse_setting_value(option, std::string_view(value));
    if (!parsed) return fail(std::move(parsed.error()));
    if (parsed.value()) add(state, std::move(*parsed.value()), option);
    return Ok{};
}

Failure<FormatError> unknown(std::string_view argument) {
    return fail(FormatError::invalid_option(std::string(argument)));
}

Status<FormatError> parse_indent_letter(std::string_view argument, std::string_view attached, ArgumentCursor& rest,
                                        CommandLineState& state) {
    // Only attached forms are recognized here. "-i-" means no indentation, but "-i -" takes "-" as
    // the next argument, and parse_non_negative refuses it because a lone sign has no digits.
    if (argument.size() == 3 && attached == "-") {
        add(state, setting::IndentNone{}, OptionId::Indent);
        return Ok{};
    }
    // -ifree and -iauto choose the input form, not a width. "-i free" reaches parse_non_negative
    // with "free" and is refused.
    if (attached == "free") {
        state.draft.layer.force_free_input = TriState::True;
        return Ok{};
    }
    if (attached == "auto") {
        state.draft.layer.force_free_input = TriState::False;
        return Ok{};
    }
    if (attached == "fixed") return fail(FormatError::unsupported("fixed-form input/output is not supported"));
    // Example: "-i4" reads the attached "4" and "-i 4" consumes the next argument "4"; both give
    // IndentWidth 4.
    auto value = take_short_option_value(rest, attached, 'i');
    if (!value) return fail(std::move(value.error()));
    auto width = parse_non_negative(value.value());
    if (!width) return fail(std::move(width.error()));
    add(state, setting::IndentWidth{width.value()}, OptionId::Indent);
    return Ok{};
}

}  // namespace

Result<std::string, FormatError> take_short_option_value(ArgumentCursor& rest, std::string_view attached,
                                                         char letter) {
    // An empty attachment counts as absent, so "-d" followed by "2" consumes "2".
    if (!attached.empty()) return std::string(attached);
    if (std::optional<std::string> next = rest.take()) return std::move(*next);
    return fail(FormatError::invalid_option(std::string("-") + letter + " requires a value"));
}

Status<FormatError> parse_short_option(std::string_view argument, ArgumentCursor& rest, CommandLineState& state) {
    const char letter = argument[1];
    // A non-ASCII byte after the dash is refused at once as an unknown option.
    if (static_cast<unsigned char>(letter) >= 0x80) return unknown(argument);
    const std::string_view attached = argument.substr(2);

    if (letter == 'i') return parse_indent_letter(argument, attached, rest, state);
    if (letter == 'K') {
        add(state, setting::IndentAmpersand{true}, OptionId::IndentAmpersand);
        return Ok{};
    }
    if (letter == 'R') {
        // Only "-Rr" (on, without upcase) and "-RR" (on, with upcase) are accepted. "-R" alone or
        // with any other text is unknown.
        if (attached == "r") {
            add(state, setting::RefactorEnd{true, false}, OptionId::RefactorEnd);
            return Ok{};
        }
        if (attached == "R") {
            add(state, setting::RefactorEnd{true, true}, OptionId::RefactorEnd);
            return Ok{};
        }
        return unknown(argument);
    }

    const std::optional<OptionId> construct = construct_for_letter(letter);
    // The letter is checked before any value is read, so an unknown letter never consumes the next
    // argument.
    const bool known = construct || letter == 'C' || letter == 'D' || letter == 'I' || letter == 'k' ||
                       letter == 'M' || letter == 'l';
    if (!known) return unknown(argument);

    auto value = take_short_option_value(rest, attached, letter);
    if (!value) return fail(std::move(value.error()));
    const std::string& text = value.value();

    if (construct) {
        auto width = parse_non_negative(text);
        if (!width) return fail(std::move(width.error()));
        // The OptionId cast to uint8_t is the construct index that construct_width in settings
        // uses, matching the cast in parse_setting_value.
        add(state, setting::ConstructWidth{static_cast<std::uint8_t>(*construct), width.value()}, *construct);
        return Ok{};
    }
    switch (letter) {
        case 'C': {
            // Both "-C-" and "-C -" give the text "-", which asks for a restart.
            // parse_indent_contains spells the same request "restart".
            if (text == "-") {
                add(state, setting::ContainsRestart{}, OptionId::IndentContains);
                return Ok{};
            }
            auto width = parse_non_negative(text);
            if (!width) return fail(std::move(width.error()));
            add(state, setting::ContainsWidth{width.value()}, OptionId::IndentContains);
            return Ok{};
        }
        case 'D':
            return add_parsed(state, OptionId::Define, text);
        case 'I':
            return add_parsed(state, OptionId::StartIndent, text);
        case 'k':
            return add_parsed(state, OptionId::IndentContinuation, text);
        case 'M': {
            auto width = parse_non_negative(text);
            if (!width) return fail(std::move(width.error()));
            add(state, setting::MaxIndent{width.value()}, OptionId::MaxIndent);
            return Ok{};
        }
        case 'l': {
            auto flag = parse_bool(text);
            if (!flag) return fail(std::move(flag.error()));
            add(state, setting::LabelLeft{flag.value()}, OptionId::LabelLeft);
            return Ok{};
        }
        // Not reached for the letters admitted above; the unknown refusal stays as the fallback.
        default:
            break;
    }
    return unknown(argument);
}

}  // namespace kelvarine

#include "cli/toml.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <utility>

// The reader reports errors as values here; it is used in its header-only form.
#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace kelvarine {

const TomlValue* TomlTable::find(std::string_view key) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const TomlEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == entries.end() || it->key != key) return nullptr;
    return &it->value;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) low = 0xA0;   // overlong
            if (b0 == 0xED) high = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) low = 0x90;   // overlong
            if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length) return false;
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b1 < low || b1 > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

namespace {

std::string two_digits(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02u", value % 100U);
    return buffer;
}

std::string date_text(const toml::date& date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", static_cast<unsigned>(date.year),
                  static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
    return buffer;
}

std::string time_text(const toml::time& time) {
    std::string text = two_digits(time.hour) + ":" + two_digits(time.minute) + ":" + two_digits(time.second);
    if (time.nanosecond != 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, ".%09u", static_cast<unsigned>(time.nanosecond));
        text += buffer;
    }
    return text;
}

std::string offset_text(const toml::time_offset& offset) {
    if (offset.minutes == 0) return "Z";
    const int minutes = offset.minutes < 0 ? -offset.minutes : offset.minutes;
    return std::string(offset.minutes < 0 ? "-" : "+") + two_digits(static_cast<unsigned>(minutes / 60)) + ":" +
           two_digits(static_cast<unsigned>(minutes % 60));
}

TomlValue convert_node(const toml::node& node);

TomlTable convert_table(const toml::table& table) {
    TomlTable result;
    result.entries.reserve(table.size());
    for (auto&& [key, node] : table) {
        result.entries.push_back(TomlEntry{std::string(key.str()), convert_node(node)});
    }
    // The reader's own order is an implementation detail; the configuration's
    // application order must not depend on it.
    std::sort(result.entries.begin(), result.entries.end(),
              [](const TomlEntry& a, const TomlEntry& b) { return a.key < b.key; });
    return result;
}

TomlValue convert_node(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table:
            return TomlValue{convert_table(*node.as_table())};
        case toml::node_type::array: {
            TomlArray array;
            const toml::array& items = *node.as_array();
            array.items.reserve(items.size());
            for (const toml::node& item : items) array.items.push_back(convert_node(item));
            return TomlValue{std::move(array)};
        }
        case toml::node_type::string:
            return TomlValue{std::string(node.as_string()->get())};
        case toml::node_type::integer:
            return TomlValue{static_cast<std::int64_t>(node.as_integer()->get())};
        case toml::node_type::floating_point:
            return TomlValue{static_cast<double>(node.as_floating_point()->get())};
        case toml::node_type::boolean:
            return TomlValue{static_cast<bool>(node.as_boolean()->get())};
        case toml::node_type::date:
            return TomlValue{TomlDateTime{date_text(node.as_date()->get())}};
        case toml::node_type::time:
            return TomlValue{TomlDateTime{time_text(node.as_time()->get())}};
        case toml::node_type::date_time: {
            const toml::date_time& stamp = node.as_date_time()->get();
            std::string text = date_text(stamp.date) + "T" + time_text(stamp.time);
            if (stamp.offset) text += offset_text(*stamp.offset);
            return TomlValue{TomlDateTime{std::move(text)}};
        }
        case toml::node_type::none:
            break;
    }
    // The reader never hands out a node without a type.
    std::terminate();
}

// Line `line` (1-based) of the document, without its terminator; empty past the end.
std::string_view source_line(std::string_view document, std::size_t line) {
    std::size_t start = 0;
    for (std::size_t current = 1; current < line; ++current) {
        const std::size_t newline = document.find('\n', start);
        if (newline == std::string_view::npos) return {};
        start = newline + 1;
    }
    std::size_t end = document.find('\n', start);
    if (end == std::string_view::npos) end = document.size();
    std::string_view text = document.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

std::string parse_error_text(std::string_view document, std::size_t line, std::size_t column,
                             std::string_view reason) {
    std::string text =
        "TOML parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + "\n";
    const std::string number = std::to_string(line);
    const std::string gutter(number.size(), ' ');
    text += gutter + " |\n";
    text += number + " | " + std::string(source_line(document, line)) + "\n";
    text += gutter + " | " + std::string(column > 0 ? column - 1 : 0, ' ') + "^\n";
    text += reason;
    return text;
}

}  // namespace

Result<TomlTable, std::string> parse_toml(std::string_view document) {
    if (!is_valid_utf8(document)) return fail(std::string("stream did not contain valid UTF-8"));
    try {
        toml::parse_result parsed = toml::parse(document);
        if (!parsed) {
            const toml::parse_error& error = parsed.error();
            const toml::source_position where = error.source().begin;
            return fail(parse_error_text(document, where.line, where.column, error.description()));
        }
        return convert_table(parsed.table());
    } catch (const std::bad_alloc&) {
        return fail(std::string("TOML parse error at line 1, column 1\nout of memory"));
    } catch (...) {
        return fail(std::string("TOML parse error at line 1, column 1\nthe document could not be read"));
    }
}

}  // namespace kelvarine

// Reads a TOML document into kelvarine's own value records. The third-party
// reader stays behind this module: nothing else includes it or sees its types,
// and nothing it throws leaves here. Promises: input must be valid UTF-8 (checked
// here first), every table lists its entries in ascending byte order of the keys,
// and every failure is an error text starting "TOML parse error at line {}, column {}"
// that shows nothing of the document beyond a single character of its grammar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace kelvarine {

struct TomlValue;
struct TomlEntry;

// A date, a time, or both, with an optional offset, as the document wrote its
// parts (RFC 3339 form, for messages only: no option takes a date-time).
struct TomlDateTime {
    std::string text;

    bool operator==(const TomlDateTime&) const = default;
};

// Items in document order.
struct TomlArray {
    std::vector<TomlValue> items;
};

// Entries in ascending byte order of their keys (keys unique).
struct TomlTable {
    std::vector<TomlEntry> entries;

    // The value of `key` (exact bytes), or nullptr.
    const TomlValue* find(std::string_view key) const;
};

struct TomlValue {
    std::variant<std::string, std::int64_t, double, bool, TomlDateTime, TomlArray, TomlTable> data;

    const std::string* as_string() const { return std::get_if<std::string>(&data); }
    const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&data); }
    const bool* as_bool() const { return std::get_if<bool>(&data); }
    const TomlArray* as_array() const { return std::get_if<TomlArray>(&data); }
    const TomlTable* as_table() const { return std::get_if<TomlTable>(&data); }
};

struct TomlEntry {
    std::string key;  // as the document wrote it, escapes resolved
    TomlValue value;
};

// The root table of `document`, or an error text: "stream did not contain valid
// UTF-8", or "TOML parse error at line {}, column {}" (1-based) followed, on
// the next line, by the reader's reason without what it saw or quoted of the
// document: the file may be no configuration at all (a link to a key file or
// to /proc/self/environ), so the error must not print its lines. Tables nested
// deeper than 256 levels are refused that way too, so that no document can
// exhaust the stack.
Result<TomlTable, std::string> parse_toml(std::string_view document);

}  // namespace kelvarine

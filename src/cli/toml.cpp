#include "cli/toml.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "base/utf8.hpp"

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

// The reader's reason without what it quotes of the document. The reader
// names what it saw ("expected '=', saw ':'") and repeats values and keys it
// could not take ("'...' could not be interpreted as a value"); a file that
// is no configuration at all (a key file, the environment) must not reach
// the terminal or a CI log that way. Kept: the reason up to ", saw", with
// every quoted text longer than one character (the grammar's own marks, such
// as ']', are one) shown as '...'; nothing after a quote left open.
std::string reason_without_document(std::string_view reason) {
    const std::string_view kept = reason.substr(0, reason.find(", saw"));
    std::string text;
    for (std::size_t at = 0; at < kept.size();) {
        if (kept[at] != '\'') {
            text += kept[at++];
            continue;
        }
        const std::size_t close = kept.find('\'', at + 1);
        if (close == std::string_view::npos) break;
        const std::string_view quoted = kept.substr(at + 1, close - at - 1);
        if (quoted.size() <= 1) {
            text += '\'';
            text += quoted;
            text += '\'';
        } else {
            text += "'...'";
        }
        at = close + 1;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// "TOML parse error at line {}, column {}" and, on the next line, the reason:
// the place of the fault is named, no text of the document is shown.
std::string parse_error_text(std::size_t line, std::size_t column, std::string_view reason) {
    std::string text = "TOML parse error at line " + std::to_string(line) + ", column " + std::to_string(column);
    const std::string shown = reason_without_document(reason);
    if (!shown.empty()) text += "\n" + shown;
    return text;
}

// How deep the tables of a document may nest. The reader limits nested
// values (inline arrays and tables) itself, but not the depth that dotted keys
// and table headers build ("a.b.c.d..." or "[a.b.c.d...]"); the reader and
// the conversion above walk a tree recursively, so an unbounded depth would
// exhaust the stack. Real configurations stay a handful of levels deep.
constexpr std::size_t kMaxTableDepth = 256;

// Where a document nests past kMaxTableDepth, found by a lexical pass that
// follows strings and comments and adds up the segments of dotted keys along
// the open headers, inline tables and arrays. The count may run one level
// high (a float "1.5" reads as two segments) and at most halves the real
// depth (an array-of-tables hop inside a header is a level the header does not
// spell), so the limit stays far from both real files and the stack's end.
// Malformed text is left to the reader.
struct DepthFault {
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based, in characters
};

class DepthScanner {
public:
    explicit DepthScanner(std::string_view document) : text_(document) {}

    std::optional<DepthFault> scan() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                advance(1);
                end_chain();
                pending_key_ = 0;
                line_start_ = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                advance(1);
                continue;
            }
            const bool first_on_line = line_start_;
            line_start_ = false;
            switch (c) {
                case '#':
                    skip_comment();
                    break;
                case '"':
                case '\'':
                    if (add_segment()) return fault_;
                    skip_string(c);
                    break;
                case '.':
                    dotted_ = chain_ > 0;
                    advance(1);
                    break;
                case '=':
                    pending_key_ = chain_;
                    end_chain();
                    advance(1);
                    break;
                case ',':
                    end_chain();
                    pending_key_ = 0;
                    advance(1);
                    break;
                case '[':
                    if (frames_.empty() && first_on_line && !in_header_) {
                        open_header();
                    } else if (open_frame(true)) {
                        return fault_;
                    }
                    break;
                case '{':
                    if (open_frame(false)) return fault_;
                    break;
                case ']':
                    if (in_header_) {
                        close_header();
                    } else {
                        close_frame();
                    }
                    break;
                case '}':
                    close_frame();
                    break;
                default:
                    if (add_segment()) return fault_;
                    skip_word();
                    break;
            }
        }
        return std::nullopt;
    }

private:
    struct Frame {
        bool array;
        std::size_t depth;  // depth of the container node itself
    };

    // Depth of the table whose keys are being read.
    std::size_t table_depth() const {
        if (frames_.empty()) return in_header_ ? 0 : base_;
        return frames_.back().array ? frames_.back().depth + 1 : frames_.back().depth;
    }

    void advance(std::size_t count) {
        for (std::size_t i = 0; i < count && at_ < text_.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '\n') {
                ++line_;
                column_ = 1;
            } else if (byte < 0x80 || byte > 0xBF) {
                ++column_;  // continuation bytes belong to the character before
            }
            ++at_;
        }
    }

    void end_chain() {
        chain_ = 0;
        dotted_ = false;
    }

    // A key segment or a scalar starts here; true when the depth limit is passed.
    bool add_segment() {
        chain_ = dotted_ ? chain_ + 1 : 1;
        dotted_ = false;
        return exceeds(table_depth() + chain_);
    }

    bool exceeds(std::size_t depth) {
        if (depth <= kMaxTableDepth) return false;
        fault_ = DepthFault{line_, column_};
        return true;
    }

    // The container that opens here: an element one below an enclosing array,
    // else the value of the key just read.
    bool open_frame(bool array) {
        std::size_t depth = table_depth() + std::max<std::size_t>(pending_key_, 1);
        if (!frames_.empty() && frames_.back().array) depth = frames_.back().depth + 1;
        if (exceeds(depth)) return true;
        frames_.push_back(Frame{array, depth});
        end_chain();
        pending_key_ = 0;
        advance(1);
        return false;
    }

    void close_frame() {
        if (!frames_.empty()) frames_.pop_back();
        end_chain();
        pending_key_ = 0;
        advance(1);
    }

    void open_header() {
        in_header_ = true;
        array_header_ = at_ + 1 < text_.size() && text_[at_ + 1] == '[';
        end_chain();
        advance(array_header_ ? 2 : 1);
    }

    void close_header() {
        base_ = chain_ + (array_header_ ? 1 : 0);
        in_header_ = false;
        end_chain();
        advance(array_header_ && at_ + 1 < text_.size() && text_[at_ + 1] == ']' ? 2 : 1);
    }

    void skip_comment() {
        while (at_ < text_.size() && text_[at_] != '\n') advance(1);
    }

    void skip_word() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == '"' || c == '\'' || c == '.' ||
                c == '=' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}') {
                return;
            }
            advance(1);
        }
    }

    // A string of either quote, single-line or triple-quoted; an unclosed one
    // runs to the end of its line (single) or of the document (triple).
    void skip_string(char quote) {
        const bool triple = text_.substr(at_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''");
        advance(triple ? 3 : 1);
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\' && quote == '"') {
                advance(2);
                continue;
            }
            if (c == '\n' && !triple) return;
            if (c == quote) {
                if (!triple) {
                    advance(1);
                    return;
                }
                if (text_.substr(at_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) {
                    // Up to two quotes may close the content just before the delimiter.
                    std::size_t run = 0;
                    while (at_ + run < text_.size() && text_[at_ + run] == quote) ++run;
                    advance(run);
                    return;
                }
            }
            advance(1);
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    bool line_start_ = true;
    std::vector<Frame> frames_;
    std::size_t base_ = 0;         // depth of the table that the last header opened
    bool in_header_ = false;
    bool array_header_ = false;    // the header is "[[...]]"
    std::size_t chain_ = 0;        // segments of the dotted key being read
    bool dotted_ = false;          // a "." came after the last segment
    std::size_t pending_key_ = 0;  // segments of the key whose value comes next
    DepthFault fault_;
};

}  // namespace

Result<TomlTable, std::string> parse_toml(std::string_view document) {
    if (!is_valid_utf8(document)) return fail(std::string("stream did not contain valid UTF-8"));
    if (std::optional<DepthFault> deep = DepthScanner(document).scan()) {
        return fail(parse_error_text(deep->line, deep->column,
                                     "tables nested deeper than " + std::to_string(kMaxTableDepth) + " levels"));
    }
    try {
        toml::parse_result parsed = toml::parse(document);
        if (!parsed) {
            const toml::parse_error& error = parsed.error();
            const toml::source_position where = error.source().begin;
            return fail(parse_error_text(where.line, where.column, error.description()));
        }
        return convert_table(parsed.table());
    } catch (const std::bad_alloc&) {
        return fail(std::string("TOML parse error at line 1, column 1\nout of memory"));
    } catch (...) {
        return fail(std::string("TOML parse error at line 1, column 1\nthe document could not be read"));
    }
}

}  // namespace kelvarine

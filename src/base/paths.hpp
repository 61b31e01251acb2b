// Paths as byte strings with '/' separators, seen as a list of components:
// a root, a leading "." of a relative path, "..", and normal names. Repeated
// separators, trailing separators and "." after the first component do not
// count. Comparison, equality, hashing and "lies under" all walk components,
// so a/./b, a//b and a/b/ are one path. Nothing here touches the file system.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace kelvarine {

// Ordered as the components of two paths are compared: a root sorts first.
enum class PathComponentKind : std::uint8_t {
    Root,       // the leading '/'
    CurDir,     // a "." that starts a relative path
    ParentDir,  // ".."
    Normal,     // any other name
};

struct PathComponent {
    PathComponentKind kind = PathComponentKind::Normal;
    std::string_view text;  // bytes of the component inside the walked path ("/" for the root)

    bool operator==(const PathComponent& other) const { return kind == other.kind && text == other.text; }
};

// Walks the components of a path front to back. The path must outlive the
// walk; components are views into it.
class PathComponentIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = PathComponent;
    using difference_type = std::ptrdiff_t;
    using pointer = const PathComponent*;
    using reference = const PathComponent&;

    PathComponentIterator() = default;  // the end
    explicit PathComponentIterator(std::string_view path);

    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    PathComponentIterator& operator++();
    PathComponentIterator operator++(int);
    bool operator==(const PathComponentIterator& other) const;

    // Byte offset in the walked path just past the current component.
    std::size_t consumed() const { return consumed_; }

private:
    void advance();

    std::string_view path_;
    std::string_view rest_;     // not yet walked
    PathComponent current_{};
    std::size_t consumed_ = 0;  // byte offset in path_ after current_
    bool done_ = true;
    bool first_ = true;
};

// A range over the components of `path`, for range-for loops.
struct PathComponents {
    std::string_view path;
    PathComponentIterator begin() const { return PathComponentIterator(path); }
    PathComponentIterator end() const { return PathComponentIterator(); }
};
inline PathComponents path_components(std::string_view path) { return PathComponents{path}; }

// Component-wise order; each normal component compared as a byte string,
// so "a/b" sorts before "a-b".
std::strong_ordering compare_paths(std::string_view a, std::string_view b);
// Component-wise equality.
bool paths_equal(std::string_view a, std::string_view b);
// A hash that agrees with `paths_equal`.
std::size_t path_hash(std::string_view path);

// Functors for ordered and hashed containers keyed by paths.
struct PathLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return compare_paths(a, b) < 0; }
};
struct PathEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return paths_equal(a, b); }
};
struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return path_hash(path); }
};

// Whether the first byte is '/'.
bool path_is_absolute(std::string_view path);
// Whether every component of `base` is a leading component of `path`
// (a path lies under itself).
bool path_lies_under(std::string_view path, std::string_view base);
// The components of `path` after those of `base`, joined with '/'; empty
// when the two are equal; none when `path` does not lie under `base`.
std::optional<std::string> path_rest_after(std::string_view path, std::string_view base);
// `rest` when it is absolute or `base` is empty; otherwise base, one '/'
// (unless base already ends with one) and rest.
std::string join_path(std::string_view base, std::string_view rest);
// The path without its last component, as a prefix of the given bytes
// (trailing separators dropped): "a/b" gives "a", "a" gives "", "/a" gives
// "/". None for the root alone and for a path without components.
std::optional<std::string_view> parent_path(std::string_view path);
// The last component when it is a normal name; none for "", "/" and a path
// ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path);
// Lexical normalisation: "." dropped, ".." folded into a preceding normal
// component, ".." right after the root dropped, leading ".." of a relative
// path kept; components joined with one '/'. A relative path that folds
// away entirely gives the empty path. Never fails.
std::string normalize_path(std::string_view path);

// How a path is shown to the user: its bytes as lossy UTF-8.
inline std::string display_path(std::string_view path) { return utf8_lossy(path); }

}  // namespace kelvarine

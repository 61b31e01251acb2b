#include "base/paths.hpp"

#include <algorithm>
#include <vector>

namespace kelvarine {

PathComponentIterator::PathComponentIterator(std::string_view path) : path_(path), rest_(path), done_(false) {
    advance();
}

bool PathComponentIterator::operator==(const PathComponentIterator& other) const {
    if (done_ || other.done_) return done_ == other.done_;
    return path_.data() == other.path_.data() && consumed_ == other.consumed_;
}

PathComponentIterator& PathComponentIterator::operator++() {
    advance();
    return *this;
}

PathComponentIterator PathComponentIterator::operator++(int) {
    PathComponentIterator before = *this;
    advance();
    return before;
}

void PathComponentIterator::advance() {
    if (done_) return;
    const bool first = first_;
    first_ = false;
    if (first && !rest_.empty() && rest_.front() == '/') {
        current_ = PathComponent{PathComponentKind::Root, rest_.substr(0, 1)};
        rest_.remove_prefix(1);
        consumed_ = 1;
        return;
    }
    for (;;) {
        while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
        if (rest_.empty()) {
            done_ = true;
            current_ = PathComponent{};
            consumed_ = path_.size();
            return;
        }
        const std::size_t length = std::min(rest_.find('/'), rest_.size());
        const std::string_view name = rest_.substr(0, length);
        const std::size_t start = static_cast<std::size_t>(rest_.data() - path_.data());
        rest_.remove_prefix(length);
        consumed_ = start + length;
        // A "." only counts where it starts a relative path.
        if (name == ".") {
            if (first) {
                current_ = PathComponent{PathComponentKind::CurDir, name};
                return;
            }
            continue;
        }
        current_ = PathComponent{name == ".." ? PathComponentKind::ParentDir : PathComponentKind::Normal, name};
        return;
    }
}

namespace {

std::strong_ordering compare_components(const PathComponent& a, const PathComponent& b) {
    if (a.kind != b.kind) return a.kind <=> b.kind;
    return a.text.compare(b.text) <=> 0;
}

}  // namespace

std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
    PathComponentIterator ia(a), ib(b);
    const PathComponentIterator end;
    for (; ia != end && ib != end; ++ia, ++ib) {
        const std::strong_ordering order = compare_components(*ia, *ib);
        if (order != 0) return order;
    }
    if (ia == end && ib == end) return std::strong_ordering::equal;
    return ia == end ? std::strong_ordering::less : std::strong_ordering::greater;
}

bool paths_equal(std::string_view a, std::string_view b) { return compare_paths(a, b) == 0; }

std::size_t path_hash(std::string_view path) {
    // FNV-1a over each component's kind and bytes, so that equal component
    // lists hash alike whatever the separators between them.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (const PathComponent& component : path_components(path)) {
        mix(static_cast<unsigned char>(component.kind));
        for (const char byte : component.text) mix(static_cast<unsigned char>(byte));
        mix(0xff);  // marks the component's end, so "ab" and "a/b" mix differently
    }
    return static_cast<std::size_t>(hash);
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

namespace {

// Walks past the components of `base` in `path`; the iterator at the first
// component after them, or none when `base` is not a component prefix.
std::optional<PathComponentIterator> skip_base(std::string_view path, std::string_view base) {
    PathComponentIterator ip(path), ib(base);
    const PathComponentIterator end;
    for (; ib != end; ++ib, ++ip) {
        if (ip == end || !(*ip == *ib)) return std::nullopt;
    }
    return ip;
}

void append_component(std::string& out, const PathComponent& component) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(component.text);
}

}  // namespace

bool path_lies_under(std::string_view path, std::string_view base) { return skip_base(path, base).has_value(); }

std::optional<std::string> path_rest_after(std::string_view path, std::string_view base) {
    std::optional<PathComponentIterator> rest = skip_base(path, base);
    if (!rest) return std::nullopt;
    std::string out;
    for (PathComponentIterator it = *rest; it != PathComponentIterator(); ++it) append_component(out, *it);
    return out;
}

std::string join_path(std::string_view base, std::string_view rest) {
    if (path_is_absolute(rest) || base.empty()) return std::string(rest);
    std::string out(base);
    if (out.back() != '/') out.push_back('/');
    out.append(rest);
    return out;
}

std::optional<std::string_view> parent_path(std::string_view path) {
    std::optional<PathComponent> last;
    std::size_t previous_end = 0;     // byte offset just past the latest component
    std::size_t end_before_last = 0;  // byte offset just past the one before it
    for (PathComponentIterator it(path); it != PathComponentIterator(); ++it) {
        last = *it;
        end_before_last = previous_end;
        previous_end = it.consumed();
    }
    if (!last || last->kind == PathComponentKind::Root) return std::nullopt;
    return path.substr(0, end_before_last);
}

std::optional<std::string_view> path_file_name(std::string_view path) {
    std::optional<PathComponent> last;
    for (const PathComponent& component : path_components(path)) last = component;
    if (!last || last->kind != PathComponentKind::Normal) return std::nullopt;
    return last->text;
}

std::string normalize_path(std::string_view path) {
    bool absolute = false;
    std::vector<std::string_view> kept;  // normal names and leading ".." only
    std::size_t leading_parents = 0;     // ".." at the front of `kept`
    for (const PathComponent& component : path_components(path)) {
        switch (component.kind) {
            case PathComponentKind::Root:
                absolute = true;
                break;
            case PathComponentKind::CurDir:
                break;
            case PathComponentKind::ParentDir:
                if (kept.size() > leading_parents) {
                    kept.pop_back();
                } else if (!absolute) {
                    kept.push_back(component.text);
                    ++leading_parents;
                }
                break;
            case PathComponentKind::Normal:
                kept.push_back(component.text);
                break;
        }
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(kept[i]);
    }
    return out;
}

}  // namespace kelvarine

#include "base/paths.hpp"

#include <algorithm>
#include <vector>

namespace kelvarine {

namespace {

// Cuts the next component off `rest`; `first` tells whether nothing of the
// path was walked yet (only there are a root and a "." components).
std::optional<PathComponent> take_component(std::string_view& rest, bool& first) {
    const bool at_start = first;
    first = false;
    if (at_start && !rest.empty() && rest.front() == '/') {
        const std::string_view root = rest.substr(0, 1);
        rest.remove_prefix(1);
        return PathComponent{PathComponentKind::Root, root};
    }
    for (;;) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
        const std::size_t length = std::min(rest.find('/'), rest.size());
        const std::string_view name = rest.substr(0, length);
        rest.remove_prefix(length);
        if (name == ".") {
            if (at_start) return PathComponent{PathComponentKind::CurDir, name};
            continue;
        }
        return PathComponent{name == ".." ? PathComponentKind::ParentDir : PathComponentKind::Normal, name};
    }
}

}  // namespace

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
    if (const std::optional<PathComponent> component = take_component(rest_, first_)) {
        current_ = *component;
        consumed_ = path_.size() - rest_.size();
        return;
    }
    done_ = true;
    current_ = PathComponent{};
    consumed_ = path_.size();
}

namespace {

std::strong_ordering compare_components(const PathComponent& a, const PathComponent& b) {
    if (a.kind != b.kind) return a.kind <=> b.kind;
    return a.text.compare(b.text) <=> 0;
}

}  // namespace

std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
    // Paths sorted or looked up together mostly share a long directory
    // prefix: equal bytes up to a separator are equal components, so the
    // walk starts after the last separator the two have in common.
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t common = 0;
    while (common < shorter && a[common] == b[common]) ++common;
    if (common == a.size() && common == b.size()) return std::strong_ordering::equal;
    const std::size_t separator = a.substr(0, common).rfind('/');
    const std::size_t skipped = separator == std::string_view::npos ? 0 : separator + 1;
    std::string_view rest_a = a.substr(skipped), rest_b = b.substr(skipped);
    bool first_a = skipped == 0, first_b = skipped == 0;
    for (;;) {
        const std::optional<PathComponent> ca = take_component(rest_a, first_a);
        const std::optional<PathComponent> cb = take_component(rest_b, first_b);
        if (!ca || !cb) {
            if (!ca && !cb) return std::strong_ordering::equal;
            return !ca ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        const std::strong_ordering order = compare_components(*ca, *cb);
        if (order != 0) return order;
    }
}

bool paths_equal(std::string_view a, std::string_view b) { return a == b || compare_paths(a, b) == 0; }

std::size_t path_hash(std::string_view path) {
    // FNV-1a over each component's kind and bytes, so that equal component
    // lists hash alike whatever the separators between them.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    bool first = true;
    while (const std::optional<PathComponent> component = take_component(path, first)) {
        mix(static_cast<unsigned char>(component->kind));
        for (const char byte : component->text) mix(static_cast<unsigned char>(byte));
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

// A list that keeps its first item in its own room and takes heap memory only
// from a second one on. Relies on nothing but the standard library. Promises:
// reads like a std::vector (contiguous items, `data`, `size`, indexing,
// iteration, `push_back`, `resize`, `clear`); moving a list that holds its
// item in place moves the item, so a view into that item's own bytes (a short
// string's) does not outlive a move of the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace kelvarine {

// Most statements have one segment and one piece, and a view keeps the lists
// of every statement of its text: a heap block for each would cost more than
// the item it holds.
template <class T>
class OneInPlace {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    OneInPlace() noexcept {}
    OneInPlace(std::initializer_list<T> items) { append(items.begin(), items.size()); }
    OneInPlace(const OneInPlace& other) { append(other.data(), other.size()); }
    OneInPlace(OneInPlace&& other) noexcept { take(other); }
    OneInPlace& operator=(const OneInPlace& other) {
        if (this != &other) {
            clear();
            append(other.data(), other.size());
        }
        return *this;
    }
    OneInPlace& operator=(OneInPlace&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~OneInPlace() { release(); }

    T* data() noexcept { return in_place() ? &one_ : many_; }
    const T* data() const noexcept { return in_place() ? &one_ : many_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }

    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    const T* cbegin() const noexcept { return begin(); }
    const T* cend() const noexcept { return end(); }

    T& operator[](std::size_t index) { return data()[index]; }
    const T& operator[](std::size_t index) const { return data()[index]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    void reserve(std::size_t count) {
        if (count > capacity_) move_to(allocate(count), count);
    }

    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ < capacity_) {
            T* at = std::construct_at(data() + size_, std::forward<Args>(args)...);
            ++size_;
            return *at;
        }
        // The new item is made before the old ones move: an argument may be
        // one of them.
        const std::size_t count = 2 * static_cast<std::size_t>(capacity_);
        T* fresh = allocate(count);
        std::construct_at(fresh + size_, std::forward<Args>(args)...);
        move_to(fresh, count);
        ++size_;
        return fresh[size_ - 1];
    }

    void pop_back() {
        --size_;
        std::destroy_at(data() + size_);
    }

    void resize(std::size_t count) {
        if (count <= size_) {
            std::destroy(data() + count, data() + size_);
            size_ = static_cast<std::uint32_t>(count);
            return;
        }
        reserve(count);
        for (T* at = data() + size_; size_ < count; ++at, ++size_) std::construct_at(at);
    }

    void clear() noexcept {
        std::destroy(data(), data() + size_);
        size_ = 0;
    }

    friend bool operator==(const OneInPlace& a, const OneInPlace& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const OneInPlace& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool in_place() const noexcept { return capacity_ == 1; }

    // A statement holds fewer items than its text bytes, below 4 GiB.
    static T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }

    // Moves the items into `fresh` (room for `count`) and lets the old room go.
    void move_to(T* fresh, std::size_t count) {
        T* from = data();
        std::uninitialized_move(from, from + size_, fresh);
        std::destroy(from, from + size_);
        if (!in_place()) std::allocator<T>().deallocate(many_, capacity_);
        many_ = fresh;
        capacity_ = static_cast<std::uint32_t>(count);
    }

    void release() noexcept {
        clear();
        if (!in_place()) std::allocator<T>().deallocate(many_, capacity_);
        capacity_ = 1;
    }

    // Takes the items of `other` into this empty list in place; `other` is
    // left empty and in place.
    void take(OneInPlace& other) noexcept {
        if (!other.in_place()) {
            many_ = other.many_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.size_ = 0;
            other.capacity_ = 1;
            return;
        }
        if (other.size_ == 0) return;
        std::construct_at(&one_, std::move(other.one_));
        size_ = 1;
        other.clear();
    }

    void append(const T* items, std::size_t count) {
        reserve(size_ + count);
        for (std::size_t i = 0; i < count; ++i) emplace_back(items[i]);
    }

    union {
        T one_;    // the item, while capacity_ is 1
        T* many_;  // the items, from a capacity of 2 on
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 1;
};

}  // namespace kelvarine

// The bytes of one statement segment in a record of 16 bytes. Relies on
// nothing but the standard library. Promises: reads like a std::string_view of
// its bytes (`data`, `size`, iteration, comparison); holds up to 15 bytes in
// its own room and a longer text in one heap block of its own, or, made by
// `viewing`, views a longer text it does not own; assigning a text that fits
// the block it holds reuses that block. A copy always owns its bytes; a move
// views what the moved record viewed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvarine {

// A view keeps a segment record for every statement of its text: a
// std::string's 32 bytes would be a third of each statement's record.
class SegmentText {
public:
    SegmentText() noexcept = default;
    SegmentText(std::string_view text) { set_fresh(text); }
    SegmentText(const SegmentText& other) { set_fresh(other.view()); }
    SegmentText(SegmentText&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kTag] = 0;
    }
    SegmentText& operator=(const SegmentText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    SegmentText& operator=(SegmentText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.bytes_[kTag] = 0;
        }
        return *this;
    }
    ~SegmentText() { release(); }

    // A record of `text`'s bytes that views them where they are longer than
    // fit in its own room: `text` must outlive the record and its moves.
    static SegmentText viewing(std::string_view text) {
        SegmentText viewer;
        if (text.size() <= kInline) {
            viewer.set_fresh(text);
            return viewer;
        }
        viewer.point_at(text);
        viewer.bytes_[kTag] = kViewing;
        return viewer;
    }

    // Whether the record views bytes it does not own.
    bool views() const noexcept { return bytes_[kTag] == kViewing; }

    // Replaces the bytes, keeping the heap block when the text fits it.
    void assign(std::string_view text) {
        if (on_heap() && text.size() > kInline && text.size() <= capacity()) {
            std::memmove(pointer() + kHeader, text.data(), text.size());
            const auto size = static_cast<std::uint32_t>(text.size());
            std::memcpy(bytes_ + kSizeAt, &size, sizeof size);
            return;
        }
        // The new text may lie in the block let go here.
        SegmentText fresh(text);
        *this = std::move(fresh);
    }

    const char* data() const noexcept {
        if (on_heap()) return pointer() + kHeader;
        return views() ? pointer() : bytes_;
    }
    std::size_t size() const noexcept {
        if (!on_heap() && !views()) return static_cast<unsigned char>(bytes_[kTag]);
        std::uint32_t size = 0;
        std::memcpy(&size, bytes_ + kSizeAt, sizeof size);
        return size;
    }
    bool empty() const noexcept { return size() == 0; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](std::size_t index) const noexcept { return data()[index]; }
    std::string_view view() const noexcept { return std::string_view(data(), size()); }
    operator std::string_view() const noexcept { return view(); }

    friend bool operator==(const SegmentText& a, const SegmentText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const SegmentText& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::string operator+(std::string left, const SegmentText& right) {
        left.append(right.view());
        return left;
    }
    friend std::ostream& operator<<(std::ostream& out, const SegmentText& text) { return out << text.view(); }

private:
    // Byte 15 holds the length of a text kept in place (0 to 15), kOnHeap or
    // kViewing; bytes 0 to 7 then point to the block or the viewed bytes and
    // 8 to 11 hold the length. A block starts with its capacity (32 bits),
    // then the bytes.
    static constexpr std::size_t kTag = 15;
    static constexpr std::size_t kInline = 15;
    static constexpr std::size_t kSizeAt = 8;
    static constexpr std::size_t kHeader = sizeof(std::uint32_t);
    static constexpr char kOnHeap = static_cast<char>(0xFF);
    static constexpr char kViewing = static_cast<char>(0xFE);

    bool on_heap() const noexcept { return bytes_[kTag] == kOnHeap; }
    char* pointer() const noexcept {
        char* at = nullptr;
        std::memcpy(&at, bytes_, sizeof at);
        return at;
    }
    std::uint32_t capacity() const noexcept {
        std::uint32_t capacity = 0;
        std::memcpy(&capacity, pointer(), sizeof capacity);
        return capacity;
    }

    // Fills this record, which holds no block, with `text`. A segment is
    // part of a text below 4 GiB.
    void set_fresh(std::string_view text) {
        if (text.size() <= kInline) {
            if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
            bytes_[kTag] = static_cast<char>(text.size());
            return;
        }
        const auto size = static_cast<std::uint32_t>(text.size());
        char* block = new char[kHeader + text.size()];
        std::memcpy(block, &size, sizeof size);
        std::memcpy(block + kHeader, text.data(), text.size());
        point_at(std::string_view(block, text.size()));
        bytes_[kTag] = kOnHeap;
    }

    // Sets the pointer and the length of a record that is not kept in place.
    void point_at(std::string_view bytes) noexcept {
        const char* data = bytes.data();
        const auto size = static_cast<std::uint32_t>(bytes.size());
        std::memcpy(bytes_, &data, sizeof data);
        std::memcpy(bytes_ + kSizeAt, &size, sizeof size);
    }

    void release() noexcept {
        if (on_heap()) delete[] pointer();
        bytes_[kTag] = 0;
    }

    alignas(8) char bytes_[16] = {};
};
static_assert(sizeof(SegmentText) == 16, "a segment text grew");

}  // namespace kelvarine

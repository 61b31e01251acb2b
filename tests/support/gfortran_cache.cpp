/*
 * Stores and looks up gfortran call results as files in one directory, one file per key. key_hash
 * turns a key into a 32-hex-digit file name. serialized writes a header line and then
 * length-prefixed fields: the key itself, the exit flag, the log, the dump count, and each dump's
 * name and bytes. deserialized reads those fields back and refuses an entry whose stored key
 * differs, whose fields are malformed or that has bytes left over. store writes a temporary file
 * made by mkstemp and renames it over the entry, find reads the whole file back, and an empty
 * directory string turns both into no-ops.
 */
#include "support/gfortran_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/test_paths.hpp"

namespace kelvarine::test {
namespace {

// The first bytes of every entry; deserialized refuses a file that does not start with them, so a
// file of any other layout reads as a miss.
constexpr std::string_view kEntryHeader = "kelvarine gfortran cache 1\n";

// Two FNV-1a walks from different offsets: 128 bits name the entry. The key
// itself decides whether an entry serves.
std::string key_hash(std::string_view key) {
    // Both words see every byte, but b starts from another seed and is also folded by its own high
    // bits after each step, so the two 64-bit halves of the name are not copies of one another.
    std::uint64_t a = 0xcbf29ce484222325ULL;
    std::uint64_t b = 0x84222325cbf29ce4ULL;
    for (const char c : key) {
        a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        b = (b ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        b ^= b >> 29;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string name;
    for (const std::uint64_t word : {a, b}) {
        // Each word gives 16 hex digits, most significant first (shift 60 down to 0), so every
        // name is exactly 32 characters long.
        for (int shift = 60; shift >= 0; shift -= 4) name += hex[(word >> shift) & 15];
    }
    return name;
}

// A field is its size in decimal, a newline, its bytes and a newline.
void put_field(std::string& out, std::string_view bytes) {
    // Example: put_field(out, "log") appends "3\nlog\n", and an empty field is "0\n\n"; take_field
    // checks the trailing newline to confirm the size.
    out += std::to_string(bytes.size());
    out += '\n';
    out.append(bytes);
    out += '\n';
}

// Takes one field from the front of `in` and advances `in` past it. On failure `in` may already be
// partly consumed, which is harmless because every caller then refuses the whole entry.
std::optional<std::string_view> take_field(std::string_view& in) {
    const std::size_t newline = in.find('\n');
    // A size line that is empty, missing its newline or longer than 20 characters is refused
    // before any digit is read.
    if (newline == std::string_view::npos || newline == 0 || newline > 20) return std::nullopt;
    std::uint64_t size = 0;
    for (const char c : in.substr(0, newline)) {
        if (c < '0' || c > '9') return std::nullopt;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    in.remove_prefix(newline + 1);
    // A field of size n needs n+1 remaining bytes, which `size >= in.size()` enforces. Example:
    // after "3\n" the rest "log\n" has 4 bytes and in[3] is '\n', so "log" is taken.
    if (size >= in.size() || in[size] != '\n') return std::nullopt;
    const std::string_view field = in.substr(0, size);
    in.remove_prefix(size + 1);
    return field;
}

// The full key is written so that find can compare it with the key asked for; two keys sharing a
// hash name then read as a miss, never as each other's call.
std::string serialized(std::string_view key, const GfortranCall& call) {
    std::string out(kEntryHeader);
    put_field(out, key);
    put_field(out, call.accepted ? "1" : "0");
    put_field(out, call.log);
    // The dump count is itself a decimal field, so the reader knows how many name/bytes pairs
    // follow.
    put_field(out, std::to_string(call.dumps.size()));
    for (const auto& [name, bytes] : call.dumps) {
        put_field(out, name);
        put_field(out, bytes);
    }
    return out;
}

// Reads the fields in the order serialized writes them; any mismatch gives nullopt, which find
// passes on as a miss.
std::optional<GfortranCall> deserialized(std::string_view in, std::string_view key) {
    if (!in.starts_with(kEntryHeader)) return std::nullopt;
    in.remove_prefix(kEntryHeader.size());
    const auto stored_key = take_field(in);
    if (!stored_key || *stored_key != key) return std::nullopt;
    const auto accepted = take_field(in);
    const auto log = take_field(in);
    const auto count = take_field(in);
    // All three fields are taken before any is checked; a missing one still refuses the entry
    // here, whatever the later takes happened to read.
    if (!accepted || !log || !count || (*accepted != "0" && *accepted != "1")) return std::nullopt;
    GfortranCall call;
    call.accepted = *accepted == "1";
    call.log = std::string(*log);
    std::size_t dumps = 0;
    // Uses the same digits-only rule as field sizes; an empty count field gives zero dumps.
    for (const char c : *count) {
        if (c < '0' || c > '9') return std::nullopt;
        dumps = dumps * 10 + static_cast<std::size_t>(c - '0');
    }
    for (std::size_t i = 0; i < dumps; ++i) {
        const auto name = take_field(in);
        const auto bytes = take_field(in);
        if (!name || !bytes) return std::nullopt;
        call.dumps.emplace_back(std::string(*name), std::string(*bytes));
    }
    // Bytes after the last dump mean the file is more than one entry, for example one with a byte
    // appended, so it is a miss.
    if (!in.empty()) return std::nullopt;
    return call;
}

}  // namespace

// An empty directory disables the cache. A failure of create_directories is only recorded in
// `error`; later stores then fail at mkstemp and finds fail to open, so both quietly do nothing.
GfortranCache::GfortranCache(std::string directory) : directory_(std::move(directory)) {
    if (directory_.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
}

// Only the hash is in the path, so distinct keys can share a path; the key comparison in
// deserialized keeps them apart.
std::string GfortranCache::entry_path(std::string_view key) const { return directory_ + "/" + key_hash(key); }

std::optional<GfortranCall> GfortranCache::find(std::string_view key) const {
    if (directory_.empty()) return std::nullopt;
    // A missing file, the usual miss, fails to open here.
    std::ifstream in(entry_path(key), std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return deserialized(bytes, key);
}

void GfortranCache::store(std::string_view key, const GfortranCall& call) const {
    if (directory_.empty()) return;
    const std::string path = entry_path(key);
    // The temporary is in the entry's own directory, so the rename below stays within one file
    // system; mkstemp replaces the six X's with a unique suffix and creates the file.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return;
    const std::string bytes = serialized(key, call);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A zero or negative return ends the loop; `done` then falls short, and the check below
        // removes the temporary.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // close runs even after a short write, so the descriptor is always released.
    const bool written = ::close(fd) == 0 && done == bytes.size();
    // Renamed whole into place, so a reader never sees half an entry.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

// A function-local static, built on the first call even when several threads call at once; the
// directory is created at that point.
const GfortranCache& shared_gfortran_cache() {
    static const GfortranCache cache(gfortran_cache_dir());
    return cache;
}

}  // namespace kelvarine::test

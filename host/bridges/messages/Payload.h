#pragma once

// The bytes a message carries after its header, written and read in order: 32- and 64-bit words
// in the machine's order (both sides are x86), raw bytes, and blobs (a 32-bit length, Absent for
// a null pointer, then the bytes). Every payload layout of the bridges is written with
// PayloadWriter and read with PayloadReader, so that both sides follow one definition; a reader
// that runs out of bytes says so instead of reading past them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The length word of a blob that stands for a null pointer.
constexpr std::uint32_t Absent = 0xFFFFFFFFu;

class PayloadWriter {
public:
    // Appends to `bytes`.
    explicit PayloadWriter(std::vector<char>& bytes) : bytes(bytes) {}

    void word32(std::uint32_t value) { raw(&value, sizeof value); }
    void word64(std::uint64_t value) { raw(&value, sizeof value); }
    void raw(const void* data, std::size_t size) {
        const char* first = static_cast<const char*>(data);
        bytes.insert(bytes.end(), first, first + size);
    }
    void blob(const void* data, std::uint32_t length) {
        word32(length);
        if (length != Absent) raw(data, length);
    }
    void absent() { word32(Absent); }

private:
    std::vector<char>& bytes;
};

class PayloadReader {
public:
    PayloadReader(const char* data, std::size_t size) : data(data), size(size) {}
    explicit PayloadReader(const std::vector<char>& bytes)
        : data(bytes.data()), size(bytes.size()) {}
    explicit PayloadReader(const std::string& bytes) : data(bytes.data()), size(bytes.size()) {}

    // Each moves past what it read; false, with nothing read, when the payload ends first.
    bool word32(std::uint32_t& value) { return raw(&value, sizeof value); }
    bool word64(std::uint64_t& value) { return raw(&value, sizeof value); }
    bool raw(void* out, std::size_t count) {
        const char* from = take(count);
        if (from != nullptr && count != 0) std::memcpy(out, from, count);
        return from != nullptr;
    }
    // A blob of Absent length gives `present` false and empty bytes.
    bool blob(std::string& bytes, bool& present) {
        std::uint32_t length = 0;
        if (!word32(length)) return false;
        present = length != Absent;
        bytes.clear();
        if (!present) return true;
        const char* from = take(length);
        if (from != nullptr) bytes.assign(from, length);
        return from != nullptr;
    }
    // The next `count` bytes in place, moved past; null when fewer remain.
    const char* take(std::size_t count) {
        if (size - offset < count) return nullptr;
        const char* from = data + offset;
        offset += count;
        return from;
    }
    std::size_t remaining() const { return size - offset; }

private:
    const char* data;
    std::size_t size;
    std::size_t offset{0};
};

// A fixed structure read from exactly its own bytes; false when they have another size.
template <class Structure> bool readWhole(const std::string& bytes, Structure& out) {
    if (bytes.size() != sizeof out) return false;
    std::memcpy(&out, bytes.data(), sizeof out);
    return true;
}

template <class Structure> std::string bytesOf(const Structure& structure) {
    return std::string(reinterpret_cast<const char*>(&structure), sizeof structure);
}

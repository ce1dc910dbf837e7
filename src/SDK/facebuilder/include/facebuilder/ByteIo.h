// Little-endian binary reading and writing for the face builder's files.
// The reader works over bytes already in memory and knows how many are left,
// so every count can be checked before anything is allocated.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace facebuilder {

class ByteReader {
public:
    ByteReader(const void* data, size_t size) : m_p(static_cast<const uint8_t*>(data)), m_size(size) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t Remaining() const { return m_size - m_pos; }
    size_t Position() const { return m_pos; }
    bool Failed() const { return m_failed; }
    // True when `count` items of `itemSize` bytes are still there (no overflow).
    bool Has(uint64_t count, uint64_t itemSize) const {
        return itemSize == 0 || count <= Remaining() / itemSize;
    }
    bool Bytes(void* out, size_t n) {
        if (m_failed || n > Remaining()) return fail();
        if (n) std::memcpy(out, m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    bool Skip(size_t n) {
        if (m_failed || n > Remaining()) return fail();
        m_pos += n;
        return true;
    }
    template <class T>
    bool Read(T& v) {
        return Bytes(&v, sizeof v);  // the files and the machine are little-endian
    }
    const uint8_t* Current() const { return m_p + m_pos; }

private:
    bool fail() {
        m_failed = true;
        return false;
    }
    const uint8_t* m_p;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

class ByteWriter {
public:
    template <class T>
    void Write(const T& v) {
        Bytes(&v, sizeof v);
    }
    void Bytes(const void* p, size_t n) { m_out.append(static_cast<const char*>(p), n); }
    // `text` cut to width - 1 characters and zero-padded to `width` bytes.
    void Field(std::string_view text, size_t width) {
        std::string f(text.substr(0, width - 1));
        f.resize(width, '\0');
        m_out += f;
    }
    const std::string& Data() const { return m_out; }
    std::string& Data() { return m_out; }

private:
    std::string m_out;
};

// Writes `bytes` to a temporary file beside `path` and renames it over; false
// when the folder is not writable.
bool WriteFileReplacing(const std::string& path, std::string_view bytes);
// Whole file; false when it does not open.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace facebuilder

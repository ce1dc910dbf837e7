// Bounded little-endian reader over a file held in memory.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tracker {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    bool i32(int32_t& v) { return raw(&v, 4); }
    // Every real value in the model files is far below kMaxMagnitude: anything
    // larger (or not a number) only drives the arithmetic into overflow.
    static constexpr double kMaxMagnitude = 1e9;
    bool f32(float& v) { return raw(&v, 4) && std::fabs(v) <= kMaxMagnitude; }
    bool f64(double& v) { return raw(&v, 8) && std::fabs(v) <= kMaxMagnitude; }
    bool atEnd() const { return m_pos == m_size; }
    size_t remaining() const { return m_size - m_pos; }

private:
    bool raw(void* out, size_t n) {
        if (m_size - m_pos < n) return false;
        // The files are little-endian, as is every machine we build for.
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace tracker

#include <new>

#include <opencv2/core.hpp>

namespace tracker {

// Runs a reader or detector step; running out of memory (or an OpenCV error
// on a degenerate input) is a failed result, never an exception to the caller.
template <typename F>
bool NoThrow(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace tracker

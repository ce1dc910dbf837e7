/*
 * Turns a caller's frame, in one of six pixel layouts, into 32-bit words with blue in the low byte
 * and alpha in the top byte, stretched to the window's client size, and hands the result to the
 * window. Window handles become ids, and a process-wide table maps each id to its target. Lookups
 * return a shared pointer, so a target stays alive while a caller works on it, even if its entry
 * is removed meanwhile. Presenting goes in a fixed order: find the target, ask its size, convert,
 * hand over, then count the frame under a lock shared by all windows.
 */
#include "ui/WindowFrame.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Handle.h"
#include "WindowTable.h"
#include "ui/WinUser.h"

namespace dova::ui {
namespace detail {

namespace {
// Bounds the sides of source frames and headless windows. It also keeps row arithmetic inside int:
// 16384 pixels of 4 bytes are 65536.
constexpr int kMaxSide = 16384;

// Repeats the top bits in the freed low bits so the full range is reached: 31 gives 248 | 7 = 255,
// 16 gives 128 | 4 = 132, and 0 stays 0. A plain shift would stop at 248.
inline std::uint32_t expand5(std::uint32_t v) {
    return (v << 3) | (v >> 2);
}
// Same idea for six bits: 63 gives 252 | 3 = 255.
inline std::uint32_t expand6(std::uint32_t v) {
    return (v << 2) | (v >> 4);
}

// Builds each pixel from single bytes, so the source may lie at any alignment. Formats without
// alpha come back fully opaque.
inline std::uint32_t readPixel(const std::uint8_t* p, PixelFormat f) {
    switch (f) {
        case PixelFormat::BGRA32:
            return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                   (std::uint32_t(p[3]) << 24);
        case PixelFormat::BGRX32:
            return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                   0xFF000000u;
        case PixelFormat::BGR24:
            return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                   0xFF000000u;
        case PixelFormat::RGB565: {
            std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
            // Pure red, 0xF800, has 31 in its top five bits and becomes 0xFFFF0000.
            return expand5(v & 31) | (expand6((v >> 5) & 63) << 8) | (expand5((v >> 11) & 31) << 16) |
                   0xFF000000u;
        }
        case PixelFormat::XRGB1555: {
            std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
            return expand5(v & 31) | (expand5((v >> 5) & 31) << 8) | (expand5((v >> 10) & 31) << 16) |
                   0xFF000000u;
        }
        case PixelFormat::ARGB4444: {
            std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
            // Multiplying by 17 repeats the four bits: 8 becomes 136 (0x88) and 15 becomes 255.
            // Alpha is taken from the pixel here, not forced to opaque.
            return ((v & 15) * 17) | (((v >> 4) & 15) * 17 << 8) | (((v >> 8) & 15) * 17 << 16) |
                   (((v >> 12) & 15) * 17 << 24);
        }
    }
    return 0;
}
}  // namespace

// The table is never deleted, so no destructor can pull it away from a thread still running at
// exit. The language makes the first construction thread-safe.
WindowTable& WindowTable::instance() {
    static WindowTable* table = new WindowTable;  // lives until exit, used from any thread
    return *table;
}

// Ids go up in steps of 4. The table shares ownership of the target from here until remove.
std::uint32_t WindowTable::add(std::shared_ptr<FrameTarget> target) {
    std::lock_guard<std::mutex> g(m_lock);
    std::uint32_t id = m_next;
    m_next += 4;
    if (m_next < 0x10000) m_next = 0x10000;  // never hand out small ids after wrapping
    m_targets[id] = std::move(target);
    return id;
}

// The lock covers just the lookup. The returned copy keeps the target alive after that, and an
// unknown id gives null.
std::shared_ptr<FrameTarget> WindowTable::find(std::uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_targets.find(id);
    return it == m_targets.end() ? nullptr : it->second;
}

// Gives up the table's share; the target lives on while another caller holds it. If this was the
// last share, its destructor runs with m_lock held and so must not call back into the table.
bool WindowTable::remove(std::uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_targets.erase(id) != 0;
}

namespace {
// X8R8G8B8 pixels are the window's words with the unused byte made opaque: whole words,
// four at a step where SSE2 is there.
void copyOpaque(const std::uint8_t* src, int n, std::uint32_t* dst) {
    // Shared by both loops: with n = 10 the SSE2 loop handles pixels 0 to 7 and the plain loop the
    // last two. Without SSE2 the plain loop does them all.
    int x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= n; x += 4) {
        // Unaligned load and store, because a row starts wherever the caller's pointer and pitch
        // put it.
        const __m128i px =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<size_t>(x) * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(px, opaque));
    }
#endif
    for (; x < n; ++x) {
        std::uint32_t v;
        std::memcpy(&v, src + static_cast<size_t>(x) * 4, 4);
        dst[x] = v | 0xFF000000u;
    }
}

// One loop per format, so the pixel decoding is chosen once per frame, not per pixel.
template <PixelFormat F>
void convertRows(const FrameDesc& d, const std::uint8_t* base, int dstW, int dstH, std::uint32_t* out) {
    // Must agree with bytesPerPixel, which convertFrame uses to check the pitch.
    constexpr int bpp = F == PixelFormat::BGRA32 || F == PixelFormat::BGRX32 ? 4
                        : F == PixelFormat::BGR24                            ? 3
                                                                             : 2;
    // A stretched frame reads the same source columns on every row: find them once, not by a
    // division per pixel.
    thread_local std::vector<int> columns;
    // Holds byte offsets, not pixel numbers: a 4-pixel BGR24 row stretched to 8 reads pixel 5 * 4
    // / 8 = 2 for x = 5, stored as 6. It is refilled for each stretched frame, since the widths or
    // format may have changed, and keeps its memory per thread.
    if (dstW != d.width) {
        columns.resize(static_cast<size_t>(dstW));
        for (int x = 0; x < dstW; ++x)
            columns[static_cast<size_t>(x)] =
                static_cast<int>(static_cast<long long>(x) * d.width / dstW) * bpp;
    }
    for (int y = 0; y < dstH; ++y) {
        // Rounds down, so sy stays below d.height: 3 rows shown on 6 are read as 0, 0, 1, 1, 2, 2.
        // The product is taken in 64 bits so it can't overflow int.
        int sy = static_cast<int>(static_cast<long long>(y) * d.height / dstH);
        // A bottom-up frame stores its last row first, so with 3 rows the top one is row 2 in
        // memory.
        int memRow = d.bottomUp ? d.height - 1 - sy : sy;
        const std::uint8_t* row = base + static_cast<size_t>(memRow) * d.pitch;
        std::uint32_t* dst = out + static_cast<size_t>(y) * dstW;
        // Only the width decides on the direct copy. A differing height is already handled by
        // repeating or skipping rows.
        if (dstW == d.width) {
            if constexpr (F == PixelFormat::BGRA32) {
                std::memcpy(dst, row, static_cast<size_t>(dstW) * 4);  // already the window's layout
            } else if constexpr (F == PixelFormat::BGRX32) {
                copyOpaque(row, dstW, dst);
            } else {
                for (int x = 0; x < dstW; ++x) dst[x] = readPixel(row + x * bpp, F);
            }
        } else {
            for (int x = 0; x < dstW; ++x) dst[x] = readPixel(row + columns[static_cast<size_t>(x)], F);
        }
    }
}
}  // namespace

// Checks everything before touching out, so a false return leaves it as it was. The caller must
// supply readable memory for all rows at the given pitch, as its length can't be checked here.
bool convertFrame(const FrameDesc& d, const void* pixels, int dstW, int dstH,
                  std::vector<std::uint32_t>& out) {
    if (!pixels || d.width <= 0 || d.height <= 0 || d.width > kMaxSide || d.height > kMaxSide) return false;
    if (dstW <= 0 || dstH <= 0) return false;
    const int bpp = bytesPerPixel(d.format);
    // A pitch may include padding but not be shorter than a row: 100 BGR24 pixels need at least
    // 300 bytes.
    if (bpp == 0 || d.pitch < d.width * bpp) return false;
    const auto* base = static_cast<const std::uint8_t*>(pixels);
    // Old contents may remain after the resize; the conversion then overwrites every word.
    out.resize(static_cast<size_t>(dstW) * dstH);
    switch (d.format) {
        case PixelFormat::BGRA32:
            convertRows<PixelFormat::BGRA32>(d, base, dstW, dstH, out.data());
            break;
        case PixelFormat::BGRX32:
            convertRows<PixelFormat::BGRX32>(d, base, dstW, dstH, out.data());
            break;
        case PixelFormat::BGR24:
            convertRows<PixelFormat::BGR24>(d, base, dstW, dstH, out.data());
            break;
        case PixelFormat::RGB565:
            convertRows<PixelFormat::RGB565>(d, base, dstW, dstH, out.data());
            break;
        case PixelFormat::XRGB1555:
            convertRows<PixelFormat::XRGB1555>(d, base, dstW, dstH, out.data());
            break;
        case PixelFormat::ARGB4444:
            convertRows<PixelFormat::ARGB4444>(d, base, dstW, dstH, out.data());
            break;
    }
    return true;
}

}  // namespace detail

// Zero marks a value outside the known formats, and convertFrame refuses the frame on it.
int bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::BGRA32:
        case PixelFormat::BGRX32:
            return 4;
        case PixelFormat::BGR24:
            return 3;
        case PixelFormat::RGB565:
        case PixelFormat::XRGB1555:
        case PixelFormat::ARGB4444:
            return 2;
    }
    return 0;
}

// Fails for an unknown window, an empty client area or a frame that convertFrame rejects; none of
// these is counted.
bool presentFrame(HWND window, const FrameDesc& desc, const void* pixels) {
    auto target = detail::WindowTable::instance().find(detail::handleId(window));
    if (!target) return false;
    int w = 0, h = 0;
    target->clientSize(w, h);
    if (w <= 0 || h <= 0) return false;
    // The window hands its previous frame back, so a steady stream of frames reuses two buffers
    // per thread instead of allocating and clearing one per frame.
    thread_local std::vector<std::uint32_t> converted;
    if (!detail::convertFrame(desc, pixels, w, h, converted)) return false;
    // The size goes along with the pixels, so the target knows which size they were converted for.
    target->acceptFrame(converted, w, h);
    std::lock_guard<std::mutex> g(detail::WindowTable::instance().frameLock);
    ++target->frames;
    return true;
}

// Refuses sizes outside 1 to kMaxSide with an empty handle. WS_EX_NOACTIVATE is the bit ShowWindow
// checks before it makes a window active.
HWND createHeadlessWindow(int width, int height) {
    if (width <= 0 || height <= 0 || width > detail::kMaxSide || height > detail::kMaxSide) return HWND{};
    // A plain top-level window that nobody needs to pump: painting it only shows frames.
    return CreateWindowExW(WS_EX_NOACTIVATE, L"DovaFrame", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                           nullptr, nullptr, nullptr, nullptr);
}

// Only windows registered in the table are passed on to DestroyWindow. The reference from find is
// dropped before that call.
bool destroyWindow(HWND window) {
    if (detail::WindowTable::instance().find(detail::handleId(window)) == nullptr) return false;
    return DestroyWindow(window) != FALSE;
}

// For an unknown window the three outputs stay untouched.
bool readWindowPixels(HWND window, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    auto target = detail::WindowTable::instance().find(detail::handleId(window));
    if (!target) return false;
    return target->readPixels(pixels, width, height);
}

// Zero means either an unknown window or one that has had no frame yet.
std::uint64_t presentedFrameCount(HWND window) {
    auto target = detail::WindowTable::instance().find(detail::handleId(window));
    if (!target) return 0;
    std::lock_guard<std::mutex> g(detail::WindowTable::instance().frameLock);
    return target->frames;
}

}  // namespace dova::ui

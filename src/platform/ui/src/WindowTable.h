// Process-wide table of every window this layer made. Handles are checked
// ids; an object stays alive while a caller holds it even if destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ui/WindowFrame.h"

namespace dova::ui::detail {

// What presentFrame/readWindowPixels need from a window.
class FrameTarget {
public:
    virtual ~FrameTarget() = default;
    // Takes a converted top-down BGRA frame at the window's client size by swapping it with the
    // frame it held, which the caller may reuse.
    virtual void acceptFrame(std::vector<std::uint32_t>& pixels, int width, int height) = 0;
    virtual void clientSize(int& width, int& height) = 0;
    virtual bool readPixels(std::vector<std::uint32_t>& pixels, int& width, int& height) = 0;
    std::uint64_t frames = 0;  // guarded by WindowTable's frame lock
};

class WindowTable {
public:
    static WindowTable& instance();

    std::uint32_t add(std::shared_ptr<FrameTarget> target);
    std::shared_ptr<FrameTarget> find(std::uint32_t id);
    bool remove(std::uint32_t id);

    std::mutex frameLock;  // serialises counters of FrameTarget

private:
    std::mutex m_lock;
    std::uint32_t m_next = 0x10000;
    std::unordered_map<std::uint32_t, std::shared_ptr<FrameTarget>> m_targets;
};

// Converts a frame in any supported format to top-down BGRA at dstW x dstH,
// nearest-neighbour when the sizes differ.
bool convertFrame(const FrameDesc& desc, const void* pixels, int dstW, int dstH,
                  std::vector<std::uint32_t>& out);

}  // namespace dova::ui::detail

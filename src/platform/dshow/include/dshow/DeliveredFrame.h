// A frame the grabber delivers is shared by reference: a listener that keeps the frame past its
// delivery (the tracking worker's ring) holds the grabber's buffer instead of copying it. Nobody
// writes a delivered buffer again until its last holder lets it go; it then goes back to the
// grabber for a later frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dova::dshow {

using FrameBytes = std::vector<std::uint8_t>;
using SharedFrame = std::shared_ptr<const FrameBytes>;

// On the thread delivering a frame (inside the sample callback): the buffer of that frame when its
// bytes start at data and hold at least size bytes; null on any other thread or for other bytes.
SharedFrame deliveredFrame(const unsigned char* data, std::size_t size);

// The same for the tracker's block average of that frame (image/BlockAverage.h) when the
// source made it while writing the frame: its averageBytes bytes, in the frame's buffer (valid
// while the buffer is held); null when none of that size came with the frame.
const unsigned char* deliveredAverage(const unsigned char* data, std::size_t size, std::size_t averageBytes);

// While it lives, frame is the one this thread delivers (the grabber sets it around its callback);
// averageBytes at averageAt in its buffer are its block average (0 bytes: none).
class DeliveringFrame {
public:
    explicit DeliveringFrame(const SharedFrame& frame, std::size_t averageAt = 0,
                             std::size_t averageBytes = 0);
    ~DeliveringFrame();
    DeliveringFrame(const DeliveringFrame&) = delete;
    DeliveringFrame& operator=(const DeliveringFrame&) = delete;

    const SharedFrame& frame() const { return m_frame; }
    std::size_t averageAt() const { return m_averageAt; }
    std::size_t averageBytes() const { return m_averageBytes; }

private:
    const SharedFrame& m_frame;
    std::size_t m_averageAt, m_averageBytes;
    const DeliveringFrame* m_outer;
};

}  // namespace dova::dshow

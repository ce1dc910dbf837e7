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

// While it lives, frame is the one this thread delivers (the grabber sets it around its callback).
class DeliveringFrame {
public:
    explicit DeliveringFrame(const SharedFrame& frame);
    ~DeliveringFrame();
    DeliveringFrame(const DeliveringFrame&) = delete;
    DeliveringFrame& operator=(const DeliveringFrame&) = delete;

private:
    const SharedFrame* m_outer;
};

}  // namespace dova::dshow

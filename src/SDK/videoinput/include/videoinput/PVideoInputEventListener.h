// Receives every frame of a PVideoInput on the capture thread: 24-bit pixels in
// the order blue, green, red, rows bottom-up. The memory is lent for the call.
#pragma once

class PVideoInputEventListener {
public:
    virtual void frameUpdated(unsigned char* data, int size, int width, int height, int bitCount) = 0;
    virtual ~PVideoInputEventListener() = default;
};

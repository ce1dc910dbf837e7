/*
 * Keeps one pointer per thread to the innermost live DeliveringFrame and answers lookups by
 * comparing raw byte addresses with that frame's buffer. The constructor puts its object in front
 * and the destructor brings back the one before, so nested objects must end in reverse order, on
 * the thread that made them.
 */
#include "dshow/DeliveredFrame.h"

namespace dova::dshow {

namespace {

// The frame inside the sample callback of this thread.
thread_local const DeliveringFrame* t_delivering = nullptr;

const DeliveringFrame* delivering(const unsigned char* data, std::size_t size) {
    const DeliveringFrame* d = t_delivering;
    if (!d || !d->frame() || !data || d->frame()->data() != data || d->frame()->size() < size) return nullptr;
    return d;
}

}  // namespace

SharedFrame deliveredFrame(const unsigned char* data, std::size_t size) {
    const DeliveringFrame* d = delivering(data, size);
    return d ? d->frame() : nullptr;
}

const unsigned char* deliveredAverage(const unsigned char* data, std::size_t size, std::size_t averageBytes) {
    const DeliveringFrame* d = delivering(data, size);
    // The average must start behind the picture's bytes and end inside the buffer. The start is
    // checked first, so the unsigned subtraction cannot wrap.
    if (!d || averageBytes == 0 || d->averageBytes() != averageBytes || d->averageAt() < size ||
        d->averageAt() > d->frame()->size() || d->frame()->size() - d->averageAt() < averageBytes)
        return nullptr;
    return d->frame()->data() + d->averageAt();
}

DeliveringFrame::DeliveringFrame(const SharedFrame& frame, std::size_t averageAt, std::size_t averageBytes)
    : m_frame(frame), m_averageAt(averageAt), m_averageBytes(averageBytes), m_outer(t_delivering) {
    t_delivering = this;
}

DeliveringFrame::~DeliveringFrame() {
    t_delivering = m_outer;
}

}  // namespace dova::dshow

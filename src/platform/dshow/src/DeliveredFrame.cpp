#include "dshow/DeliveredFrame.h"

namespace dova::dshow {

namespace {

// The frame inside the sample callback of this thread.
thread_local const SharedFrame* t_delivering = nullptr;

}  // namespace

SharedFrame deliveredFrame(const unsigned char* data, std::size_t size) {
    const SharedFrame* f = t_delivering;
    if (!f || !*f || !data || (*f)->data() != data || (*f)->size() < size) return nullptr;
    return *f;
}

DeliveringFrame::DeliveringFrame(const SharedFrame& frame) : m_outer(t_delivering) {
    t_delivering = &frame;
}

DeliveringFrame::~DeliveringFrame() {
    t_delivering = m_outer;
}

}  // namespace dova::dshow

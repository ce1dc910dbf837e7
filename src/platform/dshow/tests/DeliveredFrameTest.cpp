#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "SampleGrabber.h"
#include "dshow/DeliveredFrame.h"

using dova::dshow::deliveredAverage;
using dova::dshow::deliveredFrame;
using dova::dshow::SampleGrabber;
using dova::dshow::SharedFrame;

namespace {

// Keeps every frame it is delivered by reference, as the tracking worker's ring does.
class Keeper final : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* buffer, long length) override {
        SharedFrame f = deliveredFrame(buffer, static_cast<std::size_t>(length));
        // Not the frame for other bytes, nor on another thread.
        sharedForOtherBytes = sharedForOtherBytes || deliveredFrame(buffer + 1, 1);
        std::thread([&] { sharedOnOtherThread = sharedOnOtherThread || deliveredFrame(buffer, 1); }).join();
        kept.push_back(f);
        return S_OK;
    }
    std::vector<SharedFrame> kept;
    bool sharedForOtherBytes = false;
    bool sharedOnOtherThread = false;
};

}  // namespace

TEST(DeliveredFrames, AFrameAListenerKeepsStaysWholeAndItsBufferComesBackWhenLetGo) {
    constexpr int kWidth = 8, kHeight = 4;
    constexpr std::size_t kBytes = kWidth * kHeight * 3;
    SampleGrabber grabber;
    Keeper keeper;
    grabber.setCallback(&keeper);
    std::vector<std::uint8_t> frame;
    for (int n = 1; n <= 6; ++n) {
        if (frame.size() != kBytes) frame.assign(kBytes, 0);
        // The buffer handed back for writing is never one a listener still holds.
        for (const SharedFrame& f : keeper.kept) EXPECT_NE(f->data(), frame.data()) << "frame " << n;
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(n));
        grabber.deliver(frame, kWidth, kHeight, n);
    }
    ASSERT_EQ(keeper.kept.size(), 6u);
    for (std::size_t i = 0; i < keeper.kept.size(); ++i) {
        ASSERT_TRUE(keeper.kept[i]) << "frame " << i + 1;
        EXPECT_TRUE(std::all_of(keeper.kept[i]->begin(), keeper.kept[i]->begin() + kBytes,
                                [&](std::uint8_t v) { return v == i + 1; }))
            << "frame " << i + 1;
    }
    EXPECT_FALSE(keeper.sharedForOtherBytes);
    EXPECT_FALSE(keeper.sharedOnOtherThread);
    EXPECT_FALSE(deliveredFrame(keeper.kept.back()->data(), kBytes));  // outside the callback

    // Let go, the buffers come back for the next frames (no new one is made), and the grabber's
    // own latest frame stays readable.
    std::vector<const std::uint8_t*> released;
    for (std::size_t i = 0; i + 1 < keeper.kept.size(); ++i) released.push_back(keeper.kept[i]->data());
    keeper.kept.clear();
    if (frame.size() != kBytes) frame.assign(kBytes, 0);
    std::fill(frame.begin(), frame.end(), std::uint8_t{7});
    grabber.deliver(frame, kWidth, kHeight, 7);
    EXPECT_EQ(frame.size(), kBytes);
    EXPECT_NE(std::find(released.begin(), released.end(), frame.data()), released.end());
    std::vector<unsigned char> latest;
    unsigned long size = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(grabber.copyCurrent(latest, size, w, h));
    EXPECT_EQ(size, kBytes);
    EXPECT_TRUE(std::all_of(latest.begin(), latest.begin() + kBytes, [](unsigned char v) { return v == 7; }));
    grabber.setCallback(nullptr);
}

// A frame's block average, when its source made one, is found in the frame's buffer while the
// frame is delivered: only for the size asked, only on the delivering thread, and never when it
// would reach past the buffer or none came with the frame.
TEST(DeliveredFrames, TheBlockAverageThatCameWithAFrameIsFoundInItsBuffer) {
    constexpr int kWidth = 4, kHeight = 2;
    constexpr std::size_t kBytes = kWidth * kHeight * 3, kAverage = 6;
    struct Probe final : ISampleGrabberCB {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
        HRESULT BufferCB(double, BYTE* buffer, long length) override {
            const unsigned char* a = deliveredAverage(buffer, static_cast<std::size_t>(length), kAverage);
            found.push_back(a ? std::vector<std::uint8_t>(a, a + kAverage) : std::vector<std::uint8_t>());
            otherSize = otherSize || deliveredAverage(buffer, static_cast<std::size_t>(length), kAverage - 1);
            std::thread([&] {
                otherThread = otherThread || deliveredAverage(buffer, kBytes, kAverage);
            }).join();
            return S_OK;
        }
        std::vector<std::vector<std::uint8_t>> found;
        bool otherSize = false, otherThread = false;
    } probe;
    SampleGrabber grabber;
    grabber.setCallback(&probe);
    const std::vector<std::uint8_t> average = {1, 2, 3, 4, 5, 6};
    struct Delivery {
        std::size_t averageAt, averageBytes;
        bool found;
    } deliveries[] = {{kBytes, kAverage, true},
                      {kBytes + 8, kAverage, true},
                      {kBytes, 0, false},
                      {kBytes + 9, kAverage, false}};  // the last would reach past the buffer
    for (const Delivery& d : deliveries) {
        std::vector<std::uint8_t> frame(kBytes + 8 + kAverage, 0);
        std::copy(average.begin(), average.end(),
                  frame.begin() + static_cast<std::ptrdiff_t>(std::min(d.averageAt, kBytes + 8)));
        grabber.deliver(frame, kWidth, kHeight, 0, d.averageAt, d.averageBytes);
    }
    ASSERT_EQ(probe.found.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(probe.found[i], deliveries[i].found ? average : std::vector<std::uint8_t>()) << i;
    EXPECT_FALSE(probe.otherSize);
    EXPECT_FALSE(probe.otherThread);
    grabber.setCallback(nullptr);
}

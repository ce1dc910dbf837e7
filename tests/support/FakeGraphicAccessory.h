// Scripted movie players and image readers for overlay tests: while a FakeGraphicAccessory lives,
// every player or reader the overlay code makes (quandel::newFlashWrapper / newImageWrapper) is a
// fake that answers from its script and records the calls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "graphicaccessory/FlashWrapper.h"
#include "graphicaccessory/ImageWrapper.h"

namespace dova::test {

struct FakeMovieScript {
    int width = 64;
    int height = 48;
    int frameCount = 10;
    bool failOpen = false;    // CreateFlash / Open report failure
    bool failFrames = false;  // GetBuffer / GetFrame give no pixels
    // A slow movie: CreateFlash blocks until its wrapper's AbortOpen (then fails, recording
    // "OpenAborted"), until releaseOpens, or for this long.
    int openBlockMs = 0;
};

// Every byte of fake frame n.
uint8_t fakeFrameByte(int frame);

class FakeGraphicAccessory {
public:
    FakeGraphicAccessory();   // installs the fakes; only one may live at a time
    ~FakeGraphicAccessory();  // restores the real wrappers
    FakeGraphicAccessory(const FakeGraphicAccessory&) = delete;
    FakeGraphicAccessory& operator=(const FakeGraphicAccessory&) = delete;

    // The script for files whose path ends with suffix (longest suffix wins), else the default.
    void script(const std::string& pathSuffix, const FakeMovieScript& s);
    void setDefault(const FakeMovieScript& s);

    // Calls in order, e.g. "CreateFlash /x/a.swf 64x48", "GetBuffer 3", "SetLoop 0", "IsPlaying",
    // "DestroyFlash", "Open /x/b.gif", "GetFrame 2", "Close".
    std::vector<std::string> calls() const;
    // Frame numbers asked of players and readers, in order.
    std::vector<int> framesAsked() const;
    // Bytes of each file as it was when it was opened (a missing file fails to open).
    std::map<std::string, std::string> openedContents() const;
    // Players and readers made and not yet deleted; movies and images open.
    int liveWrappers() const;
    int openHandles() const;
    // Slow opens blocked now; lets every one blocked now or later go on and open.
    int opensBlocked() const;
    void releaseOpens();

    // Used by the fakes.
    FakeMovieScript scriptFor(const std::string& path) const;
    void record(const std::string& call, int frame = -1);
    void opened(const std::string& path, const std::string& bytes);
    void wrapperMade(int delta);
    void handleOpened(int delta);
    // Blocks a slow open as its script says; false when the wrapper's abort ended it.
    bool blockOpen(int ms, const std::function<bool()>& aborted);
    void wakeOpens();

private:
    std::condition_variable openWake_;
    int blocked_ = 0;
    bool released_ = false;
    mutable std::mutex mutex_;
    FakeMovieScript default_;
    std::map<std::string, FakeMovieScript> scripts_;
    std::vector<std::string> calls_;
    std::vector<int> frames_;
    std::map<std::string, std::string> contents_;
    int liveWrappers_ = 0;
    int openHandles_ = 0;
};

}  // namespace dova::test

// A recording fake of the main window and its manager for the record bar. Its view calls the
// registered frame callback from a thread of its own every 40 ms with numbered B,G,R frames
// (bottom row first), like the render thread; removing the callback waits for that thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecorderFixtures.h"
#include "browser/RecordBarHost.h"

// Logs the record bar's calls as text and plays the render thread for it. The logged calls go
// through note() into one mutex-guarded list, which calls() hands out as a copy, while settings
// such as recordMode or refuseBuffer are plain fields for a test to fill in. initOffScreenBuffer()
// has to come before a callback is set, because the view thread sizes its frames from the stored
// buffer width and height. That thread ends when the callback is replaced or removed, when the
// host is destroyed, or when its frame limit is reached.
class FakeRecordBarHost : public CRecordBarHost {
public:
    // Destroying a std::thread that is still joinable ends the process, so the view is joined
    // here, while the members it reads still exist.
    ~FakeRecordBarHost() override { stopView(); }

    // CDovaMainWindow
    HRESULT SwitchDisplayMode(int, BOOL) override { return 0; }
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
    CTessiLanguage* getLanguage() override { return nullptr; }

    int getRecordMode() override { return recordMode; }
    void getRecordSettings(int& mode, int& bitRate) override {
        mode = configMode;
        bitRate = configBitRate;
    }
    void setSavingPhoto(bool saving) override { note("setSavingPhoto " + std::to_string(saving)); }
    void setRecordingMode(bool recording) override { note("setRecordingMode " + std::to_string(recording)); }
    void lockDovaSynchObject() override {
        sceneLock.lock();
        // Noted after the lock is taken, and "unlock" before it is released, so the entries of two
        // threads cannot interleave within a locked stretch.
        note("lock");
    }
    void unlockDovaSynchObject() override {
        note("unlock");
        sceneLock.unlock();
    }
    int getBackBufferWidth() override { return backWidth; }
    int getBackBufferHeight() override { return backHeight; }
    int setBackBufferSize(int w, int h) override {
        note("setBackBufferSize " + std::to_string(w) + "x" + std::to_string(h));
        backWidth = w;
        backHeight = h;
        return 0;
    }
    void resizeBackBuffer(int w, int h) override {
        note("resizeBackBuffer " + std::to_string(w) + "x" + std::to_string(h));
    }
    bool hasView() override { return viewPresent; }
    bool initOffScreenBuffer(int w, int h, bool flip, int id, int format) override {
        note("initOffScreenBuffer " + std::to_string(w) + "x" + std::to_string(h) + " " +
             std::to_string(flip) + " " + std::to_string(id) + " " + std::to_string(format));
        // The hook runs before the refusal check, so it may set refuseBuffer itself. A refused
        // call leaves the stored buffer size as it was.
        if (onInitBuffer) onInitBuffer();
        if (refuseBuffer) return false;
        bufferWidth = w;
        bufferHeight = h;
        return true;
    }
    void uninitOffScreenBuffer(int id) override { note("uninitOffScreenBuffer " + std::to_string(id)); }
    void setGetOffScreenBufferCallBack(int id, FrameCallBack callback) override {
        note(std::string("setGetOffScreenBufferCallBack ") + std::to_string(id) +
             (callback ? " set" : " null"));
        // note() has released its mutex by now, so a frame in progress can still log while this
        // waits. The callback must not get here itself, since a thread cannot join itself.
        stopView();
        if (callback) startView(callback);
    }
    bool captureImage(const std::wstring& path, int w, int h) override {
        note("captureImage " + std::to_string(w) + "x" + std::to_string(h));
        // No image file is written: the log gets the size and this field the path.
        captured = path;
        return true;
    }

    std::vector<std::string> calls() {
        std::lock_guard lk(m_lock);
        return m_calls;
    }
    int framesDelivered() const { return m_frames.load(); }

    int recordMode = 2;
    int configMode = 2, configBitRate = 400;
    int backWidth = 640, backHeight = 480;
    int bufferWidth = 0, bufferHeight = 0;
    bool viewPresent = true;
    bool refuseBuffer = false;
    std::function<void()> onInitBuffer;
    std::wstring captured;
    std::recursive_mutex sceneLock;

private:
    void note(const std::string& call) {
        std::lock_guard lk(m_lock);
        m_calls.push_back(call);
    }
    void startView(FrameCallBack callback) {
        m_viewQuit = false;
        m_view = std::thread([this, callback] {
            // Bounded: at most 30 s of frames.
            for (int n = 0; n < 750 && !m_viewQuit.load(); ++n) {
                std::vector<char> frame = recorder_test::numberedFrame(bufferWidth, bufferHeight, n % 64);
                for (std::size_t i = 0; i + 2 < frame.size(); i += 3) std::swap(frame[i], frame[i + 2]);
                // The frame lives for one pass of the loop, so a callback must copy the bytes it
                // wants to keep.
                callback(reinterpret_cast<unsigned char*>(frame.data()), static_cast<LONG>(frame.size()));
                // Counted once the callback has returned; the total runs on when a new view
                // starts.
                ++m_frames;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        });
    }
    void stopView() {
        m_viewQuit = true;
        if (m_view.joinable()) m_view.join();
    }

    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::thread m_view;
    std::atomic<bool> m_viewQuit{false};
    std::atomic<int> m_frames{0};
};

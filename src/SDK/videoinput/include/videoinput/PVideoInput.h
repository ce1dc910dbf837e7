// An open video source (webcam or video file) and its frame listeners.
#pragma once

#include <atomic>
#include <cstdint>

#include <memory>
#include <mutex>
#include <vector>

#include "base/RecursiveTimedMutex.h"
#include "base/Win32Types.h"
#include "mfc/CArray.h"
#include "videoinput/PVideoInputEventListener.h"
#include "videoinput/PVideoInputInfo.h"

class CDirectShowRenderring;

class PVideoInput {
public:
    using InfoList = CArray<PVideoInputInfo*, PVideoInputInfo*>;

    // Lists the webcams (type 1) into the process-wide device list; see the
    // listing rules in the source. Returns the number of valid entries.
    static int getVideoInputInfoList(InfoList*& list, int type, char* name);
    static void releaseVideoInputInfoList();

    explicit PVideoInput(PVideoInputInfo* info);
    virtual ~PVideoInput();
    PVideoInput(const PVideoInput&) = delete;
    PVideoInput& operator=(const PVideoInput&) = delete;

    bool start(HWND window);
    bool start();
    bool stop();
    bool isRunning() { return m_running; }
    bool setResolution(int width, int height, int bitCount);
    bool saveImage(char* path);
    void onSize();
    PVideoInputInfo* getSelectedVideoInputInfo() { return m_info; }
    // Frames the source has delivered since it was made (a source that stops shows as a count
    // that no longer grows).
    std::uint64_t framesDelivered() const { return m_framesDelivered.load(); }
    HWND getRenderingHandle() { return m_window; }

    void addVideoInputEventListener(PVideoInputEventListener* listener);
    void removeVideoInputEventListener(PVideoInputEventListener* listener);
    void removeAllVideoInputEventListener();

    // The capture facade's buffer callback: hands one frame to the listeners.
    static void fireVideInputEvent(unsigned char* buffer, long size, void* cell);

private:
    using Listeners = std::vector<PVideoInputEventListener*>;
    std::shared_ptr<const Listeners> listeners();

    std::unique_ptr<PVideoInput*> m_callbackCell;
    std::atomic<std::uint64_t> m_framesDelivered{0};
    HWND m_window = nullptr;
    bool m_running = false;
    PVideoInputInfo* m_info;
    // Held by a fan-out for its whole round and by removals.
    dova::RecursiveTimedMutex m_listenerMutex;
    // Guards the published list; writers replace it, a fan-out keeps its copy.
    std::mutex m_listMutex;
    std::shared_ptr<const Listeners> m_listeners;
    std::unique_ptr<CDirectShowRenderring> m_facade;
};

// The capture-graph builder: webcams through V4L2, video files through FFmpeg.
// A "graph" here is a source, a sample grabber that hands every frame as RGB24
// bottom-up to its callback on the graph's own streaming thread, and an
// optional window the frames are shown in.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/Win32Types.h"
#include "dshow/SampleGrabber.h"

namespace dova {
class Clock;
}

namespace dova::dshow {
class SampleGrabber;
class V4l2Camera;
class FilePlayer;
}  // namespace dova::dshow

// Formats at most 2047 characters and prints "\n[Quandel_DirectShow] %s".
void ErrMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));

class CQuandel_DirectShow {
public:
    CQuandel_DirectShow();
    virtual ~CQuandel_DirectShow();
    CQuandel_DirectShow(const CQuandel_DirectShow&) = delete;
    CQuandel_DirectShow& operator=(const CQuandel_DirectShow&) = delete;

    void Release();

    static int GetDeviceCount();
    static void GetDeviceNamesToStringList(char** names, char** paths, int count);
    // Driver key of the device at devicePath, read from sysfs: "<driver>\<bus id>".
    // 0 on success; otherwise stage says which read failed (1: the device's sysfs
    // folder, 2: its driver link) and the result is the error code.
    static int GetDeviceDriverKey(const char* devicePath, char* key, int keySize, int& stage);

    int AddSrcFilterToGraph(int index);
    int AddAudioSrcFilterToGraph(int index);
    int BuildPreviewGraph2(HWND host, ISampleGrabberCB* callback);
    int StartPreview(int visible);
    int StopPreview();
    void TearDownGraph();
    unsigned long GrabFrameFromWC();
    unsigned long GetFrameFromWC(unsigned char** out);
    int GetFrameWidthFromWC() const { return m_grabbedWidth.load(); }
    int GetFrameHeightFromWC() const { return m_grabbedHeight.load(); }
    int GetFrameBitsFromWC() const { return m_grabbedBits.load(); }
    int SetFrameRateFromWC(double fps);
    int SetFrameResolutionFromWC(int width, int height, int bits);

    int BuildPlayGraph(HWND host, const char* path, ISampleGrabberCB* callback);
    int StartPlay(int visible);
    int StopPlay();
    void TearDownPlayGraph();
    unsigned long GrabFrameFromPlay();
    unsigned long GetFrameFromPlay(unsigned char** out);
    int GetFrameWidthFromPlay() const { return m_playWidth.load(); }
    int GetFrameHeightFromPlay() const { return m_playHeight.load(); }
    int GetFrameBitsFromPlay() const { return m_playBits.load(); }

    void OnSize();

    // Time source that paces video files (tests drive it); the system clock by default.
    static void setPlayClock(dova::Clock* clock);

private:
    int SelectCaptureDevice(int index, std::string& node);

    // Capture graph.
    std::string m_sourceNode;  // "/dev/videoN" of the chosen device; empty: no source
    std::unique_ptr<dova::dshow::V4l2Camera> m_camera;
    bool m_audioSource = false;
    std::unique_ptr<dova::dshow::SampleGrabber> m_grabber;
    bool m_previewRunning = false;
    int m_visible = 0;
    HWND m_host = nullptr;
    ISampleGrabberCB* m_callback = nullptr;
    std::vector<unsigned char> m_grabBuffer;  // grown when a larger frame arrives
    bool m_grabValid = false;
    std::atomic<int> m_grabbedWidth{0};
    std::atomic<int> m_grabbedHeight{0};
    std::atomic<int> m_grabbedBits{0};
    unsigned long m_grabbedSize = 0;

    // Play graph.
    std::unique_ptr<dova::dshow::FilePlayer> m_player;
    std::unique_ptr<dova::dshow::SampleGrabber> m_playGrabber;
    int m_playVisible = 0;
    HWND m_playHost = nullptr;
    std::vector<unsigned char> m_playBuffer;
    bool m_playValid = false;
    std::atomic<int> m_playWidth{0};
    std::atomic<int> m_playHeight{0};
    std::atomic<int> m_playBits{0};
    unsigned long m_playSize = 0;
};

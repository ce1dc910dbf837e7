// The capture library's one facade: picks a webcam or a video file, runs the
// process-wide capture graph with its sample grabber and answers questions
// about the last grabbed frame.
#pragma once

#include "base/Win32Types.h"

class CDirectShowRenderring {
public:
    // Called once per sample on the graph's streaming thread.
    typedef void (*BufferCallback)(unsigned char* buffer, long size, void* user);

    CDirectShowRenderring();
    ~CDirectShowRenderring();
    CDirectShowRenderring(const CDirectShowRenderring&) = delete;
    CDirectShowRenderring& operator=(const CDirectShowRenderring&) = delete;

    int SetWebcamRender(HWND window, int index);
    int SetVideoRender(HWND window, const char* path);
    int StartRender(HWND window);
    int StopRender();
    unsigned long GrabFrame();
    void GetGrabbedFrame(unsigned char** out);
    int GetGrabbedFrameWidth();
    int GetGrabbedFrameHeight();
    int GetGrabbedFrameBits();
    void GetFrameResolution(int& width, int& height, int& bits);
    int SetFrameResolution(int width, int height, int bits);
    int SetFrameRate(double fps);
    void SetCallbackFunction(BufferCallback callback, void* user);
    void OnSize();

    static int GetDeviceCount();
    static void GetDeviceNamesToStringList(char** names, char** paths, int count);
    // The device's driver key from sysfs; 0 on success, else an error code with
    // stage 1 (device unknown) or 2 (driver unreadable).
    static int GetDeviceDriverKey(const char* devicePath, char* key, int keySize, int& stage);

private:
    int StartRender();

    int m_mode = -1;
    char m_path[MAX_PATH] = {};
    HWND m_window = nullptr;
    int m_running = 0;
};

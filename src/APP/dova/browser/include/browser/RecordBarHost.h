// What the record bar asks of the main window and its manager, so that it need not know them.
// CDovaDlg implements it; tests pass a recording fake.
#pragma once

#include <string>

#include "base/Win32Types.h"
#include "controls/DovaMainWindow.h"

class CRecordBarHost : public CDovaMainWindow {
public:
    // The frame callback of an off-screen buffer: the buffer's B,G,R bytes, lent for the call.
    using FrameCallBack = void (*)(unsigned char* frame, LONG size);

    // The record mode, 1-based (from [Record] "Mode", changed by the options dialog).
    virtual int getRecordMode() = 0;
    // The configuration's [Record] "Mode" and "BitRate".
    virtual void getRecordSettings(int& mode, int& bitRate) = 0;
    // While set, the manager shows no face guidance.
    virtual void setSavingPhoto(bool saving) = 0;
    virtual void setRecordingMode(bool recording) = 0;
    // The scene-change lock.
    virtual void lockDovaSynchObject() = 0;
    virtual void unlockDovaSynchObject() = 0;

    // The manager's back buffer and view.
    virtual int getBackBufferWidth() = 0;
    virtual int getBackBufferHeight() = 0;
    virtual int setBackBufferSize(int width, int height) = 0;
    virtual void resizeBackBuffer(int width, int height) = 0;
    virtual bool hasView() = 0;
    virtual bool initOffScreenBuffer(int width, int height, bool flip, int bufferId, int format) = 0;
    virtual void uninitOffScreenBuffer(int bufferId) = 0;
    virtual void setGetOffScreenBufferCallBack(int bufferId, FrameCallBack callback) = 0;
    // Writes the view as a JPEG file at the given size.
    virtual bool captureImage(const std::wstring& path, int width, int height) = 0;
};

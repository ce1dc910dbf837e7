// What the graphics and tracking manager asks of the main window, so that it
// need not know the main window's class. CDovaDlg implements it; the manager's
// tests pass a recording fake.
//
// Threads: the flag accessors are called from the tracker's worker thread and
// must be safe there (atomics in the implementation). Everything else is called
// on the UI thread only; the manager moves its tracker-thread work there with
// postToUiThread.
#pragma once

#include <functional>
#include <string>

#include "base/Win32Types.h"

class CTessimondMainWindow {
public:
    virtual ~CTessimondMainWindow() = default;

    // Any thread: runs task later on the UI thread (in posting order).
    virtual void postToUiThread(std::function<void()> task) = 0;

    // UI thread. Runs the display-mode switch again with the mode the main window
    // holds, as a user action. Called after the manager released its scene mutex.
    virtual void reapplyDisplayMode() = 0;
    // UI thread. false: the detect-fail smileys start; true: the normal smileys come back.
    virtual void switchDetectFailSmiley(bool restoreNormal) = 0;
    // UI thread. Gives the picture button `controlId` the images of the skin file's
    // section and makes it repaint (its data updated, a mouse move posted to it).
    virtual void skinButton(UINT controlId, const std::wstring& section) = 0;
    // UI thread. The face-guidance label: text colour, then the text as the part
    // before the link, the link text, its address and the part after it.
    virtual void setGuidanceText(COLORREF colour, const std::wstring& before, const std::wstring& linkText,
                                 const std::wstring& linkAddress, const std::wstring& after) = 0;

    // Any thread. The picture state of the guidance button (0 perfect, 1 warning, 2 error).
    virtual int getTrackingStatusState() = 0;
    virtual void setTrackingStatusState(int state) = 0;
    // Any thread. Set while the detect-fail smileys are shown.
    virtual bool isDetectFailActive() = 0;
    virtual void setDetectFailActive(bool active) = 0;
    // Any thread. Set while a photo is being saved or a recording starts.
    virtual bool isSavingPhoto() = 0;
};

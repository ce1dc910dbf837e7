// The main window's user messages, timers, the virtual-camera feed, the
// update messages and the browser's snapping.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/DovaDlg.h"
#include "app/VirtualCamOffer.h"
#include "ui/UiSystem.h"
#include "app/DovaDlgTemplate.h"
#include "base/FrameDelay.h"
#include "graphics/GFXView.h"
#include "shell/Log.h"
#include "ui/ShellApi.h"
#include "shell/Utilities.h"

namespace {
// A frame is 320 x 240 pixels at 3 bytes each, so 230400 bytes. The size requested from the view
// and the size checked in onFeedFrame come from the same constants, so they change together.
constexpr int kFeedWidth = 320, kFeedHeight = 240, kFeedBufferId = 2;
constexpr int kFeedBytes = kFeedWidth * kFeedHeight * 3;

// The last whole frame of the feed's buffer. The view's render thread writes the
// buffer while the feed's timer reads it; the engine calls back right after each
// fill, on that thread, so a copy taken there is one whole rendered frame. One
// main window feeds the one virtual camera, so this store is process-wide.
struct FeedFrame {
    // Guards bytes and filled together, because a reader must not see the flag set while the copy
    // is still under way.
    std::mutex lock;
    // Allocated at full size from the start and not resized here, so copying a frame in allocates
    // nothing.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kFeedBytes);
    // False from each makeFeedBuffer until the next frame arrives; feedVirtualWebcam sends nothing
    // meanwhile.
    bool filled = false;
};
// The local static is built on first use, and the language makes that safe whichever thread
// arrives first.
FeedFrame& feedFrame() {
    static FeedFrame frame;
    return frame;
}
void onFeedFrame(unsigned char* frame, LONG size) {
    // Demanding the exact size keeps the copy inside the store; a frame of another size is dropped
    // and the previous one stays.
    if (!frame || size != kFeedBytes) return;
    FeedFrame& f = feedFrame();
    std::lock_guard<std::mutex> g(f.lock);
    std::copy(frame, frame + size, f.bytes.begin());
    f.filled = true;
}
// Makes the view's feed buffer and hooks its copy.
void makeFeedBuffer(GFXView* view) {
    {
        // Clearing the flag first stops the last picture of a former view from going out as the
        // new one's. The braces release the lock before the view is called, since onFeedFrame
        // needs the same mutex.
        FeedFrame& f = feedFrame();
        std::lock_guard<std::mutex> g(f.lock);
        f.filled = false;
    }
    // The callback is hooked only if the buffer was made. After a failure the flag stays false,
    // and feedVirtualWebcam tries again on a later tick when it finds no buffer.
    if (view->initOffScreenBuffer(kFeedWidth, kFeedHeight, true, kFeedBufferId, 1) > 0)
        view->setGetOffScreenBufferCallBack(kFeedBufferId, &onFeedFrame);
}
}  // namespace

// A message consumed here sets the result and returns TRUE; the rest reach CDialog, some of them
// with extra work before or after that call.
BOOL CDovaDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_INIT_ENGINE:
            *result = initEngine();
            return TRUE;
        case WM_APPLY_SCENE:
            *result = OnApplyScene(wParam);
            return TRUE;
        case WM_TRAY_NOTIFY:
            onTrayNotify(lParam);
            *result = 0;
            return TRUE;
        case WM_UPDATE_TABS:
            logTrace("CDovaDlg::OnUpdateTabs wParam:%d", static_cast<int>(wParam));
            updateTabs(wParam != 0);
            *result = 0;
            return TRUE;
        case WM_RELOGIN:
            relogin(true);
            *result = 0;
            return TRUE;
        case WM_END_DIALOG:
            EndDialog(IDOK);
            *result = 0;
            return TRUE;
        case WM_SNAP_BROWSER:
            snapBrowser();
            *result = 0;
            return TRUE;
        case WM_AUDT_MESSAGE:
            // lParam is taken as a pointer to a wide string, so the text must stay alive until
            // this handler returns. Null is allowed.
            onAudtMessage(wParam, reinterpret_cast<const wchar_t*>(lParam));
            *result = 0;
            return TRUE;
        case WM_RUN_TASK: {
            // One task a message, the oldest: each keeps its place among the window's messages, so
            // a task posted after some input runs after that input was handled.
            std::function<void()> task;
            {
                // The lock covers just the queue. The task runs after it is released, so a task
                // that comes back to m_taskLock does not deadlock, and a slow one does not hold up
                // other users of the queue.
                std::lock_guard<std::mutex> g(m_taskLock);
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                }
            }
            if (task) task();
            *result = 0;
            return TRUE;
        }
        case WM_SHOWWINDOW: {
            logTrace("[CDovaDlg::OnShowWindow] begin");
            // The base class handles the message before the first-show work runs. A zero wParam
            // means the window is being hidden, which must not count as the first showing.
            BOOL handled = CDialog::OnWndMsg(message, wParam, lParam, result);
            if (m_bFirstShowing && wParam) onShowWindowFirst();
            return handled;
        }
        case WM_CLOSE:
            logTrace("[Event] CDovaDlg::OnClose");
            closeDialog(true);
            *result = 0;
            return TRUE;
        case WM_DESTROY: {
            // The window handle is cleared under the task lock, and the braces release that lock
            // before onDestroy runs.
            std::lock_guard<std::mutex> g(m_taskLock);
            m_hTaskWnd = nullptr;
        }
            onDestroy();
            return CDialog::OnWndMsg(message, wParam, lParam, result);
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of a system command internally, so they are masked
            // off before the comparison.
            if ((wParam & 0xFFF0) >= IDM_ABOUTBOX && (wParam & 0xFFF0) <= 31) {
                onMenuCommand(ID_HELP_ABOUT);
                *result = 0;
                return TRUE;
            }
            break;
        case WM_MOVING: {
            BOOL handled = CDialog::OnWndMsg(message, wParam, lParam, result);
            auto* proposed = reinterpret_cast<RECT*>(lParam);
            CRect current;
            GetWindowRect(&current);
            // During WM_MOVING the window is still at its old place, so the browser follows the
            // proposed rectangle. With a snap offset of -40 and a proposed top of 200, the
            // browser's top becomes 240.
            if (proposed && !EqualRect(proposed, &current) && browserHasWindow() && m_bBrowserSnapped)
                placeBrowser(proposed->right, proposed->top - m_nSnapOffset);
            return handled;
        }
        default:
            break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CDovaDlg::OnTimer(UINT_PTR id) {
    switch (id) {
        case kTimerTooltip:
            // Makes this timer fire once; the tooltip is then created only if it has no window
            // yet.
            KillTimer(kTimerTooltip);
            alignAvatarVideoWindow();
            if (!m_toolTip.GetSafeHwnd() && m_toolTip.Create(this)) m_toolTip.AddTool(this);
            break;
        case kTimerFeed:
            feedVirtualWebcam();
            break;
        case kTimerSourceWatch:
            m_manager.checkVideoSource();
            break;
        case kTimerRecordClock:
            if (m_pRecordDlg && m_pRecordDlg->isRecording()) {
                SetDlgItemText(IDC_STATIC_RECORD_TIME,
                               recordClockText(m_dwRecordClockStart, ::GetTickCount()).c_str());
            }
            break;
        default:
            break;
    }
    CDialog::OnTimer(id);
}

std::wstring CDovaDlg::recordClockText(DWORD start, DWORD now) {
    // Unsigned subtraction stays right across the tick count's wrap (every 49.7
    // days); restarting the clock there lost the time already recorded.
    DWORD seconds = (now - start) / 1000;
    wchar_t text[32];
    // Minutes run on past 59 as there is no hour field: 125 seconds give 02:05 and 3725 seconds
    // give 62:05.
    std::swprintf(text, 32, L"%02u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
    return text;
}

void CDovaDlg::notifyLoadScene(const std::wstring& sceneFile, bool post) {
    // The path is stored before the message goes out, because OnApplyScene reads it from this
    // member when wParam is 0. If two posts are waiting, both load the path stored last. Sending
    // instead of posting returns after the scene has been handled.
    m_sSelectedSceneXmlLocation = sceneFile;
    logDebug("[CDovaDlg] notifying LoadScene ...");
    if (post)
        PostMessage(WM_APPLY_SCENE, 0, 0);
    else
        SendMessage(WM_APPLY_SCENE, 0, 0);
}

void CDovaDlg::notifyUpdateTabs(bool reload, bool post) {
    logDebug("[CDovaDlg] notifyUpdateTabs ...");
    if (post)
        PostMessage(WM_UPDATE_TABS, reload ? 1 : 0, 0);
    else
        SendMessage(WM_UPDATE_TABS, reload ? 1 : 0, 0);
}

// Runs on each feed tick. With a stream open it passes on the last whole frame, or makes the
// buffer if the view has none. With no stream it drops the buffer and listens for one to open.
void CDovaDlg::feedVirtualWebcam() {
    if (!m_bVirtualWebcamRunning) return;
    GFXView* view = m_manager.getView();
    if (m_virtualWebcam.IsStreamOpen()) {
        if (!view) return;
        unsigned char* buffer = nullptr;
        if (view->getOffScreenBuffer(buffer, kFeedBufferId) > 0) {
            // The copy of the last whole frame goes out, not the buffer being rendered into.
            FeedFrame& f = feedFrame();
            std::lock_guard<std::mutex> g(f.lock);
            // Right after the buffer is made no frame has been copied yet, so this tick sends
            // nothing.
            if (buffer && f.filled) {
                m_virtualWebcam.fillBuffer(f.bytes.data(), kFeedBytes);
                dova::framedelay::fed();
            }
            return;
        }
        // A new view (scene change) has no feed buffer yet: frames resume next tick.
        makeFeedBuffer(view);
        return;
    }
    if (view) view->uninitOffScreenBuffer(kFeedBufferId);
    m_virtualWebcam.ListenStreamOpenEvent();
}

void CDovaDlg::startVirtualWebcamFeed(bool retried) {
    if (m_bVirtualWebcamRunning) return;
    m_virtualWebcam.initialize(kVirtualCamName);
    if (m_virtualWebcam.isInitialized()) {
        if (GFXView* view = m_manager.getView()) makeFeedBuffer(view);
        m_bVirtualWebcamRunning = true;
        setMenuFeedState();
        // A tick every 100 ms caps the feed at about ten frames a second.
        SetTimer(kTimerFeed, 100, nullptr);
        return;
    }
    // The retried flag limits this to one further attempt; without it, a camera that keeps failing
    // here but starts in startVirtualWebcam would recurse again and again.
    if (!retried && startVirtualWebcam()) {
        Sleep(1000);
        startVirtualWebcamFeed(true);
    }
}

void CDovaDlg::stopVirtualWebcamFeed() {
    if (!m_bVirtualWebcamRunning) return;
    // A timer message already in the queue survives KillTimer, so the cleared flag is what makes
    // feedVirtualWebcam ignore it.
    m_bVirtualWebcamRunning = false;
    KillTimer(kTimerFeed);
    m_virtualWebcam.uninitialize();
    if (GFXView* view = m_manager.getView()) view->uninitOffScreenBuffer(kFeedBufferId);
    setMenuFeedState();
}

dova::app::VirtualCamSystem& CDovaDlg::virtualCamSystem() {
    // A system set on the dialog takes the place of the real one.
    return m_virtualCamSystem ? *m_virtualCamSystem : dova::app::realVirtualCamSystem();
}

// True means the camera initialised on this attempt. After an install offer the answer is false
// even when the offer reports ready, so the calling startVirtualWebcamFeed ends without a feed.
bool CDovaDlg::startVirtualWebcam() {
    m_virtualWebcam.initialize(kVirtualCamName);
    if (m_virtualWebcam.isInitialized()) return true;
    std::wstring question = m_language.getText(
        L"MSG_START_VIRTUALWEBCAM", L"You don't install dova Cam yet. Would you like to install it?");
    if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    // The driver's checker and install script: on Linux the v4l2loopback module (an
    // argument vector run through pkexec, never a shell line), else what the user can do.
    dova::app::VirtualCamOffer offer = dova::app::offerVirtualCam(virtualCamSystem(), kVirtualCamName,
                                                                  dova::ui::backendName() != "headless");
    // Used just for the trace below: 42 when ready, 2 when no command ran, otherwise the exit code
    // of what ran.
    const int result = offer.ready ? 42 : (offer.ran.empty() ? 2 : offer.exitCode);
    if (offer.ready)
        logTrace(
            "[CDovaDlg::startVirtualWebcam]find no Virtual Web Cam, reinstall by ZamoCapInstall.bat succeed. "
            "Ret:%d",
            result);
    else
        logTrace(
            "[CDovaDlg::startVirtualWebcam]find no Virtual Web Cam, reinstall by ZamoCapInstall.bat failed. "
            "Ret:%d",
            result);
    if (!offer.message.empty())
        AfxMessageBox(offer.message.c_str(), offer.ready ? MB_ICONINFORMATION : MB_ICONWARNING);
    return false;
}

void CDovaDlg::updateTabs(bool reload) {
    // While the big head is shown, neither the reload nor the list refresh takes place.
    if (m_bHeadObject) return;
    if (reload) {
        // Cleared before the smileys are reloaded, as in applyScene, so that no slot is left
        // pointing into a replaced collection.
        m_pDetectFail[0] = m_pDetectFail[1] = m_pDetectFail[2] = nullptr;
        m_manager.reloadSmileys();
        if (m_pBrowser) m_pBrowser->refreshItemPages();
    }
    refreshMyStuffList();
}

// Turns an update code into a log line; codes 130 and 200 also show a box, so the log line is
// written after the user has closed it.
void CDovaDlg::onAudtMessage(WPARAM code, const wchar_t* text) {
    std::string what = text ? toNarrowString(text) : std::string();
    std::string line;
    switch (code) {
        case 100:
            line = "Thread Start\r\n";
            break;
        case 110:
            line = "Thread Stop\r\n";
            break;
        case 120:
            line = "Thread Error: " + what + "\r\n";
            break;
        case 130:
            line = "Find new file: " + what + "\r\n";
            break;
        case 140:
            line = "Not fild new version files on the server\r\n";
            break;
        case 150:
            line = "User cancel download\r\n";
            break;
        case 160:
            line = "Download finished\r\n";
            break;
        case 170:
            line = "New File: << " + what + " >> downloaded.\r\n";
            break;
        case 180:
            line = "Last update not finished \r\n";
            break;
        case 200:
            line = "Update refused: " + what + "\r\n";
            break;
        default:
            line = "Unknow message type\r\n";
            break;
    }
    if (code == 130) {
        UpdateData(FALSE);
        std::wstring question = m_language.getText(
            L"MSG_ASK_DOWNLOAD_NEW_VERSION", L"Do you want to download new version of dova from server?");
        logTrace("#######%s#", toNarrowString(question).c_str());
        std::wstring caption = m_language.getText(L"MSG_TITLE_MSGBOX", L"dova - Message");
        int answer = MessageBox(question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION);
        // Tested after the box closes, because messages are still handled while it is open.
        if (m_pUpdateRecord) {
            // The cancel event is set before the answer event, so a thread woken by the answer
            // already finds the refusal.
            if (answer == IDNO) m_pUpdateRecord->m_cancelEvent.set();
            m_pUpdateRecord->m_answerEvent.set();
        }
    }
    if (code == 200) {
        // An update that is not the publisher's: the user learns that nothing was installed.
        std::wstring caption = m_language.getText(L"MSG_TITLE_MSGBOX", L"dova - Message");
        MessageBox(text ? text : L"", caption.c_str(), MB_OK | MB_ICONWARNING);
    }
    logDebug("[onAudtMessage] %s", line.c_str());
}

void CDovaDlg::snapBrowser() {
    if (!browserHasWindow()) return;
    CRect main, b;
    GetWindowRect(&main);
    m_pBrowser->GetWindowRect(&b);
    int dx = std::abs(static_cast<int>(b.left - main.right));
    int dy = std::abs(static_cast<int>(b.top - main.top));
    // Edges already touch, so nothing moves. The browser comes loose once the tops are 90 or more
    // pixels apart; below that, flag and offset stay as they are.
    if (dx == 0) {
        if (dy >= 90) m_bBrowserSnapped = false;
        return;
    }
    // Within 60 pixels sideways and under 90 in height the browser is pulled to the right edge.
    // Tops less than 30 apart are aligned, otherwise the difference is kept. Main right 800 and
    // top 100 with browser left 840 and top 150 give offset -50 and place it at 800, 150.
    if (dx <= 60 && dy < 90) {
        int top = b.top;
        if (dy < 30) {
            top = main.top;
            m_nSnapOffset = 0;
        } else {
            m_nSnapOffset = main.top - b.top;
        }
        placeBrowser(main.right, top);
        m_bBrowserSnapped = true;
        return;
    }
    m_bBrowserSnapped = false;
}

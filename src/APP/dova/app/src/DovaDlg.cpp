// The main window: template, construction, start-up, login and engine start.
#include "app/DovaDlg.h"

#include <unistd.h>

#include <cstdio>

#include "app/DovaDlgTemplate.h"
#include "dsound/dsound.h"
#include "netbroker/NetBroker.h"
#include "online/TessiDownloadProgressDlg.h"
#include "online/TessiHtmlCtrl.h"
#include "online/TessiLoginDlgNewEng.h"
#include "shell/DovaApp.h"
#include "shell/InstanceChecker.h"
#include "shell/Log.h"
#include "shell/Utilities.h"
#include "ui/ShellApi.h"
#include "ui/ProgramEnd.h"

namespace {
constexpr const wchar_t* kDefaultScene = L"Scenes\\Default\\Scene_Cameleon\\Scene.xml";
}  // namespace

namespace {
// The main window a signal asks to close (the newest one made), under its lock.
std::mutex g_liveLock;
// Set by the constructor and cleared by the destructor only if it still names that window, so
// destroying an older window leaves a newer one registered.
CDovaDlg* g_live = nullptr;
}  // namespace

// True means that the work was queued, not that it is done; false means that there is no main
// window. The lock is held while posting, so the window cannot get past unregistering itself in
// its destructor meanwhile. m_taskLock is taken inside g_liveLock here, so the two must not be
// nested the other way round elsewhere.
bool CDovaDlg::endOnSignal(int sig) {
    std::lock_guard<std::mutex> g(g_liveLock);
    if (!g_live) return false;
    CDovaDlg* self = g_live;
    self->postToUiThread([self, sig] {
        logDebug("[CDovaDlg] signal %d: saving the settings and closing", sig);
        self->m_config.save();
        // Whatever box, dialog or menu is open answers its safe answer: the end goes on.
        dova::ui::endModalLoops();
        // Non-null only while runLoginDialog is inside DoModal. IDCANCEL makes that call return
        // false, and onShowWindowFirst then ends the main window's start-up.
        if (self->m_pLoginDlg) self->m_pLoginDlg->EndDialog(IDCANCEL);
        if (!self->m_bClosing) self->closeDialog(false);
    });
    return true;
}

// Saves directly on the calling thread, where endOnSignal queues its save for the window's thread.
// The lock stays held during the save, so the destructor waits at its unregistering step until the
// settings are written. Returns false when there is no window whose settings could be saved.
bool CDovaDlg::saveSettingsAtEnd() {
    std::lock_guard<std::mutex> g(g_liveLock);
    if (!g_live) return false;
    g_live->m_config.save();
    return true;
}

// Prepares what needs no window: registration for signals, the language file, the paths and the
// two panel objects. The panels get their windows in OnInitDialog, and a task posted before then
// waits in m_tasks.
CDovaDlg::CDovaDlg(CWnd* parent) : CDialog(&dovaDlgTemplate(), parent) {
    // m_config has loaded itself.
    {
        std::lock_guard<std::mutex> g(g_liveLock);
        g_live = this;
    }
    // The constructor only loads the language file; the window is texted in OnInitDialog.
    updateLanguageFromConfig(false);
    m_sSelectedSceneXmlLocation = kDefaultScene;

    char cwd[260] = {};
    // When getcwd fails, for example because the directory does not fit in 260 bytes with its
    // terminator, the root path becomes an empty string instead of whatever the buffer holds.
    if (!getcwd(cwd, sizeof(cwd))) cwd[0] = 0;
    logDebug("[CDovaDlg::CDovaDlg] Cur dir: %s", cwd);
    setGraphicPath(m_paths.szRootPath, cwd);
    setGraphicPath(m_paths.szAvatarsPath, "Avatars");
    setGraphicPath(m_paths.szScenesPath, "Scenes");
    setGraphicPath(m_paths.szSmileysPath, "Smileys");
    setGraphicPath(m_paths.szMyFacesPath, "KVA\\MyFaces");

    m_nLastLoginStatus = -2;
    m_manager.setTrackingDump(m_config.m_option.m_nRecordTracking == 1, false);
    m_pSmileyPanel = std::make_unique<CStandardSmileyPanel>();
    m_pDisplayModePanel = std::make_unique<CDisplayModePanel>();
    m_nAlignNext = 32;
    m_nAlignLast = 5;
}

// Takes things down from the users to what they use: the script's thread first, then the panels
// and the browser, then the worker threads, and the manager last. Moving the manager's end further
// up would leave the others running against an engine that is gone.
CDovaDlg::~CDovaDlg() {
    // The script's thread asks this window until it ends (a "shown" wait does so every 100 ms).
    m_runScript.reset();
    {
        std::lock_guard<std::mutex> g(g_liveLock);
        if (g_live == this) g_live = nullptr;
    }
    // OnInitDialog creates the panels' windows, so a main window that never got that far has panel
    // objects without a handle. Where there is a window, it is destroyed before the object behind
    // it is freed.
    if (m_pDisplayModePanel && m_pDisplayModePanel->GetSafeHwnd()) m_pDisplayModePanel->DestroyWindow();
    m_pDisplayModePanel.reset();
    if (m_pSmileyPanel && m_pSmileyPanel->GetSafeHwnd()) m_pSmileyPanel->DestroyWindow();
    m_pSmileyPanel.reset();
    // The browser's pages list the manager's smileys: it goes before the manager ends.
    m_pBrowser.reset();
    // Threads the window owns are joined here at the latest; the update record's
    // events let a download thread that waits for an answer end.
    // The update thread waits for the engine or for closing: a window ended
    // without closeDialog would otherwise never see it finish.
    m_bClosing = true;
    if (m_pUpdateRecord) {
        m_pUpdateRecord->m_cancelEvent.set();
        m_pUpdateRecord->m_answerEvent.set();
    }
    // Joining comes after the flag and events above, or a thread waiting for them would block this
    // destructor for good. joinable() is false for a thread that was never started or was already
    // joined, where join() would throw.
    if (m_updatePackagesThread.joinable()) m_updatePackagesThread.join();
    if (m_endDialogThread.joinable()) m_endDialogThread.join();
    m_manager.uninitialize();
    m_bEngineReady = false;
    // This window's end is over: a window made after it asks its questions again.
    dova::ui::endModalLoops(false);
}

void CDovaDlg::startRunScript(std::vector<dova::app::RunStep> steps) {
    // Resetting first stops and joins the old script before the new one is constructed. With the
    // assignment alone, the new object would be built while the old script was still running.
    m_runScript.reset();
    m_runScript = std::make_unique<dova::app::RunScript>(this, std::move(steps));
    m_runScript->start();
}

// The reference to an array makes sizeof give 260 rather than the size of a pointer. Text of up to
// 259 bytes fits with its terminator; 300 bytes are logged as an error and cut to the first 259.
void CDovaDlg::setGraphicPath(char (&to)[260], const std::string& from) {
    if (from.size() >= sizeof(to))
        logError("[CDovaDlg] path [%s] is cut to %zu bytes", from.c_str(), sizeof(to) - 1);
    std::snprintf(to, sizeof(to), "%s", from.c_str());
}

std::wstring CDovaDlg::getRootPath() {
    return toWideString(m_paths.szRootPath);
}

// Made on the first call and kept by the window. Callers get a borrowed pointer that they must not
// delete or use after the window is gone.
CPageCacheUtil* CDovaDlg::getPageCacheUtil() {
    if (!m_pageCache) m_pageCache = std::make_unique<CPageCacheUtil>();
    return m_pageCache.get();
}

std::wstring CDovaDlg::getSceneFilePath(PScene* scene) {
    return toWideString(CTessimondManager::getSceneFilePath(scene).GetString());
}

// Posted, so the caller returns before the message is handled. A repeated request does no harm,
// since initEngine returns early once the engine is ready.
void CDovaDlg::requestEngineStart() {
    PostMessage(WM_INIT_ENGINE, 0, 0);
}

void CDovaDlg::postToUiThread(std::function<void()> task) {
    // Called from any thread: the window's handle is read under the task lock, never from the
    // window object that its own thread clears as it is destroyed.
    std::lock_guard<std::mutex> g(m_taskLock);
    // The task is queued before its message is posted, so the message finds it there. Without a
    // window handle it just stays in the queue, and OnInitDialog posts the missing message.
    m_tasks.push_back(std::move(task));
    if (m_hTaskWnd) ::PostMessageW(m_hTaskWnd, WM_RUN_TASK, 0, 0);
}

// The joined text is remembered even when the label has no window yet; only the display is
// skipped. The address is not part of it: "See ", "help" and " first" are kept as "See help
// first".
void CDovaDlg::setGuidanceText(COLORREF colour, const std::wstring& before, const std::wstring& linkText,
                               const std::wstring& address, const std::wstring& after) {
    m_sGuidanceText = before + linkText + after;
    if (!m_guidanceLabel.GetSafeHwnd()) return;
    m_guidanceLabel.SetTextColor(colour);
    m_guidanceLabel.SetLinkText(before.c_str(), linkText.c_str(), address.c_str(), after.c_str(), FALSE);
}

BOOL CDovaDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    {
        std::lock_guard<std::mutex> g(m_taskLock);
        // Storing the handle and counting the queue under one lock gives each task one message. A
        // task queued earlier is counted here, and a later one sees the handle and posts for
        // itself: three waiting tasks bring three messages.
        m_hTaskWnd = GetSafeHwnd();
        // A message for each task posted before the window was there.
        for (size_t i = 0; i < m_tasks.size(); ++i) ::PostMessageW(m_hTaskWnd, WM_RUN_TASK, 0, 0);
    }
    ModifyStyle(WS_MAXIMIZEBOX, 0);
    if (CMenu* sys = GetSystemMenu(FALSE)) {
        const wchar_t* about = L"&About dova...";
        sys->AppendMenu(MF_SEPARATOR);
        sys->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
    // Controls of the template bound to their members.
    const std::pair<CWnd*, int> bindings[] = {
        {&m_btnTime, IDC_BTN_TIME},
        {&m_comboEffect, IDC_COMBO_EFFECT},
        {&m_btnSpeakerOff, IDC_BTN_SPEAKER_OFF},
        {&m_btnSpeaker, IDC_BTN_SPEAKER},
        {&m_btnRecordPlay, IDC_BTN_RECORD_PLAY},
        {&m_btnRecordStop, IDC_BTN_RECORD_STOP},
        {&m_btnRecordStart, IDC_BTN_RECORD_START},
        {&m_btnView, IDC_BTN_VIEW},
        {&m_btnBrowser, IDC_BTN_BROWSER},
        {&m_btnCalibrate, IDC_BTN_CALIBRATE},
        {&m_btnPhoto, IDC_BTN_PHOTO},
        {&m_btnVideo, IDC_BTN_VIDEO},
        {&m_ctrlStcAvatar, IDC_STATIC_AVATAR},
        {&m_ctrlStcVideo, IDC_STATIC_VIDEO},
        {&m_btnBigHead, IDC_BTN_BIGHEAD},
        {&m_btnSmiley, IDC_BTN_SMILEY},
        {&m_btnGuidance, IDC_BTN_GUIDANCE},
        {&m_guidanceLabel, IDC_STATIC_GUIDANCE},
    };
    // Everything below that treats these members as windows, such as the style changes, skins,
    // tooltips and size queries, depends on this binding and must stay after it.
    for (auto& [wnd, id] : bindings) wnd->SubclassDlgItem(id, this);

    m_menu = std::make_unique<CMenu>();
    // Attach hands the menu handle to the CMenu object. It is a member because the menu bar has to
    // stay valid after this method returns.
    m_menu->Attach(createMainMenu());
    SetMenu(m_menu.get());

    // Only an instance that finds no existing mapping registers its window as the first; a later
    // one leaves the earlier registration alone.
    if (CInstanceChecker* checker = &theInstanceChecker(); !checker->openExistingMapping())
        checker->registerFirstInstance(m_hWnd);

    std::string appId = toNarrowString(m_config.getInfoSection()->getAppID());
    auto* app = dynamic_cast<CDovaApp*>(AfxGetApp());
    std::wstring version = app ? app->getVersion() : L"2.2.6";
    std::wstring build = app ? app->getBuild() : L"build 0036";
    // The longer log line appears when the application reports a version other than 2.2.6,
    // ignoring case. A different build number alone still gives the short line.
    if (CString(version.c_str()).CompareNoCase(L"2.2.6") == 0)
        logDebug("Starting dova App_ID[%s] version [%s - %s] ...", appId.c_str(), "2.2.6", "build 0036");
    else
        logDebug("Starting dova App_ID[%s] version [%s - %s] .version2 [%s - %s]..", appId.c_str(), "2.2.6",
                 "build 0036", toNarrowString(version).c_str(), toNarrowString(build).c_str());

    // Server name, port, transport security and download limit are all handed over before the
    // background connection starts, since it runs alongside the rest of this method.
    m_protocolManager.setServerName(m_config.getInfoSection()->getServerAddress());
    m_protocolManager.setServerPort(m_config.getInfoSection()->m_nPort);
    m_protocolManager.setTransportSecurity(m_config.getInfoSection()->getCaFile(),
                                           m_config.getInfoSection()->isPlainTcp());
    m_protocolManager.setDownloadLimit(m_config.getInfoSection()->getDownloadLimitBytes());
    // Connecting (and the TLS handshake) must not hold the windows back: the login window
    // shows at once and waits for the outcome.
    m_protocolManager.initializeInBackground();

    logDebug("Creating DownloadProgressDlg ...");
    if (!m_pDownloadDlg) {
        m_pDownloadDlg = std::make_unique<CTessiDownloadProgressDlg>(this);
        m_pDownloadDlg->create();
    }
    logDebug("Modifying Menu ...");
    removeStartMenuEntries();
    logDebug("Modifying Style ...");
    // With WS_CLIPCHILDREN these statics leave out the area of their child windows when they
    // paint, so they do not draw over a picture shown in a child.
    m_ctrlStcAvatar.ModifyStyle(0, WS_CLIPCHILDREN);
    m_ctrlStcVideo.ModifyStyle(0, WS_CLIPCHILDREN);
    logDebug("Loading Language ...");
    loadLanguage();
    initSoundManager();
    m_nRecordMode = m_config.m_record.getMode();

    // The panels get their names with the other texts (loadLanguage below).
    m_pSmileyPanel->Create(this);
    m_pSmileyPanel->setMainDlg(this);
    m_pDisplayModePanel->Create(this);
    m_pDisplayModePanel->Init(this);

    struct Skin {
        UINT id;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* text;
    };
    // A row ties a button to its skin section and to the language key and English text of its
    // tooltip. A null key means no tooltip. A new row also needs a case in button().
    static const Skin skins[] = {
        {IDC_BTN_VIDEO, L"DovaDlg_Video_Start", L"IDC_IDC_START_VIDEO_TOOLTIP",
         L"Open the video, let users to select webcam"},
        {IDC_BTN_PHOTO, L"DovaDlg_Taking_Photo", L"MSG_IDC_TAKE_PHOTO_TOOLTIP", L"Take a photo"},
        {IDC_BTN_CALIBRATE, L"DovaDlg_Getting_Calibration", L"MSG_IDC_CALIBRATE_TOOLTIP", L"Focus"},
        {IDC_BTN_BIGHEAD, L"DovaDlg_BigHead", L"MSG_IDC_BIG_HEAD_TOOLTIP",
         L"Pattern have big head, full scene and real person AND Accessory"},
        {IDC_BTN_SMILEY, L"DovaDlg_Smiley", L"MSG_IDC_SMILEY_LIST_TOOLTIP",
         L"Expression have 5 default expressions"},
        {IDC_BTN_VIEW, L"DovaDlg_Small_Window", L"MSG_IDC_SMALL_WINDOWS_TOOLTIP",
         L"Change the window that display the image"},
        {IDC_BTN_BROWSER, L"DovaDlg_Going_MyDova", L"MSG_IDC_GRAPHIC_BROWSE_TOOLTIP",
         L"Dova treasury, open the browser in the right"},
        {IDC_BTN_RECORD_START, L"DovaDlg_Record_Start", L"IDC_STATIC_RECORD", L"Record video"},
        {IDC_BTN_RECORD_STOP, L"DovaDlg_Record_Stop", L"IDC_STATIC_STOPRECORD", L"Stop Record"},
        {IDC_BTN_RECORD_PLAY, L"DovaDlg_Record_Play", L"IDC_STATIC_VIEW", L"View a recorded file"},
        {IDC_BTN_SPEAKER, L"DovaDlg_speaker", nullptr, nullptr},
        {IDC_BTN_SPEAKER_OFF, L"DovaDlg_speaker_off", nullptr, nullptr},
        {IDC_BTN_GUIDANCE, L"DovaDlg_Error", nullptr, nullptr},
    };
    // Must not be called for a row whose key is null; both loops below see to that, one by naming
    // the video button and the other by testing the key.
    auto tooltip = [this](const Skin& s) {
        button(s.id).SetToolTip(m_language.getText(s.key, s.text).c_str(), 0xBFFFFF, 0, 340);
    };
    for (const Skin& s : skins) {
        if (s.id == IDC_BTN_GUIDANCE) m_btnTime.ShowWindow(SW_HIDE);
        skinButton(s.id, s.section);
        if (s.id == IDC_BTN_VIDEO) tooltip(s);
    }

    // The old font is released first because a CFont must be empty before a new one is created in
    // it. CreatePointFont counts in tenths of a point, so 72 is 7.2 points.
    m_guidanceFont.DeleteObject();
    m_guidanceFont.CreatePointFont(72, L"Arial");
    m_guidanceLabel.SetFont(static_cast<HFONT>(m_guidanceFont.GetSafeHandle()));
    // A COLORREF holds blue, green and red from high byte to low, so 0x0000FF is red, not blue.
    m_guidanceLabel.SetTextColor(0x0000FF);
    m_guidanceLabel.SetLinkText(
        L" You must have a webcam to use this application. Please, plug in your webcam to continue.", L"",
        L"", L"", FALSE);
    // The video button got its tooltip in the loop above. Of the thirteen rows three have no key,
    // so nine tooltips are set here.
    for (const Skin& s : skins)
        if (s.key && s.id != IDC_BTN_VIDEO) tooltip(s);
    m_nTrackingStatusState = 2;
    UpdateData(TRUE);

    CRect rc;
    m_ctrlStcVideo.GetWindowRect(&rc);
    m_WidthOfVideoWindow = rc.Width();
    m_HeightOfVideoWindow = rc.Height();
    m_ctrlStcAvatar.GetWindowRect(&rc);
    m_WidthOfAvatarWindow = rc.Width();
    m_HeightOfAvatarWindow = rc.Height();

    logDebug("Loading Language ...");
    loadLanguage();

    layoutRecordButtons();
    SetTimer(kTimerRecordClock, 300, nullptr);
    m_dwRecordClockStart = ::GetTickCount();
    SetDlgItemText(IDC_STATIC_RECORD_TIME, L"00:00");

    // The effect box and the speaker buttons exist but are never shown.
    CRect speaker;
    // MoveWindow places a child in its parent's client coordinates, while GetWindowRect answers in
    // screen coordinates; hence the conversion. The speaker-off button ends up exactly over the
    // speaker button.
    m_btnSpeaker.GetWindowRect(&speaker);
    ScreenToClient(&speaker);
    m_btnSpeakerOff.MoveWindow(&speaker);
    m_btnSpeakerOff.ShowWindow(SW_HIDE);
    m_comboEffect.EnableWindow(FALSE);
    m_comboEffect.ShowWindow(SW_HIDE);
    m_btnSpeaker.EnableWindow(FALSE);
    m_btnSpeaker.ShowWindow(SW_HIDE);

    // Kept in client coordinates, as a child window is placed. m_rcRestore below stays in screen
    // coordinates, as a top-level window is placed.
    m_ctrlStcAvatar.GetWindowRect(&m_rcInitialAvatar);
    ScreenToClient(&m_rcInitialAvatar);
    GetWindowRect(&m_rcRestore);
    m_bBrowserBusy = false;

    std::wstring address = m_config.getInfoSection()->getUrlGate();
    // A return of 0 counts as success. Any other value only leaves the flag false, and the
    // start-up goes on.
    m_bEventTallyReady = m_eventTally.initialize((address + L"/Dova/user_tracking.jsp").c_str(), 15000) == 0;

    m_manager.setMainWindow(this);
    m_pDetectFail[0] = m_pDetectFail[1] = m_pDetectFail[2] = nullptr;
    m_bDetectFailActive = false;
    m_bSavingPhoto = false;

    startVirtualWebcam();
    return TRUE;
}

// Has to return a reference, so an id without a case yields m_btnTime instead of an error. A
// button missing here would have its skin and tooltip put on the time button.
CPictureButton& CDovaDlg::button(UINT id) {
    switch (id) {
        case IDC_BTN_VIDEO:
            return m_btnVideo;
        case IDC_BTN_PHOTO:
            return m_btnPhoto;
        case IDC_BTN_CALIBRATE:
            return m_btnCalibrate;
        case IDC_BTN_SMILEY:
            return m_btnSmiley;
        case IDC_BTN_VIEW:
            return m_btnView;
        case IDC_BTN_BROWSER:
            return m_btnBrowser;
        case IDC_BTN_RECORD_START:
            return m_btnRecordStart;
        case IDC_BTN_RECORD_STOP:
            return m_btnRecordStop;
        case IDC_BTN_RECORD_PLAY:
            return m_btnRecordPlay;
        case IDC_BTN_BIGHEAD:
            return m_btnBigHead;
        case IDC_BTN_GUIDANCE:
            return m_btnGuidance;
        case IDC_BTN_SPEAKER:
            return m_btnSpeaker;
        case IDC_BTN_SPEAKER_OFF:
            return m_btnSpeakerOff;
        default:
            return m_btnTime;
    }
}

bool CDovaDlg::runLoginDialog(bool startUp) {
    CTessiLoginDlgNewEng login(this);
    login.setStartUp(startUp);
    m_bLoginRunning = true;
    // Points to a local object, so it is valid only during DoModal and is cleared before login
    // goes out of scope. The task posted by endOnSignal uses it to end the dialog from inside its
    // modal loop.
    m_pLoginDlg = &login;
    INT_PTR result = login.DoModal();
    // Only the login at start-up decides whether the session counts as offline; a later login
    // leaves the flag as it was.
    if (startUp) m_bStartedOffline = login.isOffline();
    m_pLoginDlg = nullptr;
    m_bLoginRunning = false;
    return result == IDOK;
}

// Stores the window's screen rectangle for one later restoreWindow. Calling it again before that
// replaces the stored place with the current one.
void CDovaDlg::rememberWindow() {
    GetWindowRect(&m_rcRemembered);
    m_bRemembered = true;
    logDebug("[CDovaDlg::rememberWindow] top:%d, left:%d, bottom:%d, right:%d", (int)m_rcRemembered.top,
             (int)m_rcRemembered.left, (int)m_rcRemembered.bottom, (int)m_rcRemembered.right);
}

// Uses up the place stored by rememberWindow: left 100, top 50, right 740, bottom 530 brings the
// window back at 100, 50 with a size of 640 by 480. A further call finds the flag cleared and just
// raises and shows the window where it is.
void CDovaDlg::restoreWindow() {
    if (!m_bRemembered) {
        BringWindowToTop();
        ShowWindow(SW_SHOW);
        logDebug("[CDovaDlg::restoreWindow] show window");
        return;
    }
    ::SetWindowPos(m_hWnd, HWND_TOP, m_rcRemembered.left, m_rcRemembered.top, m_rcRemembered.Width(),
                   m_rcRemembered.Height(), SWP_SHOWWINDOW);
    logDebug("[CDovaDlg::restoreWindow] top:%d, left:%d, bottom:%d, right:%d", (int)m_rcRemembered.top,
             (int)m_rcRemembered.left, (int)m_rcRemembered.bottom, (int)m_rcRemembered.right);
    m_bRemembered = false;
}

// Does nothing unless a place is remembered, because the window's size is given up here and only
// restoreWindow can bring it back. The flag stays set for that reason.
void CDovaDlg::parkWindow(int x, int y) {
    if (!m_bRemembered) return;
    ::SetWindowPos(m_hWnd, HWND_TOP, x, y, 0, 0, SWP_SHOWWINDOW);
}

void CDovaDlg::onShowWindowFirst() {
    logTrace("[CDovaDlg::OnShowWindow] first time");
    rememberWindow();
    // Cleared before the login runs, because its modal loop dispatches messages: a show message
    // handled there already finds the flag down.
    m_bFirstShowing = false;
    logTrace("[CDovaDlg::OnShowWindow] login");
    // The tracker's models are read while the user logs in, off the engine start's path.
    m_manager.preloadTracker();
    // A failed or cancelled login ends the dialog here, so no banner, catalogue thread, browser or
    // tray icon is started.
    if (!runLoginDialog(true)) {
        logTrace("[CDovaDlg::OnShowWindow] login false");
        ShowWindow(SW_HIDE);
        EndDialog(IDCANCEL);
        return;
    }
    logTrace("[CDovaDlg::OnShowWindow] login success");
    // An unencrypted or refused content server connection is news the user must see.
    if (const std::wstring notice = m_protocolManager.securityNotice(); !notice.empty())
        setGuidanceText(0x0000FF, notice, L"", L"", L"");
    restoreWindow();
    m_pBanner = std::make_unique<CTessiHtmlCtrl>(this);
    if (m_pBanner->CreateOverControl(IDC_BANNER, this)) showBanner();
    // Offline (no server, or a login it never answered) nothing is synced, so no download can fail.
    if (m_protocolManager.isConnected() && !m_bStartedOffline)
        createThreadUpdatePackages();
    else
        logTrace("[CDovaDlg::OnShowWindow] working offline: the catalogue is not synced");
    updateApplication();
    showGraphicBrowser();
    logTrace("[CDovaDlg::OnShowWindow] SetTimer(ID_TIMER_UPDATE");
    SetTimer(kTimerTooltip, 1, nullptr);
    NOTIFYICONDATAW tray{};
    tray.cbSize = 152;
    tray.hWnd = m_hWnd;
    tray.uID = 0;
    tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray.uCallbackMessage = WM_TRAY_NOTIFY;
    tray.hIcon = nullptr;  // no icon resource here: the tray draws the program's badge
    // The structure was zeroed when it was declared, so the tip stays terminated whatever the copy
    // limit leaves unwritten.
    wcsncpy(tray.szTip, L"dova", 63);
    // Headless there is no tray; the icon is still recorded so its callback stays reachable.
    Shell_NotifyIconW(NIM_ADD, &tray);
    m_bTrayIcon = true;
}

// Runs its steps in a fixed order: the local catalogue is checked and the calibration message set
// before the manager starts, and the scene and webcam are loaded into the running manager. Returns
// 0 whether it did the work or found the engine ready.
LRESULT CDovaDlg::initEngine() {
    if (m_bEngineReady) {
        logDebug("[CDovaDlg] Inited Engine already\n");
        return 0;
    }
    logDebug("[CDovaDlg] Checking PCatalog ...\n");
    checkLocalCatalog();
    logDebug("[CDovaDlg] Initing Engine ...");
    m_manager.setCalibrationMessage(m_config.getUserProfileSection()->getCaliMessage());
    m_manager.initialize();
    logDebug("[CDovaDlg] Loading Scense ...");
    applyScene(L"", true);
    logDebug("[CDovaDlg] Loading Webcam ...");
    loadWebcam();
    // The timer needs a window to report to; the check lets the engine start without one.
    if (GetSafeHwnd()) SetTimer(kTimerSourceWatch, 1000, nullptr);
    logDebug("[CDovaDlg] Inited Engine\n");
    // Set last, so whoever waits for the flag does not go on before the scene and webcam have been
    // tried. A webcam that could not be selected does not hold it back.
    m_bEngineReady = true;
    return 0;
}

// The configured name is a request, and the manager may settle on another source. When selection
// fails or gives no source information, the method returns quietly and the configured name stays
// as it was.
void CDovaDlg::loadWebcam() {
    std::wstring name = m_config.getVideoSection()->getInputWebcam();
    logTrace("[CDovaDlg::loadWebcam]%s", toNarrowString(name).c_str());
    if (!m_manager.selectVideoInput(name, m_ctrlStcVideo.GetSafeHwnd())) return;
    m_manager.setTrackingListeners(true, m_manager.getTracker());
    PVideoInput* input = m_manager.getVideoInput();
    PVideoInputInfo* info = input ? input->getSelectedVideoInputInfo() : nullptr;
    if (!info) return;
    std::wstring selected = toWideString(info->getLocation());
    // Kept in memory only: written with the next save that writes the section.
    if (selected != name) {
        CTessiConfigVideo* video = m_config.getVideoSection();
        // The changed flag is saved and put back around the setter. If it was false, the
        // substitute source alone does not cause a write; if it was true, an earlier pending
        // change still gets saved.
        bool changed = video->isChanged();
        video->setInputWebcam(selected);
        video->setChanged(changed);
    }
}

// Needs the window's handle, so it runs from OnInitDialog and not from the constructor. Failure is
// logged and not reported to the caller, so the program starts without sound.
void CDovaDlg::initSoundManager() {
    logDebug("Initing SoundManager ...");
    if (m_manager.createSoundManager(m_hWnd)) {
        logDebug("Inited SoundManager ...");
        return;
    }
    const std::string driver = dova::dsound::audioDriver();
    logError("[CDovaDlg] Init SoundManager failed: no sound output (audio driver [%s])",
             driver.empty() ? "none" : driver.c_str());
    logError(
        "[CDovaDlg] Smileys play without sound. Connect a sound device, or set SDL_AUDIODRIVER to a "
        "driver that has one (\"dummy\" plays into nothing)");
}

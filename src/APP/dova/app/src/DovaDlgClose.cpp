// Texts, menus, tray, keys, usage events, login renewal, the application
// update and the order in which the main window closes.
#include <ctime>
#include <vector>

#include "app/AboutDlg.h"
#include "app/DovaDlg.h"
#include "app/DovaDlgTemplate.h"
#include "browser/TessiKVAFacePreview.h"
#include "controls/MouseHelpDlg.h"
#include "graphics/GFXView.h"
#include "image/ImageIO.h"
#include "online/TessiDownloadProgressDlg.h"
#include "online/TessiHtmlCtrl.h"
#include "online/TessiLoginDlgNewEng.h"
#include "shell/CrashHandler.h"
#include "shell/DovaApp.h"
#include "ui/ShellApi.h"
#include "ui/ProgramEnd.h"
#include "shell/Log.h"
#include "shell/Utilities.h"

namespace {
constexpr size_t kMaxStoredPassword = 1023;

void setMenuText(CMenu* menu, UINT item, bool byPosition, const std::wstring& text) {
    if (!menu) return;
    UINT flags = (byPosition ? MF_BYPOSITION : MF_BYCOMMAND) | MF_STRING;
    HMENU popup = byPosition ? ::GetSubMenu(static_cast<HMENU>(*menu), static_cast<int>(item)) : nullptr;
    if (popup)
        ::ModifyMenuW(static_cast<HMENU>(*menu), item, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                      text.c_str());
    else
        ::ModifyMenuW(static_cast<HMENU>(*menu), item, flags, item, text.c_str());
}
}  // namespace

CMenu* CDovaDlg::toolsMenu() {
    return m_menu ? m_menu->GetSubMenu(1) : nullptr;
}

void CDovaDlg::updateLanguageFromConfig(bool retext) {
    std::wstring file = m_config.m_language.getFileName();
    logTrace("[CDovaDlg::updateLanguageFromConfig] get language file:%s", toNarrowString(file).c_str());
    m_language.loadLanguage(file.c_str());
    if (!retext) return;
    loadLanguage();
    if (m_pBrowser) m_pBrowser->loadLanguage();
    if (m_pRecordDlg) m_pRecordDlg->loadLanguage();
    if (m_pDownloadDlg) m_pDownloadDlg->loadLanguage();
}

void CDovaDlg::loadLanguage() {
    auto* app = dynamic_cast<CDovaApp*>(AfxGetApp());
    std::wstring title = L"Dova v" + (app ? app->getVersion() : std::wstring());
    SetWindowText(title.c_str());
    if (m_menu) {
        CMenu* bar = m_menu.get();
        auto text = [this](const wchar_t* key, const wchar_t* text) { return m_language.getText(key, text); };
        setMenuText(bar, 0, true, text(L"MSG_MENU_FILE", L"&File"));
        setMenuText(bar, ID_FILE_EXIT, false, text(L"ID_FILE_EXIT", L"&Exit\tCtrl+X"));
        setMenuText(bar, 1, true, text(L"MSG_MENU_TOOL", L"&Tools"));
        CMenu* tools = toolsMenu();
        setMenuText(tools, ID_TOOLS_GRAPHICBROWSER, false,
                    text(L"ID_TOOLS_GRAPHICBROWSER", L"Graphic Browser...\tCtrl+B"));
        setMenuText(tools, ID_TOOLS_OPTIONS, false, text(L"ID_TOOLS_OPTIONS", L"Options..."));
        setMenuText(tools, 4, true, text(L"MSG_MENU_CAM", L"dova Cam"));
        CMenu* cam = tools ? tools->GetSubMenu(4) : nullptr;
        setMenuText(cam, ID_TOOLS_VIRTUALWEBCAM_START, false,
                    text(L"ID_TOOLS_VIRTUALWEBCAM_START", L"Start\tF7"));
        setMenuText(cam, ID_TOOLS_VIRTUALWEBCAM_STOP, false,
                    text(L"ID_TOOLS_VIRTUALWEBCAM_STOP", L"Stop\tF8"));
        if (m_config.m_option.m_nStreaming != 0) {
            setMenuText(tools, 6, true, text(L"MSG_MENU_STREAMING", L"Streaming"));
            CMenu* streaming = tools ? tools->GetSubMenu(6) : nullptr;
            setMenuText(streaming, ID_TOOLS_STREAMING_STREAMTOTVON, false,
                        text(L"ID_TOOLS_STREAMING_STREAMTOTVON", L"Stream to TV On"));
        }
        setMenuText(bar, 2, true, text(L"MSG_MENU_HELP", L"&Help"));
        CMenu* help = bar->GetSubMenu(2);
        setMenuText(help, ID_HELP_VISITDOVA, false, text(L"ID_HELP_VISITDOVA", L"&Visit dova"));
        setMenuText(help, ID_HELP_ABOUT, false, text(L"ID_HELP_ABOUT", L"&About"));
    }
    setMenuFeedState();
    if (CMenu* tools = toolsMenu()) tools->EnableMenuItem(ID_TOOLS_VIDEOCAMERA, MF_BYCOMMAND | MF_GRAYED);
    // The panels are windows the desktop lists (task switcher, window lists): named, in the
    // chosen language, so that they are not listed as unnamed ones.
    if (m_pSmileyPanel && m_pSmileyPanel->GetSafeHwnd())
        m_pSmileyPanel->SetWindowText(m_language.getText(L"MSG_PANEL_SMILEYS", L"Smileys").c_str());
    if (m_pDisplayModePanel && m_pDisplayModePanel->GetSafeHwnd())
        m_pDisplayModePanel->SetWindowText(
            m_language.getText(L"MSG_PANEL_DISPLAY_MODE", L"Display Mode").c_str());
    // The crash message in the chosen language (a text too long for the handler is ignored there).
    std::wstring crashMessage =
        m_language.getText(L"ID_MINI_DUMP_WARNING", dova::shell::defaultCrashMessageTemplate().c_str());
    setCrashMessageTemplate(crashMessage.c_str());
}

void CDovaDlg::setMenuFeedState() {
    CMenu* tools = toolsMenu();
    CMenu* cam = tools ? tools->GetSubMenu(4) : nullptr;
    if (!cam) return;
    cam->EnableMenuItem(ID_TOOLS_VIRTUALWEBCAM_START,
                        MF_BYCOMMAND | (m_bVirtualWebcamRunning ? MF_GRAYED : MF_ENABLED));
    cam->EnableMenuItem(ID_TOOLS_VIRTUALWEBCAM_STOP,
                        MF_BYCOMMAND | (m_bVirtualWebcamRunning ? MF_ENABLED : MF_GRAYED));
}

void CDovaDlg::removeStartMenuEntries() {
    CMenu* tools = toolsMenu();
    if (!tools) return;
    for (UINT id :
         {ID_TOOLS_CHANGEBACKGROUND, ID_TOOLS_SHOWTRACKINGPOINTS, ID_TOOLS_VIDEOCAMERA, ID_TOOLS_RECORD})
        tools->DeleteMenu(id, MF_BYCOMMAND);
    if (m_config.m_option.m_nStreaming == 0) {
        tools->DeleteMenu(6, MF_BYPOSITION);
        tools->DeleteMenu(5, MF_BYPOSITION);
    }
}

BOOL CDovaDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    if (lParam == 0 && id >= ID_FILE_EXIT && id <= ID_TOOLS_FULLSCREEN) {
        onMenuCommand(id);
        return TRUE;
    }
    switch (id) {
        case IDC_BTN_VIDEO:
        case IDC_BTN_PHOTO:
        case IDC_BTN_CALIBRATE:
        case IDC_BTN_SMILEY:
        case IDC_BTN_VIEW:
        case IDC_BTN_BROWSER:
        case IDC_BTN_RECORD_START:
        case IDC_BTN_RECORD_STOP:
        case IDC_BTN_RECORD_PLAY:
        case IDC_BTN_BIGHEAD:
            if (HIWORD(wParam) == BN_CLICKED) onButton(id);
            return TRUE;
        case IDC_BTN_TEST2:
        case IDC_BTN_TEST3: {
            bool add = id == IDC_BTN_TEST2;
            if (add)
                ModifyStyle(0, WS_BORDER | WS_THICKFRAME, SWP_FRAMECHANGED);
            else
                ModifyStyle(WS_BORDER | WS_THICKFRAME, 0, SWP_FRAMECHANGED);
            MessageBox(add ? L"add border" : L"remove border");
            return TRUE;
        }
        default:
            break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CDovaDlg::onMenuCommand(UINT id) {
    switch (id) {
        case ID_FILE_EXIT:
            logTrace("[Event] CDovaDlg::OnClose");
            closeDialog(true);
            break;
        case ID_TOOLS_GRAPHICBROWSER:
            showGraphicBrowser();
            break;
        case ID_TOOLS_SHOWTRACKINGPOINTS:
            m_manager.showTrackingPoints(!m_manager.isShowingTrackingPoints());
            break;
        case ID_TOOLS_OPTIONS:
            runOptionsDialog();
            break;
        case ID_TOOLS_VIRTUALWEBCAM_START:
            startVirtualWebcamFeed(false);
            if (m_bVirtualWebcamRunning) skinButton(IDC_BTN_VIDEO, L"DovaDlg_Video_Stop");
            break;
        case ID_TOOLS_VIRTUALWEBCAM_STOP:
            stopVirtualWebcamFeed();
            if (!m_bVirtualWebcamRunning) skinButton(IDC_BTN_VIDEO, L"DovaDlg_Video_Start");
            break;
        case ID_HELP_VISITDOVA:
        case ID_HELP_MANUAL:
            showManual();
            break;
        case ID_HELP_ABOUT: {
            // The main window's box whichever window is active (the browser, the tray's menu):
            // it holds the main window and hides and shows with it. Asked again while it is
            // open (the tray's menu stays usable), the open one comes forward.
            if (m_pAbout && m_pAbout->GetSafeHwnd()) {
                // Hidden with the program by the tray, it comes back with the program.
                if (!m_pAbout->IsWindowVisible()) showFromTray();
                m_pAbout->SetForegroundWindow();
                break;
            }
            CAboutDlg about(this, &m_language);
            m_pAbout = &about;
            about.DoModal();
            m_pAbout = nullptr;
            break;
        }
        case ID_TRAY_SHOWHIDE:
            // A minimised main window is not seen: Show/Hide shows it.
            if (IsWindowVisible() && !IsIconic()) {
                ShowWindow(SW_HIDE);
            } else {
                ShowWindow(SW_RESTORE);
                SetForegroundWindow();
            }
            break;
        case ID_TOOLS_STREAMING_STREAMTOTVON:
            runStreamingClient();
            break;
        case ID_TOOLS_VIDEOCAMERA:
            createRecordBar();
            break;
        case ID_TOOLS_CHANGEBACKGROUND: {
            CFileDialog dialog(
                TRUE, nullptr, nullptr, 0,
                L"Jpg Files (*.jpg)|*.jpg|Bmp Files (*.bmp)|*.bmp|Png Files (*.png)|*.png|All Files "
                L"(*.*)|*.*||",
                this);
            bool chosen = dialog.DoModal() == IDOK;
            if (!chosen) break;
            std::string path = toNarrowString(dialog.GetPathName().GetString());
            dova::image::Image picture;
            if (dova::image::loadImage(path, picture) != dova::image::ImageError::None) {
                MessageBox(L"Your picture format is wrong or the file is damaged. ", L"");
            } else if (picture.height() >= 1201 || picture.width() >= 1601) {
                MessageBox(L"Your picture is too big! The maximum size is 1600x1200.", L"");
            } else if (GFXView* view = m_manager.getView()) {
                view->setBackgroundImage(CStringA(path.c_str()));
            }
            break;
        }
        case ID_TOOLS_FULLSCREEN:
            if (m_bFullScreen)
                leaveFullScreen();
            else
                enterFullScreen();
            break;
        case ID_TOOLS_MOUSEHELP: {
            CMouseHelpDlg help(this, this);
            help.DoModal();
            break;
        }
        default:
            break;
    }
}

void CDovaDlg::onTrayNotify(LPARAM mouseMessage) {
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        // A minimised main window comes back rather than being hidden where nobody sees it.
        if (IsWindowVisible() && !IsIconic()) {
            if (browserVisible()) {
                showBrowserWindow(false);
                m_bBrowserHiddenByTray = true;
            }
            ShowWindow(SW_HIDE);
        } else {
            showFromTray();
        }
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        HMENU menu = createTrayMenu();
        POINT at{};
        GetCursorPos(&at);
        TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
        DestroyMenu(menu);
    }
}

void CDovaDlg::showFromTray() {
    if (m_bBrowserHiddenByTray) showBrowserWindow(true);
    m_bBrowserHiddenByTray = false;
    ShowWindow(SW_RESTORE);
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow();
}

BOOL CDovaDlg::PreTranslateMessage(MSG* msg) {
    if (m_toolTip.GetSafeHwnd()) m_toolTip.RelayEvent(msg);
    bool consumed = false;
    if (msg->message == WM_KEYDOWN) consumed = onKeyDown(msg);
    if (!consumed && (msg->message == WM_LBUTTONDBLCLK || msg->message == WM_RBUTTONDBLCLK))
        consumed = dblClickCalibrate(msg, msg->message == WM_RBUTTONDBLCLK);
    if (consumed) return TRUE;
    // The view drags its objects with the mouse and answers "handled" for any
    // message while it shows objects; handing it paints, timers or keys froze
    // the window (an endless WM_PAINT). Only mouse messages go there.
    bool mouse = msg->message >= WM_MOUSEMOVE && msg->message <= WM_MOUSEWHEEL;
    if (mouse && m_manager.preTranslateMessage(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

bool CDovaDlg::onKeyDown(MSG* msg) {
    // The modifiers as they were when this key went down, not as they are by now: a quick
    // Ctrl+F4 whose Ctrl is already up when the F4 is handled is still Ctrl+F4. The window layer
    // keeps one state per modifier, not left and right apart.
    auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    bool ctrl = down(VK_CONTROL);
    bool shift = down(VK_SHIFT);
    bool alt = down(VK_MENU);
    bool ctrlAlone = ctrl && !shift && !alt;
    switch (msg->wParam) {
        case VK_ESCAPE:
            if (!m_bFullScreen) return false;
            leaveFullScreen();
            return true;
        case VK_SPACE:
            logTrace("in PreTranslateMessage SwitchDisplayMode(CDovaDlg::DOVA_DISPLAY_MODE_BIGHEAD,TRUE);");
            // Over the live video (the head part alone, 2, or the video with the scene hidden, 3)
            // Space brings the avatar back: with status 2 alone a scene without a head part
            // could never leave the live video by this key.
            if (m_eStatusObjOnApp == 2 || m_eStatusObjOnApp == 3) {
                SwitchDisplayMode(DOVA_DISPLAY_MODE_AVATAR, TRUE);
                if (m_pDisplayModePanel) m_pDisplayModePanel->SetCurrentMode(DOVA_DISPLAY_MODE_AVATAR);
            } else {
                SwitchDisplayMode(DOVA_DISPLAY_MODE_BIGHEAD, TRUE);
                if (m_pDisplayModePanel) m_pDisplayModePanel->SetCurrentMode(DOVA_DISPLAY_MODE_BIGHEAD);
            }
            return true;
        case 'B':
            if (ctrlAlone) showGraphicBrowser();
            return false;
        case 'C':
            if (ctrlAlone) m_manager.calibrate();
            return false;
        case VK_F5:
            m_manager.calibrate();
            return false;
        case 'X':
            if (ctrlAlone) {
                logTrace("[Event] CDovaDlg::OnClose");
                closeDialog(true);
            }
            return false;
        case VK_F4:
            if (ctrlAlone) {
                m_manager.showTrackingPoints(!m_manager.isShowingTrackingPoints());
            } else if (m_bFullScreen) {
                leaveFullScreen();
            } else {
                enterFullScreen();
            }
            return true;
        case VK_F6:
            if (ctrlAlone) m_manager.setTrackingDump(true, true);
            return false;
        case VK_F7:
            onMenuCommand(ID_TOOLS_VIRTUALWEBCAM_START);
            return false;
        case VK_F8:
            onMenuCommand(ID_TOOLS_VIRTUALWEBCAM_STOP);
            return false;
        case VK_F11:
            if (shift && !ctrl && !alt) {
                logTrace("[CDovaDlg::PreTranslateMessage] f11 pressed");
                toggleTestButtons();
            }
            return false;
        default:
            return false;
    }
}

void CDovaDlg::toggleTestButtons() {
    CWnd* first = GetDlgItem(IDC_BTN_TEST1);
    if (!first) return;
    CRect rc, avatar;
    first->GetWindowRect(&rc);
    m_ctrlStcAvatar.GetWindowRect(&avatar);
    int h = rc.Height();
    bool shown = rc.top != avatar.bottom;
    for (int id : {IDC_BTN_TEST1, IDC_BTN_TEST2, IDC_BTN_TEST3}) {
        CWnd* b = GetDlgItem(id);
        if (!b) continue;
        CRect r;
        b->GetWindowRect(&r);
        CRect placed(r.left, shown ? avatar.bottom : avatar.bottom - h, r.right,
                     shown ? avatar.bottom + h : avatar.bottom);
        if (!shown) placed = CRect(r.left, avatar.bottom - h, r.right, avatar.bottom);
        ScreenToClient(&placed);
        b->MoveWindow(&placed);
        b->ShowWindow(shown ? SW_SHOW : SW_HIDE);
        b->EnableWindow(shown);
    }
}

void CDovaDlg::addUserEvent(const std::wstring& item, int id) {
    char when[32] = {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof(when), "%Y%m%d%H%M%S", &local);
    int appId = std::atoi(toNarrowString(m_config.getInfoSection()->getAppID()).c_str());
    m_eventTally.AddUserEvent(0, appId, 0, toWideString(when).c_str(), item.c_str(), 0, 0,
                              m_config.getUserProfileSection()->getUserName().c_str(), id);
}

void CDovaDlg::addButtonEvent(int id) {
    addUserEvent(L"", id);
}

bool CDovaDlg::relogin(bool ask) {
    logDebug("CDovaDlg::relogin...");
    if (!m_bLoggedInOnce) {
        if (!ask) return false;
        if (runLoginDialog(false) && m_protocolManager.isConnected()) {
            checkLocalCatalog();
            return true;
        }
        return false;
    }
    CTessiConfigUserProfile* profile = m_config.getUserProfileSection();
    std::wstring password = profile->getPassword();
    if (password.size() > kMaxStoredPassword) {
        logDebug("[CDovaDlg] Password len is too big!");
        m_nLastLoginStatus = -3;
        return false;
    }
    std::wstring session;
    int status = m_protocolManager.sendLoginCmd(m_config.getInfoSection()->getAppID(), profile->getUserName(),
                                                password, &session);
    logDebug("[CDovaDlg] iStatus: %d - SessionID: %s", status, maskSecret(session).c_str());
    m_nLastLoginStatus = status;
    return status == 1000;
}

std::wstring CDovaDlg::getLoginErrorText(int status) {
    switch (status) {
        case 1001:
            return m_language.getText(L"MSG_LOGIN_USER_ID_NOT_FOUND", L"");
        case 3: {
            CString text(m_language.getText(L"MSG_LOGIN_SERVER_BUSY", L"").c_str());
            text.Replace(L"<email_contact_us>", m_config.getInfoSection()->getContact().c_str());
            return text.GetString();
        }
        case 1002:
            return m_language.getText(L"MSG_LOGIN_PASSWORD_NOT_MATCH", L"");
        case 1004:
            return m_language.getText(L"MSG_LOGIN_MULTIPLE_SIGNED_IN", L"");
        case 1006:
            return m_language.getText(L"MSG_INCORRECT_VERSION", L"");
        case -3:
            return m_language.getText(L"MSG_LOGIN_PASSWORD_TOO_BIG", L"");
        default:
            return m_language.getText(L"MSG_LOGIN_STATUS_PROBLEM_INTERNET", L"");
    }
}

void CDovaDlg::showBanner() {
    if (!m_pBanner) return;
    CTessiConfigInfo* info = m_config.getInfoSection();
    std::wstring url = info->getUrlGate() + L"command=4&protocol=%25PROMOTION|%25A_ID=" + info->getAppID() +
                       L"|%25U_ID=|%25S_ID=|%25LOC_ID=" + m_config.m_promotion.getBannerId() +
                       L"|%25PAGE=-3%23%23";
    m_pBanner->loadURL(CString(url.c_str()), CString(L"US_Banner.html"), true);
}

void CDovaDlg::showManual() {
    auto result = reinterpret_cast<intptr_t>(ShellExecuteW(
        nullptr, L"OPEN", manualFor(m_config.m_language.getType()), nullptr, nullptr, SW_SHOWNORMAL));
    if (result == 2) logDebug("[CDovaDlg::showManual] can't open htm files");
}

const wchar_t* CDovaDlg::manualFor(int languageType) {
    // The manual ships as HTML pages of the default content, one per language file.
    switch (languageType) {
        case 2:
            return L"Help\\dovahelp_cn.html";
        case 3:
            return L"https://www.dova.example/tr/help.html";
        case 4:
            return L"https://partner.dova.example/ja/dova/help.html";
        default:
            return L"Help\\dovahelp.html";
    }
}

void CDovaDlg::runStreamingClient() {
    ShellExecuteW(m_hWnd, L"Open", m_config.getInfoSection()->getStageliveClientPath().c_str(), nullptr,
                  nullptr, SW_SHOW);
}

void CDovaDlg::updateApplication() {
    m_pUpdateRecord = m_assistant.createDownloadThread(m_hWnd, WM_AUDT_MESSAGE);
    // The thread's start answers 1 when it runs.
    if (m_pUpdateRecord && m_assistant.startDownloadThread(m_pUpdateRecord) == 1)
        logDebug("[CDovaDlg::updateApplication] ran auto-update \n");
    else
        logError("[CDovaDlg::updateApplication] Can't run auto-update \n");
}

void CDovaDlg::OnCancel() {
    if (m_bLoginRunning) return;
    if (m_bFullScreen) {
        leaveFullScreen();
        return;
    }
    closeDialog(true);
}

void CDovaDlg::closeDialog(bool ask) {
    if (ask) {
        // Another way out (the close box, the tray's Exit) while the question is open is
        // answered by that question: it comes forward, and is not asked a second time.
        if (m_bAskingExit) {
            logDebug("[CDovaDlg] closing: the exit question is open already");
            ::SetForegroundWindow(m_hWnd);
            return;
        }
        std::wstring question = m_language.getText(L"MSG_TESSI_CLOSE", L"Do you want to exit dova?");
        m_bAskingExit = true;
        const int answer = AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONQUESTION);
        m_bAskingExit = false;
        if (answer != IDYES) return;
    }
    if (m_bEventTallyReady) {
        m_eventTally.FlushUserEventData();
        m_eventTally.uninitialize();
        m_bEventTallyReady = false;
    }
    m_bClosing = true;
    // The end is decided: every box, dialog and menu still open over this window (the update's
    // question, About, Options, a file dialog, an open menu) ends with its safe answer, so this
    // window's own loop, which lies under theirs, can end.
    dova::ui::endModalLoops();
    // A request that waits for a silent server would hold the end for its whole answer limit.
    m_protocolManager.cancelWaits(true);
    // The login window runs its own modal loop inside this window's: it must end too, or this
    // window's end would wait for it.
    if (m_pLoginDlg && m_pLoginDlg->GetSafeHwnd()) m_pLoginDlg->EndDialog(IDCANCEL);
    // The package update's question is shown here for the update's worker, which waits for the
    // answer (and the end waits for the worker): it is answered No.
    if (m_bAskingUpdate) endQuestionBoxes(m_sUpdateQuestionCaption);
    // The browser creates no online (Home) page here, so it has no download to cancel or wait for.
    if (m_pDownloadDlg) {
        logDebug("[CDovaDlg::OnClose] cancel Download on DownloadProgressDlg");
        m_pDownloadDlg->cancelDownload();
    }
    if (m_bRecording && m_pRecordDlg) {
        logDebug("[CDovaDlg::OnClose()] RecordDlg->OnButtonStoping");
        m_pRecordDlg->stopRecord();
        logDebug("[CDovaDlg::OnClose()] RecordDlg->OnButtonStoped");
    }
    createThreadToEndDialog();
}

void CDovaDlg::endQuestionBoxes(const std::wstring& caption) {
    std::vector<CDialog*> boxes;
    for (HWND h = ::GetWindow(m_hWnd, GW_HWNDFIRST); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (h == m_hWnd || ::GetWindow(h, GW_OWNER) != m_hWnd || !::IsWindowVisible(h)) continue;
        wchar_t text[256] = {};
        ::GetWindowTextW(h, text, 256);
        if (caption != text) continue;
        if (auto* box = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(h))) boxes.push_back(box);
    }
    for (CDialog* box : boxes) {
        logDebug("[CDovaDlg] closing: the open question is answered No");
        box->EndDialog(IDNO);
    }
}

void CDovaDlg::createThreadToEndDialog() {
    logDebug("CDovaDlg::createThreadToEndDialog...");
    if (m_bEndDialogRunning) {
        logDebug("[CDovaDlg] Created a thread already to EndDialog");
        return;
    }
    if (m_endDialogThread.joinable()) m_endDialogThread.join();
    m_bEndDialogRunning = true;
    m_endDialogThread = std::thread([this] {
        logDebug("[CDovaDlg] onEndDialogThread");
        waitFinishUpdatePackage();
        logDebug("[CDovaDlg] Post EndDialog");
        PostMessage(WM_END_DIALOG, 0, 0);
        m_bEndDialogRunning = false;
    });
}

void CDovaDlg::onDestroy() {
    logDebug("[CDovaDlg] Dova Destroying[OnDestroy]...");
    if (m_pBrowser) {
        if (m_pBrowser->GetSafeHwnd()) m_pBrowser->DestroyWindow();
        m_pBrowser.reset();
    }
    m_bClosing = true;
    m_manager.uninitialize();
    m_bEngineReady = false;
    // The face preview's off-screen context goes before the process's own exit.
    CTessiKVAFacePreview::DestroyInstance();
    if (m_updatePackagesThread.joinable()) {
        logDebug("[CDovaDlg] wait to destroy updatepackage thread");
        for (int waited = 0; m_bUpdatePackagesRunning && waited < 3000; waited += 50) Sleep(50);
        if (m_bUpdatePackagesRunning) logDebug("[CDovaDlg] wait to destroy updatepackage thread - timeout");
    }
    if (m_pDownloadDlg) {
        logDebug("[CDovaDlg] Deleting DownloadProgressDlg");
        m_pDownloadDlg->cancelDownload();
        if (m_pDownloadDlg->GetSafeHwnd()) m_pDownloadDlg->DestroyWindow();
        logDebug("[CDovaDlg] Deleted DownloadProgressDlg");
    }
    if (m_bTrayIcon) {
        NOTIFYICONDATAW tray{};
        tray.cbSize = 152;
        tray.hWnd = m_hWnd;
        tray.uID = 0;
        Shell_NotifyIconW(NIM_DELETE, &tray);
    }
    m_bTrayIcon = false;
    if (m_pRecordDlg) {
        logDebug("[CDovaDlg] Deleting RecordDlg");
        m_pRecordDlg->DestroyWindow();
        m_pRecordDlg.reset();
    }
    if (m_pBanner && m_pBanner->GetSafeHwnd()) m_pBanner->DestroyWindow();
}

// The main window's buttons, skins, popup panels, the content browser and the
// smileys shown while no face is tracked.
#include <strings.h>

#include <algorithm>

#include "app/DovaDlg.h"
#include "base/Path.h"
#include "browser/TessiGraphicItemMyStuffTabPage.h"
#include "graphics/GFXView.h"
#include "markup/PXML.h"
#include "shell/Log.h"
#include "shell/Utilities.h"
#include "ui/UiSystem.h"

// Gives the button the five images named by a skin section, then passes the first to
// LoadImageAndResize, the step skinButtonImages leaves out. A button that has no window yet is
// skipped, so the call does nothing before the controls exist.
void CDovaDlg::skinButton(UINT controlId, const std::wstring& section) {
    CPictureButton& b = button(controlId);
    if (!b.GetSafeHwnd()) return;
    auto paths = readSkinSection(section.c_str());
    b.SetImages(paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str(), paths[4].c_str());
    b.LoadImageAndResize(paths[0].c_str());
}

// Sets the same five images as skinButton without the LoadImageAndResize call, for a button that
// should keep the place its layout gave it.
void CDovaDlg::skinButtonImages(UINT controlId, const std::wstring& section) {
    CPictureButton& b = button(controlId);
    if (!b.GetSafeHwnd()) return;
    auto paths = readSkinSection(section.c_str());
    b.SetImages(paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str(), paths[4].c_str());
}

// Start and Stop share one spot: Stop is moved onto Start's rectangle and just one of the two is
// shown. The state is read from the record dialog at the time of the call, so this has to run
// again after each start or stop. With no dialog yet, Start shows and Play is disabled.
void CDovaDlg::layoutRecordButtons() {
    if (!m_btnRecordStart.GetSafeHwnd()) return;
    CRect start;
    m_btnRecordStart.GetWindowRect(&start);
    // GetWindowRect answers in screen coordinates while MoveWindow places a child in its parent's
    // client coordinates. Without the conversion Stop would be off by the main window's position
    // on the screen.
    ScreenToClient(&start);
    m_btnRecordStop.MoveWindow(&start);
    bool recording = m_pRecordDlg && m_pRecordDlg->isRecording();
    m_btnRecordStop.ShowWindow(recording ? SW_SHOW : SW_HIDE);
    m_btnRecordStart.ShowWindow(recording ? SW_HIDE : SW_SHOW);
    m_btnRecordPlay.EnableWindow(m_pRecordDlg && m_pRecordDlg->isRecorded());
}

// The button, window and work area rectangles are all in screen coordinates, and so is the point
// PlaceFor derives from them for ShowAt. A null panel is ignored.
void CDovaDlg::placePanelAtButton(CPictureButtonPanel* panel, UINT buttonId) {
    if (!panel) return;
    // Within the screen less the desktop's panels and, where it fits, within this window (a
    // panel hanging below it would cover what lies under the program).
    CRect rc, window, work;
    button(buttonId).GetWindowRect(&rc);
    GetWindowRect(&window);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const CPoint at = CPictureButtonPanel::PlaceFor(rc, window, work, panel->GetWindowSize());
    panel->ShowAt(at.x, at.y);
}

// Creates the record dialog hidden on the first call and returns at once afterwards. Callers can
// therefore call it before each use, and a recording in progress keeps its dialog and state.
void CDovaDlg::createRecordBar() {
    if (m_pRecordDlg) return;
    m_pRecordDlg = std::make_unique<CTessiRecordDlg>(this);
    m_pRecordDlg->Create(this);
    m_pRecordDlg->ShowWindow(SW_HIDE);
}

// Records the button event first, then acts on the id. The browser button is the exception: its
// event is added at the end of its own case, so a click dropped by the busy flag is not recorded.
void CDovaDlg::onButton(UINT id) {
    if (id != IDC_BTN_BROWSER) addButtonEvent(static_cast<int>(id));
    switch (id) {
        case IDC_BTN_VIDEO:
            if (m_bVirtualWebcamRunning)
                stopVirtualWebcamFeed();
            else
                startVirtualWebcamFeed(false);
            // The flag is read again after the call, so caption and skin follow the state it left.
            // If a start leaves the flag false, the button still says Start Video.
            m_btnVideo.SetWindowText(m_bVirtualWebcamRunning ? L"Stop Video" : L"Start Video");
            skinButton(IDC_BTN_VIDEO,
                       m_bVirtualWebcamRunning ? L"DovaDlg_Video_Stop" : L"DovaDlg_Video_Start");
            break;
        case IDC_BTN_PHOTO:
            createRecordBar();
            m_pRecordDlg->ShowWindow(SW_HIDE);
            m_pRecordDlg->OnSavePicture();
            break;
        case IDC_BTN_CALIBRATE:
            logDebug("[Event] CDovaDlg::clickButtons CALIBRATE");
            m_manager.calibrate();
            break;
        case IDC_BTN_SMILEY:
            if (m_pSmileyPanel) {
                m_pSmileyPanel->SetLayoutMode(0);
                // When the smileys cannot be loaded the panel is not shown at all.
                if (FAILED(m_pSmileyPanel->LoadStandardSmiley())) break;
                placePanelAtButton(m_pSmileyPanel.get(), IDC_BTN_SMILEY);
            }
            break;
        case IDC_BTN_VIEW: {
            m_ctrlStcVideo.ShowWindow(SW_SHOW);
            m_bSmallWindowShown = true;
            // Clicks alternate between alignment 32 and the last other one. With m_nAlignNext at
            // 5, a click applies 5, remembers it in m_nAlignLast and sets next to 32; the click
            // after applies 32 and sets next back to 5.
            int applied = m_nAlignNext;
            setAvatarVideoWindowAlign(applied);
            if (applied != 32) {
                m_nAlignLast = applied;
                m_nAlignNext = 32;
            } else {
                m_nAlignNext = m_nAlignLast;
            }
            break;
        }
        case IDC_BTN_BROWSER:
            // A click that arrives while an earlier one is still inside showGraphicBrowser is
            // dropped. Otherwise it could toggle the window again halfway through.
            if (m_bBrowserBusy) break;
            m_bBrowserBusy = true;
            logDebug("[Event] CDovaDlg::clickButtons ACC");
            showGraphicBrowser();
            if (m_pBrowser) m_pBrowser->showAvatarPage();
            m_bBrowserBusy = false;
            addButtonEvent(static_cast<int>(id));
            break;
        case IDC_BTN_RECORD_START:
            createRecordBar();
            m_pRecordDlg->ShowWindow(SW_HIDE);
            // A recording that began set the clock's start itself (setRecordingMode); starting it
            // again here would count a box shown meanwhile out of the recording's time.
            if (!m_pRecordDlg->startRecord()) m_dwRecordClockStart = ::GetTickCount();
            layoutRecordButtons();
            break;
        case IDC_BTN_RECORD_STOP:
            if (m_pRecordDlg) m_pRecordDlg->stopRecord();
            SetDlgItemText(IDC_STATIC_RECORD_TIME, L"00:00");
            m_dwRecordClockStart = ::GetTickCount();
            layoutRecordButtons();
            break;
        case IDC_BTN_RECORD_PLAY:
            if (m_pRecordDlg) m_pRecordDlg->OnButtonPlay();
            break;
        case IDC_BTN_BIGHEAD:
            if (m_pDisplayModePanel) {
                m_pDisplayModePanel->SetLayoutMode(0);
                placePanelAtButton(m_pDisplayModePanel.get(), IDC_BTN_BIGHEAD);
            }
            break;
        default:
            break;
    }
}

// Returns true only when the double click fell inside the calibrate button and a view was there to
// reset. The right button resets through resetPositionXYOfAllObjects, the left through
// resetPositionsOfAllObjects.
bool CDovaDlg::dblClickCalibrate(MSG* msg, bool right) {
    if (!m_btnCalibrate.GetSafeHwnd() || !m_ctrlStcAvatar.GetSafeHwnd()) return false;
    // The coordinates are signed 16-bit values. Without the cast to short a position of -10 would
    // be read as 65526.
    POINT p{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
    ::MapWindowPoints(msg->hwnd, m_btnCalibrate.GetSafeHwnd(), &p, 1);
    CRect client;
    m_btnCalibrate.GetClientRect(&client);
    if (!client.PtInRect(p)) return false;
    GFXView* view = m_manager.getView();
    if (right) {
        logDebug("[Event] CDovaDlg::dblClickRightButtons CALIBRATE");
        if (view) view->resetPositionXYOfAllObjects();
    } else {
        logDebug("[Event] CDovaDlg::dblClickButtons CALIBRATE");
        if (view) view->resetPositionsOfAllObjects();
    }
    return view != nullptr;
}

// Returns the path of the saved bitmap, or an empty string when saving fails. The path is
// relative, so it holds only while the current directory stays the same, and the fixed file name
// means each snapshot goes to the same place.
std::wstring CDovaDlg::takeWebcamSnapshot() {
    std::string folder = "MyGraphics\\MyFaces";
    // Tries up to ten times and then goes on even if the folder is still missing; the result of
    // saveWebcamImage decides what is returned.
    for (int attempt = 0; attempt < 10 && !dova::directoryExists(folder); ++attempt)
        dova::createDirectories(folder);
    char cwd[260] = {};
    if (!getcwd(cwd, sizeof(cwd))) cwd[0] = 0;
    logDebug("Current dir: %s\n", cwd);
    std::wstring path = toWideString(folder) + L"\\dova_imagevideo.bmp";
    if (!m_manager.saveWebcamImage(path)) return std::wstring();
    logDebug("Saved image [%s]\n", toNarrowString(path).c_str());
    return path;
}

void CDovaDlg::showBrowserWindow(bool visible) {
    if (browserHasWindow()) m_pBrowser->ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

void CDovaDlg::placeBrowser(int left, int top) {
    if (!browserHasWindow()) return;
    // The browser's own snap request after this move finds it at the edge and changes nothing.
    m_pBrowser->SetWindowPos(nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// Works as a toggle. The first call creates the browser, places both windows and shows it; later
// calls hide a visible browser or bring a hidden one back. In full screen it can still be hidden
// here but is not shown.
void CDovaDlg::showGraphicBrowser() {
    bool existed = m_pBrowser != nullptr;
    if (!existed) {
        // Beside the main window at the desktop's right edge, both at the top of the screen:
        // of its work area (below a panel), with the frames the window manager draws
        // around them (a title bar above the window) on it too.
        m_pBrowser = std::make_unique<CTessiGraphicBrowserDlg>(this);
        m_pBrowser->m_showBanner = false;
        m_pBrowser->m_catalogUrl = m_config.getInfoSection()->getUrlCatalog();
        if (m_pBrowser->create()) {
            CRect client, main, work;
            m_pBrowser->GetClientRect(&client);
            GetWindowRect(&main);
            if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
                work.SetRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
            const RECT browserFrame = dova::ui::desktopFrameInsets(m_pBrowser->GetSafeHwnd());
            // With a work area ending at 1920, frames 2 wide and a browser 400 wide, browserLeft
            // is 1920 - 2 - 400 = 1518. A main window 800 wide then goes to 1518 - 2 - 4 - 2 - 800
            // = 710, the 4 being the gap between the two frames.
            const int browserLeft = work.right - browserFrame.right - client.Width();
            if (GetSafeHwnd()) {
                const RECT mainFrame = dova::ui::desktopFrameInsets(m_hWnd);
                const int left = browserLeft - browserFrame.left - 4 - mainFrame.right - main.Width();
                // On a narrow desktop the computed left can fall outside the work area. The
                // maximum keeps the main window's left frame visible and lets the two windows
                // overlap instead.
                SetWindowPos(nullptr, std::max<int>(work.left + mainFrame.left, left),
                             work.top + mainFrame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            }
            m_pBrowser->SetWindowPos(nullptr, browserLeft, work.top + browserFrame.top, 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER);
        }
    }
    if (!browserHasWindow()) return;
    // Only a browser that existed before this call is hidden, so one created a moment ago is never
    // toggled straight off.
    if (browserVisible() && existed) {
        showBrowserWindow(false);
        return;
    }
    if (m_bFullScreen) return;
    showBrowserWindow(true);
    m_pBrowser->showHomePage(0);
    // A browser brought back is put against the main window's right edge, since that window may
    // have moved. A new one keeps the place computed above.
    if (existed) {
        CRect main;
        GetWindowRect(&main);
        m_pBrowser->SetWindowPos(nullptr, main.right, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

// showGraphicBrowser hides a browser that is already visible, so the window is shown again before
// the page is chosen.
void CDovaDlg::showGraphicBrowserPage(int tab, int subPage) {
    showGraphicBrowser();
    if (!browserHasWindow()) return;
    showBrowserWindow(true);
    m_pBrowser->selectTab(tab, subPage);
}

void CDovaDlg::refreshMyStuffList() {
    // The scenes page is the one the catalogue feeds (an installed package adds to it).
    if (m_pBrowser && m_pBrowser->avatarsPage()) m_pBrowser->avatarsPage()->refreshList();
}

// Looks up the three cue accessories by name, then switches between the no-face cue and the
// face-found cues. Pointers found in an earlier call are kept when this search finds nothing. The
// first two cues are required, the third is optional.
void CDovaDlg::switchDetectFailSmiley(bool faceFound) {
    CTessimondManager::SmileyList accessories;
    CTessimondManager::SmileysList* collections = m_manager.getSmileysList();
    for (int c = 0; collections && c < collections->GetSize(); ++c)
        PXML::getSmileyList(collections->GetAt(c), &accessories, "ACCESSORY", CStringA(), CStringA(), false);
    // Only a list of more than three names is searched, as the panel's three
    // standard accessories come first.
    if (accessories.GetSize() > 3) {
        // The position of a name is also its slot in m_pDetectFail: 0 is the no-face cue, 1 and 2
        // are the face-found cues. The comparison ignores case.
        static const char* names[3] = {"detect_fail", "detect_fail2", "detect_fail3"};
        int found = 0;
        for (int i = 0; i < accessories.GetSize() && found < 3; ++i) {
            PSmileys::PSmiley* smiley = accessories.GetAt(i);
            for (int n = 0; n < 3; ++n) {
                if (strcasecmp(smiley->getName().GetString(), names[n]) == 0) {
                    m_pDetectFail[n] = smiley;
                    ++found;
                }
            }
        }
    }
    if (!m_pDetectFail[0] || !m_pDetectFail[1]) return;
    if (!faceFound) {
        m_manager.stopSmiley(m_pDetectFail[1]);
        m_manager.startSmiley(m_pDetectFail[0]);
        m_bDetectFailActive = true;
        return;
    }
    // The face found after the no-face mark: the face-found cues (they end by themselves). The
    // tracker leaves the flag set for this call to clear, so it is set here whichever thread runs
    // first.
    if (m_bDetectFailActive) {
        m_manager.startSmiley(m_pDetectFail[1]);
        if ((m_nDisplayMode == DOVA_DISPLAY_MODE_ACCESSORIES || m_nDisplayMode == DOVA_DISPLAY_MODE_VIDEO) &&
            m_pDetectFail[2])
            m_manager.startSmiley(m_pDetectFail[2]);
    }
    // The no-face cue is stopped on each call with a face, whether or not the mark was set.
    m_manager.stopSmiley(m_pDetectFail[0]);
    m_bDetectFailActive = false;
}

// Scenes, the scene-change lock, display modes and the two window layouts.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cwctype>

#include "app/DovaDlg.h"
#include "base/Path.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXView.h"
#include "markup/PXML.h"
#include "shell/Log.h"
#include "shell/Utilities.h"

namespace {
// Paths and user names are compared in upper case, so that differences in case do not matter.
std::wstring upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

bool startsWith(const std::wstring& text, const std::wstring& prefix) {
    // A text shorter than the prefix compares as unequal, so it needs no length check. An empty
    // prefix matches any text.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Drops prefix and the separator after it; false when text does not start with it.
bool dropPrefix(std::wstring& text, const std::wstring& prefix) {
    if (!startsWith(text, prefix)) return false;
    // Takes the separator along: SCENES\ANN\PARK.XML without SCENES becomes ANN\PARK.XML. A text
    // that is just the prefix becomes empty.
    text.erase(0, std::min(text.size(), prefix.size() + 1));
    return true;
}

}  // namespace

// Every lock needs its own unlock, on early returns too. The calls nest on one thread: applyScene
// and SwitchDisplayMode hold the lock while switchAvatarVideoWindows takes it again, so
// m_sceneMutex must be of a recursive kind.
void CDovaDlg::lockDovaSynchObject() {
    logTrace("CDovaDlg::lockDovaSynchObject ...");
    m_sceneMutex.lock();
    logTrace("CDovaDlg::lockDovaSynchObject success...");
}

void CDovaDlg::unlockDovaSynchObject() {
    m_sceneMutex.unlock();
    logTrace("CDovaDlg::unlockDovaSynchObject.");
}

// Called by applyScene under the scene lock, before the load that uses the path table. It works
// out from the scene's path whether the user's own folder or the Default one applies, and points
// the table there. It may also clear the selected scene.
void CDovaDlg::setGraphicPathsForUser() {
    std::wstring user = m_config.getUserProfileSection()->getUserName();
    // With no user name, the Default folder serves as the user's own.
    if (user.empty()) user = L"Default";
    std::wstring userUpper = upper(user);
    std::wstring rest = upper(m_sSelectedSceneXmlLocation);
    // The result is ignored on purpose: a path outside the root stays whole and is then judged by
    // the SCENES test.
    dropPrefix(rest, upper(getRootPath()));
    // A relative scene path (the built-in one) leaves the table as it is.
    if (!dropPrefix(rest, L"SCENES")) return;
    std::wstring folderUser = userUpper;
    // The user's own folder is tried first, then the Default folder, which is open to every user.
    // For user ann, a rest of ANN\PARK.XML selects ANN, and DEFAULT\PARK.XML selects Default.
    if (!startsWith(rest, userUpper)) {
        if (startsWith(rest, L"DEFAULT")) {
            folderUser = L"Default";
        } else {
            // A scene of another user's folder is not loaded.
            m_sSelectedSceneXmlLocation.clear();
            return;
        }
    }
    // The user becomes a folder only as one plain name.
    if (!dova::isConfinedRelative(toNarrowString(folderUser)) ||
        folderUser.find(L'/') != std::wstring::npos || folderUser.find(L'\\') != std::wstring::npos) {
        logError("[CDovaDlg::applyScene] user name [%s] is not a plain folder name",
                 toNarrowString(user).c_str());
        // The selection is cleared before the path table is touched, so a rejected name leaves the
        // table as it was.
        m_sSelectedSceneXmlLocation.clear();
        return;
    }
    std::string name = toNarrowString(folderUser);
    setGraphicPath(m_paths.szAvatarsPath, "Avatars\\" + name);
    setGraphicPath(m_paths.szScenesPath, "Scenes\\" + name);
    setGraphicPath(m_paths.szSmileysPath, "Smileys\\" + name);
    // My faces are kept in one folder for all users, so no name is added here.
    setGraphicPath(m_paths.szMyFacesPath, "KVA\\MyFaces");
}

// Loads the selected scene and returns whether that worked. While recording it refuses, with a
// message only if warn is set. The lock is held from setting the paths until the layout is
// settled, so the display-mode code cannot see a half-changed scene from another thread.
bool CDovaDlg::applyScene(const std::wstring& face, bool warn) {
    if (m_bRecording) {
        if (warn)
            AfxMessageBox(m_language
                              .getText(L"MSG_CHANGESCENE_WHILERECORDING",
                                       L"You cannot change the scene while recording. Please try it after "
                                       L"finishing recording.")
                              .c_str(),
                          MB_ICONEXCLAMATION);
        return false;
    }
    logDebug("Applying scence...\n");
    logTrace("[CDovaDlg::applyScene] get lock");
    lockDovaSynchObject();
    setGraphicPathsForUser();
    // Set before loadScene so that the face is in place when the load starts; an empty face
    // replaces an earlier one.
    m_manager.setFacePath(face);
    // The detect-fail slots point into the collections this load replaces.
    m_pDetectFail[0] = m_pDetectFail[1] = m_pDetectFail[2] = nullptr;
    bool loaded = m_manager.loadScene(m_sSelectedSceneXmlLocation, m_ctrlStcAvatar.GetSafeHwnd(), &m_paths);
    if (loaded) {
        updateSmileyBar();
        if (m_pBrowser) m_pBrowser->refreshItemPages();
    } else {
        AfxMessageBox(
            m_language.getText(L"MSG_LOAD_INCORRECT_SCENE", L"OOPs! You used an incorrect scene.").c_str(),
            MB_ICONEXCLAMATION);
    }
    // The view menu is rebuilt after a failed load as well.
    m_manager.createViewMenu();
    // switchAvatarVideoWindows toggles the layout. Calling it only while over video therefore
    // brings a new scene back to the layout with the small video window.
    if (loaded && m_bOverVideo) switchAvatarVideoWindows(true);
    unlockDovaSynchObject();
    logTrace("[CDovaDlg::applyScene] release lock");
    logDebug("Applied scence\n");
    return loaded;
}

// Index 0 applies the path already stored by notifyLoadScene; a positive index picks a scene from
// the local catalog, counting from 1.
LRESULT CDovaDlg::OnApplyScene(WPARAM index) {
    logTrace("[CDovaDlg::OnApplyScene] enter");
    // A posted message can arrive before the engine is ready or while the dialog is closing; it is
    // dropped then.
    if (m_bClosing || !m_bEngineReady) {
        logDebug("dovaDlg can be been destroying or 3DEngine isn't inited yet.");
        logTrace("[CDovaDlg::OnApplyScene] exit");
        return 0;
    }
    logTrace("[CDovaDlg::OnApplyScene] update secene xml");
    if (index != 0) {
        logTrace("[CDovaDlg::OnApplyScene] wParam:%d", static_cast<int>(index));
        PCatalog catalog;
        bool read = PXML::parseCatalogXMLEncrypted(&catalog, CStringA(m_sLocalCatalogPath.c_str()));
        std::string scenes = std::string(m_paths.szRootPath) + "\\Scenes";
        logTrace(
            "[CDovaDlg::OnApplyScene]begin getScenelistbyCategory: sEncryptedPCatalogXML:%s,sScenesPath:%s,"
            "iMaxCount:%d",
            m_sLocalCatalogPath.c_str(), scenes.c_str(), 0);
        CArray<PScene*, PScene*> list;
        // An unreadable catalog counts as an empty list, so the stored scene path is used further
        // down.
        int count = read ? PXML::getSceneListByCategory(&catalog, &list, CStringA(scenes.c_str()), CStringA(),
                                                        CStringA(), 0)
                         : 0;
        logTrace(
            "[CDovaDlg::OnApplyScene]end getScenelistbyCategory: sEncryptedPCatalogXML:%s,sScenesPath:%s,"
            "iMaxCount:%d",
            m_sLocalCatalogPath.c_str(), scenes.c_str(), count);
        // With 5 scenes, index 5 reads element 4, while index 6 keeps the stored path.
        if (count < static_cast<int>(index)) {
            logDebug("Index [%d] not found in SceneList, but still load Scene", static_cast<int>(index));
        } else {
            logTrace("[CDovaDlg::OnApplyScene]get m_sSelectedSceneXmlLocation");
            PScene* scene = list.GetAt(static_cast<int>(index) - 1);
            m_sSelectedSceneXmlLocation =
                toWideString(CTessimondManager::getSceneXmlPath(scene->getFolderPath()).GetString());
            logTrace("[CDovaDlg::OnApplyScene]get m_sSelectedSceneXmlLocation:%s",
                     toNarrowString(m_sSelectedSceneXmlLocation).c_str());
        }
        logTrace("[CDovaDlg::OnApplyScene] remove secne list");
        // The scene's path has been copied out by now; the list's scene pointers must not be used
        // after this call.
        PXML::removeSceneList(&list);
    }
    logTrace("[CDovaDlg::OnApplyScene] apply scene");
    // The result is not looked at: the avatar mode is set below even when the scene was refused or
    // failed to load.
    applyScene(L"", false);
    logTrace("[CDovaDlg::OnApplyScene] switch display mode");
    // Passed as not asked for by the user, so neither the browser nor the window layout is changed
    // by this switch.
    SwitchDisplayMode(DOVA_DISPLAY_MODE_AVATAR, FALSE);
    if (m_pDisplayModePanel) {
        m_pDisplayModePanel->EnableAllModes();
        m_pDisplayModePanel->SetCurrentMode(DOVA_DISPLAY_MODE_AVATAR);
    }
    logTrace("[CDovaDlg::OnApplyScene] exit");
    return 0;
}

bool CDovaDlg::isMyFaceScene() {
    PScene* scene = m_manager.getCurrentScene();
    // With no scene loaded the answer is false.
    return scene && scene->getMyFace() != 0;
}

// Makes mode the current one and updates the button image and the controls. With userAction it
// also changes the window layout and opens the fitting browser page; without it, the layout stays
// as it is. An unknown mode gives E_FAIL and leaves the current mode alone.
HRESULT CDovaDlg::SwitchDisplayMode(int mode, BOOL userAction) {
    logTrace("[CDovaDlg::SwitchDisplayMode] get lock");
    lockDovaSynchObject();
    bool myFace = isMyFaceScene();
    bool smileyAndView = false;
    auto showBrowserIfHidden = [this] {
        bool shown = browserVisible();
        if (!shown) {
            showGraphicBrowser();
            if (m_pBrowser) m_pBrowser->enableItemPages(true);
        }
    };
    switch (mode) {
        case DOVA_DISPLAY_MODE_AVATAR:
            m_nDisplayMode = mode;
            // The avatar mode wants the small video window, so the toggle runs only when the
            // avatar is over the video.
            if (userAction && m_bOverVideo) switchAvatarVideoWindows(true);
            skinButtonImages(IDC_BTN_BIGHEAD, L"Dova_DisplayModePanel_Avatar");
            if (userAction) {
                logTrace("[Event] CDovaDlg::SwitchDisplayMode DOVA_DISPLAY_MODE_AVATAR");
                if (!browserVisible()) showGraphicBrowser();
                if (m_pBrowser) {
                    if (myFace) {
                        logTrace("[Event] CDovaDlg::SwitchDisplayMode is in kva mode show avatar page");
                        m_pBrowser->showAccessoriesPage();
                    } else {
                        logTrace("[Event] CDovaDlg::SwitchDisplayMode is not in kva mode show avatar page");
                        m_pBrowser->showAvatarPage();
                    }
                }
            }
            smileyAndView = true;
            break;
        case DOVA_DISPLAY_MODE_BIGHEAD:
            m_nDisplayMode = mode;
            if (userAction) {
                // Two toggles in a row when already over video: the first restores the normal
                // layout, the second enters the big head from there. Otherwise one toggle is
                // enough. Both ways end over video, and the unforced call lets the head be shown.
                if (m_bOverVideo) switchAvatarVideoWindows(true);
                switchAvatarVideoWindows(false);
            }
            skinButtonImages(IDC_BTN_BIGHEAD, L"Dova_DisplayModePanel_Bighead");
            if (myFace && m_pBrowser) m_pBrowser->showAccessoriesPage();
            break;
        case DOVA_DISPLAY_MODE_ACCESSORIES:
            m_nDisplayMode = mode;
            if (userAction) {
                // Presetting the flag to false makes the toggle end over video whatever the layout
                // was. The forced call skips the big head, so a 3D scene that is not a my-face
                // scene has its objects hidden.
                m_bOverVideo = false;
                switchAvatarVideoWindows(true);
            }
            skinButtonImages(IDC_BTN_BIGHEAD, L"Dova_DisplayModePanel_Accessory");
            if (userAction) {
                logTrace("[Event] CDovaDlg::SwitchDisplayMode DOVA_DISPLAY_MODE_ACCESSORIES");
                showBrowserIfHidden();
                if (m_pBrowser) m_pBrowser->showAccessoriesPage();
            }
            break;
        case DOVA_DISPLAY_MODE_VIDEO:
            m_nDisplayMode = mode;
            if (userAction) {
                m_bOverVideo = false;
                switchAvatarVideoWindows(true);
            }
            skinButtonImages(IDC_BTN_BIGHEAD, L"Dova_DisplayModePanel_Video");
            // The browser is hidden first in any case. When the user asked for this mode, it is
            // then found hidden, shown again with its item pages enabled, and turned to the
            // effects page.
            showBrowserWindow(false);
            if (userAction) {
                logTrace("[Event] CDovaDlg::SwitchDisplayMode DOVA_DISPLAY_MODE_VIDEO");
                showBrowserIfHidden();
                if (m_pBrowser) m_pBrowser->showEffectsPage();
            }
            break;
        default:
            // This early exit must release the lock itself, or other threads would wait for it
            // forever.
            unlockDovaSynchObject();
            return E_FAIL;
    }
    // The smiley and view buttons are usable in the avatar mode only. The handles are tested
    // because the buttons may not have been created.
    if (m_btnSmiley.GetSafeHwnd()) m_btnSmiley.EnableWindow(smileyAndView);
    if (m_btnView.GetSafeHwnd()) m_btnView.EnableWindow(smileyAndView);
    SetFocus();
    unlockDovaSynchObject();
    logTrace("[CDovaDlg::SwitchDisplayMode] release lock");
    logDebug("[CDovaDlg] display mode %d%s", mode, userAction ? " (asked for)" : "");
    return 0;
}

void CDovaDlg::reapplyDisplayMode() {
    // No mode is held until the first switch: nothing to re-apply then.
    if (m_nDisplayMode < DOVA_DISPLAY_MODE_AVATAR || m_nDisplayMode > DOVA_DISPLAY_MODE_VIDEO) return;
    // Passed as a user action, since otherwise the window layout would not be set again.
    SwitchDisplayMode(m_nDisplayMode, TRUE);
}

// Toggles between the small video window beside the avatar and the avatar drawn over the video. In
// the second layout, force skips the big head and hides the 3D objects instead. Callers that need
// a certain layout must check or preset m_bOverVideo first.
int CDovaDlg::switchAvatarVideoWindows(bool force) {
    logTrace("[CDovaDlg::switchAvatarVideoWindows] get lock");
    lockDovaSynchObject();
    bool wasOverVideo = m_bOverVideo;
    m_bOverVideo = !m_bOverVideo;
    // Status 2 is the big head, the one state in which the browser's item pages are off. The value
    // from before the switch is kept to see whether that changes.
    bool before = m_eStatusObjOnApp != 2;
    logTrace("[CDovaDlg::switchAvatarVideoWindows] before m_eStatusObjOnApp:%d, bStatusShowedAccBefore:%d",
             m_eStatusObjOnApp, before ? 1 : 0);
    bool myFace = isMyFaceScene();
    GFXObject* tracked = m_manager.getTrackedObject();
    GFX3DObject* first = m_manager.getFirst3DObject();
    // The changes to 3D objects below apply only to a tracked 3D object; for another kind just the
    // windows, background and similar common parts change.
    bool is3D = tracked && tracked->getType() == GFXObject::GFX_3D_OBJECT;
    if (wasOverVideo) {
        if (m_ctrlStcVideo.GetSafeHwnd()) m_ctrlStcVideo.ShowWindow(SW_SHOW);
        m_bSmallWindowShown = true;
        alignAvatarVideoWindow();
        m_manager.enableVideoBackground(false, nullptr);
        if (is3D) {
            if (first) first->set3DObjectStatus(0);
            // Only a head shown by the other branch needs its parts restored, and clearing the
            // flag lets updateTabs work again.
            if (m_bHeadObject) {
                m_manager.restoreAllParts();
                m_bHeadObject = false;
            }
            if (myFace)
                m_manager.applyObjectOffset(false);
            else
                m_manager.showAll3DObjects();
        }
        m_manager.stopSmileysOfGroup("ACCESSORY");
        m_eStatusObjOnApp = 1;
        m_manager.setCameraMode(1, false);
    } else {
        if (m_ctrlStcVideo.GetSafeHwnd()) m_ctrlStcVideo.ShowWindow(SW_HIDE);
        m_bSmallWindowShown = false;
        alignAvatarVideoWindow();
        if (is3D) {
            int status = 3;
            bool fixedAspect = false;
            if (myFace) {
                m_manager.applyObjectOffset(true);
            } else {
                // When the head is not asked for or cannot be shown, status 3 stays, all 3D
                // objects are hidden and the camera gets a fixed aspect. A head that is shown
                // gives status 2.
                bool headShown = !force && m_manager.showBigHeadPart("Head");
                m_bHeadObject = headShown;
                if (headShown) {
                    status = 2;
                } else {
                    m_manager.hideAll3DObjects();
                    fixedAspect = true;
                }
            }
            m_eStatusObjOnApp = status;
            m_manager.setCameraMode(status, fixedAspect);
            if (first) first->set3DObjectStatus(2);
        }
        m_manager.enableVideoBackground(true, m_manager.getVideoInput());
    }
    if (m_pBrowser) {
        bool after = m_eStatusObjOnApp != 2;
        logTrace("[CDovaDlg::switchAvatarVideoWindows] after m_eStatusObjOnApp:%d, bStatusShowedAccAfter:%d",
                 m_eStatusObjOnApp, after ? 1 : 0);
        // Going from status 1 to 2 disables the pages, and going back enables them. From 1 to 3
        // nothing changes, so the browser is left alone.
        if (after != before) m_pBrowser->enableItemPages(after);
    }
    unlockDovaSynchObject();
    logTrace("[CDovaDlg::switchAvatarVideoWindows] release lock");
    return 1;
}

void CDovaDlg::alignAvatarVideoWindow() {
    // Either window may not exist yet, as this is also called from a timer.
    if (!m_ctrlStcAvatar.GetSafeHwnd() || !m_ctrlStcVideo.GetSafeHwnd()) return;
    CRect video;
    m_ctrlStcVideo.GetWindowRect(&video);
    m_ctrlStcAvatar.ScreenToClient(&video);
    logTrace(
        "[CDovaDlg::alignAvatarVideoWindow]VideoInWindowRect.top%d,VideoInWindowRect.left%d,"
        "VideoInWindowRect.bottom%d,VideoInWindowRect.right%d",
        (int)video.top, (int)video.left, (int)video.bottom, (int)video.right);
    // Children paint after their parent here, so the small video window stays on
    // top of the avatar window without a clipping region.
    m_ctrlStcAvatar.Invalidate();
}

// Places the small window by bits: 1 left, 2 right, 4 top, 8 bottom, 16 over the whole avatar
// window, 32 hidden. Left wins over right and top over bottom. While recording the window stays
// where it is.
void CDovaDlg::setAvatarVideoWindowAlign(int align) {
    if (m_bRecording) return;
    if (!m_ctrlStcAvatar.GetSafeHwnd() || !m_ctrlStcVideo.GetSafeHwnd()) return;
    CRect avatar;
    m_ctrlStcAvatar.GetWindowRect(&avatar);
    // MoveWindow places a child in its parent's client coordinates, so the screen rectangle is
    // converted first.
    ScreenToClient(&avatar);
    const int W = avatar.Width(), H = avatar.Height();
    // The small window keeps its share of the avatar window (full screen grows both).
    const int w =
        m_WidthOfAvatarWindow > 0 ? m_WidthOfVideoWindow * W / m_WidthOfAvatarWindow : m_WidthOfVideoWindow;
    // Multiplying before dividing keeps the share in whole numbers: a 120 high window in a 480
    // high avatar window becomes 270 when that grows to 1080, whereas 120 / 480 first would give
    // 0. A zero base height falls back to the plain size.
    const int h = m_HeightOfAvatarWindow > 0 ? m_HeightOfVideoWindow * H / m_HeightOfAvatarWindow
                                             : m_HeightOfVideoWindow;
    logTrace(
        "[CDovaDlg::setAvatarVideoWindowAlign] iWithOfVideoWindow:%d,m_WidthOfVideoWindow:%d,"
        "WidthOfAvatarWindow:%d,m_WidthOfAvatarWindow:%d",
        w, m_WidthOfVideoWindow, W, m_WidthOfAvatarWindow);
    logTrace(
        "[CDovaDlg::setAvatarVideoWindowAlign] iHeightOfVideoWindow:%d,m_HeightOfVideoWindow:%d,"
        "HeightOfAvatarWindow:%d,m_HeightOfAvatarWindow:%d",
        h, m_HeightOfVideoWindow, H, m_HeightOfAvatarWindow);
    CRect rc = avatar;
    // The remembered place is valid only for the same alignment and the same avatar rectangle.
    // After a change of either, the position is worked out anew.
    if (align == m_nAlignLast && !m_rcSmallHidden.IsRectEmpty() && m_rcSmallHiddenIn == avatar) {
        // Shown again by the view button in the same avatar window: back where it was.
        rc = m_rcSmallHidden;
        // Used once: the next hiding stores a fresh place.
        m_rcSmallHidden.SetRectEmpty();
        m_ctrlStcVideo.MoveWindow(&rc, TRUE);
        alignAvatarVideoWindow();
        return;
    }
    m_rcSmallHidden.SetRectEmpty();
    // Only a window visible at this moment has a place worth remembering. The avatar rectangle is
    // stored with it, so that the place is not reused after a resize.
    if ((align & 32) && !(align & 16) && m_ctrlStcVideo.IsWindowVisible()) {
        m_ctrlStcVideo.GetWindowRect(&m_rcSmallHidden);
        ScreenToClient(&m_rcSmallHidden);
        m_rcSmallHiddenIn = avatar;
    }
    if (!(align & 16)) {
        // Margins are 1/32 of the avatar window. For 640 x 480 at 0, 0 with a 160 x 120 small
        // window, align 10 (right and bottom) gives margins 20 and 15, so left is 640 - 20 - 160 =
        // 460 and top is 480 - 15 - 120 = 345.
        const int marginX = W / 32, marginY = H / 32;
        int left = avatar.left, width = w, top = avatar.top, height = h;
        if (align & 1) {
            left = avatar.left + marginX;
        } else if (align & 2) {
            left = avatar.right - marginX - w;
        } else if (align & 32) {
            m_ctrlStcVideo.ShowWindow(SW_HIDE);
            m_bSmallWindowShown = false;
            // Together with the zero height below, hiding leaves an empty rectangle at the avatar
            // window's corner.
            width = 0;
        }
        if (align & 4)
            top = avatar.top + marginY;
        else if (align & 8)
            top = avatar.bottom - marginY - h;
        else if (align & 32)
            height = 0;
        rc = CRect(left, top, left + width, top + height);
    }
    m_ctrlStcVideo.MoveWindow(&rc, TRUE);
    alignAvatarVideoWindow();
}

namespace {
// The controls full screen hides and leaving it shows again (but for those kept hidden).
constexpr int kFullScreenControls[] = {1110, 1111, 1112, 1121, 1114, 1115, 1116, 1117, 1119,
                                       1118, 1143, 1120, 1022, 1138, 1140, 1158, 1122, 1066};
// These are also in the list above: they are hidden on entering full screen but not shown again on
// leaving it.
constexpr int kKeptHidden[] = {1022, 1118, 1138, 1140, 1143};
}  // namespace

// Does the work for enterFullScreen and leaveFullScreen. Entering saves the window's rectangle and
// the small window's place before anything moves, and leaving puts them back, so the two calls
// must come in pairs.
void CDovaDlg::resize(bool maximize) {
    if (!m_ctrlStcVideo.GetSafeHwnd()) {
        logDebug("[Event] CDovaDlg::resize bMaximize:%d return m_ctrlStcVideo == 0 ", maximize ? 1 : 0);
        return;
    }
    if (!m_ctrlStcAvatar.GetSafeHwnd()) {
        logDebug("[Event] CDovaDlg::resize bMaximize:%d return m_ctrlStcAvatar == 0 ", maximize ? 1 : 0);
        return;
    }
    const char* phase = maximize ? "max" : "restore";
    if (maximize) {
        GetWindowRect(&m_rcRestore);
        m_ctrlStcVideo.GetWindowRect(&m_rcSmallBeforeFull);
        ScreenToClient(&m_rcSmallBeforeFull);
        // The remembered hidden place is saved too, because setAvatarVideoWindowAlign clears or
        // replaces it while in full screen.
        m_rcSmallHiddenBeforeFull = m_rcSmallHidden;
        m_rcSmallHiddenInBeforeFull = m_rcSmallHiddenIn;
        logDebug("[Event] CDovaDlg::resize max getAvatarOri:%d,%d,%d,%d", (int)m_rcInitialAvatar.left,
                 (int)m_rcInitialAvatar.top, (int)m_rcInitialAvatar.right, (int)m_rcInitialAvatar.bottom);
        // The client area, not the frame, fills the screen.
        CRect window, client;
        GetWindowRect(&window);
        GetClientRect(&client);
        ClientToScreen(&client);
        // The frame parts are pushed off the screen. With 30 pixels above the client area and 8
        // below on a 1080 high screen, the window goes to top -30 with height 1118, which leaves
        // 1080 for the client area.
        const int above = client.top - window.top, below = window.bottom - client.bottom;
        ::SetWindowPos(m_hWnd, nullptr, 0, window.top - client.top, GetSystemMetrics(SM_CXSCREEN),
                       GetSystemMetrics(SM_CYSCREEN) + above + below, SWP_NOZORDER);
        GetWindowRect(&window);
        logDebug("[CDovaDlg::resize bMaximize 2] left:%d,Top:%d,right:%d,bottom:%d", (int)window.left,
                 (int)window.top, (int)window.right, (int)window.bottom);
        CRect inside;
        // Measured again after the move, so the avatar window fills the client area as it really
        // came out.
        GetClientRect(&inside);
        m_ctrlStcAvatar.MoveWindow(&inside, TRUE);
    } else {
        ::SetWindowPos(m_hWnd, nullptr, m_rcRestore.left, m_rcRestore.top, m_rcRestore.Width(),
                       m_rcRestore.Height(), SWP_NOZORDER);
        m_ctrlStcAvatar.MoveWindow(&m_rcInitialAvatar, TRUE);
    }
    if (!maximize && m_nAlignLast != 32) {
        // Back in the window's own layout, the small window is where it was before (which
        // the alignment's margins need not give: it may lie in its corner, as at start).
        m_ctrlStcVideo.MoveWindow(&m_rcSmallBeforeFull, TRUE);
        m_rcSmallHidden = m_rcSmallHiddenBeforeFull;
        m_rcSmallHiddenIn = m_rcSmallHiddenInBeforeFull;
        alignAvatarVideoWindow();
    } else if (m_nAlignLast != 32) {
        // Reached only on entering: the small window is placed afresh for the larger avatar
        // window. With alignment 32 it is hidden and needs no place.
        setAvatarVideoWindowAlign(m_nAlignLast);
    }
    logDebug("[CDovaDlg::resize] %s before resize graphic iViewWidth:%d, iViewHeight:%d", phase,
             m_manager.getBackBufferWidth(), m_manager.getBackBufferHeight());
    // Must follow the moves above, since the back buffer is fitted to the new window size.
    m_manager.fitBackBufferToWindow();
    logDebug("[CDovaDlg::resize] %s after resize graphic iViewWidth:%d, iViewHeight:%d", phase,
             m_manager.getBackBufferWidth(), m_manager.getBackBufferHeight());
    for (int id : kFullScreenControls) {
        CWnd* control = GetDlgItem(id);
        // A control missing from the dialog is skipped.
        if (!control) continue;
        const bool keptHidden =
            std::find(std::begin(kKeptHidden), std::end(kKeptHidden), id) != std::end(kKeptHidden);
        if (maximize)
            control->ShowWindow(SW_HIDE);
        else if (!keptHidden)
            control->ShowWindow(SW_SHOW);
    }
}

void CDovaDlg::enterFullScreen() {
    // Full screen cannot be entered twice, which would overwrite the saved rectangles with those
    // of full screen, nor during a recording.
    if (m_bFullScreen || m_bRecording) return;
    resize(true);
    m_bFullScreen = true;
}

void CDovaDlg::leaveFullScreen() {
    // Without an earlier entry there are no saved rectangles to go back to.
    if (!m_bFullScreen) return;
    resize(false);
    m_bFullScreen = false;
}

// Off gives back only what on took: the window's layout is fixed, so it has no
// resizing frame or maximise box of its own to get back.
void CDovaDlg::setRecordingMode(bool on) {
    // Set first, so that scene changes, full screen and moves of the small window are refused from
    // here on.
    m_bRecording = on;
    if (on) {
        // The record clock counts from the moment the recording begins: a box the record bar
        // shows before it returns (no microphone) already shows the recording's own time.
        m_dwRecordClockStart = ::GetTickCount();
        if (m_hWnd) SetDlgItemText(IDC_STATIC_RECORD_TIME, L"00:00");
        // Collected with OR: a second call with on finds the bits already gone from the style, and
        // a plain assignment would forget them.
        m_sizingStyle |= GetStyle() & (WS_THICKFRAME | WS_MAXIMIZEBOX);
        ModifyStyle(WS_THICKFRAME | WS_MAXIMIZEBOX, 0);
    } else {
        ModifyStyle(0, m_sizingStyle);
        // Emptied so that the next recording collects only the bits it removes itself, and a
        // repeated off adds nothing.
        m_sizingStyle = 0;
    }
    // The record button shows its other state once the change has been made, also while a box the
    // record bar shows meanwhile (no microphone) is open.
    postToUiThread([this] { layoutRecordButtons(); });
}

void CDovaDlg::getRecordSettings(int& mode, int& bitRate) {
    // Both values are returned through the reference parameters.
    mode = m_config.m_record.getMode();
    bitRate = m_config.m_record.getBitRate();
}

int CDovaDlg::setBackBufferSize(int width, int height) {
    m_manager.setBackBufferSize(width, height);
    return 0;
}

bool CDovaDlg::initOffScreenBuffer(int width, int height, bool flip, int bufferId, int format) {
    GFXView* view = m_manager.getView();
    // False both when there is no view and when the view reports failure.
    return view && view->initOffScreenBuffer(static_cast<DWORD>(width), static_cast<DWORD>(height), flip,
                                             bufferId, format) != 0;
}

void CDovaDlg::uninitOffScreenBuffer(int bufferId) {
    // With no view there is no buffer to release, so the call does nothing.
    if (GFXView* view = m_manager.getView()) view->uninitOffScreenBuffer(bufferId);
}

void CDovaDlg::setGetOffScreenBufferCallBack(int bufferId, FrameCallBack callback) {
    // The hook belongs to the current view; without one the callback is dropped, not kept for a
    // later view.
    if (GFXView* view = m_manager.getView()) view->setGetOffScreenBufferCallBack(bufferId, callback);
}

// Asks the view for a picture and waits until the file is complete. It blocks the calling thread
// meanwhile, and returns false if the request is refused or no finished file turns up in time.
bool CDovaDlg::captureImage(const std::wstring& path, int width, int height) {
    const std::string file = dova::resolvePath(std::wstring_view(path));
    // A stale picture of an earlier capture must not pass for this one.
    std::error_code ignored;
    // That no such file exists is the usual case, so the error is ignored.
    std::filesystem::remove(file, ignored);
    if (!m_manager.captureImage(path, width, height)) return false;
    std::uintmax_t lastSize = 0;
    for (int i = 0; i < 100; ++i) {  // at most about 2 s
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        // The file counts as finished when two polls in a row see the same size above zero. Sizes
        // of 0, 4096, 9000 and 9000 return true on the fourth poll, so a file still growing is not
        // taken for a whole one.
        if (!ec && size > 0 && size == lastSize) return true;
        // A failed size query resets the comparison, so two good readings are needed again.
        lastSize = ec ? 0 : size;
    }
    logError("[CDovaDlg::captureImage] the view wrote no picture to %s", file.c_str());
    return false;
}

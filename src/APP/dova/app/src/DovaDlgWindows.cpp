// What the content browser, the options dialog and the face windows ask of the
// main window, its manager and its display-mode panel.
#include "app/DovaDlg.h"
#include "shell/Log.h"
#include "shell/Utilities.h"

std::wstring CDovaDlg::findThumbnail(const std::string& sceneFolder) {
    return CTessimondManager::findThumbnail(toWideString(sceneFolder));
}

std::string CDovaDlg::getSceneXmlPath(const std::string& sceneFolder) {
    // The temporaries live until the end of this statement, long enough for the returned
    // std::string to copy the characters.
    return CTessimondManager::getSceneXmlPath(CStringA(sceneFolder.c_str())).GetString();
}

void CDovaDlg::enableAllDisplayModes() {
    if (m_pDisplayModePanel) m_pDisplayModePanel->EnableAllModes();
}

void CDovaDlg::setCurrentDisplayMode(int mode) {
    if (m_pDisplayModePanel) m_pDisplayModePanel->SetCurrentMode(mode);
}

void CDovaDlg::enableDisplayMode(int mode, bool enable) {
    if (m_pDisplayModePanel) m_pDisplayModePanel->EnableMode(mode, enable ? TRUE : FALSE);
}

void CDovaDlg::addUserEvent(const std::string& item, int id) {
    // The widened text selects the other overload, so this does not call itself.
    addUserEvent(toWideString(item), id);
}

bool CDovaDlg::relogin() {
    // initialize() runs only when there is no connection yet; if it fails, no login is tried and
    // the caller gets false.
    if (!m_protocolManager.isConnected() && !m_protocolManager.initialize()) return false;
    return relogin(true);
}

void CDovaDlg::showMessage(const std::wstring& text) {
    AfxMessageBox(text.c_str(), MB_OK);
}

void CDovaDlg::refreshItemPages() {
    if (m_pBrowser) m_pBrowser->refreshItemPages();
}

void CDovaDlg::browserMoved() {
    // Posted: the browser has not moved yet when it tells.
    if (GetSafeHwnd()) PostMessage(WM_SNAP_BROWSER, 0, 0);
}

std::vector<std::wstring> CDovaDlg::getVideoInputLocations() {
    std::vector<std::wstring> locations;
    PVideoInput::InfoList* list = nullptr;
    const int count = m_manager.getVideoInputInfoList(list);
    // The index is held below both the reported count and the list's own size, and a null list
    // gives an empty result. Null entries are skipped, so positions can shift: with three devices
    // and the second one null, the third lands at index 1. Don't use a result index as a device
    // index.
    for (int i = 0; list && i < count && i < list->GetSize(); ++i)
        if (PVideoInputInfo* info = list->GetAt(i)) locations.push_back(toWideString(info->getLocation()));
    return locations;
}

INT_PTR CDovaDlg::runOptionsDialog() {
    CTessiSettingDlg options(this, this);
    return options.DoModal();
}

std::wstring CDovaDlg::getFacesEntry() {
    return toWideString(m_paths.szMyFacesPath);
}

void CDovaDlg::setBrowserStatusText(const std::wstring& text) {
    // This test must come first, since m_pBrowser is used below without a null check of its own.
    if (!browserHasWindow()) return;
    if (CWnd* status = m_pBrowser->statusLine()) status->SetWindowText(text.c_str());
}

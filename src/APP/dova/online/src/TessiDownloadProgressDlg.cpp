/*
 * Downloads a package group by group on a worker thread while a small window shows progress, and
 * records each installed group in the user's local catalogue. downloadPackage blocks its caller:
 * it starts doDownloadPackage on the worker and waits for m_hFinishedEvent. The downloader calls
 * back into the OnHTTP methods, which post messages that OnWndMsg turns into control updates on
 * the window's thread. At the end the worker posts a request for a short timer, and that timer
 * sets the event. While a window exists its thread must therefore keep handling messages, or the
 * waiting caller is not released.
 */
#include "online/TessiDownloadProgressDlg.h"

#include <cwchar>

#include "base/Path.h"
#include "base/Unicode.h"
#include "markup/PXML.h"
#include "online/LocalCatalog.h"
#include "online/OnlineHost.h"
#include "shell/Log.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"

namespace {

// Events of the download thread reach the controls as messages of the window's own thread.
constexpr UINT kMsgRange = WM_APP + 11;
constexpr UINT kMsgPosition = WM_APP + 12;
constexpr UINT kMsgWait = WM_APP + 13;
constexpr UINT kMsgStartCloseTimer = WM_APP + 14;
constexpr UINT kMsgCaption = WM_APP + 15;
constexpr UINT kMsgPaintNow = WM_APP + 16;

// KB values are rounded up and MB values keep one decimal: 1000 gives "1000 bytes", 1536 gives
// (1536 + 1023) / 1024 = "2 KB", and 1572864 gives "1.5 MB".
std::wstring sizeText(unsigned long long bytes) {
    wchar_t text[64];
    if (bytes < 1024)
        std::swprintf(text, 64, L"%llu bytes", bytes);
    else if (bytes < 1024 * 1024)
        std::swprintf(text, 64, L"%llu KB", (bytes + 1023) / 1024);
    else
        std::swprintf(text, 64, L"%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The template is built on the first call and then lives until the program ends, so the address
// handed to CDialog and Create stays valid for the life of the dialog.
const DialogTemplate& progressTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"Updating package...";
        d.cx = 294;
        d.cy = 49;
        d.style = WS_POPUP | WS_CAPTION;
        d.fontFace = L"Arial";
        d.items = {
            {L"Static", L"Updating ...", CTessiDownloadProgressDlg::IDC_STATIC_PROCESS, 8, 6, 278, 14, 0},
            {L"msctls_progress32", L"", CTessiDownloadProgressDlg::IDC_PROGRESS, 8, 24, 200, 16, 0},
            {L"Button", L"&Cancel", CTessiDownloadProgressDlg::IDC_BUTTON_CANCEL, 216, 22, 70, 20,
             WS_TABSTOP},
        };
        return d;
    }();
    return t;
}

}  // namespace

// The owner may be null: the dialog then has no parent and no language source, captionText uses
// its built-in text, and doDownloadPackage finds no protocol manager and reports failure.
CTessiDownloadProgressDlg::CTessiDownloadProgressDlg(CDovaOnlineHost* owner)
    : CDialog(&progressTemplate(), owner ? owner->getHostWindow() : nullptr),
      m_pOwner(owner),
      m_pLanguage(owner ? owner->getLanguage() : nullptr),
      m_downloader(owner) {}

// A worker still present is told to cancel before the join, which would otherwise last as long as
// the rest of the download.
CTessiDownloadProgressDlg::~CTessiDownloadProgressDlg() {
    logDebug("CTessiDownloadProgressDlg::~CTessiDownloadProgressDlg");
    if (m_worker) {
        cancelDownload();
        m_worker->join();
    }
}

BOOL CTessiDownloadProgressDlg::create() {
    return Create(&progressTemplate(), m_pParentWnd);
}

// The controls can be subclassed only after they exist. Until that is done m_progress and m_status
// have no handle, which is why OnWndMsg tests them before use.
BOOL CTessiDownloadProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_progress.SubclassDlgItem(IDC_PROGRESS, this);
    m_status.SubclassDlgItem(IDC_STATIC_PROCESS, this);
    loadLanguage();
    return TRUE;
}

// Without a language source the texts of the template stay as they are; without a window there is
// nothing to set.
void CTessiDownloadProgressDlg::loadLanguage() {
    if (!m_pLanguage || !GetSafeHwnd()) return;
    SetWindowText(captionText().c_str());
    SetDlgItemText(IDC_STATIC_PROCESS,
                   (m_pLanguage->getText(L"IDC_STATIC_DOWNLOAD_PROCESS", L"") + L" ...").c_str());
    SetDlgItemText(IDC_BUTTON_CANCEL, m_pLanguage->getText(L"IDCANCEL", L"").c_str());
}

// Joins the base text, the package name if there is one and the announced size if it is above
// zero. A package "Hats" with 1536 announced bytes gives "Updating package... Hats (2 KB)" when no
// language is set.
std::wstring CTessiDownloadProgressDlg::captionText() const {
    std::wstring caption = m_pLanguage
                               ? m_pLanguage->getText(L"IDD_DOWNLOAD_PROGRESS_DIALOG", L"Updating package...")
                               : std::wstring(L"Updating package...");
    // The name and the size are written by other threads than the one that draws the caption, so
    // the three places that touch them share this lock.
    std::lock_guard<std::mutex> g(m_captionLock);
    if (!m_sPackageName.empty()) caption += L" " + m_sPackageName;
    if (m_nAnnouncedBytes > 0) caption += L" (" + sizeText(m_nAnnouncedBytes) + L")";
    return caption;
}

// Runs one download to its end and returns true only if it succeeded and was not cancelled. A null
// package skips the work and returns false with m_failure at Failed. The package is borrowed: the
// worker reads it through m_pPackage, so it must stay alive until this call returns.
bool CTessiDownloadProgressDlg::downloadPackage(PCatalog::PPackage* package, const std::wstring& userName) {
    // A second call during a download is turned away before any member is changed, so the running
    // download keeps its result, failure and cancel flags.
    if (m_worker) {
        logError("[CTessiDownloadProgressDlg::downloadPackage] Thread is downloading package, so failed.");
        return false;
    }
    m_bResult = false;
    m_bCancelled = false;
    m_failure = dova::online::InstallFailure::Failed;
    if (package) {
        {
            std::lock_guard<std::mutex> g(m_captionLock);
            m_sPackageName = dova::utf8ToWide(package->getName().GetString());
            // OnHTTPInitialize adds to this sum, so it has to start from zero for each package.
            m_nAnnouncedBytes = 0;
        }
        if (GetSafeHwnd()) PostMessage(kMsgCaption);
        // Both members are set before the worker starts, because doDownloadPackage reads them
        // without a lock.
        m_pPackage = package;
        m_sUserName = userName;
        if (!m_hFinishedEvent) m_hFinishedEvent = std::make_unique<dova::Event>(true, true);
        // Reset before the worker starts: its end may come before this thread waits.
        m_hFinishedEvent->reset();
        m_worker = std::make_unique<dova::ThreadOwner>();
        // If the thread does not start, nobody would set the event, so the wait is skipped and the
        // result stays false.
        if (m_worker->start([this] { doDownloadPackage(); })) {
            while (!m_hFinishedEvent->wait(100)) {
            }
            logDebug("[CTessiDownloadProgressDlg::downloadPackage] Thread to download package - finish");
        }
        // The event can be set while the worker is still returning from notifyCloseDlg, so the
        // join has to come before m_pPackage is cleared.
        m_worker.reset();  // joins
        // The event stays for the window's life: the timer may still be inside set() on the
        // window's thread when the wait above returns.
        m_pPackage = nullptr;
    }
    // Cancelling outranks the result: a cancel that arrives after the last group was stored still
    // returns false with Cancelled. Otherwise a failure noted by the worker is kept, or the Failed
    // set at the start.
    if (m_bCancelled)
        m_failure = dova::online::InstallFailure::Cancelled;
    else if (m_bResult)
        m_failure = dova::online::InstallFailure::None;
    return m_bCancelled ? false : m_bResult.load();
}

// Asks for the stop and does not wait for it. The downloader is told to end its current work,
// while m_bCancelled keeps the worker from going on to further groups and silences late progress
// messages. Without a running worker it does nothing.
void CTessiDownloadProgressDlg::cancelDownload() {
    if (!m_worker) return;
    m_downloader.cancelProcessDownloadPackage();
    m_bCancelled = true;
}

// Called by the worker as its last step. The request is queued behind the progress messages it has
// already posted, so those are handled before the caller is released.
void CTessiDownloadProgressDlg::notifyCloseDlg() {
    logDebug("[CTessiDownloadProgressDlg::notifyCloseDlg] Start to notify finishing a package.");
    // Without a window nobody would run the timer: end the call directly.
    if (!GetSafeHwnd() || !PostMessage(kMsgStartCloseTimer)) {
        if (m_hFinishedEvent) m_hFinishedEvent->set();
    }
}

void CTessiDownloadProgressDlg::OnTimer(UINT_PTR id) {
    if (id == kTimerFinished) {
        // A window timer repeats until it is killed, and one signal is enough for a download.
        KillTimer(kTimerFinished);
        logDebug("[CTessiDownloadProgressDlg::OnTimer] Notifying finishing a package.");
        if (m_hFinishedEvent) m_hFinishedEvent->set();
        logDebug("[CTessiDownloadProgressDlg::OnTimer] Notified finishing a package.");
    }
    CDialog::OnTimer(id);
}

BOOL CTessiDownloadProgressDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_BUTTON_CANCEL && HIWORD(wParam) == BN_CLICKED) {
        cancelDownload();
        // The window disappears at once, but downloadPackage returns only when the worker has
        // reached its next check and ended.
        ShowWindow(SW_HIDE);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) return TRUE;  // Escape does not close the window
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CTessiDownloadProgressDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The download's messages come in a stream that would keep the window's paint waiting (a
    // paint comes only once no message waits): each change is painted at once, and so is the
    // window as soon as it is shown.
    switch (message) {
        case kMsgRange:
            // The bar covers the total of the latest announcement, while the caption shows the
            // sum. Announcements of 1000 and then 2000 set the range to 0-1000 and then 0-2000,
            // and the caption shows "1000 bytes" and then "3 KB".
            if (m_progress.GetSafeHwnd()) m_progress.SetRange32(0, static_cast<int>(lParam));
            ::UpdateWindow(m_hWnd);
            return TRUE;
        case kMsgPosition:
            // OnHTTPProgress stops posting after a cancel, but positions may already be queued;
            // testing the flag here drops those too.
            if (m_progress.GetSafeHwnd() && !m_bCancelled) m_progress.SetPos(static_cast<int>(lParam));
            ::UpdateWindow(m_hWnd);
            return TRUE;
        case kMsgWait:
            if (m_status.GetSafeHwnd() && !m_bCancelled && m_pLanguage)
                m_status.SetWindowText((m_pLanguage->getText(L"MSG_WAIT", L"") + L"...").c_str());
            ::UpdateWindow(m_hWnd);
            return TRUE;
        case kMsgCaption:
            SetWindowText(captionText().c_str());
            ::UpdateWindow(m_hWnd);
            return TRUE;
        case kMsgPaintNow:
            ::UpdateWindow(m_hWnd);
            return TRUE;
        case kMsgStartCloseTimer:
            // The timer is started here and not in notifyCloseDlg because that runs on the worker,
            // and a window's timer has to be set by the thread that owns the window.
            SetTimer(kTimerFinished, 2, nullptr);
            return TRUE;
        case WM_SHOWWINDOW:
            // This message arrives before the window is visible, so the paint request is posted to
            // be handled after the showing is done.
            if (wParam) PostMessage(kMsgPaintNow);
            return CDialog::OnWndMsg(message, wParam, lParam, result);
        default:
            return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
}

void CTessiDownloadProgressDlg::OnHTTPInitialize(int, int, const std::wstring&, unsigned long,
                                                 unsigned long total, int) {
    {
        std::lock_guard<std::mutex> g(m_captionLock);
        // The sum grows even when there is no window, and the lock is released before the messages
        // are posted.
        m_nAnnouncedBytes += total;
    }
    if (GetSafeHwnd()) {
        PostMessage(kMsgRange, 0, static_cast<LPARAM>(total));
        PostMessage(kMsgCaption);
    }
}

void CTessiDownloadProgressDlg::OnHTTPProgress(int, int, unsigned long done) {
    if (!m_bCancelled && GetSafeHwnd()) PostMessage(kMsgPosition, 0, static_cast<LPARAM>(done));
}

void CTessiDownloadProgressDlg::OnHTTPFinished(int, int, const std::wstring&, const std::wstring&, int result,
                                               const std::wstring&) {
    logDebug("CTessiDownloadProgressDlg::OnHTTPFinished error[%d]", result);
    // The result code is only logged here; whether a group succeeded is decided by what
    // m_downloader.downloadPackage returns.
    if (!m_bCancelled && GetSafeHwnd()) PostMessage(kMsgWait);
}

namespace dova::online {

// Writes the installed group into the user's local catalogue, under the scene-change
// lock. A catalogue that exists but does not read is kept aside and rebuilt first.
bool storeInLocalCatalog(CDovaOnlineHost* owner, const std::wstring& userName, PCatalog::PPackage* work,
                         PCatalog& catalog, bool& added) {
    const std::string path = toNarrowString(owner->getLocalCatalogPath(userName));
    added = false;
    CatalogRecovery recovery;
    const std::string user = toNarrowString(userName);
    // The path of the Default user's catalogue is passed along as well, except when the user is
    // Default, whose own catalogue that would be.
    readLocalCatalog(catalog, path, toNarrowString(owner->getRootPath()), user,
                     user == "Default" ? "" : toNarrowString(owner->getLocalCatalogPath(L"Default")),
                     &recovery);
    if (recovery.recovered) {
        const std::wstring text = catalogRecoveryNotice(owner->getLanguage(), recovery);
        logError("[CTessiDownloadProgressDlg::doDownloadPackage] %s", toNarrowString(text).c_str());
        AfxMessageBox(text.c_str(), MB_ICONWARNING);
    }
    // A package already in the catalogue is updated in place. A new one is added, and the flag
    // tells doDownloadPackage to take that entry out again later. It is set before the file is
    // written, so it also holds when writing fails.
    if (PXML::findPPackage(work, &catalog)) {
        logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] updatePPackage");
        PXML::updatePPackage(work, &catalog);
    } else {
        logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] addPPackage");
        catalog.addPPackage(work);
        added = true;
    }
    // Entries a rebuild made for folders found on disk give way to the server's package.
    dropStandInsCoveredBy(catalog, work);
    logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] composeCatalogXMLEncrypted");
    // The folder may not exist yet for a user's first package, so it is made before the file is
    // written.
    dova::createDirectories(dova::folderOf(dova::resolvePath(path)));
    if (!PXML::composeCatalogXMLEncrypted(&catalog, CStringA(path.c_str()))) {
        logError("[CTessiDownloadProgressDlg::doDownloadPackage] Composing PCatalog [%s] failed",
                 path.c_str());
        return false;
    }
    return true;
}

// The scene name of a group: its first scene file's name without a final ".SCN".
std::string sceneNameOf(PCatalog::PPackage* work) {
    auto* files = work->getFileList();
    for (int i = 0; i < files->GetSize(); ++i) {
        if ((*files)[i]->getType() != 4) continue;
        std::string name = (*files)[i]->getName().str();
        // The length is tested first because size() - 4 would wrap around for shorter names.
        // "Beach.scn" becomes "Beach", and "Beach" stays as it is.
        if (name.size() >= 4 && dova::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".SCN"))
            name.resize(name.size() - 4);
        return name;
    }
    // An empty name makes the caller skip loading a scene.
    return {};
}

}  // namespace dova::online

// Body of the worker thread. A missing package, user name or protocol manager leaves the result
// false, yet control still reaches notifyCloseDlg at the end, because the caller would otherwise
// wait forever.
void CTessiDownloadProgressDlg::doDownloadPackage() {
    PCatalog::PPackage* package = m_pPackage;
    CTessiClientProtocolManager* manager = m_pOwner ? m_pOwner->getProtocolManager() : nullptr;
    bool result = false;
    if (package && !m_sUserName.empty() && manager) {
        m_downloader.setUserName(m_sUserName);
        const std::wstring packageId = std::to_wstring(package->getID());
        auto work = std::make_unique<PCatalog::PPackage>();
        CArray<CStringA, CStringA> groups;
        PXML::getFileGroupNameList(package, &groups);
        if (groups.GetSize() == 0) {
            manager->sendDownloadAcknowledgeCmd(7000, manager->getSessionID(), packageId);
        }
        for (int g = 0; g < groups.GetSize(); ++g) {
            const CStringA group = groups[g];
            PXML::getPackageByGroup(package, work.get(), group);
            bool groupResult = false;
            if (!m_bCancelled) groupResult = m_downloader.downloadPackage(work.get(), manager, 0, this);
            logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] checking new Scene");
            // Tested again because a cancel can arrive during the download. A group that finished
            // in that moment is not recorded in the catalogue.
            if (m_bCancelled) {
                logDebug(
                    "[CTessiDownloadProgressDlg::doDownloadPackage] Donwload package aborted on group [%s].",
                    group.str().c_str());
                result = false;
                break;
            }
            result = groupResult;
            if (!groupResult) {
                // The reason is kept for the caller, and the loop goes on, so one failed group
                // does not hold back the rest.
                m_failure = m_downloader.lastFailure();
                logError(
                    "[CTessiDownloadProgressDlg::doDownloadPackage] Donwload package failed on group [%s].",
                    group.str().c_str());
                logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] checked new Scene to load");
                continue;
            }
            const std::string sceneName = dova::online::sceneNameOf(work.get());
            if (!sceneName.empty())
                logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] Scene name is:%s",
                         sceneName.c_str());
            logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] Update to LocalPcatalog get lock");
            // Held from reading the catalogue until it is written and the tabs are notified, so
            // that no other holder of this lock can change it in between. m_pOwner cannot be null
            // here, since the manager came from it.
            m_pOwner->lockDovaSynchObject();
            PCatalog catalog;
            bool added = false;
            if (dova::online::storeInLocalCatalog(m_pOwner, m_sUserName, work.get(), catalog, added))
                m_downloader.installRecorded();
            else {
                result = false;
                m_failure = dova::online::InstallFailure::Failed;
            }
            logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] release dova lock");
            bool smileyAccessories = false;
            auto* files = work->getFileList();
            for (int i = 0; i < files->GetSize(); ++i)
                smileyAccessories |= dova::equalsNoCase((*files)[i]->getName().str(), "Smiley_Accessories");
            m_pOwner->notifyUpdateTabs(smileyAccessories, true);
            logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] notifyUpdateTabs :%d",
                     smileyAccessories ? 1 : 0);
            logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] Update to LocalPcatalog release lock");
            m_pOwner->unlockDovaSynchObject();
            // Runs after the lock is released and works on the catalogue in memory. If several
            // scenes match, the last is loaded: with two, index 1. The list is freed only after
            // the path has been taken from it.
            if (result && !sceneName.empty()) {
                CArray<PScene*, PScene*> scenes;
                const std::string scenesRoot = toNarrowString(m_pOwner->getRootPath() + L"\\Scenes");
                PXML::getSceneListByCategory(&catalog, &scenes, CStringA(scenesRoot.c_str()), CStringA(""),
                                             CStringA(sceneName.c_str()), 0);
                if (scenes.GetSize() > 0)
                    m_pOwner->notifyLoadScene(m_pOwner->getSceneFilePath(scenes[scenes.GetSize() - 1]),
                                              false);
                PXML::removeSceneList(&scenes);
            }
            if (added) catalog.removePPackageAt(catalog.getPackageListSize() - 1);
            logDebug("[CTessiDownloadProgressDlg::doDownloadPackage] checked new Scene to load");
        }
    }
    // Stored before the notification, because the caller reads it as soon as it is released.
    m_bResult = result;
    notifyCloseDlg();
}

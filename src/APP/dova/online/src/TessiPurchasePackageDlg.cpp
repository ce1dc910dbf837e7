/*
 * Shows a purchase page in a dialog, asks the server on a timer whether the purchase went through,
 * and then downloads and installs the bought package. OnTimer sends the beat and acts on its
 * status; a confirmed purchase fills m_catalog and starts a worker thread on its first package.
 * The worker installs through m_downloader, records the package in the user's local catalogue and
 * asks the owner to load the scene. Worker and transfer callbacks reach the window by posted
 * messages, which OnWndMsg handles. The worker uses m_catalog and m_pPackage, so it has to be
 * joined before they go away.
 */
#include "online/TessiPurchasePackageDlg.h"

#include "base/Unicode.h"
#include "markup/PXML.h"
#include "online/OnlineHost.h"
#include "online/TessiHtmlCtrl.h"
#include "shell/Log.h"
#include "shell/TessiConfig.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"

namespace dova::online {
bool storeInLocalCatalog(CDovaOnlineHost* owner, const std::wstring& userName, PCatalog::PPackage* work,
                         PCatalog& catalog, bool& added);
}

namespace {

// Work of the download thread that touches the window runs on the window's thread.
constexpr UINT kMsgGrow = WM_APP + 31;
constexpr UINT kMsgRange = WM_APP + 32;
constexpr UINT kMsgPosition = WM_APP + 33;
constexpr UINT kMsgFinished = WM_APP + 34;

using D = CTessiPurchasePackageDlg;

const DialogTemplate& purchaseTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"Purchase package";
        d.cx = 478;
        d.cy = 557;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        d.fontFace = L"Arial";
        d.items = {
            {L"Static", L"HTML", D::IDC_HTML, 0, 0, 478, 530, 0},
            {L"Static", L"", D::IDC_STATIC_STATUS, 6, 534, 300, 16, 0},
            {L"msctls_progress32", L"", D::IDC_PROGRESS, 310, 534, 160, 16, 0},
        };
        return d;
    }();
    return t;
}

std::string narrow(const std::wstring& text) {
    return toNarrowString(text);
}

// Lists the scenes that match and returns how many there are. lastScene gets the file path of the
// last one and keeps its old value when the list is empty, so a caller has to clear it first.
int countOwnScenes(PCatalog& catalog, const std::string& scenesRoot, const std::string& name,
                   std::wstring* lastScene, CDovaOnlineHost* owner) {
    CArray<PScene*, PScene*> scenes;
    PXML::getSceneListByCategory(&catalog, &scenes, CStringA(scenesRoot.c_str()), CStringA(""),
                                 CStringA(name.c_str()), 0);
    const int count = static_cast<int>(scenes.GetSize());
    if (lastScene && count > 0) *lastScene = owner->getSceneFilePath(scenes[count - 1]);
    PXML::removeSceneList(&scenes);
    return count;
}

}  // namespace

// The listener's callbacks only post the numbers, so a transfer is never held up by the window's
// painting. The end of the transfer posts nothing, since installing still follows;
// doDownloadPackage posts kMsgFinished after that.
void CTessiPurchasePackageDlg::Listener::OnHTTPInitialize(int, int, const std::wstring&, unsigned long,
                                                          unsigned long total, int) {
    if (m_dlg->GetSafeHwnd()) m_dlg->PostMessage(kMsgRange, 0, static_cast<LPARAM>(total));
}
void CTessiPurchasePackageDlg::Listener::OnHTTPProgress(int, int, unsigned long done) {
    if (m_dlg->GetSafeHwnd()) m_dlg->PostMessage(kMsgPosition, 0, static_cast<LPARAM>(done));
}
void CTessiPurchasePackageDlg::Listener::OnHTTPFinished(int, int, const std::wstring&, const std::wstring&,
                                                        int, const std::wstring&) {}

CTessiPurchasePackageDlg::CTessiPurchasePackageDlg(CDovaOnlineHost* owner)
    : CDialog(&purchaseTemplate(), owner ? owner->getHostWindow() : nullptr),
      m_pOwner(owner),
      m_htmlCtrl(std::make_unique<CTessiHtmlCtrl>(owner)),
      m_downloader(owner) {}

// OnDestroy normally ends the thread; this covers a dialog whose window did not go through it. The
// cancel comes before the join, which would otherwise last as long as the download.
CTessiPurchasePackageDlg::~CTessiPurchasePackageDlg() {
    if (m_downloadThread) {
        m_downloader.cancelProcessDownloadPackage();
        m_downloadThread.reset();  // joins
    }
}

// The controls exist only after Create, so subclassing and the HTML control follow it. An empty
// address leaves the page unloaded, and a period of 0 means the server is not asked. growHeight is
// kept for the one enlargement when a download starts.
BOOL CTessiPurchasePackageDlg::create(const std::wstring& pageUrl, UINT beatPeriodMs, int growHeight) {
    m_sPageUrl = pageUrl;
    m_nGrowHeight = growHeight;
    if (!Create(&purchaseTemplate(), m_pParentWnd)) return FALSE;
    m_progress.SubclassDlgItem(IDC_PROGRESS, this);
    m_status.SubclassDlgItem(IDC_STATIC_STATUS, this);
    m_htmlCtrl->CreateOverControl(IDC_HTML, this);
    if (!pageUrl.empty()) m_htmlCtrl->loadURL(CString(pageUrl.c_str()), CString(), false);
    if (beatPeriodMs) SetTimer(kTimerBeat, beatPeriodMs, nullptr);
    return TRUE;
}

void CTessiPurchasePackageDlg::OnTimer(UINT_PTR id) {
    // Every timer message counts, whichever timer sent it. With a beat of 2000 ms the 91st
    // message, after about 182 seconds, starts the hide timer and so closes the dialog even if no
    // purchase was confirmed.
    if (++m_nTimerMessages > 90) SetTimer(kTimerHide, 2, nullptr);
    CTessiClientProtocolManager* manager = m_pOwner ? m_pOwner->getProtocolManager() : nullptr;
    if (id == kTimerBeat && manager) {
        // In a hidden window this beat is still sent, but it is the last one.
        if (!IsWindowVisible()) KillTimer(kTimerBeat);
        const int status = manager->sendBeatCmd();
        const _PROTOCOL_REPLY reply = manager->getReply();
        switch (status) {
            case 4:
                AfxMessageBox(
                    m_pOwner->getLanguage()
                        ? m_pOwner->getLanguage()->getText(L"MSG_INTERNET_REQUIRED_MESSAGE", L"").c_str()
                        : L"");
                SetTimer(kTimerHide, 2, nullptr);
                break;
            case 4000:
                KillTimer(kTimerBeat);
                if (dova::equalsNoCase(std::wstring_view(reply.s[0]),
                                       std::wstring_view(manager->getSessionID()))) {
                    // The download thread works on a package of this catalogue: a second answer
                    // must not free it under the thread.
                    if (m_downloadThread) {
                        logDebug("[CTessiPurchasePackageDlg] Created downloading thread already.");
                        break;
                    }
                    // Reached only when no thread exists, as clearing the catalogue frees the
                    // packages it holds.
                    m_catalog.removeAll();
                    if (PXML::parseCatalogXMLFromString(&m_catalog, CStringA(narrow(reply.s[9]).c_str())) &&
                        m_catalog.getPackageListSize() > 0) {
                        // The pointer leads into m_catalog, which stays the owner. Packages after
                        // the first are not downloaded.
                        m_pPackage = (*m_catalog.getPackageList())[0];
                        m_downloadThread = std::make_unique<dova::ThreadOwner>();
                        m_downloadThread->start([this] { downloadThread(); });
                    }
                }
                break;
            case 6000:
                // Only the address is remembered here; the page is not loaded again and the beats
                // go on.
                m_sPageUrl = reply.s[4];
                break;
            case 6001:
                KillTimer(kTimerBeat);
                SetTimer(kTimerHide, 2, nullptr);
                break;
            default:
                break;
        }
        return;
    }
    if (id == kTimerHide) {
        // Windows timers repeat, so the hide timer is stopped at its first message to act only
        // once.
        KillTimer(kTimerHide);
        if (m_bRefreshOnHide && m_pOwner) m_pOwner->refreshAfterPurchase();
        ShowWindow(SW_HIDE);
        return;
    }
    CDialog::OnTimer(id);
}

// Runs on the window's thread and handles the four private messages; the rest goes to CDialog.
BOOL CTessiPurchasePackageDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case kMsgGrow: {
            CRect rc;
            GetWindowRect(&rc);
            // SWP_NOMOVE makes the two zeros meaningless: the top left corner stays and the window
            // grows downwards by m_nGrowHeight.
            SetWindowPos(nullptr, 0, 0, rc.Width(), rc.Height() + m_nGrowHeight, SWP_NOMOVE | SWP_NOZORDER);
            return TRUE;
        }
        case kMsgRange:
            if (m_progress.GetSafeHwnd()) m_progress.SetRange32(0, static_cast<int>(lParam));
            return TRUE;
        case kMsgPosition:
            if (m_progress.GetSafeHwnd()) m_progress.SetPos(static_cast<int>(lParam));
            return TRUE;
        case kMsgFinished:
            SetTimer(kTimerHide, 2, nullptr);
            return TRUE;
        default:
            return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
}

// Body of the worker thread. m_bGrown keeps a further run from enlarging the window again, and
// m_threadDone is set last, so whoever waits on it finds the install over.
void CTessiPurchasePackageDlg::downloadThread() {
    m_bDownloading = true;
    if (!m_bGrown) {
        m_bGrown = true;
        PostMessage(kMsgGrow);
    }
    doDownloadPackage();
    m_bDownloading = false;
    m_threadDone.set();
}

// Returns true at once when no download was started; otherwise false means the time ran out with
// the worker still busy.
bool CTessiPurchasePackageDlg::waitForDownload(DWORD ms) {
    if (!m_downloadThread) return true;
    return m_threadDone.wait(ms);
}

// Runs on the worker thread: download and place the package, list it in the local catalogue, then
// find the scene to open.
void CTessiPurchasePackageDlg::doDownloadPackage() {
    CTessiClientProtocolManager* manager = m_pOwner ? m_pOwner->getProtocolManager() : nullptr;
    CTessiConfig* config = m_pOwner ? m_pOwner->getConfig() : nullptr;
    if (!manager || !m_pPackage) return;
    const std::wstring user = config ? config->getUserProfileSection()->getUserName() : std::wstring();
    // Needed before the download, because the downloader refuses to stage items without a user
    // name.
    m_downloader.setUserName(user);
    if (!m_downloader.downloadPackage(m_pPackage, manager, 0, &m_listener)) {
        logError("Donwload package failed.");
    } else {
        manager->sendDownloadAcknowledgeCmd(7000, manager->getSessionID(),
                                            std::to_wstring(m_pPackage->getID()));
        const std::string scenesRoot = toNarrowString(m_pOwner->getRootPath() + L"\\Scenes");
        // The same scene-change lock as the download window's install.
        m_pOwner->lockDovaSynchObject();
        // The catalogue as it was before the package is stored, read under the lock so that the
        // two scene counts differ by this install alone.
        PCatalog before;
        const std::string path = toNarrowString(m_pOwner->getLocalCatalogPath(user));
        PXML::parseCatalogXMLEncrypted(&before, CStringA(path.c_str()));
        const int countBefore = countOwnScenes(before, scenesRoot, "", nullptr, m_pOwner);
        PCatalog catalog;
        bool added = false;
        const bool stored = dova::online::storeInLocalCatalog(m_pOwner, user, m_pPackage, catalog, added);
        // The journal goes only once the catalogue lists the package. If storing fails it stays
        // for the next start.
        if (stored) m_downloader.installRecorded();
        m_pOwner->unlockDovaSynchObject();
        if (stored) {
            std::wstring scene;
            const int countAfter = countOwnScenes(catalog, scenesRoot, "", &scene, m_pOwner);
            // A higher count means a new scene, and the last one is opened: 3 before and 4 after
            // gives the fourth. With 3 and 3 the package replaced a scene, so the path is cleared
            // and looked up by the name of the package's first type 4 file.
            if (countAfter <= countBefore) {
                scene.clear();
                auto* files = m_pPackage->getFileList();
                for (int i = 0; i < files->GetSize(); ++i)
                    if ((*files)[i]->getType() == 4) {
                        countOwnScenes(catalog, scenesRoot, (*files)[i]->getName().str(), &scene, m_pOwner);
                        break;
                    }
            }
            if (!scene.empty()) m_pOwner->notifyLoadScene(scene, true);
        }
        // The package still belongs to m_catalog, so it is taken out before the local catalogue is
        // destroyed, which would otherwise free it a second time.
        if (added) catalog.removePPackageAt(catalog.getPackageListSize() - 1);
    }
    // Done after a failed download too.
    if (m_pOwner) m_pOwner->refreshAfterPurchase();
    if (GetSafeHwnd()) PostMessage(kMsgFinished);
}

// The timers stop first, so no further beat can start a thread during the teardown. The 3 second
// wait does not limit the join after it, which lasts until the worker returns.
void CTessiPurchasePackageDlg::OnDestroy() {
    KillTimer(kTimerBeat);
    KillTimer(kTimerHide);
    if (m_downloadThread) {
        m_downloader.cancelProcessDownloadPackage();
        m_threadDone.wait(3000);
        m_downloadThread.reset();  // joins: the run ends soon after the cancel
    }
    CDialog::OnDestroy();
}

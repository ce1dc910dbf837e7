/*
 * Shows a shop's web pages in a browser tab and installs the packages bought there. A link in the
 * page starts a timer that asks the server about the purchase; when a reply brings a package for
 * the configured user, it is copied and handed to a worker thread. That thread downloads the
 * package group by group, merges each group into the user's local catalogue under the owner's
 * lock, and posts a message when done. The page's thread then joins it and shows the outcome. The
 * flags, the package copy and the downloader are shared by both threads, so one download runs at a
 * time.
 */
#include "browser/TessiGraphicItemOnlineTabPage.h"
#include "PercentEncoding.h"

#include <cctype>
#include <random>

#include "base/Path.h"
#include "base/Unicode.h"
#include "browser/TessiGraphicBrowserDlg.h"
#include "markup/PXML.h"
#include "online/OnlineHost.h"
#include "online/TessiClientProtocolManager.h"
#include "online/TessiHtmlCtrl.h"
#include "shell/DovaApp.h"
#include "shell/Log.h"
#include "shell/TessiConfig.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"

namespace {

using P = CTessiGraphicItemOnlineTabPage;

// The download thread's end, handled on the page's thread.
constexpr UINT kMsgDownloadEnded = WM_APP + 41;
constexpr int kDownloadAcknowledged = 7000;

// Built once and kept for the life of the program, because the constructor and create() both pass
// on its address. The Cancel button has zero size, so it takes no room over the HTML area.
const DialogTemplate& pageTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.cx = 330;
        d.cy = 460;
        d.style = WS_CHILD;
        d.items = {
            {L"Static", L"HTML", P::IDC_HTML, 0, 0, 330, 460, 0},
            {L"Button", L"Cancel", P::IDC_CANCEL, 0, 0, 0, 0, BS_PUSHBUTTON},
        };
        return d;
    }();
    return t;
}

using dova::browser::percentEncoded;

// The generator is seeded once, on the first call; later calls continue its sequence. Both ends of
// 0 to 32767 can come up.
int randomNumber() {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 32767)(generator);
}

std::string narrow(const std::wstring& text) {
    return toNarrowString(text);
}

// The scene a group brings: its first scene file's name without a final ".SCN".
std::string sceneNameOf(PCatalog::PPackage* group) {
    auto* files = group->getFileList();
    // Only the first entry of type 4 counts, and null entries are passed over. "Party.scn" gives
    // "Party", since the ending is compared without regard to case; a file named just ".SCN" gives
    // an empty name, which doDownloadPackage treats like a group without a scene.
    for (INT_PTR i = 0; i < files->GetSize(); ++i) {
        if (!(*files)[i] || (*files)[i]->getType() != 4) continue;
        std::string name = (*files)[i]->getName().str();
        if (name.size() >= 4 && dova::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".SCN"))
            name.resize(name.size() - 4);
        return name;
    }
    return {};
}

// A whole copy: every file with its group, in order.
void copyPackage(PCatalog::PPackage* from, PCatalog::PPackage* to) {
    PXML::copyPPackage(from, to, false);
    // The target's list is emptied before the loop fills it, so the result holds the source's
    // non-null files once each, in the source's order, whatever was there before.
    to->removeAll();
    auto* files = from->getFileList();
    for (INT_PTR i = 0; i < files->GetSize(); ++i) {
        if (!(*files)[i]) continue;
        // Each file is a new object that stays in the target's list, so the copy does not share
        // file objects with the source.
        auto* file = new PCatalog::PPackage::PFile;
        PXML::updatePFile((*files)[i], file);
        file->setStatus((*files)[i]->getStatus());
        to->getFileList()->Add(file);
    }
}

// The whole name has to match, in any case; one such file is enough for doDownloadPackage to pass
// true to notifyUpdateTabs.
bool bringsSmileyAccessories(PCatalog::PPackage* group) {
    auto* files = group->getFileList();
    for (INT_PTR i = 0; i < files->GetSize(); ++i)
        if ((*files)[i] && dova::equalsNoCase((*files)[i]->getName().str(), "Smiley_Accessories"))
            return true;
    return false;
}

}  // namespace

// The page's HTML view: the site asks for the purchase heartbeats with an "app:purchase" link.
class CTessiGraphicItemOnlineTabPage::PageHtmlCtrl : public CTessiHtmlCtrl {
public:
    PageHtmlCtrl(CDovaOnlineHost* owner, CTessiGraphicItemOnlineTabPage* page)
        : CTessiHtmlCtrl(owner), m_page(page) {}
    void OnAppCommand(const wchar_t* command) override {
        // Other commands, and a null one, are ignored here. Repeating the link while polling is
        // under way just starts the count of beats again.
        if (command && dova::equalsNoCase(std::wstring_view(command), L"purchase"))
            m_page->startPurchasePolling();
    }

private:
    // Not owned: the page holds this control through a unique_ptr and so outlives it.
    CTessiGraphicItemOnlineTabPage* m_page;
};

CTessiGraphicItemOnlineTabPage::CTessiGraphicItemOnlineTabPage(CDovaOnlineHost* owner,
                                                               CTessiGraphicBrowserDlg* browser)
    : CTabPageDlg(&pageTemplate(), nullptr),
      m_pOwner(owner),
      m_pBrowser(browser),
      m_htmlCtrl(std::make_unique<PageHtmlCtrl>(owner, this)),
      m_downloader(owner) {
    // The owner may be null, in which case the base address stays empty and the later methods fall
    // back or return early.
    if (CTessiConfig* config = owner ? owner->getConfig() : nullptr)
        m_sBaseAddress = config->getInfoSection()->getUrlGate();
    if (auto* app = dynamic_cast<CDovaApp*>(AfxGetApp())) {
        m_sVersion = app->getVersion();
        m_sBuild = app->getBuild();
    }
}

CTessiGraphicItemOnlineTabPage::~CTessiGraphicItemOnlineTabPage() {
    // The window has to go while this object is still whole, so that OnDestroy of this class runs
    // and stops timers and thread. The lines after it cover a page whose window was never created
    // or is already gone.
    if (m_hWnd) DestroyWindow();
    // Never left running: it uses the page's downloader and package.
    m_bCancel = true;
    m_downloader.cancelProcessDownloadPackage();
    m_downloadThread.join();
}

BOOL CTessiGraphicItemOnlineTabPage::create(CWnd* parent) {
    if (!Create(&pageTemplate(), parent)) return FALSE;
    // The worker posts to this copy of the handle rather than reading m_hWnd, which lets OnDestroy
    // cut off its messages before the window is gone.
    m_threadTarget = m_hWnd;
    return TRUE;
}

BOOL CTessiGraphicItemOnlineTabPage::OnInitDialog() {
    CDialog::OnInitDialog();
    m_htmlCtrl->CreateOverControl(IDC_HTML, this);
    return TRUE;
}

void CTessiGraphicItemOnlineTabPage::setProgramVersion(const std::wstring& version,
                                                       const std::wstring& build) {
    m_sVersion = version;
    m_sBuild = build;
}

// The default is returned as it stands when there is no language object, so it must not be null.
std::wstring CTessiGraphicItemOnlineTabPage::text(const wchar_t* key, const wchar_t* def) const {
    CTessiLanguage* language = m_pOwner ? m_pOwner->getLanguage() : nullptr;
    return language ? language->getText(key, def, 0, 0) : std::wstring(def);
}

std::wstring CTessiGraphicItemOnlineTabPage::pageAddress(
    int page, const std::wstring& base, const std::wstring& application, const std::wstring& user,
    const std::wstring& session, const std::wstring& galleryId, const std::wstring& homeId, int random) {
    // The address is already escaped where the server expects literal signs: %25 decodes to "%"
    // and %23%23 to "##". Application, user and session are escaped here because they may hold
    // spaces or separators; the location ids are inserted as they are, so callers must pass them
    // ready for a URL.
    const std::wstring head = L"command=4&protocol=%25PROMOTION|%25A_ID=" + percentEncoded(application) +
                              L"|%25U_ID=" + percentEncoded(user) + L"|%25S_ID=" + percentEncoded(session);
    switch (page) {
        case kPageHome:
            // The number makes repeated home addresses differ from one another; the other two
            // pages ignore it.
            return base + head + L"|%25LOC_ID=" + galleryId + L"|%25PAGE=1%23%23" + L"&orther=" +
                   std::to_wstring(random);
        case kPageFaces:
            return base + head + L"|%25LOC_ID=" + galleryId + L"|%25PAGE=1%23%23";
        case kPageVoice:
            // The voice page takes the home id rather than the gallery id, and its page number is
            // fixed at -1.
            return base + head + L"|%25LOC_ID=" + homeId + L"|%25PAGE=" + L"-1" + L"%23%23";
        default:
            return {};
    }
}

void CTessiGraphicItemOnlineTabPage::gotoPage(int page) {
    // Indexed directly by the page number, so the order has to follow kPageHome to kPageVoice; the
    // range check below keeps the index inside the table.
    static const char* const kLogs[] = {
        "[CTessiGraphicItemOnlineTabPage::gotoPage] PAGE_HOME:AID:%s",
        "[CTessiGraphicItemOnlineTabPage::gotoPage] PAGE_FACES:AID:%s",
        "[CTessiGraphicItemOnlineTabPage::gotoPage] PAGE_VOICE:AID:%s",
    };
    if (page < kPageHome || page > kPageVoice || !m_htmlCtrl->GetSafeHwnd()) return;
    CTessiConfig* config = m_pOwner ? m_pOwner->getConfig() : nullptr;
    CTessiClientProtocolManager* manager = m_pOwner ? m_pOwner->getProtocolManager() : nullptr;
    // initialize() is tried only when there is no connection yet. It has to come before the
    // address is built, as that asks the manager for the session id.
    if (!manager || !(manager->isConnected() || manager->initialize())) {
        // Offline: the cached copy, or the not-found page.
        m_htmlCtrl->loadURL(CString(), CString(L"US_Home.html"), false);
        return;
    }
    const std::wstring appId = config ? config->getInfoSection()->getAppID() : std::wstring();
    // With id "A1", version "2.0" and build "15" this gives "A1-Version 2.0 15".
    const std::wstring application = appId + L"-" + L"Version " + m_sVersion + L" " + m_sBuild;
    const std::wstring user = config ? config->getUserProfileSection()->getUserName() : std::wstring();
    const std::wstring gallery = config ? config->m_promotion.getId(CTessiConfigPromotion::UsGallery) : L"";
    const std::wstring home = config ? config->m_promotion.getId(CTessiConfigPromotion::UsHome) : L"";
    logTrace(kLogs[page], narrow(application).c_str());
    const std::wstring address = pageAddress(page, m_sBaseAddress, application, user, manager->getSessionID(),
                                             gallery, home, page == kPageHome ? randomNumber() : 0);
    m_htmlCtrl->loadURL(CString(address.c_str()), CString(L"US_Home.html"), false);
}

void CTessiGraphicItemOnlineTabPage::refresh() {
    if (m_htmlCtrl->GetSafeHwnd()) m_htmlCtrl->Refresh();
}

void CTessiGraphicItemOnlineTabPage::cancelDownload() {
    // The flag stops the loop between groups, the downloader call the group in progress. The flag
    // goes first, so that when the interrupted call returns, the loop sees a cancel and not a
    // failed group.
    m_bCancel = true;
    m_downloader.cancelProcessDownloadPackage();
}

void CTessiGraphicItemOnlineTabPage::waitFinishDownloading() {
    if (m_bThreadActive) {
        logTrace("[CTessiGraphicItemOnlineTabPage] waitFinishDownloading");
        // Waits without a limit, one round at a time, and handles no window messages meanwhile. It
        // can therefore finish on the page's thread only as long as the worker posts its notices
        // and does not wait for this thread to answer them.
        while (!m_threadEnded.wait(kWaitRoundMs)) {
        }
    }
    m_downloadThread.join();
}

bool CTessiGraphicItemOnlineTabPage::startDownloadThread(PCatalog::PPackage* package) {
    // This check guards everything below: the package and the flags may be replaced only when no
    // run is using them.
    if (m_bThreadActive) {
        logTrace("[CTessiGraphicItemOnlineTabPage] Created downloading thread already.");
        return false;
    }
    // A copy: the caller's catalogue may go away while the thread runs.
    m_package.reset();
    // A null package still starts a run; doDownloadPackage returns at once and the run is reported
    // as failed.
    if (package) {
        m_package = std::make_unique<PCatalog::PPackage>();
        copyPackage(package, m_package.get());
    }
    // Read here: the thread does not touch the configuration.
    CTessiConfig* config = m_pOwner ? m_pOwner->getConfig() : nullptr;
    m_sDownloadUser = config ? config->getUserProfileSection()->getUserName() : std::wstring();
    m_bCancel = false;
    m_bDownloadSucceeded = false;
    m_bNoSpace = false;
    // Set before the start, since a very short run may clear it before start() returns; setting it
    // afterwards would leave the page busy for good.
    m_bThreadActive = true;
    m_threadEnded.reset();
    if (!m_downloadThread.start([this] { downloadThread(); })) {
        // No thread will report an end, so the state is put back by hand; otherwise
        // waitFinishDownloading would wait forever.
        m_bThreadActive = false;
        m_threadEnded.set();
        return false;
    }
    return true;
}

void CTessiGraphicItemOnlineTabPage::downloadThread() {
    m_bDownloading = true;
    // Both bar calls are posted to the browser's own thread.
    if (m_pBrowser) m_pBrowser->showDownloadBar();
    doDownloadPackage();
    if (m_pBrowser) m_pBrowser->hideDownloadBar();
    m_bDownloading = false;
    // The order matters: the flag is cleared before the message is posted, because the handler
    // ignores the message while the flag is set and no second one would follow.
    m_bThreadActive = false;
    m_threadEnded.set();
    if (HWND target = m_threadTarget) ::PostMessageW(target, kMsgDownloadEnded, 0, 0);
}

// The caller holds the owner's lock over the whole read, change and write, and passes an empty
// catalogue. On success it holds the user's full local catalogue, which the caller goes on to
// search for scenes. The owner must not be null.
bool CTessiGraphicItemOnlineTabPage::storeGroup(const std::wstring& user, PCatalog::PPackage* group,
                                                PCatalog& catalog) {
    const std::string path = narrow(m_pOwner->getLocalCatalogPath(user));
    // A catalogue that exists but does not read is left alone rather than replaced by this group.
    if (dova::fileExists(dova::resolvePath(path)) &&
        !PXML::parseCatalogXMLEncrypted(&catalog, CStringA(path.c_str()))) {
        logError("[CTessiGraphicItemOnlineTabPage] The local catalogue [%s] cannot be read", path.c_str());
        return false;
    }
    if (PXML::findPPackage(group, &catalog))
        PXML::updatePPackage(group, &catalog);
    else {
        // A package bought just now has no entry yet.
        auto* entry = new PCatalog::PPackage;
        copyPackage(group, entry);
        catalog.addPPackage(entry);
    }
    dova::createDirectories(dova::folderOf(dova::resolvePath(path)));
    if (!PXML::composeCatalogXMLEncrypted(&catalog, CStringA(path.c_str()))) {
        logError("[CTessiGraphicItemOnlineTabPage] Composing PCatalog [%s] failed", path.c_str());
        return false;
    }
    return true;
}

void CTessiGraphicItemOnlineTabPage::doDownloadPackage() {
    PCatalog::PPackage* package = m_package.get();
    CTessiClientProtocolManager* manager = m_pOwner ? m_pOwner->getProtocolManager() : nullptr;
    const std::wstring& user = m_sDownloadUser;
    // Returning here leaves m_bDownloadSucceeded false, so the user gets the failure message. A
    // manager also implies an owner, which is why the code below uses m_pOwner unchecked.
    if (!package || user.empty() || !manager) return;
    m_downloader.setUserName(user);
    const std::wstring packageId = std::to_wstring(package->getID());
    CArray<CStringA, CStringA> groups;
    PXML::getFileGroupNameList(package, &groups);
    if (groups.GetSize() == 0)
        manager->sendDownloadAcknowledgeCmd(kDownloadAcknowledged, manager->getSessionID(), packageId);

    bool failed = false;
    // Groups stand on their own: if the second of three fails, the first and third are still
    // installed and stored, but the run as a whole counts as failed. A cancel ends the loop and
    // keeps what was stored before it.
    for (INT_PTR g = 0; g < groups.GetSize(); ++g) {
        const std::string groupName = groups[g].str();
        PCatalog::PPackage work;
        PXML::getPackageByGroup(package, &work, groups[g]);
        if (m_bCancel) {
            logTrace("[CTessiGraphicItemOnlineTabPage] Donwload package aborted on group [%s].",
                     groupName.c_str());
            break;
        }
        const bool ok = m_downloader.downloadPackage(&work, manager, 0, nullptr);
        // Looked at before the result, so a group interrupted by the user is neither stored nor
        // logged as a failure.
        if (m_bCancel) {
            logTrace("[CTessiGraphicItemOnlineTabPage] Donwload package aborted on group [%s].",
                     groupName.c_str());
            break;
        }
        if (!ok) {
            logError("[CTessiGraphicItemOnlineTabPage] Donwload package failed on group [%s].",
                     groupName.c_str());
            failed = true;
            if (m_downloader.lastFailure() == dova::online::InstallFailure::NoSpace) m_bNoSpace = true;
            continue;
        }

        // Fresh for each group, since storeGroup reads the file again, and declared outside the
        // lock because the scene search below still needs it.
        PCatalog catalog;
        m_pOwner->lockDovaSynchObject();
        const bool stored = storeGroup(user, &work, catalog);
        m_pOwner->unlockDovaSynchObject();
        if (!stored) failed = true;

        const std::string sceneName = sceneNameOf(&work);
        if (stored && !sceneName.empty()) {
            CArray<PScene*, PScene*> scenes;
            const std::string scenesRoot = narrow(m_pOwner->getRootPath() + L"\\Scenes");
            PXML::getSceneListByCategory(&catalog, &scenes, CStringA(scenesRoot.c_str()), CStringA(""),
                                         CStringA(sceneName.c_str()), 1);
            if (scenes.GetSize() > 0) {
                logTrace("[CTessiGraphicItemOnlineTabPage] Scene[%s] is my face", sceneName.c_str());
                // Posted: the page's thread may be waiting for this one.
                m_pOwner->notifyLoadScene(m_pOwner->getSceneFilePath(scenes[0]), true);
            }
            // Comes last, after the file path has been taken from the first scene found.
            PXML::removeSceneList(&scenes);
        }
        m_pOwner->notifyUpdateTabs(bringsSmileyAccessories(&work), true);
    }
    m_bDownloadSucceeded = !failed && !m_bCancel;
}

void CTessiGraphicItemOnlineTabPage::startPurchasePolling(UINT periodMs) {
    if (!m_hWnd) return;
    m_nBeatCount = 0;
    m_bBeating = true;
    // Setting a timer again under the same id replaces it, so a second call does not double the
    // beats.
    SetTimer(kTimerBeat, periodMs, nullptr);
}

void CTessiGraphicItemOnlineTabPage::stopBeating() {
    if (m_hWnd) KillTimer(kTimerBeat);
    m_bBeating = false;
}

void CTessiGraphicItemOnlineTabPage::onBeat() {
    // Ticks are counted even when no command can be sent. With a limit of 3, the first three ticks
    // send a beat and the fourth stops the timer.
    if (++m_nBeatCount > kMaxBeats) {
        stopBeating();
        logTrace("Stop beating");
        return;
    }
    CTessiClientProtocolManager* manager = m_pOwner ? m_pOwner->getProtocolManager() : nullptr;
    if (!manager) return;
    const int status = manager->sendBeatCmd();
    // Copied right after the command, so the cases below work on the reply to this beat.
    const _PROTOCOL_REPLY reply = manager->getReply();
    switch (status) {
        case 4:
            // Polling goes on after the box is closed; OnTimer drops the ticks that arrive while
            // it is open.
            AfxMessageBox(text(L"MSG_INTERNET_REQUIRED_MESSAGE", L"").c_str());
            break;
        case 4000: {
            stopBeating();
            CTessiConfig* config = m_pOwner->getConfig();
            const std::wstring user =
                config ? config->getUserProfileSection()->getUserName() : std::wstring();
            // A reply naming another user starts no download, though polling has already stopped.
            // The names are compared without regard to case.
            if (!dova::equalsNoCase(std::wstring_view(reply.s[0]), std::wstring_view(user))) break;
            PCatalog catalog;
            PXML::parseCatalogXMLFromString(&catalog, CStringA(narrow(reply.s[9]).c_str()));
            // Only the first package is taken. The catalogue ends with this block, which
            // startDownloadThread allows for by copying the package.
            if (catalog.getPackageListSize() > 0)
                startDownloadThread((*catalog.getPackageList())[0]);
            else
                logTrace("[CTessiGraphicItemOnlineTabPage] Not have any package.");
            break;
        }
        case 6000:
            m_sLastTransaction = reply.s[5];
            logTrace("[CTessiGraphicItemOnlineTabPage] Transaction completed %s", narrow(reply.s[5]).c_str());
            break;
        case 6001:
            stopBeating();
            break;
        default:
            break;
    }
}

void CTessiGraphicItemOnlineTabPage::OnTimer(UINT_PTR id) {
    if (id == kTimerBeat) {
        // A tick that comes while the previous one's message box is open is skipped.
        if (m_bInBeat) return;
        m_bInBeat = true;
        onBeat();
        m_bInBeat = false;
        return;
    }
    if (id == kTimerDownloadEnded) {
        // Makes the timer fire once. It is stopped before anything else because the message box
        // below handles messages, and a further tick would open a second box.
        KillTimer(kTimerDownloadEnded);
        if (m_bThreadActive) return;
        // A cancelled run goes back to the home page like a successful one, without an error
        // message.
        if (m_bDownloadSucceeded || m_bCancel) {
            gotoPage(kPageHome);
        } else {
            // A full disk is told as such: it is not a fault of the download.
            AfxMessageBox((m_bNoSpace ? text(L"MSG_DOWNLOAD_NO_SPACE",
                                             L"There is no space left on the disk: the package could not be "
                                             L"installed. Free some space and update it later.")
                                      : text(L"MSG_DOWNDLOAD_FAILED",
                                             L"OOPs! Downloading failed. You can update it later."))
                              .c_str(),
                          MB_OK);
            if (m_htmlCtrl->GetSafeHwnd()) m_htmlCtrl->GoBack();
            logTrace("[CTessiGraphicItemOnlineTabPage] Downloading failed or be canceled.");
        }
        return;
    }
    CTabPageDlg::OnTimer(id);
}

BOOL CTessiGraphicItemOnlineTabPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == kMsgDownloadEnded) {
        // A download started since then reports its own end.
        if (!m_bThreadActive) {
            m_downloadThread.join();  // it has ended or is returning
            SetTimer(kTimerDownloadEnded, 2, nullptr);
        }
        return TRUE;
    }
    return CTabPageDlg::OnWndMsg(message, wParam, lParam, result);
}

BOOL CTessiGraphicItemOnlineTabPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case IDC_CANCEL:
            // Only asks for the stop; the page changes later, when the worker's end message
            // arrives.
            cancelDownload();
            return TRUE;
        case IDOK:
        case IDCANCEL:
            return TRUE;  // a page of the browser does not close
        default:
            return CTabPageDlg::OnCommand(wParam, lParam);
    }
}

void CTessiGraphicItemOnlineTabPage::OnSize(UINT type, int cx, int cy) {
    CTabPageDlg::OnSize(type, cx, cy);
    // Sizes can arrive before the HTML window exists, hence the check; minimising and maximising
    // leave the view as it is.
    if (type == SIZE_RESTORED && m_htmlCtrl->GetSafeHwnd()) m_htmlCtrl->MoveWindow(0, 0, cx, cy);
}

void CTessiGraphicItemOnlineTabPage::OnDestroy() {
    // Cleared first, so that a worker ending from here on posts nothing to a window that is going
    // away.
    m_threadTarget = nullptr;
    stopBeating();
    KillTimer(kTimerDownloadEnded);
    cancelDownload();
    // The cancelled run ends soon; it is joined either way, never left holding the page.
    m_threadEnded.wait(kWaitRoundMs);
    m_downloadThread.join();
    if (m_htmlCtrl->GetSafeHwnd()) m_htmlCtrl->DestroyWindow();
    CTabPageDlg::OnDestroy();
}

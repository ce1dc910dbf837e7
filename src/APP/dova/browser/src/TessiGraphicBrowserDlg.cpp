/*
 * Builds the browser window: a main tab control with a single tab, inside it a second tab control
 * with the avatar, accessory and effect pages, and below them a download bar. OnInitDialog creates
 * these from the outside in, because each needs its parent's window, and later calls pass requests
 * on to whichever pages exist. The download bar is changed on the thread that called create();
 * requests from another thread reach it as a posted message. The catalogue address is opened on
 * threads of its own, which the destructor waits for before it takes the window down.
 */
#include "browser/TessiGraphicBrowserDlg.h"
#include "PercentEncoding.h"

#include <cstdio>

#include "base/Unicode.h"
#include "browser/BrowserHost.h"
#include "browser/TessiGraphicItemMyStuffTabPage.h"
#include "shell/Log.h"
#include "shell/TessiLanguage.h"
#include "ui/ShellApi.h"

namespace {

using B = CTessiGraphicBrowserDlg;

const DialogTemplate& browserTemplate(bool child) {
    static const auto make = [](DWORD style) {
        DialogTemplate d;
        d.caption = L"Graphic Browser";
        // The banner and the download bar sit below the tabs: hiding them shortens the window
        // from the bottom without cutting the pages off.
        d.cx = 340;
        d.cy = 610;
        d.style = style;
        d.fontFace = L"MS Sans Serif";
        d.items = {
            {L"Edit", L"", B::IDC_STATUS, 4, 4, 330, 14, ES_READONLY},
            {L"Button", L"Catalog", B::IDC_CATALOG, 4, 22, 80, 20, BS_PUSHBUTTON | WS_TABSTOP},
            {L"Button", L"", B::IDC_STUFF_BUTTON, 90, 22, 80, 20, BS_PUSHBUTTON},
            {L"Static", L"", B::IDC_BANNER, 4, 530, 330, 40, 0},
            {L"Static", L"Downloading ...", B::IDC_DOWNLOAD_TEXT, 4, 574, 200, 14, 0},
            {L"msctls_progress32", L"", B::IDC_DOWNLOAD_PROGRESS, 4, 590, 260, 14, 0},
            {L"Button", L"Cancel", B::IDC_CANCEL_DOWNLOAD, 270, 590, 60, 14, BS_PUSHBUTTON | WS_TABSTOP},
        };
        return d;
    };
    // Both variants are made once, at the first call, and live until the program ends, so callers
    // may keep the reference. They differ in the window style alone.
    static const DialogTemplate childTemplate = make(WS_CHILD), popupTemplate = make(WS_POPUP | WS_CAPTION);
    return child ? childTemplate : popupTemplate;
}

// The template has no items: the page's one control, the inner tab control, is made in
// OnInitDialog to fill the client area.
const DialogTemplate& subTabTemplate() {
    static const DialogTemplate d = [] {
        DialogTemplate t;
        t.cx = 330;
        t.cy = 460;
        t.style = WS_CHILD;
        return t;
    }();
    return d;
}

int heightOf(const RECT& r) {
    return static_cast<int>(r.bottom - r.top);
}

using dova::browser::percentEncoded;

}  // namespace

CTessiSubGraphicTabPage::CTessiSubGraphicTabPage(CWnd* parent) : CTabPageDlg(&subTabTemplate(), parent) {}

// The window goes here, while the object is still a complete page; from a base destructor, virtual
// calls would no longer reach this class's overrides.
CTessiSubGraphicTabPage::~CTessiSubGraphicTabPage() {
    if (m_hWnd) DestroyWindow();
}

BOOL CTessiSubGraphicTabPage::OnInitDialog() {
    CDialog::OnInitDialog();
    RECT client{};
    GetClientRect(&client);
    m_tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, client.right, client.bottom), this, IDC_SUB_TABS);
    return TRUE;
}

void CTessiSubGraphicTabPage::OnSize(UINT type, int cx, int cy) {
    logTrace("CTessiSubGraphicTabPage::OnSize enter");
    CTabPageDlg::OnSize(type, cx, cy);
}

void CTessiSubGraphicTabPage::OnShowWindow(BOOL show, UINT status) {
    logTrace("CTessiSubGraphicTabPage::OnShowWindow enter");
    CTabPageDlg::OnShowWindow(show, status);
}

// A null host is allowed: the language is then null too, and text() falls back to the default
// captions. The thread stored here is replaced when create() runs.
CTessiGraphicBrowserDlg::CTessiGraphicBrowserDlg(CBrowserHost* host, CWnd* parent)
    : CDialog(&browserTemplate(false), parent),
      m_pHost(host),
      m_language(host ? host->getLanguage() : nullptr),
      m_uiThread(std::this_thread::get_id()) {}

// The order matters. The catalogue threads are joined first, because destroying a joinable
// std::thread ends the program. The window is destroyed while the page objects still exist, and
// the item pages go before the sub-tab page that they were given as parent.
CTessiGraphicBrowserDlg::~CTessiGraphicBrowserDlg() {
    logTrace("[CTessiGraphicBrowserDlg::~CTessiGraphicBrowserDlg] Wait to destroy");
    joinCatalogThreads();
    if (m_hWnd) DestroyWindow();
    m_avatars.reset();
    m_accessories.reset();
    m_effects.reset();
    m_subTabPage.reset();
    logTrace("[CTessiGraphicBrowserDlg::~CTessiGraphicBrowserDlg] End destroying");
}

// The calling thread is recorded as the window's thread. showDownloadBar and hideDownloadBar
// compare against it, so create() has to be called on the thread that runs the message loop.
BOOL CTessiGraphicBrowserDlg::create() {
    m_uiThread = std::this_thread::get_id();
    return Create(&browserTemplate(false), m_pParentWnd);
}

// Without a language object the default is padded here: def "My Stuff" with lead 3 and trail 1
// gives three spaces, the words and one space. In that case def must not be null and both counts
// must be zero or more.
CString CTessiGraphicBrowserDlg::text(const wchar_t* key, const wchar_t* def, int lead, int trail) const {
    if (m_language) return CString(m_language->getText(key, def, lead, trail).c_str());
    return CString((std::wstring(lead, L' ') + def + std::wstring(trail, L' ')).c_str());
}

// The fields are set before create(), because the page fills its list while its window is being
// initialised and reads the kind and the categories then. The result is null when the window
// cannot be made, so users of the three page members have to check them. The sub-tab page must
// exist already, as it is the parent.
std::unique_ptr<CTessiGraphicItemMyStuffTabPage> CTessiGraphicBrowserDlg::makePage(int kind,
                                                                                   const char* category,
                                                                                   const char* excluded) {
    auto page = std::make_unique<CTessiGraphicItemMyStuffTabPage>(m_pHost, m_subTabPage.get());
    page->m_kind = kind;
    page->m_category = category;
    page->m_excludedCategory = excluded;
    page->m_showCategoryFilter = false;
    page->m_statusLine = GetDlgItem(IDC_STATUS);
    if (!page->create()) return nullptr;
    return page;
}

BOOL CTessiGraphicBrowserDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    RECT client{};
    GetClientRect(&client);
    m_mainTabs.Create(WS_CHILD | WS_VISIBLE, CRect(4, 46, client.right - 4, 526), this, IDC_MAIN_TABS);
    // The sub-tab page needs the main tab control as its parent, and its own Create call makes the
    // inner tab control that the item pages go into. Moving makePage above these lines would leave
    // the pages without a parent.
    m_subTabPage = std::make_unique<CTessiSubGraphicTabPage>(&m_mainTabs);
    m_subTabPage->Create(&subTabTemplate(), &m_mainTabs);

    m_avatars = makePage(CTessiGraphicItemMyStuffTabPage::kScenes, "", "");
    // These two pages split one kind of item between them: the first leaves out the category
    // "Animated Effect", the second lists that category alone.
    m_accessories = makePage(CTessiGraphicItemMyStuffTabPage::kAccessories, "", "Animated Effect");
    m_effects = makePage(CTessiGraphicItemMyStuffTabPage::kAccessories, "Animated Effect", "");

    CDialogTabCtrl& sub = m_subTabPage->tabs();
    if (m_avatars) sub.AddPage(L"dovies", 0, m_avatars.get());
    if (m_accessories) sub.AddPage(L"Accessories", 1, m_accessories.get());
    if (m_effects) sub.AddPage(L"Effects", 2, m_effects.get());
    m_mainTabs.AddPage(L"My Stuff", 0, m_subTabPage.get());

    // No banner: its place goes to the rest of the window.
    if (CWnd* banner = GetDlgItem(IDC_BANNER)) {
        RECT rc{}, win{};
        banner->GetWindowRect(&rc);
        banner->ShowWindow(SW_HIDE);
        GetWindowRect(&win);
        // The window loses the banner's height: with a window 600 high and a banner 65 high, it
        // becomes 535 high. SWP_NOMOVE makes the two zero coordinates count for nothing.
        SetWindowPos(nullptr, 0, 0, static_cast<int>(win.right - win.left), heightOf(win) - heightOf(rc),
                     SWP_SHOWWINDOW | SWP_NOMOVE);
    }
    // With a head object present the accessories page starts out empty; enableItemPages(true)
    // fills it again.
    if (m_pHost && m_pHost->hasHeadObject() && m_accessories) m_accessories->clearList();
    loadLanguage();
    hideDownloadBar();
    if (CWnd* status = GetDlgItem(IDC_STATUS)) status->ShowWindow(SW_HIDE);
    // The picture buttons' images from "DovaUI.ini": the catalogue button's five states, and one
    // image for every state of 1141; each sized to its normal image.
    if (m_btnCatalog.SubclassDlgItem(IDC_CATALOG, this)) {
        const auto images = readSkinSection(L"DovaDlg_Shopping");
        m_btnCatalog.SetImages(images[0].c_str(), images[1].c_str(), images[2].c_str(), images[3].c_str(),
                               images[4].c_str());
        m_btnCatalog.LoadImageAndResize(images[0].c_str());
    }
    if (m_btnStuff.SubclassDlgItem(IDC_STUFF_BUTTON, this)) {
        const std::wstring normal = readSkinSection(L"DovaDlg_Stuff2")[0];
        m_btnStuff.SetImages(normal.c_str(), normal.c_str(), normal.c_str(), normal.c_str(), normal.c_str());
        m_btnStuff.LoadImageAndResize(normal.c_str());
    }
    return TRUE;
}

// The loop ends because each DeletePage call lowers the page count. The page objects are owned by
// this dialog's unique_ptr members and are released later, in the destructor.
void CTessiGraphicBrowserDlg::OnDestroy() {
    while (m_mainTabs.m_hWnd && m_mainTabs.GetPageCount() > 0) m_mainTabs.DeletePage(0);
    CDialog::OnDestroy();
}

// Can be called again after a change of language, as it only replaces texts. It does nothing
// before the window exists, and it passes the call on to the pages that were made.
void CTessiGraphicBrowserDlg::loadLanguage() {
    if (!m_hWnd) return;
    SetWindowText(text(L"IDD_GRAPHICBROWSER_DIALOG", L"Graphic Browser"));
    m_mainTabs.SetPageTitle(0, text(L"MSG_GRAPHICBROWSER_TAB_MYSTUFF", L"My Stuff", 3, 1));
    if (m_subTabPage) {
        CDialogTabCtrl& sub = m_subTabPage->tabs();
        sub.SetPageTitle(0, text(L"MSG_GRAPHICBROWSER_TAB_DOVIES", L"dovies"));
        sub.SetPageTitle(1, text(L"MSG_GRAPHICBROWSER_TAB_ACC", L"Accessories"));
        if (m_effects)
            sub.SetPageTitle(2, text(L"MSG_GRAPHICBROWSER_TAB_MYSTUFF_EFFECTS", L"Animation tabs"));
    }
    if (CWnd* status = GetDlgItem(IDC_STATUS)) status->SetWindowText(L"");
    for (auto* page : {m_avatars.get(), m_accessories.get(), m_effects.get()})
        if (page) page->loadLanguage();
    if (CWnd* cancel = GetDlgItem(IDC_CANCEL_DOWNLOAD)) cancel->SetWindowText(text(L"IDCANCEL", L""));
}

void CTessiGraphicBrowserDlg::refreshItemPages() {
    // The avatars page is not refreshed here.
    if (m_accessories) m_accessories->refreshList();
    if (m_effects) m_effects->refreshList();
}

void CTessiGraphicBrowserDlg::showHomePage(int) {
    // There is no Home page in this program.
}

// A main index out of range changes nothing, while a sub index out of range still selects the main
// tab. With three sub-tabs, selectTab(0, 5) brings up main tab 0 and leaves the inner selection as
// it was.
void CTessiGraphicBrowserDlg::selectTab(int mainTab, int subTab) {
    if (mainTab < 0 || mainTab >= m_mainTabs.GetPageCount()) return;
    m_mainTabs.SelectPage(mainTab);
    if (m_subTabPage && subTab >= 0 && subTab < m_subTabPage->tabs().GetPageCount())
        m_subTabPage->tabs().SelectPage(subTab);
}

// The sub-tab numbers used here and in the next two methods, 0, 1 and 2, are the positions given
// to AddPage in OnInitDialog, so a change of order there has to be repeated here.
void CTessiGraphicBrowserDlg::showAvatarPage() {
    if (m_mainTabs.GetPageCount() > 0) selectTab(0, 0);
}

void CTessiGraphicBrowserDlg::showAccessoriesPage() {
    if (m_mainTabs.GetPageCount() > 0) selectTab(0, 1);
}

void CTessiGraphicBrowserDlg::showEffectsPage() {
    if (m_mainTabs.GetPageCount() > 0) selectTab(0, 2);
}

// Enabling lists the items first and then switches the controls on; disabling empties the lists
// and switches the controls off. The accessories page keeps its excluded category, so the empty
// category passed here does not bring the animated effects onto it.
void CTessiGraphicBrowserDlg::enableItemPages(bool enable) {
    if (!m_accessories) return;
    if (enable) {
        m_accessories->showItemList(CTessiGraphicItemMyStuffTabPage::kAccessories, "", "");
        if (m_effects) m_effects->refreshList();
    }
    for (auto* page : {m_accessories.get(), m_effects.get()}) {
        if (!page) continue;
        if (!enable) page->clearList();
        page->enableControls(enable);
    }
    // Remove starts disabled either way: it depends on whether the selected item is running, which
    // the page finds out at the next selection.
    m_accessories->enableRemoveButton(false);
}

void CTessiGraphicBrowserDlg::enableUpdateButtons(bool enable) {
    for (auto* page : {m_avatars.get(), m_accessories.get(), m_effects.get()})
        if (page) page->enableUpdateButton(enable);
}

// From another thread the request is only posted, and WindowProc carries it out later, so the bar
// need not be visible yet when this returns. Without a window such a request is dropped.
void CTessiGraphicBrowserDlg::showDownloadBar() {
    if (std::this_thread::get_id() != m_uiThread) {
        if (m_hWnd) PostMessage(WM_DOWNLOAD_BAR, 1, 0);
        return;
    }
    setDownloadBar(true);
}

void CTessiGraphicBrowserDlg::hideDownloadBar() {
    if (std::this_thread::get_id() != m_uiThread) {
        if (m_hWnd) PostMessage(WM_DOWNLOAD_BAR, 0, 0);
        return;
    }
    setDownloadBar(false);
}

// Grows or shrinks the window by the bar's height. The check against m_downloadBarShown keeps
// repeated calls from adding the height twice. With a label and a progress bar of 20 each, delta
// is 45: a window 600 high becomes 645, and 600 again on hiding. If one of the controls is
// missing, neither the size nor the flag changes.
void CTessiGraphicBrowserDlg::setDownloadBar(bool show) {
    if (show == m_downloadBarShown || !m_hWnd) return;
    CWnd* label = GetDlgItem(IDC_DOWNLOAD_TEXT);
    CWnd* progress = GetDlgItem(IDC_DOWNLOAD_PROGRESS);
    CWnd* cancel = GetDlgItem(IDC_CANCEL_DOWNLOAD);
    if (!label || !progress || !cancel) return;
    RECT lc{}, pc{}, win{};
    label->GetClientRect(&lc);
    progress->GetClientRect(&pc);
    const int delta = heightOf(lc) + heightOf(pc) + 5;
    GetWindowRect(&win);
    const int width = static_cast<int>(win.right - win.left);
    for (CWnd* w : {label, progress, cancel}) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
    SetWindowPos(nullptr, 0, 0, width, heightOf(win) + (show ? delta : -delta), SWP_NOMOVE | SWP_SHOWWINDOW);
    if (show) {
        RECT client{}, bar{};
        GetClientRect(&client);
        progress->GetWindowRect(&bar);
        ScreenToClient(&bar);
        // The amount by which the bar, with a gap of 2, reaches past the client area. With
        // bar.bottom 640 and client.bottom 630, d is 12, and the three controls move up so that
        // the bar ends at 628. Hiding does not move them back, so the next showing at the same
        // size finds d at 0 and leaves them alone.
        const int d = static_cast<int>(bar.bottom) + 2 - static_cast<int>(client.bottom);
        if (d > 0)
            for (CWnd* w : {label, progress, cancel}) {
                RECT r{};
                w->GetWindowRect(&r);
                ScreenToClient(&r);
                w->MoveWindow(r.left, r.top - d, r.right - r.left, r.bottom - r.top);
            }
    }
    m_downloadBarShown = show;
}

// Each call adds a thread to m_catalogThreads, where it stays until the destructor joins it. The
// lock covers the vector only; the thread itself works on its own copy of the address and does not
// touch the dialog.
void CTessiGraphicBrowserDlg::CreateOpenCatalogThread() {
    logTrace("CTessiGraphicBrowserDlg::CreateOpenCatalogThread...");
    std::lock_guard lock(m_threadsMutex);
    // The thread reads only the address, copied for it.
    m_catalogThreads.emplace_back([url = m_catalogUrl] {
        logTrace("[CTessiGraphicBrowserDlg::OpenCatalogThread] start");
        logTrace("[CTessiGraphicBrowserDlg::OnNotify] Selected tab changed");
        const std::string narrow = dova::wideToUtf8(url);
        if (url.empty()) {
            logTrace("[CTessiGraphicBrowserDlg::OnNotify] wrong catalog url!");
        } else {
            // ShellExecuteW reports success with a value above 32; smaller values are error codes,
            // which is why the handle is read as a number.
            const auto result = reinterpret_cast<INT_PTR>(
                ::ShellExecuteW(nullptr, L"Open", url.c_str(), nullptr, nullptr, SW_SHOW));
            if (result > 32)
                logTrace("[CTessiGraphicBrowserDlg::OnNotify] Open Stand alone IE success! url:%s",
                         narrow.c_str());
            else
                logTrace(
                    "[CTessiGraphicBrowserDlg::OnNotify] Open Stand alone IE failed! url:%s, error code:%d",
                    narrow.c_str(), static_cast<int>(result));
        }
        logTrace("[CTessiGraphicBrowserDlg::OpenCatalogThread] return 0");
    });
}

// The vector is swapped out under the lock and joined after the lock is released, so waiting for a
// slow thread does not hold up another user of the mutex.
void CTessiGraphicBrowserDlg::joinCatalogThreads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_threadsMutex);
        threads.swap(m_catalogThreads);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

// The fixed parts are already percent-encoded: %25 stands for a percent sign and %23 for a number
// sign. Only the user and session ids go through percentEncoded here; gate, appId and bannerId are
// inserted as given, so gate has to bring its own separator before "command".
std::wstring CTessiGraphicBrowserDlg::bannerAddress(const std::wstring& gate, const std::wstring& appId,
                                                    const std::wstring& userId, const std::wstring& sessionId,
                                                    const std::wstring& bannerId) {
    return gate + L"command=4&protocol=%25PROMOTION|%25A_ID=" + appId + L"|%25U_ID=" +
           percentEncoded(userId) + L"|%25S_ID=" + percentEncoded(sessionId) + L"|%25LOC_ID=" + bannerId +
           L"|%25PAGE=" + L"-3" + L"%23%23";
}

BOOL CTessiGraphicBrowserDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case IDC_CATALOG:
            // A click only: the button also reports gaining and losing the focus.
            if (HIWORD(wParam) == BN_CLICKED) CreateOpenCatalogThread();
            return TRUE;
        case IDC_CANCEL_DOWNLOAD:
            return TRUE;  // no Home page, so no download to cancel
        // Escape and the close command of a dialog arrive as IDCANCEL. Hiding the window instead
        // of ending it keeps the pages, their lists and the selected tabs for the next showing.
        case IDCANCEL:
            ShowWindow(SW_HIDE);
            return TRUE;
        default:
            break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CTessiGraphicBrowserDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->idFrom == IDC_MAIN_TABS && hdr->code == TCN_SELCHANGE)
        if (CWnd* status = GetDlgItem(IDC_STATUS)) status->SetWindowText(L"");
    return CDialog::OnNotify(wParam, lParam, result);
}

// The base class handles a message first and the host is told afterwards. WM_WINDOWPOSCHANGING
// also comes for changes of size, visibility and stacking order, so browserMoved can be called
// when the position is the same as before.
LRESULT CTessiGraphicBrowserDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DOWNLOAD_BAR) {
        setDownloadBar(wParam != 0);
        return 0;
    }
    const LRESULT r = CDialog::WindowProc(message, wParam, lParam);
    if (message == WM_WINDOWPOSCHANGING && m_pHost) m_pHost->browserMoved();
    return r;
}

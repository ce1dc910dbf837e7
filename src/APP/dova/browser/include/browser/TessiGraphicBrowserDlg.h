// The content browser: a top-level dialog beside the main window holding the
// item pages (avatars, accessories, effects) behind two levels of tabs, a
// download bar and the catalogue button.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/DialogTabCtrl.h"
#include "controls/PictureButton.h"
#include "ui/Afx.h"

class CBrowserHost;
class CTessiLanguage;
class CTessiGraphicItemMyStuffTabPage;

// The "My Stuff" tab: a page holding the sub tabs.
class CTessiSubGraphicTabPage : public CTabPageDlg {
public:
    static constexpr int IDD = 144;
    static constexpr int IDC_SUB_TABS = 1019;
    explicit CTessiSubGraphicTabPage(CWnd* parent);
    ~CTessiSubGraphicTabPage() override;
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnShowWindow(BOOL show, UINT status) override;
    CDialogTabCtrl& tabs() { return m_tabs; }

private:
    CDialogTabCtrl m_tabs;
};

class CTessiGraphicBrowserDlg : public CDialog {
public:
    static constexpr int IDD = 142;
    enum : int {
        IDC_DOWNLOAD_PROGRESS = 1020,
        IDC_DOWNLOAD_TEXT = 1021,
        IDC_MAIN_TABS = 1015,
        IDC_BANNER = 1066,
        IDC_CANCEL_DOWNLOAD = 1094,
        IDC_STATUS = 1107,
        IDC_STUFF_BUTTON = 1141,
        IDC_CATALOG = 1148,
    };
    static constexpr UINT WM_BROWSER_MOVED = WM_USER + 1217;

    explicit CTessiGraphicBrowserDlg(CBrowserHost* host, CWnd* parent = nullptr);
    ~CTessiGraphicBrowserDlg() override;

    // Set before create().
    bool m_showBanner = false;
    std::wstring m_catalogUrl = L"https://content.dova.example/catalog";

    BOOL create();
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

    void refreshOnlinePage() {}
    void refreshItemPages();
    void loadLanguage();
    void showHomePage(int page);
    void selectTab(int mainTab, int subTab);
    void showAvatarPage();
    void showAccessoriesPage();
    void showEffectsPage();
    void enableItemPages(bool enable);
    void enableUpdateButtons(bool enable);
    // Safe from any thread: a call off the UI thread is posted to it.
    void showDownloadBar();
    void hideDownloadBar();
    bool isDownloadBarShown() const { return m_downloadBarShown; }

    // Opens the catalogue address on a thread of its own; the dialog joins it.
    void CreateOpenCatalogThread();
    // Waits for the catalogue threads started so far.
    void joinCatalogThreads();

    // The banner page's address on the page base `gate` (user and session ids percent-encoded).
    static std::wstring bannerAddress(const std::wstring& gate, const std::wstring& appId,
                                      const std::wstring& userId, const std::wstring& sessionId,
                                      const std::wstring& bannerId);

    CDialogTabCtrl& mainTabs() { return m_mainTabs; }
    CTessiSubGraphicTabPage* subTabPage() { return m_subTabPage.get(); }
    CTessiGraphicItemMyStuffTabPage* avatarsPage() { return m_avatars.get(); }
    CTessiGraphicItemMyStuffTabPage* accessoriesPage() { return m_accessories.get(); }
    CTessiGraphicItemMyStuffTabPage* effectsPage() { return m_effects.get(); }
    CWnd* statusLine() { return GetDlgItem(IDC_STATUS); }

private:
    static constexpr UINT WM_DOWNLOAD_BAR = WM_USER + 1218;
    void setDownloadBar(bool show);
    void openCatalog();
    CString text(const wchar_t* key, const wchar_t* def, int lead = 0, int trail = 0) const;
    std::unique_ptr<CTessiGraphicItemMyStuffTabPage> makePage(int kind, const char* category,
                                                              const char* excluded);

    CBrowserHost* m_pHost;
    CTessiLanguage* m_language;
    CPictureButton m_btnCatalog, m_btnStuff;  // 1148, 1141
    CDialogTabCtrl m_mainTabs;
    std::unique_ptr<CTessiSubGraphicTabPage> m_subTabPage;
    std::unique_ptr<CTessiGraphicItemMyStuffTabPage> m_avatars, m_accessories, m_effects;
    bool m_downloadBarShown = true;
    std::thread::id m_uiThread;
    std::mutex m_threadsMutex;
    std::vector<std::thread> m_catalogThreads;
};

// The "Home" page of the content browser: the content site's shop pages in an HTML
// view, the heartbeats that learn of a completed purchase, and the download of the
// bought package into the user's content library on a thread the page owns.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/Event.h"
#include "base/ThreadOwner.h"
#include "controls/DialogTabCtrl.h"
#include "markup/PCatalog.h"
#include "online/TessiUtilDownloadPackage.h"

class CDovaOnlineHost;
class CTessiGraphicBrowserDlg;
class CTessiHtmlCtrl;

class CTessiGraphicItemOnlineTabPage : public CTabPageDlg {
public:
    static constexpr int IDD = 145;
    enum : int { IDC_HTML = 1066, IDC_CANCEL = 1094 };
    enum : int { kPageHome = 0, kPageFaces = 1, kPageVoice = 2 };
    static constexpr UINT_PTR kTimerBeat = 1006;
    static constexpr UINT_PTR kTimerDownloadEnded = 1008;
    static constexpr int kMaxBeats = 90;
    static constexpr UINT kBeatPeriodMs = 3000;
    static constexpr DWORD kWaitRoundMs = 3000;

    // `browser` shows the download bar while a package downloads; either may be null.
    CTessiGraphicItemOnlineTabPage(CDovaOnlineHost* owner, CTessiGraphicBrowserDlg* browser);
    ~CTessiGraphicItemOnlineTabPage() override;

    BOOL create(CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnTimer(UINT_PTR id) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;

    // Home, faces or voice page of the site; the cached copy when the server cannot be reached.
    void gotoPage(int page);
    void refresh();
    void cancelDownload();
    // Waits, in rounds of kWaitRoundMs, until a running download thread has ended.
    void waitFinishDownloading();
    // Downloads a copy of `package` on the page's thread; false while one runs already.
    bool startDownloadThread(PCatalog::PPackage* package);
    // Heartbeats every `periodMs` until the purchase is settled or kMaxBeats have gone by.
    void startPurchasePolling(UINT periodMs = kBeatPeriodMs);

    // The site page's address. User, session and application texts are percent-encoded;
    // `random` is appended to the home page's address only.
    static std::wstring pageAddress(int page, const std::wstring& base, const std::wstring& application,
                                    const std::wstring& user, const std::wstring& session,
                                    const std::wstring& galleryId, const std::wstring& homeId, int random);

    // The site's page base (default: the configuration's page gate).
    void setBaseAddress(const std::wstring& address) { m_sBaseAddress = address; }
    const std::wstring& baseAddress() const { return m_sBaseAddress; }
    // The version and build texts of the application text (default: the program's own).
    void setProgramVersion(const std::wstring& version, const std::wstring& build);

    CTessiHtmlCtrl* htmlCtrl() { return m_htmlCtrl.get(); }
    bool isDownloading() const { return m_bDownloading; }
    bool isThreadActive() const { return m_bThreadActive; }
    bool downloadSucceeded() const { return m_bDownloadSucceeded; }
    bool isCancelled() const { return m_bCancel; }
    bool isPolling() const { return m_bBeating; }
    int beatCount() const { return m_nBeatCount; }
    const std::wstring& lastTransaction() const { return m_sLastTransaction; }

private:
    class PageHtmlCtrl;
    void downloadThread();
    void doDownloadPackage();
    // Records the downloaded group in the user's local catalogue; false when it could not be written.
    bool storeGroup(const std::wstring& user, PCatalog::PPackage* group, PCatalog& catalog);
    void onBeat();
    void stopBeating();
    std::wstring text(const wchar_t* key, const wchar_t* def) const;

    CDovaOnlineHost* m_pOwner;
    CTessiGraphicBrowserDlg* m_pBrowser;
    std::unique_ptr<CTessiHtmlCtrl> m_htmlCtrl;
    std::wstring m_sBaseAddress;
    std::wstring m_sVersion, m_sBuild;
    CTessiUtilDownloadPackage m_downloader;
    std::unique_ptr<PCatalog::PPackage> m_package;
    std::wstring m_sDownloadUser;
    // The page's window for the download thread's end notice; cleared on destroy.
    std::atomic<HWND> m_threadTarget{nullptr};
    dova::ThreadOwner m_downloadThread;
    dova::Event m_threadEnded{true, true};
    std::atomic<bool> m_bThreadActive{false};
    std::atomic<bool> m_bDownloading{false};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bDownloadSucceeded{false};
    std::atomic<bool> m_bNoSpace{false};  // a group failed because the disk is full
    int m_nBeatCount = 0;
    bool m_bBeating = false;
    bool m_bInBeat = false;
    std::wstring m_sLastTransaction;
};

// The purchase window: the server's purchase page, heartbeats until the purchase
// is confirmed, then the download and install of the bought package with a progress
// bar (the install procedure of the download window, for the whole package at once).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/Event.h"
#include "base/ThreadOwner.h"
#include "markup/PCatalog.h"
#include "online/TessiUtilDownloadPackage.h"
#include "ui/Afx.h"

class CDovaOnlineHost;
class CTessiHtmlCtrl;

class CTessiPurchasePackageDlg : public CDialog {
public:
    static constexpr int IDD = 146;
    static constexpr int IDC_HTML = 1066;
    static constexpr int IDC_STATIC_STATUS = 1021;
    static constexpr int IDC_PROGRESS = 1020;
    static constexpr UINT_PTR kTimerHide = 1003;
    static constexpr UINT_PTR kTimerBeat = 1006;

    explicit CTessiPurchasePackageDlg(CDovaOnlineHost* owner);
    ~CTessiPurchasePackageDlg() override;

    // Creates the window over the owner and, with a period, starts the heartbeats.
    BOOL create(const std::wstring& pageUrl, UINT beatPeriodMs = 3000, int growHeight = 60);
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // The install procedure (download thread).
    void doDownloadPackage();
    bool isDownloading() const { return m_bDownloading; }
    const std::wstring& pageUrl() const { return m_sPageUrl; }
    PCatalog::PPackage* package() const { return m_pPackage; }
    void setRefreshOnHide(bool refresh) { m_bRefreshOnHide = refresh; }
    // Waits (at most `ms`) for a running download thread to end; for the owner and tests.
    bool waitForDownload(DWORD ms);

private:
    class Listener : public CDownloadListener {
    public:
        explicit Listener(CTessiPurchasePackageDlg* dlg) : m_dlg(dlg) {}
        void OnHTTPFinished(int, int, const std::wstring&, const std::wstring&, int,
                            const std::wstring&) override;
        void OnHTTPInitialize(int, int, const std::wstring&, unsigned long, unsigned long total,
                              int) override;
        void OnHTTPProgress(int, int, unsigned long done) override;

    private:
        CTessiPurchasePackageDlg* m_dlg;
    };
    void downloadThread();

    CDovaOnlineHost* m_pOwner;
    std::unique_ptr<CTessiHtmlCtrl> m_htmlCtrl;
    CTessiUtilDownloadPackage m_downloader;
    Listener m_listener{this};
    PCatalog m_catalog;
    PCatalog::PPackage* m_pPackage = nullptr;
    std::wstring m_sPageUrl;
    int m_nTimerMessages = 0;
    std::unique_ptr<dova::ThreadOwner> m_downloadThread;
    std::atomic<bool> m_bDownloading{false};
    dova::Event m_threadDone{true, false};
    bool m_bGrown = false;
    int m_nGrowHeight = 60;
    bool m_bRefreshOnHide = false;
    CProgressCtrl m_progress;
    CStatic m_status;
};

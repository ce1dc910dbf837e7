// The small modeless window that shows a package download and lets the user cancel
// it. downloadPackage (called by the main window's package-update worker) runs the
// install procedure on a worker thread and blocks until the window's timer reports
// its end.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/Event.h"
#include "base/ThreadOwner.h"
#include "markup/PCatalog.h"
#include "online/TessiUtilDownloadPackage.h"
#include "ui/Afx.h"

class CDovaOnlineHost;
class CTessiLanguage;

namespace dova::online {
// The scene to show after a group's install: the name of its first scene file without a final
// ".SCN" (any case); empty without one.
std::string sceneNameOf(PCatalog::PPackage* group);
}  // namespace dova::online

class CTessiDownloadProgressDlg : public CDialog, public CDownloadListener {
public:
    static constexpr int IDD = 150;
    static constexpr int IDC_PROGRESS = 1020;
    static constexpr int IDC_STATIC_PROCESS = 1087;
    static constexpr int IDC_BUTTON_CANCEL = 1094;
    static constexpr UINT_PTR kTimerFinished = 1003;

    explicit CTessiDownloadProgressDlg(CDovaOnlineHost* owner);
    ~CTessiDownloadProgressDlg() override;

    // Creates the (hidden) window over the owner.
    BOOL create();
    // Installs the package for the user; false when cancelled, refused (a call runs) or failed.
    bool downloadPackage(PCatalog::PPackage* package, const std::wstring& userName);
    void cancelDownload();
    void loadLanguage();
    // The install procedure's last step: the window's timer then ends the call.
    void notifyCloseDlg();
    // The install procedure (worker thread).
    void doDownloadPackage();

    bool isCancelled() const { return m_bCancelled; }
    // Why the last call installed nothing (None after one that succeeded).
    dova::online::InstallFailure failureCause() const { return m_failure; }
    // The caption while a package installs: the window's title, the package's name and the size
    // of its files announced so far.
    std::wstring captionText() const;
    CTessiUtilDownloadPackage& downloader() { return m_downloader; }

    // CDownloadListener
    void OnHTTPFinished(int channel, int requestId, const std::wstring& url, const std::wstring& path,
                        int result, const std::wstring& message) override;
    void OnHTTPInitialize(int channel, int requestId, const std::wstring& fileName, unsigned long done,
                          unsigned long total, int status) override;
    void OnHTTPProgress(int channel, int requestId, unsigned long done) override;

    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CProgressCtrl m_progress;
    CStatic m_status;
    CDovaOnlineHost* m_pOwner;
    PCatalog::PPackage* m_pPackage = nullptr;
    std::wstring m_sUserName;
    std::unique_ptr<dova::Event> m_hFinishedEvent;
    std::atomic<bool> m_bResult{false};
    CTessiLanguage* m_pLanguage = nullptr;
    std::unique_ptr<dova::ThreadOwner> m_worker;
    std::atomic<bool> m_bCancelled{false};
    std::atomic<dova::online::InstallFailure> m_failure{dova::online::InstallFailure::None};
    CTessiUtilDownloadPackage m_downloader;
    // Written by the caller's and the protocol library's threads, shown by the window's.
    mutable std::mutex m_captionLock;
    std::wstring m_sPackageName;
    unsigned long long m_nAnnouncedBytes = 0;
};

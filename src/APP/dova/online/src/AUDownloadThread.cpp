// The update download thread: version list, the user's answer, downloads, the
// updater's own file at once, "Update.xml" and the autostart entry.
#include <sys/resource.h>
#include <unistd.h>

#include "base/Path.h"
#include "base/Unicode.h"
#include "online/Assistant.h"
#include "online/HttpDownloader.h"
#include "shell/Log.h"

namespace {
constexpr int kRetries = 3;  // four attempts per file
constexpr const wchar_t* kUpdaterName = L"DovaUpdate.exe";
constexpr int kLowestPriority = 19;

bool isUpdater(const CAUFile& entry) {
    return dova::equalsNoCase(entry.m_strName, kUpdaterName);
}
}  // namespace

CAUDownloadThread::CAUDownloadThread(HWND window, UINT message, dova::update::UpdateRoot root)
    : m_window(window), m_message(message), m_root(std::move(root)) {}

void CAUDownloadThread::send(WPARAM code, const wchar_t* text) const {
    if (!m_window) return;
    SendMessageW(m_window, m_message, code, reinterpret_cast<LPARAM>(text));
}

void CAUDownloadThread::ThreadProc() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestPriority);
    send(100);
    ThreadFunc();
    send(110);
    m_running = false;
}

int CAUDownloadThread::ThreadFunc() {
    try {
        if (m_ops.isExistingFile(path(L"Update.xml"))) {
            send(180);
            return 0;
        }
        if (!DownloadVersionList()) {
            send(120, L"Failed to get version list file from server\n");
            return 0;
        }
        std::unique_ptr<CAUFileManager> list =
            CAssistant::GetNewVersionFileManager(path(L"VersionList.xml"), path(L"Manifest.xml"));
        if (!list || list->count() == 0) {
            send(140);
            return 0;
        }
        std::wstring text;
        CAUFileManager::Position position;
        for (CAUFile* entry = list->first(position); entry; entry = list->next(position)) {
            text += L"(id: " + std::to_wstring(entry->m_id) + L") " + entry->m_strName + L", version: " +
                    entry->m_strVersion + L", size: " + std::to_wstring((entry->m_size + 1023) / 1024) +
                    L" KB\r\n";
        }
        send(130, text.c_str());
        m_answerEvent.wait();
        switch (DownloadFiles(*list)) {
            case Outcome::Cancelled:
                send(150);
                break;
            case Outcome::NothingToInstall:
                send(190);
                break;
            case Outcome::Failed:
                send(120, L"Failed to get new version file from server \n");
                break;
            case Outcome::NotWritten:
                send(120, L"Failed to write Update.xml. (in CAUDownloadThread::DownloadFiles) \n");
                break;
            case Outcome::Done:
                if (dova::update::setAutoRun(dova::joinPath(m_root.folder, "DovaUpdate.exe")))
                    send(160);
                else
                    send(120, L"Failed to Modify Registry. (in CAUDownloadThread::ThreadFunc) \n");
                break;
        }
    } catch (...) {
        send(120, L"Exception in CAUDownloadThread::ThreadFunc) \n");
    }
    return 0;
}

bool CAUDownloadThread::DownloadVersionList() {
    try {
        CHttpDownloader downloader;
        return downloader.Download(CAssistant::GetVersionListXmlUrl(),
                                   dova::utf8ToWide(path(L"VersionList.xml"))) == 0;
    } catch (...) {
        return false;
    }
}

CAUDownloadThread::Outcome CAUDownloadThread::DownloadFiles(CAUFileManager& list) {
    try {
        if (m_cancelEvent.wait(0)) return Outcome::Cancelled;
        m_ops.createFolder(path(L"Temp"));
        bool cancelled = false;
        CAUFileManager::Position position;
        CAUFile* entry = list.first(position);
        int attempts = 0;
        while (entry && !cancelled) {
            try {
                CHttpDownloader downloader;
                if (downloader.Download(entry->m_strUrl, dova::utf8ToWide(path(entry->m_strLocation))) == 0) {
                    send(170, entry->m_strName.c_str());
                    entry->setDownloaded(1);
                    if (isUpdater(*entry)) ApplyUpdaterFile(*entry);
                    entry = list.next(position);
                    attempts = 0;
                } else if (attempts < kRetries) {
                    ++attempts;
                } else {
                    entry->setDownloaded(0);
                    entry = list.next(position);
                    attempts = 0;
                }
            } catch (...) {
                entry = list.next(position);
                attempts = 0;
            }
            if (m_cancelEvent.wait(0)) cancelled = true;
        }
        bool written = true;
        if (!WriteUpdateXml(list, written)) {
            m_ops.removeFolderTree(path(L"Temp"));
            return Outcome::NothingToInstall;
        }
        if (cancelled) return Outcome::Cancelled;
        return written ? Outcome::Done : Outcome::NotWritten;
    } catch (...) {
        send(120, L"Exception in CAUDownloadThread::DownloadFiles \n");
        return Outcome::Failed;
    }
}

bool CAUDownloadThread::WriteUpdateXml(const CAUFileManager& list, bool& written) {
    std::wstring elements;
    int count = 0;
    CAUFileManager::Position position;
    for (CAUFile* entry = list.first(position); entry; entry = list.next(position)) {
        if (isUpdater(*entry)) continue;
        elements += entry->toXml();
        ++count;
    }
    if (count == 0) return false;
    written = dova::writeFileAtomic(
        path(L"Update.xml"),
        dova::update::composeFileList(count, elements, dova::update::FileOpsKind::MainProgram));
    if (!written) logError("[CAUDownloadThread::WriteUpdateXml] Update.xml not written");
    return true;
}

void CAUDownloadThread::ApplyUpdaterFile(const CAUFile& entry) {
    // The updater runs at every log-in: only the exact file the list describes is installed.
    if (!entry.checkContent(m_root)) {
        logError("[CAUDownloadThread::ApplyUpdaterFile] %s does not match its size or digest",
                 dova::wideToUtf8(entry.m_strName).c_str());
        m_ops.deleteAUFile(path(entry.m_strLocation));
        return;
    }
    AUFileProcess(entry);
    m_ops.removeFolderTree(path(L"bak"));
}

int CAUDownloadThread::AUFileProcess(const CAUFile& entry) {
    dova::update::PlaceOptions options;
    options.kind = dova::update::FileOpsKind::MainProgram;
    options.packageMark = L"yes";
    options.backupFailureStops = true;
    if (!dova::update::placeEntry(entry, m_root, options)) return 0;
    if (std::unique_ptr<CAUFileManager> manifest =
            CAssistant::GetAUFileManagerFromXmlFile(path(L"Manifest.xml"))) {
        if (CAUFile* known = manifest->find(entry.m_id))
            known->copyFrom(entry);
        else
            manifest->add(entry);
        dova::update::writeManifest(*manifest, path(L"Manifest.xml"), dova::update::FileOpsKind::MainProgram);
    }
    return 1;
}

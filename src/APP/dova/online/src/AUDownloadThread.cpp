// The update download thread: version list, the user's answer, downloads, the
// updater's own file at once, "Update.xml" and the autostart entry.
#include <sys/resource.h>
#include <unistd.h>

#include "aufile/Publisher.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "online/Assistant.h"
#include "online/HttpDownloader.h"
#include "shell/Log.h"

namespace {
constexpr int kRetries = 3;  // four attempts per file
constexpr const wchar_t* kUpdaterName = L"DovaUpdate.exe";
constexpr int kLowestPriority = 19;
// A signature file past this many bytes is cut off, and the check that follows then finds no
// signature beside the list.
constexpr std::int64_t kMaxSignatureBytes = 4096;

// The match ignores case. It decides which entry this thread installs itself and which ones go
// into "Update.xml", so both places must use this one test.
bool isUpdater(const CAUFile& entry) {
    return dova::equalsNoCase(entry.m_strName, kUpdaterName);
}
}  // namespace

CAUDownloadThread::CAUDownloadThread(HWND window, UINT message, dova::update::UpdateRoot root)
    : m_window(window), m_message(message), m_root(std::move(root)) {}

// SendMessageW returns after the window has handled the message, so callers may pass text held in
// a local string. Without a window nothing is sent, and the thread still waits for its answer
// event.
void CAUDownloadThread::send(WPARAM code, const wchar_t* text) const {
    if (!m_window) return;
    SendMessageW(m_window, m_message, code, reinterpret_cast<LPARAM>(text));
}

void CAUDownloadThread::refuse(const std::string& reason) {
    logError("[CAUDownloadThread] update refused: %s; nothing is installed", reason.c_str());
    std::wstring text = L"The update offered by the server was refused (" + dova::utf8ToWide(reason) +
                        L"). Nothing was installed.";
    send(200, text.c_str());
}

void CAUDownloadThread::ThreadProc() {
    // On Linux a thread id given here lowers that one thread, so the rest of the program keeps its
    // normal priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestPriority);
    send(100);
    ThreadFunc();
    send(110);
    // This comes last because CAssistant::createDownloadThread reads it: once it is false, the
    // record may be joined and replaced, and the join is short.
    m_running = false;
}

int CAUDownloadThread::ThreadFunc() {
    try {
        // A list that is still there belongs to an update prepared earlier. Going on would
        // overwrite it, so the run ends before any download.
        if (m_ops.isExistingFile(path(L"Update.xml"))) {
            send(180);
            return 0;
        }
        if (!DownloadVersionList()) {
            send(120, L"Failed to get version list file from server\n");
            return 0;
        }
        // The list must pass this check before it is compared with the manifest, because the
        // addresses, sizes and digests used below all come from it.
        dova::update::ListCheck check = VerifyVersionList();
        if (check != dova::update::ListCheck::Verified) {
            refuse(dova::update::describe(check));
            return 0;
        }
        std::unique_ptr<CAUFileManager> list =
            CAssistant::GetNewVersionFileManager(path(L"VersionList.xml"), path(L"Manifest.xml"));
        // A list or manifest that can't be read and a list with nothing newer end the same way
        // here, with code 140.
        if (!list || list->count() == 0) {
            send(140);
            return 0;
        }
        std::wstring text;
        CAUFileManager::Position position;
        for (CAUFile* entry = list->first(position); entry; entry = list->next(position)) {
            // Sizes are rounded up to whole kilobytes: 1 byte shows as 1 KB and 1025 bytes as 2
            // KB. The sum is done in 64 bits so that adding 1023 can't overflow.
            text += L"(id: " + std::to_wstring(entry->m_id) + L") " + entry->m_strName + L", version: " +
                    entry->m_strVersion + L", size: " +
                    std::to_wstring((static_cast<std::int64_t>(entry->m_size) + 1023) / 1024) + L" KB\r\n";
        }
        send(130, text.c_str());
        // The event says that an answer came, not which one. A refusal is told by m_cancelEvent,
        // which DownloadFiles looks at first, so whoever refuses must set that event before this
        // one.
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
            case Outcome::Refused:
                refuse(m_refusal);
                break;
            case Outcome::NotWritten:
                send(120, L"Failed to write Update.xml. (in CAUDownloadThread::DownloadFiles) \n");
                break;
            case Outcome::Done:
                // The autostart entry is made after "Update.xml" was written, so a run that failed
                // earlier registers nothing.
                if (dova::update::setAutoRun(updaterPath(), m_root.folder))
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

std::string CAUDownloadThread::updaterPath() const {
    // A replaced updater lies in the root; an install that never replaced it has the
    // one beside the program.
    std::string inRoot = path(L"DovaUpdate.exe");
    if (m_ops.isExistingFile(inRoot)) return inRoot;
    return dova::joinPath(dova::executableFolder(), "DovaUpdate.exe");
}

// The list and its signature arrive under names of their own and replace
// "VersionList.xml" only once verified, so a refused list leaves nothing behind.
std::string CAUDownloadThread::arrivingList() const {
    return path(L"VersionList.xml.download");
}

bool CAUDownloadThread::DownloadVersionList() {
    try {
        std::wstring url = CAssistant::GetVersionListXmlUrl();
        std::string list = arrivingList();
        CHttpDownloader downloader;
        if (downloader.Download(url, dova::utf8ToWide(list)) != 0) return false;
        // A missing signature is found out by the check that follows.
        std::string signatureFile = dova::update::signatureFileOf(list);
        // A signature left by an earlier run would otherwise be checked against the new list when
        // the download below fails, since a failed download leaves its destination as it was.
        m_ops.deleteAUFile(signatureFile);
        CHttpDownloader signature;
        signature.Download(url + L".sig", dova::utf8ToWide(signatureFile), kMaxSignatureBytes);
        return true;
    } catch (...) {
        return false;
    }
}

// Checks the arriving list and, if it passes, moves list and signature to their lasting names and
// reads the list into m_signedList. A failed move or an unreadable list turns Verified into
// NoList, so Verified also promises that m_signedList is set.
dova::update::ListCheck CAUDownloadThread::VerifyVersionList() {
    std::string list = arrivingList();
    std::string signature = dova::update::signatureFileOf(list);
    dova::update::ListCheck check =
        dova::update::verifyVersionList(list, dova::update::publisherKeys(m_root.folder));
    std::string kept = path(L"VersionList.xml");
    // The order of the conditions matters: neither file is moved before the check has passed.
    if (check == dova::update::ListCheck::Verified && dova::moveFile(list, kept, true) &&
        dova::moveFile(signature, dova::update::signatureFileOf(kept), true)) {
        m_signedList = dova::update::readFileList(kept);
        if (m_signedList) return check;
        check = dova::update::ListCheck::NoList;
    } else if (check == dova::update::ListCheck::Verified) {
        check = dova::update::ListCheck::NoList;
    }
    m_ops.deleteAUFile(list);
    m_ops.deleteAUFile(signature);
    return check;
}

// Downloads the entries one by one and compares each with m_signedList, then places the updater
// and lists the others in "Update.xml". Nothing is placed inside the loop, so a refusal at the
// last file still leaves the installed files untouched.
CAUDownloadThread::Outcome CAUDownloadThread::DownloadFiles(CAUFileManager& list) {
    try {
        // A refusal by the user, or the destructor of CAssistant, is seen here before the first
        // folder is made.
        if (m_cancelEvent.wait(0)) return Outcome::Cancelled;
        m_ops.createFolder(path(L"Temp"));
        bool cancelled = false;
        bool refused = false;
        CAUFile* updater = nullptr;
        CAUFileManager::Position position;
        CAUFile* entry = list.first(position);
        int attempts = 0;
        // A failed try leaves entry where it is, so the next round repeats the same file. With
        // kRetries at 3, attempts goes 0, 1, 2, 3 and the fourth failure marks the file as not
        // downloaded and moves on.
        while (entry && !cancelled && !refused) {
            try {
                CHttpDownloader downloader;
                if (downloader.Download(entry->m_strUrl, dova::utf8ToWide(path(entry->m_strLocation)),
                                        entry->m_size) == 0) {
                    std::string why;
                    // The entry came from a second reading of the list on disk, so it is held
                    // against the copy read during the check. An entry or file that differs ends
                    // the update instead of being tried again.
                    if (!m_signedList ||
                        !dova::update::matchesSignedEntry(*entry, *m_signedList, m_root, &why)) {
                        m_refusal = dova::wideToUtf8(entry->m_strName) + ": " +
                                    (m_signedList ? why : std::string("no signed version list"));
                        refused = true;
                        break;
                    }
                    send(170, entry->m_strName.c_str());
                    entry->setDownloaded(1);
                    if (isUpdater(*entry)) updater = entry;
                    entry = list.next(position);
                    attempts = 0;
                } else if (downloader.oversized()) {
                    // Too many bytes is a refusal, not a failed try: the server offers something
                    // other than the listed file, and repeating the request would not make it the
                    // signed one.
                    m_refusal = dova::wideToUtf8(entry->m_strName) + ": the server sends more than the " +
                                std::to_string(entry->m_size) + " bytes the version list gives";
                    refused = true;
                    break;
                } else if (attempts < kRetries) {
                    ++attempts;
                } else {
                    entry->setDownloaded(0);
                    entry = list.next(position);
                    attempts = 0;
                }
            } catch (...) {
                // An exception gives the file up at once, without the remaining tries, and the
                // loop goes on with the next entry.
                entry = list.next(position);
                attempts = 0;
            }
            // The event is polled between tries, so a cancel takes effect after the running
            // transfer has ended.
            if (m_cancelEvent.wait(0)) cancelled = true;
        }
        // A file that is not the one the publisher signed ends the whole update: nothing
        // of it is placed, listed or registered.
        if (refused) {
            m_ops.removeFolderTree(path(L"Temp"));
            return Outcome::Refused;
        }
        // "bak" keeps the files the last update replaced until the next one: this
        // program, which the last update installed, runs, so they can go once a new
        // update is placed or listed.
        bool listsFiles = false;
        // This is true under the same condition that lets WriteUpdateXml write: at least one entry
        // besides the updater.
        for (CAUFile* e = list.first(position); e; e = list.next(position)) listsFiles |= !isUpdater(*e);
        if (updater || listsFiles) m_ops.removeFolderTree(path(L"bak"));
        // The updater is placed once every file of the update proved to be the signed one.
        if (updater) ApplyUpdaterFile(*updater);
        bool written = true;
        // Two results come back: the return value says whether there was anything to list, and
        // written says whether the file was saved.
        if (!WriteUpdateXml(list, written)) {
            // The updater has been dealt with by now, so nothing in the temporary folder is needed
            // any more.
            m_ops.removeFolderTree(path(L"Temp"));
            return Outcome::NothingToInstall;
        }
        // A cancel during the loop is reported here, after the list was written. An update holding
        // just the updater has returned NothingToInstall before this, cancelled or not.
        if (cancelled) return Outcome::Cancelled;
        return written ? Outcome::Done : Outcome::NotWritten;
    } catch (...) {
        send(120, L"Exception in CAUDownloadThread::DownloadFiles \n");
        return Outcome::Failed;
    }
}

// Lists the entries that are left for the updater to install. Returns false, without touching
// written or the file, when there are none.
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
    // The presence of "Update.xml" alone tells ThreadFunc that an update is waiting, so the file
    // must appear whole or not at all.
    written = dova::writeFileAtomic(
        path(L"Update.xml"),
        dova::update::composeFileList(count, elements, dova::update::FileOpsKind::MainProgram));
    if (!written) logError("[CAUDownloadThread::WriteUpdateXml] Update.xml not written");
    return true;
}

void CAUDownloadThread::ApplyUpdaterFile(const CAUFile& entry) {
    // The updater runs at log-in: only the exact file the publisher signed is installed.
    std::string why = "no signed version list";
    // The file is compared again right before it is placed, because other downloads may have run
    // since the first comparison. Without a signed list the second test is skipped and why keeps
    // its first text.
    if (!m_signedList || !dova::update::matchesSignedEntry(entry, *m_signedList, m_root, &why)) {
        logError("[CAUDownloadThread::ApplyUpdaterFile] %s refused: %s",
                 dova::wideToUtf8(entry.m_strName).c_str(), why.c_str());
        m_ops.deleteAUFile(path(entry.m_strLocation));
        return;
    }
    AUFileProcess(entry);
}

// Puts the file in place and then records it in the manifest. Returns 0 when it could not be
// placed; a manifest that can't be read or written does not change the 1.
int CAUDownloadThread::AUFileProcess(const CAUFile& entry) {
    dova::update::PlaceOptions options;
    options.kind = dova::update::FileOpsKind::MainProgram;
    options.packageMark = L"yes";
    options.backupFailureStops = true;
    if (!dova::update::placeEntry(entry, m_root, options)) return 0;
    if (std::unique_ptr<CAUFileManager> manifest =
            CAssistant::GetAUFileManagerFromXmlFile(path(L"Manifest.xml"))) {
        // The entry replaces the one with its id, or is added when the id is new. Without this
        // record the next run would compare against the old version and offer the same updater
        // again.
        if (CAUFile* known = manifest->find(entry.m_id))
            known->copyFrom(entry);
        else
            manifest->add(entry);
        dova::update::writeManifest(*manifest, path(L"Manifest.xml"), dova::update::FileOpsKind::MainProgram);
    }
    return 1;
}

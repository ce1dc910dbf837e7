// The automatic update of the main program: the version rule, the update
// documents' readers, and the download thread the main window starts once after
// log-in.
//
// The thread reports each step to the main window with a synchronous message
// (WM_APP+100, the code in WPARAM, a text in LPARAM valid for the call):
// 100 started, 110 ended, 120 failure (text), 130 new files (text; the window asks
// the user, sets the cancel event on a refusal and then always the answer event),
// 140 nothing new, 150 refused, 160 downloaded and the updater registered for the
// next log-in, 170 one file downloaded (its name), 180 an earlier update still
// waits, 190 only the updater itself was new and is installed, 200 the update is
// not the publisher's (unsigned or wrongly signed version list, a file that is not
// the signed one, an oversized download): nothing was installed; the text says why
// and the window tells the user.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "aufile/Publisher.h"
#include "aufile/UpdateFiles.h"
#include "base/Event.h"
#include "base/ThreadOwner.h"
#include "ui/WinUser.h"

// 1 when `a` is newer, -1 when `b` is, 0 when equal, -100 when either is malformed.
// Four parts are compared; a text with fewer starts again from its first part, so
// "1.2" compares as 1.2.1.2.
int compareVersions(const std::wstring& a, const std::wstring& b);
// One part at `position` (advanced past its "."; back to 0 after the last part);
// -100 for an empty part before a ".".
int nextVersionPart(const std::wstring& text, size_t& position);

// The record the main window hands to the download thread; the assistant that
// made it owns it and joins its thread.
class CAUDownloadThread {
public:
    enum class Outcome { Done, Cancelled, NothingToInstall, Failed, NotWritten, Refused };

    CAUDownloadThread(HWND window, UINT message, dova::update::UpdateRoot root);

    dova::Event m_cancelEvent{false, false};
    dova::Event m_answerEvent{false, false};
    HWND m_window = nullptr;
    UINT m_message = 0;

    void ThreadProc();
    int ThreadFunc();
    // The version list into a name of its own, with its signature beside it.
    bool DownloadVersionList();
    // Verifies what DownloadVersionList fetched; a verified list becomes
    // "VersionList.xml" (with "VersionList.xml.sig"), a refused one is removed.
    dova::update::ListCheck VerifyVersionList();
    Outcome DownloadFiles(CAUFileManager& list);
    // True when "Update.xml" holds at least one entry; `written` false when it could not be written.
    bool WriteUpdateXml(const CAUFileManager& list, bool& written);
    void ApplyUpdaterFile(const CAUFile& entry);
    int AUFileProcess(const CAUFile& entry);

    std::atomic<bool> m_running{false};

private:
    friend class CAssistant;
    void send(WPARAM code, const wchar_t* text = nullptr) const;
    void refuse(const std::string& reason);
    std::string updaterPath() const;
    std::string arrivingList() const;
    std::string path(const std::wstring& relative) const { return m_root.path(relative); }

    dova::update::UpdateRoot m_root;
    dova::update::UpdateFileOps m_ops{dova::update::FileOpsKind::MainProgram};
    std::unique_ptr<CAUFileManager> m_signedList;  // the verified version list
    std::string m_refusal;                         // why the downloads were refused
    dova::ThreadOwner m_thread;
};

class CAssistant {
public:
    // `programFolder`: the update root, where every update file lives; the
    // application root (the install's folder the program runs in) by default.
    explicit CAssistant(std::string programFolder = std::string());
    // Ends a waiting download thread (cancel, then answer) and joins it.
    ~CAssistant();

    static std::unique_ptr<CAUFileManager> GetAUFileManagerFromXmlFile(const std::string& path);
    // The version list's entries to fetch: ids the manifest lacks, or strictly newer
    // ones. Null when either document cannot be read; entries whose paths leave
    // their folders, without a SHA-256 or with a negative size are skipped with a
    // log line.
    static std::unique_ptr<CAUFileManager> GetNewVersionFileManager(const std::string& versionList,
                                                                    const std::string& manifest);
    static void addIfNewer(const CAUFile& entry, const CAUFileManager& manifest, CAUFileManager& downloads);
    // "VersionListUrl" of [AUTOUPDATE] in "config.ini" (else "config-default.ini") of
    // the working folder, trimmed; the default address when missing or empty.
    static std::wstring GetVersionListXmlUrl();
    static const wchar_t* defaultVersionListUrl() { return L"https://localhost/VersionList.xml"; }

    // Null when a thread of an earlier record still runs.
    CAUDownloadThread* createDownloadThread(HWND window, UINT message);
    // 1 when started; 0 for a record of another assistant, a null one, or no thread.
    int startDownloadThread(CAUDownloadThread* record);
    // The main program's manifest, written through a temporary file.
    int WriteManifest(const CAUFileManager& list) const;

    const dova::update::UpdateRoot& root() const { return m_root; }

private:
    dova::update::UpdateRoot m_root;
    std::unique_ptr<CAUDownloadThread> m_record;
};

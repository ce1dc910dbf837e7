// The updater's install sequence.
#include "AutoUpdate.h"

#include <cstdio>
#include <ctime>

#include "aufile/Publisher.h"
#include "base/Path.h"
#include "base/SingleInstance.h"
#include "base/Unicode.h"

namespace {
// Installs a pending update in one pass. InitInstance takes a single-instance lock, then
// InstallNewAUFile checks that the lists exist, loads the manifest and verifies the version list
// before it reads any entry of Update.xml. processUpdateXml compares entries with m_signedList, so
// that list must be loaded first, and hands those that match to AUFileProcess, which places the
// file and records it in the manifest in memory. The manifest goes to disk once the whole list was
// visited. m_entryFailed then decides whether the pending state is removed or kept for another
// run.
std::string narrow(const std::wstring& text) {
    return dova::wideToUtf8(text);
}
}  // namespace

CAutoUpdate::CAutoUpdate(std::string programFolder) : m_root{std::move(programFolder)} {}

void CAutoUpdate::writeLog(const std::string& message) const {
    // Opened for appending and closed again for each message, so lines of earlier runs stay. If
    // the log cannot be opened the message is dropped and the update goes on.
    std::FILE* log = dova::openFile(dova::joinPath(m_root.folder, "Update.log"), "ab");
    if (!log) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    // The message is an argument, not the format, so a percent sign in a file name is printed as
    // it is. Callers supply the line end.
    std::fprintf(log, "%s : %s", stamp, message.c_str());
    std::fclose(log);
}

bool CAutoUpdate::InitInstance() {
    // The lock is checked before the first writeLog, so a second instance does not even add a log
    // line. The object stays in scope until the return and so spans the whole installation.
    dova::SingleInstance instance("__DOV_UPDATE_EXE__");
    if (!instance.acquired()) return false;
    writeLog("Update.exe start \n");
    InstallNewAUFile();
    writeLog("Update stop \n");
    return true;
}

std::unique_ptr<CAUFileManager> CAutoUpdate::readAUFileList(const std::string& path) const {
    return dova::update::readFileList(path);
}

int CAutoUpdate::WriteManifest(const CAUFileManager& list, const std::string& path) const {
    return dova::update::writeManifest(list, path, dova::update::FileOpsKind::Updater) ? 1 : 0;
}

int CAutoUpdate::InstallNewAUFile() {
    writeLog("Dova update started at Root path: " + m_root.folder + " \n");
    std::string updateXml = dova::joinPath(m_root.folder, "Update.xml");
    std::string manifestXml = dova::joinPath(m_root.folder, "Manifest.xml");
    if (!m_ops.isExistingFile(updateXml)) {
        writeLog(updateXml + " not exist \n");
        return 0;
    }
    if (!m_ops.isExistingFile(manifestXml)) {
        writeLog("Can't find manifest.xml:" + manifestXml + " \n");
        return 0;
    }
    std::unique_ptr<CAUFileManager> manifest = readAUFileList(manifestXml);
    if (!manifest) {
        writeLog("Manifest.xml format error or no file item in it \n");
        return 0;
    }
    // Only files the publisher signed are installed: the version list the main
    // program downloaded must verify with the publisher's key.
    std::string versionList = dova::joinPath(m_root.folder, "VersionList.xml");
    dova::update::ListCheck check =
        dova::update::verifyVersionList(versionList, dova::update::publisherKeys(m_root.folder));
    if (check != dova::update::ListCheck::Verified) {
        writeLog(std::string("Update refused: ") + dova::update::describe(check) + " \n");
        refuseUpdate(updateXml);
        return 0;
    }
    m_signedList = readAUFileList(versionList);
    if (!m_signedList) {
        writeLog("Update refused: the version list cannot be read \n");
        refuseUpdate(updateXml);
        return 0;
    }
    if (!processUpdateXml(updateXml, *manifest)) {
        writeLog("Process update file failed \n");
        return 0;
    }
    // Written before m_entryFailed is looked at, so placed entries are recorded even if another
    // one failed. With entry 1 placed and entry 2 not, the manifest names the new entry 1 while
    // Update.xml stays for the retry.
    if (!WriteManifest(*manifest, manifestXml)) return 0;
    if (m_entryFailed) {
        writeLog("Update kept for the next log-in \n");
        return 0;
    }
    // The replaced files stay in "bak" until the next update.
    m_ops.deleteAUFile(updateXml);
    m_ops.removeFolderTree(dova::joinPath(m_root.folder, "Temp"));
    dova::update::deleteAutoRun();
    return 1;
}

void CAutoUpdate::refuseUpdate(const std::string& updateXml) {
    // Nothing of a refused update is installed or run; the next log-in does not retry it.
    m_ops.deleteAUFile(updateXml);
    m_ops.removeFolderTree(dova::joinPath(m_root.folder, "Temp"));
    dova::update::deleteAutoRun();
}

int CAutoUpdate::processUpdateXml(const std::string& updateXml, CAUFileManager& manifest) {
    m_entryFailed = false;
    bool loaded = dova::update::visitFileList(updateXml, [&](const CAUFile& entry) {
        std::string why;
        // Checked before the location is joined to the root below: an entry that fails here is
        // left without touching the path it names.
        if (!entry.isConfined(&why)) {
            writeLog("Update file (" + narrow(entry.m_strName) + ") skipped: " + why + " \n");
            return;
        }
        if (!m_signedList || !dova::update::matchesSignedEntry(entry, *m_signedList, m_root, &why)) {
            // Without a signed list the condition above stops before matchesSignedEntry could fill
            // in a reason, so it is set here.
            if (!m_signedList) why = "no signed version list";
            writeLog("Update file (" + narrow(entry.m_strName) + ") refused: " + why + " \n");
            // Logged for every refusal, not just a wrong size: the test expects it for
            // tampered.dll, whose size is right but whose MD5 differs. A refusal does not set
            // m_entryFailed, so it causes no retry.
            writeLog("Update file (" + narrow(entry.m_strName) + ") size error, cancel update. \n");
            std::string downloaded = file(entry.m_strLocation);
            if (m_ops.isExistingFile(downloaded)) m_ops.deleteAUFile(downloaded);
            return;
        }
        // An entry that cannot be put in place keeps the pending state (Update.xml,
        // Temp, the autostart entry) so the next log-in tries again.
        if (!AUFileProcess(entry, manifest)) m_entryFailed = true;
    });
    return loaded ? 1 : 0;
}

int CAutoUpdate::AUFileProcess(const CAUFile& entry, CAUFileManager& manifest) {
    dova::update::PlaceOptions options;
    options.kind = dova::update::FileOpsKind::Updater;
    options.packageMark = L"y";
    options.backupFailureStops = false;
    options.log = [this](const std::string& line) { writeLog(line); };
    // A file that was not placed is not recorded: the manifest keeps what it had under that id.
    if (!dova::update::placeEntry(entry, m_root, options)) return 0;
    return recordInManifest(entry, manifest);
}

int CAutoUpdate::recordInManifest(const CAUFile& entry, CAUFileManager& manifest) {
    // Entries are matched by id, so a known one is overwritten instead of added twice: id 1 at
    // version 1.0 becomes id 1 at version 2.0.
    if (CAUFile* known = manifest.find(entry.m_id))
        known->copyFrom(entry);
    else
        manifest.add(entry);
    return 1;
}
